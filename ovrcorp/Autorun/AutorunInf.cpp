#include "ovrcorp/Autorun/AutorunInf.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "platform/proc/processes.h"
#include "platform/fd/unique_fd.h"

namespace Autorun {
namespace {

log4cplus::Logger& Log()
{
    static log4cplus::Logger logger = log4cplus::Logger::getInstance("main");
    return logger;
}

using Fd = Platform::UniqueFd;

Fd OpenRoot(const std::string& root) { return Fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

Fd OpenRegularFile(int dirFd, const std::string& name)
{
    return Fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The entry of dir that name means. Names on removable media are matched without regard to case,
// as the volumes' own system does: an exact entry first, else the first such entry by byte order.
std::string MatchName(int dirFd, const std::string& name)
{
    constexpr size_t kMaxEntries = 100000;
    struct stat st { };
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return name;
    int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return name;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return name;
    }
    std::string best;
    size_t seen = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (++seen > kMaxEntries)
            break;
        std::string_view candidate(entry->d_name);
        if (EqualNoCase(candidate, name) && (best.empty() || candidate < best))
            best = std::string(candidate);
    }
    ::closedir(dir);
    return best.empty() ? name : best;
}

std::string CleanText(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    text = text.substr(0, AutorunInf::kMaxText);
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    auto first = std::find_if_not(result.begin(), result.end(), blank);
    auto last = std::find_if_not(result.rbegin(), result.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

// A program named by Autorun.inf, opened below the volume root.
struct Program {
    Fd parent;
    std::string leaf;
    Fd file;
    std::string path;  // root followed by the command, as shown to the user
};

enum class Lookup { Found, Missing, Refused };

Lookup OpenProgram(int rootFd, const std::string& root, const std::string& command, Program& program)
{
    struct stat rootStat { };
    if (::fstat(rootFd, &rootStat) != 0)
        return Lookup::Missing;
    std::string name = command;
    std::replace(name.begin(), name.end(), '\\', '/');  // names written for the other separator
    if (name.empty())
        return Lookup::Missing;
    if (name[0] == '/' || (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':'))
        return Lookup::Refused;  // absolute: outside the volume's own names
    std::vector<std::string> parts;
    for (size_t pos = 0; pos <= name.size();) {
        size_t end = std::min(name.find('/', pos), name.size());
        std::string part = name.substr(pos, end - pos);
        if (part == "..")
            return Lookup::Refused;
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        pos = end + 1;
    }
    if (parts.empty())
        return Lookup::Missing;

    auto classify = [&](int dirFd, const std::string& part) {
        struct stat st { };
        if (::fstatat(dirFd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            return Lookup::Refused;
        return Lookup::Missing;
    };
    Fd dir(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        parts[i] = MatchName(dir.Get(), parts[i]);
        Fd next(::openat(dir.Get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next)
            return classify(dir.Get(), parts[i]);
        struct stat st { };
        if (::fstat(next.Get(), &st) != 0 || st.st_dev != rootStat.st_dev)
            return Lookup::Refused;  // another file system mounted inside the volume
        dir = std::move(next);
    }
    parts.back() = MatchName(dir.Get(), parts.back());
    Fd file = OpenRegularFile(dir.Get(), parts.back());
    if (!file)
        return classify(dir.Get(), parts.back());
    struct stat st { };
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Lookup::Missing;
    if (st.st_dev != rootStat.st_dev)
        return Lookup::Refused;
    program.parent = std::move(dir);
    program.leaf = parts.back();
    program.file = std::move(file);
    program.path = root + command;
    return Lookup::Found;
}

// Scans the opened file itself, so the name cannot be swapped between lookup and scan.
bool ScanProgram(AvCore::IScanner& scanner, const Program& program, AvCore::Threat& threat)
{
    const std::string fdPath = platform::proc::DescriptorPath(program.file.Get());
    if (scanner.FindThreat(fdPath, threat))
        return true;
    if (threat.path.starts_with(fdPath))
        threat.path = program.path + threat.path.substr(fdPath.size());
    return false;
}

// Read-only files lose that mark first, as a volume from another system may need.
void ClearReadOnly(int fd)
{
    struct stat st { };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        (void)::fchmod(fd, (st.st_mode & 07777) | S_IWUSR);
}

// Removes name from dir when it still is the opened file.
void DeleteOpened(int dirFd, const std::string& name, int fd)
{
    struct stat opened {
    }, named {};
    if (::fstat(fd, &opened) != 0 || ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
        return;
    ClearReadOnly(fd);
    (void)::unlinkat(dirFd, name.c_str(), 0);
}

void WarnRefused(const std::string& root, const std::string& command)
{
    LOG4CPLUS_WARN(Log(), "AutorunInf : program outside the volume left alone: " << root << command);
}

}  // namespace

void AutorunInf::Parse(std::string_view text, Entries& entries)
{
    size_t pos = 0;
    while (pos < text.size()) {
        // Lines end at CR LF, and also at a lone LF or CR, so no line hides behind another.
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
            ++pos;

        size_t last = line.rfind('=');
        if (last == std::string_view::npos)
            continue;
        size_t previous = last == 0 ? std::string_view::npos : line.rfind('=', last - 1);
        size_t keyStart = previous == std::string_view::npos ? 0 : previous + 1;
        std::string key = CleanText(line.substr(keyStart, last - keyStart));
        std::string value = CleanText(line.substr(last + 1));
        if (key.empty() || value.empty())
            continue;
        entries[key] = value;
    }
}

bool AutorunInf::Read(const std::string& root, Entries& entries)
{
    Fd rootFd = OpenRoot(root);
    if (!rootFd)
        return errno == ENOENT;
    Fd file = OpenRegularFile(rootFd.Get(), MatchName(rootFd.Get(), kFileName));
    if (!file)
        return errno == ENOENT;
    struct stat st { };
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_size == 0)
        return true;
    std::string text(std::min<size_t>(static_cast<size_t>(st.st_size), kMaxFileSize), '\0');
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::read(file.Get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    text.resize(done);
    Parse(text, entries);
    return false;
}

void AutorunInf::GetCommands(const Entries& entries, std::vector<std::string>& commands)
{
    for (const auto& [key, value] : entries)
        if (key.find("open") != std::string::npos || key.find("shell") != std::string::npos
            || key.find("command") != std::string::npos)
            commands.push_back(value);
    std::sort(commands.begin(), commands.end());
    commands.erase(std::unique(commands.begin(), commands.end()), commands.end());
}

bool AutorunInf::GetOpenCommand(const Entries& entries, std::string& command)
{
    auto it = entries.find("open");
    if (it == entries.end())
        return true;
    command = it->second;
    return false;
}

CheckResult AutorunInf::CheckDevice(const std::string& root, AvCore::IScanner& scanner, AvCore::Threat& threat)
{
    Entries entries;
    if (Read(root, entries))
        return kNoAutorunFile;
    if (entries.empty())
        return kNoEntries;
    std::vector<std::string> commands;
    GetCommands(entries, commands);
    if (commands.empty())
        return kNoCommands;
    Fd rootFd = OpenRoot(root);
    if (!rootFd)
        return kCommandsClean;
    for (const auto& command : commands) {
        Program program;
        Lookup lookup = OpenProgram(rootFd.Get(), root, command, program);
        if (lookup == Lookup::Refused)
            WarnRefused(root, command);
        if (lookup == Lookup::Found && !ScanProgram(scanner, program, threat))
            return kCommandInfected;
    }
    return kCommandsClean;
}

void AutorunInf::GetOpenTarget(const std::string& root, std::string& out)
{
    Entries entries;
    if (Read(root, entries) || entries.empty())
        return;
    std::string command;
    if (!GetOpenCommand(entries, command))
        out = root + command;
}

void AutorunInf::CleanDevice(const std::string& root, AvCore::IScanner& scanner)
{
    Entries entries;
    if (Read(root, entries))
        return;
    Fd rootFd = OpenRoot(root);
    if (!rootFd)
        return;
    const std::string fileName = MatchName(rootFd.Get(), kFileName);
    if (Fd file = OpenRegularFile(rootFd.Get(), fileName))
        ClearReadOnly(file.Get());
    (void)::unlinkat(rootFd.Get(), fileName.c_str(), 0);  // a link of that name goes, never its target

    if (entries.empty())
        return;
    std::vector<std::string> commands;
    GetCommands(entries, commands);
    for (const auto& command : commands) {
        Program program;
        Lookup lookup = OpenProgram(rootFd.Get(), root, command, program);
        if (lookup == Lookup::Refused)
            WarnRefused(root, command);
        AvCore::Threat threat;
        if (lookup == Lookup::Found && !ScanProgram(scanner, program, threat))
            DeleteOpened(program.parent.Get(), program.leaf, program.file.Get());
    }
}

}  // namespace Autorun
