// The kit's date-time picker and spin buttons through the driver: spin buttons in time format
// and the drop-down button in date format, the calendar it opens and the change a picked day
// reports, the disabled look, spin buttons without images and a horizontal pair's turned images.
#include <string>

#include "gui/controls/VSPicker.h"
#include "gui/controls/tests/control_host.h"
#include "gui/controls/tests/control_test_kit.h"
#include "gui/skin/SkinStore.h"
#include "platform/ui/controls/datetime.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace kittest;

// Records the WM_NOTIFY codes its children send.
class NotifyHost : public DialogHost {
public:
    std::vector<UINT> notifications;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Noted before the base class handles the message, so a code is recorded whatever the
        // handler does with it.
        if (message == WM_NOTIFY)
            notifications.push_back(reinterpret_cast<const NMHDR*>(lParam)->code);
        return DialogHost::WindowProc(message, wParam, lParam);
    }
};

class PickerTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"}); }
    void SetUp() override
    {
        ResetSkinStore();
        frame = Frame(100, 100, 360, 300, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
        // The pickers send their notifications to their parent window; subclassing the frame is
        // what brings them to host.
        ASSERT_TRUE(host.SubclassWindow(frame));
    }
    void TearDown() override
    {
        // Detached first, so the frame is destroyed without host in its message path.
        host.UnsubclassWindow();
        ::DestroyWindow(frame);
        driver.Pump();
    }
    ui::Image Shot(CWnd& w)
    {
        // Repaints the window, its frame and its children at once, so that the capture does not
        // show an earlier state.
        w.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
        driver.Pump();
        ui::Image image;
        EXPECT_TRUE(ui::CaptureWindow(w.m_hWnd, &image));
        return image;
    }
    static COLORREF At(const ui::Image& i, int x, int y)
    {
        // The image keeps red in bits 16 to 23, while a COLORREF keeps it in the lowest byte:
        // 0xFF0000 here becomes RGB(255, 0, 0), which is 0x0000FF.
        const std::uint32_t p = i.At(x, y);
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // Counts exact matches only. Smoothed edges of letters are blends and do not count, which is
    // why the tests ask for more than 10 pixels and not for a fixed number.
    static int Count(const ui::Image& i, COLORREF c)
    {
        int n = 0;
        for (int y = 0; y < i.height; ++y)
            for (int x = 0; x < i.width; ++x)
                n += At(i, x, y) == c;
        return n;
    }

    ui::testing::Driver driver;
    HWND frame = nullptr;
    NotifyHost host;
};

TEST_F(PickerTest, TimeFormatSkinsTheSpinButtonsAndDateFormatHasTheDropButton)
{
    CVSDateTimePickerCtrl time, date;
    ASSERT_TRUE(time.Create(WS_CHILD | WS_VISIBLE | DTS_TIMEFORMAT, RECT {10, 10, 150, 32}, &host, 3));
    ASSERT_TRUE(date.Create(WS_CHILD | WS_VISIBLE, RECT {10, 50, 150, 72}, &host, 4));
    driver.Pump();
    EXPECT_TRUE(time.SpinMode());
    EXPECT_NE(time.Spin().m_hWnd, nullptr) << "the picker's own spin buttons are subclassed";
    EXPECT_EQ(time.DropButton().m_hWnd, nullptr) << "and no drop button is made";
    EXPECT_FALSE(date.SpinMode());
    ASSERT_NE(date.DropButton().m_hWnd, nullptr);
    EXPECT_EQ(date.Spin().m_hWnd, nullptr);

    RECT button;
    date.DropButton().GetWindowRect(&button);
    driver.Click(POINT {(button.left + button.right) / 2, (button.top + button.bottom) / 2});
    // Looked up by class among the top-level windows, since the calendar is not a child of the
    // picker.
    HWND calendar = ::FindWindow(MONTHCAL_CLASS, nullptr);
    ASSERT_NE(calendar, nullptr) << "a click on the drop button opens the calendar";
    EXPECT_TRUE(::IsWindowVisible(calendar));
    // A day of the calendar other than the one shown.
    SYSTEMTIME shown;
    // The day shown now is left out of the search, because picking it again would change nothing
    // to report.
    date.GetTime(&shown);
    RECT cr;
    ::GetClientRect(calendar, &cr);
    // A negative x means no day found yet; it also ends the outer loop, which the break inside
    // does not leave.
    POINT day {-1, -1};
    for (int y = cr.bottom / 2; y < cr.bottom && day.x < 0; y += 4)
        for (int x = 4; x < cr.right; x += 4) {
            MCHITTESTINFO hit {};
            hit.cbSize = sizeof hit;
            hit.pt = POINT {x, y};
            // Compared for equality and not as a bit test: days of the neighbouring months carry
            // extra flags along with this one and are passed over.
            if (::SendMessage(calendar, MCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) == MCHT_CALENDARDATE
                && hit.st.wDay != shown.wDay) {
                day = POINT {x, y};
                break;
            }
        }
    ASSERT_GE(day.x, 0) << "a day to pick";
    ::ClientToScreen(calendar, &day);
    // Drops what creating the picker and opening the calendar sent, so a change found afterwards
    // comes from the click on the day.
    host.notifications.clear();
    driver.Click(day);
    EXPECT_NE(std::find(host.notifications.begin(), host.notifications.end(), DTN_DATETIMECHANGE),
        host.notifications.end())
        << "the picked day is reported";
    time.DestroyWindow();
    date.DestroyWindow();
}

TEST_F(PickerTest, DisablingGreysTheButtonAndTheText)
{
    CVSDateTimePickerCtrl date;
    ASSERT_TRUE(date.Create(WS_CHILD | WS_VISIBLE, RECT {10, 10, 170, 34}, &host, 4));
    // Starts from the current colours and changes four, so the others keep their values.
    SkinPickerColors c = date.Colors();
    c.back = RGB(255, 255, 255), c.text = RGB(10, 20, 30);
    // All four colours differ, so a pixel count can tell the enabled look from the disabled one.
    c.disabledBack = RGB(200, 200, 200), c.disabledText = RGB(120, 60, 30);
    date.SetColors(c);
    const ui::Image enabled = Shot(date);
    EXPECT_GT(Count(enabled, RGB(10, 20, 30)), 10) << "the text in the enabled colour";
    date.EnableWindow(FALSE);
    const ui::Image disabled = Shot(date);
    EXPECT_FALSE(date.DropButton().IsWindowEnabled()) << "the button is disabled with the picker";
    // Not one pixel of the enabled text may remain, which also shows that the text was repainted
    // and not drawn over.
    EXPECT_EQ(Count(disabled, RGB(10, 20, 30)), 0);
    EXPECT_GT(Count(disabled, RGB(120, 60, 30)), 10) << "the text in the disabled colour";
    EXPECT_EQ(At(disabled, 2, 2), RGB(200, 200, 200)) << "the face in the disabled background, above the text";
    date.DestroyWindow();
}

TEST_F(PickerTest, SpinButtonsDrawTheirImagesTurnedWhenHorizontal)
{
    // Each arrow image: the upper half red, the lower half blue, so a quarter turn shows.
    auto arrows = [](CImageList& list) {
        // Four images of 8 by 8, cut from one strip 32 wide and 8 high.
        list.Create(8, 8, ILC_COLOR32, 4, 0);
        HDC screen = ::GetDC(nullptr);
        HDC dc = ::CreateCompatibleDC(screen);
        HBITMAP strip = ::CreateCompatibleBitmap(screen, 32, 8);
        HGDIOBJ old = ::SelectObject(dc, strip);
        // Image i covers x from 8i to 8i + 8; image 2, for instance, covers 16 to 24.
        for (int i = 0; i < 4; ++i) {
            FillSolidRectDC(dc, RECT {i * 8, 0, i * 8 + 8, 4}, RGB(255, 0, 0));
            FillSolidRectDC(dc, RECT {i * 8, 4, i * 8 + 8, 8}, RGB(0, 0, 255));
        }
        ::SelectObject(dc, old);
        ::DeleteDC(dc);
        ::ReleaseDC(nullptr, screen);
        CBitmap bitmap;
        bitmap.Attach(strip);
        list.Add(&bitmap, nullptr);
    };
    CImageList up, down;
    arrows(up);
    arrows(down);
    struct {
        const char* name;
        DWORD style;
        // Three sample points of the 32 by 32 control: (1, 1), (1, 30) and (14, 30). The last two
        // lie at the bottom of the left half, at its outer and inner edge. Only an image turned a
        // quarter differs between them, red then blue; upright images are blue at both.
        COLORREF topLeft, bottomLeft, leftHalfRight;
    } const cases[] = {
        // Vertical: the upper half shows the up image as it is, red over blue.
        {"vertical", 0, RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 0, 255)},
        // Horizontal: the left half shows the up image turned a quarter, its red half on the left.
        {"horizontal turns a quarter", UDS_HORZ, RGB(255, 0, 0), RGB(255, 0, 0), RGB(0, 0, 255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVSUpDownCtrl spin;
        ASSERT_TRUE(spin.Create(WS_CHILD | WS_VISIBLE | c.style, RECT {20, 20, 52, 52}, &host, 6));
        // The direction is told to the control as well as given in the style, and the two must
        // agree.
        spin.SetVertical(!(c.style & UDS_HORZ));
        spin.SetImages(&up, &down);
        const ui::Image shot = Shot(spin);
        EXPECT_EQ(At(shot, 1, 1), c.topLeft);
        EXPECT_EQ(At(shot, 1, shot.height - 2), c.bottomLeft);
        EXPECT_EQ(At(shot, shot.width / 2 - 2, shot.height - 2), c.leftHalfRight);
        spin.DestroyWindow();
    }
    {
        // Nothing drawn is checked through the two system colours the standard control would use
        // for its face and its arrows.
        SCOPED_TRACE("without images nothing is drawn");
        CVSUpDownCtrl spin;
        ASSERT_TRUE(spin.Create(WS_CHILD | WS_VISIBLE, RECT {200, 20, 232, 52}, &host, 6));
        const ui::Image shot = Shot(spin);
        EXPECT_EQ(Count(shot, ::GetSysColor(COLOR_BTNFACE)), 0) << "no face of the standard control";
        EXPECT_EQ(Count(shot, ::GetSysColor(COLOR_BTNTEXT)), 0) << "no arrows of the standard control";
        spin.DestroyWindow();
    }
    // Needs no window: the rule is that a single list is refused, so the list that was given is
    // not kept either.
    CVSUpDownCtrl one;
    one.SetImages(&up, nullptr);
    EXPECT_EQ(one.UpImages(), nullptr) << "both lists or none";
}

}  // namespace
