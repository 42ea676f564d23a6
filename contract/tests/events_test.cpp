// The firewall events channel: the core side accepts and sends one-way calls,
// the interface side serves them over the connection it opened.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thrift/protocol/TBinaryProtocol.h>

#include "contract/ContractProcessor.h"
#include "contract/ContractProtocol.h"
#include "contract/EventChannel.h"
#include "contract/PipeTransport.h"
#include "contract/gen-cpp/FireWallEvents.h"
#include "contract/tests/CallTable.h"
#include "contract/tests/MockFireWallEvents.h"
#include "contract/tests/TestRoot.h"
#include "contract/tests/WireBytes.h"

namespace KorvelAV::Contract::Testing {
namespace {

using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;
using apache::thrift::transport::TWin32PipeClient;
using apache::thrift::transport::TWin32PipeServer;
using testing::_;

// Runs the sending and receiving ends against each other over a pipe and checks delivery, order,
// silence on the return path, the read budget and shutdown. One table, AllEvents(), supplies both
// the mock expectations and the client calls. OnewayBroadcaster is the sender in some tests;
// RawSender replaces it where exact bytes or a manual accept are needed. Handlers run apart from
// the test thread, so tests that count events wait on Arrivals. The listening end must exist
// before a Receiver is constructed, as that constructor opens the connection.
constexpr const char kEventsPipe[] = "\\\\.\\pipe\\SvllhzDS-ASTI-4YK84YES-19U4-712k-6IKW-M7554E7F402T";

// Counts handled events so a test can wait for them.
class Arrivals {
public:
    void Hit()
    {
        std::lock_guard lock(mutex_);
        ++count_;
        // The count changes under the mutex the waiter holds while it tests its condition, so a
        // wake-up cannot fall between that test and the wait.
        changed_.notify_all();
    }
    // Waits (at most 20 s, against a hang) until `target` events have arrived.
    bool WaitFor(int target)
    {
        std::unique_lock lock(mutex_);
        // Returns at once if the target was already reached, and false if time runs out. The
        // comparison is >= because further events may arrive before the waiter wakes.
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= target; });
    }
    int Count()
    {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// The interface program's side: a connection it opened, served by the
// FireWallEvents processor.
class Receiver {
public:
    explicit Receiver(std::shared_ptr<FireWallEventsIf> handler, ProtocolLimits limits = {})
        : pipe_(std::make_shared<TWin32PipeClient>(kEventsPipe)),
          loop_(pipe_, std::make_shared<ContractProcessor<FireWallEventsProcessor>>(std::nullopt, handler),
              IncomingCallOptions {false, limits, "FireWallEvents"})
    {
        loop_.Start();
    }
    void Stop() { loop_.Stop(); }
    bool Finished() const { return loop_.Finished(); }

private:
    std::shared_ptr<TWin32PipeClient> pipe_;
    IncomingCallLoop loop_;
};

// One row of the table. `expect` sets the EXPECT_CALL for the event and runs `act` when it is
// handled; `send` makes the client call with equal arguments, so a value changed in transit leaves
// the expectation unmet.
struct EventCase {
    std::string name;
    std::function<void(MockFireWallEvents&, std::function<void()> act)> expect;
    std::function<void(FireWallEventsClient&)> send;
};

template <class T>
auto Then(std::function<void()> act)
{
    return [act](auto&&...) { act(); };
}

FwRule Rule(int32_t id)
{
    FwRule r;
    r.id = id;
    r.direction = 2;
    r.protocol = 3;
    r.addresses = "*";
    r.ports = "53";
    r.isEnabled = true;
    r.allow = true;
    return r;
}

std::vector<EventCase> AllEvents()
{
    FwApplication application;
    application.id = 7;
    application.path = "/opt/bürо/app";
    application.mode = FW_APP_ALLOW_OUTGOING;
    // The length is given because the data begins with a NUL, at which a plain literal would end
    // and leave the string empty.
    application.icon = std::string("\x00\x80\xff\x01", 4);
    application.friendlyName = "Büro";
    WfRule web;
    web.id = 3;
    web.category = WF_CATEGORY_BLOCKED;
    web.domain = "ads.example";
    // Adapts an action without parameters to any mock signature: the returned lambda accepts
    // whatever arguments the event has and drops them.
    auto act = [](std::function<void()> a) { return [a](auto&&...) { a(); }; };
    // The rows capture by copy because they outlive this function's locals. Neighbouring arguments
    // of one type differ, such as 5 and 7 in RuleRemoved or true and false in SysGroupUpdated, so
    // swapped ones would show.
    return {
        {"RuleAdded",
            [=](MockFireWallEvents& m, auto a) {
                EXPECT_CALL(m, RuleAdded(FW_GROUP_USER, 7, Rule(1))).WillOnce(act(a));
            },
            [](FireWallEventsClient& c) { c.RuleAdded(FW_GROUP_USER, 7, Rule(1)); }},
        {"RuleRemoved",
            [=](MockFireWallEvents& m, auto a) { EXPECT_CALL(m, RuleRemoved(FW_GROUP_USER, 5, 7)).WillOnce(act(a)); },
            [](FireWallEventsClient& c) { c.RuleRemoved(FW_GROUP_USER, 5, 7); }},
        {"RuleUpdated",
            [=](MockFireWallEvents& m, auto a) {
                EXPECT_CALL(m, RuleUpdated(FW_GROUP_SYSTEM, 3, Rule(2))).WillOnce(act(a));
            },
            [](FireWallEventsClient& c) { c.RuleUpdated(FW_GROUP_SYSTEM, 3, Rule(2)); }},
        {"ApplicationAdded",
            [=](MockFireWallEvents& m, auto a) {
                EXPECT_CALL(m, ApplicationAdded(FW_GROUP_USER, application, true)).WillOnce(act(a));
            },
            [=](FireWallEventsClient& c) { c.ApplicationAdded(FW_GROUP_USER, application, true); }},
        {"ApplicationRemoved",
            [=](MockFireWallEvents& m, auto a) {
                EXPECT_CALL(m, ApplicationRemoved(FW_GROUP_USER, 7)).WillOnce(act(a));
            },
            [](FireWallEventsClient& c) { c.ApplicationRemoved(FW_GROUP_USER, 7); }},
        {"ApplicationUpdated",
            [=](MockFireWallEvents& m, auto a) {
                EXPECT_CALL(m, ApplicationUpdated(FW_GROUP_USER, application)).WillOnce(act(a));
            },
            [=](FireWallEventsClient& c) { c.ApplicationUpdated(FW_GROUP_USER, application); }},
        {"GroupReloaded",
            [=](MockFireWallEvents& m, auto a) {
                EXPECT_CALL(m, GroupReloaded(static_cast<FwGroup>(-7))).WillOnce(act(a));
            },
            [](FireWallEventsClient& c) { c.GroupReloaded(static_cast<FwGroup>(-7)); }},
        {"NotificationQueued",
            [=](MockFireWallEvents& m, auto a) { EXPECT_CALL(m, NotificationQueued()).WillOnce(act(a)); },
            [](FireWallEventsClient& c) { c.NotificationQueued(); }},
        {"FirewallEnabled",
            [=](MockFireWallEvents& m, auto a) { EXPECT_CALL(m, FirewallEnabled(true)).WillOnce(act(a)); },
            [](FireWallEventsClient& c) { c.FirewallEnabled(true); }},
        {"FirewallModeChanged",
            [=](MockFireWallEvents& m, auto a) {
                EXPECT_CALL(m, FirewallModeChanged(FW_MODE_INTERACTIVE)).WillOnce(act(a));
            },
            [](FireWallEventsClient& c) { c.FirewallModeChanged(FW_MODE_INTERACTIVE); }},
        {"SysGroupUpdated",
            [=](MockFireWallEvents& m, auto a) { EXPECT_CALL(m, SysGroupUpdated(4, true, false)).WillOnce(act(a)); },
            [](FireWallEventsClient& c) { c.SysGroupUpdated(4, true, false); }},
        {"WfRuleAdded", [=](MockFireWallEvents& m, auto a) { EXPECT_CALL(m, WfRuleAdded(web)).WillOnce(act(a)); },
            [=](FireWallEventsClient& c) { c.WfRuleAdded(web); }},
        {"WfRuleDeleted", [=](MockFireWallEvents& m, auto a) { EXPECT_CALL(m, WfRuleDeleted(3)).WillOnce(act(a)); },
            [](FireWallEventsClient& c) { c.WfRuleDeleted(3); }},
        {"WfRuleUpdated", [=](MockFireWallEvents& m, auto a) { EXPECT_CALL(m, WfRuleUpdated(web)).WillOnce(act(a)); },
            [=](FireWallEventsClient& c) { c.WfRuleUpdated(web); }},
        {"WfSysRulesReloaded",
            [=](MockFireWallEvents& m, auto a) { EXPECT_CALL(m, WfSysRulesReloaded()).WillOnce(act(a)); },
            [](FireWallEventsClient& c) { c.WfSysRulesReloaded(); }},
    };
}

// Polls a condition that offers nothing to wait on, such as a connection count: up to 2000 sleeps
// of 5 ms, so about 10 s. The final call gives the result, so the predicate must still hold when
// asked again.
template <class Predicate>
bool Eventually(Predicate predicate)
{
    for (int i = 0; i < 2000 && !predicate(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return predicate();
}

// Members are destroyed in reverse order, so root_ sets its environment variable before a test
// opens a pipe and clears it last. arrivals_ likewise outlives handler_, whose actions refer to it
// through the fixture.
class FirewallEvents : public testing::Test {
protected:
    TestRoot root_;
    Arrivals arrivals_;
    std::shared_ptr<testing::StrictMock<MockFireWallEvents>> handler_
        = std::make_shared<testing::StrictMock<MockFireWallEvents>>();
};

TEST_F(FirewallEvents, TableCoversTheWholeServiceInItsOrder)
{
    EXPECT_EQ(Names(AllEvents()), IdlMethods("FireWallEvents"));
    EXPECT_EQ(AllEvents().size(), 15u);
}

TEST_F(FirewallEvents, EventsFromTheSenderReachTheHandlerInOrderWithTheirArguments)
{
    OnewayBroadcaster events(kEventsPipe);
    events.Start();
    Receiver receiver(handler_);
    // Posting waits until the sender has counted the connection, so that the first event has a
    // receiver.
    ASSERT_TRUE(Eventually([&] { return events.ConnectionCount() == 1; }));
    // Applies to the expectations created while it is in scope; an event that arrives ahead of its
    // turn then fails the test. They are all set before the first Post, since gMock does not
    // support adding them once calls come in.
    testing::InSequence order;
    for (const EventCase& event : AllEvents())
        event.expect(*handler_, [this] { arrivals_.Hit(); });
    for (const EventCase& event : AllEvents())
        events.Post(ClientCall<FireWallEventsClient>(event.send));
    EXPECT_TRUE(arrivals_.WaitFor(15)) << arrivals_.Count() << " of 15 events arrived";
}

// Sends raw messages to the receiver and reads what comes back.
class RawSender {
public:
    // Listening starts here so that a Receiver can connect before Accept() is called. The order is
    // RawSender, Receiver, Accept(); client(), Send() and Close() use pointers that Accept() fills
    // in.
    RawSender() : server_(kEventsPipe) { server_.listen(); }
    void Accept()
    {
        connection_ = server_.accept();
        protocol_ = MakeProtocol(connection_, ProtocolRole::Client);
        client_ = std::make_unique<FireWallEventsClient>(protocol_);
    }
    FireWallEventsClient& client() { return *client_; }
    void Send(const Wire& bytes)
    {
        connection_->write(
            reinterpret_cast<const uint8_t*>(bytes.bytes.data()), static_cast<uint32_t>(bytes.bytes.size()));
    }
    void Close() { connection_->close(); }
    // After the receiver closed its end: the bytes it had written back, if any.
    uint32_t BytesWrittenBack()
    {
        uint8_t buffer[256];
        uint32_t total = 0, got;
        // Blocks until data or the end of the stream, so it finishes only once the other end is
        // closed.
        while ((got = connection_->read(buffer, sizeof(buffer))) > 0)
            total += got;
        return total;
    }

private:
    TWin32PipeServer server_;
    std::shared_ptr<TTransport> connection_;
    std::shared_ptr<apache::thrift::protocol::TProtocol> protocol_;
    std::unique_ptr<FireWallEventsClient> client_;
};

TEST_F(FirewallEvents, NothingIsWrittenBackEvenWhenTheHandlerThrowsOrTheEventIsUnknown)
{
    RawSender sender;
    Receiver receiver(handler_);
    sender.Accept();
    {
        testing::InSequence order;
        for (const EventCase& event : AllEvents())
            event.expect(*handler_, [this] {
                // Counted before the throw, since nothing after it would run.
                arrivals_.Hit();
                throw std::runtime_error("handler failed");
            });
        // The table already expects FirewallEnabled(true) once; the sequence keeps this second
        // expectation out of play until the earlier ones are met.
        EXPECT_CALL(*handler_, FirewallEnabled(true)).WillOnce([this](bool) { arrivals_.Hit(); });
        EXPECT_CALL(*handler_, FirewallEnabled(false)).WillOnce([this](bool) { arrivals_.Hit(); });
    }
    for (const EventCase& event : AllEvents())
        event.send(sender.client());
    // A CALL to an unknown method would normally draw an exception reply. Its field must also be
    // skipped, or the next message would be read from the wrong place.
    sender.Send(Wire().message("NoSuchEvent", 1, 0).i32Field(1, 5).stop());
    // The argument is false, so if this were served it would come ahead of the second
    // FirewallEnabled(true) and break the sequence.
    sender.Send(Wire().message("FirewallEnabled", 2, 0).boolField(1, false).stop());  // a REPLY is not served
    sender.Send(Wire().message("FirewallEnabled", 1, 0).boolField(1, true).stop());  // CALL, as older senders wrote
    sender.Send(Wire().message("FirewallEnabled", 4, 0).boolField(1, false).stop());  // ONEWAY, as this one writes
    // The 15 table events plus the last two FirewallEnabled messages make 17; the unknown event
    // and the REPLY must add none.
    ASSERT_TRUE(arrivals_.WaitFor(17)) << arrivals_.Count() << " of 17 events arrived";
    EXPECT_FALSE(receiver.Finished());
    // Ends the connection from the receiver's side, without which the read below would wait for
    // more.
    receiver.Stop();
    EXPECT_EQ(sender.BytesWrittenBack(), 0u);
}

TEST_F(FirewallEvents, TheReadBudgetStartsAgainAtEveryMessage)
{
    constexpr int kEvents = 400;
    ProtocolLimits small;
    // A message carries a 200-byte domain, so five of them with their headers already pass 1024
    // bytes, and 400 carry at least 80,000.
    small.maxMessageBytes = 1024;  // far less than all events together
    WfRule web;
    web.domain = std::string(200, 'd');
    RawSender sender;
    Receiver receiver(handler_, small);
    sender.Accept();
    EXPECT_CALL(*handler_, WfRuleUpdated(web)).Times(kEvents).WillRepeatedly([this](const WfRule&) {
        arrivals_.Hit();
    });
    // On its own thread because a write can block once the receiver stops reading, and the test
    // thread must stay free to time out and close the connection.
    auto sending = std::async(std::launch::async, [&] {
        try {
            for (int i = 0; i < kEvents; ++i)
                sender.client().WfRuleUpdated(web);
        } catch (const apache::thrift::TException&) { }
    });
    bool all = arrivals_.WaitFor(kEvents);
    // Asked before Close(), which could end the loop by itself.
    EXPECT_FALSE(receiver.Finished()) << "the receiver gave up";
    sender.Close();  // frees a sender stuck behind a receiver that gave up
    sending.wait();
    EXPECT_TRUE(all) << arrivals_.Count() << " of " << kEvents << " events arrived";
}

TEST_F(FirewallEvents, WithoutTheResetTheLibrarysBufferedTransportRunsOutOfBudget)
{
    // The failure the reset prevents, shown on the library's own stack.
    TWin32PipeServer server(kEventsPipe);
    server.listen();
    auto reader = std::make_shared<TWin32PipeClient>(kEventsPipe);
    auto writer = MakeProtocol(server.accept(), ProtocolRole::Client);
    auto buffered = std::make_shared<apache::thrift::transport::TBufferedTransport>(
        reader, 512, 512, std::make_shared<apache::thrift::TConfiguration>(1024));
    auto in = std::make_shared<apache::thrift::protocol::TBinaryProtocol>(buffered);
    FireWallEventsProcessor processor(std::make_shared<FireWallEventsNull>());
    WfRule web;
    web.domain = std::string(200, 'd');
    FireWallEventsClient client(writer);
    // All 20 messages are written before the first read, on this one thread, so they must fit in
    // what the connection buffers. At over 200 bytes each they total more than 4000, well past the
    // 1024 allowed.
    for (int i = 0; i < 20; ++i)
        client.WfRuleUpdated(web);
    int served = 0;
    try {
        // `served` rises only after process() returns, so a throw leaves the number handled.
        for (; served < 20; ++served)
            processor.process(in, in, nullptr);
    } catch (const TTransportException& e) {
        EXPECT_STREQ(e.what(), "MaxMessageSize reached");
    }
    EXPECT_LT(served, 20);
}

TEST_F(FirewallEvents, AReaderThatStopsReadingIsDroppedWithoutDelayingAnother)
{
    BroadcastOptions options;
    options.queueLimit = 32;
    OnewayBroadcaster events(kEventsPipe, options);
    events.Start();
    TWin32PipeClient stuck(kEventsPipe);  // never reads
    std::vector<int32_t> seen;
    std::mutex seenMutex;
    auto recorder = std::make_shared<testing::NiceMock<MockFireWallEvents>>();
    ON_CALL(*recorder, WfRuleUpdated(_)).WillByDefault([&](const WfRule& rule) {
        {
            // The id is stored before Hit(), so once WaitFor returns, the vector holds the events
            // counted so far.
            std::lock_guard lock(seenMutex);
            seen.push_back(rule.id);
        }
        arrivals_.Hit();
    });
    // Declared after the vector and mutex that the recorder's lambda refers to, so it is destroyed
    // before them.
    Receiver live(recorder);
    ASSERT_TRUE(Eventually([&] { return events.ConnectionCount() == 2; }));

    // Waiting after each batch keeps at most 10 events outstanding for the live reader, below the
    // limit of 32. The stuck one is owed about 2.4 MB in all (600 times 4096 bytes), which makes
    // its backlog grow.
    constexpr int kEvents = 600, kBatch = 10;
    WfRule web;
    web.domain = std::string(4096, 'x');
    for (int i = 0; i < kEvents; i += kBatch) {
        for (int j = i; j < i + kBatch; ++j) {
            web.id = j;
            // `web` is captured by copy because its id changes on the next pass.
            events.Post(ClientCall<FireWallEventsClient>([web](auto& c) { c.WfRuleUpdated(web); }));
        }
        // The live reader keeps up although the stuck one has stopped.
        ASSERT_TRUE(arrivals_.WaitFor(i + kBatch)) << "the live reader was held up after " << arrivals_.Count();
    }
    EXPECT_EQ(events.ConnectionCount(), 1u) << "the stuck reader was not dropped";
    std::lock_guard lock(seenMutex);
    ASSERT_EQ(seen.size(), static_cast<size_t>(kEvents));
    for (int i = 0; i < kEvents; ++i)
        ASSERT_EQ(seen[i], i);
}

TEST_F(FirewallEvents, StopEndsTheSenderWithConnectionsHeld)
{
    auto events = std::make_unique<OnewayBroadcaster>(kEventsPipe);
    events->Start();
    TWin32PipeClient first(kEventsPipe), second(kEventsPipe);
    ASSERT_TRUE(Eventually([&] { return events->ConnectionCount() == 2; }));
    events->Post(ClientCall<FireWallEventsClient>([](auto& c) { c.NotificationQueued(); }));
    events->Stop();
    EXPECT_EQ(events->ConnectionCount(), 0u);
    // Nothing listens any more, so opening the pipe has to fail.
    EXPECT_THROW(TWin32PipeClient {kEventsPipe}, TTransportException);
}

}  // namespace
}  // namespace KorvelAV::Contract::Testing
