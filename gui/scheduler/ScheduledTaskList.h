// The user's scheduled scans: the task list kept in the current user's registry (binary value
// "Tasks" under "Software\Ulmara Devive"), the due queue of the tasks that can fall due in the
// order they do, and the scheduler's five-second timer 1212 on the owner window.
//
// Stored form, little-endian: the task count N, the marker 0xFFFFFFFE, then N entries, each a
// 200-byte task record followed by its targets of 268 bytes each. A task record: target count
// (0), 4 bytes written as 0 and ignored on loading (4), flag (8), reserved (12), the 80-byte
// schedule (16), lower bound (96) and next run (104) as signed 64-bit seconds since 1970, the
// name in 80 bytes with its closing zero (112), scan type (192), reserved (196). A target: 4
// reserved bytes, then the path in 264 bytes with its closing zero.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/scheduler/ScanRunningSeam.h"
#include "gui/scheduler/ScheduleData.h"
#include "platform/ui/ui.h"

constexpr std::size_t kSchedTaskSize = 200;
constexpr std::size_t kSchedTargetSize = 268;
constexpr std::size_t kSchedNameField = 80;
constexpr std::size_t kSchedPathField = 264;
constexpr std::uint32_t kSchedTasksMarker = 0xFFFFFFFE;
constexpr UINT_PTR kSchedulerTimerId = 1212;
constexpr UINT kSchedulerTimerPeriodMs = 5000;
constexpr const char* kSchedTasksKey = "Software\\Ulmara Devive";
constexpr const char* kSchedTasksValue = "Tasks";

struct SCHED_TARGET {
    DWORD reserved = 0;  // kept as loaded, not read
    std::string path;  // a folder, file or mount point; stored cut to 263 bytes
};

struct SCHED_TASK {
    DWORD flag = 0;  // set by the schedule settings page, not read here
    DWORD reserved1 = 0;  // kept as loaded
    SCHEDULE_DATA schedule;
    std::int64_t lowerBound = 0;  // due-able only while the next run is later than this
    std::int64_t nextRun = 0;  // seconds since 1970; 0: none
    std::string name;  // stored cut to 79 bytes
    DWORD scanType = 0;  // 0 quick scan, 1 full scan
    DWORD reserved2 = 0;  // kept as loaded
    std::vector<SCHED_TARGET> targets;
};

class CScheduledTaskList {
public:
    // Loads the list; a missing or bad value leaves it empty. `scans` answers CanRunNow (none:
    // no scan is ever running).
    explicit CScheduledTaskList(ScanRunningSeam* scans = nullptr);
    // Kills the timer when an owner window is still set; does not save.
    ~CScheduledTaskList();
    CScheduledTaskList(const CScheduledTaskList&) = delete;
    CScheduledTaskList& operator=(const CScheduledTaskList&) = delete;

    // The scheduler's timer procedure, set with timer 1212 (null: WM_TIMER goes to the window).
    void SetTimerProc(TIMERPROC proc);
    void SetScanState(ScanRunningSeam* scans);

    // Appends the task (the list owns it), saves and rebuilds; the new index, or -1 for null.
    int Add(std::unique_ptr<SCHED_TASK> task);
    // No lock: callers hold Lock/Unlock while they read or change records.
    SCHED_TASK* GetAt(int index) const;
    int GetCount() const { return static_cast<int>(tasks_.size()); }
    void SaveAndRebuild();
    // Stores the window (null: none) and rebuilds, which arms or stops the timer.
    void SetOwnerWindow(HWND window);
    HWND OwnerWindow() const { return owner_; }
    // Kills timer 1212 on the owner window and forgets the window.
    void StopTimer();
    // Moves the task's index to the end of the due queue and sets the timer; false when the task
    // is not queued (the timer then runs only while the queue has entries).
    bool MoveToBack(const SCHED_TASK* task);
    // The first index of the due queue; -1 when it is empty.
    int FirstDue() const { return due_.empty() ? -1 : due_.front(); }
    const std::vector<int>& DueQueue() const { return due_; }
    bool CanRunNow() const;
    static bool IsActive(const SCHED_TASK& task);

    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }

    // Reads the stored form (under the lock); any refused value leaves the list empty.
    void Load();
    void Save();
    void RebuildDueQueue();

    // The stored form of the list, and the list a stored form holds (false: refused).
    static std::vector<std::uint8_t> Serialise(const std::vector<std::unique_ptr<SCHED_TASK>>& tasks);
    static void SerialiseInto(const std::vector<std::unique_ptr<SCHED_TASK>>& tasks, std::vector<std::uint8_t>& out);
    static bool Parse(const std::vector<std::uint8_t>& data, std::vector<std::unique_ptr<SCHED_TASK>>& tasks);

private:
    void ArmTimer();
    void KillOwnerTimer();

    mutable std::recursive_mutex lock_;
    std::vector<std::unique_ptr<SCHED_TASK>> tasks_;
    std::vector<int> due_;
    std::vector<std::uint8_t> stored_;
    HWND owner_ = nullptr;
    TIMERPROC timerProc_ = nullptr;
    ScanRunningSeam* scans_ = nullptr;
};
