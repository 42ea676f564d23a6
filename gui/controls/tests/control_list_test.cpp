// The skinned header and list through the driver: header-click sorting (the three-click cycle,
// Ctrl for more keys, the clicks that do nothing), column width limits and the divider double
// click, owner-drawn rows by pixels, the header's fixed height, bold switch, arrows and
// alignments, and the header check box setting every item.
#include <array>
#include <string>
#include <vector>

#include "gui/controls/VSCheckBox.h"
#include "gui/controls/VSControls.h"
#include "gui/controls/tests/control_test_kit.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace kittest;

// The fills differ clearly from one another, so a single pixel tells which kind of row or header
// painted it.
constexpr COLORREF kEven = RGB(250, 240, 200), kOdd = RGB(200, 230, 250), kSelBack = RGB(40, 90, 160),
                   kSelText = RGB(255, 255, 255), kHeaderBack = RGB(30, 60, 90), kHeaderText = RGB(250, 250, 250);

// Exchanges red and blue and keeps green: the image pixel 0xFAF0C8 becomes 0xC8F0FA, which is
// RGB(250, 240, 200).
COLORREF AsColor(std::uint32_t p) { return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF); }

// A solid bitmap of w x h.
HBITMAP Solid(int w, int h, COLORREF colour)
{
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    // Made from the screen DC on purpose. A new memory DC holds a monochrome bitmap, and a bitmap
    // compatible with that would lose the colour.
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, w, h);
    // The old bitmap goes back in before the DC is deleted. A bitmap can be selected into just one
    // DC at a time, so the returned one has to be free for its user.
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    FillSolidRectDC(dc, RECT {0, 0, w, h}, colour);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    return bitmap;
}

// The host is a plain CWnd here, so what the tests see comes from the list and its header alone.
class ListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"}); }
    void SetUp() override
    {
        ResetSkinStore();
        frame = Frame(50, 50, 500, 300);
        host.SubclassWindow(frame);
    }
    void TearDown() override
    {
        // The list goes while its parent still exists, and only then is the host detached and the
        // frame destroyed.
        list.reset();
        host.UnsubclassWindow();
        ::DestroyWindow(frame);
        driver.Pump();
    }
    // A report list of three columns at (10, 10) in the frame, the rows given as texts.
    CVSListCtrl& MakeList(const std::vector<std::vector<std::string>>& rows, DWORD extraStyle = 0,
        std::array<int, 3> formats = {LVCFMT_LEFT, LVCFMT_LEFT, LVCFMT_LEFT})
    {
        // A second call within one test replaces the earlier list, which lets a loop start afresh
        // for each case.
        list = std::make_unique<CVSListCtrl>();
        EXPECT_TRUE(list->Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS | extraStyle,
            RECT {10, 10, 470, 280}, &host, 7));
        // The columns are 320 pixels wide in all and the list 460, so there is free space to the
        // right of the last column.
        list->InsertColumn(0, "Name", formats[0], 120);
        list->InsertColumn(1, "Size", formats[1], 100);
        list->InsertColumn(2, "Kind", formats[2], 100);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const int at = list->InsertItem(static_cast<int>(i), rows[i][0].c_str());
            // Numbers the rows in the order of insertion, 100 for the first, so a test can follow
            // a row through a sort.
            list->SetItemData(at, 100 + i);
            // A row may have fewer texts than there are columns; the remaining cells stay empty.
            for (std::size_t c = 1; c < rows[i].size(); ++c)
                list->SetItemText(at, static_cast<int>(c), rows[i][c].c_str());
        }
        list->EnableSorting(true);
        driver.Pump();
        return *list;
    }
    // Reads the texts from top to bottom as the list now shows them, so after a sort it gives the
    // sorted order.
    std::vector<std::string> Column(int column)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list->GetItemCount(); ++i)
            out.emplace_back(list->GetItemText(i, column));
        return out;
    }
    // The header item's centre on the screen.
    POINT HeaderPoint(int column)
    {
        RECT r;
        // Read anew on each call, because the position changes with the column widths.
        list->SkinHeader().GetItemRect(column, &r);
        POINT p {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ::ClientToScreen(list->SkinHeader().m_hWnd, &p);
        return p;
    }
    POINT DividerPoint(int column)
    {
        RECT r;
        list->SkinHeader().GetItemRect(column, &r);
        // One pixel inside the right edge, where the header takes a press as a grip on the divider
        // and not as a click on the item.
        POINT p {r.right - 1, (r.top + r.bottom) / 2};
        ::ClientToScreen(list->SkinHeader().m_hWnd, &p);
        return p;
    }
    void ClickHeader(int column, bool ctrl = false)
    {
        if (ctrl)
            driver.KeyDown(VK_CONTROL);
        driver.Click(HeaderPoint(column));
        driver.Advance(1000);  // the next click is no double click
        if (ctrl)
            driver.KeyUp(VK_CONTROL);
        driver.Pump();
    }
    // The whole frame is redrawn with its children, whichever window is captured, so the header
    // and the list are both up to date.
    ui::Image Shot(HWND window)
    {
        ::RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        driver.Pump();
        ui::Image image;
        EXPECT_TRUE(ui::CaptureWindow(window, &image));
        return image;
    }

    ui::testing::Driver driver;
    HWND frame = nullptr;
    CWnd host;
    std::unique_ptr<CVSListCtrl> list;
};

TEST_F(ListTest, ThreeClicksSortUpThenDownThenKeepTheOrderAndClearTheMark)
{
    // "Alpha" and "alpha" are equal when case is ignored, so their order shows whether the sort is
    // stable.
    MakeList({{"beta", "2"}, {"Alpha", "1"}, {"gamma", "3"}, {"alpha", "4"}});
    ASSERT_TRUE(list->SkinHeader().m_hWnd) << "the native header is subclassed";
    // Descending isn't the ascending order read backwards: the two equal names stay as they were.
    // The third click clears the mark without moving a row, and the fourth begins the cycle again.
    struct {
        std::vector<std::string> names;
        int mark;
    } steps[] = {
        // Case is ignored and ties keep their order.
        {{"Alpha", "alpha", "beta", "gamma"}, CVSListCtrl::kSortAscending},
        {{"gamma", "beta", "Alpha", "alpha"}, CVSListCtrl::kSortDescending},
        {{"gamma", "beta", "Alpha", "alpha"}, CVSListCtrl::kSortNone},
        {{"Alpha", "alpha", "beta", "gamma"}, CVSListCtrl::kSortAscending},
    };
    for (const auto& step : steps) {
        ClickHeader(0);
        EXPECT_EQ(Column(0), step.names);
        EXPECT_EQ(list->SkinHeader().SortMark(0), step.mark);
    }
    // The data follows its row.
    EXPECT_EQ(list->GetItemData(0), 101u);
    // Row 0 is now "Alpha", which was inserted second: its data is 100 + 1 and its size text "1".
    EXPECT_EQ(list->GetItemText(0, 1), "1");
}

// A key is a pair of column and direction, where 2 stands for ascending and 1 for descending.
// Earlier keys weigh more than later ones.
TEST_F(ListTest, CtrlAddsAKeyWithMultiColumnSortAndAPlainClickRestarts)
{
    MakeList({{"b", "y"}, {"a", "z"}, {"b", "x"}, {"a", "w"}});
    list->EnableMultiColumnSort(true);
    ClickHeader(0);
    ClickHeader(1, true);
    using Keys = std::vector<std::pair<int, int>>;
    EXPECT_EQ(list->SortKeys(), (Keys {{0, 2}, {1, 2}}));
    EXPECT_EQ(Column(0), (std::vector<std::string> {"a", "a", "b", "b"}));
    // Column 1 is sorted within equal names: w and z belong to the two "a" rows, x and y to the
    // two "b" rows.
    EXPECT_EQ(Column(1), (std::vector<std::string> {"w", "z", "x", "y"}));
    EXPECT_EQ(list->SkinHeader().SortMark(0), 2);
    EXPECT_EQ(list->SkinHeader().SortMark(1), 2);
    ClickHeader(1, true);  // the second key turns descending, the first stays
    EXPECT_EQ(list->SortKeys(), (Keys {{0, 2}, {1, 1}}));
    EXPECT_EQ(Column(1), (std::vector<std::string> {"z", "w", "y", "x"}));
    ClickHeader(0);  // a plain click restarts from the clicked column, one step on
    // Column 0 was ascending, so the plain click takes it to descending and drops column 1 from
    // the keys.
    EXPECT_EQ(list->SortKeys(), (Keys {{0, 1}}));
    EXPECT_EQ(list->SkinHeader().SortMark(1), 0);
    EXPECT_EQ(list->SkinHeader().SortMark(0), 1);
    // The order before the click was z, w, y, x. The "b" rows move up, and within each name the
    // former order is kept, which gives y, x, z, w.
    EXPECT_EQ(Column(1), (std::vector<std::string> {"y", "x", "z", "w"}));

    // Without multi-column sort Ctrl changes nothing.
    list->EnableMultiColumnSort(false);
    // Ctrl is held, yet column 2 replaces the former key instead of joining it.
    ClickHeader(2, true);
    EXPECT_EQ(list->SortKeys(), (Keys {{2, 2}}));
}

TEST_F(ListTest, ClicksThatSortNothing)
{
    // With sortableColumns set to 1 only column 0 can be sorted. The last case asks for column 100
    // with a limit of 100: the index has to be below the limit.
    struct {
        const char* name;
        bool empty, disabled, sorting;
        int sortableColumns;
        int column;
    } cases[] = {
        {"an empty list", true, false, true, 100, 0},
        {"a disabled list", false, true, true, 100, 0},
        {"sorting off", false, false, false, 100, 0},
        {"a column not sortable", false, false, true, 1, 1},
        {"column 100", false, false, true, 100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.empty)
            MakeList({});
        else
            MakeList({{"b", "2"}, {"a", "1"}});
        list->EnableSorting(c.sorting);
        list->SetSortableColumns(c.sortableColumns);
        if (c.disabled)
            list->EnableWindow(FALSE);
        // The click is handed to the list as the notification a header would send. A real click
        // can't stand in for it, since a disabled window gets no mouse input and column 100
        // doesn't exist.
        NMHEADER nm {};
        nm.hdr.hwndFrom = list->SkinHeader().m_hWnd;
        nm.hdr.code = HDN_ITEMCLICK;
        nm.iItem = c.column;
        list->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
        driver.Pump();
        // Neither a key may be left behind nor a row moved, so the keys and the order are both
        // checked.
        EXPECT_TRUE(list->SortKeys().empty());
        if (!c.empty) {
            EXPECT_EQ(Column(0), (std::vector<std::string> {"b", "a"}));
        }
    }
}

TEST_F(ListTest, AFixedColumnRefusesADragAMinimumSnapsBackAndADoubleClickFits)
{
    MakeList({{"a fairly long name that needs room", "1"}, {"b", "2"}});
    list->SetColumnFlags(1, CVSListCtrl::kColumnFixed);
    list->SetColumnFlags(0, CVSListCtrl::kColumnMinWidth);
    list->SetColumnMinWidth(0, 110);

    POINT from = DividerPoint(1);
    // Without the flag this drag would widen the column from 100 to 140.
    driver.Drag(from, POINT {from.x + 40, from.y});
    driver.Pump();
    EXPECT_EQ(list->GetColumnWidth(1), 100) << "fixed";

    from = DividerPoint(0);
    // Dragging 60 pixels to the left would leave 60 of the 120, below the minimum of 110.
    driver.Drag(from, POINT {from.x - 60, from.y});
    driver.Pump();
    EXPECT_EQ(list->GetColumnWidth(0), 110) << "snapped back to the minimum";
    // The divider has moved with the snap, so its place is asked for again. From 110 the drag of
    // 30 leads to 140.
    driver.Drag(DividerPoint(0), POINT {DividerPoint(0).x + 30, from.y});
    driver.Pump();
    EXPECT_EQ(list->GetColumnWidth(0), 140) << "above the minimum it resizes freely";

    // Column 2 has no flags: a double click on its divider fits its widest text.
    list->SetItemText(1, 2, "a kind that is long");
    driver.DoubleClick(DividerPoint(2));
    driver.Pump();
    // Measures the text with the list's own font. The fitted column must hold it, with at most 20
    // pixels to spare.
    CClientDC dc(list.get());
    HGDIOBJ old = dc.SelectObject(list->GetFont());
    const CSize text = dc.GetTextExtent("a kind that is long");
    // The former font goes back in before the DC is released.
    dc.SelectObject(old);
    EXPECT_GE(list->GetColumnWidth(2), text.cx);
    EXPECT_LE(list->GetColumnWidth(2), text.cx + 20);
}

TEST_F(ListTest, OwnerDrawnRowsAlternateAndTheSelectionFillsToTheLastColumn)
{
    // The colours below are for rows the control draws itself, which takes LVS_OWNERDRAWFIXED. The
    // second row has an empty size on purpose.
    MakeList({{"one", "1", "x"}, {"two", "", "y"}, {"three", "3", "z"}}, LVS_OWNERDRAWFIXED);
    list->SetOwnerDrawColors(true, kEven, kOdd, kSelBack, kSelText);
    // Row 2 would have the even fill, so the selection colour has to win over the alternation.
    list->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    RECT rows[3];
    for (int i = 0; i < 3; ++i)
        list->GetItemRect(i, &rows[i], LVIR_BOUNDS);
    const ui::Image image = Shot(list->m_hWnd);
    RECT window;
    list->GetWindowRect(&window);
    POINT origin {0, 0};
    ::ClientToScreen(list->m_hWnd, &origin);
    // The item rectangles count from the client area but the image from the window's corner. The
    // difference is the border, and it is added to each position looked up.
    const int dx = origin.x - window.left, dy = origin.y - window.top;
    auto at = [&](int x, int y) { return AsColor(image.At(x + dx, y + dy)); };
    const int lastColumnEnd = 120 + 100 + 100;
    struct {
        int row;
        COLORREF fill;
    } expected[] = {{0, kEven}, {1, kOdd}, {2, kSelBack}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.row);
        // Close to the row's lower edge, to stay clear of the text.
        const int y = rows[e.row].bottom - 2;
        EXPECT_EQ(at(1, y), e.fill) << "from x = 0";
        EXPECT_EQ(at(lastColumnEnd - 3, y), e.fill) << "to the end of the last column";
    }
    // Row 1's empty sub-item draws nothing: its cell keeps the row fill alone.
    for (int x = 121; x < 219; ++x)
        for (int y = rows[1].top; y < rows[1].bottom; ++y)
            ASSERT_EQ(at(x, y), kOdd) << x << "," << y;
    // Row 0's second cell has ink: its text is drawn.
    int ink = 0;
    for (int x = 121; x < 219; ++x)
        for (int y = rows[0].top; y < rows[0].bottom; ++y)
            ink += at(x, y) != kEven;
    EXPECT_GT(ink, 0);
    // The selected row's text is in the selection text colour.
    int white = 0;
    // All three channels must be above 200. The selection fill has 40, 90 and 160, so only the
    // light text can pass.
    for (int x = 0; x < 119; ++x)
        for (int y = rows[2].top; y < rows[2].bottom; ++y)
            white += GetRValue(at(x, y)) > 200 && GetGValue(at(x, y)) > 200 && GetBValue(at(x, y)) > 200;
    EXPECT_GT(white, 0);
}

TEST_F(ListTest, AFixedHeaderHeightMovesTheRowsAndMinusOneKeepsTheNativeOne)
{
    MakeList({{"a"}, {"b"}});
    RECT native;
    list->SkinHeader().GetWindowRect(&native);
    RECT row;
    list->GetItemRect(0, &row, LVIR_BOUNDS);
    // The item rectangle is relative to the list's client area, so the first row's top equals the
    // header's height.
    EXPECT_EQ(row.top, native.bottom - native.top);

    list->SkinHeader().SetFixedHeight(24);
    // The new height takes effect when the list lays out its header again. The width goes from 460
    // to 461 so that the size really changes and a layout follows; further down it goes back to
    // 460 for the same reason.
    list->SetWindowPos(nullptr, 0, 0, 461, 270, SWP_NOMOVE | SWP_NOZORDER);
    driver.Pump();
    RECT fixed;
    list->SkinHeader().GetWindowRect(&fixed);
    EXPECT_EQ(fixed.bottom - fixed.top, 24);
    list->GetItemRect(0, &row, LVIR_BOUNDS);
    EXPECT_EQ(row.top, 24) << "the rows start right below the header";

    list->SkinHeader().SetFixedHeight(-1);
    list->SetWindowPos(nullptr, 0, 0, 460, 270, SWP_NOMOVE | SWP_NOZORDER);
    driver.Pump();
    list->SkinHeader().GetWindowRect(&fixed);
    EXPECT_EQ(fixed.bottom - fixed.top, native.bottom - native.top);
}

// The header has no window here; its font exists and can be switched without one.
TEST_F(ListTest, TheBoldSwitchRecreatesTheFontOnlyOnAChange)
{
    CVSHeaderCtrl header;
    auto weight = [&] {
        LOGFONT lf {};
        ::GetObject(header.HeaderFont(), sizeof lf, &lf);
        return lf.lfWeight;
    };
    EXPECT_TRUE(header.TextBold());
    EXPECT_EQ(weight(), FW_BOLD);
    const HFONT first = header.HeaderFont();
    header.SetBold(true, false);
    EXPECT_EQ(header.HeaderFont(), first) << "the same state keeps the font";
    header.SetBold(false, false);
    EXPECT_EQ(weight(), FW_NORMAL);
    header.SetBold(true, false);
    EXPECT_EQ(weight(), FW_BOLD);
    // GetObjectType answers 0 for a handle that is no longer a GDI object. The first font was
    // replaced by the switch to normal weight.
    EXPECT_EQ(::GetObjectType(first), 0u) << "the replaced font is deleted";
}

TEST_F(ListTest, TheHeaderPaintsColoursDividersArrowsAndAlignments)
{
    MakeList({{"a", "b", "c"}}, 0, {LVCFMT_CENTER, LVCFMT_LEFT, LVCFMT_RIGHT});
    // The arrow is 8 pixels wide and the divider 2, together 10, so a 9 pixel item can't hold
    // both.
    list->SetColumnWidth(1, 9);  // narrower than arrow and divider together
    CVSHeaderCtrl& header = list->SkinHeader();
    header.SetColors(kHeaderBack, kHeaderText);
    header.SetDividerBitmap(Solid(2, 30, RGB(255, 0, 0)));
    // The bitmaps differ in colour, so the pixels tell them apart: mark 2, ascending, must show
    // the second one, the blue one.
    header.SetArrowBitmaps(Solid(8, 6, RGB(0, 255, 0)), Solid(8, 6, RGB(0, 0, 255)));
    header.ShowSortArrows(true);
    header.SetSortMark(1, 2);
    const ui::Image image = Shot(header.m_hWnd);
    auto at = [&](int x, int y) { return AsColor(image.At(x, y)); };
    RECT items[3];
    for (int i = 0; i < 3; ++i)
        header.GetItemRect(i, &items[i]);
    EXPECT_EQ(at(items[0].right - 1, 2), RGB(255, 0, 0)) << "divider at the right edge";
    EXPECT_EQ(at(items[0].left + 2, 2), kHeaderBack);
    // The list is wider than its columns, so the header has a blank part at its right end that
    // still needs its background.
    EXPECT_EQ(at(image.width - 2, 2), kHeaderBack) << "right of the last item";
    // The ascending arrow in the narrow column: all eight pixels, pushed right past the item.
    int blue = 0;
    // One pixel row through the arrow is counted. A clipped arrow would give fewer than its full
    // width of eight.
    for (int x = 0; x < image.width; ++x)
        blue += at(x, 1) == RGB(0, 0, 255);
    EXPECT_EQ(blue, 8);
    EXPECT_EQ(at(items[1].left, 1), RGB(0, 0, 255)) << "the arrow starts at the item's left edge";
    // Text ink: column 0 centred, column 2 right-aligned.
    auto inkSpan = [&](const RECT& r) {
        // Gives the free space to the left and right of the text. The last two columns of the item
        // belong to the divider and are left out, and red pixels are skipped, so only text counts
        // as ink.
        int first = -1, last = -1;
        for (int x = r.left; x < r.right - 2; ++x)
            for (int y = r.top; y < r.bottom; ++y)
                if (at(x, y) != kHeaderBack && at(x, y) != RGB(255, 0, 0)) {
                    if (first < 0)
                        first = x;
                    last = x;
                }
        return std::pair<int, int> {first - r.left, r.right - 2 - last};
    };
    const auto centred = inkSpan(items[0]);
    // For centred text the two gaps should be about equal; 8 pixels of difference are allowed.
    EXPECT_NEAR(centred.first, centred.second, 8) << "centred";
    const auto right = inkSpan(items[2]);
    EXPECT_LT(right.second, 6) << "right-aligned";
    EXPECT_GT(right.first, 20);
}

TEST_F(ListTest, TheHeaderCheckBoxSetsEveryItem)
{
    MakeList({{"a"}, {"b"}, {"c"}});
    list->SetExtendedStyle(LVS_EX_CHECKBOXES);
    CVSCheckBox& check = list->HeaderCheckBox();
    // The check box object belongs to the list, but its window is created as a child of the
    // header.
    ASSERT_TRUE(check.Create("", WS_CHILD | WS_VISIBLE | BS_CHECKBOX, RECT {2, 2, 16, 16}, &list->SkinHeader(), 9));
    // The state is set first, because the message carries none: both its parameters are 0.
    check.SetSkinCheck(1);
    list->SkinHeader().SendMessage(WM_VS_CHECKCHANGED, 0, 0);  // the header passes it to the list
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(list->GetCheck(i)) << i;
    check.SetSkinCheck(0);
    // This time the message goes to the list directly, so both ways into it are covered.
    list->SendMessage(WM_VS_CHECKCHANGED, 0, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(list->GetCheck(i)) << i;

    // A click on a checked item clears the header check box.
    check.SetSkinCheck(1);
    // The item was just cleared with the others. It has to be checked again for the click to
    // concern a checked item.
    list->SetCheck(1, TRUE);
    // A click notice is built by hand, with the list as its sender, and given to the list itself.
    // It is the list that has to clear the header's check box in answer.
    NMITEMACTIVATE click {};
    click.hdr.hwndFrom = list->m_hWnd;
    click.hdr.idFrom = 7;
    click.hdr.code = NM_CLICK;
    click.iItem = 1;
    list->SendMessage(WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(check.CheckState(), 0);
}

}  // namespace
