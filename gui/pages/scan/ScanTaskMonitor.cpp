/*
 * Keeps two values apart: state_ follows the service (0 ended, 1 running, 2 paused), while mode_
 * can stay at kScan after the task has ended. Start and Attach both lead to Begin, which makes a
 * new cache, assumes a running task and announces it. Poll then compares the service's answer with
 * state_ and raises signals for the differences. A taskId_ of 0 stops the task polling, but the
 * cache is still updated.
 */
#include "gui/pages/scan/ScanTaskMonitor.h"

namespace KorvelAV::Gui {

CScanTaskMonitor::CScanTaskMonitor(CRpcProxy& core, Shell::CScanRequestQueue& queue) : core_(core), queue_(queue)
{
    // The main window follows a task through the watcher interface's own signals (title, tray
    // state and tip): they fire with the monitor's.
    Started.connect([this](const Shell::CScanRequest& task, const std::shared_ptr<CThreatsCache>&) {
        // taskId_ is read when the signal fires, not when the slot is connected, so it has to hold
        // the new id before Begin raises Started.
        scanStarted(taskId_, task.kind);
    });
    Finished.connect([this](const Shell::CScanRequest&, std::int32_t result) { scanFinished(taskId_, result); });
    Paused.connect([this] { scanPaused(); });
    Resumed.connect([this] { scanResumed(); });
    TaskInfoChanged.connect([this](const TaskInfo& info) {
        if (info.__isset.progress)
            progress(info.progress);
    });
}

bool CScanTaskMonitor::Start(const Shell::CScanRequest& task)
{
    mode_ = task.kind == Shell::kActionRun ? kActions : kScan;
    task_ = task;
    taskId_ = queue_.Execute(task_);
    if (taskId_ <= 0) {
        taskId_ = 0;
        mode_ = kIdle;
        state_ = 0;
        cache_.reset();
        return true;
    }
    Begin();
    return true;
}

std::int64_t CScanTaskMonitor::Execute(const Shell::CScanRequest& request)
{
    Start(request);
    return taskId_;
}

void CScanTaskMonitor::Attach(std::int64_t taskId)
{
    TaskInfo info;
    core_.GetTaskInfo(info, taskId);
    mode_ = kScan;
    task_ = Shell::CScanRequest();
    task_.flag = 1;
    task_.kind = info.taskType == 1 ? Shell::kQuickScan : info.taskType == 2 ? Shell::kFullScan : Shell::kCustomScan;
    taskId_ = taskId;
    queue_.SetCurrentTask(taskId);
    Begin();
}

void CScanTaskMonitor::Begin()
{
    cache_ = std::make_shared<CThreatsCache>(taskId_, true);
    // Assumed rather than asked: for a task attached while paused, the first poll sees 2 against
    // this 1 and raises Paused.
    state_ = 1;
    Started(task_, cache_);
    EmitTaskInfo(TaskInfo(), true);
}

void CScanTaskMonitor::Poll()
{
    if (cache_ && cache_->Update(core_))
        ThreatsChanged();
    if (PollTask() && state_ == 0)
        UpdateMode();
}

bool CScanTaskMonitor::PollTask()
{
    if (taskId_ <= 0)
        return false;
    TaskInfo info;
    const bool answered = Answered(core_, [&](ServiceRpcClient& c) { c.GetTaskInfo(info, taskId_); });
    // A refused query while connected means the service no longer knows the task: it is lost,
    // not completed, although the record left at its defaults would say state 0, result 0.
    if (!core_.IsConnected() || !answered) {
        state_ = 0;
        taskId_ = 0;
        mode_ = kIdle;
        Finished(task_, kLostResult);
        return true;
    }
    // Runs before the state comparison, so the last values of an ending task reach the listeners
    // ahead of Finished.
    if (state_ == 1)
        EmitTaskInfo(info, false);
    if (info.state != state_) {
        const std::int32_t old = state_;
        state_ = info.state;
        switch (state_) {
        case 0:
            // The id is cleared only afterwards, because the constructor's slot passes taskId_ on
            // to scanFinished. mode_ is left for UpdateMode, which Poll calls next.
            Finished(task_, static_cast<std::int32_t>(info.result));
            taskId_ = 0;
            break;
        case 1:
            if (old == 2)
                Resumed();
            EmitTaskInfo(info, true);
            break;
        case 2:
            Paused();
            break;
        default:
            mode_ = kIdle;
            state_ = 0;
            taskId_ = 0;
            Finished(task_, kLostResult);
            break;
        }
    }
    return true;
}

void CScanTaskMonitor::EmitTaskInfo(TaskInfo info, bool force)
{
    // Replaces the flags that came with the record: progress 40 after 40 goes out unflagged, 41
    // flagged. The signal is raised even when no flag is set, so listeners have to test the flags.
    info.__isset.nowProcessing = force || info.nowProcessing != lastNowProcessing_;
    info.__isset.progress = force || info.progress != lastProgress_;
    info.__isset.timeElapsed = force || info.timeElapsed != lastElapsed_;
    if (info.__isset.nowProcessing)
        lastNowProcessing_ = info.nowProcessing;
    if (info.__isset.progress)
        lastProgress_ = info.progress;
    if (info.__isset.timeElapsed)
        lastElapsed_ = info.timeElapsed;
    TaskInfoChanged(info);
}

void CScanTaskMonitor::UpdateMode()
{
    const int count = cache_ ? cache_->GetCount() : 0;
    // A scan with flag 1 and three threats stays in kScan, so TaskInProgress still answers true;
    // the same scan with no threats goes idle.
    if ((mode_ == kScan && count == 0) || mode_ == kActions || !ShowSummary(task_))
        mode_ = kIdle;
}

}  // namespace KorvelAV::Gui
