#include "platform/ui/x11/desktop.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/render.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
// xcb's XKB header names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <strings.h>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/shell/drop.h"
#include "platform/ui/backend.h"
#include "platform/ui/dc.h"
#include "platform/ui/icon_internal.h"
#include "platform/ui/driver.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11/keys.h"
#include "platform/ui/x11/urilist.h"

namespace ui::x11 {
namespace {

constexpr DWORD kLwaColorKey = 0x1;
constexpr DWORD kLwaAlpha = 0x2;
constexpr int kXdndVersion = 5;
// The most a drop's file list may hold; a larger one is refused, not cut.
constexpr std::uint32_t kMaxDropBytes = 4u << 20;
constexpr std::uint32_t kMaxDragTypes = 1024;

// A backing store in a shared-memory segment the server reads from directly.
struct ShmStore {
    std::shared_ptr<xcb_connection_t> connection;  // the one that attached it
    xcb_shm_seg_t segment = 0;
    void* address = nullptr;
    ~ShmStore()
    {
        xcb_shm_detach(connection.get(), segment);
        xcb_flush(connection.get());
        ::shmdt(address);
    }
};

struct XWin {
    xcb_window_t id = XCB_NONE;
    bool argb = false;
    bool overrideRedirect = false;
    bool notification = false;  // a tool popup that takes the focus only when clicked
    bool mapped = false;
    bool iconic = false;  // handed to the window manager as minimised
    bool menu = false;  // a popup menu, which holds the pointer while it is up
    // The net states last told the window manager (_NET_WM_STATE_ABOVE, _SKIP_TASKBAR).
    bool above = false;
    bool skipTaskbar = false;
    // Where the server has the window, and the places asked of it that it has not reported
    // yet, so a report of the window manager's own move can be told from an answer to ours.
    RECT serverRect {};
    std::deque<RECT> requested;
    bool framed = false;  // a child of a window manager's frame rather than of the root
    bool keyShape = false;  // the bounding shape follows the colour key
    xcb_colormap_t colormap = XCB_NONE;
};

struct Drag {
    xcb_window_t source = XCB_NONE;
    xcb_window_t window = XCB_NONE;  // ours, the one the source talks to
    int version = 0;
    bool uriList = false;
    HWND target = nullptr;  // the window that takes the files
    POINT point {};
    bool accepted = false;
    bool dropping = false;
};

enum AtomId {
    kWmProtocols,
    kWmDeleteWindow,
    kNetWmName,
    kUtf8String,
    kNetWmWindowType,
    kTypeNormal,
    kTypeDialog,
    kTypePopupMenu,
    kTypeUtility,
    kNetWmWindowOpacity,
    kNetWorkarea,
    kMotifWmHints,
    kNetWmPid,
    kNetWmIcon,
    kXdndAware,
    kXdndEnter,
    kXdndPosition,
    kXdndStatus,
    kXdndLeave,
    kXdndDrop,
    kXdndFinished,
    kXdndSelection,
    kXdndTypeList,
    kXdndActionCopy,
    kUriList,
    kDropProperty,
    kWmTakeFocus,
    kWmChangeState,
    kWmState,
    kNetActiveWindow,
    kNetWmState,
    kNetWmStateAbove,
    kNetWmStateSkipTaskbar,
    kNetWmStateSkipPager,
    kNetWmStateFullscreen,
    kTypeNotification,
    kNetWmMoveResize,
    kNetSupportingWmCheck,
    kAtomCount
};

// Windows that come and go with the pointer or a menu and never take the focus: menus, tooltips,
// drop lists, the date picker's calendar, balloons and the scroll bar's tracker.
bool IsTransientPopup(const TopLevelState& s)
{
    if (s.popupMenu)
        return true;
    static const char* const classes[]
        = {"tooltips_class32", "ComboLBox", "SysMonthCal32", "KorvelAVTrayBalloon", "#ScrollTracker"};
    for (const char* c : classes)
        if (::strcasecmp(s.className.c_str(), c) == 0)
            return true;
    return false;
}

class Desktop : public DesktopBackend, public std::enable_shared_from_this<Desktop> {
public:
    explicit Desktop(std::shared_ptr<Display> display) : display_(std::move(display)), c_(display_->Connection()) { }
    ~Desktop() override;

    bool Init(std::string* error);
    void Stop();

    void WindowChanged(HWND hwnd, unsigned changes) override;
    void WindowDestroyed(HWND hwnd) override;
    void Damaged(HWND hwnd, const RECT& area) override;
    void Idle() override;
    void CursorChanged(HCURSOR cursor) override;
    void Activated(HWND hwnd) override;
    std::shared_ptr<Surface> MakeStore(HWND hwnd, int width, int height) override;
    bool BeginMoveSize(HWND hwnd, WPARAM command, POINT screen) override;
    bool ForeignForeground(ForeignWindow* out) override;
    bool ForeignTaskbar(ForeignWindow* out) override;
    bool ActivateForeign(std::uint64_t id) override;

    xcb_window_t XWindowOf(HWND hwnd);
    void Sync();
    void FlushShared()
    {
        sharedSent_ = true;
        display_->Flush();
    }
    DesktopFeatures Features() const { return {shm_, argbVisual_ != 0, shape_}; }

private:
    bool OnEvent(const xcb_generic_event_t* event);
    HWND WindowOfX(xcb_window_t id);
    // Sends the area up; `flush` sends it at once, else it waits for Idle or Sync.
    void Present(HWND hwnd, RECT area, bool flush);
    void PutPixels(const XWin& w, const Surface& store, const RECT& area, const TopLevelState& s);
    void ApplyShape(const XWin& w, const TopLevelState& s, const Surface* store);
    void CreateXWindow(HWND hwnd, const TopLevelState& s, XWin* w);
    void SetProperties(const XWin& w, const TopLevelState& s, unsigned changes);
    void ReadWorkArea();
    void ReadWindowManager();
    // Another program's window as the layer shows it; false when it is gone or one of ours.
    bool ReadForeign(xcb_window_t id, ForeignWindow* out);
    void SendToRoot(xcb_window_t window, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1 = 0, std::uint32_t d2 = 0,
        std::uint32_t d3 = 0, std::uint32_t d4 = 0);
    void UpdateNetState(XWin& w, const TopLevelState& s);
    void OnFocus(const xcb_focus_in_event_t* e, bool in);
    void OnConfigure(const xcb_configure_notify_event_t* e);
    void OnWmState(xcb_window_t id);
    void NoteTime(xcb_timestamp_t t)
    {
        if (t != XCB_CURRENT_TIME)
            lastTime_ = t;
    }
    void OnClientMessage(const xcb_client_message_event_t* e);
    void OnSelectionNotify(const xcb_selection_notify_event_t* e);
    void SendToSource(xcb_atom_t type, std::uint32_t d1, std::uint32_t d4);
    void FinishDrop(bool accepted);
    xcb_cursor_t CursorFor(HCURSOR cursor);
    // The program's own cursor as an ARGB cursor of RENDER (XCB_NONE when it cannot be made).
    xcb_cursor_t ImageCursor(HCURSOR cursor);
    // Reads the keyboard map again (after a map change or a new keyboard).
    void ReadKeymap();
    // Under a window manager only transient popups bypass it; without one every popup without a
    // full caption does, as the layer places it itself.
    bool OverrideRedirect(const TopLevelState& s) const
    {
        if (IsTransientPopup(s))
            return true;
        return !wm_ && (s.style & WS_POPUP) && (s.style & WS_CAPTION) != WS_CAPTION;
    }

    std::shared_ptr<Display> display_;
    xcb_connection_t* c_;
    // Pixels go up over a connection of their own that no event thread reads, so waiting for
    // the server to have drawn them is a plain round trip.
    std::shared_ptr<xcb_connection_t> presenter_;
    xcb_connection_t* p_ = nullptr;
    xcb_atom_t atoms_[kAtomCount] = {};
    bool shm_ = false;
    bool shape_ = false;
    xcb_visualid_t argbVisual_ = 0;
    xcb_gcontext_t gc_ = XCB_NONE;
    xcb_gcontext_t argbGc_ = XCB_NONE;
    xcb_pixmap_t argbPixmap_ = XCB_NONE;
    std::uint32_t maxRequestBytes_ = 0;
    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    int filterId_ = 0;
    int lostId_ = 0;
    std::string hostname_;
    std::atomic<bool> wm_ {false};  // a window manager runs (_NET_SUPPORTING_WM_CHECK)
    std::atomic<xcb_timestamp_t> lastTime_ {XCB_CURRENT_TIME};  // of the last input event
    xcb_atom_t trayAtom_ = XCB_NONE;  // _NET_SYSTEM_TRAY_Sn, owned by the taskbar's tray
    xcb_window_t focusX_ = XCB_NONE;  // our X window with the server's focus (under mutex_)
    bool pointerGrabbed_ = false;  // by an open menu (under mutex_)

    std::atomic<bool> sharedSent_ {false};
    std::atomic<bool> presentsPending_ {
        false};  // pixels written but not yet flushed  // requests on the shared connection since the last Sync
    std::mutex mutex_;  // taken after the layer's lock, never held while calling the layer
    std::map<HWND, XWin> windows_;
    std::unordered_map<xcb_window_t, HWND> byX_;
    std::map<const void*, const ShmStore*> stores_;  // by the `keep` of the surfaces made here
    xcb_font_t cursorFont_ = XCB_NONE;
    std::map<int, xcb_cursor_t> cursors_;
    xcb_cursor_t cursor_ = XCB_NONE;
    std::vector<std::pair<HCURSOR, int>> standardCursors_;
    std::map<HCURSOR, xcb_cursor_t> imageCursors_;
    xcb_render_pictformat_t argbFormat_ = 0;  // RENDER's ARGB32 picture format (0: none)
    std::uint8_t xkbEvent_ = 0;  // the first event code of XKB
    std::int32_t keyboard_ = -1;  // the core keyboard's XKB device
    std::uint32_t group_ = 0;  // the keyboard's layout (XKB group), from state notifies

    Drag drag_;  // the event thread's only
};

std::mutex g_mutex;
std::shared_ptr<Desktop> g_desktop;
std::string g_error;

Desktop::~Desktop()
{
    if (keymap_)
        xkb_keymap_unref(keymap_);
    if (xkb_)
        xkb_context_unref(xkb_);
}

bool Desktop::Init(std::string* error)
{
    static const char* const names[kAtomCount] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME", "UTF8_STRING",
        "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
        "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_OPACITY", "_NET_WORKAREA",
        "_MOTIF_WM_HINTS", "_NET_WM_PID", "_NET_WM_ICON", "XdndAware", "XdndEnter", "XdndPosition", "XdndStatus",
        "XdndLeave", "XdndDrop", "XdndFinished", "XdndSelection", "XdndTypeList", "XdndActionCopy", "text/uri-list",
        "_KORVELAV_DROP", "WM_TAKE_FOCUS", "WM_CHANGE_STATE", "WM_STATE", "_NET_ACTIVE_WINDOW", "_NET_WM_STATE",
        "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_FULLSCREEN",
        "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_MOVERESIZE", "_NET_SUPPORTING_WM_CHECK"};
    for (int i = 0; i < kAtomCount; ++i)
        atoms_[i] = display_->Atom(names[i]);
    if (display_->Lost()) {
        if (error)
            *error = display_->Error();
        return false;
    }
    const xcb_screen_t* screen = display_->Screen();
    if (screen->root_depth != 24) {
        if (error)
            *error = "the X screen's depth is " + std::to_string(screen->root_depth) + " bits; the desktop needs 24";
        return false;
    }

    if (display_->HasExtension(&xcb_shm_id)) {
        xcb_shm_query_version_reply_t* v = xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr);
        shm_ = v != nullptr;
        std::free(v);
    }
    shape_ = display_->HasExtension(&xcb_shape_id);
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        if (d.data->depth != 32)
            continue;
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000
                && v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF) {
                argbVisual_ = v.data->visual_id;
                break;
            }
    }
    xcb_connection_t* presenter = xcb_connect(display_->Name().c_str(), nullptr);
    if (xcb_connection_has_error(presenter)) {
        xcb_disconnect(presenter);
        if (error)
            *error = "cannot open a second connection to X display \"" + display_->Name() + "\"";
        return false;
    }
    presenter_ = std::shared_ptr<xcb_connection_t>(presenter, xcb_disconnect);
    p_ = presenter;
    gc_ = xcb_generate_id(p_);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(p_, gc_, screen->root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    if (argbVisual_) {
        argbPixmap_ = xcb_generate_id(p_);
        xcb_create_pixmap(p_, 32, argbPixmap_, screen->root, 1, 1);
        argbGc_ = xcb_generate_id(p_);
        xcb_create_gc(p_, argbGc_, argbPixmap_, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    }
    xcb_flush(p_);
    maxRequestBytes_ = xcb_get_maximum_request_length(p_) * 4;

    xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (xkb_
        && xkb_x11_setup_xkb_extension(c_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        keyboard_ = xkb_x11_get_core_keyboard_device_id(c_);
        if (keyboard_ >= 0)
            keymap_ = xkb_x11_keymap_new_from_device(xkb_, c_, keyboard_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    if (keymap_) {
        // A new keyboard, a changed map or another layout (group) is read again when it comes.
        if (const xcb_query_extension_reply_t* x = xcb_get_extension_data(c_, &xcb_xkb_id); x && x->present)
            xkbEvent_ = x->first_event;
        const std::uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS
            | XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS
            | XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
        xcb_xkb_select_events_details_t details {};
        details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
        details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
        details.affectState = XCB_XKB_STATE_PART_GROUP_STATE;
        details.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
        xcb_xkb_select_events_aux(c_, static_cast<xcb_xkb_device_spec_t>(keyboard_),
            XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0,
            0, parts, parts, &details);
    }
    if (!keymap_) {
        if (error)
            *error = "the X server's keyboard map could not be read (XKB)";
        return false;
    }
    // RENDER's ARGB32 format, for the program's own cursors.
    if (xcb_render_query_pict_formats_reply_t* f
        = xcb_render_query_pict_formats_reply(c_, xcb_render_query_pict_formats(c_), nullptr)) {
        for (auto it = xcb_render_query_pict_formats_formats_iterator(f); it.rem; xcb_render_pictforminfo_next(&it)) {
            const xcb_render_directformat_t& d = it.data->direct;
            if (it.data->type == XCB_RENDER_PICT_TYPE_DIRECT && it.data->depth == 32 && d.alpha_shift == 24
                && d.red_shift == 16 && d.green_shift == 8 && d.blue_shift == 0 && d.alpha_mask == 0xFF
                && d.red_mask == 0xFF && d.green_mask == 0xFF && d.blue_mask == 0xFF) {
                argbFormat_ = it.data->id;
                break;
            }
        }
        std::free(f);
    }

    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        hostname_ = host;

    cursorFont_ = xcb_generate_id(c_);
    xcb_open_font(c_, cursorFont_, 6, "cursor");
    const std::pair<LPCSTR, int> standard[] = {{IDC_ARROW, 68}, {IDC_IBEAM, 152}, {IDC_WAIT, 150}, {IDC_CROSS, 34},
        {IDC_UPARROW, 114}, {IDC_SIZENWSE, 120}, {IDC_SIZENESW, 120}, {IDC_SIZEWE, 108}, {IDC_SIZENS, 116},
        {IDC_SIZEALL, 52}, {IDC_NO, 0}, {IDC_HAND, 60}, {IDC_APPSTARTING, 150}};
    for (const auto& [id, glyph] : standard)
        if (HCURSOR h = LoadCursor(nullptr, id))
            standardCursors_.emplace_back(h, glyph);

    // The root's property changes tell of a new work area.
    const std::uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c_, screen->root, XCB_CW_EVENT_MASK, &rootEvents);
    SetScreenSize(screen->width_in_pixels, screen->height_in_pixels);
    ReadWorkArea();
    ReadWindowManager();
    trayAtom_ = display_->Atom("_NET_SYSTEM_TRAY_S" + std::to_string(display_->ScreenNumber()));

    filterId_ = display_->AddEventFilter([this](const xcb_generic_event_t* e) { return OnEvent(e); });
    lostId_ = display_->AddLostListener([](const std::string& why) {
        {
            std::lock_guard lock(g_mutex);
            g_error = "the X server went away: " + why;
            std::fprintf(stderr, "%s\n", g_error.c_str());
        }
        QuitAllMessageLoops(1);
    });
    FlushShared();
    return true;
}

void Desktop::Stop()
{
    display_->RemoveEventFilter(filterId_);
    display_->RemoveLostListener(lostId_);
    std::lock_guard lock(mutex_);
    if (!display_->Lost()) {
        for (auto& [hwnd, w] : windows_) {
            xcb_destroy_window(c_, w.id);
            if (w.colormap)
                xcb_free_colormap(c_, w.colormap);
        }
        FlushShared();
    }
    windows_.clear();
    byX_.clear();
}

void Desktop::ReadWorkArea()
{
    const xcb_screen_t* screen = display_->Screen();
    RECT area {0, 0, screen->width_in_pixels, screen->height_in_pixels};
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, screen->root, atoms_[kNetWorkarea], XCB_ATOM_CARDINAL, 0, 4), nullptr);
    // The first desktop's area; anything malformed or outside the screen leaves the whole screen.
    if (r && r->format == 32 && r->type == XCB_ATOM_CARDINAL && xcb_get_property_value_length(r) >= 16) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
        const std::int64_t x = v[0], y = v[1], w = v[2], h = v[3];
        if (w > 0 && h > 0 && x + w <= area.right && y + h <= area.bottom)
            area
                = RECT {static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + w), static_cast<LONG>(y + h)};
    }
    std::free(r);
    SetWorkArea(area);
}

void Desktop::ReadWindowManager()
{
    // A running window manager names a window of its own on the root that names itself again.
    const auto check = [this](xcb_window_t on) -> xcb_window_t {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, on, atoms_[kNetSupportingWmCheck], XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t id = XCB_NONE;
        if (r && r->format == 32 && r->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(r) >= 4)
            id = *static_cast<const xcb_window_t*>(xcb_get_property_value(r));
        std::free(r);
        return id;
    };
    const xcb_window_t wm = check(display_->Root());
    wm_ = wm != XCB_NONE && check(wm) == wm;
}

bool Desktop::ReadForeign(xcb_window_t id, ForeignWindow* out)
{
    {
        std::lock_guard lock(mutex_);
        if (id == XCB_NONE || byX_.count(id))
            return false;
    }
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, id), nullptr);
    xcb_translate_coordinates_reply_t* t
        = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, id, display_->Root(), 0, 0), nullptr);
    const bool ok = g && t;
    if (ok) {
        out->id = id;
        out->rect = RECT {t->dst_x, t->dst_y, t->dst_x + g->width, t->dst_y + g->height};
    }
    std::free(g);
    std::free(t);
    if (!ok)
        return false;
    const auto read = [&](xcb_atom_t property, xcb_atom_t type, std::uint32_t longs) {
        return xcb_get_property_reply(c_, xcb_get_property(c_, 0, id, property, type, 0, longs), nullptr);
    };
    // The frame of the window manager belongs to the window as the user sees it.
    if (xcb_get_property_reply_t* r = read(display_->Atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 4)) {
        if (r->format == 32 && xcb_get_property_value_length(r) >= 16) {
            const auto* e = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
            if (e[0] < 4096 && e[1] < 4096 && e[2] < 4096 && e[3] < 4096)
                out->rect = RECT {out->rect.left - static_cast<LONG>(e[0]), out->rect.top - static_cast<LONG>(e[2]),
                    out->rect.right + static_cast<LONG>(e[1]), out->rect.bottom + static_cast<LONG>(e[3])};
        }
        std::free(r);
    }
    out->fullScreen = out->above = false;
    if (xcb_get_property_reply_t* r = read(atoms_[kNetWmState], XCB_ATOM_ATOM, 64)) {
        if (r->format == 32) {
            const auto* a = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
            for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) {
                out->fullScreen = out->fullScreen || a[i] == atoms_[kNetWmStateFullscreen];
                out->above = out->above || a[i] == atoms_[kNetWmStateAbove];
            }
        }
        std::free(r);
    }
    out->title.clear();
    for (const auto& [property, type] : {std::pair {atoms_[kNetWmName], atoms_[kUtf8String]},
             std::pair {
                 static_cast<xcb_atom_t>(XCB_ATOM_WM_NAME), static_cast<xcb_atom_t>(XCB_GET_PROPERTY_TYPE_ANY)}}) {
        xcb_get_property_reply_t* r = read(property, type, 1024);
        if (r && r->format == 8 && xcb_get_property_value_length(r) > 0)
            out->title.assign(static_cast<const char*>(xcb_get_property_value(r)),
                static_cast<std::size_t>(xcb_get_property_value_length(r)));
        std::free(r);
        if (!out->title.empty())
            break;
    }
    return true;
}

bool Desktop::ForeignForeground(ForeignWindow* out)
{
    if (!out || display_->Lost())
        return false;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, display_->Root(), atoms_[kNetActiveWindow], XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t active = XCB_NONE;
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
        active = *static_cast<const xcb_window_t*>(xcb_get_property_value(r));
    std::free(r);
    if (active == XCB_NONE) {
        // Without a window manager the server's focus names it.
        xcb_get_input_focus_reply_t* f = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        if (f && f->focus != display_->Root() && f->focus > XCB_INPUT_FOCUS_POINTER_ROOT)
            active = f->focus;
        std::free(f);
    }
    return ReadForeign(active, out);
}

bool Desktop::ForeignTaskbar(ForeignWindow* out)
{
    if (!out || display_->Lost() || trayAtom_ == XCB_NONE)
        return false;
    xcb_get_selection_owner_reply_t* r
        = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, trayAtom_), nullptr);
    const xcb_window_t owner = r ? r->owner : XCB_NONE;
    std::free(r);
    return ReadForeign(owner, out);
}

bool Desktop::ActivateForeign(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    if (display_->Lost() || id == 0 || id > 0xFFFFFFFFu)
        return false;
    const auto window = static_cast<xcb_window_t>(id);
    if (wm_)
        SendToRoot(window, atoms_[kNetActiveWindow], 2, lastTime_, focusX_);
    else
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    FlushShared();
    return true;
}

void Desktop::SendToRoot(xcb_window_t window, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1, std::uint32_t d2,
    std::uint32_t d3, std::uint32_t d4)
{
    xcb_client_message_event_t m {};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = window;
    m.type = type;
    m.data.data32[0] = d0;
    m.data.data32[1] = d1;
    m.data.data32[2] = d2;
    m.data.data32[3] = d3;
    m.data.data32[4] = d4;
    xcb_send_event(c_, 0, display_->Root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&m));
}

HWND Desktop::WindowOfX(xcb_window_t id)
{
    std::lock_guard lock(mutex_);
    auto it = byX_.find(id);
    return it == byX_.end() ? nullptr : it->second;
}

xcb_window_t Desktop::XWindowOf(HWND hwnd)
{
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? XCB_NONE : it->second.id;
}

std::shared_ptr<Surface> Desktop::MakeStore(HWND, int width, int height)
{
    {
        std::lock_guard lock(mutex_);
        if (!shm_ || width <= 0 || height <= 0 || display_->Lost())
            return nullptr;
    }
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return nullptr;
    void* address = ::shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        ::shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    const xcb_shm_seg_t segment = xcb_generate_id(p_);
    xcb_generic_error_t* failed
        = xcb_request_check(p_, xcb_shm_attach_checked(p_, segment, static_cast<std::uint32_t>(id), 1));
    // Marked for removal now: the segment goes once both sides have let go of it.
    ::shmctl(id, IPC_RMID, nullptr);
    if (failed || xcb_connection_has_error(p_)) {
        std::free(failed);
        ::shmdt(address);
        std::lock_guard lock(mutex_);
        shm_ = false;  // a server on another machine: PutImage from now on
        return nullptr;
    }
    auto* store = new ShmStore;
    store->connection = presenter_;
    store->segment = segment;
    store->address = address;
    auto surface = std::make_shared<Surface>();
    surface->width = width;
    surface->height = height;
    surface->stride = width;
    surface->bits = static_cast<std::uint32_t*>(address);
    // The desktop knows the segment by the surface's `keep` until the surface goes.
    std::weak_ptr<Desktop> self = weak_from_this();
    surface->keep = std::shared_ptr<void>(store, [self](void* p) {
        if (auto d = self.lock()) {
            std::lock_guard lock(d->mutex_);
            d->stores_.erase(p);
        }
        delete static_cast<ShmStore*>(p);
    });
    std::lock_guard lock(mutex_);
    stores_[store] = store;
    return surface;
}

void Desktop::CreateXWindow(HWND hwnd, const TopLevelState& s, XWin* w)
{
    const xcb_screen_t* screen = display_->Screen();
    w->id = xcb_generate_id(c_);
    w->argb = argbVisual_ && (s.layeredFlags & kLwaAlpha);
    w->overrideRedirect = OverrideRedirect(s);
    w->menu = s.popupMenu;
    w->notification = !w->overrideRedirect && (s.style & WS_POPUP) && (s.exStyle & WS_EX_TOOLWINDOW);
    const std::uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE
        | XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE
        | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_PROPERTY_CHANGE;
    const auto width = static_cast<std::uint16_t>(std::clamp<LONG>(s.rect.right - s.rect.left, 1, 32767));
    const auto height = static_cast<std::uint16_t>(std::clamp<LONG>(s.rect.bottom - s.rect.top, 1, 32767));
    if (w->argb) {
        w->colormap = xcb_generate_id(c_);
        xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, w->colormap, screen->root, argbVisual_);
        const std::uint32_t values[] = {0, w->overrideRedirect ? 1u : 0u, events, w->colormap};
        xcb_create_window(c_, 32, w->id, screen->root, static_cast<std::int16_t>(s.rect.left),
            static_cast<std::int16_t>(s.rect.top), width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, argbVisual_,
            XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
    } else {
        const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, w->overrideRedirect ? 1u : 0u, events};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w->id, screen->root, static_cast<std::int16_t>(s.rect.left),
            static_cast<std::int16_t>(s.rect.top), width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    }
    if (cursor_)
        xcb_change_window_attributes(c_, w->id, XCB_CW_CURSOR, &cursor_);
    byX_[w->id] = hwnd;

    // What a window manager reads: protocols, type, input, no decorations of its own (the layer
    // draws the frame), the place asked for, the program, and drops accepted. A notification
    // popup asks for no focus, so showing it leaves the focus where it is; a click gives it one.
    const xcb_atom_t protocols[] = {atoms_[kWmDeleteWindow], atoms_[kWmTakeFocus]};
    xcb_change_property(
        c_, XCB_PROP_MODE_REPLACE, w->id, atoms_[kWmProtocols], XCB_ATOM_ATOM, 32, w->notification ? 1 : 2, protocols);
    // WM_HINTS: InputHint | StateHint, input, NormalState.
    const std::uint32_t wmHints[9] = {1 | 2, w->notification ? 0u : 1u, 1};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w->id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wmHints);
    xcb_atom_t type = atoms_[kTypeNormal];
    if (s.popupMenu)
        type = atoms_[kTypePopupMenu];
    else if (w->notification)
        type = atoms_[kTypeNotification];
    else if (s.exStyle & WS_EX_TOOLWINDOW)
        type = atoms_[kTypeUtility];
    else if (s.owner)
        type = atoms_[kTypeDialog];
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w->id, atoms_[kNetWmWindowType], XCB_ATOM_ATOM, 32, 1, &type);
    const std::uint32_t motif[5] = {2, 0, 0, 0, 0};  // flags: decorations given; decorations: none
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w->id, atoms_[kMotifWmHints], atoms_[kMotifWmHints], 32, 5, motif);
    // WM_NORMAL_HINTS: USPosition | USSize, then the position and size.
    std::uint32_t hints[18]
        = {1 | 2, static_cast<std::uint32_t>(s.rect.left), static_cast<std::uint32_t>(s.rect.top), width, height};
    xcb_change_property(
        c_, XCB_PROP_MODE_REPLACE, w->id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    const char wmClass[] = "ulmara\0Ulmara";
    xcb_change_property(
        c_, XCB_PROP_MODE_REPLACE, w->id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w->id, atoms_[kNetWmPid], XCB_ATOM_CARDINAL, 32, 1, &pid);
    const xcb_atom_t version = kXdndVersion;
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w->id, atoms_[kXdndAware], XCB_ATOM_ATOM, 32, 1, &version);
    // The net states a window manager reads when the window is mapped.
    w->above = (s.exStyle & WS_EX_TOPMOST) != 0;
    w->skipTaskbar = (s.exStyle & WS_EX_TOOLWINDOW) != 0;
    std::vector<xcb_atom_t> states;
    if (w->above)
        states.push_back(atoms_[kNetWmStateAbove]);
    if (w->skipTaskbar) {
        states.push_back(atoms_[kNetWmStateSkipTaskbar]);
        states.push_back(atoms_[kNetWmStateSkipPager]);
    }
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w->id, atoms_[kNetWmState], XCB_ATOM_ATOM, 32,
        static_cast<std::uint32_t>(states.size()), states.data());
    w->serverRect = s.rect;
    if (s.owner) {
        auto owner = windows_.find(s.owner);
        if (owner != windows_.end())
            xcb_change_property(
                c_, XCB_PROP_MODE_REPLACE, w->id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner->second.id);
    }
}

void Desktop::SetProperties(const XWin& w, const TopLevelState& s, unsigned changes)
{
    if (changes & (kChangeText | kChangeCreated)) {
        const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(s.text.size(), 65535));
        xcb_change_property(
            c_, XCB_PROP_MODE_REPLACE, w.id, atoms_[kNetWmName], atoms_[kUtf8String], 8, length, s.text.data());
        xcb_change_property(
            c_, XCB_PROP_MODE_REPLACE, w.id, XCB_ATOM_WM_NAME, atoms_[kUtf8String], 8, length, s.text.data());
    }
    if (changes & (kChangeIcon | kChangeCreated)) {
        // _NET_WM_ICON: width, height, then the pixels with straight alpha.
        auto icon = s.icon ? FindIcon(s.icon) : nullptr;
        if (icon && icon->colour && icon->width > 0 && icon->height > 0 && icon->width <= 256 && icon->height <= 256) {
            std::vector<std::uint32_t> data {
                static_cast<std::uint32_t>(icon->width), static_cast<std::uint32_t>(icon->height)};
            for (int y = 0; y < icon->height; ++y)
                for (int x = 0; x < icon->width; ++x) {
                    const std::uint32_t p = icon->colour->At(x, y);
                    if (icon->alpha)
                        data.push_back(p);
                    else
                        data.push_back(icon->mask && (icon->mask->At(x, y) & 0xFFFFFF) ? 0u : (p | 0xFF000000u));
                }
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w.id, atoms_[kNetWmIcon], XCB_ATOM_CARDINAL, 32,
                static_cast<std::uint32_t>(data.size()), data.data());
        } else {
            xcb_delete_property(c_, w.id, atoms_[kNetWmIcon]);
        }
    }
    if (changes & (kChangeLayered | kChangeCreated)) {
        // Without an ARGB visual a compositing manager can still fade the whole window.
        if ((s.layeredFlags & kLwaAlpha) && !w.argb && s.layeredAlpha < 255) {
            const std::uint32_t opacity = static_cast<std::uint32_t>(s.layeredAlpha) * 0x01010101u;
            xcb_change_property(
                c_, XCB_PROP_MODE_REPLACE, w.id, atoms_[kNetWmWindowOpacity], XCB_ATOM_CARDINAL, 32, 1, &opacity);
        } else {
            xcb_delete_property(c_, w.id, atoms_[kNetWmWindowOpacity]);
        }
    }
}

void Desktop::ApplyShape(const XWin& w, const TopLevelState& s, const Surface* store)
{
    if (!shape_)
        return;
    const bool keyed = (s.layeredFlags & kLwaColorKey) && store;
    if (!s.hasRegion && !keyed) {
        xcb_shape_mask(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, w.id, 0, 0, XCB_NONE);
        return;
    }
    std::vector<xcb_rectangle_t> rects;
    if (!keyed) {
        for (const RECT& r : s.region)
            rects.push_back({static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(r.top),
                static_cast<std::uint16_t>(r.right - r.left), static_cast<std::uint16_t>(r.bottom - r.top)});
    } else {
        // The colour key cuts its pixels out of the window (and out of its region).
        const std::uint32_t key = ColourToPixel(s.layeredKey) & 0xFFFFFF;
        Region region;
        if (s.hasRegion)
            region = Region::FromRects(s.region);
        for (int y = 0; y < store->height; ++y) {
            const std::uint32_t* row = store->Row(y);
            int x = 0;
            while (x < store->width) {
                while (x < store->width && ((row[x] & 0xFFFFFF) == key || (s.hasRegion && !region.Contains(x, y))))
                    ++x;
                const int start = x;
                while (x < store->width && (row[x] & 0xFFFFFF) != key && (!s.hasRegion || region.Contains(x, y)))
                    ++x;
                if (x > start)
                    rects.push_back({static_cast<std::int16_t>(start), static_cast<std::int16_t>(y),
                        static_cast<std::uint16_t>(x - start), 1});
            }
        }
    }
    xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, w.id, 0, 0,
        static_cast<std::uint32_t>(rects.size()), rects.data());
}

void Desktop::WindowChanged(HWND hwnd, unsigned changes)
{
    TopLevelState s;
    if (!GetTopLevelState(hwnd, &s))
        return;
    bool present = false;
    {
        std::lock_guard lock(mutex_);
        if (display_->Lost())
            return;
        auto it = windows_.find(hwnd);
        const bool argb = argbVisual_ && (s.layeredFlags & kLwaAlpha);
        const bool overrideRedirect = OverrideRedirect(s);
        if (it != windows_.end() && (it->second.argb != argb || it->second.overrideRedirect != overrideRedirect)) {
            // A visual or override-redirect cannot change on a window: make it again.
            byX_.erase(it->second.id);
            xcb_destroy_window(c_, it->second.id);
            if (it->second.colormap)
                xcb_free_colormap(c_, it->second.colormap);
            windows_.erase(it);
            it = windows_.end();
        }
        if (it == windows_.end()) {
            it = windows_.emplace(hwnd, XWin {}).first;
            CreateXWindow(hwnd, s, &it->second);
            // The window exists on the server before the other connection draws into it.
            display_->Sync();
            changes = ~0u;
        }
        XWin& w = it->second;
        SetProperties(w, s, changes);
        if ((changes & kChangePlace) && !EqualRect(&s.rect, &w.serverRect)) {
            // A place the window manager reported is already where the server has the window.
            if (w.requested.size() >= 16)
                w.requested.pop_front();
            w.requested.push_back(s.rect);
            const std::uint32_t values[]
                = {static_cast<std::uint32_t>(s.rect.left), static_cast<std::uint32_t>(s.rect.top),
                    static_cast<std::uint32_t>(std::clamp<LONG>(s.rect.right - s.rect.left, 1, 32767)),
                    static_cast<std::uint32_t>(std::clamp<LONG>(s.rect.bottom - s.rect.top, 1, 32767))};
            xcb_configure_window(c_, w.id,
                XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        }
        if (changes & (kChangeShape | kChangeLayered | kChangePlace | kChangeCreated)) {
            w.keyShape = (s.layeredFlags & kLwaColorKey) != 0;
            if (!w.keyShape)
                ApplyShape(w, s, nullptr);  // a keyed shape is made from the pixels when they go up
            present = w.keyShape;
        }
        if (changes & (kChangeZOrder | kChangeShown | kChangeCreated)) {
            auto above = s.above ? windows_.find(s.above) : windows_.end();
            if (above != windows_.end()) {
                const std::uint32_t values[] = {above->second.id, XCB_STACK_MODE_BELOW};
                xcb_configure_window(c_, w.id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
            } else if (!s.above) {
                const std::uint32_t mode = XCB_STACK_MODE_ABOVE;
                xcb_configure_window(c_, w.id, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
            }
        }
        if (!w.overrideRedirect)
            UpdateNetState(w, s);
        if (s.visible && !w.mapped) {
            // A window the window manager holds minimised comes back by a map request too.
            xcb_map_window(c_, w.id);
            w.mapped = true;
            w.iconic = false;
            present = true;
            if (w.menu && !pointerGrabbed_) {
                // A menu holds the pointer, so a press outside the program reaches it and closes it;
                // the program's own windows still get their events as before.
                xcb_discard_reply(c_,
                    xcb_grab_pointer(c_, 1, w.id,
                        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION,
                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME)
                        .sequence);
                pointerGrabbed_ = true;
            }
        } else if (!s.visible && w.mapped) {
            if (s.minimized && wm_ && !w.overrideRedirect) {
                // Minimised: the window manager iconifies it (and keeps its taskbar entry).
                if (!w.iconic)
                    SendToRoot(w.id, atoms_[kWmChangeState], 3);  // IconicState
                w.iconic = true;
            } else {
                xcb_unmap_window(c_, w.id);
            }
            w.mapped = false;
            if (w.menu && pointerGrabbed_) {
                bool otherMenu = false;
                for (const auto& [h, o] : windows_)
                    otherMenu = otherMenu || (o.menu && o.mapped && o.id != w.id);
                if (!otherMenu) {
                    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
                    pointerGrabbed_ = false;
                }
            }
        }
        if (changes & (kChangeLayered | kChangeCreated))
            present = present || w.mapped;
        FlushShared();
    }
    if (present)
        Present(hwnd, RECT {0, 0, s.rect.right - s.rect.left, s.rect.bottom - s.rect.top}, true);
}

void Desktop::UpdateNetState(XWin& w, const TopLevelState& s)
{
    const bool above = (s.exStyle & WS_EX_TOPMOST) != 0;
    const bool skip = (s.exStyle & WS_EX_TOOLWINDOW) != 0;
    if (!w.mapped && !w.iconic) {
        // Not managed yet: the property is what the window manager reads when it maps the window.
        if (above == w.above && skip == w.skipTaskbar)
            return;
        w.above = above;
        w.skipTaskbar = skip;
        std::vector<xcb_atom_t> states;
        if (above)
            states.push_back(atoms_[kNetWmStateAbove]);
        if (skip) {
            states.push_back(atoms_[kNetWmStateSkipTaskbar]);
            states.push_back(atoms_[kNetWmStateSkipPager]);
        }
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w.id, atoms_[kNetWmState], XCB_ATOM_ATOM, 32,
            static_cast<std::uint32_t>(states.size()), states.data());
        return;
    }
    // Managed: asked of the window manager (1 add, 0 remove; source 1, the program).
    if (above != w.above) {
        w.above = above;
        SendToRoot(w.id, atoms_[kNetWmState], above ? 1 : 0, atoms_[kNetWmStateAbove], 0, 1);
    }
    if (skip != w.skipTaskbar) {
        w.skipTaskbar = skip;
        SendToRoot(
            w.id, atoms_[kNetWmState], skip ? 1 : 0, atoms_[kNetWmStateSkipTaskbar], atoms_[kNetWmStateSkipPager], 1);
    }
}

void Desktop::WindowDestroyed(HWND hwnd)
{
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end())
        return;
    if (focusX_ == it->second.id)
        focusX_ = XCB_NONE;
    if (it->second.menu) {
        pointerGrabbed_ = false;  // a grab ends with its window
        for (const auto& [h, o] : windows_)
            pointerGrabbed_ = pointerGrabbed_ || (o.menu && o.mapped && o.id != it->second.id);
    }
    byX_.erase(it->second.id);
    if (!display_->Lost()) {
        xcb_destroy_window(c_, it->second.id);
        if (it->second.colormap)
            xcb_free_colormap(c_, it->second.colormap);
        FlushShared();
    }
    windows_.erase(it);
}

void Desktop::Damaged(HWND hwnd, const RECT& area) { Present(hwnd, area, false); }

void Desktop::Idle()
{
    if (presentsPending_.exchange(false))
        xcb_flush(p_);
}

void Desktop::Present(HWND hwnd, RECT area, bool flush)
{
    TopLevelState s;
    if (!GetTopLevelState(hwnd, &s))
        return;
    std::shared_ptr<Surface> store = CurrentWindowStore(hwnd);
    if (!store)
        return;
    const RECT bounds {0, 0, store->width, store->height};
    if (!IntersectRect(&area, &area, &bounds))
        return;
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end() || !it->second.mapped || display_->Lost())
        return;
    if (it->second.keyShape) {
        ApplyShape(it->second, s, store.get());
        FlushShared();
    }
    PutPixels(it->second, *store, area, s);
    if (flush)
        xcb_flush(p_);
    else
        presentsPending_ = true;
    // Nobody waits for events here: errors of a window that went meanwhile are dropped.
    while (xcb_generic_event_t* e = xcb_poll_for_queued_event(p_))
        std::free(e);
}

void Desktop::Sync()
{
    if (sharedSent_.exchange(false))
        display_->Sync();
    std::lock_guard lock(mutex_);
    std::free(xcb_get_input_focus_reply(p_, xcb_get_input_focus(p_), nullptr));
}

void Desktop::PutPixels(const XWin& w, const Surface& store, const RECT& area, const TopLevelState& s)
{
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    auto known = store.keep ? stores_.find(store.keep.get()) : stores_.end();
    if (!w.argb && known != stores_.end()) {
        const ShmStore* segment = known->second;
        xcb_shm_put_image(p_, w.id, gc_, static_cast<std::uint16_t>(store.width),
            static_cast<std::uint16_t>(store.height), static_cast<std::uint16_t>(area.left),
            static_cast<std::uint16_t>(area.top), static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
            static_cast<std::int16_t>(area.left), static_cast<std::int16_t>(area.top), 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
            segment->segment, 0);
        return;
    }
    // PutImage, in bands of rows that fit one request. Layered windows carry their alpha,
    // premultiplied, in the top byte.
    const unsigned alpha = w.argb ? s.layeredAlpha : 255;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const std::size_t room = maxRequestBytes_ > 64 ? maxRequestBytes_ - 64 : rowBytes;
    const int band = std::max<int>(1, static_cast<int>(std::min<std::size_t>(room / rowBytes, 4096)));
    std::vector<std::uint32_t> buffer(static_cast<std::size_t>(width) * std::min(band, height));
    for (int y0 = area.top; y0 < area.bottom; y0 += band) {
        const int rows = std::min(band, static_cast<int>(area.bottom - y0));
        for (int y = 0; y < rows; ++y) {
            const std::uint32_t* src = store.Row(y0 + y) + area.left;
            std::uint32_t* dst = buffer.data() + static_cast<std::size_t>(y) * width;
            if (alpha >= 255) {
                for (int x = 0; x < width; ++x)
                    dst[x] = src[x] | 0xFF000000u;
            } else {
                for (int x = 0; x < width; ++x) {
                    const std::uint32_t p = src[x];
                    const std::uint32_t r = (((p >> 16) & 0xFF) * alpha + 127) / 255;
                    const std::uint32_t g = (((p >> 8) & 0xFF) * alpha + 127) / 255;
                    const std::uint32_t b = ((p & 0xFF) * alpha + 127) / 255;
                    dst[x] = (alpha << 24) | (r << 16) | (g << 8) | b;
                }
            }
        }
        xcb_put_image(p_, XCB_IMAGE_FORMAT_Z_PIXMAP, w.id, w.argb ? argbGc_ : gc_, static_cast<std::uint16_t>(width),
            static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(area.left), static_cast<std::int16_t>(y0), 0,
            w.argb ? 32 : 24, static_cast<std::uint32_t>(rowBytes * rows),
            reinterpret_cast<const std::uint8_t*>(buffer.data()));
    }
}

void Desktop::ReadKeymap()
{
    if (keyboard_ < 0)
        return;
    if (xkb_keymap* fresh = xkb_x11_keymap_new_from_device(xkb_, c_, keyboard_, XKB_KEYMAP_COMPILE_NO_FLAGS)) {
        xkb_keymap_unref(keymap_);
        keymap_ = fresh;
    }
}

xcb_cursor_t Desktop::ImageCursor(HCURSOR cursor)
{
    if (auto it = imageCursors_.find(cursor); it != imageCursors_.end())
        return it->second;
    auto image = FindIcon(reinterpret_cast<HICON>(cursor));
    if (!argbFormat_ || !image || image->width <= 0 || image->height <= 0 || image->width > 256 || image->height > 256)
        return XCB_NONE;
    const int w = image->width, h = image->height;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t p = 0, a = 0;
            if (image->colour) {
                p = image->colour->At(x, y) & 0xFFFFFF;
                if (image->alpha)
                    a = image->colour->At(x, y) >> 24;
                else
                    a = image->mask && (image->mask->At(x, y) & 0xFFFFFF) ? 0 : 255;
            } else if (image->mask && image->mask->height >= 2 * h) {
                // A monochrome cursor: AND mask above, XOR mask below; inverted pixels show black.
                const bool andBit = (image->mask->At(x, y) & 0xFFFFFF) != 0;
                const bool xorBit = (image->mask->At(x, y + h) & 0xFFFFFF) != 0;
                a = andBit && !xorBit ? 0 : 255;
                p = !andBit && xorBit ? 0xFFFFFF : 0;
            }
            const std::uint32_t r = (((p >> 16) & 0xFF) * a + 127) / 255;
            const std::uint32_t g = (((p >> 8) & 0xFF) * a + 127) / 255;
            const std::uint32_t b = ((p & 0xFF) * a + 127) / 255;
            pixels[static_cast<std::size_t>(y) * w + x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    const xcb_pixmap_t pixmap = xcb_generate_id(c_);
    xcb_create_pixmap(c_, 32, pixmap, display_->Root(), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, pixmap, 0, nullptr);
    xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(w),
        static_cast<std::uint16_t>(h), 0, 0, 0, 32, static_cast<std::uint32_t>(pixels.size() * 4),
        reinterpret_cast<const std::uint8_t*>(pixels.data()));
    const xcb_render_picture_t picture = xcb_generate_id(c_);
    xcb_render_create_picture(c_, picture, pixmap, argbFormat_, 0, nullptr);
    const xcb_cursor_t id = xcb_generate_id(c_);
    xcb_render_create_cursor(c_, id, picture, static_cast<std::uint16_t>(std::clamp<LONG>(image->hotspot.x, 0, w - 1)),
        static_cast<std::uint16_t>(std::clamp<LONG>(image->hotspot.y, 0, h - 1)));
    xcb_render_free_picture(c_, picture);
    xcb_free_gc(c_, gc);
    xcb_free_pixmap(c_, pixmap);
    imageCursors_[cursor] = id;
    return id;
}

xcb_cursor_t Desktop::CursorFor(HCURSOR cursor)
{
    int glyph = -1;
    for (const auto& [h, g] : standardCursors_)
        if (h == cursor)
            glyph = g;
    if (glyph < 0) {
        // The program's own cursor shows as drawn; one that cannot be made shows as the arrow.
        if (const xcb_cursor_t image = ImageCursor(cursor))
            return image;
        glyph = 68;  // left_ptr
    }
    auto it = cursors_.find(glyph);
    if (it != cursors_.end())
        return it->second;
    const xcb_cursor_t id = xcb_generate_id(c_);
    xcb_create_glyph_cursor(c_, id, cursorFont_, cursorFont_, static_cast<std::uint16_t>(glyph),
        static_cast<std::uint16_t>(glyph + 1), 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF);
    cursors_[glyph] = id;
    return id;
}

void Desktop::CursorChanged(HCURSOR cursor)
{
    std::lock_guard lock(mutex_);
    if (display_->Lost())
        return;
    const xcb_cursor_t id = cursor ? CursorFor(cursor) : XCB_NONE;
    if (id == cursor_)
        return;
    cursor_ = id;
    for (auto& [hwnd, w] : windows_)
        xcb_change_window_attributes(c_, w.id, XCB_CW_CURSOR, &cursor_);
    FlushShared();
}

void Desktop::Activated(HWND hwnd)
{
    std::lock_guard lock(mutex_);
    auto it = hwnd ? windows_.find(hwnd) : windows_.end();
    if (it == windows_.end() || !it->second.mapped || it->second.overrideRedirect || display_->Lost())
        return;
    const XWin& w = it->second;
    if (focusX_ == w.id)
        return;  // the server's focus is already there (the layer followed it)
    if (wm_ && !w.notification) {
        // Asked of the window manager, which raises the window and gives it the focus; the
        // source is 2, as the program acts for its user (a click, the tray, a shortcut).
        SendToRoot(w.id, atoms_[kNetActiveWindow], 2, lastTime_, focusX_);
    } else {
        // A notification popup is activated by a click on it, and nothing else gives it the
        // focus; without a window manager the program hands it out itself.
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, w.id, XCB_CURRENT_TIME);
    }
    FlushShared();
}

bool Desktop::BeginMoveSize(HWND hwnd, WPARAM command, POINT screen)
{
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    if (!wm_ || it == windows_.end() || it->second.overrideRedirect || !it->second.mapped || display_->Lost())
        return false;
    // _NET_WM_MOVERESIZE directions by the WMSZ_ edge of SC_SIZE (1 left ... 8 bottom right).
    static const std::uint32_t sizeDirections[9] = {8, 7, 3, 1, 0, 2, 5, 6, 4};
    std::uint32_t direction = 8;  // move
    if ((command & 0xFFF0) == SC_SIZE) {
        const unsigned edge = static_cast<unsigned>(command & 0xF);
        if (edge == 0 || edge > 8)
            return false;
        direction = sizeDirections[edge];
    }
    // The press's own grab goes first, so the window manager can take the pointer.
    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    SendToRoot(it->second.id, atoms_[kNetWmMoveResize], static_cast<std::uint32_t>(screen.x),
        static_cast<std::uint32_t>(screen.y), direction, 1, 1);
    FlushShared();
    return true;
}

void Desktop::OnFocus(const xcb_focus_in_event_t* e, bool in)
{
    // Focus moves of grabs (a menu's, the window manager's during a drag) and of the pointer
    // are no activation.
    if (e->mode == XCB_NOTIFY_MODE_GRAB || e->mode == XCB_NOTIFY_MODE_UNGRAB)
        return;
    if (e->detail == XCB_NOTIFY_DETAIL_POINTER || e->detail == XCB_NOTIFY_DETAIL_INFERIOR)
        return;
    HWND hwnd = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto it = byX_.find(e->event);
        if (it == byX_.end())
            return;
        hwnd = it->second;
        if (in)
            focusX_ = e->event;
        else if (focusX_ == e->event)
            focusX_ = XCB_NONE;
    }
    std::weak_ptr<Desktop> self = weak_from_this();
    if (in) {
        // The desktop activated the window (a click, the window manager, a restore).
        // A focus that moved on before this runs is stale: the later event decides.
        const xcb_window_t id = e->event;
        PostWindowTask(hwnd, [hwnd, self, id] {
            auto d = self.lock();
            if (!d)
                return;
            {
                std::lock_guard lock(d->mutex_);
                if (d->focusX_ != id)
                    return;
            }
            if (IsWindowVisible(hwnd) && GetActiveWindow() != hwnd)
                SetActiveWindow(hwnd);
        });
    } else {
        // The focus went to another program unless one of ours has it by the time this runs.
        PostWindowTask(hwnd, [hwnd, self] {
            auto d = self.lock();
            if (!d)
                return;
            {
                std::lock_guard lock(d->mutex_);
                if (d->focusX_ != XCB_NONE)
                    return;
            }
            if (GetActiveWindow() == hwnd)
                SetActiveWindow(nullptr);
        });
    }
}

void Desktop::OnConfigure(const xcb_configure_notify_event_t* e)
{
    if (!wm_ || e->window != e->event)
        return;
    HWND hwnd = WindowOfX(e->window);
    if (!hwnd)
        return;
    bool framed = false;
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(hwnd);
        framed = it != windows_.end() && it->second.framed;
    }
    // A window manager's own notice carries root coordinates, and so does the server's for a
    // child of the root; the server's, under a frame, coordinates in the frame.
    POINT at {e->x, e->y};
    if (!(e->response_type & 0x80) && framed) {
        xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
            c_, xcb_translate_coordinates(c_, e->window, display_->Root(), 0, 0), nullptr);
        if (!t)
            return;
        at = POINT {t->dst_x, t->dst_y};
        std::free(t);
    }
    const RECT r {at.x, at.y, at.x + e->width, at.y + e->height};
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(hwnd);
        if (it == windows_.end() || it->second.overrideRedirect)
            return;
        XWin& w = it->second;
        // While places we asked for are on their way, a notice of the place the server last had
        // (a restacking, or a request the window manager passed on ahead of ours) is no answer
        // and no move: following it would undo what is on its way.
        if (!w.requested.empty() && EqualRect(&r, &w.serverRect))
            return;
        w.serverRect = r;
        auto asked = std::find_if(
            w.requested.begin(), w.requested.end(), [&](const RECT& q) { return EqualRect(&q, &r) != FALSE; });
        if (asked != w.requested.end()) {
            w.requested.erase(w.requested.begin(), asked + 1);  // the answer to a place we asked for
            return;
        }
        w.requested.clear();  // the window manager's word counts
    }
    // Moved or sized by the window manager: the layer follows (WM_WINDOWPOSCHANGED, WM_MOVE,
    // WM_SIZE), and the backend sees the place it already has.
    PostWindowTask(hwnd, [hwnd, r] {
        RECT now;
        if (!GetWindowRect(hwnd, &now) || EqualRect(&now, &r))
            return;
        SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
            SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    });
}

void Desktop::OnWmState(xcb_window_t id)
{
    HWND hwnd = WindowOfX(id);
    if (!hwnd || !wm_)
        return;
    xcb_get_property_reply_t* r
        = xcb_get_property_reply(c_, xcb_get_property(c_, 0, id, atoms_[kWmState], atoms_[kWmState], 0, 2), nullptr);
    std::uint32_t state = 0;
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
        state = *static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    std::free(r);
    if (state == 1) {
        // NormalState: restored by the window manager while the layer holds it minimised.
        {
            std::lock_guard lock(mutex_);
            auto it = windows_.find(hwnd);
            if (it == windows_.end() || !it->second.iconic)
                return;
            it->second.iconic = false;
            it->second.mapped = true;
        }
        PostWindowTask(hwnd, [hwnd] {
            if (IsIconic(hwnd))
                ShowWindow(hwnd, SW_RESTORE);
        });
        return;
    }
    if (state != 3)
        return;
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(hwnd);
        if (it == windows_.end() || it->second.iconic)
            return;
        it->second.iconic = true;  // minimised by the window manager (a taskbar, a shortcut)
        it->second.mapped = false;
    }
    PostWindowTask(hwnd, [hwnd] {
        if (IsWindowVisible(hwnd) && !IsIconic(hwnd))
            ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
    });
}

bool Desktop::OnEvent(const xcb_generic_event_t* event)
{
    if (xkbEvent_ && (event->response_type & 0x7f) == xkbEvent_) {
        // XKB's events share one code; the kind is the second byte.
        const std::uint8_t kind = reinterpret_cast<const std::uint8_t*>(event)[1];
        if (kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY)
            ReadKeymap();
        else if (kind == XCB_XKB_STATE_NOTIFY)
            group_ = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event)->group;
        return false;  // others may want them too
    }
    switch (event->response_type & 0x7f) {
    case XCB_EXPOSE: {
        auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
        HWND hwnd = WindowOfX(e->window);
        if (!hwnd)
            return false;
        Present(hwnd, RECT {e->x, e->y, e->x + e->width, e->y + e->height}, true);
        return true;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        auto* e = reinterpret_cast<const xcb_button_press_event_t*>(event);
        if (!WindowOfX(e->event))
            return false;
        NoteTime(e->time);
        const bool down = (event->response_type & 0x7f) == XCB_BUTTON_PRESS;
        const POINT pt {e->root_x, e->root_y};
        switch (e->detail) {
        case 1:
            InjectMouseButton(down ? WM_LBUTTONDOWN : WM_LBUTTONUP, pt);
            break;
        case 2:
            InjectMouseButton(down ? WM_MBUTTONDOWN : WM_MBUTTONUP, pt);
            break;
        case 3:
            InjectMouseButton(down ? WM_RBUTTONDOWN : WM_RBUTTONUP, pt);
            break;
        case 4:
            if (down)
                InjectWheel(120, pt);
            break;
        case 5:
            if (down)
                InjectWheel(-120, pt);
            break;
        default:
            break;
        }
        return true;
    }
    case XCB_MOTION_NOTIFY: {
        auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
        if (!WindowOfX(e->event))
            return false;
        NoteTime(e->time);
        InjectMouseMove(POINT {e->root_x, e->root_y});
        return true;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        auto* e = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (!WindowOfX(e->event))
            return false;
        NoteTime(e->time);
        const xkb_keysym_t* syms = nullptr;
        // The unshifted symbol of the key in the keyboard's current layout.
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap_, e->detail);
        const xkb_layout_index_t layout = layouts > 0 ? group_ % layouts : 0;
        const int count = xkb_keymap_key_get_syms_by_level(keymap_, e->detail, layout, 0, &syms);
        if (count > 0)
            if (const UINT vk = KeysymToVirtualKey(syms[0]))
                InjectKey(vk, (event->response_type & 0x7f) == XCB_KEY_PRESS);
        return true;
    }
    case XCB_CLIENT_MESSAGE: {
        auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (!WindowOfX(e->window))
            return false;
        OnClientMessage(e);
        return true;
    }
    case XCB_SELECTION_NOTIFY: {
        auto* e = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
        if (e->selection != atoms_[kXdndSelection] || !WindowOfX(e->requestor))
            return false;
        OnSelectionNotify(e);
        return true;
    }
    case XCB_PROPERTY_NOTIFY: {
        auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (e->window == display_->Root()) {
            if (e->atom == atoms_[kNetWorkarea])
                ReadWorkArea();
            else if (e->atom == atoms_[kNetSupportingWmCheck])
                ReadWindowManager();
            return false;  // others may want root properties too
        }
        if (e->atom == atoms_[kWmState])
            OnWmState(e->window);
        return WindowOfX(e->window) != nullptr;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        auto* e = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        if (!WindowOfX(e->event))
            return false;
        OnFocus(e, (event->response_type & 0x7f) == XCB_FOCUS_IN);
        return true;
    }
    case XCB_CONFIGURE_NOTIFY: {
        auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (!WindowOfX(e->window))
            return false;
        OnConfigure(e);
        return true;
    }
    case XCB_REPARENT_NOTIFY: {
        auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        HWND hwnd = e->window == e->event ? WindowOfX(e->window) : nullptr;
        if (!hwnd)
            return false;
        std::lock_guard lock(mutex_);
        if (auto it = windows_.find(hwnd); it != windows_.end())
            it->second.framed = e->parent != display_->Root();
        return true;
    }
    default:
        return false;
    }
}

void Desktop::SendToSource(xcb_atom_t type, std::uint32_t d1, std::uint32_t d4)
{
    xcb_client_message_event_t m {};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = drag_.source;
    m.type = type;
    m.data.data32[0] = drag_.window;
    m.data.data32[1] = d1;
    m.data.data32[4] = d4;
    if (type == atoms_[kXdndFinished])
        m.data.data32[2] = d4;  // the action taken
    xcb_send_event(c_, 0, drag_.source, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    FlushShared();
}

void Desktop::FinishDrop(bool accepted)
{
    if (drag_.source && drag_.version >= 2)
        SendToSource(atoms_[kXdndFinished], accepted ? 1 : 0, accepted ? atoms_[kXdndActionCopy] : XCB_NONE);
    drag_ = Drag {};
}

void Desktop::OnClientMessage(const xcb_client_message_event_t* e)
{
    if (e->format != 32)
        return;  // every message we take carries 32-bit data
    const std::uint32_t* d = e->data.data32;
    const xcb_atom_t type = e->type;
    if (type == atoms_[kWmProtocols]) {
        if (d[0] == atoms_[kWmDeleteWindow])
            if (HWND hwnd = WindowOfX(e->window))
                PostMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        if (d[0] == atoms_[kWmTakeFocus]) {
            // The window manager offers the focus: the window takes it (FocusIn activates it).
            NoteTime(d[1]);
            xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, e->window, d[1]);
            FlushShared();
        }
        return;
    }
    if (type == atoms_[kXdndEnter]) {
        const int version = static_cast<int>(d[1] >> 24);
        if (version < 3 || d[0] == XCB_NONE)
            return;  // too old a protocol, or no source
        drag_ = Drag {};
        drag_.source = d[0];
        drag_.window = e->window;
        drag_.version = std::min(version, kXdndVersion);
        std::vector<xcb_atom_t> types(d + 2, d + 5);
        if (d[1] & 1) {
            // More than three types: the list is a property of the source, read up to a limit.
            xcb_get_property_reply_t* r = xcb_get_property_reply(c_,
                xcb_get_property(c_, 0, drag_.source, atoms_[kXdndTypeList], XCB_ATOM_ATOM, 0, kMaxDragTypes), nullptr);
            if (r && r->format == 32 && r->type == XCB_ATOM_ATOM) {
                const auto* list = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
                const int n = xcb_get_property_value_length(r) / 4;
                types.assign(list, list + n);
            }
            std::free(r);
        }
        drag_.uriList = std::find(types.begin(), types.end(), atoms_[kUriList]) != types.end();
        return;
    }
    if (d[0] != drag_.source || drag_.source == XCB_NONE || e->window != drag_.window)
        return;  // not from the drag that entered this window
    if (type == atoms_[kXdndPosition]) {
        if (drag_.dropping)
            return;
        drag_.point = POINT {static_cast<LONG>(d[2] >> 16), static_cast<LONG>(d[2] & 0xFFFF)};
        const HWND top = WindowOfX(e->window);
        HWND target = drag_.uriList ? WindowFromPoint(drag_.point) : nullptr;
        while (target && !(GetWindowLongPtr(target, GWL_EXSTYLE) & WS_EX_ACCEPTFILES))
            target = (GetWindowLongPtr(target, GWL_STYLE) & WS_CHILD) ? GetParent(target) : nullptr;
        if (target && GetAncestor(target, GA_ROOT) != top)
            target = nullptr;
        drag_.target = target;
        drag_.accepted = target != nullptr;
        // Accepted or not, keep sending positions (bit 1) so the answer can follow the pointer.
        SendToSource(
            atoms_[kXdndStatus], (drag_.accepted ? 1u : 0u) | 2u, drag_.accepted ? atoms_[kXdndActionCopy] : XCB_NONE);
        return;
    }
    if (type == atoms_[kXdndLeave]) {
        drag_ = Drag {};
        return;
    }
    if (type == atoms_[kXdndDrop]) {
        if (!drag_.accepted || drag_.dropping) {
            FinishDrop(false);
            return;
        }
        drag_.dropping = true;
        const xcb_timestamp_t time = drag_.version >= 1 ? d[2] : XCB_CURRENT_TIME;
        xcb_delete_property(c_, drag_.window, atoms_[kDropProperty]);
        xcb_convert_selection(c_, drag_.window, atoms_[kXdndSelection], atoms_[kUriList], atoms_[kDropProperty], time);
        FlushShared();
    }
}

void Desktop::OnSelectionNotify(const xcb_selection_notify_event_t* e)
{
    if (!drag_.dropping || e->requestor != drag_.window)
        return;
    if (e->property == XCB_NONE || e->target != atoms_[kUriList]) {
        FinishDrop(false);
        return;
    }
    // Read at most the limit and one byte more, so a longer list shows as too long.
    xcb_get_property_reply_t* r = xcb_get_property_reply(c_,
        xcb_get_property(c_, 1, drag_.window, e->property, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxDropBytes / 4 + 1),
        nullptr);
    std::vector<std::string> paths;
    bool ok = r && r->format == 8 && r->bytes_after == 0
        && static_cast<std::uint32_t>(xcb_get_property_value_length(r)) <= kMaxDropBytes;
    if (ok) {
        const std::string_view data(static_cast<const char*>(xcb_get_property_value(r)),
            static_cast<std::size_t>(xcb_get_property_value_length(r)));
        ok = ParseUriList(data, &paths, hostname_);
    }
    std::free(r);
    if (ok && IsWindow(drag_.target)) {
        POINT client = drag_.point;
        ScreenToClient(drag_.target, &client);
        HDROP block = Platform::Shell::MakeDropBlock(paths, client);
        if (!block || !PostMessage(drag_.target, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0)) {
            if (block)
                DragFinish(block);
            ok = false;
        }
    } else {
        ok = false;
    }
    FinishDrop(ok);
}

}  // namespace

bool StartDesktop(std::shared_ptr<Display> display, std::string* error)
{
    if (!display) {
        if (error)
            *error = "no X display";
        return false;
    }
    std::lock_guard lock(g_mutex);
    if (g_desktop) {
        if (error)
            *error = "an X11 desktop is already running";
        return false;
    }
    auto desktop = std::make_shared<Desktop>(display);
    if (!desktop->Init(error)) {
        desktop->Stop();
        return false;
    }
    g_error.clear();
    g_desktop = desktop;
    Display::Use(display);
    SetDesktopBackend(desktop);
    return true;
}

bool StartDesktopFromEnvironment(std::string* error)
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        if (error)
            error->clear();
        return false;
    }
    auto display = Display::Connect(name, error);
    return display && StartDesktop(display, error);
}

void StopDesktop()
{
    std::shared_ptr<Desktop> desktop;
    {
        std::lock_guard lock(g_mutex);
        desktop = std::move(g_desktop);
    }
    if (!desktop)
        return;
    SetDesktopBackend(nullptr);
    desktop->Stop();
    Display::Use(nullptr);
}

std::string DesktopError()
{
    std::lock_guard lock(g_mutex);
    return g_error;
}

void SyncDesktop()
{
    std::shared_ptr<Desktop> desktop;
    {
        std::lock_guard lock(g_mutex);
        desktop = g_desktop;
    }
    if (desktop)
        desktop->Sync();
}

xcb_window_t XWindowOf(HWND topLevel)
{
    std::shared_ptr<Desktop> desktop;
    {
        std::lock_guard lock(g_mutex);
        desktop = g_desktop;
    }
    return desktop ? desktop->XWindowOf(topLevel) : XCB_NONE;
}

DesktopFeatures CurrentDesktopFeatures()
{
    std::lock_guard lock(g_mutex);
    return g_desktop ? g_desktop->Features() : DesktopFeatures {};
}

}  // namespace ui::x11
