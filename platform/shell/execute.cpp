#include "platform/shell/execute.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <mutex>
#include <vector>

extern char** environ;

namespace {

std::mutex g_mutex;
std::string g_opener = "/usr/bin/xdg-open";

HINSTANCE Code(INT_PTR value) { return reinterpret_cast<HINSTANCE>(value); }

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    for (std::size_t i = 0; prefix[i]; ++i)
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

std::vector<char*> Argv(std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv;
}

// Starts a program detached in a process group of its own: an intermediate child spawns it and
// exits at once, so the program is not this process's child and leaves no zombie behind.
bool StartProgram(std::vector<std::string> args, const std::string& directory)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        if (!directory.empty() && ::chdir(directory.c_str()) != 0)
            ::_exit(1);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<char*> argv = Argv(args);
        pid_t program = 0;
        const int failed = ::posix_spawn(&program, argv[0], nullptr, &attributes, argv.data(), environ);
        ::_exit(failed ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `opener target` and waits for its answer: 1 success, 0 failure reported, -1 not started.
int RunOpener(const std::string& opener, const std::string& target)
{
    if (::access(opener.c_str(), X_OK) != 0)
        return -1;
    std::vector<std::string> args {opener, target};
    std::vector<char*> argv = Argv(args);
    pid_t child = 0;
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
}

}  // namespace

void SetShellOpenerPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_opener = path;
}

std::string ShellOpenerPath()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_opener;
}

bool IsOpenableWebAddress(const std::string& url)
{
    std::size_t rest;
    if (StartsWithNoCase(url, "https://"))
        rest = 8;
    else if (StartsWithNoCase(url, "http://"))
        rest = 7;
    else
        return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F)
            return false;
    // A host must follow the scheme.
    return rest < url.size() && url[rest] != '/' && url[rest] != '?' && url[rest] != '#';
}

std::vector<std::string> SplitShellParameters(const std::string& parameters)
{
    std::vector<std::string> args;
    std::string current;
    bool inArg = false;
    bool quoted = false;
    for (const char c : parameters) {
        if (c == '"') {
            quoted = !quoted;
            inArg = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArg)
                args.push_back(current);
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg)
        args.push_back(current);
    return args;
}

HINSTANCE ShellExecute(HWND, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, int)
{
    const std::string verb = operation ? operation : "open";
    if (verb != "open")
        return Code(SE_ERR_NOASSOC);
    const std::string target = file ? file : "";
    int opened = 0;
    if (!target.empty() && target.front() == '/') {
        struct stat info {};
        if (::stat(target.c_str(), &info) != 0)
            return Code(2);
        if (S_ISREG(info.st_mode) && ::access(target.c_str(), X_OK) == 0) {
            std::vector<std::string> args {target};
            for (auto& arg : SplitShellParameters(parameters ? parameters : ""))
                args.push_back(std::move(arg));
            return StartProgram(std::move(args), directory ? directory : "") ? Code(42) : Code(2);
        }
        opened = RunOpener(ShellOpenerPath(), target);
    } else if (IsOpenableWebAddress(target)) {
        opened = RunOpener(ShellOpenerPath(), target);
    } else {
        return Code(SE_ERR_ACCESSDENIED);
    }
    return opened > 0 ? Code(42) : opened == 0 ? Code(SE_ERR_NOASSOC) : Code(2);
}

BOOL ShellExecuteEx(SHELLEXECUTEINFO* info)
{
    if (!info || info->cbSize != sizeof(SHELLEXECUTEINFO))
        return FALSE;
    info->hInstApp
        = ShellExecute(info->hwnd, info->lpVerb, info->lpFile, info->lpParameters, info->lpDirectory, info->nShow);
    return reinterpret_cast<INT_PTR>(info->hInstApp) > 32 ? TRUE : FALSE;
}

namespace {

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

bool IsFileInside(const std::string& root, const std::string& path)
{
    if (root.empty() || root[0] != '/' || path.empty() || path[0] != '/')
        return false;
    std::string base = root;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string prefix = base == "/" ? base : base + "/";
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::vector<std::string> parts;
    for (std::size_t start = prefix.size();;) {
        const std::size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        parts.push_back(part);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    Fd dir {::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    struct stat st {};
    if (dir.fd < 0 || ::fstat(dir.fd, &st) != 0)
        return false;
    const dev_t device = st.st_dev;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        Fd next {::openat(dir.fd, parts[k].c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)};
        if (next.fd < 0 || ::fstat(next.fd, &st) != 0 || st.st_dev != device)
            return false;
        const bool last = k + 1 == parts.size();
        if (last ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode))
            return false;
        std::swap(dir.fd, next.fd);
    }
    return true;
}

HINSTANCE ShellOpenFileInside(const std::string& root, const std::string& path)
{
    if (!IsFileInside(root, path))
        return Code(SE_ERR_ACCESSDENIED);
    const int opened = RunOpener(ShellOpenerPath(), path);
    return opened > 0 ? Code(42) : opened == 0 ? Code(SE_ERR_NOASSOC) : Code(2);
}
