/*
 * Runs one job on the calling thread while other threads stop, pause or resume it. Run sets the
 * state to running before Execute and back to idle after it, and Execute meets the controls by
 * calling CheckStop between units of work. Two locks split the shared state: lock_ guards the stop
 * flag, state and result, gateLock_ the pause gate. Stop takes gateLock_ (through Resume) while it
 * holds lock_, so nothing may take them in the opposite order.
 */
#include "ovrcorp/Tasks/Task.h"

#include <exception>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

namespace {
log4cplus::Logger MainLogger() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("main")); }
}  // namespace

CSimpleTask::CSimpleTask() { LOG4CPLUS_DEBUG(MainLogger(), "CSimpleTask::CSimpleTask"); }

CSimpleTask::~CSimpleTask() { LOG4CPLUS_DEBUG(MainLogger(), "CSimpleTask::~CSimpleTask"); }

TaskResult CSimpleTask::Run()
{
    {
        std::lock_guard guard(lock_);
        state_ = TASK_STATE_RUNNING;
        result_ = TASK_RESULT_NONE;
        stop_ = false;
    }
    Started();

    TaskResult r;
    try {
        r = Execute();
    } catch (const std::exception& e) {
        // A failing task must end as failed and let its subscribers see the end; it must never
        // take the service down with it.
        LOG4CPLUS_ERROR(MainLogger(), "CSimpleTask::Run : " << e.what());
        r = TASK_RESULT_FAILED;
    } catch (...) {
        LOG4CPLUS_ERROR(MainLogger(), "CSimpleTask::Run : Unhandled exception");
        r = TASK_RESULT_FAILED;
    }

    {
        // State and result are stored, and the lock released, before Finished goes out, so a
        // listener that asks for either sees the ended run and does not block.
        std::lock_guard guard(lock_);
        state_ = TASK_STATE_IDLE;
        result_ = r;
    }
    Finished(r);
    return r;
}

void CSimpleTask::Stop()
{
    std::lock_guard guard(lock_);
    stop_ = true;
    Resume();  // a paused task wakes at once and sees the flag
}

void CSimpleTask::Pause()
{
    std::lock_guard guard(gateLock_);
    gateOpen_ = false;
    gateOpenHint_.store(false, std::memory_order_release);
}

void CSimpleTask::Resume()
{
    {
        std::lock_guard guard(gateLock_);
        gateOpen_ = true;
        gateOpenHint_.store(true, std::memory_order_release);
    }
    gateChanged_.notify_all();
}

int32_t CSimpleTask::GetStatus()
{
    std::lock_guard guard(lock_);
    return state_;
}

TaskResult CSimpleTask::GetResult()
{
    std::lock_guard guard(lock_);
    return result_;
}

void CSimpleTask::SetState(TaskState state)
{
    std::lock_guard guard(lock_);
    state_ = state;
}

bool CSimpleTask::CheckStop()
{
    // The hint only spares the lock while the gate is open; a closed one is checked again under
    // gateLock_, since a Resume may have come in between. Once Paused is emitted, Resumed follows
    // even if the gate reopened before the wait or Stop opened it, so listeners see the two in
    // pairs.
    if (!gateOpenHint_.load(std::memory_order_acquire)) {
        bool closed;
        {
            std::lock_guard guard(gateLock_);
            closed = !gateOpen_;
        }
        if (closed) {
            SetState(TASK_STATE_PAUSED);
            Paused();
            {
                std::unique_lock guard(gateLock_);
                gateChanged_.wait(guard, [this] { return gateOpen_; });
            }
            SetState(TASK_STATE_RUNNING);
            Resumed();
        }
    }
    std::lock_guard guard(lock_);
    return stop_;
}

bool CSimpleTask::WaitWhilePaused()
{
    if (PauseRequested()) {
        std::unique_lock guard(gateLock_);
        gateChanged_.wait(guard, [this] { return gateOpen_; });
    }
    return StopRequested();
}

bool CSimpleTask::StopRequested()
{
    std::lock_guard guard(lock_);
    return stop_;
}
