/*
 * Drives CRpcProxy against a real RpcServer on a test pipe whose handler is a gMock service, and
 * pins down when the proxy connects, drops, logs and falls back to default answers. The fixture
 * keeps the mock apart from the server, so a test can stop the service and start it again on the
 * same mock. The proxy's signals raise two counters, and a hand-driven clock paces the automatic
 * attempts. A table of members runs first with no service and then with one that refuses the call.
 * The tests after it build their own proxies for failing opens, stopping and the auto-connect
 * guard.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <barrier>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/logcapture.h"
#include "common/testing/testkit.h"
#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "contract/tests/MockServiceRpc.h"
#include "gui/connections/RpcProxy.h"
#include "gui/connections/tests/ManualClock.h"
#include "gui/connections/tests/RecordFields.h"

namespace {

using namespace KorvelAV;
using Gui::CRpcProxy;
using Gui::Testing::ManualClock;
using korvelav::testing::Eventually;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::Throw;

// The server and the proxies must name the same pipe to meet.
constexpr char kPipe[] = "test-core";

// Opens up the proxy's mutex so that a test can check from outside whether a failed call left it
// locked.
class TestProxy : public CRpcProxy {
public:
    using CRpcProxy::CRpcProxy;
    using CRpcProxy::Mutex;
};

// Builds the declared exception with which the mock refuses a call. The tests look at the refusal
// and not at its code, so 7 matters to none of them.
OperationFailed Failure()
{
    OperationFailed failure;
    failure.code = 7;
    return failure;
}

// Members are built in declaration order and destroyed in reverse: clock_ has to exist before
// proxy_ takes it, and the proxy goes before the server it talks to. server_ stays null until
// Serve(), so a test begins with no service on the pipe.
class ProxyTest : public ::testing::Test {
protected:
    ProxyTest()
    {
        // Hooked up before a test can connect, so the first connection is counted too.
        proxy_.Connected.connect([this] { ++connects_; });
        proxy_.Disconnected.connect([this] { ++disconnects_; });
    }
    // Starts a service around mock_. Each call makes a new server but shares the mock, so
    // expectations outlive a restart. Reset server_ before a restart: a plain assignment would
    // build the second server while the first still exists.
    void Serve()
    {
        server_ = std::make_unique<Contract::RpcServer>(
            kPipe, std::make_shared<Contract::ContractProcessorFactory<ServiceRpcProcessor, ServiceRpcIf>>(mock_));
        server_->Start();
    }
    // A failed ASSERT_TRUE returns from this method alone, so the calling test runs on with the
    // failure recorded.
    void ServeAndConnect()
    {
        Serve();
        proxy_.TryConnect();
        ASSERT_TRUE(proxy_.IsConnected());
    }

    korvelav::testing::TempRoot root_ {"kgc"};
    std::shared_ptr<NiceMock<Contract::Testing::MockServiceRpc>> mock_
        = std::make_shared<NiceMock<Contract::Testing::MockServiceRpc>>();
    std::unique_ptr<Contract::RpcServer> server_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    TestProxy proxy_ {kPipe, clock_};
    // Atomic because a signal may be raised on whichever thread made the failing call, as in the
    // racing test.
    std::atomic<int> connects_ {0}, disconnects_ {0};
};

// With no service at first, three ticks mean three failed attempts and three log lines. Once
// Serve() has run, the fourth tick connects, and the fifth shows that a connected proxy neither
// connects again nor logs anything more.
TEST_F(ProxyTest, ReconnectsWithinOnePeriodAndLogsEachFailedAttempt)
{
    korvelav::testing::LogCapture log(log4cplus::Logger::getRoot());
    proxy_.SetAutoConnect(true);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(clock_->Tick());
    EXPECT_FALSE(proxy_.IsConnected());
    // Made before the lines are counted, so this also shows that a call while disconnected adds no
    // line of its own.
    EXPECT_EQ(proxy_.CreateQuickScanner(), -1) << "a call while down returns its default";
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u) << "one line per attempt";
    for (const auto& line : lines)
        EXPECT_THAT(line, ::testing::StartsWith("CRpcProxy failed: "));

    Serve();
    ASSERT_TRUE(clock_->Tick());
    EXPECT_TRUE(proxy_.IsConnected()) << "connected within one period of the start";
    ASSERT_TRUE(clock_->Tick());
    EXPECT_EQ(connects_, 1);
    EXPECT_EQ(log.Lines().size(), 3u);
}

// Eight calls fail on the same dead connection, yet the drop may be reported once only. Each
// caller still gets the default answer.
TEST_F(ProxyTest, AServiceStopDisconnectsOnceAcrossRacingThreads)
{
    ServeAndConnect();
    server_.reset();
    constexpr int kThreads = 8;
    // Holds the threads until all eight have arrived, so that their calls overlap as far as
    // possible.
    std::barrier start(kThreads);
    // Filled with 0, so a -1 must have come from a call. Each thread writes its own element, which
    // needs no lock.
    std::vector<std::int64_t> results(kThreads, 0);
    {
        // Leaving this scope joins the threads, so results is complete before it is checked.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                results[i] = proxy_.CreateQuickScanner();
            });
    }
    EXPECT_THAT(results, ::testing::Each(-1));
    EXPECT_FALSE(proxy_.IsConnected());
    EXPECT_EQ(disconnects_, 1);

    // Automatic connection is off: the drop stays until an explicit attempt.
    Serve();
    ASSERT_TRUE(clock_->Tick());
    EXPECT_FALSE(proxy_.IsConnected());
    proxy_.TryConnect();
    EXPECT_TRUE(proxy_.IsConnected());
    // One from ServeAndConnect() and one from the explicit attempt; the tick added none.
    EXPECT_EQ(connects_, 2);
}

// A refusal is an answer, not a broken link: the caller gets the default 0 and the same connection
// carries the next call. The unchanged counters rule out a hidden reconnection in between.
TEST_F(ProxyTest, AFailureReportedByTheServiceKeepsTheConnectionSilently)
{
    ServeAndConnect();
    EXPECT_CALL(*mock_, AddSkipItem("/x", true, false)).WillOnce(Throw(Failure()));
    EXPECT_CALL(*mock_, CreateFullScanner()).WillOnce(Return(12));
    EXPECT_EQ(proxy_.AddSkipItem("/x", true, false), 0);
    EXPECT_TRUE(proxy_.IsConnected());
    EXPECT_EQ(proxy_.CreateFullScanner(), 12) << "the next call goes out normally";
    EXPECT_EQ(connects_, 1);
    EXPECT_EQ(disconnects_, 0);
}

// Call() lets a foreign exception through and must release its mutex on the way out, with the
// connection untouched. Compare the next test, where a transport exception stays inside Call().
TEST_F(ProxyTest, AnExceptionOutsideTheRpcLayerReachesTheCallerWithTheLockFree)
{
    ServeAndConnect();
    EXPECT_THROW(proxy_.Call([](ServiceRpcClient&) { throw std::runtime_error("not ours"); }), std::runtime_error);
    bool lockable = false;
    // Tried from another thread, because a try_lock by a thread that already owns the mutex proves
    // nothing: a recursive mutex grants it, and for a plain one it is undefined. The join makes
    // lockable ready to read.
    std::jthread([&] {
        lockable = proxy_.Mutex().try_lock();
        if (lockable)
            proxy_.Mutex().unlock();
    }).join();
    EXPECT_TRUE(lockable);
    EXPECT_TRUE(proxy_.IsConnected());
    EXPECT_EQ(disconnects_, 0);
}

// ServeAndConnect() connects once, then Reconnect() disconnects once and connects again, which
// gives 2 and 1. The exception that follows belongs to the old client. If it dropped whichever
// client is current, disconnects_ would reach 2 and the proxy would end up unconnected.
TEST_F(ProxyTest, ALateFailureNeverDropsANewerClient)
{
    ServeAndConnect();
    // The call fails after the connection it ran on was replaced by a new one.
    proxy_.Call([&](ServiceRpcClient&) {
        // Runs on the thread that is still inside Call(), so Reconnect() must not block on
        // anything Call() holds.
        proxy_.Reconnect();
        throw apache::thrift::transport::TTransportException("broken");
    });
    EXPECT_TRUE(proxy_.IsConnected());
    EXPECT_EQ(connects_, 2);
    EXPECT_EQ(disconnects_, 1);
}

// Runs a member with an out-parameter that holds `sentinel`; true when it kept it, flags included.
template <class T, class F>
bool Keeps(T sentinel, F member)
{
    // The member works on a copy, so sentinel stays as the reference. A sentinel must differ from
    // a fresh T, or a proxy that cleared the output would pass unnoticed; hence the "kept" and 42
    // in the rows below.
    T out = sentinel;
    member(out);
    return Testing::SameRecord(out, sentinel);
}

// Assigning a Thrift field directly does not mark it as set, so the flag is raised by hand; the
// comparison in Keeps() looks at flags as well.
template <class T>
T WithId(std::int64_t id)
{
    T record;
    record.id = id;
    record.__isset.id = true;
    return record;
}

// One row of the member table. fail sets the mock's expectation and must run before the call it is
// meant for. givesDefault makes the call and tells whether the default came back; it also runs
// with no service, so it must not rely on fail.
struct MemberCase {
    const char* member;
    std::function<void(Contract::Testing::MockServiceRpc&)> fail;  // the service refuses it
    std::function<bool(CRpcProxy&)> givesDefault;
    // Declared without OperationFailed: the refusal comes as an exception message, which drops
    // the connection.
    bool drops = false;
};

// Void members have no answer to compare, so their rows use the comma operator: the call runs, and
// true follows if it returned without throwing. Members with an out-parameter go through Keeps(),
// and the others compare the returned default, such as -1 from CreateQuickScanner() or 0 from
// GetTaskThreatsCount().
const std::vector<MemberCase>& Members()
{
    using M = Contract::Testing::MockServiceRpc;
    using P = CRpcProxy;
    // f and targets are locals while cases is static, so the lambdas capture them by value;
    // references would dangle once the first call has returned.
    const auto f = Throw(Failure());
    const std::map<std::int64_t, Action> targets {{1, Action::ACTION_DISINFECT}};
    static const std::vector<MemberCase> cases {
        {"QueryInformation", [=](M& m) { EXPECT_CALL(m, QueryInformation(_, _)).WillOnce(f); },
            [](P& p) {
                return Keeps(
                    std::string("kept"), [&](auto& o) { p.QueryInformation(o, InformationID::INFO_SERVICE_TEXT); });
            }},
        {"SetOption", [=](M& m) { EXPECT_CALL(m, SetOption(_, "v")).WillOnce(f); },
            [](P& p) { return p.SetOption(OptionID::ScanAllFlags, "v"), true; }},
        {"GetOption", [=](M& m) { EXPECT_CALL(m, GetOption(_, _)).WillOnce(f); },
            [](P& p) { return Keeps(std::string("kept"), [&](auto& o) { p.GetOption(o, OptionID::ScanAllFlags); }); }},
        {"ValidateOption", [=](M& m) { EXPECT_CALL(m, ValidateOption(_, _)).WillOnce(f); },
            [](P& p) { return p.ValidateOption(OptionID::ScanAllFlags, "1") == false; }},
        {"ResetOption", [=](M& m) { EXPECT_CALL(m, ResetOption(_)).WillOnce(f); },
            [](P& p) { return p.ResetOption(OptionID::ScanAllFlags), true; }},
        {"StartTask", [=](M& m) { EXPECT_CALL(m, StartTask(5)).WillOnce(f); },
            [](P& p) { return p.StartTask(5), true; }},
        {"StopTask", [=](M& m) { EXPECT_CALL(m, StopTask(5)).WillOnce(f); }, [](P& p) { return p.StopTask(5), true; }},
        {"PauseTask", [=](M& m) { EXPECT_CALL(m, PauseTask(5)).WillOnce(f); },
            [](P& p) { return p.PauseTask(5), true; }},
        {"ResumeTask", [=](M& m) { EXPECT_CALL(m, ResumeTask(5)).WillOnce(f); },
            [](P& p) { return p.ResumeTask(5), true; }},
        {"GetTaskInfo", [=](M& m) { EXPECT_CALL(m, GetTaskInfo(_, 5)).WillOnce(f); },
            [](P& p) {
                TaskInfo info;
                info.progress = 42;
                info.nowProcessing = "kept";
                return Keeps(info, [&](auto& o) { p.GetTaskInfo(o, 5); });
            }},
        {"GetRunningTasks", [=](M& m) { EXPECT_CALL(m, GetRunningTasks(_)).WillOnce(f); },
            [](P& p) { return Keeps(std::vector<std::int64_t> {42}, [&](auto& o) { p.GetRunningTasks(o); }); }},
        {"GetTaskThreatsCount", [=](M& m) { EXPECT_CALL(m, GetTaskThreatsCount(5)).WillOnce(f); },
            [](P& p) { return p.GetTaskThreatsCount(5) == 0; }},
        {"CreateQuickScanner", [=](M& m) { EXPECT_CALL(m, CreateQuickScanner()).WillOnce(f); },
            [](P& p) { return p.CreateQuickScanner() == -1; }},
        {"CreateFullScanner", [=](M& m) { EXPECT_CALL(m, CreateFullScanner()).WillOnce(f); },
            [](P& p) { return p.CreateFullScanner() == -1; }},
        {"CreateCustomScanner", [=](M& m) { EXPECT_CALL(m, CreateCustomScanner(_)).WillOnce(f); },
            [](P& p) { return p.CreateCustomScanner({"/a"}) == -1; }},
        {"CreateActionPerformer", [=](M& m) { EXPECT_CALL(m, CreateActionPerformer(targets, 9)).WillOnce(f); },
            [=](P& p) { return p.CreateActionPerformer(targets, 9) == -1; }},
        {"CreateQuarantinePerformer", [=](M& m) { EXPECT_CALL(m, CreateQuarantinePerformer(targets)).WillOnce(f); },
            [=](P& p) { return p.CreateQuarantinePerformer(targets) == -1; }},
        {"GetCollectionDelta", [=](M& m) { EXPECT_CALL(m, GetCollectionDelta(_, 1, 3)).WillOnce(f); },
            [](P& p) {
                CollectionDelta delta;
                delta.snapshot = 42;
                delta.changeList = {{4, true}};
                return Keeps(delta, [&](auto& o) { p.GetCollectionDelta(o, 1, 3); });
            }},
        {"GetQuarantineEntry", [=](M& m) { EXPECT_CALL(m, GetQuarantineEntry(_, 4)).WillOnce(f); },
            [](P& p) { return Keeps(WithId<QuarantineEntry>(42), [&](auto& o) { p.GetQuarantineEntry(o, 4); }); }},
        {"GetThreatEntry", [=](M& m) { EXPECT_CALL(m, GetThreatEntry(_, 1, 4)).WillOnce(f); },
            [](P& p) { return Keeps(WithId<ThreatEntry>(42), [&](auto& o) { p.GetThreatEntry(o, 1, 4); }); }},
        {"GetThreatNotification", [=](M& m) { EXPECT_CALL(m, GetThreatNotification(_)).WillOnce(f); },
            [](P& p) { return Keeps(WithId<ThreatNotification>(42), [&](auto& o) { p.GetThreatNotification(o); }); }},
        {"ReplyThreatNotification", [=](M& m) { EXPECT_CALL(m, ReplyThreatNotification(4, _)).WillOnce(f); },
            [](P& p) { return p.ReplyThreatNotification(4, Action::ACTION_IGNORE), true; }},
        {"GetMailNotification", [=](M& m) { EXPECT_CALL(m, GetMailNotification(_)).WillOnce(f); },
            [](P& p) {
                MailNotification mail;
                mail.isValid = true;
                mail.subject = "kept";
                return Keeps(mail, [&](auto& o) { p.GetMailNotification(o); });
            }},
        {"GetDeviceListChanged", [=](M& m) { EXPECT_CALL(m, GetDeviceListChanged(_)).WillOnce(f); },
            [](P& p) {
                DevChangeInfo info;
                info.deviceId = 42;
                return Keeps(info, [&](auto& o) { p.GetDeviceListChanged(o); });
            }},
        {"SetAutorunDeviceStatus", [=](M& m) { EXPECT_CALL(m, SetAutorunDeviceStatus(3, _)).WillOnce(f); },
            [](P& p) { return p.SetAutorunDeviceStatus(3, DevChangeRule::DEV_RULE_SCAN) == 0; }, true},
        {"EnableFeature", [=](M& m) { EXPECT_CALL(m, EnableFeature(_, true)).WillOnce(f); },
            [](P& p) { return p.EnableFeature(FeatureID::FEATURE_FIREWALL, true), true; }},
        {"GetFeatureStatus", [=](M& m) { EXPECT_CALL(m, GetFeatureStatus(_)).WillOnce(f); },
            [](P& p) { return p.GetFeatureStatus(FeatureID::FEATURE_FIREWALL) == static_cast<FeatureStatus>(0); }},
        {"GetHistoryStatistics", [=](M& m) { EXPECT_CALL(m, GetHistoryStatistics(_)).WillOnce(f); },
            [](P& p) {
                HistoryStatistics statistics;
                statistics.totalDeleted = 42;
                return Keeps(statistics, [&](auto& o) { p.GetHistoryStatistics(o); });
            }},
        {"GetQuarantineProgress", [=](M& m) { EXPECT_CALL(m, GetQuarantineProgress()).WillOnce(f); },
            [](P& p) { return p.GetQuarantineProgress() == -1; }},
        {"GetSkipList", [=](M& m) { EXPECT_CALL(m, GetSkipList(_)).WillOnce(f); },
            [](P& p) {
                SkipItem item;
                item.id = 42;
                return Keeps(std::vector<SkipItem> {item}, [&](auto& o) { p.GetSkipList(o); });
            }},
        {"AddSkipItem", [=](M& m) { EXPECT_CALL(m, AddSkipItem("/a", false, true)).WillOnce(f); },
            [](P& p) { return p.AddSkipItem("/a", false, true) == 0; }},
        {"RemoveSkipItem", [=](M& m) { EXPECT_CALL(m, RemoveSkipItem(4)).WillOnce(f); },
            [](P& p) { return p.RemoveSkipItem(4), true; }},
        {"IncrementStatItem", [=](M& m) { EXPECT_CALL(m, IncrementStatItem(_)).WillOnce(f); },
            [](P& p) { return p.IncrementStatItem(StatItems::STAT_TASKS_CREATED), true; }, true},
        {"SetStatValue", [=](M& m) { EXPECT_CALL(m, SetStatValue(_, 2)).WillOnce(f); },
            [](P& p) { return p.SetStatValue(StatItems::STAT_TASKS_CREATED, 2), true; }, true},
    };
    return cases;
}

// The first pass runs before a server exists, the second against one that refuses each call. Three
// rows are marked as dropping the connection, so disconnects_ must end at 3.
TEST_F(ProxyTest, EveryMemberGivesItsDefaultWhenTheServiceGivesNoAnswer)
{
    for (const auto& row : Members())
        EXPECT_TRUE(row.givesDefault(proxy_)) << row.member << " with no service";

    ServeAndConnect();
    int drops = 0;
    for (const auto& row : Members()) {
        // Expects one call. Verifying and clearing at the end of the row pins a missing call on
        // this row and keeps the expectation away from the next.
        row.fail(*mock_);
        EXPECT_TRUE(row.givesDefault(proxy_)) << row.member << " refused by the service";
        EXPECT_EQ(proxy_.IsConnected(), !row.drops) << row.member;
        ::testing::Mock::VerifyAndClearExpectations(mock_.get());
        drops += row.drops;
        // Restores the connection after a row that dropped it. After a row that kept it, this must
        // not disconnect, or the total below would be too high.
        proxy_.TryConnect();
    }
    EXPECT_EQ(disconnects_, drops);
}

// Both readers take the option's text and give the caller's default unless the whole text fits.
// "2" is a dword but no bool, " 1" is neither because of its space, and 4294967296 is one above
// the largest 32-bit value, so it gives the default.
TEST_F(ProxyTest, TypedOptionReaders)
{
    // Marks a cell where the fallback is expected. -1 is free for this, as neither reader can
    // return it; asDword is 64 bits wide to hold both -1 and 4294967295.
    constexpr int kDefault = -1;
    struct Case {
        const char* text;
        int asBool;  // 0, 1 or kDefault
        std::int64_t asDword;  // kDefault: the default
    };
    const Case cases[] = {
        {"1", 1, 1},
        {"0", 0, 0},
        {"true", kDefault, kDefault},
        {" 1", kDefault, kDefault},
        {"1 ", kDefault, kDefault},
        {"", kDefault, kDefault},
        {"2", kDefault, 2},
        {"-1", kDefault, kDefault},
        {"4294967295", kDefault, 4294967295},
        {"4294967296", kDefault, kDefault},
        {"99999999999", kDefault, kDefault},
    };
    ServeAndConnect();
    for (const auto& c : cases) {
        // gMock tries newer expectations first, so each row's text takes over from the last
        // without clearing in between. WillRepeatedly allows the three reads a row makes.
        EXPECT_CALL(*mock_, GetOption(_, OptionID::ScanAllFlags)).WillRepeatedly(::testing::SetArgReferee<0>(c.text));
        // With one fallback alone, a reader that returned a fixed value could pass for one that
        // gives the default.
        for (bool fallback : {false, true})
            EXPECT_EQ(Gui::GetSettingBool(proxy_, OptionID::ScanAllFlags, fallback),
                c.asBool == kDefault ? fallback : c.asBool == 1)
                << '"' << c.text << '"';
        EXPECT_EQ(Gui::GetSettingDword(proxy_, OptionID::ScanAllFlags, 77), c.asDword == kDefault ? 77 : c.asDword)
            << '"' << c.text << '"';
    }
    ::testing::Mock::VerifyAndClearExpectations(mock_.get());

    // Without a connection the text is empty: the defaults.
    server_.reset();
    proxy_.Disconnect();
    EXPECT_TRUE(Gui::GetSettingBool(proxy_, OptionID::ScanAllFlags, true));
    EXPECT_EQ(Gui::GetSettingDword(proxy_, OptionID::ScanAllFlags, 5), 5u);
}

// A proxy whose every open fails as the test says.
class FailingOpenProxy : public CRpcProxy {
public:
    explicit FailingOpenProxy(std::function<void()> fail) : CRpcProxy(kPipe), fail_(std::move(fail)) { }
    // Stops while the override and fail_ still exist: after this destructor a virtual call would
    // reach the base's Open(), and fail_ would be gone.
    ~FailingOpenProxy() override { Stop(); }

protected:
    // fail_ is expected to throw; the null client would be the result only if it returned
    // normally.
    std::shared_ptr<ServiceRpcClient> Open() override
    {
        fail_();
        return nullptr;
    }

private:
    std::function<void()> fail_;
};

// The line is the prefix and the exception's what(); a thrown int has none, so a fixed text takes
// its place. TryConnect() must swallow all three kinds and leave Connected unraised.
TEST(ProxyConnect, AFailedOpenLogsOneLineWithThePrefixAndNothingEscapes)
{
    korvelav::testing::TempRoot root("kgc");
    struct Case {
        std::function<void()> fail;
        std::string line;
    };
    const Case cases[] = {
        {[] { throw apache::thrift::transport::TTransportException("Unable to open pipe"); },
            "CRpcProxy failed: Unable to open pipe"},
        {[] { throw std::runtime_error("out of handles"); }, "CRpcProxy failed: out of handles"},
        {[] { throw 42; }, "CRpcProxy failed: Unhandled exception"},
    };
    for (const auto& c : cases) {
        korvelav::testing::LogCapture log(log4cplus::Logger::getRoot());
        FailingOpenProxy proxy(c.fail);
        int connects = 0;
        proxy.Connected.connect([&] { ++connects; });
        EXPECT_NO_THROW(proxy.TryConnect());
        EXPECT_FALSE(proxy.IsConnected());
        EXPECT_EQ(connects, 0);
        EXPECT_EQ(log.Lines(), std::vector<std::string> {c.line});
    }
}

// Stop() has to bear a second call, and later calls on the stopped proxy must return and leave it
// unconnected.
TEST(ProxyStop, StopTwiceOrBeforeAnyConnection)
{
    korvelav::testing::TempRoot root("kgc");
    {
        CRpcProxy proxy(kPipe);
        proxy.Stop();
        proxy.Stop();
        proxy.SetAutoConnect(true);
        proxy.TryConnect();
        EXPECT_FALSE(proxy.IsConnected());
    }
    // A thread in its sleep ends at once: nothing here waits a period.
    CRpcProxy proxy(kPipe);
    proxy.SetAutoConnect(true);
    proxy.Stop();
}

// The guard holds !flag while it lives and sets flag on leaving, whatever was there before. With
// flag false, AutoConnect() reads true inside and false after, even if it was true at the start.
TEST(ProxyAutoConnectGuard, SetsTheOppositeForItsScopeAndTheFlagAfter)
{
    korvelav::testing::TempRoot root("kgc");
    CRpcProxy proxy(kPipe);
    for (bool before : {false, true})
        for (bool flag : {false, true}) {
            proxy.SetAutoConnect(before);
            {
                Contract::AutoConnectGuard guard(proxy, flag);
                EXPECT_EQ(proxy.AutoConnect(), !flag) << before << flag;
            }
            EXPECT_EQ(proxy.AutoConnect(), flag) << before << flag;
        }
    proxy.Stop();
}

}  // namespace
