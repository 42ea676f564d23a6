// The kit's small members: the hint resized in place, the group box's frame and caption, the
// hot-key field's key report and the resizing border's hold on full-window dragging.
#include <string>

#include "gui/controls/VSSmallControls.h"
#include "gui/controls/tests/control_host.h"
#include "gui/controls/tests/control_test_kit.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace kittest;

class SmallTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"}); }
    void SetUp() override
    {
        frame = Frame(100, 100, 300, 200, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
        ASSERT_TRUE(host.SubclassWindow(frame));
    }
    void TearDown() override
    {
        host.UnsubclassWindow();
        ::DestroyWindow(frame);
        driver.Pump();
    }
    static COLORREF At(const ui::Image& i, int x, int y)
    {
        const std::uint32_t p = i.At(x, y);
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    ui::testing::Driver driver;
    HWND frame = nullptr;
    DialogHost host;
};

TEST_F(SmallTest, TheHintGrowsByAWordKeepingItsCorner)
{
    CVSHint hint;
    EXPECT_FALSE(hint.Create(nullptr, "x", WS_POPUP, RECT {0, 0, 10, 10}, nullptr, 0)) << "only CreateHint creates";
    ASSERT_TRUE(hint.CreateHint("Pick a day", POINT {40, 50}, 0));
    EXPECT_EQ(
        hint.GetExStyle() & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW), static_cast<DWORD>(WS_EX_TOPMOST | WS_EX_TOOLWINDOW));
    SIZE first, second;
    ASSERT_TRUE(CVSHint::Measure("Pick a day", &first));
    ASSERT_TRUE(CVSHint::Measure("Pick a day first", &second));
    RECT r;
    hint.GetWindowRect(&r);
    EXPECT_EQ(Box(r), (std::array<int, 4> {40, 50, 40 + first.cx + 10, 50 + first.cy + 10}));
    hint.ShowWindow(SW_SHOWNOACTIVATE);
    ASSERT_TRUE(hint.SetText("Pick a day first"));
    EXPECT_FALSE(hint.IsWindowVisible()) << "a shown hint is hidden while its text changes";
    hint.GetWindowRect(&r);
    EXPECT_EQ(Box(r), (std::array<int, 4> {40, 50, 40 + second.cx + 10, 50 + second.cy + 10}));
    EXPECT_GT(second.cx, first.cx);
    hint.DestroyWindow();
}

// A 9-pixel frame bitmap for corner size 3: corners red, the top and bottom edge column c + 1
// green, the side row c + 1 blue.
HBITMAP FrameBitmap()
{
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 9, 9);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    FillSolidRectDC(dc, RECT {0, 0, 9, 9}, RGB(255, 0, 0));
    FillSolidRectDC(dc, RECT {4, 0, 5, 3}, RGB(0, 255, 0));
    FillSolidRectDC(dc, RECT {4, 6, 5, 9}, RGB(0, 255, 0));
    FillSolidRectDC(dc, RECT {0, 4, 3, 5}, RGB(0, 0, 255));
    FillSolidRectDC(dc, RECT {6, 4, 9, 5}, RGB(0, 0, 255));
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    return bitmap;
}

TEST_F(SmallTest, TheGroupBoxFrameComesFromNinePixelsAndTheCaptionSplitsTheTopEdge)
{
    struct {
        const char* name;
        DWORD style;
        const char* caption;
        bool split;
    } const cases[] = {
        {"centred caption: the top edge in two pieces", BS_CENTER, "Options", true},
        {"no caption: one piece", 0, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVSGroupBox box;
        ASSERT_TRUE(box.Create(c.caption, WS_CHILD | WS_VISIBLE | c.style, RECT {10, 10, 210, 110}, &host, 40));
        box.SetFrameBitmap(FrameBitmap(), 3);
        box.SetFrameTop(7);
        box.SetCaptionMargin(2);
        box.background = RGB(250, 250, 250);
        box.caption = RGB(0, 0, 0);
        box.Invalidate();
        driver.Pump();
        ui::Image shot;
        ASSERT_TRUE(ui::CaptureWindow(box.m_hWnd, &shot));
        EXPECT_EQ(At(shot, 0, 7), RGB(255, 0, 0)) << "top-left corner at the frame top";
        EXPECT_EQ(At(shot, 199, 99), RGB(255, 0, 0)) << "bottom-right corner";
        EXPECT_EQ(At(shot, 0, 50), RGB(0, 0, 255)) << "left edge";
        EXPECT_EQ(At(shot, 100, 99), RGB(0, 255, 0)) << "bottom edge";
        EXPECT_EQ(At(shot, 10, 8), RGB(0, 255, 0)) << "top edge left of the caption";
        EXPECT_EQ(At(shot, 190, 8), RGB(0, 255, 0)) << "top edge right of the caption";
        int left = 0, width = 0;
        HDC dc = ::GetDC(box.m_hWnd);
        box.CaptionBlock(dc, 200, &left, &width);
        ::ReleaseDC(box.m_hWnd, dc);
        const int gapMiddle = left + (width - 4) / 2;
        int green = 0;
        for (int x = 3; x < 197; ++x)
            green += At(shot, x, 7) == RGB(0, 255, 0);
        EXPECT_EQ(green < 194, c.split) << "green run " << green;
        if (c.split) {
            EXPECT_NEAR(gapMiddle, 100, 2) << "the caption block is centred";
            EXPECT_NE(At(shot, gapMiddle, 7), RGB(0, 255, 0));
        }
        box.DestroyWindow();
    }
}

TEST_F(SmallTest, AKeyInTheHotKeyFieldIsReported)
{
    CVSHotKeyCtrl field;
    ASSERT_TRUE(field.Create(WS_CHILD | WS_VISIBLE, RECT {10, 10, 110, 32}, &host, 41));
    field.SetFocus();
    driver.Key('K');
    driver.Pump();
    int reports = 0;
    for (const auto& m : host.messages)
        reports += m[0] == static_cast<LPARAM>(WM_VS_HOTKEYCHANGED) && m[1] == 0 && m[2] == 0;
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(::SendMessage(field.m_hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(field.m_hWnd), 0), 0);
    field.DestroyWindow();
}

TEST_F(SmallTest, FullWindowDraggingIsOffWhileTheBorderExists)
{
    auto dragging = [] {
        BOOL on = FALSE;
        EXPECT_TRUE(::SystemParametersInfo(SPI_GETDRAGFULLWINDOWS, 0, &on, 0));
        return on != FALSE;
    };
    ASSERT_TRUE(dragging()) << "on by default";
    {
        CResizingBorderDlg border(CWnd::FromHandle(frame));
        EXPECT_FALSE(dragging());
    }
    EXPECT_TRUE(dragging()) << "back after the border goes";
    // A setting that was off stays off.
    ::SystemParametersInfo(SPI_SETDRAGFULLWINDOWS, FALSE, nullptr, 0);
    {
        CResizingBorderDlg border(CWnd::FromHandle(frame));
    }
    EXPECT_FALSE(dragging());
    ::SystemParametersInfo(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
}

TEST(ResizingBorder, SizingKeepsTheLimitsAtTheDraggedEdge)
{
    CResizingBorderDlg border(nullptr);
    border.SetMinSize(100, 80);
    border.SetMaxWidth(300);
    struct {
        UINT edge;
        RECT in, out;
    } const cases[] = {
        {3 /* top */, {0, 50, 200, 100}, {0, 20, 200, 100}},
        {6 /* bottom */, {0, 50, 200, 100}, {0, 50, 200, 130}},
        {1 /* left */, {50, 0, 100, 100}, {0, 0, 100, 100}},
        {2 /* right */, {50, 0, 500, 100}, {50, 0, 350, 100}},
        {4 /* top-left */, {50, 50, 100, 100}, {0, 20, 100, 100}},
    };
    for (const auto& c : cases) {
        RECT r = c.in;
        border.LimitSizing(c.edge, &r);
        EXPECT_EQ(Box(r), Box(c.out)) << "edge " << c.edge;
    }
}

}  // namespace
