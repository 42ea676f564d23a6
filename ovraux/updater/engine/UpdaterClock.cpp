#include "ovraux/updater/engine/UpdaterClock.h"

#include <chrono>

namespace UpdateEngine {
namespace {

class RealClock : public IUpdateClock {
public:
    std::uint64_t NowMs() override
    {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }
    void WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::uint32_t ms) override
    {
        cv.wait_for(lock, std::chrono::milliseconds(ms));
    }
};

std::mutex clockLock;
std::shared_ptr<IUpdateClock>& Current()
{
    static std::shared_ptr<IUpdateClock> clock = std::make_shared<RealClock>();
    return clock;
}

}  // namespace

std::shared_ptr<IUpdateClock> SetUpdateClock(std::shared_ptr<IUpdateClock> clock)
{
    std::lock_guard<std::mutex> guard(clockLock);
    auto previous = Current();
    Current() = clock ? std::move(clock) : std::make_shared<RealClock>();
    return previous;
}

std::shared_ptr<IUpdateClock> UpdateClock()
{
    std::lock_guard<std::mutex> guard(clockLock);
    return Current();
}

void SleepOnClock(std::uint64_t ms)
{
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(m);
    WaitOnClock(cv, lock, ms, [] { return false; });
}

}  // namespace UpdateEngine
