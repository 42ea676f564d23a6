#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/service/ServiceBase.h"
#include "common/testing/testkit.h"
#include "ovraux/servicecontrol/ServiceControl.h"
#include "platform/scm/service_control.h"

namespace {

namespace Scm = Platform::Scm;
using korvelav::testing::Eventually;

// Virtual time: each sleep moves the clock on at once and runs the test's step for it.
class StepClock : public QCL::Service::IServiceClock {
public:
    std::uint64_t NowMs() override { return now_; }
    void SleepMs(std::uint32_t ms) override
    {
        sleeps.push_back(ms);
        now_ += ms;
        if (onSleep)
            onSleep(sleeps.size());
    }
    std::vector<std::uint32_t> sleeps;
    std::function<void(std::size_t)> onSleep;

private:
    std::uint64_t now_ = 1000000;
};

class ServiceControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock_ = std::make_shared<StepClock>();
        previous_ = QCL::Service::SetServiceClock(clock_);
    }
    void TearDown() override
    {
        QCL::Service::SetServiceClock(previous_);
        for (const auto& name : installed_) {
            Scm::ServiceStatusProcess status;
            if (Scm::QueryServiceStatus(name, &status) == 0 && status.processId > 0)
                kill(status.processId, SIGKILL);
        }
        unsetenv("KORVELAV_SVCTEST_MODE");
    }

    void Install(const std::string& name, std::vector<std::string> dependencies = {})
    {
        Scm::ServiceConfig config;
        config.name = name;
        config.displayName = name;
        config.binaryPath = std::string("\"") + SVCCTL_TEST_SERVICE + "\" " + name;
        config.dependencies = std::move(dependencies);
        ASSERT_EQ(Scm::CreateService(config), 0u);
        installed_.push_back(name);
    }

    Scm::ServiceStatusProcess Status(const std::string& name)
    {
        Scm::ServiceStatusProcess status;
        EXPECT_EQ(Scm::QueryServiceStatus(name, &status), 0u);
        return status;
    }

    bool ReachesState(const std::string& name, std::uint32_t state)
    {
        return Eventually([&] { return Status(name).currentState == state; });
    }

    void StartRunning(const std::string& name)
    {
        ASSERT_EQ(Scm::StartService(name), 0u);
        ASSERT_TRUE(ReachesState(name, Scm::kServiceRunning));
    }

    void Steer(const std::string& name, std::uint32_t event)
    {
        ASSERT_EQ(Scm::SendDeviceEvent(name, event, {}, nullptr), 0u);
    }

    // Runs `call` and returns what it printed.
    template <class F>
    std::string Output(F&& call)
    {
        ::testing::internal::CaptureStdout();
        call();
        return ::testing::internal::GetCapturedStdout();
    }

    std::string Stops()
    {
        std::ifstream in(root_.path() / "stops.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    korvelav::testing::TempRoot root_;
    std::shared_ptr<StepClock> clock_;
    std::shared_ptr<QCL::Service::IServiceClock> previous_;
    std::vector<std::string> installed_;
};

TEST_F(ServiceControlTest, StartOfARunningServiceSendsNoStartRequest)
{
    Install("svc");
    StartRunning("svc");
    const int pid = Status("svc").processId;
    bool result = false;
    EXPECT_EQ(Output([&] { result = AuxServiceControl::StartServiceAndWait("svc"); }),
        "Cannot start the service because it is already running\n");
    EXPECT_TRUE(result);
    EXPECT_EQ(Status("svc").processId, pid);
    EXPECT_TRUE(clock_->sleeps.empty());
}

TEST_F(ServiceControlTest, StartWaitsForAStopInProgressThenStarts)
{
    Install("svc");
    StartRunning("svc");
    const int first = Status("svc").processId;
    Steer("svc", 1);  // stop pending, check point 1
    clock_->onSleep = [&](std::size_t n) {
        if (n == 1) {
            Steer("svc", 1);  // the stop makes progress
        } else if (n == 2) {
            Steer("svc", 2);
            ASSERT_TRUE(ReachesState("svc", Scm::kServiceStopped));
        } else {  // the new process has to report running before the next query
            ASSERT_TRUE(Eventually([&] { return Status("svc").currentState != Scm::kServiceStartPending; }));
        }
    };
    bool result = false;
    EXPECT_EQ(Output([&] { result = AuxServiceControl::StartServiceAndWait("svc"); }),
        "Service start pending...\nService started successfully.\n");
    EXPECT_TRUE(result);
    EXPECT_NE(Status("svc").processId, first);
    EXPECT_EQ(Status("svc").currentState, Scm::kServiceRunning);
}

TEST_F(ServiceControlTest, StopThatStopsProgressingIsATimeout)
{
    Install("svc");
    StartRunning("svc");
    Steer("svc", 1);
    bool result = true;
    EXPECT_EQ(Output([&] { result = AuxServiceControl::StartServiceAndWait("svc"); }),
        "Timeout waiting for service to stop\n");
    EXPECT_FALSE(result);
    // Waits of 1000 ms until more than the 2000 ms hint passed without a new check point.
    EXPECT_EQ(clock_->sleeps, (std::vector<std::uint32_t> {1000, 1000, 1000}));
    Steer("svc", 2);
}

TEST_F(ServiceControlTest, StartStuckInStartPendingReportsItsStatus)
{
    Install("svc");
    setenv("KORVELAV_SVCTEST_MODE", "stuck-start", 1);
    clock_->onSleep = [&](std::size_t n) {
        if (n == 1) {
            ASSERT_TRUE(Eventually([&] { return Status("svc").checkPoint == 1; }));
        }
    };
    bool result = true;
    EXPECT_EQ(Output([&] { result = AuxServiceControl::StartServiceAndWait("svc"); }),
        "Service start pending...\nService not started. \n  Current State: 2\n  Exit Code: 0\n"
        "  Check Point: 1\n  Wait Hint: 2000\n");
    EXPECT_FALSE(result);
    Steer("svc", 2);
}

TEST_F(ServiceControlTest, StartFailuresArePrintedWithTheirCode)
{
    bool result = true;
    EXPECT_EQ(
        Output([&] { result = AuxServiceControl::StartServiceAndWait("missing"); }), "OpenService failed (1060)\n");
    EXPECT_FALSE(result);
}

TEST_F(ServiceControlTest, StopAsksOnceAndReturnsWhileTheServiceStillStops)
{
    Install("svc");
    setenv("KORVELAV_SVCTEST_MODE", "slow-stop", 1);
    StartRunning("svc");
    EXPECT_EQ(Output([&] { AuxServiceControl::StopServiceAndWait("svc"); }), "");
    // One wait of a tenth of the 30 s hint, then the 200 ms limit has passed.
    EXPECT_EQ(clock_->sleeps, std::vector<std::uint32_t> {3000});
    EXPECT_EQ(Status("svc").currentState, Scm::kServiceStopPending);
    Steer("svc", 2);
}

TEST_F(ServiceControlTest, DependentsStopFirst)
{
    Install("base");
    Install("user", {"base"});
    Install("idle", {"base"});
    StartRunning("base");
    StartRunning("user");
    // A sleep belongs to the stop of the first service, in stop order, that still runs. Waiting
    // only for "one of them stopped" let virtual time run out while the second was stopping.
    clock_->onSleep = [&](std::size_t) {
        const char* target = Status("user").currentState != Scm::kServiceStopped ? "user" : "base";
        Eventually([&] { return Status(target).currentState == Scm::kServiceStopped; }, std::chrono::seconds(2));
    };
    EXPECT_EQ(AuxServiceControl::StopServiceWithDependents("base", true, 60000), 0u);
    EXPECT_EQ(Status("base").currentState, Scm::kServiceStopped);
    EXPECT_EQ(Status("user").currentState, Scm::kServiceStopped);
    EXPECT_EQ(Stops(), "user\nbase\n") << "the stopped dependent 'idle' is left alone";
    EXPECT_EQ(AuxServiceControl::StopServiceWithDependents("base", true, 60000), 0u);
}

TEST_F(ServiceControlTest, StartTypeChangesOnlyForAnExistingService)
{
    Install("svc");
    EXPECT_TRUE(AuxServiceControl::SetServiceStartType("svc", Scm::kStartAuto));
    Scm::ServiceConfig config;
    ASSERT_EQ(Scm::QueryServiceConfig("svc", &config), 0u);
    EXPECT_EQ(config.startType, Scm::kStartAuto);
    EXPECT_EQ(config.binaryPath, std::string("\"") + SVCCTL_TEST_SERVICE + "\" svc");
    EXPECT_FALSE(AuxServiceControl::SetServiceStartType("missing", Scm::kStartDemand));
    EXPECT_EQ(Scm::OpenService("missing"), Scm::kErrorServiceDoesNotExist);
}

}  // namespace
