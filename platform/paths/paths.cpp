/*
 * Works out where the product keeps its files and creates or opens folders with checks on links,
 * owners and modes. Machine folders hang below Root(), while the user's configuration and state
 * come from the XDG variables or the home folder. Nothing is cached, so each call reads the
 * environment afresh. CreateFolders reports failures by exception; MakePrivateFolder builds on it
 * but, like OpenFolderWithoutForeignLinks, reports through its return value and errno.
 */
#include "platform/paths/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace Platform::Paths {
namespace {

// Unset and empty both come back as an empty string, so callers need one test for the two.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Joins a path below the root; `relative` never starts with '/'.
fs::path UnderRoot(const char* relative) { return Root() / relative; }

// HOME wins when it is not empty; otherwise the account database is asked by real uid. Throws when
// neither names a folder, so the per-user paths that fall back on it can throw as well.
fs::path HomeFolder()
{
    std::string home = Env("HOME");
    if (!home.empty())
        return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system states no size, and 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // getpwuid_r returns 0 even when the user has no entry and signals that through a null found,
    // so both are tested. pw_dir points into buffer; the returned path copies it before buffer
    // goes away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
        && *found->pw_dir) {
        return found->pw_dir;
    }
    throw std::system_error(ENOENT, std::generic_category(), "No home folder for the current user (HOME is unset)");
}

}  // namespace

fs::path Root()
{
    std::string root = Env("KORVELAV_ROOT");
    if (root.empty())
        return "/";
    // Removes "." and ".." parts, so /tmp/a/../b becomes /tmp/b. OpenFolderWithoutForeignLinks
    // rejects paths that are not in this form, and would otherwise refuse the folders built on
    // such a root.
    return fs::absolute(root).lexically_normal();
}

fs::path ProductDataFolder() { return UnderRoot("var/lib/korvelav"); }
fs::path LogFolder() { return UnderRoot("var/log/korvelav"); }
fs::path MachineRegistryFile() { return UnderRoot("etc/korvelav/registry.db"); }
fs::path RuntimeFolder() { return UnderRoot("run/korvelav"); }

fs::path UserConfigFolder()
{
    std::string config = Env("XDG_CONFIG_HOME");
    // The base-directory rules ignore a relative value.
    if (!config.empty() && config.front() == '/')
        return fs::path(config) / "korvelav";
    // Reached for an unset, empty or relative XDG_CONFIG_HOME; HOME is not consulted before this
    // point.
    return HomeFolder() / ".config" / "korvelav";
}

fs::path UserRegistryFile() { return UserConfigFolder() / "registry.db"; }

fs::path UserRuntimeFolder()
{
    // Not $XDG_RUNTIME_DIR: the services, which cannot see the user's environment, find the same
    // folder from the uid alone.
    return Root() / "run" / "user" / std::to_string(geteuid()) / "korvelav";
}

fs::path UserStateFolder()
{
    std::string state = Env("XDG_STATE_HOME");
    // A relative value is ignored here too, as for the configuration folder.
    if (!state.empty() && state.front() == '/')
        return fs::path(state) / "korvelav";
    return HomeFolder() / ".local" / "state" / "korvelav";
}

fs::path UserTempFolder() { return UserRuntimeFolder() / "Temp"; }

// CreateFolders accepts an existing folder whatever its owner or mode, so the checks after it
// decide whether that folder may be used.
bool MakePrivateFolder(const fs::path& folder)
{
    try {
        CreateFolders(folder, 0700, 0700);
    } catch (const fs::filesystem_error& error) {
        // Turns the exception into errno; EIO stands in for an error without a code, so that a
        // failure does not leave errno at 0.
        errno = error.code().value() ? error.code().value() : EIO;
        return false;
    }
    struct stat st { };
    if (::lstat(folder.c_str(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        errno = EPERM;
        return false;
    }
    // Only a folder with group or other bits is changed: 0755 becomes 0700, while 0700 is left
    // alone. If chmod fails, its errno is what the caller sees.
    return (st.st_mode & 077) == 0 || ::chmod(folder.c_str(), st.st_mode & 0700) == 0;
}

fs::path ExecutablePath(std::error_code& error) { return fs::read_symlink("/proc/self/exe", error); }

fs::path ExecutablePath()
{
    std::error_code error;
    fs::path path = ExecutablePath(error);
    if (error)
        throw std::system_error(error, "Cannot read /proc/self/exe");
    return path;
}

fs::path ExecutableFolder() { return ExecutablePath().parent_path(); }
fs::path ProgramFolder()
{
    // An installed product lives in <root>/opt/korvelav; a program run from its build folder
    // finds its files beside itself.
    std::error_code ec;
    fs::path installed = Root() / "opt" / "korvelav";
    // With ec passed, a missing or unreadable folder yields false instead of an exception, and the
    // search falls through to the executable's folder.
    if (fs::is_directory(installed, ec))
        return installed;
    return ExecutableFolder();
}

fs::path BasesFolder() { return ProgramFolder() / "Bases"; }

// Walks down one part at a time, holding a descriptor of the folder reached so far, so a part
// already passed can't be exchanged by renaming it. The caller owns the returned descriptor and
// must close it.
int OpenFolderWithoutForeignLinks(const fs::path& folder)
{
    // A ".." part would change the normal form and is refused here: /a/../b normalizes to /b,
    // which differs from what was passed.
    if (!folder.is_absolute() || folder.lexically_normal() != folder) {
        errno = EINVAL;
        return -1;
    }
    int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const auto& part : folder.relative_path()) {
        if (dir < 0)
            break;
        if (part.empty())
            continue;  // a trailing separator
        struct stat st { };
        int next = -1;
        // Looks at the entry itself, not at a link's target, because the decision depends on who
        // owns the link.
        if (::fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            const bool link = S_ISLNK(st.st_mode);
            if (link && st.st_uid != 0 && st.st_uid != ::geteuid()) {
                errno = ELOOP;
            } else {
                // For a part that was not a link, O_NOFOLLOW makes the open fail if a link has
                // taken its place since the fstatat.
                next = ::openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
            }
        }
        // close may overwrite errno, and the caller needs the reason why this part could not be
        // opened.
        const int saved = errno;
        ::close(dir);
        errno = saved;
        dir = next;
    }
    return dir;
}

// Creates missing parents first by calling itself. For /a/b/c with only /a present, /a/b gets
// parentMode and c gets mode. A folder that already exists keeps its mode.
void CreateFolders(const fs::path& folder, mode_t mode, mode_t parentMode)
{
    if (folder.empty()) {
        throw fs::filesystem_error("Cannot create folder", folder, std::make_error_code(std::errc::invalid_argument));
    }
    fs::path parent = folder.parent_path();
    // The parent of "/" is "/" itself and a single relative name has an empty parent; both end the
    // recursion.
    if (!parent.empty() && parent != folder) {
        struct stat st { };
        // stat follows links, which is what lets a symlinked parent pass. Only ENOENT leads to
        // creation; other errors, such as a denied search, are thrown.
        if (stat(parent.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                throw fs::filesystem_error(
                    "Cannot inspect folder", parent, std::error_code(errno, std::generic_category()));
            }
            CreateFolders(parent, parentMode, parentMode);
        }
    }
    // Tries to create without asking first, so a folder made by another process in the meantime
    // lands in the EEXIST checks below instead of failing.
    if (mkdir(folder.c_str(), mode) == 0) {
        // mkdir applies the umask; the folder's mode is part of its protection.
        if (chmod(folder.c_str(), mode) != 0) {
            throw fs::filesystem_error(
                "Cannot set folder mode", folder, std::error_code(errno, std::generic_category()));
        }
        return;
    }
    int error = errno;
    if (error != EEXIST) {
        throw fs::filesystem_error("Cannot create folder", folder, std::error_code(error, std::generic_category()));
    }
    struct stat st { };
    // lstat does not follow the link, so a link to a real folder is still recognized as a link and
    // refused.
    if (lstat(folder.c_str(), &st) != 0) {
        throw fs::filesystem_error("Cannot inspect folder", folder, std::error_code(errno, std::generic_category()));
    }
    if (S_ISLNK(st.st_mode)) {
        throw fs::filesystem_error(
            "Folder is a symbolic link", folder, std::make_error_code(std::errc::too_many_symbolic_link_levels));
    }
    if (!S_ISDIR(st.st_mode)) {
        throw fs::filesystem_error("Not a folder", folder, std::make_error_code(std::errc::not_a_directory));
    }
}

}  // namespace Platform::Paths
