// Header controls: items, order and hit tests; clicks, divider drags the parent may refuse,
// owner draw and sort arrows.
#include <gtest/gtest.h>

#include "platform/ui/tests/controls_testkit.h"

namespace {

using uitest::Host;

class Headers : public uitest::ControlTest {
protected:
    HWND Make(Host& host, DWORD style = HDS_BUTTONS)
    {
        host.handler = [this](UINT msg, WPARAM, LPARAM lParam, LRESULT* r) {
            if (msg != WM_NOTIFY)
                return false;
            const auto* nm = reinterpret_cast<const NMHEADER*>(lParam);
            heard_.emplace_back(nm->hdr.code, nm->iItem);
            *r = refuse_ == nm->hdr.code;
            return true;
        };
        HWND h = host.Add(WC_HEADER, "", style, 0, 0, 300, 24, 1);
        for (const char* s : {"Name", "Size", "Date"}) {
            HDITEM item;
            item.mask = HDI_TEXT | HDI_WIDTH;
            item.pszText = const_cast<char*>(s);
            item.cxy = 80;
            SendMessage(h, HDM_INSERTITEM, 9, reinterpret_cast<LPARAM>(&item));
        }
        heard_.clear();
        return h;
    }
    std::vector<std::pair<UINT, int>> heard_;
    UINT refuse_ = 0;
};

TEST_F(Headers, ItemsOrderAndHitTestsAnswerAsDocumented)
{
    Host host;
    HWND h = Make(host);
    EXPECT_EQ(SendMessage(h, HDM_GETITEMCOUNT, 0, 0), 3);
    int order[3] = {2, 0, 1};
    EXPECT_TRUE(SendMessage(h, HDM_SETORDERARRAY, 3, reinterpret_cast<LPARAM>(order)));
    int bad[3] = {0, 0, 1};
    EXPECT_FALSE(SendMessage(h, HDM_SETORDERARRAY, 3, reinterpret_cast<LPARAM>(bad))) << "not a permutation";
    EXPECT_FALSE(SendMessage(h, HDM_SETORDERARRAY, 2, reinterpret_cast<LPARAM>(order))) << "wrong count";
    int got[3] = {};
    EXPECT_TRUE(SendMessage(h, HDM_GETORDERARRAY, 3, reinterpret_cast<LPARAM>(got)));
    EXPECT_EQ(std::vector<int>(got, got + 3), (std::vector<int> {2, 0, 1}));
    EXPECT_EQ(SendMessage(h, HDM_ORDERTOINDEX, 0, 0), 2);
    RECT r;
    SendMessage(h, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.left, 80) << "item 0 is second from the left";
    // A divider belongs to the item on its left, the one a drag resizes.
    EXPECT_FALSE(SendMessage(h, HDM_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&r)));
    struct Hit {
        int x;
        int item;
        UINT flags;
    } hits[]
        = {{10, 2, HHT_ONHEADER}, {81, 2, HHT_ONDIVIDER}, {120, 0, HHT_ONHEADER}, {290, -1, HHT_NOWHERE | HHT_TORIGHT}};
    for (const Hit& hit : hits) {
        HDHITTESTINFO info;
        info.pt = POINT {hit.x, 10};
        EXPECT_EQ(SendMessage(h, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)), hit.item) << hit.x;
        EXPECT_EQ(info.flags, hit.flags) << hit.x;
    }
    char text[3];
    HDITEM item;
    item.mask = HDI_TEXT | HDI_WIDTH | HDI_ORDER;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    EXPECT_TRUE(SendMessage(h, HDM_GETITEM, 1, reinterpret_cast<LPARAM>(&item)));
    EXPECT_STREQ(text, "Si");
    EXPECT_EQ(item.iOrder, 2);
    item.cchTextMax = 0;
    EXPECT_FALSE(SendMessage(h, HDM_GETITEM, 1, reinterpret_cast<LPARAM>(&item))) << "no room for text";
    RECT area {0, 0, 300, 200};
    WINDOWPOS pos;
    HDLAYOUT layout {&area, &pos};
    EXPECT_TRUE(SendMessage(h, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout)));
    EXPECT_EQ(area.top, pos.cy) << "the rest of the area lies below the header";
}

TEST_F(Headers, ClicksAndDividerDragsNotifyAndTheParentMayRefuse)
{
    Host host;
    HWND h = Make(host);
    driver_.Click(uitest::ScreenPoint(h, 40, 10));
    EXPECT_EQ(heard_, (std::vector<std::pair<UINT, int>> {{HDN_ITEMCLICK, 0}}));
    heard_.clear();
    driver_.Clock().Advance(1000);
    driver_.Press(uitest::ScreenPoint(h, 80, 10));
    driver_.MoveTo(uitest::ScreenPoint(h, 100, 10));
    driver_.MoveTo(uitest::ScreenPoint(h, 120, 10));
    driver_.Release(uitest::ScreenPoint(h, 120, 10));
    HDITEM item;
    item.mask = HDI_WIDTH;
    SendMessage(h, HDM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(item.cxy, 120);
    EXPECT_EQ(heard_,
        (std::vector<std::pair<UINT, int>> {{HDN_BEGINTRACK, 0}, {HDN_TRACK, 0}, {HDN_TRACK, 0}, {HDN_ENDTRACK, 0},
            {HDN_ITEMCHANGING, 0}, {HDN_ITEMCHANGED, 0}}));
    heard_.clear();
    refuse_ = HDN_BEGINTRACK;
    driver_.Clock().Advance(1000);
    driver_.Press(uitest::ScreenPoint(h, 120, 10));
    driver_.MoveTo(uitest::ScreenPoint(h, 60, 10));
    driver_.Release(uitest::ScreenPoint(h, 60, 10));
    SendMessage(h, HDM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(item.cxy, 120) << "a refused start tracks nothing";
    EXPECT_EQ(heard_, (std::vector<std::pair<UINT, int>> {{HDN_BEGINTRACK, 0}}));
    EXPECT_EQ(GetCapture(), nullptr);
    heard_.clear();
    refuse_ = HDN_ITEMCHANGING;
    item.cxy = 10;
    EXPECT_FALSE(SendMessage(h, HDM_SETITEM, 0, reinterpret_cast<LPARAM>(&item)));
    SendMessage(h, HDM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(item.cxy, 120);
}

TEST_F(Headers, OwnerDrawnItemsAndSortArrows)
{
    Host host;
    HWND h = Make(host, 0);
    HDITEM item;
    item.mask = HDI_FORMAT | HDI_LPARAM;
    item.fmt = HDF_OWNERDRAW;
    item.lParam = 42;
    SendMessage(h, HDM_SETITEM, 1, reinterpret_cast<LPARAM>(&item));
    item.mask = HDI_FORMAT;
    item.fmt = HDF_STRING | HDF_SORTUP;
    SendMessage(h, HDM_SETITEM, 2, reinterpret_cast<LPARAM>(&item));
    UINT drawnId = 99;
    ULONG_PTR drawnData = 0;
    host.handler = [&](UINT msg, WPARAM, LPARAM lParam, LRESULT* r) {
        if (msg != WM_DRAWITEM)
            return false;
        const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        EXPECT_EQ(d->CtlType, ODT_HEADER);
        drawnId = d->itemID;
        drawnData = d->itemData;
        *r = TRUE;
        return true;
    };
    auto picture = uitest::Print(h);
    EXPECT_EQ(drawnId, 1u);
    EXPECT_EQ(drawnData, 42u);
    // The sort arrow's shadow-coloured pixels sit at the right end of the third item.
    int shadow = 0;
    for (int x = 220; x < 240; ++x)
        for (int y = 0; y < 24; ++y)
            shadow += picture->At(x, y) == GetSysColor(COLOR_BTNSHADOW);
    EXPECT_GT(shadow, 10);
}

}  // namespace
