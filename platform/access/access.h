#pragma once

// What a caller of a service may touch through the service. The service runs as root and
// acts on files on a caller's behalf; a custom scan, an action on a threat or a restore from the
// quarantine must only reach what the caller could open itself. The check asks the kernel: a
// dedicated thread takes the caller's file-system uid, gid and groups (per-thread credentials:
// setfsuid, setfsgid and the raw setgroups system call, which unlike the C library's wrapper does
// not change the other threads) and calls faccessat2 with AT_EACCESS, so mode bits, ACLs and
// every folder on the way are judged exactly as for the caller's own open.
//
// Root and the service's own uid pass without a check. When the service itself is not root it
// cannot take another uid, and a caller of another uid is refused.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Access {

struct Caller {
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    std::vector<gid_t> groups;  // supplementary groups
    pid_t pid = 0;
};

// A process with its uid and gid (as a socket peer reports them) and its supplementary groups,
// read from /proc/<pid>/status. When that process no longer runs with this uid and gid (it changed
// them, or the pid now names another process), only the primary group is taken.
Caller CallerOf(pid_t pid, uid_t uid, gid_t gid);

enum class Need {
    Read,  // open the object: read a file; list and enter a folder
    Reach,  // get to the path: search every folder on the way
    CreateIn,  // put an object at the path: write into the folder that holds it (the nearest
    // folder that exists when the folders on the way are missing)
    Write,  // change the file itself: write access to it
    Remove,  // take the file away: write and search access to its folder and, in a sticky
    // folder, own the file or the folder
};

// 0 when the caller may, else the error its own attempt would meet (EACCES, EPERM, ENOENT, ...).
int Check(const Caller& caller, const std::string& path, Need need);

// True for 0 and for ENOENT: a path that does not exist for the caller reveals nothing and
// touches nothing; the operation itself then fails as it would for anyone.
bool Allowed(const Caller& caller, const std::string& path, Need need);

// Opens the path as the caller would (its credentials, every folder on the way): a descriptor, or
// -errno. Root and the service's own uid open it as the service. mode: for a file O_CREAT makes,
// which then belongs to the caller.
int OpenAs(const Caller& caller, const std::string& path, int flags, mode_t mode = 0);

// 0 when the caller may access the open file with `mode` (R_OK, W_OK, X_OK), judged on the file
// itself through the descriptor, else the error.
int CheckOpen(const Caller& caller, int fd, int mode);

// Runs work with the caller's file-system credentials (root and the service's own uid: as the
// service) and answers its result, an errno-style value; EACCES when the service cannot take the
// caller's credentials or the work took longer than the check limit. work must not keep a
// descriptor it opens: only OpenAs hands one out.
int RunAs(const Caller& caller, std::function<int()> work);

// Makes the whole process the user: its groups, gid and uid, for good. 0, or the errno of the
// step that failed (EPERM when root could be taken back). Async-signal-safe, for a child between
// fork and exec.
int BecomeUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups);

// True when the caller is root or the service's own uid (no check needed).
bool Unrestricted(const Caller& caller);

}  // namespace Platform::Access
