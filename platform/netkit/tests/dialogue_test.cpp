// Whole conversations replayed through the kit, each one byte at a time and in random splits:
// the objects the handler sees and the bytes that reach each side must not depend on the split.
#include "platform/netkit/tests/netkit_harness.h"

namespace netkit_test {
namespace {

using Side = char;  // 'C' the local program, 'S' the remote server

struct Step {
    Side side;
    std::string bytes;
};

struct Dialogue {
    const char* name;
    std::vector<int> filters;
    std::vector<Step> steps;
    std::vector<Seen> objects;
    std::string toRemote;  // empty: exactly what the client sent
    std::string toLocal;  // empty: exactly what the server sent
    bool withholdMail = false;  // the handler posts nothing for outgoing mail
    bool released = false;  // no filter is left at the end
};

void PrintTo(const Dialogue& dialogue, std::ostream* os) { *os << dialogue.name; }

const std::vector<int> kWeb = {PF::ProxyFilter, PF::HTTPFilter};
const std::vector<int> kMail = {PF::ProxyFilter, PF::POP3Filter, PF::SMTPFilter};

Seen Http(int type, std::string first, std::string headers, std::string content = "")
{
    return Seen {type, {std::move(first), std::move(headers), std::move(content)}};
}

Seen Mail(int type, std::string message) { return Seen {type, {std::move(message)}}; }

const std::string kTlsHello = std::string("\x16\x03\x01\x00\x2a\x01\x00\x00\x26\x03\x03", 11) + "random";
const std::string kGo = "354 Start mail input; end with <CRLF>.<CRLF>\r\n";

std::vector<Dialogue> Dialogues()
{
    return {
        {"HttpGet", kWeb,
            {{'C', "GET /index.html HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\n\r\n"},
                {'S', "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\nhello"}},
            {Http(PF::HttpRequest, "GET /index.html HTTP/1.1\r\n", "Host: example.com\r\nAccept: */*\r\n\r\n"),
                Http(PF::HttpResponse, "HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\nContent-Type: text/plain\r\n\r\n",
                    "hello")},
            "", ""},
        {"HttpPostWithLength", kWeb,
            {{'C', "POST /form HTTP/1.1\r\nHost: a\r\nContent-Length: 11\r\n\r\nhello world"},
                {'S', "HTTP/1.1 204 No Content\r\nServer: x\r\n\r\n"}},
            {Http(PF::HttpRequest, "POST /form HTTP/1.1\r\n", "Host: a\r\nContent-Length: 11\r\n\r\n", "hello world"),
                Http(PF::HttpResponse, "HTTP/1.1 204 No Content\r\n", "Server: x\r\n\r\n")},
            "", ""},
        {"HttpPostChunked", kWeb,
            {{'C',
                 "POST /up HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;ext=1\r\n "
                 "world\r\n0\r\n\r\n"},
                {'S', "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"}},
            {Http(PF::HttpRequest, "POST /up HTTP/1.1\r\n", "Host: a\r\nTransfer-Encoding: chunked\r\n\r\n",
                 "hello world"),
                Http(PF::HttpResponse, "HTTP/1.1 200 OK\r\n", "Transfer-Encoding: chunked\r\n\r\n", "abc")},
            // The decoded content goes on as one chunk.
            "POST /up HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\nb\r\nhello world\r\n0\r\n\r\n", ""},
        {"HttpKeepAlivePair", kWeb,
            {{'C', "GET /a HTTP/1.1\r\nHost: a\r\n\r\n"}, {'S', "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nAAA"},
                {'C', "GET /b HTTP/1.1\r\nHost: a\r\n\r\n"},
                {'S', "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno"}},
            {Http(PF::HttpRequest, "GET /a HTTP/1.1\r\n", "Host: a\r\n\r\n"),
                Http(PF::HttpResponse, "HTTP/1.1 200 OK\r\n", "Content-Length: 3\r\n\r\n", "AAA"),
                Http(PF::HttpRequest, "GET /b HTTP/1.1\r\n", "Host: a\r\n\r\n"),
                Http(PF::HttpResponse, "HTTP/1.1 404 Not Found\r\n", "Content-Length: 2\r\n\r\n", "no")},
            "", ""},
        {"HttpPipelined", kWeb,
            {{'C',
                 "GET /1 HTTP/1.1\r\nHost: a\r\n\r\nHEAD /2 HTTP/1.1\r\nHost: a\r\n\r\nGET /3 HTTP/1.1\r\nHost: "
                 "a\r\n\r\n"},
                {'S',
                    "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n1HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n"
                    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n3\r\n0\r\n\r\n"}},
            {Http(PF::HttpRequest, "GET /1 HTTP/1.1\r\n", "Host: a\r\n\r\n"),
                Http(PF::HttpRequest, "HEAD /2 HTTP/1.1\r\n", "Host: a\r\n\r\n"),
                Http(PF::HttpRequest, "GET /3 HTTP/1.1\r\n", "Host: a\r\n\r\n"),
                Http(PF::HttpResponse, "HTTP/1.1 200 OK\r\n", "Content-Length: 1\r\n\r\n", "1"),
                Http(PF::HttpResponse, "HTTP/1.1 200 OK\r\n", "Content-Length: 99\r\n\r\n"),
                Http(PF::HttpResponse, "HTTP/1.1 200 OK\r\n", "Transfer-Encoding: chunked\r\n\r\n", "3")},
            "", ""},
        {"HttpHead", kWeb,
            {{'C', "HEAD /big HTTP/1.1\r\nHost: a\r\n\r\n"}, {'S', "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n"},
                {'C', "GET /small HTTP/1.1\r\nHost: a\r\n\r\n"},
                {'S', "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}},
            {Http(PF::HttpRequest, "HEAD /big HTTP/1.1\r\n", "Host: a\r\n\r\n"),
                Http(PF::HttpResponse, "HTTP/1.1 200 OK\r\n", "Content-Length: 1000\r\n\r\n"),
                Http(PF::HttpRequest, "GET /small HTTP/1.1\r\n", "Host: a\r\n\r\n"),
                Http(PF::HttpResponse, "HTTP/1.1 200 OK\r\n", "Content-Length: 2\r\n\r\n", "ok")},
            "", ""},
        {"HttpNotModified", kWeb,
            {{'C', "GET /c HTTP/1.1\r\nHost: a\r\nIf-None-Match: \"x\"\r\n\r\n"},
                {'S', "HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\nContent-Length: 50\r\n\r\n"},
                {'C', "GET /d HTTP/1.1\r\nHost: a\r\n\r\n"}, {'S', "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nd"}},
            {Http(PF::HttpRequest, "GET /c HTTP/1.1\r\n", "Host: a\r\nIf-None-Match: \"x\"\r\n\r\n"),
                Http(PF::HttpResponse, "HTTP/1.1 304 Not Modified\r\n", "ETag: \"x\"\r\nContent-Length: 50\r\n\r\n"),
                Http(PF::HttpRequest, "GET /d HTTP/1.1\r\n", "Host: a\r\n\r\n"),
                Http(PF::HttpResponse, "HTTP/1.1 200 OK\r\n", "Content-Length: 1\r\n\r\n", "d")},
            "", ""},
        {"ProxyConnectTunnel", kWeb,
            {{'C', "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n"},
                {'S', "HTTP/1.1 200 Connection established\r\n\r\n"}, {'C', kTlsHello},
                {'S', "\x16\x03\x03 server hello GET / HTTP/1.1\r\n\r\n"}},
            {}, "", "", false, true},
        {"HttpConnectWithoutProxyFilter", {PF::HTTPFilter},
            {{'C', "CONNECT example.com:8443 HTTP/1.1\r\nHost: example.com:8443\r\n\r\n"},
                {'S', "HTTP/1.1 200 Connection established\r\n\r\n"}, {'C', "GET /inside HTTP/1.1\r\n\r\n"},
                {'S', "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"}},
            {Http(PF::HttpRequest, "CONNECT example.com:8443 HTTP/1.1\r\n", "Host: example.com:8443\r\n\r\n"),
                Http(PF::HttpResponse, "HTTP/1.1 200 Connection established\r\n", "\r\n")},
            "", "", false, true},
        {"HttpConnectRefusedStaysHttp", {PF::HTTPFilter},
            {{'C', "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n"},
                {'S', "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n"},
                {'C', "CONNECT example.com:443 HTTP/1.1\r\nProxy-Authorization: Basic eA==\r\n\r\n"},
                {'S', "HTTP/1.1 200 OK\r\n\r\n"}, {'C', kTlsHello}},
            {Http(PF::HttpRequest, "CONNECT example.com:443 HTTP/1.1\r\n", "Host: example.com:443\r\n\r\n"),
                Http(PF::HttpResponse, "HTTP/1.1 407 Proxy Authentication Required\r\n", "Content-Length: 0\r\n\r\n"),
                Http(
                    PF::HttpRequest, "CONNECT example.com:443 HTTP/1.1\r\n", "Proxy-Authorization: Basic eA==\r\n\r\n"),
                Http(PF::HttpResponse, "HTTP/1.1 200 OK\r\n", "\r\n")},
            "", "", false, true},
        {"HttpInterimResponse", kWeb,
            {{'C', "POST /u HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\nhi"},
                {'S', "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n"},
                {'C', "HEAD /u HTTP/1.1\r\nHost: a\r\n\r\n"}, {'S', "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n"}},
            {Http(PF::HttpRequest, "POST /u HTTP/1.1\r\n",
                 "Host: a\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n", "hi"),
                Http(PF::HttpResponse, "HTTP/1.1 100 Continue\r\n", "\r\n"),
                Http(PF::HttpResponse, "HTTP/1.1 201 Created\r\n", "Content-Length: 0\r\n\r\n"),
                Http(PF::HttpRequest, "HEAD /u HTTP/1.1\r\n", "Host: a\r\n\r\n"),
                Http(PF::HttpResponse, "HTTP/1.1 200 OK\r\n", "Content-Length: 2\r\n\r\n")},
            "", ""},
        {"TlsOnAnyPort", kWeb, {{'C', kTlsHello}, {'S', "\x16\x03\x03\x00\x01\x02"}}, {}, "", "", false, true},
        {"WebSocketUpgrade", kWeb,
            {{'C',
                 "GET /chat HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: k\r\nSec-WebSocket-Version: 13\r\n\r\n"},
                {'S',
                    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Accept: s\r\n\r\n\x81\x05hello"},
                {'C', "\x81\x85mask!GET / HTTP/1.1\r\n\r\n"}},
            {Http(PF::HttpRequest, "GET /chat HTTP/1.1\r\n",
                 "Host: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: k\r\n"
                 "Sec-WebSocket-Version: 13\r\n\r\n"),
                Http(PF::HttpResponse, "HTTP/1.1 101 Switching Protocols\r\n",
                    "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: s\r\n\r\n")},
            "", "", false, true},
        {"SshBanner", kWeb, {{'S', "SSH-2.0-Server_1.0\r\n"}, {'C', "SSH-2.0-Client_1.0\r\n\x00\x00\x01\x0c binary"}},
            {}, "", "", false, true},
        {"NotHttpFromTheClient", kWeb, {{'C', "\x01\x02 GET / HTTP/1.1\r\n\r\n"}, {'S', "HTTP/1.1 200 OK\r\n\r\n"}}, {},
            "", "", false, true},
        {"Pop3RetrOfDotStuffedMessage", kMail,
            {{'S', "+OK POP3 ready\r\n"}, {'C', "USER u\r\n"}, {'S', "+OK\r\n"}, {'C', "PASS p\r\n"},
                {'S', "+OK logged in\r\n"}, {'C', "LIST\r\n"}, {'S', "+OK 1 message\r\n1 52\r\n.\r\n"},
                {'C', "RETR 1\r\n"},
                {'S', "+OK 52 octets\r\nSubject: hi\r\n\r\nline one\r\n..dotted line\r\n...\r\nend\r\n.\r\n"},
                {'C', "TOP 1 0\r\n"}, {'S', "+OK\r\nSubject: hi\r\n\r\n.\r\n"}, {'C', "QUIT\r\n"},
                {'S', "+OK bye\r\n"}},
            {Mail(PF::IncomingMail, "Subject: hi\r\n\r\nline one\r\n.dotted line\r\n..\r\nend\r\n"),
                Mail(PF::IncomingMail, "Subject: hi\r\n\r\n")},
            "", ""},
        {"Pop3Stls", kMail,
            {{'S', "+OK POP3 ready\r\n"}, {'C', "CAPA\r\n"}, {'S', "+OK\r\nSTLS\r\nTOP\r\n.\r\n"}, {'C', "STLS\r\n"},
                {'S', "+OK Begin TLS\r\n"}, {'C', kTlsHello + "RETR 1\r\n"}, {'S', "+OK\r\nnot a message\r\n.\r\n"}},
            {}, "", "", false, true},
        {"SmtpEhloToQuitPipelined", kMail,
            {{'S', "220 mail.example ESMTP\r\n"}, {'C', "EHLO client\r\n"},
                {'S', "250-mail.example\r\n250-PIPELINING\r\n250-CHUNKING\r\n250-SIZE 1000000\r\n250 BINARYMIME\r\n"},
                {'C', "MAIL FROM:<a@x>\r\nRCPT TO:<b@y>\r\nRCPT TO:<c@y>\r\nDATA\r\n"},
                {'S', "250 OK\r\n250 OK\r\n250 OK\r\n"}, {'C', "Subject: t\r\n\r\nbody\r\n..dot\r\n.\r\nQUIT\r\n"},
                {'S', "354 go ahead\r\n"}, {'S', "250 queued\r\n221 bye\r\n"}},
            {Mail(PF::OutgoingMail, "Subject: t\r\n\r\nbody\r\n.dot\r\n")}, "",
            "220 mail.example ESMTP\r\n250-mail.example\r\n250-PIPELINING\r\n250 SIZE 1000000\r\n"
            "250 OK\r\n250 OK\r\n250 OK\r\n"
                + kGo + "250 queued\r\n221 bye\r\n"},
        {"SmtpStartTls", kMail,
            {{'S', "220 mail.example ESMTP\r\n"}, {'C', "EHLO client\r\n"},
                {'S', "250-mail.example\r\n250 STARTTLS\r\n"}, {'C', "STARTTLS\r\n"}, {'S', "220 ready\r\n"},
                {'C', kTlsHello + "DATA\r\n"}, {'S', "\x16\x03\x03 354 \r\n"}},
            {}, "", "", false, true},
        {"SmtpWithheldMessage", kMail,
            {{'S', "220 mail.example ESMTP\r\n"}, {'C', "HELO client\r\n"}, {'S', "250 hello\r\n"},
                {'C', "MAIL FROM:<a@x>\r\n"}, {'S', "250 sender ok\r\n"}, {'C', "RCPT TO:<b@y>\r\n"},
                {'S', "250 rcpt ok\r\n"}, {'C', "DATA\r\n"}, {'C', "Subject: bad\r\n\r\nvirus\r\n.\r\n"},
                {'S', "250 reset\r\n"}, {'C', "QUIT\r\n"}, {'S', "221 bye\r\n"}},
            {Mail(PF::OutgoingMail, "Subject: bad\r\n\r\nvirus\r\n")},
            "HELO client\r\nMAIL FROM:<a@x>\r\nRCPT TO:<b@y>\r\nRSET\r\nQUIT\r\n",
            "220 mail.example ESMTP\r\n250 hello\r\n250 sender ok\r\n250 rcpt ok\r\n" + kGo
                + "554 5.7.1 Message rejected\r\n221 bye\r\n",
            true},
    };
}

class DialogueTest : public KitTest, public ::testing::WithParamInterface<std::tuple<Dialogue, Split>> { };

TEST_P(DialogueTest, ObjectsAndBytesDoNotDependOnTheSplit)
{
    const auto& [dialogue, split] = GetParam();
    StartKit(dialogue.filters);
    if (dialogue.withholdMail)
        events.onObject = [](PF::ConnectionId id, PF::PFObject* object) {
            if (object->type() != PF::OutgoingMail)
                PF::PostObject(id, object);
        };
    const nfapi::ConnectionId id = Connect();
    std::mt19937 random(split.seed);
    std::string fromClient, fromServer;
    for (const Step& step : dialogue.steps) {
        for (const std::string& chunk : Chunks(step.bytes, random, split.seed == 0)) {
            if (step.side == 'C')
                backend->FromLocal(id, chunk);
            else
                backend->FromRemote(id, chunk);
        }
        (step.side == 'C' ? fromClient : fromServer) += step.bytes;
    }
    ASSERT_TRUE(backend->Drain());

    std::vector<Seen> requests, responses, expectedRequests, expectedResponses;
    // Requests and responses are each in order; how the two interleave follows the split.
    for (const Seen& seen : events.Objects())
        (seen.type == PF::HttpResponse ? responses : requests).push_back(seen);
    for (const Seen& seen : dialogue.objects)
        (seen.type == PF::HttpResponse ? expectedResponses : expectedRequests).push_back(seen);
    EXPECT_EQ(requests, expectedRequests);
    EXPECT_EQ(responses, expectedResponses);
    EXPECT_EQ(backend->ToRemote(id), dialogue.toRemote.empty() ? fromClient : dialogue.toRemote);
    EXPECT_EQ(backend->ToLocal(id), dialogue.toLocal.empty() ? fromServer : dialogue.toLocal);
    if (dialogue.released)
        EXPECT_EQ(PF::FilterCount(id), 0) << "a relayed connection keeps no filter";
    else
        EXPECT_EQ(PF::FilterCount(id), 1);
    backend->CloseTcp(id);
    ASSERT_TRUE(backend->Drain());
    EXPECT_TRUE(backend->Closed(id));
}

INSTANTIATE_TEST_SUITE_P(Kit, DialogueTest,
    ::testing::Combine(::testing::ValuesIn(Dialogues()),
        ::testing::Values(Split {"OneByte", 0}, Split {"Random1", 1}, Split {"Random2", 7}, Split {"Random3", 4242})),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name; });

}  // namespace
}  // namespace netkit_test
