// The taskbar as SHAppBarMessage reports it: deduced from the work area the desktop announces
// (SPI_GETWORKAREA), on the screen edge the work area leaves the most room at.
#pragma once

#include "platform/ui/ui.h"

struct APPBARDATA {
    DWORD cbSize;
    HWND hWnd;
    UINT uCallbackMessage;
    UINT uEdge;
    RECT rc;
    LPARAM lParam;
};

constexpr DWORD ABM_GETSTATE = 0x04;
constexpr DWORD ABM_GETTASKBARPOS = 0x05;
constexpr DWORD ABM_GETAUTOHIDEBAR = 0x07;
constexpr UINT ABE_LEFT = 0;
constexpr UINT ABE_TOP = 1;
constexpr UINT ABE_RIGHT = 2;
constexpr UINT ABE_BOTTOM = 3;
constexpr UINT_PTR ABS_AUTOHIDE = 0x1;
constexpr UINT_PTR ABS_ALWAYSONTOP = 0x2;

// ABM_GETTASKBARPOS fills uEdge and rc (screen coordinates) and returns TRUE; with no panel
// (the work area is the whole screen) the taskbar is an empty strip below the screen's bottom
// edge, as an auto-hidden one is. ABM_GETSTATE answers ABS_ALWAYSONTOP, or ABS_AUTOHIDE with no
// panel. ABM_GETAUTOHIDEBAR answers, for the edge in uEdge, the tray manager's window (the
// desktop window when there is none) when that edge holds the auto-hidden strip, else null.
// Other messages, and a data block smaller than APPBARDATA, answer 0.
UINT_PTR SHAppBarMessage(DWORD message, APPBARDATA* data);
