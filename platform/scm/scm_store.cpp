// Files of the service-control layer: database records, status records,
// folders, locks and process identity.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/scm/scm_internal.h"

namespace Platform::Scm {

uint32_t ErrorFromErrno(int err)
{
    switch (err) {
    case 0:
        return kErrorSuccess;
    case EACCES:
    case EPERM:
        return kErrorAccessDenied;
    case ENOENT:
        return kErrorFileNotFound;
    case ENOMEM:
        return kErrorNotEnoughMemory;
    case ENAMETOOLONG:
        return kErrorFilenameTooLong;
    default:
        return kErrorOsBase | static_cast<uint32_t>(err);
    }
}

bool IsPendingState(uint32_t state)
{
    return state == kServiceStartPending || state == kServiceStopPending || state == kServiceContinuePending
        || state == kServicePausePending;
}

namespace detail {

std::string MachineRoot()
{
    std::string r = Platform::Paths::Root().string();
    while (!r.empty() && r.back() == '/')
        r.pop_back();
    return r;
}

std::string DatabaseDir() { return MachineRoot() + "/etc/korvelav/services"; }
std::string RuntimeDir() { return (Platform::Paths::RuntimeFolder() / "scm").string(); }
std::string ConfigPath(const std::string& name) { return DatabaseDir() + "/" + name + ".service"; }
std::string PublicConfigPath(const std::string& name) { return DatabaseDir() + "/" + name + ".public"; }
std::string StatusPath(const std::string& name) { return RuntimeDir() + "/" + name + ".status"; }
std::string SocketPath(const std::string& name) { return RuntimeDir() + "/" + name + ".ctl"; }
std::string StartTokenPath(const std::string& name) { return RuntimeDir() + "/" + name + ".start"; }
std::string StartLockPath(const std::string& name) { return RuntimeDir() + "/" + name + ".lock"; }

bool ValidServiceName(const std::string& name)
{
    if (name.empty() || name.size() > 200 || name[0] == '.')
        return false;
    for (unsigned char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
            || c == '-' || c == '@' || c == '+';
        if (!ok)
            return false;
    }
    return true;
}

uint32_t CreateFolder(const std::string& path, mode_t mode, mode_t parentMode)
{
    try {
        Platform::Paths::CreateFolders(path, mode, parentMode);
    } catch (const std::filesystem::filesystem_error& e) {
        return ErrorFromErrno(e.code().value());
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
    return kErrorSuccess;
}

// Root-only records; others may only look up a name (to query its status).
uint32_t EnsureDatabaseDir() { return CreateFolder(DatabaseDir(), 0711, 0755); }

uint32_t EnsureRuntimeDir()
{
    // Status files are readable by everyone; sockets are 0600 and peer-checked.
    // The runtime folder itself is 0750 like every folder of local sockets.
    return CreateFolder(RuntimeDir(), 0755, 0750);
}

uint32_t ReadWholeFile(const std::string& path, std::string* out)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return ErrorFromErrno(errno);
    std::string data;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            close(fd);
            return ErrorFromErrno(err);
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<size_t>(n));
        if (data.size() > 1024 * 1024) {  // no record is anywhere near this
            close(fd);
            return kErrorInvalidParameter;
        }
    }
    close(fd);
    *out = std::move(data);
    return kErrorSuccess;
}

uint32_t WriteFileAtomic(const std::string& path, const std::string& data, mode_t mode)
{
    std::string tmp = path + "." + std::to_string(getpid()) + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return ErrorFromErrno(errno);
    if (fchmod(fd, mode) != 0 || !WriteFully(fd, data.data(), data.size())) {
        int err = errno;
        close(fd);
        unlink(tmp.c_str());
        return ErrorFromErrno(err ? err : EIO);
    }
    if (close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        unlink(tmp.c_str());
        return ErrorFromErrno(err);
    }
    return kErrorSuccess;
}

FileLock::FileLock(const std::string& path)
{
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        error_ = ErrorFromErrno(errno);
        return;
    }
    while (flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            error_ = ErrorFromErrno(errno);
            close(fd_);
            fd_ = -1;
            return;
        }
    }
}

FileLock::~FileLock()
{
    if (fd_ >= 0)
        close(fd_);
}

namespace {

// Values are written on one line each; backslash and newline are escaped.
std::string Escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string Unescape(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Calls f(key, value) for each "key=value" line; the views point into `text`.
template <typename F>
void ForEachLine(std::string_view text, F&& f)
{
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const size_t eq = line.find('=');
        if (eq != std::string_view::npos)
            f(line.substr(0, eq), line.substr(eq + 1));
    }
}

bool ParseU64(std::string_view s, uint64_t* out)
{
    uint64_t v = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || error != std::errc() || end != s.data() + s.size())
        return false;
    *out = v;
    return true;
}

bool ParseU32(std::string_view s, uint32_t* out)
{
    uint64_t v = 0;
    if (!ParseU64(s, &v) || v > 0xFFFFFFFFull)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// Service names never hold ',' (see ValidServiceName).
std::string JoinNames(const std::vector<std::string>& names)
{
    std::string out;
    for (const auto& n : names) {
        if (!out.empty())
            out += ',';
        out += n;
    }
    return out;
}

bool SplitNames(const std::string& text, std::vector<std::string>* out)
{
    out->clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        std::string name = text.substr(start, end - start);
        if (!ValidServiceName(name))
            return false;
        out->push_back(std::move(name));
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string SerializeConfig(const ServiceConfig& c)
{
    std::ostringstream out;
    out << "name=" << Escape(c.name) << "\n"
        << "display_name=" << Escape(c.displayName) << "\n"
        << "description=" << Escape(c.description) << "\n"
        << "binary_path=" << Escape(c.binaryPath) << "\n"
        << "start_type=" << c.startType << "\n"
        << "dependencies=" << JoinNames(c.dependencies) << "\n"
        << "marked_for_delete=" << (c.markedForDelete ? 1 : 0) << "\n";
    return out.str();
}

bool ParseConfig(const std::string& text, ServiceConfig* out)
{
    ServiceConfig c;
    bool ok = true;
    ForEachLine(text, [&](std::string_view key, std::string_view value) {
        if (key == "name")
            c.name = Unescape(value);
        else if (key == "display_name")
            c.displayName = Unescape(value);
        else if (key == "description")
            c.description = Unescape(value);
        else if (key == "binary_path")
            c.binaryPath = Unescape(value);
        else if (key == "start_type")
            ok = ok && ParseU32(value, &c.startType);
        else if (key == "dependencies")
            ok = ok && SplitNames(std::string(value), &c.dependencies);
        else if (key == "marked_for_delete")
            c.markedForDelete = value == "1";
    });
    if (!ok || c.name.empty() || c.binaryPath.empty())
        return false;
    *out = std::move(c);
    return true;
}

uint32_t ReadConfig(const std::string& name, ServiceConfig* out)
{
    std::string text;
    uint32_t err = ReadWholeFile(ConfigPath(name), &text);
    if (err == kErrorFileNotFound)
        return kErrorServiceDoesNotExist;
    if (err)
        return err;
    if (!ParseConfig(text, out) || out->name != name)
        return kErrorServiceDoesNotExist;
    return kErrorSuccess;
}

uint32_t WriteConfig(const ServiceConfig& config)
{
    if (uint32_t err = WriteFileAtomic(ConfigPath(config.name), SerializeConfig(config), 0600))
        return err;
    std::ostringstream open;
    open << "name=" << Escape(config.name) << "\n"
         << "display_name=" << Escape(config.displayName) << "\n"
         << "binary_path=" << Escape(config.binaryPath) << "\n";
    return WriteFileAtomic(PublicConfigPath(config.name), open.str(), 0644);
}

uint32_t ReadPublicConfig(const std::string& name, ServicePublicConfig* out)
{
    std::string text;
    uint32_t err = ReadWholeFile(PublicConfigPath(name), &text);
    if (err == kErrorFileNotFound)
        return kErrorServiceDoesNotExist;
    if (err)
        return err;
    ServicePublicConfig c;
    ForEachLine(text, [&](std::string_view key, std::string_view value) {
        if (key == "name")
            c.name = Unescape(value);
        else if (key == "display_name")
            c.displayName = Unescape(value);
        else if (key == "binary_path")
            c.binaryPath = Unescape(value);
    });
    if (c.name != name || c.binaryPath.empty())
        return kErrorServiceDoesNotExist;
    *out = std::move(c);
    return kErrorSuccess;
}

void RemoveServiceFiles(const std::string& name)
{
    unlink(ConfigPath(name).c_str());
    unlink(PublicConfigPath(name).c_str());
    unlink(StatusPath(name).c_str());
    unlink(SocketPath(name).c_str());
    unlink(StartTokenPath(name).c_str());
}

std::string SerializeStatus(const ServiceStatusProcess& s)
{
    std::ostringstream out;
    out << "service_type=" << s.serviceType << "\n"
        << "state=" << s.currentState << "\n"
        << "controls_accepted=" << s.controlsAccepted << "\n"
        << "win32_exit_code=" << s.win32ExitCode << "\n"
        << "service_exit_code=" << s.serviceSpecificExitCode << "\n"
        << "check_point=" << s.checkPoint << "\n"
        << "wait_hint=" << s.waitHint << "\n"
        << "pid=" << s.processId << "\n"
        << "start_time=" << s.processStartTime << "\n";
    return out.str();
}

bool ParseStatus(const std::string& text, ServiceStatusProcess* out)
{
    ServiceStatusProcess s;
    bool ok = true;
    int fields = 0;
    ForEachLine(text, [&](std::string_view key, std::string_view value) {
        uint32_t* target = nullptr;
        if (key == "service_type")
            target = &s.serviceType;
        else if (key == "state")
            target = &s.currentState;
        else if (key == "controls_accepted")
            target = &s.controlsAccepted;
        else if (key == "win32_exit_code")
            target = &s.win32ExitCode;
        else if (key == "service_exit_code")
            target = &s.serviceSpecificExitCode;
        else if (key == "check_point")
            target = &s.checkPoint;
        else if (key == "wait_hint")
            target = &s.waitHint;
        if (target) {
            ok = ok && ParseU32(value, target);
            ++fields;
        } else if (key == "pid") {
            uint32_t pid = 0;
            ok = ok && ParseU32(value, &pid) && pid <= 0x7FFFFFFF;
            s.processId = static_cast<int32_t>(pid);
            ++fields;
        } else if (key == "start_time") {
            ok = ok && ParseU64(value, &s.processStartTime);
            ++fields;
        }
    });
    if (!ok || fields != 9 || s.currentState < kServiceStopped || s.currentState > kServicePaused)
        return false;
    *out = s;
    return true;
}

uint32_t WriteStatus(const std::string& name, const ServiceStatusProcess& status)
{
    return WriteFileAtomic(StatusPath(name), SerializeStatus(status), 0644);
}

uint32_t ReadStoredStatus(const std::string& name, ServiceStatusProcess* out)
{
    std::string text;
    uint32_t err = ReadWholeFile(StatusPath(name), &text);
    if (err)
        return err;
    return ParseStatus(text, out) ? kErrorSuccess : kErrorInvalidParameter;
}

std::optional<uint64_t> ProcessStartTime(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    std::string text;
    if (ReadWholeFile(path, &text))
        return std::nullopt;
    // The command name may hold blanks and parentheses: fields start after the last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::string_view rest = std::string_view(text).substr(close + 1);
    // Field 3 is the state; field 22 the start time.
    for (int index = 3; !rest.empty(); ++index) {
        const size_t start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos)
            break;
        rest = rest.substr(start);
        const size_t end = std::min(rest.find_first_of(" \n"), rest.size());
        const std::string_view field = rest.substr(0, end);
        rest = rest.substr(end);
        if (index == 3 && (field == "Z" || field == "X" || field == "x"))
            return std::nullopt;
        if (index == 22) {
            uint64_t v = 0;
            if (!ParseU64(field, &v))
                return std::nullopt;
            return v;
        }
    }
    return std::nullopt;
}

namespace {

// Processes already found alive, each held by a pidfd: a pidfd names one process, never a later
// one under the same pid, and turns readable once it has exited. A status query then costs a
// poll instead of reading /proc. A few services are watched; the oldest entry makes room.
class AliveCache {
public:
    ~AliveCache()
    {
        for (const Entry& e : entries_)
            close(e.fd);
    }
    // True or false when the process is known; nullopt when it is not.
    std::optional<bool> Known(pid_t pid, uint64_t startTime)
    {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->pid != pid || it->startTime != startTime)
                continue;
            pollfd p {it->fd, POLLIN, 0};
            if (poll(&p, 1, 0) == 0)
                return true;
            close(it->fd);
            entries_.erase(it);
            return false;
        }
        return std::nullopt;
    }
    void Add(pid_t pid, uint64_t startTime, int fd)
    {
        std::lock_guard lock(mutex_);
        if (entries_.size() >= kMaxEntries) {
            close(entries_.front().fd);
            entries_.erase(entries_.begin());
        }
        entries_.push_back({pid, startTime, fd});
    }

private:
    static constexpr size_t kMaxEntries = 16;
    struct Entry {
        pid_t pid;
        uint64_t startTime;
        int fd;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

AliveCache& Alive()
{
    static AliveCache cache;
    return cache;
}

}  // namespace

bool ProcessAlive(pid_t pid, uint64_t startTime)
{
    if (auto known = Alive().Known(pid, startTime))
        return *known;
    auto actual = ProcessStartTime(pid);
    if (!actual || *actual != startTime)
        return false;
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        // The pid may have passed to a new process between the look and the open.
        actual = ProcessStartTime(pid);
        if (!actual || *actual != startTime) {
            close(fd);
            return false;
        }
        Alive().Add(pid, startTime, fd);
    }
    return true;
}

bool ReadFully(int fd, void* buffer, size_t size)
{
    auto* p = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteFully(int fd, const void* buffer, size_t size)
{
    auto* p = static_cast<const char*>(buffer);
    while (size > 0) {
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK)
            n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace detail
}  // namespace Platform::Scm
