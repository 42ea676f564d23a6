// What the handler's answers and posts do to a connection, and what happens at the bounds.
#include "platform/netkit/tests/netkit_harness.h"

#include "common/testing/testkit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace netkit_test {
namespace {

const std::string kGet = "GET /file HTTP/1.1\r\nHost: example.com\r\n\r\n";
const std::string kBigHead
    = "HTTP/1.1 200 OK\r\nContent-Length: 300000\r\nContent-Type: application/octet-stream\r\n\r\n";
const std::string kSmallGet = "GET /next HTTP/1.1\r\nHost: example.com\r\n\r\n";
const std::string kSmallResponse = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext";

PF::PFObject* BlockAnswer()
{
    PF::PFObject* answer = PF::CreateObject(PF::HttpResponse, 3);
    answer->stream(PF::kFirstLine)->write("HTTP/1.1 403 Forbidden\r\n");
    PF::PFHeader header;
    header.add("Connection", "close");
    header.add("Content-Length", "7");
    header.add("Content-Type", "text/html");
    header.write(*answer->stream(PF::kHeaders));
    answer->stream(PF::kContent)->write("blocked");
    return answer;
}

const std::string kBlockAnswerBytes
    = "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 7\r\nContent-Type: text/html\r\n\r\nblocked";

class PartAnswerTest : public KitTest, public ::testing::WithParamInterface<PF::PartAnswer> { };

// Answers 1 and 3 let the response through and stream the rest of it unbuffered; the next message
// on the connection is filtered again.
TEST_P(PartAnswerTest, ReleasedResponseStreamsThroughUnheld)
{
    StartKit({PF::ProxyFilter, PF::HTTPFilter});
    const PF::PartAnswer answer = GetParam();
    events.onPart = [answer](PF::ConnectionId, PF::PFObject*) { return answer; };
    const auto id = Connect();
    backend->FromLocal(id, kGet);
    backend->FromRemote(id, kBigHead);
    EXPECT_TRUE(events.Parts().empty()) << "no part before the content begins";
    std::string expected = kBigHead;
    const std::string block(1000, 'x');
    for (int i = 0; i < 300; ++i) {
        backend->FromRemote(id, block);
        expected += block;
        ASSERT_EQ(backend->ToLocal(id).size(), expected.size()) << "held back after block " << i;
    }
    EXPECT_EQ(backend->ToLocal(id), expected);
    ASSERT_EQ(events.Parts().size(), 1u);
    EXPECT_EQ(events.Parts()[0].streams[PF::kContent], block);

    backend->FromLocal(id, kSmallGet);
    backend->FromRemote(id, kSmallResponse);
    const auto objects = events.Objects();
    ASSERT_EQ(objects.size(), 3u) << "the released response never comes whole";
    EXPECT_EQ(objects[2].streams[PF::kContent], "next");
    EXPECT_EQ(backend->ToLocal(id), expected + kSmallResponse);
}

INSTANTIATE_TEST_SUITE_P(Kit, PartAnswerTest, ::testing::Values(PF::kBypass, PF::kReleaseCollected));

TEST_F(KitTest, DropAnswerDiscardsTheRestOfTheResponseAfterAPostedReplacement)
{
    StartKit({PF::ProxyFilter, PF::HTTPFilter});
    events.onPart = [](PF::ConnectionId id, PF::PFObject*) {
        PF::PFObject* answer = BlockAnswer();
        PF::PostObject(id, answer);
        PF::FreeObject(answer);
        return PF::kDropCollected;
    };
    const auto id = Connect();
    backend->FromLocal(id, kGet);
    backend->FromRemote(id, kBigHead + std::string(5000, 'x'));
    for (int i = 0; i < 295; ++i)
        backend->FromRemote(id, std::string(1000, 'y'));
    backend->FromLocal(id, kSmallGet);
    backend->FromRemote(id, kSmallResponse);
    EXPECT_EQ(backend->ToLocal(id), kBlockAnswerBytes + kSmallResponse);
    EXPECT_EQ(events.Parts().size(), 1u) << "a response that comes whole in one piece is an object, not a part";
    EXPECT_EQ(events.Objects().size(), 3u);
}

TEST_F(KitTest, KeepCollectingAsksAgainForEveryPartAndEndsInTheWholeObject)
{
    StartKit({PF::HTTPFilter});
    const auto id = Connect();
    backend->FromLocal(id, kGet);
    backend->FromRemote(id, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nab");
    backend->FromRemote(id, "cd");
    EXPECT_EQ(backend->ToLocal(id), "") << "collected, not passed on yet";
    backend->FromRemote(id, "ef");
    const auto parts = events.Parts();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].streams[PF::kContent], "ab");
    EXPECT_EQ(parts[1].streams[PF::kContent], "abcd");
    ASSERT_EQ(events.Objects().size(), 2u);
    EXPECT_EQ(events.Objects()[1].streams[PF::kContent], "abcdef");
    EXPECT_EQ(backend->ToLocal(id), "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabcdef");
}

TEST_F(KitTest, BlockedRequestIsAnsweredToTheClientAndNeverReachesTheServer)
{
    StartKit({PF::ProxyFilter, PF::HTTPFilter});
    events.onObject = [](PF::ConnectionId id, PF::PFObject* object) {
        if (object->type() != PF::HttpRequest) {
            PF::PostObject(id, object);
            return;
        }
        PF::PFObject* answer = BlockAnswer();
        PF::PostObject(id, answer);
        PF::FreeObject(answer);
    };
    const auto id = Connect();
    backend->FromLocal(id, kGet);
    EXPECT_EQ(backend->ToRemote(id), "");
    EXPECT_EQ(backend->ToLocal(id), kBlockAnswerBytes);
}

TEST_F(KitTest, ReplacedContentIsFramedAgain)
{
    StartKit({PF::HTTPFilter});
    events.onObject = [](PF::ConnectionId id, PF::PFObject* object) {
        if (object->type() == PF::HttpResponse) {
            PF::PFObject* changed = PF::CreateObject(PF::HttpResponse, 3);
            for (int i = 0; i < 2; ++i)
                changed->stream(i)->write(object->stream(i)->bytes());
            changed->stream(PF::kContent)->write("longer content");
            PF::PostObject(id, changed);
            PF::FreeObject(changed);
            return;
        }
        PF::PostObject(id, object);
    };
    const auto id = Connect();
    backend->FromLocal(id, kGet);
    backend->FromRemote(id, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nX-A: b\r\n\r\nabc");
    backend->FromLocal(id, kSmallGet);
    backend->FromRemote(id, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n");
    EXPECT_EQ(backend->ToLocal(id),
        "HTTP/1.1 200 OK\r\nContent-Length: 14\r\nX-A: b\r\n\r\nlonger content"
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\ne\r\nlonger content\r\n0\r\n\r\n");
}

TEST_F(KitTest, PostedMailReplacementsReachTheirSideStuffed)
{
    StartKit({PF::POP3Filter, PF::SMTPFilter});
    events.onObject = [](PF::ConnectionId id, PF::PFObject* object) {
        PF::PFObject* changed = PF::CreateObject(object->type(), 1);
        changed->stream(0)->write("Subject: checked\r\n\r\n.leading dot\r\nno final line end");
        PF::PostObject(id, changed);
        PF::FreeObject(changed);
    };
    const auto pop = Connect(110);
    backend->FromRemote(pop, "+OK ready\r\n");
    backend->FromLocal(pop, "RETR 1\r\n");
    backend->FromRemote(pop, "+OK 10 octets\r\nfirst version\r\n.\r\n");
    EXPECT_EQ(backend->ToLocal(pop),
        "+OK ready\r\n+OK 10 octets\r\nSubject: checked\r\n\r\n..leading dot\r\nno final line end\r\n.\r\n");

    const auto smtp = Connect(25);
    backend->FromRemote(smtp, "220 ready\r\n");
    backend->FromLocal(smtp, "MAIL FROM:<a>\r\nRCPT TO:<b>\r\nDATA\r\n");
    backend->FromRemote(smtp, "250 ok\r\n250 ok\r\n");
    backend->FromLocal(smtp, "first version\r\n.\r\n");
    backend->FromRemote(smtp, "354 go\r\n");
    EXPECT_EQ(backend->ToRemote(smtp),
        "MAIL FROM:<a>\r\nRCPT TO:<b>\r\nDATA\r\n"
        "Subject: checked\r\n\r\n..leading dot\r\nno final line end\r\n.\r\n");
}

TEST_F(KitTest, SmtpServerRefusingDataGivesTheMessageItsReply)
{
    StartKit({PF::SMTPFilter});
    const auto id = Connect(25);
    backend->FromRemote(id, "220 ready\r\n");
    backend->FromLocal(id, "MAIL FROM:<a>\r\nRCPT TO:<nobody>\r\nDATA\r\n");
    backend->FromRemote(id, "250 ok\r\n550 no such user\r\n");
    backend->FromLocal(id, "text\r\n.\r\n");
    backend->FromRemote(id, "503 no valid recipients\r\n");
    EXPECT_EQ(backend->ToRemote(id), "MAIL FROM:<a>\r\nRCPT TO:<nobody>\r\nDATA\r\n");
    EXPECT_EQ(backend->ToLocal(id),
        "220 ready\r\n250 ok\r\n550 no such user\r\n"
        "354 Start mail input; end with <CRLF>.<CRLF>\r\n503 no valid recipients\r\n");
}

TEST_F(KitTest, SmtpAuthExchangeIsNotTakenForCommands)
{
    StartKit({PF::SMTPFilter});
    const auto id = Connect(587);
    backend->FromRemote(id, "220 ready\r\n");
    backend->FromLocal(id, "AUTH LOGIN\r\n");
    backend->FromRemote(id, "334 VXNlcm5hbWU6\r\n");
    backend->FromLocal(id, "REFUQQ==\r\n");  // "DATA" in base64 text, an answer and not a command
    backend->FromRemote(id, "235 ok\r\n");
    backend->FromLocal(id, "QUIT\r\n");
    EXPECT_EQ(backend->ToRemote(id), "AUTH LOGIN\r\nREFUQQ==\r\nQUIT\r\n");
    EXPECT_EQ(backend->ToLocal(id), "220 ready\r\n334 VXNlcm5hbWU6\r\n235 ok\r\n");
}

struct BoundCase {
    const char* name;
    std::vector<int> filters;
    std::vector<std::pair<char, std::string>> steps;
};

class BoundTest : public KitTest, public ::testing::WithParamInterface<BoundCase> { };

// What exceeds a bound goes on unchanged and the handler sees no object of it.
TEST_P(BoundTest, OverLimitTrafficIsRelayedUnfiltered)
{
    PF::Limits limits;
    limits.headerBlock = 256;
    limits.line = 64;
    limits.heldMessage = 512;
    PF::SetLimits(limits);
    StartKit(GetParam().filters);
    const auto id = Connect();
    std::string client, server;
    for (const auto& [side, bytes] : GetParam().steps) {
        for (std::size_t at = 0; at < bytes.size(); at += 100) {
            if (side == 'C')
                backend->FromLocal(id, bytes.substr(at, 100));
            else
                backend->FromRemote(id, bytes.substr(at, 100));
        }
        (side == 'C' ? client : server) += bytes;
    }
    EXPECT_EQ(backend->ToRemote(id), client);
    EXPECT_EQ(backend->ToLocal(id), server);
    for (const Seen& seen : events.Objects())
        EXPECT_LT(seen.streams[0].size(), 100u) << "an over-limit object reached the handler";
    EXPECT_TRUE(log.Contains("unfiltered")) << "the bound that was crossed is logged";
}

const std::string kLong(2000, 'a');

INSTANTIATE_TEST_SUITE_P(Kit, BoundTest,
    ::testing::Values(BoundCase {"HttpContent", {PF::HTTPFilter},
                          {{'C', "POST / HTTP/1.1\r\nContent-Length: 2000\r\n\r\n" + kLong},
                              {'S', "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}}},
        BoundCase {"SmtpCommandLine", {PF::SMTPFilter}, {{'S', "220 x\r\n"}, {'C', "HELO " + kLong + "\r\n"}}},
        BoundCase {"SmtpEhloReply", {PF::SMTPFilter},
            {{'S', "220 x\r\n"}, {'C', "EHLO c\r\n"},
                {'S',
                    std::string("250-a\r\n") +
                        [] {
                            std::string lines;
                            for (int i = 0; i < 40; ++i)
                                lines += "250-CAPABILITY" + std::to_string(i) + "\r\n";
                            return lines;
                        }()
                        + "250 CHUNKING\r\n"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// What the HTTP filter cannot check is refused with a 502 answer in the message's place; nothing
// of it reaches the other side, and the connection carries nothing more.
struct RefusalCase {
    const char* name;
    std::string request;  // sent by the client, in chunks of 100 bytes
    std::string response;  // sent by the server once the request reached it; empty: none
    std::string serverGets;  // what reaches the server
    std::string clientGetsBefore;  // what the client gets before the refusal
};

const std::string kShortResponse = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

class RefusalTest : public KitTest, public ::testing::WithParamInterface<RefusalCase> { };

TEST_P(RefusalTest, UncheckableMessageIsRefusedNotRelayed)
{
    PF::Limits limits;
    limits.headerBlock = 256;
    limits.line = 64;
    PF::SetLimits(limits);
    StartKit({PF::ProxyFilter, PF::HTTPFilter});
    const RefusalCase& c = GetParam();
    const auto id = Connect();
    for (std::size_t at = 0; at < c.request.size(); at += 100)
        backend->FromLocal(id, c.request.substr(at, 100));
    if (!c.response.empty())
        for (std::size_t at = 0; at < c.response.size(); at += 100)
            backend->FromRemote(id, c.response.substr(at, 100));
    // Nothing more goes either way after the refusal.
    backend->FromLocal(id, kSmallGet);
    backend->FromRemote(id, kSmallResponse);
    EXPECT_EQ(backend->ToRemote(id), c.serverGets);
    const std::string got = backend->ToLocal(id);
    EXPECT_EQ(got.substr(0, c.clientGetsBefore.size()), c.clientGetsBefore);
    EXPECT_EQ(got.substr(c.clientGetsBefore.size()).rfind("HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n", 0), 0u)
        << got;
    EXPECT_EQ(got.find("HTTP/1.1 502", c.clientGetsBefore.size() + 1), std::string::npos) << "one refusal only";
    EXPECT_TRUE(log.Contains("refused"));
}

INSTANTIATE_TEST_SUITE_P(Kit, RefusalTest,
    ::testing::Values(RefusalCase {"RequestHeaderBlock", "GET / HTTP/1.1\r\nX-Big: " + kLong + "\r\n\r\n", "", "", ""},
        RefusalCase {"RequestHeaderBlockNoEnd", "GET / HTTP/1.1\r\nHost: blocked.test\r\nX-Pad: " + kLong, "", "", ""},
        RefusalCase {"RequestFirstLine", "GET /" + kLong + " HTTP/1.1\r\nHost: blocked.test\r\n\r\n", "", "", ""},
        RefusalCase {"RequestLengthAndChunked",
            "POST / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "", "", ""},
        RefusalCase {"RequestBadChunk", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "", "", ""},
        RefusalCase {"SecondRequestNotHttp", kGet + "\x01\x02 not http\r\n\r\n", kShortResponse, kGet, kShortResponse},
        RefusalCase {"ResponseHeaderBlock", kGet, "HTTP/1.1 200 OK\r\nX-Big: " + kLong + "\r\n\r\n", kGet, ""},
        RefusalCase {"ResponseLengthAndChunked", kGet,
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", kGet, ""},
        RefusalCase {"ResponseNotHttp", kGet, "SSH-2.0-server\r\n\r\n", kGet, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Pipelined requests: an answer made in a request's place waits for the responses to the requests
// before it, and the connection ends with it.
TEST_F(KitTest, AnswerInARequestsPlaceKeepsTheResponseOrder)
{
    StartKit({PF::ProxyFilter, PF::HTTPFilter});
    events.onObject = [](PF::ConnectionId id, PF::PFObject* object) {
        const bool blocked = object->type() == PF::HttpRequest
            && object->stream(PF::kFirstLine)->bytes().find("/blocked") != std::string::npos;
        if (!blocked)
            return (void)PF::PostObject(id, object);
        PF::PFObject* answer = BlockAnswer();
        PF::PostObject(id, answer);
        PF::FreeObject(answer);
    };
    const std::string first = "GET /a HTTP/1.1\r\nHost: h\r\n\r\n";
    const std::string second = "GET /b HTTP/1.1\r\nHost: h\r\n\r\n";
    const std::string blocked = "GET /blocked HTTP/1.1\r\nHost: h\r\n\r\n";
    const std::string after = "GET /after HTTP/1.1\r\nHost: h\r\n\r\n";
    const std::string response1 = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none";
    const std::string response2 = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntwo";
    const auto id = Connect();
    backend->FromLocal(id, first + second + blocked + after);
    EXPECT_EQ(backend->ToRemote(id), first + second) << "nothing after the refused request goes on";
    EXPECT_EQ(backend->ToLocal(id), "") << "the answer waits for the responses before it";
    backend->FromRemote(id, response1.substr(0, 20));
    backend->FromRemote(id, response1.substr(20));
    EXPECT_EQ(backend->ToLocal(id), response1);
    backend->FromRemote(id, response2);
    EXPECT_EQ(backend->ToLocal(id), response1 + response2 + kBlockAnswerBytes);
    backend->FromRemote(id, kSmallResponse);
    EXPECT_EQ(backend->ToLocal(id), response1 + response2 + kBlockAnswerBytes) << "the connection carries no more";

    // Alone, the answer goes at once; the interim answer of a request does not let it pass.
    const auto alone = Connect();
    backend->FromLocal(alone, blocked);
    EXPECT_EQ(backend->ToLocal(alone), kBlockAnswerBytes);
    const auto interim = Connect();
    backend->FromLocal(interim, first + blocked);
    backend->FromRemote(interim, "HTTP/1.1 100 Continue\r\n\r\n");
    EXPECT_EQ(backend->ToLocal(interim), "HTTP/1.1 100 Continue\r\n\r\n");
    backend->FromRemote(interim, response1);
    EXPECT_EQ(backend->ToLocal(interim), "HTTP/1.1 100 Continue\r\n\r\n" + response1 + kBlockAnswerBytes);
}

// A mail message past the held-message bound is refused, never passed on unchecked: SMTP answers
// the mail program 554 and resets the server, which never sees DATA; POP3 answers -ERR in the
// message's place. The next message on the connection is checked as usual.
TEST_F(KitTest, SmtpMessageOverTheBoundIsRefused)
{
    PF::Limits limits;
    limits.heldMessage = 512;
    PF::SetLimits(limits);
    StartKit({PF::SMTPFilter});
    const auto id = Connect(25);
    backend->FromRemote(id, "220 x\r\n");
    backend->FromLocal(id, "MAIL FROM:<a>\r\nDATA\r\n");
    backend->FromRemote(id, "250 ok\r\n");
    for (int i = 0; i < 10; ++i)
        backend->FromLocal(id, kLong + "\r\n..dot\r\n");
    backend->FromLocal(id, "end\r\n.\r\n");
    EXPECT_EQ(backend->ToRemote(id), "MAIL FROM:<a>\r\nRSET\r\n");
    backend->FromRemote(id, "250 reset\r\n");
    backend->FromLocal(id, "MAIL FROM:<a>\r\nDATA\r\nsmall\r\n.\r\nQUIT\r\n");
    backend->FromRemote(id, "250 ok\r\n354 go\r\n250 queued\r\n221 bye\r\n");
    EXPECT_EQ(backend->ToRemote(id), "MAIL FROM:<a>\r\nRSET\r\nMAIL FROM:<a>\r\nDATA\r\nsmall\r\n.\r\nQUIT\r\n");
    EXPECT_EQ(backend->ToLocal(id),
        "220 x\r\n250 ok\r\n354 Start mail input; end with <CRLF>.<CRLF>\r\n554 5.7.1 Message rejected\r\n"
        "250 ok\r\n354 Start mail input; end with <CRLF>.<CRLF>\r\n250 queued\r\n221 bye\r\n");
    ASSERT_EQ(events.Objects().size(), 1u) << "only the small message is handed over";
    EXPECT_EQ(events.Objects()[0].streams[0], "small\r\n");
    EXPECT_TRUE(log.Contains("exceeds the held-message bound; refused"));
}

TEST_F(KitTest, Pop3MessageOverTheBoundIsRefused)
{
    PF::Limits limits;
    limits.heldMessage = 512;
    limits.line = 64;
    PF::SetLimits(limits);
    const struct {
        const char* what;
        std::string message;  // as the server sends it, in chunks of 100 bytes with its "+OK" line
    } cases[] = {
        {"many short lines",
            [] {
                std::string m;
                for (int i = 0; i < 40; ++i)
                    m += "line " + std::to_string(i) + " of the message\r\n";
                return m;
            }()},
        {"one line past the bound", kLong + "\r\n"},
        {"a long line that holds a lone dot after the bound", kLong + ".\r\nmore\r\n"},
    };
    StartKit({PF::POP3Filter});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto id = Connect(110);
        backend->FromRemote(id, "+OK\r\n");
        backend->FromLocal(id, "RETR 1\r\n");
        const std::string reply = "+OK follows\r\n" + c.message + ".\r\n";
        for (std::size_t at = 0; at < reply.size(); at += 100)
            backend->FromRemote(id, reply.substr(at, 100));
        backend->FromLocal(id, "RETR 2\r\n");
        backend->FromRemote(id, "+OK\r\nsmall\r\n.\r\n");
        EXPECT_EQ(
            backend->ToLocal(id), "+OK\r\n-ERR message refused: too large to be checked\r\n+OK\r\nsmall\r\n.\r\n");
        std::vector<std::string> handed;
        const auto objects = events.Objects();
        const auto ids = events.ObjectIds();
        for (std::size_t k = 0; k < objects.size(); ++k)
            if (ids[k] == id)
                handed.push_back(objects[k].streams[0]);
        EXPECT_EQ(handed, std::vector<std::string> {"small\r\n"}) << "only the small message is handed over";
        EXPECT_TRUE(log.Contains("exceeds the held-message bound; refused"));
    }
}

// A POP3 message the handler withholds is answered with an error, so RETR does not go unanswered.
TEST_F(KitTest, Pop3MessageWithheldByTheHandlerIsAnsweredWithAnError)
{
    StartKit({PF::POP3Filter});
    events.onObject = [](PF::ConnectionId, PF::PFObject*) {};
    const auto id = Connect(110);
    backend->FromRemote(id, "+OK\r\n");
    backend->FromLocal(id, "RETR 1\r\nNOOP\r\n");
    backend->FromRemote(id, "+OK follows\r\nbad\r\n.\r\n+OK\r\n");
    EXPECT_EQ(backend->ToLocal(id), "+OK\r\n-ERR message withheld: it could not be checked\r\n+OK\r\n");
}

// A mail message past the memory bound is spooled to an unnamed 0600 file in the data folder and
// handed over whole from there; past the spool bound it is refused. Both directions.
TEST_F(KitTest, MailPastTheMemoryBoundIsSpooledAndCheckedWhole)
{
    korvelav::testing::TempRoot folder {"kvspool"};
    PF::Limits limits;
    limits.heldMessage = 512;
    limits.spooledMessage = 64 * 1024;
    PF::SetLimits(limits);
    std::string message;
    for (int i = 0; i < 400; ++i)
        message += "line " + std::to_string(i) + (i % 7 == 0 ? "\r\n.dot line\r\n" : "\r\n");
    ASSERT_GT(message.size(), 512u);
    std::string stuffed;
    for (std::size_t at = 0; at < message.size();) {
        const std::size_t end = message.find('\n', at) + 1;
        const std::string line = message.substr(at, end - at);
        stuffed += (line[0] == '.' ? "." : "") + line;
        at = end;
    }
    struct Seen {
        bool spooled = false;
        std::string contents;
        std::string link;
    };
    std::vector<Seen> seen;
    events.onObject = [&](PF::ConnectionId id, PF::PFObject* object) {
        const PF::PFStream* stream = object->stream(0);
        Seen s {stream->spooled(), stream->contents(), {}};
        if (stream->spooled()) {
            char target[512] = {};
            const std::string fd = "/proc/self/fd/" + std::to_string(stream->fd());
            (void)::readlink(fd.c_str(), target, sizeof(target) - 1);
            s.link = target;
            struct stat st { };
            ::fstat(stream->fd(), &st);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        seen.push_back(s);
        PF::PostObject(id, object);
    };
    StartKit({PF::POP3Filter, PF::SMTPFilter}, 0, folder.path().string());

    const auto pop3 = Connect(110);
    backend->FromRemote(pop3, "+OK\r\n");
    backend->FromLocal(pop3, "RETR 1\r\n");
    const std::string reply = "+OK follows\r\n" + stuffed + ".\r\n";
    for (std::size_t at = 0; at < reply.size(); at += 100)
        backend->FromRemote(pop3, reply.substr(at, 100));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].spooled);
    EXPECT_EQ(seen[0].contents, message);
    EXPECT_EQ(seen[0].link.rfind(folder.path().string() + "/", 0), 0u) << seen[0].link;
    EXPECT_NE(seen[0].link.find("(deleted)"), std::string::npos) << "the file has no name: " << seen[0].link;
    EXPECT_EQ(backend->ToLocal(pop3), "+OK\r\n+OK follows\r\n" + stuffed + ".\r\n");

    const auto smtp = Connect(25);
    backend->FromRemote(smtp, "220 x\r\n");
    backend->FromLocal(smtp, "MAIL FROM:<a>\r\nDATA\r\n");
    backend->FromRemote(smtp, "250 ok\r\n");
    for (std::size_t at = 0; at < stuffed.size(); at += 100)
        backend->FromLocal(smtp, stuffed.substr(at, 100));
    backend->FromLocal(smtp, ".\r\n");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].spooled);
    EXPECT_EQ(seen[1].contents, message);
    backend->FromRemote(smtp, "354 go\r\n");
    EXPECT_EQ(backend->ToRemote(smtp), "MAIL FROM:<a>\r\nDATA\r\n" + stuffed + ".\r\n");

    // Past the spool bound: refused, nothing handed over.
    std::string huge;
    while (huge.size() <= limits.spooledMessage)
        huge += std::string(100, 'h') + "\r\n";
    const auto big = Connect(110);
    backend->FromRemote(big, "+OK\r\n");
    backend->FromLocal(big, "RETR 2\r\n");
    backend->FromRemote(big, "+OK\r\n" + huge + ".\r\n");
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(backend->ToLocal(big), "+OK\r\n-ERR message refused: too large to be checked\r\n");
    const auto bigOut = Connect(25);
    backend->FromRemote(bigOut, "220 x\r\n");
    backend->FromLocal(bigOut, "MAIL FROM:<a>\r\nDATA\r\n");
    backend->FromRemote(bigOut, "250 ok\r\n");
    backend->FromLocal(bigOut, huge + ".\r\n");
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(backend->ToRemote(bigOut), "MAIL FROM:<a>\r\nRSET\r\n");
    EXPECT_TRUE(log.Contains("exceeds the spooled-message bound; refused"));
}

TEST_F(KitTest, ResponseEndingWithTheConnectionIsCompleteAtClose)
{
    StartKit({PF::HTTPFilter});
    const auto id = Connect();
    backend->FromLocal(id, "GET / HTTP/1.0\r\n\r\n");
    backend->FromRemote(id, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the end");
    EXPECT_EQ(backend->ToLocal(id), "");
    backend->CloseTcp(id);
    ASSERT_EQ(events.Objects().size(), 2u);
    EXPECT_EQ(events.Objects()[1].streams[PF::kContent], "until the end");
    EXPECT_EQ(
        backend->ToLocal(id), "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 13\r\n\r\nuntil the end");
}

TEST_F(KitTest, ConnectionsOnAPoolOfThreadsKeepTheirOwnObjects)
{
    StartKit({PF::ProxyFilter, PF::HTTPFilter}, 4);
    constexpr int kConnections = 24;
    std::vector<nfapi::ConnectionId> ids;
    for (int i = 0; i < kConnections; ++i)
        ids.push_back(Connect());
    std::vector<std::thread> injectors;
    for (int t = 0; t < 3; ++t)
        injectors.emplace_back([&, t] {
            for (int i = t; i < kConnections; i += 3) {
                const std::string n = std::to_string(i);
                backend->FromLocal(ids[i], "GET /" + n + " HTTP/1.1\r\nHost: h\r\n\r\n");
                backend->FromRemote(
                    ids[i], "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(n.size()) + "\r\n\r\n" + n);
            }
        });
    for (auto& injector : injectors)
        injector.join();
    ASSERT_TRUE(backend->Drain());
    const auto objects = events.Objects();
    const auto objectIds = events.ObjectIds();
    ASSERT_EQ(objects.size(), 2u * kConnections);
    for (std::size_t k = 0; k < objects.size(); ++k) {
        const auto at = std::find(ids.begin(), ids.end(), objectIds[k]) - ids.begin();
        const std::string n = std::to_string(at);
        if (objects[k].type == PF::HttpRequest)
            EXPECT_EQ(objects[k].streams[PF::kFirstLine], "GET /" + n + " HTTP/1.1\r\n");
        else
            EXPECT_EQ(objects[k].streams[PF::kContent], n);
    }
    for (int i = 0; i < kConnections; ++i)
        EXPECT_EQ(backend->ToLocal(ids[i]),
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(std::to_string(i).size()) + "\r\n\r\n"
                + std::to_string(i));
}

TEST(PFHeaderTest, ParsesFindsWithoutCaseAndWritesBack)
{
    PF::PFHeader header;
    EXPECT_TRUE(header.parse(
        "Content-Type:  text/html; charset=utf-8\r\nX-Long: one\r\n two\r\nhost: a:8080\r\n\r\nbody: no\r\n"));
    ASSERT_NE(header.find("CONTENT-TYPE"), nullptr);
    EXPECT_EQ(*header.find("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(*header.find("x-long"), "one two");
    EXPECT_EQ(*header.find("Host"), "a:8080");
    EXPECT_EQ(header.find("body"), nullptr) << "parsing stops at the empty line";
    header.set("HOST", "b");
    EXPECT_EQ(header.text(), "Content-Type: text/html; charset=utf-8\r\nX-Long: one two\r\nhost: b\r\n\r\n");
    EXPECT_FALSE(header.parse("no colon here\r\n"));
}

}  // namespace
}  // namespace netkit_test
