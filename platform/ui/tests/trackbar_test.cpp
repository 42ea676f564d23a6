// Trackbars: range, position, selection and sizes; keys, page clicks and a dragged thumb
// move the control and tell the parent.
#include <gtest/gtest.h>

#include "platform/ui/tests/controls_testkit.h"

namespace {

using uitest::Host;
using Heard = std::vector<std::pair<UINT, int>>;

// Fixture that logs each WM_HSCROLL the trackbar sends its parent as a pair of code and position.
// Take() empties the log, so each check covers what was heard since the one before.
class Trackbars : public uitest::ControlTest {
protected:
    // The test owns `host` as a local, so it is gone before the fixture that its handler points
    // to.
    HWND Make(Host& host)
    {
        host.handler = [this](UINT msg, WPARAM wParam, LPARAM, LRESULT* r) {
            if (msg != WM_HSCROLL)
                return false;
            // The position is the high word, taken as signed: 0xFFFF would read as -1, not 65535.
            heard_.emplace_back(LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
            *r = 0;
            return true;
        };
        return host.Add(TRACKBAR_CLASS, "", TBS_AUTOTICKS, 10, 10, 216, 30, 1);
    }
    Heard Take()
    {
        Heard out;
        out.swap(heard_);
        return out;
    }
    Heard heard_;
};

TEST_F(Trackbars, MessagesAnswerAsDocumented)
{
    Host host;
    HWND t = Make(host);
    // The rows build on each other, and posAfter is checked after each, even for plain queries.
    // Range 10 to 50 pulls the position from 100 down to 50. Size setters answer the previous
    // value, 20 for the page and 1 for the line. A selection of 20 to 300 is cut to end at 100.
    struct Row {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected;
        int posAfter;
    } rows[] = {
        {TBM_GETRANGEMAX, 0, 0, 100, 0},
        {TBM_SETPOS, TRUE, 40, 0, 40},
        {TBM_SETPOS, TRUE, 400, 0, 100},  // held inside the range
        {TBM_SETRANGE, TRUE, MAKELPARAM(10, 50), 0, 50},
        {TBM_GETRANGEMIN, 0, 0, 10, 50},
        {TBM_SETRANGEMIN, TRUE, 60, 0, 60},  // a minimum above the maximum lifts the maximum
        {TBM_GETRANGEMAX, 0, 0, 60, 60},
        {TBM_SETRANGE, TRUE, MAKELPARAM(0, 100), 0, 60},
        {TBM_SETPAGESIZE, 0, 25, 20, 60},
        {TBM_GETPAGESIZE, 0, 0, 25, 60},
        {TBM_SETLINESIZE, 0, 5, 1, 60},
        {TBM_SETSEL, FALSE, MAKELPARAM(20, 300), 0, 60},
        {TBM_GETSELSTART, 0, 0, 20, 60},
        {TBM_GETSELEND, 0, 0, 100, 60},
        {TBM_CLEARSEL, FALSE, 0, 0, 60},
        {TBM_GETSELEND, 0, 0, 0, 60},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(SendMessage(t, r.msg, r.wParam, r.lParam), r.expected) << std::hex << r.msg;
        EXPECT_EQ(SendMessage(t, TBM_GETPOS, 0, 0), r.posAfter) << std::hex << r.msg;
    }
    EXPECT_TRUE(Take().empty()) << "a program's changes are not reported";
}

TEST_F(Trackbars, KeysPagesAndDragsMoveTheThumbAndReport)
{
    Host host;
    HWND t = Make(host);
    // From 50, Right goes to 51, Page Up takes off 20 for 31, and Home ends at 0. Each key reports
    // its own code and then TB_ENDTRACK.
    SendMessage(t, TBM_SETPOS, TRUE, 50);
    SetFocus(t);
    driver_.Key(VK_RIGHT);
    driver_.Key(VK_PRIOR);
    driver_.Key(VK_HOME);
    EXPECT_EQ(Take(),
        (Heard {{TB_LINEDOWN, 0}, {TB_ENDTRACK, 0}, {TB_PAGEUP, 0}, {TB_ENDTRACK, 0}, {TB_TOP, 0}, {TB_ENDTRACK, 0}}));
    EXPECT_EQ(SendMessage(t, TBM_GETPOS, 0, 0), 0);

    RECT channel;
    SendMessage(t, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    // The thumb is at 0, so a point near the channel's right end lies beyond it and pages upward
    // in value. The 15 is half the control's height.
    driver_.Press(uitest::ScreenPoint(t, channel.right - 2, 15));
    EXPECT_EQ(SendMessage(t, TBM_GETPOS, 0, 0), 20) << "a press beside the thumb moves one page";
    // The press itself moved to 20; the 300 ms held here bring two repeats, to 40 and 60.
    driver_.Advance(200);
    driver_.Advance(100);
    EXPECT_EQ(SendMessage(t, TBM_GETPOS, 0, 0), 60) << "and repeats while held";
    driver_.Release(uitest::ScreenPoint(t, channel.right - 2, 15));
    EXPECT_EQ(Take(), (Heard {{TB_PAGEDOWN, 0}, {TB_PAGEDOWN, 0}, {TB_PAGEDOWN, 0}, {TB_ENDTRACK, 0}}));

    // A second's gap, longer than the default double-click time, keeps the next press apart from
    // the last one.
    driver_.Clock().Advance(1000);
    RECT thumb;
    // Read only now, because paging to 60 has moved the thumb.
    SendMessage(t, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    const int cx = (thumb.left + thumb.right) / 2, cy = (thumb.top + thumb.bottom) / 2;
    driver_.Press(uitest::ScreenPoint(t, cx, cy));
    driver_.MoveTo(uitest::ScreenPoint(t, channel.left, cy));
    driver_.Release(uitest::ScreenPoint(t, channel.left, cy));
    EXPECT_EQ(SendMessage(t, TBM_GETPOS, 0, 0), 0);
    // One move gives one TB_THUMBTRACK. Both thumb codes carry the position, 0 at the channel's
    // left end.
    EXPECT_EQ(Take(), (Heard {{TB_THUMBTRACK, 0}, {TB_THUMBPOSITION, 0}, {TB_ENDTRACK, 0}}));
    // The drag must give the mouse capture back on release, or later mouse input would still go to
    // the trackbar.
    EXPECT_EQ(GetCapture(), nullptr);
}

}  // namespace
