// The skinned check box and radio button through the driver, and the keyboard shortcut hook
// that gives skinned windows their Alt+letter keys.
#include <string>
#include <vector>

#include "gui/controls/VSCheckBox.h"
#include "gui/controls/VSShortcuts.h"
#include "gui/controls/tests/control_host.h"
#include "gui/controls/tests/control_test_kit.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace kittest;
using Message = std::array<LPARAM, 3>;

// Puts the controls under a host window that records incoming messages, and shares a list of
// 13-pixel box images among the tests. Controls are locals of the tests, which destroy them before
// the host goes.
class CheckTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"}); }
    void SetUp() override
    {
        frame = Frame(100, 100, 300, 240, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
        ASSERT_TRUE(host.SubclassWindow(frame));
        ::SetActiveWindow(frame);
        // unchecked, checked, then pressed, hot and disabled pairs; all 13 x 13.
        SolidList(boxes, 13, 13,
            {RGB(200, 0, 0), RGB(0, 200, 0), RGB(100, 0, 0), RGB(0, 100, 0), RGB(250, 0, 0), RGB(0, 250, 0),
                RGB(60, 60, 60), RGB(90, 90, 90), RGB(0, 0, 200), RGB(0, 0, 100), RGB(0, 0, 250), RGB(50, 50, 50)});
    }
    void TearDown() override
    {
        // Runs for the tests that installed no hook as well, so none is left behind when a test
        // stops early at a failed assertion.
        RemoveKeyboardHook();
        host.UnsubclassWindow();
        ::DestroyWindow(frame);
        driver.Pump();
    }
    // Six pixels from the left edge lies over the 13-pixel box image; the height is the middle of
    // the control.
    POINT Centre(CWnd& w)
    {
        RECT r;
        w.GetWindowRect(&r);
        return POINT {r.left + 6, (r.top + r.bottom) / 2};
    }
    // Picks the recorded entries of one message and keeps their order. An entry holds the message
    // number, wParam and lParam.
    std::vector<Message> Of(UINT message)
    {
        std::vector<Message> out;
        for (const Message& m : host.messages)
            if (static_cast<UINT>(m[0]) == message)
                out.push_back(m);
        return out;
    }

    ui::testing::Driver driver;
    HWND frame = nullptr;
    DialogHost host;
    CImageList boxes;
};

TEST_F(CheckTest, AThreeStateBoxCyclesAndPostsEachState)
{
    // Four clicks go past the end of both cycles, so the return to the first state is covered too:
    // 1, 2, 0, 1 and 1, 0, 1, 0.
    struct {
        const char* name;
        DWORD style;
        std::vector<int> states;
    } const cases[] = {
        {"three-state", BS_AUTO3STATE, {1, 2, 0, 1}},
        {"two-state", BS_AUTOCHECKBOX, {1, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.messages.clear();
        CVSCheckBox box;
        ASSERT_TRUE(box.Create("Box", WS_CHILD | WS_VISIBLE | c.style, RECT {10, 10, 110, 30}, &host, 21));
        // The window ends up owner-drawn whichever type was asked for, so the control has to
        // remember the requested type and step through the states itself.
        EXPECT_EQ(box.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
        box.SetImageList(&boxes);
        for (int i = 0; i < 4; ++i)
            driver.Click(Centre(box));
        // The messages are posted, so they reach the host during this pump and not during the
        // clicks.
        driver.Pump();
        const auto changes = Of(WM_VS_CHECKCHANGED), notes = Of(WM_VS_CONTROLNOTIFY);
        ASSERT_EQ(changes.size(), 4u);
        ASSERT_EQ(notes.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            // The id sits in the low word and the state in the high word. The second three-state
            // click gives 2 * 65536 + 21 = 131093. The other message carries the id and the state
            // as two separate parameters.
            EXPECT_EQ(changes[i][1], MAKEWPARAM(21, c.states[i])) << "click " << i;
            EXPECT_EQ(changes[i][2], reinterpret_cast<LPARAM>(box.m_hWnd));
            EXPECT_EQ(notes[i][1], 21);
            EXPECT_EQ(notes[i][2], c.states[i]);
        }
        EXPECT_EQ(box.GetCheck(), c.states[3]);
        EXPECT_EQ(::SendMessage(box.m_hWnd, BM_GETCHECK, 0, 0), c.states[3]);
        box.DestroyWindow();
    }
}

TEST_F(CheckTest, ARadioClickClearsItsGroupAndLeavesTheNext)
{
    CVSRadioButton radios[5];
    // WS_GROUP marks the first button of a group, so 0 to 2 form one group and 3 and 4 the next.
    const DWORD group[] = {WS_GROUP, 0, 0, WS_GROUP, 0};
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(
            radios[i].Create(("R" + std::to_string(i)).c_str(), WS_CHILD | WS_VISIBLE | BS_RADIOBUTTON | group[i],
                RECT {10, 10 + 22 * i, 110, 30 + 22 * i}, &host, static_cast<UINT>(30 + i)));
        radios[i].SetImageList(&boxes);
        // Setting the check from code leaves the neighbours alone, so all five start checked. The
        // click then has to clear 0 and 2 but not 3 and 4.
        radios[i].SetCheck(1);
    }
    EXPECT_EQ(::SendMessage(radios[0].m_hWnd, WM_GETDLGCODE, 0, 0), DLGC_RADIOBUTTON);
    driver.Click(Centre(radios[1]));
    driver.Pump();
    std::vector<int> checks;
    for (auto& r : radios)
        checks.push_back(r.GetCheck());
    EXPECT_EQ(checks, (std::vector<int> {0, 1, 0, 1, 1}));
    const auto changes = Of(WM_VS_RADIOCHANGED);
    // One message in total: neither SetCheck nor the clearing of the neighbours reports to the
    // host.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0][1], MAKEWPARAM(31, 1));
    ASSERT_EQ(Of(WM_VS_CONTROLNOTIFY).size(), 1u);
    EXPECT_EQ(Of(WM_VS_CONTROLNOTIFY)[0][2], 1);
    for (auto& r : radios)
        r.DestroyWindow();
}

TEST_F(CheckTest, TheCaptionKeepsDoubledMarkersAndUnderlinesTheLetter)
{
    CVSCheckBox box;
    ASSERT_TRUE(
        box.Create("&Save && exit", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, RECT {10, 10, 160, 30}, &host, 21));
    char text[64] = {};
    ::GetWindowText(box.m_hWnd, text, sizeof text);
    EXPECT_STREQ(text, "Save && exit") << "the single marker goes, the doubled one stays";
    EXPECT_EQ(box.Caption(), "&Save && exit");
    // The drawn caption: the letter underlined, one ampersand shown. Compare with the same text
    // drawn by the layer with its prefix handling.
    box.SetBackColor(RGB(255, 255, 255), false);
    box.SetTextColor(RGB(0, 0, 0), false);
    ::InvalidateRect(box.m_hWnd, nullptr, TRUE);
    driver.Pump();
    ui::Image shot;
    ASSERT_TRUE(ui::CaptureWindow(box.m_hWnd, &shot));
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 150, 20);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    FillSolidRectDC(dc, RECT {0, 0, 150, 20}, RGB(255, 255, 255));
    // The reference uses the control's own font, as other glyphs would spoil the pixel comparison.
    HGDIOBJ oldFont = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessage(box.m_hWnd, WM_GETFONT, 0, 0)));
    RECT measure {0, 0, 150, 20};
    ::DrawText(dc, "&Save && exit", -1, &measure, DT_LEFT | DT_WORDBREAK | DT_CALCRECT);
    // DT_CALCRECT measures without drawing. The text is then centred by hand, since a wrapped text
    // gets no vertical centring from DrawText; a height of 13 would give a top of 3.
    const int top = (20 - (measure.bottom - measure.top)) / 2;
    RECT where {5, top, 150, 20};
    ::SetBkMode(dc, TRANSPARENT);
    ::DrawText(dc, "&Save && exit", -1, &where, DT_LEFT | DT_WORDBREAK);
    // How many of the ink pixels of the reference drawing the control's picture shares.
    auto compare = [&](int* ink) {
        int same = 0;
        *ink = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 140; ++x) {
                const COLORREF expected = ::GetPixel(dc, x, y);
                const std::uint32_t p = shot.At(x, y);
                const COLORREF got = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
                if (expected != RGB(255, 255, 255)) {
                    ++*ink;
                    // Compares at ink positions of the reference alone; extra pixels in the
                    // control's picture are not counted.
                    same += got == expected;
                }
            }
        return same;
    };
    int ink = 0;
    const int same = compare(&ink);
    // The same text without prefix handling: both ampersands, no underline.
    FillSolidRectDC(dc, RECT {0, 0, 150, 20}, RGB(255, 255, 255));
    ::DrawText(dc, "&Save && exit", -1, &where, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
    int plainInk = 0;
    const int plainSame = compare(&plainInk);
    ::SelectObject(dc, oldFont);
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    // Guards the next check, which an empty reference would pass with 0 against 0.
    EXPECT_GT(ink, 30);
    // Percentages without division: with 200 ink pixels at least 194 must agree here, and fewer
    // than 160 in the next check.
    EXPECT_GE(same * 100, ink * 97) << "drawn as the layer draws the marked text";
    EXPECT_LT(plainSame * 100, plainInk * 80) << "not as the unmarked text";
    box.DestroyWindow();
}

TEST_F(CheckTest, ATwoImageListGreysTheDisabledBoxAndAnEmptyCaptionIsNeverClipped)
{
    CImageList two;
    // The list has no disabled pair, so the control has to make the grey look from the unchecked
    // image.
    SolidList(two, 13, 13, {RGB(220, 0, 0), RGB(0, 220, 0)});
    CVSCheckBox box;
    ASSERT_TRUE(box.Create("", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, RECT {10, 10, 40, 23}, &host, 21));
    box.SetImageList(&two);
    box.SetBackColor(RGB(255, 255, 255), false);
    auto redPixels = [&] {
        ::InvalidateRect(box.m_hWnd, nullptr, TRUE);
        driver.Pump();
        ui::Image shot;
        EXPECT_TRUE(ui::CaptureWindow(box.m_hWnd, &shot));
        int red = 0, grey = 0;
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 13; ++x) {
                const std::uint32_t p = shot.At(x, y);
                const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                red += r > 200 && g < 40;
                // Equal channels count as grey; the limit of 250 keeps the white background out.
                grey += r == g && g == b && r < 250;
            }
        return std::pair {red, grey};
    };
    // 13 * 13 = 169, so the image fills the whole area that was counted.
    EXPECT_EQ(redPixels().first, 169) << "enabled: the unchecked image";
    box.EnableWindow(FALSE);
    const auto [red, grey] = redPixels();
    EXPECT_EQ(red, 0) << "disabled: greyed";
    EXPECT_GT(grey, 0);
    EXPECT_EQ(::SendMessage(box.m_hWnd, 0x5DC, 0, 0), 0) << "an empty caption is not clipped";
    ::SetWindowText(box.m_hWnd, "a caption much too long for thirty pixels");
    // The window is 30 pixels wide, so this caption cannot fit and the same message now answers 1.
    EXPECT_EQ(::SendMessage(box.m_hWnd, 0x5DC, 0, 0), 1);
    box.DestroyWindow();
}

TEST_F(CheckTest, ShortcutsFollowTheTextAndActOnlyOnUsableWindows)
{
    // Alt keys reach the shortcut records through this hook, so it is in place before the first
    // key is sent.
    ASSERT_NE(InstallKeyboardHook(), nullptr);
    CVSCheckBox box;
    ASSERT_TRUE(box.Create("&Save", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, RECT {10, 10, 110, 30}, &host, 21));
    driver.AltKey('S');
    EXPECT_EQ(box.GetCheck(), 1) << "Alt+S flips the box";
    ASSERT_EQ(Of(WM_VS_CHECKCHANGED).size(), 1u);
    // A shortcut sends 0 where a click sends id and state; the new state is still found in the
    // other message.
    EXPECT_EQ(Of(WM_VS_CHECKCHANGED)[0][1], 0);
    ASSERT_EQ(Of(WM_VS_CONTROLNOTIFY).size(), 1u);
    EXPECT_EQ(Of(WM_VS_CONTROLNOTIFY)[0][2], 1);

    ::SetWindowText(box.m_hWnd, "&Print");
    driver.AltKey('S');
    EXPECT_EQ(box.GetCheck(), 1) << "Alt+S no longer acts";
    driver.AltKey('P');
    // The box goes back from 1 to 0, which shows that the new letter acted and the old one did
    // not.
    EXPECT_EQ(box.GetCheck(), 0) << "Alt+P does";

    ::SetWindowText(box.m_hWnd, "Fish && Chips");
    int records = 0;
    // Counts this window's records alone, since the table is shared by the registered windows.
    for (const ShortcutRecord& r : Shortcuts())
        records += r.window == box.m_hWnd;
    EXPECT_EQ(records, 0) << "only doubled markers give no mnemonic";

    // An action of our own on a second window; it is refused while hidden, disabled or outside
    // the active window.
    static int acted = 0;
    // The action captures nothing and can therefore reach just a static counter. It is set again
    // because a static keeps its value when the test is repeated in one process.
    acted = 0;
    CVSCheckBox other;
    ASSERT_TRUE(other.Create("Other", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, RECT {10, 40, 110, 60}, &host, 22));
    // The caption "Other" has no marked letter, so K comes from this registration alone.
    RegisterShortcut(true, false, false, other.m_hWnd, 'K', [](HWND) { ++acted; });
    // A second top-level window to activate in the last case. The frame is made active again right
    // away, as creating a window may move the activation.
    HWND elsewhere = Frame(500, 100, 100, 100);
    ::SetActiveWindow(frame);
    struct {
        const char* name;
        // `arrange` breaks one condition and `undo` restores it, so the cases do not influence one
        // another.
        std::function<void()> arrange, undo;
        int acts;
    } const cases[] = {
        {"usable", [] {}, [] {}, 1},
        {"hidden", [&] { other.ShowWindow(SW_HIDE); }, [&] { other.ShowWindow(SW_SHOW); }, 0},
        {"disabled", [&] { other.EnableWindow(FALSE); }, [&] { other.EnableWindow(TRUE); }, 0},
        {"inactive", [&] { ::SetActiveWindow(elsewhere); }, [&] { ::SetActiveWindow(frame); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        acted = 0;
        c.arrange();
        driver.AltKey('K');
        EXPECT_EQ(acted, c.acts);
        c.undo();
    }
    // The usable case ran the action once, yet the box stayed unchecked.
    EXPECT_EQ(other.GetCheck(), 0) << "the action replaces the built-in one";
    // The handle is saved first, because the object no longer holds it after DestroyWindow.
    const HWND gone = other.m_hWnd;
    other.DestroyWindow();
    for (const ShortcutRecord& r : Shortcuts())
        EXPECT_NE(r.window, gone) << "a destroyed window's records go";
    ::DestroyWindow(elsewhere);
    box.DestroyWindow();
}

}  // namespace
