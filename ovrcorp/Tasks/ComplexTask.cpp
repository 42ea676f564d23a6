/*
 * Chains sub-tasks into a single run on the thread that calls Run(). AddSubTask wires each
 * sub-task's signals to handlers here, Run() walks a copy of the list, and Stop, Pause and Resume
 * may come from other threads meanwhile. lock_ guards the list, the state and the progress
 * figures. It is released before a signal is raised or a sub-task is called, because the handlers
 * take it again and it is not recursive.
 */
#include "ovrcorp/Tasks/ComplexTask.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

namespace {
log4cplus::Logger MainLogger() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("main")); }
}  // namespace

CComplexTask::CComplexTask() { LOG4CPLUS_DEBUG(MainLogger(), "CComplexTask::CComplexTask"); }

CComplexTask::~CComplexTask()
{
    {
        std::lock_guard guard(lock_);
        subTasks_.clear();
    }
    LOG4CPLUS_DEBUG(MainLogger(), "CComplexTask::~CComplexTask");
}

void CComplexTask::AddSubTask(const std::shared_ptr<CTask>& task, double weight)
{
    if (!task)
        return;
    std::lock_guard guard(lock_);
    totalWeight_ += weight;
    if (state_ != TASK_STATE_IDLE)
        return;

    // The slots hold a bare task pointer: a shared_ptr kept inside the task's own signal would
    // never let the task die. The entry owns both task and connections.
    Entry entry {task, weight, {}};
    auto& c = entry.connections;
    // A stop that lands after the check before this sub-task but before its run clears its own
    // flag would be forgotten; the run has begun once Started comes, so pass it on again then.
    c.emplace_back(task->Started.connect([this, t = task.get()] {
        bool stop;
        {
            std::lock_guard g(lock_);
            stop = stopRequested_;
        }
        if (stop)
            t->Stop();
    }));
    c.emplace_back(task->Paused.connect([this] {
        std::lock_guard g(lock_);
        state_ = TASK_STATE_PAUSED;
    }));
    c.emplace_back(task->Resumed.connect([this] {
        std::lock_guard g(lock_);
        state_ = TASK_STATE_RUNNING;
    }));
    c.emplace_back(task->Progress.connect([this](double x) { OnSubTaskProgress(x); }));
    c.emplace_back(
        task->ObjectStarted.connect([this](const char* path, AvCore::ObjectType type) { ObjectStarted(path, type); }));
    c.emplace_back(task->ObjectDone.connect(
        [this](const char* path, AvCore::ObjectType type, bool skipped) { ObjectDone(path, type, skipped); }));
    c.emplace_back(task->ThreatFound.connect([this](const AvCore::Threat& t) { ThreatFound(t); }));
    c.emplace_back(
        task->ActionStarted.connect([this](const AvCore::Threat& t, AvCore::Action a) { ActionStarted(t, a); }));
    c.emplace_back(task->ActionDone.connect(
        [this](const AvCore::Threat& t, AvCore::Action a, AvCore::ActionStatus s) { ActionDone(t, a, s); }));
    subTasks_.push_back(std::move(entry));
}

void CComplexTask::OnSubTaskProgress(double x)
{
    double value;
    {
        std::lock_guard guard(lock_);
        if (totalWeight_ == 0)
            return;
        // With weights 1 and 3 and the first sub-task finished, done_ is 25, so the second at 50
        // gives 3 * 50 / 4 + 25 = 62.5.
        value = currentWeight_ * x / totalWeight_ + done_;
    }
    Progress(value);
}

std::vector<std::shared_ptr<CTask>> CComplexTask::GetSubTasks()
{
    std::lock_guard guard(lock_);
    std::vector<std::shared_ptr<CTask>> tasks;
    tasks.reserve(subTasks_.size());
    for (const auto& e : subTasks_)
        tasks.push_back(e.task);
    return tasks;
}

TaskResult CComplexTask::Run()
{
    std::vector<std::pair<std::shared_ptr<CTask>, double>> plan;
    {
        std::lock_guard guard(lock_);
        result_ = TASK_RESULT_NONE;
        state_ = TASK_STATE_RUNNING;
        // Drops a request left by an earlier run; Stop() records none while the task is idle.
        stopRequested_ = false;
        done_ = 0;
        for (const auto& e : subTasks_)
            plan.emplace_back(e.task, e.weight);
    }
    Started();

    auto r = TASK_RESULT_NONE;
    for (const auto& [task, weight] : plan) {
        double total;
        {
            std::lock_guard guard(lock_);
            // A stop seen here ends the run before the next sub-task starts; a later one reaches
            // it through its Started slot.
            if (stopRequested_) {
                r = TASK_RESULT_ABORTED;
                break;
            }
            currentWeight_ = weight;
            total = totalWeight_;
        }
        r = task->Run();
        if (r != TASK_RESULT_FINISHED)
            break;
        if (total > 0) {
            double done;
            {
                std::lock_guard guard(lock_);
                done_ += weight * 100.0 / total;
                done = done_;
            }
            Progress(done);
        }
    }

    {
        std::lock_guard guard(lock_);
        // Set before Finished, so a subscriber asking from its handler already gets the final
        // result and the idle state.
        result_ = r;
        state_ = TASK_STATE_IDLE;
    }
    // Raised after a stop or failure too, and with no sub-tasks, where the result stays
    // TASK_RESULT_NONE.
    Progress(100.0);
    Finished(r);
    return r;
}

void CComplexTask::Stop()
{
    {
        // The request is recorded before it is passed on, so a sub-task starting meanwhile still
        // finds it.
        std::lock_guard guard(lock_);
        if (state_ != TASK_STATE_IDLE)
            stopRequested_ = true;
    }
    for (const auto& task : GetSubTasks())
        task->Stop();
}

void CComplexTask::Pause()
{
    // The state is left alone here; it changes when a sub-task raises Paused.
    for (const auto& task : GetSubTasks())
        task->Pause();
}

void CComplexTask::Resume()
{
    for (const auto& task : GetSubTasks())
        task->Resume();
}

int32_t CComplexTask::GetStatus()
{
    std::lock_guard guard(lock_);
    return state_;
}

TaskResult CComplexTask::GetResult()
{
    std::lock_guard guard(lock_);
    return result_;
}
