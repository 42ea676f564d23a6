// The kit's list boxes through the driver: the check record hidden behind the item data, the
// search by data, the toggling rules, the item heights, the disabled check images and records
// that never outlive their items.
#include <string>

#include "gui/controls/VSListBox.h"
#include "gui/controls/tests/control_host.h"
#include "gui/controls/tests/control_test_kit.h"
#include "gui/skin/SkinStore.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace kittest;

// Check images: unchecked, checked, disabled unchecked, disabled checked.
const std::vector<COLORREF> kChecks {RGB(255, 0, 0), RGB(0, 160, 0), RGB(0, 0, 255), RGB(200, 200, 0)};

class ListBoxTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"}); }
    void SetUp() override
    {
        ResetSkinStore();
        frame = Frame(100, 100, 320, 260, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
        ASSERT_TRUE(host.SubclassWindow(frame));
        SolidList(checks, 13, 13, kChecks);
    }
    void TearDown() override
    {
        host.UnsubclassWindow();
        ::DestroyWindow(frame);
        driver.Pump();
    }
    void Make(CVSCheckListBox& list, DWORD style = LBS_NOTIFY, int items = 4)
    {
        list.SetCheckImage(&checks);
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | style, RECT {10, 10, 210, 200}, &host, 9));
        for (int i = 0; i < items; ++i)
            list.AddString(("item " + std::to_string(i)).c_str());
        driver.Pump();
    }
    POINT ItemPoint(CVSCheckListBox& list, int index, int x)
    {
        RECT r;
        list.GetItemRect(index, &r);
        POINT p {r.left + x, (r.top + r.bottom) / 2};
        ::ClientToScreen(list.m_hWnd, &p);
        return p;
    }
    ui::Image Shot(CWnd& w)
    {
        w.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        driver.Pump();
        ui::Image image;
        EXPECT_TRUE(ui::CaptureWindow(w.m_hWnd, &image));
        return image;
    }
    static COLORREF At(const ui::Image& i, int x, int y)
    {
        const std::uint32_t p = i.At(x, y);
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }

    ui::testing::Driver driver;
    HWND frame = nullptr;
    DialogHost host;
    CImageList checks;
};

TEST_F(ListBoxTest, ItemDataIsTheUsersAndKeepsTheCheck)
{
    CVSCheckListBox list;
    Make(list);
    list.SetCheck(1, 1);
    EXPECT_NE(list.SetItemData(1, 0xBEEF), LB_ERR);
    EXPECT_EQ(list.GetItemData(1), 0xBEEFu);
    EXPECT_EQ(list.GetCheck(1), 1) << "setting the data keeps the check";
    EXPECT_NE(list.SetItemData(2, 77), LB_ERR) << "an item without a record gets one";
    EXPECT_EQ(list.GetItemData(2), 77u);
    EXPECT_EQ(list.GetCheck(2), 0);
    EXPECT_EQ(list.GetItemData(3), 0u) << "an item never given data answers 0";
    EXPECT_EQ(list.SetItemData(40, 5), LB_ERR) << "no item, no record";
    EXPECT_EQ(list.GetItemData(40), static_cast<DWORD_PTR>(LB_ERR));
    EXPECT_EQ(list.RecordCount(), 2u);
    list.DestroyWindow();
}

TEST_F(ListBoxTest, AListWithoutStringsFindsItemsByTheirData)
{
    CVSCheckListBox list;
    list.SetCheckImage(&checks);
    // Owner-drawn without strings: subclass a plain list so the style keeps LBS_HASSTRINGS off.
    HWND plain = ::CreateWindowEx(0, "ListBox", "", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_NOTIFY, 10, 10,
        200, 150, host.m_hWnd, reinterpret_cast<HMENU>(9), nullptr, nullptr);
    ASSERT_TRUE(list.SubclassWindow(plain));
    list.ModifyStyle(LBS_HASSTRINGS, 0);
    for (DWORD_PTR data : {DWORD_PTR {100}, DWORD_PTR {200}, DWORD_PTR {300}, DWORD_PTR {200}})
        list.SendMessage(LB_ADDSTRING, 0, static_cast<LPARAM>(data));
    EXPECT_EQ(list.RecordCount(), 4u) << "each item added without strings has a record";
    struct {
        int start;
        DWORD_PTR data;
        int found;
    } const cases[] = {{-1, 200, 1}, {1, 200, 1}, {2, 200, 3}, {-1, 300, 2}, {-1, 999, LB_ERR}, {0, 100, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(list.SendMessage(LB_FINDSTRING, static_cast<WPARAM>(c.start), static_cast<LPARAM>(c.data)), c.found)
            << "from " << c.start << " for " << c.data;
    EXPECT_EQ(list.SendMessage(LB_SELECTSTRING, static_cast<WPARAM>(-1), 300), 2);
    EXPECT_EQ(list.GetCurSel(), 2);
    DWORD_PTR text = 0;
    list.SendMessage(LB_GETTEXT, 2, reinterpret_cast<LPARAM>(&text));
    EXPECT_EQ(text, 300u) << "the text of a list without strings is the user's data";
    list.SetCheck(0, 1);
    EXPECT_EQ(list.GetItemData(0), 100u);
    list.DestroyWindow();
    EXPECT_EQ(list.RecordCount(), 0u);
}

TEST_F(ListBoxTest, SpaceAClickOnTheCheckAndADoubleClickToggle)
{
    CVSCheckListBox list;
    Make(list);
    list.SetFocus();
    list.SetCurSel(1);
    driver.Pump();
    driver.Key(VK_SPACE);
    EXPECT_EQ(list.GetCheck(1), 1) << "space toggles the current item";
    driver.Key(VK_SPACE);
    EXPECT_EQ(list.GetCheck(1), 0);

    driver.Click(ItemPoint(list, 2, 5));
    EXPECT_EQ(list.GetCheck(2), 1) << "a click on the check box toggles";
    EXPECT_EQ(list.GetCurSel(), 2);

    driver.Click(ItemPoint(list, 3, 60));
    EXPECT_EQ(list.GetCheck(3), 0) << "a click right of the check column only selects";
    EXPECT_EQ(list.GetCurSel(), 3);

    driver.Advance(1000);  // no double click from the clicks before
    driver.DoubleClick(ItemPoint(list, 0, 60));
    EXPECT_EQ(list.GetCheck(0), 1) << "a double click anywhere on the item toggles";
    list.DestroyWindow();
}

TEST_F(ListBoxTest, ItemHeightsFollowMinHAndFixedH)
{
    HFONT font13 = ::CreateFont(-10, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
    struct {
        const char* name;
        int minH;
        bool fixed;
        int expected;  // -1: the font's or image's own height
    } const cases[] = {
        {"min_h 20 over a smaller text", 20, false, 20},
        {"fixed_h with min_h 20", 20, true, 20},
        {"fixed_h with min_h 9 under the text", 9, true, 9},
        {"min_h 9 under the text", 9, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVSCheckListBox list;
        list.SetItemHeight(c.minH);
        list.SetFixedHeight(c.fixed);
        Make(list);
        list.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font13), TRUE);
        HDC dc = ::GetDC(list.m_hWnd);
        HGDIOBJ old = ::SelectObject(dc, font13);
        TEXTMETRIC tm;
        ::GetTextMetrics(dc, &tm);
        ::SelectObject(dc, old);
        ::ReleaseDC(list.m_hWnd, dc);
        ASSERT_LT(tm.tmHeight, 20);
        const int own = std::max<int>(13, tm.tmHeight);
        EXPECT_EQ(list.GetItemHeight(0), c.expected < 0 ? own : c.expected);
        list.DestroyWindow();
    }
    ::DeleteObject(font13);
}

TEST_F(ListBoxTest, ADisabledListDrawsTheDisabledCheckImages)
{
    CVSCheckListBox list;
    Make(list, LBS_NOTIFY, 2);
    list.SetCheck(1, 1);
    struct {
        bool enabled;
        COLORREF unchecked, checked;
    } const cases[] = {{true, kChecks[0], kChecks[1]}, {false, kChecks[2], kChecks[3]}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.enabled ? "enabled" : "disabled");
        list.EnableWindow(c.enabled ? TRUE : FALSE);
        const ui::Image shot = Shot(list);
        RECT r0, r1;
        list.GetItemRect(0, &r0);
        list.GetItemRect(1, &r1);
        const int border = list.BorderWidth();
        EXPECT_EQ(At(shot, border + r0.left + 6, border + (r0.top + r0.bottom) / 2), c.unchecked);
        EXPECT_EQ(At(shot, border + r1.left + 6, border + (r1.top + r1.bottom) / 2), c.checked);
    }
    list.DestroyWindow();
}

TEST_F(ListBoxTest, NoRecordOutlivesItsItem)
{
    CVSCheckListBox list;
    Make(list, LBS_NOTIFY, 5);
    for (int i = 0; i < 5; ++i)
        list.SetCheck(i, i % 2);
    EXPECT_EQ(list.RecordCount(), 5u);
    list.DeleteString(1);
    EXPECT_EQ(list.RecordCount(), 4u) << "deleting an item frees its record";
    EXPECT_EQ(list.GetCheck(1), 0) << "the item that moved up keeps its own check";
    EXPECT_EQ(list.GetCheck(0), 0);
    EXPECT_EQ(list.GetCheck(2), 1);
    list.ResetContent();
    EXPECT_EQ(list.RecordCount(), 0u) << "a reset frees every record";
    list.AddString("again");
    list.SetCheck(0, 1);
    list.DestroyWindow();
    EXPECT_EQ(list.RecordCount(), 0u) << "destroying the list frees the rest";
}

TEST_F(ListBoxTest, ThePlainListPaintsInTheSkinColours)
{
    CVSListBox list;
    ASSERT_TRUE(list.Create(nullptr, WS_CHILD | WS_VISIBLE | LBS_NOTIFY, RECT {10, 10, 150, 100}, &host, 8));
    list.SetBackColor(RGB(20, 30, 40));
    list.SetDisabledBackColor(RGB(120, 110, 100));
    EXPECT_TRUE(list.GetStyle() & LBS_DISABLENOSCROLL);
    for (bool enabled : {true, false}) {
        list.EnableWindow(enabled ? TRUE : FALSE);
        const ui::Image shot = Shot(list);
        EXPECT_EQ(At(shot, shot.width / 2, shot.height - 6), enabled ? RGB(20, 30, 40) : RGB(120, 110, 100));
    }
    list.DestroyWindow();
}

}  // namespace
