/*
 * Keeps detected files as containers in a folder on each disk, with an index of them in memory.
 * Attaching a disk starts a thread that walks its folder and registers the containers it can read,
 * while Add writes a container under a partial name, renames it and registers it too. Both go
 * through Claim, so a container enters the index once even when they meet in the same folder.
 * lock_ guards the index, the claims and the thread bookkeeping, and is released before file work
 * and callbacks. Containers are reached through a folder handle that OpenFolder has checked, not
 * through their full path.
 */
#include "ovrcorp/quarantine/Quarantine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "ovrcorp/quarantine/Container.h"
#include "ovrcorp/quarantine/Trace.h"
#include "platform/fd/unique_fd.h"
#include "platform/paths/paths.h"

namespace Quarantine {

namespace {

namespace fs = std::filesystem;

constexpr char kContainerExtension[] = ".ovqr";
constexpr char kPartialExtension[] = ".!ovqr";

std::string NormalDisk(const std::string& disk)
{
    std::string text = fs::path(disk).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The root disk "/" contributes an empty string, so the result starts with one slash and not two.
// Claim compares these paths as text, so the loader and Add must both build them here.
std::string FolderPath(const std::string& disk) { return (disk == "/" ? std::string() : disk) + "/" + kFolderName; }

std::string ExtensionLower(const std::string& name)
{
    // Cuts at the last dot: "X.OVQR" gives ".ovqr", and a name without a dot gives an empty
    // string, which matches neither extension.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string ext = name.substr(dot);
    std::transform(
        ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// A random (version 4) UUID in its usual lower-case form, without braces.
std::string NewGuid()
{
    std::array<uint8_t, 16> b {};
    // A short read is a failure too, since the rest of the array would stay zero and the names
    // would lose randomness.
    if (::getrandom(b.data(), b.size(), 0) != static_cast<ssize_t>(b.size()))
        throw QuarantineException("Failed to create guid");
    // The high four bits become the version, for example 0xB7 to 0x47; in b[8] the top two bits
    // become the variant, 0xFF to 0xBF.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    char text[37];
    const int n
        = std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
            b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    if (n != 36)
        throw QuarantineException("Failed to convert guid to string");
    return text;
}

// The uid an object was quarantined for lives in an attribute of its container that only a
// privileged process can set or read; a container without it is root's.
constexpr char kQuarantinedByAttribute[] = "trusted.korvelav.quarantined_by";

void KeepQuarantinedBy(int fd, uid_t uid)
{
    if (uid == 0)
        return;
    const uint32_t value = uid;
    if (::fsetxattr(fd, kQuarantinedByAttribute, &value, sizeof value, 0) != 0)
        Trace::Warn(
            "cannot keep the owner of a quarantined object (errno " + std::to_string(errno) + "): it is root's");
}

uid_t QuarantinedBy(int folder, const std::string& name)
{
    const UniqueFd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    uint32_t value = 0;
    // An error returns -1, which differs from the size too, so a missing attribute, a file that
    // cannot be opened and a value of another length all give 0, root.
    if (!file || ::fgetxattr(file.Get(), kQuarantinedByAttribute, &value, sizeof value) != sizeof value)
        return 0;
    return static_cast<uid_t>(value);
}

// Makes the folders of `folder` that are missing, each inside the folder opened before it: the walk
// is pinned from the deepest folder that exists (reached without a link of another user), and a
// name swapped for a link meanwhile is never followed.
void MakeMissingFolders(const fs::path& folder)
{
    fs::path existing = folder;
    std::vector<std::string> missing;
    // Climbs until a name exists, collecting the missing ones deepest first: for "/srv/a/b" with
    // only "/srv" present, missing is {"b", "a"}. lstat counts a dangling link as existing, so it
    // is not taken for a folder to create. When a relative path runs out of names,
    // has_relative_path is false and the climb ends with an exception.
    for (;;) {
        struct stat st { };
        if (::lstat(existing.c_str(), &st) == 0)
            break;
        if (errno != ENOENT || !existing.has_relative_path())
            throw QuarantineException("Failed to create destination folder");
        missing.push_back(existing.filename().string());
        existing = existing.parent_path();
    }
    UniqueFd fd(Platform::Paths::OpenFolderWithoutForeignLinks(existing));
    if (!fd)
        throw QuarantineException("Failed to create destination folder");
    // The reverse order creates the outermost folder first, "a" and then "b" inside it.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is accepted because another process may have made the folder meanwhile; the open
        // below then requires a real folder, not a link.
        if (::mkdirat(fd.Get(), it->c_str(), 0755) != 0 && errno != EEXIST)
            throw QuarantineException("Failed to create destination folder");
        UniqueFd next(::openat(fd.Get(), it->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next)
            throw QuarantineException("Failed to create destination folder");
        fd = std::move(next);
    }
}

// Opens the quarantine folder of `disk` without following a link, and checks that only the
// service can use it: the folder must belong to the service's user, and a mode open to others
// is closed to 0700. When the folder is missing it is created if `create` is set, else the
// handle returned is empty.
UniqueFd OpenFolder(const std::string& disk, bool create)
{
    UniqueFd root(::open(disk.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) {
        // For callers that do not create, a disk that cannot be opened is the same as a disk
        // without a quarantine folder.
        if (!create)
            return {};
        throw IOError("CreateDirectoryW failed", errno);
    }
    struct stat st { };
    if (::fstatat(root.Get(), kFolderName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            throw IOError("CreateDirectoryW failed", errno);
        if (!create)
            return {};
        if (::mkdirat(root.Get(), kFolderName, 0700) != 0 && errno != EEXIST)
            throw IOError("CreateDirectoryW failed", errno);
    } else if (!S_ISDIR(st.st_mode)) {
        throw QuarantineException("File exists with a name of quarantine folder");
    }
    // The name may have changed since fstatat, so O_DIRECTORY and O_NOFOLLOW repeat the type check
    // at the open, and the owner and mode below are read from the handle and not from the name.
    UniqueFd folder(::openat(root.Get(), kFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        if (errno == ENOTDIR || errno == ELOOP)
            throw QuarantineException("File exists with a name of quarantine folder");
        throw IOError("CreateDirectoryW failed", errno);
    }
    if (::fstat(folder.Get(), &st) != 0)
        throw IOError("GetFileAttributesExW failed", errno);
    // Comes before the mode repair, so a folder of another user is refused untouched.
    if (st.st_uid != ::geteuid())
        throw QuarantineException("Quarantine folder is not owned by the service");
    // The mask takes in the set-id and sticky bits, so 02700 and 0500 are reset as well as 0755.
    if ((st.st_mode & 07777) != 0700) {
        if (::fchmod(folder.Get(), 0700) != 0)
            throw IOError("SetFileAttributesW failed", errno);
        Trace::Warn("Quarantine folder permissions repaired: " + FolderPath(disk));
    }
    return folder;
}

// Opens a container in the verified folder; one that is not a plain file of the service's
// user is refused.
UniqueFd OpenOwnContainer(int folder, const std::string& name)
{
    // O_NONBLOCK keeps the open from hanging when the name is a FIFO; the type check below then
    // refuses it.
    UniqueFd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        throw IOError("CreateFileW failed", errno);
    struct stat st { };
    if (::fstat(file.Get(), &st) != 0)
        throw IOError("GetFileSizeEx failed", errno);
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        throw QuarantineException("Container is not owned by the service");
    return file;
}

// Calls `visit` with the name of each regular file in `folder` (links are not followed).
// Returns false when the walk stopped early: a stop request or an error of the walk.
bool ForEachRegularFile(int folder, const std::stop_token& stop, const std::function<void(const std::string&)>& visit)
{
    // Opens the folder anew so that each walk has its own read position. A duplicate of `folder`
    // would share one position, and LoadDisk's second walk would begin where the first ended.
    // After fdopendir the stream owns fd and closedir closes it; only when fdopendir fails must it
    // be closed by hand.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    bool complete = true;
    for (;;) {
        if (stop.stop_requested()) {
            complete = false;
            break;
        }
        // readdir returns null both at the end and on an error. Only errno tells them apart, and
        // the end leaves it unchanged.
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (item == nullptr) {
            complete = errno == 0;
            break;
        }
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st { };
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        visit(name);
    }
    ::closedir(dir);
    return complete;
}

}  // namespace

CQuarantine::CQuarantine() : CQuarantine(SystemDisks()) { }

CQuarantine::CQuarantine(std::shared_ptr<const IDiskTable> disks) : disks_(std::move(disks))
{
    for (const auto& disk : disks_->FixedDisks())
        AttachDisk(disk);
}

CQuarantine::~CQuarantine()
{
    {
        // All threads are asked to stop before the first join, so they wind down side by side.
        std::lock_guard<std::mutex> hold(lock_);
        for (auto& [disk, thread] : diskThreads_)
            thread.request_stop();
    }
    // Joined without lock_, because DiskThread takes it to finish and would wait forever. The join
    // is done here, while the members that the threads use still exist.
    for (auto& [disk, thread] : diskThreads_)
        if (thread.joinable())
            thread.join();
}

void CQuarantine::AttachDisk(const std::string& disk)
{
    Trace::Debug("CQuarantine::AttachDisk : disk='" + disk + "'");
    // Normalised so that "/mnt/a/" and "/mnt/a" are one disk. The key stays in diskThreads_ after
    // its thread ends, so attaching a disk again does not load it a second time.
    const std::string key = NormalDisk(disk);
    bool known = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (diskThreads_.count(key) == 0) {
            // The new thread waits for this lock before it looks at the pending count.
            diskThreads_.emplace(
                key, std::jthread([this, key](std::stop_token stop) { DiskThread(std::move(stop), key); }));
            ++pending_;
        } else {
            known = true;
        }
    }
    if (known)
        Trace::Warn("Disk '" + key + "' is already attached");
}

void CQuarantine::DiskThread(std::stop_token stop, std::string disk)
{
    filesTotal_ = 0;
    filesDone_ = 0;
    bool started = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // A loading round covers the disks attached while another is still pending. With two disks
        // pending_ is 2: the first thread to get here clears idle_ and reports the start, the
        // second finds it cleared, and whichever takes pending_ to 0 reports the end. A disk
        // attached after that begins a new round.
        if (idle_) {
            idle_ = false;
            started = true;
        }
    }
    // lock_ is not held here: std::mutex is not recursive, so a callback that calls GetEntries,
    // say, would deadlock.
    if (started)
        LoadingStarted();
    // Nothing may escape: an exception that leaves a thread's function calls std::terminate, and
    // pending_ would not be counted down. Entries registered before a failure stay in the index.
    try {
        LoadDisk(stop, disk);
    } catch (...) {
        // A load that fails ends quietly; the disk simply has no entries.
    }
    bool finished = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (--pending_ == 0) {
            idle_ = true;
            finished = true;
        }
    }
    if (finished) {
        filesTotal_ = 0;
        filesDone_ = 0;
        LoadingFinished();
    }
}

void CQuarantine::LoadDisk(std::stop_token stop, const std::string& disk)
{
    Trace::Debug("Loading disk: " + disk);
    const std::string folderPath = FolderPath(disk);
    Trace::Debug("Quarantine folder: " + folderPath);
    UniqueFd folder;
    try {
        folder = OpenFolder(disk, false);
    } catch (const IOError&) {
        return;
    } catch (const QuarantineException& e) {
        Trace::Warn("Quarantine folder refused : " + std::string(e.what()));
        return;
    }
    if (!folder)
        return;

    // The first walk only counts, to give GetProgress a total. If it is cut short, the disk is not
    // loaded.
    if (!ForEachRegularFile(folder.Get(), stop, [this](const std::string&) { ++filesTotal_; }))
        return;
    ForEachRegularFile(folder.Get(), stop, [&](const std::string& name) {
        const std::string path = folderPath + "/" + name;
        const std::string ext = ExtensionLower(name);
        if (ext == kPartialExtension) {
            // This extension marks a container whose writing was cut off, or one that Add is
            // writing right now. Add claims the name before it creates the file, so in the second
            // case Claim fails and the file is kept.
            if (Claim(path)) {
                Trace::Warn("Partially created quarantine container found. Deleting. : " + path);
                ::unlinkat(folder.Get(), name.c_str(), 0);
            }
        } else if (ext == kContainerExtension) {
            if (Claim(path))
                LoadContainer(folder.Get(), name, path, disk);
        }
        // Counts each regular file whatever its extension, to match the first walk.
        ++filesDone_;
    });
}

void CQuarantine::LoadContainer(int folder, const std::string& name, const std::string& path, const std::string& disk)
{
    Trace::Debug("Loading container: " + path);
    try {
        CContainerReader reader(OpenOwnContainer(folder, name), disk);
        // The index has one entry per container, taken from object 0, the same one that Restore
        // extracts.
        const auto object = reader.GetObject(0);
        if (!object)
            throw QuarantineException("Container has no objects");
        Entry entry;
        entry.originalPath = object->originalPath;
        entry.type = object->kind;
        entry.threatName = reader.ThreatName();
        entry.canDisinfect = object->canDisinfect;
        entry.containerPath = path;
        entry.isSuspected = object->isSuspected;
        entry.quarantineTime = reader.CreationTime();
        entry.origin = reader.Origin();
        // The reader has taken over the handle, so the file is opened by name once more for the
        // attribute.
        entry.quarantinedBy = QuarantinedBy(folder, name);
        Register(entry, disk);
    } catch (const QuarantineException& e) {
        // The container stays on the disk and the walk goes on with the next name.
        Trace::Warn("Failed to load container : " + std::string(e.what()));
    }
}

bool CQuarantine::Claim(const std::string& containerPath)
{
    std::lock_guard<std::mutex> hold(lock_);
    // True for the first caller with a path, false for later ones. Delete does not release a
    // claim, so a running walk cannot pick up a deleted container again.
    return claimed_.insert(containerPath).second;
}

int32_t CQuarantine::Register(const Entry& entry, const std::string& disk)
{
    int32_t id;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Ids are counted in memory and not written to the container, so the same container can
        // have another id after a restart. Deleting an entry does not free its id.
        id = ++idCounter_;
        entries_[id] = Record {entry, disk};
    }
    EntryAdded(id, entry);
    return id;
}

int32_t CQuarantine::Add(const AvCore::Threat& threat, int32_t origin, uid_t quarantinedBy)
{
    Trace::Debug("[Add]");
    // This may be a disk without a thread, such as a removable one; the object is kept there all
    // the same. Only a path on no known disk falls back to the first disk in diskThreads_.
    std::string disk = disks_->DiskOf(threat.path);
    if (disk.empty()) {
        std::lock_guard<std::mutex> hold(lock_);
        if (diskThreads_.empty())
            throw QuarantineException("No disks attached");
        disk = diskThreads_.begin()->first;
    }
    const std::string guid = NewGuid();
    const UniqueFd folder = OpenFolder(disk, true);
    const std::string folderPath = FolderPath(disk);
    const std::string partialName = guid + kPartialExtension;
    const std::string finalName = guid + kContainerExtension;
    const std::string partialPath = folderPath + "/" + partialName;
    const std::string finalPath = folderPath + "/" + finalName;
    // Both names are claimed before the file exists. Otherwise a loading thread could delete the
    // partial file as a leftover, or register the finished container next to the entry made below.
    Claim(partialPath);
    Claim(finalPath);

    int64_t creationTime = 0;
    bool created = false;
    try {
        UniqueFd file(
            ::openat(folder.Get(), partialName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // Remembers whether this call made the file: with O_EXCL the open fails if the name
        // exists, and the cleanup must not remove that other file.
        created = static_cast<bool>(file);
        if (created)
            KeepQuarantinedBy(file.Get(), quarantinedBy);
        CContainerWriter writer(std::move(file), partialPath, disk, threat.name, origin);
        writer.AddFile(threat.path, threat.type, threat.canDisinfect, threat.isSuspected);
        creationTime = writer.CreationTime();
    } catch (...) {
        if (created)
            ::unlinkat(folder.Get(), partialName.c_str(), 0);
        throw;
    }
    // The rename happens in one step within one folder, so Add gives the final extension only to a
    // container that was written in full.
    if (::renameat(folder.Get(), partialName.c_str(), folder.Get(), finalName.c_str()) != 0) {
        // Saved first, as unlinkat can overwrite errno.
        const int error = errno;
        ::unlinkat(folder.Get(), partialName.c_str(), 0);
        throw IOError("MoveFileW failed", error);
    }
    // The caller deletes the original next: make the new name durable first.
    ::fsync(folder.Get());

    // Filled from the threat, not read back from the file. LoadContainer sets the same fields from
    // the container, so a new field has to be added in both places.
    Entry entry;
    entry.originalPath = threat.path;
    entry.type = threat.type;
    entry.threatName = threat.name;
    entry.canDisinfect = threat.canDisinfect;
    entry.containerPath = finalPath;
    entry.isSuspected = threat.isSuspected;
    entry.quarantineTime = creationTime;
    entry.origin = origin;
    entry.quarantinedBy = quarantinedBy;
    return Register(entry, disk);
}

void CQuarantine::Restore(int32_t id, const std::string& destination, bool overwrite, bool createFolders)
{
    Trace::Debug("[Restore] : id=" + std::to_string(id));
    Record record;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const auto it = entries_.find(id);
        if (it == entries_.end())
            throw InvalidIdentifier(id);
        // Copied, so that the extraction runs without lock_ and a Delete of the same id meanwhile
        // cannot pull the record away. Entry and container both stay after a restore; removing
        // them takes a separate Delete.
        record = it->second;
    }
    const UniqueFd folder = OpenFolder(record.disk, false);
    if (!folder)
        throw IOError("CreateFileW failed", ENOENT);
    // Only the file name is used; the folder part is replaced by the handle just checked.
    const std::string name = fs::path(record.entry.containerPath).filename().string();
    CContainerReader reader(OpenOwnContainer(folder.Get(), name), record.disk);
    const auto object = reader.GetObject(0);
    if (!object)
        throw QuarantineException("Container has no objects to restore");
    if (object->kind != AvCore::OBJECT_FILE)
        throw QuarantineException("Cannot restore object of this type");

    const fs::path parent = fs::path(destination).parent_path();
    if (!parent.empty()) {
        struct stat st { };
        // MakeMissingFolders takes the path apart name by name, so "." and ".." are resolved
        // first: "/a/x/../b/f" gives the folder "/a/b".
        if (createFolders)
            MakeMissingFolders(fs::path(destination).lexically_normal().parent_path());
        else if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            throw QuarantineException("Destination folder does not exist");
    }
    reader.Extract(0, destination, overwrite);
}

void CQuarantine::Delete(int32_t id)
{
    Trace::Debug("[Delete] : id=" + std::to_string(id));
    Record record;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const auto it = entries_.find(id);
        if (it == entries_.end())
            return;
        // Taken out of the index first, so of two calls with the same id only one gets past the
        // lookup and EntryRemoved runs once. An unknown id is ignored here, while Restore throws.
        record = std::move(it->second);
        entries_.erase(it);
    }
    try {
        const UniqueFd folder = OpenFolder(record.disk, false);
        const std::string name = fs::path(record.entry.containerPath).filename().string();
        // An empty handle means that the disk or its folder is not there; the entry is dropped
        // even so. A container left behind can be loaded by a later CQuarantine under a new id.
        if (folder)
            ::unlinkat(folder.Get(), name.c_str(), 0);
    } catch (const QuarantineException&) {
        // The entry is gone either way; a container that can't be removed stays behind.
    }
    EntryRemoved(id);
}

bool CQuarantine::GetEntry(int32_t id, Entry& entry) const
{
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = entries_.find(id);
    // On false, `entry` keeps what the caller had in it.
    if (it == entries_.end())
        return false;
    entry = it->second.entry;
    return true;
}

void CQuarantine::GetEntries(std::map<int32_t, Entry>& entries) const
{
    std::lock_guard<std::mutex> hold(lock_);
    // The caller gets a snapshot: old contents of its map are dropped, and later changes to the
    // index do not show in it.
    entries.clear();
    for (const auto& [id, record] : entries_)
        entries.emplace(id, record.entry);
}

int32_t CQuarantine::GetProgress() const
{
    const uint64_t total = filesTotal_.load();
    const uint64_t done = filesDone_.load();
    // With nothing counted the result is -1, which also avoids a division by zero. Otherwise 3 of
    // 8 files give 300 / 8 = 37. The cap matters when files appear between the two walks: 3 done
    // of a counted 2 would be 150 and is returned as 100.
    if (total == 0)
        return -1;
    return static_cast<int32_t>(std::min<uint64_t>(done * 100 / total, 100));
}

}  // namespace Quarantine
