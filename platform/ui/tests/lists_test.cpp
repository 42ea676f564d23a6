// List boxes and combo boxes: message tables, sorting and owner draw, selection by mouse
// and keys, the dropped list, GetComboBoxInfo, and an owner-drawing subclass that still
// gets every notification.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/tests/controls_testkit.h"

namespace {

using uitest::Host;
using uitest::Note;

class Lists : public uitest::ControlTest {
protected:
    static HWND Fill(HWND list, std::initializer_list<const char*> items, UINT add = LB_ADDSTRING)
    {
        for (const char* s : items)
            SendMessage(list, add, 0, reinterpret_cast<LPARAM>(s));
        return list;
    }
    static std::string Item(HWND list, int i, UINT get = LB_GETTEXT)
    {
        char buffer[64] = {};
        SendMessage(list, get, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
        return buffer;
    }
};

TEST_F(Lists, ListBoxMessagesAnswerAsDocumented)
{
    Host host;
    HWND l
        = Fill(host.Add("ListBox", "", LBS_SORT | LBS_NOTIFY, 10, 10, 150, 100, 3), {"pear", "Apple", "fig", "apple"});
    char buffer[16];
    struct Row {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected;
    } rows[] = {
        {LB_GETCOUNT, 0, 0, 4}, {LB_GETCURSEL, 0, 0, LB_ERR},
        {LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("FIG"), 2},
        {LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("app"), 0},
        {LB_FINDSTRING, 0, reinterpret_cast<LPARAM>("app"), 1},  // searching starts after wParam
        {LB_FINDSTRING, 1, reinterpret_cast<LPARAM>("app"), 0},  // and wraps round
        {LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("kiwi"), LB_ERR}, {LB_SETCURSEL, 3, 0, 3},
        {LB_GETCURSEL, 0, 0, 3}, {LB_SETCURSEL, 9, 0, LB_ERR},
        {LB_GETCURSEL, 0, 0, LB_ERR},  // out of range clears the selection
        {LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("fi"), 2}, {LB_GETSEL, 2, 0, 1},
        {LB_GETSEL, 9, 0, LB_ERR}, {LB_SETSEL, TRUE, 1, LB_ERR},  // single selection has no LB_SETSEL
        {LB_GETSELCOUNT, 0, 0, LB_ERR}, {LB_GETTEXTLEN, 3, 0, 4}, {LB_GETTEXTLEN, 4, 0, LB_ERR},
        {LB_GETTEXT, 4, reinterpret_cast<LPARAM>(buffer), LB_ERR}, {LB_GETTEXT, 0, 0, LB_ERR},  // no buffer
        {LB_SETITEMDATA, 1, 77, TRUE}, {LB_GETITEMDATA, 1, 0, 77}, {LB_GETITEMDATA, 8, 0, LB_ERR},
        {LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>("x"), LB_ERR},
        {LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("zzz"), 0},  // insertion does not sort
        {LB_DELETESTRING, 7, 0, LB_ERR}, {LB_DELETESTRING, 0, 0, 4}, {LB_SETTOPINDEX, 2, 0, 0},
        {LB_GETTOPINDEX, 0, 0, 2}, {LB_SETTOPINDEX, 9, 0, LB_ERR}, {LB_SETITEMHEIGHT, 0, 300, LB_ERR},
        {LB_SETCOUNT, 5, 0, LB_ERR},  // only for lists without data
    };
    for (const Row& r : rows)
        EXPECT_EQ(SendMessage(l, r.msg, r.wParam, r.lParam), r.expected)
            << std::hex << r.msg << " " << std::dec << r.wParam;
    EXPECT_EQ(Item(l, 0), "Apple");
    EXPECT_EQ(Item(l, 1), "apple");
    EXPECT_EQ(Item(l, 2), "fig");
    EXPECT_EQ(Item(l, 3), "pear");
    EXPECT_TRUE(host.Codes(3).empty()) << "a program's changes send no notification";
}

TEST_F(Lists, MultipleAndExtendedSelectionFollowTheirRules)
{
    Host host;
    HWND multi
        = Fill(host.Add("ListBox", "", LBS_MULTIPLESEL | LBS_NOTIFY, 10, 10, 150, 200, 1), {"a", "b", "c", "d", "e"});
    EXPECT_EQ(SendMessage(multi, LB_SETCURSEL, 1, 0), LB_ERR);
    EXPECT_EQ(SendMessage(multi, LB_SETSEL, TRUE, -1), 0);
    EXPECT_EQ(SendMessage(multi, LB_GETSELCOUNT, 0, 0), 5);
    EXPECT_EQ(SendMessage(multi, LB_SETSEL, FALSE, 2), 0);
    int picked[8] = {};
    EXPECT_EQ(SendMessage(multi, LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(picked)), 4);
    EXPECT_EQ(std::vector<int>(picked, picked + 4), (std::vector<int> {0, 1, 3, 4}));
    EXPECT_EQ(SendMessage(multi, LB_GETSELITEMS, 2, reinterpret_cast<LPARAM>(picked)), 2) << "bounded by wParam";
    EXPECT_EQ(SendMessage(multi, LB_GETSELITEMS, 8, 0), LB_ERR);
    SendMessage(multi, LB_SELITEMRANGEEX, 4, 0);  // first above last clears the range
    EXPECT_EQ(SendMessage(multi, LB_GETSELCOUNT, 0, 0), 0);

    RECT item;
    SendMessage(multi, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
    POINT p = uitest::ScreenPoint(multi, 20, (item.top + item.bottom) / 2);
    driver_.Click(p);
    driver_.Clock().Advance(1000);
    EXPECT_EQ(SendMessage(multi, LB_GETSEL, 1, 0), 1);
    driver_.Click(p);
    EXPECT_EQ(SendMessage(multi, LB_GETSEL, 1, 0), 0) << "a second click toggles back";
    EXPECT_EQ(host.Codes(1), (std::vector<UINT> {LBN_SETFOCUS, LBN_SELCHANGE, LBN_SELCHANGE}));

    HWND ext
        = Fill(host.Add("ListBox", "", LBS_EXTENDEDSEL | LBS_NOTIFY, 200, 10, 150, 200, 2), {"a", "b", "c", "d", "e"});
    const auto at = [&](int i) {
        RECT r;
        SendMessage(ext, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        return uitest::ScreenPoint(ext, 20, (r.top + r.bottom) / 2);
    };
    driver_.Clock().Advance(1000);
    driver_.Click(at(1));
    driver_.Clock().Advance(1000);
    driver_.KeyDown(VK_SHIFT);
    driver_.Click(at(3));
    driver_.KeyUp(VK_SHIFT);
    driver_.Clock().Advance(1000);
    EXPECT_EQ(SendMessage(ext, LB_GETSELCOUNT, 0, 0), 3);
    driver_.KeyDown(VK_CONTROL);
    driver_.Click(at(2));
    driver_.KeyUp(VK_CONTROL);
    EXPECT_EQ(SendMessage(ext, LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(picked)), 2);
    EXPECT_EQ(std::vector<int>(picked, picked + 2), (std::vector<int> {1, 3}));
    EXPECT_EQ(SendMessage(ext, LB_GETANCHORINDEX, 0, 0), 2);
}

TEST_F(Lists, ClicksKeysTypingAndTheWheelSelectAndScroll)
{
    Host host;
    HWND l = host.Add("ListBox", "", LBS_NOTIFY, 10, 10, 150, 60, 4);
    for (int i = 0; i < 30; ++i)
        SendMessage(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(("item " + std::to_string(i)).c_str()));
    SendMessage(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("zebra"));
    driver_.Click(uitest::ScreenPoint(l, 20, 2));
    EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 0);
    driver_.Key(VK_DOWN);
    driver_.Key(VK_DOWN);
    EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 2);
    driver_.Key(VK_END);
    EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 30);
    EXPECT_GT(SendMessage(l, LB_GETTOPINDEX, 0, 0), 0) << "the selection is scrolled into view";
    driver_.Key(VK_HOME);
    uitest::Type(driver_, "z");
    EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 30) << "a letter selects the next item it starts";
    driver_.Key(VK_HOME);
    EXPECT_EQ(SendMessage(l, LB_GETTOPINDEX, 0, 0), 0);
    driver_.Clock().Advance(1000);
    driver_.DoubleClick(uitest::ScreenPoint(l, 20, 2));
    const auto codes = host.Codes(4);
    EXPECT_EQ(codes.front(), LBN_SETFOCUS);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), LBN_SELCHANGE), 7);
    EXPECT_EQ(codes.back(), LBN_DBLCLK);
    ui::InjectWheel(-120, uitest::ScreenPoint(l));
    driver_.Pump();
    EXPECT_EQ(SendMessage(l, LB_GETTOPINDEX, 0, 0), 3);
}

TEST_F(Lists, OwnerDrawnListsMeasureDrawCompareAndDeleteThroughTheParent)
{
    Host host;
    host.measure = [](UINT id) { return 10 + id * 2; };
    HWND l = host.Add("ListBox", "", LBS_OWNERDRAWVARIABLE | LBS_SORT, 10, 10, 150, 200, 8);
    std::vector<std::pair<ULONG_PTR, ULONG_PTR>> compared;
    host.handler = [&](UINT msg, WPARAM, LPARAM lParam, LRESULT* r) {
        if (msg != WM_COMPAREITEM)
            return false;
        const auto* c = reinterpret_cast<const COMPAREITEMSTRUCT*>(lParam);
        EXPECT_EQ(c->CtlType, ODT_LISTBOX);
        EXPECT_EQ(c->hwndItem, l);
        compared.emplace_back(c->itemData1, c->itemData2);
        *r = c->itemData1 < c->itemData2 ? -1 : c->itemData1 > c->itemData2 ? 1 : 0;
        return true;
    };
    for (ULONG_PTR v : {30, 10, 20})
        SendMessage(l, LB_ADDSTRING, 0, static_cast<LPARAM>(v));
    EXPECT_FALSE(compared.empty());
    std::vector<LRESULT> data;
    for (int i = 0; i < 3; ++i)
        data.push_back(SendMessage(l, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    EXPECT_EQ(data, (std::vector<LRESULT> {10, 20, 30})) << "sorted by the parent's comparison";
    const auto measured = host.Take(WM_MEASUREITEM);
    EXPECT_EQ(measured.size(), 3u) << "a variable list measures every item as it comes";
    RECT r0, r1;
    SendMessage(l, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r0));
    SendMessage(l, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r1));
    EXPECT_EQ(r1.top, r0.bottom);
    EXPECT_EQ(SendMessage(l, LB_GETTEXT, 0, 0), LB_ERR);
    ULONG_PTR raw = 0;
    EXPECT_EQ(SendMessage(l, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(&raw)), static_cast<LRESULT>(sizeof raw));
    EXPECT_EQ(raw, 30u) << "a list without strings hands out the item data";
    SendMessage(l, LB_SETCURSEL, 1, 0);
    SetFocus(l);
    host.Take();
    uitest::Print(l);
    const auto drawn = host.Take(WM_DRAWITEM);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].code, 0u);
    EXPECT_EQ(drawn[1].code, ODS_SELECTED | ODS_FOCUS);
    SendMessage(l, LB_DELETESTRING, 0, 0);
    EXPECT_EQ(host.Take(WM_DELETEITEM), (std::vector<Note> {{WM_DELETEITEM, 8, 10}}));
    DestroyWindow(l);
    EXPECT_EQ(host.Take(WM_DELETEITEM), (std::vector<Note> {{WM_DELETEITEM, 8, 20}, {WM_DELETEITEM, 8, 30}}));
}

class Combos : public Lists {
protected:
    // The screen point of item `i` of a dropped list.
    static POINT ListPoint(HWND combo, int i)
    {
        COMBOBOXINFO info;
        GetComboBoxInfo(combo, &info);
        RECT r;
        SendMessage(info.hwndList, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        return uitest::ScreenPoint(info.hwndList, 10, (r.top + r.bottom) / 2);
    }
};

TEST_F(Combos, MessagesAnswerAsDocumentedForEachKind)
{
    Host host;
    HWND list = Fill(
        host.Add("ComboBox", "", CBS_DROPDOWNLIST | CBS_SORT, 10, 10, 150, 120, 1), {"b", "a", "c"}, CB_ADDSTRING);
    HWND drop = Fill(host.Add("ComboBox", "start", CBS_DROPDOWN, 10, 50, 150, 120, 2), {"one", "two"}, CB_ADDSTRING);
    char buffer[16];
    struct Row {
        HWND hwnd;
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected;
    } rows[] = {
        {list, CB_GETCOUNT, 0, 0, 3},
        {list, CB_GETCURSEL, 0, 0, CB_ERR},
        {list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("C"), 2},
        {list, CB_SETCURSEL, 1, 0, 1},
        {list, WM_GETTEXTLENGTH, 0, 0, 1},
        {list, CB_SETCURSEL, 7, 0, CB_ERR},
        {list, WM_GETTEXTLENGTH, 0, 0, 0},
        {list, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("c"), 2},
        {list, CB_GETLBTEXTLEN, 5, 0, CB_ERR},
        {list, CB_GETLBTEXT, 0, 0, CB_ERR},
        {list, CB_GETLBTEXT, 9, reinterpret_cast<LPARAM>(buffer), CB_ERR},
        {list, CB_GETEDITSEL, 0, 0, CB_ERR},  // a drop-down list has no edit
        {list, CB_LIMITTEXT, 5, 0, CB_ERR},
        {list, CB_GETDROPPEDSTATE, 0, 0, FALSE},
        {list, CB_DELETESTRING, 0, 0, 2},
        {list, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), 400, CB_ERR},
        {drop, WM_GETTEXTLENGTH, 0, 0, 5},
        {drop, CB_SETCURSEL, 1, 0, 1},
        {drop, WM_GETTEXTLENGTH, 0, 0, 3},
        {drop, CB_GETEDITSEL, 0, 0, MAKELRESULT(0, 3)},
        {drop, CB_LIMITTEXT, 5, 0, TRUE},
        {drop, CB_RESETCONTENT, 0, 0, CB_OKAY},
        {drop, CB_GETCOUNT, 0, 0, 0},
        {drop, WM_GETTEXTLENGTH, 0, 0, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(SendMessage(r.hwnd, r.msg, r.wParam, r.lParam), r.expected)
            << (r.hwnd == list ? "list " : "drop ") << std::hex << r.msg;
    RECT w;
    GetWindowRect(list, &w);
    EXPECT_EQ(w.bottom - w.top, SendMessage(list, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0) + 6)
        << "the window is as tall as its field";
    EXPECT_TRUE(host.Take(WM_COMMAND).empty());
}

TEST_F(Combos, GetComboBoxInfoNamesTheParts)
{
    Host host;
    HWND list = host.Add("ComboBox", "", CBS_DROPDOWNLIST, 10, 10, 150, 120, 1);
    HWND drop = host.Add("ComboBox", "", CBS_DROPDOWN, 10, 50, 150, 120, 2);
    HWND simple = host.Add("ComboBox", "", CBS_SIMPLE, 10, 90, 150, 120, 3);
    COMBOBOXINFO info;
    ASSERT_TRUE(GetComboBoxInfo(list, &info));
    EXPECT_EQ(info.hwndCombo, list);
    EXPECT_EQ(info.hwndItem, list);
    char cls[32];
    GetClassName(info.hwndList, cls, sizeof cls);
    EXPECT_STREQ(cls, "ComboLBox");
    EXPECT_EQ(info.rcButton.right - info.rcButton.left, GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_LE(info.rcItem.right, info.rcButton.left);
    ASSERT_TRUE(GetComboBoxInfo(drop, &info));
    GetClassName(info.hwndItem, cls, sizeof cls);
    EXPECT_STREQ(cls, "Edit");
    EXPECT_EQ(GetParent(info.hwndItem), drop);
    ASSERT_TRUE(GetComboBoxInfo(simple, &info));
    EXPECT_EQ(info.stateButton, STATE_SYSTEM_INVISIBLE);
    EXPECT_EQ(GetParent(info.hwndList), simple) << "a simple combo box's list is its child";
    COMBOBOXINFO bad;
    bad.cbSize = 3;
    EXPECT_FALSE(GetComboBoxInfo(list, &bad));
    EXPECT_FALSE(GetComboBoxInfo(list, nullptr));
    EXPECT_FALSE(GetComboBoxInfo(host.Hwnd(), &info)) << "not a combo box";
}

TEST_F(Combos, DroppingPickingAndCancellingNotifyInOrder)
{
    Host host;
    HWND c
        = Fill(host.Add("ComboBox", "", CBS_DROPDOWNLIST, 10, 10, 150, 120, 6), {"red", "green", "blue"}, CB_ADDSTRING);
    COMBOBOXINFO info;
    GetComboBoxInfo(c, &info);
    driver_.Click(uitest::ScreenPoint(c));
    EXPECT_EQ(SendMessage(c, CB_GETDROPPEDSTATE, 0, 0), TRUE);
    EXPECT_TRUE(IsWindowVisible(info.hwndList));
    RECT dropped, field;
    GetWindowRect(info.hwndList, &dropped);
    GetWindowRect(c, &field);
    EXPECT_EQ(dropped.top, field.bottom) << "the list drops below the field";
    driver_.Click(ListPoint(c, 1));
    EXPECT_FALSE(IsWindowVisible(info.hwndList));
    EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(uitest::TextOf(c), "green");
    EXPECT_EQ(
        host.Codes(6), (std::vector<UINT> {CBN_SETFOCUS, CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));

    driver_.Clock().Advance(1000);
    driver_.Click(uitest::ScreenPoint(c));
    driver_.MoveTo(ListPoint(c, 2));
    driver_.Click(POINT {390, 290});  // outside: nothing is picked
    EXPECT_FALSE(IsWindowVisible(info.hwndList));
    EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(host.Codes(6), (std::vector<UINT> {CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}));

    SetFocus(c);
    driver_.Key(VK_DOWN);
    EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), 2);
    driver_.Key(VK_F4);
    EXPECT_TRUE(IsWindowVisible(info.hwndList));
    driver_.Key(VK_UP);
    driver_.Key(VK_ESCAPE);
    EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), 2) << "escape puts the selection back";
    EXPECT_EQ(
        host.Codes(6), (std::vector<UINT> {CBN_SELCHANGE, CBN_SELENDOK, CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}));
}

TEST_F(Combos, TheEditOfADropDownReportsAsTheComboBox)
{
    Host host;
    HWND c
        = Fill(host.Add("ComboBox", "", CBS_DROPDOWN | CBS_AUTOHSCROLL, 10, 10, 150, 120, 6), {"alpha"}, CB_ADDSTRING);
    COMBOBOXINFO info;
    GetComboBoxInfo(c, &info);
    driver_.Click(uitest::ScreenPoint(info.hwndItem));
    EXPECT_EQ(GetFocus(), info.hwndItem);
    uitest::Type(driver_, "hi");
    EXPECT_EQ(uitest::TextOf(c), "hi");
    driver_.Key(VK_DOWN);
    EXPECT_EQ(uitest::TextOf(c), "alpha") << "arrows in the edit pick from the list";
    SetFocus(host.Hwnd());
    EXPECT_EQ(host.Codes(6),
        (std::vector<UINT> {CBN_SETFOCUS, CBN_EDITUPDATE, CBN_EDITCHANGE, CBN_EDITUPDATE, CBN_EDITCHANGE, CBN_SELCHANGE,
            CBN_SELENDOK, CBN_KILLFOCUS}));
}

// A subclass that takes the owner draw of its parent's combo box, list box and list view, the
// way a skin does, while the parent's own procedure keeps hearing every notification.
struct SkinState {
    int drawn = 0;
    int measured = 0;
    std::vector<UINT> statesSeen;
};

LRESULT SkinSubclass(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    auto* skin = reinterpret_cast<SkinState*>(data);
    if (msg == WM_DRAWITEM) {
        const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        HBRUSH b = CreateSolidBrush((d->itemState & ODS_SELECTED) ? RGB(200, 0, 0) : RGB(0, 0, 200));
        FillRect(d->hDC, &d->rcItem, b);
        DeleteObject(b);
        ++skin->drawn;
        skin->statesSeen.push_back(d->itemState);
        return TRUE;
    }
    if (msg == WM_MEASUREITEM) {
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = 18;
        ++skin->measured;
        return TRUE;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

TEST_F(Combos, AnOwnerDrawingSubclassPaintsTheItemsAndEveryNotificationStillArrives)
{
    Host host;
    SkinState skin;
    ASSERT_TRUE(SetWindowSubclass(host.Hwnd(), &SkinSubclass, 1, reinterpret_cast<DWORD_PTR>(&skin)));
    HWND combo = host.Add("ComboBox", "", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 10, 10, 150, 120, 6);
    HWND list = host.Add("ListBox", "", LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY, 200, 10, 150, 100, 7);
    Fill(combo, {"one", "two", "three"}, CB_ADDSTRING);
    Fill(list, {"one", "two", "three"});
    EXPECT_GE(skin.measured, 3) << "field, combo list and list box items are measured by the skin";
    EXPECT_EQ(SendMessage(combo, CB_GETITEMHEIGHT, 0, 0), 18);
    EXPECT_EQ(SendMessage(list, LB_GETITEMHEIGHT, 0, 0), 18);
    host.Take();

    driver_.Click(uitest::ScreenPoint(combo));
    driver_.Click(ListPoint(combo, 2));
    EXPECT_EQ(uitest::TextOf(combo), "three");
    EXPECT_EQ(
        host.Codes(6), (std::vector<UINT> {CBN_SETFOCUS, CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
    driver_.Clock().Advance(1000);
    RECT item;
    SendMessage(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
    driver_.Click(uitest::ScreenPoint(list, 10, (item.top + item.bottom) / 2));
    EXPECT_EQ(host.Codes(7), (std::vector<UINT> {LBN_SETFOCUS, LBN_SELCHANGE}));
    EXPECT_EQ(host.Codes(6), (std::vector<UINT> {CBN_KILLFOCUS}));

    skin.drawn = 0;
    skin.statesSeen.clear();
    auto picture = uitest::Print(list);
    EXPECT_EQ(skin.drawn, 3);
    EXPECT_EQ(picture->At(5, item.top + 2), RGB(200, 0, 0)) << "the selected item in the skin's colour";
    EXPECT_EQ(picture->At(5, 2), RGB(0, 0, 200));
    skin.statesSeen.clear();
    uitest::Print(combo);
    ASSERT_EQ(skin.statesSeen.size(), 1u);
    EXPECT_TRUE(skin.statesSeen[0] & ODS_COMBOBOXEDIT);

    // An owner-drawn report view: the skin paints its rows, the parent hears every change.
    std::vector<UINT> notes;
    host.handler = [&](UINT msg, WPARAM, LPARAM lParam, LRESULT* r) {
        if (msg != WM_NOTIFY)
            return false;
        notes.push_back(reinterpret_cast<const NMHDR*>(lParam)->code);
        *r = 0;
        return true;
    };
    HWND view = host.Add(WC_LISTVIEW, "", LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS, 10, 150, 300, 120, 8);
    LVCOLUMN col;
    col.mask = LVCF_WIDTH;
    col.cx = 200;
    SendMessage(view, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&col));
    for (int i = 0; i < 3; ++i) {
        LVITEM item;
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = const_cast<char*>("row");
        SendMessage(view, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    }
    RECT row;
    row.left = LVIR_BOUNDS;
    SendMessage(view, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&row));
    notes.clear();
    driver_.Clock().Advance(1000);
    driver_.Click(uitest::ScreenPoint(view, 10, (row.top + row.bottom) / 2));
    EXPECT_EQ(
        notes, (std::vector<UINT> {LVN_ITEMCHANGING, LVN_ITEMCHANGED, LVN_ITEMCHANGING, LVN_ITEMCHANGED, NM_CLICK}));
    skin.drawn = 0;
    auto rows = uitest::Print(view);
    EXPECT_EQ(skin.drawn, 3);
    EXPECT_EQ(rows->At(5, row.top + 1), RGB(200, 0, 0));
    host.handler = nullptr;
    RemoveWindowSubclass(host.Hwnd(), &SkinSubclass, 1);
}

}  // namespace
