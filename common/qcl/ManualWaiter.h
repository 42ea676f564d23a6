// A Waiter on a virtual clock, for tests of periodic work: a Wait blocks until
// Advance has moved the clock past the moment the wait ends, and is
// interruptible like a real sleep.
#pragma once

#include "common/qcl/Executor.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace QCL::Thread {

class ManualWaiter : public Waiter {
public:
    void Wait(std::int32_t milliseconds) override;

    // Moves the virtual clock forward and wakes the waits that are due.
    void Advance(std::int64_t milliseconds);
    std::int64_t Now() const;

    // Blocks (real time, at most `timeout`) until `count` waits have begun since
    // construction, counting those that have ended. False on time-out.
    bool AwaitWaits(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // The durations asked for, in order.
    std::vector<std::int32_t> Requests() const;

private:
    mutable boost::mutex mutex_;
    boost::condition_variable changed_;
    std::int64_t now_ = 0;
    std::vector<std::int32_t> requests_;
};

}  // namespace QCL::Thread
