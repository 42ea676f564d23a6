#include "common/qcl/Win32FileAppender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr mode_t kLogFileMode = 0640;

// Opens the log for appending; creates it with kLogFileMode when missing.
int OpenLog(const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT) return fd;
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  kLogFileMode);
        if (fd >= 0) {
            fchmod(fd, kLogFileMode);  // the umask must not decide who may read the log
            return fd;
        }
        if (errno != EEXIST) return -1;
        // Another writer created it in between: open that one.
    }
    return -1;
}

}  // namespace

CWin32FileAppender::CWin32FileAppender(const std::string& path) : path_(path) {}

CWin32FileAppender::~CWin32FileAppender() { destructorImpl(); }

void CWin32FileAppender::append(const log4cplus::spi::InternalLoggingEvent& event) {
    int fd = OpenLog(path_);
    if (fd < 0) return;
    std::string text = formatEvent(event);
    if (!text.empty()) {
        text.back() = '\r';
        text.push_back('\n');
    }
    ssize_t written;
    do {
        written = write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    ::close(fd);
}
