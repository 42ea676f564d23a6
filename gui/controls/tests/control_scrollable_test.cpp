// The scrollable-control template over a list box, an edit and a tree through the driver: the
// skinned bars laid over the native ones, a bar that comes late, enabling, the corner, the
// border, the 0x40C query, a drop-down list's own bars, and bars that follow wheel and keys.
#include <array>
#include <string>

#include "gui/controls/VSControls.h"
#include "gui/controls/tests/control_test_kit.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace kittest;

constexpr int kBar = 17;  // SM_CXVSCROLL

// Each test starts with a new 400 x 300 frame and pumps the queue through the shared driver. The
// controls are locals of the tests, so they go out of scope before TearDown destroys the frame.
class ScrollableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"}); }
    void SetUp() override
    {
        ResetSkinStore();
        frame = Frame(50, 50, 400, 300);
    }
    void TearDown() override
    {
        ::DestroyWindow(frame);
        driver.Pump();
    }
    CWnd* Parent() { return CWnd::FromHandle(frame); }
    // A bar's window rectangle in the frame's client coordinates.
    std::array<int, 4> InFrame(CWnd& bar)
    {
        RECT r;
        bar.GetWindowRect(&r);
        POINT a {r.left, r.top}, b {r.right, r.bottom};
        ::ScreenToClient(frame, &a);
        ::ScreenToClient(frame, &b);
        // Left, top, right, bottom, with the last two exclusive as in a RECT, so element 2 minus
        // element 0 is the bar's width.
        return {a.x, a.y, b.x, b.y};
    }
    void Fill(CListBox& list, int count)
    {
        for (int i = 0; i < count; ++i)
            list.AddString(("row " + std::to_string(i)).c_str());
        // One pump after the last row lets the list and its bars settle before a test reads their
        // rectangles.
        driver.Pump();
    }

    ui::testing::Driver driver;
    HWND frame = nullptr;
};

TEST_F(ScrollableTest, TheSkinnedBarLiesOverTheNativeOneOfAListAnEditAndATree)
{
    const RECT place {20, 30, 220, 180};  // 200 x 150 in the frame
    CVSListBox list;
    CVSEdit edit;
    CVSTreeCtrl tree;
    // Creation is wrapped in a function because the three controls take the same place one after
    // another. The bar addresses are taken before any window exists, so VerticalBar() must return
    // the same object before and after Create.
    struct {
        const char* name;
        std::function<bool()> create;
        CVSScrollBar* vertical;
        CWnd* control;
    } const cases[] = {
        {"list box",
            [&] {
                return list.Create(nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY, place, Parent(), 1) != 0;
            },
            &list.VerticalBar(), &list},
        {"multi-line edit",
            [&] {
                return edit.Create(nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE, place, Parent(), 2) != 0;
            },
            &edit.VerticalBar(), &edit},
        {"tree", [&] { return tree.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL, place, Parent(), 3) != 0; },
            &tree.VerticalBar(), &tree},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.create());
        // Rows that do not fit keep the native bar (a list drops it while they fit).
        if (c.control == &list)
            Fill(list, 30);
        // The edit gets no text: its bar has to come from WS_VSCROLL alone.
        if (c.control == &tree)
            for (int i = 0; i < 30; ++i)
                tree.InsertItem(("item " + std::to_string(i)).c_str());
        driver.Pump();
        EXPECT_EQ(::GetParent(c.vertical->m_hWnd), frame) << "a sibling of the control";
        // The control spans 20 to 220 by 30 to 180. A 2-pixel border leaves 218 as the right edge,
        // and the 17-pixel bar therefore starts at 201 and runs from 32 to 178.
        EXPECT_EQ(InFrame(*c.vertical), (std::array<int, 4> {220 - 2 - kBar, 32, 218, 178})) << "inside the border";
        // GW_HWNDNEXT is the next window down in the Z order, so this also fails if another
        // sibling slips between the bar and its control.
        EXPECT_EQ(::GetWindow(c.vertical->m_hWnd, GW_HWNDNEXT), c.control->m_hWnd) << "the control lies under it";
        int width = 0;
        EXPECT_EQ(c.control->SendMessage(WM_VS_GETBORDERWIDTH, 0, reinterpret_cast<LPARAM>(&width)), 1);
        EXPECT_EQ(width, 2);
        RECT client;
        c.control->GetClientRect(&client);
        POINT origin {0, 0};
        c.control->ClientToScreen(&origin);
        RECT window;
        c.control->GetWindowRect(&window);
        // Measured on the left, where no vertical bar adds to the distance between window edge and
        // client area.
        EXPECT_EQ(origin.x - window.left, 2) << "the frame is exactly the border width";
        // The next case uses the same rectangle, so this control has to go first. The check after
        // it holds whether the bar's handle was cleared or merely became invalid.
        c.control->DestroyWindow();
        EXPECT_FALSE(::IsWindow(c.vertical->m_hWnd)) << "the bars go with the control";
    }
}

TEST_F(ScrollableTest, ATreeThatFillsUpShowsItsBarLateAndTheBarFollowsKeysAndWheel)
{
    CVSTreeCtrl tree;
    ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_SHOWSELALWAYS, RECT {20, 20, 220, 120}, Parent(), 1));
    driver.Pump();
    ASSERT_FALSE(tree.GetStyle() & WS_VSCROLL);
    // Before the tree needs it, the bar counts as absent by having no width; its position is not
    // checked.
    EXPECT_EQ(InFrame(tree.VerticalBar())[2] - InFrame(tree.VerticalBar())[0], 0) << "no bar yet";
    for (int i = 0; i < 40; ++i)
        tree.InsertItem(("item " + std::to_string(i)).c_str());
    driver.Pump();
    ASSERT_TRUE(tree.GetStyle() & WS_VSCROLL) << "the layer gave the tree its bar";
    EXPECT_EQ(InFrame(tree.VerticalBar()), (std::array<int, 4> {220 - 2 - kBar, 22, 218, 118}));
    EXPECT_TRUE(tree.VerticalBar().IsWindowVisible());

    // Keys and the wheel scroll the tree; the skinned bar shows its position.
    tree.SetFocus();
    // Starting at item 0, fifteen presses of Down reach item 15, which lies beyond the 96 pixels
    // of height inside the border, so the tree has to scroll.
    tree.SelectItem(tree.GetRootItem());
    for (int i = 0; i < 15; ++i)
        driver.Key(VK_DOWN);
    driver.Pump();
    // The native position is the reference, and the skinned bar must report the same number after
    // keys and after the wheel.
    const int afterKeys = ::GetScrollPos(tree.m_hWnd, SB_VERT);
    EXPECT_GT(afterKeys, 0);
    EXPECT_EQ(tree.VerticalBar().Info().nPos, afterKeys);
    RECT r;
    tree.GetWindowRect(&r);
    // One notch towards the user. The wheel goes to a screen point, hence the window rectangle.
    // How many rows a notch moves is left open, so only a change is expected.
    ui::InjectWheel(-120, POINT {r.left + 40, r.top + 40});
    driver.Pump();
    const int afterWheel = ::GetScrollPos(tree.m_hWnd, SB_VERT);
    EXPECT_NE(afterWheel, afterKeys);
    EXPECT_EQ(tree.VerticalBar().Info().nPos, afterWheel);
}

TEST_F(ScrollableTest, DisablingTheControlDisablesBothBars)
{
    CVSListBox list;
    ASSERT_TRUE(
        list.Create(nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, RECT {20, 20, 220, 120}, Parent(), 1));
    Fill(list, 30);
    // The vertical and horizontal bars are siblings of the list, not part of it, so the control
    // itself has to pass its enabled state on to them.
    list.EnableWindow(FALSE);
    EXPECT_FALSE(list.VerticalBar().IsWindowEnabled());
    EXPECT_FALSE(list.HorizontalBar().IsWindowEnabled());
    list.EnableWindow(TRUE);
    EXPECT_TRUE(list.VerticalBar().IsWindowEnabled());
    EXPECT_TRUE(list.HorizontalBar().IsWindowEnabled());
}

TEST_F(ScrollableTest, TheBorderAndTheCornerArePaintedByTheTemplate)
{
    // A colour with three different bytes: as a COLORREF it reads 0x563412, which is the value the
    // corner checks look for.
    SetSkinSysColor(5, RGB(0x12, 0x34, 0x56));
    CVSListBox list;
    ASSERT_TRUE(list.Create(nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL, RECT {20, 20, 220, 120}, Parent(), 1));
    Fill(list, 30);
    // Borders are non-client area, so RDW_FRAME is needed along with RDW_ALLCHILDREN.
    // RDW_UPDATENOW paints before the capture instead of at some later message.
    auto shot = [&] {
        ::RedrawWindow(
            frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        driver.Pump();
        ui::Image image;
        EXPECT_TRUE(ui::CaptureWindow(frame, &image));
        return image;
    };
    auto rgb = [](int index) { return static_cast<std::uint32_t>(::GetSysColor(index)); };
    // Captured pixels hold red in the high byte and a COLORREF holds it in the low one, so the
    // outer bytes change places: 0x123456 becomes 0x563412.
    auto at = [](const ui::Image& i, int x, int y) {
        const std::uint32_t p = i.At(x, y);
        return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);  // as a COLORREF
    };
    ui::Image sunken = shot();
    EXPECT_EQ(at(sunken, 20, 20), rgb(COLOR_BTNSHADOW) & 0xFFFFFF) << "outer edge, top-left";
    EXPECT_EQ(at(sunken, 219, 119), rgb(COLOR_BTNHIGHLIGHT) & 0xFFFFFF) << "outer edge, bottom-right";
    EXPECT_EQ(at(sunken, 21, 21), rgb(COLOR_3DDKSHADOW) & 0xFFFFFF) << "inner edge, top-left";
    EXPECT_EQ(at(sunken, 218, 118), rgb(COLOR_3DLIGHT) & 0xFFFFFF) << "inner edge, bottom-right";
    // The middle of the 17-pixel square at 201 to 218 by 101 to 118. With one bar this point lies
    // on the vertical bar, which then runs down to 118.
    const int cornerX = 218 - 8, cornerY = 118 - 8;
    EXPECT_NE(at(sunken, cornerX, cornerY), 0x563412u) << "one bar: no corner";

    // A horizontal range adds the second bar; the corner between them takes skin slot 5.
    SCROLLINFO wide;
    wide.fMask = SIF_RANGE | SIF_PAGE;
    wide.nMin = 0;
    // 500 units against a page of 100 do not fit, so the horizontal bar is needed.
    wide.nMax = 499;
    wide.nPage = 100;
    ::SetScrollInfo(list.m_hWnd, SB_HORZ, &wide, TRUE);
    list.Invalidate();
    driver.Pump();
    ASSERT_TRUE(list.GetStyle() & WS_HSCROLL);
    ASSERT_TRUE(list.HorizontalBar().IsWindowVisible());
    // It stops at 201, where the vertical bar's column begins, and that leaves the corner square
    // free.
    EXPECT_EQ(InFrame(list.HorizontalBar()), (std::array<int, 4> {22, 118 - kBar, 218 - kBar, 118}));
    EXPECT_EQ(at(shot(), cornerX, cornerY), 0x563412u);

    list.SetBorder(RGB(200, 0, 0), 3);
    // SWP_FRAMECHANGED makes the window recalculate its non-client area; without it the client
    // area would keep the size that belongs to the old border width.
    list.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    const ui::Image framed = shot();
    // The points 22,22 and 217,60 are the innermost pixels of the 3-pixel border. The second was
    // under the vertical bar while the border was 2 wide, so the bar must have moved inwards too.
    for (const auto& [x, y] : {std::pair {20, 20}, std::pair {22, 22}, std::pair {219, 119}, std::pair {217, 60}})
        EXPECT_EQ(at(framed, x, y), static_cast<std::uint32_t>(RGB(200, 0, 0))) << x << "," << y;
    int width = 0;
    list.SendMessage(WM_VS_GETBORDERWIDTH, 0, reinterpret_cast<LPARAM>(&width));
    EXPECT_EQ(width, 3);
}

TEST_F(ScrollableTest, ADropDownListOwnsItsBarsAsTopmostToolWindows)
{
    CVSListBox list;
    ASSERT_TRUE(list.CreateEx(
        0, "ListBox", nullptr, WS_POPUP | WS_VISIBLE | WS_BORDER | WS_VSCROLL, 300, 300, 120, 100, nullptr, nullptr));
    // The list is created here as a plain popup through CreateEx, and its bars are asked for
    // explicitly afterwards.
    ASSERT_TRUE(list.InitScrollBars());
    Fill(list, 30);
    CVSScrollBar& bar = list.VerticalBar();
    ASSERT_NE(bar.m_hWnd, nullptr);
    EXPECT_EQ(::GetWindow(bar.m_hWnd, GW_OWNER), list.m_hWnd);
    // 0x88 is WS_EX_TOPMOST (0x08) together with WS_EX_TOOLWINDOW (0x80).
    EXPECT_EQ(static_cast<DWORD>(::GetWindowLongPtr(bar.m_hWnd, GWL_EXSTYLE)) & 0x88u, 0x88u);
    RECT r;
    bar.GetWindowRect(&r);
    // A popup's rectangle is in screen coordinates: 300 + 120 gives the right edge 420, less the
    // 2-pixel border.
    EXPECT_EQ(r.right, 420 - 2) << "at the list's right edge, on the screen";
    EXPECT_EQ(r.top, 300 + 2);
    list.DestroyWindow();
    EXPECT_FALSE(::IsWindow(bar.m_hWnd));
}

}  // namespace
