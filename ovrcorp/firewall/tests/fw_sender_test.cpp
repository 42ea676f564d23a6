/*
 * Runs the callback sender against a real pipe client in the same process and checks what comes
 * out at the far end. Signals raised on the firewall manager and the web filter go through the
 * connected sender into the pipe, where an incoming-call loop passes them to a recorder that keeps
 * each one as a short string. The order matters: the sender is connected to the emitters and
 * started, the loop is started, and the tests wait for one connection before they emit what they
 * expect to see.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "contract/ContractProcessor.h"
#include "contract/EventChannel.h"
#include "contract/gen-cpp/FireWallEvents.h"
#include "common/testing/testkit.h"
#include "engine/tests/testkit.h"
#include "ovrcorp/firewall/FirewallManager.h"
#include "ovrcorp/Rpc/FwCallbackSender.h"
#include "ovrcorp/webfilter/WebFilter.h"

namespace {

// The interface program's side of the events pipe, recording what arrives.
class Recorder : public KorvelAV::FireWallEventsNull {
public:
    void FirewallEnabled(const bool enabled) override { Add(std::string("enabled:") + (enabled ? "1" : "0")); }
    void RuleAdded(const KorvelAV::FwGroup group, const int32_t appId, const KorvelAV::FwRule& rule) override
    {
        // The group is written as its number, so group 1, application 4, rule 9 and ports "53"
        // become "rule:1:4:9:53".
        Add("rule:" + std::to_string(group) + ":" + std::to_string(appId) + ":" + std::to_string(rule.id) + ":"
            + rule.ports);
    }
    void WfRuleDeleted(const int32_t id) override { Add("wfdel:" + std::to_string(id)); }
    void GroupReloaded(const KorvelAV::FwGroup group) override { Add("reloaded:" + std::to_string(group)); }

    // Returns once at least n events are stored, or false after 20 seconds. The count is a
    // minimum, so surplus events show up only when the full list is compared afterwards.
    bool WaitFor(std::size_t n)
    {
        std::unique_lock g(m_);
        return cv_.wait_for(g, std::chrono::seconds(20), [&] { return events_.size() >= n; });
    }
    // Returns a copy made under the lock, because events may still be arriving while the caller
    // compares.
    std::vector<std::string> Events()
    {
        std::lock_guard g(m_);
        return events_;
    }

private:
    void Add(std::string e)
    {
        std::lock_guard g(m_);
        events_.push_back(std::move(e));
        cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> events_;
};

TEST(FwCallbackSender, ChangesReachAConnectedInterfaceProgramInOrder)
{
    testkit::TempDir root;
    setenv("KORVELAV_ROOT", root.path().c_str(), 1);
    Firewall::CFirewallManager firewall("", nullptr);
    WebFilter::CWebFilter webFilter("");
    CFwCallbackSender sender;
    sender.Connect(firewall, webFilter);

    // Were this one queued or replayed, "enabled:1" would stand first in the recorded list and the
    // comparison below would fail.
    firewall.EnableFirewall(true);  // before the start: not sent
    sender.Start();

    auto recorder = std::make_shared<Recorder>();
    auto pipe = std::make_shared<apache::thrift::transport::TWin32PipeClient>(kFirewallEventsPipeName);
    KorvelAV::Contract::IncomingCallLoop loop(pipe,
        std::make_shared<KorvelAV::Contract::ContractProcessor<KorvelAV::FireWallEventsProcessor>>(
            std::nullopt, recorder));
    loop.Start();
    // The client is counted some time after the loop starts, so the test polls for it. An event
    // emitted earlier could miss the recorder.
    ASSERT_TRUE(korvelav::testing::Eventually([&] { return sender.ConnectionCount() == 1; }));

    Firewall::Rule rule;
    rule.id = 9;
    ASSERT_TRUE(Firewall::ParsePortFilter("53", rule.ports));
    firewall.EnableFirewall(false);
    firewall.RuleAdded(4, rule);
    webFilter.RuleDeleted(12);
    firewall.GroupReloaded(Firewall::RuleGroup::System);  // as a reload of the system rules file emits it
    ASSERT_TRUE(recorder->WaitFor(4));
    // The firewall and web filter events must arrive interleaved just as they were emitted, so one
    // list is compared instead of one per source.
    EXPECT_EQ(recorder->Events(), (std::vector<std::string> {"enabled:0", "rule:1:4:9:53", "wfdel:12", "reloaded:0"}));
    loop.Stop();
    unsetenv("KORVELAV_ROOT");
}

// A value the contract cannot carry raises in the emitter's own signal call and sends nothing;
// the events after it still flow.
TEST(FwCallbackSender, RefusedValuesRaiseOnTheEmittersThreadAndQueueNothing)
{
    testkit::TempDir root;
    setenv("KORVELAV_ROOT", root.path().c_str(), 1);
    Firewall::CFirewallManager firewall("", nullptr);
    WebFilter::CWebFilter webFilter("");
    CFwCallbackSender sender;
    sender.Connect(firewall, webFilter);
    sender.Start();

    auto recorder = std::make_shared<Recorder>();
    auto pipe = std::make_shared<apache::thrift::transport::TWin32PipeClient>(kFirewallEventsPipeName);
    KorvelAV::Contract::IncomingCallLoop loop(pipe,
        std::make_shared<KorvelAV::Contract::ContractProcessor<KorvelAV::FireWallEventsProcessor>>(
            std::nullopt, recorder));
    loop.Start();
    ASSERT_TRUE(korvelav::testing::Eventually([&] { return sender.ConnectionCount() == 1; }));

    // The casts build enum values that the contract refuses. The objects live outside the table
    // because its lambdas capture them by reference.
    Firewall::Rule badDirection;
    badDirection.direction = static_cast<Firewall::Direction>(0);
    Firewall::Application badMode;
    badMode.mode = static_cast<Firewall::ApplicationMode>(9);
    const WebFilter::WfRule badCategory {3, "example.org", static_cast<WebFilter::Category>(3)};
    // One refused call: the label for failure messages, the signal to emit, and the exact
    // description the exception must carry.
    struct Case {
        const char* what;
        std::function<void()> emit;
        const char* refusal;
    };
    const Case cases[] = {
        {"rule added with direction 0", [&] { firewall.RuleAdded(1, badDirection); }, "Invalid direction"},
        {"rule updated in group 2",
            [&] { firewall.RuleUpdated(static_cast<Firewall::RuleGroup>(2), 1, Firewall::Rule {}); },
            "Invalid rule group"},
        {"application added in mode 9", [&] { firewall.ApplicationAdded(badMode, true); }, "Invalid application mode"},
        {"application updated in mode 9", [&] { firewall.ApplicationUpdated(badMode); }, "Invalid application mode"},
        {"group 5 reloaded", [&] { firewall.GroupReloaded(static_cast<Firewall::RuleGroup>(5)); },
            "Invalid rule group"},
        {"web rule of category 3 added", [&] { webFilter.RuleAdded(badCategory); }, "Invalid WebFilter rule category"},
        {"web rule of category 3 updated", [&] { webFilter.RuleUpdated(badCategory); },
            "Invalid WebFilter rule category"},
    };
    // A call that returns normally is recorded as a failure and the loop goes on, so one run
    // reports each case that was not refused.
    for (const Case& c : cases) {
        try {
            c.emit();
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const KorvelAV::OperationFailed& e) {
            EXPECT_EQ(e.code, 2) << c.what;
            EXPECT_EQ(e.description, c.refusal) << c.what;
        }
    }
    // A valid event serves as the end marker. Delivery keeps the order, so anything queued by the
    // seven refused calls would arrive before "wfdel:5" and appear in the list.
    webFilter.RuleDeleted(5);
    ASSERT_TRUE(recorder->WaitFor(1));
    EXPECT_EQ(recorder->Events(), std::vector<std::string> {"wfdel:5"}) << "a refused event was sent";
    loop.Stop();
    unsetenv("KORVELAV_ROOT");
}

}  // namespace
