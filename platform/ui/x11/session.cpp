#include "platform/ui/x11/session.h"

#include "platform/ui/x11/clipboard.h"
#include "platform/ui/x11/desktop.h"
#include "platform/ui/x11/display.h"
#include "platform/ui/x11/tray.h"

namespace ui::x11 {

bool StartDesktopSession(std::string* error)
{
    if (!StartDesktopFromEnvironment(error))
        return false;
    const std::shared_ptr<Display> display = Display::Current();
    UseDesktopClipboard(display);
    UseDesktopTray(display);
    return true;
}

void StopDesktopSession()
{
    UseDesktopTray(nullptr);
    UseDesktopClipboard(nullptr);
    StopDesktop();
}

}  // namespace ui::x11
