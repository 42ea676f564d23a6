/*
 * Decides what a service may do for another user, and opens files or runs work with that user's
 * credentials. The entry points let unrestricted callers through on the calling thread and refuse
 * others when the service is not root; what remains is queued for the one Checker thread. That
 * thread takes the caller's credentials afresh before each job and hands the result back through a
 * slot shared with the waiting caller. Plain checks answer 0 or a positive errno, while opening
 * answers a descriptor or a negative errno. BecomeUser stands apart: it changes the whole process
 * for good and never uses the thread.
 */
#include "platform/access/access.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

namespace Platform::Access {

namespace {

log4cplus::Logger RpcLog() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("rpc")); }

// How long a caller's access check may take before the path counts as out of reach.
constexpr std::chrono::seconds kCheckLimit {10};

// Per-thread credential changes. The C library's setgroups applies to every thread of the
// process; the system call itself changes only the calling thread.
bool TakeCredentials(const Caller& caller)
{
    ::syscall(SYS_setfsuid, 0);  // back to root first: the file-system capabilities return
    ::syscall(SYS_setfsgid, 0);
    // Replaces the whole list, so no group of the previous job's caller stays behind. On failure
    // Loop answers EPERM without running the work.
    if (::syscall(SYS_setgroups, caller.groups.size(), caller.groups.data()) != 0)
        return false;
    ::syscall(SYS_setfsgid, caller.gid);
    ::syscall(SYS_setfsuid, caller.uid);
    // Both calls answer the previous value; -1 changes nothing and so reads the current one.
    return static_cast<uid_t>(::syscall(SYS_setfsuid, -1)) == caller.uid
        && static_cast<gid_t>(::syscall(SYS_setfsgid, -1)) == caller.gid;
}

// Answers an errno value instead of -1, so results can be returned as they are. A kernel without
// faccessat2 gives ENOSYS, which callers see as a refusal.
int AccessNow(const std::string& path, int mode)
{
    if (::syscall(SYS_faccessat2, AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0)
        return 0;
    return errno;
}

// Runs under the caller's credentials.
int CheckNow(const std::string& path, Need need, uid_t uid)
{
    if (path.empty())
        return ENOENT;
    const std::filesystem::path p(path);
    switch (need) {
    case Need::Read: {
        struct stat st { };
        if (::stat(path.c_str(), &st) != 0)
            return errno;
        // Listing a folder needs read permission and entering it needs search permission, so both
        // are asked at once.
        return AccessNow(path, S_ISDIR(st.st_mode) ? (R_OK | X_OK) : R_OK);
    }
    case Need::Reach: {
        const std::string parent = p.has_parent_path() ? p.parent_path().string() : ".";
        return AccessNow(parent, X_OK);
    }
    case Need::CreateIn: {
        std::filesystem::path folder = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
        // Climbs to the nearest folder that exists. For /a/b/c.txt with only /a present, /a/b
        // gives ENOENT, then /a is found and must grant write and search.
        for (;;) {
            struct stat st { };
            if (::stat(folder.c_str(), &st) == 0)
                return S_ISDIR(st.st_mode) ? AccessNow(folder.string(), W_OK | X_OK) : ENOTDIR;
            // Only a missing folder justifies going up; EACCES or ENOTDIR is the caller's real
            // answer. The root is its own parent, so the comparison ends the loop there.
            if (errno != ENOENT || !folder.has_parent_path() || folder.parent_path() == folder)
                return errno;
            folder = folder.parent_path();
        }
    }
    case Need::Write:
        return AccessNow(path, W_OK);
    case Need::Remove: {
        const std::string parent = p.has_parent_path() ? p.parent_path().string() : ".";
        struct stat folder { };
        if (::stat(parent.c_str(), &folder) != 0)
            return errno;
        if (const int error = AccessNow(parent, W_OK | X_OK))
            return error;
        // In a sticky folder, write access is not enough. With a folder of uid 0 and a file of uid
        // 1001, caller 1000 gets EPERM. The uid is passed in because the thread's effective uid
        // stays the service's.
        if (folder.st_mode & S_ISVTX) {
            struct stat file { };
            // Removing a symbolic link removes the link itself, so its own owner counts and not
            // its target's.
            if (::lstat(path.c_str(), &file) != 0)
                return errno;
            if (file.st_uid != uid && folder.st_uid != uid)
                return EPERM;
        }
        return 0;
    }
    }
    // Reached only when need holds a value outside the enumeration.
    return EINVAL;
}

// The thread that takes callers' credentials; nothing else ever runs on it.
class Checker {
public:
    static Checker& Instance()
    {
        static Checker checker;
        return checker;
    }

    // Runs work under the caller's credentials and answers its result. A descriptor that work
    // opens (opens: true, result >= 0) is closed by the thread when nobody waits for it any more.
    int Run(const Caller& caller, std::function<int()> work, bool opens, const std::string& what)
    {
        // Shared ownership keeps the slot alive for the thread after a caller has given up and
        // returned.
        auto slot = std::make_shared<Slot>();
        {
            // Starting the thread under the lock keeps two first callers from both creating it.
            std::lock_guard guard(lock_);
            if (!thread_.joinable())
                thread_ = std::thread([this] { Loop(); });
            jobs_.push_back(Job {caller, std::move(work), opens, slot});
        }
        wake_.notify_one();
        // A check stuck in the file system (a hung network or user-space mount) must not hold
        // the pipe's workers: after the limit the path counts as out of the caller's reach.
        std::unique_lock guard(slot->lock);
        // The limit runs from the moment the job is queued, so time spent behind other jobs counts
        // too. The predicate also covers a job that finished before the wait began.
        if (!slot->changed.wait_for(guard, kCheckLimit, [&] { return slot->done; })) {
            // Set under the slot's lock, which Loop also holds to publish: either the caller sees
            // done or the thread sees abandoned, so a descriptor always has exactly one owner.
            slot->abandoned = true;
            LOG4CPLUS_WARN(RpcLog(), "access check of " << what << " took too long: refused");
            return opens ? -EACCES : EACCES;
        }
        return slot->result;
    }

    // Jobs already queued still run, since Loop leaves only once the queue is empty; the join
    // waits for them.
    ~Checker()
    {
        {
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }

private:
    // Where one caller and the thread meet. Its lock guards the other fields and is separate from
    // the queue's, so publishing a result doesn't hold up new jobs.
    struct Slot {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        bool abandoned = false;
        int result = 0;
    };
    struct Job {
        Caller caller;
        std::function<int()> work;
        bool opens = false;
        std::shared_ptr<Slot> slot;
    };

    void Loop()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [this] { return stop_ || !jobs_.empty(); });
                // The wait ends for a stop or for a job, so an empty queue here means stop.
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Runs without any lock held, so others can queue jobs or time out meanwhile. A failed
            // change of credentials must never lead to running the work; its error is negative for
            // opening jobs, where values from 0 up are descriptors.
            int result = TakeCredentials(job.caller) ? job.work() : (job.opens ? -EPERM : EPERM);
            // Declared after job, so it unlocks before job lets go of what may be the last
            // reference to the slot.
            std::lock_guard guard(job.slot->lock);
            if (job.slot->abandoned) {
                if (job.opens && result >= 0)
                    ::close(result);
                continue;
            }
            job.slot->result = result;
            job.slot->done = true;
            job.slot->changed.notify_all();
        }
    }

    // Guards jobs_, stop_ and the start of thread_.
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stop_ = false;
    std::thread thread_;
};

// "Uid:" and "Gid:" lines hold real, effective, saved and file-system ids; "Groups:" the list.
bool ReadStatus(pid_t pid, uid_t& euid, gid_t& egid, std::vector<gid_t>& groups)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    if (!in)
        return false;
    // All three lines must be found, or the result is false and the caller falls back. A "Groups:"
    // line without numbers still counts: the process simply has no supplementary groups.
    bool haveUid = false, haveGid = false, haveGroups = false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "Uid:") {
            unsigned long real = 0, effective = 0;
            // The first number, the real id, is read only to get to the second, the effective id,
            // which CallerOf compares.
            haveUid = static_cast<bool>(fields >> real >> effective);
            euid = static_cast<uid_t>(effective);
        } else if (key == "Gid:") {
            unsigned long real = 0, effective = 0;
            haveGid = static_cast<bool>(fields >> real >> effective);
            egid = static_cast<gid_t>(effective);
        } else if (key == "Groups:") {
            unsigned long g = 0;
            while (fields >> g)
                groups.push_back(static_cast<gid_t>(g));
            haveGroups = true;
        }
    }
    return haveUid && haveGid && haveGroups;
}

}  // namespace

Caller CallerOf(pid_t pid, uid_t uid, gid_t gid)
{
    Caller caller;
    caller.uid = uid;
    caller.gid = gid;
    caller.pid = pid;
    uid_t euid = 0;
    gid_t egid = 0;
    std::vector<gid_t> groups;
    // The list is trusted only if the process still has the reported ids. If the peer was reported
    // as uid 1000 but its status now shows effective uid 0, groups becomes just {gid}.
    if (pid > 0 && ReadStatus(pid, euid, egid, groups) && euid == uid && egid == gid)
        caller.groups = std::move(groups);
    else
        caller.groups = {gid};
    return caller;
}

int BecomeUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups)
{
    // Groups and gid must change while the process is still root; after setuid to an ordinary user
    // these calls would be refused.
    if (::setgroups(groups.size(), groups.data()) != 0)
        return errno;
    if (::setgid(gid) != 0)
        return errno;
    if (::setuid(uid) != 0)
        return errno;
    // Tries to regain root, which must fail after a complete change. For uid 0 the attempt would
    // succeed by right, so it is skipped.
    if (uid != 0 && (::setuid(0) == 0 || ::seteuid(0) == 0))
        return EPERM;
    return 0;
}

// The Checker thread changes only file-system ids and groups, so geteuid answers the service's own
// uid on any thread.
bool Unrestricted(const Caller& caller) { return caller.uid == 0 || caller.uid == ::geteuid(); }

int Check(const Caller& caller, const std::string& path, Need need)
{
    if (Unrestricted(caller))
        return 0;
    if (::geteuid() != 0)
        return EACCES;
    // The lambda holds copies, because after a timeout the job can still run when this call has
    // returned.
    return Checker::Instance().Run(
        caller, [path, need, uid = caller.uid] { return CheckNow(path, need, uid); }, false, path);
}

int OpenAs(const Caller& caller, const std::string& path, int flags, mode_t mode)
{
    // Turns errno negative at once, so one int carries either a descriptor or an error. O_CLOEXEC
    // keeps the descriptor out of programs the service starts.
    auto open = [path, flags, mode] {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        return fd >= 0 ? fd : -errno;
    };
    if (Unrestricted(caller))
        return open();
    if (::geteuid() != 0)
        return -EACCES;
    return Checker::Instance().Run(caller, open, true, path);
}

int CheckOpen(const Caller& caller, int fd, int mode)
{
    if (Unrestricted(caller))
        return 0;
    if (::geteuid() != 0)
        return EACCES;
    // The open file's own inode is judged: no name is looked up again.
    auto check
        = [fd, mode] { return ::syscall(SYS_faccessat2, fd, "", mode, AT_EACCESS | AT_EMPTY_PATH) == 0 ? 0 : errno; };
    // Threads of a process share one descriptor table, so fd names the same open file on the
    // Checker thread.
    return Checker::Instance().Run(caller, check, false, "descriptor " + std::to_string(fd));
}

// After a timeout the work may still be running or waiting, so it must own whatever it captures.
// Its result is then dropped.
int RunAs(const Caller& caller, std::function<int()> work)
{
    if (Unrestricted(caller))
        return work();
    if (::geteuid() != 0)
        return EACCES;
    return Checker::Instance().Run(caller, std::move(work), false, "work for uid " + std::to_string(caller.uid));
}

bool Allowed(const Caller& caller, const std::string& path, Need need)
{
    // A true result doesn't prove that the path exists; the operation that follows must handle
    // ENOENT itself.
    const int result = Check(caller, path, need);
    return result == 0 || result == ENOENT;
}

}  // namespace Platform::Access
