// The desktop a program starts with: the X11 desktop with its CLIPBOARD selection and system tray
// when $DISPLAY names a server, the headless layer otherwise.
#pragma once

#include <string>

namespace ui::x11 {

// True when the X11 desktop runs; false without an error when $DISPLAY is not set (headless),
// false with a message when it is set but cannot be used.
bool StartDesktopSession(std::string* error = nullptr);
// Puts the clipboard and the tray back in the process and makes the layer headless again.
void StopDesktopSession();

}  // namespace ui::x11
