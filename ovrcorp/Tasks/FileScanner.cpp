#include "ovrcorp/Tasks/FileScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

namespace {

log4cplus::Logger MainLogger() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("main")); }

}  // namespace

// The mount a walk stays on. A bind mount of the same file system has the same device number, so
// the mount id tells mounts apart where the kernel reports it.
struct CFileScanner::WalkMount {
    dev_t device = 0;
    uint64_t mountId = 0;
    bool hasMountId = false;

    static bool Of(int dirFd, const char* name, bool follow, WalkMount& out, mode_t& mode)
    {
        struct statx sx {};
        const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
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
    if (!CFileScanner::WalkMount::Of(dirFd, entry->d_name, false, child, mode))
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

}  // namespace

CFileScanner::CFileScanner(const std::string& target, std::shared_ptr<AvCore::CAvCore> engine, uint32_t engineMask,
                           const int32_t* options, AvCore::ISkipList* skipList)
    : target_(target), engine_(std::move(engine)), engineMask_(engineMask), skipList_(skipList)
{
    if (options)
        std::memcpy(options_.data(), options, sizeof(options_));
    LOG4CPLUS_DEBUG(MainLogger(), "CFileScanner::CFileScanner");
}

CFileScanner::~CFileScanner() { LOG4CPLUS_DEBUG(MainLogger(), "CFileScanner::~CFileScanner"); }

bool CFileScanner::IsSkipped(const std::string& path)
{
    return skipList_ && skipList_->IsSkipped(path, nullptr);
}

KorvelAV::TaskResult CFileScanner::Execute()
{
    std::shared_ptr<AvCore::CAvCoreScanner> scanner =
        engine_ ? engine_->CreateScanner(engineMask_, options_) : nullptr;
    if (!scanner)
        return KorvelAV::TASK_RESULT_FAILED;

    AvCore::CAvCoreScanner& s = *scanner;
    boost::signals2::scoped_connection objects = scanner->ObjectScanned.connect(
        [this, &s](const char* path, AvCore::ObjectType, bool) { OnEngineObject(s, path); });
    boost::signals2::scoped_connection threats =
        scanner->ThreatFound.connect([this](const AvCore::Threat& t) { OnEngineThreat(t); });

    // The target the caller named is taken as it is; below it nothing is followed.
    WalkMount walk;
    mode_t mode = 0;
    if (target_.empty() || !WalkMount::Of(AT_FDCWD, target_.c_str(), true, walk, mode))
        return KorvelAV::TASK_RESULT_FAILED;

    bool completed;
    if (S_ISDIR(mode)) {
        std::string folder = target_;
        if (folder.back() != '/')
            folder += '/';
        completed = ScanFolder(s, AT_FDCWD, folder, folder, walk, 0.0, 100.0);
    } else {
        completed = ScanFile(s, target_);
    }
    return completed ? KorvelAV::TASK_RESULT_FINISHED : KorvelAV::TASK_RESULT_ABORTED;
}

bool CFileScanner::ScanFolder(AvCore::CAvCoreScanner& scanner, int parentFd, const std::string& name,
                              const std::string& folder, const WalkMount& walk, double from, double to)
{
    ObjectStarted(folder.c_str(), AvCore::OBJECT_FILE);
    if (IsSkipped(folder)) {
        ObjectDone(folder.c_str(), AvCore::OBJECT_FILE, true);
        return true;
    }
    Progress(from);

    // Opened relative to the folder above, without following a link put in its place since the
    // parent was read. A folder that cannot be opened is walked as empty.
    const int noFollow = parentFd == AT_FDCWD ? 0 : O_NOFOLLOW;  // the named target itself may be a link
    DirHandle dir(openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | noFollow | O_CLOEXEC));
    if (dir.get()) {
        const int fd = dirfd(dir.get());
        std::size_t n = 0;
        while (const dirent* entry = readdir(dir.get()))
            if (Classify(fd, entry, walk) != EntryKind::Ignored)
                ++n;
        rewinddir(dir.get());

        std::size_t k = 0;
        while (const dirent* entry = readdir(dir.get())) {
            if (CheckStop())
                return false;
            const EntryKind kind = Classify(fd, entry, walk);
            if (kind == EntryKind::Ignored)
                continue;
            // Entries that appeared since the count share the last slot.
            const double slot = n ? static_cast<double>(std::min(k, n - 1)) : 0.0;
            const double share = n ? (to - from) / static_cast<double>(n) : 0.0;
            if (kind == EntryKind::Folder) {
                const std::string child = folder + entry->d_name + '/';
                if (!ScanFolder(scanner, fd, entry->d_name, child, walk, from + share * slot,
                                from + share * (slot + 1)))
                    return false;
            } else {
                ScanFile(scanner, folder + entry->d_name);
            }
            ++k;
        }
    }

    Progress(to);
    ObjectDone(folder.c_str(), AvCore::OBJECT_FILE, false);
    return true;
}

bool CFileScanner::ScanFile(AvCore::CAvCoreScanner& scanner, const std::string& path)
{
    ObjectStarted(path.c_str(), AvCore::OBJECT_FILE);
    const bool excluded = IsSkipped(path);
    if (!excluded)
        scanner.ScanFile(path);
    ObjectDone(path.c_str(), AvCore::OBJECT_FILE, excluded);
    return true;
}

void CFileScanner::OnEngineObject(AvCore::CAvCoreScanner& scanner, const char* path)
{
    ObjectStarted(path, AvCore::OBJECT_FILE);
    if (CheckStop()) {
        scanner.Stop();
        return;
    }
    ObjectDone(path, AvCore::OBJECT_FILE, false);
}

void CFileScanner::OnEngineThreat(const AvCore::Threat& threat) { ThreatFound(threat); }
