// The X11 desktop: each top-level window of the layer shown as an X window (popups and menus
// override-redirect), drawn pixels sent up through MIT-SHM or PutImage, window regions as
// shapes, layered windows through a 32-bit ARGB visual, the server's pointer and keys as the
// layer's input, and files dropped by XDND as WM_DROPFILES blocks.
#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <string>

#include "platform/ui/types.h"
#include "platform/ui/x11/display.h"

namespace ui::x11 {

// Shows the layer on `display` from now on (it becomes Display::Current()). The screen size and
// work area follow the server's. False with a message when a desktop is already running.
bool StartDesktop(std::shared_ptr<Display> display, std::string* error = nullptr);
// Connects to $DISPLAY and starts the desktop when it is set; the layer stays headless (and
// this returns false without an error) when it is not. False with a message when the display
// is set but cannot be used.
bool StartDesktopFromEnvironment(std::string* error = nullptr);
// Takes the windows off the server and makes the layer headless again.
void StopDesktop();

// Why the desktop ended ("" while it runs or never ran). When the server goes away every
// message loop gets WM_QUIT with exit code 1 and this says why.
std::string DesktopError();

// Waits until the server has handled everything the desktop sent (windows, shapes, pixels).
void SyncDesktop();

// The X window showing a top-level window (XCB_NONE when there is none).
xcb_window_t XWindowOf(HWND topLevel);

// How the desktop sends pixels up (for tests and benchmarks).
struct DesktopFeatures {
    bool sharedMemory = false;  // MIT-SHM
    bool argbVisual = false;  // a 32-bit TrueColor visual for layered windows
    bool shape = false;
};
DesktopFeatures CurrentDesktopFeatures();

}  // namespace ui::x11
