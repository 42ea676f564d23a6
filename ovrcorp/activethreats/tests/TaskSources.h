#pragma once

// Real task manager and wrappers with a task that reports a scripted list of threats, and a
// stand-in for the file monitor's two signals, to check the wiring of the stores.

#include <chrono>
#include <future>
#include <memory>
#include <utility>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "ovrcorp/Tasks/TaskWrapper.h"
#include "ovrcorp/avcore/Threat.h"

class ReportingTask : public CSimpleTask {
public:
    // Each threat is found; a non-zero status is then reported as the outcome of an action on it.
    std::vector<std::pair<AvCore::Threat, AvCore::ActionStatus>> report;

protected:
    TaskResult Execute() override
    {
        for (const auto& [threat, status] : report) {
            ThreatFound(threat);
            if (status != 0)
                ActionDone(threat, AvCore::ACTION_QUARANTINE, status);
        }
        return TASK_RESULT_FINISHED;
    }
};

// Runs one task through the manager and returns once every TaskFinished slot has run.
inline bool RunTask(CTaskManager& manager, std::shared_ptr<ReportingTask> task, int64_t sourceCollection = 0)
{
    auto done = std::make_shared<std::promise<void>>();
    boost::signals2::scoped_connection c
        = manager.TaskFinished.connect([done](int64_t, TaskResult) { done->set_value(); });
    auto wrapper = MakeTaskWrapper(task, TASK_TYPE_QUICK_SCAN, 0, sourceCollection);
    manager.AddTask(wrapper);
    wrapper->Start();
    return done->get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

struct FakeFileMonitor {
    boost::signals2::signal<void(const AvCore::Threat&)> ThreatDetected;
    boost::signals2::signal<void(const AvCore::Threat&, int32_t, bool)> ActionPerformed;
};
