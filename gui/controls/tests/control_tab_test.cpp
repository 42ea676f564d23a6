// The skinned tab control through the driver: what it paints from its three image lists, the
// dialog's background through its empty area and the images' magenta, the hot tab reported once
// per change and -1 on leaving, double clicks on tabs and the font keys.
#include <vector>

#include "gui/controls/VSTab.h"
#include "gui/controls/tests/control_host.h"
#include "gui/controls/tests/control_test_kit.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace kittest;

// The value of TCS_HOTTRACK; the hot tab test makes one control with it and one without.
constexpr DWORD kHotTrack = 0x0040;

class TabTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"}); }
    void SetUp() override
    {
        // The frame is 300 x 200, larger than the tab control, so the mouse can leave the control
        // and still be over the frame.
        frame = Frame(100, 100, 300, 200, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
        // The host has to be attached before the tab is made, since it is the tab's parent and
        // records the notifications sent to it.
        ASSERT_TRUE(host.SubclassWindow(frame));
        // Tab images 40 x 20, one colour per list.
        SolidList(normal, 40, 20, {RGB(200, 0, 0), RGB(200, 0, 0), RGB(200, 0, 0), RGB(200, 0, 0)});
        // Each list has one colour for all four tabs, so a single pixel tells which list a tab was
        // painted from.
        SolidList(selected, 40, 20, {RGB(0, 200, 0), RGB(0, 200, 0), RGB(0, 200, 0), RGB(0, 200, 0)});
        SolidList(hot, 40, 20, {RGB(0, 0, 200), RGB(0, 0, 200), RGB(0, 0, 200), RGB(0, 0, 200)});
    }
    void TearDown() override
    {
        // The hot tab test destroys its controls itself, so there may be no window left here.
        if (tab.m_hWnd)
            tab.DestroyWindow();
        host.UnsubclassWindow();
        ::DestroyWindow(frame);
        driver.Pump();
    }
    void Make(DWORD style)
    {
        // The control is 240 x 30. A failed assertion here leaves only Make; the calling test goes
        // on.
        ASSERT_TRUE(tab.Create(WS_CHILD | WS_VISIBLE | TCS_FIXEDWIDTH | style, RECT {10, 10, 250, 40}, &host, 60));
        // Tabs get the size of the images, 40 x 20. Four of them end near x = 160, which leaves
        // the right part of the control empty for the background checks.
        tab.SendMessage(TCM_SETITEMSIZE, 0, MAKELPARAM(40, 20));
        for (int i = 0; i < 4; ++i)
            tab.InsertItem(i, "T");
        tab.SetCurSel(0);
        driver.Pump();
    }
    // The item rectangle is in client coordinates and the driver's mouse works on the screen,
    // hence the conversion.
    POINT OverTab(int i)
    {
        RECT r {};
        tab.SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        POINT p {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ::ClientToScreen(tab.m_hWnd, &p);
        return p;
    }
    ui::Image Shot()
    {
        // Invalidating and pumping first makes the capture show the current lists and colours, not
        // an earlier paint.
        tab.Invalidate();
        driver.Pump();
        ui::Image image;
        EXPECT_TRUE(ui::CaptureWindow(tab.m_hWnd, &image));
        return image;
    }
    static COLORREF At(const ui::Image& i, POINT p)
    {
        // The captured pixel has red in the high byte, a COLORREF has it in the low one:
        // 0x00C80000 becomes RGB(200, 0, 0).
        const std::uint32_t v = i.At(p.x, p.y);
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    POINT InTab(int i, int dx = 0)
    {
        RECT r {};
        tab.SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        // A point near the tab's top left corner, away from its centre.
        return POINT {r.left + 5 + dx, r.top + 5};
    }
    std::vector<int> HotReports()
    {
        // A recorded message is read as message, notification code and tab index; the order of
        // arrival is kept, so the sequence can be compared whole.
        std::vector<int> out;
        for (const auto& m : host.messages)
            if (m[0] == WM_NOTIFY && m[1] == static_cast<LPARAM>(kTabHotChanged))
                out.push_back(static_cast<int>(m[2]));
        return out;
    }

    // Members are destroyed in reverse order, so the driver outlives the host, the control and the
    // image lists.
    ui::testing::Driver driver;
    HWND frame = nullptr;
    DialogHost host;
    CVSTabCtrl tab;
    CImageList normal, selected, hot;
};

TEST_F(TabTest, WhatIsPaintedFollowsTheListsAndShowsTheDialogThroughTheGaps)
{
    Make(0);
    // No selected list: nothing is painted, the dialog's background stays.
    tab.SetImages(&normal, nullptr, &hot);
    // With no bitmap, magenta counts as no colour: nothing is filled and the dialog stays visible.
    // The yellow set at the end of this test goes through the same call and does fill.
    tab.SetBackground(nullptr, RGB(255, 0, 255));
    ui::Image shot = Shot();
    EXPECT_NE(At(shot, InTab(1)), RGB(200, 0, 0));

    tab.SetImages(&normal, &selected, &hot);
    shot = Shot();
    EXPECT_EQ(At(shot, InTab(0)), RGB(0, 200, 0)) << "the selected tab";
    EXPECT_EQ(At(shot, InTab(1)), RGB(200, 0, 0)) << "a normal tab";
    EXPECT_EQ(At(shot, POINT {235, 25}), kDialogBack) << "no bitmap, no colour: the dialog shows through";
    // A magenta tab image is a hole to the dialog too.
    CImageList holes;
    // Only cell 1 is magenta, so tab 1 must become a hole while tab 2, from the same list, is
    // still painted.
    SolidList(holes, 40, 20, {RGB(200, 0, 0), RGB(255, 0, 255), RGB(200, 0, 0), RGB(200, 0, 0)});
    tab.SetImages(&holes, &selected, &hot);
    shot = Shot();
    EXPECT_EQ(At(shot, InTab(1)), kDialogBack);
    EXPECT_EQ(At(shot, InTab(2)), RGB(200, 0, 0));
    tab.SetBackground(nullptr, RGB(250, 250, 0));
    shot = Shot();
    EXPECT_EQ(At(shot, POINT {235, 25}), RGB(250, 250, 0)) << "a background colour fills";
}

TEST_F(TabTest, TheHotTabIsReportedOncePerChangeAndMinusOneOnLeaving)
{
    struct {
        const char* name;
        DWORD style;
        std::vector<int> reports;
        int hotWhileOver;
    } const cases[] = {
        {"hot tracking: 2, then 3 once, then -1", kHotTrack, {2, 3, -1}, 3},
        {"without TCS_HOTTRACK the hot tab stays -1", 0, {-1}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The style is fixed when the control is created, so each case makes its own.
        Make(c.style);
        tab.SetImages(&normal, &selected, &hot);
        tab.SetBackground(nullptr, RGB(255, 0, 255));
        // Cleared after Make, so notifications from creating and selecting do not count.
        host.messages.clear();
        driver.MoveTo(OverTab(2));
        driver.MoveTo(OverTab(3));
        POINT again = OverTab(3);
        // Two pixels from the centre of a tab 40 wide is still the same tab, so this third move
        // must add no report.
        again.x += 2;
        driver.MoveTo(again);
        driver.Pump();
        EXPECT_EQ(tab.HotTab(), c.hotWhileOver);
        const ui::Image shot = Shot();
        EXPECT_EQ(At(shot, InTab(3)), c.hotWhileOver == 3 ? RGB(0, 0, 200) : RGB(200, 0, 0));
        // Inside the frame but right of and below the control, which ends at (250, 40).
        POINT away {280, 180};
        ::ClientToScreen(frame, &away);
        driver.MoveTo(away);
        driver.Pump();
        EXPECT_EQ(HotReports(), c.reports);
        EXPECT_EQ(tab.HotTab(), -1);
        // The next case creates a new window with the same tab object, so this one has to go
        // first.
        tab.DestroyWindow();
    }
}

TEST_F(TabTest, ADoubleClickOnATabIsReportedAndFontSizeZeroKeepsTheFont)
{
    Make(0);
    tab.SetImages(&normal, &selected, &hot);
    host.messages.clear();
    driver.DoubleClick(OverTab(2));
    driver.Pump();
    int doubles = 0;
    // NM_DBLCLK is negative. Going through UINT first gives the unsigned 32-bit value that the
    // recorded code holds; a direct cast to LPARAM would extend the sign and match nothing in a
    // 64-bit build.
    for (const auto& m : host.messages)
        if (m[0] == WM_NOTIFY && m[1] == static_cast<LPARAM>(static_cast<UINT>(NM_DBLCLK))) {
            ++doubles;
            EXPECT_EQ(m[2], 2);
        }
    EXPECT_EQ(doubles, 1);

    tab.SetFontSize(12, false);
    LOGFONT before {};
    ::GetObject(tab.TabFont(), sizeof before, &before);
    // 12 points at 96 dots per inch are 12 * 96 / 72 = 16 pixels, negative because it is a
    // character height.
    EXPECT_EQ(before.lfHeight, -16);
    tab.SetFontSize(0, true);
    LOGFONT after {};
    ::GetObject(tab.TabFont(), sizeof after, &after);
    EXPECT_EQ(after.lfHeight, -16) << "0 points keeps the font";
}

}  // namespace
