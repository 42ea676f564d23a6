// The rescanner over the real engine module, on a child process whose program carries EICAR.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "engine/tests/testkit.h"
#include "ovrcorp/MemRescanner/MemRescanner.h"
#include "ovrcorp/avcore/AvCore.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TEST(RescannerWithEngine, ReportsChildWhoseProgramCarriesEicar)
{
    testkit::TempDir root;
    ::setenv("KORVELAV_ROOT", root.path().c_str(), 1);
    const std::string bases = root / "bases";
    testkit::MakeBasesFolder(bases, testkit::EicarSignature());

    const std::string image = root / "eicar-sleep";
    testkit::WriteFile(image, testkit::ReadFile("/bin/sleep") + testkit::Eicar(), 0755);
    std::string imagePath = image;
    char* argv[] = {imagePath.data(), const_cast<char*>("30"), nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, imagePath.c_str(), nullptr, nullptr, argv, environ), 0);

    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    std::mutex lock;
    std::vector<AvCore::Threat> threats;
    {
        auto engine = std::make_shared<AvCore::CAvCore>(bases, 0, true);
        // Only this process and the child are walked: every other program of a busy machine
        // would be read in full by the engine, which takes its time.
        MemRescan::ProcessSource source;
        source.list = [child] {
            std::vector<platform::proc::ProcessKey> ours;
            for (const auto& key : platform::proc::ListProcesses())
                if (key.pid == child || key.pid == ::getpid())
                    ours.push_back(key);
            return ours;
        };
        CMemRescanner rescanner(MemRescan::EngineScanners(engine, AvCore::kEngineMaskAll), nullptr, 20ms, source);
        rescanner.ThreatFound.connect([&](const AvCore::Threat& t) {
            std::lock_guard guard(lock);
            threats.push_back(t);
        });
        rescanner.Start();
        for (int i = 0; i < 6000; ++i) {
            {
                std::lock_guard guard(lock);
                if (std::any_of(
                        threats.begin(), threats.end(), [&](const AvCore::Threat& t) { return t.path == imagePath; }))
                    break;
            }
            std::this_thread::sleep_for(10ms);
        }
        rescanner.Stop(true);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(::chdir(cwd), 0);
    ::unsetenv("KORVELAV_ROOT");

    // Other programs on the machine may carry test files too: look for the child's program.
    auto found
        = std::find_if(threats.begin(), threats.end(), [&](const AvCore::Threat& t) { return t.path == imagePath; });
    ASSERT_NE(found, threats.end()) << "the child's program was reported";
    EXPECT_EQ(found->name, "EICAR-Test-File");
    EXPECT_EQ(found->type, AvCore::OBJECT_FILE);
}

}  // namespace
