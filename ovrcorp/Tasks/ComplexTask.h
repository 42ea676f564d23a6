#pragma once

// A task made of weighted sub-tasks run one after another on the complex task's own thread. To
// its subscribers it looks like one task: it passes the sub-tasks' events on as its own, rescales
// their progress to its own range and ends with the result of the sub-task that ended the run.

#include <memory>
#include <mutex>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "ovrcorp/Tasks/Task.h"

class CComplexTask : public CTask {
public:
    CComplexTask();
    ~CComplexTask() override;

    TaskResult Run() override;
    void Stop() override;
    void Pause() override;
    void Resume() override;
    int32_t GetStatus() override;
    TaskResult GetResult() override;

    // Adds a sub-task before the complex task runs; a sub-task offered while it runs is not taken
    // (its weight still counts in the total, as the factory never does this).
    virtual void AddSubTask(const std::shared_ptr<CTask>& task, double weight);

    std::vector<std::shared_ptr<CTask>> GetSubTasks();

private:
    struct Entry {
        std::shared_ptr<CTask> task;
        double weight;
        std::vector<boost::signals2::scoped_connection> connections;
    };

    void OnSubTaskProgress(double x);

    std::mutex lock_;
    std::vector<Entry> subTasks_;
    TaskResult result_ = TASK_RESULT_NONE;
    TaskState state_ = TASK_STATE_IDLE;
    double totalWeight_ = 0;
    double currentWeight_ = 0;
    double done_ = 0;
    // A stop that arrives between two sub-tasks: the next sub-task clears its own flag when it
    // starts, so the complex task keeps the request itself.
    bool stopRequested_ = false;
};
