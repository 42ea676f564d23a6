// The schedule editor on template 9102 of the sample skin, driven by the mouse and the keys
// through the driver: the kinds it offers, the counts it keeps per kind and in range, what each
// kind shows, the record it reads back and its next run, the notice to its parent, a skin
// without a weekday name, and the compact layout against committed reference pictures
// (KORVELAV_UPDATE_REFERENCE=1 writes them anew).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/testing/testkit.h"
#include "gui/controls/ControlSkinning.h"
#include "gui/controls/VSButton.h"
#include "gui/controls/VSComboBox.h"
#include "gui/controls/VSPicker.h"
#include "gui/scheduler/SkinScheduler.h"
#include "gui/skin/SkinClassRegistry.h"
#include "gui/skin/SkinScheme.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"
#include "platform/ui/testing/reference_picture.h"
#include "tools/mkskin/SkinPacker.h"

namespace {

using namespace Platform::SysTime;

// The weekday and the milliseconds stay 0 whatever the date is, so a value made here must not be
// read for its day of the week.
SYSTEMTIME At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    SYSTEMTIME st {};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    return st;
}

// The fields have fixed widths for the years used here, so the first 16 characters are the date,
// the hour and the minute. The weekday is not printed, so two times that differ only there compare
// equal. Seven WORDs of up to five digits and six separators take 41 characters, which `b` holds.
std::string Text(const SYSTEMTIME& st)
{
    char b[48];
    std::snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u:%02u.%03u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
        st.wSecond, st.wMilliseconds);
    return b;
}

// A virtual wall clock at a local time under TZ=UTC0, so next runs and pictures hold still.
class FixedNow {
public:
    // TZ has to be in force before `LocalSystemTimeToTime` turns the local time into seconds,
    // otherwise the clock would be set off by the machine's own zone.
    explicit FixedNow(const SYSTEMTIME& local)
    {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        // The clock that was installed is kept, so that the destructor can put it back. `clock_`
        // already exists here because members are initialised before the constructor's body runs.
        previous_ = SetWallClock(clock_);
        clock_->Set(LocalSystemTimeToTime(local), 0);
    }
    // Only the clock is put back; TZ stays at UTC0.
    ~FixedNow() { SetWallClock(previous_); }

private:
    std::shared_ptr<VirtualWallClock> clock_ = std::make_shared<VirtualWallClock>();
    std::shared_ptr<WallClock> previous_;
};

// The editor's parent: a plain window that counts the editor's change notices.
int g_notices = 0;
// The counter is a global because a plain window procedure has no object to keep it in. SetUp
// clears it, and tests clear it again just before the step whose notices they count.
LRESULT ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kSchedChangedMessage) {
        ++g_notices;
        return 0;
    }
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

HWND MakeParent()
{
    // A window class outlives the windows made from it, while each test makes its own parent, so
    // the class is registered by the first call only.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEX wc {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = "SchedEditorParent";
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        ::RegisterClassEx(&wc);
        registered = true;
    }
    // The caller owns the window; TearDown destroys it. It is created visible because
    // `IsWindowVisible` also looks at a child's parents: under a hidden parent, `Visible` would
    // answer false for every control.
    return ::CreateWindowEx(0, "SchedEditorParent", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 100, 100, 420, 110,
        nullptr, nullptr, nullptr, nullptr);
}

// The start, Friday 12 March at 09:30, and the time of day, 09:30, both lie after the fixture's
// present moment of Wednesday 08:00. Weekday 0 is Sunday. `dwCount` is not set here, so a test
// that needs it sets it itself.
SCHEDULE_DATA Record(DWORD kind)
{
    SCHEDULE_DATA r;
    r.dwKind = kind;
    r.stStart = At(2027, 3, 12, 9, 30);
    r.stTime = At(2027, 3, 10, 9, 30);
    r.dwHours = r.dwDays = r.dwWeeks = r.dwDayOfMonth = r.dwMinutes = 2;
    r.dwWeekDay = 0;
    return r;
}

bool Visible(CVSSkinScheduler& e, int id) { return ::IsWindowVisible(::GetDlgItem(e.m_hWnd, id)) != FALSE; }

std::string WindowText(CVSSkinScheduler& e, int id)
{
    char text[256] = {};
    ::GetWindowText(::GetDlgItem(e.m_hWnd, id), text, sizeof text);
    return text;
}

// The screen rectangle is mapped as two points into the editor's client coordinates, so the result
// does not depend on where the parent stands on the screen.
RECT Placed(CVSSkinScheduler& e, int id)
{
    RECT rc {};
    ::GetWindowRect(::GetDlgItem(e.m_hWnd, id), &rc);
    ::MapWindowPoints(nullptr, e.m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

// Each test gets a new fixture, with its own clock, skin and parent window. The usual path is
// Open, then input through ChooseKind and TypeCount, then ReadOut for the record. A test destroys
// its editor itself, before TearDown takes the parent and the skin away.
class EditorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Fonts come from one named directory, so that text has the same shapes in the committed
        // pictures and in the captures.
        ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
        RegisterControlKit();
    }
    void SetUp() override
    {
        ::setenv("LC_ALL", "C.UTF-8", 1);
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        parent_ = MakeParent();
        ASSERT_NE(parent_, nullptr);
        // The counter is shared by all tests of the process, so what an earlier test left in it is
        // cleared.
        g_notices = 0;
    }
    void TearDown() override
    {
        ::DestroyWindow(parent_);
        UnloadSkin();
    }
    // Creates the editor as the schedule page does: compact, without kinds 1, 64 and 128.
    void Open(CVSSkinScheduler& editor, const SCHEDULE_DATA& record, DWORD removed = 0xC1)
    {
        // `ExchangeSchedule` takes a pointer to a record it may write to, hence the copy of the
        // constant argument.
        SCHEDULE_DATA r = record;
        editor.SetCompactLayout();
        // The mask clears bits of the offered set: 255 without 0xC1 leaves 0x3E, which is the five
        // kinds 2, 4, 8, 16 and 32. A mask of 0 leaves all eight. There is no window yet, so the
        // parent is told nothing at this point.
        editor.RemoveKinds(removed);
        // The record goes in before the window exists, so that the initialising dialog finds it
        // and shows it.
        editor.ExchangeSchedule(&r, FALSE);
        // A failing ASSERT leaves only this helper, not the test that called it; the test runs on
        // with the failure recorded. The same holds for the other helpers that use ASSERT.
        ASSERT_TRUE(editor.Create(CVSSkinScheduler::kTemplateId, CWnd::FromHandle(parent_)));
        editor.ShowWindow(SW_SHOW);
        driver.Pump();
    }
    // The kind box moved to `kind` with the keys, as a user does on the closed box.
    void ChooseKind(CVSSkinScheduler& editor, DWORD kind)
    {
        // The box lists the offered kinds from the lowest bit up, so the position is the number of
        // offered bits below `kind`. With 0x3E offered, kind 32 has 2, 4, 8 and 16 below it and
        // stands at position 4. `kind` must itself be offered.
        int position = 0;
        for (DWORD k = 1; k < kind; k <<= 1)
            if (editor.OfferedKinds() & k)
                ++position;
        HWND combo = ::GetDlgItem(editor.m_hWnd, CVSSkinScheduler::kKindComboId);
        ::SetFocus(combo);
        // Home gives a known starting point whatever was chosen before. The Down keys then pass
        // over the kinds in between, and each of these can be a change of its own, which is why
        // callers ask for at least one notice and not for exactly one.
        driver.Key(VK_HOME);
        for (int i = 0; i < position; ++i)
            driver.Key(VK_DOWN);
        driver.Pump();
        // The box and the editor are checked separately: the first shows that the keys moved the
        // selection, the second that the editor followed it.
        ASSERT_EQ(::SendMessage(combo, CB_GETCURSEL, 0, 0), position);
        ASSERT_EQ(editor.ShownKind(), kind);
    }
    // The count field given `text` from the keyboard.
    void TypeCount(CVSSkinScheduler& editor, const std::string& text)
    {
        // The whole text is selected first, so that the first key typed replaces the old count and
        // is not added to it.
        HWND edit = ::GetDlgItem(editor.m_hWnd, CVSSkinScheduler::kCountEditId);
        ::SetFocus(edit);
        ::SendMessage(edit, EM_SETSEL, 0, -1);
        // A character is passed as a key code. The two are equal for the digits '0' to '9', so
        // `text` may hold digits only.
        for (char c : text)
            driver.Key(static_cast<UINT>(c));
        driver.Pump();
    }
    SCHEDULE_DATA ReadOut(CVSSkinScheduler& editor)
    {
        // Saving comes first: it reads the controls, computes the next run and publishes the
        // record. The exchange alone would hand out whatever was published before the latest
        // input.
        editor.SaveSchedule();
        SCHEDULE_DATA out;
        editor.ExchangeSchedule(&out, TRUE);
        return out;
    }
    // Everything is repainted at once, frame and children included, and the messages are pumped
    // before the capture, so that no half-drawn state is compared.
    void Compare(CVSSkinScheduler& editor, const std::string& name)
    {
        ::RedrawWindow(
            editor.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        driver.Pump();
        ui::Image shot;
        ASSERT_TRUE(ui::CaptureWindow(editor.m_hWnd, &shot));
        const std::string reference = std::string(KORVELAV_SCHEDULER_TEST_DIR) + "/reference/" + name + ".png";
        EXPECT_TRUE(ui::testing::MatchesReference(shot, reference, ui::testing::Channels::Colour));
    }

    // Being the first member, the clock is fixed before the driver is built and before SetUp runs,
    // and it is put back after both are done.
    FixedNow now_ {At(2027, 3, 10, 8, 0)};  // a Wednesday
    HWND parent_ = nullptr;
    ui::testing::Driver driver;
};

TEST_F(EditorTest, WithoutKinds1And64And128FiveAreOfferedAndANoneRecordShowsOnce)
{
    CVSSkinScheduler editor;
    Open(editor, Record(SCHED_NONE));
    HWND combo = ::GetDlgItem(editor.m_hWnd, CVSSkinScheduler::kKindComboId);
    // Five is the number of bits left in 255 after 0xC1 is taken out.
    EXPECT_EQ(::SendMessage(combo, CB_GETCOUNT, 0, 0), 5);
    EXPECT_EQ(::SendMessage(combo, CB_GETCURSEL, 0, 0), 0);
    char first[64] = {};
    ::SendMessage(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
    EXPECT_STREQ(first, "Once");
    EXPECT_EQ(editor.ShownKind(), SCHED_ONCE);
    // `GetKind` reads the working record, so opening the editor has already replaced the kind that
    // is not offered, before anything is saved.
    EXPECT_EQ(editor.GetKind(), SCHED_ONCE);
    EXPECT_TRUE(Visible(editor, CVSSkinScheduler::kDatePickerId));
    EXPECT_EQ(ReadOut(editor).dwKind, SCHED_ONCE);
    editor.DestroyWindow();
}

// What each kind shows: captions, count and its range, pickers and the weekday box.
TEST_F(EditorTest, EachKindShowsItsControlsAndBringsItsCountIntoRange)
{
    const struct {
        const char* what;
        DWORD kind;
        DWORD count;  // put into every count of the record
        const char* first;  // "": hidden
        const char* second;
        int maximum;  // 0: no count on view
        const char* shown;  // the count shown and stored
        bool weekday, date, time;
    } cases[] = {
        {"none", SCHED_NONE, 2, "The scan runs only when started", "", 0, "", false, false, false},
        {"once", SCHED_ONCE, 2, "Run on:", "", 0, "", false, true, true},
        {"hourly", SCHED_HOURLY, 7, "", "Hours apart:", 99, "7", false, false, true},
        {"daily with 0 days shows 1", SCHED_DAILY, 0, "", "Days apart:", 99, "1", false, false, true},
        {"weekly with 60 weeks shows 52", SCHED_WEEKLY, 60, "On:", "Weeks apart:", 52, "52", true, false, true},
        {"monthly on day 40 shows 31", SCHED_MONTHLY, 40, "", "Day of month:", 31, "31", false, false, true},
        {"after starts", SCHED_COUNT, 0, "Every", "Starts:", 99, "1", false, false, false},
        {"minutes", SCHED_MINUTES, 150, "Every", "Minutes:", 99, "99", false, false, false},
    };
    // Each case has a new editor and window, so nothing shown for one kind can be left over for
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CVSSkinScheduler editor;
        SCHEDULE_DATA r = Record(c.kind);
        r.dwHours = r.dwDays = r.dwWeeks = r.dwDayOfMonth = r.dwMinutes = r.dwCount = c.count;
        // Nothing is removed here. With the default mask the kinds none, count and minutes would
        // be replaced by the first offered one and their rows could not be tested.
        Open(editor, r, 0);
        EXPECT_EQ(Visible(editor, CVSSkinScheduler::kFirstCaptionId), *c.first != '\0');
        // The text is compared only for a caption on view; what a hidden caption holds is left
        // open.
        if (*c.first) {
            EXPECT_EQ(WindowText(editor, CVSSkinScheduler::kFirstCaptionId), c.first);
        }
        EXPECT_EQ(Visible(editor, CVSSkinScheduler::kSecondCaptionId), *c.second != '\0');
        if (*c.second) {
            EXPECT_EQ(WindowText(editor, CVSSkinScheduler::kSecondCaptionId), c.second);
        }
        EXPECT_EQ(Visible(editor, CVSSkinScheduler::kCountEditId), c.maximum != 0);
        EXPECT_EQ(Visible(editor, CVSSkinScheduler::kCountSpinId), c.maximum != 0);
        // The spin control's range and the shown text are checked together, since the text is the
        // record's count brought into that range: 0 becomes 1, 60 weeks become 52, day 40 becomes
        // 31 and 150 minutes become 99.
        if (c.maximum != 0) {
            int low = 0, high = 0;
            ::SendMessage(::GetDlgItem(editor.m_hWnd, CVSSkinScheduler::kCountSpinId), UDM_GETRANGE32,
                reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
            EXPECT_EQ(low, 1);
            EXPECT_EQ(high, c.maximum);
            EXPECT_EQ(WindowText(editor, CVSSkinScheduler::kCountEditId), c.shown);
        }
        EXPECT_EQ(Visible(editor, CVSSkinScheduler::kWeekdayComboId), c.weekday);
        EXPECT_EQ(Visible(editor, CVSSkinScheduler::kDatePickerId), c.date);
        // Unlike the other controls, the time picker is tested for being enabled, not for being
        // visible.
        EXPECT_EQ(::IsWindowEnabled(::GetDlgItem(editor.m_hWnd, CVSSkinScheduler::kTimePickerId)) != FALSE, c.time);
        if (c.maximum != 0) {
            const SCHEDULE_DATA out = ReadOut(editor);
            // Each kind has its own count field. The last branch stands for minutes alone, because
            // none and once have a maximum of 0 and do not get here.
            const DWORD stored = c.kind == SCHED_HOURLY ? out.dwHours
                : c.kind == SCHED_DAILY                 ? out.dwDays
                : c.kind == SCHED_WEEKLY                ? out.dwWeeks
                : c.kind == SCHED_MONTHLY               ? out.dwDayOfMonth
                : c.kind == SCHED_COUNT                 ? out.dwCount
                                                        : out.dwMinutes;
            EXPECT_EQ(std::to_string(stored), c.shown) << "the count in range is stored back";
        }
        editor.DestroyWindow();
    }
}

TEST_F(EditorTest, EachKindKeepsItsCountAcrossASwitchAndTheParentHearsOfEachChange)
{
    CVSSkinScheduler editor;
    SCHEDULE_DATA r = Record(SCHED_WEEKLY);
    // The two counts differ from each other and from the 2 in the record's other counts, so a
    // count taken from the wrong field would show.
    r.dwWeeks = 40;
    r.dwDayOfMonth = 12;
    Open(editor, r);
    EXPECT_EQ(WindowText(editor, CVSSkinScheduler::kCountEditId), "40");
    // Opening may already have sent notices; only those of the switch are to be counted.
    g_notices = 0;
    ChooseKind(editor, SCHED_MONTHLY);
    EXPECT_EQ(WindowText(editor, CVSSkinScheduler::kCountEditId), "12");
    EXPECT_GE(g_notices, 1) << "a new kind is told to the parent";
    TypeCount(editor, "20");
    // Reading out also stores the typed 20 in the working record's day of the month. The weekly
    // count must still be 40 after the switch back, and the 20 must return with monthly.
    EXPECT_EQ(ReadOut(editor).dwDayOfMonth, 20u);
    ChooseKind(editor, SCHED_WEEKLY);
    EXPECT_EQ(WindowText(editor, CVSSkinScheduler::kCountEditId), "40");
    ChooseKind(editor, SCHED_MONTHLY);
    EXPECT_EQ(WindowText(editor, CVSSkinScheduler::kCountEditId), "20");

    g_notices = 0;
    editor.ApplySchedule();
    // Here the numbers are exact: each of the three calls tells the parent once, so the running
    // total goes 1, 2, 3.
    EXPECT_EQ(g_notices, 1);
    editor.SetDefaultTime();
    EXPECT_EQ(g_notices, 2);
    editor.SetDaily(3, nullptr);
    EXPECT_EQ(g_notices, 3);
    editor.DestroyWindow();
}

// The record read out is what the controls show, and its next run is the editor form's.
TEST_F(EditorTest, TheRecordReadOutMatchesTheControlsAndItsNextRun)
{
    CVSSkinScheduler editor;
    // The record starts as daily, so the weekly kind read out later can only come from the box.
    Open(editor, Record(SCHED_DAILY));
    ChooseKind(editor, SCHED_WEEKLY);
    TypeCount(editor, "3");
    HWND weekday = ::GetDlgItem(editor.m_hWnd, CVSSkinScheduler::kWeekdayComboId);
    ::SetFocus(weekday);
    driver.Key(VK_HOME);
    // The box starts with Sunday at position 0, so five steps down reach Friday, which is stored
    // as weekday 5.
    for (int i = 0; i < 5; ++i)
        driver.Key(VK_DOWN);  // Friday
    driver.Pump();
    auto* time = dynamic_cast<CVSDateTimePickerCtrl*>(editor.GetSkinControl(CVSSkinScheduler::kTimePickerId));
    ASSERT_NE(time, nullptr);
    SYSTEMTIME at = At(2027, 3, 10, 18, 45);
    time->SetTime(&at);
    // The picker is set by code and not by a user, so the change notice a user's action would
    // cause is built and sent by hand.
    NMDATETIMECHANGE change {};
    change.hdr.hwndFrom = time->m_hWnd;
    change.hdr.idFrom = CVSSkinScheduler::kTimePickerId;
    change.hdr.code = DTN_DATETIMECHANGE;
    change.dwFlags = GDT_VALID;
    change.st = at;
    // The answer 0 is what the date and time control expects for this notice.
    EXPECT_EQ(
        ::SendMessage(editor.m_hWnd, WM_NOTIFY, CVSSkinScheduler::kTimePickerId, reinterpret_cast<LPARAM>(&change)), 0);

    const SCHEDULE_DATA out = ReadOut(editor);
    EXPECT_EQ(out.dwKind, SCHED_WEEKLY);
    EXPECT_EQ(out.dwWeeks, 3u);
    EXPECT_EQ(out.dwWeekDay, 5u);
    EXPECT_EQ(out.stTime.wHour, 18);
    EXPECT_EQ(out.stTime.wMinute, 45);
    SYSTEMTIME nowLocal {};
    GetLocalTime(&nowLocal);
    SYSTEMTIME expected {};
    // The expected run is computed from the record just read out, with `false` choosing the editor
    // form. The literal date below also catches the case where both computations agree on a wrong
    // day: from Wednesday 10 March the first Friday is the 12th, and the interval of 3 weeks does
    // not push it back.
    ASSERT_TRUE(ComputeScheduleNextRun(out, nowLocal, false, expected));
    EXPECT_EQ(Text(out.stNextRun), Text(expected));
    EXPECT_EQ(Text(out.stNextRun), Text(At(2027, 3, 12, 18, 45))) << "this week's Friday";

    // A once-run: the date from the date picker, the hour from the time picker.
    ChooseKind(editor, SCHED_ONCE);
    auto* date = dynamic_cast<CVSDateTimePickerCtrl*>(editor.GetSkinControl(CVSSkinScheduler::kDatePickerId));
    ASSERT_NE(date, nullptr);
    // The date picker is given 2 April at midnight, while the time picker still holds 18:45 from
    // above. The record must join the two.
    SYSTEMTIME day = At(2027, 4, 2);
    date->SetTime(&day);
    // Only the sender changes in the reused notice; its time still says 10 March. A record with 2
    // April therefore shows that the date was read from the picker and not from the notice.
    change.hdr.hwndFrom = date->m_hWnd;
    change.hdr.idFrom = CVSSkinScheduler::kDatePickerId;
    ::SendMessage(editor.m_hWnd, WM_NOTIFY, CVSSkinScheduler::kDatePickerId, reinterpret_cast<LPARAM>(&change));
    const SCHEDULE_DATA once = ReadOut(editor);
    EXPECT_EQ(Text(once.stStart).substr(0, 16), "2027-04-02 18:45");
    // The next run of a future once-schedule is its start, equal down to the milliseconds.
    EXPECT_EQ(Text(once.stNextRun), Text(once.stStart));
    editor.DestroyWindow();
}

TEST_F(EditorTest, AnHourlyTimeOfDayThatNoOleDateHoldsLeavesTheTimePickerAsItWas)
{
    CVSSkinScheduler editor;
    SCHEDULE_DATA r = Record(SCHED_DAILY);
    r.stTime = At(2027, 3, 10, 6, 15);
    Open(editor, r, 0);
    SCHEDULE_DATA hourly = Record(SCHED_HOURLY);
    // Year, month and day 0 make no real date, so the picker cannot be given this time and keeps
    // 06:15 from the record before.
    hourly.stTime = At(0, 0, 0, 11, 0);  // a time of day without a date
    editor.ExchangeSchedule(&hourly, FALSE);
    auto* time = dynamic_cast<CVSDateTimePickerCtrl*>(editor.GetSkinControl(CVSSkinScheduler::kTimePickerId));
    ASSERT_NE(time, nullptr);
    SYSTEMTIME shown {};
    ASSERT_EQ(time->GetTime(&shown), static_cast<DWORD>(GDT_VALID));
    EXPECT_EQ(shown.wHour, 6);
    EXPECT_EQ(shown.wMinute, 15);
    // The same hour with a real date is shown, so it was the missing date, not the kind or the
    // hour, that kept the picker unchanged.
    hourly.stTime = At(2027, 3, 10, 11, 0);
    editor.ExchangeSchedule(&hourly, FALSE);
    ASSERT_EQ(time->GetTime(&shown), static_cast<DWORD>(GDT_VALID));
    EXPECT_EQ(shown.wHour, 11);
    editor.DestroyWindow();
}

// The sample skin without Saturday's name: the weekday box stops there and nothing is shown.
TEST_F(EditorTest, ASkinWithoutAWeekdayNameStopsTheSetUpThere)
{
    // The fixture's skin is unloaded before the changed one is loaded in its place; TearDown then
    // unloads the changed one.
    UnloadSkin();
    mkskin::Skin skin = mkskin::ReadFolder(KORVELAV_SAMPLE_SKIN_SOURCE, {KORVELAV_SAMPLE_SKIN_IMAGES});
    // 10252 is Saturday's name, the last one the box asks for, as Sunday (10253) comes first and
    // Monday to Friday (10247 to 10251) follow.
    std::erase_if(skin.strings, [](const auto& s) { return s.first == 10252; });
    korvelav::testing::TempRoot root {"kvsched"};
    const std::string path = (root.path() / "ui.xml").string();
    // The stream is a temporary, destroyed at the end of this statement, so the file is written
    // out and closed before the skin is loaded from it.
    std::ofstream(path, std::ios::binary) << mkskin::Pack(skin);
    ASSERT_EQ(LoadSkin(path.c_str()), S_OK);

    CVSSkinScheduler editor;
    Open(editor, Record(SCHED_DAILY));
    // The window is created although its set-up stopped early, and the six names added before the
    // missing one stay in the box.
    EXPECT_EQ(::SendMessage(::GetDlgItem(editor.m_hWnd, CVSSkinScheduler::kWeekdayComboId), CB_GETCOUNT, 0, 0), 6)
        << "Sunday to Friday";
    // The kind box is filled when the record is shown, a step after the weekday names, so it is
    // still empty here.
    EXPECT_EQ(::SendMessage(::GetDlgItem(editor.m_hWnd, CVSSkinScheduler::kKindComboId), CB_GETCOUNT, 0, 0), 0)
        << "the kinds were never shown";
    EXPECT_EQ(WindowText(editor, CVSSkinScheduler::kSecondCaptionId), "");
    editor.DestroyWindow();
}

// The compact layout: captions under the anchor caption, the count under the kind box.
TEST_F(EditorTest, TheCompactLayoutPlacesEachKindAndMatchesItsPicture)
{
    const struct {
        DWORD kind;
        const char* picture;
    } cases[] = {{SCHED_ONCE, "editor_compact_once"}, {SCHED_DAILY, "editor_compact_daily"},
        {SCHED_WEEKLY, "editor_compact_weekly"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        CVSSkinScheduler editor;
        Open(editor, Record(c.kind));
        const RECT anchor = Placed(editor, CVSSkinScheduler::kAnchorCaptionId);
        // The expected place is 14 pixels under the anchor caption, with the anchor's width and
        // height. An anchor from 0 to 14 would give a caption from 28 to 42.
        const RECT below {
            anchor.left, anchor.bottom + 14, anchor.right, anchor.bottom + 14 + (anchor.bottom - anchor.top)};
        // RECT has no comparison of its own, so the four edges are compared one by one.
        const auto same = [](const RECT& a, const RECT& b) {
            return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
        };
        switch (c.kind) {
        case SCHED_ONCE:
            EXPECT_TRUE(same(Placed(editor, CVSSkinScheduler::kFirstCaptionId), below));
            break;
        case SCHED_DAILY: {
            EXPECT_TRUE(same(Placed(editor, CVSSkinScheduler::kSecondCaptionId), below));
            const RECT combo = Placed(editor, CVSSkinScheduler::kKindComboId);
            const RECT count = Placed(editor, CVSSkinScheduler::kCountEditId);
            const RECT spin = Placed(editor, CVSSkinScheduler::kCountSpinId);
            EXPECT_EQ(count.left, combo.left);
            EXPECT_EQ(count.top, combo.bottom + 11);
            EXPECT_EQ(spin.left, count.right + 1);
            EXPECT_EQ(spin.top, count.top);
            EXPECT_EQ(spin.right - spin.left, 15);
            EXPECT_EQ(spin.bottom - spin.top, 18);
            EXPECT_FALSE(Visible(editor, CVSSkinScheduler::kFirstCaptionId));
            break;
        }
        case SCHED_WEEKLY: {
            // Weekly is the kind of the three that shows both captions: the second stands directly
            // under the anchor, the first one step lower, by the same 14 pixels and the second
            // caption's height.
            const RECT second = Placed(editor, CVSSkinScheduler::kSecondCaptionId);
            EXPECT_TRUE(same(second, below));
            const RECT under {
                second.left, second.bottom + 14, second.right, second.bottom + 14 + (second.bottom - second.top)};
            EXPECT_TRUE(same(Placed(editor, CVSSkinScheduler::kFirstCaptionId), under));
            break;
        }
        default:
            break;
        }
        // The places are checked before the picture, so a moved control is reported by its numbers
        // as well as by a picture that differs.
        Compare(editor, c.picture);
        editor.DestroyWindow();
    }
}

// Over a skinned window the editor shows that window's background, not its own.
TEST_F(EditorTest, OverASkinnedParentTheParentsBackgroundShowsBehindTheEditor)
{
    CVSSkinDialogT<CVSDialog> main(30001, nullptr);
    ASSERT_TRUE(main.Create(30001, nullptr));
    main.ShowSkinnedWindow(SW_SHOW);
    CVSSkinScheduler editor;
    SCHEDULE_DATA r = Record(SCHED_DAILY);
    editor.SetCompactLayout();
    editor.ExchangeSchedule(&r, FALSE);
    ASSERT_TRUE(editor.Create(CVSSkinScheduler::kTemplateId, &main));
    // SWP_NOSIZE makes the two zeros for the size meaningless; the editor is only moved, to a
    // place inside the main window.
    editor.SetWindowPos(nullptr, 180, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    editor.ShowWindow(SW_SHOW);
    ::RedrawWindow(main.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    driver.Pump();
    ui::Image own, behind;
    ASSERT_TRUE(ui::CaptureWindow(editor.m_hWnd, &own));
    // With the editor hidden and the main window repainted, the second capture holds the main
    // window's own background where the editor stood.
    editor.ShowWindow(SW_HIDE);
    ::RedrawWindow(main.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    driver.Pump();
    ASSERT_TRUE(ui::CaptureWindow(main.m_hWnd, &behind));
    RECT frame {}, at {};
    ::GetWindowRect(main.m_hWnd, &frame);
    ::GetWindowRect(editor.m_hWnd, &at);
    // A spot of the editor where no control lies: right of the count, below the time picker.
    const int x = 300, y = 70;
    // Each capture is addressed from its own window's top left corner, so the spot is shifted by
    // the distance between the two windows. A hidden window still reports its place.
    EXPECT_EQ(own.At(x, y), behind.At(at.left - frame.left + x, at.top - frame.top + y));
    // The editor is a child of `main` and goes first, while its parent still exists.
    editor.DestroyWindow();
    main.DestroyWindow();
}

// The twin on the plain dialog base, made by its class name: its own controls at the fixed
// places, the same kinds, counts and notices.
TEST_F(EditorTest, ThePlainTwinMadeByItsClassNameEditsTheSameWay)
{
    RegisterScheduleEditorClasses();
    const SkinClassRecord* skinned = GetControlClassRegistry().Find("CVSSkinScheduler");
    ASSERT_NE(skinned, nullptr);
    ASSERT_NE(skinned->creator, nullptr);
    // The object made here is a temporary and is gone at the end of the statement; only its type
    // is tested.
    EXPECT_NE(dynamic_cast<CVSSkinScheduler*>(skinned->creator().get()), nullptr);
    const SkinClassRecord* plain = GetControlClassRegistry().Find("CVSScheduler");
    ASSERT_NE(plain, nullptr);
    // `made` owns the object until the test ends; `editor` is only a typed view of it and must not
    // be deleted.
    std::unique_ptr<CWnd> made = plain->creator();
    auto* editor = dynamic_cast<CVSScheduler*>(made.get());
    ASSERT_NE(editor, nullptr);
    SCHEDULE_DATA r = Record(SCHED_WEEKLY);
    // Both counts are out of range. The weeks are corrected to 52 when the editor opens with
    // weekly, the days to 1 only when daily is chosen below.
    r.dwWeeks = 60;
    r.dwDays = 0;
    // `Open` is not used here because it switches on the compact layout, which would move controls
    // away from the places checked below.
    editor->RemoveKinds(0xC1);
    editor->ExchangeSchedule(&r, FALSE);
    ASSERT_TRUE(editor->Create(CVSSkinScheduler::kTemplateId, CWnd::FromHandle(parent_)));
    editor->ShowWindow(SW_SHOW);
    driver.Pump();

    const struct {
        int id;
        RECT at;  // right and bottom 0: only the size is fixed
        int w, h;
    } fixed[] = {
        {CVSSkinScheduler::kAnchorCaptionId, {0, 0, 119, 14}, 119, 14},
        {CVSSkinScheduler::kFixedCaptionId, {127, 0, 222, 14}, 95, 14},
        {CVSSkinScheduler::kTimePickerId, {127, 15, 222, 35}, 95, 20},
        {CVSSkinScheduler::kCountEditId, {}, 25, 18},
        {CVSSkinScheduler::kDatePickerId, {}, 122, 20},
    };
    for (const auto& f : fixed) {
        SCOPED_TRACE(f.id);
        const RECT rc = Placed(*editor, f.id);
        EXPECT_EQ(rc.right - rc.left, f.w);
        EXPECT_EQ(rc.bottom - rc.top, f.h);
        // A right edge of 0 marks a control whose place is not fixed. For the others only left and
        // top are compared, as the size has been checked just above.
        if (f.at.right != 0) {
            EXPECT_EQ(rc.left, f.at.left);
            EXPECT_EQ(rc.top, f.at.top);
        }
    }
    // The height of the kind box is not tested, so it is checked apart from the table, by three of
    // its edges.
    const RECT kind = Placed(*editor, CVSSkinScheduler::kKindComboId);
    EXPECT_EQ(kind.left, 0);
    EXPECT_EQ(kind.top, 15);
    EXPECT_EQ(kind.right, 119);

    HWND combo = ::GetDlgItem(editor->m_hWnd, CVSSkinScheduler::kKindComboId);
    EXPECT_EQ(::SendMessage(combo, CB_GETCOUNT, 0, 0), 5);
    EXPECT_EQ(WindowText(*editor, CVSSkinScheduler::kCountEditId), "52");
    EXPECT_EQ(WindowText(*editor, CVSSkinScheduler::kSecondCaptionId), "Weeks apart:");
    EXPECT_TRUE(Visible(*editor, CVSSkinScheduler::kWeekdayComboId));
    g_notices = 0;
    ChooseKind(*editor, SCHED_DAILY);
    EXPECT_GE(g_notices, 1);
    EXPECT_EQ(WindowText(*editor, CVSSkinScheduler::kCountEditId), "1");
    EXPECT_FALSE(Visible(*editor, CVSSkinScheduler::kWeekdayComboId));
    TypeCount(*editor, "4");
    const SCHEDULE_DATA out = ReadOut(*editor);
    EXPECT_EQ(out.dwKind, SCHED_DAILY);
    EXPECT_EQ(out.dwDays, 4u);
    // The corrected 52 was stored in the record and survives the switch to daily; the 60 that was
    // put in does not come back.
    EXPECT_EQ(out.dwWeeks, 52u);
    // The window is destroyed while the object still exists; `made` deletes the object afterwards.
    editor->DestroyWindow();
}

}  // namespace
