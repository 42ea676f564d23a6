// The skinned label and link button: their own text behind WM_SETTEXT and WM_GETTEXT, the
// alignment and colours they paint with, the clipped-text answer and the link's message on
// every release.
#include <cstring>
#include <string>

#include "gui/controls/VSLabel.h"
#include "gui/controls/tests/control_host.h"
#include "gui/controls/tests/control_test_kit.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace kittest;

// Label and link are members, not locals, so TearDown can still destroy them when an ASSERT ends a
// test early.
class LabelTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"}); }
    void SetUp() override
    {
        frame = Frame(100, 100, 300, 200, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
        ASSERT_TRUE(host.SubclassWindow(frame));
    }
    void TearDown() override
    {
        // Several tests destroy their label themselves, which clears m_hWnd; the check keeps it
        // from being destroyed twice.
        if (label.m_hWnd)
            label.DestroyWindow();
        if (link.m_hWnd)
            link.DestroyWindow();
        host.UnsubclassWindow();
        ::DestroyWindow(frame);
        driver.Pump();
    }
    // The default id 7 is the one whose WM_COMMAND codes DialogHost records.
    void Make(CVSLabel& l, const char* text, DWORD style, RECT r, UINT id = 7)
    {
        ASSERT_TRUE(l.Create(text, WS_CHILD | WS_VISIBLE | style, r, &host, id));
        driver.Pump();
    }
    // This only works off pending paints and forces none. A test that changes the look of a label
    // must see to its invalidation before it calls this.
    ui::Image Shot(CWnd& w)
    {
        driver.Pump();
        ui::Image image;
        EXPECT_TRUE(ui::CaptureWindow(w.m_hWnd, &image));
        return image;
    }
    // Swaps the channel order: the image has red in bits 16 to 23, a COLORREF in the lowest byte,
    // so the pixel 0xFF0000 comes out as RGB(255, 0, 0), which is 0x0000FF.
    static COLORREF At(const ui::Image& i, int x, int y)
    {
        const std::uint32_t p = i.At(x, y);
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // The box of the pixels that differ from `back`.
    static RECT Ink(const ui::Image& i, COLORREF back)
    {
        // The box starts inside out, so the first differing pixel sets all four sides. The edges
        // are inclusive, and a right edge of -1 means that nothing differs from the background.
        RECT r {i.width, i.height, -1, -1};
        for (int y = 0; y < i.height; ++y)
            for (int x = 0; x < i.width; ++x)
                if (At(i, x, y) != back) {
                    r.left = std::min<LONG>(r.left, x), r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x), r.bottom = std::max<LONG>(r.bottom, y);
                }
        return r;
    }

    ui::testing::Driver driver;
    HWND frame = nullptr;
    DialogHost host;
    CVSLabel label;
    CVSLinkButton link;
};

// The messages are sent straight to the window, as foreign code would do it, and must agree with
// GetText.
TEST_F(LabelTest, TheTextIsTheLabelsOwnAndCopiedOnlyWithItsTerminator)
{
    Make(label, "start", 0, RECT {10, 10, 110, 30});
    EXPECT_EQ(label.GetText(), "start") << "the creation text is taken";
    EXPECT_EQ(::SendMessage(label.m_hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Hello")), TRUE);
    EXPECT_EQ(label.GetText(), "Hello");
    EXPECT_EQ(::SendMessage(label.m_hWnd, WM_GETTEXTLENGTH, 0, 0), 5);
    // "Hello" needs six bytes with its terminator. A buffer of five gets nothing and the answer 0,
    // unlike a plain window, which would copy a shortened text.
    struct {
        WPARAM size;
        LRESULT answer;
        const char* copied;
    } const cases[] = {{6, 5, "Hello"}, {5, 0, "#####"}, {64, 5, "Hello"}, {0, 0, "#####"}};
    for (const auto& c : cases) {
        char buffer[64];
        // The filler makes untouched bytes visible: a '#' that survives was never written.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(::SendMessage(label.m_hWnd, WM_GETTEXT, c.size, reinterpret_cast<LPARAM>(buffer)), c.answer)
            << "buffer of " << c.size;
        // Built with a fixed length, since a buffer that was left alone has no terminator to stop
        // at.
        EXPECT_EQ(std::string(buffer, 5), c.copied) << "buffer of " << c.size;
        if (c.answer)
            EXPECT_EQ(buffer[5], '\0');
        else
            EXPECT_EQ(buffer[5], '#') << "nothing is written";
    }
}

TEST_F(LabelTest, RightAndCentreTogetherDrawRightAlignedWithoutWrapping)
{
    const char* text = "alpha beta gamma delta";
    // The static alignment styles are values rather than flags: SS_CENTER is 1, SS_RIGHT is 2, and
    // together they give 3, a value of its own. The label is expected to treat that as
    // right-aligned text on one line.
    struct {
        const char* name;
        DWORD style;
        bool wraps, right;
    } const cases[] = {
        {"plain wraps at the left", 0, true, false},
        {"SS_RIGHT | SS_CENTER", SS_RIGHT | SS_CENTER, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // At 80 by 60 pixels the box is too narrow for the whole text but has room for several
        // lines.
        Make(label, text, c.style, RECT {10, 10, 90, 70});
        label.SetBackColor(RGB(255, 255, 255), true);
        label.SetTextColor(RGB(0, 0, 0), true);
        const RECT ink = Ink(Shot(label), RGB(255, 255, 255));
        ASSERT_GE(ink.right, 0) << "some text is drawn";
        // Ink below row 20 means a second line was reached. In an 80 pixel wide box, ink at column
        // 76 or beyond means the text touches the right edge.
        EXPECT_EQ(ink.bottom > 20, c.wraps) << "ink rows " << ink.top << "-" << ink.bottom;
        EXPECT_EQ(ink.right >= 76, c.right) << "ink right " << ink.right;
        // Destroyed in each pass so that the same object can be created again with the next style.
        label.DestroyWindow();
    }
}

TEST_F(LabelTest, ADisabledLabelPaintsInItsDisabledColours)
{
    Make(label, "MMMM", 0, RECT {10, 10, 90, 30});
    // The three colours are far apart, so the pixel counts below can't mistake the background for
    // either text colour.
    label.SetBackColor(RGB(250, 250, 200), false);
    label.SetTextColor(RGB(255, 0, 0), false);
    label.SetDisabledTextColor(RGB(0, 160, 0), false);
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        label.EnableWindow(enabled);
        ::InvalidateRect(label.m_hWnd, nullptr, TRUE);
        const ui::Image shot = Shot(label);
        // The bottom right corner of the 80 by 20 label, away from the text that starts at the
        // left.
        EXPECT_EQ(At(shot, 79, 19), RGB(250, 250, 200)) << "the background";
        // Glyph edges may be blended with the background, so pixels are counted by range instead
        // of by exact colour. The background has both red and green at 250 and falls in neither
        // range.
        int red = 0, green = 0;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                const COLORREF c = At(shot, x, y);
                red += GetRValue(c) > 200 && GetGValue(c) < 60;
                green += GetGValue(c) > 120 && GetRValue(c) < 60;
            }
        EXPECT_EQ(red > 5, enabled);
        EXPECT_EQ(green > 5, !enabled);
    }
}

TEST_F(LabelTest, AnIconTakesThePlaceOfTheTextAndTheColourHelpersReachTheLabel)
{
    Make(label, "MMMM", 0, RECT {10, 10, 90, 42});
    label.SetBackColor(RGB(255, 255, 255), false);
    // Both helpers take the label by pointer; the getters after them prove that the values
    // arrived.
    SetControlColor(&label, RGB(255, 0, 0), 3);
    EXPECT_EQ(label.TextColor(), RGB(255, 0, 0));
    EXPECT_EQ(label.ColorMode(), 3);
    // A stock icon is shared by the system and must not be destroyed by the test.
    HICON icon = ::LoadIcon(nullptr, IDI_APPLICATION);
    ASSERT_NE(icon, nullptr);
    // Despite its name this call hands over an icon, which Icon() returns afterwards.
    SkinControlSetColorRedraw(&label, icon);
    EXPECT_EQ(label.Icon(), icon);
    // The text colour is pure red, so an exact match is enough to find any text still being drawn.
    int red = 0;
    const ui::Image shot = Shot(label);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            red += At(shot, x, y) == RGB(255, 0, 0);
    EXPECT_EQ(red, 0) << "no text beside the icon";
    EXPECT_NE(Ink(shot, RGB(255, 255, 255)).right, -1) << "the icon is drawn";
    label.DestroyWindow();
}

// The answer is 1 when the wrapped text needs more height than the label has. The hidden case
// repeats the text and size of the clipped one, so visibility alone turns its answer into 0.
TEST_F(LabelTest, TheClippedQueryMeasuresTheText)
{
    struct {
        const char* name;
        const char* text;
        int width, height;
        bool visible;
        LRESULT answer;
    } const cases[] = {
        {"fits", "Hi", 100, 20, true, 0},
        {"too tall when wrapped", "many words that need several lines", 60, 14, true, 1},
        {"empty", "", 2, 2, true, 0},
        {"hidden", "many words that need several lines", 60, 14, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make(label, c.text, 0, RECT {10, 10, 10 + c.width, 10 + c.height});
        label.ShowWindow(c.visible ? SW_SHOW : SW_HIDE);
        EXPECT_EQ(::SendMessage(label.m_hWnd, 0x5DC, 0, 0), c.answer);
        label.DestroyWindow();
    }
}

TEST_F(LabelTest, TheLinkSendsItsMessageOnEveryReleaseHotOrNot)
{
    Make(link, "Open the log", 0, RECT {10, 10, 110, 30}, 33);
    // The style was passed as 0, so the link adds SS_NOTIFY itself. A static control without it
    // lets the mouse fall through to its parent and would see neither moves nor clicks.
    EXPECT_TRUE(link.GetStyle() & SS_NOTIFY);
    link.SetHoverColor(RGB(0, 0, 255));
    link.SetTextColor(RGB(10, 10, 10), false);
    // A release that comes without any move first: the link is not hot.
    ::SendMessage(link.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_FALSE(link.Hot());
    // A point inside the 100 by 20 link, in its own client coordinates.
    POINT p {20, 10};
    ::ClientToScreen(link.m_hWnd, &p);
    driver.MoveTo(p);
    driver.Pump();
    EXPECT_TRUE(link.Hot());
    EXPECT_EQ(link.GetTextColor(), RGB(0, 0, 255)) << "the hover colour while hot";
    EXPECT_NE(link.GetFont(), nullptr);
    driver.Click(p);
    driver.Click(p);
    driver.Pump();
    int clicks = 0;
    for (const auto& m : host.messages)
        if (m[0] == WM_VS_LINKCLICKED) {
            ++clicks;
            // The message carries the control id, 33 here, in wParam and nothing in lParam.
            EXPECT_EQ(m[1], 33);
            EXPECT_EQ(m[2], 0);
        }
    // One release sent by hand while not hot, plus two clicks from the driver.
    EXPECT_EQ(clicks, 3);
    // Still inside the frame but well outside the link, so the pointer leaves the link and the
    // normal colour must return.
    POINT away {250, 150};
    ::ClientToScreen(frame, &away);
    driver.MoveTo(away);
    driver.Pump();
    EXPECT_FALSE(link.Hot());
    EXPECT_EQ(link.GetTextColor(), RGB(10, 10, 10));
}

}  // namespace
