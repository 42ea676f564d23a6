#include "platform/proc/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <set>
#include <sstream>
#include <system_error>

namespace platform::proc {
namespace {

constexpr std::string_view kDeletedMark = " (deleted)";

std::string ProcPath(pid_t pid, std::string_view leaf)
{
    std::string path = "/proc/" + std::to_string(pid);
    path += '/';
    path += leaf;
    return path;
}

// Reads a whole /proc file (their sizes read as 0, so read until the end). errno on failure.
bool ReadProcFile(const std::string& path, std::string& text, int& error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    text.clear();
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// A /proc file of a process; nothing when it cannot be read (the process is gone, or hidden).
std::optional<std::string> ReadProcText(pid_t pid, std::string_view leaf)
{
    std::string text;
    int error = 0;
    if (!ReadProcFile(ProcPath(pid, leaf), text, error))
        return std::nullopt;
    return text;
}

// The entries of a text of NUL-terminated strings (an environment), empty ones left out.
std::vector<std::string> NulSeparated(const std::string& text)
{
    std::vector<std::string> entries;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\0', at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            entries.emplace_back(text, at, end - at);
        at = end + 1;
    }
    return entries;
}

[[noreturn]] void Raise(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

bool StripDeletedMark(std::string& path)
{
    if (path.size() > kDeletedMark.size() && path.ends_with(kDeletedMark)) {
        path.resize(path.size() - kDeletedMark.size());
        return true;
    }
    return false;
}

std::string ReadLink(const std::string& path)
{
    char buffer[4097];
    ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

// True when the process resolves paths as we do: same mount namespace and same root. When that
// cannot be read, the process is taken to share our view.
bool SeesOurFiles(pid_t pid)
{
    const std::string ownNamespace = ReadLink("/proc/self/ns/mnt");
    const std::string ownRoot = ReadLink("/proc/self/root");
    std::string ns = ReadLink(ProcPath(pid, "ns/mnt"));
    std::string root = ReadLink(ProcPath(pid, "root"));
    return (ns.empty() || ns == ownNamespace) && (root.empty() || root == ownRoot);
}

std::optional<pid_t> ParsePid(const char* name)
{
    pid_t pid = 0;
    std::string_view text(name);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (ec != std::errc() || end != text.data() + text.size() || pid <= 0)
        return std::nullopt;
    return pid;
}

}  // namespace

std::optional<uint64_t> ParseStartTime(std::string_view statText)
{
    // The command name (field 2) is in parentheses and may itself hold ')' and blanks.
    size_t close = statText.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = statText.substr(close + 1);
    int field = 2;
    size_t pos = 0;
    while (pos < rest.size()) {
        while (pos < rest.size() && rest[pos] == ' ')
            ++pos;
        size_t end = rest.find(' ', pos);
        if (end == std::string_view::npos)
            end = rest.size();
        if (end == pos)
            break;
        ++field;
        if (field == 22) {
            uint64_t value = 0;
            auto [p, ec] = std::from_chars(rest.data() + pos, rest.data() + end, value);
            if (ec != std::errc() || (p != rest.data() + end && *p != '\n'))
                return std::nullopt;
            return value;
        }
        pos = end;
    }
    return std::nullopt;
}

std::vector<Mapping> ParseExecutableMappings(std::string_view mapsText)
{
    std::vector<Mapping> result;
    std::set<std::string> seen;
    size_t lineStart = 0;
    while (lineStart < mapsText.size()) {
        size_t lineEnd = mapsText.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = mapsText.size();
        std::string_view line = mapsText.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        // address perms offset dev inode [pathname]; the pathname is the rest of the line.
        std::string_view fields[5];
        size_t pos = 0;
        bool complete = true;
        for (auto& field : fields) {
            while (pos < line.size() && line[pos] == ' ')
                ++pos;
            size_t end = line.find(' ', pos);
            if (end == std::string_view::npos)
                end = line.size();
            if (end == pos) {
                complete = false;
                break;
            }
            field = line.substr(pos, end - pos);
            pos = end;
        }
        if (!complete || fields[1].size() < 3 || fields[1][2] != 'x')
            continue;
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        std::string path(line.substr(pos));
        // Anonymous memory, [vdso], [stack] and the like are not files.
        if (path.empty() || path[0] != '/')
            continue;
        Mapping mapping;
        mapping.range = std::string(fields[0]);
        mapping.deleted = StripDeletedMark(path);
        mapping.path = std::move(path);
        if (seen.insert(mapping.path).second)
            result.push_back(std::move(mapping));
    }
    return result;
}

std::optional<uint64_t> StartTime(pid_t pid)
{
    const std::optional<std::string> text = ReadProcText(pid, "stat");
    if (!text)
        return std::nullopt;
    return ParseStartTime(*text);
}

ProcessKey CurrentProcess()
{
    pid_t pid = ::getpid();
    return ProcessKey {pid, StartTime(pid).value_or(0)};
}

std::vector<ProcessKey> ListProcesses()
{
    DIR* dir = ::opendir("/proc");
    if (!dir)
        Raise(errno, "cannot list /proc");
    std::vector<ProcessKey> result;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        auto pid = ParsePid(entry->d_name);
        if (!pid)
            continue;
        if (auto start = StartTime(*pid))
            result.push_back(ProcessKey {*pid, *start});
    }
    ::closedir(dir);
    return result;
}

namespace {

// The image of the process, or nothing for a kernel thread or a zombie. prefix receives the
// folder through which the process's own paths are reached.
std::optional<Module> ReadImage(const ProcessKey& process, const std::string& what, std::string& prefix)
{
    if (StartTime(process.pid) != process.startTime)
        Raise(ESRCH, what);
    std::string exeLink = ProcPath(process.pid, "exe");
    char buffer[4097];
    ssize_t n = ::readlink(exeLink.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) {
        int error = errno;
        // Kernel threads and zombies have no image; a pid that vanished is reported as gone.
        if (error == ENOENT && StartTime(process.pid) == process.startTime)
            return std::nullopt;
        Raise(error == ENOENT ? ESRCH : error, what);
    }
    // A process in another mount namespace or below another root names its files in its own
    // view of the file system: they are reached through its root.
    prefix = SeesOurFiles(process.pid) ? std::string() : ProcPath(process.pid, "root");
    Module image;
    image.path.assign(buffer, static_cast<size_t>(n));
    image.deleted = StripDeletedMark(image.path);
    image.openPath = image.deleted ? exeLink : prefix + image.path;
    return image;
}

}  // namespace

std::optional<Module> ProcessImage(const ProcessKey& process)
{
    std::string prefix;
    auto image = ReadImage(process, "cannot read the image of process " + std::to_string(process.pid), prefix);
    // The pid may have been reused while the link was read.
    if (StartTime(process.pid) != process.startTime)
        Raise(ESRCH, "process " + std::to_string(process.pid) + " ended");
    return image;
}

std::vector<std::string> ProcessEnvironment(const ProcessKey& process)
{
    const std::string what = "cannot read the environment of process " + std::to_string(process.pid);
    if (StartTime(process.pid) != process.startTime)
        Raise(ESRCH, what);
    std::string text;
    int error = 0;
    if (!ReadProcFile(ProcPath(process.pid, "environ"), text, error))
        Raise(error == ENOENT ? ESRCH : error, what);
    if (StartTime(process.pid) != process.startTime)
        Raise(ESRCH, what);
    return NulSeparated(text);
}

std::vector<Module> ProcessModules(const ProcessKey& process)
{
    const std::string what = "cannot read modules of process " + std::to_string(process.pid);
    std::vector<Module> modules;
    std::string prefix;
    auto found = ReadImage(process, what, prefix);
    if (!found)
        return modules;
    Module image = std::move(*found);

    std::string maps;
    int error = 0;
    if (!ReadProcFile(ProcPath(process.pid, "maps"), maps, error))
        Raise(error == ENOENT ? ESRCH : error, what);
    // The pid may have been reused while the files were read.
    if (StartTime(process.pid) != process.startTime)
        Raise(ESRCH, what);

    modules.push_back(image);
    for (auto& mapping : ParseExecutableMappings(maps)) {
        if (mapping.path == image.path)
            continue;
        Module module;
        module.deleted = mapping.deleted;
        module.openPath = mapping.deleted ? ProcPath(process.pid, "map_files/" + mapping.range) : prefix + mapping.path;
        module.path = std::move(mapping.path);
        modules.push_back(std::move(module));
    }
    return modules;
}

std::vector<std::string> ProcessEnvironment(pid_t pid)
{
    std::string text;
    int error = 0;
    if (!ReadProcFile(ProcPath(pid, "environ"), text, error))
        Raise(error, "cannot read the environment of process " + std::to_string(pid));
    return NulSeparated(text);
}

std::optional<std::string> ProcessName(pid_t pid)
{
    std::optional<std::string> comm = ReadProcText(pid, "comm");
    if (comm && !comm->empty() && comm->back() == '\n')
        comm->pop_back();
    return comm;
}

std::optional<uid_t> ProcessRealUid(pid_t pid)
{
    const std::optional<std::string> status = ReadProcText(pid, "status");
    if (!status)
        return std::nullopt;
    std::istringstream lines(*status);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            unsigned long real = 0;
            if (!(fields >> real))
                return std::nullopt;
            return static_cast<uid_t>(real);
        }
    }
    return std::nullopt;
}

std::optional<uid_t> ThreadOwner(pid_t pid, pid_t tid)
{
    struct stat st { };
    if (pid <= 0 || tid <= 0 || ::stat(ProcPath(pid, "task/" + std::to_string(tid)).c_str(), &st) != 0)
        return std::nullopt;
    return st.st_uid;
}

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::vector<std::string> OwnCommandLine()
{
    std::string all;
    int error = 0;
    if (!ReadProcFile("/proc/self/cmdline", all, error))
        return {};
    std::vector<std::string> args;
    std::string word;
    for (char c : all) {
        if (c == '\0') {
            args.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        args.push_back(word);
    return args;
}

int OpenOwnMaps() { return ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC); }

int OpenProcessFd(pid_t pid)
{
    if (pid <= 0) {
        errno = ESRCH;
        return -1;
    }
    // The descriptor is close-on-exec by default.
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? -1 : static_cast<int>(fd);
}

int OpenProcessFd(const ProcessKey& process)
{
    const int fd = OpenProcessFd(process.pid);
    if (fd < 0)
        return -1;
    // Opened first, looked at second: a start time that still matches names the very process
    // the descriptor holds.
    const auto start = StartTime(process.pid);
    if (!start || *start != process.startTime) {
        ::close(fd);
        errno = ESRCH;
        return -1;
    }
    return fd;
}

bool ProcessFdRunning(int processFd)
{
    if (processFd < 0)
        return false;
    pollfd p {processFd, POLLIN, 0};
    int n;
    do {
        n = ::poll(&p, 1, 0);
    } while (n < 0 && errno == EINTR);
    return n == 0;
}

bool ProcessRunning(pid_t pid)
{
    const int fd = OpenProcessFd(pid);
    if (fd < 0)
        return false;
    const bool running = ProcessFdRunning(fd);
    ::close(fd);
    return running;
}

bool SignalProcessFd(int processFd, int signal)
{
    return ::syscall(SYS_pidfd_send_signal, processFd, signal, nullptr, 0) == 0;
}

}  // namespace platform::proc
