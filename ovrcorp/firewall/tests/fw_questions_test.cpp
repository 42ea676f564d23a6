// Questions to the user, and the facade and core around them.

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "ovrcorp/firewall/FwNetEventHandler.h"
#include "ovrcorp/firewall/tests/fw_harness.h"

namespace {

using namespace fwtest;
using Firewall::ApplicationMode;
using Firewall::FirewallMode;
using korvelav::testing::Eventually;

// Fixture that puts the firewall in interactive mode, where a connection with no matching
// application or rule turns into a question. The harness is built before the constructor body
// runs, so the mode is set before a test opens anything.
class Questions : public ::testing::Test {
protected:
    Questions() { h.firewall->SetFirewallMode(FirewallMode::Interactive); }

    // A connection of the program that becomes a question; returns its id.
    nfapi::ConnectionId Ask(uint32_t pid = kAppPid, uint16_t port = 80)
    {
        // The counter is read before Open because the core's worker may announce the question
        // before Open returns; reading it afterwards could already include the new one and the
        // wait below would time out.
        const int before = h.questionsAnnounced.load();
        const auto id = h.Open(pid, nfapi::kOut, "10.0.0.1", port);
        // Waiting for the announcement keeps successive calls in step: each question is queued
        // before the next connection opens, so their ids follow the order of the calls. A non-void
        // helper cannot use ASSERT, so on a failure the test carries on with the id.
        EXPECT_TRUE(Eventually([&] { return h.questionsAnnounced.load() == before + 1; }));
        return id;
    }
    // No verdict either way yet. It reads the state at this moment only, so it is meaningful after
    // something that would have released the connection synchronously, such as a reply.
    bool Waiting(nfapi::ConnectionId id) const { return !h.Resumed(id) && !h.ClosedByFirewall(id); }
    // Reads the head of the queue without removing it, so repeated calls give the same question
    // until it is answered or dropped. With no user passed, questions of every user are visible.
    Firewall::PendingNotification Oldest()
    {
        Firewall::PendingNotification n;
        EXPECT_TRUE(h.firewall->GetQueuedNotification(n));
        return n;
    }

    Harness h {false};
};

TEST_F(Questions, OnlyTheOldestIsAnsweredAndItsReplyReleasesLaterOnesOfTheSameProgram)
{
    h.SetProcess(200, {"/usr/bin/other"});
    const auto first = Ask(kAppPid, 80);
    const auto second = Ask(kAppPid, 443);
    // The three questions get ids 1, 2 and 3 in this order, and the third belongs to another
    // program so that it shows what a reply does not touch.
    const auto other = Ask(200, 80);

    const auto n = Oldest();
    EXPECT_EQ(n.id, 1u);
    EXPECT_EQ(n.connectionId, first);
    EXPECT_EQ(n.direction, Firewall::Direction::Outgoing);
    EXPECT_EQ(n.protocol, Firewall::kProtocolTcp);
    EXPECT_EQ(n.remoteAddress, "10.0.0.1");
    EXPECT_EQ(n.port, 80);
    EXPECT_EQ(n.process.imagePath, kAppPath);
    EXPECT_EQ(n.process.processId, kAppPid);
    EXPECT_EQ(n.description, "app");
    EXPECT_EQ(Oldest().connectionId, first) << "shown again until answered";

    h.firewall->ReplyNotification(2, {ApplicationMode::AllowAll, {}});
    EXPECT_EQ(Oldest().connectionId, first) << "a reply naming a later question changes nothing";
    EXPECT_TRUE(Waiting(first) && Waiting(second) && Waiting(other));
    EXPECT_FALSE(h.UserApp(kAppPath));

    // The reply stores an AllowAll application for the program, and the recheck that follows finds
    // it for the second connection too. The other program has no application, so its question
    // moves to the head and keeps its id 3 instead of being renumbered.
    h.firewall->ReplyNotification(n.id, {ApplicationMode::AllowAll, {}});
    EXPECT_TRUE(h.Resumed(first));
    EXPECT_TRUE(h.Resumed(second)) << "released by the recheck";
    EXPECT_TRUE(Waiting(other));
    ASSERT_TRUE(h.UserApp(kAppPath));
    EXPECT_EQ(h.UserApp(kAppPath)->mode, ApplicationMode::AllowAll);
    EXPECT_EQ(Oldest().connectionId, other);
    EXPECT_EQ(Oldest().id, 3u);
}

TEST_F(Questions, ARuleAddedForTheProgramReleasesItsConnectionWithoutAReply)
{
    const auto id = Ask();
    const std::vector<Firewall::Rule> rules {MakeRule(true, "80")};
    // Ask opened port 80, which the new rule allows, so the recheck run by AddApplication decides
    // the waiting connection and takes its question off the queue.
    EXPECT_GT(h.firewall->AddApplication(kAppPath, ApplicationMode::ByRules, &rules), 0);
    EXPECT_TRUE(h.Resumed(id));
    Firewall::PendingNotification n;
    EXPECT_FALSE(h.firewall->GetQueuedNotification(n));
}

TEST_F(Questions, SwitchingToAutomaticLeavesThemWaiting)
{
    const auto id = Ask();
    // Neither the mode change nor disabling the firewall rechecks the queue; a question already
    // asked still needs a reply, a matching change or its expiry.
    h.firewall->SetFirewallMode(FirewallMode::Automatic);
    h.firewall->EnableFirewall(false);
    EXPECT_TRUE(Waiting(id));
    EXPECT_EQ(Oldest().connectionId, id);
}

TEST_F(Questions, AnEmptyQueueFillsNothing)
{
    Firewall::PendingNotification n;
    n.id = 77;
    n.description = "untouched";
    EXPECT_FALSE(h.firewall->GetQueuedNotification(n));
    EXPECT_EQ(n.id, 77u);
    EXPECT_EQ(n.description, "untouched");
    // No question has been asked, so neither 0 nor 1 names one. The replies must not create an
    // application as a side effect.
    h.firewall->ReplyNotification(0, {ApplicationMode::AllowAll, {}});
    h.firewall->ReplyNotification(1, {ApplicationMode::AllowAll, {}});
    EXPECT_FALSE(h.UserApp(kAppPath));
}

TEST_F(Questions, ConnectionIdsPastTwoToTheThirtyFirstAreAnswered)
{
    // Questions are numbered by the core, so a connection id that does not fit the notification's
    // 32-bit id is still answered and does not hold up later questions.
    auto& core = h.firewall->Core();
    // The process record has to exist before it can be fetched on the next line and handed to the
    // core together with the requests.
    h.MakeKnown(kAppPid);
    const auto record = h.firewall->Core().GetRuleManager().GetProcessInfo(kAppPid);
    Firewall::ConnectionRequest high;
    high.connectionId = (uint64_t {1} << 31) + 5;
    high.processId = kAppPid;
    Firewall::ConnectionRequest higher = high;
    higher.connectionId = (uint64_t {1} << 32) + 1;
    // The requests go straight into the core, past the network events, so that the test can choose
    // the connection ids: 2^31 + 5 = 2147483653 and 2^32 + 1 = 4294967297.
    core.QueuePendingRequest(high, record);
    core.QueuePendingRequest(higher, record);

    auto n = Oldest();
    EXPECT_EQ(n.connectionId, high.connectionId);
    EXPECT_GT(n.id, 0u);
    EXPECT_LT(n.id, uint32_t {1} << 31);
    h.firewall->ReplyNotification(n.id, {ApplicationMode::BlockAll, {}});
    // These connections were never opened through the harness, so the outcome is read from the
    // log, which prints the full 64-bit ids. The BlockAll reply to the first also settles the
    // second, as both belong to the same process.
    EXPECT_TRUE(h.log.Has("{2147483653} Pending connection BLOCKED"));
    EXPECT_TRUE(h.log.Has("{4294967297} Pending connection BLOCKED")) << "released by the recheck";
    Firewall::PendingNotification none;
    EXPECT_FALSE(h.firewall->GetQueuedNotification(none));
}

TEST_F(Questions, AReplyThatDecidesNothingClosesTheConnection)
{
    struct Case {
        const char* name;
        uint32_t pid;
        Firewall::UserReply reply;
    };
    h.SetProcess(300, {"/usr/bin/unreadable", false});
    // In each case the reply is accepted but yields no verdict. Ask opens port 80, so a rule for
    // 443 does not match and an empty rule list matches nothing; with an unreadable image even
    // AllowAll ends in a closed connection.
    const Case cases[] = {
        {"rules that do not match", kAppPid, {ApplicationMode::ByRules, {MakeRule(true, "443")}}},
        {"no rules at all", kAppPid, {ApplicationMode::ByRules, {}}},
        {"a program whose image cannot be read", 300, {ApplicationMode::AllowAll, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second case reuses the program that the first one gave rules to. Those rules say
        // nothing about port 80, so its new connection becomes a question again.
        const auto id = Ask(c.pid);
        h.firewall->ReplyNotification(Oldest().id, c.reply);
        EXPECT_TRUE(h.ClosedByFirewall(id));
        EXPECT_FALSE(h.Resumed(id));
        Firewall::PendingNotification none;
        EXPECT_FALSE(h.firewall->GetQueuedNotification(none));
    }
}

TEST_F(Questions, AQuestionIsSeenAndAnsweredOnlyByTheUserOfItsProcess)
{
    constexpr uid_t kAlice = 1001, kBob = 1002;
    // The last field is the user the process runs as, which decides who may see and answer its
    // questions.
    h.SetProcess(kAppPid, {kAppPath, true, false, false, false, kAlice});
    h.SetProcess(200, {"/usr/bin/bobs", true, false, false, false, kBob});
    // Bob's question is asked first, so Alice's is not the head of the whole queue. She must still
    // be shown her own, which proves that the oldest is chosen among the caller's questions.
    const auto bobs = Ask(200, 80);
    const auto alices = Ask(kAppPid, 443);

    Firewall::PendingNotification seen;
    ASSERT_TRUE(h.firewall->GetQueuedNotification(seen, kAlice));
    EXPECT_EQ(seen.connectionId, alices);
    const uint32_t alicesQuestion = seen.id;
    ASSERT_TRUE(h.firewall->GetQueuedNotification(seen, kBob));
    EXPECT_EQ(seen.connectionId, bobs);
    const uint32_t bobsQuestion = seen.id;
    EXPECT_FALSE(h.firewall->GetQueuedNotification(seen, 1003)) << "a user with no question sees none";
    EXPECT_EQ(Oldest().connectionId, bobs) << "root sees every question";

    using Firewall::ReplyResult;
    // A reply to another user's question is refused with its own result, apart from Ignored, and
    // changes nothing: the connection waits on and no application is stored.
    EXPECT_EQ(h.firewall->ReplyNotification(bobsQuestion, {ApplicationMode::AllowAll, {}}, kAlice),
        ReplyResult::NotTheCallers);
    EXPECT_TRUE(Waiting(bobs));
    EXPECT_FALSE(h.UserApp("/usr/bin/bobs"));
    // Alice's reply applies although Bob's older question is still open, because only her own
    // questions count for the order. Repeating it gives Ignored, since the id no longer names a
    // waiting question.
    EXPECT_EQ(
        h.firewall->ReplyNotification(alicesQuestion, {ApplicationMode::BlockAll, {}}, kAlice), ReplyResult::Applied);
    EXPECT_TRUE(h.ClosedByFirewall(alices));
    EXPECT_TRUE(Waiting(bobs));
    EXPECT_EQ(
        h.firewall->ReplyNotification(alicesQuestion, {ApplicationMode::BlockAll, {}}, kAlice), ReplyResult::Ignored)
        << "answered already";
    EXPECT_EQ(h.firewall->ReplyNotification(bobsQuestion, {ApplicationMode::AllowAll, {}}), ReplyResult::Applied);
    EXPECT_TRUE(h.Resumed(bobs));
}

TEST_F(Questions, AQuestionExpiresWhenItsProcessEndsOrItsTimeRunsOut)
{
    struct Case {
        const char* what;
        std::function<void()> after;
    };
    // Each case makes the question pointless in a different way. In the second the path stays the
    // same, so pid and path alone would not reveal that the process was replaced.
    const Case cases[] = {
        {"the process ended", [&] { h.EndProcess(kAppPid); }},
        {"another process took its pid",
            [&] {
                h.SetProcess(kAppPid, {kAppPath, true, false, false, false, 1000, 7});
            }},
        {"nobody answered in time", [&] { h.questionSeconds = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the limit and the process that an earlier case shortened, ended or replaced, so
        // each round starts alike.
        h.questionSeconds = 120;
        h.SetProcess(kAppPid, {kAppPath});
        const auto id = Ask();
        // The id is taken while the question still exists; it is needed below for the late reply
        // and for the expected log line.
        const uint32_t question = Oldest().id;
        // The last case lowers the limit from 120 to 1 second after the question was queued. It
        // would not end within the 30 seconds waited below if the limit were fixed at the time of
        // asking.
        c.after();
        // The worker blocks the connection with nobody looking at the list.
        EXPECT_TRUE(Eventually([&] { return h.ClosedByFirewall(id); }, std::chrono::seconds(30)));
        EXPECT_FALSE(h.Resumed(id));
        Firewall::PendingNotification none;
        EXPECT_FALSE(h.firewall->GetQueuedNotification(none)) << "its record is dropped";
        EXPECT_EQ(
            h.firewall->ReplyNotification(question, {ApplicationMode::AllowAll, {}}), Firewall::ReplyResult::Ignored);
        EXPECT_TRUE(h.log.Has("{" + std::to_string(id) + "} Question " + std::to_string(question) + " of process "
            + std::to_string(kAppPid) + " expired unanswered: the connection is blocked"));
    }
}

// Counts every emission of the facade's signals.
struct SignalCount {
    // The slots capture this, so the object must stay where it was built and must not outlive the
    // facade's use of it.
    explicit SignalCount(Firewall::CFirewallManager& f)
    {
        // The signals differ in their argument lists, so both lambdas are generic: the outer takes
        // any signal type, the inner slot takes and ignores any arguments.
        auto add = [this](auto& signal) { connections.emplace_back(signal.connect([this](auto&&...) { ++count; })); };
        add(f.RuleAdded), add(f.RuleRemoved), add(f.RuleUpdated), add(f.ApplicationAdded);
        add(f.ApplicationRemoved), add(f.ApplicationUpdated), add(f.SysGroupUpdated);
        add(f.RequestQueued), add(f.GroupReloaded);
        connections.emplace_back(f.FirewallEnabled.connect([this](bool on) { enabled.push_back(on); }));
    }
    int count = 0;
    std::vector<bool> enabled;
    // Declared last and so destroyed first: the slots are disconnected before the count and the
    // list they write to go away.
    std::vector<boost::signals2::scoped_connection> connections;
};

TEST(FirewallFacade, EnablingEmitsOnlyChangesAndSettingTheModeEmitsNothing)
{
    Harness h;
    SignalCount signals(*h.firewall);
    // The firewall starts enabled, so of the four calls only the second and the fourth change
    // anything and the recorded values are false, true.
    h.firewall->EnableFirewall(true);
    h.firewall->EnableFirewall(false);
    h.firewall->EnableFirewall(false);
    h.firewall->EnableFirewall(true);
    EXPECT_EQ(signals.enabled, (std::vector<bool> {false, true}));
    h.firewall->SetFirewallMode(FirewallMode::Interactive);
    h.firewall->SetFirewallMode(FirewallMode::Automatic);
    EXPECT_EQ(h.firewall->GetFirewallMode(), FirewallMode::Automatic);
    EXPECT_EQ(signals.count, 0);
    EXPECT_EQ(signals.enabled.size(), 2u);
}

TEST(FirewallFacade, SuccessfulChangesRecheckAndFailedOnesDoNot)
{
    Harness h(false);
    h.firewall->SetFirewallMode(FirewallMode::Interactive);
    const int32_t app = h.AddUser(MakeApp("/usr/bin/else", ApplicationMode::ByRules, {MakeRule(false, "1")}));
    ASSERT_GT(app, 0);
    h.SetSystem({}, {{5, true, true}});
    Firewall::Rule rule;
    ASSERT_TRUE(h.firewall->GetRuleByPos(rule, Firewall::RuleGroup::User, app, 0));
    const std::string recheck = "Rechecking pending user requests";
    struct Change {
        const char* name;
        std::function<bool(Firewall::CFirewallManager&)> run;
        bool succeeds;
    };
    const std::vector<Firewall::Rule> none;
    // Success alone does not cause a recheck: the last three changes succeed and still leave no
    // recheck line. The cases run in order on one harness, so the rule removed here is gone for
    // the table that follows.
    const Change changes[] = {
        {"modify a missing application",
            [&](auto& f) { return f.ModifyApplication(999, ApplicationMode::AllowAll, none); }, false},
        {"mode of a missing application", [](auto& f) { return f.SetApplicationMode(999, ApplicationMode::AllowAll); },
            false},
        {"a missing rule", [&](auto& f) { return f.EnableRule(Firewall::RuleGroup::User, app, 999, true); }, false},
        {"an application without a path", [](auto& f) { return f.AddApplication("", ApplicationMode::AllowAll) > 0; },
            false},
        {"a rule removed", [&](auto& f) { return f.RemoveRule(app, rule.id); }, true},
        {"a system group switched", [](auto& f) { return f.EnableSysGroup(5, false); }, true},
        {"a system group's verdict", [](auto& f) { return f.SetSysGroupMode(5, false); }, true},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        // Setup and earlier cases may have logged a recheck, so the log is emptied to tie the line
        // to this one change.
        h.log.Clear();
        EXPECT_EQ(c.run(*h.firewall), c.succeeds);
        EXPECT_FALSE(h.log.Has(recheck)) << "only successful changes of applications or rules recheck";
    }
    // Setting a mode, replacing rules and adding an application each run a recheck, even though no
    // question is waiting here.
    const Change rechecking[] = {
        {"mode set", [&](auto& f) { return f.SetApplicationMode(app, ApplicationMode::BlockAll); }, true},
        {"modified", [&](auto& f) { return f.ModifyApplication(app, ApplicationMode::ByRules, none); }, true},
        {"added", [](auto& f) { return f.AddApplication("/usr/bin/third", ApplicationMode::AllowAll) > 0; }, true},
    };
    for (const auto& c : rechecking) {
        SCOPED_TRACE(c.name);
        h.log.Clear();
        EXPECT_TRUE(c.run(*h.firewall));
        EXPECT_TRUE(h.log.Has(recheck));
    }
}

// utime + stime of a thread of this process, and its state letter.
std::pair<char, uint64_t> ThreadCpu(pid_t tid)
{
    // The thread must still exist. For a missing file the text is empty and the substr below
    // throws.
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The thread name stands in parentheses and may itself hold spaces or brackets, so fields are
    // counted from the last closing bracket. Skipping two characters lands on the state letter.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    char state = '?';
    rest >> state;
    std::string field;
    for (int i = 0; i < 10; ++i)
        rest >> field;  // ppid … cmajflt
    uint64_t utime = 0, stime = 0;
    rest >> utime >> stime;
    return {state, utime + stime};
}

std::vector<pid_t> Threads()
{
    std::vector<pid_t> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        out.push_back(std::stoi(e.path().filename().string()));
    return out;
}

TEST(FirewallCore, TheWorkerDecidesInArrivalOrderAndSleepsWhenIdle)
{
    const auto before = Threads();
    Harness h(false);
    pid_t worker = 0;
    // The worker is found as the thread id that was not there before the harness was built. The
    // last new id wins, so the choice is certain only while the harness starts a single thread.
    for (pid_t t : Threads())
        if (std::find(before.begin(), before.end(), t) == before.end())
            worker = t;
    ASSERT_NE(worker, 0);

    std::vector<nfapi::ConnectionId> ids;
    for (uint32_t pid = 500; pid < 520; ++pid) {
        h.SetProcess(pid, {"/usr/bin/p" + std::to_string(pid)});
        ids.push_back(h.Open(pid));
    }
    // Waiting for the last connection is enough: when decisions follow arrival order, the 19
    // before it have been answered by then, and any other order fails the comparison below.
    ASSERT_TRUE(Eventually([&] { return h.Resumed(ids.back()); }));
    std::vector<nfapi::ConnectionId> answered;
    for (const auto& c : h.Kit().Calls())
        if (c.kind == nfapi::InjectionBackend::Call::Kind::SetState && c.value == 0)
            answered.push_back(c.id);
    EXPECT_EQ(answered, ids);

    // Idle: the worker sleeps on its condition and takes no processor time.
    ASSERT_TRUE(Eventually([&] { return ThreadCpu(worker).first == 'S'; }));
    // One clock tick of slack absorbs the accounting of earlier work. At the common 100 ticks a
    // second, a worker that spun would gain about 50 in the half second watched.
    const uint64_t cpu = ThreadCpu(worker).second;
    EXPECT_FALSE(Eventually([&] { return ThreadCpu(worker).second > cpu + 1; }, std::chrono::milliseconds(500),
        std::chrono::milliseconds(50)));
    EXPECT_EQ(ThreadCpu(worker).first, 'S');
}

TEST(FirewallCore, DestroyingItWithConnectionsWaitingAnswersNone)
{
    Harness h(false);
    h.firewall->SetFirewallMode(FirewallMode::Interactive);
    const auto asked = h.Open(kAppPid);
    // Makes sure that one connection has already become a question, so destruction meets both a
    // waiting question and connections still on their way to the worker.
    ASSERT_TRUE(Eventually([&] { return h.questionsAnnounced.load() == 1; }));
    // Connections still queued for the worker when the core goes.
    for (uint32_t pid = 600; pid < 650; ++pid) {
        h.SetProcess(pid, {"/usr/bin/q" + std::to_string(pid)});
        h.Open(pid);
    }
    // Nothing waits for the 50 connections above, so the core is likely torn down mid-work. The
    // test also requires that this returns instead of hanging.
    h.firewall.reset();
    EXPECT_FALSE(h.Resumed(asked) || h.ClosedByFirewall(asked)) << "a question is dropped unanswered";
}

TEST(FirewallNetEvents, UdpIsNeverBlocked)
{
    Harness h;
    // BlockAll is the strictest setting a program can have, and its datagrams must still pass in
    // both directions.
    h.AddUser(MakeApp(kAppPath, ApplicationMode::BlockAll));
    h.MakeKnown(kAppPid);
    const auto id = h.Kit().OpenUdp(kAppPid, nfapi::MakeAddress("192.168.1.2", 5353));
    h.Kit().UdpFromLocal(id, nfapi::MakeAddress("10.0.0.1", 53), "query");
    h.Kit().UdpFromRemote(id, nfapi::MakeAddress("10.0.0.1", 53), "answer");
    ASSERT_TRUE(h.Kit().Drain());
    EXPECT_TRUE(h.next.Has(id, "udpCreated"));
    EXPECT_TRUE(h.next.Has(id, "udpSend"));
    EXPECT_TRUE(h.next.Has(id, "udpReceive"));
    std::vector<std::string> posted;
    // Keeps only the two posting calls, in the order made, so the comparison checks direction
    // order, content and that nothing was posted twice.
    for (const auto& c : h.Kit().CallsFor(id))
        if (c.kind == nfapi::InjectionBackend::Call::Kind::UdpPostSend
            || c.kind == nfapi::InjectionBackend::Call::Kind::UdpPostReceive)
            posted.push_back(c.data);
    EXPECT_EQ(posted, (std::vector<std::string> {"query", "answer"}));
}

TEST(FirewallNetEvents, EventsAreTracedAndPassedOnWhenDisabled)
{
    Harness h;
    h.firewall->EnableFirewall(false);
    // Drops what setup and disabling logged, because the lines are compared as a whole below; a
    // single extra line, such as a verdict, would fail the test.
    h.log.Clear();
    const auto id = h.Open(kAppPid);
    h.Kit().FromLocal(id, "abc");
    h.Kit().CloseTcp(id);
    ASSERT_TRUE(h.Kit().Drain());
    const std::string n = std::to_string(id);
    const std::vector<std::string> expected {
        "NetEvent 'tcpConnectRequest' BEGIN ID=" + n,
        "NetEvent 'tcpConnectRequest' END ID=" + n,
        "NetEvent 'tcpConnected' BEGIN ID=" + n,
        "NetEvent 'tcpConnected' END ID=" + n,
        "NetEvent 'tcpSend' BEGIN ID=" + n + " Len=3",
        "NetEvent 'tcpSend' END ID=" + n,
        "NetEvent 'tcpClosed' BEGIN ID=" + n,
        "NetEvent 'tcpClosed' END ID=" + n,
    };
    EXPECT_EQ(h.log.Lines(), expected);
    EXPECT_EQ(h.Kit().ToRemote(id), "abc");
    EXPECT_TRUE(h.next.Has(id, "tcpConnected"));
}

}  // namespace
