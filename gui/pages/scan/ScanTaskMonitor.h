// Follows the one scan or action task the interface program drives in the core service: it has
// the request queue create and start the task, polls the task's information on the main window's
// timer and turns what it sees into signals for the main window and the scan progress page. It
// owns the shared collection of the threats the task found.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "gui/connections/CollectionMirror.h"
#include "gui/shell/MainPages.h"
#include "gui/shell/ScanRequestQueue.h"

namespace KorvelAV::Gui {

class CScanTaskMonitor : public Shell::IScanTaskWatcher {
public:
    // Modes.
    static constexpr std::int32_t kIdle = 0;
    static constexpr std::int32_t kScan = 1;  // a scan runs, or its threats wait for the user
    static constexpr std::int32_t kActions = 2;  // an action task runs
    // The result of a task that ended without the service saying how: lost connection, a refused
    // query, or a state outside 0 to 2.
    static constexpr std::int32_t kLostResult = 3;

    CScanTaskMonitor(CRpcProxy& core, Shell::CScanRequestQueue& queue);

    // Slots are called in connection order: the main window's first, then the page's.
    boost::signals2::signal<void(const Shell::CScanRequest& task, std::shared_ptr<CThreatsCache> cache)> Started;
    boost::signals2::signal<void(const Shell::CScanRequest& task, std::int32_t result)> Finished;
    boost::signals2::signal<void()> Paused;
    boost::signals2::signal<void()> Resumed;
    // The information with the presence flags of nowProcessing, progress and timeElapsed set
    // only where the value changed since the last call (or all of them when forced).
    boost::signals2::signal<void(const TaskInfo& info)> TaskInfoChanged;
    boost::signals2::signal<void()> ThreatsChanged;
    boost::signals2::signal<void(bool active)> ActiveChanged;  // raised by nobody here

    // Creates and starts the task of a request; a refused or failed create leaves the monitor
    // idle and raises nothing. Answers true.
    bool Start(const Shell::CScanRequest& task);
    // Follows a task that already runs in the service.
    void Attach(std::int64_t taskId);
    // The 50 ms poll: the threats collection, then the task.
    void Poll() override;
    // One look at the task; false when no task is held.
    bool PollTask();
    // Marks what changed against the last values and raises TaskInfoChanged.
    void EmitTaskInfo(TaskInfo info, bool force);
    // After the task ended: idle unless the found threats of a summary scan wait for the user.
    void UpdateMode();

    std::int32_t GetMode() const { return mode_; }
    std::int32_t State() const { return state_; }
    std::int64_t TaskId() const { return taskId_; }
    const Shell::CScanRequest& Task() const { return task_; }
    std::shared_ptr<CThreatsCache> GetThreatsCache() const { return cache_; }
    static bool ShowSummary(const Shell::CScanRequest& task) { return task.flag != 0; }

    // The shell's watcher seam.
    std::int64_t Execute(const Shell::CScanRequest& request) override;
    void Watch(std::int64_t task) override { Attach(task); }
    bool TaskInProgress() const override { return mode_ != kIdle; }

private:
    void Begin();

    CRpcProxy& core_;
    Shell::CScanRequestQueue& queue_;
    Shell::CScanRequest task_;
    std::int64_t taskId_ = 0;
    std::int32_t state_ = 0;
    std::int32_t mode_ = kIdle;
    std::shared_ptr<CThreatsCache> cache_;
    std::string lastNowProcessing_;
    std::int64_t lastElapsed_ = 0;
    std::int32_t lastProgress_ = 0;
};

}  // namespace KorvelAV::Gui
