// fanotify backend: permission events on mount marks, a reader thread that
// answers what needs no scan at once, and ignore marks that make the kernel
// stop asking about a clean file until it is modified.
#include "platform/qsc/qsc_core.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <thread>

#ifndef FAN_MARK_EVICTABLE
#define FAN_MARK_EVICTABLE 0x00000200
#endif

namespace qsc {
namespace {

constexpr std::uint64_t kPermMask = FAN_OPEN_PERM | FAN_OPEN_EXEC_PERM;
// Writes through a shared mapping raise no modification event, so a clean verdict is also
// forgotten when the last writer lets the file go.
constexpr std::uint64_t kMountMask = kPermMask | FAN_CLOSE_WRITE;
// Without evictable marks every remembered inode stays pinned in memory, so
// the cache is bounded much lower then.
constexpr std::size_t kMaxMarksPinned = 1 << 16;
constexpr std::size_t kMaxMarksEvictable = 1 << 20;

bool SameState(const struct stat& st, const Request& request)
{
    return st.st_size == request.size && st.st_mtim.tv_sec == request.mtime.tv_sec
        && st.st_mtim.tv_nsec == request.mtime.tv_nsec && st.st_ctim.tv_sec == request.ctime.tv_sec
        && st.st_ctim.tv_nsec == request.ctime.tv_nsec;
}

// Each request holds one event descriptor until it is answered; a service
// with many openers waiting must not run out of them (the kernel denies an
// event it cannot give a descriptor for).
void RaiseDescriptorLimit()
{
    struct rlimit limit { };
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

class FanotifyBackend final : public Backend {
public:
    FanotifyBackend(int fan, int wake, std::vector<std::string> mounts)
        : fan_(fan), wake_(wake), mounts_(std::move(mounts))
    { }

    ~FanotifyBackend() override
    {
        Shutdown();
        ::close(fan_);
        ::close(wake_);
    }

    std::int32_t Attach(Driver& driver) override
    {
        // A mount that went away since the list was made must not keep the others unwatched.
        int marked = 0;
        int error = 0;
        for (const auto& mount : mounts_) {
            if (::fanotify_mark(fan_, FAN_MARK_ADD | FAN_MARK_MOUNT, kMountMask, AT_FDCWD, mount.c_str()) == 0)
                ++marked;
            else
                error = errno;
        }
        if (marked == 0 && error != 0)
            return -error;
        driver_ = &driver;
        reader_ = std::thread([this] { ReadLoop(); });
        return 0;
    }

    void Respond(Request& request, bool allow, bool /*byLibrary*/) override
    {
        if (request.fd < 0)
            return;
        struct fanotify_response response { };
        response.fd = request.fd;
        response.response = allow ? FAN_ALLOW : FAN_DENY;
        while (::write(fan_, &response, sizeof response) < 0 && errno == EINTR) { }
        ::close(request.fd);
        request.fd = -1;
    }

    void RememberClean(Request& request) override
    {
        if (request.fd < 0 || !request.hasIdentity)
            return;
        std::shared_lock lock(flushMutex_);
        // A flush since the request was read means the verdict came from the
        // old bases; do not cache it.
        if (request.generation != generation_.load())
            return;
        unsigned flags = FAN_MARK_ADD | FAN_MARK_IGNORED_MASK;
        if (evictable_.load())
            flags |= FAN_MARK_EVICTABLE;
        int rc = ::fanotify_mark(fan_, flags, kPermMask, request.fd, nullptr);
        if (rc != 0 && errno == EINVAL && (flags & FAN_MARK_EVICTABLE)) {
            evictable_.store(false);
            rc = ::fanotify_mark(fan_, flags & ~FAN_MARK_EVICTABLE, kPermMask, request.fd, nullptr);
        }
        if (rc != 0)
            return;
        // A write between reading the request and placing the mark did not
        // clear the mark (it was not there yet): the verdict may be stale.
        struct stat st { };
        if (::fstat(request.fd, &st) != 0 || !SameState(st, request)) {
            ::fanotify_mark(fan_, FAN_MARK_REMOVE | FAN_MARK_IGNORED_MASK, kPermMask, request.fd, nullptr);
            return;
        }
        std::size_t limit = evictable_.load() ? kMaxMarksEvictable : kMaxMarksPinned;
        if (marks_.fetch_add(1) + 1 >= limit) {
            lock.unlock();
            FlushClean();
        }
    }

    std::int32_t FlushClean() override
    {
        std::unique_lock lock(flushMutex_);
        generation_.fetch_add(1);
        marks_.store(0);
        // Without a mount or file-system flag this removes every inode mark,
        // which are only the ignore marks: the mount marks stay.
        if (::fanotify_mark(fan_, FAN_MARK_FLUSH, 0, AT_FDCWD, nullptr) != 0)
            return -errno;
        return 0;
    }

    void Shutdown() override
    {
        if (stopped_.exchange(true))
            return;
        if (reader_.joinable()) {
            std::uint64_t one = 1;
            while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) { }
            reader_.join();
        }
        StopAsking();
    }

private:
    void ReadLoop()
    {
        alignas(struct fanotify_event_metadata) char buffer[64 * 1024];
        struct pollfd fds[2] = {{fan_, POLLIN, 0}, {wake_, POLLIN, 0}};
        for (;;) {
            int ready = ::poll(fds, 2, -1);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return StopAsking();
            }
            if (fds[1].revents != 0)
                return;
            if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0)
                return StopAsking();
            ssize_t length = ::read(fan_, buffer, sizeof buffer);
            if (length < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                // EMFILE and the like: the kernel has answered the event itself.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            Dispatch(buffer, length);
        }
    }

    void Dispatch(char* buffer, ssize_t length)
    {
        auto* event = reinterpret_cast<struct fanotify_event_metadata*>(buffer);
        for (; FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
            if (event->fd < 0)
                continue;  // queue overflow: carries no request
            if ((event->mask & kPermMask) == 0) {
                if (event->mask & FAN_CLOSE_WRITE)
                    ::fanotify_mark(fan_, FAN_MARK_REMOVE | FAN_MARK_IGNORED_MASK, kPermMask, event->fd, nullptr);
                ::close(event->fd);
                continue;
            }
            Request request;
            request.fd = event->fd;
            if (event->vers != FANOTIFY_METADATA_VERSION) {
                Respond(request, true, true);
                continue;
            }
            request.kind = (event->mask & FAN_OPEN_EXEC_PERM) ? QSC_KIND_EXEC : QSC_KIND_OPEN;
            request.tid = event->pid;  // a thread id: the group reports tids
            // tgkill with signal 0 succeeds only for a thread of our own process.
            request.ownProcess = ::syscall(SYS_tgkill, ownPid_, event->pid, 0) == 0;
            if (request.ownProcess) {
                driver_->Submit(std::move(request));
                continue;
            }
            struct stat st { };
            if (::fstat(request.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                Respond(request, true, true);
                continue;
            }
            request.hasIdentity = true;
            request.dev = st.st_dev;
            request.ino = st.st_ino;
            request.size = st.st_size;
            request.mtime = st.st_mtim;
            request.ctime = st.st_ctim;
            request.generation = generation_.load();
            request.path = DescriptorPath(request.fd);
            driver_->Submit(std::move(request));
        }
    }

    static std::string DescriptorPath(int fd)
    {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[PATH_MAX];
        ssize_t length = ::readlink(link, target, sizeof target);
        // Without a name the descriptor's own link still reaches the file.
        if (length <= 0 || length >= static_cast<ssize_t>(sizeof target))
            return link;
        return std::string(target, static_cast<std::size_t>(length));
    }

    // No new requests; every opener already queued goes on. Also the way out when the reader
    // cannot go on, so that nobody waits for a reader that is gone.
    void StopAsking()
    {
        ::fanotify_mark(fan_, FAN_MARK_FLUSH | FAN_MARK_MOUNT, 0, AT_FDCWD, nullptr);
        DrainAllowing();
    }

    void DrainAllowing()
    {
        alignas(struct fanotify_event_metadata) char buffer[16 * 1024];
        for (;;) {
            ssize_t length = ::read(fan_, buffer, sizeof buffer);
            if (length <= 0) {
                if (length < 0 && errno == EINTR)
                    continue;
                return;
            }
            auto* event = reinterpret_cast<struct fanotify_event_metadata*>(buffer);
            for (; FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
                if (event->fd < 0)
                    continue;
                if ((event->mask & kPermMask) == 0) {
                    ::close(event->fd);
                    continue;
                }
                Request request;
                request.fd = event->fd;
                Respond(request, true, true);
            }
        }
    }

    const int fan_;
    const int wake_;
    const std::vector<std::string> mounts_;
    const pid_t ownPid_ = ::getpid();
    Driver* driver_ = nullptr;
    std::thread reader_;
    std::atomic<bool> stopped_ {false};
    std::atomic<bool> evictable_ {true};
    std::atomic<std::size_t> marks_ {0};
    std::atomic<std::uint64_t> generation_ {0};
    std::shared_mutex flushMutex_;
};

std::string Unescape(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            int value = 0;
            bool octal = true;
            for (std::size_t k = 1; k <= 3; ++k) {
                char c = field[i + k];
                if (c < '0' || c > '7')
                    octal = false;
                value = value * 8 + (c - '0');
            }
            if (octal) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

bool IsRemovableDevice(const std::string& majorMinor)
{
    char resolved[PATH_MAX];
    std::string link = "/sys/dev/block/" + majorMinor;
    if (::realpath(link.c_str(), resolved) == nullptr)
        return false;
    std::string dir = resolved;
    if (dir.find("/usb") != std::string::npos)
        return true;
    // A partition has no "removable" of its own: its disk is the parent folder.
    for (int level = 0; level < 2; ++level) {
        std::ifstream file(dir + "/removable");
        int removable = 0;
        if (file >> removable)
            return removable == 1;
        auto slash = dir.rfind('/');
        if (slash == std::string::npos)
            break;
        dir.resize(slash);
    }
    return false;
}

}  // namespace

std::unique_ptr<Backend> MakeFanotifyBackend(const std::vector<std::string>& mounts, std::int32_t* status)
{
    int fan = ::fanotify_init(
        FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_TID, O_RDONLY | O_LARGEFILE | O_CLOEXEC);
    if (fan < 0) {
        *status = -errno;
        return nullptr;
    }
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        *status = -errno;
        ::close(fan);
        return nullptr;
    }
    RaiseDescriptorLimit();
    *status = 0;
    return std::make_unique<FanotifyBackend>(fan, wake, mounts);
}

bool FanotifyAvailable(std::string* why)
{
    int fan = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_REPORT_TID, O_RDONLY | O_CLOEXEC);
    if (fan < 0) {
        if (why)
            *why = std::string("fanotify_init: ") + std::strerror(errno);
        return false;
    }
    ::close(fan);
    if (why)
        why->clear();
    return true;
}

}  // namespace qsc

std::vector<std::string> QscLib_FixedMounts()
{
    static const std::set<std::string> kLocalTypes = {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "jfs", "reiserfs",
        "vfat", "exfat", "ntfs", "ntfs3", "hfsplus", "nilfs2", "bcachefs"};
    std::vector<std::string> mounts;
    std::ifstream info("/proc/self/mountinfo");
    std::string line;
    while (std::getline(info, line)) {
        std::istringstream fields(line);
        std::string id, parent, majorMinor, root, mountPoint, field;
        if (!(fields >> id >> parent >> majorMinor >> root >> mountPoint))
            continue;
        while (fields >> field && field != "-") { }
        std::string type, source;
        if (!(fields >> type >> source))
            continue;
        if (kLocalTypes.count(type) == 0 || source.rfind("/dev/", 0) != 0)
            continue;
        if (qsc::IsRemovableDevice(majorMinor))
            continue;
        std::string path = qsc::Unescape(mountPoint);
        if (std::find(mounts.begin(), mounts.end(), path) == mounts.end())
            mounts.push_back(path);
    }
    return mounts;
}
