// The update log: one process-wide text log that every part of the update engine writes.
//
// Each line is the local time in asctime form, four blanks, the message and CR LF. The file is
// opened, appended to and closed for every line, so it is complete on disk whenever the service
// stops and other readers see it at once. Lines that cannot be written are held back and go out,
// in order, ahead of the next line that can. A log that has grown past kArchiveLimit is
// compressed into "UpdateLogs" beside it when it is opened, and then starts again empty.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>

namespace UpdateEngine {

class CUpdateLog {
public:
    // A log larger than this is archived by Open.
    static constexpr off_t kArchiveLimit = 500000;

    CUpdateLog() = default;
    CUpdateLog(const CUpdateLog&) = delete;
    CUpdateLog& operator=(const CUpdateLog&) = delete;

    // Points the log at `path`, creating the file when missing, and archives a grown log.
    void Open(const std::string& path);
    // Writes one line. Messages of two characters or fewer ("ok") are not logged.
    void Write(const std::string& message);
    // printf-style Write; an absent format or an empty result writes nothing.
    void LogFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes the held-back lines, trying to open the file up to 10 times, 100 ms apart.
    void Flush();

    std::string Path() const;

private:
    bool WriteHeldBack();  // under the lock
    void Archive();  // under the lock

    mutable std::mutex lock_;
    std::string path_;
    std::string heldBack_;
};

// The single log of the process, made on first use.
CUpdateLog& GetUpdateLog();

}  // namespace UpdateEngine
