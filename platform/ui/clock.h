// The time source of timers, double clicks and hover: the real monotonic clock, or a virtual
// one that tests advance by hand.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace ui {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint64_t NowMs() = 0;
    // True when time only moves by Advance; waits then sleep until woken.
    virtual bool Virtual() const = 0;
};

// Installs a clock for the whole layer (null: the real clock) and returns the previous one.
std::shared_ptr<Clock> SetClock(std::shared_ptr<Clock> clock);

class VirtualClock : public Clock {
public:
    explicit VirtualClock(std::uint64_t startMs = 1000) : now_(startMs) { }
    std::uint64_t NowMs() override;
    bool Virtual() const override { return true; }
    // Moves time forward and wakes every thread waiting for messages, so due timers fire.
    void Advance(std::uint64_t ms);

private:
    std::atomic<std::uint64_t> now_;
};

}  // namespace ui
