// Tab controls: items and their answers, a program's selection without notifications, and
// the user's clicks and arrows asking the parent first.
#include <gtest/gtest.h>

#include "platform/ui/tests/controls_testkit.h"

namespace {

using uitest::Host;

class Tabs : public uitest::ControlTest {
protected:
    // The mask tells the control which fields to read. TCITEM has a writable text pointer because
    // TCM_GETITEM fills it; inserting only reads the text, hence the cast.
    static void Add(HWND tab, int at, const char* text, LPARAM param)
    {
        TCITEM item;
        item.mask = TCIF_TEXT | TCIF_PARAM;
        item.pszText = const_cast<char*>(text);
        item.lParam = param;
        SendMessage(tab, TCM_INSERTITEM, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&item));
    }
};

TEST_F(Tabs, ItemsAndTheProgramsSelectionAnswerWithoutNotifying)
{
    Host host;
    std::vector<UINT> codes;
    host.handler = [&](UINT msg, WPARAM, LPARAM lParam, LRESULT* r) {
        if (msg != WM_NOTIFY)
            return false;
        codes.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
        *r = 0;
        return true;
    };
    HWND t = host.Add(WC_TABCONTROL, "", 0, 10, 10, 300, 200, 1);
    Add(t, 0, "General", 10);
    Add(t, 1, "Network", 20);
    // The order is now General, Updates, Network, with parameters 10, 30 and 20.
    Add(t, 1, "Updates", 30);  // between the two
    // Room for three characters and the terminator, so "Updates" must come back as "Upd".
    char text[4];
    TCITEM item;
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    // The rows run in order on one control. TCM_SETCURSEL answers the previous selection, or -1
    // for an index out of range, and then leaves the selection at 2. Deleting tab 0 shifts the
    // selected tab from index 2 to 1.
    struct Row {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected;
    } rows[] = {
        {TCM_GETITEMCOUNT, 0, 0, 3},
        {TCM_GETCURSEL, 0, 0, 0},
        {TCM_SETCURSEL, 2, 0, 0},
        {TCM_GETCURSEL, 0, 0, 2},
        {TCM_SETCURSEL, 7, 0, -1},
        {TCM_GETCURSEL, 0, 0, 2},
        {TCM_GETITEM, 1, reinterpret_cast<LPARAM>(&item), TRUE},
        {TCM_GETITEM, 5, reinterpret_cast<LPARAM>(&item), FALSE},
        {TCM_GETITEM, 1, 0, FALSE},
        {TCM_DELETEITEM, 9, 0, FALSE},
        {TCM_DELETEITEM, 0, 0, TRUE},
        {TCM_GETCURSEL, 0, 0, 1},  // the selection follows its tab
        {TCM_GETROWCOUNT, 0, 0, 1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(SendMessage(t, r.msg, r.wParam, r.lParam), r.expected) << std::hex << r.msg << " " << r.wParam;
    // The later TCM_GETITEM calls that fail must leave the text from the successful one in place.
    EXPECT_STREQ(text, "Upd") << "cut to the buffer";
    EXPECT_EQ(item.lParam, 30);
    EXPECT_TRUE(codes.empty()) << "TCM_SETCURSEL and the rest send no notification";
    RECT display {0, 0, 300, 200};
    // FALSE turns a window rectangle into its display area and TRUE does the reverse, so the two
    // calls together must give 0, 0, 300, 200 again.
    SendMessage(t, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    RECT back = display;
    SendMessage(t, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&back));
    // Makes sure the first conversion changed something; otherwise two calls that do nothing would
    // pass the checks below.
    EXPECT_TRUE(EqualRect(&back, &display) == FALSE);
    EXPECT_EQ(back.left, 0);
    EXPECT_EQ(back.top, 0);
    EXPECT_EQ(back.right, 300);
    EXPECT_EQ(back.bottom, 200);
    RECT first;
    SendMessage(t, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    EXPECT_LE(first.bottom, display.top) << "the display area lies below the tabs";
}

TEST_F(Tabs, ClicksAndArrowsAskTheParentWhichMayRefuse)
{
    Host host;
    std::vector<UINT> codes;
    bool refuse = false;
    // A nonzero result to TCN_SELCHANGING refuses the change. The other notifications get 0
    // whatever the flag says.
    host.handler = [&](UINT msg, WPARAM, LPARAM lParam, LRESULT* r) {
        if (msg != WM_NOTIFY)
            return false;
        const UINT code = reinterpret_cast<NMHDR*>(lParam)->code;
        codes.push_back(code);
        *r = code == TCN_SELCHANGING && refuse;
        return true;
    };
    HWND t = host.Add(WC_TABCONTROL, "", 0, 10, 10, 300, 200, 1);
    // Index 9 is past the end each time, so the tabs are appended in the order listed.
    for (const char* s : {"One", "Two", "Three"})
        Add(t, 9, s, 0);
    RECT second;
    SendMessage(t, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
    driver_.Click(uitest::ScreenPoint(t, (second.left + second.right) / 2, (second.top + second.bottom) / 2));
    EXPECT_EQ(SendMessage(t, TCM_GETCURSEL, 0, 0), 1);
    // The parent is asked before the change and told after it; the click itself is reported last.
    EXPECT_EQ(codes, (std::vector<UINT> {TCN_SELCHANGING, TCN_SELCHANGE, NM_CLICK}));
    codes.clear();
    // The test sets no focus itself; the key must reach the tab control after the click.
    driver_.Key(VK_RIGHT);
    EXPECT_EQ(SendMessage(t, TCM_GETCURSEL, 0, 0), 2);
    refuse = true;
    driver_.Key(VK_LEFT);
    EXPECT_EQ(SendMessage(t, TCM_GETCURSEL, 0, 0), 2) << "a refused change keeps the tab";
    // The right arrow gives the first two codes. The refused left arrow gives only the question,
    // with no TCN_SELCHANGE after it.
    EXPECT_EQ(codes, (std::vector<UINT> {TCN_SELCHANGING, TCN_SELCHANGE, TCN_SELCHANGING}));
    TCHITTESTINFO hit;
    hit.pt = POINT {(second.left + second.right) / 2, second.top + 2};
    EXPECT_EQ(SendMessage(t, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
    EXPECT_EQ(hit.flags, TCHT_ONITEMLABEL);
    // A point in the display area below the tabs, so no tab is hit.
    hit.pt = POINT {150, 150};
    EXPECT_EQ(SendMessage(t, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
    EXPECT_EQ(hit.flags, TCHT_NOWHERE);
}

}  // namespace
