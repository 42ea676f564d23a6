/*
 * Test doubles for task code: a task whose steps the test releases one by one, and a recorder that
 * turns a task's signals into words a test can compare. The test's thread raises an allowance, the
 * task's thread uses it up step by step and counts what it has taken; both counts sit under one
 * mutex with one condition variable. The public fields that choose a throw or a threat have no
 * lock, so set them before the task runs.
 */
#pragma once

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ovrcorp/Tasks/Task.h"

// A simple task of `units` steps. Each step waits until the test lets it go (Allow), so a test can
// hold the task at a known point, and passes the task's check point.
class FakeTask : public CSimpleTask {
public:
    explicit FakeTask(int units, TaskResult endWith = TASK_RESULT_FINISHED) : units_(units), endWith_(endWith) { }

    void Allow(int steps)
    {
        {
            std::lock_guard g(m_);
            allowed_ += steps;
        }
        cv_.notify_all();
    }
    void AllowAll() { Allow(1 << 20); }
    // Waits until `steps` steps have been taken.
    void WaitTaken(int steps)
    {
        std::unique_lock g(m_);
        cv_.wait(g, [&] { return taken_ >= steps; });
    }
    int Taken()
    {
        std::lock_guard g(m_);
        return taken_;
    }

    bool throwInside = false;
    AvCore::Threat threatAtFirstStep;
    bool emitThreat = false;

protected:
    TaskResult Execute() override
    {
        for (int i = 0; i < units_; ++i) {
            {
                // The wait looks at the allowance alone, so a Stop takes effect only once another
                // step is allowed.
                std::unique_lock g(m_);
                cv_.wait(g, [&] { return allowed_ > taken_; });
            }
            if (CheckStop())
                return TASK_RESULT_ABORTED;
            if (throwInside)
                throw std::runtime_error("broken body");
            const std::string path = "/obj" + std::to_string(i);
            ObjectStarted(path.c_str(), AvCore::OBJECT_FILE);
            if (emitThreat && i == 0)
                ThreatFound(threatAtFirstStep);
            ObjectDone(path.c_str(), AvCore::OBJECT_FILE, false);
            // With 4 units the steps report 25, 50, 75 and 100.
            Progress(100.0 * (i + 1) / units_);
            {
                // Counted after the step's signals have gone out, so WaitTaken(1) returns with the
                // events of step 0 already delivered. The lock is free while handlers run, so a
                // handler may call Allow or Taken.
                std::lock_guard g(m_);
                ++taken_;
            }
            cv_.notify_all();
        }
        return endWith_;
    }

private:
    const int units_;
    const TaskResult endWith_;
    std::mutex m_;
    std::condition_variable cv_;
    int allowed_ = 0;
    int taken_ = 0;
};

// Records the signals of a task as short words, in order.
class EventLog {
public:
    void Attach(CTask& task)
    {
        c_.emplace_back(task.Started.connect([this] { Add("started"); }));
        c_.emplace_back(task.Finished.connect([this](TaskResult r) { Add("finished:" + std::to_string(r)); }));
        c_.emplace_back(task.Paused.connect([this] { Add("paused"); }));
        c_.emplace_back(task.Resumed.connect([this] { Add("resumed"); }));
        c_.emplace_back(task.Progress.connect([this](double p) {
            std::lock_guard g(m_);
            progress.push_back(p);
        }));
    }
    std::vector<std::string> Events()
    {
        std::lock_guard g(m_);
        return events_;
    }
    std::vector<double> progress;

private:
    void Add(const std::string& e)
    {
        std::lock_guard g(m_);
        events_.push_back(e);
    }
    std::mutex m_;
    std::vector<std::string> events_;
    // Declared last and so destroyed first: the slots are disconnected before the members they
    // write to are gone.
    std::vector<boost::signals2::scoped_connection> c_;
};
