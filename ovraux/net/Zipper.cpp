#include "ovraux/net/Zipper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zip.h>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <vector>

#include "platform/fd/unique_fd.h"
#include "platform/paths/paths.h"

namespace AuxZip {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlock = 2048;
constexpr std::size_t kMaxName = 260;
constexpr std::size_t kMaxComment = 255;
// "Version made by": Unix (3), zip 3.0, so readers take the high half as the Unix mode.
constexpr uLong kMadeByUnix = (3u << 8) | 30u;
constexpr std::uint32_t kDosReadOnly = 0x01;
constexpr std::uint32_t kDosFolder = 0x10;
constexpr std::uint32_t kDosArchive = 0x20;

// The absolute, lexically normal form of a path (what GetFullPathName gives); empty on error.
std::string FullPath(const char* path)
{
    if (!path || !*path)
        return {};
    std::error_code error;
    const fs::path full = fs::absolute(path, error);
    if (error)
        return {};
    std::string text = full.lexically_normal().string();
    if (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string LastComponent(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HasDotDotComponent(const std::string& name)
{
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return true;
        start = end + 1;
    }
    return false;
}

std::uint32_t DosFromTime(std::time_t when)
{
    std::tm local {};
    if (!::localtime_r(&when, &local) || local.tm_year < 80)
        return (0u << 25) | (1u << 21) | (1u << 16);  // 1980-01-01 00:00
    const std::uint32_t date = (static_cast<std::uint32_t>(local.tm_year - 80) << 9)
        | (static_cast<std::uint32_t>(local.tm_mon + 1) << 5) | static_cast<std::uint32_t>(local.tm_mday);
    const std::uint32_t time = (static_cast<std::uint32_t>(local.tm_hour) << 11)
        | (static_cast<std::uint32_t>(local.tm_min) << 5) | static_cast<std::uint32_t>(local.tm_sec / 2);
    return (date << 16) | time;
}

std::time_t TimeFromDos(std::uint32_t dos)
{
    std::tm local {};
    local.tm_year = static_cast<int>((dos >> 25) & 0x7f) + 80;
    local.tm_mon = static_cast<int>((dos >> 21) & 0x0f) - 1;
    local.tm_mday = static_cast<int>((dos >> 16) & 0x1f);
    local.tm_hour = static_cast<int>((dos >> 11) & 0x1f);
    local.tm_min = static_cast<int>((dos >> 5) & 0x3f);
    local.tm_sec = static_cast<int>(dos & 0x1f) * 2;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

bool ReadFull(int fd, char* data, std::size_t size, off_t offset, std::size_t& got)
{
    got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, data + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteFull(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

using Platform::UniqueFd;

// Opens (making it when missing) the folder `name` inside dir without following a link.
int OpenChildFolder(int dir, const std::string& name)
{
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    if (::mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST)
        return -1;
    return ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Walks the folders of a relative, safe path below dir, making the missing ones; the last
// folder's descriptor, or -1.
int OpenFolderPath(int dir, const std::string& relative)
{
    UniqueFd current(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    std::size_t start = 0;
    while (current.Get() >= 0 && start < relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        current.Reset(OpenChildFolder(current.Get(), relative.substr(start, end - start)));
        start = end + 1;
    }
    return current.Release();
}

// The target folder, made when missing and opened without following a link of another user.
int OpenTargetFolder(const std::string& folder)
{
    const std::string full = FullPath(folder.c_str());
    if (full.empty() || !CreateFolderChain(full))
        return -1;
    const int path = Platform::Paths::OpenFolderWithoutForeignLinks(full);
    if (path < 0)
        return -1;
    const int fd = ::openat(path, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(path);
    return fd;
}

std::string TemporaryName(const std::string& name)
{
    static thread_local std::mt19937_64 random {std::random_device {}()};
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return "." + name + "." + suffix + ".part";
}

}  // namespace

std::string SafeEntryName(const std::string& stored)
{
    std::string name = stored;
    for (char& c : name)
        if (c == '\\')
            c = '/';
    if (name.empty() || name.front() == '/')
        return {};
    if (name.size() >= 2 && name[1] == ':'
        && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return {};
    std::string safe;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return {};
        if (!safe.empty())
            safe += '/';
        safe += part;
    }
    return safe;
}

bool CreateFolderChain(const std::string& folder)
{
    if (folder.empty())
        return false;
    struct stat st { };
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const auto slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !CreateFolderChain(folder.substr(0, slash)))
        return false;
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateParentFolders(const std::string& file)
{
    const auto slash = file.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return true;
    return CreateFolderChain(file.substr(0, slash));
}

bool SetFileTimeFromDos(const std::string& file, std::uint32_t dosDateTime)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {TimeFromDos(dosDateTime), 0}};
    return ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

std::uint32_t GetLastWriteDosTime(const std::string& file)
{
    struct stat st { };
    return ::stat(file.c_str(), &st) == 0 ? DosFromTime(st.st_mtime) : 0;
}

// ---- CZipper ----------------------------------------------------------------------------------

CZipper::CZipper(const char* archivePath, const char* rootFolder, bool append)
{
    if (archivePath)
        Open(archivePath, rootFolder, append);
}

CZipper::~CZipper() { Close(); }

void CZipper::Reset()
{
    archive_ = nullptr;
    rootFolder_.clear();
    fileCount_ = folderCount_ = totalSize_ = 0;
}

bool CZipper::Open(const char* archivePath, const char* rootFolder, bool append)
{
    Close();
    const std::string full = FullPath(archivePath);
    if (full.empty() || full.size() > kMaxName)
        return false;
    struct stat st { };
    const int mode = append && ::stat(full.c_str(), &st) == 0 ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE;
    archive_ = zipOpen64(full.c_str(), mode);
    if (!archive_)
        return false;
    if (!rootFolder) {
        rootFolder_ = full.substr(0, full.find_last_of('/') + 1);
    } else if (*rootFolder) {
        rootFolder_ = FullPath(rootFolder);
        if (rootFolder_.empty() || rootFolder_.size() > kMaxName) {
            Close();
            return false;
        }
        if (rootFolder_.back() != '/')
            rootFolder_ += '/';
    }
    return true;
}

bool CZipper::EntryName(const std::string& path, bool flat, std::string& resolved, std::string& name) const
{
    if (path.empty() || path.size() > kMaxName || (!flat && path.rfind("../", 0) == 0))
        return false;
    const bool absolute = path.front() == '/';
    resolved = absolute ? path : rootFolder_ + path;
    if (flat) {
        name = LastComponent(FullPath(resolved.c_str()));
    } else if (absolute) {
        const std::string normal = FullPath(path.c_str());
        if (normal.compare(0, rootFolder_.size(), rootFolder_) != 0)
            return false;
        name = normal.substr(rootFolder_.size());
    } else {
        name = path.rfind("./", 0) == 0 ? path.substr(2) : path;
    }
    while (!name.empty() && name.front() == '/')
        name.erase(0, 1);
    return !name.empty() && !HasDotDotComponent(name);
}

bool CZipper::AddFile(const char* path, bool flat)
{
    if (!archive_ || !path)
        return false;
    std::string resolved, name;
    if (!EntryName(path, flat, resolved, name))
        return false;
    UniqueFd fd(::open(resolved.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0)
        return false;
    return WriteEntry(fd.Get(), name);
}

bool CZipper::AddFile(int fd, const char* path, bool flat)
{
    if (!archive_ || !path || fd < 0)
        return false;
    std::string resolved, name;
    if (!EntryName(path, flat, resolved, name))
        return false;
    return WriteEntry(fd, name);
}

bool CZipper::WriteEntry(int fd, const std::string& name)
{
    struct stat st { };
    // Only a regular file has an end to read to.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    zip_fileinfo info {};
    info.dosDate = DosFromTime(st.st_mtime);
    info.internal_fa = 0;
    info.external_fa
        = (static_cast<uLong>(st.st_mode & 0xffff) << 16) | kDosArchive | ((st.st_mode & S_IWUSR) ? 0 : kDosReadOnly);
    const int zip64 = st.st_size >= 0xffffffffLL ? 1 : 0;
    if (zipOpenNewFileInZip4_64(archive_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
            Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, 0, zip64)
        != ZIP_OK)
        return false;
    ++fileCount_;
    bool ok = true;
    char block[kBlock];
    off_t offset = 0;
    for (;;) {
        std::size_t got = 0;
        if (!ReadFull(fd, block, sizeof block, offset, got)) {
            ok = false;  // a file cut short must not pass for the whole file
            break;
        }
        if (got == 0)
            break;
        if (zipWriteInFileInZip(archive_, block, static_cast<unsigned>(got)) != ZIP_OK) {
            ok = false;
            break;
        }
        offset += static_cast<off_t>(got);
        totalSize_ += static_cast<std::uint32_t>(got);
    }
    const bool closed = zipCloseFileInZip(archive_) == ZIP_OK;
    return ok && closed;
}

bool CZipper::Close()
{
    if (!archive_)
        return true;
    const bool ok = zipClose(archive_, nullptr) == ZIP_OK;
    Reset();
    return ok;
}

// ---- CUnzipper --------------------------------------------------------------------------------

CUnzipper::CUnzipper(const char* archivePath)
{
    if (archivePath)
        Open(archivePath);
}

CUnzipper::~CUnzipper() { Close(); }

bool CUnzipper::Close()
{
    if (!archive_)
        return true;
    unzCloseCurrentFile(archive_);
    const bool ok = unzClose(archive_) == UNZ_OK;
    archive_ = nullptr;
    return ok;
}

bool CUnzipper::Open(const char* archivePath)
{
    Close();
    defaultFolder_.clear();
    written_ = 0;
    const std::string full = FullPath(archivePath);
    if (full.empty() || full.size() > kMaxName)
        return false;
    archive_ = unzOpen64(full.c_str());
    if (!archive_)
        return false;
    unz_global_info64 global {};
    if (unzGetGlobalInfo64(archive_, &global) != UNZ_OK || global.number_entry > limits_.maxEntries) {
        Close();
        return false;
    }
    const std::string file = LastComponent(full);
    const auto dot = file.find_last_of('.');
    defaultFolder_ = dot == std::string::npos || dot == 0 ? full : full.substr(0, full.size() - (file.size() - dot));
    return true;
}

bool CUnzipper::GetCurrentFileInfo(UnzipFileInfo& info)
{
    info = UnzipFileInfo();
    if (!archive_)
        return false;
    unz_file_info64 raw {};
    char name[kMaxName + 1] = {};
    char comment[kMaxComment + 1] = {};
    if (unzGetCurrentFileInfo64(archive_, &raw, name, sizeof name - 1, nullptr, 0, comment, sizeof comment - 1)
        != UNZ_OK)
        return false;
    info.name = name;
    for (char& c : info.name)
        if (c == '\\')
            c = '/';
    info.comment = comment;
    info.versionMadeBy = static_cast<std::uint32_t>(raw.version);
    info.versionNeeded = static_cast<std::uint32_t>(raw.version_needed);
    info.flags = static_cast<std::uint32_t>(raw.flag);
    info.compressionMethod = static_cast<std::uint32_t>(raw.compression_method);
    info.dosDateTime = static_cast<std::uint32_t>(raw.dosDate);
    info.crc32 = static_cast<std::uint32_t>(raw.crc);
    info.compressedSize = raw.compressed_size;
    info.uncompressedSize = raw.uncompressed_size;
    info.internalAttributes = static_cast<std::uint32_t>(raw.internal_fa);
    info.externalAttributes = static_cast<std::uint32_t>(raw.external_fa);
    const std::uint32_t unixMode = info.externalAttributes >> 16;
    const bool unixMade = (info.versionMadeBy >> 8) == 3;
    info.isFolder = (info.externalAttributes & kDosFolder) != 0 || (!info.name.empty() && info.name.back() == '/')
        || (unixMade && S_ISDIR(unixMode));
    info.isLink = unixMade && unixMode != 0 && !S_ISREG(unixMode) && !S_ISDIR(unixMode);
    return true;
}

bool CUnzipper::GoToFirstFile() { return archive_ && unzGoToFirstFile(archive_) == UNZ_OK; }
bool CUnzipper::GoToNextFile() { return archive_ && unzGoToNextFile(archive_) == UNZ_OK; }

bool CUnzipper::LocateFile(const char* wanted, bool flat)
{
    if (!archive_ || !wanted || std::strlen(wanted) > 255)
        return false;
    std::string target = wanted;
    for (char& c : target)
        if (c == '\\')
            c = '/';
    // Whole names first, then (flat) names without their folders; each pass bounded by the limit.
    for (int pass = 0; pass < (flat ? 2 : 1); ++pass) {
        std::uint64_t seen = 0;
        for (bool more = GoToFirstFile(); more && seen < limits_.maxEntries; more = GoToNextFile(), ++seen) {
            UnzipFileInfo info;
            if (!GetCurrentFileInfo(info))
                return false;
            const std::string candidate = pass == 0 ? info.name : LastComponent(info.name);
            if (::strcasecmp(candidate.c_str(), target.c_str()) == 0)
                return true;
        }
    }
    return false;
}

bool CUnzipper::ExtractCurrentFile(const char* targetFolder, bool flat)
{
    if (!archive_)
        return false;
    const std::string target = targetFolder && *targetFolder ? std::string(targetFolder) : defaultFolder_;
    UniqueFd folder(OpenTargetFolder(target));
    if (folder.Get() < 0)
        return false;
    UnzipFileInfo info;
    if (!GetCurrentFileInfo(info) || info.isLink)
        return false;
    std::string name = SafeEntryName(info.name);
    if (name.empty())
        return false;
    if (info.isFolder) {
        UniqueFd made(OpenFolderPath(folder.Get(), name));
        return made.Get() >= 0;
    }
    if (flat)
        name = LastComponent(name);
    if (info.uncompressedSize > limits_.maxTotalSize - std::min(written_, limits_.maxTotalSize))
        return false;

    const auto slash = name.find_last_of('/');
    UniqueFd parent(slash == std::string::npos ? ::fcntl(folder.Get(), F_DUPFD_CLOEXEC, 0)
                                               : OpenFolderPath(folder.Get(), name.substr(0, slash)));
    if (parent.Get() < 0)
        return false;
    const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    const std::string temporary = TemporaryName(leaf);
    UniqueFd out(::openat(parent.Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.Get() < 0)
        return false;
    bool ok = unzOpenCurrentFile(archive_) == UNZ_OK;
    std::uint64_t entryBytes = 0;
    char block[kBlock];
    while (ok) {
        const int n = unzReadCurrentFile(archive_, block, sizeof block);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        entryBytes += static_cast<std::uint64_t>(n);
        // An entry that inflates past its stated size or the archive's budget is a bomb.
        if (entryBytes > info.uncompressedSize || written_ + entryBytes > limits_.maxTotalSize
            || !WriteFull(out.Get(), block, static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    // Closing the entry checks its CRC once it was read to its end.
    if (unzCloseCurrentFile(archive_) != UNZ_OK)
        ok = false;
    written_ += entryBytes;
    if (ok) {
        // A file the archive marks executable (a Unix mode with an execute bit) stays executable;
        // nothing else of its mode is taken (no set-id, sticky or group and other write bits).
        const std::uint32_t unixMode = info.externalAttributes >> 16;
        if ((info.versionMadeBy >> 8) == 3 && (unixMode & 0111) != 0)
            ok = ::fchmod(out.Get(), 0755) == 0;
        const timespec times[2] = {{0, UTIME_OMIT}, {TimeFromDos(info.dosDateTime), 0}};
        ::futimens(out.Get(), times);
        ok = ::close(out.Release()) == 0
            && ::renameat(parent.Get(), temporary.c_str(), parent.Get(), leaf.c_str()) == 0;
    }
    if (!ok)
        ::unlinkat(parent.Get(), temporary.c_str(), 0);
    return ok;
}

}  // namespace AuxZip
