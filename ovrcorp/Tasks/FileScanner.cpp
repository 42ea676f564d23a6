#include "ovrcorp/Tasks/FileScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>
#include <utility>

#include "common/qcl/Limits.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

namespace {

log4cplus::Logger MainLogger() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("main")); }

unsigned OnlineCores()
{
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return std::clamp<unsigned>(online > 0 ? static_cast<unsigned>(online) : 1, 1, QCL::Limits::kMaxScanThreads);
}

// The machine-wide slots within which the pools of all tasks scan files.
class CoreSlots {
public:
    static CoreSlots& Instance()
    {
        static CoreSlots slots;
        return slots;
    }
    // Takes a slot; false (none taken) when `give_up` turns true first. Wake() re-tests it.
    template <class GiveUp>
    bool Take(GiveUp give_up)
    {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return used_ < capacity_ || give_up(); });
        if (used_ >= capacity_)
            return false;
        ++used_;
        return true;
    }
    void Give()
    {
        {
            std::lock_guard guard(lock_);
            --used_;
        }
        changed_.notify_one();
    }
    void Wake()
    {
        {
            std::lock_guard guard(lock_);
        }
        changed_.notify_all();
    }

private:
    // The machine's cores (at most 16), or more when the setting asks for more handles a task.
    CoreSlots() : capacity_(std::max(OnlineCores(), ScanThreadCount())) { }
    std::mutex lock_;
    std::condition_variable changed_;
    unsigned used_ = 0;
    const unsigned capacity_;
};

}  // namespace

unsigned ScanThreadCount()
{
    const uint32_t n = QCL::Limits::Read(QCL::Limits::kScanThreads);
    return n == 0 ? OnlineCores() : std::clamp<uint32_t>(n, 1, QCL::Limits::kMaxScanThreads);
}

// Files the walk has opened and handed over, waiting for a pool thread.
struct CFileScanner::Pool {
    struct Job {
        int fd;
        std::string path;
    };
    std::mutex lock;
    // Each side is woken only for what it waits for, one thread a file.
    std::condition_variable work;  // the pool's threads: a job, or the end
    std::condition_variable room;  // the walk: room in the queue, a pause or a stop
    std::condition_variable idle;  // nothing handed out is left
    std::deque<Job> queue;
    std::size_t capacity = 0;
    // A walk that finds the queue full waits until it is down to this many, then refills it at
    // once: one wake-up of the walk per batch of files, not per file, so that a walk held off
    // its core by a busy machine does not leave the pool idle.
    std::size_t refill = 0;
    std::size_t pending = 0;  // handed over and not yet done
    bool closing = false;
};

// The mount a walk stays on. A bind mount of the same file system has the same device number, so
// the mount id tells mounts apart where the kernel reports it.
struct CFileScanner::WalkMount {
    dev_t device = 0;
    uint64_t mountId = 0;
    bool hasMountId = false;

    static bool Of(int dirFd, const char* name, int flags, WalkMount& out, mode_t& mode)
    {
        struct statx sx { };
        if (statx(dirFd, name, flags, STATX_TYPE | STATX_MNT_ID, &sx) != 0)
            return false;
        mode = sx.stx_mode;
        out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        out.hasMountId = (sx.stx_mask & STATX_MNT_ID) != 0;
        out.mountId = sx.stx_mnt_id;
        return true;
    }
    bool Same(const WalkMount& other) const
    {
        if (hasMountId && other.hasMountId)
            return mountId == other.mountId;
        return device == other.device;
    }
};

namespace {

enum class EntryKind { Ignored, Folder, File };

// Folders on the walk's own mount and regular files; links, other mounts and special files are
// left out.
EntryKind Classify(int dirFd, const dirent* entry, const CFileScanner::WalkMount& walk)
{
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
        return EntryKind::Ignored;
    if (entry->d_type == DT_LNK)
        return EntryKind::Ignored;
    if (entry->d_type == DT_REG)
        return EntryKind::File;
    if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
        return EntryKind::Ignored;
    CFileScanner::WalkMount child;
    mode_t mode = 0;
    if (!CFileScanner::WalkMount::Of(dirFd, entry->d_name, AT_SYMLINK_NOFOLLOW, child, mode))
        return EntryKind::Ignored;
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode) && child.Same(walk))
        return EntryKind::Folder;
    return EntryKind::Ignored;
}

class DirHandle {
public:
    explicit DirHandle(int fd) : dir_(fd >= 0 ? fdopendir(fd) : nullptr)
    {
        if (fd >= 0 && !dir_)
            close(fd);
    }
    ~DirHandle()
    {
        if (dir_)
            closedir(dir_);
    }
    DirHandle(const DirHandle&) = delete;
    DirHandle& operator=(const DirHandle&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

// Folders are listed and files read through descriptors opened with these.
constexpr int kOpenFlags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) { }
    ~FdGuard()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

}  // namespace

CFileScanner::CFileScanner(const std::string& target, std::shared_ptr<AvCore::CAvCore> engine, uint32_t engineMask,
    const int32_t* options, AvCore::ISkipList* skipList)
    : engine_(std::move(engine)), engineMask_(engineMask), skipList_(skipList)
{
    if (options)
        std::memcpy(options_.data(), options, sizeof(options_));
    if (!target.empty())
        AddTarget(target);
    LOG4CPLUS_DEBUG(MainLogger(), "CFileScanner::CFileScanner");
}

CFileScanner::~CFileScanner() { LOG4CPLUS_DEBUG(MainLogger(), "CFileScanner::~CFileScanner"); }

void CFileScanner::AddTarget(const std::string& path, double weight)
{
    targets_.push_back(Target {names_.size(), path.size(), weight});
    names_ += path;
}

bool CFileScanner::IsSkipped(const std::string& path) { return skipList_ && skipList_->IsSkipped(path, nullptr); }

void CFileScanner::Stop()
{
    CSimpleTask::Stop();
    {
        std::lock_guard guard(scannerLock_);
        for (AvCore::CAvCoreScanner* s : scanners_)
            s->Stop();
    }
    WakePool();
}

void CFileScanner::Pause()
{
    CSimpleTask::Pause();
    WakePool();
}

void CFileScanner::WakePool()
{
    std::lock_guard guard(scannerLock_);
    if (pool_) {
        {
            std::lock_guard g(pool_->lock);
        }
        pool_->room.notify_all();
        pool_->work.notify_all();
        CoreSlots::Instance().Wake();
    }
}

TaskResult CFileScanner::Execute()
{
    const unsigned threads
        = std::clamp<unsigned>(threads_ ? threads_ : ScanThreadCount(), 1, QCL::Limits::kMaxScanThreads);
    // One engine handle a thread; fewer when the engine has no more to give.
    std::vector<std::shared_ptr<AvCore::CAvCoreScanner>> scanners;
    for (unsigned i = 0; i < threads && engine_; ++i) {
        auto s = engine_->CreateScanner(engineMask_, options_);
        if (!s)
            break;
        scanners.push_back(std::move(s));
    }
    if (scanners.empty())
        return TASK_RESULT_FAILED;
    const bool pooled = scanners.size() > 1;
    std::vector<boost::signals2::scoped_connection> connections;
    for (const auto& scanner : scanners) {
        AvCore::CAvCoreScanner& s = *scanner;
        connections.emplace_back(scanner->ObjectScanned.connect(
            [this, &s, pooled](const char* path, AvCore::ObjectType, bool) { OnEngineObject(s, path, pooled); }));
        connections.emplace_back(scanner->ThreatFound.connect([this](const AvCore::Threat& t) { OnEngineThreat(t); }));
    }

    Pool pool;
    pool.capacity = 4 * scanners.size();
    pool.refill = 2 * scanners.size();
    std::vector<std::thread> workers;
    struct Published {
        CFileScanner& self;
        Pool& pool;
        std::vector<std::thread>& workers;
        Published(CFileScanner& s, const std::vector<std::shared_ptr<AvCore::CAvCoreScanner>>& list, Pool& p,
            bool pooled, std::vector<std::thread>& w)
            : self(s), pool(p), workers(w)
        {
            std::lock_guard guard(self.scannerLock_);
            for (const auto& sc : list)
                self.scanners_.push_back(sc.get());
            if (pooled)
                self.pool_ = &pool;
        }
        // The pool's threads end once the queue is empty; none outlives the run.
        ~Published()
        {
            {
                std::lock_guard g(pool.lock);
                pool.closing = true;
            }
            pool.work.notify_all();
            for (std::thread& t : workers)
                t.join();
            std::lock_guard guard(self.scannerLock_);
            self.scanners_.clear();
            self.pool_ = nullptr;
        }
    } published(*this, scanners, pool, pooled, workers);
    if (pooled)
        for (const auto& scanner : scanners)
            workers.emplace_back([this, s = scanner.get()] { RunWorker(*s); });

    double total = 0;
    for (const Target& t : targets_)
        total += t.weight;
    double done = 0;
    TaskResult result = TASK_RESULT_FINISHED;
    for (const Target& t : targets_) {
        if (CheckStop()) {
            result = TASK_RESULT_ABORTED;
            break;
        }
        const double from = total > 0 ? done * 100.0 / total : 0.0;
        done += t.weight;
        const double to = total > 0 ? done * 100.0 / total : 100.0;
        const TaskResult r = ScanTarget(*scanners.front(), names_.substr(t.offset, t.length), from, to);
        if (r != TASK_RESULT_FINISHED) {
            result = r;
            break;
        }
    }
    // What the walk handed out is scanned (or dropped on a stop) before the end.
    if (pooled && !DrainPool() && result == TASK_RESULT_FINISHED)
        result = TASK_RESULT_ABORTED;  // a stop cut a file short
    return result;
}

void CFileScanner::RunWorker(AvCore::CAvCoreScanner& scanner)
{
    Pool& pool = *pool_;
    for (;;) {
        Pool::Job job;
        bool refill;
        {
            std::unique_lock guard(pool.lock);
            pool.work.wait(guard, [&] { return pool.closing || !pool.queue.empty(); });
            if (pool.queue.empty())
                return;
            job = std::move(pool.queue.front());
            pool.queue.pop_front();
            refill = pool.queue.size() == pool.refill;
        }
        if (refill)
            pool.room.notify_one();
        // A pause holds the pool between files as it holds the walk; a stop drops what is left.
        if (!WaitWhilePaused()) {
            CoreSlots& slots = CoreSlots::Instance();
            if (slots.Take([this] { return StopRequested(); })) {
                scanner.ScanDescriptor(job.fd, job.path);
                slots.Give();
            }
        }
        ::close(job.fd);
        bool last;
        {
            std::lock_guard guard(pool.lock);
            last = --pool.pending == 0;
        }
        if (last)
            pool.idle.notify_all();
    }
}

TaskResult CFileScanner::ScanTarget(AvCore::CAvCoreScanner& scanner, const std::string& path, double from, double to)
{
    // The target the caller named is taken as it is (it may be a link); below it nothing is
    // followed. Only a folder or a regular file is ever opened: opening a device can act on it.
    struct stat st { };
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return TASK_RESULT_FAILED;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
        ObjectStarted(path.c_str(), AvCore::OBJECT_FILE);
        ObjectDone(path.c_str(), AvCore::OBJECT_FILE, false);
        return TASK_RESULT_FINISHED;
    }
    FdGuard fd(view_ ? view_->OpenTarget(path, kOpenFlags) : ::open(path.c_str(), kOpenFlags));
    WalkMount walk;
    mode_t mode = 0;
    if (fd.get() < 0 || !WalkMount::Of(fd.get(), "", AT_EMPTY_PATH, walk, mode))
        return TASK_RESULT_FAILED;

    if (S_ISDIR(mode)) {
        std::string folder = path;
        if (folder.back() != '/')
            folder += '/';
        if (!MayRead(fd.get(), true)) {
            ObjectStarted(folder.c_str(), AvCore::OBJECT_FILE);
            ObjectDone(folder.c_str(), AvCore::OBJECT_FILE, true);
            return TASK_RESULT_FINISHED;
        }
        return ScanFolder(scanner, fd.release(), folder, walk, from, to, true) ? TASK_RESULT_FINISHED
                                                                               : TASK_RESULT_ABORTED;
    }
    if (S_ISREG(mode)) {
        int file = fd.release();
        ScanFile(scanner, file, path);
        if (file >= 0)
            ::close(file);
        if (!DrainPool() || CheckStop())
            return TASK_RESULT_ABORTED;  // the engine may have stopped inside the file
    }
    Progress(to);
    return TASK_RESULT_FINISHED;
}

bool CFileScanner::ScanFolder(AvCore::CAvCoreScanner& scanner, int fd, const std::string& folder, const WalkMount& walk,
    double from, double to, bool top)
{
    DirHandle dir(fd);
    ObjectStarted(folder.c_str(), AvCore::OBJECT_FILE);
    if (IsSkipped(folder)) {
        ObjectDone(folder.c_str(), AvCore::OBJECT_FILE, true);
        return true;
    }
    Progress(from);

    // A folder that cannot be listed is walked as empty.
    if (dir.get()) {
        std::size_t n = 0;
        while (const dirent* entry = readdir(dir.get()))
            if (Classify(fd, entry, walk) != EntryKind::Ignored)
                ++n;
        rewinddir(dir.get());

        std::size_t k = 0;
        while (const dirent* entry = readdir(dir.get())) {
            if (CheckStop())
                return false;
            if (Classify(fd, entry, walk) == EntryKind::Ignored)
                continue;
            // Entries that appeared since the count share the last slot.
            const double slot = n ? static_cast<double>(std::min(k, n - 1)) : 0.0;
            const double share = n ? (to - from) / static_cast<double>(n) : 0.0;
            bool stopped = false;
            ScanEntry(
                scanner, fd, entry->d_name, folder, walk, from + share * slot, from + share * (slot + 1), stopped);
            if (stopped)
                return false;
            ++k;
        }
    }

    // A target's folder is done once the pool has scanned every file handed out under it (a
    // stop may cut one short).
    if (top && !DrainPool())
        return false;
    Progress(to);
    ObjectDone(folder.c_str(), AvCore::OBJECT_FILE, false);
    return true;
}

bool CFileScanner::DrainPool()
{
    if (pool_) {
        std::unique_lock guard(pool_->lock);
        pool_->idle.wait(guard, [&] { return pool_->pending == 0; });
    }
    return !StopRequested();
}

void CFileScanner::ScanEntry(AvCore::CAvCoreScanner& scanner, int dirFd, const char* name, const std::string& folder,
    const WalkMount& walk, double from, double to, bool& stopped)
{
    // The one open of this entry: relative to the open folder, never through a link. What it
    // is, whether the caller may read it and what the engine reads are all this descriptor.
    FdGuard fd(::openat(dirFd, name, kOpenFlags | O_NOFOLLOW));
    const std::string path = folder + name;
    WalkMount child;
    mode_t mode = 0;
    if (fd.get() < 0 || !WalkMount::Of(fd.get(), "", AT_EMPTY_PATH, child, mode)) {
        // Gone, or not ours to open: counted as the engine would have met it.
        ObjectStarted(path.c_str(), AvCore::OBJECT_FILE);
        ObjectDone(path.c_str(), AvCore::OBJECT_FILE, false);
        return;
    }
    if (S_ISDIR(mode)) {
        if (!child.Same(walk))
            return;
        const std::string sub = path + '/';
        if (!MayRead(fd.get(), true)) {
            ObjectStarted(sub.c_str(), AvCore::OBJECT_FILE);
            ObjectDone(sub.c_str(), AvCore::OBJECT_FILE, true);
            return;
        }
        stopped = !ScanFolder(scanner, fd.release(), sub, walk, from, to, false);
    } else if (S_ISREG(mode)) {
        int file = fd.release();
        ScanFile(scanner, file, path);
        if (file >= 0)
            ::close(file);
        // A stop may have cut the engine short inside this file: the scan did not complete.
        stopped = CheckStop();
    }
}

void CFileScanner::ScanFile(AvCore::CAvCoreScanner& scanner, int& fd, const std::string& path)
{
    ObjectStarted(path.c_str(), AvCore::OBJECT_FILE);
    const bool excluded = IsSkipped(path) || !MayRead(fd, false);
    if (!excluded) {
        if (pool_) {
            // The pool reads the very file the walk opened and checked: the descriptor goes with
            // the job. The walk waits for room, and leaves the wait for a pause or a stop (the
            // pool holds still meanwhile).
            Pool& pool = *pool_;
            std::unique_lock guard(pool.lock);
            while (pool.queue.size() >= pool.capacity && !StopRequested()) {
                pool.room.wait(
                    guard, [&] { return pool.queue.size() <= pool.refill || PauseRequested() || StopRequested(); });
                if (pool.queue.size() <= pool.refill || StopRequested())
                    break;
                guard.unlock();
                CheckStop();  // holds the walk here while paused
                guard.lock();
            }
            if (!StopRequested()) {
                pool.queue.push_back(Pool::Job {fd, path});
                fd = -1;
                ++pool.pending;
                guard.unlock();
                pool.work.notify_one();
            }
        } else {
            scanner.ScanDescriptor(fd, path);
        }
    }
    ObjectDone(path.c_str(), AvCore::OBJECT_FILE, excluded);
}

void CFileScanner::OnEngineObject(AvCore::CAvCoreScanner& scanner, const char* path, bool onPool)
{
    ObjectStarted(path, AvCore::OBJECT_FILE);
    if (onPool ? WaitWhilePaused() : CheckStop()) {
        scanner.Stop();
        return;
    }
    ObjectDone(path, AvCore::OBJECT_FILE, false);
}

void CFileScanner::OnEngineThreat(const AvCore::Threat& threat) { ThreatFound(threat); }
