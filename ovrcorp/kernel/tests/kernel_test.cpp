#include <gtest/gtest.h>

#include <filesystem>

#include "engine/tests/testkit.h"
#include "ovrcorp/kernel/Kernel.h"
#include "platform/paths/paths.h"

namespace {

// A kernel over a temporary machine root with bases that know EICAR; on-access checks off, so
// the kernel never watches this machine's files.
class KernelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("KORVELAV_ROOT", root_.path().c_str(), 1);
        testkit::MakeBasesFolder(root_ / "opt/korvelav/Bases/base-1", testkit::EicarSignature());
        Platform::Paths::CreateFolders(Platform::Paths::ProductDataFolder(), 0750);
        CSettings(CSettings::DefaultDatabasePath()).SetOption(15, "0");
    }
    void TearDown() override { unsetenv("KORVELAV_ROOT"); }

    KernelEnvironment Environment()
    {
        KernelEnvironment env;
        env.auxConnector = []() -> std::unique_ptr<IAuxStatLink> { throw std::runtime_error("no auxiliary service"); };
        return env;
    }

    testkit::TempDir root_;
};

TEST_F(KernelTest, ScanFindsThreatsAndTheirNamesReachEveryListener)
{
    auto kernel = std::make_unique<CKernel>(KernelPaths::Machine(), Environment());
    testkit::WriteFile(root_ / "scan/eicar.com", testkit::Eicar());
    testkit::WriteFile(root_ / "scan/clean.txt", "clean");

    auto wrapper = kernel->taskFactory->CreateCustomScanner({root_ / "scan"}, 0);
    const int64_t id = kernel->taskManager->AddTask(wrapper);
    wrapper->Start();
    for (int i = 0; i < 5000 && wrapper->GetTask(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    EXPECT_EQ(wrapper->GetThreatsCount(), 1);
    KorvelAV::CollectionDelta delta;
    ASSERT_TRUE(kernel->collections->GetCollectionDelta(delta, id, 0));
    EXPECT_EQ(delta.changeList.size(), 1u);
    for (int i = 0; i < 2000 && kernel->statSender->Pending() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(kernel->statSender->Pending(), 1u) << "the name waits for the auxiliary service";
    EXPECT_EQ(kernel->statistics->GetItem(KorvelAV::STAT_TASKS_CREATED), 1);
}

TEST_F(KernelTest, TearDownWhileAScanRunsStopsTheScanFirst)
{
    // Enough files that the scan is still running when the kernel goes.
    for (int i = 0; i < 2000; ++i)
        testkit::WriteFile(root_ / ("tree/d" + std::to_string(i % 20) + "/f" + std::to_string(i)), std::string(4096, 'x'));
    auto kernel = std::make_unique<CKernel>(KernelPaths::Machine(), Environment());
    auto wrapper = kernel->taskFactory->CreateCustomScanner({root_ / "tree"}, 0);
    kernel->taskManager->AddTask(wrapper);
    wrapper->Start();
    kernel.reset();

    KorvelAV::TaskInfo info;
    wrapper->GetTaskInfo(info);
    EXPECT_EQ(info.state, 0);
    EXPECT_NE(info.result, 0) << "the task had ended before the kernel was gone";
}

}  // namespace
