#include "platform/shell/execute.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <mutex>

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
