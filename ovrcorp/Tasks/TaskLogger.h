#pragma once

// Writes a one-line report of every task event to the "taskReport" logger (the file
// "report.log"). It listens to the task manager, which re-emits each task's events with its id.

#include <memory>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "ovrcorp/Tasks/TaskWrapper.h"

class CTaskLogger {
public:
    explicit CTaskLogger(std::shared_ptr<CTaskManager> taskManager);
    ~CTaskLogger();
    CTaskLogger(const CTaskLogger&) = delete;
    CTaskLogger& operator=(const CTaskLogger&) = delete;

    void OnTaskAdded(int64_t id);
    void OnTaskStarted(int64_t id);
    void OnTaskFinished(int64_t id, TaskResult result);
    void OnThreatFound(int64_t id, const AvCore::Threat& threat);
    void OnActionDone(int64_t id, const AvCore::Threat& threat, AvCore::ActionStatus status);

private:
    std::shared_ptr<CTaskManager> taskManager_;
    // Ended with the logger, so no handler runs once it is gone.
    std::vector<boost::signals2::scoped_connection> connections_;
};
