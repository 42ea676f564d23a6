// Window scroll bars: scroll info on SB_HORZ and SB_VERT, bars that come and go with the
// range, drawing in the non-client area, and presses on arrows, page areas and the thumb.
// The tree view scrolls through its bar.
#include <gtest/gtest.h>

#include "platform/ui/tests/controls_testkit.h"

namespace {

using uitest::Host;

// A child window that moves its own vertical position as the bar asks and records the codes.
class Pane {
public:
    // The static initialiser registers the class on the first construction only. `cx` and `cy` are
    // the outer size, so a bar takes its width out of the client area.
    Pane(Host& host, DWORD style, int cx = 120, int cy = 170)
    {
        static const char* cls = [] {
            WNDCLASSEX wc;
            wc.lpfnWndProc = &Proc;
            wc.lpszClassName = "ScrolledPane";
            wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
            RegisterClassEx(&wc);
            return "ScrolledPane";
        }();
        hwnd = CreateWindowEx(
            0, cls, "", WS_CHILD | WS_VISIBLE | style, 10, 10, cx, cy, host.Hwnd(), nullptr, nullptr, nullptr);
        // Set only after creation, so messages sent by CreateWindowEx find no Pane and fall
        // through to DefWindowProc. The window keeps this address, so a Pane must stay in place
        // while its window handles messages.
        SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    HWND hwnd = nullptr;
    std::vector<std::pair<UINT, int>> codes;  // WM_VSCROLL: code and the position it carries
    int Pos() const { return GetScrollPos(hwnd, SB_VERT); }
    // A point of the vertical bar, `y` pixels from its top, on the screen.
    POINT Bar(int y) const
    {
        // The bar lies just outside the client area, so its middle is the client's right edge plus
        // half a bar width. ClientToScreen turns that into the screen position which the driver
        // expects.
        RECT w, c;
        GetWindowRect(hwnd, &w);
        GetClientRect(hwnd, &c);
        POINT origin {0, 0};
        ClientToScreen(hwnd, &origin);
        return POINT {origin.x + c.right + GetSystemMetrics(SM_CXVSCROLL) / 2, origin.y + y};
    }

private:
    // Plays the part of an application: the bar only sends requests, and the position changes
    // because this procedure sets it.
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<Pane*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
        if (self && msg == WM_VSCROLL) {
            const UINT code = LOWORD(wParam);
            // Recorded before the position changes, so `codes` shows what the bar sent whatever
            // the pane then does with it.
            self->codes.emplace_back(code, static_cast<short>(HIWORD(wParam)));
            SCROLLINFO si;
            si.fMask = SIF_ALL;
            GetScrollInfo(hwnd, SB_VERT, &si);
            int pos = si.nPos;
            if (code == SB_LINEDOWN)
                ++pos;
            else if (code == SB_LINEUP)
                --pos;
            else if (code == SB_PAGEDOWN)
                pos += static_cast<int>(si.nPage);
            else if (code == SB_PAGEUP)
                pos -= static_cast<int>(si.nPage);
            else if (code == SB_THUMBTRACK)
                pos = si.nTrackPos;
            // The position is passed on unclamped, leaving the limits to the scroll bar: a page
            // down from 85 with a page of 10 asks for 95. SB_THUMBPOSITION and SB_ENDSCROLL match
            // no branch above and set the current position again, since SB_THUMBTRACK has already
            // moved it.
            SetScrollPos(hwnd, SB_VERT, pos, TRUE);
            return 0;
        }
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
};

// Only the members selected by `mask` count in a call; the tests pass 0 for the others as filler.
SCROLLINFO Info(UINT mask, int min, int max, UINT page, int pos)
{
    SCROLLINFO si;
    si.fMask = mask;
    si.nMin = min;
    si.nMax = max;
    si.nPage = page;
    si.nPos = pos;
    return si;
}

class WindowScrollBars : public uitest::ControlTest { };

// Starts from a pane without a scroll style, so the first client width is the full 120 and the bar
// must appear through SetScrollInfo alone.
TEST_F(WindowScrollBars, ScrollInfoShowsAndHidesTheBarAndResizesTheClient)
{
    Host host;
    Pane pane(host, 0);
    RECT c;
    GetClientRect(pane.hwnd, &c);
    EXPECT_EQ(c.right, 120);
    SCROLLINFO si = Info(SIF_ALL, 0, 0, 0, 0);
    EXPECT_FALSE(GetScrollInfo(pane.hwnd, SB_VERT, &si)) << "no bar yet";

    // `answer` is the position SetScrollInfo returns after holding it in range. The highest
    // position is max - page + 1: with 0 to 99 and a page of 10 that is 90, so asking for 500
    // gives 90. A page of 100 leaves only 0, and the bar is not needed.
    struct Row {
        SCROLLINFO set;
        int answer;
        bool shown;
        int pos, trackPos;
    } rows[] = {
        {Info(SIF_RANGE | SIF_PAGE, 0, 99, 10, 0), 0, true, 0, 0},
        {Info(SIF_POS, 0, 0, 0, 50), 50, true, 50, 50},
        {Info(SIF_POS, 0, 0, 0, 500), 90, true, 90, 90},  // the last page ends at the maximum
        {Info(SIF_PAGE, 0, 0, 100, 0), 0, false, 0, 0},  // all of it fits: the bar goes
        {Info(SIF_PAGE | SIF_DISABLENOSCROLL, 0, 0, 100, 0), 0, true, 0, 0},  // kept, disabled
        {Info(SIF_RANGE | SIF_PAGE | SIF_POS, 0, 199, 20, 30), 30, true, 30, 30},
    };
    // The rows build on each other: those that set only a position or a page rely on the range
    // from the first row, so their order matters.
    for (const Row& r : rows) {
        EXPECT_EQ(SetScrollInfo(pane.hwnd, SB_VERT, &r.set, TRUE), r.answer);
        EXPECT_EQ((GetWindowLongPtr(pane.hwnd, GWL_STYLE) & WS_VSCROLL) != 0, r.shown);
        GetClientRect(pane.hwnd, &c);
        EXPECT_EQ(c.right, r.shown ? 120 - GetSystemMetrics(SM_CXVSCROLL) : 120);
        si = Info(SIF_ALL, 0, 0, 0, 0);
        // This must succeed even for the row whose bar is hidden, because the scroll values
        // outlive the visible bar.
        ASSERT_TRUE(GetScrollInfo(pane.hwnd, SB_VERT, &si));
        EXPECT_EQ(si.nPos, r.pos);
        EXPECT_EQ(si.nTrackPos, r.trackPos);
    }
    // The answer is the position before the call, 30 from the last row, unlike SetScrollInfo
    // above, which answers the new one.
    EXPECT_EQ(SetScrollPos(pane.hwnd, SB_VERT, 40, TRUE), 30);
    int lo = -1, hi = -1;
    EXPECT_TRUE(GetScrollRange(pane.hwnd, SB_VERT, &lo, &hi));
    EXPECT_EQ(hi, 199);
    EXPECT_FALSE(GetScrollInfo(pane.hwnd, SB_HORZ, &si)) << "the other bar was never set";
    // A structure size that matches no known layout makes the call fail.
    si.cbSize = 3;
    EXPECT_FALSE(GetScrollInfo(pane.hwnd, SB_VERT, &si));
    EXPECT_EQ(SetScrollInfo(pane.hwnd, 9, &si, TRUE), 0);

    // SB_BOTH adds the horizontal bar to the vertical one already there, and the client loses the
    // new bar's height at the bottom.
    EXPECT_TRUE(ShowScrollBar(pane.hwnd, SB_BOTH, TRUE));
    EXPECT_TRUE(GetWindowLongPtr(pane.hwnd, GWL_STYLE) & WS_HSCROLL);
    GetClientRect(pane.hwnd, &c);
    EXPECT_EQ(c.bottom, 170 - GetSystemMetrics(SM_CYHSCROLL));
    EXPECT_TRUE(ShowScrollBar(pane.hwnd, SB_HORZ, FALSE));
    EXPECT_FALSE(GetWindowLongPtr(pane.hwnd, GWL_STYLE) & WS_HSCROLL);
    EXPECT_TRUE(EnableScrollBar(pane.hwnd, SB_VERT, ESB_DISABLE_BOTH));
    // The answer tells whether the state changed, so repeating the same call gives FALSE.
    EXPECT_FALSE(EnableScrollBar(pane.hwnd, SB_VERT, ESB_DISABLE_BOTH)) << "no change";
}

// A page of 50 in a range of 0 to 99 makes the thumb half the track. Moving to position 50, the
// highest since 99 - 50 + 1 = 50, must therefore swap the colours of the two sampled points.
TEST_F(WindowScrollBars, BarsAreDrawnInTheNonClientAreaAndHitTested)
{
    Host host;
    Pane pane(host, WS_VSCROLL);
    SCROLLINFO si = Info(SIF_ALL, 0, 99, 50, 0);
    SetScrollInfo(pane.hwnd, SB_VERT, &si, TRUE);
    driver_.Pump();
    const POINT arrow = pane.Bar(3), track = pane.Bar(160);
    // Both screen coordinates are cut to 16 bits before packing, so a negative x cannot spill into
    // the half that holds y.
    EXPECT_EQ(
        SendMessage(pane.hwnd, WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(arrow.x), static_cast<WORD>(arrow.y))),
        HTVSCROLL);
    ui::Image shot;
    ASSERT_TRUE(ui::CaptureWindow(host.Hwnd(), &shot));
    // The thumb fills the upper half of the track; the lower half is the track colour.
    const auto at = [&](POINT p) { return shot.At(p.x, p.y) & 0xFFFFFF; };
    // A COLORREF keeps red in its low byte, while the captured pixel keeps it in the high one:
    // RGB(255, 0, 0) is 0x0000FF and becomes 0xFF0000 here.
    const auto rgb = [](COLORREF c) {
        return static_cast<std::uint32_t>((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
    };
    EXPECT_EQ(at(pane.Bar(60)), rgb(GetSysColor(COLOR_BTNFACE)));
    EXPECT_EQ(at(track), rgb(GetSysColor(COLOR_SCROLLBAR)));
    si = Info(SIF_POS, 0, 0, 0, 50);
    SetScrollInfo(pane.hwnd, SB_VERT, &si, TRUE);
    // Lets the pending repaint happen before the second capture; the first picture would otherwise
    // still be on the window.
    driver_.Pump();
    ASSERT_TRUE(ui::CaptureWindow(host.Hwnd(), &shot));
    EXPECT_EQ(at(pane.Bar(60)), rgb(GetSysColor(COLOR_SCROLLBAR))) << "the thumb moved down";
    EXPECT_EQ(at(track), rgb(GetSysColor(COLOR_BTNFACE)));
}

// Runs on the driver's clock, so the repeat times are exact and the test does not sleep. The
// sections share one pane, and each clears `codes` so that it compares only its own messages.
TEST_F(WindowScrollBars, ArrowsRepeatOnTheClockPagesStepAndTheThumbDrags)
{
    Host host;
    Pane pane(host, WS_VSCROLL);
    SCROLLINFO si = Info(SIF_ALL, 0, 99, 10, 0);
    SetScrollInfo(pane.hwnd, SB_VERT, &si, TRUE);
    // `length` is the pane's default outer height. `arrow` is used as the height of an arrow
    // button as well as the bar's width.
    const int length = 170, arrow = GetSystemMetrics(SM_CXVSCROLL);

    // The lower arrow: one step at once, then after 200 ms every 50 ms while held.
    driver_.Press(pane.Bar(length - arrow / 2));
    EXPECT_EQ(pane.Pos(), 1);
    // One millisecond short of the first repeat, so the position must not have moved yet; the next
    // millisecond brings it to 2.
    driver_.Advance(199);
    EXPECT_EQ(pane.Pos(), 1);
    driver_.Advance(1);
    EXPECT_EQ(pane.Pos(), 2);
    // At 50 ms apart, 100 ms holds two more repeats, taking the position from 2 to 4.
    driver_.Advance(100);
    EXPECT_EQ(pane.Pos(), 4);
    driver_.Release(pane.Bar(length - arrow / 2));
    // Long enough for several repeats, so an unchanged position shows that the release stopped
    // them.
    driver_.Advance(500);
    EXPECT_EQ(pane.Pos(), 4);
    EXPECT_EQ(pane.codes.back().first, static_cast<UINT>(SB_ENDSCROLL));
    pane.codes.clear();

    // The page area below the thumb.
    driver_.Click(pane.Bar(length - arrow - 5));
    // The page is 10, so position 4 becomes 14. The second number is 0 because only the thumb
    // codes carry a position.
    EXPECT_EQ(pane.codes, (std::vector<std::pair<UINT, int>> {{SB_PAGEDOWN, 0}, {SB_ENDSCROLL, 0}}));
    EXPECT_EQ(pane.Pos(), 14);
    pane.codes.clear();

    // The thumb follows the pointer, reporting positions, and ends where it is let go.
    SetScrollPos(pane.hwnd, SB_VERT, 0, TRUE);
    // At position 0 the thumb starts right below the upper arrow, so 3 pixels further down is a
    // point on it.
    driver_.Press(pane.Bar(arrow + 3));
    driver_.MoveTo(pane.Bar(arrow + 3 + 60));
    si = Info(SIF_TRACKPOS | SIF_POS, 0, 0, 0, 0);
    GetScrollInfo(pane.hwnd, SB_VERT, &si);
    // With 17-pixel arrows, for example, the track is 170 - 34 = 136 pixels long. Dragging 60 of
    // them over 90 positions gives at least 60 / 136 * 90, about 39, and the thumb's own length
    // only raises that.
    EXPECT_GT(si.nTrackPos, 30);
    EXPECT_EQ(si.nTrackPos, pane.codes.back().second);
    // Goes past the end of the bar while the button is held, so the drag must stop at the highest
    // position, 99 - 10 + 1 = 90.
    driver_.MoveTo(pane.Bar(length + 50));
    driver_.Release(pane.Bar(length + 50));
    ASSERT_GE(pane.codes.size(), 4u);
    EXPECT_EQ(pane.codes.front().first, static_cast<UINT>(SB_THUMBTRACK));
    const auto end = pane.codes.end();
    // Letting go sends the final position first and SB_ENDSCROLL last, so the pair before the end
    // is checked exactly.
    EXPECT_EQ(*(end - 2), (std::pair<UINT, int> {SB_THUMBPOSITION, 90}));
    EXPECT_EQ((end - 1)->first, static_cast<UINT>(SB_ENDSCROLL));
    EXPECT_EQ(pane.Pos(), 90);

    // Disabled arrows do not step.
    pane.codes.clear();
    // Only the lower arrow is disabled. The click still ends with SB_ENDSCROLL, but no SB_LINEDOWN
    // comes before it.
    EnableScrollBar(pane.hwnd, SB_VERT, ESB_DISABLE_RTDN);
    driver_.Click(pane.Bar(length - arrow / 2));
    EXPECT_EQ(pane.codes, (std::vector<std::pair<UINT, int>> {{SB_ENDSCROLL, 0}}));
}

TEST_F(WindowScrollBars, TreeViewScrollsThroughItsBar)
{
    Host host;
    HWND tree = host.Add(WC_TREEVIEW, "", TVS_HASLINES, 0, 0, 150, 120, 1);
    for (int i = 0; i < 40; ++i) {
        TVINSERTSTRUCT tvi;
        tvi.hParent = TVI_ROOT;
        tvi.hInsertAfter = TVI_LAST;
        tvi.item.mask = TVIF_TEXT;
        // Named so that the characters outlive the SendMessage call; the item holds only a pointer
        // to them.
        const std::string text = "item " + std::to_string(i);
        tvi.item.pszText = const_cast<char*>(text.c_str());
        SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&tvi));
    }
    ASSERT_TRUE(GetWindowLongPtr(tree, GWL_STYLE) & WS_VSCROLL) << "the rows do not fit";
    // Asks the control for its first visible item and then for that item's text, so the checks see
    // the scrolled rows themselves and not just the bar's number.
    auto first = [&] {
        char buffer[32] = {};
        TVITEM tv;
        tv.mask = TVIF_TEXT;
        tv.hItem = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
        tv.pszText = buffer;
        tv.cchTextMax = sizeof buffer;
        SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv));
        return std::string(buffer);
    };
    RECT c;
    GetClientRect(tree, &c);
    // Client coordinates beyond the right edge reach into the bar, and 3 pixels above the bottom
    // is inside the lower arrow.
    POINT down {c.right + GetSystemMetrics(SM_CXVSCROLL) / 2, c.bottom - 3};
    ClientToScreen(tree, &down);
    driver_.Click(down);
    EXPECT_EQ(first(), "item 1");
    EXPECT_EQ(GetScrollPos(tree, SB_VERT), 1);
    // One arrow height plus 2 pixels above the previous point, which is just clear of the arrow
    // and well below the thumb.
    driver_.Press(POINT {down.x, down.y - GetSystemMetrics(SM_CXVSCROLL) - 2});  // page area
    driver_.Release(POINT {down.x, down.y - GetSystemMetrics(SM_CXVSCROLL) - 2});
    const int page = static_cast<int>(SendMessage(tree, TVM_GETVISIBLECOUNT, 0, 0));
    // The arrow click left item 1 on top, and a page moves by the number of fully visible rows.
    EXPECT_EQ(first(), "item " + std::to_string(1 + page));
    // One notch away from the user scrolls three rows up: 1 + page - 3 = page - 2.
    SendMessage(tree, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(WHEEL_DELTA)), 0);
    EXPECT_EQ(first(), "item " + std::to_string(page - 2));
}

}  // namespace

namespace {

// Compares three lists: one whose bar comes and goes, one without the style, and one that keeps
// its bar through LBS_DISABLENOSCROLL.
TEST_F(WindowScrollBars, ListBoxWithTheStyleScrollsThroughItsBar)
{
    Host host;
    HWND list = host.Add("ListBox", "", WS_VSCROLL, 0, 0, 120, 100, 1);
    HWND plain = host.Add("ListBox", "", 0, 130, 0, 120, 100, 2);
    HWND kept = host.Add("ListBox", "", WS_VSCROLL | LBS_DISABLENOSCROLL, 260, 0, 120, 100, 3);
    for (HWND h : {list, plain, kept})
        SendMessage(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("only"));
    EXPECT_FALSE(GetWindowLongPtr(list, GWL_STYLE) & WS_VSCROLL) << "hidden while everything fits";
    EXPECT_TRUE(GetWindowLongPtr(kept, GWL_STYLE) & WS_VSCROLL) << "kept, disabled";
    for (int i = 0; i < 30; ++i)
        for (HWND h : {list, plain})
            SendMessage(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("row"));
    ASSERT_TRUE(GetWindowLongPtr(list, GWL_STYLE) & WS_VSCROLL);
    EXPECT_FALSE(GetWindowLongPtr(plain, GWL_STYLE) & WS_VSCROLL) << "no bar without the style";

    RECT c;
    GetClientRect(list, &c);
    POINT down {c.right + GetSystemMetrics(SM_CXVSCROLL) / 2, c.bottom - 3};
    ClientToScreen(list, &down);
    driver_.Click(down);
    EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), 1);
    // Scrolls by message instead of through the bar, to check that the bar is updated from the
    // list's side as well.
    SendMessage(list, LB_SETTOPINDEX, 10, 0);
    EXPECT_EQ(GetScrollPos(list, SB_VERT), 10) << "the bar follows the list";
}

TEST_F(WindowScrollBars, MultiLineEditScrollsThroughItsBar)
{
    Host host;
    HWND edit = host.Add("Edit", "one\r\ntwo", ES_MULTILINE | WS_VSCROLL, 0, 0, 150, 100, 4);
    EXPECT_TRUE(GetWindowLongPtr(edit, GWL_STYLE) & WS_VSCROLL) << "kept while the text fits";
    std::string text;
    // Forty lines that all end in a line break leave an empty one after the last, so the lines are
    // numbered 0 to 40.
    for (int i = 0; i < 40; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    SetWindowText(edit, text.c_str());
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_POS;
    ASSERT_TRUE(GetScrollInfo(edit, SB_VERT, &si));
    EXPECT_EQ(si.nMax, 40) << "41 lines, the last one empty";
    RECT c;
    GetClientRect(edit, &c);
    POINT down {c.right + GetSystemMetrics(SM_CXVSCROLL) / 2, c.bottom - 3};
    ClientToScreen(edit, &down);
    // Throws away what the host has recorded so far, so that the check on EN_VSCROLL sees only the
    // click's notifications.
    host.Take();
    driver_.Click(down);
    EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
    EXPECT_EQ(host.Codes(4), std::vector<UINT> {EN_VSCROLL});
    SendMessage(edit, EM_LINESCROLL, 0, 10);
    EXPECT_EQ(GetScrollPos(edit, SB_VERT), 11) << "the bar follows the edit";
}

TEST_F(WindowScrollBars, ReportListViewScrollsThroughItsBar)
{
    Host host;
    HWND view = host.Add(WC_LISTVIEW, "", LVS_REPORT, 0, 0, 200, 120, 5);
    HWND fixed = host.Add(WC_LISTVIEW, "", LVS_REPORT | LVS_NOSCROLL, 210, 0, 150, 120, 6);
    for (HWND v : {view, fixed}) {
        LVCOLUMN col;
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = const_cast<char*>("Name");
        col.cx = 100;
        SendMessage(v, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&col));
    }
    // Only `view` gets these rows: they check that its bar stays away while everything fits.
    for (int i = 0; i < 2; ++i) {
        LVITEM item;
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = const_cast<char*>("row");
        SendMessage(view, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    }
    EXPECT_FALSE(GetWindowLongPtr(view, GWL_STYLE) & WS_VSCROLL) << "two rows fit";
    for (int i = 2; i < 50; ++i)
        for (HWND v : {view, fixed}) {
            LVITEM item;
            item.mask = LVIF_TEXT;
            item.iItem = i;
            item.pszText = const_cast<char*>("row");
            SendMessage(v, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
        }
    ASSERT_TRUE(GetWindowLongPtr(view, GWL_STYLE) & WS_VSCROLL);
    EXPECT_FALSE(GetWindowLongPtr(fixed, GWL_STYLE) & WS_VSCROLL) << "LVS_NOSCROLL";
    RECT c;
    GetClientRect(view, &c);
    POINT down {c.right + GetSystemMetrics(SM_CXVSCROLL) / 2, c.bottom - 3};
    ClientToScreen(view, &down);
    driver_.Click(down);
    EXPECT_EQ(SendMessage(view, LVM_GETTOPINDEX, 0, 0), 1);
    // Row 49 is the last, so showing it puts the list at its end. A top row above 40 means that at
    // most nine rows fit.
    SendMessage(view, LVM_ENSUREVISIBLE, 49, FALSE);
    EXPECT_EQ(GetScrollPos(view, SB_VERT), SendMessage(view, LVM_GETTOPINDEX, 0, 0));
    EXPECT_GT(GetScrollPos(view, SB_VERT), 40);
}

}  // namespace
