// The whole on-access road on fanotify with the real engine, as root in a private mount
// namespace on a private tmpfs: open, execute, registered threads, our own opens, stop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>

#include "engine/tests/testkit.h"
#include "ovrcorp/FileMonitor/FMonitor.h"
#include "ovrcorp/FileMonitor/tests/TestKit.h"
#include "ovrcorp/avcore/AvCore.h"
#include "ovrcorp/settings/Settings.h"
#include "platform/qsc/qsc.h"
#include "platform/qsc/qsc_sim.h"
#include "platform/qsc/tests/private_tmpfs.h"

namespace {

using namespace fmtest;
using qsc_test::PrivateTmpfs;
using qsc_test::SpawnOpener;
using qsc_test::WaitChild;

// Set up during static initialisation, before main and so before any test starts a thread. On
// Linux a mount namespace belongs to the thread that enters it and is inherited by the threads it
// creates later.
const bool kNamespaceEntered = PrivateTmpfs::Get().ready;

// Runs the monitor with the real driver and engine. Each test works in a folder of its own on the
// private mount and observes the result through child processes, because opens by this process are
// not held.
class OnAccessRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip leaves SetUp at once, so the members stay null. TearDown still runs, and
        // resetting null pointers does nothing.
        if (!kNamespaceEntered)
            GTEST_SKIP() << PrivateTmpfs::Get().reason;
        QscSim::Enable(false);
        QscLib_SetMountPoints({PrivateTmpfs::Get().dir});
        // Named after the test, so blocked paths and reports of one test cannot be mistaken for
        // those of another.
        dir_ = PrivateTmpfs::Get().dir + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(dir_);
        // The bases live outside the watched mount.
        bases_ = std::make_unique<testkit::TempDir>();
        testkit::MakeBasesFolder(bases_->path() + "/base-1", testkit::EicarSignature());
        engine_ = std::make_shared<AvCore::CAvCore>(bases_->path() + "/base-1", 0, true);
    }

    void TearDown() override
    {
        // The monitor goes before the engine it scans with.
        monitor_.reset();
        engine_.reset();
    }

    // A monitor with the given default action, started and connected.
    void StartMonitor(int32_t defaultAction)
    {
        settings_ = std::make_shared<CSettings>(std::shared_ptr<Settings::ISettingsStorage>());
        settings_->SetInt(Settings::FileMonitorDefaultAction, defaultAction);
        // As the kernel builds it: the memory rescanner comes with it.
        monitor_ = std::make_unique<CFMonitor>(engine_, nullptr, settings_, nullptr, nullptr);
        // The monitor sees the whole machine: only the opens of this test's folder are its own.
        monitor_->ThreatDetected.connect([this](const AvCore::Threat& threat) {
            // A test for a prefix: rfind with position 0 can match only at the start. The slash
            // keeps out folders whose names merely begin with this one's.
            if (threat.path.rfind(dir_ + "/", 0) != 0)
                return;
            std::lock_guard lock(mutex_);
            detected_.push_back(threat.path);
        });
        std::atomic<bool> started {false};
        monitor_->Started.connect([&] { started = true; });
        monitor_->Start();
        ASSERT_TRUE(Eventually([&] { return started.load(); }, 5s)) << "the monitor did not start";
    }

    std::string Write(const std::string& name, const std::string& content, mode_t mode = 0644)
    {
        std::string path = dir_ + "/" + name;
        testkit::WriteFile(path, content, mode);
        return path;
    }

    std::vector<std::string> Detected()
    {
        std::lock_guard lock(mutex_);
        return detected_;
    }

    std::string dir_;
    std::unique_ptr<testkit::TempDir> bases_;
    std::shared_ptr<AvCore::CAvCore> engine_;
    std::shared_ptr<CSettings> settings_;
    std::unique_ptr<CFMonitor> monitor_;
    std::mutex mutex_;
    std::vector<std::string> detected_;
};

TEST_F(OnAccessRoot, InfectedOpenFailsAndIsReportedOnceCleanOpens)
{
    StartMonitor(0);
    std::string eicar = Write("eicar.com", testkit::Eicar());
    std::string clean = Write("notes.txt", "nothing to see");
    EXPECT_EQ(WaitChild(SpawnOpener(eicar)), EPERM);
    EXPECT_EQ(WaitChild(SpawnOpener(clean)), 0);
    // The second open is denied again but must not add a second report, so Detected holds a single
    // entry at the end. The pause below gives a repeated report time to arrive.
    EXPECT_EQ(WaitChild(SpawnOpener(eicar)), EPERM) << "an infected file stays blocked";
    ASSERT_TRUE(Eventually([&] { return !Detected().empty(); }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Detected(), std::vector<std::string> {eicar});
}

TEST_F(OnAccessRoot, ArchiveHoldingAThreatIsDenied)
{
    StartMonitor(0);
    std::string archive = dir_ + "/bundle.zip";
    // Only the second member is infected, so the scan has to look past the first one to deny the
    // archive.
    testkit::MakeZip(archive, {{"docs/readme.txt", "hello"}, {"tools/eicar.com", testkit::Eicar()}});
    EXPECT_EQ(WaitChild(SpawnOpener(archive)), EPERM);
    ASSERT_TRUE(Eventually([&] { return !Detected().empty(); }));
}

TEST_F(OnAccessRoot, ExecutingAnInfectedFileIsDenied)
{
    StartMonitor(0);
    // A valid script with the test signature in a comment line: it could run if it were let
    // through. The mode 0755 matters, because without execute permission the start would fail for
    // another reason.
    std::string tool = Write("tool", "#!/bin/sh\n# " + testkit::Eicar() + "\nexit 0\n", 0755);
    std::string script = Write("ok.sh", "#!/bin/sh\nexit 0\n", 0755);
    EXPECT_EQ(WaitChild(SpawnOpener(tool, true)), EPERM);
    EXPECT_EQ(WaitChild(SpawnOpener(script, true)), 0);
}

TEST_F(OnAccessRoot, DeletingDefaultActionRemovesTheFileAndReleasesIt)
{
    StartMonitor(2);
    std::string eicar = Write("gone.com", testkit::Eicar());
    EXPECT_EQ(WaitChild(SpawnOpener(eicar)), EPERM);
    // The deletion follows the denied open on the monitor's side, so it has to be waited for
    // before a new file is written to the same path.
    ASSERT_TRUE(Eventually([&] { return !std::filesystem::exists(eicar); })) << "the file was not deleted";
    // A new file at the same place is checked again, not denied as the old one was.
    Write("gone.com", "replaced by a clean file");
    EXPECT_EQ(WaitChild(SpawnOpener(eicar)), 0);
}

TEST_F(OnAccessRoot, RegisteredThreadOpensAnInfectedFileUnchecked)
{
    StartMonitor(0);
    std::string eicar = Write("eicar.com", testkit::Eicar());
    int go[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    // The child waits for a byte on the pipe before it opens the file. Its id is known only after
    // it has been created, and it must be registered before the open; the id of a process is also
    // that of its main thread, so the pid fits AddSkipThread.
    pid_t child = SpawnOpener(eicar, false, go[0]);
    ASSERT_TRUE(monitor_->AddSkipThread(child));
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    EXPECT_EQ(WaitChild(child), 0);
    // The file was not merely allowed but left unchecked, so no detection is reported either.
    EXPECT_TRUE(Detected().empty());
    ::close(go[0]);
    ::close(go[1]);
}

TEST_F(OnAccessRoot, ServiceOwnOpensNeverWait)
{
    StartMonitor(0);
    std::string eicar = Write("eicar.com", testkit::Eicar());
    // The child's denial shows that the file is blocked at this point.
    EXPECT_EQ(WaitChild(SpawnOpener(eicar)), EPERM);
    // The service reads the file it holds blocked, e.g. to quarantine it.
    int fd = ::open(eicar.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    ::close(fd);
}

TEST_F(OnAccessRoot, StoppingReleasesEveryWaitingOpener)
{
    // Scans that do not end until the test says so keep every worker busy.
    auto script = std::make_shared<Script>();
    // The scans are held before the monitor exists, so none can slip through.
    script->CloseGate();
    settings_ = std::make_shared<CSettings>(std::shared_ptr<Settings::ISettingsStorage>());
    monitor_ = std::make_unique<CFMonitor>(Factory(script), nullptr, settings_, nullptr, nullptr, nullptr);
    std::atomic<bool> started {false}, stopped {false};
    monitor_->Started.connect([&] { started = true; });
    monitor_->Stopped.connect([&] { stopped = true; });
    monitor_->Start();
    ASSERT_TRUE(Eventually([&] { return started.load(); }, 5s));

    std::vector<pid_t> openers;
    for (int i = 0; i < 6; ++i)
        openers.push_back(SpawnOpener(Write("f" + std::to_string(i), "data")));
    // Six openers against four held scans: the other two may still be waiting for a worker. The
    // stop has to let go of both kinds.
    ASSERT_TRUE(script->WaitForWaiting(4, 5s)) << "the workers did not get the requests";
    // Has to return while the scans are still held, since the gate opens only further down.
    monitor_->Stop();
    // Checked before the gate is opened, so the openers can only have been released by the stop
    // and not by a finished scan. The result 0 means that the open succeeded.
    for (pid_t pid : openers)
        EXPECT_EQ(WaitChild(pid, 5s), 0) << "an opener still waits after the stop";
    script->OpenGate();
    // The Stopped signal is awaited only after the gate is open, when the held workers are able to
    // finish.
    ASSERT_TRUE(Eventually([&] { return stopped.load(); }, 5s));
    // Nothing watches the mount any more.
    std::string eicar = Write("after.com", testkit::Eicar());
    // Even an infected file opens now.
    EXPECT_EQ(WaitChild(SpawnOpener(eicar)), 0);
}

}  // namespace
