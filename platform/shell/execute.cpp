#include "platform/shell/execute.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <mutex>
#include <vector>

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

// Starts `program url` detached: an intermediate child starts the opener and exits at once, so
// the opener is not this process's child and leaves no zombie behind.
bool Spawn(const std::string& program, const std::string& url)
{
    if (::access(program.c_str(), X_OK) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()), nullptr};
            ::execv(program.c_str(), argv);
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

HINSTANCE ShellExecute(HWND, LPCSTR operation, LPCSTR file, LPCSTR, LPCSTR, int)
{
    const std::string verb = operation ? operation : "open";
    if (verb != "open")
        return Code(SE_ERR_NOASSOC);
    const std::string url = file ? file : "";
    if (!IsOpenableWebAddress(url))
        return Code(SE_ERR_ACCESSDENIED);
    return Spawn(ShellOpenerPath(), url) ? Code(42) : Code(2);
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
    return Spawn(ShellOpenerPath(), path) ? Code(42) : Code(2);
}
