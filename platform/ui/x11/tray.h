// Notification-area icons on an X desktop: the freedesktop system-tray protocol. Each icon is a
// small X window of its own, docked with the tray manager (the owner of _NET_SYSTEM_TRAY_Sn)
// and embedded by it through XEmbed; the icon is drawn by the windowing layer and the mouse on
// it becomes the icon's notify message. A new manager (its MANAGER announcement) counts as a
// restarted tray: the icons are dropped and "TaskbarCreated" tells the programs to add them
// again, unless every icon already asked that very manager (the announcement came late). Balloons are small popups of the windowing layer; a click on one sends
// NIN_BALLOONUSERCLICK.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/shell/tray.h"
#include "platform/ui/x11/display.h"

namespace ui::x11 {

class XEmbedTray : public Platform::Shell::TrayHost {
public:
    explicit XEmbedTray(std::shared_ptr<Display> display);
    ~XEmbedTray() override;
    XEmbedTray(const XEmbedTray&) = delete;
    XEmbedTray& operator=(const XEmbedTray&) = delete;

    bool Add(const Platform::Shell::TrayIcon& icon) override;
    bool Modify(const Platform::Shell::TrayIcon& icon) override;
    bool Remove(HWND hwnd, UINT id) override;

    // The X window that shows an icon (XCB_NONE: none).
    xcb_window_t IconWindow(HWND hwnd, UINT id);
    // The balloon popup an icon shows (null: none).
    HWND Balloon(HWND hwnd, UINT id);

private:
    struct Icon {
        HWND hwnd = nullptr;
        UINT id = 0;
        UINT callback = 0;
        HICON picture = nullptr;  // our own copy
        bool hidden = false;
        xcb_window_t window = XCB_NONE;
        xcb_window_t manager = XCB_NONE;  // the one it asked to dock with, while that window lives
        std::uint16_t width = 22, height = 22;
        unsigned balloonSerial = 0;
        HWND balloon = nullptr;
        xcb_timestamp_t lastPress = 0;
        std::uint8_t lastButton = 0;
    };

    bool OnEvent(const xcb_generic_event_t* event);
    void Dock(Icon& icon);
    void Draw(const Icon& icon);
    void ShowBalloon(Icon& icon, const Platform::Shell::TrayIcon& from);
    void DropWindow(Icon& icon);
    Icon* FindLocked(HWND hwnd, UINT id);
    Icon* FindWindowLocked(xcb_window_t window);
    xcb_window_t Manager();

    std::shared_ptr<Display> display_;
    xcb_atom_t selection_, opcode_, manager_, xembed_, xembedInfo_;
    xcb_gcontext_t gc_ = 0;
    int filter_ = 0;
    std::mutex mutex_;
    std::vector<Icon> icons_;
};

// Puts the display's system tray behind Shell_NotifyIcon; null puts the recording host back.
void UseDesktopTray(std::shared_ptr<Display> display);

}  // namespace ui::x11
