#include "ovraux/servicecontrol/ServiceControl.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/service/ServiceBase.h"
#include "platform/scm/service_control.h"

namespace AuxServiceControl {

namespace Scm = Platform::Scm;

namespace {

// The sleep between two status queries: a tenth of the wait hint, within [1000, maxMs].
std::uint32_t PollInterval(std::uint32_t waitHint, std::uint32_t maxMs)
{
    return std::clamp<std::uint32_t>(waitHint / 10, 1000, maxMs);
}

void Print(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void PrintCode(const char* format, std::uint32_t code)
{
    std::printf(format, static_cast<int>(code));
    std::fflush(stdout);
}

// Waits while the service is in `state`, as long as its check point keeps growing within its
// wait hint. False when a query failed (printed); *timedOut tells whether the hint passed.
bool WaitWhileProgressing(
    const std::string& name, std::uint32_t state, Scm::ServiceStatusProcess& status, bool* timedOut)
{
    auto clock = QCL::Service::ServiceClock();
    std::uint64_t noted = clock->NowMs();
    std::uint32_t checkPoint = status.checkPoint;
    *timedOut = false;
    while (status.currentState == state) {
        clock->SleepMs(PollInterval(status.waitHint, 5000));
        if (std::uint32_t err = Scm::QueryServiceStatus(name, &status)) {
            PrintCode("QueryServiceStatusEx failed (%d)\n", err);
            return false;
        }
        if (status.currentState != state)
            break;
        if (status.checkPoint > checkPoint) {
            noted = clock->NowMs();
            checkPoint = status.checkPoint;
        } else if (clock->NowMs() - noted > status.waitHint) {
            *timedOut = true;
            return true;
        }
    }
    return true;
}

// Polls until the service is stopped; 0, a query's error, or kErrorTimeout once `limitMs` has
// passed since `startMs`.
std::uint32_t WaitUntilStopped(
    const std::string& name, std::uint32_t waitHint, std::uint64_t startMs, std::uint32_t limitMs)
{
    auto clock = QCL::Service::ServiceClock();
    for (;;) {
        clock->SleepMs(PollInterval(waitHint, 10000));
        Scm::ServiceStatusProcess status;
        if (std::uint32_t err = Scm::QueryServiceStatus(name, &status))
            return err;
        if (status.currentState == Scm::kServiceStopped)
            return 0;
        if (clock->NowMs() - startMs > limitMs)
            return kErrorTimeout;
        waitHint = status.waitHint;
    }
}

std::uint32_t SendStopAndWait(const std::string& name, std::uint64_t startMs, std::uint32_t limitMs)
{
    Scm::ServiceStatus reply;
    if (std::uint32_t err = Scm::ControlService(name, Scm::kControlStop, &reply))
        return err;
    if (reply.currentState == Scm::kServiceStopped)
        return 0;
    return WaitUntilStopped(name, reply.waitHint, startMs, limitMs);
}

}  // namespace

bool StartServiceAndWait(const std::string& name)
{
    if (std::uint32_t err = Scm::OpenManager()) {
        PrintCode("OpenSCManager failed (%d)\n", err);
        return false;
    }
    if (std::uint32_t err = Scm::OpenService(name)) {
        PrintCode("OpenService failed (%d)\n", err);
        return false;
    }
    Scm::ServiceStatusProcess status;
    if (std::uint32_t err = Scm::QueryServiceStatus(name, &status)) {
        PrintCode("QueryServiceStatusEx failed (%d)\n", err);
        return false;
    }
    if (status.currentState != Scm::kServiceStopped && status.currentState != Scm::kServiceStopPending) {
        Print("Cannot start the service because it is already running\n");
        return true;
    }

    bool timedOut = false;
    if (!WaitWhileProgressing(name, Scm::kServiceStopPending, status, &timedOut))
        return false;
    if (timedOut) {
        Print("Timeout waiting for service to stop\n");
        return false;
    }

    if (std::uint32_t err = Scm::StartService(name)) {
        PrintCode("StartService failed (%d)\n", err);
        return false;
    }
    Print("Service start pending...\n");
    if (std::uint32_t err = Scm::QueryServiceStatus(name, &status)) {
        PrintCode("QueryServiceStatusEx failed (%d)\n", err);
        return false;
    }
    // A failed query or a start that stops progressing ends the wait; the state decides.
    WaitWhileProgressing(name, Scm::kServiceStartPending, status, &timedOut);

    if (status.currentState == Scm::kServiceRunning) {
        Print("Service started successfully.\n");
        return true;
    }
    Print("Service not started. \n");
    PrintCode("  Current State: %d\n", status.currentState);
    PrintCode("  Exit Code: %d\n", status.win32ExitCode);
    PrintCode("  Check Point: %d\n", status.checkPoint);
    PrintCode("  Wait Hint: %d\n", status.waitHint);
    return false;
}

void StopServiceAndWait(const std::string& name)
{
    if (Scm::OpenManager() != 0 || Scm::OpenService(name) != 0)
        return;
    StopServiceWithDependents(name, true, 200);
}

std::uint32_t StopServiceWithDependents(const std::string& name, bool stopDependents, std::uint32_t limitMs)
{
    auto clock = QCL::Service::ServiceClock();
    const std::uint64_t start = clock->NowMs();
    Scm::ServiceStatusProcess status;
    if (std::uint32_t err = Scm::QueryServiceStatus(name, &status))
        return err;
    if (status.currentState == Scm::kServiceStopped)
        return 0;
    if (status.currentState == Scm::kServiceStopPending)
        return WaitUntilStopped(name, status.waitHint, start, limitMs);

    if (stopDependents) {
        std::vector<std::string> dependents;
        if (std::uint32_t err = Scm::EnumDependentServices(name, true, &dependents))
            return err;
        for (const auto& dependent : dependents)
            if (std::uint32_t err = SendStopAndWait(dependent, start, limitMs))
                return err;
    }
    return SendStopAndWait(name, start, limitMs);
}

bool SetServiceStartType(const std::string& name, std::uint32_t startType)
{
    if (Scm::OpenManager() != 0 || Scm::OpenService(name) != 0)
        return false;
    Scm::ServiceConfig config;
    if (Scm::QueryServiceConfig(name, &config) != 0)
        return false;
    return Scm::ChangeServiceStartType(name, startType) == 0;
}

}  // namespace AuxServiceControl
