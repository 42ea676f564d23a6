// The skinned push buttons through the windowing layer's driver: states and the parent's
// notifications for pointer sequences, the drop-down part, the face in three pieces over the
// dialog's background, the face chosen by state and the caption's shortening.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gui/controls/VSButton.h"
#include "gui/controls/VSPopupMenu.h"
#include "gui/controls/tests/control_host.h"
#include "gui/controls/tests/control_test_kit.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace kittest;
using Host = kittest::DialogHost;

// Places one button as child 7 of a host window that records the notification codes and counts
// menu loops. The tests move the pointer through the driver, pump, and then compare the recorded
// codes, the button's state or captured pixels.
class ButtonTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"}); }
    void SetUp() override
    {
        frame = Frame(100, 100, 300, 200, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
        ASSERT_TRUE(host.SubclassWindow(frame));
        // Faces: normal, pressed, hot, focused, disabled.
        SolidList(faces, 20, 16, {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200), RGB(200, 200, 0), RGB(90, 90, 90)});
    }
    void TearDown() override
    {
        // Some tests destroy the button themselves, so there may be no window left here.
        if (button.m_hWnd)
            button.DestroyWindow();
        host.UnsubclassWindow();
        ::DestroyWindow(frame);
        driver.Pump();
    }
    // Sets the image before the window exists and passes false for the image flag, so the button
    // keeps the size asked for. Settings a test needs from the start, such as edges or a menu, are
    // made before this call.
    void Make(int width = 80, int height = 16)
    {
        button.SetImage(&faces, 0, false);
        ASSERT_TRUE(button.Create(
            "Go", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT {20, 20, 20 + width, 20 + height}, &host, 7));
        driver.Pump();
    }
    // The driver works in screen coordinates, so the point inside the button is converted. The
    // default height of 16 puts y 8 in the middle.
    POINT Inside(int dx = 10, int dy = 8)
    {
        POINT p {dx, dy};
        ::ClientToScreen(button.m_hWnd, &p);
        return p;
    }
    // The default button covers 20 to 100 across and 20 to 36 down in the frame, so 150, 150 is
    // clear of it but still over the frame.
    POINT Outside()
    {
        POINT p {150, 150};
        ::ClientToScreen(frame, &p);
        return p;
    }
    // Pumps first so that pending painting is in the picture. The image holds red in the high
    // colour byte and COLORREF in the low one: 0xC80000 becomes RGB(200, 0, 0).
    COLORREF Pixel(int x, int y)
    {
        driver.Pump();
        ui::Image image;
        EXPECT_TRUE(ui::CaptureWindow(button.m_hWnd, &image));
        const std::uint32_t p = image.At(x, y);
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }

    ui::testing::Driver driver;
    HWND frame = nullptr;
    Host host;
    CVSButton button;
    CImageList faces;
};

TEST_F(ButtonTest, PointerSequencesGiveStatesAndNotifications)
{
    using Step = std::function<void(ButtonTest&)>;
    // The codes must match in number and order. Leaving while the button is held sends no kLeft,
    // so the drag case expects just kEntered, whereas the hover case gets both. A double click
    // gives a click for each release with kDoubleClicked between them.
    struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<WORD> codes;
        int state;
    } const cases[] = {
        {"a click",
            {[](ButtonTest& t) { t.driver.MoveTo(t.Inside()); }, [](ButtonTest& t) { t.driver.Click(t.Inside()); }},
            {CVSButton::kEntered, CVSButton::kClicked}, CVSButton::kHot},
        {"press, drag out and release outside",
            {[](ButtonTest& t) { t.driver.MoveTo(t.Inside()); }, [](ButtonTest& t) { t.driver.Press(t.Inside()); },
                [](ButtonTest& t) { t.driver.MoveTo(t.Outside()); },
                [](ButtonTest& t) { t.driver.Release(t.Outside()); }},
            {CVSButton::kEntered}, CVSButton::kNormal},
        {"dragged out and back in is still a click",
            {[](ButtonTest& t) { t.driver.MoveTo(t.Inside()); }, [](ButtonTest& t) { t.driver.Press(t.Inside()); },
                [](ButtonTest& t) { t.driver.MoveTo(t.Outside()); },
                [](ButtonTest& t) { t.driver.MoveTo(t.Inside(12, 8)); },
                [](ButtonTest& t) { t.driver.Release(t.Inside(12, 8)); }},
            {CVSButton::kEntered, CVSButton::kClicked}, CVSButton::kHot},
        {"a double click",
            {[](ButtonTest& t) { t.driver.MoveTo(t.Inside()); },
                [](ButtonTest& t) { t.driver.DoubleClick(t.Inside()); }},
            {CVSButton::kEntered, CVSButton::kClicked, CVSButton::kDoubleClicked, CVSButton::kClicked},
            CVSButton::kHot},
        {"hover and leave",
            {[](ButtonTest& t) { t.driver.MoveTo(t.Inside()); }, [](ButtonTest& t) { t.driver.Advance(5); },
                [](ButtonTest& t) { t.driver.MoveTo(t.Outside()); }},
            {CVSButton::kEntered, CVSButton::kLeft}, CVSButton::kNormal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make();
        // Cleared after creation, so the comparison covers the steps alone.
        host.codes.clear();
        for (const Step& step : c.steps) {
            step(*this);
            // Lets the effects of one step reach the host before the next input is made.
            driver.Pump();
        }
        EXPECT_EQ(host.codes, c.codes);
        EXPECT_EQ(button.ButtonState(), c.state);
        EXPECT_NE(::GetCapture(), button.m_hWnd) << "no capture is left behind";
        // The pointer leaves before the window goes, so the next case starts outside and gets a
        // kEntered of its own.
        driver.MoveTo(Outside());
        driver.Pump();
        button.DestroyWindow();
    }
}

TEST_F(ButtonTest, TheDropDownPartOpensTheMenuAndSendsNoClick)
{
    CVSPopupMenu menu(nullptr, 0, 0);
    menu.InsertSkinItem(0, 300, "First", nullptr, nullptr, nullptr, nullptr);
    button.SetDropDownMenu(&menu);
    // With a right edge of 16 in a window 80 wide, the drop-down part covers x 64 to 79. The click
    // at 70 lands in it, and the later one at 10 does not.
    button.SetEdges(4, 16);
    Make(80);
    driver.MoveTo(Inside(70, 8));
    driver.Click(Inside(70, 8));
    driver.Pump();
    EXPECT_EQ(host.menus, 1) << "the menu loop ran once";
    EXPECT_EQ(std::count(host.codes.begin(), host.codes.end(), CVSButton::kClicked), 0);
    EXPECT_TRUE(button.DropDownOpen()) << "the menu ended over the right part";
    // The left part still clicks.
    host.codes.clear();
    // The pointer stayed over the button, so this click adds no second kEntered and kClicked
    // stands alone in the list.
    driver.Click(Inside(10, 8));
    driver.Pump();
    EXPECT_EQ(host.menus, 1);
    EXPECT_EQ(host.codes, (std::vector<WORD> {CVSButton::kClicked}));
}

TEST_F(ButtonTest, TheFaceIsDrawnInThreePiecesOverTheDialog)
{
    // A 20-pixel face: left edge 3 red, middle green with a magenta hole, right edge 4 blue.
    CImageList pieced;
    pieced.Create(20, 16, ILC_COLOR32, 1, 0);
    {
        HDC screen = ::GetDC(nullptr);
        HDC dc = ::CreateCompatibleDC(screen);
        HBITMAP strip = ::CreateCompatibleBitmap(screen, 20, 16);
        HGDIOBJ old = ::SelectObject(dc, strip);
        FillSolidRectDC(dc, RECT {0, 0, 3, 16}, RGB(255, 0, 0));
        FillSolidRectDC(dc, RECT {3, 0, 16, 16}, RGB(0, 255, 0));
        // Painted over the green, so columns 8 and 9 become the hole; the order of the fills
        // matters.
        FillSolidRectDC(dc, RECT {8, 0, 10, 16}, RGB(255, 0, 255));
        FillSolidRectDC(dc, RECT {16, 0, 20, 16}, RGB(0, 0, 255));
        ::SelectObject(dc, old);
        ::DeleteDC(dc);
        ::ReleaseDC(nullptr, screen);
        CBitmap bitmap;
        // Attach hands the bitmap to the object, which deletes it at the end of the block. The
        // image list keeps its own copy of the pixels.
        bitmap.Attach(strip);
        pieced.Add(&bitmap, nullptr);
    }
    button.SetEdges(3, 4);
    ASSERT_TRUE(button.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT {20, 20, 100, 36}, &host, 7));
    button.SetImage(&pieced, 0, true);
    RECT r;
    button.GetWindowRect(&r);
    EXPECT_EQ(r.right - r.left, 20) << "the image flag sizes the window to the image";
    // A wider window stretches the middle only.
    button.MoveWindow(20, 20, 80, 16);
    // In a window 80 wide with edges 3 and 4, the middle's 13 source columns are spread over x 3
    // to 75. The hole, 5 columns into the middle, lands at about 31 to 42, so x 38 shows the
    // dialog. The blue edge begins at 80 - 4 = 76.
    struct {
        int x;
        COLORREF colour;
    } const samples[] = {{0, RGB(255, 0, 0)}, {2, RGB(255, 0, 0)}, {3, RGB(0, 255, 0)}, {20, RGB(0, 255, 0)},
        {38, kDialogBack}, {75, RGB(0, 255, 0)}, {76, RGB(0, 0, 255)}, {79, RGB(0, 0, 255)}};
    for (const auto& s : samples)
        EXPECT_EQ(Pixel(s.x, 8), s.colour) << "x " << s.x;
}

// The disabled face lies 4 after the base index. Base 0 of 5 images gives index 4, the grey one.
// Base 0 of 3 gives 4 and base 1 of 4 gives 5, both past the list, so the base face itself is
// drawn.
TEST_F(ButtonTest, TheFaceFollowsStateAndFallsBackToTheBaseIndex)
{
    struct {
        const char* name;
        int base, count;
        bool disabled;
        COLORREF expected;
    } const cases[] = {
        {"normal", 0, 5, false, RGB(200, 0, 0)},
        {"disabled", 0, 5, true, RGB(90, 90, 90)},
        {"disabled past the count draws the base face", 0, 3, true, RGB(200, 0, 0)},
        {"a base index whose offset goes past the count", 1, 4, true, RGB(0, 200, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CImageList list;
        std::vector<COLORREF> colours {
            RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200), RGB(200, 200, 0), RGB(90, 90, 90)};
        // Shortens the colours to the case's count, so the list really lacks the later faces.
        colours.resize(static_cast<std::size_t>(c.count));
        SolidList(list, 20, 16, colours);
        ASSERT_TRUE(button.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT {20, 20, 60, 36}, &host, 7));
        button.SetImage(&list, c.base, true);
        // The image flag has just shrunk the window to 20 pixels; this puts it back to 40.
        button.MoveWindow(20, 20, 40, 16);
        button.EnableWindow(!c.disabled);
        EXPECT_EQ(Pixel(5, 5), c.expected);
        button.DestroyWindow();
    }
}

TEST_F(ButtonTest, TheImageFlagWithoutAListDrawsTheCaption)
{
    ASSERT_TRUE(button.Create("MMMM", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT {20, 20, 100, 40}, &host, 7));
    button.SetImage(nullptr, 0, true);
    button.SetColors(RGB(255, 255, 255), 0, 0, 0, 0, kNoColor, false);
    button.ShowText(true, true);
    driver.Pump();
    ui::Image image;
    ASSERT_TRUE(ui::CaptureWindow(button.m_hWnd, &image));
    int text = 0, back = 0;
    // Counts nearly white pixels, so softened glyph edges still pass as text, but takes the
    // background by its exact colour. The window has 80 * 20 = 1600 pixels, so 800 is half of it.
    for (std::uint32_t p : image.pixels) {
        const COLORREF c = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
        text += GetRValue(c) > 200 && GetGValue(c) > 200;
        back += c == kDialogBack;
    }
    EXPECT_GT(text, 10) << "the caption is drawn";
    EXPECT_GT(back, 800) << "over the dialog's background";
}

TEST(ButtonCaption, ACaptionThatDoesNotFitIsShortenedAtAWordStart)
{
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    ::ReleaseDC(nullptr, screen);
    HFONT font = ::CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
    HGDIOBJ old = ::SelectObject(dc, font);
    // Limits are measured with the selected font instead of being written as numbers, so the cases
    // hold for the widths that font really has.
    auto width = [&](const char* s) {
        SIZE size {};
        ::GetTextExtentPoint32(dc, s, static_cast<int>(std::strlen(s)), &size);
        return static_cast<int>(size.cx);
    };
    // A text that fits exactly stays whole, and one pixel less moves it to the next shorter form:
    // "Hello World", "Hello W.", "H.". The last form is returned even for a width of 1. Outer
    // spaces are dropped before measuring, so a blank caption gives an empty string.
    struct {
        const char* caption;
        int width;
        const char* expected;
    } const cases[] = {
        {"Hello World", width("Hello World"), "Hello World"},
        {"  Hello World  ", width("Hello World"), "Hello World"},
        {"Hello World", width("Hello World") - 1, "Hello W."},
        {"Hello World", width("Hello W."), "Hello W."},
        {"Hello World", width("Hello W.") - 1, "H."},
        {"Hello World", 1, "H."},
        {"   ", 10, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CVSButton::FitCaption(dc, c.caption, c.width, CVSButton::kDefaultTextFormat), c.expected)
            << c.caption << " in " << c.width;
    ::SelectObject(dc, old);
    ::DeleteObject(font);
    ::DeleteDC(dc);
}

TEST(ButtonSetters, TextFormatZeroIsIgnoredAndFontSettersChangeOneValue)
{
    CVSButton button;
    EXPECT_EQ(button.SetTextFormat(0), 0u);
    // The setter returns the previous format. Getting the default back shows that the call with 0
    // changed nothing, although it returned 0.
    EXPECT_EQ(button.SetTextFormat(DT_LEFT | DT_SINGLELINE), CVSButton::kDefaultTextFormat);
    EXPECT_EQ(button.SetTextFormat(0), 0u);
    EXPECT_EQ(button.SetTextFormat(DT_CENTER), static_cast<UINT>(DT_LEFT | DT_SINGLELINE));
    button.SetFontSize(12, false);
    button.SetBold(true, false);
    // A size of 0 leaves the font as it is, so the height checked below still comes from 12.
    button.SetFontSize(0, false);
    LOGFONT lf {};
    ASSERT_NE(::GetObject(button.ButtonFont(), sizeof lf, &lf), 0);
    // 12 points at 96 dots per inch are 12 * 96 / 72 = 16 pixels; the minus sign marks a character
    // height.
    EXPECT_EQ(lf.lfHeight, -16);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_STREQ(lf.lfFaceName, "Tahoma");
}

TEST(StyledButton, StyleFourUsesTheSavedDisabledColourAndOthersPutItBack)
{
    CStyledButton button;
    // The fifth value is the disabled colour, so 5 is what must come back after style 4.
    button.SetColors(1, 2, 3, 4, 5, 6, false);
    button.SetStyle(4);
    EXPECT_EQ(button.TextColors().disabled, 0xC0C0C0u);
    button.SetStyle(7);
    EXPECT_EQ(button.TextColors().disabled, 5u);
}

}  // namespace
