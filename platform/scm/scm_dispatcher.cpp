// The service side of service control: the dispatcher that connects a started
// program to the manager, serves its control socket and publishes its status.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/scm/scm_internal.h"

namespace Platform::Scm {

using namespace detail;

struct StatusHandleData {
    std::string name;
    std::mutex mutex;  // guards handler and status, and orders status writes
    ControlHandler handler;
    ServiceStatusProcess status;
};

namespace {

// A control peer has this long to send its request.
constexpr int kPeerTimeoutSec = 5;

std::mutex g_currentMutex;
StatusHandleData* g_current = nullptr;

log4cplus::Logger Log() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("main")); }

// Whether a control may be delivered in the current state; 0 when it may.
uint32_t CheckControl(uint32_t control, uint32_t state, uint32_t accepted, bool registered)
{
    if (!registered)
        return kErrorServiceCannotAcceptCtrl;
    if (state == kServiceStopped)
        return kErrorServiceNotActive;
    if (control == kControlDeviceEvent)
        return kErrorSuccess;
    if (IsPendingState(state))
        return kErrorServiceCannotAcceptCtrl;
    switch (control) {
    case kControlInterrogate:
        return kErrorSuccess;
    case kControlStop:
        return (accepted & kAcceptStop) ? kErrorSuccess : kErrorInvalidServiceControl;
    case kControlPause:
    case kControlContinue:
        return (accepted & kAcceptPauseContinue) ? kErrorSuccess : kErrorInvalidServiceControl;
    case kControlShutdown:
        return (accepted & kAcceptShutdown) ? kErrorSuccess : kErrorInvalidServiceControl;
    default:
        return (control >= kControlUserFirst && control <= kControlUserLast) ? kErrorSuccess
                                                                             : kErrorInvalidServiceControl;
    }
}

void Reply(int fd, StatusHandleData& data, uint32_t error, uint32_t handlerResult)
{
    ControlReply reply {};
    reply.error = error;
    reply.handlerResult = handlerResult;
    {
        std::lock_guard<std::mutex> lock(data.mutex);
        reply.status = data.status;
    }
    WriteFully(fd, &reply, sizeof reply);
}

// Passes a control to the service's handler if its state accepts it, on the
// dispatcher thread; answers the error a control connection gets.
uint32_t DeliverControl(
    StatusHandleData& data, uint32_t control, uint32_t eventType, void* eventData, size_t eventSize, uint32_t* result)
{
    ControlHandler handler;
    uint32_t error;
    {
        std::lock_guard<std::mutex> lock(data.mutex);
        error = CheckControl(
            control, data.status.currentState, data.status.controlsAccepted, static_cast<bool>(data.handler));
        handler = data.handler;
    }
    *result = 0;
    if (error == kErrorSuccess) {
        *result = handler(control, eventType, eventData, eventSize);
        if (control != kControlDeviceEvent)
            error = *result;
    }
    return error;
}

// Serves one control connection on the dispatcher thread.
void ServeConnection(int fd, StatusHandleData& data)
{
    ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return;
    timeval tv {kPeerTimeoutSec, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (cred.uid != 0 && cred.uid != geteuid()) {
        LOG4CPLUS_WARN(Log(), "Service control refused: peer pid " << cred.pid << " uid " << cred.uid);
        Reply(fd, data, kErrorAccessDenied, 0);
        return;
    }
    ControlRequest request {};
    if (!ReadFully(fd, &request, sizeof request))
        return;
    if (request.magic != kRequestMagic || request.payloadSize > kMaxControlPayload) {
        Reply(fd, data, kErrorInvalidParameter, 0);
        return;
    }
    // One zero byte more than sent, so a handler reading text stops in bounds.
    std::vector<uint8_t> payload(request.payloadSize + 1, 0);
    if (request.payloadSize > 0 && !ReadFully(fd, payload.data(), request.payloadSize))
        return;

    uint32_t result = 0;
    const uint32_t error = DeliverControl(data, request.control, request.eventType,
        request.payloadSize == 0 ? nullptr : payload.data(), request.payloadSize, &result);
    Reply(fd, data, error, result);
}

// Binds the control socket; the path is replaced if a dead instance left it.
int ListenControlSocket(const std::string& name, uint32_t* error)
{
    std::string path = SocketPath(name);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        *error = kErrorFilenameTooLong;
        return -1;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = ErrorFromErrno(errno);
        return -1;
    }
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || chmod(path.c_str(), 0600) != 0
        || listen(fd, 16) != 0) {
        *error = ErrorFromErrno(errno);
        close(fd);
        unlink(path.c_str());
        return -1;
    }
    return fd;
}

// Reads and clears the start token; false when this process was not started
// by the manager for this service.
bool TakeStartToken(const std::string& name, int* syncFd)
{
    const char* tokenEnv = std::getenv(kStartTokenEnv);
    const char* fdEnv = std::getenv(kStartFdEnv);
    std::string token = tokenEnv ? tokenEnv : "";
    std::string fdText = fdEnv ? fdEnv : "";
    unsetenv(kStartTokenEnv);
    unsetenv(kStartFdEnv);
    if (token.empty() || fdText.empty())
        return false;
    char* end = nullptr;
    long fd = std::strtol(fdText.c_str(), &end, 10);
    if (*end != '\0' || fd < 3 || fd > 1024 || fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC) != 0)
        return false;
    std::string expected;
    const std::string tokenPath = StartTokenPath(name);
    if (ReadWholeFile(tokenPath, &expected) != kErrorSuccess || expected.size() != token.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < token.size(); ++i)
        diff |= static_cast<unsigned char>(token[i] ^ expected[i]);
    if (diff != 0)
        return false;
    unlink(tokenPath.c_str());  // one start, one use
    *syncFd = static_cast<int>(fd);
    return true;
}

uint32_t PublishStatus(StatusHandleData& data, const ServiceStatus& status)
{
    uint32_t err;
    bool stopped;
    {
        std::lock_guard<std::mutex> lock(data.mutex);
        static_cast<ServiceStatus&>(data.status) = status;
        stopped = status.currentState == kServiceStopped;
        // Once "stopped" is visible a new instance may start and bind the path:
        // let go of it first.
        if (stopped)
            unlink(SocketPath(data.name).c_str());
        err = WriteStatus(data.name, data.status);
    }
    if (stopped) {
        // A service deleted while it ran goes away once it has stopped.
        ServiceConfig config;
        if (ReadConfig(data.name, &config) == kErrorSuccess && config.markedForDelete)
            RemoveServiceFiles(data.name);
    }
    return err;
}

}  // namespace

uint32_t RunServiceDispatcher(const std::string& name, ServiceMainFunction serviceMain)
{
    if (!ValidServiceName(name))
        return kErrorInvalidName;
    int syncFd = -1;
    if (!TakeStartToken(name, &syncFd))
        return kErrorFailedServiceControllerConnect;
    struct SyncCloser {
        int& fd;
        ~SyncCloser()
        {
            if (fd >= 0)
                close(fd);
        }
    } syncCloser {syncFd};

    StatusHandleData data;
    data.name = name;
    data.status.serviceType = kServiceWin32OwnProcess;
    data.status.currentState = kServiceStartPending;
    data.status.processId = getpid();
    auto startTime = ProcessStartTime(getpid());
    if (!startTime)
        return ErrorFromErrno(ESRCH);
    data.status.processStartTime = *startTime;
    {
        std::lock_guard<std::mutex> lock(g_currentMutex);
        if (g_current)
            return kErrorServiceAlreadyRunning;
        g_current = &data;
    }
    struct CurrentClearer {
        ~CurrentClearer()
        {
            std::lock_guard<std::mutex> lock(g_currentMutex);
            g_current = nullptr;
        }
    } currentClearer;

    uint32_t error = kErrorSuccess;
    int listenFd = ListenControlSocket(name, &error);
    if (listenFd < 0)
        return error;
    int doneFd = eventfd(0, EFD_CLOEXEC);
    if (doneFd < 0) {
        close(listenFd);
        return ErrorFromErrno(errno);
    }
    if ((error = WriteStatus(name, data.status)) != kErrorSuccess) {
        close(doneFd);
        close(listenFd);
        unlink(SocketPath(name).c_str());
        return error;
    }
    // Tell the starter that the service is connected.
    char ok = 'K';
    WriteFully(syncFd, &ok, 1);
    close(syncFd);
    syncFd = -1;

    // SIGTERM (what kill and systemd send) is taken here as the manager's stop:
    // blocked before the service's threads start, so they inherit the mask, and
    // read through a signalfd.
    sigset_t termSignal, previousMask;
    sigemptyset(&termSignal);
    sigaddset(&termSignal, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &termSignal, &previousMask);
    const int termFd = signalfd(-1, &termSignal, SFD_CLOEXEC | SFD_NONBLOCK);
    if (termFd < 0)
        LOG4CPLUS_WARN(Log(), "SIGTERM cannot be taken as a stop, errno " << errno);
    struct TermCloser {
        int fd;
        sigset_t mask;
        ~TermCloser()
        {
            if (fd >= 0)
                close(fd);
            pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        }
    } termCloser {termFd, previousMask};
    bool stopAsked = false;  // a SIGTERM came while the state did not take a stop yet

    std::thread mainThread([&] {
        std::string argument = name;
        char* argv[] = {argument.data(), nullptr};
        try {
            serviceMain(1, argv);
        } catch (...) {
            // Nothing may leave the service thread; the status below says it failed.
        }
        uint64_t one = 1;
        ssize_t ignored = write(doneFd, &one, sizeof one);
        (void)ignored;
    });

    for (;;) {
        pollfd fds[3] = {{listenFd, POLLIN, 0}, {doneFd, POLLIN, 0}, {termFd, POLLIN, 0}};
        // While a stop waits for the service to accept it, look again every 100 ms.
        int r = poll(fds, termFd >= 0 ? 3 : 2, stopAsked ? 100 : -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (fds[1].revents & POLLIN))
            break;
        if (termFd >= 0 && (fds[2].revents & POLLIN)) {
            signalfd_siginfo info {};
            while (read(termFd, &info, sizeof info) == sizeof info)
                stopAsked = true;
            LOG4CPLUS_INFO(Log(), "SIGTERM received: stopping " << name);
        }
        if (stopAsked) {
            uint32_t result = 0;
            const uint32_t error = DeliverControl(data, kControlStop, 0, nullptr, 0, &result);
            // Refused only while the service is starting or already stopping.
            bool pending;
            {
                std::lock_guard<std::mutex> lock(data.mutex);
                pending = data.status.currentState == kServiceStartPending;
            }
            if (error == kErrorSuccess || !pending)
                stopAsked = false;
        }
        if (fds[0].revents & POLLIN) {
            int conn = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn >= 0) {
                ServeConnection(conn, data);
                close(conn);
            }
        }
    }
    mainThread.join();
    close(doneFd);
    close(listenFd);

    bool reportedStop;
    {
        std::lock_guard<std::mutex> lock(data.mutex);
        reportedStop = data.status.currentState == kServiceStopped;
    }
    if (!reportedStop) {
        // The service body ended without saying so: record it as aborted.
        ServiceStatus aborted {};
        aborted.serviceType = kServiceWin32OwnProcess;
        aborted.currentState = kServiceStopped;
        aborted.win32ExitCode = kErrorProcessAborted;
        PublishStatus(data, aborted);
    }
    return kErrorSuccess;
}

StatusHandle RegisterServiceCtrlHandler(const std::string& name, ControlHandler handler, uint32_t* error)
{
    std::lock_guard<std::mutex> lock(g_currentMutex);
    uint32_t err = kErrorSuccess;
    if (!handler)
        err = kErrorInvalidParameter;
    else if (!g_current || g_current->name != name)
        err = kErrorServiceNotInExe;
    if (error)
        *error = err;
    if (err)
        return nullptr;
    std::lock_guard<std::mutex> dataLock(g_current->mutex);
    g_current->handler = std::move(handler);
    return g_current;
}

uint32_t SetServiceStatus(StatusHandle handle, const ServiceStatus& status)
{
    if (!handle)
        return kErrorInvalidHandle;
    if (status.currentState < kServiceStopped || status.currentState > kServicePaused)
        return kErrorInvalidParameter;
    return PublishStatus(*handle, status);
}

}  // namespace Platform::Scm
