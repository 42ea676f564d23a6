// The end of a session for a program of the windowing layer: SIGINT, SIGTERM and SIGHUP reach the
// interface thread as a message to a message-only window of that thread; there each top-level
// window of the thread is asked WM_QUERYENDSESSION and told WM_ENDSESSION, and the thread gets
// WM_QUIT unless one is already waiting. A message for a window is handled by whichever loop
// dispatches it, a nested one (a modal dialog, a menu, a wait that pumps) as well as the
// thread's own, and every loop of the layer leaves WM_QUIT for the loop around it: a program
// thus always leaves through its outer loop's end.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/ui/types.h"

#ifndef WM_QUERYENDSESSION
#define WM_QUERYENDSESSION 0x0011
#endif
#ifndef WM_ENDSESSION
#define WM_ENDSESSION 0x0016
#endif

namespace ui {

// The message a caught signal becomes at the watch's window; wParam is the signal number.
inline constexpr UINT kLogOutMessage = 0x7FF0;

class LogOutWatch {
public:
    // On the interface thread: blocks the three signals in it (so threads started after it
    // inherit the block), makes the thread's message-only window and starts a watcher that
    // posts kLogOutMessage to it for each signal caught. `onSignal` runs first at the window,
    // with the signal number, then the session ends as described above.
    explicit LogOutWatch(std::function<void(int)> onSignal = {});
    // On the same thread: ends the watcher, waits for it, destroys the window and puts the
    // caller's signal mask back.
    ~LogOutWatch();
    LogOutWatch(const LogOutWatch&) = delete;
    LogOutWatch& operator=(const LogOutWatch&) = delete;

    // The last signal caught, 0 for none.
    int LastSignal() const { return last_; }
    // The window the signals are posted to.
    HWND Window() const { return window_; }

private:
    static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void Run();

    std::function<void(int)> onSignal_;
    sigset_t previous_ {};
    HWND window_ = nullptr;
    int signalFd_ = -1;
    int stopFd_ = -1;
    std::atomic<int> last_ {0};
    std::thread watcher_;
};

// Blocks the three signals in the calling thread. A program calls it first in main, so that no
// thread it starts (the desktop's event thread among them) takes a signal's default action.
void BlockLogOutSignals();

// The session end on the calling thread: WM_QUERYENDSESSION, then WM_ENDSESSION, to each of its
// top-level windows but `except`, whatever they answer (a signal is not a request that may be
// refused); then WM_QUIT unless one is already waiting.
void EndSession(HWND except = nullptr);

}  // namespace ui
