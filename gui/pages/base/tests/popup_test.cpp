// The resizable popup base through the windowing layer: the hit test, maximising beside the
// taskbar, the corner region, tracking sizes, the cancel paths and caption double clicks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "gui/pages/base/VSCommonPopupDlgResizingTest.h"
#include "platform/shell/appbar.h"
#include "platform/ui/driver.h"
#include "platform/ui/resources.h"

namespace {

// The size that Open gives the window. Expected points are derived from it, so they move along
// when it changes.
constexpr int kWidth = 300, kHeight = 200;

// A modeless popup on an in-memory template that counts its cancel actions.
class TestPopup : public CVSCommonPopupDlgResizingTest {
public:
    // The window itself is built from the template in Open; 4711 is only handed to the base.
    explicit TestPopup(BOOL resizable = TRUE) : CVSCommonPopupDlgResizingTest(4711, resizable, nullptr) { }
    int cancels = 0;
    int resizedPosts = 0;

    // Creates the window and then fixes what the tests count on: a caption band of 33 pixels and
    // the top-left corner at 100,80 on the screen. On failure it returns false before either is
    // set.
    bool Open()
    {
        DLGTEMPLATE t {};
        t.style = WS_POPUP | WS_VISIBLE;
        // In Win32's packed layout the header takes 18 of the buffer's 24 bytes. The three zero
        // words after it mean no menu, the default dialog class and an empty title; cdit is 0, so
        // no controls follow.
        std::memcpy(words_.data(), &t, sizeof t);
        if (!CreateIndirect(reinterpret_cast<const DLGTEMPLATE*>(words_.data()), nullptr))
            return false;
        SetCaptionHeight(33);
        SetWindowPos(nullptr, 100, 80, kWidth, kHeight, SWP_NOZORDER);
        return true;
    }
    // Does not call the base, so the window stays open and a single popup can go through several
    // cancels in turn.
    void OnCancel() override { ++cancels; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Only counts; the message still goes on to the base below, so the popup behaves as it
        // would without the counter.
        if (message == WM_POPUP_RESIZED)
            ++resizedPosts;
        return CVSCommonPopupDlgResizingTest::WindowProc(message, wParam, lParam);
    }

private:
    std::array<WORD, 12> words_ {};
};

RECT WindowRect(HWND w)
{
    RECT rc {};
    ::GetWindowRect(w, &rc);
    return rc;
}

class PopupBase : public ::testing::Test {
protected:
    // Screen size, work area and popup skin are all shared state, so each test starts by setting
    // them. The last two arguments, 7 and 0, are the top and bottom corner radius that the region
    // test relies on.
    void SetUp() override
    {
        ui::SetScreenSize(1280, 1024);
        ui::SetWorkArea(RECT {});
        CVSCommonPopupDlgResizingTest::InitPopupSkin(1705, 1703, 3056, 3055, 1711, 1603, 1602, 2949, 2516, 1707, 10,
            8, 7, 0);
    }
    // Tests set work areas of their own; emptying it here keeps the last one from reaching a later
    // test.
    void TearDown() override { ui::SetWorkArea(RECT {}); }
    ui::testing::Driver driver;
};

// HitTestPoint is static and gets everything as arguments, so this test needs neither a window nor
// the fixture.
TEST(PopupHitTest, BordersCornersAndTheCaptionBand)
{
    const SIZE size {300, 200};
    const RECT sysMenu {4, 4, 24, 24};
    struct Case {
        POINT p;
        bool resizable, maximized;
        int caption;
        LRESULT hit;
    };
    // In a 300 by 200 window the bottom-right corner starts at 292,192 (twice 4 in from each
    // side), so 293,193 is inside it. The bottom-left corner starts only at y 196, so 1,194 is
    // still the left border. The caption band covers rows 0 to 32, which makes 100,33 the first
    // client row.
    const Case cases[] = {
        {{1, 1}, true, false, 33, HTTOPLEFT},
        {{1, 198}, true, false, 33, HTBOTTOMLEFT},
        {{298, 1}, true, false, 33, HTTOPRIGHT},
        // The bottom-right corner is twice the border deep; the others are 4 pixels.
        {{293, 193}, true, false, 33, HTBOTTOMRIGHT},
        {{298, 196}, true, false, 33, HTBOTTOMRIGHT},
        {{1, 194}, true, false, 33, HTLEFT},
        {{293, 1}, true, false, 33, HTTOP},
        {{298, 100}, true, false, 33, HTRIGHT},
        {{100, 198}, true, false, 33, HTBOTTOM},
        {{10, 10}, true, false, 33, HTSYSMENU},
        {{100, 10}, true, false, 33, HTCAPTION},
        {{100, 33}, true, false, 33, HTCLIENT},
        // Not resizable: no border answers, straight to the caption test.
        {{1, 1}, false, false, 33, HTCAPTION},
        {{298, 196}, false, false, 33, HTCLIENT},
        {{100, 198}, false, false, 33, HTCLIENT},
        // Maximised: client everywhere, so neither sized nor dragged.
        {{1, 1}, true, true, 33, HTCLIENT},
        {{100, 10}, true, true, 33, HTCLIENT},
        // No caption height: the default answer.
        {{100, 10}, false, false, -1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CVSCommonPopupDlgResizingTest::HitTestPoint(c.p, size, c.resizable, c.maximized, c.caption, sysMenu),
            c.hit)
            << c.p.x << "," << c.p.y << " resizable " << c.resizable << " maximised " << c.maximized;
}

TEST_F(PopupBase, TheWindowAnswersTheHitTestInScreenCoordinates)
{
    TestPopup popup;
    ASSERT_TRUE(popup.Open());
    // Takes window coordinates and adds the corner set in Open. For example, the point 298,198 is
    // sent as 398,278.
    const auto hit = [&](int x, int y) {
        return popup.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(100 + x, 80 + y));
    };
    EXPECT_EQ(hit(kWidth - 2, kHeight - 2), HTBOTTOMRIGHT);
    EXPECT_EQ(hit(150, 10), HTCAPTION);
    EXPECT_EQ(hit(150, 100), HTCLIENT);
    popup.SetResizable(FALSE);
    // The same point as in the first check. Without resizing it lies below the caption band, so
    // nothing but the client area is left for it.
    EXPECT_EQ(hit(kWidth - 2, kHeight - 2), HTCLIENT);
    popup.DestroyWindow();
}

TEST_F(PopupBase, MaximisingLeavesTheTaskbarUnlessItHides)
{
    struct Case {
        RECT work;
        RECT target;
    };
    // Panels at the bottom (40 pixels), top (28), left (64) and right (80). The expected rectangle
    // is the work area itself, including its offset from 0,0 when the panel is at the top or on
    // the left.
    const Case cases[] = {
        {{0, 0, 1280, 984}, {0, 0, 1280, 984}},
        {{0, 28, 1280, 1024}, {0, 28, 1280, 1024}},
        {{64, 0, 1280, 1024}, {64, 0, 1280, 1024}},
        {{0, 0, 1200, 1024}, {0, 0, 1200, 1024}},
        // No panel: the taskbar hides, the whole desktop is the target.
        {{0, 0, 0, 0}, {0, 0, 1280, 1024}},
    };
    for (const Case& c : cases) {
        // Set before the popup is opened and maximised, so the row's work area is already in force
        // when the target is worked out.
        ui::SetWorkArea(c.work);
        TestPopup popup;
        ASSERT_TRUE(popup.Open());
        // Remembered before the first toggle, since the second one must bring back exactly this
        // position and size.
        const RECT normal = WindowRect(popup.m_hWnd);
        popup.ToggleMaximize();
        EXPECT_TRUE(popup.IsMaximized());
        const RECT got = WindowRect(popup.m_hWnd);
        EXPECT_TRUE(EqualRect(&got, &c.target))
            << "work " << c.work.left << "," << c.work.top << "," << c.work.right << "," << c.work.bottom << " got "
            << got.left << "," << got.top << "," << got.right << "," << got.bottom;
        popup.ToggleMaximize();
        EXPECT_FALSE(popup.IsMaximized());
        const RECT back = WindowRect(popup.m_hWnd);
        EXPECT_TRUE(EqualRect(&back, &normal));
        popup.DestroyWindow();
    }
}

TEST_F(PopupBase, TheRegionRoundsTheTopCornersOnly)
{
    TestPopup popup;
    ASSERT_TRUE(popup.Open());
    // GetWindowRgn copies into a region that already exists, so an empty one is made first. The
    // test owns this copy and deletes it.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    // ERROR would mean that the window has no region, in which case the point checks below would
    // test nothing.
    ASSERT_NE(GetWindowRgn(popup.m_hWnd, region), ERROR);
    struct Case {
        int x, y;
        bool inside;
    };
    // With a top radius of 7, the points 7,0 and 0,7 are the first inside along each edge, while
    // 3,0 is cut off. On the right the same distances count back from 299, hence kWidth - 8 for
    // 292. The bottom radius is 0, so both bottom corners belong to the window.
    const Case cases[] = {
        {0, 0, false},
        {1, 1, false},
        {kWidth - 1, 0, false},
        {kWidth - 2, 1, false},
        {7, 7, true},
        {kWidth - 8, 7, true},
        {3, 0, false},
        {7, 0, true},
        {0, 7, true},
        {0, kHeight - 1, true},
        {kWidth - 1, kHeight - 1, true},
        {kWidth / 2, kHeight / 2, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PtInRegion(region, c.x, c.y) != FALSE, c.inside) << c.x << "," << c.y;
    DeleteObject(region);
    // A size change posts the new size and shapes the region anew.
    popup.resizedPosts = 0;
    popup.SetWindowPos(nullptr, 0, 0, 400, 250, SWP_NOMOVE | SWP_NOZORDER);
    // The notice of the new size is posted and not sent, so it is counted only once the queue has
    // been pumped.
    driver.Pump();
    // A lower bound, so that a resize which posts the message more than once still passes.
    EXPECT_GE(popup.resizedPosts, 1);
    EXPECT_TRUE(popup.FrameStale() || popup.resizedPosts >= 1);
    region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(popup.m_hWnd, region), ERROR);
    EXPECT_FALSE(PtInRegion(region, 399, 0));
    EXPECT_TRUE(PtInRegion(region, 399, 249));
    // 7 in from the new right edge (399 - 7 = 392). The point lies outside the old width of 300,
    // so only a region made for the new size can hold it.
    EXPECT_TRUE(PtInRegion(region, 392, 7));
    DeleteObject(region);
    popup.DestroyWindow();
}

TEST_F(PopupBase, TrackingValuesAboveZeroReplaceTheSystemsOnly)
{
    TestPopup popup;
    ASSERT_TRUE(popup.Open());
    struct Case {
        int value;
        bool replaces;
    };
    // 0 and -1 must leave the 11 and 12 filled in below untouched, while 150 replaces both.
    for (const Case c : {Case {0, false}, Case {-1, false}, Case {150, true}}) {
        popup.SetMinTrackSize(c.value, c.value);
        // Filled anew for every value, because the handler changes the structure in place.
        MINMAXINFO info {};
        info.ptMinTrackSize = POINT {11, 12};
        info.ptMaxTrackSize = POINT {1300, 1100};
        popup.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        EXPECT_EQ(info.ptMinTrackSize.x, c.replaces ? c.value : 11) << c.value;
        EXPECT_EQ(info.ptMinTrackSize.y, c.replaces ? c.value : 12) << c.value;
        EXPECT_EQ(info.ptMaxTrackSize.x, 1300);
    }
    popup.SetMaxTrackWidth(640);
    MINMAXINFO info {};
    popup.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMaxTrackSize.x, 640);
    // Only a width was set and the structure came in as zeros, so the height was filled in by the
    // handler.
    EXPECT_EQ(info.ptMaxTrackSize.y, GetSystemMetrics(SM_CYFULLSCREEN));
    popup.DestroyWindow();
}

TEST_F(PopupBase, AltF4EscapeAndTheCloseButtonEndInCancel)
{
    TestPopup popup;
    ASSERT_TRUE(popup.Open());
    ASSERT_NE(popup.Accelerators(), nullptr) << "accelerator table 3152";
    // The button has to exist before its ID and its mouse message can be tested. 1603 is the close
    // ID that the fixture passed to InitPopupSkin.
    popup.AddCaptionButton(CVSCommonPopupDlgResizingTest::kClose);
    ASSERT_NE(popup.CloseBtn().m_hWnd, nullptr);
    EXPECT_EQ(::GetDlgCtrlID(popup.CloseBtn().m_hWnd), 1603);
    // Bit 29 of lParam is the context code, which is set while Alt is held.
    MSG alt {popup.m_hWnd, WM_SYSKEYDOWN, VK_F4, static_cast<LPARAM>(1u << 29), 0, {0, 0}};
    // The message alone is not enough: translating an accelerator also looks at the key state, so
    // Alt is really pressed through the driver.
    driver.KeyDown(VK_MENU);
    driver.Pump();
    EXPECT_TRUE(popup.PreTranslateMessage(&alt));
    // Alt is released before the next step; otherwise Escape would arrive as a key pressed
    // together with Alt.
    driver.KeyUp(VK_MENU);
    driver.Pump();
    EXPECT_EQ(popup.cancels, 1) << "Alt+F4";
    MSG escape {popup.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0, 0, {0, 0}};
    popup.PreTranslateMessage(&escape);
    EXPECT_EQ(popup.cancels, 2) << "Escape";
    // Addressed to the button's window but given to the popup, which sees its children's messages
    // in PreTranslateMessage before they are dispatched.
    MSG up {popup.CloseBtn().m_hWnd, WM_LBUTTONUP, 0, 0, 0, {0, 0}};
    popup.PreTranslateMessage(&up);
    EXPECT_EQ(popup.cancels, 3) << "close button";
    // Skips key translation and sends the command directly. The counter is never reset, so each
    // step must add exactly one.
    popup.SendMessage(WM_COMMAND, ID_POPUP_CLOSE, 0);
    EXPECT_EQ(popup.cancels, 4) << "the accelerator's command";
    popup.DestroyWindow();
}

TEST_F(PopupBase, DoubleClicksOnTheCaptionMaximiseAndRestore)
{
    ui::SetWorkArea(RECT {0, 0, 1280, 984});
    TestPopup popup;
    ASSERT_TRUE(popup.Open());
    const RECT normal = WindowRect(popup.m_hWnd);
    // A caption press starts the layer's move loop, so the double clicks come as the messages
    // the layer sends for them.
    const POINT onCaption {normal.left + 150, normal.top + 12};
    const LRESULT hit = popup.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(onCaption.x, onCaption.y));
    ASSERT_EQ(hit, HTCAPTION);
    // The hit-test result travels in wParam, as it does in real non-client mouse messages, and the
    // position is in screen coordinates.
    popup.SendMessage(WM_NCLBUTTONDBLCLK, static_cast<WPARAM>(hit), MAKELPARAM(onCaption.x, onCaption.y));
    driver.Pump();
    ASSERT_TRUE(popup.IsMaximized());
    const RECT full = WindowRect(popup.m_hWnd);
    EXPECT_EQ(full.bottom, 984);
    // Maximised: the hit test answers client everywhere; a double click in the caption band
    // restores, one below it does not.
    EXPECT_EQ(popup.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(full.left + 150, full.top + 12)), HTCLIENT);
    // WM_LBUTTONDBLCLK carries client coordinates, unlike the non-client message above. Row 100 is
    // below the 33-pixel caption band and row 12 is within it.
    popup.SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(150, 100));
    driver.Pump();
    EXPECT_TRUE(popup.IsMaximized());
    popup.SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(150, 12));
    driver.Pump();
    EXPECT_FALSE(popup.IsMaximized());
    const RECT back = WindowRect(popup.m_hWnd);
    EXPECT_TRUE(EqualRect(&back, &normal));
    popup.DestroyWindow();
}

}  // namespace
