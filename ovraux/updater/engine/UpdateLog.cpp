/*
 * Appends time-stamped lines to a text log and moves a grown log into a gzip archive. Write and
 * LogFormat put each line into heldBack_ first, and WriteHeldBack then tries to empty that buffer
 * into the file, so one path serves new and delayed lines and keeps their order. Lines written
 * before Open has set a path wait in the same buffer. One mutex guards the path and the buffer; it
 * is not recursive, so the private methods rely on their caller holding it and must not take it
 * again.
 */
#include "ovraux/updater/engine/UpdateLog.h"

#include "ovraux/updater/engine/Storages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace UpdateEngine {
namespace {

constexpr mode_t kLogFileMode = 0640;
constexpr mode_t kArchiveFolderMode = 0750;
constexpr int kFlushTries = 10;
constexpr auto kFlushPause = std::chrono::milliseconds(100);

// Opens the log for appending without following a link; a file it creates gets kLogFileMode
// whatever the umask.
int OpenForAppend(const std::string& path)
{
    if (path.empty())
        return -1;
    // Tried without O_CREAT first, so a file that already exists keeps its mode.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    // O_EXCL makes sure that fchmod below touches only a file created by this call. EEXIST means
    // that someone else created it between the two opens, and it is then opened as an existing
    // one.
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kLogFileMode);
    if (fd >= 0) {
        ::fchmod(fd, kLogFileMode);
        return fd;
    }
    if (errno == EEXIST)
        return ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    return -1;
}

// The local time as asctime writes it, without its newline: "Sat Dec 26 03:27:30 2026".
std::string TimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[64] = {};
    if (!asctime_r(&local, text))
        return std::string();
    std::string stamp(text);
    while (!stamp.empty() && (stamp.back() == '\n' || stamp.back() == '\r'))
        stamp.pop_back();
    return stamp;
}

bool EndsWith(const std::string& text, const char* tail)
{
    const size_t n = std::char_traits<char>::length(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// Compresses everything `source` holds into `archive` (gzip, level 9). True only when all of
// it was read and the archive is on disk whole.
bool Compress(int source, int archive)
{
    // gzclose also closes the descriptor it was given. The duplicate takes that loss, so `archive`
    // stays open for the fsync and for the caller to close.
    const int gzFd = ::dup(archive);
    if (gzFd < 0)
        return false;
    gzFile gz = gzdopen(gzFd, "wb9");
    if (!gz) {
        ::close(gzFd);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(1 << 16);
    while (ok) {
        const ssize_t n = ::read(source, buffer.data(), buffer.size());
        // A read interrupted by a signal is repeated; any other error marks the archive as failed,
        // and 0 ends the loop at the end of the log.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        ok = gzwrite(gz, buffer.data(), static_cast<unsigned>(n)) == n;
    }
    // gzclose writes out the remaining compressed data, so its result decides too. It stands first
    // in the expression because it must run even after a failure, to release the stream.
    ok = gzclose(gz) == Z_OK && ok;
    return ok && ::fsync(archive) == 0;
}

}  // namespace

void CUpdateLog::Open(const std::string& path)
{
    std::lock_guard<std::mutex> guard(lock_);
    path_ = path;
    const int fd = OpenForAppend(path_);
    if (fd < 0)
        return;
    struct stat st { };
    // The comparison is strict: a log of exactly 500000 bytes is left alone and one of 500001 is
    // archived.
    const bool grown = ::fstat(fd, &st) == 0 && st.st_size > kArchiveLimit;
    ::close(fd);
    if (grown)
        Archive();
}

void CUpdateLog::Archive()
{
    if (path_.empty())
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char name[64];
    // The order is hour, day, month, year: 3 a.m. on 26 December 2026 gives "upd0326122026.dat".
    // There are no minutes in it, so a second archive within the hour opens the same name and
    // O_TRUNC empties it first.
    std::snprintf(name, sizeof name, "upd%02d%02d%02d%04d.dat", local.tm_hour, local.tm_mday, local.tm_mon + 1,
        local.tm_year + 1900);

    const size_t slash = path_.rfind('/');
    const std::string folder = (slash == std::string::npos ? std::string() : path_.substr(0, slash + 1)) + "UpdateLogs";
    // The mode is set again after mkdir because the umask may have reduced it. A folder that was
    // already there keeps its own.
    if (::mkdir(folder.c_str(), kArchiveFolderMode) == 0)
        ::chmod(folder.c_str(), kArchiveFolderMode);
    // The archive is created relative to this descriptor, so it lands in the very folder that was
    // opened, even if the path is changed meanwhile.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return;
    const int archive = ::openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kLogFileMode);
    ::close(dir);
    if (archive < 0)
        return;
    // Opened for reading and writing because the same descriptor is compressed from and then cut
    // to zero.
    const int log = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    // The log starts again once its whole text is safe in the archive, so neither grows
    // without bound; a partial archive leaves the log as it was.
    if (log >= 0 && Compress(log, archive))
        ::ftruncate(log, 0);
    if (log >= 0)
        ::close(log);
    ::close(archive);
}

void CUpdateLog::Write(const std::string& message)
{
    if (message.size() <= 2)
        return;
    std::string line = TimeStamp() + "    " + message;
    // A message that brings its own CR LF or LF CR gets no second one.
    if (!EndsWith(line, "\r\n") && !EndsWith(line, "\n\r"))
        line += "\r\n";
    std::lock_guard<std::mutex> guard(lock_);
    heldBack_ += line;
    WriteHeldBack();
}

void CUpdateLog::LogFormat(const char* format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    // The first vsnprintf only measures and uses up its va_list, so it works on a copy and `args`
    // is left for the real formatting.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (length > 0) {
        // One extra byte holds the terminating zero that vsnprintf writes; the next resize drops
        // it again.
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(length));
    }
    va_end(args);
    if (!text.empty())
        Write(text);
}

void CUpdateLog::Flush()
{
    std::lock_guard<std::mutex> guard(lock_);
    // Ten tries have nine pauses between them, so this can take about 0.9 seconds. The lock is
    // held throughout, and other threads that log wait that long.
    for (int attempt = 1; !WriteHeldBack() && attempt < kFlushTries; ++attempt) {
        std::this_thread::sleep_for(kFlushPause);
    }
}

bool CUpdateLog::WriteHeldBack()
{
    if (heldBack_.empty())
        return true;
    const int fd = OpenForAppend(path_);
    if (fd < 0)
        return false;
    size_t written = 0;
    const bool ok = WriteWhole(fd, heldBack_, &written);
    ::close(fd);
    // What reached the file leaves heldBack even when the rest could not follow: no line twice.
    heldBack_.erase(0, written);
    return ok;
}

std::string CUpdateLog::Path() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return path_;
}

CUpdateLog& GetUpdateLog()
{
    static CUpdateLog log;
    return log;
}

}  // namespace UpdateEngine
