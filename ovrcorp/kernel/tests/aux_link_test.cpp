/*
 * Runs the statistics sender against a real RPC server in the same process, with fake services
 * behind it. One test starts the service late and expects the queued names to arrive in order; the
 * other blocks the service inside a call and expects the sender to be destroyed without waiting
 * for it. Each fake shares its state between the server's threads and the test through a mutex and
 * a condition variable.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "contract/gen-cpp/AuxServiceRpc.h"
#include "engine/tests/testkit.h"
#include "ovrcorp/kernel/AuxLink.h"
#include "common/testing/testkit.h"

namespace {

// The auxiliary service's side: records the names it is given.
class FakeAuxService : public KorvelAV::AuxServiceRpcNull {
public:
    void AddVirusStat(const std::string& name) override
    {
        std::lock_guard g(m_);
        names_.push_back(name);
        cv_.notify_all();
    }
    std::vector<std::string> WaitFor(std::size_t n)
    {
        // On a timeout the names received so far are returned, so the comparison fails and shows
        // them instead of hanging.
        std::unique_lock g(m_);
        cv_.wait_for(g, std::chrono::seconds(20), [&] { return names_.size() >= n; });
        return names_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> names_;
};

TEST(AuxLink, NamesQueuedWhileTheAuxiliaryServiceIsDownArriveInOrderOnceItRuns)
{
    testkit::TempDir root;
    setenv("KORVELAV_ROOT", root.path().c_str(), 1);
    {
        CAvStatSender sender(AuxServiceConnector(), {std::chrono::milliseconds(10), std::chrono::milliseconds(50)});
        sender.Enqueue("EICAR-Test-File");
        sender.Enqueue("Second.Threat");
        // Longer than both delays given to the sender, so it has had time to try without a server;
        // the names must still be queued.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(sender.Pending(), 2u);

        auto service = std::make_shared<FakeAuxService>();
        using Factory
            = KorvelAV::Contract::ContractProcessorFactory<KorvelAV::AuxServiceRpcProcessor, KorvelAV::AuxServiceRpcIf>;
        KorvelAV::Contract::RpcServer server(kAuxPipeName, std::make_shared<Factory>(service));
        server.Start();
        EXPECT_EQ(service->WaitFor(2), (std::vector<std::string> {"EICAR-Test-File", "Second.Threat"}));
        // The fake wakes the test from inside the call, before the reply has reached the sender,
        // so the last name may still count as pending for a moment.
        korvelav::testing::Eventually([&] { return !(sender.Pending() > 0); });
        EXPECT_EQ(sender.Pending(), 0u);
        server.Stop();
    }
    unsetenv("KORVELAV_ROOT");
}

// An auxiliary service that takes the call and never answers.
class StuckAuxService : public KorvelAV::AuxServiceRpcNull {
public:
    void AddVirusStat(const std::string&) override
    {
        std::unique_lock g(m_);
        entered_ = true;
        cv_.notify_all();
        // Has no time limit on purpose: the call stays open until Release, however long the sender
        // takes to go.
        cv_.wait(g, [&] { return released_; });
    }
    bool WaitEntered()
    {
        std::unique_lock g(m_);
        return cv_.wait_for(g, std::chrono::seconds(20), [&] { return entered_; });
    }
    void Release()
    {
        std::lock_guard g(m_);
        released_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool entered_ = false;
    bool released_ = false;
};

TEST(AuxLink, StopDoesNotWaitForAnAuxiliaryServiceThatNeverAnswers)
{
    testkit::TempDir root;
    setenv("KORVELAV_ROOT", root.path().c_str(), 1);
    auto service = std::make_shared<StuckAuxService>();
    using Factory
        = KorvelAV::Contract::ContractProcessorFactory<KorvelAV::AuxServiceRpcProcessor, KorvelAV::AuxServiceRpcIf>;
    KorvelAV::Contract::RpcServer server(kAuxPipeName, std::make_shared<Factory>(service));
    server.Start();
    {
        auto sender = std::make_unique<CAvStatSender>(AuxServiceConnector());
        sender->Enqueue("EICAR-Test-File");
        // Makes sure the call is under way; otherwise the sender might be destroyed while idle and
        // the test would prove nothing.
        ASSERT_TRUE(service->WaitEntered());
        const auto start = std::chrono::steady_clock::now();
        sender.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    // Must come before Stop, because the server's handler is still blocked in AddVirusStat and
    // returns only when released.
    service->Release();
    server.Stop();
    unsetenv("KORVELAV_ROOT");
}

}  // namespace
