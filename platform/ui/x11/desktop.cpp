#include "platform/ui/x11/desktop.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    bool mapped = false;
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
    kAtomCount
};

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
    void OnClientMessage(const xcb_client_message_event_t* e);
    void OnSelectionNotify(const xcb_selection_notify_event_t* e);
    void SendToSource(xcb_atom_t type, std::uint32_t d1, std::uint32_t d4);
    void FinishDrop(bool accepted);
    xcb_cursor_t CursorFor(HCURSOR cursor);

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
    static const char* const names[kAtomCount]
        = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_WINDOW_TYPE",
            "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
            "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_OPACITY", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_NET_WM_PID",
            "_NET_WM_ICON", "XdndAware", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop",
            "XdndFinished", "XdndSelection", "XdndTypeList", "XdndActionCopy", "text/uri-list", "_KORVELAV_DROP"};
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
        const std::int32_t device = xkb_x11_get_core_keyboard_device_id(c_);
        if (device >= 0)
            keymap_ = xkb_x11_keymap_new_from_device(xkb_, c_, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    if (!keymap_) {
        if (error)
            *error = "the X server's keyboard map could not be read (XKB)";
        return false;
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
    w->overrideRedirect = s.popupMenu || ((s.style & WS_POPUP) && (s.style & WS_CAPTION) != WS_CAPTION);
    const std::uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE
        | XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE
        | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE;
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

    // What a window manager reads: protocols, type, no decorations of its own (the layer draws
    // the frame), the place asked for, the program, and drops accepted.
    const xcb_atom_t protocols[] = {atoms_[kWmDeleteWindow]};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w->id, atoms_[kWmProtocols], XCB_ATOM_ATOM, 32, 1, protocols);
    xcb_atom_t type = atoms_[kTypeNormal];
    if (s.popupMenu)
        type = atoms_[kTypePopupMenu];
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
        const bool overrideRedirect = s.popupMenu || ((s.style & WS_POPUP) && (s.style & WS_CAPTION) != WS_CAPTION);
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
        if (changes & (kChangePlace | kChangeCreated)) {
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
        if (s.visible && !w.mapped) {
            xcb_map_window(c_, w.id);
            w.mapped = true;
            present = true;
        } else if (!s.visible && w.mapped) {
            xcb_unmap_window(c_, w.id);
            w.mapped = false;
        }
        if (changes & (kChangeLayered | kChangeCreated))
            present = present || w.mapped;
        FlushShared();
    }
    if (present)
        Present(hwnd, RECT {0, 0, s.rect.right - s.rect.left, s.rect.bottom - s.rect.top}, true);
}

void Desktop::WindowDestroyed(HWND hwnd)
{
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end())
        return;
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

xcb_cursor_t Desktop::CursorFor(HCURSOR cursor)
{
    int glyph = 68;  // left_ptr: cursors of the program's own show as the arrow
    for (const auto& [h, g] : standardCursors_)
        if (h == cursor)
            glyph = g;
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
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, it->second.id, XCB_CURRENT_TIME);
    FlushShared();
}

bool Desktop::OnEvent(const xcb_generic_event_t* event)
{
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
        InjectMouseMove(POINT {e->root_x, e->root_y});
        return true;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        auto* e = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (!WindowOfX(e->event))
            return false;
        const xkb_keysym_t* syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap_, e->detail, 0, 0, &syms);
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
        if (e->window == display_->Root() && e->atom == atoms_[kNetWorkarea])
            ReadWorkArea();
        return false;  // others may want root properties too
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
