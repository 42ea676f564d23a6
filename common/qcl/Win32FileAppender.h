// CWin32FileAppender: a log4cplus appender that writes one log file.
//
// The file is never held open: each event opens it (appending, without
// following a symbolic link), writes the formatted line in one write and closes
// it again. So other programs may read, move or delete the log between two
// events, and a deleted file is created anew by the next event. A new file gets
// mode 0640. The layout's closing line feed is stored as CR LF, the form the
// log readers expect. An event whose file cannot be opened is dropped silently.
#pragma once

#include <log4cplus/appender.h>

#include <string>

class CWin32FileAppender : public log4cplus::Appender {
public:
    explicit CWin32FileAppender(const std::string& path);
    ~CWin32FileAppender() override;

    // Nothing to release: the file is not kept open.
    void close() override {}

    const std::string& Path() const { return path_; }

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override;

private:
    std::string path_;
};
