// Worker-thread bases on Boost.Thread.
//
// Executor runs one body (Run) on one thread. PeriodicExecutor runs an action
// (Execute) again and again: first delay, Execute, period, Execute, period, ...
// The pause counts from the end of one run to the start of the next.
//
// Stop interrupts the worker: Boost's interruption reaches the body at its next
// interruption point (an interruptible sleep, a condition wait, a join, the
// Waiter of a periodic executor) as boost::thread_interrupted. A body ended that
// way leaves the executor "stopped by interruption": IsRunning() stays true and
// Start() answers false. A body that returns, or ends by any other exception,
// leaves it finished: IsRunning() false, and Start() may run it again.
//
// A derived class whose body uses its own members calls Stop(true) in its own
// destructor; the base destructor stops the thread too, but by then the derived
// part is gone.
#pragma once

#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace QCL::Thread {

class Executor {
public:
    explicit Executor(const std::string& name);
    virtual ~Executor();

    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Starts the worker thread; false when it is already running (or was stopped
    // by interruption). A failure to create the thread throws Boost's resource error.
    virtual bool Start();
    // Requests interruption and, with wait, joins the thread. Never throws.
    virtual void Stop(bool wait);
    // Waits up to `milliseconds` for the thread to end; true when it ended or
    // there is no thread.
    virtual bool TimedJoin(std::int32_t milliseconds);
    // Waits for the thread to end; returns at once when there is none.
    virtual void Join();
    virtual bool IsRunning();

    const std::string& Name() const { return name_; }

protected:
    // The body, called once on the worker thread.
    virtual void Run() = 0;

private:
    void ThreadProc();

    std::string name_;
    bool running_ = false;
    boost::thread thread_;
    boost::mutex lock_;
};

// How a periodic executor pauses. Wait must be an interruption point: it ends
// by boost::thread_interrupted when the waiting thread is interrupted.
class Waiter {
public:
    virtual ~Waiter() = default;
    virtual void Wait(std::int32_t milliseconds) = 0;
};

// Real time: boost::this_thread::sleep_for.
std::shared_ptr<Waiter> SystemWaiter();

class PeriodicExecutor : public Executor {
public:
    // Periods in milliseconds. Tests pass a ManualWaiter (common/qcl/ManualWaiter.h)
    // to drive the pauses on a virtual clock.
    PeriodicExecutor(const std::string& name, std::int32_t periodMs, std::int32_t firstDelayMs,
        std::shared_ptr<Waiter> waiter = SystemWaiter());

    std::int32_t Period() const { return period_; }
    std::int32_t FirstDelay() const { return firstDelay_; }

protected:
    // One run of the action. Exceptions other than interruption are dropped and
    // the next run follows one period later.
    virtual void Execute() = 0;

    void Run() override;

private:
    std::int32_t period_;
    std::int32_t firstDelay_;
    std::shared_ptr<Waiter> waiter_;
};

}  // namespace QCL::Thread
