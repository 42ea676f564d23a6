#include "platform/shell/appbar.h"

namespace {

// The panel's edge and strip; false when the work area is the whole screen.
bool Taskbar(UINT* edge, RECT* strip)
{
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    RECT work {0, 0, cx, cy};
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    const LONG room[4] = {work.left, work.top, cx - work.right, cy - work.bottom};  // ABE_ order
    UINT best = ABE_BOTTOM;
    for (UINT e = 0; e < 4; ++e)
        if (room[e] > room[best])
            best = e;
    *edge = best;
    switch (best) {
    case ABE_LEFT:
        *strip = RECT {0, 0, work.left, cy};
        break;
    case ABE_TOP:
        *strip = RECT {0, 0, cx, work.top};
        break;
    case ABE_RIGHT:
        *strip = RECT {work.right, 0, cx, cy};
        break;
    default:
        *strip = RECT {0, work.bottom, cx, cy};
        break;
    }
    return room[best] > 0;
}

}  // namespace

UINT_PTR SHAppBarMessage(DWORD message, APPBARDATA* data)
{
    if (!data || data->cbSize < sizeof(APPBARDATA))
        return 0;
    UINT edge;
    RECT strip;
    const bool panel = Taskbar(&edge, &strip);
    switch (message) {
    case ABM_GETTASKBARPOS:
        data->uEdge = edge;
        data->rc = strip;
        return TRUE;
    case ABM_GETSTATE:
        return panel ? ABS_ALWAYSONTOP : ABS_AUTOHIDE;
    case ABM_GETAUTOHIDEBAR: {
        if (panel || data->uEdge != edge)
            return 0;
        HWND tray = FindWindow("Shell_traywnd", nullptr);
        return reinterpret_cast<UINT_PTR>(tray ? tray : GetDesktopWindow());
    }
    default:
        return 0;
    }
}
