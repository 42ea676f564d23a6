/*
 * The tests run the firewall proxy against real pipes: a mocked service answers its requests on
 * one pipe, and a broadcaster sends one-way events on the other. Serve() starts the request side,
 * Broadcast() the event side, and ServeAndConnect() starts both before it connects the proxy and
 * waits for the broadcaster to count the receiver. Posted events pass through the proxy's callback
 * run into RecordingEvents, whose lines the tests compare. Runs, reconnects and sends happen on
 * other threads, so the tests poll with Eventually() and counters instead of expecting a result at
 * once. The later tests cover how a run ends: by an oversized event, a closed pipe, Close() or the
 * proxy's destruction.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/logcapture.h"
#include "common/testing/testkit.h"
#include "contract/ContractProcessor.h"
#include "contract/EventChannel.h"
#include "contract/PipeTransport.h"
#include "contract/RpcServer.h"
#include "contract/tests/MockFireWallRpc.h"
#include "gui/connections/FirewallRpcProxy.h"

namespace {

using namespace KorvelAV;
using Gui::CCallbackClient;
using Gui::CFirewallRpcProxy;
using korvelav::testing::Eventually;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::Throw;

// Servers and proxy are built from the same two names: requests go out on the first pipe, events
// come in on the second.
constexpr char kServicePipe[] = "test-fw";
constexpr char kEventsPipe[] = "test-fwcb";

// Writes each event as a line: name and the arguments that tell events apart.
class RecordingEvents : public FireWallEventsNull {
public:
    // The group is written as its number, so rule 4 added for application 7 in FW_GROUP_USER gives
    // "RuleAdded 1 7 4".
    void RuleAdded(FwGroup group, int32_t appId, const FwRule& rule) override
    {
        Add("RuleAdded " + std::to_string(group) + " " + std::to_string(appId) + " " + std::to_string(rule.id));
    }
    // The group is dropped from the line, so comparing lines does not check which group arrived.
    void ApplicationRemoved(FwGroup, int32_t appId) override { Add("ApplicationRemoved " + std::to_string(appId)); }
    void NotificationQueued() override { Add("NotificationQueued"); }
    void FirewallEnabled(bool enabled) override { Add(enabled ? "FirewallEnabled 1" : "FirewallEnabled 0"); }
    // Writes the length of the domain and not its text, which keeps lines short for the tests that
    // send domains of 200 and 2000 characters.
    void WfRuleAdded(const WfRule& rule) override { Add("WfRuleAdded " + std::to_string(rule.domain.size())); }
    // Throws before anything is written down, so this event leaves no line and has to be left out
    // when a test counts what it posted.
    void WfSysRulesReloaded() override { throw std::runtime_error("a failing reaction"); }

    // Returns a copy made under the lock, because the thread that reads events may append while
    // the test compares.
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::size_t Size() { return Lines().size(); }

private:
    void Add(std::string line)
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The exception the mocked service throws to refuse a call. The test that uses it looks at the
// proxy's answers and never at the code.
OperationFailed Failure()
{
    OperationFailed failure;
    failure.code = 2;
    return failure;
}

// The flag is captured by value because the broadcaster runs the event after this function has
// returned and its parameter is gone.
Contract::OnewayBroadcaster::Event Enabled(bool on)
{
    return Contract::ClientCall<FireWallEventsClient>([on](auto& c) { c.FirewallEnabled(on); });
}

// A one-way message for a method the receiver does not know.
void WriteUnknownEvent(const std::shared_ptr<apache::thrift::protocol::TProtocol>& p)
{
    // Written by hand, as the generated client has no such method. The arguments are an empty
    // struct with its stop marker, which lets a receiver skip the body and find the start of the
    // next message.
    p->writeMessageBegin("NoSuchEvent", apache::thrift::protocol::T_ONEWAY, 0);
    p->writeStructBegin("args");
    p->writeFieldStop();
    p->writeStructEnd();
    p->writeMessageEnd();
    // The generated clients end a message the same way: without the flush the bytes could stay in
    // a buffer and never reach the receiver.
    p->getTransport()->writeEnd();
    p->getTransport()->flush();
}

class FirewallProxyTest : public ::testing::Test {
protected:
    // The counters are attached before any connection is tried, so they miss no signal of this
    // proxy.
    FirewallProxyTest() { Watch(*proxy_); }

    // The handlers belong to one proxy object. A test that replaces proxy_ must call this again,
    // or its counters stay at zero. They capture the fixture, so the proxy must not outlive the
    // counters.
    void Watch(CFirewallRpcProxy& proxy)
    {
        proxy.Connected.connect([this] { ++connects_; });
        proxy.Disconnected.connect([this] { ++disconnects_; });
    }
    // The factory is handed the one shared mock, so what a test sets on mock_ holds for every
    // connection, including those made by a reconnect.
    void Serve()
    {
        server_ = std::make_unique<Contract::RpcServer>(kServicePipe,
            std::make_shared<Contract::ContractProcessorFactory<FireWallRpcProcessor, FireWallRpcIf>>(mock_));
        server_->Start();
    }
    // The new broadcaster is built before the assignment drops an old one, so a test that restarts
    // the events pipe resets events_ first.
    void Broadcast()
    {
        events_ = std::make_unique<Contract::OnewayBroadcaster>(kEventsPipe);
        events_->Start();
    }
    void ServeAndConnect()
    {
        // Both pipes must be up before TryConnect(), since the proxy drops a connection for which
        // it finds no events pipe.
        Serve();
        Broadcast();
        proxy_->TryConnect();
        ASSERT_TRUE(proxy_->IsConnected());
        // The broadcaster may count the receiver a little after the proxy reports itself
        // connected. An event posted in between could go to nobody, so wait for the count.
        ASSERT_TRUE(Eventually([&] { return events_->ConnectionCount() == 1; }));
    }
    // Static because the default initializer of proxy_ calls it. A test that wants tighter limits
    // passes its own and replaces the proxy.
    static Gui::FirewallPipes Pipes(Contract::ProtocolLimits limits = {})
    {
        return Gui::FirewallPipes {kServicePipe, kEventsPipe, limits};
    }

    // Declared first, so it is made before the servers and the proxy and removed after they are
    // gone.
    korvelav::testing::TempRoot root_ {"kfw"};
    // NiceMock keeps gmock quiet about calls without an expectation; such calls return default
    // values.
    std::shared_ptr<NiceMock<Contract::Testing::MockFireWallRpc>> mock_
        = std::make_shared<NiceMock<Contract::Testing::MockFireWallRpc>>();
    std::unique_ptr<Contract::RpcServer> server_;
    std::unique_ptr<Contract::OnewayBroadcaster> events_;
    std::shared_ptr<RecordingEvents> recorded_ = std::make_shared<RecordingEvents>();
    std::atomic<int> connects_ {0}, disconnects_ {0};
    // Declared last for two reasons: its initializer needs recorded_, and members are destroyed in
    // reverse order, so the proxy goes first while the counters its handlers touch still exist.
    std::unique_ptr<CFirewallRpcProxy> proxy_ = std::make_unique<CFirewallRpcProxy>(recorded_, Pipes());
};

// The answers without a service and when the service refuses: the same fixed defaults, no
// out-parameter touched, and a refusal keeps the connection.
TEST_F(FirewallProxyTest, AnswersItsDefaultsWithoutAServiceAndOnARefusal)
{
    // The same calls run twice, once with nothing to connect to and once against a service that
    // throws. The out-parameters start with values that differ from a fresh object, such as {41,
    // 42} and "kept", so that a cleared or overwritten one shows up.
    const auto check = [&](const char* situation) {
        SCOPED_TRACE(situation);
        EXPECT_EQ(proxy_->AddApplication("/usr/bin/app", FW_APP_ALLOW_ALL, {}), -1);
        EXPECT_EQ(proxy_->AddRule(3, FwRule {}), -1);
        EXPECT_EQ(proxy_->WfAddRule(WF_CATEGORY_BLOCKED, "example.org"), -1);
        EXPECT_EQ(proxy_->GetRulesCount(FW_GROUP_USER, 3), 0);
        EXPECT_EQ(proxy_->WfGetRulesCount(), 0);
        EXPECT_FALSE(proxy_->ReplyNotification(4, FwResponse {}));
        std::vector<int32_t> ids {41, 42};
        proxy_->GetApplicationList(ids, FW_GROUP_USER, true);
        EXPECT_EQ(ids, (std::vector<int32_t> {41, 42}));
        FwNotification notification;
        notification.id = -1;
        proxy_->GetQueuedNotification(notification);
        EXPECT_EQ(notification.id, -1);
        std::string description = "kept";
        proxy_->ReadAppDescription(description, "/usr/bin/app");
        EXPECT_EQ(description, "kept");
    };
    // Must run before ServeAndConnect(), while the proxy has no connection.
    check("no service");

    // ON_CALL sets what happens without demanding a call, so the throws stay in force however
    // often the proxy asks.
    ON_CALL(*mock_, AddApplication).WillByDefault(Throw(Failure()));
    ON_CALL(*mock_, AddRule).WillByDefault(Throw(Failure()));
    ON_CALL(*mock_, WfAddRule).WillByDefault(Throw(Failure()));
    ON_CALL(*mock_, GetRulesCount).WillByDefault(Throw(Failure()));
    ON_CALL(*mock_, WfGetRulesCount).WillByDefault(Throw(Failure()));
    ON_CALL(*mock_, ReplyNotification).WillByDefault(Throw(Failure()));
    ON_CALL(*mock_, GetApplicationList).WillByDefault(Throw(Failure()));
    ON_CALL(*mock_, GetQueuedNotification).WillByDefault(Throw(Failure()));
    ON_CALL(*mock_, ReadAppDescription).WillByDefault(Throw(Failure()));
    ServeAndConnect();
    check("OperationFailed");
    EXPECT_TRUE(proxy_->IsConnected());
    // A refusal is an answer that arrived whole, so the pipe remains usable: no disconnect is
    // signalled and the callback run started on connecting is still the first.
    EXPECT_EQ(disconnects_, 0);
    EXPECT_EQ(proxy_->CallbackRuns(), 1u);
}

// Each forwarded method reaches the service with its own arguments and brings back its answer;
// the four state and mode methods stay null while connected.
TEST_F(FirewallProxyTest, ForwardsTheTwentyFourMethodsAndKeepsTheFourNull)
{
    using M = Contract::Testing::MockFireWallRpc;
    FwRule rule;
    rule.id = 9;
    rule.addresses = "10.0.0.0/8";
    const std::vector<FwRule> rules {rule};
    WfRule web;
    web.id = 5;
    web.domain = "example.org";
    FwResponse response;
    response.mode = FW_APP_BLOCK_ALL;
    FwApplication application;
    application.id = 12;
    application.path = "/usr/bin/app";
    FwSysGroup group;
    group.id = 3;
    FwNotification notification;
    notification.id = 77;

    // One method per row. The expectation is kept apart from the call because gmock wants it set
    // before the mock is used, and the loop can then verify each row by itself.
    struct Row {
        const char* method;
        std::function<void(M&)> expect;
        std::function<void(CFirewallRpcProxy&)> call;
    };
    const std::vector<Row> rows = {
        {"AddApplication",
            [&](M& m) { EXPECT_CALL(m, AddApplication("/usr/bin/app", FW_APP_BY_RULES, rules)).WillOnce(Return(12)); },
            [&](CFirewallRpcProxy& p) { EXPECT_EQ(p.AddApplication("/usr/bin/app", FW_APP_BY_RULES, rules), 12); }},
        {"RemoveApplication", [](M& m) { EXPECT_CALL(m, RemoveApplication(12)); },
            [](CFirewallRpcProxy& p) { p.RemoveApplication(12); }},
        {"ModifyApplication", [&](M& m) { EXPECT_CALL(m, ModifyApplication(12, FW_APP_ALLOW_OUTGOING, rules)); },
            [&](CFirewallRpcProxy& p) { p.ModifyApplication(12, FW_APP_ALLOW_OUTGOING, rules); }},
        {"SetApplicationMode", [](M& m) { EXPECT_CALL(m, SetApplicationMode(12, FW_APP_BLOCK_ALL)); },
            [](CFirewallRpcProxy& p) { p.SetApplicationMode(12, FW_APP_BLOCK_ALL); }},
        {"AddRule", [&](M& m) { EXPECT_CALL(m, AddRule(12, rule)).WillOnce(Return(9)); },
            [&](CFirewallRpcProxy& p) { EXPECT_EQ(p.AddRule(12, rule), 9); }},
        {"RemoveRule", [](M& m) { EXPECT_CALL(m, RemoveRule(12, 9)); },
            [](CFirewallRpcProxy& p) { p.RemoveRule(12, 9); }},
        {"UpdateRule", [&](M& m) { EXPECT_CALL(m, UpdateRule(12, 9, rule)); },
            [&](CFirewallRpcProxy& p) { p.UpdateRule(12, 9, rule); }},
        {"EnableRule", [](M& m) { EXPECT_CALL(m, EnableRule(FW_GROUP_SYSTEM, 12, 9, true)); },
            [](CFirewallRpcProxy& p) { p.EnableRule(FW_GROUP_SYSTEM, 12, 9, true); }},
        {"GetApplicationList",
            [](M& m) {
                // The first argument is the service's own result object, which the wildcard
                // accepts as it is. SetArgReferee fills it in, and the check on the proxy's side
                // shows that the list travelled back.
                EXPECT_CALL(m, GetApplicationList(_, FW_GROUP_USER, false))
                    .WillOnce(::testing::SetArgReferee<0>(std::vector<int32_t> {0, 12}));
            },
            [](CFirewallRpcProxy& p) {
                std::vector<int32_t> ids;
                p.GetApplicationList(ids, FW_GROUP_USER, false);
                EXPECT_EQ(ids, (std::vector<int32_t> {0, 12}));
            }},
        {"GetApplication",
            [&](M& m) {
                // Group and id are matched on the service's side, the path on the caller's side,
                // so both directions are covered.
                EXPECT_CALL(m, GetApplication(_, FW_GROUP_USER, 12)).WillOnce(::testing::SetArgReferee<0>(application));
            },
            [&](CFirewallRpcProxy& p) {
                FwApplication got;
                p.GetApplication(got, FW_GROUP_USER, 12);
                EXPECT_EQ(got.path, "/usr/bin/app");
            }},
        {"GetRulesCount", [](M& m) { EXPECT_CALL(m, GetRulesCount(FW_GROUP_SYSTEM, 12)).WillOnce(Return(4)); },
            [](CFirewallRpcProxy& p) { EXPECT_EQ(p.GetRulesCount(FW_GROUP_SYSTEM, 12), 4); }},
        {"GetRuleByPos",
            [&](M& m) {
                EXPECT_CALL(m, GetRuleByPos(_, FW_GROUP_USER, 12, 2)).WillOnce(::testing::SetArgReferee<0>(rule));
            },
            [&](CFirewallRpcProxy& p) {
                FwRule got;
                p.GetRuleByPos(got, FW_GROUP_USER, 12, 2);
                EXPECT_EQ(got.id, 9);
            }},
        {"GetQueuedNotification",
            [&](M& m) { EXPECT_CALL(m, GetQueuedNotification(_)).WillOnce(::testing::SetArgReferee<0>(notification)); },
            [](CFirewallRpcProxy& p) {
                FwNotification got;
                p.GetQueuedNotification(got);
                EXPECT_EQ(got.id, 77);
            }},
        {"ReplyNotification", [&](M& m) { EXPECT_CALL(m, ReplyNotification(77, response)).WillOnce(Return(true)); },
            [&](CFirewallRpcProxy& p) { EXPECT_TRUE(p.ReplyNotification(77, response)); }},
        {"ReadAppDescription",
            [](M& m) {
                EXPECT_CALL(m, ReadAppDescription(_, "/usr/bin/app"))
                    .WillOnce(::testing::SetArgReferee<0>(std::string("App")));
            },
            [](CFirewallRpcProxy& p) {
                std::string got;
                p.ReadAppDescription(got, "/usr/bin/app");
                EXPECT_EQ(got, "App");
            }},
        {"ReadAppIcon",
            [](M& m) {
                // The length is given because the data starts with a zero byte: without it the
                // string would end there and be empty. The test thus shows that the icon is
                // carried by length and not as text up to a zero.
                EXPECT_CALL(m, ReadAppIcon(_, "/usr/bin/app"))
                    .WillOnce(::testing::SetArgReferee<0>(std::string("\0\1", 2)));
            },
            [](CFirewallRpcProxy& p) {
                std::string got;
                p.ReadAppIcon(got, "/usr/bin/app");
                EXPECT_EQ(got, std::string("\0\1", 2));
            }},
        {"GetSysGroups",
            [&](M& m) {
                EXPECT_CALL(m, GetSysGroups(_)).WillOnce(::testing::SetArgReferee<0>(std::vector<FwSysGroup> {group}));
            },
            [](CFirewallRpcProxy& p) {
                std::vector<FwSysGroup> got;
                p.GetSysGroups(got);
                ASSERT_EQ(got.size(), 1u);
                EXPECT_EQ(got[0].id, 3);
            }},
        {"EnableSysGroup", [](M& m) { EXPECT_CALL(m, EnableSysGroup(3, false)); },
            [](CFirewallRpcProxy& p) { p.EnableSysGroup(3, false); }},
        {"SetSysGroupMode", [](M& m) { EXPECT_CALL(m, SetSysGroupMode(3, true)); },
            [](CFirewallRpcProxy& p) { p.SetSysGroupMode(3, true); }},
        {"WfGetRulesCount", [](M& m) { EXPECT_CALL(m, WfGetRulesCount()).WillOnce(Return(6)); },
            [](CFirewallRpcProxy& p) { EXPECT_EQ(p.WfGetRulesCount(), 6); }},
        {"WfGetRule", [&](M& m) { EXPECT_CALL(m, WfGetRule(_, 1)).WillOnce(::testing::SetArgReferee<0>(web)); },
            [](CFirewallRpcProxy& p) {
                WfRule got;
                p.WfGetRule(got, 1);
                EXPECT_EQ(got.domain, "example.org");
            }},
        {"WfAddRule",
            [](M& m) { EXPECT_CALL(m, WfAddRule(WF_CATEGORY_CONTENT_RESTRICTED, "example.org")).WillOnce(Return(5)); },
            [](CFirewallRpcProxy& p) { EXPECT_EQ(p.WfAddRule(WF_CATEGORY_CONTENT_RESTRICTED, "example.org"), 5); }},
        {"WfDeleteRule", [](M& m) { EXPECT_CALL(m, WfDeleteRule(5)); },
            [](CFirewallRpcProxy& p) { p.WfDeleteRule(5); }},
        {"WfModifyRule", [&](M& m) { EXPECT_CALL(m, WfModifyRule(web)); },
            [&](CFirewallRpcProxy& p) { p.WfModifyRule(web); }},
    };
    // Guards the table itself, since a lost row would otherwise just test less without failing.
    ASSERT_EQ(rows.size(), 24u);
    ServeAndConnect();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        // For methods that return nothing, this expectation is the whole proof that the call and
        // its arguments arrived. Verifying and clearing after the call ties a failure to its row
        // and leaves nothing for the next one to match.
        row.expect(*mock_);
        row.call(*proxy_);
        ::testing::Mock::VerifyAndClearExpectations(mock_.get());
    }

    // Set after the loop, because clearing the expectations there would have removed these as
    // well. They are checked when the mock is destroyed.
    EXPECT_CALL(*mock_, EnableFirewall).Times(0);
    EXPECT_CALL(*mock_, IsFirewallEnabled).Times(0);
    EXPECT_CALL(*mock_, SetFirewallMode).Times(0);
    EXPECT_CALL(*mock_, GetFirewallMode).Times(0);
    // Called through the interface, the way code that holds a plain FireWallRpcIf reaches these
    // methods.
    FireWallRpcIf& service = *proxy_;
    service.EnableFirewall(true);
    EXPECT_FALSE(service.IsFirewallEnabled());
    service.SetFirewallMode(FW_MODE_INTERACTIVE);
    // The mode set just above is not kept: the answer stays the fixed FW_MODE_AUTOMATIC and does
    // not become FW_MODE_INTERACTIVE.
    EXPECT_EQ(service.GetFirewallMode(), FW_MODE_AUTOMATIC);
    EXPECT_TRUE(proxy_->IsConnected());
}

TEST_F(FirewallProxyTest, EventsArriveInOrderAndAnUnknownOneIsSkippedWithoutAReply)
{
    // Capturing starts before the connection, so a skipped message is counted from the first event
    // on.
    korvelav::testing::LogCapture rpcLog("rpc");
    ServeAndConnect();
    FwRule rule;
    rule.id = 4;
    events_->Post(Contract::ClientCall<FireWallEventsClient>([rule](auto& c) { c.RuleAdded(FW_GROUP_USER, 7, rule); }));
    // Placed between events the receiver knows: those behind it arrive intact only if the whole
    // unknown message was consumed.
    events_->Post(WriteUnknownEvent);
    events_->Post(Contract::ClientCall<FireWallEventsClient>([](auto& c) { c.WfSysRulesReloaded(); }));
    events_->Post(
        Contract::ClientCall<FireWallEventsClient>([](auto& c) { c.ApplicationRemoved(FW_GROUP_SYSTEM, 7); }));
    events_->Post(Contract::ClientCall<FireWallEventsClient>([](auto& c) { c.NotificationQueued(); }));
    events_->Post(Enabled(true));
    // Six events are posted. The unknown one and the one whose handler throws leave no line, so
    // four remain.
    ASSERT_TRUE(Eventually([&] { return recorded_->Size() == 4; }));
    EXPECT_EQ(recorded_->Lines(),
        (std::vector<std::string> {
            "RuleAdded 1 7 4", "ApplicationRemoved 7", "NotificationQueued", "FirewallEnabled 1"}))
        << "a failing reaction to one event does not end the run";
    EXPECT_EQ(
        rpcLog.Count("CCallbackClient: skipped a message for \"NoSuchEvent\" that this receiver does not serve"), 1);
    // Still the first run: neither the skipped message nor the throwing handler made the proxy
    // start another.
    EXPECT_EQ(proxy_->CallbackRuns(), 1u);
    EXPECT_TRUE(proxy_->IsConnected());
    EXPECT_EQ(events_->ConnectionCount(), 1u) << "nothing written back, the sender keeps the receiver";
}

// A run lives past the per-message read budget in total; one event above the string limit ends
// it, and that drops the connection so the reconnect loop makes a new one with a new run.
TEST_F(FirewallProxyTest, AnOversizedEventEndsTheRunAndTheConnectionComesBackWithANewRun)
{
    // The two limits are set apart so that each half of the test meets one of them: many small
    // events for the message budget, a single long string for the string limit.
    Contract::ProtocolLimits limits;
    limits.maxStringBytes = 1024;
    limits.maxMessageBytes = 4096;
    // The fixture's proxy has default limits and was never connected, so it can be replaced here;
    // its successor needs its own Watch().
    proxy_ = std::make_unique<CFirewallRpcProxy>(recorded_, Pipes(limits));
    Watch(*proxy_);
    ServeAndConnect();
    WfRule rule;
    // Each domain is far below the 1024 limit, but 21 of them make 4200 bytes. A budget of 4096
    // counted over the whole run would therefore end it long before the hundredth event.
    rule.domain = std::string(200, 'd');
    for (int i = 0; i < 100; ++i)
        events_->Post(Contract::ClientCall<FireWallEventsClient>([rule](auto& c) { c.WfRuleAdded(rule); }));
    ASSERT_TRUE(Eventually([&] { return recorded_->Size() == 100; })) << "20 kB through a 4 kB budget";

    testing::internal::CaptureStderr();
    // Switched on after the first connection was made by hand. It is what brings the connection
    // back once the run has ended.
    proxy_->SetAutoConnect(true);
    // 2000 bytes exceed the string limit of 1024 but fit in the message budget of 4096, so the
    // string limit is the one that ends the run.
    rule.domain = std::string(2000, 'x');
    events_->Post(Contract::ClientCall<FireWallEventsClient>([rule](auto& c) { c.WfRuleAdded(rule); }));
    // The outcome is kept in a variable so that the capture is ended before an assertion can leave
    // the test; gtest allows one capture of stderr at a time.
    const bool reconnected = Eventually([&] { return proxy_->CallbackRuns() == 2 && connects_ == 2; });
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(reconnected);
    EXPECT_EQ(disconnects_, 1);
    EXPECT_THAT(errors, ::testing::HasSubstr("CCallbackClient exception: "));
    // The sender learns of the old connection's end only when a write fails: post until the
    // new run has one.
    ASSERT_TRUE(Eventually(
        [&] {
            events_->Post(Enabled(false));
            return recorded_->Size() > 100;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(20)));
    EXPECT_EQ(recorded_->Lines()[100], "FirewallEnabled 0");
}

TEST_F(FirewallProxyTest, TheCoreClosingTheEventsPipeRemakesTheConnection)
{
    ServeAndConnect();
    proxy_->SetAutoConnect(true);
    testing::internal::CaptureStderr();
    // Reset on its own first, so that the old broadcaster is gone before Broadcast() opens the
    // same pipe name again.
    events_.reset();  // closes its end of every connection
    Broadcast();
    const bool reconnected = Eventually([&] { return proxy_->CallbackRuns() == 2 && connects_ == 2; });
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(reconnected);
    EXPECT_EQ(disconnects_, 1);
    // An end caused by the other side is reported with other words than the "CCallbackClient
    // exception: " of a message that could not be read.
    EXPECT_THAT(errors, ::testing::StartsWith("CCallbackClient server died: "));
    EXPECT_THAT(errors, ::testing::Not(::testing::HasSubstr("closing transport")))
        << "closing the pipe itself fails nowhere";
    // The new run may start before the new broadcaster has counted its receiver, and an event
    // posted too early would be lost.
    ASSERT_TRUE(Eventually([&] { return events_->ConnectionCount() == 1; }));
    events_->Post(Enabled(true));
    ASSERT_TRUE(Eventually([&] { return recorded_->Size() == 1; }));
}

TEST_F(FirewallProxyTest, WithoutTheEventsPipeEveryPeriodConnectsAndDropsAndNeverFiresConnected)
{
    // Only the request pipe is served. The proxy can open that connection but not the events pipe,
    // so it drops the connection again and retries.
    Serve();
    proxy_->SetAutoConnect(true);
    // Three drops show that the loop goes on after a failure. Disconnected fires here without a
    // Connected before it, so a listener must not count on the two coming in pairs.
    ASSERT_TRUE(Eventually([&] { return disconnects_ >= 3; }, std::chrono::seconds(10)));
    EXPECT_EQ(connects_, 0);
    EXPECT_EQ(proxy_->CallbackRuns(), 0u);
    // The serial counts opened connections, including those that never got as far as Connected:
    // three drops go with a serial of three.
    EXPECT_EQ(proxy_->ConnectionSerial(), static_cast<std::uint64_t>(disconnects_.load()))
        << "each opened connection was dropped";
}

TEST_F(FirewallProxyTest, ClosingEndsABlockedReadAtOnceAndAClosedArmedRunNeverReads)
{
    Broadcast();
    // Drives CCallbackClient directly, with neither proxy nor service, so the test decides when
    // Arm(), Run() and Close() happen.
    auto processor = std::make_shared<Contract::ContractProcessor<FireWallEventsProcessor>>(std::nullopt, recorded_);
    CCallbackClient client(processor);
    // This end dials the pipe as a client, yet its protocol takes the server role, because it is
    // the side that receives the calls.
    const auto open = [] {
        return Contract::MakeProtocol(
            std::make_shared<apache::thrift::transport::TWin32PipeClient>(kEventsPipe), Contract::ProtocolRole::Server);
    };

    auto protocol = open();
    // -1 means that Run() has not returned, 1 that it returned true and 0 that it returned false.
    std::atomic<int> result {-1};
    std::thread reader([&] { result = client.Run(protocol) ? 1 : 0; });
    ASSERT_TRUE(Eventually([&] { return events_->ConnectionCount() == 1; }));
    // One event is sent through first, so that Close() meets a run that has already read a message
    // and gone back for the next.
    events_->Post(Enabled(true));
    ASSERT_TRUE(Eventually([&] { return recorded_->Size() == 1; }));
    client.Close();  // the reader waits in its read now
    ASSERT_TRUE(Eventually([&] { return result != -1; }, std::chrono::seconds(5)));
    reader.join();
    EXPECT_EQ(result, 1) << "ended by Close";

    // Armed, then closed before its thread reads: the run ends without waiting for an event.
    auto next = open();
    // Arm() ties the client to this protocol before any read, so a Close() that comes ahead of
    // Run() still counts.
    client.Arm(next);
    client.Close();
    // Called on the test's own thread with no event posted: if the earlier Close() were forgotten,
    // this read would have nothing to wake it.
    EXPECT_TRUE(client.Run(next));
    EXPECT_EQ(recorded_->Size(), 1u);
}

TEST_F(FirewallProxyTest, DestroyingTheProxyWhileItsRunWaitsReturnsOnceTheThreadEnded)
{
    ServeAndConnect();
    // The run is waiting for an event that never comes, so the destructor has to end that read
    // itself; otherwise this line would not return.
    proxy_.reset();
    EXPECT_TRUE(Eventually(
        [&] {
            // The broadcaster notices a closed receiver when a write to it fails, so the test
            // keeps posting until the count falls to zero.
            events_->Post(Enabled(true));
            return events_->ConnectionCount() == 0;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(20)))
        << "the events pipe was closed";
    // The fixture still shares ownership of recorded_, so it can be asked after the proxy is gone.
    // None of the events posted since then may have reached it.
    EXPECT_EQ(recorded_->Size(), 0u);
}

}  // namespace
