#include "ovrcorp/Tasks/FileScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

namespace {

log4cplus::Logger MainLogger() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("main")); }

enum class EntryKind { Ignored, Folder, File };

// Folders on the walk's own device and regular files; links, other mounts and special files are
// left out.
EntryKind Classify(int dirFd, const dirent* entry, dev_t device)
{
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
        return EntryKind::Ignored;
    if (entry->d_type == DT_LNK)
        return EntryKind::Ignored;
    if (entry->d_type == DT_REG)
        return EntryKind::File;
    if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
        return EntryKind::Ignored;
    struct stat st {};
    if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryKind::Ignored;
    if (S_ISREG(st.st_mode))
        return EntryKind::File;
    if (S_ISDIR(st.st_mode) && st.st_dev == device)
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
    struct stat st {};
    if (target_.empty() || stat(target_.c_str(), &st) != 0)
        return KorvelAV::TASK_RESULT_FAILED;

    bool completed;
    if (S_ISDIR(st.st_mode)) {
        std::string folder = target_;
        if (folder.back() != '/')
            folder += '/';
        completed = ScanFolder(s, AT_FDCWD, folder, folder, st.st_dev, 0.0, 100.0);
    } else {
        completed = ScanFile(s, target_);
    }
    return completed ? KorvelAV::TASK_RESULT_FINISHED : KorvelAV::TASK_RESULT_ABORTED;
}

bool CFileScanner::ScanFolder(AvCore::CAvCoreScanner& scanner, int parentFd, const std::string& name,
                              const std::string& folder, dev_t device, double from, double to)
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
            if (Classify(fd, entry, device) != EntryKind::Ignored)
                ++n;
        rewinddir(dir.get());

        std::size_t k = 0;
        while (const dirent* entry = readdir(dir.get())) {
            if (CheckStop())
                return false;
            const EntryKind kind = Classify(fd, entry, device);
            if (kind == EntryKind::Ignored)
                continue;
            // Entries that appeared since the count share the last slot.
            const double slot = n ? static_cast<double>(std::min(k, n - 1)) : 0.0;
            const double share = n ? (to - from) / static_cast<double>(n) : 0.0;
            if (kind == EntryKind::Folder) {
                const std::string child = folder + entry->d_name + '/';
                if (!ScanFolder(scanner, fd, entry->d_name, child, device, from + share * slot,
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
