// Events as descriptors, and a wait for any of them or the thread's window messages that keeps
// those messages flowing.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>

namespace KorvelAV::Update {

// An unnamed event on an eventfd: readable while set.
class EventFd {
public:
    explicit EventFd(bool manualReset);
    ~EventFd();
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;

    void Set();
    void Reset();
    // Non-blocking: true when set; an auto-reset event is reset by the one who saw it.
    bool TakeIfSet();
    int Fd() const { return fd_; }

private:
    int fd_;
    const bool manual_;
};

// Waits for the first of `events` (lowest index first) that is set, dispatching the calling
// thread's window messages whenever any arrive. Returns its index, or -1 when `timeout` passed
// (a negative timeout waits without limit).
int PumpingWait(std::initializer_list<EventFd*> events, std::chrono::milliseconds timeout);

}  // namespace KorvelAV::Update
