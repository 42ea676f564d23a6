/*
 * Runs the real service program as a child process and checks it from outside: through its pipes,
 * its log, its exit code and the service manager. The fixture gives each test a temporary root
 * through KORVELAV_ROOT, which the child inherits, and prepares the settings there before the
 * child starts. A test then starts the program, waits for the events socket or for the child's
 * end, and reads the log once the child is gone. Waiting is by polling with a limit, so a service
 * that hangs fails the test instead of blocking it.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "contract/ContractProtocol.h"
#include "contract/gen-cpp/FireWallRpc.h"
#include "contract/gen-cpp/ServiceRpc.h"
#include "ovrcorp/Rpc/FwCallbackSender.h"
#include "engine/tests/testkit.h"
#include "ovrcorp/service/CoreService.h"
#include "ovrcorp/settings/Settings.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/scm/service_control.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A machine root for one service run: bases in the installed program folder, debug logging on.
class CoreServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set first, so that the calls below and the child started later work with the same root.
        setenv("KORVELAV_ROOT", root_.path().c_str(), 1);
        using Platform::Registry::Hive;
        using Platform::Registry::RegistryKey;
        ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, "Software\\Ulmara Devive"));
        ASSERT_TRUE(RegistryKey::WriteDword(Hive::LocalMachine, "Software\\Ulmara Devive", "DebugLog", 1));
        // The on-access monitor would check the opens of every other test on this machine.
        Platform::Paths::CreateFolders(Platform::Paths::ProductDataFolder(), 0750);
        // Option 15 is on by default, so "0" is a real change and is written as a row, which the
        // service loads at its start. The temporary object is gone at the end of the statement,
        // before any child runs.
        CSettings(CSettings::DefaultDatabasePath()).SetOption(15, "0");
    }
    void TearDown() override { unsetenv("KORVELAV_ROOT"); }

    // Kept out of SetUp because one test needs a root without bases.
    void MakeBases() { testkit::MakeBasesFolder(root_ / "opt/korvelav/Bases/base-1", testkit::EicarSignature()); }

    // A log that does not exist reads as no text, so a check on its lines fails rather than
    // throws.
    std::string Log(const char* name)
    {
        std::ifstream in(root_ / ("var/log/korvelav/" + std::string(name)));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string SocketPath(const char* pipe = kCorePipeName) { return root_ / ("run/korvelav/" + std::string(pipe)); }

    // The child becomes the service program in its console mode. If exec fails, _exit ends the
    // child at once with 127, without running the exit handlers and buffers copied from the test
    // program.
    pid_t StartDebug()
    {
        const pid_t pid = fork();
        if (pid == 0) {
            execl(OVRCORP_PATH, OVRCORP_PATH, "/debug", static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }

    // Waits for the child to end; its exit status, or -1 when it did not end in time.
    static int WaitExit(pid_t pid, std::chrono::seconds limit)
    {
        const auto end = Clock::now() + limit;
        int status = 0;
        while (Clock::now() < end) {
            // A child ended by a signal is given as 128 plus the signal number, as shells do:
            // SIGSEGV, 11, gives 139. It can thus not pass for a normal exit with 0.
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The second waitpid blocks until the killed child is collected, so that no zombie is left
        // behind.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }

    // False when the limit passed or the service ended first. The events pipe is the last one
    // the service opens.
    bool WaitForSocket(pid_t pid, std::chrono::seconds limit)
    {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (fs::exists(SocketPath(kFirewallEventsPipeName)))
                return true;
            // This call also collects the ended child, so after false for this reason the pid must
            // not be waited for or signalled again.
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    testkit::TempDir root_;
};

TEST_F(CoreServiceTest, DebugRunServesTheCorePipeAndStopsOnInterrupt)
{
    // Without bases the start fails, as the next test shows.
    MakeBases();
    const pid_t pid = StartDebug();
    ASSERT_TRUE(WaitForSocket(pid, std::chrono::seconds(30))) << Log("ovrcorp.log");

    // The core pipe's handler answers over the kernel.
    KorvelAV::ServiceRpcClient client(KorvelAV::Contract::OpenPipeProtocol(kCorePipeName));
    KorvelAV::TaskInfo info;
    try {
        // The root is new, so no task 1 can exist and the handler has to refuse. Its code 2 also
        // differs from the 0 that NotImplementedProcessor sends, so the answer comes from a real
        // handler.
        client.GetTaskInfo(info, 1);
        ADD_FAILURE() << "a task that was never created";
    } catch (const KorvelAV::OperationFailed& e) {
        EXPECT_EQ(e.code, 2);
    }
    EXPECT_GT(client.CreateCustomScanner({root_.path()}), 0);

    // The firewall pipe's handler answers over the same kernel (the firewall is on by default);
    // the events pipe takes an interface program.
    {
        // SetUp stored only option 15, so both firewall answers rest on the defaults set in
        // CSettings::Register.
        KorvelAV::FireWallRpcClient firewall(KorvelAV::Contract::OpenPipeProtocol(kFirewallPipeName));
        EXPECT_TRUE(firewall.IsFirewallEnabled());
        EXPECT_EQ(firewall.GetFirewallMode(), KorvelAV::FW_MODE_AUTOMATIC);
    }
    EXPECT_NO_THROW(apache::thrift::transport::TWin32PipeClient events(kFirewallEventsPipeName));

    // In console mode an interrupt has to take the same way as a stop from the service manager:
    // OnStop logs the signal and wakes Run, which takes everything down and leaves exit code 0.
    ASSERT_EQ(kill(pid, SIGINT), 0);
    EXPECT_EQ(WaitExit(pid, std::chrono::seconds(30)), 0);
    // Read only after the child has ended, so that the lines of the shutdown are in it.
    const std::string log = Log("ovrcorp.log");
    const auto started = log.find("***** Ulmara Antivirus service started *****");
    const auto stopped = log.find("***** Ulmara Antivirus service stopped *****");
    ASSERT_NE(started, std::string::npos) << log;
    ASSERT_NE(stopped, std::string::npos) << log;
    EXPECT_LT(started, stopped);
    const auto stopSignal = log.find("STOP signal received", started);
    EXPECT_NE(stopSignal, std::string::npos) << log;

    // Components come up in the kernel's order and go down in its own order after the stop.
    auto inOrder = [&log](std::size_t from, std::vector<const char*> lines) {
        std::size_t at = from;
        for (const char* line : lines) {
            // Each search starts at the previous hit, so an earlier line does not count. With the
            // log "B A" and the list A, B, A is found at 2, the search for B from there fails, and
            // B is named in the result.
            const auto next = log.find(line, at);
            if (next == std::string::npos)
                return std::string("missing or out of order: ") + line;
            at = next;
        }
        return std::string();
    };
    EXPECT_EQ(inOrder(started,
                  {"CKernel::CKernel", "CProcessAnalyser::CProcessAnalyser", "CTaskManager::CTaskManager",
                      "CEmailMonitor::CEmailMonitor", "DevNotifyWrapper::DevNotifyWrapper",
                      "CCollectionManager::CCollectionManager"}),
        "")
        << log;
    // Searching from the stop signal leaves out anything logged during start-up. The stopped line
    // comes last because Run releases the kernel before it logs that line.
    EXPECT_EQ(inOrder(stopSignal,
                  {"CCollectionManager::~CCollectionManager", "CEmailMonitor::~CEmailMonitor",
                      "CAvStatSender::~CAvStatSender", "DevNotifyWrapper::~DevNotifyWrapper", "CKernel::~CKernel",
                      "***** Ulmara Antivirus service stopped *****"}),
        "")
        << log;
    EXPECT_FALSE(fs::exists(SocketPath())) << "the socket outlived the service";
}

TEST_F(CoreServiceTest, WithoutBasesTheStartFailsLoudly)
{
    const pid_t pid = StartDebug();
    // A failed exec (127) or a timeout (-1) would be non-zero too; the log lines below show that
    // the start failed for the expected reason.
    EXPECT_NE(WaitExit(pid, std::chrono::seconds(30)), 0);
    const std::string log = Log("ovrcorp.log");
    EXPECT_NE(log.find("FATAL"), std::string::npos) << log;
    EXPECT_NE(log.find("Error: No core can be loaded"), std::string::npos) << log;
}

TEST_F(CoreServiceTest, InstallStartStopUninstallThroughTheServiceManager)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the service database is root's";
    MakeBases();
    // Runs the program once with one switch and waits for it, so each step is complete before the
    // next begins.
    auto run = [](const char* sw) {
        const pid_t pid = fork();
        if (pid == 0) {
            execl(OVRCORP_PATH, OVRCORP_PATH, sw, static_cast<char*>(nullptr));
            _exit(127);
        }
        return WaitExit(pid, std::chrono::seconds(60));
    };
    ASSERT_EQ(run("/install"), 0);
    // /install turns on the diversion of the machine's connections; a test must never divert
    // the host's traffic (nor that of the tests running beside it).
    ASSERT_TRUE(Platform::Registry::RegistryKey::DeleteValue(
        Platform::Registry::Hive::LocalMachine, "Software\\Ulmara Devive", "DivertTraffic"));
    ASSERT_EQ(run("/start"), 0);
    Platform::Scm::ServiceStatusProcess status {};
    // The state is read as soon as "/start" has ended, without polling, so the switch must not
    // return before the service reports running.
    ASSERT_EQ(Platform::Scm::QueryServiceStatus(kCoreServiceName, &status), 0u);
    EXPECT_EQ(status.currentState, Platform::Scm::kServiceRunning);
    EXPECT_TRUE(fs::exists(SocketPath()));
    EXPECT_EQ(run("/stop"), 0);
    ASSERT_EQ(Platform::Scm::QueryServiceStatus(kCoreServiceName, &status), 0u);
    EXPECT_EQ(status.currentState, Platform::Scm::kServiceStopped);
    EXPECT_EQ(run("/uninstall"), 0);
}

}  // namespace
