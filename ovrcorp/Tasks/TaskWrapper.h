#pragma once

// CTaskWrapper runs one task on a thread of its own, keeps the live state that GetTaskInfo
// reports and the threats the task found with the status of the last action on each.
// CTaskManager gives each wrapper an id, re-publishes the task events with that id and keeps the
// wrappers within its limits: a uid has at most so many tasks that have not ended, and of the
// tasks that have ended only the newest are kept.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/types.h>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "common/qcl/ThreadKeeper.h"
#include "ovrcorp/Tasks/CollectionIds.h"
#include "ovrcorp/Tasks/Task.h"
#include "ovrcorp/statistics/StatItems.h"

// Task types as the wrapper reports them.
enum TaskType : int32_t {
    TASK_TYPE_QUICK_SCAN = 1,
    TASK_TYPE_FULL_SCAN = 2,
    TASK_TYPE_CUSTOM_SCAN = 3,
    TASK_TYPE_PERFORMER = 4,
};

// What GetTaskInfo reports of a task: its state (TaskState), how its last run ended, where it
// is, its times in seconds and what it has counted.
struct TaskReport {
    struct Statistics {
        int64_t filesScanned = 0;
        int64_t filesFound = 0;
        int64_t procScanned = 0;
        int64_t procFound = 0;
        int64_t itemsSkipped = 0;
    };
    int32_t state = TASK_STATE_IDLE;
    TaskResult result = TASK_RESULT_NONE;
    std::string nowProcessing;
    int32_t progress = 0;  // percent
    int64_t timeElapsed = 0;
    int64_t timeLeft = 0;
    int64_t startTime = 0;  // seconds since 1970, 0 before the first run
    Statistics statistics;
    int32_t taskType = 0;
};

// A threat of a task with the status of the last action on it.
struct TaskThreat {
    AvCore::Threat threat;
    AvCore::ActionStatus status = AvCore::ACTION_STATUS_NONE;
};

// Seconds since 1970 (UTC); replaceable so tests control time.
using TaskClock = std::function<int64_t()>;
int64_t SystemTaskClock();

class CTaskWrapper {
public:
    CTaskWrapper(std::shared_ptr<CTask> task, int32_t taskType, int32_t creatorValue,
        const std::vector<AvCore::Threat>* initialThreats, int64_t sourceCollection, TaskClock clock = SystemTaskClock);
    ~CTaskWrapper();
    CTaskWrapper(const CTaskWrapper&) = delete;
    CTaskWrapper& operator=(const CTaskWrapper&) = delete;

    // The keeper of the threads this wrapper starts from now on; the task manager gives its own,
    // so it joins every task thread at stop. Without one the wrapper uses a keeper of the
    // process.
    void SetThreads(std::shared_ptr<QCL::Thread::ThreadKeeper> threads);
    // Starts the task on a new thread and returns once it has begun. Does nothing while a run is
    // in progress or after the task has ended.
    void Start();
    void Stop();
    void Pause();
    void Resume();
    // Stops the task and waits until its thread has ended.
    void StopAndWait();

    void GetTaskInfo(TaskReport& info);
    int32_t GetThreatsCount();
    bool GetThreat(int32_t threatId, TaskThreat& out);
    void GetThreats(std::vector<TaskThreat>& out);
    std::shared_ptr<CTask> GetTask();
    int32_t GetTaskType() const { return taskType_; }
    // The uid of the caller the task was made for; none for the service's own tasks. Set before
    // the task is added to the manager.
    void SetOwner(std::optional<uid_t> owner) { owner_ = owner; }
    std::optional<uid_t> Owner() const { return owner_; }
    int32_t GetCreatorValue() const { return creatorValue_; }
    int64_t GetSourceCollection() const { return sourceCollection_; }

    boost::signals2::signal<void(const AvCore::Threat&)> ThreatFound;
    boost::signals2::signal<void(const AvCore::Threat&, AvCore::Action, AvCore::ActionStatus)> ActionDone;

private:
    void OnStarted();
    void OnFinished(TaskResult result);

    const TaskClock clock_;
    // What the task's thread shares with the wrapper; the thread holds it, not the wrapper.
    struct RunState {
        std::mutex lock;
        std::condition_variable changed;
        bool started = true;  // the "started" event: set unless a Start waits for the task to begin
        bool running = false;  // a thread runs the task
        std::thread::id worker;
    };

    const std::shared_ptr<RunState> run_ = std::make_shared<RunState>();
    std::shared_ptr<QCL::Thread::ThreadKeeper> threads_;  // under run_->lock
    std::mutex lock_;
    double progress_ = 0.0;
    std::string nowProcessing_;
    std::shared_ptr<CTask> task_;
    const int32_t taskType_;
    const int32_t creatorValue_;
    TaskResult result_ = TASK_RESULT_NONE;
    int64_t startTime_ = 0;
    int64_t endTime_ = 0;
    std::map<int32_t, TaskThreat> threats_;
    int32_t filesScanned_ = 0, filesFound_ = 0, itemsSkipped_ = 0, procScanned_ = 0, procFound_ = 0;
    const int64_t sourceCollection_;
    std::optional<uid_t> owner_;
    std::vector<boost::signals2::scoped_connection> connections_;
};

std::shared_ptr<CTaskWrapper> MakeTaskWrapper(
    std::shared_ptr<CTask> task, int32_t taskType, int32_t creatorValue, int64_t sourceCollection);

// A task that would pass one of the manager's limits; the text says which.
class TaskLimitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TaskLimits {
    std::size_t liveTasksPerUid = 64;  // tasks of one uid not yet ended
    std::size_t finishedTasksKept = 256;  // ended tasks kept, the oldest dropped first
};

class CTaskManager {
public:
    // Counts one statistics item (a task added); may be empty.
    using StatCounter = std::function<void(StatItem)>;

    explicit CTaskManager(StatCounter countStat = {}, TaskLimits limits = {});
    ~CTaskManager();
    CTaskManager(const CTaskManager&) = delete;
    CTaskManager& operator=(const CTaskManager&) = delete;

    // Registers the wrapper and returns its id (the first is 1); -1 for a null wrapper. Raises
    // TaskLimitError when the wrapper's owner already has its limit of tasks not yet ended (the
    // service's own tasks and root's have no limit). Ended tasks beyond the number kept go, oldest first.
    int64_t AddTask(const std::shared_ptr<CTaskWrapper>& wrapper);
    std::shared_ptr<CTaskWrapper> FindTask(int64_t id);
    // Ids of the tasks that have not ended, in id order.
    void GetTaskIds(std::vector<int64_t>& out);
    // Ids of the tasks that are running or paused, in id order.
    void GetRunningTasks(std::vector<int64_t>& out);
    // Stops every task and joins their threads, so that no task event arrives afterwards.
    void StopAllTasks();

    boost::signals2::signal<void(int64_t)> TaskAdded;
    // An ended task dropped to stay within the limit; its id names nothing afterwards.
    boost::signals2::signal<void(int64_t)> TaskRemoved;
    boost::signals2::signal<void(int64_t)> TaskStarted;
    boost::signals2::signal<void(int64_t, TaskResult)> TaskFinished;
    boost::signals2::signal<void(int64_t)> TaskPaused;
    boost::signals2::signal<void(int64_t)> TaskResumed;
    boost::signals2::signal<void(int64_t, const AvCore::Threat&)> TaskThreatFound;
    boost::signals2::signal<void(int64_t, const AvCore::Threat&, AvCore::ActionStatus)> TaskActionDone;

private:
    struct Registered {
        std::shared_ptr<CTaskWrapper> wrapper;
        std::vector<boost::signals2::scoped_connection> connections;
    };

    const StatCounter countStat_;
    const std::shared_ptr<QCL::Thread::ThreadKeeper> threads_ = std::make_shared<QCL::Thread::ThreadKeeper>();
    const TaskLimits limits_;
    std::mutex lock_;
    std::map<int64_t, Registered> tasks_;
    int64_t lastId_ = 0;
};
