// A small service program for the end-to-end tests of the service base.
// Environment (passed on by the service manager, like every KORVELAV_ variable):
//   KORVELAV_TESTSVC_NAME        service name (default "KorvelTestSvc")
//   KORVELAV_TESTSVC_MODE        "throw": the body throws during start
//   KORVELAV_TESTSVC_STOP_MS     how long the service stays stop-pending
//   KORVELAV_TESTSVC_CLOCK_SCALE runs the status waits this much faster
// It appends what happens to <root>/testsvc.log.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/service/ServiceBase.h"

namespace Scm = Platform::Scm;
using QCL::Service::ServiceBase;

namespace {

std::string Env(const char* name, const char* fallback = "")
{
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

void Log(const std::string& line)
{
    std::ofstream(Env("KORVELAV_ROOT") + "/testsvc.log", std::ios::app) << line << "\n";
}

// Sleeps and tick counts scaled by a factor, so 30-second limits pass quickly.
class ScaledClock : public QCL::Service::IServiceClock {
public:
    explicit ScaledClock(double scale) : scale_(scale), start_(std::chrono::steady_clock::now()) { }
    std::uint64_t NowMs() override
    {
        auto real = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
        return static_cast<std::uint64_t>(real / scale_);
    }
    void SleepMs(std::uint32_t ms) override
    {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms * scale_));
    }

private:
    double scale_;
    std::chrono::steady_clock::time_point start_;
};

class TestService : public ServiceBase {
public:
    explicit TestService(const std::string& name) : ServiceBase(name, Scm::kAcceptStop | Scm::kAcceptShutdown) { }

    void Run(int argc, char**) override
    {
        ReportStatus(Scm::kServiceStartPending, 3000);
        if (Env("KORVELAV_TESTSVC_MODE") == "throw")
            throw std::runtime_error("start failed");
        ReportStatus(Scm::kServiceRunning, 0);
        Log("running argc=" + std::to_string(argc));
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [this] { return stop_; });
        }
        ReportStatus(Scm::kServiceStopPending, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(Env("KORVELAV_TESTSVC_STOP_MS", "0").c_str())));
        Log("stopped");
        ReportStatus(Scm::kServiceStopped, 0);
    }

    std::uint32_t OnStop() override
    {
        Log("stop");
        RequestStop();
        return 0;
    }
    std::uint32_t OnShutdown() override
    {
        Log("shutdown");
        RequestStop();
        return 0;
    }
    std::uint32_t OnControl(std::uint32_t control, std::uint32_t eventType, void* data) override
    {
        std::string line = "control " + std::to_string(control) + " " + std::to_string(eventType);
        if (data)
            line += " " + std::string(static_cast<const char*>(data));
        Log(line);
        return 0;
    }

private:
    void RequestStop()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        cv_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
};

}  // namespace

int main()
{
    std::string scale = Env("KORVELAV_TESTSVC_CLOCK_SCALE");
    if (!scale.empty())
        QCL::Service::SetServiceClock(std::make_shared<ScaledClock>(std::atof(scale.c_str())));
    try {
        TestService service(Env("KORVELAV_TESTSVC_NAME", "KorvelTestSvc"));
        QCL::Service::ServiceCommandLine commandLine(&service);
        commandLine.displayName = "Korvel Test Service";
        commandLine.description = "Service used by the tests";
        commandLine.startType = Scm::kStartDemand;
        if (!commandLine.Process()) {
            QCL::Service::RunServiceDispatcher(service);
            // A service that failed ends with a non-zero exit code.
            Scm::ServiceStatus last = service.GetStatus();
            Log("exit " + std::to_string(last.win32ExitCode != 0 ? 1 : 0));
            return last.win32ExitCode != 0 ? 1 : 0;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
