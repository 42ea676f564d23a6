// The skinned scroll bar through the windowing layer's driver: its layout, SBM_* answers, arrow
// repeat on the virtual clock, thumb tracking (the horizontal one through the owner's own
// SetScrollPos), the system's scroll-bar menu and what it paints.
#include <array>

#include "gui/controls/VSScrollBar.h"
#include "gui/controls/tests/control_test_kit.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace kittest;
using Report = ScrollRecorder::Report;
using Reports = std::vector<Report>;

// One colour for each state image, so a single pixel tells the state: the painting test expects
// index 0 for disabled, 1 for normal and 3 for hot.
constexpr COLORREF kUpColours[] = {RGB(10, 0, 0), RGB(20, 0, 0), RGB(30, 0, 0), RGB(40, 0, 0)};

// The fixture plays the scrolled window. The bar reports to the frame, the recorder hooked there
// notes the message, and its answer feeds a new position back through SetScrollInfo, which closes
// the loop a real list would close. Tests build the bar with Make, change its range with Feed and
// aim the pointer with Screen.
class ScrollBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = Frame(100, 100, 300, 300);
        recorder.HookWindow(frame);
        // The owner's answer: a line or page moves the position as a list would.
        recorder.answer = [this](UINT message, UINT code, int pos) {
            // Horizontal messages get no answer, so in the horizontal drag test a changed position
            // cannot come from this callback.
            if (message != WM_VSCROLL || !bar.m_hWnd)
                return;
            const SCROLLINFO& i = bar.Info();
            int next = i.nPos;
            // The last position that still shows a full page: range 0 to 99 with page 10 gives 90.
            const int top = i.nMax - static_cast<int>(i.nPage) + 1;
            switch (code) {
            case SB_LINEDOWN:
                next += 1;
                break;
            case SB_LINEUP:
                next -= 1;
                break;
            case SB_PAGEDOWN:
                next += static_cast<int>(i.nPage);
                break;
            case SB_PAGEUP:
                next -= static_cast<int>(i.nPage);
                break;
            case SB_TOP:
                next = i.nMin;
                break;
            case SB_BOTTOM:
                next = top;
                break;
            case SB_THUMBPOSITION:
                next = pos;
                break;
            // SB_THUMBTRACK and SB_ENDSCROLL end up here and leave the position alone.
            default:
                return;
            }
            SCROLLINFO set;
            set.fMask = SIF_POS;
            // Steps past either end stop there: a page down from 85 asks for 95 and gets 90. The
            // outer max lets the minimum win when the page is larger than the range.
            set.nPos = std::max(i.nMin, std::min(next, top));
            bar.SetScrollInfo(&set, TRUE);
        };
        SolidList(up, 17, 17, {kUpColours[0], kUpColours[1], kUpColours[2], kUpColours[3]});
        SolidList(down, 17, 17, {RGB(0, 10, 0), RGB(0, 20, 0), RGB(0, 30, 0), RGB(0, 40, 0)});
        SolidList(track, 17, 17, {RGB(0, 0, 10), RGB(0, 0, 20), RGB(0, 0, 30), RGB(0, 0, 40)});
        SolidList(thumb, 17, 17, {RGB(90, 90, 0), RGB(100, 100, 0), RGB(110, 110, 0), RGB(120, 120, 0)});
        SolidList(grip, 5, 5, {RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3), RGB(4, 4, 4)});
    }
    void TearDown() override
    {
        // The bar window goes first, while the recorder and the image lists it was given still
        // exist; the lists are declared after the bar and so are destroyed before it. Tests that
        // already destroyed the bar skip this step.
        if (bar.m_hWnd)
            bar.DestroyWindow();
        recorder.HookWindow(nullptr);
        ::DestroyWindow(frame);
        driver.Pump();
    }
    void Make(bool vertical, RECT rect, int min, int max, UINT page, int pos, bool disableNoScroll = false)
    {
        CWnd* parent = CWnd::FromHandle(frame);
        // A failed assertion returns from Make only, not from the test that called it. The
        // horizontal style SBS_HORZ is 0, which is why only the vertical case adds a flag.
        ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE | (vertical ? SBS_VERT : 0), 0, rect, parent, 1));
        bar.SetImageLists(&up, &down, &track, &thumb, &grip);
        Feed(min, max, page, pos, disableNoScroll);
    }
    void Feed(int min, int max, UINT page, int pos, bool disableNoScroll = false)
    {
        SCROLLINFO info;
        // Range, page and position go in with one call, so the bar does not pass through a mix of
        // old and new values.
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | (disableNoScroll ? SIF_DISABLENOSCROLL : 0);
        info.nMin = min;
        info.nMax = max;
        info.nPage = page;
        info.nPos = pos;
        bar.SetScrollInfo(&info, TRUE);
        driver.Pump();
    }
    POINT Screen(const RECT& r, int dx = 0, int dy = 0)
    {
        // Takes the centre of a part in the bar's client coordinates and returns it in screen
        // coordinates, which is what the driver's pointer calls use.
        POINT p {(r.left + r.right) / 2 + dx, (r.top + r.bottom) / 2 + dy};
        ::ClientToScreen(bar.m_hWnd, &p);
        return p;
    }

    ui::testing::Driver driver;
    HWND frame = nullptr;
    ScrollRecorder recorder;
    CVSScrollBar bar;
    CImageList up, down, track, thumb, grip;
};

TEST_F(ScrollBarTest, TheLayoutFollowsRangePageAndPosition)
{
    // Two 17-pixel arrows leave 166 of 200 pixels. A page of 10 in 100 takes 16.6 of them, rounded
    // to 17, so the thumb can travel 149. Position 45 of 90 is half of that, 74.5, rounded to 75.
    // At a height of 20 the halved arrows leave 4 pixels, too few for the 8-pixel minimum thumb.
    struct {
        const char* name;
        int height, min, max;
        UINT page;
        int pos;
        int arrow, thumbStart, thumbLength;
    } const cases[] = {
        {"a page of a tenth", 200, 0, 99, 10, 0, 17, 17, 17},
        {"at the end the thumb meets the down arrow", 200, 0, 99, 10, 90, 17, 200 - 17 - 17, 17},
        {"half way", 200, 0, 99, 10, 45, 17, 17 + 75, 17},
        {"a tiny page gives the 8-pixel thumb", 200, 0, 9999, 1, 0, 17, 17, 8},
        {"a bar shorter than two arrows halves them", 30, 0, 99, 10, 0, 8, 8, 8},
        {"and leaves no room for a thumb", 20, 0, 99, 10, 0, 8, 8, 0},
        {"a free track no longer than the thumb shows none", 42, 0, 99, 90, 0, 17, 17, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make(true, RECT {10, 10, 27, 10 + c.height}, c.min, c.max, c.page, c.pos);
        EXPECT_EQ(Box(bar.PartRect(CVSScrollBar::kUp)), (std::array<int, 4> {0, 0, 17, c.arrow}));
        EXPECT_EQ(Box(bar.PartRect(CVSScrollBar::kDown)), (std::array<int, 4> {0, c.height - c.arrow, 17, c.height}));
        const RECT t = bar.PartRect(CVSScrollBar::kThumb);
        EXPECT_EQ(t.top, c.thumbStart);
        EXPECT_EQ(t.bottom - t.top, c.thumbLength);
        // The page areas must touch the thumb without gap or overlap. When the thumb has no
        // length, both meet at the same coordinate.
        EXPECT_EQ(bar.PartRect(CVSScrollBar::kPageUp).bottom, t.top);
        EXPECT_EQ(bar.PartRect(CVSScrollBar::kPageDown).top, t.bottom);
        bar.DestroyWindow();
    }
    // A horizontal bar runs the same steps along x.
    Make(false, RECT {10, 10, 210, 27}, 0, 99, 10, 45);
    EXPECT_EQ(Box(bar.PartRect(CVSScrollBar::kThumb)), (std::array<int, 4> {17 + 75, 0, 17 + 75 + 17, 17}));
}

TEST_F(ScrollBarTest, ARangeThatFitsHidesOrDisablesTheBarAndTellsTheParentOnce)
{
    for (const bool disable : {false, true}) {
        SCOPED_TRACE(disable ? "SIF_DISABLENOSCROLL" : "hide");
        Make(true, RECT {10, 10, 27, 210}, 0, 99, 10, 0);
        ASSERT_TRUE(bar.IsWindowVisible());
        driver.Pump();
        // Showing the bar in Make may have been counted already, so counting starts again here.
        recorder.showing = 0;
        // Ten units with a page of 10 leave nothing to scroll. The same values are fed twice to
        // prove that a bar already hidden or disabled does not notify again.
        Feed(0, 9, 10, 0, disable);
        Feed(0, 9, 10, 0, disable);
        EXPECT_EQ(recorder.showing, 1) << "once, when the bar was about to be hidden or disabled";
        EXPECT_EQ(bar.IsWindowVisible() != FALSE, disable);
        // The two outcomes exclude each other: a hidden bar stays enabled, and a disabled one
        // stays visible.
        EXPECT_EQ(bar.IsWindowEnabled() != FALSE, !disable);
        SCROLLINFO read;
        read.fMask = SIF_ALL;
        ASSERT_TRUE(bar.GetScrollInfo(&read));
        // The flag is kept and handed back in fMask, so a reader can tell which of the two
        // behaviours is in force.
        EXPECT_EQ((read.fMask & SIF_DISABLENOSCROLL) != 0, disable);
        bar.DestroyWindow();
    }
}

TEST_F(ScrollBarTest, ScrollBarMessagesAnswerAsTheStandardOnes)
{
    Make(true, RECT {10, 10, 27, 210}, 0, 99, 10, 20);
    // The rows build on each other: 20 becomes 30, two refused values answer 0 and leave 30, then
    // 99 is accepted and answers 30. SBM_SETPOS is limited by the maximum of 99, not by the last
    // full page at 90.
    struct {
        const char* name;
        int pos;
        LRESULT answer;
        int after;
    } const sets[] = {
        {"inside: the previous position", 30, 20, 30},
        {"below the range", -1, 0, 30},
        {"above the range", 100, 0, 30},
        {"the maximum itself", 99, 30, 99},
    };
    for (const auto& s : sets) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(bar.SendMessage(SBM_SETPOS, static_cast<WPARAM>(s.pos), TRUE), s.answer);
        EXPECT_EQ(bar.SendMessage(SBM_GETPOS), s.after);
    }
    // The position was 99, so the answer is the new, clamped position and not the previous one.
    EXPECT_EQ(bar.SendMessage(SBM_SETRANGE, 0, 50), 50) << "the position is held in the new range";
    int lo = -1, hi = -1;
    bar.SendMessage(SBM_GETRANGE, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 50);
    SCROLLINFO wrong;
    // A structure size the bar does not accept: setting ignores the 3 and answers the current
    // position, while reading answers 0.
    wrong.cbSize = 20;
    wrong.fMask = SIF_POS;
    wrong.nPos = 3;
    EXPECT_EQ(bar.SendMessage(SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&wrong)), 50) << "changes nothing";
    EXPECT_EQ(bar.SendMessage(SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&wrong)), 0);
    SkinScrollBarInfo info;
    // Here a size of 0 is no obstacle, since the bar writes the size itself.
    info.cbSize = 0;
    EXPECT_EQ(bar.SendMessage(SBM_GETSCROLLBARINFO, 0, reinterpret_cast<LPARAM>(&info)), 1);
    EXPECT_EQ(info.cbSize, 60u);
    // The ESB_ values run from 0 to 3, where 3 disables both arrows, so 4 is the first value
    // refused.
    EXPECT_EQ(bar.SendMessage(SBM_ENABLE_ARROWS, 3), 1);
    EXPECT_EQ(bar.SendMessage(SBM_ENABLE_ARROWS, 4), 0);
}

TEST_F(ScrollBarTest, HoldingAnArrowRepeatsAfter250ThenEvery50MsAndStopsAtTheEnd)
{
    // The last position is 12 - 10 + 1 = 3, reached after three line steps.
    Make(true, RECT {10, 10, 27, 210}, 0, 12, 10, 0);  // positions 0 to 3
    const POINT arrow = Screen(bar.PartRect(CVSScrollBar::kDown));
    driver.MoveTo(arrow);
    driver.Press(arrow);
    const Report line {WM_VSCROLL, SB_LINEDOWN, 0};
    EXPECT_EQ(recorder.reports, (Reports {line})) << "the press reports at once";
    // Reports come at 0, 300 and 350 ms of virtual time: the timer at 250 ms changes only the
    // interval, and the 50 ms repeats follow from there.
    driver.Advance(249);
    EXPECT_EQ(recorder.reports.size(), 1u) << "no repeat before 250 ms";
    driver.Advance(1);
    EXPECT_EQ(recorder.reports.size(), 1u) << "the delay only starts the repeat";
    driver.Advance(50);
    EXPECT_EQ(recorder.reports, (Reports {line, line}));
    driver.Advance(50);
    EXPECT_EQ(recorder.reports, (Reports {line, line, line}));
    EXPECT_EQ(bar.Info().nPos, 3);
    // Long enough for four more repeats, none of which may report, because the position is already
    // 3.
    driver.Advance(200);
    EXPECT_EQ(recorder.reports.size(), 3u) << "nothing past the end";
    driver.Release(arrow);
    EXPECT_EQ(recorder.reports.back(), (Report {WM_VSCROLL, SB_ENDSCROLL, 0}));
}

TEST_F(ScrollBarTest, AHorizontalDragMovesTheOwnersOwnPositionThenEndsWithEndScroll)
{
    // The owner has a horizontal bar of its own, which the skinned one drives.
    ::SetWindowLongPtr(frame, GWL_STYLE, ::GetWindowLongPtr(frame, GWL_STYLE) | WS_HSCROLL);
    SCROLLINFO own;
    // The same range and page as the skinned bar gets below, so a position means the same on both.
    own.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    own.nMin = 0;
    own.nMax = 99;
    own.nPage = 10;
    own.nPos = 0;
    ::SetScrollInfo(frame, SB_HORZ, &own, FALSE);
    Make(false, RECT {10, 10, 210, 27}, 0, 99, 10, 0);
    const RECT t = bar.PartRect(CVSScrollBar::kThumb);
    const POINT from = Screen(t);
    // 74 of 149 pixels times 90 positions is 44.7, which rounds to the 45 expected below.
    const POINT to {from.x + 74, from.y};  // half the thumb's travel of 149 pixels
    driver.MoveTo(from);
    driver.Press(from);
    driver.MoveTo(to);
    EXPECT_EQ(::GetScrollPos(frame, SB_HORZ), 45) << "tracking set the owner's position";
    driver.Release(to);
    for (const Report& r : recorder.reports)
        EXPECT_NE(r.code, static_cast<UINT>(SB_THUMBTRACK)) << "no WM_HSCROLL for the thumb";
    ASSERT_FALSE(recorder.reports.empty());
    EXPECT_EQ(recorder.reports.back(), (Report {WM_HSCROLL, SB_ENDSCROLL, 0}));
    driver.Pump();
    // Read after a pump, so a notification that was posted and not sent is counted as well.
    EXPECT_EQ(recorder.dragEnds, 1) << "the parent heard the drag end";
}

// Answers the scroll-bar menu from the idle of its loop: the keys, then Enter; counts the menus.
class MenuDriver : public CSubclassWnd {
public:
    std::vector<UINT> keys;
    int opened = 0;
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_ENTERIDLE && wParam == MSGF_MENU) {
            // The first idle message injects the keys. Any later one closes the menu, so keys that
            // did not choose a command cannot leave the test waiting in the loop. The counter
            // therefore counts idle messages, and 0 means no menu waited for input.
            if (opened++ == 0) {
                for (UINT k : keys) {
                    ui::InjectKey(k, true);
                    ui::InjectKey(k, false);
                }
            } else {
                ::EndMenu();
            }
            return 0;
        }
        return CSubclassWnd::WindowProc(hwnd, msg, wParam, lParam);
    }
};

TEST_F(ScrollBarTest, TheMenusCommandsMoveThePosition)
{
    // Starting at 20, Down walks through Scroll Here, Top, Bottom, Page Up and Page Down. Up from
    // no selection begins at the last entry, so two presses reach Scroll Up. Page Down adds the
    // page of 10 and gives 30; Bottom gives 90.
    struct {
        const char* name;
        std::vector<UINT> keys;
        int expected;
    } const cases[] = {
        {"Bottom", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, 90},
        {"Page Down", {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, 30},
        {"Scroll Up", {VK_UP, VK_UP, VK_RETURN}, 19},
        {"Scroll Here, a quarter down the track", {VK_DOWN, VK_RETURN}, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make(true, RECT {10, 10, 27, 210}, 0, 99, 10, 20);
        ASSERT_TRUE(bar.HasMenu()) << "the layer's menu 80";
        MenuDriver menu;
        menu.keys = c.keys;
        menu.HookWindow(bar.m_hWnd);
        recorder.reports.clear();
        RECT client;
        bar.GetClientRect(&client);
        // The thumb's travel runs from 17 to 166; 35 pixels into it is position 21 of 0 to 90.
        POINT at {8, 17 + 35};
        ::ClientToScreen(bar.m_hWnd, &at);
        // The point travels in screen coordinates. The call returns after the menu has closed, so
        // the position can be checked at once.
        bar.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(bar.m_hWnd), MAKELPARAM(at.x, at.y));
        EXPECT_EQ(bar.Info().nPos, c.expected);
        ASSERT_FALSE(recorder.reports.empty());
        EXPECT_EQ(recorder.reports.back(), (Report {WM_VSCROLL, SB_ENDSCROLL, 0}));
        // The hook object lives for one pass of the loop, so it lets go of the bar before both
        // disappear.
        menu.HookWindow(nullptr);
        bar.DestroyWindow();
    }
    // From the keyboard (-1, -1) no menu opens.
    Make(true, RECT {10, 10, 27, 210}, 0, 99, 10, 20);
    MenuDriver menu;
    menu.HookWindow(bar.m_hWnd);
    bar.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(bar.m_hWnd), MAKELPARAM(-1, -1));
    EXPECT_EQ(menu.opened, 0);
    menu.HookWindow(nullptr);
}

TEST_F(ScrollBarTest, WithoutFreeTrackNeitherDragNorScrollHereMoves)
{
    // At a height of 20 the arrows shrink to 8 pixels each, and the 4 pixels between them hold no
    // thumb.
    Make(true, RECT {10, 10, 27, 30}, 0, 99, 10, 20);
    ASSERT_EQ(bar.ThumbLength(), 0);
    int coordinate = 10;
    // Without travel there is nothing to divide by, and the current position comes back instead of
    // one worked out from the point.
    EXPECT_EQ(bar.PositionFromPoint(&coordinate), 20);
    recorder.reports.clear();
    bar.ScrollTo(bar.PositionFromPoint(&coordinate));
    EXPECT_TRUE(recorder.reports.empty()) << "Scroll Here on a bar without a thumb";
    // Centres on y = 10, in the gap between the arrows, so the press does not land on either of
    // them.
    const POINT middle = Screen(RECT {0, 9, 17, 11});
    driver.MoveTo(middle);
    driver.Press(middle);
    driver.MoveTo(POINT {middle.x, middle.y + 10});
    driver.Release(POINT {middle.x, middle.y + 10});
    // Other codes may appear, since only thumb messages are ruled out.
    for (const Report& r : recorder.reports)
        EXPECT_TRUE(r.code != SB_THUMBPOSITION && r.code != SB_THUMBTRACK) << r;
}

TEST_F(ScrollBarTest, ItPaintsItsPartsByStateAndNothingWithoutItsImages)
{
    Make(true, RECT {10, 10, 27, 210}, 0, 99, 10, 20);
    auto shotAt = [&](int x, int y) {
        ::RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        driver.Pump();
        ui::Image image;
        EXPECT_TRUE(ui::CaptureWindow(frame, &image));
        // The bar sits at 10,10 in the frame, so its own coordinates are shifted by that much. The
        // mask drops the top byte and leaves 0xRRGGBB.
        return image.At(10 + x, 10 + y) & 0xFFFFFF;
    };
    // Turns a COLORREF into the order of the captured pixels: RGB(20, 0, 0) becomes 0x140000.
    auto rgb = [](COLORREF c) {
        return static_cast<std::uint32_t>((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
    };
    EXPECT_EQ(shotAt(8, 8), rgb(kUpColours[1])) << "the up arrow, normal";
    const POINT arrow = Screen(bar.PartRect(CVSScrollBar::kUp));
    driver.MoveTo(arrow);
    EXPECT_EQ(shotAt(8, 8), rgb(kUpColours[3])) << "hot under the pointer";
    // The pointer still rests on the arrow, so this shows that disabled takes precedence over hot.
    bar.EnableWindow(FALSE);
    EXPECT_EQ(shotAt(8, 8), rgb(kUpColours[0])) << "disabled";
    bar.EnableWindow(TRUE);
    bar.DestroyWindow();

    CWnd* parent = CWnd::FromHandle(frame);
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE | SBS_VERT, 0, RECT {10, 10, 27, 210}, parent, 1));
    // Set up by hand because Make passes all five lists. The up arrow still has its images, yet
    // the one missing list must keep it from being drawn.
    bar.SetImageLists(&up, &down, &track, nullptr, &grip);
    Feed(0, 99, 10, 20);
    EXPECT_NE(shotAt(8, 8), rgb(kUpColours[1])) << "without the thumb images nothing is drawn";
}

}  // namespace
