// Buttons, statics and progress bars: their messages and answers, clicks, keys and groups
// through the input driver, owner draw states, colours and drawing.
#include <gtest/gtest.h>

#include "platform/ui/tests/controls_testkit.h"

namespace {

using uitest::Host;
using uitest::Note;

// Drives button, static and progress bar windows with messages and simulated input, then compares
// answers, notification codes and pixels. A test puts its controls on a Host under small ids and
// acts through SendMessage or the fixture's driver_, whose clock it moves by hand. It then asks
// the host what the parent was told. Reading codes also empties them, so a later list holds only
// what came since the last read. Colours and drawing are checked by printing a control and probing
// or comparing its pixels.
class Buttons : public uitest::ControlTest { };

// One button type and what it must do. checks has three entries because the test clicks three
// times, enough for Auto3State to go through 1, 2 and back to 0.
struct ClickCase {
    const char* name;
    DWORD style;
    std::vector<UINT> checks;  // BM_GETCHECK after each of three clicks
    // Compared for equality before the first click, so an extra flag fails as surely as a missing
    // one.
    LRESULT dlgCode;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one Buttons already has.
class ButtonClicks : public Buttons, public ::testing::WithParamInterface<ClickCase> { };

TEST_P(ButtonClicks, EachTypeChecksByItsRuleAndAlwaysNotifies)
{
    const ClickCase& c = GetParam();
    Host host;
    HWND b = host.Add("Button", "&Go", c.style, 10, 10, 100, 24, 7);
    EXPECT_EQ(SendMessage(b, WM_GETDLGCODE, 0, 0), c.dlgCode);
    std::vector<UINT> seen;
    for (int i = 0; i < 3; ++i) {
        // A second between clicks keeps two of them from joining into a double click. An
        // owner-drawn button would then report BN_DOUBLECLICKED in place of its second BN_CLICKED.
        driver_.Clock().Advance(1000);
        driver_.Click(uitest::ScreenPoint(b));
        // Read after each click and not once at the end: AutoCheck (1, 0, 1) and AutoRadio (1, 1,
        // 1) finish alike and differ only in the middle.
        seen.push_back(static_cast<UINT>(SendMessage(b, BM_GETCHECK, 0, 0)));
    }
    EXPECT_EQ(seen, c.checks);
    // Holds for BS_CHECKBOX too, whose check stays 0: the click is reported and changing the mark
    // is left to the parent.
    EXPECT_EQ(host.Codes(7), (std::vector<UINT> {BN_CLICKED, BN_CLICKED, BN_CLICKED}));
}

// The lambda turns name into the test's suffix, so each name must be unique and made of letters,
// digits or underscores, or googletest rejects it.
INSTANTIATE_TEST_SUITE_P(Types, ButtonClicks,
    ::testing::Values(ClickCase {"Push", BS_PUSHBUTTON, {0, 0, 0}, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
        ClickCase {"Default", BS_DEFPUSHBUTTON, {0, 0, 0}, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
        ClickCase {"Check", BS_CHECKBOX, {0, 0, 0}, DLGC_BUTTON},
        ClickCase {"AutoCheck", BS_AUTOCHECKBOX, {1, 0, 1}, DLGC_BUTTON},
        ClickCase {"Auto3State", BS_AUTO3STATE, {1, 2, 0}, DLGC_BUTTON},
        ClickCase {"AutoRadio", BS_AUTORADIOBUTTON, {1, 1, 1}, DLGC_BUTTON | DLGC_RADIOBUTTON},
        ClickCase {"OwnerDraw", BS_OWNERDRAW, {0, 0, 0}, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Buttons, MessagesAnswerAsDocumented)
{
    Host host;
    HWND check = host.Add("Button", "c", BS_CHECKBOX, 0, 0, 80, 20, 1);
    HWND three = host.Add("Button", "t", BS_3STATE, 0, 30, 80, 20, 2);
    HWND push = host.Add("Button", "p", BS_PUSHBUTTON, 0, 60, 80, 20, 3);
    // The rows run in order on the same three windows and lean on each other. BM_GETSTATE expects
    // BST_CHECKED | BST_PUSHED because the first row checked the box and the row just before
    // pushed it. A row moved or put in between can change what later rows must expect.
    struct Row {
        HWND hwnd;
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected;
        UINT checkAfter;
    } rows[] = {
        {check, BM_SETCHECK, BST_CHECKED, 0, 0, BST_CHECKED},
        {check, BM_SETCHECK, BST_INDETERMINATE, 0, 0, BST_CHECKED},  // two-state boxes have no third
        {three, BM_SETCHECK, BST_INDETERMINATE, 0, 0, BST_INDETERMINATE},
        {push, BM_SETCHECK, BST_CHECKED, 0, 0, BST_UNCHECKED},  // push buttons do not check
        {check, BM_SETSTATE, TRUE, 0, 0, BST_CHECKED},
        {check, BM_GETSTATE, 0, 0, BST_CHECKED | BST_PUSHED, BST_CHECKED},
        {check, BM_SETSTATE, FALSE, 0, 0, BST_CHECKED}, {check, BM_GETSTATE, 0, 0, BST_CHECKED, BST_CHECKED},
        {push, BM_SETIMAGE, 99, 0, 0, BST_UNCHECKED},  // unknown image type: nothing
    };
    for (const Row& r : rows) {
        EXPECT_EQ(SendMessage(r.hwnd, r.msg, r.wParam, r.lParam), r.expected) << std::hex << r.msg;
        // Asked after every row, so a message that answers correctly but disturbs the check mark
        // is caught as well.
        EXPECT_EQ(SendMessage(r.hwnd, BM_GETCHECK, 0, 0), static_cast<LRESULT>(r.checkAfter)) << std::hex << r.msg;
    }
    HBITMAP image = CreateBitmap(8, 8, 1, 32, nullptr);
    // BM_SETIMAGE answers with the image it replaces: 0 the first time, then the bitmap when the
    // last call sets none. BM_GETIMAGE answers only for the type that is set, so IMAGE_ICON gives
    // 0 while a bitmap is there.
    EXPECT_EQ(SendMessage(push, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image)), 0);
    EXPECT_EQ(SendMessage(push, BM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(image));
    EXPECT_EQ(SendMessage(push, BM_GETIMAGE, IMAGE_ICON, 0), 0);
    EXPECT_EQ(SendMessage(push, BM_SETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(image));
    // Deleted only after the button has given it up, so no later paint can use a dead handle.
    DeleteObject(image);
    // The dialog code follows the present style and not the one at creation: p began as an
    // ordinary push button.
    SendMessage(push, BM_SETSTYLE, BS_DEFPUSHBUTTON, FALSE);
    EXPECT_EQ(SendMessage(push, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
    // Nothing in this test has read the host's notes before, so this covers every message sent
    // above.
    EXPECT_TRUE(host.Take(WM_COMMAND).empty()) << "messages from a program send no notification";
}

TEST_F(Buttons, APressReleasedOutsideDoesNotClickAndTheSpaceBarDoes)
{
    Host host;
    // BS_NOTIFY is what brings the focus, highlight and disable codes; without it the parent would
    // hear of the click alone.
    HWND b = host.Add("Button", "ok", BS_PUSHBUTTON | BS_NOTIFY, 10, 10, 100, 24, 5);
    driver_.Press(uitest::ScreenPoint(b));
    // Masked because the state also carries the focus bit, and the press has just given b the
    // focus.
    EXPECT_EQ(SendMessage(b, BM_GETSTATE, 0, 0) & BST_PUSHED, static_cast<LRESULT>(BST_PUSHED));
    driver_.MoveTo(POINT {300, 200});
    EXPECT_EQ(SendMessage(b, BM_GETSTATE, 0, 0) & BST_PUSHED, 0) << "the button pops up when the pointer leaves";
    driver_.Release(POINT {300, 200});
    // A release outside must still end the capture, or later mouse input would keep going to b.
    EXPECT_EQ(GetCapture(), nullptr);
    // The press lights the button and leaving it puts it out. BN_CLICKED is missing because the
    // release came elsewhere.
    EXPECT_EQ(host.Codes(5), (std::vector<UINT> {BN_SETFOCUS, BN_HILITE, BN_UNHILITE}));
    driver_.Key(VK_SPACE);
    // No BN_SETFOCUS this time: b kept the focus from the earlier press, which is also why the key
    // reaches it.
    EXPECT_EQ(host.Codes(5), (std::vector<UINT> {BN_HILITE, BN_UNHILITE, BN_CLICKED}));
    EnableWindow(b, FALSE);
    SendMessage(b, BM_CLICK, 0, 0);
    // Disabling takes the focus away first, hence BN_KILLFOCUS before BN_DISABLE. BM_CLICK adds
    // nothing to the list.
    EXPECT_EQ(host.Codes(5), (std::vector<UINT> {BN_KILLFOCUS, BN_DISABLE})) << "a disabled button does not click";
}

TEST_F(Buttons, DoubleClicksAreReportedByTheKindsThatReportThemAndArePressesForTheRest)
{
    Host host;
    // Owner-drawn buttons report double clicks without BS_NOTIFY, while the push button below
    // needs it.
    HWND owner = host.Add("Button", "o", BS_OWNERDRAW, 10, 10, 80, 20, 1);
    HWND check = host.Add("Button", "c", BS_AUTOCHECKBOX, 10, 40, 80, 20, 2);
    HWND notify = host.Add("Button", "n", BS_PUSHBUTTON | BS_NOTIFY, 10, 70, 80, 20, 3);
    driver_.DoubleClick(uitest::ScreenPoint(owner));
    EXPECT_EQ(host.Codes(1), (std::vector<UINT> {BN_CLICKED, BN_DOUBLECLICKED}));
    driver_.Clock().Advance(1000);
    driver_.DoubleClick(uitest::ScreenPoint(check));
    // The second press counts as an ordinary one, so the box goes from 0 to 1 and back to 0 with
    // two clicks reported.
    EXPECT_EQ(host.Codes(2), (std::vector<UINT> {BN_CLICKED, BN_CLICKED}));
    EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    driver_.Clock().Advance(1000);
    driver_.DoubleClick(uitest::ScreenPoint(notify));
    // The second press gives BN_DOUBLECLICKED alone, with no second highlight or click.
    EXPECT_EQ(host.Codes(3), (std::vector<UINT> {BN_SETFOCUS, BN_HILITE, BN_UNHILITE, BN_CLICKED, BN_DOUBLECLICKED}));
}

TEST_F(Buttons, AutomaticRadioButtonsClearTheirGroupOnlyAndTakeItsTabStop)
{
    Host host;
    // WS_GROUP starts a group that runs to the next control with that style, so a, b and c belong
    // together and other begins its own.
    HWND a = host.Add("Button", "a", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 10, 10, 80, 20, 1);
    HWND b = host.Add("Button", "b", BS_AUTORADIOBUTTON, 10, 40, 80, 20, 2);
    HWND c = host.Add("Button", "c", BS_AUTORADIOBUTTON, 10, 70, 80, 20, 3);
    HWND other = host.Add("Button", "d", BS_AUTORADIOBUTTON | WS_GROUP, 10, 100, 80, 20, 4);
    SendMessage(other, BM_SETCHECK, BST_CHECKED, 0);
    // Clicking a first gives it a check mark that the click on c must then take away.
    driver_.Click(uitest::ScreenPoint(a));
    driver_.Click(uitest::ScreenPoint(c));
    const auto checked = [](HWND h) { return SendMessage(h, BM_GETCHECK, 0, 0); };
    EXPECT_EQ(checked(a), BST_UNCHECKED);
    EXPECT_EQ(checked(b), BST_UNCHECKED);
    EXPECT_EQ(checked(c), BST_CHECKED);
    EXPECT_EQ(checked(other), BST_CHECKED) << "another group keeps its choice";
    // a was created with the tab stop and c without, so both lines hold only if the style really
    // moved to the checked button.
    EXPECT_FALSE(GetWindowLongPtr(a, GWL_STYLE) & WS_TABSTOP);
    EXPECT_TRUE(GetWindowLongPtr(c, GWL_STYLE) & WS_TABSTOP);
}

TEST_F(Buttons, AutomaticCheckBoxesTakePlusAndMinus)
{
    Host host;
    HWND b = host.Add("Button", "x", BS_AUTOCHECKBOX, 10, 10, 80, 20, 1);
    SetFocus(b);
    SendMessage(b, WM_CHAR, '+', 0);
    EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), BST_CHECKED);
    // The box is already checked, so this one changes nothing and sends nothing. Three characters
    // therefore give two BN_CLICKED below.
    SendMessage(b, WM_CHAR, '+', 0);
    EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), BST_CHECKED);
    SendMessage(b, WM_CHAR, '-', 0);
    EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(host.Codes(1), (std::vector<UINT> {BN_CLICKED, BN_CLICKED}));
}

TEST_F(Buttons, OwnerDrawnButtonsGetTheirStatesInDrawItem)
{
    Host host;
    HWND b = host.Add("Button", "od", BS_OWNERDRAW, 10, 10, 80, 24, 9);
    // Earlier notes are thrown away first, since focus and state changes may have drawn the button
    // already. Then one print must give one WM_DRAWITEM, whose item state is returned; with
    // another count the result is 0xFFFF.
    const auto drawn = [&] {
        host.Take();
        uitest::Print(b);
        auto notes = host.Take(WM_DRAWITEM);
        return notes.size() == 1 ? notes[0].code : 0xFFFFu;
    };
    EXPECT_EQ(drawn(), 0u);
    SetFocus(b);
    EXPECT_EQ(drawn(), ODS_FOCUS);
    SendMessage(b, BM_SETSTATE, TRUE, 0);
    EXPECT_EQ(drawn(), ODS_FOCUS | ODS_SELECTED);
    SendMessage(b, BM_SETSTATE, FALSE, 0);
    EnableWindow(b, FALSE);
    EXPECT_EQ(drawn() & ODS_DISABLED, ODS_DISABLED);
}

TEST_F(Buttons, TheParentsColourAnswerPaintsTheButtonAndWithoutOneTheFaceDoes)
{
    Host host;
    HWND check = host.Add("Button", "", BS_AUTOCHECKBOX, 10, 10, 80, 20, 1);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    UINT asked = 0;
    host.handler = [&](UINT msg, WPARAM, LPARAM, LRESULT* r) {
        // Both messages are answered, so the paint gets its brush whichever one is sent, and asked
        // tells which it was.
        if (msg != WM_CTLCOLORSTATIC && msg != WM_CTLCOLORBTN)
            return false;
        asked = msg;
        *r = reinterpret_cast<LRESULT>(red);
        return true;
    };
    // The caption is empty and x = 70 lies far to the right of the check mark, so the point shows
    // plain background.
    EXPECT_EQ(uitest::Print(check)->At(70, 10), RGB(255, 0, 0));
    EXPECT_EQ(asked, WM_CTLCOLORSTATIC) << "check boxes ask as statics do";
    // The handler holds references to red and asked, which go out of scope before host. It is
    // cleared here, before the brush is deleted, so no later question reaches them.
    host.handler = nullptr;
    EXPECT_EQ(uitest::Print(check)->At(70, 10), GetSysColor(COLOR_BTNFACE));
    DeleteObject(red);
}

class Statics : public uitest::ControlTest { };

// The expected picture is drawn here with the same font and colours instead of being loaded. Both
// sides come from one renderer in one run, so the pixels can be compared exactly.
TEST_F(Statics, TextStylesDrawAsTheMatchingDrawTextFormat)
{
    // Too long for 120 pixels, so wrapping and ellipses show; the ampersand tells prefix handling
    // from SS_NOPREFIX.
    const char* text = "A &long label that cannot fit in its box";
    struct Case {
        DWORD style;
        UINT format;
    } cases[] = {
        {SS_LEFT, DT_WORDBREAK | DT_EXPANDTABS},
        {SS_CENTER, DT_CENTER | DT_WORDBREAK},
        {SS_RIGHT, DT_RIGHT | DT_WORDBREAK},
        {SS_LEFT | SS_NOPREFIX, DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX},
        {SS_LEFT | SS_ENDELLIPSIS, DT_SINGLELINE | DT_EXPANDTABS | DT_END_ELLIPSIS},
        {SS_LEFT | SS_PATHELLIPSIS, DT_SINGLELINE | DT_EXPANDTABS | DT_PATH_ELLIPSIS},
        {SS_SIMPLE, DT_SINGLELINE},
    };
    Host host;
    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    for (const Case& c : cases) {
        HWND s = host.Add("Static", text, c.style, 0, 0, 120, 40, 1);
        SendMessage(s, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        auto drawn = uitest::Print(s);
        uitest::Canvas expected(120, 40);
        RECT r {0, 0, 120, 40};
        FillRect(expected.dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        SelectObject(expected.dc, font);
        // Without this DrawText would fill the text's background with the canvas's own background
        // colour, over the face colour painted above.
        SetBkMode(expected.dc, TRANSPARENT);
        SetTextColor(expected.dc, GetSysColor(COLOR_WINDOWTEXT));
        DrawText(expected.dc, text, -1, &r, c.format);
        EXPECT_EQ(drawn->Pixels(), expected.Pixels()) << std::hex << c.style;
        DestroyWindow(s);
    }
}

TEST_F(Statics, OnlyNotifyingStaticsTakeClicksAndImagesSwapAndAnswer)
{
    Host host;
    HWND plain = host.Add("Static", "plain", SS_LEFT, 10, 10, 80, 20, 1);
    HWND notify = host.Add("Static", "notify", SS_LEFT | SS_NOTIFY, 10, 40, 80, 20, 2);
    // This answer passes the hit test on to the window beneath, which is why WindowFromPoint finds
    // the host further down.
    EXPECT_EQ(SendMessage(plain, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
    driver_.Click(uitest::ScreenPoint(notify));
    driver_.Clock().Advance(1000);
    driver_.DoubleClick(uitest::ScreenPoint(notify));
    EXPECT_EQ(host.Codes(2), (std::vector<UINT> {STN_CLICKED, STN_CLICKED, STN_DBLCLK}));
    EXPECT_EQ(WindowFromPoint(uitest::ScreenPoint(plain)), host.Hwnd()) << "clicks go through a plain static";

    HWND icon = host.Add("Static", "", SS_ICON, 10, 70, 32, 32, 3);
    // Icons from LoadIcon are shared by the system, so the test does not destroy them.
    HICON a = LoadIcon(nullptr, IDI_APPLICATION), b = LoadIcon(nullptr, IDI_QUESTION);
    EXPECT_EQ(SendMessage(icon, STM_SETICON, reinterpret_cast<WPARAM>(a), 0), 0);
    // STM_SETICON and STM_SETIMAGE work on the same image: the second answers with the icon the
    // first one set.
    EXPECT_EQ(SendMessage(icon, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(b)), reinterpret_cast<LRESULT>(a));
    EXPECT_EQ(SendMessage(icon, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(b));
    EXPECT_EQ(SendMessage(icon, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
    EXPECT_EQ(SendMessage(icon, STM_SETIMAGE, 7, 0), 0) << "an unknown image type changes nothing";
    EXPECT_EQ(SendMessage(icon, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(b));
    auto drawn = uitest::Print(icon);
    uitest::Canvas expected(32, 32);
    RECT r {0, 0, 32, 32};
    FillRect(expected.dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    DrawIconEx(expected.dc, 0, 0, b, 32, 32, 0, nullptr, DI_NORMAL);
    EXPECT_EQ(drawn->Pixels(), expected.Pixels());
}

class Progress : public uitest::ControlTest { };

TEST_F(Progress, RangePositionAndStepAnswerAsDocumented)
{
    Host host;
    // PBS_SMOOTH makes the filled part continuous, so the colour probe at the end cannot fall into
    // a gap between blocks.
    HWND p = host.Add(PROGRESS_CLASS, "", PBS_SMOOTH, 10, 10, 200, 20, 1);
    // Setters answer with the old value, and each row starts from the position the last one left.
    // PBM_STEPIT goes from 50 by 20 to 70, which is 20 past the end of 0 to 50, so it lands on 20.
    // Shrinking the range to 50 pulls the position from 100 down with it.
    struct Row {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected;
        int posAfter;
    } rows[] = {
        {PBM_GETPOS, 0, 0, 0, 0},
        {PBM_SETPOS, 40, 0, 0, 40},
        {PBM_DELTAPOS, 25, 0, 40, 65},
        {PBM_SETPOS, 500, 0, 65, 100},  // held inside the range
        {PBM_SETRANGE32, 0, 50, MAKELRESULT(0, 100), 50},
        {PBM_SETSTEP, 20, 0, 10, 50},
        {PBM_STEPIT, 0, 0, 50, 20},  // past the end wraps round to the start
        {PBM_GETRANGE, TRUE, 0, 0, 20},
        {PBM_GETRANGE, FALSE, 0, 50, 20},
        {PBM_SETRANGE, 0, MAKELPARAM(10, 30), MAKELRESULT(0, 50), 20},
        {PBM_SETPOS, 5, 0, 20, 10},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(SendMessage(p, r.msg, r.wParam, r.lParam), r.expected) << std::hex << r.msg;
        EXPECT_EQ(SendMessage(p, PBM_GETPOS, 0, 0), r.posAfter) << std::hex << r.msg;
    }
    SendMessage(p, PBM_SETRANGE32, 0, 100);
    SendMessage(p, PBM_SETPOS, 50, 0);
    SendMessage(p, PBM_SETBARCOLOR, 0, RGB(0, 0, 255));
    auto drawn = uitest::Print(p);
    // Position 50 of 100 fills a bar 200 wide up to about x = 100. The probes sit in the middle of
    // each half, well away from that edge.
    EXPECT_EQ(drawn->At(50, 10), RGB(0, 0, 255));
    EXPECT_EQ(drawn->At(150, 10), GetSysColor(COLOR_BTNFACE));
}

}  // namespace
