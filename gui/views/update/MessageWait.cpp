#include "gui/views/update/MessageWait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

#include "platform/ui/ui.h"

namespace KorvelAV::Update {

EventFd::EventFd(bool manualReset) : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), manual_(manualReset) { }

EventFd::~EventFd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void EventFd::Set()
{
    // Once set, a second write would only raise the count; the state is "readable".
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

void EventFd::Reset()
{
    std::uint64_t value = 0;
    [[maybe_unused]] ssize_t n = ::read(fd_, &value, sizeof value);
}

bool EventFd::TakeIfSet()
{
    if (manual_) {
        pollfd p {fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
    }
    std::uint64_t value = 0;
    return ::read(fd_, &value, sizeof value) == sizeof value;
}

namespace {

// Dispatches what waits; true when a quit request waits, which is left for the thread's own loop.
bool DispatchWaiting()
{
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return true;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return false;
}

}  // namespace

int PumpingWait(std::initializer_list<EventFd*> events, std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + timeout;
    std::vector<int> fds;
    for (EventFd* e : events)
        fds.push_back(e->Fd());
    bool quitting = false;
    for (;;) {
        int index = 0;
        for (EventFd* e : events) {
            if (e->TakeIfSet())
                return index;
            ++index;
        }
        // Once a quit request waits, nothing more is dispatched: only the events end the wait.
        if (!quitting)
            quitting = DispatchWaiting();
        DWORD wait = INFINITE;
        if (timeout.count() >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0)
                return -1;
            wait = static_cast<DWORD>(std::min<long long>(left, 1 << 30));
        }
        if (quitting) {
            std::vector<pollfd> ready;
            for (const int fd : fds)
                ready.push_back({fd, POLLIN, 0});
            ::poll(ready.data(), ready.size(), wait == INFINITE ? -1 : static_cast<int>(wait));
            continue;
        }
        // Any event, message or input ends the wait; the loop takes the event or dispatches.
        MsgWaitForMultipleObjects(static_cast<DWORD>(fds.size()), fds.data(), FALSE, wait, QS_ALLINPUT);
    }
}

}  // namespace KorvelAV::Update
