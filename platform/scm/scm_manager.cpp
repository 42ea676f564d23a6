// The manager side of service control: database, detached start, status
// queries and controls.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/scm/scm_internal.h"
#include "platform/fd/unique_fd.h"

extern char** environ;

namespace Platform::Scm {

using namespace detail;

namespace {

// How long a started program has to connect its dispatcher, and how long a
// control may take to be answered.
constexpr int kStartTimeoutMs = 30000;
constexpr int kControlTimeoutSec = 30;

// Splits a command line: blanks separate words, double quotes group them.
std::vector<std::string> SplitCommandLine(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool inQuotes = false, haveWord = false;
    for (char c : line) {
        if (c == '"') {
            inQuotes = !inQuotes;
            haveWord = true;
        } else if (!inQuotes && (c == ' ' || c == '\t')) {
            if (haveWord)
                words.push_back(word);
            word.clear();
            haveWord = false;
        } else {
            word += c;
            haveWord = true;
        }
    }
    if (haveWord)
        words.push_back(word);
    return words;
}

uint32_t RandomToken(std::string* out)
{
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ErrorFromErrno(errno);
        }
        got += static_cast<size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    out->clear();
    for (unsigned char b : bytes) {
        *out += hex[b >> 4];
        *out += hex[b & 15];
    }
    return kErrorSuccess;
}

// The service gets a clean environment: the search path, the machine root
// and locale settings, nothing of the caller's shell.
std::vector<std::string> ServiceEnvironment(const std::string& token, int fd)
{
    std::vector<std::string> env {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
    for (char** e = environ; e && *e; ++e) {
        std::string var = *e;
        bool keep = var.rfind("KORVELAV_", 0) == 0 || var.rfind("LANG=", 0) == 0 || var.rfind("LC_ALL=", 0) == 0
            || var.rfind("TZ=", 0) == 0;
        if (var.rfind(std::string(kStartTokenEnv) + "=", 0) == 0 || var.rfind(std::string(kStartFdEnv) + "=", 0) == 0)
            keep = false;
        if (keep)
            env.push_back(var);
    }
    env.push_back(std::string(kStartTokenEnv) + "=" + token);
    env.push_back(std::string(kStartFdEnv) + "=" + std::to_string(fd));
    return env;
}

std::vector<char*> CStrings(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (auto& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Runs in the grandchild, between fork and exec: async-signal-safe calls only.
[[noreturn]] void ExecDetached(int syncFd, char** argv, char** envp)
{
    constexpr int kSyncFd = 3;
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig)
        signal(sig, SIG_DFL);
    if (syncFd != kSyncFd) {
        dup2(syncFd, kSyncFd);
    } else {
        fcntl(kSyncFd, F_SETFD, 0);
    }
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
    }
    close_range(kSyncFd + 1, ~0U, 0);
    if (chdir("/") != 0) {
        // The root always exists; nothing to do.
    }
    umask(022);
    execve(argv[0], argv, envp);
    char message[1 + sizeof(int)];
    int err = errno;
    message[0] = 'E';
    memcpy(message + 1, &err, sizeof err);
    ssize_t ignored = write(kSyncFd, message, sizeof message);
    (void)ignored;
    _exit(127);
}

// Waits for the dispatcher's 'K', an exec failure 'E'+errno, or the end of
// the pipe (the program ended without connecting).
uint32_t AwaitDispatcher(int fd)
{
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    std::string got;
    for (;;) {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= kStartTimeoutMs)
            return kErrorServiceRequestTimeout;
        pollfd p {fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(kStartTimeoutMs - elapsed));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return ErrorFromErrno(errno);
        if (r == 0)
            return kErrorServiceRequestTimeout;
        char buf[16];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ErrorFromErrno(errno);
        if (n == 0)
            break;
        got.append(buf, static_cast<size_t>(n));
        if (!got.empty() && got[0] == 'K')
            return kErrorSuccess;
    }
    if (got.size() >= 1 + sizeof(int) && got[0] == 'E') {
        int err = 0;
        memcpy(&err, got.data() + 1, sizeof err);
        return ErrorFromErrno(err);
    }
    return kErrorProcessAborted;
}

ServiceStatusProcess StoppedStatus(uint32_t win32ExitCode)
{
    ServiceStatusProcess s;
    s.serviceType = kServiceWin32OwnProcess;
    s.currentState = kServiceStopped;
    s.win32ExitCode = win32ExitCode;
    return s;
}

uint32_t ExchangeControl(const std::string& name, uint32_t control, uint32_t eventType,
    const std::vector<uint8_t>& payload, ControlReply* reply)
{
    if (!ValidServiceName(name))
        return kErrorInvalidName;
    if (payload.size() > kMaxControlPayload)
        return kErrorInvalidParameter;
    ServiceStatusProcess current;
    if (uint32_t err = QueryServiceStatus(name, &current))
        return err;
    reply->status = current;
    if (current.currentState == kServiceStopped)
        return kErrorServiceNotActive;

    std::string path = SocketPath(name);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return kErrorFilenameTooLong;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    const Platform::UniqueFd socketFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socketFd)
        return ErrorFromErrno(errno);
    const int fd = socketFd.Get();
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == ENOENT || errno == ECONNREFUSED)
            return kErrorServiceNotActive;
        return ErrorFromErrno(errno);
    }
    // The socket must belong to the process that published the status, and that
    // process must run as root or as ourselves.
    ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return ErrorFromErrno(errno);
    if (cred.pid != current.processId || (cred.uid != 0 && cred.uid != geteuid()))
        return kErrorAccessDenied;

    timeval tv {kControlTimeoutSec, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ControlRequest request {kRequestMagic, control, eventType, static_cast<uint32_t>(payload.size())};
    if (!WriteFully(fd, &request, sizeof request)
        || (!payload.empty() && !WriteFully(fd, payload.data(), payload.size()))) {
        const int writeError = errno;
        // A refused peer gets its answer before the service reads the request.
        if (writeError != EAGAIN && ReadFully(fd, reply, sizeof *reply))
            return reply->error;
        return writeError == EAGAIN ? kErrorServiceRequestTimeout : ErrorFromErrno(writeError ? writeError : EPIPE);
    }
    errno = 0;
    if (!ReadFully(fd, reply, sizeof *reply))
        return errno == EAGAIN ? kErrorServiceRequestTimeout : ErrorFromErrno(errno ? errno : ECONNRESET);
    return reply->error;
}

}  // namespace

uint32_t OpenManager()
{
    if (uint32_t err = EnsureDatabaseDir())
        return err;
    if (access(DatabaseDir().c_str(), R_OK | W_OK | X_OK) != 0)
        return ErrorFromErrno(errno);
    return kErrorSuccess;
}

uint32_t OpenService(const std::string& name)
{
    if (!ValidServiceName(name))
        return kErrorInvalidName;
    ServiceConfig config;
    return ReadConfig(name, &config);
}

std::string ProgramOfCommandLine(const std::string& commandLine)
{
    std::vector<std::string> words = SplitCommandLine(commandLine);
    return words.empty() ? std::string() : words.front();
}

uint32_t CreateService(const ServiceConfig& config)
{
    if (!ValidServiceName(config.name))
        return kErrorInvalidName;
    if (config.binaryPath.empty() || config.startType > kStartDisabled)
        return kErrorInvalidParameter;
    for (const auto& dependency : config.dependencies)
        if (!ValidServiceName(dependency) || dependency == config.name)
            return kErrorInvalidParameter;
    if (uint32_t err = OpenManager())
        return err;
    FileLock lock(DatabaseDir() + "/.lock");
    if (lock.error())
        return lock.error();
    ServiceConfig existing;
    uint32_t err = ReadConfig(config.name, &existing);
    if (err == kErrorSuccess)
        return existing.markedForDelete ? kErrorServiceMarkedForDelete : kErrorServiceExists;
    if (err != kErrorServiceDoesNotExist)
        return err;
    ServiceConfig stored = config;
    stored.markedForDelete = false;
    return WriteConfig(stored);
}

uint32_t SetServiceDescription(const std::string& name, const std::string& description)
{
    if (!ValidServiceName(name))
        return kErrorInvalidName;
    FileLock lock(DatabaseDir() + "/.lock");
    if (lock.error())
        return lock.error();
    ServiceConfig config;
    if (uint32_t err = ReadConfig(name, &config))
        return err;
    config.description = description;
    return WriteConfig(config);
}

uint32_t QueryServiceConfig(const std::string& name, ServiceConfig* out)
{
    if (!ValidServiceName(name))
        return kErrorInvalidName;
    return ReadConfig(name, out);
}

uint32_t QueryServicePublicConfig(const std::string& name, ServicePublicConfig* out)
{
    if (!ValidServiceName(name))
        return kErrorInvalidName;
    // The root-only record is the truth when it can be read: an older database has no public part.
    ServiceConfig config;
    if (ReadConfig(name, &config) == kErrorSuccess) {
        *out = ServicePublicConfig {config.name, config.displayName, config.binaryPath};
        return kErrorSuccess;
    }
    return ReadPublicConfig(name, out);
}

uint32_t ChangeServiceStartType(const std::string& name, uint32_t startType)
{
    if (!ValidServiceName(name))
        return kErrorInvalidName;
    if (startType > kStartDisabled)
        return kErrorInvalidParameter;
    FileLock lock(DatabaseDir() + "/.lock");
    if (lock.error())
        return lock.error();
    ServiceConfig config;
    if (uint32_t err = ReadConfig(name, &config))
        return err;
    if (config.markedForDelete)
        return kErrorServiceMarkedForDelete;
    config.startType = startType;
    return WriteConfig(config);
}

uint32_t EnumDependentServices(const std::string& name, bool activeOnly, std::vector<std::string>* out)
{
    if (!ValidServiceName(name))
        return kErrorInvalidName;
    if (uint32_t err = OpenService(name))
        return err;
    std::vector<ServiceConfig> all;
    {
        DIR* dir = opendir(DatabaseDir().c_str());
        if (!dir)
            return ErrorFromErrno(errno);
        while (dirent* entry = readdir(dir)) {
            std::string file = entry->d_name;
            const std::string suffix = ".service";
            if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            ServiceConfig config;
            if (ReadConfig(file.substr(0, file.size() - suffix.size()), &config) == kErrorSuccess)
                all.push_back(std::move(config));
        }
        closedir(dir);
    }
    // Depth first from `name`: a service is listed after everything that depends on it, so the
    // list read from the front stops each dependent before what it needs.
    std::vector<std::string> order;
    std::vector<std::string> visited {name};
    std::function<void(const std::string&)> visit = [&](const std::string& current) {
        for (const auto& config : all) {
            if (std::find(config.dependencies.begin(), config.dependencies.end(), current) == config.dependencies.end())
                continue;
            if (std::find(visited.begin(), visited.end(), config.name) != visited.end())
                continue;
            visited.push_back(config.name);
            visit(config.name);
            order.push_back(config.name);
        }
    };
    visit(name);
    out->clear();
    for (const auto& dependent : order) {
        if (activeOnly) {
            ServiceStatusProcess status;
            if (QueryServiceStatus(dependent, &status) != kErrorSuccess || status.currentState == kServiceStopped)
                continue;
        }
        out->push_back(dependent);
    }
    return kErrorSuccess;
}

uint32_t DeleteService(const std::string& name)
{
    if (!ValidServiceName(name))
        return kErrorInvalidName;
    FileLock lock(DatabaseDir() + "/.lock");
    if (lock.error())
        return lock.error();
    ServiceConfig config;
    if (uint32_t err = ReadConfig(name, &config))
        return err;
    if (config.markedForDelete)
        return kErrorServiceMarkedForDelete;
    ServiceStatusProcess status;
    if (uint32_t err = QueryServiceStatus(name, &status))
        return err;
    if (status.currentState == kServiceStopped) {
        RemoveServiceFiles(name);
        return kErrorSuccess;
    }
    config.markedForDelete = true;
    return WriteConfig(config);
}

uint32_t QueryServiceStatus(const std::string& name, ServiceStatusProcess* out)
{
    if (!ValidServiceName(name))
        return kErrorInvalidName;
    // Anyone may query a status; only the manager may read the configuration.
    struct stat st { };
    if (stat(ConfigPath(name).c_str(), &st) != 0)
        return errno == ENOENT ? kErrorServiceDoesNotExist : ErrorFromErrno(errno);
    ServiceStatusProcess status;
    uint32_t err = ReadStoredStatus(name, &status);
    if (err == kErrorFileNotFound) {
        status = StoppedStatus(0);  // never started
    } else if (err) {
        return err;
    } else if (status.currentState != kServiceStopped && !ProcessAlive(status.processId, status.processStartTime)) {
        // The process died without reporting that it stopped.
        status = StoppedStatus(kErrorProcessAborted);
    }
    if (status.currentState == kServiceStopped) {
        status.processId = 0;
        status.processStartTime = 0;
        ServiceConfig config;
        if (ReadConfig(name, &config) == kErrorSuccess && config.markedForDelete)
            RemoveServiceFiles(name);
    }
    *out = status;
    return kErrorSuccess;
}

uint32_t StartService(const std::string& name)
{
    if (!ValidServiceName(name))
        return kErrorInvalidName;
    if (uint32_t err = EnsureRuntimeDir())
        return err;
    FileLock lock(StartLockPath(name));
    if (lock.error())
        return lock.error();
    ServiceConfig config;
    if (uint32_t err = ReadConfig(name, &config))
        return err;
    if (config.markedForDelete)
        return kErrorServiceMarkedForDelete;
    if (config.startType == kStartDisabled)
        return kErrorServiceDisabled;
    ServiceStatusProcess status;
    if (uint32_t err = QueryServiceStatus(name, &status))
        return err;
    if (status.currentState != kServiceStopped)
        return kErrorServiceAlreadyRunning;

    std::vector<std::string> args = SplitCommandLine(config.binaryPath);
    if (args.empty() || args[0].empty() || args[0][0] != '/')
        return kErrorInvalidParameter;
    std::string token;
    if (uint32_t err = RandomToken(&token))
        return err;
    const std::string tokenPath = StartTokenPath(name);
    if (uint32_t err = WriteFileAtomic(tokenPath, token, 0600))
        return err;

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        unlink(tokenPath.c_str());
        return ErrorFromErrno(errno);
    }
    std::vector<std::string> env = ServiceEnvironment(token, 3);
    std::vector<char*> argv = CStrings(args);
    std::vector<char*> envp = CStrings(env);

    pid_t child = fork();
    if (child == 0) {
        // Detach: a new session, then a second fork so the service is no child of
        // ours and can never regain a controlling terminal.
        setsid();
        pid_t grandchild = fork();
        if (grandchild != 0)
            _exit(grandchild < 0 ? 1 : 0);
        ExecDetached(fds[1], argv.data(), envp.data());
    }
    close(fds[1]);
    uint32_t result = kErrorSuccess;
    if (child < 0) {
        result = ErrorFromErrno(errno);
    } else {
        int wstatus = 0;
        while (waitpid(child, &wstatus, 0) < 0 && errno == EINTR) { }
        result = AwaitDispatcher(fds[0]);
    }
    close(fds[0]);
    if (result != kErrorSuccess)
        unlink(tokenPath.c_str());
    return result;
}

uint32_t ControlService(const std::string& name, uint32_t control, ServiceStatus* out)
{
    if (control == kControlDeviceEvent)
        return kErrorInvalidParameter;
    ControlReply reply {};
    uint32_t err = ExchangeControl(name, control, 0, {}, &reply);
    if (out)
        *out = reply.status;
    return err;
}

uint32_t SendDeviceEvent(
    const std::string& name, uint32_t eventType, const std::vector<uint8_t>& payload, uint32_t* handlerResult)
{
    ControlReply reply {};
    uint32_t err = ExchangeControl(name, kControlDeviceEvent, eventType, payload, &reply);
    if (handlerResult)
        *handlerResult = reply.handlerResult;
    return err;
}

// ---- boot start through systemd ----

namespace {

std::string UnitPath(const std::string& name) { return "/etc/systemd/system/" + name + ".service"; }
std::string WantsPath(const std::string& name)
{
    return "/etc/systemd/system/multi-user.target.wants/" + name + ".service";
}

// systemd reads '%' as a specifier and a line end as the end of a setting.
std::string UnitText(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '%')
            out += "%%";
        else if (c == '\n' || c == '\r')
            out += ' ';
        else
            out += c;
    }
    return out;
}

}  // namespace

namespace detail {

std::string SystemdUnitText(const ServiceConfig& config)
{
    // The unit runs the program's own switches, so the service still starts
    // and stops through this layer.
    std::string exec = UnitText(config.binaryPath);
    return "[Unit]\nDescription=" + UnitText(config.displayName)
        + "\n\n[Service]\nType=oneshot\nRemainAfterExit=yes\nExecStart=" + exec + " /start\nExecStop=" + exec
        + " /stop\n\n[Install]\nWantedBy=multi-user.target\n";
}

}  // namespace detail

bool SystemdAvailable()
{
    std::string root = MachineRoot();
    if (!root.empty())
        return false;
    struct stat st { };
    return stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

uint32_t WriteSystemdUnit(const ServiceConfig& config)
{
    if (!SystemdAvailable())
        return kErrorSuccess;
    if (!ValidServiceName(config.name))
        return kErrorInvalidName;
    if (uint32_t err = WriteFileAtomic(UnitPath(config.name), SystemdUnitText(config), 0644))
        return err;
    if (config.startType == kStartAuto) {
        if (uint32_t err = CreateFolder("/etc/systemd/system/multi-user.target.wants", 0755, 0755))
            return err;
        unlink(WantsPath(config.name).c_str());
        if (symlink(UnitPath(config.name).c_str(), WantsPath(config.name).c_str()) != 0)
            return ErrorFromErrno(errno);
    }
    return kErrorSuccess;
}

uint32_t RemoveSystemdUnit(const std::string& name)
{
    if (!SystemdAvailable())
        return kErrorSuccess;
    if (!ValidServiceName(name))
        return kErrorInvalidName;
    unlink(WantsPath(name).c_str());
    if (unlink(UnitPath(name).c_str()) != 0 && errno != ENOENT)
        return ErrorFromErrno(errno);
    return kErrorSuccess;
}

}  // namespace Platform::Scm
