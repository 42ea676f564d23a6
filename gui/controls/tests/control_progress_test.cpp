// The skinned progress bar's segment row, head and text, and the slider's background piece and
// thumb.
#include <string>
#include <vector>

#include "gui/controls/VSProgress.h"
#include "gui/controls/tests/control_host.h"
#include "gui/controls/tests/control_test_kit.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace kittest;

// Checks the progress bar's geometry as plain numbers first and then as pixels, and the slider by
// its pixels. The table test calls CVSProgressCtrl::Layout without a window; the fixture's tests
// create real controls on a hosted frame, pump their painting and read colours from a captured
// image. The bar test uses the size and position of the first table row, so its sample points
// follow from that row.
TEST(ProgressLayoutTable, SegmentsHeadAndVisibleCount)
{
    struct {
        const char* name;
        // With visible at -1 the whole row is drawn. A positive value keeps that many at the end,
        // the head included: 3 leaves segments 8 and 9 and the head.
        int width, pos, visible;
        // Segments are 10 wide with a gap of 1 and start at 3, so segment i begins at 3 + 11 * i:
        // segment 8 at 91, segment 9 at 102 and a head in place 10 at 113.
        std::vector<int> lefts;  // of the drawn segments
        bool head;
        // Compared when head is true. A head starting at 113 would end at 123 but is cut at 120,
        // while one at 58 keeps its full width and ends at 68.
        int headLeft, headRight;
    } const cases[] = {
        {"half of a 124-pixel row: five and the head", 124, 50, -1, {3, 14, 25, 36, 47}, true, 58, 68},
        {"position 0: no segment, no head", 124, 0, -1, {}, false, 0, 0},
        {"visible 3 of count 10: 8, 9 and the head 10", 124, 100, 3, {91, 102}, true, 113, 120},
        {"a full row's head stops at the limit", 124, 100, -1, {3, 14, 25, 36, 47, 58, 69, 80, 91, 102}, true, 113,
            120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgressLayout l = CVSProgressCtrl::Layout(c.width, 16, c.pos, 100, 2, 10, 8, 1, c.visible);
        std::vector<int> lefts;
        for (const RECT& r : l.segments) {
            lefts.push_back(r.left);
            EXPECT_EQ(r.right - r.left, 10);
            // The 8-pixel segment is centred in the height of 16: (16 - 8) / 2 = 4, down to 12.
            EXPECT_EQ(r.top, 4);
            EXPECT_EQ(r.bottom, 12);
        }
        EXPECT_EQ(lefts, c.lefts);
        EXPECT_EQ(l.head, c.head);
        if (c.head) {
            EXPECT_EQ(l.headRect.left, c.headLeft);
            EXPECT_EQ(l.headRect.right, c.headRight);
        }
    }
}

class ProgressTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"}); }
    void SetUp() override
    {
        // WS_CLIPCHILDREN keeps the frame's own painting off the controls placed on it.
        frame = Frame(100, 100, 300, 200, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
        ASSERT_TRUE(host.SubclassWindow(frame));
        SolidList(frameImage, 124, 16, {RGB(255, 0, 255)});
    }
    void TearDown() override
    {
        // The host lets go of the frame while the window still exists.
        host.UnsubclassWindow();
        ::DestroyWindow(frame);
        driver.Pump();
    }
    static COLORREF At(const ui::Image& i, int x, int y)
    {
        // The image holds red in bits 16 to 23, a COLORREF holds it in the lowest byte, so the
        // channels are reordered before they can be compared.
        const std::uint32_t p = i.At(x, y);
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    ui::testing::Driver driver;
    HWND frame = nullptr;
    DialogHost host;
    CImageList frameImage;
};

TEST_F(ProgressTest, TheBarPaintsItsSegmentsOverTheDialogAndShowsTheSteppedText)
{
    CVSProgressCtrl bar;
    // 124 x 16, as in the table's first row: segment 0 covers x 3 to 12, the gap is at 13, the
    // head covers 58 to 67, and 72 lies past it.
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, RECT {10, 10, 134, 26}, &host, 50));
    bar.SetImages(&frameImage, nullptr, nullptr);
    bar.SetSegmentMetrics(10, 8, 1);
    bar.SetBarColor(RGB(0, 160, 0));
    ProgressCtrlSetRange(&bar, 0, 100);
    ProgressCtrlSetPos(&bar, 50);
    bar.Invalidate();
    driver.Pump();
    ui::Image shot;
    ASSERT_TRUE(ui::CaptureWindow(bar.m_hWnd, &shot));
    EXPECT_EQ(At(shot, 4, 8), RGB(0, 160, 0)) << "segment 0";
    EXPECT_EQ(At(shot, 2, 8), kDialogBack) << "the frame's magenta shows the dialog";
    EXPECT_EQ(At(shot, 13, 8), kDialogBack) << "the gap";
    EXPECT_EQ(At(shot, 60, 8), RGB(0, 160, 0)) << "the head segment 5";
    EXPECT_EQ(At(shot, 72, 8), kDialogBack) << "nothing after the head";

    // The text: the position rounded down to the step; a step above the range is ignored.
    EXPECT_EQ(CVSProgressCtrl::Text(57, 10), "50%");
    bar.SetTextStep(10);
    EXPECT_EQ(bar.TextStep(), 10u);
    bar.SetTextStep(101);
    EXPECT_EQ(bar.TextStep(), 10u) << "above the upper bound: ignored";
    bar.DestroyWindow();
}

TEST_F(ProgressTest, ASliderWithAnEmptyBackgroundRectangleStillDrawsItsThumb)
{
    CImageList thumb;
    SolidList(thumb, 11, 20, {RGB(200, 0, 0)});
    HDC screen = ::GetDC(nullptr);
    HBITMAP background = ::CreateCompatibleBitmap(screen, 300, 200);
    HDC dc = ::CreateCompatibleDC(screen);
    // The bitmap is selected out again before the slider gets it, because a bitmap can be in one
    // device context at a time.
    HGDIOBJ old = ::SelectObject(dc, background);
    FillSolidRectDC(dc, RECT {0, 0, 300, 200}, RGB(0, 0, 180));
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    struct {
        const char* name;
        std::array<int, 4> rect;
        bool background;
        // The cases use separate places on the frame, so the second does not lie where the first
        // slider was.
        int top;
    } const cases[] = {
        {"a background rectangle under the slider", {0, 0, 300, 200}, true, 40},
        {"an empty rectangle", {0, 0, 0, 0}, false, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case painted the background onto the dialog itself.
        ::RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        CVSSliderCtrl slider;
        ASSERT_TRUE(slider.Create(WS_CHILD | WS_VISIBLE | TBS_HORZ, RECT {10, c.top, 210, c.top + 24}, &host, 51));
        slider.SetRange(0, 100);
        slider.SetBackground(background);
        slider.SetThumbImage(&thumb);
        // The bitmap is set in both cases; the rectangle alone decides whether it is painted. The
        // thumb must appear either way.
        slider.SetBackgroundRect(c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
        std::vector<int> thumbs;
        for (int pos : {0, 100}) {
            slider.SetPos(pos);
            slider.Invalidate();
            driver.Pump();
            RECT t {};
            // The control is asked for its thumb's rectangle, so the check at its centre holds for
            // both positions without repeating the slider's own arithmetic.
            slider.SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&t));
            ui::Image shot;
            ASSERT_TRUE(ui::CaptureWindow(slider.m_hWnd, &shot));
            EXPECT_EQ(At(shot, (t.left + t.right) / 2, (t.top + t.bottom) / 2), RGB(200, 0, 0)) << "thumb at " << pos;
            // A point in the top row at the right edge of the 200-pixel slider, blue when the
            // background piece was drawn.
            EXPECT_EQ(At(shot, 199, 1) == RGB(0, 0, 180), c.background);
            thumbs.push_back(t.left);
        }
        EXPECT_GT(thumbs[1], thumbs[0]) << "the thumb follows the position";
        slider.DestroyWindow();
    }
    ::DeleteObject(background);
}

}  // namespace
