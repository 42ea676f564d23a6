// The headless screen: windows paint into their top-level store, children inside their
// parent, and the screen composes windows through regions, layered alpha and colour keys.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/ui/screen.h"
#include "platform/ui/ui.h"

namespace {

// Registers a class whose background brush is the given colour, so DefWindowProc's erase alone
// paints a window in it, and hands the name back for use inside a CreateWindowEx call. Each window
// made in these tests has a class name of its own.
const char* Class(const char* name, COLORREF colour)
{
    WNDCLASSEX wc;
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = name;
    wc.hbrBackground = CreateSolidBrush(colour);
    RegisterClassEx(&wc);
    return name;
}

// A COLORREF keeps red in its low byte while image pixels are 0xAARRGGBB, so red and blue change
// places and alpha is set to opaque: RGB(255, 0, 0) is 0x000000FF and becomes 0xFFFF0000.
std::uint32_t Px(COLORREF c) { return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

using SetLayered = BOOL (*)(HWND, COLORREF, BYTE, DWORD);

TEST(Screen, WindowWithChildRegionAndAlphaComposes)
{
    const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255), desktop = GetSysColor(COLOR_DESKTOP);
    // WS_CLIPCHILDREN keeps the parent's red erase off the child's area, which is x 5 to 14 and y
    // 5 to 12 inside this window.
    HWND top = CreateWindowEx(WS_EX_LAYERED, Class("ScreenTop", red), "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 20,
        10, 40, 30, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowEx(
        0, Class("ScreenChild", blue), "", WS_CHILD | WS_VISIBLE, 5, 5, 10, 8, top, nullptr, nullptr, nullptr);
    ASSERT_TRUE(top && child);
    // The window owns the region after this call, so the test must not delete it. FALSE asks for
    // no redraw, since the next line paints everything.
    SetWindowRgn(top, CreateRoundRectRgn(0, 0, 40, 30, 12, 12), FALSE);
    // RDW_UPDATENOW paints before the call returns, which matters because the test runs no message
    // loop before it captures.
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);

    ui::Image win;
    ASSERT_TRUE(ui::CaptureWindow(top, &win));
    EXPECT_EQ(win.At(20, 20), Px(red));
    EXPECT_EQ(win.At(7, 7), Px(blue));
    EXPECT_EQ(win.At(0, 0), 0u);  // outside the rounded outline
    ui::Image part;
    ASSERT_TRUE(ui::CaptureWindow(child, &part));
    // The child's image has its own origin and measures 10 by 8, so (9, 7) is its last pixel.
    EXPECT_EQ(part.width, 10);
    EXPECT_EQ(part.At(9, 7), Px(blue));

    auto set = reinterpret_cast<SetLayered>(GetProcAddress(LoadLibrary("user32.dll"), "SetLayeredWindowAttributes"));
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(set(top, 0, 128, 2));  // LWA_ALPHA
    ui::Image screen = ui::CaptureScreen();
    // The expected blend of window colour over desktop at alpha 128, channel by channel. The
    // weights 128 and 127 add up to 255, and the extra 127 rounds to nearest: 255 over 0 gives
    // 32767 / 255 = 128.
    auto mix = [&](COLORREF c) {
        auto ch = [](int s, int d) { return static_cast<std::uint32_t>((s * 128 + d * 127 + 127) / 255); };
        return 0xFF000000u | (ch(GetRValue(c), GetRValue(desktop)) << 16) | (ch(GetGValue(c), GetGValue(desktop)) << 8)
            | ch(GetBValue(c), GetBValue(desktop));
    };
    // Screen positions are the window's origin (20, 10) plus the position inside the window.
    EXPECT_EQ(screen.At(20 + 20, 10 + 20), mix(red));
    EXPECT_EQ(screen.At(20 + 7, 10 + 7), mix(blue));
    EXPECT_EQ(screen.At(20, 10), Px(desktop));  // cut corner
    EXPECT_EQ(screen.At(5, 5), Px(desktop));

    // A colour key lets the desktop through where the window has that colour.
    ASSERT_TRUE(set(top, blue, 0, 1));  // LWA_COLORKEY
    screen = ui::CaptureScreen();
    // Only the colour key flag was set, so the alpha of 0 passed with it has no effect and red
    // comes out opaque.
    EXPECT_EQ(screen.At(20 + 7, 10 + 7), Px(desktop));
    EXPECT_EQ(screen.At(20 + 20, 10 + 20), Px(red));

    // The picture saved as PNG reads back the same.
    const auto dir = std::filesystem::temp_directory_path() / ("korvelav-screen-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "window.png").string();
    std::string error;
    ASSERT_TRUE(ui::SavePng(win, path, &error)) << error;
    ui::Image back;
    ASSERT_TRUE(ui::LoadPng(path, &back, &error)) << error;
    // This picture was captured before the layering calls and holds fully transparent corner
    // pixels, so the comparison covers alpha as well as colour.
    EXPECT_EQ(back.pixels, win.pixels);
    std::filesystem::remove_all(dir);
    DestroyWindow(top);
}

TEST(Screen, PaintingAChildStaysInsideItsParent)
{
    HWND top = CreateWindowEx(0, Class("ClipTop", RGB(255, 255, 255)), "", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, nullptr,
        nullptr, nullptr, nullptr);
    // The child reaches from 15 to 25 in a parent of 20, so only its first five columns and rows
    // can show.
    HWND child = CreateWindowEx(
        0, Class("ClipChild", RGB(0, 0, 0)), "", WS_CHILD | WS_VISIBLE, 15, 15, 10, 10, top, nullptr, nullptr, nullptr);
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HDC dc = GetDC(child);
    // Much larger than the child on all sides. Its corner lies at (-35, -35) in the parent, so a
    // fill that was not clipped would blacken (14, 14) and (0, 0) too.
    RECT all {-50, -50, 50, 50};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(child, dc);
    ui::Image img;
    ASSERT_TRUE(ui::CaptureWindow(top, &img));
    EXPECT_EQ(img.At(16, 16), 0xFF000000u);
    EXPECT_EQ(img.At(14, 14), 0xFFFFFFFFu);
    EXPECT_EQ(img.At(0, 0), 0xFFFFFFFFu);
    DestroyWindow(top);
}

}  // namespace

namespace {

TEST(Screen, OverlappingWindowsComposeInZOrder)
{
    const COLORREF green = RGB(0, 200, 0), yellow = RGB(250, 250, 0);
    // This window covers 100 to 129 on both axes and the next one 110 to 139. So (120, 120) lies
    // in both, (105, 105) only in the first and (135, 135) only in the second.
    HWND a = CreateWindowEx(
        0, Class("ZOrderA", green), "", WS_POPUP | WS_VISIBLE, 100, 100, 30, 30, nullptr, nullptr, nullptr, nullptr);
    HWND b = CreateWindowEx(
        0, Class("ZOrderB", yellow), "", WS_POPUP | WS_VISIBLE, 110, 110, 30, 30, nullptr, nullptr, nullptr, nullptr);
    for (HWND w : {a, b})
        RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    ui::Image screen = ui::CaptureScreen();
    EXPECT_EQ(screen.At(120, 120), Px(yellow));  // the later window is on top
    EXPECT_EQ(screen.At(105, 105), Px(green));
    // The test asks for no repaint after raising or hiding a window; the new order alone has to
    // change the composed picture.
    BringWindowToTop(a);
    screen = ui::CaptureScreen();
    EXPECT_EQ(screen.At(120, 120), Px(green));
    EXPECT_EQ(screen.At(135, 135), Px(yellow));
    ShowWindow(a, SW_HIDE);
    screen = ui::CaptureScreen();
    EXPECT_EQ(screen.At(120, 120), Px(yellow));
    EXPECT_EQ(screen.At(105, 105), Px(GetSysColor(COLOR_DESKTOP)));
    DestroyWindow(a);
    DestroyWindow(b);
}

}  // namespace
