#pragma once

// The quarantine container: one file per quarantined object.
//
// Layout (little-endian, text fields UTF-16LE, NUL-terminated, zero-filled):
//   header, 148 bytes: "OVRQUAR", version 1 (u8), threat name (64 units), creation time
//     (i64, Unix seconds), origin (i32);
//   then per object a 4144-byte record and its data: "QUAROBJ", flags (u8: 1 can disinfect,
//     2 suspected, 4 attributes present), kind (i32), data size (i64, at most 50 MiB), original
//     path (2048 units), attributes (u32), three 64-bit FILETIME slots, then the data with
//     every byte XORed with kScrambleKey.
//
// The Linux mapping of the attribute fields: "attributes" holds the permission bits of the
// original file (st_mode & 07777); the first FILETIME slot, the creation time, which Linux
// cannot set, holds the owner (uid in the low 32 bits, gid in the high 32 bits); the other two
// hold the last-access and last-write times as FILETIMEs (100 ns units since 1601-01-01 UTC).
//
// A path that lies on the disk of the container is stored relative to that disk with "?" in
// front ("?/home/user/file" for a disk mounted at "/"), and read back against the disk that
// holds the container, as a drive letter would be.

#include <sys/types.h>

#include <ctime>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ovrcorp/quarantine/QuarantineException.h"
#include "platform/fd/unique_fd.h"

namespace Quarantine {

using Platform::UniqueFd;

inline constexpr int64_t kMaxObjectSize = 52428800;
inline constexpr size_t kHeaderSize = 148;
inline constexpr size_t kRecordSize = 4144;
inline constexpr size_t kThreatNameUnits = 64;
inline constexpr size_t kPathUnits = 2048;
inline constexpr uint8_t kScrambleKey = 0xA7;

inline constexpr uint8_t kFlagCanDisinfect = 1;
inline constexpr uint8_t kFlagSuspected = 2;
inline constexpr uint8_t kFlagHasTimes = 4;

// FILETIME (100 ns units since 1601-01-01 UTC) <-> Unix time. Times before 1601 become 0.
uint64_t TimespecToFileTime(const timespec& time);
timespec FileTimeToTimespec(uint64_t fileTime);

struct ObjectEntry {
    int32_t kind = 0;
    std::string originalPath;  // disk prefix already put back
    int64_t dataSize = 0;
    bool canDisinfect = false;
    int64_t dataOffset = 0;  // offset of the first data byte in the container
    bool isSuspected = false;
    bool hasTimes = false;
    uint32_t attributes = 0;  // permission bits of the original file
    uint64_t owner = 0;  // uid | gid << 32 (the creation-time slot)
    uint64_t lastAccessTime = 0;  // FILETIME
    uint64_t lastWriteTime = 0;  // FILETIME

    uid_t Uid() const { return static_cast<uid_t>(owner & 0xFFFFFFFFu); }
    gid_t Gid() const { return static_cast<gid_t>(owner >> 32); }
};

// Creates a container and appends objects to it.
class CContainerWriter {
public:
    // Creates (or truncates) the file at `containerPath`, not following a symbolic link. The
    // disk is the folder above the container's folder.
    CContainerWriter(const std::string& containerPath, const std::string& threatName, int32_t origin);
    // Writes into `file`, an empty file that the caller created at `containerPath` on the disk
    // mounted at `diskRoot`; takes it over.
    CContainerWriter(UniqueFd file, const std::string& containerPath, const std::string& diskRoot,
        const std::string& threatName, int32_t origin);
    CContainerWriter(const CContainerWriter&) = delete;
    CContainerWriter& operator=(const CContainerWriter&) = delete;
    ~CContainerWriter();

    // Appends the file at `sourcePath`; on failure the container is cut back to where it was.
    // The data is on the disk when this returns.
    ObjectEntry AddFile(const std::string& sourcePath, int32_t kind, bool canDisinfect, bool isSuspected);
    int64_t CreationTime() const { return creationTime_; }

private:
    void WriteHeader();
    void WriteObject(const std::string& sourcePath, ObjectEntry& entry, int64_t start);

    std::string path_;
    std::string diskRoot_;
    std::vector<ObjectEntry> objects_;
    UniqueFd file_;
    std::string threatName_;
    int64_t creationTime_ = 0;
    int32_t origin_ = 0;
};

// Opens a container, checks and indexes its records and extracts objects.
class CContainerReader {
public:
    // Opens the file at `containerPath` (a symbolic link is refused). The disk is the folder
    // above the container's folder.
    explicit CContainerReader(const std::string& containerPath);
    // Parses `file`, a container that the caller opened on the disk mounted at `diskRoot`;
    // takes it over.
    CContainerReader(UniqueFd file, const std::string& diskRoot);
    CContainerReader(const CContainerReader&) = delete;
    CContainerReader& operator=(const CContainerReader&) = delete;
    ~CContainerReader();

    const std::string& ThreatName() const { return threatName_; }
    int64_t CreationTime() const { return creationTime_; }
    int32_t Origin() const { return origin_; }
    size_t ObjectCount() const { return objects_.size(); }
    std::optional<ObjectEntry> GetObject(size_t index) const;

    // Writes object `index` to `destination`. The data goes to a new file in the destination's
    // folder, which is renamed over the destination only once it is complete, so a failure
    // leaves what was there. The final name is never followed if it is a symbolic link. Without
    // `overwrite` an existing destination (of any kind) is an IOError "CreateFileW failed".
    // Mode, owner (when running as root) and times are put back; the set-uid and set-gid bits
    // only when the destination is the object's original path.
    void Extract(size_t index, const std::string& destination, bool overwrite) const;

private:
    void Parse();

    std::string threatName_;
    int64_t creationTime_ = 0;
    int32_t origin_ = 0;
    std::string diskRoot_;
    UniqueFd file_;
    std::vector<ObjectEntry> objects_;
};

}  // namespace Quarantine
