/*
 * Writes and reads container files made of one header and then object records, each directly
 * followed by its XORed data. The writer puts the header down in its constructor, and AddFile
 * appends one object or cuts the file back to where it was. The reader walks and checks the
 * records in its constructor and keeps an entry with a data offset for each; Extract uses that
 * entry to copy one object into a temporary file, which is moved to its final name last. Paths
 * below the container's disk are stored relative to it, so they still resolve when the disk is
 * mounted elsewhere.
 */
#include "ovrcorp/quarantine/Container.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "ovrcorp/quarantine/Utf16.h"
#include "platform/paths/paths.h"

namespace Quarantine {

namespace {

namespace fs = std::filesystem;

// Seven bytes each: the eighth byte holds the version in the header and the flags in a record.
constexpr char kHeaderMagic[7] = {'O', 'V', 'R', 'Q', 'U', 'A', 'R'};
constexpr char kRecordMagic[7] = {'Q', 'U', 'A', 'R', 'O', 'B', 'J'};
constexpr uint8_t kVersion = 1;
constexpr size_t kChunk = 4096;

// Offsets inside the header and the object record.
constexpr size_t kHdrName = 8, kHdrTime = 136, kHdrOrigin = 144;
// These positions are the file format, so moving one makes existing containers unreadable. The
// path field runs from 20 up to 4116, which is 4096 bytes or 2048 UTF-16 units.
constexpr size_t kRecFlags = 7, kRecKind = 8, kRecSize = 12, kRecPath = 20, kRecAttributes = 4116, kRecOwner = 4120,
                 kRecAccess = 4128, kRecWrite = 4136;

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeEpochShift = 11644473600LL;

// Stores the lowest byte first whatever the byte order of the machine: an int32_t of 258 becomes
// 02 01 00 00. The unsigned copy keeps the shifts free of sign bits.
template <typename T>
void Put(uint8_t* at, T value)
{
    auto v = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The inverse of Put: bytes are joined as unsigned and turned into the signed type last, so four
// FF bytes read as int32_t give -1.
template <typename T>
T Get(const uint8_t* at)
{
    std::make_unsigned_t<T> v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<std::make_unsigned_t<T>>(at[i]) << (8 * i);
    return static_cast<T>(v);
}

// Writes `units` NUL-terminated into a zero-filled field of `capacity` units.
void PutText(uint8_t* at, const std::u16string& units)
{
    // Neither checks the capacity nor writes the NUL: the caller must have made sure that the text
    // is shorter than the field, and the zero fill ends it.
    for (size_t i = 0; i < units.size(); ++i)
        Put<uint16_t>(at + 2 * i, units[i]);
}

// The text of a field: up to its NUL, at most `maxUnits` units.
std::string GetText(const uint8_t* at, size_t maxUnits)
{
    std::u16string units;
    // The limit matters for a field without a NUL, which would otherwise be read on into the next
    // one.
    for (size_t i = 0; i < maxUnits; ++i) {
        const auto u = Get<uint16_t>(at + 2 * i);
        if (u == 0)
            break;
        units += static_cast<char16_t>(u);
    }
    return Utf16ToUtf8(units);
}

void WriteAll(int fd, const uint8_t* data, size_t size)
{
    // A write may take only part of the data, so the loop goes on from where it stopped. A result
    // of zero is raised as a full disk, as it would otherwise repeat for ever.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw IOError("WriteFile failed", errno);
        }
        if (n == 0)
            throw IOError("WriteFile failed", ENOSPC);
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Reads exactly `size` bytes at `offset`; the end of the file before that is an error too.
void ReadExact(int fd, uint8_t* data, size_t size, int64_t offset)
{
    while (size > 0) {
        // pread leaves the file position alone, so every read states its own offset and Extract
        // can stay const. An early end is raised with error code 0, which tells it from a system
        // error.
        const ssize_t n = ::pread(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw IOError("ReadFile failed", errno);
        }
        if (n == 0)
            throw IOError("ReadFile failed", 0);
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
}

// XOR with the same key undoes itself, so AddFile and Extract both use this one function.
void Scramble(uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        data[i] ^= kScrambleKey;
}

std::string FullPath(const std::string& path)
{
    std::error_code ec;
    fs::path full = fs::absolute(fs::path(path), ec);
    if (ec)
        throw IOError("GetFullPathNameW failed", ec.value());
    std::string text = full.lexically_normal().string();
    if (Utf8ToUtf16(text).size() >= kPathUnits)
        throw IOError("GetFullPathNameW failed", ENAMETOOLONG);
    return text;
}

// Drops trailing slashes but keeps a lone "/", so "/mnt/usb/" becomes "/mnt/usb". StoredPath
// relies on this when it expects the slash right after the prefix. An empty root stays empty and
// means that paths are stored as they are.
std::string NormalDiskRoot(const std::string& root)
{
    if (root.empty())
        return root;
    std::string text = fs::path(root).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The disk of a container that the store placed at <disk>/OV.QUAR/<name>.
std::string DiskAbove(const std::string& fullContainerPath)
{
    // Two steps up: "/mnt/usb/OV.QUAR/a" gives "/mnt/usb".
    return NormalDiskRoot(fs::path(fullContainerPath).parent_path().parent_path().string());
}

// Replaces the disk prefix by "?". With disk "/mnt/usb", "/mnt/usb/a/b" becomes "?/a/b", while
// "/mnt/usb2/a" stays whole because no slash follows the prefix. On disk "/" every absolute path
// gets the mark, so "/etc/x" becomes "?/etc/x".
std::string StoredPath(const std::string& path, const std::string& disk)
{
    if (disk.empty() || path.empty() || path[0] != '/')
        return path;
    if (disk == "/")
        return "?" + path;
    if (path.size() > disk.size() && path.compare(0, disk.size(), disk) == 0 && path[disk.size()] == '/')
        return "?" + path.substr(disk.size());
    return path;
}

// Puts the present disk in place of the mark: "?/a/b" read from a disk at "/media/x" gives
// "/media/x/a/b". For "/" nothing is put in front, which avoids a double slash. Without a disk the
// "?" stays, and Parse then refuses the path as not absolute.
std::string LoadedPath(const std::string& stored, const std::string& disk)
{
    if (disk.empty() || stored.size() < 2 || stored[0] != '?' || stored[1] != '/')
        return stored;
    return (disk == "/" ? std::string() : disk) + stored.substr(1);
}

// An original path must be absolute and must not climb out of where it points.
bool IsSafeOriginalPath(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return false;
    // Compares whole parts, so "/a/..b" passes and "/a/../b" does not.
    for (const auto& part : fs::path(path))
        if (part == "..")
            return false;
    return true;
}

void CheckThreatName(const std::string& name)
{
    // A name of exactly kThreatNameUnits is refused too, since the last unit is needed for the
    // NUL.
    if (Utf8ToUtf16(name).size() >= kThreatNameUnits)
        throw InvalidParameter("'ThreatName' is too long");
}

// Gives 16 hex digits. The fallback from process id and clock is easy to repeat, which is
// tolerable because Extract creates the file with O_EXCL and tries another name on a clash.
std::string RandomSuffix()
{
    std::array<uint8_t, 8> bytes {};
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        const uint64_t fallback = static_cast<uint64_t>(::getpid()) << 32 ^ static_cast<uint64_t>(::clock());
        std::memcpy(bytes.data(), &fallback, bytes.size());
    }
    std::string text;
    char hex[3];
    for (uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        text += hex;
    }
    return text;
}

// Set-id bits come back only on the object's own path: a copy elsewhere, at a place the
// requester chose, must not become a new set-uid program of the original owner.
mode_t RestoredMode(const ObjectEntry& entry, const std::string& destination)
{
    // A mode of 04755 comes back whole on the original path and as 0755 anywhere else. The
    // comparison is of the path text, so a relative destination never equals the absolute original
    // and loses the bits.
    const mode_t mode = entry.attributes & 07777;
    const bool ownPath = fs::path(destination).lexically_normal() == fs::path(entry.originalPath).lexically_normal();
    return ownPath ? mode : (mode & ~static_cast<mode_t>(S_ISUID | S_ISGID));
}

// Puts the finished temporary file in place of `name`, replacing only when allowed.
void MoveIntoPlace(int folder, const std::string& temp, const std::string& name, bool overwrite)
{
    // A rename replaces the old file in one step, so a reader sees either the old content or the
    // complete new one.
    if (overwrite) {
        if (::renameat(folder, temp.c_str(), folder, name.c_str()) != 0)
            throw IOError("CreateFileW failed", errno);
        return;
    }
    if (::renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0)
        return;
    // These two errors mean that the file system or the kernel does not know the flag. Others are
    // final, among them EEXIST for a name already taken.
    if (errno != EINVAL && errno != ENOSYS)
        throw IOError("CreateFileW failed", errno);
    // File systems without RENAME_NOREPLACE: a hard link fails as well when the name is taken.
    if (::linkat(folder, temp.c_str(), folder, name.c_str(), 0) != 0)
        throw IOError("CreateFileW failed", errno);
    ::unlinkat(folder, temp.c_str(), 0);
}

}  // namespace

// Counts 100 ns ticks since 1601: 1970-01-01 gives 116444736000000000, and 250 ns beyond a full
// second add 2 ticks. Earlier times become 0 and times too late for the type become UINT64_MAX.
uint64_t TimespecToFileTime(const timespec& time)
{
    constexpr int64_t kTicksPerSecond = 10000000;
    const int64_t seconds = static_cast<int64_t>(time.tv_sec);
    if (seconds < -kFileTimeEpochShift)
        return 0;
    // Unsigned, so that the largest times cannot overflow.
    const uint64_t since1601 = static_cast<uint64_t>(seconds) + static_cast<uint64_t>(kFileTimeEpochShift);
    // One second of ticks is held back so that adding the nanosecond part below cannot wrap
    // around.
    if (since1601 > (UINT64_MAX - kTicksPerSecond) / kTicksPerSecond)
        return UINT64_MAX;
    return since1601 * kTicksPerSecond + static_cast<uint64_t>(time.tv_nsec) / 100;
}

// The shift is taken off the whole seconds only, so tv_nsec stays between 0 and 999999900 even for
// times before 1970: an input of 0 gives -11644473600 s and 0 ns.
timespec FileTimeToTimespec(uint64_t fileTime)
{
    constexpr uint64_t kTicksPerSecond = 10000000;
    timespec ts {};
    ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(fileTime / kTicksPerSecond) - kFileTimeEpochShift);
    ts.tv_nsec = static_cast<long>(fileTime % kTicksPerSecond) * 100;
    return ts;
}

// ---- Writer ---------------------------------------------------------------

CContainerWriter::CContainerWriter(const std::string& containerPath, const std::string& threatName, int32_t origin)
    : path_(containerPath), threatName_(threatName), creationTime_(::time(nullptr)), origin_(origin)
{
    // Checked before the open, because O_TRUNC would already have emptied an existing container by
    // the time a long name was refused. WriteHeader also needs the name to fit its field.
    CheckThreatName(threatName);
    file_.Reset(::open(containerPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file_)
        throw std::runtime_error("Failed to create file");
    std::error_code ec;
    diskRoot_ = DiskAbove(fs::absolute(fs::path(containerPath), ec).lexically_normal().string());
    WriteHeader();
}

// Takes over a descriptor that is already open. WriteHeader writes at its current position and the
// reader looks for the header at offset 0, so it must be handed over empty and positioned at the
// start.
CContainerWriter::CContainerWriter(UniqueFd file, const std::string& containerPath, const std::string& diskRoot,
    const std::string& threatName, int32_t origin)
    : path_(containerPath), diskRoot_(NormalDiskRoot(diskRoot)), file_(std::move(file)), threatName_(threatName),
      creationTime_(::time(nullptr)), origin_(origin)
{
    CheckThreatName(threatName);
    if (!file_)
        throw std::runtime_error("Failed to create file");
    WriteHeader();
}

CContainerWriter::~CContainerWriter() = default;

void CContainerWriter::WriteHeader()
{
    // Starts as zeros, which gives the name its NUL and unused bytes a fixed value.
    std::array<uint8_t, kHeaderSize> header {};
    std::memcpy(header.data(), kHeaderMagic, sizeof kHeaderMagic);
    header[7] = kVersion;
    PutText(header.data() + kHdrName, Utf8ToUtf16(threatName_));
    Put<int64_t>(header.data() + kHdrTime, creationTime_);
    Put<int32_t>(header.data() + kHdrOrigin, origin_);
    WriteAll(file_.Get(), header.data(), header.size());
}

ObjectEntry CContainerWriter::AddFile(const std::string& sourcePath, int32_t kind, bool canDisinfect, bool isSuspected)
{
    // The end of the file is both the place of the new record and the length to return to if
    // anything below fails.
    const off_t start = ::lseek(file_.Get(), 0, SEEK_END);
    if (start < 0)
        throw IOError("SetFilePointerEx failed", errno);

    ObjectEntry entry;
    entry.kind = kind;
    entry.originalPath = sourcePath;
    entry.canDisinfect = canDisinfect;
    entry.isSuspected = isSuspected;
    entry.hasTimes = true;
    entry.dataOffset = static_cast<int64_t>(start) + static_cast<int64_t>(kRecordSize);
    try {
        WriteObject(sourcePath, entry, start);
    } catch (...) {
        // Leave no partial record behind.
        if (::ftruncate(file_.Get(), start) == 0)
            ::lseek(file_.Get(), start, SEEK_SET);
        throw;
    }
    // Reached only after the data has been synced, so objects_ holds no entry for a record that
    // was cut off again.
    objects_.push_back(entry);
    return entry;
}

// Fills the entry from the open descriptor rather than the path, so size, mode, owner and times
// belong to the very file that is copied. The size goes into the record before the data: a file
// that grows meanwhile is copied up to that size, and one that shrinks raises an error.
void CContainerWriter::WriteObject(const std::string& sourcePath, ObjectEntry& entry, int64_t start)
{
    // O_NONBLOCK keeps a FIFO put in place of the file from blocking the open.
    UniqueFd source(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!source)
        throw IOError("CreateFileW failed", errno);
    struct stat st { };
    if (::fstat(source.Get(), &st) != 0)
        throw IOError("GetFileSizeEx failed", errno);
    if (!S_ISREG(st.st_mode))
        throw IOError("CreateFileW failed", EINVAL);
    if (st.st_size > kMaxObjectSize)
        throw QuarantineException("File is too big");
    entry.dataSize = st.st_size;
    entry.attributes = st.st_mode & 07777;
    // The user id takes the low 32 bits and the group id the high ones: uid 1000 with gid 1 gives
    // 4294968296.
    entry.owner = static_cast<uint64_t>(st.st_uid) | static_cast<uint64_t>(st.st_gid) << 32;
    entry.lastAccessTime = TimespecToFileTime(st.st_atim);
    entry.lastWriteTime = TimespecToFileTime(st.st_mtim);

    // The limit applies to the stored form, so a disk prefix replaced by "?" does not count
    // towards it.
    const std::u16string storedPath = Utf8ToUtf16(StoredPath(sourcePath, diskRoot_));
    if (storedPath.size() >= kPathUnits)
        throw InvalidParameter("'OriginalPath' is too long");
    // Parse applies the same test to every record and throws for the whole container, so one such
    // path would make the other objects unreadable as well.
    if (!IsSafeOriginalPath(sourcePath))
        throw InvalidParameter("'OriginalPath' is invalid");

    std::vector<uint8_t> record(kRecordSize, 0);
    std::memcpy(record.data(), kRecordMagic, sizeof kRecordMagic);
    record[kRecFlags]
        = (entry.canDisinfect ? kFlagCanDisinfect : 0) | (entry.isSuspected ? kFlagSuspected : 0) | kFlagHasTimes;
    Put<int32_t>(record.data() + kRecKind, entry.kind);
    Put<int64_t>(record.data() + kRecSize, entry.dataSize);
    PutText(record.data() + kRecPath, storedPath);
    Put<uint32_t>(record.data() + kRecAttributes, entry.attributes);
    Put<uint64_t>(record.data() + kRecOwner, entry.owner);
    Put<uint64_t>(record.data() + kRecAccess, entry.lastAccessTime);
    Put<uint64_t>(record.data() + kRecWrite, entry.lastWriteTime);
    if (::lseek(file_.Get(), start, SEEK_SET) < 0)
        throw IOError("SetFilePointerEx failed", errno);
    WriteAll(file_.Get(), record.data(), record.size());

    std::array<uint8_t, kChunk> buffer {};
    int64_t left = entry.dataSize;
    while (left > 0) {
        const size_t want = left < static_cast<int64_t>(kChunk) ? static_cast<size_t>(left) : kChunk;
        const ssize_t n = ::read(source.Get(), buffer.data(), want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw IOError("ReadFile failed", errno);
        if (n == 0)
            throw IOError("ReadFile failed", 0);  // the file shrank while copied
        // Changes only the n bytes just read; the rest of the buffer is left over from an earlier
        // round.
        Scramble(buffer.data(), static_cast<size_t>(n));
        WriteAll(file_.Get(), buffer.data(), static_cast<size_t>(n));
        left -= n;
    }
    // The caller deletes the original once this returns.
    if (::fdatasync(file_.Get()) != 0)
        throw IOError("WriteFile failed", errno);
}

// ---- Reader ---------------------------------------------------------------

CContainerReader::CContainerReader(const std::string& containerPath)
{
    // Made absolute first, since DiskAbove needs the two folders above the file and a bare
    // relative name does not show them.
    const std::string full = FullPath(containerPath);
    diskRoot_ = DiskAbove(full);
    // O_NONBLOCK lets the open of a FIFO return at once; Parse then rejects whatever is not a
    // regular file.
    file_.Reset(::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file_)
        throw IOError("CreateFileW failed", errno);
    Parse();
}

CContainerReader::CContainerReader(UniqueFd file, const std::string& diskRoot)
    : diskRoot_(NormalDiskRoot(diskRoot)), file_(std::move(file))
{
    if (!file_)
        throw IOError("CreateFileW failed", EBADF);
    Parse();
}

CContainerReader::~CContainerReader() = default;

// Either accepts the whole file or throws. A container with just a header is valid and has no
// objects, while trailing bytes too few for a record raise a read error.
void CContainerReader::Parse()
{
    struct stat st { };
    if (::fstat(file_.Get(), &st) != 0)
        throw IOError("GetFileSizeEx failed", errno);
    if (!S_ISREG(st.st_mode))
        throw IOError("CreateFileW failed", EINVAL);
    const int64_t fileSize = st.st_size;

    std::array<uint8_t, kHeaderSize> header {};
    // The first 8 bytes are judged alone, so a short file of another kind is reported as a
    // validation error and not as a failed read.
    ReadExact(file_.Get(), header.data(), 8, 0);
    if (std::memcmp(header.data(), kHeaderMagic, sizeof kHeaderMagic) != 0 || header[7] != kVersion)
        throw CorruptedContainer("Validation error");
    ReadExact(file_.Get(), header.data() + 8, kHeaderSize - 8, 8);
    threatName_ = GetText(header.data() + kHdrName, kThreatNameUnits - 1);
    creationTime_ = Get<int64_t>(header.data() + kHdrTime);
    origin_ = Get<int32_t>(header.data() + kHdrOrigin);

    std::vector<uint8_t> record(kRecordSize);
    int64_t offset = static_cast<int64_t>(kHeaderSize);
    while (offset < fileSize) {
        ReadExact(file_.Get(), record.data(), kRecordSize, offset);
        if (std::memcmp(record.data(), kRecordMagic, sizeof kRecordMagic) != 0)
            throw CorruptedContainer("Validation error");
        ObjectEntry entry;
        const uint8_t flags = record[kRecFlags];
        entry.kind = Get<int32_t>(record.data() + kRecKind);
        entry.originalPath = LoadedPath(GetText(record.data() + kRecPath, kPathUnits - 1), diskRoot_);
        entry.dataSize = Get<int64_t>(record.data() + kRecSize);
        // The bytes left after this record. Comparing the size with this, instead of adding it to
        // the offset, keeps a huge value from overflowing.
        const int64_t room = fileSize - offset - static_cast<int64_t>(kRecordSize);
        // A negative size would move the walk backwards for ever.
        if (entry.dataSize < 0 || entry.dataSize > room || entry.dataSize > kMaxObjectSize)
            throw CorruptedContainer("Corrupted file");
        if (!IsSafeOriginalPath(entry.originalPath))
            throw CorruptedContainer("Validation error");
        entry.canDisinfect = flags & kFlagCanDisinfect;
        entry.isSuspected = flags & kFlagSuspected;
        entry.hasTimes = flags & kFlagHasTimes;
        // Without the flag these fields keep their defaults, and Extract then sets no times, owner
        // or mode.
        if (entry.hasTimes) {
            entry.attributes = Get<uint32_t>(record.data() + kRecAttributes);
            entry.owner = Get<uint64_t>(record.data() + kRecOwner);
            entry.lastAccessTime = Get<uint64_t>(record.data() + kRecAccess);
            entry.lastWriteTime = Get<uint64_t>(record.data() + kRecWrite);
        }
        entry.dataOffset = offset + static_cast<int64_t>(kRecordSize);
        objects_.push_back(std::move(entry));
        // Reads the size from the stored entry because the local one has been moved from.
        offset += static_cast<int64_t>(kRecordSize) + objects_.back().dataSize;
    }
}

std::optional<ObjectEntry> CContainerReader::GetObject(size_t index) const
{
    if (index >= objects_.size())
        return std::nullopt;
    return objects_[index];
}

// Writes to a temporary file in the destination folder and gives it the final name only when
// content, times, owner and mode are complete. On failure the temporary file is removed and
// whatever had the name before stays.
void CContainerReader::Extract(size_t index, const std::string& destination, bool overwrite) const
{
    if (index >= objects_.size())
        throw InvalidParameter("Invalid object number");
    const ObjectEntry& entry = objects_[index];

    const fs::path target(destination);
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..")
        throw IOError("CreateFileW failed", EINVAL);
    const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
    UniqueFd folder;
    if (parent.is_absolute()) {
        // The service writes as root: the folder is reached without a link another user could
        // have put in place of one of its parts.
        UniqueFd walked(Platform::Paths::OpenFolderWithoutForeignLinks(parent.lexically_normal()));
        // Reopens the folder through the walked descriptor, so its path is not resolved a second
        // time.
        if (walked)
            folder.Reset(::openat(walked.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    } else {
        folder.Reset(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!folder)
        throw IOError("CreateFileW failed", errno);

    // Looked at without following: a symbolic link counts as the thing that is there.
    struct stat existing { };
    // Refuses early, before any data is copied. The name may still be taken afterwards, so
    // MoveIntoPlace enforces the no-overwrite rule again at the end.
    if (::fstatat(folder.Get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!overwrite)
            throw IOError("CreateFileW failed", EEXIST);
        if (S_ISDIR(existing.st_mode))
            throw IOError("CreateFileW failed", EISDIR);
    } else if (errno != ENOENT) {
        throw IOError("CreateFileW failed", errno);
    }

    std::string temp;
    UniqueFd out;
    // Being in the same folder, the file can be renamed without crossing file systems. It is
    // readable by its owner alone until the final mode is set, and only a name clash leads to
    // another attempt.
    for (int attempt = 0; attempt < 16 && !out; ++attempt) {
        temp = ".ovqr-" + RandomSuffix();
        out.Reset(::openat(folder.Get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out && errno != EEXIST)
            throw IOError("CreateFileW failed", errno);
    }
    if (!out)
        throw IOError("CreateFileW failed", EEXIST);

    try {
        std::array<uint8_t, kChunk> buffer {};
        int64_t offset = entry.dataOffset;
        int64_t left = entry.dataSize;
        while (left > 0) {
            const size_t n = left < static_cast<int64_t>(kChunk) ? static_cast<size_t>(left) : kChunk;
            ReadExact(file_.Get(), buffer.data(), n, offset);
            Scramble(buffer.data(), n);
            WriteAll(out.Get(), buffer.data(), n);
            offset += static_cast<int64_t>(n);
            left -= static_cast<int64_t>(n);
        }
        // Comes after the last write, which would set the modification time anew. An object
        // without this data keeps mode 0600 and the owner of the process.
        if (entry.hasTimes) {
            const timespec times[2]
                = {FileTimeToTimespec(entry.lastAccessTime), FileTimeToTimespec(entry.lastWriteTime)};
            if (::futimens(out.Get(), times) != 0)
                throw IOError("SetFileTime failed", errno);
            // Only root can give a file away; the mode goes last, as a change of owner clears
            // the set-id bits.
            if (::geteuid() == 0 && ::fchown(out.Get(), entry.Uid(), entry.Gid()) != 0)
                throw IOError("SetFileAttributesW failed", errno);
            if (::fchmod(out.Get(), RestoredMode(entry, destination)) != 0)
                throw IOError("SetFileAttributesW failed", errno);
        }
        if (::fdatasync(out.Get()) != 0)
            throw IOError("WriteFile failed", errno);
        // Release gives up ownership first, so the descriptor is not closed twice. The result
        // counts because some file systems report a failed write only on close.
        if (::close(out.Release()) != 0)
            throw IOError("WriteFile failed", errno);
        MoveIntoPlace(folder.Get(), temp, name, overwrite);
    } catch (...) {
        out.Reset();
        ::unlinkat(folder.Get(), temp.c_str(), 0);
        throw;
    }
}

}  // namespace Quarantine
