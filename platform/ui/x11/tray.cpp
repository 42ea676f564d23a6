// The system tray over XEmbed: icon windows docked with the tray manager, drawn by the
// windowing layer, and their mouse events; balloons as popups of the windowing layer.
#include "platform/ui/x11/tray.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui/gdi.h"
#include "platform/ui/x11/reply.h"

namespace ui::x11 {

namespace {

constexpr std::uint32_t kRequestDock = 0;  // SYSTEM_TRAY_REQUEST_DOCK
constexpr std::uint32_t kEmbeddedNotify = 0;  // XEMBED_EMBEDDED_NOTIFY
constexpr std::uint32_t kXEmbedMapped = 1;  // XEMBED_MAPPED in _XEMBED_INFO
constexpr const char* kBalloonClass = "KorvelAVTrayBalloon";

// What a balloon popup needs to answer its click.
struct BalloonData {
    HWND owner;
    UINT callback;
    UINT id;
    std::string title, text;
};

LRESULT BalloonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* data = reinterpret_cast<BalloonData*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, GetSysColorBrush(COLOR_INFOBK));
        if (data) {
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
            InflateRect(&r, -6, -4);
            DrawText(dc, data->title.c_str(), static_cast<int>(data->title.size()), &r, DT_SINGLELINE | DT_NOPREFIX);
            r.top += 16;
            DrawText(dc, data->text.c_str(), static_cast<int>(data->text.size()), &r, DT_WORDBREAK | DT_NOPREFIX);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_LBUTTONUP:
        if (data)
            PostMessage(data->owner, data->callback, data->id, static_cast<LPARAM>(NIN_BALLOONUSERCLICK));
        DestroyWindow(hwnd);
        return 0;
    case WM_NCDESTROY:
        delete data;
        SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
        return DefWindowProc(hwnd, msg, wParam, lParam);
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

void RegisterBalloonClass()
{
    static const bool registered = [] {
        WNDCLASSEX wc;
        wc.lpfnWndProc = BalloonProc;
        wc.lpszClassName = kBalloonClass;
        wc.hbrBackground = GetSysColorBrush(COLOR_INFOBK);
        return RegisterClassEx(&wc) != 0;
    }();
    (void)registered;
}

}  // namespace

XEmbedTray::XEmbedTray(std::shared_ptr<Display> display) : display_(std::move(display))
{
    const std::string tray = "_NET_SYSTEM_TRAY_S" + std::to_string(display_->ScreenNumber());
    const auto atoms = display_->Atoms({tray, "_NET_SYSTEM_TRAY_OPCODE", "MANAGER", "_XEMBED", "_XEMBED_INFO"});
    selection_ = atoms[0];
    opcode_ = atoms[1];
    manager_ = atoms[2];
    xembed_ = atoms[3];
    xembedInfo_ = atoms[4];
    xcb_connection_t* c = display_->Connection();
    gc_ = xcb_generate_id(c);
    xcb_create_gc(c, gc_, display_->Root(), 0, nullptr);
    // A new manager announces itself to the root window's structure listeners; what else the
    // process listens to there is kept.
    Reply<xcb_get_window_attributes_reply_t> attributes {
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, display_->Root()), nullptr)};
    const std::uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, display_->Root(), XCB_CW_EVENT_MASK, &mask);
    display_->Flush();
    filter_ = display_->AddEventFilter([this](const xcb_generic_event_t* e) { return OnEvent(e); });
}

XEmbedTray::~XEmbedTray()
{
    display_->RemoveEventFilter(filter_);
    std::lock_guard lock(mutex_);
    for (Icon& icon : icons_)
        DropWindow(icon);
    icons_.clear();
    if (!display_->Lost()) {
        xcb_free_gc(display_->Connection(), gc_);
        display_->Flush();
    }
}

xcb_window_t XEmbedTray::Manager()
{
    xcb_connection_t* c = display_->Connection();
    Reply<xcb_get_selection_owner_reply_t> owner {
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr)};
    return owner ? owner->owner : static_cast<xcb_window_t>(XCB_NONE);
}

XEmbedTray::Icon* XEmbedTray::FindLocked(HWND hwnd, UINT id)
{
    for (Icon& i : icons_)
        if (i.hwnd == hwnd && i.id == id)
            return &i;
    return nullptr;
}

XEmbedTray::Icon* XEmbedTray::FindWindowLocked(xcb_window_t window)
{
    for (Icon& i : icons_)
        if (i.window == window)
            return &i;
    return nullptr;
}

bool XEmbedTray::Add(const Platform::Shell::TrayIcon& from)
{
    std::lock_guard lock(mutex_);
    if (FindLocked(from.hwnd, from.id))
        return false;
    Icon icon;
    icon.hwnd = from.hwnd;
    icon.id = from.id;
    icon.callback = from.callback;
    icon.picture = from.icon ? CopyIcon(from.icon) : nullptr;
    icon.hidden = from.hidden;
    xcb_connection_t* c = display_->Connection();
    const xcb_screen_t* screen = display_->Screen();
    icon.window = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->black_pixel,
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE
            | XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, screen->root_depth, icon.window, screen->root, 0, 0, icon.width, icon.height, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const std::uint32_t info[] = {0, icon.hidden ? 0 : kXEmbedMapped};  // XEmbed version 0
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, icon.window, xembedInfo_, xembedInfo_, 32, 2, info);
    if (!from.tip.empty())
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, icon.window, display_->Atom("_NET_WM_NAME"),
            display_->Atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(from.tip.size()), from.tip.data());
    icons_.push_back(icon);
    Dock(icons_.back());
    ShowBalloon(icons_.back(), from);
    return true;
}

void XEmbedTray::Dock(Icon& icon)
{
    if (icon.hidden)
        return;
    const xcb_window_t manager = Manager();
    if (manager == XCB_NONE)
        return;  // docked when a manager announces itself (the programs add their icons again)
    xcb_client_message_event_t m {};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = manager;
    m.type = opcode_;
    m.data.data32[0] = XCB_CURRENT_TIME;
    m.data.data32[1] = kRequestDock;
    m.data.data32[2] = icon.window;
    xcb_connection_t* c = display_->Connection();
    // The manager window's end reaches us as a DestroyNotify, always before the announcement of
    // a next manager, even one whose window has the same id.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, manager, XCB_CW_EVENT_MASK, &mask);
    xcb_send_event(c, 0, manager, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    display_->Flush();
    icon.manager = manager;
}

bool XEmbedTray::Modify(const Platform::Shell::TrayIcon& from)
{
    std::lock_guard lock(mutex_);
    Icon* icon = FindLocked(from.hwnd, from.id);
    if (!icon)
        return false;
    icon->callback = from.callback;
    if (from.icon != nullptr || icon->picture != nullptr) {
        if (icon->picture)
            DestroyIcon(icon->picture);
        icon->picture = from.icon ? CopyIcon(from.icon) : nullptr;
    }
    xcb_connection_t* c = display_->Connection();
    if (from.hidden != icon->hidden) {
        icon->hidden = from.hidden;
        const std::uint32_t info[] = {0, icon->hidden ? 0 : kXEmbedMapped};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, icon->window, xembedInfo_, xembedInfo_, 32, 2, info);
        if (icon->hidden)
            xcb_unmap_window(c, icon->window);
        else
            Dock(*icon);
    }
    Draw(*icon);
    ShowBalloon(*icon, from);
    display_->Flush();
    return true;
}

bool XEmbedTray::Remove(HWND hwnd, UINT id)
{
    std::lock_guard lock(mutex_);
    for (auto it = icons_.begin(); it != icons_.end(); ++it)
        if (it->hwnd == hwnd && it->id == id) {
            DropWindow(*it);
            icons_.erase(it);
            display_->Flush();
            return true;
        }
    return false;
}

void XEmbedTray::DropWindow(Icon& icon)
{
    if (!display_->Lost() && icon.window != XCB_NONE)
        xcb_destroy_window(display_->Connection(), icon.window);
    icon.window = XCB_NONE;
    if (icon.picture)
        DestroyIcon(icon.picture);
    icon.picture = nullptr;
    // The balloon belongs to the program's thread: it closes itself there.
    if (icon.balloon && IsWindow(icon.balloon))
        PostMessage(icon.balloon, WM_CLOSE, 0, 0);
    icon.balloon = nullptr;
}

xcb_window_t XEmbedTray::IconWindow(HWND hwnd, UINT id)
{
    std::lock_guard lock(mutex_);
    Icon* icon = FindLocked(hwnd, id);
    return icon ? icon->window : static_cast<xcb_window_t>(XCB_NONE);
}

HWND XEmbedTray::Balloon(HWND hwnd, UINT id)
{
    std::lock_guard lock(mutex_);
    Icon* icon = FindLocked(hwnd, id);
    return icon && IsWindow(icon->balloon) ? icon->balloon : nullptr;
}

void XEmbedTray::Draw(const Icon& icon)
{
    const xcb_screen_t* screen = display_->Screen();
    if (icon.window == XCB_NONE || icon.hidden || (screen->root_depth != 24 && screen->root_depth != 32))
        return;
    BITMAPINFO bi {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = icon.width;
    bi.bmiHeader.biHeight = -static_cast<LONG>(icon.height);  // top-down, as X rows go
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        DeleteDC(dc);
        return;
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all {0, 0, icon.width, icon.height};
    FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    if (icon.picture)
        DrawIconEx(dc, 0, 0, icon.picture, icon.width, icon.height, 0, nullptr, DI_NORMAL);
    // 32-bit BGRX rows are the Z format of a 24- or 32-bit X visual.
    const std::uint32_t bytes = static_cast<std::uint32_t>(icon.width) * icon.height * 4;
    xcb_put_image(display_->Connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, icon.window, gc_, icon.width, icon.height, 0, 0, 0,
        screen->root_depth, bytes, static_cast<const std::uint8_t*>(bits));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    display_->Flush();
}

void XEmbedTray::ShowBalloon(Icon& icon, const Platform::Shell::TrayIcon& from)
{
    if (from.balloonSerial == icon.balloonSerial)
        return;
    icon.balloonSerial = from.balloonSerial;
    if (icon.balloon && IsWindow(icon.balloon))
        DestroyWindow(icon.balloon);
    icon.balloon = nullptr;
    if (from.balloonText.empty())
        return;
    RegisterBalloonClass();
    // Beside the icon: below it in the upper half of the screen, above it in the lower half.
    const int width = 260, height = 64;
    int x = GetSystemMetrics(SM_CXSCREEN) - width, y = GetSystemMetrics(SM_CYSCREEN) - height;
    xcb_connection_t* c = display_->Connection();
    Reply<xcb_translate_coordinates_reply_t> at {
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, icon.window, display_->Root(), 0, 0), nullptr)};
    if (at && Manager() != XCB_NONE) {
        x = std::clamp<int>(at->dst_x - width / 2, 0, std::max(0, GetSystemMetrics(SM_CXSCREEN) - width));
        y = at->dst_y < GetSystemMetrics(SM_CYSCREEN) / 2 ? at->dst_y + icon.height : at->dst_y - height;
    }
    auto* data = new BalloonData {icon.hwnd, icon.callback, icon.id, from.balloonTitle, from.balloonText};
    HWND balloon = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kBalloonClass, from.balloonTitle.c_str(),
        WS_POPUP | WS_BORDER, x, y, width, height, nullptr, nullptr, nullptr, nullptr);
    if (!balloon) {
        delete data;
        return;
    }
    SetWindowLongPtr(balloon, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
    ShowWindow(balloon, SW_SHOWNOACTIVATE);
    icon.balloon = balloon;
    if (icon.callback)
        PostMessage(icon.hwnd, icon.callback, icon.id, static_cast<LPARAM>(NIN_BALLOONSHOW));
}

bool XEmbedTray::OnEvent(const xcb_generic_event_t* event)
{
    const int type = event->response_type & 0x7F;
    if (type == XCB_CLIENT_MESSAGE) {
        const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (m->type == manager_ && m->format == 32 && m->data.data32[1] == selection_) {
            // A new tray manager: the old docks are gone with the old one. Icons that asked this
            // very manager to dock (its announcement came late) stay, embedded already or with
            // their request on its way: dropping them would dock each icon twice.
            {
                std::lock_guard lock(mutex_);
                const xcb_window_t now = m->data.data32[2];
                if (!icons_.empty() && std::all_of(icons_.begin(), icons_.end(), [&](const Icon& i) {
                        return i.hidden || (now != XCB_NONE && i.manager == now);
                    }))
                    return false;
                for (Icon& icon : icons_)
                    DropWindow(icon);
                icons_.clear();
                display_->Flush();
            }
            Platform::Shell::TrayHostRestarted();
            return false;  // other listeners of the root may want it too
        }
        if (m->type == xembed_ && m->format == 32 && m->data.data32[1] == kEmbeddedNotify) {
            std::lock_guard lock(mutex_);
            Icon* icon = FindWindowLocked(m->window);
            if (!icon)
                return false;
            if (!icon->hidden)
                xcb_map_window(display_->Connection(), icon->window);
            Draw(*icon);
            return true;
        }
        return false;
    }
    std::lock_guard lock(mutex_);
    switch (type) {
    case XCB_EXPOSE: {
        const auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
        Icon* icon = FindWindowLocked(e->window);
        if (!icon)
            return false;
        if (e->count == 0)
            Draw(*icon);
        return true;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        Icon* icon = FindWindowLocked(e->window);
        if (!icon)
            return false;
        // The manager sizes the icon; a size of nothing or of a poster is not drawn at.
        icon->width = std::clamp<std::uint16_t>(e->width, 1, 256);
        icon->height = std::clamp<std::uint16_t>(e->height, 1, 256);
        Draw(*icon);
        return true;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
    case XCB_MOTION_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(event);  // same layout for all three
        Icon* icon = FindWindowLocked(e->event);
        if (!icon)
            return false;
        UINT mouse = 0;
        if (type == XCB_MOTION_NOTIFY) {
            mouse = WM_MOUSEMOVE;
        } else if (e->detail >= 1 && e->detail <= 3) {
            static constexpr UINT downs[] = {WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
            static constexpr UINT ups[] = {WM_LBUTTONUP, WM_MBUTTONUP, WM_RBUTTONUP};
            static constexpr UINT doubles[] = {WM_LBUTTONDBLCLK, WM_MBUTTONDBLCLK, WM_RBUTTONDBLCLK};
            const int b = e->detail - 1;
            if (type == XCB_BUTTON_RELEASE) {
                mouse = ups[b];
            } else if (icon->lastButton == e->detail && e->time - icon->lastPress <= GetDoubleClickTime()) {
                mouse = doubles[b];
                icon->lastButton = 0;
            } else {
                mouse = downs[b];
                icon->lastButton = e->detail;
                icon->lastPress = e->time;
            }
        }
        if (mouse && icon->callback && !icon->hidden)
            PostMessage(icon->hwnd, icon->callback, icon->id, static_cast<LPARAM>(mouse));
        return true;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        bool ours = FindWindowLocked(e->window) != nullptr;
        // A manager that ended took the dock requests it had not answered with it.
        for (Icon& icon : icons_)
            if (icon.manager == e->window) {
                icon.manager = XCB_NONE;
                ours = true;
            }
        return ours;
    }
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_REPARENT_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        return FindWindowLocked(e->window) != nullptr;
    }
    default:
        return false;
    }
}

void UseDesktopTray(std::shared_ptr<Display> display)
{
    static std::unique_ptr<XEmbedTray> current;
    std::unique_ptr<XEmbedTray> next = display ? std::make_unique<XEmbedTray>(display) : nullptr;
    Platform::Shell::SetTrayHost(next.get());
    current = std::move(next);
}

}  // namespace ui::x11
