// The seam between the windowing layer and a desktop that shows its top-level windows (the X11
// backend). Without a backend the layer is headless. The layer tells the backend what changed;
// the backend reads the window's state back (TopLevelState) and sends input through driver.h.
// Calls come on the thread that made the change, possibly with the layer's lock held: a backend
// takes its own lock after the layer's, never the other way round.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace ui {

struct Surface;

// What changed in a top-level window.
enum WindowChange : unsigned {
    kChangeCreated = 1u << 0,
    kChangePlace = 1u << 1,  // position or size
    kChangeShown = 1u << 2,  // shown, hidden, minimised or restored
    kChangeZOrder = 1u << 3,
    kChangeShape = 1u << 4,  // window region
    kChangeLayered = 1u << 5,  // layered style, alpha or colour key
    kChangeText = 1u << 6,
    kChangeStyle = 1u << 7,
    kChangeIcon = 1u << 8,
};

class DesktopBackend {
public:
    virtual ~DesktopBackend() = default;
    virtual void WindowChanged(HWND topLevel, unsigned changes) = 0;
    // The window is about to go; its handle is still valid.
    virtual void WindowDestroyed(HWND topLevel) = 0;
    // Pixels of the top-level window's store in `area` (window coordinates) were drawn. They
    // may be sent up as late as the next Idle call.
    virtual void Damaged(HWND topLevel, const RECT& area) = 0;
    // The cursor shape the layer shows changed.
    virtual void CursorChanged(HCURSOR cursor) = 0;
    // The active top-level window changed (null: none of ours).
    virtual void Activated(HWND topLevel) = 0;
    // The calling thread is about to wait for messages: what it drew should go up now.
    virtual void Idle() { }
    // A backing store the backend can present without copying; null lets the layer make one.
    virtual std::shared_ptr<Surface> MakeStore(HWND topLevel, int width, int height) = 0;
    // The mouse starts moving (SC_MOVE) or sizing (SC_SIZE | WMSZ_ edge) the window at `screen`.
    // True when the desktop's window manager takes the drag over; the layer then runs no loop of
    // its own and learns the new place through the backend.
    virtual bool BeginMoveSize(HWND /*topLevel*/, WPARAM /*command*/, POINT /*screen*/) { return false; }
    // Another program's window on the desktop: its active window (false: ours or none), and
    // the taskbar's notification area (false: none).
    virtual bool ForeignForeground(struct ForeignWindow* /*out*/) { return false; }
    virtual bool ForeignTaskbar(struct ForeignWindow* /*out*/) { return false; }
    // Asks the desktop to activate another program's window.
    virtual bool ActivateForeign(std::uint64_t /*id*/) { return false; }
};

// Another program's window as the layer shows it: a handle that answers IsWindow, GetWindowRect,
// GetWindowText, GetWindowLong (WS_EX_TOPMOST while it is full screen or kept above) and
// GetWindowPlacement, and that SetForegroundWindow activates through the desktop.
struct ForeignWindow {
    std::uint64_t id = 0;  // the desktop's own name for it
    RECT rect {};  // screen coordinates
    bool fullScreen = false;
    bool above = false;
    std::string title;
};
// The handle standing for `window` (made on first use, brought up to date on each call).
HWND ForeignWindowHandle(const ForeignWindow& window);
// The desktop's id of a handle made by ForeignWindowHandle (0: not such a handle).
std::uint64_t ForeignWindowId(HWND hwnd);

// Runs `task` on the thread of `hwnd` when that thread next retrieves messages; false when the
// window is gone. A backend's event thread hands what the desktop changed to window threads so.
bool PostWindowTask(HWND hwnd, std::function<void()> task);

// Installs the backend (null: headless again). Windows existing at the time are announced
// with kChangeCreated.
void SetDesktopBackend(std::shared_ptr<DesktopBackend> backend);
std::shared_ptr<DesktopBackend> GetDesktopBackend();

// A top-level window as the backend needs it, read under the layer's lock.
struct TopLevelState {
    RECT rect {};  // screen coordinates
    DWORD style = 0;
    DWORD exStyle = 0;
    bool visible = false;  // shown and not minimised
    bool minimized = false;
    std::string className;
    bool popupMenu = false;  // a "#32768" menu window
    bool hasRegion = false;
    std::vector<RECT> region;  // window coordinates, when hasRegion
    BYTE layeredAlpha = 255;
    COLORREF layeredKey = 0;
    DWORD layeredFlags = 0;  // LWA_COLORKEY 1, LWA_ALPHA 2
    std::string text;
    HWND owner = nullptr;
    HWND above = nullptr;  // the next top-level window above it in z-order (null: topmost)
    HICON icon = nullptr;
};
bool GetTopLevelState(HWND topLevel, TopLevelState* out);

// The backing store of a top-level window at its current size (null for a window without one).
std::shared_ptr<Surface> CurrentWindowStore(HWND topLevel);

// Ends every thread's message loop: each queue gets WM_QUIT with `exitCode` (the desktop is gone).
void QuitAllMessageLoops(int exitCode);

}  // namespace ui
