// List views: custom draw stages and answers, image lists, label editing and info tips.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/tests/controls_testkit.h"

namespace {

using uitest::Host;

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// An image list of `count` 16 x 16 images in solid colours.
HIMAGELIST SolidList(std::initializer_list<COLORREF> colours)
{
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32, 0, 4);
    for (COLORREF c : colours) {
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP b = CreateBitmap(16, 16, 1, 32, nullptr);
        HGDIOBJ old = SelectObject(dc, b);
        HBRUSH brush = CreateSolidBrush(c);
        RECT r {0, 0, 16, 16};
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        SelectObject(dc, old);
        DeleteDC(dc);
        ImageList_Add(list, b, nullptr);
        DeleteObject(b);
    }
    return list;
}

class ListViewExtras : public uitest::ControlTest {
protected:
    HWND Make(Host& host, DWORD style = LVS_REPORT, int rows = 2)
    {
        host.handler = [this](UINT msg, WPARAM, LPARAM lParam, LRESULT* r) {
            if (msg != WM_NOTIFY)
                return false;
            *r = 0;
            const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            if (hdr->code == NM_CUSTOMDRAW && onDraw)
                *r = onDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
            else if (hdr->code == LVN_BEGINLABELEDIT || hdr->code == LVN_ENDLABELEDIT) {
                const auto* di = reinterpret_cast<const NMLVDISPINFO*>(lParam);
                labels.push_back(std::string(hdr->code == LVN_BEGINLABELEDIT ? "begin " : "end ")
                    + std::to_string(di->item.iItem) + " " + (di->item.pszText ? di->item.pszText : "(none)"));
                *r = hdr->code == LVN_BEGINLABELEDIT ? refuseEdit : acceptEdit;
            } else if (hdr->code == LVN_GETINFOTIP) {
                auto* tip = reinterpret_cast<NMLVGETINFOTIP*>(lParam);
                tips.push_back(std::to_string(tip->iItem) + " [" + tip->pszText + "] " + std::to_string(tip->dwFlags));
                std::strncpy(tip->pszText, tipAnswer.c_str(), static_cast<std::size_t>(tip->cchTextMax) - 1);
            }
            return true;
        };
        HWND lv = host.Add(WC_LISTVIEW, "", style, 0, 0, 300, 200, 1);
        SendMessage(lv, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        for (int c = 0; c < 2; ++c) {
            LVCOLUMN col;
            col.mask = LVCF_TEXT | LVCF_WIDTH;
            col.pszText = const_cast<char*>(c ? "Size" : "Name");
            col.cx = 100;
            SendMessage(lv, LVM_INSERTCOLUMN, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
        }
        for (int i = 0; i < rows; ++i) {
            const std::string name = "item " + std::to_string(i);
            LVITEM item;
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = i;
            item.pszText = const_cast<char*>(name.c_str());
            item.lParam = 100 + i;
            SendMessage(lv, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
            item.iSubItem = 1;
            item.pszText = const_cast<char*>("size");
            SendMessage(lv, LVM_SETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        }
        return lv;
    }
    static RECT Row(HWND lv, int i)
    {
        RECT r;
        r.left = LVIR_BOUNDS;
        SendMessage(lv, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        return r;
    }
    static std::string TextAt(HWND lv, int i)
    {
        char buffer[64] = {};
        LVITEM item;
        item.pszText = buffer;
        item.cchTextMax = sizeof buffer;
        SendMessage(lv, LVM_GETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        return buffer;
    }

    std::function<LRESULT(NMLVCUSTOMDRAW*)> onDraw;
    std::vector<std::string> labels;
    std::vector<std::string> tips;
    LRESULT refuseEdit = 0;
    LRESULT acceptEdit = TRUE;
    std::string tipAnswer;
};

TEST_F(ListViewExtras, CustomDrawAsksForTheStagesItsAnswersRequest)
{
    struct Case {
        const char* what;
        LRESULT pre, item, sub;
        std::vector<std::string> stages;
    } cases[] = {
        {"default", CDRF_DODEFAULT, 0, 0, {"pre"}},
        {"items", CDRF_NOTIFYITEMDRAW, CDRF_DODEFAULT, 0, {"pre", "item 0 param 100", "item 1 param 101"}},
        {"post paints", CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT, CDRF_NOTIFYPOSTPAINT, 0,
            {"pre", "item 0 param 100", "item post 0", "item 1 param 101", "item post 1", "post"}},
        {"sub-items", CDRF_NOTIFYITEMDRAW, CDRF_NOTIFYSUBITEMDRAW, CDRF_DODEFAULT,
            {"pre", "item 0 param 100", "sub 0.0", "sub 0.1", "item 1 param 101", "sub 1.0", "sub 1.1"}},
        {"skip all", CDRF_SKIPDEFAULT | CDRF_NOTIFYITEMDRAW, CDRF_DODEFAULT, 0, {"pre"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        HWND lv = Make(host);
        std::vector<std::string> stages;
        onDraw = [&](NMLVCUSTOMDRAW* cd) -> LRESULT {
            const DWORD stage = cd->nmcd.dwDrawStage;
            const auto item = std::to_string(cd->nmcd.dwItemSpec);
            if (stage == CDDS_PREPAINT) {
                stages.push_back("pre");
                return c.pre;
            }
            if (stage == CDDS_POSTPAINT) {
                stages.push_back("post");
                return 0;
            }
            if (stage == CDDS_ITEMPREPAINT) {
                stages.push_back("item " + item + " param " + std::to_string(cd->nmcd.lItemlParam));
                return c.item;
            }
            if (stage == CDDS_ITEMPOSTPAINT) {
                stages.push_back("item post " + item);
                return 0;
            }
            if (stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
                stages.push_back("sub " + item + "." + std::to_string(cd->iSubItem));
                return c.sub;
            }
            stages.push_back("other");
            return 0;
        };
        uitest::Print(lv);
        EXPECT_EQ(stages, c.stages);
        onDraw = nullptr;
    }
}

TEST_F(ListViewExtras, CustomDrawColoursAndSkippedItemsShowInThePicture)
{
    Host host;
    HWND lv = Make(host);
    onDraw = [](NMLVCUSTOMDRAW* cd) -> LRESULT {
        if (cd->nmcd.dwDrawStage == CDDS_PREPAINT)
            return CDRF_NOTIFYITEMDRAW;
        if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && cd->nmcd.dwItemSpec == 0)
            return CDRF_SKIPDEFAULT;
        if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            cd->clrTextBk = kGreen;
            cd->clrText = kRed;
            return CDRF_DODEFAULT;
        }
        return CDRF_DODEFAULT;
    };
    auto picture = uitest::Print(lv);
    const RECT r0 = Row(lv, 0), r1 = Row(lv, 1);
    int ink0 = 0, green1 = 0, red1 = 0;
    for (int x = 0; x < 100; ++x) {
        for (int y = r0.top; y < r0.bottom; ++y)
            ink0 += picture->At(x, y) != GetSysColor(COLOR_WINDOW);
        for (int y = r1.top; y < r1.bottom; ++y) {
            green1 += picture->At(x, y) == kGreen;
            red1 += picture->At(x, y) == kRed;
        }
    }
    EXPECT_EQ(ink0, 0) << "a skipped item draws nothing";
    EXPECT_GT(green1, 100);
    EXPECT_GT(red1, 3);
}

TEST_F(ListViewExtras, ImageListsDrawTheItemAndStateImagesAndGoWithTheControl)
{
    Host host;
    HWND lv = Make(host);
    HIMAGELIST small = SolidList({kRed, kGreen});
    HIMAGELIST state = SolidList({kBlue});
    EXPECT_EQ(SendMessage(lv, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small)), 0);
    EXPECT_EQ(SendMessage(lv, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(state)), 0);
    EXPECT_EQ(SendMessage(lv, LVM_GETIMAGELIST, LVSIL_SMALL, 0), reinterpret_cast<LRESULT>(small));
    EXPECT_EQ(SendMessage(lv, LVM_SETIMAGELIST, 3, reinterpret_cast<LPARAM>(small)), 0);
    EXPECT_EQ(SendMessage(lv, LVM_GETIMAGELIST, LVSIL_NORMAL, 0), 0);
    LVITEM item;
    item.mask = LVIF_IMAGE | LVIF_STATE;
    item.iItem = 1;
    item.iImage = 1;
    item.state = INDEXTOSTATEIMAGEMASK(1);
    item.stateMask = LVIS_STATEIMAGEMASK;
    SendMessage(lv, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&item));
    auto picture = uitest::Print(lv);
    const RECT r0 = Row(lv, 0), r1 = Row(lv, 1);
    const int y0 = (r0.top + r0.bottom) / 2, y1 = (r1.top + r1.bottom) / 2;
    // Row 0: no state image (index 0), image 0 after the state column; row 1: blue, then green.
    EXPECT_NE(picture->At(8, y0), kBlue);
    EXPECT_EQ(picture->At(26, y0), kRed);
    EXPECT_EQ(picture->At(8, y1), kBlue);
    EXPECT_EQ(picture->At(26, y1), kGreen);

    // Lists go with the control unless it shares them.
    DestroyWindow(lv);
    EXPECT_FALSE(ImageList_Destroy(small));
    EXPECT_FALSE(ImageList_Destroy(state));
    HWND shared = Make(host, LVS_REPORT | LVS_SHAREIMAGELISTS);
    HIMAGELIST kept = SolidList({kRed});
    SendMessage(shared, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(kept));
    DestroyWindow(shared);
    EXPECT_TRUE(ImageList_Destroy(kept));
}

TEST_F(ListViewExtras, ASecondClickEditsTheLabelAndEnterOrEscapeEndsIt)
{
    Host host;
    HWND lv = Make(host, LVS_REPORT | LVS_EDITLABELS);
    const POINT at = uitest::ScreenPoint(lv, 30, (Row(lv, 0).top + Row(lv, 0).bottom) / 2);
    driver_.Click(at);
    EXPECT_EQ(SendMessage(lv, LVM_GETEDITCONTROL, 0, 0), 0) << "a first click only selects";
    driver_.Advance(600);
    driver_.Click(at);
    driver_.Advance(600);
    HWND edit = reinterpret_cast<HWND>(SendMessage(lv, LVM_GETEDITCONTROL, 0, 0));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetFocus(), edit);
    uitest::Type(driver_, "renamed");
    driver_.Key(VK_RETURN);
    EXPECT_EQ(SendMessage(lv, LVM_GETEDITCONTROL, 0, 0), 0);
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_EQ(TextAt(lv, 0), "renamed");
    EXPECT_EQ(labels, (std::vector<std::string> {"begin 0 item 0", "end 0 renamed"}));

    // Escape gives no text; a parent that answers FALSE keeps the old text.
    struct Case {
        UINT key;
        LRESULT accept;
        std::string end;
        std::string text;
    } cases[] = {
        {VK_ESCAPE, TRUE, "end 1 (none)", "item 1"},
        {VK_RETURN, FALSE, "end 1 x", "item 1"},
    };
    for (const Case& c : cases) {
        labels.clear();
        acceptEdit = c.accept;
        edit = reinterpret_cast<HWND>(SendMessage(lv, LVM_EDITLABEL, 1, 0));
        ASSERT_NE(edit, nullptr);
        uitest::Type(driver_, "x");
        driver_.Key(c.key);
        EXPECT_EQ(labels, (std::vector<std::string> {"begin 1 item 1", c.end}));
        EXPECT_EQ(TextAt(lv, 1), c.text);
    }
    // A parent that refuses the start gets no edit.
    refuseEdit = TRUE;
    EXPECT_EQ(SendMessage(lv, LVM_EDITLABEL, 0, 0), 0);
    EXPECT_EQ(SendMessage(lv, LVM_EDITLABEL, 9, 0), 0);
}

TEST_F(ListViewExtras, InfoTipsAskTheParentForTheItemUnderTheMouse)
{
    Host host;
    HWND lv = Make(host, LVS_REPORT, 3);
    SendMessage(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_INFOTIP);
    SendMessage(lv, LVM_SETCOLUMNWIDTH, 0, 30);  // "item 2" does not fit
    tipAnswer = "details";
    const RECT r = Row(lv, 2);
    driver_.MoveTo(uitest::ScreenPoint(lv, 10, (r.top + r.bottom) / 2));
    driver_.Advance(600);
    HWND tip = reinterpret_cast<HWND>(SendMessage(lv, LVM_GETTOOLTIPS, 0, 0));
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(IsWindowVisible(tip));
    EXPECT_EQ(tips, (std::vector<std::string> {"2 [item 2] 0"}));

    // A label shown whole comes unfolded with an empty buffer; no answer shows no tip.
    SendMessage(lv, LVM_SETCOLUMNWIDTH, 0, 150);
    tips.clear();
    tipAnswer.clear();
    const RECT r1 = Row(lv, 1);
    driver_.MoveTo(uitest::ScreenPoint(lv, 10, (r1.top + r1.bottom) / 2));
    driver_.Advance(600);
    EXPECT_EQ(tips, (std::vector<std::string> {"1 [] 1"}));
    EXPECT_FALSE(IsWindowVisible(tip));
    DestroyWindow(lv);
    EXPECT_FALSE(IsWindow(tip));
}

}  // namespace
