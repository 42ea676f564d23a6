// Edit controls: the message table, typing, keys, the mouse and the caret on the virtual
// clock, limits and styles, undo and the clipboard, and buffers that are too short.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/clipboard.h"
#include "platform/ui/menu.h"
#include "platform/ui/tests/controls_testkit.h"

namespace {

using uitest::Host;

class Edits : public uitest::ControlTest {
protected:
    // Gives each edit id 5, which the tests use to pick its notifications, and a stock font so
    // that text positions don't depend on a default. The notes are dropped last, so a test sees
    // only what it causes itself.
    HWND Make(Host& host, const char* text, DWORD style = ES_AUTOHSCROLL, int cx = 200, int cy = 24)
    {
        HWND e = host.Add("Edit", text, style, 10, 10, cx, cy, 5);
        SendMessage(e, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        host.Take();
        return e;
    }
    // Reads the selection through the two pointers and not from the packed return value, which has
    // just 16 bits for each end. The first number is the lower end, whichever side the caret is
    // on.
    static std::pair<DWORD, DWORD> Sel(HWND e)
    {
        DWORD a = 0, b = 0;
        SendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        return {a, b};
    }
};

TEST_F(Edits, MultiLineMessagesAnswerAsDocumented)
{
    Host host;
    // The breaks count as two characters each: "one" is 0 to 2, "two" 5 to 7, "three" 10 to 14,
    // and the length is 15. All the indexes in the table follow from this.
    HWND e = Make(host, "one\r\ntwo\r\nthree", ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL, 200, 100);
    // EM_LINELENGTH takes a character index, not a line number: 6 lies in "two" and gives 3, 12
    // lies in "three" and gives 5. Past the end the messages differ: EM_LINEINDEX and
    // EM_POSFROMCHAR give -1, EM_LINELENGTH gives 0, and EM_LINEFROMCHAR gives the last line.
    struct Row {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected;
    } rows[] = {
        {EM_GETLINECOUNT, 0, 0, 3},
        {EM_LINEINDEX, 0, 0, 0},
        {EM_LINEINDEX, 1, 0, 5},
        {EM_LINEINDEX, 2, 0, 10},
        {EM_LINEINDEX, 3, 0, -1},
        {EM_LINELENGTH, 6, 0, 3},
        {EM_LINELENGTH, 12, 0, 5},
        {EM_LINELENGTH, 99, 0, 0},
        {EM_LINEFROMCHAR, 0, 0, 0},
        {EM_LINEFROMCHAR, 9, 0, 1},
        {EM_LINEFROMCHAR, 14, 0, 2},
        {EM_LINEFROMCHAR, 999, 0, 2},
        {EM_POSFROMCHAR, 15, 0, -1},
        {EM_GETFIRSTVISIBLELINE, 0, 0, 0},
        {EM_GETLIMITTEXT, 0, 0, 30000},
        {EM_CANUNDO, 0, 0, FALSE},
        {EM_GETMODIFY, 0, 0, FALSE},
        {WM_GETTEXTLENGTH, 0, 0, 15},
    };
    for (const Row& r : rows)
        EXPECT_EQ(SendMessage(e, r.msg, r.wParam, r.lParam), r.expected) << std::hex << r.msg << " " << r.wParam;
    // EM_GETLINE reads the buffer's size from its first word and then writes the text over it, so
    // the size must be set again before the next call. It adds no terminator; the zeroed array
    // provides one for the first comparison.
    char line[16] = {};
    *reinterpret_cast<WORD*>(line) = sizeof line;
    EXPECT_EQ(SendMessage(e, EM_GETLINE, 2, reinterpret_cast<LPARAM>(line)), 5);
    EXPECT_STREQ(line, "three");
    *reinterpret_cast<WORD*>(line) = 2;
    EXPECT_EQ(SendMessage(e, EM_GETLINE, 2, reinterpret_cast<LPARAM>(line)), 2) << "the size word bounds the copy";
    // Only two characters were copied and what follows is left from the call before, so the
    // comparison is limited to them.
    EXPECT_EQ(std::string(line, 2), "th");
    EXPECT_EQ(SendMessage(e, EM_GETLINE, 0, 0), 0) << "no buffer";
    EXPECT_EQ(SendMessage(e, EM_GETLINE, 7, reinterpret_cast<LPARAM>(line)), 0) << "no such line";
    // Every character's position maps back to that character (a break's second half is no
    // place of its own).
    for (int i = 0; i < 15; ++i) {
        // These are the line feeds of the two breaks; the carriage returns at 3 and 8 are checked
        // like any other character.
        if (i == 4 || i == 9)
            continue;
        const LRESULT pos = SendMessage(e, EM_POSFROMCHAR, static_cast<WPARAM>(i), 0);
        const LRESULT hit = SendMessage(e, EM_CHARFROMPOS, 0, pos);
        // EM_CHARFROMPOS packs the character index into the low word and the line into the high
        // word, so both halves are compared.
        EXPECT_EQ(LOWORD(static_cast<DWORD_PTR>(hit)), i);
        EXPECT_EQ(HIWORD(static_cast<DWORD_PTR>(hit)), SendMessage(e, EM_LINEFROMCHAR, static_cast<WPARAM>(i), 0));
    }
    EXPECT_TRUE(host.Take(WM_COMMAND).empty()) << "questions send no notification";
}

TEST_F(Edits, SelectionReplaceUndoAndTheModifyFlag)
{
    Host host;
    HWND e = Make(host, "hello world");
    // The steps run in order on one edit, each starting from the text and selection the last one
    // left. lParam is a string pointer for EM_REPLACESEL and a plain number for EM_SETSEL, cast so
    // that one column holds both. A selection given backwards, 8 to 2, is reported as 2 to 8, and
    // WM_CLEAR then takes "LLO wo" out of "HELLO world", leaving "HErld".
    struct Step {
        UINT msg;
        WPARAM wParam;
        const char* lParam;
        const char* text;
        std::pair<DWORD, DWORD> sel;
    } steps[] = {
        {EM_SETSEL, 0, reinterpret_cast<const char*>(5), "hello world", {0, 5}},
        {EM_REPLACESEL, TRUE, "HELLO", "HELLO world", {5, 5}}, {EM_UNDO, 0, nullptr, "hello world", {0, 5}},
        {EM_UNDO, 0, nullptr, "HELLO world", {5, 5}},  // undoing the undo does it again
        {EM_SETSEL, 8, reinterpret_cast<const char*>(2), "HELLO world", {2, 8}},
        {WM_CLEAR, 0, nullptr, "HErld", {2, 2}}, {EM_SETSEL, 0, reinterpret_cast<const char*>(-1), "HErld", {0, 5}},
        {EM_SETSEL, static_cast<WPARAM>(-1), nullptr, "HErld", {5, 5}},  // -1 drops the selection
    };
    for (const Step& s : steps) {
        SendMessage(e, s.msg, s.wParam, reinterpret_cast<LPARAM>(s.lParam));
        EXPECT_EQ(uitest::TextOf(e), s.text) << std::hex << s.msg;
        EXPECT_EQ(Sel(e), s.sel) << std::hex << s.msg;
    }
    // Undo doesn't reset the modify flag. Emptying the undo buffer takes away only the way back,
    // while setting the text as a whole clears the flag.
    EXPECT_EQ(SendMessage(e, EM_GETMODIFY, 0, 0), TRUE);
    SendMessage(e, EM_EMPTYUNDOBUFFER, 0, 0);
    EXPECT_EQ(SendMessage(e, EM_CANUNDO, 0, 0), FALSE);
    EXPECT_EQ(SendMessage(e, EM_UNDO, 0, 0), FALSE);
    SetWindowText(e, "fresh");
    EXPECT_EQ(SendMessage(e, EM_GETMODIFY, 0, 0), FALSE);
}

TEST_F(Edits, TypingNotifiesUpdateThenChangeAndProgramTextFollowsTheDocumentedRule)
{
    Host host;
    HWND single = Make(host, "");
    SetFocus(single);
    // Taking the focus sends a notification of its own, which is dropped so that only the typing
    // is counted.
    host.Take();
    uitest::Type(driver_, "ab");
    EXPECT_EQ(uitest::TextOf(single), "ab");
    // Each character sends its own pair, with EN_UPDATE before EN_CHANGE; two letters give four
    // codes.
    EXPECT_EQ(host.Codes(5), (std::vector<UINT> {EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE}));
    SendMessage(single, EM_SETSEL, 0, 1);
    EXPECT_TRUE(host.Codes(5).empty());
    SetWindowText(single, "x");
    EXPECT_EQ(host.Codes(5), (std::vector<UINT> {EN_UPDATE, EN_CHANGE}));
    HWND multi = host.Add("Edit", "", ES_MULTILINE, 10, 50, 200, 60, 6);
    host.Take();
    // The same call on the single-line edit above sends a pair, so the ES_MULTILINE style makes
    // the difference here.
    SetWindowText(multi, "y");
    EXPECT_TRUE(host.Codes(6).empty()) << "a multi-line edit sends nothing for WM_SETTEXT";
}

TEST_F(Edits, KeysMoveExtendAndDelete)
{
    Host host;
    HWND e = Make(host, "one two three");
    SetFocus(e);
    SendMessage(e, EM_SETSEL, 0, 0);
    // Each step goes on from the one before. Shift keeps the fixed end where the selection began:
    // from 8, Shift+Left gives 7 to 8 and Shift+Home gives 0 to 8. Right then drops to 8, Delete
    // takes the "t" after it and Backspace the space before it, which leaves the caret at 7 in
    // eleven characters.
    struct Step {
        UINT modifier;
        UINT vk;
        std::pair<DWORD, DWORD> sel;
        const char* text;
    } steps[] = {
        {0, VK_END, {13, 13}, "one two three"},
        {VK_CONTROL, VK_LEFT, {8, 8}, "one two three"},
        {VK_SHIFT, VK_LEFT, {7, 8}, "one two three"},
        {VK_SHIFT, VK_HOME, {0, 8}, "one two three"},
        {0, VK_RIGHT, {8, 8}, "one two three"},  // a plain move drops the selection at its end
        {0, VK_DELETE, {8, 8}, "one two hree"},
        {0, VK_BACK, {7, 7}, "one twohree"},
        {VK_CONTROL, 'A', {0, 11}, "one twohree"},
        {0, VK_BACK, {0, 0}, ""},
    };
    for (const Step& s : steps) {
        if (s.modifier)
            uitest::WithKey(driver_, s.modifier, s.vk);
        else
            driver_.Key(s.vk);
        // A collapsed selection is the caret, so this one pair checks both caret moves and
        // selections.
        EXPECT_EQ(Sel(e), s.sel) << s.vk;
        EXPECT_EQ(uitest::TextOf(e), s.text) << s.vk;
    }
}

TEST_F(Edits, AMultiLineEditTakesReturnAndArrowsBetweenLines)
{
    Host host;
    HWND e = Make(host, "", ES_MULTILINE | ES_WANTRETURN, 200, 100);
    SetFocus(e);
    uitest::Type(driver_, "ab");
    driver_.Key(VK_RETURN);
    uitest::Type(driver_, "cd");
    EXPECT_EQ(uitest::TextOf(e), "ab\r\ncd");
    EXPECT_EQ(SendMessage(e, EM_GETLINECOUNT, 0, 0), 2);
    // The text is "ab" at 0 and 1, the break at 2 and 3, and "cd" at 4 and 5. From the end of
    // "cd", column 2, Up goes to column 2 of the first line, which is index 2.
    driver_.Key(VK_UP);
    EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD> {2, 2}));
    // The caret goes from 2 straight to 4; index 3 would lie between the two characters of the
    // break.
    driver_.Key(VK_RIGHT);
    EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD> {4, 4})) << "the line break is one step";
    driver_.Key(VK_BACK);
    EXPECT_EQ(uitest::TextOf(e), "abcd") << "backspace takes the whole break";
}

TEST_F(Edits, WordWrapBreaksAtSpacesWhenTheEditDoesNotScrollSideways)
{
    Host host;
    // Without ES_AUTOHSCROLL a multi-line edit wraps at its width, here 90 pixels, too narrow for
    // the whole text.
    HWND e = Make(host, "alpha beta gamma delta epsilon", ES_MULTILINE, 90, 120);
    const LRESULT lines = SendMessage(e, EM_GETLINECOUNT, 0, 0);
    EXPECT_GT(lines, 1);
    // Starts at 1 because the first line has nothing before it. A soft wrap puts no characters
    // into the text, so a line's start index can be used directly in the string from
    // GetWindowText; the space stays at the end of the line above.
    for (LRESULT l = 1; l < lines; ++l) {
        const LRESULT start = SendMessage(e, EM_LINEINDEX, static_cast<WPARAM>(l), 0);
        char text[64];
        GetWindowText(e, text, sizeof text);
        EXPECT_EQ(text[start - 1], ' ') << "line " << l << " starts after a space";
    }
}

TEST_F(Edits, TheMouseSetsTheCaretSelectsByDraggingAndByWords)
{
    Host host;
    HWND e = Make(host, "hello big world");
    // Turns a character index into a screen point. The character's position is its top left
    // corner, so the small offset puts the point inside it, near its left edge, and a click there
    // sets the caret before the character.
    const auto at = [&](int index) {
        const LRESULT pos = SendMessage(e, EM_POSFROMCHAR, static_cast<WPARAM>(index), 0);
        POINT p {GET_X_LPARAM(pos) + 1, GET_Y_LPARAM(pos) + 4};
        ClientToScreen(e, &p);
        return p;
    };
    driver_.Click(at(6));
    EXPECT_EQ(GetFocus(), e);
    EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD> {6, 6}));
    // Moves the virtual clock on so that the next press isn't joined with the last one into a
    // double click.
    driver_.Clock().Advance(1000);
    driver_.Drag(at(0), at(5));
    EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD> {0, 5}));
    // Dragging needs the mouse capture; it has to be given up on release, or other windows would
    // get no mouse input.
    EXPECT_EQ(GetCapture(), nullptr);
    driver_.Clock().Advance(1000);
    // Index 7 is inside "big", so the word from 6 to 9 is selected, without the space after it.
    driver_.DoubleClick(at(7));
    EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD> {6, 9}));
}

TEST_F(Edits, TheCaretBlinksOnTheClockOnlyWhileFocused)
{
    Host host;
    HWND e = Make(host, "abc");
    SetFocus(e);
    // The caret is put between "a" and "b", and the sample point is taken from the position of
    // character 1, a few pixels down.
    SendMessage(e, EM_SETSEL, 1, 1);
    const LRESULT pos = SendMessage(e, EM_POSFROMCHAR, 1, 0);
    const int x = GET_X_LPARAM(pos), y = GET_Y_LPARAM(pos) + 3;
    const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
    EXPECT_EQ(uitest::Print(e)->At(x, y), ink);
    // The caret changes state each 530 ms: visible at 0, gone at 530 and back at 1060.
    driver_.Advance(530);
    EXPECT_NE(uitest::Print(e)->At(x, y), ink);
    driver_.Advance(530);
    EXPECT_EQ(uitest::Print(e)->At(x, y), ink);
    // Without the focus the caret must be missing in both halves of the blink period. A single
    // check could fall into the half where it would be off anyway.
    SetFocus(host.Hwnd());
    driver_.Advance(530);
    EXPECT_NE(uitest::Print(e)->At(x, y), ink);
    driver_.Advance(530);
    EXPECT_NE(uitest::Print(e)->At(x, y), ink);
}

TEST_F(Edits, LimitsAndStylesFilterWhatTheUserTypes)
{
    // A limit of 0 leaves the edit's own limit in place. A null text stands for a result that
    // depends on glyph widths, so then the text only has to be shorter than what was typed.
    // maxText says whether EN_MAXTEXT is expected: for text that doesn't fit, but not for
    // characters that a style refuses.
    struct Case {
        const char* name;
        DWORD style;
        int limit;
        const char* typed;
        const char* text;
        bool maxText;
    } cases[] = {
        {"Limit", ES_AUTOHSCROLL, 3, "abcde", "abc", true},
        {"Number", ES_AUTOHSCROLL | ES_NUMBER, 0, "1a2 3", "123", false},
        {"Upper", ES_AUTOHSCROLL | ES_UPPERCASE, 0, "abC", "ABC", false},
        {"Lower", ES_AUTOHSCROLL | ES_LOWERCASE, 0, "AbC", "abc", false},
        {"ReadOnly", ES_AUTOHSCROLL | ES_READONLY, 0, "abc", "", false},
        {"NoScrollKeepsToItsWidth", 0, 0, "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm", nullptr, true},
    };
    for (const Case& c : cases) {
        Host host;
        // The width of 60 pixels matters for the last case: with no ES_AUTOHSCROLL the edit takes
        // only what fits into it.
        HWND e = Make(host, "", c.style, 60);
        if (c.limit)
            SendMessage(e, EM_LIMITTEXT, static_cast<WPARAM>(c.limit), 0);
        SetFocus(e);
        host.Take();
        uitest::Type(driver_, c.typed);
        const std::string text = uitest::TextOf(e);
        if (c.text)
            EXPECT_EQ(text, c.text) << c.name;
        else
            EXPECT_LT(text.size(), std::strlen(c.typed)) << c.name;
        const auto codes = host.Codes(5);
        // Only its presence counts, since each refused character may send another one: "abcde"
        // with a limit of 3 has two of them.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), EN_MAXTEXT) > 0, c.maxText) << c.name;
    }
}

TEST_F(Edits, ClipboardAndPasswordsAndTheReadOnlySwitch)
{
    Host host;
    HWND e = Make(host, "secret");
    SendMessage(e, EM_SETSEL, 0, -1);
    SendMessage(e, WM_COPY, 0, 0);
    HWND other = host.Add("Edit", "", ES_AUTOHSCROLL, 10, 50, 200, 24, 6);
    SendMessage(other, WM_PASTE, 0, 0);
    EXPECT_EQ(uitest::TextOf(other), "secret");
    ASSERT_TRUE(OpenClipboard(host.Hwnd()));
    // The clipboard owns this memory, so it is read only while the clipboard is open and isn't
    // freed here. Closing it again lets the edits below use the clipboard.
    const auto* shared = static_cast<const char*>(GlobalLock(GetClipboardData(CF_TEXT)));
    ASSERT_NE(shared, nullptr);
    EXPECT_STREQ(shared, "secret") << "the copy is on the clipboard as text";
    CloseClipboard();
    // Cutting 0 to 3 takes "sec" and leaves "ret". That also makes the clipboard differ from the
    // edit's text, which the password check below relies on.
    SendMessage(e, EM_SETSEL, 0, 3);
    SendMessage(e, WM_CUT, 0, 0);
    EXPECT_EQ(uitest::TextOf(e), "ret");
    SendMessage(other, EM_SETSEL, 0, -1);
    SendMessage(other, WM_PASTE, 0, 0);
    EXPECT_EQ(uitest::TextOf(other), "sec");

    SendMessage(e, EM_SETPASSWORDCHAR, '*', 0);
    EXPECT_EQ(SendMessage(e, EM_GETPASSWORDCHAR, 0, 0), '*');
    EXPECT_TRUE(GetWindowLongPtr(e, GWL_STYLE) & ES_PASSWORD);
    SendMessage(e, EM_SETSEL, 0, -1);
    SendMessage(e, WM_COPY, 0, 0);
    // All of the other edit's text is replaced by the paste, so had the password edit copied its
    // text, "ret" would appear here in place of "sec".
    SendMessage(other, EM_SETSEL, 0, -1);
    SendMessage(other, WM_PASTE, 0, 0);
    EXPECT_EQ(uitest::TextOf(other), "sec") << "a password never reaches the clipboard";

    // Read-only stops the user's editing commands, and the flag is kept in the window style, where
    // it can be read back after it is switched off.
    EXPECT_EQ(SendMessage(other, EM_SETREADONLY, TRUE, 0), TRUE);
    SendMessage(other, WM_PASTE, 0, 0);
    SendMessage(other, WM_CUT, 0, 0);
    EXPECT_EQ(uitest::TextOf(other), "sec");
    SendMessage(other, EM_SETREADONLY, FALSE, 0);
    EXPECT_FALSE(GetWindowLongPtr(other, GWL_STYLE) & ES_READONLY);
}

TEST_F(Edits, ShortBuffersAreCutAtCharacterBoundariesAndMarginsMoveTheText)
{
    Host host;
    HWND e = Make(host, "h\xC3\xA9llo");  // "héllo"
    char buffer[8];
    // A size of 3 leaves two bytes for text. "h" takes one and the next character needs two, so
    // only "h" is copied and the count is 1.
    EXPECT_EQ(GetWindowText(e, buffer, 3), 1) << "half a character is never copied";
    EXPECT_STREQ(buffer, "h");
    // A zero size and a null buffer both give 0 rather than a failure.
    EXPECT_EQ(SendMessage(e, WM_GETTEXT, 0, reinterpret_cast<LPARAM>(buffer)), 0);
    EXPECT_EQ(SendMessage(e, WM_GETTEXT, 8, 0), 0);
    // Indexes count characters, not bytes: the text has six bytes but five characters, so 5 is
    // already past the end.
    EXPECT_EQ(SendMessage(e, EM_POSFROMCHAR, 5, 0), -1);
    const LRESULT before = SendMessage(e, EM_POSFROMCHAR, 0, 0);
    SendMessage(e, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(10, 7));
    EXPECT_EQ(SendMessage(e, EM_GETMARGINS, 0, 0), MAKELRESULT(10, 7));
    // The text moves by the change in margin and not by the whole new margin: 9 pixels on the way
    // to 10 corresponds to an old left margin of 1.
    EXPECT_EQ(GET_X_LPARAM(SendMessage(e, EM_POSFROMCHAR, 0, 0)), GET_X_LPARAM(before) + 9);
    RECT r;
    SendMessage(e, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.left, 10);
    // 200 is the default width in Make; with no border the client area is just as wide, so only
    // the right margin comes off.
    EXPECT_EQ(r.right, 200 - 7);
}

TEST_F(Edits, TheParentsColourAnswerPaintsAndReadOnlyEditsAskAsStatics)
{
    Host host;
    HWND e = Make(host, "");
    UINT asked = 0;
    HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
    // Answers both colour messages with the same brush and notes which one was asked. False for
    // all others leaves them to the host, so notifications are still recorded.
    host.handler = [&](UINT msg, WPARAM, LPARAM, LRESULT* r) {
        if (msg != WM_CTLCOLOREDIT && msg != WM_CTLCOLORSTATIC)
            return false;
        asked = msg;
        *r = reinterpret_cast<LRESULT>(green);
        return true;
    };
    // The point is the middle of a 200 x 24 edit with no text, so it shows the background brush
    // alone.
    EXPECT_EQ(uitest::Print(e)->At(100, 12), RGB(0, 200, 0));
    EXPECT_EQ(asked, WM_CTLCOLOREDIT);
    SendMessage(e, EM_SETREADONLY, TRUE, 0);
    // The picture isn't used; drawing is what makes the edit ask its parent again.
    uitest::Print(e);
    EXPECT_EQ(asked, WM_CTLCOLORSTATIC);
    // The handler refers to the brush and to locals that go away before the host does, so it is
    // removed first.
    host.handler = nullptr;
    DeleteObject(green);
}

// The context menu opened by a right click: which items are enabled in which state, and the
// command an item sends.
struct MenuScript {
    std::vector<UINT> states;  // MF_GRAYED or 0, one per command item
    std::vector<UINT> keys;  // pressed once the menu is idle
    bool opened = false;
    // Runs as a subclass of the edit, which gets the menu's messages as the window that opened it.
    // The menu has its own loop while it is open, so the script must act from in here: the test's
    // code goes on only after the menu has closed.
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
    {
        auto* self = reinterpret_cast<MenuScript*>(data);
        if (msg == WM_INITMENUPOPUP) {
            // The states are read as the menu is about to show, when the edit has set them.
            // Separators are left out, so the list lines up with the six commands.
            const auto menu = reinterpret_cast<HMENU>(wParam);
            self->states.clear();
            for (int i = 0; i < GetMenuItemCount(menu); ++i)
                if (!(GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR))
                    self->states.push_back(GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED);
            self->opened = true;
        } else if (msg == WM_ENTERIDLE && wParam == MSGF_MENU) {
            // With nothing to press, the menu is closed at its first idle moment; otherwise its
            // loop would wait for input that doesn't come.
            if (self->keys.empty()) {
                EndMenu();
            } else {
                for (UINT k : self->keys) {
                    ui::InjectKey(k, true);
                    ui::InjectKey(k, false);
                }
                // Cleared so that the keys are pressed once. If they leave the menu open, the next
                // idle message closes it.
                self->keys.clear();
            }
        }
        return DefSubclassProc(hwnd, msg, wParam, lParam);
    }
};

TEST_F(Edits, TheContextMenuEnablesWhatWouldWorkAndSendsTheChosenCommand)
{
    constexpr UINT G = MF_GRAYED;
    // Cut needs a selection and a writable edit, Copy a selection and no password style, and a
    // password edit refuses both but still allows Delete. Paste depends on the clipboard, and
    // Select All is grey once everything is selected. Undo is grey throughout because nothing has
    // been edited yet.
    struct Row {
        const char* what;
        DWORD style;
        int selFrom, selTo;
        bool clipboard;
        std::vector<UINT> states;  // Undo, Cut, Copy, Paste, Delete, Select All
    } rows[] = {
        {"selection", 0, 0, 5, true, {G, 0, 0, 0, 0, 0}},
        {"no selection, empty clipboard", 0, 2, 2, false, {G, G, G, G, G, 0}},
        {"all selected", 0, 0, -1, false, {G, 0, 0, G, 0, G}},
        {"read-only", ES_READONLY, 0, 5, true, {G, G, 0, G, G, 0}},
        {"password", ES_PASSWORD, 0, 5, true, {G, G, G, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Host host;
        HWND e = Make(host, "hello world", ES_AUTOHSCROLL | row.style);
        ASSERT_TRUE(OpenClipboard(host.Hwnd()));
        // Text left by an earlier row or test would enable Paste, so each row starts with an empty
        // clipboard.
        EmptyClipboard();
        if (row.clipboard) {
            // Four bytes take in the terminator of "abc". After SetClipboardData the block belongs
            // to the clipboard, so it isn't freed here.
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
            std::memcpy(GlobalLock(block), "abc", 4);
            GlobalUnlock(block);
            SetClipboardData(CF_TEXT, block);
        }
        CloseClipboard();
        SendMessage(e, EM_SETSEL, static_cast<WPARAM>(row.selFrom), row.selTo);
        MenuScript script;
        SetWindowSubclass(e, &MenuScript::Proc, 1, reinterpret_cast<DWORD_PTR>(&script));
        const POINT at = uitest::ScreenPoint(e);
        // A right click is the press and the release together; the release is what asks for the
        // context menu.
        driver_.Press(at, WM_RBUTTONDOWN);
        driver_.Release(at, WM_RBUTTONUP);
        EXPECT_TRUE(script.opened);
        EXPECT_EQ(script.states, row.states);
        EXPECT_EQ(GetFocus(), e);
    }

    // Cut by its mnemonic, then Undo brings the text back, then Select All.
    Host host;
    HWND e = Make(host, "hello world");
    SendMessage(e, EM_SETSEL, 0, 6);
    MenuScript script;
    SetWindowSubclass(e, &MenuScript::Proc, 1, reinterpret_cast<DWORD_PTR>(&script));
    const POINT at = uitest::ScreenPoint(e);
    // Opens the menu afresh for one command. The key must be in the script before the click,
    // because the menu reads it while it is open.
    auto choose = [&](UINT key) {
        script.keys = {key};
        driver_.Press(at, WM_RBUTTONDOWN);
        driver_.Release(at, WM_RBUTTONUP);
    };
    // "T" is the mnemonic of Cut. The selection 0 to 6 is "hello " with its space, so "world"
    // remains, and the next command can undo exactly that.
    choose('T');
    EXPECT_EQ(uitest::TextOf(e), "world");
    choose('U');
    EXPECT_EQ(uitest::TextOf(e), "hello world");
    choose('A');
    EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD> {0, 11}));
    // From the keyboard (Shift+F10 gives -1) the menu opens too.
    script.keys.clear();
    // Still true from the clicks above, so without the reset the last check would prove nothing.
    script.opened = false;
    // Sent directly, with -1 in place of a screen point. The script has no keys left, so the menu
    // closes at its first idle moment and the call returns.
    SendMessage(e, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(e), -1);
    EXPECT_TRUE(script.opened);
}

}  // namespace
