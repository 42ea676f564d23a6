// The interface program's firewall connection and settings model against the contract's plain
// parts, on the same sockets:
//   - 100k events (rule changes on 500 applications) read by the callback client into the model,
//     against the same events read by the contract's receiving loop into a handler that only
//     counts them;
//   - ReloadApplications of 500 applications with 10 rules each through the firewall proxy,
//     against a raw FireWallRpcClient making the same calls into a vector.
// Each figure is the median of several alternating rounds; a ratio is plain / ours (1 = as fast).
//
//   gui_firewall_bench [rounds, default 5] [events, default 100000]
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "contract/ContractProcessor.h"
#include "contract/ContractProtocol.h"
#include "contract/EventChannel.h"
#include "contract/RpcServer.h"
#include "gui/connections/FirewallRpcProxy.h"
#include "gui/connections/FirewallRuleHandler.h"

namespace {

using namespace KorvelAV;
using Clock = std::chrono::steady_clock;

constexpr char kServicePipe[] = "bench-fw";
constexpr char kEventsPipe[] = "bench-fwcb";
constexpr int kApplications = 500;
constexpr int kRules = 10;

// All variation comes from the id: rule 3 has direction 2 and blocks, rule 4 has direction 1 and
// allows. Callers pass 0 to 9, so the same ids recur in every application.
FwRule Rule(int id)
{
    FwRule rule;
    rule.id = id;
    rule.direction = 1 + id % 2;
    rule.protocol = 6;
    rule.addresses = "10.0.0.0/8,192.168.1.0/24";
    rule.ports = "80,443";
    rule.isEnabled = true;
    rule.allow = id % 3 != 0;
    return rule;
}

FwApplication Application(int id)
{
    FwApplication app;
    app.id = id;
    app.path = "/usr/lib/programs/application-" + std::to_string(id) + "/bin/program";
    app.mode = FW_APP_BY_RULES;
    app.friendlyName = "Application " + std::to_string(id);
    return app;
}

// 500 applications of 10 rules each.
class Service : public FireWallRpcNull {
public:
    // Group and flag are ignored, so each request gets ids 1 to 500, appended to whatever the
    // vector holds.
    void GetApplicationList(std::vector<int32_t>& ids, const FwGroup, const bool) override
    {
        for (int i = 1; i <= kApplications; ++i)
            ids.push_back(i);
    }
    void GetApplication(FwApplication& app, const FwGroup, const int32_t id) override { app = Application(id); }
    int32_t GetRulesCount(const FwGroup, const int32_t) override { return kRules; }
    // The position doubles as the rule's id, so position 3 returns rule 3.
    void GetRuleByPos(FwRule& rule, const FwGroup, const int32_t, const int32_t pos) override { rule = Rule(pos); }
};

// Lets the posting thread sleep until the receiving thread has handled a given number of events.
// Both numbers are read and written under mutex_, so a target set while events are arriving cannot
// miss its wake-up.
class Counter {
public:
    void Add()
    {
        std::lock_guard lock(mutex_);
        ++count_;
        // Below the target nobody is woken, which spares a notification per event.
        if (count_ >= target_)
            reached_.notify_all();
    }
    void WaitFor(long target)
    {
        std::unique_lock lock(mutex_);
        target_ = target;
        // The condition is tested before sleeping, so it returns at once when the last event was
        // counted before the target was set.
        reached_.wait(lock, [&] { return count_ >= target_; });
    }
    void Reset()
    {
        // The target keeps the previous burst's value. Reaching it before the next WaitFor
        // notifies nobody, and that WaitFor tests the count itself.
        std::lock_guard lock(mutex_);
        count_ = 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable reached_;
    long count_ = 0;
    // Too high to be reached, so Add notifies nobody until the first WaitFor sets a real target.
    long target_ = 1L << 62;
};

// Holds only a reference, so the counter has to outlive the handler and the loop that feeds it.
class CountingEvents : public FireWallEventsNull {
public:
    explicit CountingEvents(Counter& counter) : counter_(counter) { }
    void RuleAdded(const FwGroup, const int32_t, const FwRule&) override { counter_.Add(); }
    void RuleUpdated(const FwGroup, const int32_t, const FwRule&) override { counter_.Add(); }

private:
    Counter& counter_;
};

// Answers at once without showing anything, so no measurement waits for a user.
class NoAlerts : public Gui::FirewallAlertPresenter {
public:
    FwApplicationMode AlertFirewall(const FwNotification&) override { return FW_APP_ALLOW_ALL; }
    void AlertFirewallRule(const Gui::CFirewallSettings&) override { }
};

class NoCore : public Gui::FirewallCoreSettings {
public:
    FeatureStatus GetFeatureStatus(FeatureID) override { return FEATURE_STATUS_NONE; }
    std::string GetOption(OptionID) override { return {}; }
    void SetOption(OptionID, const std::string&) override { }
};

// Takes a copy, so the caller's order is kept. An even number of values gives the upper of the
// middle two, element 2 of 4. The vector must not be empty.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Posts `events` rule changes and waits until `counter` has seen them all.
double Burst(Contract::OnewayBroadcaster& sender, Counter& counter, long events)
{
    // Has to precede the first Post, because the receiver counts events while this loop is still
    // posting.
    counter.Reset();
    const auto start = Clock::now();
    for (long i = 0; i < events; ++i) {
        const int app = 1 + static_cast<int>(i % kApplications);
        // Each block of 500 events goes once round the applications with one rule: event 1234 is
        // for application 235 with rule 2. After 5000 events the rules start again at 0.
        const FwRule rule = Rule(static_cast<int>(i / kApplications % kRules));
        // The application and rule are captured by value, so each posted call owns its data after
        // the iteration has ended. As 500 is even, odd-numbered applications get only RuleAdded
        // and even-numbered ones only RuleUpdated.
        if (i % 2 == 0)
            sender.Post(Contract::ClientCall<FireWallEventsClient>(
                [app, rule](auto& c) { c.RuleAdded(FW_GROUP_USER, app, rule); }));
        else
            sender.Post(Contract::ClientCall<FireWallEventsClient>(
                [app, rule](auto& c) { c.RuleUpdated(FW_GROUP_USER, app, rule); }));
    }
    // The time therefore includes handling the last event, not just posting it.
    counter.WaitFor(events);
    return Ms(Clock::now() - start);
}

// Burst waits for every event it posts, so the receiver has to be connected first. This polls each
// millisecond without a time limit and wants exactly the given count.
void WaitForReceiver(Contract::OnewayBroadcaster& sender, std::size_t count)
{
    while (sender.ConnectionCount() != count)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1, so Median always gets a value.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const long events = argc > 2 ? std::max(1L, atol(argv[2])) : 100000;
    char folder[] = "/tmp/kfb.XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    // Set before this program starts a thread, as setenv must not run beside a getenv in another
    // thread.
    setenv("KORVELAV_ROOT", folder, 1);

    // --- events ---------------------------------------------------------------
    Contract::BroadcastOptions options;
    // Room for a whole burst to wait unread, 100016 entries for 100000 events.
    options.queueLimit = static_cast<std::size_t>(events) + 16;
    std::vector<double> model, plain;
    {
        NoCore core;
        NoAlerts alerts;
        Gui::CFirewallRuleHandler rules(core, nullptr, alerts);
        // The applications are added before the timing, so every event names one the model was
        // already given.
        for (int i = 1; i <= kApplications; ++i)
            rules.ApplicationAdded(Application(i), false);
        Counter seenByModel;
        // Counting on the model's own signals means a burst ends only once the model has announced
        // each change, not when the event was merely read.
        rules.ruleAdded.connect([&](int, const FwRule&) { seenByModel.Add(); });
        rules.ruleUpdated.connect([&](Gui::CFirewallSettings*, const FwRule&) { seenByModel.Add(); });
        Counter seenPlain;

        for (int round = 0; round < rounds; ++round) {
            {
                // Both halves of a round use the same pipe name, so each sender lives in its own
                // block and is gone before the next one starts.
                Contract::OnewayBroadcaster sender(kEventsPipe, options);
                sender.Start();
                auto processor = std::make_shared<Contract::ContractProcessor<FireWallEventsProcessor>>(
                    std::nullopt, std::make_shared<Gui::CFirewallEventHandler>(rules));
                Gui::CCallbackClient client(processor);
                // The connecting end takes the server role, because on this pipe it receives the
                // calls and the broadcaster makes them.
                auto protocol
                    = Contract::MakeProtocol(std::make_shared<apache::thrift::transport::TWin32PipeClient>(kEventsPipe),
                        Contract::ProtocolRole::Server);
                std::thread reader([&] { client.Run(protocol); });
                WaitForReceiver(sender, 1);
                model.push_back(Burst(sender, seenByModel, events));
                // Close comes before join, since the reader thread ends only when Run returns.
                client.Close();
                reader.join();
            }
            {
                Contract::OnewayBroadcaster sender(kEventsPipe, options);
                sender.Start();
                auto processor = std::make_shared<Contract::ContractProcessor<FireWallEventsProcessor>>(
                    std::nullopt, std::make_shared<CountingEvents>(seenPlain));
                Contract::IncomingCallLoop loop(
                    std::make_shared<apache::thrift::transport::TWin32PipeClient>(kEventsPipe), processor);
                loop.Start();
                WaitForReceiver(sender, 1);
                plain.push_back(Burst(sender, seenPlain, events));
                loop.Stop();
            }
        }
    }
    // Events divided by milliseconds is thousands per second: 100000 in 500 ms prints 200 k/s.
    // With 400 ms for the counting handler the ratio is 0.80.
    const double modelMs = Median(model), plainMs = Median(plain);
    std::printf("%ld events on %d applications: model %.0f ms (%.0f k/s), counting handler %.0f ms (%.0f k/s), "
                "ratio %.2f (goal >= 0.8)\n",
        events, kApplications, modelMs, events / modelMs, plainMs, events / plainMs, plainMs / modelMs);

    // --- reload ---------------------------------------------------------------
    Contract::RpcServer server(kServicePipe,
        std::make_shared<Contract::ContractProcessorFactory<FireWallRpcProcessor, FireWallRpcIf>>(
            std::make_shared<Service>()));
    server.Start();
    std::vector<double> reload, raw;
    {
        NoCore core;
        NoAlerts alerts;
        Gui::CFirewallRuleHandler rules(core, nullptr, alerts);
        Gui::FirewallPipes pipes {kServicePipe, "bench-fwcb-none", {}};
        Gui::CFirewallRpcProxy proxy(std::make_shared<FireWallEventsNull>(), pipes);
        rules.AttachService(proxy, [&] { return proxy.IsConnected(); });
        FireWallRpcClient client(Contract::OpenPipeProtocol(kServicePipe));
        for (int round = 0; round < rounds; ++round) {
            // No events pipe here: the connection is made for the calls alone.
            proxy.Disconnect();
            Contract::OnewayBroadcaster idle("bench-fwcb-none");
            idle.Start();
            // Connecting is done before the clock starts, so only the reload is timed.
            proxy.TryConnect();
            auto start = Clock::now();
            rules.ReloadApplications();
            reload.push_back(Ms(Clock::now() - start));
            // A wrong count is reported on stderr but does not stop the run, and the round's time
            // stays in the median.
            if (rules.ApplicationCount() != kApplications)
                std::fprintf(stderr, "the model holds %zu applications\n", rules.ApplicationCount());

            // The yardstick makes 1 + 500 * (1 + 1 + 10) = 6001 round trips, one after another.
            start = Clock::now();
            std::vector<FwApplication> apps;
            std::vector<std::vector<FwRule>> appRules;
            std::vector<int32_t> ids;
            client.GetApplicationList(ids, FW_GROUP_USER, true);
            for (int32_t id : ids) {
                // The element is added first and filled in place, so no finished application or
                // rule is copied into the vector.
                apps.emplace_back();
                client.GetApplication(apps.back(), FW_GROUP_USER, id);
                appRules.emplace_back();
                const int32_t count = client.GetRulesCount(FW_GROUP_USER, id);
                for (int32_t pos = 0; pos < count; ++pos) {
                    appRules.back().emplace_back();
                    client.GetRuleByPos(appRules.back().back(), FW_GROUP_USER, id, pos);
                }
            }
            raw.push_back(Ms(Clock::now() - start));
            proxy.Disconnect();
        }
    }
    const double reloadMs = Median(reload), rawMs = Median(raw);
    std::printf("ReloadApplications of %d x %d: model %.1f ms, raw client %.1f ms, ratio %.2f (goal >= 0.9)\n",
        kApplications, kRules, reloadMs, rawMs, rawMs / reloadMs);
    // The proxy and the raw client went with the block above, so the server stops after its
    // clients are gone, and the folder is removed last.
    server.Stop();
    std::filesystem::remove_all(folder);
    return 0;
}
