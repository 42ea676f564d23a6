// Up-down controls: ranges either way, wrapping, the buddy's number and arrow keys, clicks
// that repeat on the clock, and a parent that refuses a step.
#include <gtest/gtest.h>

#include "platform/ui/tests/controls_testkit.h"

namespace {

using uitest::Host;

class UpDowns : public uitest::ControlTest { };

TEST_F(UpDowns, MessagesAnswerAsDocumented)
{
    Host host;
    HWND u = host.Add(UPDOWN_CLASS, "", 0, 10, 10, 16, 24, 1);
    int lo = 0, hi = 0;
    SendMessage(u, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
    EXPECT_EQ(lo, 100) << "the default range runs downwards";
    EXPECT_EQ(hi, 0);
    struct Row {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected;
        int posAfter;
    } rows[] = {
        {UDM_SETRANGE32, 0, 1000, 0, 0},
        {UDM_SETPOS32, 0, 1500, 0, 1000},  // held inside the range
        {UDM_SETPOS, 0, MAKELPARAM(7, 0), 1000, 7},
        {UDM_GETPOS, 0, 0, MAKELRESULT(7, 0), 7},
        {UDM_SETRANGE, 0, MAKELPARAM(50, 10), 0, 7},  // upper in the low word
        {UDM_GETRANGE, 0, 0, MAKELRESULT(50, 10), 7},
        {UDM_SETBASE, 8, 0, 0, 7},  // only 10 and 16
        {UDM_SETBASE, 16, 0, 10, 7},
        {UDM_GETBASE, 0, 0, 16, 7},
    };
    // The rows run in order on one control, and each starts from the state the one before left.
    // Setting 1500 is held at 1000, which is why the next UDM_SETPOS answers 1000 as the old
    // position while storing 7.
    for (const Row& r : rows) {
        EXPECT_EQ(SendMessage(u, r.msg, r.wParam, r.lParam), r.expected) << std::hex << r.msg;
        EXPECT_EQ(SendMessage(u, UDM_GETPOS32, 0, 0), r.posAfter) << std::hex << r.msg;
    }
    EXPECT_EQ(SendMessage(u, UDM_SETBUDDY, reinterpret_cast<WPARAM>(host.Hwnd()) + 4096, 0), 0)
        << "a handle that is no window is no buddy";
    EXPECT_EQ(SendMessage(u, UDM_GETBUDDY, 0, 0), 0);
}

// The edit has to be added before the up-down control, because UDS_AUTOBUDDY takes the preceding
// window as the buddy.
TEST_F(UpDowns, ClicksStepTheBuddysNumberRepeatAndWrap)
{
    Host host;
    HWND edit = host.Add("Edit", "", ES_AUTOHSCROLL, 10, 10, 80, 22, 2);
    HWND u = host.Add(
        UPDOWN_CLASS, "", UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_WRAP, 0, 0, 16, 22, 3);
    EXPECT_EQ(SendMessage(u, UDM_GETBUDDY, 0, 0), reinterpret_cast<LRESULT>(edit));
    RECT e, a;
    GetWindowRect(edit, &e);
    GetWindowRect(u, &a);
    EXPECT_EQ(a.left, e.right) << "the arrows stand at the buddy's right";
    SendMessage(u, UDM_SETRANGE32, 0, 1200);
    SendMessage(u, UDM_SETPOS32, 0, 998);
    EXPECT_EQ(uitest::TextOf(edit), "998");
    std::vector<int> reported;
    host.handler = [&](UINT msg, WPARAM wParam, LPARAM, LRESULT* r) {
        if (msg != WM_VSCROLL || LOWORD(wParam) != SB_THUMBPOSITION)
            return false;
        // The position travels in 16 bits; the cast through short keeps the sign of a negative
        // one.
        reported.push_back(static_cast<short>(HIWORD(wParam)));
        *r = 0;
        return true;
    };
    const POINT up = uitest::ScreenPoint(u, 8, 3);
    // One press held for 600 ms of test time gives three steps from 998: 999, 1000 and 1001.
    driver_.Press(up);
    driver_.Advance(500);
    driver_.Advance(100);
    driver_.Release(up);
    EXPECT_EQ(reported, (std::vector<int> {999, 1000, 1001}));
    EXPECT_EQ(uitest::TextOf(edit), "1,001") << "with a thousands separator";
    // Only the edit's text changes here, to the top of the range. A step from the control's last
    // position, 1001, would show 1,002, so the 0 below shows both that the text was read and that
    // the step wrapped.
    SetWindowText(edit, "1200");
    SetFocus(edit);
    driver_.Key(VK_UP);
    EXPECT_EQ(uitest::TextOf(edit), "0") << "the buddy's own number is read first, then the step wraps";
    // Replaces the recording handler. A nonzero answer to UDN_DELTAPOS tells the control to drop
    // the step, so the text must stay at 0.
    host.handler = [&](UINT msg, WPARAM, LPARAM lParam, LRESULT* r) {
        if (msg != WM_NOTIFY || reinterpret_cast<NMHDR*>(lParam)->code != UDN_DELTAPOS)
            return false;
        *r = 1;  // refused
        return true;
    };
    driver_.Key(VK_UP);
    EXPECT_EQ(uitest::TextOf(edit), "0");
    // `host` is declared first and so destroyed last; clearing the handler keeps its closing
    // messages from reaching a lambda of this test.
    host.handler = nullptr;
}

}  // namespace
