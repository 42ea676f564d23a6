// Helpers for the windowing layer's tests: a recording window class and message names.
#pragma once

#include <poll.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace uitest {

// Looks the value up in a generated switch. A value outside the list comes back as upper-case hex,
// so 0x8001 gives "0x8001".
inline std::string MessageName(UINT m)
{
    // A list of macro cases, which the formatter wraps differently on every run.
    // clang-format off
    switch (m) {
// `#x` stringizes the argument exactly as written, while `case x` expands it to its number, so the
// label and the text cannot drift apart. Listing two names with the same value would not compile.
#define NAME(x) \
    case x:     \
        return #x;
        NAME(WM_CREATE) NAME(WM_DESTROY) NAME(WM_MOVE) NAME(WM_SIZE) NAME(WM_ACTIVATE) NAME(WM_SETFOCUS)
        NAME(WM_KILLFOCUS) NAME(WM_ENABLE) NAME(WM_SETTEXT) NAME(WM_PAINT) NAME(WM_CLOSE) NAME(WM_ERASEBKGND)
        NAME(WM_SHOWWINDOW) NAME(WM_ACTIVATEAPP) NAME(WM_GETMINMAXINFO) NAME(WM_WINDOWPOSCHANGING)
        NAME(WM_WINDOWPOSCHANGED) NAME(WM_NCCREATE) NAME(WM_NCDESTROY) NAME(WM_NCCALCSIZE) NAME(WM_NCACTIVATE)
        NAME(WM_NCPAINT) NAME(WM_PARENTNOTIFY) NAME(WM_CAPTURECHANGED) NAME(WM_ENTERSIZEMOVE) NAME(WM_EXITSIZEMOVE)
        NAME(WM_MOVING) NAME(WM_SYSCOMMAND) NAME(WM_LBUTTONDOWN) NAME(WM_LBUTTONUP) NAME(WM_LBUTTONDBLCLK)
        NAME(WM_MOUSEMOVE) NAME(WM_MOUSELEAVE) NAME(WM_MOUSEHOVER) NAME(WM_NCLBUTTONDOWN) NAME(WM_NCMOUSEMOVE)
        NAME(WM_TIMER) NAME(WM_KEYDOWN) NAME(WM_KEYUP) NAME(WM_CHAR) NAME(WM_COMMAND) NAME(WM_INITDIALOG)
        NAME(WM_SETFONT) NAME(WM_MOUSEACTIVATE) NAME(WM_SETCURSOR) NAME(WM_NCHITTEST) NAME(WM_SYSKEYDOWN)
        NAME(WM_SYSCHAR) NAME(WM_MOUSEWHEEL)
#undef NAME
    default:
        return "0x" + [&] {
            char b[16];
            std::snprintf(b, sizeof b, "%X", m);
            return std::string(b);
        }();
    }
    // clang-format on
}

// A window class whose windows append "name:MESSAGE" for every message they get.
class Recorder {
public:
    // The window procedure is a static callback with no object pointer, so it finds the log and
    // the handler through this one instance.
    static Recorder& Instance()
    {
        static Recorder r;
        return r;
    }

    // Registers the class once per process; `dblclks` picks the CS_DBLCLKS variant.
    static const char* ClassName(bool dblclks = false)
    {
        // The flag keeps later calls from registering the same two class names again; both
        // variants are registered on the first call, whichever one was asked for.
        static bool done = false;
        if (!done) {
            for (int i = 0; i < 2; ++i) {
                WNDCLASSEX wc;
                wc.style = i ? CS_DBLCLKS : 0;
                wc.lpfnWndProc = &Proc;
                wc.lpszClassName = i ? "RecorderDbl" : "Recorder";
                wc.hbrBackground = reinterpret_cast<HBRUSH>(6);
                RegisterClassEx(&wc);
            }
            done = true;
        }
        return dblclks ? "RecorderDbl" : "Recorder";
    }

    void Clear()
    {
        std::lock_guard lock(mutex_);
        log_.clear();
    }

    // Returns the entries in arrival order and empties the whole log. Messages in `ignore` are
    // discarded too, so a later call cannot recover them.
    std::vector<std::string> Take(const std::vector<UINT>& ignore = {WM_NCHITTEST, WM_SETCURSOR, WM_GETMINMAXINFO})
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (auto& [m, s] : log_) {
            bool skip = false;
            for (UINT i : ignore)
                skip = skip || i == m;
            if (!skip)
                out.push_back(s);
        }
        log_.clear();
        return out;
    }

    // Runs after the message is logged. Returning true makes the value stored through the last
    // argument the answer; returning false passes the message on to DefWindowProc.
    std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> handler;

private:
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        char text[64];
        // The name is fetched by calling DefWindowProc directly. Sending WM_GETTEXT to the window
        // would enter Proc again, and again from there without end.
        DefWindowProc(hwnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
        // During WM_NCCREATE the name is taken from the creation data behind lParam instead of the
        // window's stored text.
        if (msg == WM_NCCREATE)
            std::snprintf(text, sizeof text, "%s", reinterpret_cast<CREATESTRUCT*>(lParam)->lpszName);
        {
            // The inner scope releases the lock before the handler runs. A handler that sends
            // messages re-enters Proc, and the mutex is not recursive.
            std::lock_guard lock(Instance().mutex_);
            Instance().log_.emplace_back(msg, std::string(text) + ":" + MessageName(msg));
        }
        LRESULT r = 0;
        if (Instance().handler && Instance().handler(hwnd, msg, wParam, lParam, &r))
            return r;
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }

    std::mutex mutex_;
    std::vector<std::pair<UINT, std::string>> log_;
};

// Handles the calling thread's messages until `done` holds or the deadline passes.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    MSG msg;
    while (!done()) {
        // The deadline is checked between batches of messages, and a condition that holds on entry
        // returns true without handling any.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        // Checked again so that a message which has just met the condition does not cost a wait in
        // poll.
        if (done())
            break;
        // Sleeps until the queue signals, but for 20 ms at most, so a condition changed without a
        // wake-up is still noticed.
        pollfd p {GetQueueWakeFd(), POLLIN, 0};
        ::poll(&p, 1, 20);
    }
    return true;
}

}  // namespace uitest
