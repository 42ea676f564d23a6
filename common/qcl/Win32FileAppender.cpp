#include "common/qcl/Win32FileAppender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/file.h>

#include <log4cplus/spi/loggingevent.h>

#include <cerrno>

#include "common/qcl/Limits.h"

namespace {

constexpr mode_t kLogFileMode = 0640;

// Opens the log for appending; creates it with kLogFileMode when missing.
int OpenLog(const std::string& path)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kLogFileMode);
        if (fd >= 0) {
            fchmod(fd, kLogFileMode);  // the umask must not decide who may read the log
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        // Another writer created it in between: open that one.
    }
    return -1;
}

}  // namespace

CWin32FileAppender::CWin32FileAppender(const std::string& path, LogBounds bounds) : path_(path), bounds_(bounds) { }

CWin32FileAppender::~CWin32FileAppender() { destructorImpl(); }

void CWin32FileAppender::Roll() const
{
    // NAME.(files-1) is overwritten by the rename from NAME.(files-2), so nothing is removed
    // by hand; with one file kept the current one simply starts again.
    if (bounds_.files <= 1) {
        ::unlink(path_.c_str());
        return;
    }
    for (unsigned k = bounds_.files - 1; k >= 2; --k) {
        const std::string from = path_ + "." + std::to_string(k - 1);
        const std::string to = path_ + "." + std::to_string(k);
        ::rename(from.c_str(), to.c_str());
    }
    ::rename(path_.c_str(), (path_ + ".1").c_str());
}

void CWin32FileAppender::append(const log4cplus::spi::InternalLoggingEvent& event)
{
    std::string text;
    if (bounds_.lineBytes != 0 && event.getMessage().size() > bounds_.lineBytes) {
        const log4cplus::spi::InternalLoggingEvent cut(event.getLoggerName(), event.getLogLevel(), event.getNDC(),
            event.getMDCCopy(), QCL::Limits::CutText(event.getMessage(), bounds_.lineBytes), event.getThread(),
            event.getThread2(), event.getTimestamp(), event.getFile(), event.getLine(), event.getFunction());
        text = formatEvent(cut);
    } else {
        text = formatEvent(event);
    }
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    text += "\r\n";

    int fd = OpenLog(path_);
    if (fd < 0)
        return;
    if (bounds_.fileBytes != 0) {
        // Several processes may write this file: the one holding the lock rolls it, and a
        // writer that opened the old file before the roll opens the new one instead.
        for (int attempt = 0; attempt < 4; ++attempt) {
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) { }
            struct stat opened {
            }, named {};
            const bool current = ::fstat(fd, &opened) == 0 && ::lstat(path_.c_str(), &named) == 0
                && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev;
            if (current
                && (opened.st_size == 0
                    || static_cast<std::uint64_t>(opened.st_size) + text.size() <= bounds_.fileBytes))
                break;
            if (current)
                Roll();
            ::close(fd);
            fd = OpenLog(path_);
            if (fd < 0)
                return;
        }
    }
    ssize_t written;
    do {
        written = write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    ::close(fd);
}
