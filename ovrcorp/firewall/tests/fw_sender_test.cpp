#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "contract/ContractProcessor.h"
#include "contract/EventChannel.h"
#include "contract/gen-cpp/FireWallEvents.h"
#include "engine/tests/testkit.h"
#include "ovrcorp/firewall/FirewallManager.h"
#include "ovrcorp/firewall/FwCallbackSender.h"
#include "ovrcorp/webfilter/WebFilter.h"

namespace {

// The interface program's side of the events pipe, recording what arrives.
class Recorder : public KorvelAV::FireWallEventsNull {
public:
    void FirewallEnabled(const bool enabled) override { Add(std::string("enabled:") + (enabled ? "1" : "0")); }
    void RuleAdded(const KorvelAV::FwGroup group, const int32_t appId, const KorvelAV::FwRule& rule) override
    {
        Add("rule:" + std::to_string(group) + ":" + std::to_string(appId) + ":" + std::to_string(rule.id) + ":" +
            rule.ports);
    }
    void WfRuleDeleted(const int32_t id) override { Add("wfdel:" + std::to_string(id)); }

    bool WaitFor(std::size_t n)
    {
        std::unique_lock g(m_);
        return cv_.wait_for(g, std::chrono::seconds(20), [&] { return events_.size() >= n; });
    }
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

    firewall.EnableFirewall(true);  // before the start: not sent
    sender.Start();

    auto recorder = std::make_shared<Recorder>();
    auto pipe = std::make_shared<apache::thrift::transport::TWin32PipeClient>(kFirewallEventsPipeName);
    KorvelAV::Contract::IncomingCallLoop loop(
        pipe, std::make_shared<KorvelAV::Contract::ContractProcessor<KorvelAV::FireWallEventsProcessor>>(std::nullopt,
                                                                                                       recorder));
    loop.Start();
    for (int i = 0; i < 2000 && sender.ConnectionCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(sender.ConnectionCount(), 1u);

    Firewall::Rule rule;
    rule.id = 9;
    ASSERT_TRUE(Firewall::ParsePortFilter("53", rule.ports));
    firewall.EnableFirewall(false);
    firewall.RuleAdded(4, rule);
    webFilter.RuleDeleted(12);
    ASSERT_TRUE(recorder->WaitFor(3));
    EXPECT_EQ(recorder->Events(), (std::vector<std::string>{"enabled:0", "rule:1:4:9:53", "wfdel:12"}));
    loop.Stop();
    unsetenv("KORVELAV_ROOT");
}

}  // namespace
