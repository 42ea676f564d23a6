// The tree list through the driver with a scripted host: the requests its clicks and keys send,
// the rows it draws from the host's records (whole-row texts, host colours, connectors, boxes
// and checks), a host that gives no record, and a click on no row.
#include <string>
#include <utility>
#include <vector>

#include "gui/controls/VSControls.h"
#include "gui/controls/tests/control_test_kit.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace kittest;

constexpr COLORREF kExpandColour = RGB(0, 160, 0), kCollapseColour = RGB(160, 0, 160), kRed = RGB(220, 0, 0);

// Captured pixels have red in the high byte and a COLORREF in the low one, so the two are swapped:
// 0x00DC0000 becomes 0x000000DC, which is kRed.
COLORREF AsColor(std::uint32_t p) { return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF); }

// The caller owns the returned bitmap and has to delete it. It is already deselected, so it can be
// put into another DC.
HBITMAP Solid(int w, int h, COLORREF colour)
{
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    FillSolidRectDC(dc, RECT {0, 0, w, h}, colour);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    return bitmap;
}

// Answers the list's queries from its records and keeps its requests.
class Host : public CWnd {
public:
    // The list is given pointers into this vector, so resizing or replacing it makes any pointer
    // handed out earlier invalid.
    std::vector<TreeListItem> records;
    // May be shorter than the records; a row past its end counts as having one.
    std::vector<bool> missing;  // rows without a record
    std::vector<std::pair<WPARAM, LPARAM>> requests;
    int boxes = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_TL_GETITEM:
            // wParam is unsigned, so a row of -1 arrives as a huge number and is refused by the
            // same test as a row past the end.
            if (wParam >= records.size() || (wParam < missing.size() && missing[wParam]))
                return 0;
            return reinterpret_cast<LRESULT>(&records[wParam]);
        case WM_TL_GETTEXTCOLOR:
            // lParam is the column here: column 1 is red in every row, the others black.
            return lParam == 1 ? kRed : RGB(0, 0, 0);
        case WM_TL_REQUEST:
            // Requests are only stored and no record is altered, so a test can see that the list
            // itself changes nothing.
            requests.emplace_back(wParam, lParam);
            return 0;
        default:
            return CWnd::WindowProc(message, wParam, lParam);
        }
    }
};

class TreeListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"}); }
    void SetUp() override
    {
        ResetSkinStore();
        frame = Frame(50, 50, 500, 300);
        host.SubclassWindow(frame);
        //                 check group expanded whole children last
        host.records = {
            {2, 1, 1, 0, 1, 0},  // 0 "Group A", expanded
            {0, 0, 0, 0, 0, 0},  // 1 "a1"
            {1, 0, 0, 0, 0, 1},  // 2 "a2", the last child
            {0, 1, 0, 0, 1, 0},  // 3 "Group B", collapsed
            {0, 1, 0, 1, 0, 0},  // 4 a whole-row message
        };
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS,
            RECT {10, 10, 470, 280}, &host, 3));
        // The columns cover x = 0 to 149, 150 to 249 and 250 to 399; the pixel checks on texts
        // rely on these borders.
        list.InsertColumn(0, "Name", LVCFMT_LEFT, 150);
        list.InsertColumn(1, "State", LVCFMT_LEFT, 100);
        list.InsertColumn(2, "Path", LVCFMT_LEFT, 150);
        const char* names[] = {"Group A", "a1", "a2", "Group B", "a message that runs across every column"};
        for (int i = 0; i < 5; ++i) {
            list.InsertItem(i, names[i]);
            // Row 4 gets texts in columns 1 and 2 as well, so the drawing test can prove that a
            // whole-row record hides them.
            list.SetItemText(i, 1, "on");
            list.SetItemText(i, 2, i == 4 ? "hidden" : "");
        }
        // The fixture keeps both handles and deletes them in TearDown, once the list's window is
        // gone.
        list.SetExpandImage(expand = Solid(9, 9, kExpandColour));
        list.SetCollapseImage(collapse = Solid(9, 9, kCollapseColour));
        // Image n is filled with RGB(n + 1, n + 1, n + 1), so a pixel read from a row names the
        // image that was drawn.
        SolidList(checks, 13, 13,
            {RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3), RGB(4, 4, 4), RGB(5, 5, 5), RGB(6, 6, 6), RGB(7, 7, 7),
                RGB(8, 8, 8)});
        list.SetCheckImage(&checks);
        driver.Pump();
    }
    void TearDown() override
    {
        list.DestroyWindow();
        host.UnsubclassWindow();
        ::DestroyWindow(frame);
        ::DeleteObject(expand);
        ::DeleteObject(collapse);
        driver.Pump();
    }
    RECT Row(int i)
    {
        RECT r;
        list.GetItemRect(i, &r, LVIR_BOUNDS);
        return r;
    }
    // x counts from the row's left edge and the height is the row's middle, where the expand box
    // and check image are drawn.
    POINT At(int row, int x)
    {
        const RECT r = Row(row);
        POINT p {r.left + x, (r.top + r.bottom) / 2};
        ::ClientToScreen(list.m_hWnd, &p);
        return p;
    }
    void ClickAt(POINT p)
    {
        driver.Click(p);
        // A second passes between clicks, so two clicks in a row are not joined into a double
        // click.
        driver.Advance(1000);
        driver.Pump();
    }
    ui::Image Shot()
    {
        ::RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        driver.Pump();
        ui::Image image;
        EXPECT_TRUE(ui::CaptureWindow(list.m_hWnd, &image));
        RECT window;
        list.GetWindowRect(&window);
        POINT origin {0, 0};
        ::ClientToScreen(list.m_hWnd, &origin);
        // The capture includes the window's border while row rectangles are in client coordinates;
        // this offset joins the two. Pixel uses the offset of the latest Shot, so a Shot has to
        // come first.
        dx = origin.x - window.left;
        dy = origin.y - window.top;
        return image;
    }
    COLORREF Pixel(const ui::Image& image, int x, int y) { return AsColor(image.At(x + dx, y + dy)); }

    ui::testing::Driver driver;
    HWND frame = nullptr;
    Host host;
    CVSTreeListCtrl list;
    HBITMAP expand = nullptr, collapse = nullptr;
    CImageList checks;
    int dx = 0, dy = 0;
};

TEST_F(TreeListTest, ClicksOnBoxesAndChecksAskTheHost)
{
    // The expand box is 9 wide and starts at 5, so it ends at 14, and the check image starts 5
    // further on and covers 19 to 31. The cases below depend on this: x = 8 is in the box, 25 in
    // the check and 80 in the text.
    ASSERT_EQ(list.ExpandRight(), 14);
    ASSERT_EQ(list.CheckLeft(), 19);
    // A request is a code and a wish: 3 for the expand box, 4 for the check, then 1 for on and 0
    // for off. It carries no row number; the click selects the row, which is checked below.
    struct {
        const char* name;
        int row, x;
        std::vector<std::pair<WPARAM, LPARAM>> expected;
    } cases[] = {
        {"a collapsed group's box asks to expand", 3, 8, {{3, 1}}},
        {"an expanded group's box asks to collapse", 0, 8, {{3, 0}}},
        {"a checked row's box asks to uncheck", 0, 25, {{4, 0}}},
        {"a partly checked row's box asks to uncheck", 2, 25, {{4, 0}}},
        {"an unchecked row's box asks to check", 1, 25, {{4, 1}}},
        {"a child row has no expand box", 1, 8, {}},
        {"the text asks nothing", 3, 80, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.requests.clear();
        // A copy taken before the click, to show that the record's expanded field waits for the
        // host.
        const std::vector<TreeListItem> before = host.records;
        ClickAt(At(c.row, c.x));
        EXPECT_EQ(host.requests, c.expected);
        EXPECT_TRUE(list.GetItemState(c.row, LVIS_SELECTED) & LVIS_SELECTED);
        EXPECT_EQ(host.records[static_cast<std::size_t>(c.row)].expanded,
            before[static_cast<std::size_t>(c.row)].expanded)
            << "nothing changes until the host acts";
        EXPECT_EQ(list.GetItemCount(), 5);
    }
}

TEST_F(TreeListTest, AClickOnNoRowChangesNoSelection)
{
    // Selects row 1 first; with nothing selected, a click that cleared the selection could not be
    // noticed.
    ClickAt(At(1, 80));
    ASSERT_EQ(list.GetSelectedCount(), 1u);
    POINT below = At(4, 80);
    // Row 4 is the last, so 60 pixels lower there is no row but still the list's own area.
    below.y += 60;
    host.requests.clear();
    ClickAt(below);
    EXPECT_EQ(list.GetSelectedCount(), 1u);
    EXPECT_TRUE(list.GetItemState(1, LVIS_SELECTED) & LVIS_SELECTED);
    EXPECT_TRUE(host.requests.empty());
}

TEST_F(TreeListTest, AHeldKeyReportsOnce)
{
    struct {
        UINT key;
        // Space sends 2 as its wish, unlike the 0 or 1 of a click on a check; plus and minus send
        // the same pairs as clicks on an expand box.
        std::pair<WPARAM, LPARAM> expected;
    } cases[] = {{VK_SPACE, {4, 2}}, {VK_ADD, {3, 1}}, {VK_SUBTRACT, {3, 0}}};
    list.SetFocus();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        host.requests.clear();
        // Three key-downs without a key-up are what a held key produces; only the first may send a
        // request.
        driver.KeyDown(c.key);
        driver.KeyDown(c.key);  // auto-repeat
        driver.KeyDown(c.key);
        driver.KeyUp(c.key);
        driver.Pump();
        EXPECT_EQ(host.requests, (std::vector<std::pair<WPARAM, LPARAM>> {c.expected}));
    }
}

TEST_F(TreeListTest, RowsDrawTheHostsRecords)
{
    const ui::Image image = Shot();
    // 5 + 4 = 9, the middle column of the 9-wide expand box, so the connector runs under the
    // centre of the group's box.
    const int x = 5 + 9 / 2;  // the connector's column
    // Counts black pixels in a part of a row given from the row's top; x1 and toY are exclusive.
    // toY is cut at the row's bottom, so 40 means down to the end of the row.
    auto blackIn = [&](int row, int fromY, int toY, int x0, int x1) {
        const RECT r = Row(row);
        int n = 0;
        for (int y = r.top + fromY; y < std::min<int>(r.top + toY, r.bottom); ++y)
            for (int px = x0; px < x1; ++px)
                n += Pixel(image, px, y) == RGB(0, 0, 0);
        return n;
    };
    // Row 1 and row 2 differ here only by the record's last flag: the line below the arm goes on
    // for the first and stops for the second.
    EXPECT_GT(blackIn(1, 13, 40, x, x + 1), 0) << "a middle child's line runs on below";
    EXPECT_EQ(blackIn(2, 13, 40, x, x + 1), 0) << "the last child has no line below its connector";
    EXPECT_GT(blackIn(2, 11, 12, x + 2, x + 11), 0) << "the connector's arm";
    // Boxes: collapsed group shows the expand image, expanded the collapse image.
    const RECT group0 = Row(0), group3 = Row(3);
    EXPECT_EQ(Pixel(image, 9, (group3.top + group3.bottom) / 2), kExpandColour);
    EXPECT_EQ(Pixel(image, 9, (group0.top + group0.bottom) / 2), kCollapseColour);
    // Check images: 1 for checked, 7 for partly checked, 0 otherwise.
    EXPECT_EQ(Pixel(image, 19 + 6, (group0.top + group0.bottom) / 2), RGB(2, 2, 2));
    EXPECT_EQ(Pixel(image, 19 + 6, (Row(2).top + Row(2).bottom) / 2), RGB(8, 8, 8));
    EXPECT_EQ(Pixel(image, 19 + 6, (Row(1).top + Row(1).bottom) / 2), RGB(1, 1, 1));
    // Column 1's text in the host's red; the whole-row text runs past column 0 and hides the rest.
    int red = 0;
    // Text edges are smoothed, so red ink is found by a range, red above 150 with green below 80,
    // and not by equality with kRed.
    for (int px = 150; px < 250; ++px)
        for (int y = Row(1).top; y < Row(1).bottom; ++y)
            red += GetRValue(Pixel(image, px, y)) > 150 && GetGValue(Pixel(image, px, y)) < 80;
    EXPECT_GT(red, 0);
    int wideInk = 0, redWide = 0;
    // Starts 10 pixels past the end of column 0, so any ink counted here has crossed the border.
    for (int px = 160; px < 400; ++px)
        for (int y = Row(4).top; y < Row(4).bottom; ++y) {
            const COLORREF p = Pixel(image, px, y);
            wideInk += p != RGB(255, 255, 255);
            redWide += GetRValue(p) > 150 && GetGValue(p) < 80;
        }
    EXPECT_GT(wideInk, 0) << "the whole-row text crosses into the next columns";
    // Column 1 of row 4 holds "on", which would be red if drawn; the whole-row text is black.
    EXPECT_EQ(redWide, 0) << "no other column of a whole-row record is drawn";
}

TEST_F(TreeListTest, ARowWithoutARecordIsSkippedAndLoggedOncePerPaint)
{
    // Rows 1 and 2 lose their records after SetUp has already painted them, so the new paint also
    // has to clear their old contents.
    host.missing = {false, true, true};
    // Compared with a count taken before the paint, since the counter belongs to the list and runs
    // on across paints.
    const int before = list.NullRecordPaints();
    const ui::Image image = Shot();
    EXPECT_EQ(list.NullRecordPaints(), before + 1) << "two rows without a record, one line in the log";
    // Asserted, so the test stops at the first pixel that is not white and doesn't print thousands
    // of failures.
    for (int px = 0; px < 300; ++px)
        for (int y = Row(1).top; y < Row(2).bottom; ++y)
            ASSERT_EQ(Pixel(image, px, y), RGB(255, 255, 255)) << px << "," << y;
    // Row 0 and row 3 are still drawn.
    EXPECT_EQ(Pixel(image, 9, (Row(3).top + Row(3).bottom) / 2), kExpandColour);
}

}  // namespace
