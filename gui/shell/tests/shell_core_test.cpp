// The scan request queue, the option mirror and the bases version against the real core
// service, run with /debug in a temporary machine root.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "common/testing/testkit.h"
#include "engine/tests/testkit.h"
#include "gui/shell/OptionMirror.h"
#include "gui/shell/ScanRequestQueue.h"
#include "gui/shell/Utilities.h"
#include "ovrcorp/settings/Settings.h"

namespace {

using namespace KorvelAV;
using namespace KorvelAV::Shell;
using korvelav::testing::Eventually;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ShellCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testkit::MakeBasesFolder(root_.path() / "opt/korvelav/Bases/base-1", testkit::EicarSignature());
        // The on-access monitor would check the opens of every other test on this machine.
        fs::create_directories(root_.data());
        CSettings(CSettings::DefaultDatabasePath()).SetOption(15, "0");
        pid_ = fork();
        if (pid_ == 0) {
            execl(OVRCORP_PATH, OVRCORP_PATH, "/debug", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid_, 0);
        ASSERT_TRUE(Eventually(
            [&] {
                proxy_.TryConnect();
                return proxy_.IsConnected() || Ended();
            },
            90s, 20ms));
        ASSERT_TRUE(proxy_.IsConnected()) << "the service ended: " << Log();
    }
    void TearDown() override
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGINT);
        if (!Eventually([&] { return Ended(); }, 60s, 10ms)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Ended() { return waitpid(pid_, &status_, WNOHANG) == pid_; }
    std::string Log() const { return testkit::ReadFile((root_.logs() / "ovrcorp.log").string()); }

    korvelav::testing::TempRoot root_ {"ksr"};
    Gui::CRpcProxy proxy_;
    pid_t pid_ = 0;
    int status_ = 0;
};

TEST_F(ShellCoreTest, APushedCustomScanStartsATaskThatFindsTheTestFile)
{
    const fs::path folder = root_.path() / "scan";
    fs::create_directories(folder / "deep");
    testkit::WriteFile((folder / "deep/eicar.com").string(), testkit::Eicar());
    testkit::WriteFile((folder / "clean.txt").string(), "nothing here\n");

    CScanRequestQueue queue(proxy_);
    const std::vector<std::string> paths {folder.string()};
    queue.Push(kCustomScan, &paths);
    CScanRequest request;
    ASSERT_TRUE(queue.Pop(request));
    const std::int64_t task = queue.Execute(request);
    ASSERT_GT(task, 0) << Log();
    EXPECT_EQ(queue.GetCurrentTask(), task);
    ASSERT_TRUE(Eventually([&] { return !queue.IsCurrentRunning(); }, 60s, 10ms)) << "the task did not end";

    CollectionDelta delta;
    proxy_.GetCollectionDelta(delta, task, 0);
    ASSERT_EQ(delta.changeList.size(), 1u) << Log();
    ThreatEntry entry;
    proxy_.GetThreatEntry(entry, task, delta.changeList.begin()->first);
    EXPECT_EQ(entry.path, (folder / "deep/eicar.com").string());
    EXPECT_EQ(entry.name, "EICAR-Test-File");
}

TEST_F(ShellCoreTest, TheOptionMirrorAndTheBasesVersionReadTheRealService)
{
    COptionMirror mirror(proxy_);
    ASSERT_TRUE(mirror.Refresh());
    EXPECT_FALSE(mirror.items.empty());
    EXPECT_EQ(mirror.Value(static_cast<OptionID>(15)), "0");
    EXPECT_EQ(mirror.Value(static_cast<OptionID>(15)), GetOptionString(proxy_, static_cast<OptionID>(15)));
    EXPECT_FALSE(GetBasesVersionInfo(proxy_).empty());
}

}  // namespace
