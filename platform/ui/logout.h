// The end of a session for a program of the windowing layer: SIGINT, SIGTERM and SIGHUP reach the
// interface thread as a thread message; there each top-level window of the thread is asked
// WM_QUERYENDSESSION and told WM_ENDSESSION, and the thread's loop then gets WM_QUIT unless one
// is already waiting. A program thus always leaves through its loop's end.
#pragma once

#include <signal.h>

#include <atomic>
#include <thread>

#include "platform/ui/types.h"

#ifndef WM_QUERYENDSESSION
#define WM_QUERYENDSESSION 0x0011
#endif
#ifndef WM_ENDSESSION
#define WM_ENDSESSION 0x0016
#endif

namespace ui {

// The thread message a caught signal becomes; wParam is the signal number.
inline constexpr UINT kLogOutMessage = 0x7FF0;

class LogOutWatch {
public:
    // Blocks the three signals in the calling thread (so threads started after it inherit the
    // block) and starts a watcher that posts kLogOutMessage to `thread` for each one caught.
    explicit LogOutWatch(DWORD thread);
    // Ends the watcher, waits for it and puts the caller's signal mask back.
    ~LogOutWatch();
    LogOutWatch(const LogOutWatch&) = delete;
    LogOutWatch& operator=(const LogOutWatch&) = delete;

    // The last signal caught, 0 for none.
    int LastSignal() const { return last_; }

private:
    void Run();

    DWORD thread_;
    sigset_t previous_ {};
    int signalFd_ = -1;
    int stopFd_ = -1;
    std::atomic<int> last_ {0};
    std::thread watcher_;
};

// Blocks the three signals in the calling thread. A program calls it first in main, so that no
// thread it starts (the desktop's event thread among them) takes a signal's default action.
void BlockLogOutSignals();

// On the interface thread: handles kLogOutMessage as described above. True when `msg` was it.
bool HandleLogOutMessage(const MSG& msg);

}  // namespace ui
