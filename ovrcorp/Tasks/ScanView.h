#pragma once

#include <string>

// How a scan made for a caller of the pipe reaches files: its targets are opened as the caller would
// open them, and each folder and file below is checked on its descriptor.
class IScanView {
public:
    virtual ~IScanView() = default;
    // The target opened with the caller's rights (following a link it names), or -errno.
    virtual int OpenTarget(const std::string& path, int flags) = 0;
    // Whether the caller may read the open file; a folder, also enter it.
    virtual bool MayRead(int fd, bool folder) = 0;
};
