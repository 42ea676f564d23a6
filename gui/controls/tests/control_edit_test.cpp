// The kit's text fields: the masked field's whole-text check, the digit field's typing rules
// through the driver, the colours by state, the context-menu switch and the frame.
#include <cstring>
#include <string>

#include "gui/controls/VSEdit.h"
#include "gui/controls/tests/control_host.h"
#include "gui/controls/tests/control_test_kit.h"
#include "gui/skin/SkinStore.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace kittest;

// The address expression of the packet rule editor's IPv6 fields.
const char* const kIpv6Mask
    = "^\\s*((([0-9A-Fa-f]{1,4}:){7}([0-9A-Fa-f]{1,4}|:))|(([0-9A-Fa-f]{1,4}:){6}(:[0-9A-Fa-f]{1,4}|((25[0-5]|2[0-4]"
      "\\d|1\\d\\d|[1-9]?\\d)(\\.(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)){3})|:))|(([0-9A-Fa-f]{1,4}:){5}(((:[0-9A-Fa-f]"
      "{1,4}){1,2})|:((25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(\\.(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)){3})|:))|(([0-9A-"
      "Fa-f]{1,4}:){4}(((:[0-9A-Fa-f]{1,4}){1,3})|((:[0-9A-Fa-f]{1,4})?:((25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(\\.(25["
      "0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)){3}))|:))|(([0-9A-Fa-f]{1,4}:){3}(((:[0-9A-Fa-f]{1,4}){1,4})|((:[0-9A-Fa-f]{1,"
      "4}){0,2}:((25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(\\.(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)){3}))|:))|(([0-9A-Fa-f]"
      "{1,4}:){2}(((:[0-9A-Fa-f]{1,4}){1,5})|((:[0-9A-Fa-f]{1,4}){0,3}:((25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(\\.(25[0-"
      "5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)){3}))|:))|(([0-9A-Fa-f]{1,4}:){1}(((:[0-9A-Fa-f]{1,4}){1,6})|((:[0-9A-Fa-f]{1,4}"
      "){0,4}:((25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(\\.(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)){3}))|:))|(:(((:[0-9A-Fa-"
      "f]{1,4}){1,7})|((:[0-9A-Fa-f]{1,4}){0,5}:((25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(\\.(25[0-5]|2[0-4]\\d|1\\d\\d|["
      "1-9]?\\d)){3}))|:)))(%.+)?\\s*$";

// No window is created here. Accepts takes the text as an argument, so the mask rules are checked
// apart from any control state; the window-text path has its own test further down.
TEST(MaskEditTest, WholeTextMatchesCaselessWithEmptyRules)
{
    struct {
        const char* mask;
        bool allowEmpty;
        const char* text;
        bool valid;
    } const cases[] = {
        {"[a-z]+", true, "", true},  // empty with allow-empty: whatever the mask
        {"[a-z]+", false, "", false},  // the mask refuses an empty text
        {"[a-z]*", false, "", true},  // the mask accepts an empty text
        {"", false, "", true},  // an empty mask accepts everything
        {"", false, "anything at all", true},
        {"abc", false, "abcdef", false},  // a prefix match is no match
        {"abc", false, "xabc", false},  // nor is a match inside the text
        {"abc|abcdef", false, "abcdef", true},  // the longer branch is found for a whole match
        {"abc", false, "ABC", true},  // case ignored
        {"ABC", false, "abc", true},
        {"[ä]x", false, "Äx", true},  // UTF: one character, case folded
        {kIpv6Mask, false, "fe80::1", true},
        {kIpv6Mask, false, "FE80::1%eth0", true},
        {kIpv6Mask, false, "2001:db8:85a3:0:0:8a2e:370:7334", true},
        {kIpv6Mask, false, "::ffff:192.168.1.1", true},
        {kIpv6Mask, false, "::", true},
        {kIpv6Mask, false, "  2001:DB8::1  ", true},
        {kIpv6Mask, false, "2001:db8::g", false},
        {kIpv6Mask, false, "1:2:3:4:5:6:7:8:9", false},
        {kIpv6Mask, false, "192.168.1.1", false},
        {kIpv6Mask, false, "::ffff:192.168.1.256", false},
        {kIpv6Mask, false, "12345::1", false},
        {kIpv6Mask, false, "fe80::1 trailing", false},
        {kIpv6Mask, true, "", true},
        {kIpv6Mask, false, "", false},
    };
    for (const auto& c : cases) {
        CMaskEdit edit;
        edit.SetMask(c.mask);
        edit.SetAllowEmpty(c.allowEmpty);
        // The IPv6 mask runs to many lines, so a failure prints just the first twenty characters
        // of it.
        EXPECT_EQ(edit.Accepts(c.text), c.valid)
            << "'" << c.text << "' allow-empty " << c.allowEmpty << " mask " << std::string(c.mask).substr(0, 20);
    }
}

// SetMask stores the pattern without judging it, and the error comes out of Accepts. That is why
// SetMask stands outside the try block: a throw from it would end the test as an uncaught
// exception.
TEST(MaskEditTest, AnInvalidMaskRaisesTheLibrarysMessageAndOffset)
{
    CMaskEdit edit;
    edit.SetAllowEmpty(false);
    // The group opened at index 2 is still open when the pattern ends after four characters, so
    // the reported offset is 4, the end of the pattern.
    edit.SetMask("ab(c");
    try {
        edit.Accepts("abc");
        // FAIL leaves the test body at once, so the later checks don't run if no error came.
        FAIL() << "no error raised";
    } catch (const CMaskError& e) {
        EXPECT_EQ(e.Offset(), 4u);
        // Just the stem is searched for, so both "parenthesis" and "parentheses" in the library's
        // wording pass.
        EXPECT_NE(std::string(e.what()).find("parenthes"), std::string::npos) << e.what();
    }
    // A failed compile must not be remembered as a usable mask: the second call has to throw like
    // the first.
    EXPECT_THROW(edit.Accepts("x"), CMaskError) << "the error comes again at the next check";
    edit.SetAllowEmpty(true);
    EXPECT_TRUE(edit.Accepts("")) << "an empty text with allow-empty set never reaches the mask";
}

// Each test gets a fresh popup frame whose messages run through a DialogHost, and the edits are
// created as children of that host. An edit is local to its test and is destroyed there, before
// TearDown takes the frame away.
class EditTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"}); }
    void SetUp() override
    {
        // The skin colours live outside the fixture, and the frame test sets slot 85. Without this
        // reset the colour would leak into whichever test runs next.
        ResetSkinStore();
        frame = Frame(100, 100, 300, 200, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
        ASSERT_TRUE(host.SubclassWindow(frame));
    }
    void TearDown() override
    {
        // The host lets go of the window first, so the frame is destroyed through its raw handle
        // with no wrapper still attached to it.
        host.UnsubclassWindow();
        ::DestroyWindow(frame);
        // Messages left over from the destruction are worked off here and don't reach the next
        // test.
        driver.Pump();
    }
    // A template, so that Create is called on the concrete edit class. The ASSERT inside returns
    // from this helper alone; the calling test goes on even when the creation failed. The default
    // box is 140 by 24 pixels.
    template <class Edit>
    void Make(Edit& e, const char* text, DWORD style = 0, RECT r = RECT {10, 10, 150, 34})
    {
        // Without ES_AUTOHSCROLL a single-line edit refuses characters that no longer fit its
        // width, which would get in the way of the twenty-digit check.
        ASSERT_TRUE(e.Create(text, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | style, r, &host, 5));
        driver.Pump();
    }
    std::string Text(CWnd& w)
    {
        // Text beyond 255 characters would be cut; the texts used here are far shorter.
        char buffer[256] = {};
        ::GetWindowText(w.m_hWnd, buffer, sizeof buffer);
        return buffer;
    }
    ui::Image Shot(CWnd& w)
    {
        // RDW_FRAME matters for the frame test: the border is non-client area, which a plain
        // invalidation would not repaint.
        w.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
        driver.Pump();
        ui::Image image;
        // EXPECT and not ASSERT, because a function that returns a value can't use the ASSERT
        // macros.
        EXPECT_TRUE(ui::CaptureWindow(w.m_hWnd, &image));
        return image;
    }
    // The image keeps red in bits 16 to 23, while a COLORREF keeps it in the lowest byte. The
    // pixel 0xFAFAD2 gives 250, 250 and 210 and becomes the COLORREF 0xD2FAFA.
    static COLORREF At(const ui::Image& i, int x, int y)
    {
        const std::uint32_t p = i.At(x, y);
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // Takes virtual key codes, not characters. For digits and capital letters the two have the
    // same value, so '1' or 'A' can be written directly.
    void Type(const std::vector<UINT>& keys)
    {
        for (UINT vk : keys)
            driver.Key(vk);
    }

    // Members are built before SetUp runs, so the driver is in place when the frame is created.
    ui::testing::Driver driver;
    HWND frame = nullptr;
    DialogHost host;
};

// IsValid reads the text from the window at the time of the call, so each SetWindowText or
// SetAllowEmpty shows in the next answer without any further step.
TEST_F(EditTest, TheMaskedFieldChecksItsWindowText)
{
    CMaskEdit edit;
    Make(edit, "fe80::1");
    edit.SetMask(kIpv6Mask);
    edit.SetAllowEmpty(false);
    EXPECT_TRUE(edit.IsValid());
    edit.SetWindowText("fe80::1 x");
    EXPECT_FALSE(edit.IsValid());
    edit.SetWindowText("");
    EXPECT_FALSE(edit.IsValid());
    edit.SetAllowEmpty(true);
    EXPECT_TRUE(edit.IsValid());
    // The IPv6 mask has already been used for matching at this point, so a compiled form kept
    // across SetMask would refuse "123".
    edit.SetMask("[0-9]+");
    edit.SetWindowText("123");
    EXPECT_TRUE(edit.IsValid()) << "a new mask is compiled anew";
    // As a pattern a lone parenthesis would raise CMaskError; as text it is simply no match for
    // the digits mask.
    edit.SetWindowText("(");
    EXPECT_FALSE(edit.IsValid()) << "typed text is matched, never compiled";
    edit.DestroyWindow();
}

TEST_F(EditTest, TheDigitFieldTakesTypedDigitsUpToItsLimit)
{
    CDigitEdit edit;
    Make(edit, "");
    // The driver's keys go to the window with the focus.
    edit.SetFocus();
    driver.Pump();
    EXPECT_EQ(edit.DigitLimit(), 8) << "the default limit";
    Type({'1', 'A', '2', VK_SPACE});
    // With Shift held the digit keys yield characters that are no digits. A filter that looked at
    // key codes would let them in, so this pins the check to the character.
    driver.KeyDown(VK_SHIFT);
    Type({'8', '1', '3'});  // '*', '!' and '#'
    driver.KeyUp(VK_SHIFT);
    // Sent as WM_CHAR directly, which makes the signs independent of the keyboard layout; the last
    // argument is the repeat count of one.
    for (char sign : {'-', '+', '.', ','})
        edit.SendMessage(WM_CHAR, static_cast<WPARAM>(sign), 1);
    Type({'3'});
    EXPECT_EQ(Text(edit), "123") << "letters, signs and spaces never enter";
    // Three digits are in the field already, so 4 to 8 fill it to eight and the 9 finds it full.
    Type({'4', '5', '6', '7', '8', '9'});
    EXPECT_EQ(Text(edit), "12345678") << "the ninth digit is refused";
    // Replacing the whole selection would leave a single digit, well inside the limit. The digit
    // is refused all the same: what counts is the length before the key, not the length it would
    // lead to.
    edit.SetSel(0, -1);
    Type({'9'});
    EXPECT_EQ(Text(edit), "12345678") << "even over a selection";
    // The refused digit left the selection in place, and backspace passes the filter although it
    // is no digit.
    Type({VK_BACK});
    EXPECT_EQ(Text(edit), "") << "backspace removes the selection";
    Type({'1', '2', VK_BACK, '3'});
    EXPECT_EQ(Text(edit), "13");

    edit.SetDigitLimit(0);
    edit.SetWindowText("");
    for (int i = 0; i < 20; ++i)
        Type({static_cast<UINT>('0' + i % 10)});
    EXPECT_EQ(Text(edit), "01234567890123456789") << "limit 0 takes any number";

    // The limit is back on before the paste. The pasted text has nine digits among its fourteen
    // characters, so it shows that neither the digit filter nor the limit applies to a paste.
    edit.SetDigitLimit(8);
    edit.SetWindowText("");
    ASSERT_TRUE(::OpenClipboard(host.m_hWnd));
    ::EmptyClipboard();
    const char pasted[] = "12ab -34 56789";
    // The clipboard wants movable memory for the handle, and CF_TEXT needs the terminator that
    // sizeof includes. After SetClipboardData the system owns the block, so the test must not free
    // it.
    HGLOBAL data = ::GlobalAlloc(GMEM_MOVEABLE, sizeof pasted);
    std::memcpy(::GlobalLock(data), pasted, sizeof pasted);
    ::GlobalUnlock(data);
    ::SetClipboardData(CF_TEXT, data);
    ::CloseClipboard();
    edit.SendMessage(WM_PASTE);
    driver.Pump();
    EXPECT_EQ(Text(edit), pasted) << "pasted text is not filtered";
    edit.DestroyWindow();
}

TEST_F(EditTest, DisabledAndReadOnlyFieldsShowTheDisabledColours)
{
    const COLORREF back = RGB(250, 250, 210), disabledBack = RGB(90, 90, 100);
    struct {
        const char* name;
        DWORD style;
        bool disable;
        COLORREF expected;
    } const cases[] = {
        {"enabled", 0, false, back},
        {"read-only", ES_READONLY, false, disabledBack},
        {"disabled", 0, true, disabledBack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVSEdit edit;
        // The field stays empty so that the pixel in the middle is background and never part of a
        // letter.
        Make(edit, "", c.style);
        edit.SetBackColor(back);
        edit.SetTextColor(RGB(0, 0, 0));
        edit.SetDisabledBackColor(disabledBack);
        edit.SetDisabledTextColor(RGB(200, 200, 200));
        if (c.disable)
            edit.EnableWindow(FALSE);
        const ui::Image shot = Shot(edit);
        EXPECT_EQ(At(shot, shot.width / 2, shot.height / 2), c.expected);
        edit.DestroyWindow();
    }
}

// Ends the menu a right click opens and counts it.
class MenuCountingEdit : public CVSEdit {
public:
    // Counts idle notices rather than menus: one open menu may go idle more than once, so callers
    // should test for more than zero.
    int menus = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // A popup menu runs its own message loop and sends WM_ENTERIDLE to its owner when it has
        // nothing to do. Ending the menu here lets the loop return; otherwise it would wait for
        // input that the test never gives.
        if (message == WM_ENTERIDLE && wParam == MSGF_MENU) {
            ++menus;
            ::EndMenu();
            return 0;
        }
        return CVSEdit::WindowProc(message, wParam, lParam);
    }
};

TEST_F(EditTest, TheContextMenuShowsOnlyWhenTheSkinAllowsIt)
{
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "context_menu set" : "context_menu unset");
        MenuCountingEdit edit;
        Make(edit, "some text");
        edit.EnableContextMenu(allowed);
        RECT r;
        edit.GetWindowRect(&r);
        // The driver works in screen coordinates. The offset of 20 and 10 lies well inside the 140
        // by 24 field.
        const POINT p {r.left + 20, r.top + 10};
        driver.Press(p, WM_RBUTTONDOWN);
        driver.Release(p, WM_RBUTTONUP);
        driver.Pump();
        EXPECT_EQ(edit.menus > 0, allowed);
        edit.DestroyWindow();
    }
}

TEST_F(EditTest, TheFrameIsTwoSunkenPixelsOrOnePixelOfTheSkinsColour)
{
    const COLORREF back = RGB(240, 240, 240), frameColour = RGB(200, 30, 40);
    // The unset case has to come first. The store is reset in SetUp alone, so slot 85 stays set
    // once the second pass has written it.
    for (bool skinFrame : {false, true}) {
        SCOPED_TRACE(skinFrame ? "slot 85 set" : "slot 85 unset");
        if (skinFrame)
            SetSkinSysColor(85, frameColour);
        CVSEdit edit;
        // The width is asked before Create, so the slot must be set before this point and the
        // answer doesn't depend on a window.
        EXPECT_EQ(edit.BorderWidth(), skinFrame ? 1 : 2);
        Make(edit, "");
        edit.SetBackColor(back);
        const ui::Image shot = Shot(edit);
        if (skinFrame) {
            EXPECT_EQ(At(shot, 0, 0), frameColour);
            EXPECT_EQ(At(shot, shot.width - 1, shot.height - 1), frameColour);
            EXPECT_EQ(At(shot, 1, 1), back) << "one pixel only";
        } else {
            EXPECT_EQ(At(shot, 0, 0), ::GetSysColor(COLOR_BTNSHADOW));
            EXPECT_EQ(At(shot, 1, 1), ::GetSysColor(COLOR_3DDKSHADOW));
            // A sunken edge is dark at the top left and light at the bottom right.
            EXPECT_EQ(At(shot, shot.width - 1, shot.height - 1), ::GetSysColor(COLOR_BTNHIGHLIGHT));
            EXPECT_EQ(At(shot, 2, 2), back) << "two pixels";
        }
        edit.DestroyWindow();
    }
}

}  // namespace
