/*
 * Runs a service object either under the service manager or in a console, and installs, removes,
 * starts and stops services by name. ServiceCommandLine::Process picks the action from the first
 * argument. Both ways of running publish the object in g_current before calling Run, since the
 * callbacks have no other way to find it, and clear it afterwards. Controls arrive through Handler
 * and go to the On... hooks, while ReportStatus sends state back under the object's mutex. The
 * waits share one polling loop, whose clock can be replaced.
 */
#include "common/service/ServiceBase.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "platform/paths/paths.h"
#include "platform/proc/processes.h"

namespace QCL::Service {

namespace Scm = Platform::Scm;

namespace {

// Limit for one wait. A stop can use it twice: once for a stop already under way and once for its
// own.
constexpr std::uint32_t kServiceWaitMs = 30000;

class SteadyClock : public IServiceClock {
public:
    std::uint64_t NowMs() override
    {
        using namespace std::chrono;
        // A steady clock, so setting the system time neither shortens nor stretches a wait.
        return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void SleepMs(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

std::mutex g_clockMutex;
std::shared_ptr<IServiceClock> g_clock;

// Returns a shared copy, so a wait keeps its clock alive even if SetServiceClock swaps it
// meanwhile. The default clock is made on first use.
std::shared_ptr<IServiceClock> Clock()
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    if (!g_clock)
        g_clock = std::make_shared<SteadyClock>();
    return g_clock;
}

// The current service object: the dispatcher entry and the console handler
// have no context of their own. Written only before and after a run.
ServiceBase* g_current = nullptr;

// Lowers only the ASCII letters of `a`, independent of the locale. `b` is compared as it is and
// must already be lower case: "/Install" matches "/install", but nothing matches "/Install" given
// as `b`.
bool EqualsNoCase(const std::string& a, const char* b)
{
    std::string lower = a;
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lower == b;
}

void OpenManagerOrThrow()
{
    if (std::uint32_t err = Scm::OpenManager())
        throw Win32Exception("OpenSCManager failed", err);
}

// removedIsStopped: a service that no longer exists reads as stopped. A service uninstalled while
// it ran is removed the moment it stops, so a stop that waits for it sees it vanish.
Scm::ServiceStatusProcess QueryOrThrow(const std::string& name, bool removedIsStopped)
{
    Scm::ServiceStatusProcess status;
    const std::uint32_t err = Scm::QueryServiceStatus(name, &status);
    // Only a missing service is turned into a stopped one, and only on request; other errors throw
    // in either mode.
    if (err == Scm::kErrorServiceDoesNotExist && removedIsStopped) {
        status = Scm::ServiceStatusProcess {};
        status.currentState = Scm::kServiceStopped;
        return status;
    }
    if (err)
        throw Win32Exception("QueryServiceStatusEx failed", err);
    return status;
}

// With whileEqual the wait ends when the service leaves `state`, otherwise when it reaches it. The
// state is checked before the first sleep, so a zero timeout still succeeds when the condition
// already holds. On a timeout the result is false and *currentState is left untouched; a failing
// query throws instead.
bool WaitState(const std::string& name, std::uint32_t state, std::uint32_t timeoutMs, std::uint32_t* currentState,
    bool whileEqual, bool removedIsStopped = false)
{
    auto clock = Clock();
    Scm::ServiceStatusProcess status = QueryOrThrow(name, removedIsStopped);
    const std::uint64_t start = clock->NowMs();
    for (;;) {
        const bool reached = whileEqual ? status.currentState != state : status.currentState == state;
        if (reached) {
            if (currentState)
                *currentState = status.currentState;
            return true;
        }
        clock->SleepMs(StatusPollInterval(status.waitHint));
        status = QueryOrThrow(name, removedIsStopped);
        // Time is checked only after a sleep and a query, so a wait can run past its timeout by
        // about one poll interval.
        if (clock->NowMs() - start > timeoutMs)
            return false;
    }
}

log4cplus::Logger Log() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("main")); }

}  // namespace

// Returns the clock that was set, or null if there was none yet. Passing null brings the default
// back at the next use. A wait already running continues with the clock it fetched at its start.
std::shared_ptr<IServiceClock> SetServiceClock(std::shared_ptr<IServiceClock> clock)
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    std::shared_ptr<IServiceClock> previous = g_clock;
    g_clock = std::move(clock);
    return previous;
}

std::shared_ptr<IServiceClock> ServiceClock() { return Clock(); }

// ---- ServiceBase ----

ServiceBase::ServiceBase(const std::string& name, std::uint32_t acceptedControls)
    : acceptedControls_(acceptedControls), name_(name)
{ }

ServiceBase::~ServiceBase() = default;

namespace {
// Size of the payload of the control being handled on this thread.
thread_local std::size_t t_eventSize = 0;
}  // namespace

// Nonzero only inside a Handler call made by the control callback, and only on that thread; a hook
// that needs the size must read it before handing work to another thread.
std::size_t ServiceBase::CurrentEventSize() { return t_eventSize; }

// The console's way to stop. It runs the same hook as a stop control from the manager, so a
// service needs only one OnStop.
std::uint32_t ServiceBase::Stop() { return OnStop(); }

// Only OnControl receives the event type and data; the four named hooks are called without them.
std::uint32_t ServiceBase::Handler(std::uint32_t control, std::uint32_t eventType, void* eventData)
{
    switch (control) {
    case Scm::kControlStop:
        return OnStop();
    case Scm::kControlPause:
        return OnPause();
    case Scm::kControlContinue:
        return OnContinue();
    case Scm::kControlShutdown:
        return OnShutdown();
    default:
        return OnControl(control, eventType, eventData);
    }
}

// The defaults return 0, so a control that a service doesn't override is answered as success.
std::uint32_t ServiceBase::OnStop() { return 0; }
std::uint32_t ServiceBase::OnPause() { return 0; }
std::uint32_t ServiceBase::OnContinue() { return 0; }
std::uint32_t ServiceBase::Reserved(std::uint32_t, std::uint32_t) { return 0; }
std::uint32_t ServiceBase::OnShutdown() { return 0; }
std::uint32_t ServiceBase::OnControl(std::uint32_t, std::uint32_t, void*) { return 0; }

std::uint32_t ServiceBase::ReportStatus(std::uint32_t state, std::uint32_t serviceExitCode, std::uint32_t waitHint)
{
    // Held while the status is sent, so reports reach the manager in order.
    std::lock_guard<std::mutex> lock(mutex_);
    // There is no handle until ServiceMain has registered one. In a console run it stays empty, so
    // the same Run code can report its states and gets 0 back.
    if (!statusHandle_)
        return 0;
    status_.serviceType = Scm::kServiceWin32OwnProcess;
    status_.currentState = state;
    // A pending state accepts no controls and carries a rising check point, which shows the
    // manager progress. The counter isn't reset by a settled state: pending, pending, running,
    // pending sends n+1, n+2, 0, n+3.
    if (Scm::IsPendingState(state)) {
        status_.controlsAccepted = 0;
        status_.checkPoint = ++checkPoint_;
        status_.waitHint = waitHint;
    } else {
        status_.controlsAccepted = acceptedControls_;
        status_.checkPoint = 0;
        status_.waitHint = 0;
    }
    // A nonzero service code travels in its own field, and the Win32 code only says to look there.
    // With 0 both fields are 0.
    status_.win32ExitCode = serviceExitCode != 0 ? Scm::kErrorServiceSpecificError : 0;
    status_.serviceSpecificExitCode = serviceExitCode;
    return Scm::SetServiceStatus(statusHandle_, status_);
}

// The second argument is the wait hint here, but the exit code in the overload with three
// arguments.
std::uint32_t ServiceBase::ReportStatus(std::uint32_t state, std::uint32_t waitHint)
{
    return ReportStatus(state, 0, waitHint);
}

Scm::StatusHandle ServiceBase::GetStatusHandle() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return statusHandle_;
}

Scm::ServiceStatus ServiceBase::GetStatus() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

// ---- running as a service ----

void ServiceMain(int argc, char** argv)
{
    ServiceBase* service = g_current;
    if (!service)
        return;
    // The callback captures the raw pointer, so the service object has to outlive the dispatcher
    // run.
    Scm::StatusHandle handle = Scm::RegisterServiceCtrlHandler(
        service->GetName(), [service](std::uint32_t control, std::uint32_t eventType, void* data, size_t size) {
            t_eventSize = size;
            const std::uint32_t result = service->Handler(control, eventType, data);
            t_eventSize = 0;
            return result;
        });
    if (!handle)
        return;
    {
        // Stored before Run, so the first status that Run reports already reaches the manager. The
        // lock is needed because a control may report from another thread.
        std::lock_guard<std::mutex> lock(service->mutex_);
        service->statusHandle_ = handle;
    }
    try {
        service->Run(argc, argv);
    } catch (...) {
        // An exception must not leave this callback. The service is reported as stopped with a
        // service-specific code, so the manager doesn't wait for a state that never comes.
        service->ReportStatus(Scm::kServiceStopped, 0xFFFFFFFF, 0);
    }
}

void RunServiceDispatcher(ServiceBase& service)
{
    g_current = &service;
    std::uint32_t err = Scm::RunServiceDispatcher(service.GetName(), ServiceMain);
    // Cleared before the error check, so the throw leaves no pointer to the service behind.
    g_current = nullptr;
    if (err)
        throw Win32Exception("StartServiceCtrlDispatcherW failed", err);
}

bool ConsoleControlHandler(std::uint32_t eventType)
{
    // Types 0 to 2 are the ones the signal thread produces; a larger one is reported as not
    // handled.
    if (eventType > 2)
        return false;
    ServiceBase* service = g_current;
    if (!service)
        return false;
    std::printf("Stopping %s\n", service->GetName().c_str());
    std::fflush(stdout);
    service->Stop();
    return true;
}

void RunServiceInConsole(ServiceBase& service)
{
    g_current = &service;
    // argv points into these strings, so `args` must stay alive and unchanged until Run returns.
    // The closing null pointer isn't counted in the argc passed on.
    std::vector<std::string> args = platform::proc::OwnCommandLine();
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The console signals are blocked here, before Run starts any thread,
    // and taken by one thread of ours through a signalfd. SIGTERM (what kill
    // and systemd send) stops the service as Ctrl+C does.
    sigset_t consoleSignals, previousMask;
    sigemptyset(&consoleSignals);
    sigaddset(&consoleSignals, SIGINT);
    sigaddset(&consoleSignals, SIGTERM);
    sigaddset(&consoleSignals, SIGQUIT);
    sigaddset(&consoleSignals, SIGHUP);
    // Threads inherit the mask of their creator, so the signals stay blocked in the threads that
    // Run starts. Blocking is also what lets signalfd receive them instead of the default action
    // ending the process.
    pthread_sigmask(SIG_BLOCK, &consoleSignals, &previousMask);
    int signalFd = signalfd(-1, &consoleSignals, SFD_CLOEXEC);
    int endFd = eventfd(0, EFD_CLOEXEC);
    std::thread signalThread;
    if (signalFd >= 0 && endFd >= 0) {
        signalThread = std::thread([signalFd, endFd] {
            for (;;) {
                pollfd fds[2] = {{signalFd, POLLIN, 0}, {endFd, POLLIN, 0}};
                if (poll(fds, 2, -1) < 0) {
                    if (errno == EINTR)
                        continue;
                    return;
                }
                // The end event is looked at first, so once Run is over a signal that came in at
                // the same moment no longer calls the service.
                if (fds[1].revents & POLLIN)
                    return;
                signalfd_siginfo info {};
                if (read(signalFd, &info, sizeof info) != sizeof info)
                    continue;
                const std::uint32_t event = info.ssi_signo == SIGINT || info.ssi_signo == SIGTERM ? 0
                    : info.ssi_signo == SIGQUIT                                                   ? 1
                                                                                                  : 2;
                // This is an ordinary thread and not a signal handler, so printing and taking
                // locks are allowed. OnStop runs here while Run is still active on the other
                // thread, and must be written for that.
                ConsoleControlHandler(event);
            }
        });
    } else {
        LOG4CPLUS_WARN(Log(), "RunServiceInConsole: console signals unavailable, errno " << errno);
    }

    // Cleans up on a normal return and when Run throws. The thread is woken and joined first,
    // because it polls both descriptors and reaches the service through g_current; only then are
    // they closed and cleared. Leaving the thread joinable would end the process in its
    // destructor. An eventfd takes an 8-byte count, hence the uint64_t.
    struct Restore {
        std::thread& thread;
        int signalFd, endFd;
        sigset_t mask;
        ~Restore()
        {
            if (thread.joinable()) {
                std::uint64_t one = 1;
                ssize_t ignored = write(endFd, &one, sizeof one);
                (void)ignored;
                thread.join();
            }
            if (signalFd >= 0)
                close(signalFd);
            if (endFd >= 0)
                close(endFd);
            pthread_sigmask(SIG_SETMASK, &mask, nullptr);
            g_current = nullptr;
        }
    } restore {signalThread, signalFd, endFd, previousMask};

    service.Run(static_cast<int>(args.size()), argv.data());
}

// ---- administration ----

void InstallService(const std::string& name, const std::string& programPath, const std::string& displayName,
    const std::string& description, std::uint32_t startType)
{
    OpenManagerOrThrow();
    Scm::ServiceConfig config;
    config.name = name;
    config.displayName = displayName;
    config.binaryPath = programPath;
    config.startType = startType;
    if (std::uint32_t err = Scm::CreateService(config))
        throw Win32Exception("CreateServiceW failed", err);
    if (!description.empty()) {
        if (std::uint32_t err = Scm::SetServiceDescription(name, description))
            throw Win32Exception("ChangeServiceConfig2W failed", err);
    }
    // Boot start on a machine that systemd runs; the service is installed
    // either way.
    config.description = description;
    if (std::uint32_t err = Scm::WriteSystemdUnit(config))
        LOG4CPLUS_WARN(Log(), "InstallService: systemd unit not written, error " << err);
}

void UninstallService(const std::string& name)
{
    OpenManagerOrThrow();
    std::uint32_t err = Scm::OpenService(name);
    // A service that doesn't exist counts as uninstalled, so the call can be repeated.
    if (err == Scm::kErrorServiceDoesNotExist)
        return;
    if (err)
        throw Win32Exception("OpenService failed", err);
    err = Scm::DeleteService(name);
    // Already marked for deletion is as good as deleted here, and the systemd unit still has to
    // go.
    if (err && err != Scm::kErrorServiceMarkedForDelete)
        throw Win32Exception("DeleteService failed", err);
    if (std::uint32_t unitErr = Scm::RemoveSystemdUnit(name))
        LOG4CPLUS_WARN(Log(), "UninstallService: systemd unit not removed, error " << unitErr);
}

void StartServiceAndWait(const std::string& name)
{
    OpenManagerOrThrow();
    if (std::uint32_t err = Scm::OpenService(name))
        throw Win32Exception("OpenServiceW failed", err);
    if (std::uint32_t err = Scm::StartService(name))
        throw Win32Exception("StartService failed", err);
    std::uint32_t state = 0;
    // Waits only while the start is pending. A service that fails and drops to stopped ends the
    // wait at the next poll, not after the full 30 seconds, and the second test turns that into an
    // error.
    if (!WaitWhileServiceState(name, Scm::kServiceStartPending, kServiceWaitMs, &state)
        || state != Scm::kServiceRunning)
        throw ServiceException("SvcStart timed out");
}

void StopServiceAndWait(const std::string& name)
{
    OpenManagerOrThrow();
    if (std::uint32_t err = Scm::OpenService(name))
        throw Win32Exception("OpenServiceW failed", err);
    std::uint32_t state = 0;
    // Lets a stop that is already running finish first. If that leaves the service stopped, no
    // control is sent.
    if (!WaitWhileServiceState(name, Scm::kServiceStopPending, kServiceWaitMs, &state))
        throw ServiceException("SvcStop timed out");
    if (state == Scm::kServiceStopped)
        return;
    Scm::ServiceStatus status;
    if (std::uint32_t err = Scm::ControlService(name, Scm::kControlStop, &status))
        throw Win32Exception("ControlService failed", err);
    // The service may be removed as it stops, so a missing one counts as stopped in this wait.
    if (!WaitState(name, Scm::kServiceStopped, kServiceWaitMs, &state, false, true))
        throw ServiceException("SvcStop timed out");
}

bool WaitWhileServiceState(
    const std::string& name, std::uint32_t state, std::uint32_t timeoutMs, std::uint32_t* currentState)
{
    return WaitState(name, state, timeoutMs, currentState, true);
}

bool WaitForServiceState(
    const std::string& name, std::uint32_t state, std::uint32_t timeoutMs, std::uint32_t* currentState)
{
    return WaitState(name, state, timeoutMs, currentState, false);
}

std::uint32_t StatusPollInterval(std::uint32_t waitHint)
{
    // Polls at a tenth of the hint, kept between 1 and 10 seconds: a hint of 0 gives 1000 ms,
    // 30000 gives 3000 and 200000 gives 10000.
    return std::clamp<std::uint32_t>(waitHint / 10, 1000, 10000);
}

std::string GetModuleFilePath()
{
    std::error_code error;
    std::string path = Platform::Paths::ExecutablePath(error).string();
    if (error)
        throw Win32Exception("GetModuleFileName failed", Scm::ErrorFromErrno(error.value()));
    return path;
}

// True means the option was recognised and carried out; false means there was none or it is
// unknown, and the caller decides what to do. Only the first argument is looked at, and failures
// of the actions pass through as exceptions.
bool ServiceCommandLine::Process()
{
    std::vector<std::string> args = platform::proc::OwnCommandLine();
    if (args.size() < 2)
        return false;
    const std::string& name = service->GetName();
    const std::string& option = args[1];
    if (EqualsNoCase(option, "/start")) {
        StartServiceAndWait(name);
    } else if (EqualsNoCase(option, "/stop")) {
        StopServiceAndWait(name);
    } else if (EqualsNoCase(option, "/uninstall")) {
        UninstallService(name);
    } else if (EqualsNoCase(option, "/install")) {
        // The path is stored in quotes, so a folder name with spaces doesn't split it into a
        // program and arguments.
        InstallService(name, "\"" + GetModuleFilePath() + "\"", displayName, description, startType);
    } else if (EqualsNoCase(option, "/debug")) {
        // Blocks until the service's Run returns.
        RunServiceInConsole(*service);
    } else {
        return false;
    }
    return true;
}

}  // namespace QCL::Service
