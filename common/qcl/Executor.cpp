#include "common/qcl/Executor.h"

#include <boost/chrono.hpp>

namespace QCL::Thread {

Executor::Executor(const std::string& name) : name_(name) { }

Executor::~Executor() { Stop(true); }

bool Executor::Start()
{
    boost::lock_guard<boost::mutex> guard(lock_);
    if (running_)
        return false;
    boost::thread worker(&Executor::ThreadProc, this);
    // The previous thread has cleared running_ as its last step (so this is not that thread);
    // it may still be on its way out.
    if (thread_.joinable())
        thread_.join();
    thread_ = std::move(worker);
    running_ = true;  // set under the lock, so a body that ends at once clears it afterwards
    return true;
}

void Executor::Stop(bool wait)
{
    try {
        thread_.interrupt();
        if (wait && thread_.joinable() && thread_.get_id() != boost::this_thread::get_id()) {
            thread_.join();
        }
    } catch (...) {
        // Stop runs on shutdown paths and in destructors: nothing may leave it.
    }
}

bool Executor::TimedJoin(std::int32_t milliseconds)
{
    if (!thread_.joinable())
        return true;
    if (thread_.get_id() == boost::this_thread::get_id())
        return false;  // the body cannot outwait itself
    auto timeout = boost::chrono::microseconds(static_cast<std::int64_t>(milliseconds < 0 ? 0 : milliseconds) * 1000);
    return thread_.try_join_for(timeout);
}

void Executor::Join()
{
    if (thread_.joinable() && thread_.get_id() != boost::this_thread::get_id())
        thread_.join();
}

bool Executor::IsRunning()
{
    boost::lock_guard<boost::mutex> guard(lock_);
    return running_;
}

void Executor::ThreadProc()
{
    try {
        Run();
    } catch (const boost::thread_interrupted&) {
        return;  // stopped by interruption: running_ stays set
    } catch (...) {
        // The body failed; the executor counts as finished.
    }
    boost::lock_guard<boost::mutex> guard(lock_);
    running_ = false;
}

namespace {

class SleepWaiter : public Waiter {
public:
    void Wait(std::int32_t milliseconds) override
    {
        boost::this_thread::interruption_point();
        if (milliseconds > 0)
            boost::this_thread::sleep_for(boost::chrono::milliseconds(milliseconds));
    }
};

}  // namespace

std::shared_ptr<Waiter> SystemWaiter()
{
    static const std::shared_ptr<Waiter> waiter = std::make_shared<SleepWaiter>();
    return waiter;
}

PeriodicExecutor::PeriodicExecutor(
    const std::string& name, std::int32_t periodMs, std::int32_t firstDelayMs, std::shared_ptr<Waiter> waiter)
    : Executor(name), period_(periodMs), firstDelay_(firstDelayMs), waiter_(waiter ? std::move(waiter) : SystemWaiter())
{ }

void PeriodicExecutor::Run()
{
    waiter_->Wait(firstDelay_);
    for (;;) {
        try {
            Execute();
        } catch (const boost::thread_interrupted&) {
            throw;
        } catch (...) {
            // A failed run does not end the loop.
        }
        waiter_->Wait(period_);
    }
}

}  // namespace QCL::Thread
