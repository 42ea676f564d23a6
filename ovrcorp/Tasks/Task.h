#pragma once

// The task model: every long-running job of the core service (a scan, an action on threats, a
// quarantine job) is a CTask. A task reports what it does only through its signals; control
// requests (stop, pause, resume) arrive from other threads through the virtual interface.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <boost/signals2/signal.hpp>

#include "ovrcorp/avcore/Actions.h"
#include "ovrcorp/avcore/Threat.h"

// How a run ended; none while it has not.
enum TaskResult : int32_t {
    TASK_RESULT_NONE = 0,
    TASK_RESULT_FINISHED = 1,
    TASK_RESULT_ABORTED = 2,
    TASK_RESULT_FAILED = 3,
};

// 0 idle (never run, or the last run has ended), 1 running, 2 paused.
enum TaskState : int32_t {
    TASK_STATE_IDLE = 0,
    TASK_STATE_RUNNING = 1,
    TASK_STATE_PAUSED = 2,
};

class CTask {
public:
    CTask() = default;
    CTask(const CTask&) = delete;
    CTask& operator=(const CTask&) = delete;
    virtual ~CTask() = default;

    // Runs the task to its end on the calling thread and returns the result.
    virtual TaskResult Run() = 0;
    // Safe from any thread, at any time.
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual int32_t GetStatus() = 0;
    virtual TaskResult GetResult() = 0;

    // Paths are valid only during the emission.
    boost::signals2::signal<void()> Started;
    boost::signals2::signal<void(TaskResult)> Finished;
    boost::signals2::signal<void()> Paused;
    boost::signals2::signal<void()> Resumed;
    boost::signals2::signal<void(double)> Progress;
    boost::signals2::signal<void(const char* path, AvCore::ObjectType)> ObjectStarted;
    boost::signals2::signal<void(const char* path, AvCore::ObjectType, bool skipped)> ObjectDone;
    boost::signals2::signal<void(const AvCore::Threat&)> ThreatFound;
    boost::signals2::signal<void(const AvCore::Threat&, AvCore::Action)> ActionStarted;
    boost::signals2::signal<void(const AvCore::Threat&, AvCore::Action, AvCore::ActionStatus)> ActionDone;
};

// One unit of work done on the calling thread, with a stop flag, a pause gate, a state and a
// result. Derived classes implement Execute and call CheckStop between units of work.
class CSimpleTask : public CTask {
public:
    CSimpleTask();
    ~CSimpleTask() override;

    TaskResult Run() override;
    void Stop() override;
    void Pause() override;
    void Resume() override;
    int32_t GetStatus() override;
    TaskResult GetResult() override;

protected:
    // The work itself: 1 finished, 2 aborted on a stop request, 3 failed.
    virtual TaskResult Execute() = 0;
    // Waits while a pause is requested, then answers whether a stop was requested. Must be
    // called on the task's own thread.
    virtual bool CheckStop();
    // For the task's helper threads: waits while a pause is requested (the task's state and
    // signals are left to its own thread), then answers whether a stop was requested.
    bool WaitWhilePaused();
    bool PauseRequested() const { return !gateOpenHint_.load(std::memory_order_acquire); }
    bool StopRequested();

private:
    void SetState(TaskState state);

    std::mutex lock_;
    bool stop_ = false;
    TaskState state_ = TASK_STATE_IDLE;
    TaskResult result_ = TASK_RESULT_NONE;

    // The pause gate: open (true) unless a pause is requested.
    std::mutex gateLock_;
    std::condition_variable gateChanged_;
    bool gateOpen_ = true;
    std::atomic<bool> gateOpenHint_ {true};  // lock-free fast path of CheckStop
};
