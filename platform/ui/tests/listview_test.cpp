// List views: the report layout with its header, sub-items, states and check boxes, sorting
// by callback, finding, hit tests, owner data and the notifications of clicks and keys.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/tests/controls_testkit.h"

namespace {

using uitest::Host;

class ListViews : public uitest::ControlTest {
protected:
    HWND Make(Host& host, DWORD style = LVS_REPORT)
    {
        host.handler = [this](UINT msg, WPARAM, LPARAM lParam, LRESULT* r) {
            if (msg != WM_NOTIFY)
                return false;
            const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            *r = 0;
            if (hdr->code == LVN_GETDISPINFO) {
                auto* di = reinterpret_cast<NMLVDISPINFO*>(lParam);
                std::snprintf(di->item.pszText, static_cast<std::size_t>(di->item.cchTextMax), "row %d col %d",
                    di->item.iItem, di->item.iSubItem);
                ++dispInfo_;
                return true;
            }
            if (hdr->code == LVN_ITEMCHANGED) {
                const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
                changes_.push_back({nm->iItem, nm->uOldState, nm->uNewState});
            } else if (hdr->code == LVN_ITEMCHANGING) {
                *r = refuse_;
            } else if (hdr->code != NM_CUSTOMDRAW) {  // painting, not input
                codes_.push_back(hdr->code);
            }
            return true;
        };
        HWND lv = host.Add(WC_LISTVIEW, "", style, 0, 0, 300, 200, 1);
        const char* names[] = {"Name", "Size"};
        for (int c = 0; c < 2; ++c) {
            LVCOLUMN col;
            col.mask = LVCF_TEXT | LVCF_WIDTH;
            col.pszText = const_cast<char*>(names[c]);
            col.cx = 100;
            SendMessage(lv, LVM_INSERTCOLUMN, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
        }
        return lv;
    }
    static void AddRow(HWND lv, const char* name, const char* size, LPARAM param)
    {
        LVITEM item;
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = 1 << 20;
        item.pszText = const_cast<char*>(name);
        item.lParam = param;
        const int at = static_cast<int>(SendMessage(lv, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
        item.iSubItem = 1;
        item.pszText = const_cast<char*>(size);
        SendMessage(lv, LVM_SETITEMTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&item));
    }
    static std::string TextAt(HWND lv, int i, int sub)
    {
        char buffer[64] = {};
        LVITEM item;
        item.iSubItem = sub;
        item.pszText = buffer;
        item.cchTextMax = sizeof buffer;
        SendMessage(lv, LVM_GETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        return buffer;
    }
    static POINT RowPoint(HWND lv, int i, int x = 20)
    {
        RECT r;
        r.left = LVIR_BOUNDS;
        SendMessage(lv, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        return uitest::ScreenPoint(lv, x, (r.top + r.bottom) / 2);
    }
    struct Change {
        int item;
        UINT from, to;
        bool operator==(const Change& o) const { return item == o.item && from == o.from && to == o.to; }
    };
    std::vector<Change> changes_;
    std::vector<UINT> codes_;
    int dispInfo_ = 0;
    LRESULT refuse_ = 0;
};

static int CALLBACK_BySize(LPARAM a, LPARAM b, LPARAM descending)
{
    const int r = a < b ? -1 : a > b ? 1 : 0;
    return descending ? -r : r;
}

TEST_F(ListViews, ItemsSubItemsSortingFindingAndHitTests)
{
    Host host;
    HWND lv = Make(host);
    AddRow(lv, "beta", "20", 20);
    AddRow(lv, "alpha", "30", 30);
    AddRow(lv, "gamma", "10", 10);
    EXPECT_EQ(SendMessage(lv, LVM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(TextAt(lv, 1, 1), "30");
    EXPECT_TRUE(SendMessage(lv, LVM_SORTITEMS, TRUE, reinterpret_cast<LPARAM>(&CALLBACK_BySize)));
    EXPECT_EQ(TextAt(lv, 0, 0), "alpha");
    EXPECT_EQ(TextAt(lv, 2, 0), "gamma");
    LVFINDINFO find;
    find.flags = LVFI_STRING;
    find.psz = "BETA";
    EXPECT_EQ(SendMessage(lv, LVM_FINDITEM, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 1);
    find.flags = LVFI_PARTIAL;
    find.psz = "ga";
    EXPECT_EQ(SendMessage(lv, LVM_FINDITEM, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 2);
    EXPECT_EQ(SendMessage(lv, LVM_FINDITEM, 2, reinterpret_cast<LPARAM>(&find)), -1) << "no wrap without LVFI_WRAP";
    find.flags = LVFI_PARTIAL | LVFI_WRAP;
    EXPECT_EQ(SendMessage(lv, LVM_FINDITEM, 2, reinterpret_cast<LPARAM>(&find)), 2);
    find.flags = LVFI_PARAM;
    find.lParam = 10;
    EXPECT_EQ(SendMessage(lv, LVM_FINDITEM, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 2);
    LVHITTESTINFO hit;
    RECT r;
    r.left = LVIR_BOUNDS;
    SendMessage(lv, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
    hit.pt = POINT {150, (r.top + r.bottom) / 2};
    EXPECT_EQ(SendMessage(lv, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
    EXPECT_EQ(hit.iSubItem, 1);
    hit.pt = POINT {250, (r.top + r.bottom) / 2};
    EXPECT_EQ(SendMessage(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1) << "beyond the columns";
    hit.pt = POINT {20, 190};
    EXPECT_EQ(SendMessage(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
    EXPECT_TRUE(hit.flags & LVHT_NOWHERE);
    HWND header = reinterpret_cast<HWND>(SendMessage(lv, LVM_GETHEADER, 0, 0));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(SendMessage(header, HDM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_GE(r.top, 1) << "rows start below the header";
    LVITEM bad;
    bad.mask = LVIF_TEXT;
    bad.iItem = 7;
    EXPECT_FALSE(SendMessage(lv, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&bad)));
    bad.iItem = 0;
    bad.pszText = nullptr;
    EXPECT_FALSE(SendMessage(lv, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&bad))) << "no buffer for the text";
    EXPECT_FALSE(SendMessage(lv, LVM_DELETEITEM, 3, 0));
    EXPECT_TRUE(SendMessage(lv, LVM_DELETEITEM, 0, 0));
    EXPECT_EQ(SendMessage(lv, LVM_GETITEMCOUNT, 0, 0), 2);
}

TEST_F(ListViews, ClicksKeysAndCheckBoxesChangeStatesAndNotify)
{
    Host host;
    HWND lv = Make(host, LVS_REPORT | LVS_SHOWSELALWAYS);
    SendMessage(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
        LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    for (int i = 0; i < 5; ++i)
        AddRow(lv, ("item " + std::to_string(i)).c_str(), "1", i);
    changes_.clear();
    codes_.clear();
    driver_.Click(RowPoint(lv, 1, 60));
    EXPECT_EQ(SendMessage(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
    const UINT unchecked = INDEXTOSTATEIMAGEMASK(1);
    EXPECT_EQ(changes_,
        (std::vector<Change> {{1, unchecked, unchecked | LVIS_SELECTED},
            {1, unchecked | LVIS_SELECTED, unchecked | LVIS_SELECTED | LVIS_FOCUSED}}));
    EXPECT_EQ(codes_, (std::vector<UINT> {NM_CLICK}));
    changes_.clear();
    driver_.KeyDown(VK_SHIFT);
    driver_.Key(VK_DOWN);
    driver_.Key(VK_DOWN);
    driver_.KeyUp(VK_SHIFT);
    EXPECT_EQ(SendMessage(lv, LVM_GETSELECTEDCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessage(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 3);
    changes_.clear();
    driver_.Clock().Advance(1000);
    driver_.Click(RowPoint(lv, 4, 6));  // on the check box
    EXPECT_EQ(
        SendMessage(lv, LVM_GETITEMSTATE, 4, LVIS_STATEIMAGEMASK), static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(2)));
    EXPECT_EQ(SendMessage(lv, LVM_GETSELECTEDCOUNT, 0, 0), 3) << "a check leaves the selection";
    driver_.Key(VK_SPACE);  // the focused item (3) flips
    EXPECT_EQ(
        SendMessage(lv, LVM_GETITEMSTATE, 3, LVIS_STATEIMAGEMASK), static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(2)));
    refuse_ = TRUE;
    LVITEM state;
    state.state = 0;
    state.stateMask = LVIS_SELECTED;
    EXPECT_FALSE(SendMessage(lv, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state))) << "the parent refused";
    EXPECT_EQ(SendMessage(lv, LVM_GETITEMSTATE, 1, LVIS_SELECTED), static_cast<LRESULT>(LVIS_SELECTED));
    refuse_ = FALSE;
    codes_.clear();
    HWND header = reinterpret_cast<HWND>(SendMessage(lv, LVM_GETHEADER, 0, 0));
    driver_.Clock().Advance(1000);
    driver_.Click(uitest::ScreenPoint(header, 150, 5));
    EXPECT_EQ(codes_, (std::vector<UINT> {LVN_COLUMNCLICK}));
}

TEST_F(ListViews, OwnerDataAsksForTheTextOfVisibleRowsOnly)
{
    Host host;
    HWND lv = Make(host, LVS_REPORT | LVS_OWNERDATA);
    EXPECT_TRUE(SendMessage(lv, LVM_SETITEMCOUNT, 1'000'000, 0));
    EXPECT_EQ(SendMessage(lv, LVM_GETITEMCOUNT, 0, 0), 1'000'000);
    dispInfo_ = 0;
    uitest::Print(lv);
    const LRESULT page = SendMessage(lv, LVM_GETCOUNTPERPAGE, 0, 0);
    EXPECT_GT(dispInfo_, 0);
    EXPECT_LE(dispInfo_, (page + 1) * 2) << "two columns of the visible rows";
    SendMessage(lv, LVM_ENSUREVISIBLE, 999'999, FALSE);
    EXPECT_EQ(SendMessage(lv, LVM_GETTOPINDEX, 0, 0), 1'000'000 - page);
    EXPECT_EQ(TextAt(lv, 999'999, 1), "row 999999 col 1");
    driver_.Click(RowPoint(lv, 999'998));
    EXPECT_EQ(SendMessage(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 999'998);
    EXPECT_EQ(SendMessage(lv, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    EXPECT_FALSE(SendMessage(lv, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&CALLBACK_BySize)))
        << "owner data sorts in the parent";
    EXPECT_TRUE(SendMessage(lv, LVM_SETITEMCOUNT, 10, 0));
    EXPECT_EQ(SendMessage(lv, LVM_GETSELECTEDCOUNT, 0, 0), 0) << "states past the new end go";
}

// A count change with LVSICF_NOINVALIDATEALL repaints only the rows it adds or drops that are on
// view, and the paint asks for the texts of those rows only; without the flag the whole list.
TEST_F(ListViews, ACountChangeWithoutInvalidateAllRepaintsOnlyTheRowsItAddsOrDrops)
{
    Host host;
    HWND lv = Make(host, LVS_REPORT | LVS_OWNERDATA);
    const auto rowRect = [&](int i) {
        RECT r;
        r.left = LVIR_BOUNDS;
        SendMessage(lv, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        return r;
    };
    SendMessage(lv, LVM_SETITEMCOUNT, 3, 0);
    driver_.Pump();
    RECT update;
    ASSERT_FALSE(GetUpdateRect(lv, &update, FALSE));

    SendMessage(lv, LVM_SETITEMCOUNT, 5, LVSICF_NOINVALIDATEALL);
    ASSERT_TRUE(GetUpdateRect(lv, &update, FALSE));
    EXPECT_EQ(update.top, rowRect(3).top);
    EXPECT_EQ(update.bottom, rowRect(4).bottom);
    dispInfo_ = 0;
    driver_.Pump();
    EXPECT_EQ(dispInfo_, 4) << "two columns of rows 3 and 4";

    const RECT row2 = rowRect(2), row4 = rowRect(4);
    SendMessage(lv, LVM_SETITEMCOUNT, 2, LVSICF_NOINVALIDATEALL);
    ASSERT_TRUE(GetUpdateRect(lv, &update, FALSE));
    EXPECT_EQ(update.top, row2.top) << "the dropped rows are cleared";
    EXPECT_EQ(update.bottom, row4.bottom);
    driver_.Pump();

    const LRESULT page = SendMessage(lv, LVM_GETCOUNTPERPAGE, 0, 0);
    SendMessage(lv, LVM_SETITEMCOUNT, static_cast<WPARAM>(page + 2), 0);
    driver_.Pump();
    SendMessage(lv, LVM_SETITEMCOUNT, 1000, LVSICF_NOINVALIDATEALL);
    EXPECT_FALSE(GetUpdateRect(lv, &update, FALSE)) << "rows below the view: nothing on view changes";
    driver_.Pump();
    SendMessage(lv, LVM_SETITEMCOUNT, 1001, 0);
    ASSERT_TRUE(GetUpdateRect(lv, &update, FALSE));
    RECT client;
    GetClientRect(lv, &client);
    EXPECT_TRUE(EqualRect(&update, &client)) << "without the flag the whole list";
}

}  // namespace
