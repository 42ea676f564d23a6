// CWin32FileAppender: a log4cplus appender that writes one log file.
//
// The file is never held open: each event opens it (appending, without
// following a symbolic link), writes the formatted line in one write and closes
// it again. So other programs may read, move or delete the log between two
// events, and a deleted file is created anew by the next event. A new file gets
// mode 0640. The layout's closing line feed is stored as CR LF, the form the
// log readers expect. An event whose file cannot be opened is dropped silently.
//
// The log is bounded: a message longer than the line limit is cut (the length
// it had is named), and a file that would grow past its size rolls first: NAME
// becomes NAME.1, NAME.1 becomes NAME.2 and so on, and the oldest beyond the
// number of files kept is removed.
#pragma once

#include <log4cplus/appender.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct LogBounds {
    std::uint64_t fileBytes = 10u << 20;  // 0: the file never rolls
    unsigned files = 5;  // the current file and its rolled copies
    std::size_t lineBytes = 0;  // 0: messages are never cut
};

class CWin32FileAppender : public log4cplus::Appender {
public:
    explicit CWin32FileAppender(const std::string& path, LogBounds bounds = {});
    ~CWin32FileAppender() override;

    // Nothing to release: the file is not kept open.
    void close() override { }

    const std::string& Path() const { return path_; }

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override;

private:
    void Roll() const;

    std::string path_;
    LogBounds bounds_;
};
