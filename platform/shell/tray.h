// Notification-area icons with the calling conventions of Shell_NotifyIcon. Icons go to the
// tray host of the desktop: headless, a recording host that tests inspect and drive. Mouse
// events on an icon arrive as the icon's notify message (wParam: the icon id, lParam: the mouse
// message); a click on a balloon as NIN_BALLOONUSERCLICK. When a tray host (re)starts, every
// top-level window gets the registered "TaskbarCreated" message and adds its icons again.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/ui.h"

constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;
constexpr DWORD NIM_SETFOCUS = 3;
constexpr DWORD NIM_SETVERSION = 4;
constexpr UINT NIF_MESSAGE = 0x01;
constexpr UINT NIF_ICON = 0x02;
constexpr UINT NIF_TIP = 0x04;
constexpr UINT NIF_STATE = 0x08;
constexpr UINT NIF_INFO = 0x10;
constexpr DWORD NIIF_NONE = 0;
constexpr DWORD NIIF_INFO = 1;
constexpr DWORD NIIF_WARNING = 2;
constexpr DWORD NIIF_ERROR = 3;
constexpr DWORD NIS_HIDDEN = 1;
constexpr UINT NIN_BALLOONSHOW = WM_USER + 2;
constexpr UINT NIN_BALLOONHIDE = WM_USER + 3;
constexpr UINT NIN_BALLOONTIMEOUT = WM_USER + 4;
constexpr UINT NIN_BALLOONUSERCLICK = WM_USER + 5;

struct NOTIFYICONDATA {
    DWORD cbSize = sizeof(NOTIFYICONDATA);
    HWND hWnd = nullptr;
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    HICON hIcon = nullptr;
    char szTip[128] = {};
    DWORD dwState = 0;
    DWORD dwStateMask = 0;
    char szInfo[256] = {};
    UINT uTimeout = 0;  // also uVersion
    char szInfoTitle[64] = {};
    DWORD dwInfoFlags = 0;
};
using PNOTIFYICONDATA = NOTIFYICONDATA*;

BOOL Shell_NotifyIcon(DWORD message, PNOTIFYICONDATA data);

namespace Platform::Shell {

// What the tray shows of one icon.
struct TrayIcon {
    HWND hwnd = nullptr;
    UINT id = 0;
    UINT callback = 0;
    HICON icon = nullptr;  // a copy owned by the tray
    std::string tip;
    bool hidden = false;
    std::string balloonTitle, balloonText;
    DWORD balloonFlags = 0;
    unsigned balloonSerial = 0;  // counts the balloons asked for, so a host shows each once
};

// A tray host: the headless recording host, or the desktop backend's.
class TrayHost {
public:
    virtual ~TrayHost() = default;
    virtual bool Add(const TrayIcon& icon) = 0;
    virtual bool Modify(const TrayIcon& icon) = 0;
    virtual bool Remove(HWND hwnd, UINT id) = 0;
};
// Puts a host in place (null: the recording host); the icons of the previous host are dropped
// and "TaskbarCreated" is broadcast so that programs add theirs again.
void SetTrayHost(TrayHost* host);
// The host's word that the desktop's tray restarted: the icons are dropped and
// "TaskbarCreated" is broadcast.
void TrayHostRestarted();

namespace testing {

// The headless tray: the icons as the programs left them, and input to them.
std::vector<TrayIcon> TrayIcons();
// Posts the icon's notify message with `mouse` (WM_LBUTTONDBLCLK, WM_RBUTTONUP, ...).
bool ClickTrayIcon(HWND hwnd, UINT id, UINT mouse);
// Posts NIN_BALLOONUSERCLICK for the icon's balloon; false when it shows none.
bool ClickBalloon(HWND hwnd, UINT id);
// Drops every icon and broadcasts "TaskbarCreated", as a restarted tray host does.
void RestartTray();

}  // namespace testing
}  // namespace Platform::Shell
