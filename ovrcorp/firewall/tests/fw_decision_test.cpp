// The connection decision over the kit: what the firewall does at the connect request, at
// connected, and what its worker answers, for one case per row.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ovrcorp/firewall/tests/fw_harness.h"

namespace {

using namespace fwtest;
using Firewall::ApplicationMode;
using Firewall::Direction;
using Firewall::FirewallMode;

// Runs the firewall over a harness and checks its verdict on a connection twice: once when the
// connect request arrives and once when the connection is reported connected. A table row prepares
// a fresh harness, opens one connection and names the expected verdict, the decision line in the
// log and the answer the worker gives if the connection is held. Both parameterized tests read the
// same table, so a new row is checked on both paths. The later tests change the program's mode
// between the two events, open many connections of a new program at once, and send several clients
// to one server. Since the worker answers on its own time, its results are polled for with
// Eventually, while verdicts are read straight after Drain.
enum class AtRequest { Untouched, Block, Suspend };
enum class AtConnected { PassedOn, Closed, Queued };
enum class Answer { None, Resume, Close, Question };

// Rows are filled by position, so pid, direction, ip and port must be written out in a row even
// where they equal the defaults. Only the last field may be left off, and that is a check too: the
// user list must then be the same after the connection as before it.
struct Row {
    const char* name;
    std::function<void(Harness&)> setup;
    uint32_t pid = kAppPid;
    uint8_t direction = nfapi::kOut;
    std::string ip = "10.0.0.1";
    uint16_t port = 80;
    AtRequest atRequest;
    AtConnected atConnected;
    Answer answer;
    std::string log;  // the decision line ("ID" for the connection id); empty: none is written
    std::optional<ApplicationMode> added = std::nullopt;  // the user application of the image afterwards
};

std::string Line(const char* verdict, const std::string& path = kAppPath, uint32_t pid = kAppPid,
    const std::string& where = "OUT(2) - TCP(1) - IP=10.0.0.1:80")
{
    return std::string("{ID} [") + verdict + "] " + where + " - PID=" + std::to_string(pid) + " - Path=\"" + path
        + "\"";
}

// Gives the program an entry in the user list and marks its process as known. Both are needed for
// a verdict at the request itself: the rows with a program that is not known yet expect a
// suspended request and leave the verdict to the worker.
void Known(Harness& h, ApplicationMode mode, std::vector<Firewall::Rule> rules = {})
{
    h.AddUser(MakeApp(kAppPath, mode, std::move(rules)));
    h.MakeKnown(kAppPid);
}

// Rules of the user list's global application.
void UserGlobal(Harness& h, std::vector<Firewall::Rule> rules)
{
    // Application id 0 addresses the global entry. A failed ASSERT leaves only this helper, so the
    // row goes on with its connection after the failure has been recorded.
    ASSERT_TRUE(h.firewall->Core().GetRuleManager().UpdateApplication(0, std::nullopt, &rules));
}

// Each row that expects a question calls this. The rows without it expect an undecided connection
// to be resumed or closed by the worker, never asked about.
void Interactive(Harness& h) { h.firewall->SetFirewallMode(FirewallMode::Interactive); }

// An allow rule for port 80 that belongs to a group. The verdict in the rule is not the last word:
// the rows below switch the group and expect the outcome to follow the group.
Firewall::Rule GroupRule(int32_t group)
{
    Firewall::Rule r = MakeRule(true, "80");
    r.id = 7;
    r.groupId = group;
    return r;
}

// The three expectations go together: Untouched with PassedOn and None, Block with Closed and
// None, Suspend with Queued and an answer from the worker. The log follows the same pattern: BLOCK
// for a block, WAIT for a suspension, ALLOW or nothing at all for an untouched request. A row that
// mixes these patterns is probably mistyped. The name becomes part of the test name, so it must be
// unique and made of letters, digits and underscores.
const Row kRows[] = {
    // Who the firewall decides for.
    {"FirewallOff",
        [](Harness& h) {
            // The program is set to BlockAll as well, so the connection can pass only if the
            // switch is looked at before any application. Nothing is logged either, since no
            // decision was made.
            h.firewall->EnableFirewall(false);
            Known(h, ApplicationMode::BlockAll);
        },
        kAppPid, nfapi::kOut, "10.0.0.1", 80, AtRequest::Untouched, AtConnected::PassedOn, Answer::None, ""},
    {"ServiceOwnProcess", [](Harness& h) { h.SetProcess(kServicePid, {"/opt/korvelav/ovrcorp"}); }, kServicePid,
        nfapi::kOut, "10.0.0.1", 80, AtRequest::Untouched, AtConnected::PassedOn, Answer::None, ""},
    {"PidZeroHeldByNoProcess", [](Harness&) {}, 0, nfapi::kOut, "10.0.0.1", 80, AtRequest::Untouched,
        AtConnected::PassedOn, Answer::None, ""},
    {"OwnerNotFoundIsBlocked", [](Harness&) {}, nfapi::kUnknownProcess, nfapi::kOut, "10.0.0.1", 80, AtRequest::Block,
        AtConnected::Closed, Answer::None, Line("BLOCK", "Unknown", 0)},
    {"OwnerNotFoundIncomingIsBlocked", [](Harness&) {}, nfapi::kUnknownProcess, nfapi::kIn, "10.0.0.1", 8080,
        AtRequest::Block, AtConnected::Closed, Answer::None,
        Line("BLOCK", "Unknown", 0, "IN(1) - TCP(1) - IP=10.0.0.1:5555")},
    {"OwnerNotFoundFirewallOff", [](Harness& h) { h.firewall->EnableFirewall(false); }, nfapi::kUnknownProcess,
        nfapi::kOut, "10.0.0.1", 80, AtRequest::Untouched, AtConnected::PassedOn, Answer::None, ""},
    {"PidFourIsAnOrdinaryProcess", [](Harness& h) { h.SetProcess(4, {"/usr/sbin/four"}); }, 4, nfapi::kOut, "10.0.0.1",
        80, AtRequest::Suspend, AtConnected::Queued, Answer::Resume, Line("WAIT", "/usr/sbin/four", 4),
        ApplicationMode::AllowOutgoing},
    {"OwnProgramIsDecidedByTheWorker",
        [](Harness& h) {
            // Judged by the rows that use them, the flags after the path say whether the image can
            // be read, whether it is signed, whether it is the product's own program and whether
            // it lies in a temporary folder. Here the third flag is set: the worker resumes the
            // connection and no application is added to the user list.
            h.SetProcess(kAppPid, {kAppPath, true, false, true});
        },
        kAppPid, nfapi::kOut, "10.0.0.1", 80, AtRequest::Suspend, AtConnected::Queued, Answer::Resume, Line("WAIT")},
    {"OwnProgramKnownIsNeverDecidedAtOnce",
        [](Harness& h) {
            // The process must be described before it is marked as known. Even then the request is
            // suspended and left to the worker, so being known gives the own program no shortcut.
            h.SetProcess(kAppPid, {kAppPath, true, false, true});
            h.MakeKnown(kAppPid);
        },
        kAppPid, nfapi::kOut, "10.0.0.1", 80, AtRequest::Suspend, AtConnected::Queued, Answer::Resume, Line("WAIT")},

    // A known program and its user application.
    {"UserAllowAll", [](Harness& h) { Known(h, ApplicationMode::AllowAll); }, kAppPid, nfapi::kOut, "10.0.0.1", 80,
        AtRequest::Untouched, AtConnected::PassedOn, Answer::None, Line("ALLOW")},
    {"UserBlockAll", [](Harness& h) { Known(h, ApplicationMode::BlockAll); }, kAppPid, nfapi::kOut, "10.0.0.1", 80,
        AtRequest::Block, AtConnected::Closed, Answer::None, Line("BLOCK")},
    {"UserAllowOutgoingOut", [](Harness& h) { Known(h, ApplicationMode::AllowOutgoing); }, kAppPid, nfapi::kOut,
        "10.0.0.1", 80, AtRequest::Untouched, AtConnected::PassedOn, Answer::None, Line("ALLOW")},
    {"UserAllowOutgoingIn", [](Harness& h) { Known(h, ApplicationMode::AllowOutgoing); }, kAppPid, nfapi::kIn,
        "10.0.0.1", 8080, AtRequest::Block, AtConnected::Closed, Answer::None,
        Line("BLOCK", kAppPath, kAppPid, "IN(1) - TCP(1) - IP=10.0.0.1:5555")},
    {"UserRuleAllowsPort", [](Harness& h) { Known(h, ApplicationMode::ByRules, {MakeRule(true, "80")}); }, kAppPid,
        nfapi::kOut, "10.0.0.1", 80, AtRequest::Untouched, AtConnected::PassedOn, Answer::None, Line("ALLOW")},
    {"UserRuleBlocksAddress",
        [](Harness& h) {
            Known(h, ApplicationMode::ByRules, {MakeRule(false, "", "10.0.0.0/8"), MakeRule(true)});
        },
        kAppPid, nfapi::kOut, "10.0.0.1", 80, AtRequest::Block, AtConnected::Closed, Answer::None, Line("BLOCK")},
    {"UserRuleOfOtherAddressIPv6",
        [](Harness& h) {
            // An IPv6 address cannot lie in an IPv4 range, so the block must be skipped and not
            // taken as a match; the rule for port 443 then allows the connection. The expected
            // line also fixes the brackets around an IPv6 address.
            Known(h, ApplicationMode::ByRules, {MakeRule(false, "", "10.0.0.0/8"), MakeRule(true, "443")});
        },
        kAppPid, nfapi::kOut, "2001:db8::1", 443, AtRequest::Untouched, AtConnected::PassedOn, Answer::None,
        Line("ALLOW", kAppPath, kAppPid, "OUT(2) - TCP(1) - IP=[2001:db8::1]:443")},
    {"UserRuleOnlyForIncoming",
        [](Harness& h) { Known(h, ApplicationMode::ByRules, {MakeRule(true, "80", "", Direction::Incoming)}); },
        kAppPid, nfapi::kOut, "10.0.0.1", 80, AtRequest::Suspend, AtConnected::Queued, Answer::Close, Line("WAIT")},
    {"UserRuleOnlyForUdp",
        [](Harness& h) {
            // The port fits, but the connection is TCP, so the change of protocol alone must keep
            // the rule from matching. No rule is left, and in automatic mode the worker closes the
            // connection.
            auto rule = MakeRule(true, "80");
            rule.protocol = Firewall::kProtocolUdp;
            Known(h, ApplicationMode::ByRules, {rule});
        },
        kAppPid, nfapi::kOut, "10.0.0.1", 80, AtRequest::Suspend, AtConnected::Queued, Answer::Close, Line("WAIT")},
    {"ByRulesUnmatchedAutomaticIsBlocked",
        [](Harness& h) { Known(h, ApplicationMode::ByRules, {MakeRule(true, "443")}); }, kAppPid, nfapi::kOut,
        "10.0.0.1", 80, AtRequest::Suspend, AtConnected::Queued, Answer::Close, Line("WAIT"), ApplicationMode::ByRules},
    {"ByRulesUnmatchedInteractiveIsAsked",
        [](Harness& h) {
            // The rules are those of the row above, port 443 against a connection to port 80. Only
            // the mode differs, and it turns the worker's answer from a close into a question.
            Interactive(h);
            Known(h, ApplicationMode::ByRules, {MakeRule(true, "443")});
        },
        kAppPid, nfapi::kOut, "10.0.0.1", 80, AtRequest::Suspend, AtConnected::Queued, Answer::Question, Line("WAIT")},

    // Global rules and the system list, in their order.
    {"UserGlobalRuleComesFirst",
        [](Harness& h) {
            // The program itself may do everything, so a block can come only from the global rule,
            // which must therefore be consulted before the application.
            UserGlobal(h, {MakeRule(false, "80")});
            Known(h, ApplicationMode::AllowAll);
        },
        kAppPid, nfapi::kOut, "10.0.0.1", 80, AtRequest::Block, AtConnected::Closed, Answer::None, Line("BLOCK")},
    {"SystemGlobalRuleBeforeSystemApplication",
        [](Harness& h) {
            // The entry with the empty path is the global application of the system list. It
            // allows port 80 while the program's own system entry blocks everything, so the
            // expected ALLOW proves that the global entry is asked first.
            h.SetSystem({MakeApp("", ApplicationMode::ByRules, {MakeRule(true, "80")}),
                MakeApp(kAppPath, ApplicationMode::BlockAll)});
            // The user list gets no entry for the program here, which leaves the decision to the
            // system list.
            h.MakeKnown(kAppPid);
        },
        kAppPid, nfapi::kOut, "10.0.0.1", 80, AtRequest::Untouched, AtConnected::PassedOn, Answer::None, Line("ALLOW")},
    {"UserApplicationBeforeSystemGlobal",
        [](Harness& h) {
            // The counterpart of the row above: the system's global rule would allow port 80, but
            // the user's entry for the program blocks. Together these rows fix the order: user
            // global rules, user application, system global rules, system application.
            h.SetSystem({MakeApp("", ApplicationMode::ByRules, {MakeRule(true, "80")})});
            Known(h, ApplicationMode::BlockAll);
        },
        kAppPid, nfapi::kOut, "10.0.0.1", 80, AtRequest::Block, AtConnected::Closed, Answer::None, Line("BLOCK")},
    {"SystemApplication",
        [](Harness& h) {
            h.SetSystem({MakeApp(kAppPath, ApplicationMode::BlockAll)});
            h.MakeKnown(kAppPid);
        },
        kAppPid, nfapi::kOut, "10.0.0.1", 80, AtRequest::Block, AtConnected::Closed, Answer::None, Line("BLOCK")},
    {"SystemGroupAllows",
        [](Harness& h) {
            // Group 5 starts enabled and allowing, and the rule's groupId must equal that number
            // for the group to have a say over it.
            h.SetSystem({MakeApp(kAppPath, ApplicationMode::ByRules, {GroupRule(5)})}, {{5, true, true}});
            h.MakeKnown(kAppPid);
        },
        kAppPid, nfapi::kOut, "10.0.0.1", 80, AtRequest::Untouched, AtConnected::PassedOn, Answer::None, Line("ALLOW")},
    {"SystemGroupSwitchedToBlock",
        [](Harness& h) {
            h.SetSystem({MakeApp(kAppPath, ApplicationMode::ByRules, {GroupRule(5)})}, {{5, true, true}});
            // The rule still says allow, yet a block is expected: the mode of the group replaces
            // the verdict of its rules. The switch happens before the connection is opened, so the
            // request already meets it.
            ASSERT_TRUE(h.firewall->SetSysGroupMode(5, false));
            h.MakeKnown(kAppPid);
        },
        kAppPid, nfapi::kOut, "10.0.0.1", 80, AtRequest::Block, AtConnected::Closed, Answer::None, Line("BLOCK")},
    {"SystemGroupDisabledDecidesNothing",
        [](Harness& h) {
            h.SetSystem({MakeApp(kAppPath, ApplicationMode::ByRules, {GroupRule(5)})}, {{5, true, true}});
            // A rule in a disabled group counts as absent, neither as an allow nor as a block. The
            // program is then a ByRules application without a matching rule.
            ASSERT_TRUE(h.firewall->EnableSysGroup(5, false));
            h.MakeKnown(kAppPid);
            // Interactive mode makes the lack of a decision visible: the connection ends in a
            // question, which neither an allow nor a block would produce.
            Interactive(h);
        },
        kAppPid, nfapi::kOut, "10.0.0.1", 80, AtRequest::Suspend, AtConnected::Queued, Answer::Question, Line("WAIT")},

    // A program seen for the first time: the worker decides.
    {"NewInteractiveIsAsked", Interactive, kAppPid, nfapi::kOut, "10.0.0.1", 80, AtRequest::Suspend,
        AtConnected::Queued, Answer::Question, Line("WAIT")},
    {"NewAutomaticClassifierOther", [](Harness& h) { h.classifierVerdict = 7; }, kAppPid, nfapi::kOut, "10.0.0.1", 80,
        AtRequest::Suspend, AtConnected::Queued, Answer::Resume, Line("WAIT"), ApplicationMode::AllowOutgoing},
    {"NewAutomaticServerKeepsServing", [](Harness& h) { h.classifierVerdict = 7; }, kAppPid, nfapi::kIn, "10.0.0.1",
        8080, AtRequest::Suspend, AtConnected::Queued, Answer::Resume,
        Line("WAIT", kAppPath, kAppPid, "IN(1) - TCP(1) - IP=10.0.0.1:5555"), ApplicationMode::AllowAll},
    {"NewAutomaticServerClassifierBlocks", [](Harness& h) { h.classifierVerdict = 1; }, kAppPid, nfapi::kIn, "10.0.0.1",
        8080, AtRequest::Suspend, AtConnected::Queued, Answer::Resume,
        Line("WAIT", kAppPath, kAppPid, "IN(1) - TCP(1) - IP=10.0.0.1:5555"), ApplicationMode::BlockAll},
    {"NewAutomaticClassifierBlocks", [](Harness& h) { h.classifierVerdict = 1; }, kAppPid, nfapi::kOut, "10.0.0.1", 80,
        AtRequest::Suspend, AtConnected::Queued, Answer::Resume, Line("WAIT"), ApplicationMode::BlockAll},
    {"NewAutomaticClassifierAllowsAll", [](Harness& h) { h.classifierVerdict = 2; }, kAppPid, nfapi::kOut, "10.0.0.1",
        80, AtRequest::Suspend, AtConnected::Queued, Answer::Resume, Line("WAIT"), ApplicationMode::AllowAll},
    {"NewAutomaticUnsignedInTemporaryFolder",
        [](Harness& h) {
            // Verdict 2 alone leads to AllowAll, as the row before shows. Here the file is
            // unsigned and in a temporary folder, and that must outweigh the classifier, so
            // BlockAll is stored. The connection that was held is still expected to be resumed;
            // the stored mode is what later connections of the program meet.
            h.classifierVerdict = 2;
            h.SetProcess(kAppPid, {kAppPath, true, false, false, true});
        },
        kAppPid, nfapi::kOut, "10.0.0.1", 80, AtRequest::Suspend, AtConnected::Queued, Answer::Resume, Line("WAIT"),
        ApplicationMode::BlockAll},
    {"NewAutomaticSignedInTemporaryFolder",
        [](Harness& h) {
            h.classifierVerdict = 2;
            // Differs from the row above only in the signed flag, which is enough to let the
            // classifier's verdict stand.
            h.SetProcess(kAppPid, {kAppPath, true, true, false, true});
        },
        kAppPid, nfapi::kOut, "10.0.0.1", 80, AtRequest::Suspend, AtConnected::Queued, Answer::Resume, Line("WAIT"),
        ApplicationMode::AllowAll},
    {"NewDecidedByAGlobalRule", [](Harness& h) { UserGlobal(h, {MakeRule(false, "80")}); }, kAppPid, nfapi::kOut,
        "10.0.0.1", 80, AtRequest::Suspend, AtConnected::Queued, Answer::Close, Line("WAIT")},

    // An image that cannot be read is an unknown program: the mode decides.
    {"UnreadableAutomaticIsBlocked",
        [](Harness& h) {
            // The path is given, but because the image cannot be read the log names the program
            // "Unknown", and no application is stored for it.
            h.SetProcess(kAppPid, {kAppPath, false});
        },
        kAppPid, nfapi::kOut, "10.0.0.1", 80, AtRequest::Suspend, AtConnected::Queued, Answer::Close,
        Line("WAIT", "Unknown")},
    {"UnreadableInteractiveIsAsked",
        [](Harness& h) {
            Interactive(h);
            h.SetProcess(kAppPid, {kAppPath, false});
        },
        kAppPid, nfapi::kOut, "10.0.0.1", 80, AtRequest::Suspend, AtConnected::Queued, Answer::Question,
        Line("WAIT", "Unknown")},
    {"UnreadableDecidedByAGlobalRule",
        [](Harness& h) {
            // The rule needs no knowledge of the program, so the request is decided at once. A new
            // program whose image can be read is held first even when a global rule will decide
            // it, as NewDecidedByAGlobalRule expects.
            UserGlobal(h, {MakeRule(true, "80")});
            h.SetProcess(kAppPid, {kAppPath, false});
        },
        kAppPid, nfapi::kOut, "10.0.0.1", 80, AtRequest::Untouched, AtConnected::PassedOn, Answer::None,
        Line("ALLOW", "Unknown")},
};

// Holds no state on purpose: each test body builds its own harness, so neither applications nor
// log lines carry over from one row to the next.
class DecisionTable : public ::testing::TestWithParam<Row> { };

// Checks the verdict through the flags left on the connection and through whether the next filter
// in the chain heard of the request. The worker's answer is left to the test below.
TEST_P(DecisionTable, AtConnectRequest)
{
    const Row& row = GetParam();
    // Built with true, the harness sends the connection through the connect request; the test
    // below passes false and looks at the connected event instead.
    Harness h(true);
    row.setup(h);
    // Setup may log as well, so the log is emptied between it and the connection under test.
    h.log.Clear();
    const auto id = h.Open(row.pid, row.direction, row.ip, row.port);
    ASSERT_TRUE(h.Kit().Drain());
    // The flags a connection carries when the firewall leaves it alone. A suspension is added to
    // them, while a block replaces them, so the comparisons below are for equality and not for
    // single bits.
    const int64_t base = nfapi::kFilter | nfapi::kIndicateConnectRequests;
    switch (row.atRequest) {
    case AtRequest::Untouched:
        EXPECT_EQ(h.ConnectFlags(id), base);
        EXPECT_TRUE(h.next.Has(id, "tcpConnectRequest"));
        break;
    case AtRequest::Block:
        EXPECT_EQ(h.ConnectFlags(id), nfapi::kBlock);
        EXPECT_FALSE(h.next.Has(id, "tcpConnectRequest"));
        break;
    case AtRequest::Suspend:
        EXPECT_EQ(h.ConnectFlags(id), base | nfapi::kSuspended);
        // The next filter must not see a request that is still waiting for an answer, just as it
        // must not see a blocked one.
        EXPECT_FALSE(h.next.Has(id, "tcpConnectRequest"));
        break;
    }
    // The second half of the condition leaves out the row with the firewall off: its owner is
    // unknown too, but nothing is decided and so no warning is due.
    if (row.pid == nfapi::kUnknownProcess && row.atRequest == AtRequest::Block) {
        EXPECT_TRUE(h.log.Has("{" + std::to_string(id) + "} The process of the connection ", log4cplus::WARN_LOG_LEVEL))
            << "the block is logged with its reason";
    }
    const auto lines = DecisionLines(h.log, id);
    if (row.log.empty()) {
        EXPECT_TRUE(lines.empty());
    } else {
        // Must stop the test, because front() on an empty vector is undefined. Only the first line
        // is compared here; the test below demands that it is the only one.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), row.log);
    }
}

// Follows a connection from the connected event to the worker's answer, then compares the user
// list with what the row expects.
TEST_P(DecisionTable, AtConnectedAndTheWorkersAnswer)
{
    const Row& row = GetParam();
    Harness h(false);
    row.setup(h);
    h.log.Clear();
    std::vector<int32_t> before;
    // Taken after setup, which may add applications itself, and before the connection is opened,
    // since the worker may add one as soon as it runs.
    h.firewall->GetApplicationList(before, Firewall::RuleGroup::User);
    const auto id = h.Open(row.pid, row.direction, row.ip, row.port);
    ASSERT_TRUE(h.Kit().Drain());
    switch (row.atConnected) {
    case AtConnected::PassedOn:
        EXPECT_TRUE(h.next.Has(id, "tcpConnected"));
        EXPECT_FALSE(h.Suspended(id));
        EXPECT_FALSE(h.ClosedByFirewall(id));
        break;
    case AtConnected::Closed:
        EXPECT_TRUE(h.ClosedByFirewall(id));
        EXPECT_FALSE(h.next.Has(id, "tcpConnected"));
        break;
    case AtConnected::Queued:
        // Nothing is said here about the next filter: the worker may already have answered, and
        // then the connection has been passed on or closed.
        EXPECT_TRUE(h.Suspended(id));
        break;
    }
    const auto lines = DecisionLines(h.log, id);
    // The whole list is compared, so a second decision line for the same connection fails the row
    // just as a missing one does.
    EXPECT_EQ(lines, row.log.empty() ? std::vector<std::string> {} : std::vector<std::string> {row.log});

    using korvelav::testing::Eventually;
    switch (row.answer) {
    case Answer::None:
        break;
    case Answer::Resume:
        // Waits for the worker and stops the test if no answer comes, because the checks after it
        // do not wait.
        ASSERT_TRUE(Eventually([&] { return h.Resumed(id); }));
        EXPECT_FALSE(h.ClosedByFirewall(id));
        // The protocol filters behind learn of the connection before its data flows.
        EXPECT_TRUE(h.next.Has(id, "tcpConnected"));
        // Polled separately, since the line may be written a moment after the connection has been
        // resumed.
        EXPECT_TRUE(Eventually([&] { return h.log.Has("{" + std::to_string(id) + "} Pending connection ALLOWED"); }));
        break;
    case Answer::Close:
        ASSERT_TRUE(Eventually([&] { return h.ClosedByFirewall(id); }));
        EXPECT_FALSE(h.Resumed(id));
        EXPECT_FALSE(h.next.Has(id, "tcpConnected"));
        EXPECT_TRUE(Eventually([&] { return h.log.Has("{" + std::to_string(id) + "} Pending connection BLOCKED"); }));
        break;
    case Answer::Question: {
        // The announcement is awaited first, so that the question is in the queue when it is
        // fetched below.
        ASSERT_TRUE(Eventually([&] { return h.questionsAnnounced.load() == 1; }));
        Firewall::PendingNotification n;
        ASSERT_TRUE(h.firewall->GetQueuedNotification(n));
        EXPECT_EQ(n.connectionId, id);
        // A question is not an answer: the connection stays held until someone replies, and this
        // test never does.
        EXPECT_FALSE(h.Resumed(id) || h.ClosedByFirewall(id));
        break;
    }
    }
    if (row.added) {
        // Read without waiting, which relies on the worker storing the application before it
        // releases the connection. The mode is compared but not whether the entry is new: the
        // ByRules row finds the one its own setup added.
        const auto app = h.UserApp(h.Record(row.pid)->imagePath);
        ASSERT_TRUE(app);
        EXPECT_EQ(app->mode, *row.added);
    } else {
        std::vector<int32_t> after;
        h.firewall->GetApplicationList(after, Firewall::RuleGroup::User);
        EXPECT_EQ(after, before) << "no application is added";
    }
}

// Yields names such as Firewall/DecisionTable.AtConnectRequest/FirewallOff, by which a single row
// can be run.
INSTANTIATE_TEST_SUITE_P(
    Firewall, DecisionTable, ::testing::ValuesIn(kRows), [](const auto& info) { return std::string(info.param.name); });

// A connection is decided once: what changes between its connect request and its connected event
// does not decide it a second time, and one held at the request is always answered.
struct OnceRow {
    const char* name;
    bool knownAllowAll;  // the program is known and allowed before the connect request
    ApplicationMode between;  // the mode its application gets after the connect request
    bool resumed;  // held, then resumed by the worker
    bool closed;  // closed by the firewall
};

// With both flags false, as in the last row, the connection was allowed at the request and must be
// passed on without being held, although its program is blocked by the time it is connected.
const OnceRow kOnceRows[] = {
    {"HeldThenAllowedIsResumed", false, ApplicationMode::AllowAll, true, false},
    {"HeldThenBlockedIsClosed", false, ApplicationMode::BlockAll, false, true},
    {"AllowedThenBlockedStaysAllowed", true, ApplicationMode::BlockAll, false, false},
};

class DecidedOnce : public ::testing::TestWithParam<OnceRow> { };

// In the first row the program is new, so the request is held; AllowAll is then set before the
// connected event. If that event were decided afresh, the connection would be passed on as allowed
// while nobody resumed it.
TEST_P(DecidedOnce, ChangeBetweenRequestAndConnected)
{
    const OnceRow& row = GetParam();
    Harness h(true);
    // Zero means that no application exists yet; the hook below uses it to choose between changing
    // an entry and adding one.
    int32_t app = 0;
    if (row.knownAllowAll) {
        app = h.AddUser(MakeApp(kAppPath, ApplicationMode::AllowAll));
        h.MakeKnown(kAppPid);
    }
    // Must be in place before Open, as it runs between the two events of that connection. It
    // captures locals by reference, so it may not run after the test body has ended.
    h.front.afterConnectRequest = [&](nfapi::ConnectionId) {
        if (app > 0) {
            h.firewall->SetApplicationMode(app, row.between);
        } else {
            app = h.AddUser(MakeApp(kAppPath, row.between));
            // The program is now both listed and known, which would be enough for a verdict at
            // once if the firewall decided again.
            h.MakeKnown(kAppPid);
        }
    };
    const auto id = h.Open(kAppPid);
    ASSERT_TRUE(h.Kit().Drain());
    using korvelav::testing::Eventually;
    if (row.resumed) {
        ASSERT_TRUE(Eventually([&] { return h.Resumed(id); })) << "the held connection hangs";
        EXPECT_TRUE(h.next.Has(id, "tcpConnected"));
    }
    if (row.closed) {
        ASSERT_TRUE(Eventually([&] { return h.ClosedByFirewall(id); }));
    }
    if (!row.resumed && !row.closed) {
        EXPECT_TRUE(h.next.Has(id, "tcpConnected"));
        EXPECT_FALSE(h.Suspended(id));
    }
    EXPECT_EQ(h.ClosedByFirewall(id), row.closed);
    // A closed connection must never reach the next filter, and the others must be reported to it
    // once, whether they were held before or not.
    EXPECT_EQ(h.next.Events(id).count("tcpConnected"), row.closed ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Firewall, DecidedOnce, ::testing::ValuesIn(kOnceRows),
    [](const auto& info) { return std::string(info.param.name); });

// A new program opening many connections at once in automatic mode: the first ones wait for the
// worker, which adds the program; every connection is answered, none hangs.
TEST(DecidedOnceUnderLoad, EveryConnectionOfANewProgramIsAnswered)
{
    using korvelav::testing::Eventually;
    Harness h(true, 8);
    for (int round = 0; round < 10; ++round) {
        // The rounds use pids 200 to 209 and a path of their own, so each one begins with a
        // program the firewall has not met. With a repeated path, the entry from the earlier round
        // would decide and nothing would be held.
        const uint32_t pid = 200 + static_cast<uint32_t>(round);
        h.SetProcess(pid, {"/usr/bin/new-program-" + std::to_string(round)});
        std::vector<nfapi::ConnectionId> ids;
        for (int i = 0; i < 100; ++i)
            ids.push_back(h.Open(pid));
        ASSERT_TRUE(h.Kit().Drain());
        // Checked only after all 100 connections are open, so that they arrive while the worker is
        // still adding the program.
        for (const auto id : ids) {
            ASSERT_TRUE(Eventually([&] { return h.next.Has(id, "tcpConnected"); }))
                << "round " << round << ": connection " << id << " was never passed on";
            // Which connections are held depends on timing: the early ones wait for the worker,
            // later ones may already meet the stored application. Only a held one needs a resume,
            // and it may have been held at either event.
            if (h.Suspended(id) || (h.ConnectFlags(id) & nfapi::kSuspended) != 0) {
                ASSERT_TRUE(Eventually([&] { return h.Resumed(id); }))
                    << "round " << round << ": connection " << id << " hangs";
            }
            EXPECT_FALSE(h.ClosedByFirewall(id));
        }
    }
}

// A server program first seen in automatic mode serves every client, not only the first.
TEST(AutomaticServer, ServesEveryClientAfterTheFirst)
{
    using korvelav::testing::Eventually;
    Harness h(true);
    // With this verdict the table expects an incoming first connection to store AllowAll.
    // AllowOutgoing, stored for an outgoing one, would block the next client, as the row
    // UserAllowOutgoingIn shows.
    h.classifierVerdict = 7;
    for (int client = 0; client < 3; ++client) {
        const auto id = h.Open(kAppPid, nfapi::kIn, "10.0.0." + std::to_string(client + 1), 8080);
        ASSERT_TRUE(h.Kit().Drain());
        // Waiting here also keeps the clients in sequence, so the second and third meet what the
        // first one left in the list. The failure is not fatal, which lets the remaining clients
        // be reported too.
        EXPECT_TRUE(Eventually([&] { return h.next.Has(id, "tcpConnected"); })) << "client " << client;
        EXPECT_FALSE(h.ClosedByFirewall(id)) << "client " << client;
        EXPECT_NE(h.ConnectFlags(id), nfapi::kBlock) << "client " << client;
    }
}

}  // namespace
