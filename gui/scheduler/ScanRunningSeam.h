// What the scheduled-task list asks before it starts a scheduled scan: whether a scan that the
// interface program started is still running. The scan request queue implements it; tests use
// a fake.
#pragma once

class ScanRunningSeam {
public:
    virtual ~ScanRunningSeam() = default;
    // True while the last scan the interface program started is running.
    virtual bool IsCurrentRunning() = 0;
};
