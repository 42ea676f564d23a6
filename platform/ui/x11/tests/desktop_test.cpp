// The X11 desktop under a private Xvfb, with input through XTEST: windows map as X windows with
// their shapes and pixels, the server's pointer and keys drive the layer, menus open as
// override-redirect windows, files dropped by XDND arrive as WM_DROPFILES, and a server that
// goes away ends the message loop.
#include "platform/ui/x11/desktop.h"

#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "platform/shell/drop.h"
#include "platform/ui/menu.h"
#include "platform/ui/region.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11/testing/drop_source.h"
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

// Paints a pattern that shows any misplaced pixel: four coloured quarters and a stripe.
void PaintPattern(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    const COLORREF colours[] = {RGB(200, 30, 30), RGB(30, 160, 40), RGB(20, 40, 210), RGB(230, 200, 20)};
    for (int i = 0; i < 4; ++i) {
        RECT q {i % 2 ? r.right / 2 : 0, i / 2 ? r.bottom / 2 : 0, i % 2 ? r.right : r.right / 2,
            i / 2 ? r.bottom : r.bottom / 2};
        HBRUSH b = CreateSolidBrush(colours[i]);
        FillRect(dc, &q, b);
        DeleteObject(b);
    }
    RECT stripe {5, r.bottom / 2 - 2, r.right - 5, r.bottom / 2 + 2};
    FillRect(dc, &stripe, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EndPaint(hwnd, &ps);
}

class X11Desktop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSEX wc {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = TestProc;
        wc.lpszClassName = "X11Test";
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        RegisterClassEx(&wc);
    }

    void SetUp() override
    {
        std::string error;
        display_ = Display::Connect(server_.Name().c_str(), &error);
        ASSERT_NE(display_, nullptr) << error;
        ASSERT_TRUE(ui::x11::StartDesktop(display_, &error)) << error;
        input_ = std::make_unique<FakeInput>(server_.Name());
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
    }

    virtual bool Handle(HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT*)
    {
        if (msg == WM_PAINT && hwnd == painted_) {
            PaintPattern(hwnd);
            return true;
        }
        return false;
    }

    HWND Make(DWORD exStyle, DWORD style, RECT r, HWND parent = nullptr)
    {
        HWND h = CreateWindowEx(exStyle, "X11Test", "Test window", style, r.left, r.top, r.right - r.left,
            r.bottom - r.top, parent, nullptr, nullptr, nullptr);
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

    // The X side, asked over the test's own connection.
    xcb_connection_t* X() { return input_->Connection(); }
    bool Viewable(HWND hwnd)
    {
        const xcb_window_t id = ui::x11::XWindowOf(hwnd);
        auto* a = xcb_get_window_attributes_reply(X(), xcb_get_window_attributes(X(), id), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return viewable;
    }
    RECT XGeometry(HWND hwnd)
    {
        const xcb_window_t id = ui::x11::XWindowOf(hwnd);
        auto* g = xcb_get_geometry_reply(X(), xcb_get_geometry(X(), id), nullptr);
        RECT r {};
        if (g)
            r = RECT {g->x, g->y, g->x + g->width, g->y + g->height};
        std::free(g);
        return r;
    }
    // The window's pixels as the server holds them (0xAARRGGBB; depth-24 windows read opaque).
    std::vector<std::uint32_t> XPixels(HWND hwnd, int width, int height, int* depth)
    {
        ui::x11::SyncDesktop();  // everything the desktop sent is drawn before the read
        const xcb_window_t id = ui::x11::XWindowOf(hwnd);
        auto* img = xcb_get_image_reply(X(),
            xcb_get_image(X(), XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0, static_cast<std::uint16_t>(width),
                static_cast<std::uint16_t>(height), ~0u),
            nullptr);
        std::vector<std::uint32_t> out;
        if (!img)
            return out;
        *depth = img->depth;
        const auto* p = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(img));
        out.assign(p, p + static_cast<std::size_t>(width) * height);
        if (img->depth != 32)
            for (auto& v : out)
                v |= 0xFF000000u;
        std::free(img);
        return out;
    }

    ui::x11::testing::Xvfb server_;
    std::shared_ptr<Display> display_;
    std::unique_ptr<FakeInput> input_;
    std::vector<HWND> windows_;
    HWND painted_ = nullptr;
};

using SetLayered = BOOL (*)(HWND, COLORREF, BYTE, DWORD);

TEST_F(X11Desktop, AShapedTranslucentDialogMapsWithTheHeadlessPixels)
{
    const auto features = ui::x11::CurrentDesktopFeatures();
    ASSERT_TRUE(features.shape);
    ASSERT_TRUE(features.argbVisual) << "Xvfb offers a 32-bit visual with Composite";
    const RECT place {120, 90, 120 + 180, 90 + 120};
    HWND dialog = Make(WS_EX_LAYERED, WS_POPUP | WS_CAPTION | WS_SYSMENU, place);
    painted_ = dialog;
    SetWindowRgn(dialog, CreateRoundRectRgn(0, 0, 180, 120, 40, 40), FALSE);
    auto set = reinterpret_cast<SetLayered>(GetProcAddress(LoadLibrary("user32.dll"), "SetLayeredWindowAttributes"));
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(set(dialog, 0, 192, 2));  // LWA_ALPHA
    ShowWindow(dialog, SW_SHOW);
    UpdateWindow(dialog);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(dialog); }));
    const RECT geometry = XGeometry(dialog);
    EXPECT_TRUE(EqualRect(&place, &geometry));

    // The bounding shape is the window region.
    auto* shape = xcb_shape_get_rectangles_reply(
        X(), xcb_shape_get_rectangles(X(), ui::x11::XWindowOf(dialog), XCB_SHAPE_SK_BOUNDING), nullptr);
    ASSERT_NE(shape, nullptr);
    std::vector<RECT> xRects;
    const xcb_rectangle_t* rs = xcb_shape_get_rectangles_rectangles(shape);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(shape); ++i)
        xRects.push_back(RECT {rs[i].x, rs[i].y, rs[i].x + rs[i].width, rs[i].y + rs[i].height});
    std::free(shape);
    HRGN expected = CreateRoundRectRgn(0, 0, 180, 120, 40, 40);
    ui::Region fromX = ui::Region::FromRects(xRects);
    EXPECT_TRUE(fromX == *ui::RegionFromHandle(expected));
    DeleteObject(expected);

    // Inside the region every pixel is the headless render, premultiplied by the window's alpha.
    ui::Image headless;
    ASSERT_TRUE(ui::CaptureWindow(dialog, &headless));
    int depth = 0;
    const auto pixels = XPixels(dialog, 180, 120, &depth);
    ASSERT_EQ(pixels.size(), headless.pixels.size());
    EXPECT_EQ(depth, 32);
    int compared = 0, wrong = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 180; ++x) {
            if (!fromX.Contains(x, y))
                continue;
            const std::uint32_t h = headless.At(x, y);
            auto pre = [](std::uint32_t c) { return (c * 192 + 127) / 255; };
            const std::uint32_t want
                = (192u << 24) | (pre((h >> 16) & 0xFF) << 16) | (pre((h >> 8) & 0xFF) << 8) | pre(h & 0xFF);
            ++compared;
            if (pixels[static_cast<std::size_t>(y) * 180 + x] != want && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex
                              << pixels[static_cast<std::size_t>(y) * 180 + x] << " != " << want;
        }
    EXPECT_GT(compared, 180 * 120 / 2);
    EXPECT_EQ(wrong, 0);

    // A change drawn later goes up as well.
    HDC dc = GetDC(dialog);
    RECT spot {60, 60, 70, 70};
    FillRect(dc, &spot, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(dialog, dc);
    POINT origin {0, 0};
    ClientToScreen(dialog, &origin);
    const int sx = origin.x - place.left + 65, sy = origin.y - place.top + 65;
    EXPECT_EQ(XPixels(dialog, 180, 120, &depth)[static_cast<std::size_t>(sy) * 180 + sx], 192u << 24);
}

TEST_F(X11Desktop, AnOpaqueWindowGoesUpThroughSharedMemoryAndAColourKeyCutsItsShape)
{
    const RECT place {40, 40, 40 + 160, 40 + 100};
    HWND top = Make(WS_EX_LAYERED, WS_POPUP, place);
    painted_ = top;
    ShowWindow(top, SW_SHOW);
    UpdateWindow(top);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(top); }));
    EXPECT_TRUE(ui::x11::CurrentDesktopFeatures().sharedMemory);
    ui::Image headless;
    ASSERT_TRUE(ui::CaptureWindow(top, &headless));
    int depth = 0;
    EXPECT_EQ(XPixels(top, 160, 100, &depth), headless.pixels);
    EXPECT_EQ(depth, 24);

    // Keying out the green quarter removes it from the bounding shape.
    auto set = reinterpret_cast<SetLayered>(GetProcAddress(LoadLibrary("user32.dll"), "SetLayeredWindowAttributes"));
    ASSERT_TRUE(set(top, RGB(30, 160, 40), 0, 1));  // LWA_COLORKEY
    ui::x11::SyncDesktop();
    auto* shape = xcb_shape_get_rectangles_reply(
        X(), xcb_shape_get_rectangles(X(), ui::x11::XWindowOf(top), XCB_SHAPE_SK_BOUNDING), nullptr);
    ASSERT_NE(shape, nullptr);
    std::vector<RECT> rects;
    const xcb_rectangle_t* rs = xcb_shape_get_rectangles_rectangles(shape);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(shape); ++i)
        rects.push_back(RECT {rs[i].x, rs[i].y, rs[i].x + rs[i].width, rs[i].y + rs[i].height});
    std::free(shape);
    const ui::Region inX = ui::Region::FromRects(rects);
    EXPECT_FALSE(inX.Contains(120, 20));  // the keyed (green) quarter
    EXPECT_TRUE(inX.Contains(20, 20));
    EXPECT_TRUE(inX.Contains(120, 80));
}

TEST_F(X11Desktop, ACaptionDragMovesTheWindow)
{
    HWND top = Make(0, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, RECT {100, 100, 400, 300});
    ShowWindow(top, SW_SHOW);
    UpdateWindow(top);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(top); }));
    RECT before;
    GetWindowRect(top, &before);
    const int cx = before.left + 60, cy = before.top + GetSystemMetrics(SM_CYFRAME) + 6;
    ASSERT_EQ(SendMessage(top, WM_NCHITTEST, 0, MAKELPARAM(cx, cy)), HTCAPTION);
    input_->MoveTo(cx, cy);
    input_->Press();
    for (int step = 1; step <= 4; ++step)
        input_->MoveTo(cx + 20 * step, cy + 15 * step);
    input_->Release();
    const RECT want {before.left + 80, before.top + 60, before.right + 80, before.bottom + 60};
    ASSERT_TRUE(PumpUntil([&] {
        RECT now;
        GetWindowRect(top, &now);
        return EqualRect(&now, &want) == TRUE;
    }));
    ui::x11::SyncDesktop();
    const RECT x = XGeometry(top);
    EXPECT_TRUE(EqualRect(&x, &want)) << x.left << "," << x.top;
}

class X11Keys : public X11Desktop {
protected:
    bool Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* r) override
    {
        if (hwnd == focus_ && (msg == WM_KEYDOWN || msg == WM_CHAR))
            seen_.push_back((msg == WM_KEYDOWN ? "down " : "char ") + std::to_string(wParam));
        return X11Desktop::Handle(hwnd, msg, wParam, lParam, r);
    }
    HWND focus_ = nullptr;
    std::vector<std::string> seen_;
};

TEST_F(X11Keys, KeysReachTheFocusAsVirtualKeys)
{
    HWND top = Make(0, WS_OVERLAPPED | WS_CAPTION, RECT {50, 50, 350, 250});
    focus_ = Make(0, WS_CHILD | WS_VISIBLE, RECT {10, 10, 100, 40}, top);
    ShowWindow(top, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(top); }));
    SetFocus(focus_);
    ASSERT_EQ(GetFocus(), focus_);
    struct Case {
        std::uint32_t keysym;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {XKB_KEY_a, {"down 65", "char 97"}},
        {XKB_KEY_7, {"down 55", "char 55"}},
        {XKB_KEY_Return, {"down 13", "char 13"}},
        {XKB_KEY_F5, {"down 116"}},
        {XKB_KEY_Left, {"down 37"}},
        {XKB_KEY_Delete, {"down 46"}},
    };
    for (const Case& c : cases) {
        seen_.clear();
        input_->Key(c.keysym);
        EXPECT_TRUE(PumpUntil([&] { return seen_.size() >= c.expected.size(); })) << c.keysym;
        Pump();
        EXPECT_EQ(seen_, c.expected) << c.keysym;
    }
}

TEST_F(X11Keys, AChangedKeyboardMapIsReadAgain)
{
    HWND top = Make(0, WS_OVERLAPPED | WS_CAPTION, RECT {50, 50, 350, 250});
    focus_ = Make(0, WS_CHILD | WS_VISIBLE, RECT {10, 10, 100, 40}, top);
    ShowWindow(top, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(top); }));
    SetFocus(focus_);
    // The key that gives "a" gives "q" from now on, as a layout switch or xmodmap would do.
    const std::uint8_t key = input_->Keycode(XKB_KEY_a);
    const xcb_keysym_t q[2] = {XKB_KEY_q, XKB_KEY_Q};
    xcb_change_keyboard_mapping(X(), 1, key, 2, q);
    xcb_flush(X());
    const auto press = [&] {
        xcb_test_fake_input(X(), XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(X(), XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(X(), xcb_get_input_focus(X()), nullptr));
    };
    // The map reaches the desktop some time after the change: press until the new key shows.
    EXPECT_TRUE(PumpUntil([&] {
        seen_.clear();
        press();
        return PumpUntil([&] { return !seen_.empty(); }) && seen_.front() == "down 81";
    })) << (seen_.empty() ? std::string("nothing") : seen_.front());
}

TEST_F(X11Desktop, AProgramCursorShowsAsDrawn)
{
    // A 16 x 16 cursor: an opaque red square in the top-left quarter, the rest transparent.
    BITMAPINFO bi {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 16;
    bi.bmiHeader.biHeight = -16;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP colour = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(colour, nullptr);
    auto* p = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            p[y * 16 + x] = (x < 8 && y < 8) ? 0xFFFF0000u : 0u;
    ICONINFO info {};
    info.fIcon = FALSE;
    info.xHotspot = 2;
    info.yHotspot = 3;
    info.hbmColor = colour;
    info.hbmMask = CreateBitmap(16, 16, 1, 1, nullptr);
    HCURSOR cursor = reinterpret_cast<HCURSOR>(CreateIconIndirect(&info));
    ASSERT_NE(cursor, nullptr);
    HWND top = Make(0, WS_POPUP | WS_VISIBLE, RECT {100, 100, 300, 300});
    ASSERT_TRUE(PumpUntil([&] { return Viewable(top); }));
    input_->MoveTo(200, 200);
    SetCursor(cursor);
    ui::x11::SyncDesktop();
    xcb_xfixes_query_version_reply_t* v
        = xcb_xfixes_query_version_reply(X(), xcb_xfixes_query_version(X(), 4, 0), nullptr);
    std::free(v);
    xcb_xfixes_get_cursor_image_reply_t* image = nullptr;
    EXPECT_TRUE(Eventually([&] {
        std::free(image);
        image = xcb_xfixes_get_cursor_image_reply(X(), xcb_xfixes_get_cursor_image(X()), nullptr);
        return image && image->width == 16 && image->height == 16;
    }));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->xhot, 2);
    EXPECT_EQ(image->yhot, 3);
    const std::uint32_t* px = xcb_xfixes_get_cursor_image_cursor_image(image);
    EXPECT_EQ(px[3 * 16 + 3], 0xFFFF0000u);
    EXPECT_EQ(px[12 * 16 + 12] >> 24, 0u);
    std::free(image);
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    DestroyCursor(cursor);
    DeleteObject(colour);
    DeleteObject(info.hbmMask);
}

class X11Menu : public X11Desktop {
protected:
    bool Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* r) override
    {
        if (msg == WM_ENTERIDLE && wParam == MSGF_MENU && hwnd == owner_ && !clicked_) {
            clicked_ = true;
            popup_ = reinterpret_cast<HWND>(lParam);
            popupViewable_ = Viewable(popup_);
            auto* a = xcb_get_window_attributes_reply(
                X(), xcb_get_window_attributes(X(), ui::x11::XWindowOf(popup_)), nullptr);
            popupOverride_ = a && a->override_redirect;
            std::free(a);
            RECT item;
            if (GetMenuItemRect(owner_, menu_, 2, &item))
                input_->Click((item.left + item.right) / 2, (item.top + item.bottom) / 2);
            return true;
        }
        return X11Desktop::Handle(hwnd, msg, wParam, lParam, r);
    }
    HWND owner_ = nullptr;
    HMENU menu_ = nullptr;
    HWND popup_ = nullptr;
    bool clicked_ = false;
    bool popupViewable_ = false;
    bool popupOverride_ = false;
};

TEST_F(X11Menu, AClickOnAnItemReturnsItsCommand)
{
    owner_ = Make(0, WS_OVERLAPPED | WS_CAPTION, RECT {200, 200, 500, 400});
    ShowWindow(owner_, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(owner_); }));
    menu_ = CreatePopupMenu();
    AppendMenu(menu_, MF_STRING, 101, "&Open");
    AppendMenu(menu_, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu_, MF_STRING, 103, "&Save");
    AppendMenu(menu_, MF_STRING, 104, "&Close");
    const int command = TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_NONOTIFY, 260, 240, 0, owner_, nullptr);
    EXPECT_EQ(command, 103);
    EXPECT_TRUE(clicked_);
    EXPECT_TRUE(popupViewable_);
    EXPECT_TRUE(popupOverride_);
    EXPECT_EQ(ui::x11::XWindowOf(popup_), static_cast<xcb_window_t>(XCB_NONE)) << "the menu window is gone";
    DestroyMenu(menu_);
}

using ui::x11::testing::DropSource;

class X11Drop : public X11Desktop {
protected:
    bool Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* r) override
    {
        if (msg == WM_DROPFILES) {
            HDROP drop = reinterpret_cast<HDROP>(wParam);
            dropTarget_ = hwnd;
            Platform::Shell::ReadDropBlock(drop, &dropped_);
            DragQueryPoint(drop, &dropPoint_);
            DragFinish(drop);
            return true;
        }
        return X11Desktop::Handle(hwnd, msg, wParam, lParam, r);
    }
    HWND dropTarget_ = nullptr;
    std::vector<std::string> dropped_;
    POINT dropPoint_ {};
};

TEST_F(X11Drop, FilesDroppedOnAnAcceptingWindowArriveAsDropFiles)
{
    HWND top = Make(0, WS_OVERLAPPED | WS_CAPTION, RECT {300, 300, 600, 500});
    HWND accepting = Make(WS_EX_ACCEPTFILES, WS_CHILD | WS_VISIBLE, RECT {10, 10, 150, 100}, top);
    HWND other = Make(0, WS_CHILD | WS_VISIBLE, RECT {160, 10, 280, 100}, top);
    ShowWindow(top, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(top); }));
    const xcb_window_t target = ui::x11::XWindowOf(top);
    struct Case {
        HWND over;
        std::string list;
        bool accepted;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {accepting, "file:///tmp/a%20b.txt\r\n# a comment\r\nfile://localhost/home/u/%FFname\r\nhttp://x/y\r\n", true,
            {"/tmp/a b.txt", "/home/u/\xFFname"}},
        {other, "file:///tmp/a.txt\r\n", false, {}},  // no window there takes files
        {accepting, "file:///tmp/a%00b\r\nfile://elsewhere/x\r\n", false, {}},  // nothing usable
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        dropTarget_ = nullptr;
        dropped_.clear();
        DropSource source(X(), c.list);
        POINT at {20, 20};
        ClientToScreen(c.over, &at);
        source.Send(target, DropSource::kEnter, 5u << 24, source.Atom(DropSource::kUriList));
        source.Send(target, DropSource::kPosition, 0, static_cast<std::uint32_t>(at.x << 16 | at.y), XCB_CURRENT_TIME,
            source.Atom(DropSource::kCopy));
        xcb_client_message_event_t status {};
        ASSERT_TRUE(source.Await(DropSource::kStatus, &status));
        EXPECT_EQ(status.data.data32[0], target);
        const bool statusAccepted = (status.data.data32[1] & 1) != 0;
        EXPECT_EQ(statusAccepted, c.over == accepting);
        source.Send(target, DropSource::kDrop, 0, XCB_CURRENT_TIME);
        xcb_client_message_event_t finished {};
        ASSERT_TRUE(Eventually([&] {
            Pump();
            return source.Await(DropSource::kFinished, &finished);
        }));
        EXPECT_EQ(finished.data.data32[1] & 1, c.accepted ? 1u : 0u);
        if (c.accepted) {
            ASSERT_TRUE(PumpUntil([&] { return dropTarget_ != nullptr; }));
            EXPECT_EQ(dropTarget_, c.over);
            EXPECT_EQ(dropped_, c.paths);
            EXPECT_EQ(dropPoint_.x, 20);
            EXPECT_EQ(dropPoint_.y, 20);
        } else {
            Pump();
            EXPECT_EQ(dropTarget_, nullptr);
        }
    }
}

TEST_F(X11Drop, MessagesFromAnotherSourceOrWithoutEnterAreIgnored)
{
    HWND top = Make(WS_EX_ACCEPTFILES, WS_OVERLAPPED | WS_CAPTION, RECT {300, 300, 600, 500});
    ShowWindow(top, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(top); }));
    const xcb_window_t target = ui::x11::XWindowOf(top);
    DropSource stranger(X(), "file:///tmp/x\r\n");
    // A drop and a position with no enter before them get no answer and drop nothing.
    stranger.Send(
        target, DropSource::kPosition, 0, (350u << 16) | 350u, XCB_CURRENT_TIME, stranger.Atom(DropSource::kCopy));
    stranger.Send(target, DropSource::kDrop, 0, XCB_CURRENT_TIME);
    // An enter in an old protocol version is refused as well.
    stranger.Send(target, DropSource::kEnter, 2u << 24, stranger.Atom(DropSource::kUriList));
    stranger.Send(
        target, DropSource::kPosition, 0, (350u << 16) | 350u, XCB_CURRENT_TIME, stranger.Atom(DropSource::kCopy));
    display_->Sync();
    // A proper drag afterwards still works, so the ignored messages left no state behind.
    DropSource good(X(), "file:///tmp/ok\r\n");
    good.Send(target, DropSource::kEnter, 5u << 24, good.Atom(DropSource::kUriList));
    good.Send(target, DropSource::kPosition, 0, (350u << 16) | 350u, XCB_CURRENT_TIME, good.Atom(DropSource::kCopy));
    xcb_client_message_event_t status {};
    ASSERT_TRUE(good.Await(DropSource::kStatus, &status));
    EXPECT_EQ(status.data.data32[1] & 1, 1u);
    good.Send(target, DropSource::kDrop, 0, XCB_CURRENT_TIME);
    xcb_client_message_event_t finished {};
    ASSERT_TRUE(good.Await(DropSource::kFinished, &finished));
    ASSERT_TRUE(PumpUntil([&] { return dropTarget_ != nullptr; }));
    EXPECT_EQ(dropped_, std::vector<std::string> {"/tmp/ok"});
}

TEST_F(X11Desktop, TitlesIconsAndKindsReachTheWindowManager)
{
    WNDCLASSEX wc {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = TestProc;
    wc.lpszClassName = "X11TestIcon";
    wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    RegisterClassEx(&wc);
    HWND top = CreateWindowEx(
        0, "X11TestIcon", "Größe", WS_OVERLAPPED | WS_CAPTION, 10, 10, 200, 150, nullptr, nullptr, nullptr, nullptr);
    windows_.push_back(top);
    HWND popup = Make(0, WS_POPUP | WS_BORDER, RECT {30, 30, 90, 90}, top);
    ASSERT_TRUE(top && popup);
    ui::x11::SyncDesktop();
    auto property = [&](HWND h, const char* name) {
        auto* a = xcb_intern_atom_reply(
            X(), xcb_intern_atom(X(), 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        auto* r = xcb_get_property_reply(X(),
            xcb_get_property(X(), 0, ui::x11::XWindowOf(h), a->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
        std::free(a);
        std::string bytes(static_cast<const char*>(xcb_get_property_value(r)),
            static_cast<std::size_t>(xcb_get_property_value_length(r)));
        std::free(r);
        return bytes;
    };
    EXPECT_EQ(property(top, "_NET_WM_NAME"), "Größe");
    SetWindowText(top, "Renamed");
    ui::x11::SyncDesktop();
    EXPECT_EQ(property(top, "_NET_WM_NAME"), "Renamed");
    EXPECT_EQ(property(top, "WM_NAME"), "Renamed");
    // The class icon as width, height and 32 x 32 pixels.
    const std::string icon = property(top, "_NET_WM_ICON");
    ASSERT_EQ(icon.size(), (2u + 32u * 32u) * 4u);
    std::uint32_t size[2];
    std::memcpy(size, icon.data(), sizeof size);
    EXPECT_EQ(size[0], 32u);
    EXPECT_EQ(size[1], 32u);
    EXPECT_EQ(property(popup, "_NET_WM_ICON"), "");
    // An icon given by WM_SETICON replaces the class icon, the big one before the small one, and
    // taking it back shows the class icon again.
    auto makeIcon = [](int side) {
        HBITMAP colour = CreateBitmap(side, side, 1, 32, nullptr);
        HBITMAP mask = CreateBitmap(side, side, 1, 1, nullptr);
        ICONINFO info {TRUE, 0, 0, mask, colour};
        HICON made = CreateIconIndirect(&info);
        DeleteObject(colour);
        DeleteObject(mask);
        return made;
    };
    auto iconSide = [&](HWND h) {
        const std::string bytes = property(h, "_NET_WM_ICON");
        std::uint32_t side[2] {};
        if (bytes.size() >= sizeof side)
            std::memcpy(side, bytes.data(), sizeof side);
        return side[0];
    };
    HICON small = makeIcon(16), big = makeIcon(24);
    ASSERT_TRUE(small && big);
    SendMessage(top, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    ui::x11::SyncDesktop();
    EXPECT_EQ(iconSide(top), 16u);
    SendMessage(top, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    ui::x11::SyncDesktop();
    EXPECT_EQ(iconSide(top), 24u);
    SendMessage(top, WM_SETICON, ICON_BIG, 0);
    SendMessage(top, WM_SETICON, ICON_SMALL, 0);
    ui::x11::SyncDesktop();
    EXPECT_EQ(iconSide(top), 32u);
    DestroyIcon(small);
    DestroyIcon(big);
    // A captioned window is the window manager's to place; a bare popup is override-redirect and
    // its owner shows as WM_TRANSIENT_FOR.
    auto overrideRedirect = [&](HWND h) {
        auto* a = xcb_get_window_attributes_reply(X(), xcb_get_window_attributes(X(), ui::x11::XWindowOf(h)), nullptr);
        const bool result = a && a->override_redirect;
        std::free(a);
        return result;
    };
    EXPECT_FALSE(overrideRedirect(top));
    EXPECT_TRUE(overrideRedirect(popup));
    const std::string transient = property(popup, "WM_TRANSIENT_FOR");
    ASSERT_EQ(transient.size(), 4u);
    xcb_window_t owner;
    std::memcpy(&owner, transient.data(), 4);
    EXPECT_EQ(owner, ui::x11::XWindowOf(top));
    // A destroyed window takes its X window with it.
    const xcb_window_t gone = ui::x11::XWindowOf(popup);
    DestroyWindow(popup);
    ui::x11::SyncDesktop();
    auto* g = xcb_get_geometry_reply(X(), xcb_get_geometry(X(), gone), nullptr);
    EXPECT_EQ(g, nullptr);
    std::free(g);
}

TEST_F(X11Desktop, ThePaintedFrameReachesTheServerActiveAndInactive)
{
    const RECT place {60, 60, 60 + 240, 60 + 160};
    HWND top = Make(0, WS_OVERLAPPEDWINDOW, place);
    HWND other = Make(0, WS_OVERLAPPEDWINDOW, RECT {700, 600, 800, 700});
    ShowWindow(other, SW_SHOW);
    ShowWindow(top, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(top) && Viewable(other); }));
    for (const bool active : {true, false}) {
        SetActiveWindow(active ? top : other);
        ASSERT_TRUE(PumpUntil([&] { return GetActiveWindow() == (active ? top : other); }));
        RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
        Pump();
        ui::Image headless;
        ASSERT_TRUE(ui::CaptureWindow(top, &headless));
        // The caption in the state's colour, on the server as in the store.
        const COLORREF want = GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
        const int y = GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
        EXPECT_EQ(headless.At(100, y) & 0xFFFFFF,
            static_cast<std::uint32_t>((GetRValue(want) << 16) | (GetGValue(want) << 8) | GetBValue(want)));
        int depth = 0;
        EXPECT_EQ(XPixels(top, 240, 160, &depth), headless.pixels) << (active ? "active" : "inactive");
    }
}

TEST_F(X11Desktop, TheScreenAndWorkAreaFollowTheServer)
{
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
    // A panel of 40 pixels along the bottom, as a desktop announces it.
    const std::uint32_t area[4] = {0, 0, 1280, 984};
    xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(X(), xcb_intern_atom(X(), 0, 13, "_NET_WORKAREA"), nullptr);
    xcb_change_property(X(), XCB_PROP_MODE_REPLACE, display_->Root(), a->atom, XCB_ATOM_CARDINAL, 32, 4, area);
    std::free(a);
    xcb_flush(X());
    ASSERT_TRUE(Eventually([] {
        RECT r {};
        SystemParametersInfo(SPI_GETWORKAREA, 0, &r, 0);
        return r.bottom == 984;
    }));
}

TEST_F(X11Desktop, AServerThatGoesAwayEndsTheMessageLoop)
{
    HWND top = Make(0, WS_OVERLAPPED | WS_CAPTION, RECT {10, 10, 200, 200});
    ShowWindow(top, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(top); }));
    server_.Stop();
    MSG m;
    int result = 1;
    while ((result = GetMessage(&m, nullptr, 0, 0)) > 0)
        DispatchMessage(&m);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_NE(ui::x11::DesktopError().find("the X server went away"), std::string::npos) << ui::x11::DesktopError();
    // The layer goes on without the server: windows still paint and go.
    EXPECT_TRUE(DestroyWindow(top));
}

}  // namespace
