// Service control against the service-control layer under a temporary root, with a small test
// service program.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/testing/testkit.h"
#include "gui/shell/Folders.h"
#include "gui/shell/ServiceControl.h"
#include "platform/scm/service_control.h"

namespace {

using namespace KorvelAV::Shell;
namespace Scm = Platform::Scm;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Virtual time: a wait of the start advances it at once, after the service has had the chance
// to report what it reports first.
class VirtualClock : public ServiceWaitClock {
public:
    explicit VirtualClock(std::string service) : service_(std::move(service)) { }
    std::chrono::steady_clock::time_point Now() override { return now_; }
    void Sleep(std::chrono::milliseconds period) override
    {
        korvelav::testing::Eventually(
            [&] {
                Scm::ServiceStatusProcess status;
                return Scm::QueryServiceStatus(service_, &status) == 0 && status.checkPoint > 0;
            },
            30s);
        now_ += period;
        slept.push_back(period.count());
    }
    std::vector<long> slept;

private:
    std::string service_;
    std::chrono::steady_clock::time_point now_ {};
};

// Captures what a start writes.
class Output {
public:
    Output() : file_(::open_memstream(&data_, &size_)) { }
    ~Output()
    {
        std::fclose(file_);
        std::free(data_);
    }
    std::FILE* File() { return file_; }
    std::string Text()
    {
        std::fflush(file_);
        return std::string(data_, size_);
    }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    std::FILE* file_;
};

class ServiceControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the service manager's database is root's";
    }
    void TearDown() override
    {
        for (const std::string& name : created_) {
            Scm::ServiceStatusProcess running;
            if (Scm::QueryServiceStatus(name, &running) != 0 || running.currentState == Scm::kServiceStopped)
                continue;
            // A service still starting takes no stop; the test's own service process is ended.
            if (running.currentState == Scm::kServiceStartPending) {
                ::kill(running.processId, SIGKILL);
            } else {
                Scm::ServiceStatus status;
                Scm::ControlService(name, Scm::kControlStop, &status);
            }
            EXPECT_TRUE(
                korvelav::testing::Eventually([&] { return GetServiceState(name) == Scm::kServiceStopped; }, 30s))
                << name << " did not stop";
        }
    }

    void Create(const std::string& name, const std::string& mode = "")
    {
        if (!mode.empty())
            std::ofstream(root_.path() / (name + ".mode")) << mode;
        Scm::ServiceConfig config;
        config.name = name;
        config.displayName = "Test " + name;
        config.binaryPath = std::string("\"") + SHELL_TEST_SERVICE + "\" " + name + " /arg";
        ASSERT_EQ(Scm::CreateService(config), 0u);
        created_.push_back(name);
    }

    korvelav::testing::TempRoot root_ {"ksc"};
    std::vector<std::string> created_;
};

TEST_F(ServiceControlTest, AServiceAlreadyRunningGivesTrueAtOnce)
{
    Create("shell-running");
    ASSERT_EQ(Scm::StartService("shell-running"), 0u);
    ASSERT_TRUE(
        korvelav::testing::Eventually([] { return GetServiceState("shell-running") == Scm::kServiceRunning; }, 30s));
    Output out;
    auto clock = std::make_shared<VirtualClock>("shell-running");
    EXPECT_TRUE(StartServiceByName("shell-running", out.File(), clock));
    EXPECT_EQ(out.Text(), "Cannot start the service because it is already running\n");
    EXPECT_TRUE(clock->slept.empty());
}

TEST_F(ServiceControlTest, AStoppedServiceIsStartedAndAMissingOneIsReported)
{
    Create("shell-start");
    Output out;
    EXPECT_TRUE(StartServiceByName("shell-start", out.File()));
    EXPECT_EQ(out.Text(), "Service start pending...\nService started successfully.\n");
    EXPECT_EQ(GetServiceState("shell-start"), Scm::kServiceRunning);

    Output missing;
    EXPECT_FALSE(StartServiceByName("shell-missing", missing.File()));
    EXPECT_EQ(missing.Text(), "OpenService failed (1060)\n");
    EXPECT_EQ(GetServiceState("shell-missing"), 0u);
}

TEST_F(ServiceControlTest, AStartPendingWithoutProgressEndsAfterTheWaitHint)
{
    Create("shell-pending", "pending");
    Output out;
    auto clock = std::make_shared<VirtualClock>("shell-pending");
    EXPECT_FALSE(StartServiceByName("shell-pending", out.File(), clock));
    EXPECT_EQ(out.Text(),
        "Service start pending...\n"
        "Service not started. \n"
        "  Current State: 2\n"
        "  Exit Code: 0\n"
        "  Check Point: 1\n"
        "  Wait Hint: 3000\n");
    // Slices of a tenth of the hint, at least a second, until more than the hint has passed since
    // the check point last moved (from the start's 0 to 1, when the first look saw 0).
    EXPECT_TRUE(clock->slept == std::vector<long>(4, 1000) || clock->slept == std::vector<long>(5, 1000))
        << clock->slept.size() << " waits";
}

TEST_F(ServiceControlTest, AQuotedProgramPathWithArgumentsGivesThePathBetweenTheQuotesToEveryUser)
{
    Create("UlmaraAVCoreSvc");
    EXPECT_EQ(GetServiceBinaryPath("UlmaraAVCoreSvc"), SHELL_TEST_SERVICE);
    EXPECT_EQ(
        GetServiceExecutablePath("Tamrel.so"), fs::path(SHELL_TEST_SERVICE).parent_path().string() + "/Tamrel.so");
    EXPECT_EQ(GetServiceBinaryPath("NoSuchSvc"), "");

    // A desktop user cannot read the service's own record, only its public part.
    ::chmod(root_.path().c_str(), 0755);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        std::ifstream record(root_.path() / "etc/korvelav/services/UlmaraAVCoreSvc.service");
        const std::string path = record ? "record readable" : GetServiceBinaryPath("UlmaraAVCoreSvc");
        (void)!::write(fds[1], path.data(), path.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string seen;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        seen.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(seen, SHELL_TEST_SERVICE);
}

}  // namespace
