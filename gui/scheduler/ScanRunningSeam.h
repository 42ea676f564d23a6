// How the scheduled-task list reaches the scans: whether a scan that the interface program
// started is still running, and the start of a scheduled quick or full scan. The scan request
// queue implements it.
#pragma once

#include <cstdint>

class ScanRunningSeam {
public:
    virtual ~ScanRunningSeam() = default;
    // True while the last scan the interface program started is running.
    virtual bool IsCurrentRunning() = 0;
    // Queues a scan of the kind (0 quick, 1 full) as the scheduler starts it.
    virtual void PushKind(std::int32_t kind) = 0;
};
