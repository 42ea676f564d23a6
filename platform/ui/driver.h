// Input injection and a test driver. Injected input takes the path a desktop backend's input
// takes: it is queued for the thread of the window under the pointer (or with the focus) and
// hit-tested and translated when that thread retrieves it.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/clock.h"
#include "platform/ui/ui.h"

namespace ui {

void InjectMouseMove(POINT screen);
// `message` is the client form: WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, ...
void InjectMouseButton(UINT message, POINT screen);
void InjectWheel(int delta, POINT screen);
void InjectKey(UINT vk, bool down);

namespace testing {

// Drives the calling thread's windows: input at screen points, the virtual clock, a dump of
// the window tree. Messages are pumped on the calling thread.
class Driver {
public:
    Driver();
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    VirtualClock& Clock() { return *clock_; }
    // Moves the virtual clock and handles what falls due.
    void Advance(std::uint64_t ms);

    void MoveTo(POINT screen);
    void Press(POINT screen, UINT down = WM_LBUTTONDOWN);
    void Release(POINT screen, UINT up = WM_LBUTTONUP);
    void Click(POINT screen);
    void DoubleClick(POINT screen);
    void Drag(POINT from, POINT to);
    void Key(UINT vk);
    void KeyDown(UINT vk);
    void KeyUp(UINT vk);
    // Alt+letter, as the keyboard sends it.
    void AltKey(UINT vk);

    // Messages for this dialog and its controls go through the dialog manager from now on
    // (null: none), as a program's loop for a modeless dialog does.
    void RouteThrough(HWND dialog) { dialog_ = dialog; }
    // Handles every message waiting for the calling thread.
    void Pump();

    // One line per window: class, text, id, window rectangle and flags, children indented.
    static std::string Tree(HWND root);

private:
    std::shared_ptr<VirtualClock> clock_;
    std::shared_ptr<ui::Clock> previous_;
    HWND dialog_ = nullptr;
};

}  // namespace testing
}  // namespace ui
