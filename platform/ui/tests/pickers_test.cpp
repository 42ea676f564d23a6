// Hot-key fields, IP address fields, date and time pickers and month calendars: their messages,
// typed input and clicks, and the class-library wrappers over them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/ui/mfc/afxwin.h"
#include "platform/ui/tests/controls_testkit.h"

namespace {

using uitest::Host;

// Exercises the hot-key, IP address, date/time and month calendar controls through window
// messages, simulated keys and clicks, then checks their state, text and notifications. The
// fixture's handler sorts WM_NOTIFY payloads into vectors, and a test that needs them hooks it up
// with Listen before it adds the control. Dates go in through Date and mostly come back through
// Ymd as one string, so that a mismatch shows the whole value. The last test leaves the handler
// out and goes through the class-library wrappers instead.
SYSTEMTIME Date(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(min);
    st.wSecond = static_cast<WORD>(s);
    return st;
}

// The vectors only grow while a test runs. Each test gets a fresh fixture, so they start empty,
// but a test that wants the codes of one step alone has to clear them first.
class Pickers : public uitest::ControlTest {
protected:
    static void SetUpTestSuite()
    {
        uitest::ControlTest::SetUpTestSuite();
        // The last argument replaces a value already in the environment, so the expected "Fri" and
        // "March" do not depend on the machine's settings.
        setenv("LC_ALL", "C", 1);  // the formats and names below are the C locale's
    }
    // Records WM_NOTIFY codes with what they carry; WM_COMMAND codes go to the host's notes.
    void Listen(Host& host)
    {
        // The closure keeps a pointer to the fixture, which outlives the Host because the Host is
        // a local of the test body.
        host.handler = [this](UINT msg, WPARAM, LPARAM lParam, LRESULT* r) {
            if (msg != WM_NOTIFY)
                return false;
            // A WM_NOTIFY payload begins with an NMHDR, so the code is read first and then decides
            // which larger structure the same pointer is cast to.
            const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            codes_.push_back(hdr->code);
            if (hdr->code == IPN_FIELDCHANGED) {
                const auto* nm = reinterpret_cast<const NMIPADDRESS*>(lParam);
                // The field index counts from zero: {3, 254} is the fourth field with the value
                // 254.
                fields_.emplace_back(nm->iField, nm->iValue);
            } else if (hdr->code == DTN_DATETIMECHANGE) {
                // One entry goes into changed_ and one into flags_ for each report, so the two
                // stay in step for a date picker.
                changed_.push_back(reinterpret_cast<const NMDATETIMECHANGE*>(lParam)->st);
                flags_.push_back(reinterpret_cast<const NMDATETIMECHANGE*>(lParam)->dwFlags);
            } else if (hdr->code == MCN_SELECT || hdr->code == MCN_SELCHANGE) {
                // A calendar's selection shares changed_ with the pickers' dates but adds no flag.
                changed_.push_back(reinterpret_cast<const NMSELCHANGE*>(lParam)->stSelStart);
            }
            *r = 0;
            // True claims the notification, with the zero just stored as its answer.
            return true;
        };
    }
    // Insists on GDT_VALID, so a picker without a date fails the test here. EXPECT is used because
    // an ASSERT cannot return from a function that gives back a value.
    static SYSTEMTIME Get(HWND picker)
    {
        SYSTEMTIME st;
        EXPECT_EQ(
            SendMessage(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)), static_cast<LRESULT>(GDT_VALID));
        return st;
    }
    static std::string Ymd(const SYSTEMTIME& st)
    {
        // Six numbers of at most five digits, five separators and the terminator need 36 bytes, so
        // even odd values fit.
        char b[40];
        // The weekday and the milliseconds are left out, so a test that cares about the weekday
        // compares wDayOfWeek itself.
        std::snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
            st.wSecond);
        return b;
    }
    // The picker's own codes, without the focus notifications.
    std::vector<UINT> PickerCodes() const
    {
        // Clicks and SetFocus move the focus and would mix its codes into an exact comparison. The
        // order of the remaining codes is kept, since tests check it.
        std::vector<UINT> out;
        for (UINT c : codes_)
            if (c != NM_SETFOCUS && c != NM_KILLFOCUS)
                out.push_back(c);
        return out;
    }
    // Notification codes in order of arrival, focus changes included.
    std::vector<UINT> codes_;
    std::vector<std::pair<int, int>> fields_;
    // Dates carried by picker changes and by calendar selections alike.
    std::vector<SYSTEMTIME> changed_;
    // GDT_VALID or GDT_NONE for each date picker change, which tells a date switched off from a
    // date altered.
    std::vector<DWORD> flags_;
};

TEST_F(Pickers, HotKeyFieldTakesTheCombinationPressedAndAppliesItsRules)
{
    Host host;
    HWND hk = host.Add(HOTKEY_CLASS, "", 0, 10, 10, 150, 22, 3);
    SetFocus(hk);
    // Zero means no key. Otherwise the low byte is the virtual key and the high byte the
    // modifiers, as MAKEWORD builds them below.
    EXPECT_EQ(SendMessage(hk, HKM_GETHOTKEY, 0, 0), 0);
    uitest::WithKey(driver_, VK_CONTROL, 'K');
    EXPECT_EQ(SendMessage(hk, HKM_GETHOTKEY, 0, 0), MAKEWORD('K', HOTKEYF_CONTROL));
    // The whole combination counts as one change: Control going down adds no EN_CHANGE of its own.
    EXPECT_EQ(host.Codes(3), std::vector<UINT> {EN_CHANGE});

    // Combinations the rules forbid take the replacement modifiers.
    SendMessage(hk, HKM_SETRULES, HKCOMB_NONE | HKCOMB_S, MAKELPARAM(HOTKEYF_CONTROL | HOTKEYF_ALT, 0));
    // Q without modifiers falls under HKCOMB_NONE, so the field stores Ctrl+Alt+Q.
    driver_.Key('Q');
    EXPECT_EQ(SendMessage(hk, HKM_GETHOTKEY, 0, 0), MAKEWORD('Q', HOTKEYF_CONTROL | HOTKEYF_ALT));
    // VK_F1 + 4 is F5. Shift alone falls under HKCOMB_S, and the replacement takes its place: the
    // result holds Ctrl+Alt without Shift.
    uitest::WithKey(driver_, VK_SHIFT, VK_F1 + 4);
    EXPECT_EQ(SendMessage(hk, HKM_GETHOTKEY, 0, 0), MAKEWORD(VK_F1 + 4, HOTKEYF_CONTROL | HOTKEYF_ALT));
    // Backspace has no modifiers either, yet it must empty the field and not turn into
    // Ctrl+Alt+Backspace under the rule set above.
    driver_.Key(VK_BACK);
    EXPECT_EQ(SendMessage(hk, HKM_GETHOTKEY, 0, 0), 0) << "Backspace alone clears";

    // Names as the field shows them.
    struct Case {
        // The rows cover the edges: no key at all gives "None", modifiers without a key end in a
        // plus sign, VK_F1 + 9 is F10, and HOTKEYF_EXT leaves no trace in the name.
        UINT vk, modifiers;
        const char* name;
    } cases[] = {
        {0, 0, "None"},
        {'A', HOTKEYF_CONTROL | HOTKEYF_SHIFT, "Ctrl + Shift + A"},
        {VK_F1 + 9, HOTKEYF_ALT, "Alt + F10"},
        {VK_NUMPAD0 + 7, 0, "Num 7"},
        {VK_PRIOR, HOTKEYF_CONTROL | HOTKEYF_EXT, "Ctrl + Page Up"},
        {0, HOTKEYF_SHIFT, "Shift + "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::controls::HotKeyName(c.vk, c.modifiers), c.name);
    // A value set by message is stored as given, so Alt+Z reads back unchanged.
    SendMessage(hk, HKM_SETHOTKEY, MAKEWORD('Z', HOTKEYF_ALT), 0);
    EXPECT_EQ(SendMessage(hk, HKM_GETHOTKEY, 0, 0), MAKEWORD('Z', HOTKEYF_ALT));
    // Q, Shift+F5 and Backspace make the three, and HKM_SETHOTKEY adds none.
    EXPECT_EQ(host.Codes(3).size(), 3u) << "typed changes only";
}

TEST_F(Pickers, IPAddressFieldsFillFromTypingAndKeepTheirRanges)
{
    Host host;
    Listen(host);
    HWND ip = host.Add(WC_IPADDRESS, "", 0, 10, 10, 160, 22, 4);
    EXPECT_TRUE(SendMessage(ip, IPM_ISBLANK, 0, 0));
    // Fields count from zero, so 3 is the last one and 4 in the next line is refused.
    EXPECT_TRUE(SendMessage(ip, IPM_SETRANGE, 3, MAKEIPRANGE(1, 254)));
    EXPECT_FALSE(SendMessage(ip, IPM_SETRANGE, 4, MAKEIPRANGE(1, 254)));
    SetFocus(ip);
    // Digits can go in as keys because their character codes equal their virtual-key codes. The
    // code of '.' equals VK_DELETE, so the dot is sent as a character. The dots after 192 and 168
    // arrive when the third digit has already moved on, and they must not skip the empty field.
    for (char c : std::string("192.168.7.255")) {
        if (c == '.')
            SendMessage(ip, WM_CHAR, '.', 0);
        else
            driver_.Key(static_cast<UINT>(c));
    }
    // Focus leaves first, so the last field's entry is finished before the address is read.
    SetFocus(host.Hwnd());
    DWORD address = 0;
    // The return value is the number of fields filled in, not a success flag.
    EXPECT_EQ(SendMessage(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)), 4);
    EXPECT_EQ(address, MAKEIPADDRESS(192, 168, 7, 254)) << "the last field is held to its range";
    // Calling back() on an empty vector is undefined, so the test stops here if nothing was
    // reported.
    ASSERT_FALSE(fields_.empty());
    // The notification carries the value after limiting, 254, and not the 255 that was typed.
    EXPECT_EQ(fields_.back(), (std::pair<int, int> {3, 254}));
    EXPECT_FALSE(host.Codes(4).empty());

    // Messages.
    SendMessage(ip, IPM_SETADDRESS, 0, static_cast<LPARAM>(MAKEIPADDRESS(10, 0, 0, 1)));
    EXPECT_EQ(SendMessage(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)), 4);
    EXPECT_EQ(address, MAKEIPADDRESS(10, 0, 0, 1));
    EXPECT_EQ(SendMessage(ip, IPM_GETADDRESS, 0, 0), 0) << "no place to write";
    SendMessage(ip, IPM_CLEARADDRESS, 0, 0);
    EXPECT_TRUE(SendMessage(ip, IPM_ISBLANK, 0, 0));
    // After clearing, no field counts as filled, which differs from an address of four zeros.
    EXPECT_EQ(SendMessage(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)), 0);

    // A third digit moves on; backspace goes back across fields; a full field passes digits on.
    SendMessage(ip, IPM_SETFOCUS, 0, 0);
    // 123 fills the first field and 4 lands in the second. The first backspace removes the 4, the
    // second steps back into the first field without deleting, and 9 finds that field full and
    // goes on to the second.
    for (char c : std::string("1234\b\b9"))
        SendMessage(ip, WM_CHAR, static_cast<WPARAM>(c), 0);
    // Two fields are filled, and the blank ones read as 0 in the address.
    EXPECT_EQ(SendMessage(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)), 2);
    EXPECT_EQ(address, MAKEIPADDRESS(123, 9, 0, 0));
}

TEST_F(Pickers, DatePickerKeepsAValidDateInItsRangeAndShowsTheLocaleFormat)
{
    Host host;
    Listen(host);
    HWND dtp = host.Add(DATETIMEPICK_CLASS, "", DTS_SHORTDATECENTURYFORMAT, 10, 10, 160, 22, 9);
    // A leap day with a time of day, although the format shows only the date: the picker has to
    // keep the part it does not display.
    SYSTEMTIME st = Date(2024, 2, 29, 13, 5, 0);
    ASSERT_TRUE(SendMessage(dtp, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st)));
    EXPECT_EQ(Ymd(Get(dtp)), "2024-02-29 13:05:00");
    // Date gives no weekday, so the picker has to work it out from the date.
    EXPECT_EQ(Get(dtp).wDayOfWeek, 4) << "a Thursday";
    EXPECT_EQ(uitest::TextOf(dtp), "02/29/2024");
    EXPECT_TRUE(codes_.empty()) << "a program's change is not reported";

    // Each row breaks one rule: no 29 February in 2023, no month 13, a year too early, no hour 24,
    // GDT_NONE on a picker without DTS_SHOWNONE, and a flag that is neither of the two.
    struct Bad {
        WPARAM flag;
        SYSTEMTIME st;
    } bad[] = {{GDT_VALID, Date(2023, 2, 29)}, {GDT_VALID, Date(2024, 13, 1)}, {GDT_VALID, Date(1500, 1, 1)},
        {GDT_VALID, Date(2024, 1, 1, 24)}, {GDT_NONE, Date(2024, 1, 1)}, {7, Date(2024, 1, 1)}};
    for (const Bad& b : bad)
        EXPECT_FALSE(SendMessage(dtp, DTM_SETSYSTEMTIME, b.flag, reinterpret_cast<LPARAM>(&b.st))) << Ymd(b.st);
    EXPECT_FALSE(SendMessage(dtp, DTM_SETSYSTEMTIME, GDT_VALID, 0));
    // Without a place to write, the answer is GDT_ERROR rather than GDT_VALID.
    EXPECT_EQ(SendMessage(dtp, DTM_GETSYSTEMTIME, 0, 0), GDT_ERROR);
    // None of the refused calls may have changed the date or the time.
    EXPECT_EQ(Ymd(Get(dtp)), "2024-02-29 13:05:00");

    // A range holds the value; the picture changes the text.
    SYSTEMTIME range[2] = {Date(2024, 3, 1), Date(2024, 12, 31)};
    // The stored 29 February lies below the new minimum and is pulled up to it. The time comes
    // from the minimum as well, so 13:05 becomes 00:00.
    ASSERT_TRUE(SendMessage(dtp, DTM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(range)));
    EXPECT_EQ(Ymd(Get(dtp)), "2024-03-01 00:00:00");
    SYSTEMTIME back[2];
    // The result names the bounds that are set, here both, and the array holds the minimum first
    // and the maximum second.
    EXPECT_EQ(
        SendMessage(dtp, DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(back)), static_cast<LRESULT>(GDTR_MIN | GDTR_MAX));
    EXPECT_EQ(back[1].wMonth, 12);
    // Text in single quotes is copied as it stands, so the dots and "at" are not read as format
    // letters.
    ASSERT_TRUE(SendMessage(dtp, DTM_SETFORMAT, 0, reinterpret_cast<LPARAM>("ddd dd'.'MMMM'.'yy 'at' HH:mm")));
    EXPECT_EQ(uitest::TextOf(dtp), "Fri 01.March.24 at 00:00");

    // Keys: the field with the caret steps and takes digits; each change is reported.
    SetFocus(dtp);
    // The caret starts on the weekday, the first field of the picture, so one step right reaches
    // the day.
    driver_.Key(VK_RIGHT);  // day
    driver_.Key(VK_UP);
    EXPECT_EQ(uitest::TextOf(dtp), "Sat 02.March.24 at 00:00");
    driver_.Key(VK_RIGHT);  // month
    // One month down from 2 March would be 2 February, before the minimum of 1 March, so the step
    // is dropped as a whole.
    driver_.Key(VK_DOWN);
    EXPECT_EQ(Ymd(Get(dtp)), "2024-03-02 00:00:00") << "February is below the range";
    // The two digits are gathered into one month, 07, and the 0 alone must not spoil the date.
    driver_.Key('0');
    driver_.Key('7');
    EXPECT_EQ(Ymd(Get(dtp)), "2024-07-02 00:00:00");
    driver_.Key(VK_END);  // minutes
    driver_.Key('4');
    driver_.Key('5');
    EXPECT_EQ(uitest::TextOf(dtp), "Tue 02.July.24 at 00:45");
    // The day step, the month and the minutes each report at least once. The bound is loose
    // because single digits may report too, and it also guards back() below.
    ASSERT_GE(changed_.size(), 3u);
    EXPECT_EQ(Ymd(changed_.back()), "2024-07-02 00:45:00");
    // Working with the keys alone must not produce a drop-down or any other code.
    EXPECT_TRUE(std::all_of(codes_.begin(), codes_.end(),
        [](UINT c) { return c == DTN_DATETIMECHANGE || c == NM_SETFOCUS || c == NM_KILLFOCUS; }));
}

TEST_F(Pickers, APickerThatShowsNoneTogglesItsDateWithTheBox)
{
    Host host;
    Listen(host);
    HWND dtp = host.Add(DATETIMEPICK_CLASS, "", DTS_SHOWNONE, 10, 10, 160, 22, 13);
    SYSTEMTIME st = Date(2022, 8, 1);
    SendMessage(dtp, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
    // GDT_NONE needs no date, so the null pointer is accepted on a picker with DTS_SHOWNONE.
    ASSERT_TRUE(SendMessage(dtp, DTM_SETSYSTEMTIME, GDT_NONE, 0));
    EXPECT_EQ(SendMessage(dtp, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)), static_cast<LRESULT>(GDT_NONE));
    SetFocus(dtp);
    driver_.Key(VK_UP);
    // The two messages above also changed the date, so an empty list shows that neither they nor
    // the key were reported.
    EXPECT_TRUE(flags_.empty()) << "no fields to edit without a date";
    // The point lies at the left edge, where the check box is.
    driver_.Click(uitest::ScreenPoint(dtp, 6, 11));
    // The date set before GDT_NONE was kept and returns when the box is ticked.
    EXPECT_EQ(Ymd(Get(dtp)), "2022-08-01 00:00:00");
    driver_.Key(VK_SPACE);
    // Only the user's two actions count: the click switched the date on and Space switched it off.
    EXPECT_EQ(flags_, (std::vector<DWORD> {GDT_VALID, GDT_NONE}));
}

TEST_F(Pickers, TimePickerStepsThroughItsUpDownChild)
{
    Host host;
    Listen(host);
    HWND dtp = host.Add(DATETIMEPICK_CLASS, "", DTS_TIMEFORMAT, 10, 10, 120, 22, 10);
    // The time style gives the picker an up-down control as its first child.
    HWND spin = GetWindow(dtp, GW_CHILD);
    ASSERT_NE(spin, nullptr);
    // A position of 0 means that the dump of the child begins with the up-down class name.
    EXPECT_EQ(ui::testing::Driver::Tree(spin).find(UPDOWN_CLASS), 0u);
    SYSTEMTIME st = Date(2020, 5, 5, 23, 59, 58);
    SendMessage(dtp, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
    EXPECT_EQ(uitest::TextOf(dtp), "23:59:58");
    RECT r;
    GetClientRect(spin, &r);
    // Two pixels below the top edge is certain to be in the upper half of the control.
    driver_.Click(uitest::ScreenPoint(spin, r.right / 2, 2));  // the upper arrow: hours, wrapping
    // The hour goes from 23 to 00 without carrying into the day, which the next check confirms.
    EXPECT_EQ(uitest::TextOf(dtp), "00:59:58");
    EXPECT_EQ(Ymd(Get(dtp)), "2020-05-05 00:59:58") << "the date stays";
    EXPECT_EQ(changed_.size(), 1u);
}

TEST_F(Pickers, DatePickerDropsACalendarAndTakesTheDayPicked)
{
    Host host;
    Listen(host);
    HWND dtp = host.Add(DATETIMEPICK_CLASS, "", DTS_SHORTDATEFORMAT, 10, 10, 160, 22, 11);
    SYSTEMTIME st = Date(2025, 6, 10, 8, 30);
    SendMessage(dtp, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
    RECT c;
    GetClientRect(dtp, &c);
    // Four pixels in from the right edge is on the drop-down button.
    driver_.Click(uitest::ScreenPoint(dtp, c.right - 4, c.bottom / 2));
    // The picker has a calendar to return only while it is dropped, so the same message serves
    // below to test for open and closed.
    auto cal = reinterpret_cast<HWND>(SendMessage(dtp, DTM_GETMONTHCAL, 0, 0));
    ASSERT_NE(cal, nullptr);
    EXPECT_EQ(PickerCodes(), std::vector<UINT> {DTN_DROPDOWN});
    SYSTEMTIME shown;
    ASSERT_TRUE(SendMessage(cal, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&shown)));
    // The calendar opens on the picker's own date.
    EXPECT_EQ(shown.wDay, 10);

    // Find the 21st on the calendar and click it.
    RECT need;
    SendMessage(cal, MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&need));
    POINT target {-1, -1};
    // The calendar is probed every three pixels. The break leaves only the inner loop, and the
    // test on target.x then ends the outer one.
    for (int y = 0; y < need.bottom && target.x < 0; y += 3)
        for (int x = 0; x < need.right; x += 3) {
            MCHITTESTINFO info;
            info.pt = POINT {x, y};
            // Comparing the whole code accepts only days of the month itself, as days shown from
            // the neighbouring months carry an extra flag.
            if (SendMessage(cal, MCM_HITTEST, 0, reinterpret_cast<LPARAM>(&info))
                    == static_cast<LRESULT>(MCHT_CALENDARDATE)
                && info.st.wDay == 21) {
                target = info.pt;
                break;
            }
        }
    // Without this stop a failed search would click at a meaningless point.
    ASSERT_GE(target.x, 0);
    POINT screen = target;
    // Hit testing works in the calendar's client coordinates, while the driver clicks in screen
    // coordinates.
    ClientToScreen(cal, &screen);
    // Drops the codes from opening, so the comparison below sees only what the pick causes.
    codes_.clear();
    driver_.Click(screen);
    EXPECT_EQ(SendMessage(dtp, DTM_GETMONTHCAL, 0, 0), 0) << "closed";
    EXPECT_FALSE(IsWindow(cal));
    // The order is part of the check: the calendar closes before the new date is reported.
    EXPECT_EQ(PickerCodes(), (std::vector<UINT> {DTN_CLOSEUP, DTN_DATETIMECHANGE}));
    EXPECT_EQ(Ymd(Get(dtp)), "2025-06-21 08:30:00") << "the time of day stays";

    // The keys pick in the dropped calendar; Escape or a press outside cancels.
    SetFocus(dtp);
    driver_.Key(VK_F4);
    ASSERT_NE(SendMessage(dtp, DTM_GETMONTHCAL, 0, 0), 0);
    // Down moves a week, from the 21st to the 28th, and Return accepts it.
    driver_.Key(VK_DOWN);
    driver_.Key(VK_RETURN);
    EXPECT_EQ(SendMessage(dtp, DTM_GETMONTHCAL, 0, 0), 0);
    EXPECT_EQ(Ymd(Get(dtp)), "2025-06-28 08:30:00");
    driver_.Key(VK_F4);
    // Left would make it the 27th, but Escape throws the move away.
    driver_.Key(VK_LEFT);
    driver_.Key(VK_ESCAPE);
    EXPECT_EQ(SendMessage(dtp, DTM_GETMONTHCAL, 0, 0), 0);
    driver_.Key(VK_F4);
    ASSERT_NE(SendMessage(dtp, DTM_GETMONTHCAL, 0, 0), 0);
    // A point outside both the picker and its calendar.
    driver_.Click(POINT {390, 290});
    EXPECT_EQ(SendMessage(dtp, DTM_GETMONTHCAL, 0, 0), 0);
    EXPECT_EQ(Ymd(Get(dtp)), "2025-06-28 08:30:00") << "a cancelled drop-down changes nothing";
}

TEST_F(Pickers, MonthCalendarSelectsInsideItsRangeAndPagesByMonth)
{
    Host host;
    Listen(host);
    HWND cal = host.Add(MONTHCAL_CLASS, "", 0, 0, 0, 10, 10, 12);
    RECT need;
    ASSERT_TRUE(SendMessage(cal, MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&need)));
    // The control was created far too small. It gets its minimum size here so that the title
    // button and the grid have room for the click below.
    SetWindowPos(cal, nullptr, 0, 0, need.right, need.bottom, SWP_NOZORDER);
    SYSTEMTIME st = Date(2026, 12, 31);
    ASSERT_TRUE(SendMessage(cal, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&st)));
    // Today and the selection are separate values, so today is set to another day than the
    // selected one.
    SYSTEMTIME today = Date(2026, 12, 25);
    SendMessage(cal, MCM_SETTODAY, 0, reinterpret_cast<LPARAM>(&today));
    SYSTEMTIME out;
    SendMessage(cal, MCM_GETTODAY, 0, reinterpret_cast<LPARAM>(&out));
    EXPECT_EQ(out.wDay, 25);
    EXPECT_FALSE(SendMessage(cal, MCM_GETSELRANGE, 0, reinterpret_cast<LPARAM>(&out))) << "single selection";
    EXPECT_FALSE(SendMessage(cal, MCM_SETCURSEL, 0, 0));
    SYSTEMTIME bad = Date(2026, 2, 30);
    EXPECT_FALSE(SendMessage(cal, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&bad)));

    // First day of the week: Monday (0) puts 2026-12-28 at the start of a row.
    SendMessage(cal, MCM_SETFIRSTDAYOFWEEK, 0, 0);
    // The day is in the low word. The high word is a flag and is left out of the comparison.
    EXPECT_EQ(LOWORD(SendMessage(cal, MCM_GETFIRSTDAYOFWEEK, 0, 0)), 0);
    SYSTEMTIME grid[2];
    // GMR_DAYSTATE also counts months that are only partly shown: November, December and January.
    EXPECT_EQ(SendMessage(cal, MCM_GETMONTHRANGE, GMR_DAYSTATE, reinterpret_cast<LPARAM>(grid)), 3);
    // 1 December 2026 is a Tuesday, so a grid that starts on Monday opens with 30 November.
    EXPECT_EQ(Ymd(grid[0]), "2026-11-30 00:00:00");
    // SYSTEMTIME counts from Sunday as 0, so Monday is 1 here although it was 0 in
    // MCM_SETFIRSTDAYOFWEEK.
    EXPECT_EQ(grid[0].wDayOfWeek, 1);

    // Keys move the selection across months; the range stops them.
    SetFocus(cal);
    // One day on from 31 December crosses into the next year.
    driver_.Key(VK_RIGHT);
    SendMessage(cal, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&out));
    EXPECT_EQ(Ymd(out), "2027-01-01 00:00:00");
    SYSTEMTIME range[2] = {Date(2026, 12, 1), Date(2027, 1, 3)};
    ASSERT_TRUE(SendMessage(cal, MCM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(range)));
    // A week on from 1 January is the 8th, past the maximum of the 3rd, so the selection stays and
    // does not stop at the limit.
    driver_.Key(VK_DOWN);
    SendMessage(cal, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&out));
    EXPECT_EQ(Ymd(out), "2027-01-01 00:00:00") << "a week on is past the range";

    // The title's button pages back a month, keeping the day.
    MCHITTESTINFO info;
    info.pt = POINT {6, 6};
    EXPECT_EQ(
        SendMessage(cal, MCM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)), static_cast<LRESULT>(MCHT_TITLEBTNPREV));
    changed_.clear();
    // Paging back from 1 January gives 1 December, which is exactly the minimum and therefore
    // still allowed.
    driver_.Click(uitest::ScreenPoint(cal, 6, 6));
    SendMessage(cal, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&out));
    EXPECT_EQ(Ymd(out), "2026-12-01 00:00:00");
    ASSERT_EQ(changed_.size(), 1u);
    EXPECT_EQ(codes_.back(), MCN_SELCHANGE);
}

TEST_F(Pickers, WrappersSendTheirMessages)
{
    // The static runs the registration once per process, because registering the same class name a
    // second time would fail if the test were repeated.
    static bool registered = [] {
        WNDCLASSEX wc;
        wc.lpfnWndProc = &DefWindowProc;
        wc.lpszClassName = "PickerParent";
        return RegisterClassEx(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, "PickerParent", "p", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr));

    CTreeCtrl tree;
    ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS, CRect(0, 0, 150, 150), &parent, 1));
    HTREEITEM a = tree.InsertItem("a");
    HTREEITEM b = tree.InsertItem("b", a);
    EXPECT_EQ(tree.GetItemText(b), CString("b"));
    EXPECT_TRUE(tree.ItemHasChildren(a));
    EXPECT_TRUE(tree.SetItemData(b, 77));
    EXPECT_EQ(tree.GetItemData(b), 77u);
    EXPECT_TRUE(tree.Expand(a, TVE_EXPAND));
    // The child follows its parent in the visible order only because the parent was expanded just
    // before.
    EXPECT_EQ(tree.GetNextVisibleItem(a), b);
    EXPECT_TRUE(tree.SelectItem(b));
    EXPECT_EQ(tree.GetSelectedItem(), b);
    EXPECT_TRUE(tree.SetCheck(b));
    EXPECT_TRUE(tree.GetCheck(b));
    CRect r;
    // TRUE asks for the rectangle of the text alone, so a point one pixel inside it must hit the
    // item.
    EXPECT_TRUE(tree.GetItemRect(b, &r, TRUE));
    EXPECT_EQ(tree.HitTest(CPoint(r.left + 1, r.top + 1)), b);
    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR24 | ILC_MASK, 1, 1));
    // Null is the previous image list, and there was none.
    EXPECT_EQ(tree.SetImageList(&images, TVSIL_NORMAL), nullptr);
    EXPECT_EQ(tree.GetImageList(TVSIL_NORMAL), &images) << "the program's own object";
    EXPECT_TRUE(tree.DeleteAllItems());
    EXPECT_EQ(tree.GetCount(), 0u);

    CDateTimeCtrl picker;
    ASSERT_TRUE(picker.Create(WS_CHILD | WS_VISIBLE, CRect(0, 160, 150, 180), &parent, 2));
    SYSTEMTIME st = Date(2030, 1, 2, 3, 4, 5);
    EXPECT_TRUE(picker.SetTime(&st));
    SYSTEMTIME got;
    EXPECT_EQ(picker.GetTime(&got), GDT_VALID);
    EXPECT_EQ(Ymd(got), "2030-01-02 03:04:05");
    // Called without a time, the wrapper asks for no date, which this picker's style does not
    // allow.
    EXPECT_FALSE(picker.SetTime()) << "no DTS_SHOWNONE";

    CMonthCalCtrl cal;
    // Created without WS_VISIBLE: the selection works on a hidden calendar too.
    ASSERT_TRUE(cal.Create(WS_CHILD, CRect(0, 0, 200, 200), &parent, 3));
    EXPECT_TRUE(cal.SetCurSel(&st));
    EXPECT_TRUE(cal.GetCurSel(&got));
    EXPECT_EQ(got.wYear, 2030);

    CHotKeyCtrl hk;
    ASSERT_TRUE(hk.Create(WS_CHILD | WS_VISIBLE, CRect(0, 190, 150, 210), &parent, 4));
    hk.SetHotKey('S', HOTKEYF_CONTROL | HOTKEYF_SHIFT);
    WORD vk = 0, mods = 0;
    hk.GetHotKey(vk, mods);
    EXPECT_EQ(vk, 'S');
    EXPECT_EQ(mods, HOTKEYF_CONTROL | HOTKEYF_SHIFT);
    EXPECT_EQ(hk.GetHotKeyName(), CString("Ctrl + Shift + S"));

    CIPAddressCtrl ip;
    ASSERT_TRUE(ip.Create(WS_CHILD | WS_VISIBLE, CRect(0, 220, 150, 240), &parent, 5));
    ip.SetAddress(127, 0, 0, 1);
    BYTE b1 = 0, b2 = 0, b3 = 0, b4 = 0;
    EXPECT_EQ(ip.GetAddress(b1, b2, b3, b4), 4);
    EXPECT_EQ(b1, 127);
    EXPECT_EQ(b4, 1);
    // The child windows go with the parent while their wrapper objects are still in scope.
    parent.DestroyWindow();
}

}  // namespace
