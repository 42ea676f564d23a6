// The network filter over the injection backend of the network-filter kit: which rules and
// protocol filters each combination of components gets, which checks run on real dialogues, the
// keep-alive lines to a waiting mail program on an injected clock, and the release of connections
// that no filter wants.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/testing/logcapture.h"
#include "common/testing/testkit.h"
#include "engine/tests/testkit.h"
#include "ovrcorp/NetworkFilter/NetworkFilter.h"
#include "ovrcorp/avcore/AvCore.h"
#include "ovrcorp/firewall/FirewallManager.h"
#include "ovrcorp/mailmon/MailMonitor.h"
#include "ovrcorp/mailmon/tests/mail_fixtures.h"
#include "ovrcorp/webfilter/WebFilter.h"
#include "platform/netkit/injection.h"

namespace {

namespace PF = ProtocolFilters;
using namespace std::chrono_literals;
using Kind = nfapi::InjectionBackend::Call::Kind;

const std::string kLine = CNetworkFilter::kKeepAliveLine;
const std::string kPage = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nhello";

std::string Message(const std::string& subject, bool infected)
{
    std::string out = "From: a@example.org\r\nTo: b@example.org\r\nSubject: " + subject
        + "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
          "--b1\r\nContent-Type: text/plain\r\n\r\nhello there\r\n";
    if (infected)
        out += "--b1\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
               "Content-Disposition: attachment; filename=\"eicar.com\"\r\n\r\n"
            + mailfixtures::Base64(testkit::Eicar()) + "\r\n";
    return out + "--b1--\r\n";
}

struct Components {
    bool firewall = false;
    bool mail = false;
    bool web = false;
    int mode = 3;
    bool firewallOn = true;
    bool webOn = true;
};

class NetFilterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bases_ = new testkit::TempDir;
        testkit::MakeBasesFolder(bases_->path(), testkit::EicarSignature());
        engine_ = new std::shared_ptr<AvCore::CAvCore>(std::make_shared<AvCore::CAvCore>(bases_->path(), 0, true));
    }
    static void TearDownTestSuite()
    {
        delete engine_;
        delete bases_;
    }

    void TearDown() override
    {
        filter.reset();
        nfapi::RegisterBackend("Qnf", nullptr);
        monitor.reset();
        firewall.reset();
        web.reset();
    }

    void Make(const Components& c, NetworkFilterOptions options = {})
    {
        // Fresh stores for every filter a test makes.
        const std::string n = std::to_string(++made);
        backend = std::make_shared<nfapi::InjectionBackend>();
        nfapi::RegisterBackend("Qnf", backend);
        if (c.firewall) {
            // Connections of this process pass the firewall undecided, as the service's own do.
            firewall = std::make_unique<Firewall::CFirewallManager>(
                (root.path() / ("FirewallDB" + n + ".db")).string(), [](uint32_t, const std::string&) { return 0; });
            firewall->EnableFirewall(c.firewallOn);
        }
        if (c.mail) {
            monitor = std::make_unique<Mailmon::CMailMonitor>(*engine_, AvCore::kEngineMaskAll);
            std::atomic<bool> started {false};
            auto connection = monitor->Started.connect([&] { started = true; });
            monitor->Start();
            ASSERT_TRUE(korvelav::testing::Eventually([&] { return started.load(); }, 30s));
            monitor->SetMode(c.mode);
        }
        if (c.web) {
            web = std::make_unique<WebFilter::CWebFilter>((root.path() / ("WebFilter" + n + ".db")).string());
            ASSERT_GT(web->AddUserRule("blocked.test", WebFilter::Category::Blocked), 0);
            web->SetEnabled(c.webOn);
        }
        if (!options.tick)
            options.tick = [this] { return clock.load(); };
        filter = std::make_unique<CNetworkFilter>(firewall.get(), monitor.get(), web.get(), std::move(options));
        ASSERT_TRUE(filter->Diverts());
    }

    nfapi::ConnectionId Connect(std::uint16_t port)
    {
        return backend->OpenTcp(static_cast<std::uint32_t>(getpid()), nfapi::kOut,
            nfapi::MakeAddress("127.0.0.1", 40000), nfapi::MakeAddress("127.0.0.1", port));
    }

    // A request for the blocked domain: true when the client got the block answer instead of the
    // server's page.
    bool WebBlocked()
    {
        const auto id = Connect(80);
        const std::string request = "GET / HTTP/1.1\r\nHost: blocked.test\r\n\r\n";
        backend->FromLocal(id, request);
        EXPECT_TRUE(backend->Drain());
        if (backend->ToRemote(id) != request)
            return backend->ToLocal(id).rfind("HTTP/1.1 403", 0) == 0;
        backend->FromRemote(id, kPage);
        EXPECT_TRUE(backend->Drain());
        EXPECT_EQ(backend->ToLocal(id), kPage);
        return false;
    }

    // An infected message over POP3: true when the mail program got it without the attachment.
    // clientFirst: the mail program sends its command before the server's greeting.
    bool Pop3Cleaned(std::uint16_t port, bool clientFirst = false)
    {
        const auto id = Connect(port);
        const std::string message = Message("in", true);
        if (clientFirst) {
            backend->FromLocal(id, "RETR 1\r\n");
            backend->FromRemote(id, "+OK ready\r\n");
        } else {
            backend->FromRemote(id, "+OK ready\r\n");
            backend->FromLocal(id, "RETR 1\r\n");
        }
        backend->FromRemote(id, "+OK message follows\r\n" + message + ".\r\n");
        EXPECT_TRUE(backend->Drain());
        const std::string got = backend->ToLocal(id);
        const bool cleaned = got.find(mailfixtures::Base64(testkit::Eicar()).substr(0, 40)) == std::string::npos;
        if (!cleaned) {
            EXPECT_EQ(got, "+OK ready\r\n+OK message follows\r\n" + message + ".\r\n");
        }
        return cleaned;
    }

    // The SMTP dialogue up to the end of the message.
    nfapi::ConnectionId SmtpUpToMessage(std::uint16_t port, const std::string& message)
    {
        const auto id = Connect(port);
        backend->FromRemote(id, "220 mail.example ESMTP\r\n");
        backend->FromLocal(id, "HELO client\r\n");
        backend->FromRemote(id, "250 hello\r\n");
        backend->FromLocal(id, "MAIL FROM:<a@example.org>\r\nRCPT TO:<b@example.org>\r\n");
        backend->FromRemote(id, "250 ok\r\n250 ok\r\n");
        backend->FromLocal(id, "DATA\r\n");
        backend->FromLocal(id, message + ".\r\n");
        EXPECT_TRUE(backend->Drain());
        return id;
    }

    // An infected message over SMTP: true when it was withheld (the server never saw DATA and the
    // mail program got the rejection).
    bool SmtpWithheld(std::uint16_t port)
    {
        const auto id = SmtpUpToMessage(port, Message("out", true));
        if (backend->ToRemote(id).find("DATA\r\n") != std::string::npos)
            return false;
        EXPECT_NE(backend->ToLocal(id).find("554 5.7.1 Message rejected\r\n"), std::string::npos);
        return true;
    }

    int KeepAliveLines(nfapi::ConnectionId id) const
    {
        int n = 0;
        for (const auto& call : backend->CallsFor(id))
            n += call.kind == Kind::PostReceive && call.data == kLine;
        return n;
    }

    static testkit::TempDir* bases_;
    static std::shared_ptr<AvCore::CAvCore>* engine_;
    korvelav::testing::TempRoot root;
    korvelav::testing::LogCapture log {"netfilter"};
    std::atomic<std::uint32_t> clock {1000};
    int made = 0;
    std::shared_ptr<nfapi::InjectionBackend> backend;
    std::unique_ptr<Firewall::CFirewallManager> firewall;
    std::unique_ptr<Mailmon::CMailMonitor> monitor;
    std::unique_ptr<WebFilter::CWebFilter> web;
    std::unique_ptr<CNetworkFilter> filter;
};

testkit::TempDir* NetFilterTest::bases_ = nullptr;
std::shared_ptr<AvCore::CAvCore>* NetFilterTest::engine_ = nullptr;

struct Case {
    const char* name;
    Components parts;
    std::uint16_t pop3Port, smtpPort;
    bool tcpRule, udpRule;
    // Filters attached to the POP3 connection right after it connects (on port 110 the POP3 filter
    // alone, when it is on).
    int filtersOnMail;
    bool webBlocked, pop3Cleaned, smtpWithheld;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Combinations : public NetFilterTest, public ::testing::WithParamInterface<Case> { };

TEST_P(Combinations, RulesFiltersAndChecks)
{
    const Case& c = GetParam();
    Make(c.parts);
    int tcp = 0, udp = 0;
    for (const nfapi::Rule& rule : backend->Rules()) {
        EXPECT_EQ(rule.direction, nfapi::kBoth);
        EXPECT_EQ(rule.processId, 0u);
        EXPECT_EQ(rule.remotePort, 0);
        if (rule.protocol == nfapi::kTcp) {
            ++tcp;
            EXPECT_EQ(rule.filteringFlag, 18u);
        } else if (rule.protocol == nfapi::kUdp) {
            ++udp;
            EXPECT_EQ(rule.filteringFlag, 2u);
        }
    }
    EXPECT_EQ(tcp, c.tcpRule ? 1 : 0);
    EXPECT_EQ(udp, c.udpRule ? 1 : 0);
    if (!c.tcpRule)
        return;

    EXPECT_EQ(PF::FilterCount(Connect(c.pop3Port)), c.filtersOnMail);
    EXPECT_EQ(WebBlocked(), c.webBlocked);
    EXPECT_EQ(Pop3Cleaned(c.pop3Port), c.pop3Cleaned);
    EXPECT_EQ(Pop3Cleaned(c.pop3Port, true), c.pop3Cleaned) << "the mail program speaks first";
    EXPECT_EQ(SmtpWithheld(c.smtpPort), c.smtpWithheld);
}

// Components: firewall, mail, web, mail mode, firewall on, web filter on.
INSTANTIATE_TEST_SUITE_P(NetworkFilter, Combinations,
    ::testing::Values(Case {"nothing", {false, false, false}, 110, 25, false, false, 0, false, false, false},
        Case {"firewall_only", {true, false, false}, 110, 25, true, true, 0, false, false, false},
        Case {"web_only_no_web_check_without_firewall", {false, false, true}, 110, 25, true, false, 2, false, false,
            false},
        Case {"firewall_and_web", {true, false, true}, 110, 25, true, true, 2, true, false, false},
        Case {"firewall_disabled", {true, true, true, 3, false}, 110, 25, true, true, 1, false, true, true},
        Case {"web_filter_off", {true, false, true, 3, true, false}, 110, 25, true, true, 2, false, false, false},
        Case {"mail_mode_0", {true, true, true, 0}, 110, 25, true, true, 2, true, false, false},
        Case {"mail_mode_1", {true, true, true, 1}, 110, 25, true, true, 1, true, true, false},
        Case {"mail_mode_2", {true, true, true, 2}, 110, 25, true, true, 3, true, false, true},
        Case {"mail_mode_3", {true, true, true, 3}, 110, 25, true, true, 1, true, true, true},
        Case {"mail_mode_7_attaches_none", {true, true, false, 7}, 110, 25, true, true, 1, false, false, false},
        Case {"mail_without_firewall", {false, true, false, 3}, 110, 25, true, false, 1, false, true, true},
        Case {"tls_mail_ports", {true, true, true, 3}, 995, 465, true, true, 2, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Only a full path names the program kept out of the HTTP filter: another program of the same
// file name is filtered, and the kept-out one still has its mail checked.
TEST_F(NetFilterTest, ExcludedProgramsAreFullPathsOnly)
{
    const struct {
        const char* image;
        std::vector<std::string> excluded;
        bool webBlocked;
    } cases[] = {
        {"/opt/tools/svchost.exe", {"/opt/tools/../tools/svchost.exe"}, false},
        {"/home/user/svchost.exe", {"/opt/tools/svchost.exe"}, true},
        {"/home/user/SVCHOST.EXE", {"svchost.exe", "SVCHOST.EXE"}, true},
        {"/opt/tools/svchost.exe", {}, true},
        {"", {"/opt/tools/svchost.exe"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " excluded " + ::testing::PrintToString(c.excluded));
        NetworkFilterOptions options;
        options.httpExcludedPaths = c.excluded;
        const std::string image = c.image;
        options.imagePath = [image](std::string& path, std::uint32_t) {
            path = image;
            return !image.empty();
        };
        Make({true, true, true, 3}, options);
        EXPECT_EQ(WebBlocked(), c.webBlocked);
        EXPECT_TRUE(Pop3Cleaned(110));
        TearDown();
    }
}

// The keep-alive lines while a message goes on to the server, on the injected clock and across
// its wrap: none within 15 s, then one at most every 15 s, none after the server's answer has
// reached the mail program, and none after the connection closed.
TEST_F(NetFilterTest, KeepAliveLinesFollowTheClockUntilTheServerAnswers)
{
    for (const std::uint32_t start : {1000u, 0xFFFFFFFFu - 5000u}) {
        SCOPED_TRACE(start);
        clock = start;
        Make({false, true, false, 2});
        const auto id = SmtpUpToMessage(25, Message("clean", false));
        ASSERT_NE(backend->ToRemote(id).find("DATA\r\n"), std::string::npos);
        EXPECT_EQ(KeepAliveLines(id), 0);

        clock = start + 15000;
        filter->PostSend(id, "x", 1);
        EXPECT_EQ(KeepAliveLines(id), 0) << "not yet past the deadline";
        clock = start + 15001;
        filter->PostSend(id, "x", 1);
        EXPECT_EQ(KeepAliveLines(id), 1);
        clock = start + 30000;
        filter->PostSend(id, "x", 1);
        EXPECT_EQ(KeepAliveLines(id), 1) << "the next line waits 15 s from the last";
        clock = start + 30002;
        backend->FromRemote(id, "354 go ahead\r\n");
        ASSERT_TRUE(backend->Drain());
        EXPECT_EQ(KeepAliveLines(id), 2) << "the message body goes to the server after a line";

        backend->FromRemote(id, "250 queued\r\n");
        ASSERT_TRUE(backend->Drain());
        const std::string local = backend->ToLocal(id);
        EXPECT_EQ(local.substr(local.size() - 12), "250 queued\r\n");
        clock = start + 90000;
        backend->FromLocal(id, "QUIT\r\n");
        ASSERT_TRUE(backend->Drain());
        EXPECT_EQ(KeepAliveLines(id), 2) << "no continuation after the server's answer";
        EXPECT_EQ(backend->ToRemote(id).substr(backend->ToRemote(id).size() - 6), "QUIT\r\n");

        // Closed while the message is on its way: the entry goes with the connection.
        const auto closed = SmtpUpToMessage(25, Message("clean", false));
        backend->CloseTcp(closed);
        ASSERT_TRUE(backend->Drain());
        clock = start + 200000;
        filter->PostSend(closed, "x", 1);
        EXPECT_EQ(KeepAliveLines(closed), 0);
        TearDown();
    }
}

// A second message completed while the first is on its way keeps the first one's deadline.
TEST_F(NetFilterTest, SecondMessageKeepsTheFirstDeadline)
{
    Make({false, true, false, 2});
    const auto id = SmtpUpToMessage(25, Message("first", false));
    clock = 1000 + 10000;
    PF::PFObject* second = PF::CreateObject(PF::OutgoingMail, 1);
    second->stream(0)->write(Message("second", false));
    filter->OnObject(id, second);
    PF::FreeObject(second);
    clock = 1000 + 15001;
    filter->PostSend(id, "x", 1);
    EXPECT_EQ(KeepAliveLines(id), 1);
}

// A withheld message is refused with 554 at once, even when the check took long enough for a
// continuation line: a "250-" before the refusal would break the reply.
TEST_F(NetFilterTest, WithheldMessageGetsTheRefusalAlone)
{
    NetworkFilterOptions options;
    std::atomic<std::uint32_t> slow {0};
    options.tick = [&slow] { return slow += 20000; };
    Make({false, true, false, 2}, options);
    const auto id = SmtpUpToMessage(25, Message("out", true));
    EXPECT_EQ(backend->ToRemote(id).find("DATA\r\n"), std::string::npos);
    EXPECT_EQ(KeepAliveLines(id), 0);
    const std::string local = backend->ToLocal(id);
    EXPECT_EQ(local.substr(local.size() - 28), "554 5.7.1 Message rejected\r\n");
}

// A connection that no filter wants leaves user-mode filtering on its first data, whichever side
// sends first; one that a filter keeps stays.
TEST_F(NetFilterTest, ConnectionWithoutFiltersIsReleasedOnItsFirstData)
{
    Make({true, false, false});
    for (const bool localFirst : {true, false}) {
        SCOPED_TRACE(localFirst ? "local first" : "remote first");
        const auto id = Connect(80);
        EXPECT_EQ(PF::FilterCount(id), 0);
        if (localFirst)
            backend->FromLocal(id, "hello");
        else
            backend->FromRemote(id, "hello");
        ASSERT_TRUE(backend->Drain());
        int released = 0;
        for (const auto& call : backend->CallsFor(id))
            released += call.kind == Kind::DisableFiltering;
        EXPECT_EQ(released, 1);
        EXPECT_EQ(localFirst ? backend->ToRemote(id) : backend->ToLocal(id), "hello");
    }
}

TEST_F(NetFilterTest, StartAndStopAreIdempotentAndAFailedStartLeavesItStopped)
{
    Make({true, false, true});
    EXPECT_TRUE(filter->Start());
    EXPECT_EQ(backend->Rules().size(), 2u) << "a second start adds no rules";
    filter->Stop();
    EXPECT_FALSE(filter->Diverts());
    filter->Stop();
    filter.reset();

    nfapi::RegisterBackend("Qnf", nullptr);
    CNetworkFilter none(firewall.get(), nullptr, web.get());
    EXPECT_FALSE(none.Diverts());
    EXPECT_TRUE(log.Contains("Failed to init netfilter driver : " + std::to_string(nfapi::kNoDriver)));
    // The library was freed again: a later start over a driver succeeds.
    nfapi::RegisterBackend("Qnf", backend);
    EXPECT_TRUE(none.Start());
}

}  // namespace
