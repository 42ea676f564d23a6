#include "common/qcl/ManualWaiter.h"

#include <boost/chrono.hpp>

namespace QCL::Thread {

void ManualWaiter::Wait(std::int32_t milliseconds)
{
    boost::unique_lock<boost::mutex> lock(mutex_);
    boost::this_thread::interruption_point();
    requests_.push_back(milliseconds);
    const std::int64_t due = now_ + (milliseconds > 0 ? milliseconds : 0);
    changed_.notify_all();
    while (now_ < due)
        changed_.wait(lock);  // an interruption point
}

void ManualWaiter::Advance(std::int64_t milliseconds)
{
    boost::lock_guard<boost::mutex> guard(mutex_);
    now_ += milliseconds;
    changed_.notify_all();
}

std::int64_t ManualWaiter::Now() const
{
    boost::lock_guard<boost::mutex> guard(mutex_);
    return now_;
}

bool ManualWaiter::AwaitWaits(std::size_t count, std::chrono::milliseconds timeout)
{
    boost::unique_lock<boost::mutex> lock(mutex_);
    return changed_.wait_for(
        lock, boost::chrono::milliseconds(timeout.count()), [&] { return requests_.size() >= count; });
}

std::vector<std::int32_t> ManualWaiter::Requests() const
{
    boost::lock_guard<boost::mutex> guard(mutex_);
    return requests_;
}

}  // namespace QCL::Thread
