#include "gui/shell/ServiceControl.h"

#include <algorithm>
#include <thread>

#include "platform/scm/service_control.h"

namespace KorvelAV::Shell {

namespace Scm = Platform::Scm;

namespace {

class SteadyClock : public ServiceWaitClock {
public:
    std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
    void Sleep(std::chrono::milliseconds period) override { std::this_thread::sleep_for(period); }
};

// A tenth of the wait hint, between one and five seconds.
std::chrono::milliseconds WaitSlice(std::uint32_t waitHint)
{
    return std::chrono::milliseconds(std::clamp<std::uint32_t>(waitHint / 10, 1000, 5000));
}

bool Query(const std::string& name, Scm::ServiceStatusProcess& status)
{
    return Scm::QueryServiceStatus(name, &status) == Scm::kErrorSuccess;
}

int Code(std::uint32_t value) { return static_cast<int>(value); }

}  // namespace

std::shared_ptr<ServiceWaitClock> SteadyServiceWaitClock()
{
    static const auto clock = std::make_shared<SteadyClock>();
    return clock;
}

bool StartServiceByName(const std::string& name, std::FILE* out, const std::shared_ptr<ServiceWaitClock>& clock)
{
    if (std::uint32_t err = Scm::OpenManager()) {
        std::fprintf(out, "OpenSCManager failed (%d)\n", Code(err));
        return false;
    }
    if (std::uint32_t err = Scm::OpenService(name)) {
        std::fprintf(out, "OpenService failed (%d)\n", Code(err));
        return false;
    }
    Scm::ServiceStatusProcess status;
    if (std::uint32_t err = Scm::QueryServiceStatus(name, &status)) {
        std::fprintf(out, "QueryServiceStatusEx failed (%d)\n", Code(err));
        return false;
    }
    if (status.currentState != Scm::kServiceStopped && status.currentState != Scm::kServiceStopPending) {
        std::fprintf(out, "Cannot start the service because it is already running\n");
        return true;
    }

    auto started = clock->Now();
    std::uint32_t checkPoint = status.checkPoint;
    while (status.currentState == Scm::kServiceStopPending) {
        clock->Sleep(WaitSlice(status.waitHint));
        if (std::uint32_t err = Scm::QueryServiceStatus(name, &status)) {
            std::fprintf(out, "QueryServiceStatusEx failed (%d)\n", Code(err));
            return false;
        }
        if (status.checkPoint > checkPoint) {
            checkPoint = status.checkPoint;
            started = clock->Now();
        } else if (clock->Now() - started > std::chrono::milliseconds(status.waitHint)) {
            std::fprintf(out, "Timeout waiting for service to stop\n");
            return false;
        }
    }

    if (std::uint32_t err = Scm::StartService(name)) {
        std::fprintf(out, "StartService failed (%d)\n", Code(err));
        return false;
    }
    std::fprintf(out, "Service start pending...\n");
    if (std::uint32_t err = Scm::QueryServiceStatus(name, &status)) {
        std::fprintf(out, "QueryServiceStatusEx failed (%d)\n", Code(err));
        return false;
    }
    started = clock->Now();
    checkPoint = status.checkPoint;
    while (status.currentState == Scm::kServiceStartPending) {
        clock->Sleep(WaitSlice(status.waitHint));
        Scm::ServiceStatusProcess next;
        if (std::uint32_t err = Scm::QueryServiceStatus(name, &next)) {
            std::fprintf(out, "QueryServiceStatusEx failed (%d)\n", Code(err));
            break;
        }
        status = next;
        if (status.checkPoint > checkPoint) {
            checkPoint = status.checkPoint;
            started = clock->Now();
        } else if (clock->Now() - started > std::chrono::milliseconds(status.waitHint)) {
            break;
        }
    }
    if (status.currentState == Scm::kServiceRunning) {
        std::fprintf(out, "Service started successfully.\n");
        return true;
    }
    std::fprintf(out, "Service not started. \n");
    std::fprintf(out, "  Current State: %d\n", Code(status.currentState));
    std::fprintf(out, "  Exit Code: %d\n", Code(status.win32ExitCode));
    std::fprintf(out, "  Check Point: %d\n", Code(status.checkPoint));
    std::fprintf(out, "  Wait Hint: %d\n", Code(status.waitHint));
    return false;
}

std::uint32_t GetServiceState(const std::string& name)
{
    Scm::ServiceStatusProcess status;
    return Query(name, status) ? status.currentState : 0;
}

std::string GetServiceBinaryPath(const std::string& name)
{
    Scm::ServicePublicConfig config;
    if (Scm::QueryServicePublicConfig(name, &config) != Scm::kErrorSuccess)
        return std::string();
    const std::string& line = config.binaryPath;
    if (line.empty() || line.front() != '"')
        return line;
    const auto close = line.find('"', 1);
    return line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

}  // namespace KorvelAV::Shell
