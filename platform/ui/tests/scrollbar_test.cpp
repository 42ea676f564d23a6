// Scroll bar controls: scroll info and its limits, arrows that repeat on the clock, page
// clicks, a dragged thumb and keys, each reported to the parent.
#include <gtest/gtest.h>

#include "platform/ui/tests/controls_testkit.h"

namespace {

using uitest::Host;

// Listen puts a recording handler on the host, and Heard takes out what was recorded. The handler
// writes into the fixture, so the fixture has to outlive the host; hosts here are locals of the
// test bodies.
class ScrollBars : public uitest::ControlTest {
protected:
    // Every WM_HSCROLL/WM_VSCROLL the host hears, as (code, position).
    std::vector<std::pair<UINT, int>> Listen(Host& host)
    {
        scrolls_.clear();
        host.handler = [this](UINT msg, WPARAM wParam, LPARAM, LRESULT* r) {
            if (msg != WM_HSCROLL && msg != WM_VSCROLL)
                return false;
            // The position travels in 16 bits. Going through short keeps its sign, so 0xFFFF reads
            // as -1 and not 65535.
            scrolls_.emplace_back(LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
            *r = 0;
            return true;
        };
        return {};
    }
    // Empties the record as it answers, so each expectation sees only the messages since the
    // previous call.
    std::vector<std::pair<UINT, int>> Heard()
    {
        auto out = scrolls_;
        scrolls_.clear();
        return out;
    }
    std::vector<std::pair<UINT, int>> scrolls_;
};

TEST_F(ScrollBars, ScrollInfoIsKeptInsideItsRangeAndPage)
{
    Host host;
    HWND bar = host.Add("ScrollBar", "", SBS_HORZ, 10, 10, 200, 17, 1);
    // The mask picks which of the following values count. The rows are steps on one bar, each
    // starting from the state the previous one left, so their order matters.
    struct Row {
        UINT mask;
        int min, max;
        UINT page;
        int pos;
        int answer;
        SCROLLINFO after;
    } rows[] = {
        {SIF_RANGE, 0, 50, 0, 0, 0, {sizeof(SCROLLINFO), 0, 0, 50, 0, 0, 0}},
        {SIF_POS, 0, 0, 0, 80, 50, {sizeof(SCROLLINFO), 0, 0, 50, 0, 50, 0}},
        {SIF_PAGE, 0, 0, 10, 0, 41, {sizeof(SCROLLINFO), 0, 0, 50, 10, 41, 0}},  // the last page ends at max
        {SIF_POS, 0, 0, 0, -5, 0, {sizeof(SCROLLINFO), 0, 0, 50, 10, 0, 0}},
        {SIF_PAGE, 0, 0, 500, 0, 0, {sizeof(SCROLLINFO), 0, 0, 50, 51, 0, 0}},  // a page holds at most the range
        {SIF_RANGE, 10, 5, 0, 0, 10, {sizeof(SCROLLINFO), 0, 10, 10, 51, 10, 0}},
    };
    for (const Row& r : rows) {
        SCROLLINFO si;
        si.fMask = r.mask;
        si.nMin = r.min;
        si.nMax = r.max;
        si.nPage = r.page;
        si.nPos = r.pos;
        // The answer is the position after limiting, at most max - page + 1. With range 0 to 50
        // and page 10 that is 41, so the earlier position 50 is pulled back.
        EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &si, TRUE), r.answer) << r.mask;
        SCROLLINFO got;
        got.fMask = SIF_ALL;
        ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &got));
        EXPECT_EQ(got.nMin, r.after.nMin);
        EXPECT_EQ(got.nMax, r.after.nMax);
        // The reversed range 10 to 5 collapses to 10 to 10, which holds one position, so the page
        // of 51 in that row is expected back as min(51, 1) = 1.
        EXPECT_EQ(got.nPage, std::min(r.after.nPage, static_cast<UINT>(r.after.nMax - r.after.nMin + 1)));
        EXPECT_EQ(got.nPos, r.after.nPos);
    }
    EXPECT_TRUE(SetScrollRange(bar, SB_CTL, 0, 100, FALSE));
    // SetScrollPos answers the previous position, which the last row left at 10 and the new range
    // still allows.
    EXPECT_EQ(SetScrollPos(bar, SB_CTL, 30, FALSE), 10);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 30);
    int lo = -1, hi = -1;
    EXPECT_TRUE(GetScrollRange(bar, SB_CTL, &lo, &hi));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    SCROLLINFO bad;
    // A size that does not match the structure makes the call fail.
    bad.cbSize = 4;
    EXPECT_FALSE(GetScrollInfo(bar, SB_CTL, &bad));
    EXPECT_FALSE(GetScrollInfo(bar, SB_CTL, nullptr));
    EXPECT_FALSE(GetScrollRange(bar, SB_CTL, nullptr, &hi));
    EXPECT_EQ(SetScrollInfo(host.Hwnd(), SB_VERT, &bad, TRUE), 0);
    EXPECT_TRUE(EnableScrollBar(bar, SB_CTL, ESB_DISABLE_LTUP));
    EXPECT_FALSE(EnableScrollBar(bar, SB_CTL, ESB_DISABLE_LTUP)) << "no change answers FALSE";
}

TEST_F(ScrollBars, AHeldArrowRepeatsOnTheClockAndEndsWithEndScroll)
{
    Host host;
    HWND bar = host.Add("ScrollBar", "", SBS_HORZ, 10, 10, 200, 17, 1);
    Listen(host);
    // The bar is 200 wide, so x 195 falls on the arrow at its right end.
    const POINT right = uitest::ScreenPoint(bar, 195, 8);
    driver_.Press(right);
    EXPECT_EQ(Heard(), (std::vector<std::pair<UINT, int>> {{SB_LINEDOWN, 0}}));
    driver_.Advance(150);
    EXPECT_TRUE(Heard().empty()) << "the first repeat waits 200 ms";
    // The 150 ms already passed plus this 50 reach the first repeat at 200 ms; the next two steps
    // bring one more each, three in all.
    driver_.Advance(50);
    driver_.Advance(50);
    driver_.Advance(50);
    EXPECT_EQ(Heard().size(), 3u);
    driver_.Release(right);
    EXPECT_EQ(Heard(), (std::vector<std::pair<UINT, int>> {{SB_ENDSCROLL, 0}}));
    driver_.Advance(500);
    EXPECT_TRUE(Heard().empty()) << "nothing repeats after the release";
    // Even with the arrow disabled, the click still ends in SB_ENDSCROLL; only the line code is
    // missing.
    SendMessage(bar, SBM_ENABLE_ARROWS, ESB_DISABLE_RTDN, 0);
    driver_.Click(right);
    EXPECT_EQ(Heard(), (std::vector<std::pair<UINT, int>> {{SB_ENDSCROLL, 0}})) << "a disabled arrow does not scroll";
}

TEST_F(ScrollBars, PagesThumbDragsAndKeysReportTheirCodes)
{
    Host host;
    HWND bar = host.Add("ScrollBar", "", SBS_VERT, 10, 10, 17, 217, 1);
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = 99;
    si.nPage = 10;
    si.nPos = 0;
    SetScrollInfo(bar, SB_CTL, &si, TRUE);
    Listen(host);
    // With the position at 0 the thumb is at the top, so y 150 hits the track below it and pages
    // down.
    driver_.Click(uitest::ScreenPoint(bar, 8, 150));
    EXPECT_EQ(Heard(), (std::vector<std::pair<UINT, int>> {{SB_PAGEDOWN, 0}, {SB_ENDSCROLL, 0}}));
    // The thumb sits at the top of the track; drag it to the bottom.
    driver_.Clock().Advance(1000);
    driver_.Press(uitest::ScreenPoint(bar, 8, 22));
    driver_.MoveTo(uitest::ScreenPoint(bar, 8, 120));
    // Beyond the bar's end at 217, yet the drag goes on and its position is held at the largest
    // one, 99 - 10 + 1 = 90.
    driver_.MoveTo(uitest::ScreenPoint(bar, 8, 270));
    driver_.Release(uitest::ScreenPoint(bar, 8, 270));
    auto heard = Heard();
    // The number of track messages on the way is left open, so only the last three are compared.
    ASSERT_GE(heard.size(), 3u);
    EXPECT_EQ(heard[heard.size() - 3], (std::pair<UINT, int> {SB_THUMBTRACK, 90}));
    EXPECT_EQ(heard[heard.size() - 2], (std::pair<UINT, int> {SB_THUMBPOSITION, 90}));
    EXPECT_EQ(heard.back(), (std::pair<UINT, int> {SB_ENDSCROLL, 0}));
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 0) << "the parent moves the bar; the drag only reports";
    // Keys go to the window with the focus. Each one reports its own code followed by
    // SB_ENDSCROLL.
    SetFocus(bar);
    driver_.Key(VK_END);
    driver_.Key(VK_UP);
    EXPECT_EQ(Heard(),
        (std::vector<std::pair<UINT, int>> {{SB_BOTTOM, 0}, {SB_ENDSCROLL, 0}, {SB_LINEUP, 0}, {SB_ENDSCROLL, 0}}));
}

}  // namespace
