// The clock of the updater's fixed waits (request minimum, resume wait, start pause, watcher
// rounds, stop waits), so tests can run them on virtual time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace UpdateEngine {

class IUpdateClock {
public:
    virtual ~IUpdateClock() = default;
    virtual std::uint64_t NowMs() = 0;
    // Waits on `cv` (its lock held) at most `ms` or until notified; callers check their
    // condition and the time again afterwards.
    virtual void WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::uint32_t ms) = 0;
};

// Installs the clock (null: the real one) and returns the previous one.
std::shared_ptr<IUpdateClock> SetUpdateClock(std::shared_ptr<IUpdateClock> clock);
std::shared_ptr<IUpdateClock> UpdateClock();

// Waits until `done` holds or `ms` have passed on the update clock; true when it held.
template <typename Predicate>
bool WaitOnClock(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::uint64_t ms, Predicate done)
{
    const auto clock = UpdateClock();
    const std::uint64_t end = clock->NowMs() + ms;
    while (!done()) {
        const std::uint64_t now = clock->NowMs();
        if (now >= end)
            return false;
        clock->WaitFor(cv, lock, static_cast<std::uint32_t>(std::min<std::uint64_t>(end - now, 0xffffffffu)));
    }
    return true;
}

// Sleeps `ms` on the update clock.
void SleepOnClock(std::uint64_t ms);

}  // namespace UpdateEngine
