// The base of a program that runs as a service, the functions that install,
// remove, start and stop a service by name, and the command line that gives
// every service program "/install", "/uninstall", "/start", "/stop" and
// "/debug". All of it goes through the service-control layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/qcl/Exception.h"
#include "platform/scm/service_control.h"

namespace QCL::Service {

class ServiceException : public QCL::Exception {
public:
    using QCL::Exception::Exception;
};

// The time source of the status waits: a tick count in milliseconds and a
// sleep. Tests install a faster or a virtual one.
class IServiceClock {
public:
    virtual ~IServiceClock() = default;
    virtual std::uint64_t NowMs() = 0;
    virtual void SleepMs(std::uint32_t ms) = 0;
};

// Installs the clock of the status waits (null: the real clock) and returns
// the previous one.
std::shared_ptr<IServiceClock> SetServiceClock(std::shared_ptr<IServiceClock> clock);
// The clock in force (the real one unless a test installed another).
std::shared_ptr<IServiceClock> ServiceClock();

class ServiceBase {
public:
    ServiceBase(const std::string& name, std::uint32_t acceptedControls);
    virtual ~ServiceBase();
    ServiceBase(const ServiceBase&) = delete;
    ServiceBase& operator=(const ServiceBase&) = delete;

    // The service body: reports its states and returns once it has stopped.
    virtual void Run(int argc, char** argv) = 0;
    virtual std::uint32_t Stop();
    virtual std::uint32_t Handler(std::uint32_t control, std::uint32_t eventType, void* eventData);
    virtual std::uint32_t OnStop();
    virtual std::uint32_t OnPause();
    virtual std::uint32_t OnContinue();
    // Kept for derived classes; nothing in the base calls it.
    virtual std::uint32_t Reserved(std::uint32_t first, std::uint32_t second);
    virtual std::uint32_t OnShutdown();
    virtual std::uint32_t OnControl(std::uint32_t control, std::uint32_t eventType, void* eventData);

    // Reports a state. Pending states accept no controls and carry the next
    // check point and the wait hint; other states accept the configured
    // controls with check point and wait hint 0. A non-zero service exit
    // code is sent with the Win32 exit code 1066. Does nothing and returns 0
    // without a status handle (console mode).
    std::uint32_t ReportStatus(std::uint32_t state, std::uint32_t serviceExitCode, std::uint32_t waitHint);
    std::uint32_t ReportStatus(std::uint32_t state, std::uint32_t waitHint);

    const std::string& GetName() const { return name_; }
    // During OnControl: the size in bytes of the event data (0 when there is none). The data
    // is followed by one zero byte not counted here.
    static std::size_t CurrentEventSize();
    // Null before the dispatcher registered the handler, and in console mode.
    Platform::Scm::StatusHandle GetStatusHandle() const;
    // The last status reported (all zero while nothing was reported).
    Platform::Scm::ServiceStatus GetStatus() const;

private:
    friend void ServiceMain(int argc, char** argv);

    mutable std::mutex mutex_;
    Platform::Scm::StatusHandle statusHandle_ = nullptr;
    Platform::Scm::ServiceStatus status_ {};
    std::uint32_t acceptedControls_;
    std::uint32_t checkPoint_ = 0;
    std::string name_;
};

// Connects to the service manager and runs the service: ServiceMain on a
// thread of its own, the control handler on the calling thread. Throws
// QCL::Win32Exception "StartServiceCtrlDispatcherW failed" (code 0x427 when
// the process was not started by the service manager).
void RunServiceDispatcher(ServiceBase& service);

// The entry the dispatcher runs: registers the handler and calls Run; an
// exception out of Run ends in STOPPED with exit codes 1066 and 0xFFFFFFFF.
void ServiceMain(int argc, char** argv);

// "/debug": runs the service on the calling thread. SIGINT, SIGQUIT and
// SIGHUP (Ctrl+C, Break and close of the console) are taken on a thread of
// their own and passed to ConsoleControlHandler; SIGTERM counts as Ctrl+C.
void RunServiceInConsole(ServiceBase& service);

// Console events 0 (Ctrl+C), 1 (Break) and 2 (close) print "Stopping <name>"
// and stop the current service; true when the event was handled.
bool ConsoleControlHandler(std::uint32_t eventType);

void InstallService(const std::string& name, const std::string& programPath, const std::string& displayName,
    const std::string& description, std::uint32_t startType);
void UninstallService(const std::string& name);
void StartServiceAndWait(const std::string& name);
void StopServiceAndWait(const std::string& name);

// Poll the status until the state differs from `state` (While) or equals it
// (For); false when more than timeoutMs passed. Between two queries they
// sleep a tenth of the wait hint, at least 1000 ms and at most 10000 ms.
bool WaitWhileServiceState(
    const std::string& name, std::uint32_t state, std::uint32_t timeoutMs, std::uint32_t* currentState);
bool WaitForServiceState(
    const std::string& name, std::uint32_t state, std::uint32_t timeoutMs, std::uint32_t* currentState);

// The sleep between two status queries for a wait hint.
std::uint32_t StatusPollInterval(std::uint32_t waitHint);

// Full path of the running program. Throws QCL::Win32Exception
// "GetModuleFileName failed".
std::string GetModuleFilePath();

class ServiceCommandLine {
public:
    explicit ServiceCommandLine(ServiceBase* service) : service(service) { }

    // Reads the process's command line; true when it handled a switch, false
    // when the program should run as a service (no switch or an unknown one).
    // Exceptions of the operations pass to the caller.
    bool Process();

    std::string description;
    std::string displayName;
    std::uint32_t startType = Platform::Scm::kStartDemand;
    ServiceBase* service;
};

}  // namespace QCL::Service
