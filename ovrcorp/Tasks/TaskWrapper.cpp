/*
 * Gives a task its own thread, gathers its progress, counters and threats for reports, and
 * registers it under an id. The wrapper listens to the task's signals and drops its reference when
 * the task finishes, so an empty task pointer is what marks a task as ended throughout. The
 * manager connects to the same signals and emits them again with the id. What the worker thread
 * needs after the task's end sits in a separate shared run state, so the wrapper may be destroyed
 * first. Signals are passed on with the wrapper's and the manager's locks released, so listeners
 * can call back.
 */
#include "ovrcorp/Tasks/TaskWrapper.h"

#include <chrono>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

namespace {
log4cplus::Logger MainLogger() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("main")); }

// Keeps the threads of wrappers that no task manager holds; joined at the latest at exit.
const std::shared_ptr<QCL::Thread::ThreadKeeper>& ProcessTaskThreads()
{
    static const auto threads = std::make_shared<QCL::Thread::ThreadKeeper>();
    return threads;
}
}  // namespace

int64_t SystemTaskClock()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

CTaskWrapper::CTaskWrapper(std::shared_ptr<CTask> task, int32_t taskType, int32_t creatorValue,
    const std::vector<AvCore::Threat>* initialThreats, int64_t sourceCollection, TaskClock clock)
    : clock_(clock ? std::move(clock) : TaskClock(SystemTaskClock)), threads_(ProcessTaskThreads()),
      task_(std::move(task)), taskType_(taskType), creatorValue_(creatorValue), sourceCollection_(sourceCollection)
{
    LOG4CPLUS_DEBUG(MainLogger(), "CTaskWrapper::CTaskWrapper");
    // Seeds the threat list for a task that works on known threats; the found counters stay at
    // zero, as they count only what this task reports.
    if (initialThreats)
        for (const auto& t : *initialThreats)
            threats_[t.id] = TaskThreat {t, AvCore::ACTION_STATUS_NONE};
    if (!task_)
        return;

    CTask& t = *task_;
    connections_.emplace_back(t.Started.connect([this] { OnStarted(); }));
    connections_.emplace_back(t.Finished.connect([this](TaskResult r) { OnFinished(r); }));
    connections_.emplace_back(t.Progress.connect([this](double x) {
        std::lock_guard guard(lock_);
        progress_ = x;
    }));
    connections_.emplace_back(t.ObjectStarted.connect([this](const char* path, AvCore::ObjectType) {
        std::lock_guard guard(lock_);
        // The path is valid only during the emission, so it is copied here.
        nowProcessing_ = path ? path : "";
    }));
    connections_.emplace_back(t.ObjectDone.connect([this](const char*, AvCore::ObjectType type, bool skipped) {
        std::lock_guard guard(lock_);
        // A skipped object counts only as skipped, not as a scanned file or process.
        if (skipped)
            ++itemsSkipped_;
        else if (type == AvCore::OBJECT_FILE)
            ++filesScanned_;
        else if (type == AvCore::OBJECT_PROCESS)
            ++procScanned_;
    }));
    connections_.emplace_back(t.ThreatFound.connect([this](const AvCore::Threat& threat) {
        {
            std::lock_guard guard(lock_);
            // A threat reported again under the same id replaces the stored one and sets its
            // status back to none.
            threats_[threat.id] = TaskThreat {threat, AvCore::ACTION_STATUS_NONE};
            if (threat.type == AvCore::OBJECT_FILE)
                ++filesFound_;
            else if (threat.type == AvCore::OBJECT_PROCESS)
                ++procFound_;
        }
        // Emitted after the inner block has released the lock, so a listener can fetch the threat
        // it is told about.
        ThreatFound(threat);
    }));
    connections_.emplace_back(t.ActionStarted.connect([this](const AvCore::Threat& threat, AvCore::Action) {
        std::lock_guard guard(lock_);
        nowProcessing_ = threat.path;
    }));
    connections_.emplace_back(
        t.ActionDone.connect([this](const AvCore::Threat& threat, AvCore::Action action, AvCore::ActionStatus status) {
            {
                std::lock_guard guard(lock_);
                auto it = threats_.find(threat.id);
                // The status is kept only for a threat already in the list, but the signal is
                // passed on either way.
                if (it != threats_.end())
                    it->second.status = status;
            }
            ActionDone(threat, action, status);
        }));
}

CTaskWrapper::~CTaskWrapper()
{
    // The order matters: the task is stopped and waited for, its thread joined, and only then are
    // the connections cut, so the last events still reach a whole wrapper. A worker id that was
    // never set means Start never ran and there is nothing to join.
    StopAndWait();
    std::shared_ptr<QCL::Thread::ThreadKeeper> threads;
    std::thread::id worker;
    {
        std::lock_guard guard(run_->lock);
        threads = threads_;
        worker = run_->worker;
    }
    // On the task's own thread the keeper joins it later; the thread no longer uses the wrapper.
    if (worker != std::thread::id())
        threads->Join(worker);
    connections_.clear();
    LOG4CPLUS_DEBUG(MainLogger(), "CTaskWrapper::~CTaskWrapper");
}

void CTaskWrapper::StopAndWait()
{
    // An ended task has no pointer left to stop, but its thread may still be on its last steps, so
    // the wait below applies to it as well.
    if (std::shared_ptr<CTask> task = GetTask())
        task->Stop();
    // The task's own thread cannot wait for itself; it touches only the run state from here on.
    std::unique_lock guard(run_->lock);
    if (run_->running && run_->worker != std::this_thread::get_id())
        run_->changed.wait(guard, [this] { return !run_->running; });
}

void CTaskWrapper::Start()
{
    std::shared_ptr<CTask> task = GetTask();
    if (!task)
        return;  // ended: nothing to run
    // The lock is held from here until the wait at the end gives it up. The new thread needs it to
    // report its start or its end, so the worker id is stored before either can be seen.
    std::unique_lock guard(run_->lock);
    if (run_->running)
        return;  // never a second thread for one task
    run_->running = true;
    run_->started = false;
    // The thread keeps the task and the run state alive, never the wrapper, so the wrapper may go
    // (even on this thread, from a listener of the task's end) while the thread finishes; the
    // keeper joins it.
    run_->worker = threads_->Start([run = run_, task] {
        // An exception that left the thread function would end the process. Run may still throw
        // although it guards its own work, for instance from a listener of the start or finish
        // signal.
        try {
            task->Run();
        } catch (const std::exception& e) {
            LOG4CPLUS_ERROR(MainLogger(), "CTaskWrapper : " << e.what());
        } catch (...) {
            LOG4CPLUS_ERROR(MainLogger(), "CTaskWrapper : Unhandled exception");
        }
        // A task that ended without reporting its start must not leave Start waiting.
        std::lock_guard g(run->lock);
        run->started = true;
        run->running = false;
        run->changed.notify_all();
    });
    // Returning only after the start is reported means that the start time is set and that a Stop
    // from now on is not lost: a simple task clears its stop flag at the beginning of Run, before
    // it emits Started.
    run_->changed.wait(guard, [this] { return run_->started; });
}

void CTaskWrapper::SetThreads(std::shared_ptr<QCL::Thread::ThreadKeeper> threads)
{
    if (!threads)
        return;
    // Call this before Start: the destructor asks the keeper held at that time to join the worker,
    // so it must be the one that started the thread.
    std::lock_guard guard(run_->lock);
    threads_ = std::move(threads);
}

void CTaskWrapper::OnStarted()
{
    {
        // The two locks are taken one after the other, never nested. The start time is stored
        // first, so whoever Start releases can already read it.
        std::lock_guard guard(lock_);
        progress_ = 0.0;
        startTime_ = clock_();
    }
    std::lock_guard guard(run_->lock);
    run_->started = true;
    run_->changed.notify_all();
}

void CTaskWrapper::OnFinished(TaskResult result)
{
    // Runs on the worker thread inside the task's Run; the task object stays alive until Run
    // returns because the thread holds its own reference.
    std::lock_guard guard(lock_);
    result_ = result;
    endTime_ = clock_();
    // From here on the wrapper counts as ended: Stop, Pause, Resume and Start do nothing, while
    // the result, counters and threats remain readable.
    task_.reset();
}

void CTaskWrapper::Stop()
{
    std::shared_ptr<CTask> task = GetTask();
    if (task)
        task->Stop();
}

void CTaskWrapper::Pause()
{
    std::shared_ptr<CTask> task = GetTask();
    if (task)
        task->Pause();
}

void CTaskWrapper::Resume()
{
    std::shared_ptr<CTask> task = GetTask();
    if (task)
        task->Resume();
}

void CTaskWrapper::GetTaskInfo(TaskReport& info)
{
    std::shared_ptr<CTask> task = GetTask();
    // The task's status is read outside the wrapper's lock: the task may be emitting into the
    // wrapper while it holds its own.
    const int32_t state = task ? task->GetStatus() : 0;
    const int64_t now = clock_();

    std::lock_guard guard(lock_);
    info.progress = static_cast<int32_t>(progress_);
    info.nowProcessing = nowProcessing_;
    info.result = result_;
    // The task may have finished since its status was read; the pointer, checked under the lock,
    // then corrects the stale state to idle.
    info.state = task_ ? state : 0;
    if (info.state != 0) {
        // After 30 seconds at 25 percent, 30 * 75 / 25 gives 90 seconds left. An idle or ended
        // task leaves timeLeft as the caller set it.
        const double elapsed = static_cast<double>(now - startTime_);
        // Time left from the pace so far; nothing can be said before any progress.
        info.timeLeft = progress_ > 0 ? static_cast<int64_t>(elapsed * (100.0 - progress_) / progress_) : 0;
    }
    info.startTime = startTime_;
    // A task that has not started has no elapsed time.
    info.timeElapsed = startTime_ ? (endTime_ ? endTime_ : now) - startTime_ : 0;
    info.statistics.filesScanned = filesScanned_;
    info.statistics.filesFound = filesFound_;
    info.statistics.procScanned = procScanned_;
    info.statistics.procFound = procFound_;
    info.statistics.itemsSkipped = itemsSkipped_;
    info.taskType = taskType_;
}

int32_t CTaskWrapper::GetThreatsCount()
{
    std::lock_guard guard(lock_);
    return static_cast<int32_t>(threats_.size());
}

bool CTaskWrapper::GetThreat(int32_t threatId, TaskThreat& out)
{
    std::lock_guard guard(lock_);
    auto it = threats_.find(threatId);
    if (it == threats_.end())
        return false;
    out = it->second;
    return true;
}

void CTaskWrapper::GetThreats(std::vector<TaskThreat>& out)
{
    // Appends to the caller's vector without clearing it.
    std::lock_guard guard(lock_);
    for (const auto& [id, t] : threats_)
        out.push_back(t);
}

std::shared_ptr<CTask> CTaskWrapper::GetTask()
{
    std::lock_guard guard(lock_);
    return task_;
}

std::shared_ptr<CTaskWrapper> MakeTaskWrapper(
    std::shared_ptr<CTask> task, int32_t taskType, int32_t creatorValue, int64_t sourceCollection)
{
    return std::make_shared<CTaskWrapper>(std::move(task), taskType, creatorValue, nullptr, sourceCollection);
}

CTaskManager::CTaskManager(StatCounter countStat, TaskLimits limits) : countStat_(std::move(countStat)), limits_(limits)
{
    LOG4CPLUS_DEBUG(MainLogger(), "CTaskManager::CTaskManager");
}

CTaskManager::~CTaskManager()
{
    std::map<int64_t, Registered> tasks;
    {
        // The map is emptied under the lock but torn down outside it, because destroying a wrapper
        // can wait for a thread whose listeners may need the manager's lock.
        std::lock_guard guard(lock_);
        tasks.swap(tasks_);
    }
    // Each entry's connections end here, before the wrappers (and their tasks) go.
    for (auto& [id, r] : tasks)
        r.connections.clear();
    tasks.clear();
    threads_->JoinAll();
    LOG4CPLUS_DEBUG(MainLogger(), "CTaskManager::~CTaskManager");
}

int64_t CTaskManager::AddTask(const std::shared_ptr<CTaskWrapper>& wrapper)
{
    if (!wrapper)
        return -1;
    int64_t id;
    std::vector<std::pair<int64_t, Registered>> dropped;
    {
        std::lock_guard guard(lock_);
        const std::optional<uid_t> owner = wrapper->Owner();
        // The limit concerns only tasks with an owner other than root that have not ended. It is
        // tested before an id is given out, so a refused task leaves no trace. With a limit of 2,
        // a user with two live tasks gets the exception for the third.
        if (owner && *owner != 0 && wrapper->GetTask()) {
            std::size_t live = 0;
            for (const auto& [other, r] : tasks_)
                if (r.wrapper->Owner() == owner && r.wrapper->GetTask())
                    ++live;
            if (live >= limits_.liveTasksPerUid)
                throw TaskLimitError("Too many tasks: uid " + std::to_string(*owner) + " already has "
                    + std::to_string(live) + " tasks that have not ended (the limit is "
                    + std::to_string(limits_.liveTasksPerUid) + ")");
        }
        id = ++lastId_;
        // Ended tasks beyond the number kept go, the oldest (lowest id) first.
        std::vector<int64_t> ended;
        for (const auto& [other, r] : tasks_)
            if (!r.wrapper->GetTask())
                ended.push_back(other);
        // The list is in ascending id order, as the map is. With ended tasks 3, 5 and 8 and one to
        // keep, 3 and 5 go and 8 stays. The subtraction cannot wrap: at i equal to the size it
        // gives 0, which is never above the limit.
        for (std::size_t i = 0; ended.size() - i > limits_.finishedTasksKept; ++i) {
            auto it = tasks_.find(ended[i]);
            dropped.emplace_back(it->first, std::move(it->second));
            tasks_.erase(it);
        }
    }
    // Outside the lock: a dropped wrapper may wait for its thread's last steps as it goes.
    for (auto& [other, r] : dropped) {
        // By the time TaskRemoved is emitted the id is out of the map, so a listener that looks it
        // up finds nothing.
        r.connections.clear();
        TaskRemoved(other);
    }
    dropped.clear();

    wrapper->SetThreads(threads_);
    Registered entry {wrapper, {}};
    // The wrapper connected its own handlers when it was built, and slots run in the order of
    // connection. When TaskFinished or TaskThreatFound goes out, the wrapper has therefore already
    // stored the result or the threat. A wrapper without a task gets no connections and counts as
    // ended.
    if (std::shared_ptr<CTask> task = wrapper->GetTask()) {
        auto& c = entry.connections;
        c.emplace_back(task->Started.connect([this, id] { TaskStarted(id); }));
        c.emplace_back(task->Finished.connect([this, id](TaskResult r) { TaskFinished(id, r); }));
        c.emplace_back(task->Paused.connect([this, id] { TaskPaused(id); }));
        c.emplace_back(task->Resumed.connect([this, id] { TaskResumed(id); }));
        c.emplace_back(task->ThreatFound.connect([this, id](const AvCore::Threat& t) { TaskThreatFound(id, t); }));
        c.emplace_back(task->ActionDone.connect(
            [this, id](const AvCore::Threat& t, AvCore::Action, AvCore::ActionStatus s) { TaskActionDone(id, t, s); }));
    }
    {
        std::lock_guard guard(lock_);
        tasks_.emplace(id, std::move(entry));
    }
    // Emitted only once the entry is in the map, since listeners look the wrapper up by this id.
    TaskAdded(id);
    if (countStat_)
        countStat_(STAT_TASKS_CREATED);
    return id;
}

std::shared_ptr<CTaskWrapper> CTaskManager::FindTask(int64_t id)
{
    std::lock_guard guard(lock_);
    auto it = tasks_.find(id);
    return it == tasks_.end() ? nullptr : it->second.wrapper;
}

void CTaskManager::GetTaskIds(std::vector<int64_t>& out)
{
    std::lock_guard guard(lock_);
    // Lists tasks that have not ended, including those not started yet.
    for (const auto& [id, r] : tasks_)
        if (r.wrapper->GetTask())
            out.push_back(id);
}

void CTaskManager::StopAllTasks()
{
    // The wrappers are copied so that the waiting happens without the manager's lock, which
    // listeners of the ending tasks may need. The copies also keep each wrapper alive until its
    // wait is over.
    std::vector<std::shared_ptr<CTaskWrapper>> wrappers;
    {
        std::lock_guard guard(lock_);
        for (const auto& [id, r] : tasks_)
            wrappers.push_back(r.wrapper);
    }
    for (const auto& w : wrappers)
        w->StopAndWait();
    threads_->JoinAll();
}

void CTaskManager::GetRunningTasks(std::vector<int64_t>& out)
{
    // The statuses are read after the lock is released, since each read takes the task's own lock;
    // the held references keep the tasks alive until then. A paused task counts as running, one
    // not yet started does not.
    std::vector<std::pair<int64_t, std::shared_ptr<CTask>>> held;
    {
        std::lock_guard guard(lock_);
        for (const auto& [id, r] : tasks_)
            if (auto task = r.wrapper->GetTask())
                held.emplace_back(id, std::move(task));
    }
    for (const auto& [id, task] : held)
        if (task->GetStatus() != 0)
            out.push_back(id);
}
