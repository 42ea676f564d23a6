#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "contract/gen-cpp/AuxServiceRpc.h"
#include "engine/tests/testkit.h"
#include "ovrcorp/kernel/AuxLink.h"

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
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(sender.Pending(), 2u);

        auto service = std::make_shared<FakeAuxService>();
        using Factory = KorvelAV::Contract::ContractProcessorFactory<KorvelAV::AuxServiceRpcProcessor,
                                                                     KorvelAV::AuxServiceRpcIf>;
        KorvelAV::Contract::RpcServer server(kAuxPipeName, std::make_shared<Factory>(service));
        server.Start();
        EXPECT_EQ(service->WaitFor(2), (std::vector<std::string>{"EICAR-Test-File", "Second.Threat"}));
        for (int i = 0; i < 2000 && sender.Pending() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(sender.Pending(), 0u);
        server.Stop();
    }
    unsetenv("KORVELAV_ROOT");
}

}  // namespace
