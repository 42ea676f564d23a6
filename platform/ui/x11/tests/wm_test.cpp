// The X11 desktop under a window manager (openbox) as a user meets it, with input through XTEST
// and another program of the test's own: windows are managed and take the focus from another
// program on a click, minimise and come back, notification popups stay above without taking the
// focus, moves made by the window manager reach the layer, and a press outside an open menu
// closes it.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/menu.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11/desktop.h"
#include "platform/ui/x11/testing/windowmanager.h"
#include "platform/ui/x11/testing/xtest.h"
#include "platform/ui/x11/testing/xvfb.h"

namespace {

using korvelav::testing::Eventually;
using ui::x11::Display;
using ui::x11::testing::FakeInput;
using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;

Handler g_handler;

LRESULT TestProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (g_handler && g_handler(hwnd, msg, wParam, lParam, &result))
        return result;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

class X11Managed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSEX wc {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = TestProc;
        wc.lpszClassName = "X11WmTest";
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        RegisterClassEx(&wc);
    }

    void SetUp() override
    {
        std::string error;
        display_ = Display::Connect(server_.Name().c_str(), &error);
        ASSERT_NE(display_, nullptr) << error;
        ASSERT_TRUE(ui::x11::StartDesktop(display_, &error)) << error;
        input_ = std::make_unique<FakeInput>(server_.Name());
        c_ = xcb_connect(server_.Name().c_str(), nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        g_handler = [this](HWND h, UINT m, WPARAM w, LPARAM l, LRESULT* r) { return Handle(h, m, w, l, r); };
    }
    void TearDown() override
    {
        for (HWND h : windows_)
            if (IsWindow(h))
                DestroyWindow(h);
        Pump();
        g_handler = nullptr;
        ui::x11::StopDesktop();
        xcb_disconnect(c_);
    }

    virtual bool Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM, LRESULT*)
    {
        if (msg == WM_MOVE)
            ++moves_[hwnd];
        if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MOVE)
            moveStarted_ = true;
        return false;
    }

    HWND Make(DWORD exStyle, DWORD style, RECT r, HWND parent = nullptr, const char* cls = "X11WmTest")
    {
        HWND h = CreateWindowEx(exStyle, cls, "Managed", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
            parent, nullptr, nullptr, nullptr);
        windows_.push_back(h);
        return h;
    }
    void Pump()
    {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
    bool PumpUntil(const std::function<bool()>& condition)
    {
        return Eventually([&] {
            Pump();
            return condition();
        });
    }

    xcb_atom_t Atom(const char* name)
    {
        auto* a = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = a ? a->atom : XCB_NONE;
        std::free(a);
        return atom;
    }
    std::vector<std::uint32_t> Property(xcb_window_t on, const char* name)
    {
        auto* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, on, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        std::vector<std::uint32_t> out;
        if (r && r->format == 32) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
            out.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return out;
    }
    bool Has(xcb_window_t on, const char* property, const char* atom)
    {
        const auto values = Property(on, property);
        return std::find(values.begin(), values.end(), Atom(atom)) != values.end();
    }
    std::uint32_t WmState(HWND hwnd)
    {
        const auto v = Property(ui::x11::XWindowOf(hwnd), "WM_STATE");
        return v.empty() ? 0 : v[0];
    }
    xcb_window_t XFocus()
    {
        auto* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        const xcb_window_t focus = r ? r->focus : XCB_NONE;
        std::free(r);
        return focus;
    }
    xcb_window_t NetActive()
    {
        const auto v = Property(root_, "_NET_ACTIVE_WINDOW");
        return v.empty() ? XCB_NONE : v[0];
    }
    bool Viewable(xcb_window_t id)
    {
        auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, id), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return viewable;
    }
    bool Viewable(HWND hwnd) { return Viewable(ui::x11::XWindowOf(hwnd)); }
    bool OverrideRedirect(HWND hwnd)
    {
        auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, ui::x11::XWindowOf(hwnd)), nullptr);
        const bool result = a && a->override_redirect;
        std::free(a);
        return result;
    }
    // The place of the root's child (a frame of the window manager) that holds `id`, bottom 0.
    int StackIndex(xcb_window_t id)
    {
        xcb_window_t top = id;
        for (;;) {
            auto* t = xcb_query_tree_reply(c_, xcb_query_tree(c_, top), nullptr);
            if (!t)
                return -1;
            const xcb_window_t parent = t->parent;
            std::free(t);
            if (parent == root_ || parent == XCB_NONE)
                break;
            top = parent;
        }
        auto* t = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        int index = -1;
        const xcb_window_t* children = xcb_query_tree_children(t);
        for (int i = 0; t && i < xcb_query_tree_children_length(t); ++i)
            if (children[i] == top)
                index = i;
        std::free(t);
        return index;
    }
    // Another program's window: a plain managed X window that takes the focus when asked.
    xcb_window_t OtherProgram(RECT r)
    {
        const xcb_window_t id = xcb_generate_id(c_);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const std::uint32_t values[] = {screen->white_pixel};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, root_, static_cast<std::int16_t>(r.left),
            static_cast<std::int16_t>(r.top), static_cast<std::uint16_t>(r.right - r.left),
            static_cast<std::uint16_t>(r.bottom - r.top), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            XCB_CW_BACK_PIXEL, values);
        const std::uint32_t hints[9] = {1, 1};  // InputHint, input
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
        const std::uint32_t size[18] = {1 | 2, static_cast<std::uint32_t>(r.left), static_cast<std::uint32_t>(r.top)};
        xcb_change_property(
            c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, size);
        xcb_map_window(c_, id);
        xcb_flush(c_);
        return id;
    }
    // What a taskbar or pager asks of the window manager.
    void AskWindowManager(xcb_window_t window, const char* type, std::uint32_t d0, std::uint32_t d1 = 0,
        std::uint32_t d2 = 0, std::uint32_t d3 = 0, std::uint32_t d4 = 0)
    {
        xcb_client_message_event_t m {};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = window;
        m.type = Atom(type);
        m.data.data32[0] = d0;
        m.data.data32[1] = d1;
        m.data.data32[2] = d2;
        m.data.data32[3] = d3;
        m.data.data32[4] = d4;
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&m));
        xcb_flush(c_);
    }
    void Activate(xcb_window_t window) { AskWindowManager(window, "_NET_ACTIVE_WINDOW", 2, XCB_CURRENT_TIME); }
    ui::x11::testing::Xvfb server_;
    ui::x11::testing::WindowManager wm_ {server_.Name()};
    std::shared_ptr<Display> display_;
    std::unique_ptr<FakeInput> input_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    std::vector<HWND> windows_;
    std::map<HWND, int> moves_;
    bool moveStarted_ = false;
};

TEST_F(X11Managed, AClickIntoADialogsEditTakesTheFocusFromAnotherProgramAndKeysArriveThere)
{
    // A dialog drawing its own frame (no caption): managed, normal, without decorations.
    HWND dialog = Make(0, WS_POPUP | WS_BORDER | WS_SYSMENU, RECT {100, 100, 420, 300});
    HWND edit = CreateWindowEx(WS_EX_CLIENTEDGE, "Edit", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 20, 20, 200, 24,
        dialog, nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    ShowWindow(dialog, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(dialog); }));
    const xcb_window_t x = ui::x11::XWindowOf(dialog);
    EXPECT_FALSE(OverrideRedirect(dialog));
    EXPECT_TRUE(Has(x, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL"));
    EXPECT_TRUE(Has(x, "WM_PROTOCOLS", "WM_TAKE_FOCUS"));
    const auto motif = Property(x, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    EXPECT_EQ(motif[2], 0u) << "no decorations of the window manager";

    // Another program takes the focus: the layer's window goes inactive.
    const xcb_window_t other = OtherProgram(RECT {600, 100, 800, 250});
    ASSERT_TRUE(PumpUntil([&] { return Viewable(other); }));
    Activate(other);
    ASSERT_TRUE(PumpUntil([&] { return XFocus() == other && GetActiveWindow() == nullptr; }))
        << "focus " << XFocus() << " active " << GetActiveWindow();

    RECT e;
    GetWindowRect(edit, &e);
    input_->Click((e.left + e.right) / 2, (e.top + e.bottom) / 2);
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == edit && XFocus() == x && GetActiveWindow() == dialog; }))
        << "focus " << XFocus() << " want " << x;
    for (std::uint32_t key : {XKB_KEY_o, XKB_KEY_k})
        input_->Key(key);
    char text[16] = {};
    EXPECT_TRUE(PumpUntil([&] {
        GetWindowText(edit, text, sizeof text);
        return std::string(text) == "ok";
    })) << text;
}

TEST_F(X11Managed, TheMainWindowMinimisesAndComesBackActive)
{
    HWND main = Make(0, WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, RECT {50, 50, 450, 350});
    ShowWindow(main, SW_SHOW);
    const xcb_window_t x = ui::x11::XWindowOf(main);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(main) && XFocus() == x; }));

    ShowWindow(main, SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil([&] { return WmState(main) == 3 && !Viewable(main); })) << "iconified by the manager";
    EXPECT_TRUE(IsIconic(main));
    // What the tray icon's double click does.
    ShowWindow(main, SW_RESTORE);
    SetForegroundWindow(main);
    EXPECT_TRUE(PumpUntil([&] {
        return Viewable(main) && WmState(main) == 1 && XFocus() == x && NetActive() == x && GetActiveWindow() == main;
    })) << "state "
        << WmState(main) << " focus " << XFocus();
    EXPECT_FALSE(IsIconic(main));

    // Minimised and restored by the desktop (a taskbar): the layer follows.
    AskWindowManager(x, "WM_CHANGE_STATE", 3);
    ASSERT_TRUE(PumpUntil([&] { return IsIconic(main) != FALSE; }));
    Activate(x);
    EXPECT_TRUE(PumpUntil([&] { return !IsIconic(main) && Viewable(main) && GetActiveWindow() == main; }));
}

TEST_F(X11Managed, ANotificationPopupStaysAboveWithoutTakingTheFocusUntilClicked)
{
    HWND main = Make(0, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, RECT {100, 100, 700, 600});
    ShowWindow(main, SW_SHOW);
    const xcb_window_t mainX = ui::x11::XWindowOf(main);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(main) && XFocus() == mainX && GetActiveWindow() == main; }));

    HWND popup = Make(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_POPUP | WS_BORDER, RECT {500, 450, 760, 580});
    ShowWindow(popup, SW_SHOWNOACTIVATE);
    const xcb_window_t popupX = ui::x11::XWindowOf(popup);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(popup); }));
    EXPECT_FALSE(OverrideRedirect(popup));
    EXPECT_TRUE(Has(popupX, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NOTIFICATION"));
    EXPECT_TRUE(Has(popupX, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(Has(popupX, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_GT(StackIndex(popupX), StackIndex(mainX));
    Pump();
    ui::x11::SyncDesktop();
    EXPECT_EQ(XFocus(), mainX);
    EXPECT_EQ(GetActiveWindow(), main);

    input_->Click(600, 500);
    EXPECT_TRUE(PumpUntil([&] { return XFocus() == popupX && GetActiveWindow() == popup; }))
        << "focus " << XFocus() << " popup " << popupX;
}

TEST_F(X11Managed, MovesOfTheWindowManagerReachTheLayer)
{
    HWND top = Make(0, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, RECT {100, 100, 400, 300});
    ShowWindow(top, SW_SHOW);
    const xcb_window_t x = ui::x11::XWindowOf(top);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(top) && XFocus() == x; }));
    RECT r;
    GetWindowRect(top, &r);
    ASSERT_EQ(r.left, 100);
    ASSERT_EQ(r.top, 100);

    // A pager moves the window (_NET_MOVERESIZE_WINDOW: x and y given, source 2).
    moves_.clear();
    AskWindowManager(x, "_NET_MOVERESIZE_WINDOW", (1u << 8) | (1u << 9) | (2u << 12), 320, 260);
    EXPECT_TRUE(PumpUntil([&] {
        GetWindowRect(top, &r);
        return r.left == 320 && r.top == 260 && r.right - r.left == 300 && r.bottom - r.top == 200;
    })) << r.left
        << "," << r.top;
    EXPECT_GE(moves_[top], 1);

    // A caption drag is the window manager's: the layer hands it over and follows.
    const int cx = r.left + 80, cy = r.top + GetSystemMetrics(SM_CYFRAME) + 6;
    ASSERT_EQ(SendMessage(top, WM_NCHITTEST, 0, MAKELPARAM(cx, cy)), HTCAPTION);
    input_->MoveTo(cx, cy);
    input_->Press();
    ASSERT_TRUE(PumpUntil([&] { return moveStarted_; }));
    // The window manager takes requests in order: once it has answered a later one of the
    // test's (a net state), the drag is its own and the pointer's place moves the window.
    ui::x11::SyncDesktop();
    AskWindowManager(x, "_NET_WM_STATE", 1, Atom("_NET_WM_STATE_SKIP_PAGER"), 0, 2);
    ASSERT_TRUE(PumpUntil([&] { return Has(x, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_PAGER"); }));
    for (int step = 1; step <= 4; ++step)
        input_->MoveTo(cx + 10 * step, cy + 15 * step);
    // The window manager tells the window its new place when the drag ends.
    input_->Release();
    EXPECT_TRUE(PumpUntil([&] {
        GetWindowRect(top, &r);
        return r.left == 360 && r.top == 320;
    })) << r.left
        << "," << r.top;
}

TEST_F(X11Managed, AnotherProgramsForegroundWindowIsNamedItsFullScreenSeenAndTheFocusHandedBack)
{
    HWND main = Make(0, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, RECT {50, 50, 450, 350});
    ShowWindow(main, SW_SHOW);
    const xcb_window_t mainX = ui::x11::XWindowOf(main);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(main) && XFocus() == mainX; }));
    EXPECT_EQ(GetForegroundWindow(), main);

    const xcb_window_t other = OtherProgram(RECT {600, 100, 800, 250});
    const std::string title = "Видео player";
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, other, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 8,
        static_cast<std::uint32_t>(title.size()), title.data());
    ASSERT_TRUE(PumpUntil([&] { return Viewable(other); }));
    Activate(other);
    ASSERT_TRUE(PumpUntil([&] { return XFocus() == other && GetActiveWindow() == nullptr; }));
    // The window manager names the active window soon after the focus moves.
    HWND foreground = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (foreground = GetForegroundWindow()) != nullptr; }));
    EXPECT_NE(foreground, main);
    EXPECT_TRUE(IsWindow(foreground));
    char text[64] = {};
    GetWindowText(foreground, text, sizeof text);
    EXPECT_EQ(std::string(text), title);
    RECT r;
    ASSERT_TRUE(GetWindowRect(foreground, &r));
    EXPECT_EQ(r.left, 600);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(GetWindowLongPtr(foreground, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_EQ(GetForegroundWindow(), foreground) << "one handle for one window";

    // The program goes full screen, as a player asks the window manager.
    AskWindowManager(other, "_NET_WM_STATE", 1, Atom("_NET_WM_STATE_FULLSCREEN"), 0, 1);
    WINDOWPLACEMENT placement {};
    EXPECT_TRUE(PumpUntil([&] {
        HWND h = GetForegroundWindow();
        return h == foreground && (GetWindowLongPtr(h, GWL_EXSTYLE) & WS_EX_TOPMOST)
            && GetWindowPlacement(h, &placement) && placement.showCmd == static_cast<UINT>(SW_SHOWNORMAL)
            && placement.rcNormalPosition.left == 0 && placement.rcNormalPosition.top == 0
            && placement.rcNormalPosition.right == GetSystemMetrics(SM_CXSCREEN)
            && placement.rcNormalPosition.bottom == GetSystemMetrics(SM_CYSCREEN);
    })) << placement.rcNormalPosition.right
        << "x" << placement.rcNormalPosition.bottom;

    // Taking the focus and handing it back to the program the user was in.
    SetForegroundWindow(main);
    ASSERT_TRUE(PumpUntil([&] { return XFocus() == mainX && GetActiveWindow() == main; }));
    EXPECT_TRUE(SetForegroundWindow(foreground));
    EXPECT_TRUE(PumpUntil([&] { return XFocus() == other && GetActiveWindow() == nullptr; }));
}

TEST_F(X11Managed, TheTaskbarIsTheWindowOfTheNotificationAreasOwner)
{
    EXPECT_EQ(FindWindow("Shell_traywnd", nullptr), nullptr) << "no tray yet";
    // A panel's tray along the bottom right, owning the tray selection.
    const xcb_window_t tray = xcb_generate_id(c_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    const std::uint32_t values[] = {1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, tray, root_, 1000, 990, 280, 34, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, tray);
    xcb_set_selection_owner(c_, tray, Atom("_NET_SYSTEM_TRAY_S0"), XCB_CURRENT_TIME);
    xcb_flush(c_);
    HWND taskbar = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (taskbar = FindWindow("Shell_TrayWnd", nullptr)) != nullptr; }));
    RECT r;
    ASSERT_TRUE(GetWindowRect(taskbar, &r));
    EXPECT_EQ(r.left, 1000);
    EXPECT_EQ(r.top, 990);
    EXPECT_EQ(r.right, 1280);
    EXPECT_EQ(r.bottom, 1024);
}

class X11ManagedMenu : public X11Managed {
protected:
    bool Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* r) override
    {
        if (msg == WM_ENTERIDLE && wParam == MSGF_MENU && hwnd == owner_ && !clicked_) {
            clicked_ = true;
            input_->Click(outside_.x, outside_.y);
            // Should the press not close the menu, the test fails rather than waits forever.
            SetTimer(owner_, 1, 10000, nullptr);
            return true;
        }
        if (msg == WM_TIMER && hwnd == owner_) {
            timedOut_ = true;
            EndMenu();
            return true;
        }
        return X11Managed::Handle(hwnd, msg, wParam, lParam, r);
    }
    HWND owner_ = nullptr;
    POINT outside_ {};
    bool clicked_ = false;
    bool timedOut_ = false;
};

TEST_F(X11ManagedMenu, APressOutsideTheProgramClosesAnOpenMenu)
{
    owner_ = Make(0, WS_OVERLAPPED | WS_CAPTION, RECT {100, 100, 400, 300});
    ShowWindow(owner_, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(owner_); }));
    const xcb_window_t other = OtherProgram(RECT {700, 100, 900, 300});
    ASSERT_TRUE(PumpUntil([&] { return Viewable(other); }));
    outside_ = POINT {800, 200};
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 101, "&Open");
    AppendMenu(menu, MF_STRING, 102, "&Close");
    const int command = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, 160, 160, 0, owner_, nullptr);
    EXPECT_EQ(command, 0);
    EXPECT_TRUE(clicked_);
    EXPECT_FALSE(timedOut_) << "the press outside did not reach the menu";
    KillTimer(owner_, 1);
    DestroyMenu(menu);
    // The grab ended with the menu: the other program gets its clicks again.
    EXPECT_TRUE(PumpUntil([&] {
        auto* r = xcb_grab_pointer_reply(c_,
            xcb_grab_pointer(
                c_, 0, root_, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
            nullptr);
        const bool free = r && r->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(r);
        if (free) {
            xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
            xcb_flush(c_);
        }
        return free;
    }));
}

}  // namespace
