/*
 * Checks next-run computation, the editor's defaults and the schedule texts against a wall clock
 * that the tests set themselves, so the results do not depend on when they run. A test puts a zone
 * in force with ScopedEnv, installs VirtualNow and sets a local time. It then loads a record with
 * ExchangeSchedule(FALSE), applies it with SaveSchedule, and reads the result back with
 * ExchangeSchedule(TRUE) or Describe. The zone has to come before the clock time, which is
 * converted under it. Both helpers change state of the whole process and put it back when
 * destroyed. The pattern formatter is tested alone, without clock or skin.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/testing/testkit.h"
#include "gui/scheduler/SkinScheduler.h"
#include "gui/skin/SkinScheme.h"
#include "tools/mkskin/SkinPacker.h"

namespace {

using namespace Platform::SysTime;

// Nothing is checked, so impossible values such as 30 February or 25:00 pass through; several
// cases rely on that. The weekday is not assigned, so compare results through Text, which leaves
// it out.
SYSTEMTIME At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    st.wMilliseconds = static_cast<WORD>(ms);
    return st;
}

// The date part is zero, as a record's stTime carries only a time of day.
SYSTEMTIME TimeOfDay(int h, int mi, int s = 0) { return At(0, 0, 0, h, mi, s); }

// The date and time, without the weekday (compared on its own where it matters).
std::string Text(const SYSTEMTIME& st)
{
    // Large enough for any field values: seven numbers of up to five digits, six separators and
    // the terminator make 42 bytes.
    char b[48];
    std::snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u:%02u.%03u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
        st.wSecond, st.wMilliseconds);
    return b;
}

// Sets an environment variable for the life of the object. Objects for the same variable must end
// in reverse order, which nested scopes and class members give by themselves.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // The old value is copied before setenv runs, because setenv may invalidate the pointer
        // that getenv returned.
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        ::setenv(name, value, 1);
        // Makes the C library read TZ again; for other variables the call changes nothing.
        tzset();
    }
    ~ScopedEnv()
    {
        // A variable that did not exist before is removed rather than left with an empty value,
        // since programs can tell the two apart.
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
        tzset();
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// A virtual wall clock that tests set to a local time under the TZ in force.
class VirtualNow {
public:
    // clock_ has its default initializer, so it exists before this body runs. The clock it
    // replaces is kept for the destructor.
    VirtualNow() { previous_ = SetWallClock(clock_); }
    ~VirtualNow() { SetWallClock(previous_); }
    void SetLocal(const SYSTEMTIME& local)
    {
        // Zero is taken as a failed conversion, so the epoch second itself cannot be set.
        const std::int64_t seconds = LocalSystemTimeToTime(local);
        ASSERT_NE(seconds, 0) << Text(local);
        // Milliseconds are scaled by a million: 500 becomes 500,000,000 nanoseconds, which lets
        // cases start within a second.
        clock_->Set(seconds, static_cast<long>(local.wMilliseconds) * 1'000'000);
        // Reading the time back catches one that the zone skips. In the second zone 02:30 on 28
        // March 2027 does not exist, so it could not come back as it was set.
        SYSTEMTIME check;
        GetLocalTime(&check);
        ASSERT_EQ(Text(check), Text(local)) << "the local time exists once under this TZ";
    }

private:
    std::shared_ptr<VirtualWallClock> clock_ = std::make_shared<VirtualWallClock>();
    std::shared_ptr<WallClock> previous_;
};

// The second zone is in POSIX form: one hour ahead of UTC, with summer time from the last Sunday
// of March to the last Sunday of October, ending at 03:00.
constexpr const char* kZones[] = {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3"};

struct Case {
    const char* what;
    DWORD kind;
    SYSTEMTIME timeOfDay;
    // For hours, steps are counted from the time of day: 08:00 with 3 gives 08:00, 11:00, 14:00,
    // so at 13:10 the next run is 14:00. For months, a day that the month lacks runs over into the
    // next: day 31 after 31 March gives 1 May.
    DWORD count;  // the count of the kind (day of month for kind 32)
    // 0 is Sunday and 6 is Saturday. Once this week's day has passed, the count is added to that
    // day: Wednesday 3 March at 11:40 with 2 weeks gives 17 March. Weeks begin on Sunday, so on
    // that Wednesday a fortnightly Sunday gives 14 March, not 7 March.
    DWORD weekday;
    SYSTEMTIME now;
    SYSTEMTIME editor;  // all zero: no next run; kUntouched: left as it was
    // Differs from the editor's result only where the run falls on the present moment or within
    // its second. Every 2 hours from 13:10, asked at 13:10, gives 13:10 for the editor and 15:10
    // for the runner.
    SYSTEMTIME runner;
};

// A marker that no case computes. It tells a next run left alone from one cleared to zeros.
const SYSTEMTIME kUntouched = At(2001, 2, 3, 4, 5, 6);

SCHEDULE_DATA Record(const Case& c)
{
    SCHEDULE_DATA r;
    r.dwKind = c.kind;
    r.stStart = At(2027, 6, 1, 12);
    r.stTime = c.timeOfDay;
    // The one count goes into every count field, so a case need not say which field its kind
    // reads.
    r.dwHours = r.dwDays = r.dwWeeks = r.dwDayOfMonth = r.dwMinutes = r.dwCount = c.count;
    r.dwWeekDay = c.weekday;
    // Seeded with the marker, so that a computation which gives up can be seen to have left the
    // field alone.
    r.stNextRun = kUntouched;
    return r;
}

// 2027-03-03 is a Wednesday; 2027-03-28 and 2027-10-31 are the days the clocks go forward and
// back in the second zone.
const Case kCases[] = {
    {"daily 22:00 at 21:00", SCHED_DAILY, TimeOfDay(22, 0), 1, 0, At(2027, 3, 10, 21), At(2027, 3, 10, 22),
        At(2027, 3, 10, 22)},
    {"daily 22:00 at 22:30", SCHED_DAILY, TimeOfDay(22, 0), 1, 0, At(2027, 3, 10, 22, 30), At(2027, 3, 11, 22),
        At(2027, 3, 11, 22)},
    {"daily 22:00 within its second", SCHED_DAILY, TimeOfDay(22, 0), 2, 0, At(2027, 3, 10, 21, 59, 59, 500),
        At(2027, 3, 12, 22), At(2027, 3, 12, 22)},
    {"every 3 hours from 08:00 at 13:10", SCHED_HOURLY, TimeOfDay(8, 0), 3, 0, At(2027, 3, 10, 13, 10),
        At(2027, 3, 10, 14), At(2027, 3, 10, 14)},
    {"every 3 hours from 08:00 at 07:00", SCHED_HOURLY, TimeOfDay(8, 0), 3, 0, At(2027, 3, 10, 7), At(2027, 3, 10, 8),
        At(2027, 3, 10, 8)},
    // Right after a run the runner form must not give the present moment again: the task would
    // be due once more at the next tick.
    {"every 2 hours from 13:10 at 13:10 exactly", SCHED_HOURLY, TimeOfDay(13, 10), 2, 0, At(2027, 3, 10, 13, 10),
        At(2027, 3, 10, 13, 10), At(2027, 3, 10, 15, 10)},
    {"every 2 hours from 13:10 within its second", SCHED_HOURLY, TimeOfDay(13, 10), 2, 0,
        At(2027, 3, 10, 13, 9, 59, 500), At(2027, 3, 10, 13, 10), At(2027, 3, 10, 15, 10)},
    {"hourly at 23:30 runs over midnight", SCHED_HOURLY, TimeOfDay(0, 15), 5, 0, At(2027, 3, 10, 23, 30),
        At(2027, 3, 11, 1, 15), At(2027, 3, 11, 1, 15)},
    {"fortnightly Sunday, on Wednesday", SCHED_WEEKLY, TimeOfDay(11, 30), 2, 0, At(2027, 3, 3, 9),
        At(2027, 3, 14, 11, 30), At(2027, 3, 14, 11, 30)},
    {"fortnightly Sunday, on Friday", SCHED_WEEKLY, TimeOfDay(11, 30), 2, 0, At(2027, 3, 5, 9), At(2027, 3, 14, 11, 30),
        At(2027, 3, 14, 11, 30)},
    {"Wednesday 11:30 at 10:50 that day", SCHED_WEEKLY, TimeOfDay(11, 30), 2, 3, At(2027, 3, 3, 10, 50),
        At(2027, 3, 3, 11, 30), At(2027, 3, 3, 11, 30)},
    {"Wednesday 11:30 at 11:40 that day", SCHED_WEEKLY, TimeOfDay(11, 30), 2, 3, At(2027, 3, 3, 11, 40),
        At(2027, 3, 17, 11, 30), At(2027, 3, 17, 11, 30)},
    {"Wednesday 11:30 at 11:30 exactly", SCHED_WEEKLY, TimeOfDay(11, 30), 2, 3, At(2027, 3, 3, 11, 30),
        At(2027, 3, 3, 11, 30), At(2027, 3, 17, 11, 30)},
    {"Wednesday, on the Tuesday before", SCHED_WEEKLY, TimeOfDay(11, 30), 2, 3, At(2027, 3, 2, 20),
        At(2027, 3, 3, 11, 30), At(2027, 3, 3, 11, 30)},
    {"Wednesday, on the Thursday after", SCHED_WEEKLY, TimeOfDay(11, 30), 2, 3, At(2027, 3, 4, 8),
        At(2027, 3, 17, 11, 30), At(2027, 3, 17, 11, 30)},
    {"monthly 15th, on the 10th", SCHED_MONTHLY, TimeOfDay(9, 0), 15, 0, At(2027, 3, 10, 12), At(2027, 3, 15, 9),
        At(2027, 3, 15, 9)},
    {"monthly 15th, on the 15th before the hour", SCHED_MONTHLY, TimeOfDay(9, 0), 15, 0, At(2027, 3, 15, 8),
        At(2027, 4, 15, 9), At(2027, 4, 15, 9)},
    {"monthly 15th, on the 20th", SCHED_MONTHLY, TimeOfDay(9, 0), 15, 0, At(2027, 3, 20, 12), At(2027, 4, 15, 9),
        At(2027, 4, 15, 9)},
    {"monthly 15th, in December", SCHED_MONTHLY, TimeOfDay(9, 0), 15, 0, At(2027, 12, 20, 12), At(2028, 1, 15, 9),
        At(2028, 1, 15, 9)},
    {"monthly 31st, on 31 March", SCHED_MONTHLY, TimeOfDay(9, 0), 31, 0, At(2027, 3, 31, 10), At(2027, 5, 1, 9),
        At(2027, 5, 1, 9)},
    {"hourly on the spring-forward day", SCHED_HOURLY, TimeOfDay(0, 0), 1, 0, At(2027, 3, 28, 3, 10),
        At(2027, 3, 28, 4), At(2027, 3, 28, 4)},
    {"daily 02:30 on the spring-forward day", SCHED_DAILY, TimeOfDay(2, 30), 1, 0, At(2027, 3, 28, 1, 0),
        At(2027, 3, 28, 2, 30), At(2027, 3, 28, 2, 30)},
    {"daily 02:30 on the fall-back day", SCHED_DAILY, TimeOfDay(2, 30), 1, 0, At(2027, 10, 31, 1, 50),
        At(2027, 10, 31, 2, 30), At(2027, 10, 31, 2, 30)},
    {"hourly on the fall-back day", SCHED_HOURLY, TimeOfDay(0, 0), 1, 0, At(2027, 10, 31, 3, 10), At(2027, 10, 31, 4),
        At(2027, 10, 31, 4)},
    {"no schedule", SCHED_NONE, TimeOfDay(9, 0), 1, 0, At(2027, 3, 10, 12), SYSTEMTIME {}, SYSTEMTIME {}},
    {"count", SCHED_COUNT, TimeOfDay(9, 0), 1, 0, At(2027, 3, 10, 12), SYSTEMTIME {}, SYSTEMTIME {}},
    {"minutes", SCHED_MINUTES, TimeOfDay(9, 0), 5, 0, At(2027, 3, 10, 12), SYSTEMTIME {}, SYSTEMTIME {}},
    {"once", SCHED_ONCE, TimeOfDay(9, 0), 1, 0, At(2027, 3, 10, 12), At(2027, 6, 1, 12), At(2027, 6, 1, 12)},
    {"kind 0", 0, TimeOfDay(9, 0), 1, 0, At(2027, 3, 10, 12), kUntouched, kUntouched},
    {"kind 3", 3, TimeOfDay(9, 0), 1, 0, At(2027, 3, 10, 12), kUntouched, kUntouched},
    {"kind 256", 256, TimeOfDay(9, 0), 1, 0, At(2027, 3, 10, 12), kUntouched, kUntouched},
    // Counts outside the editor's range compute as the editor shows them; none loops for ever.
    {"hourly with 0 hours", SCHED_HOURLY, TimeOfDay(8, 0), 0, 0, At(2027, 3, 10, 13, 10), At(2027, 3, 10, 14),
        At(2027, 3, 10, 14)},
    {"daily with 0 days", SCHED_DAILY, TimeOfDay(8, 0), 0, 0, At(2027, 3, 10, 13), At(2027, 3, 11, 8),
        At(2027, 3, 11, 8)},
    {"weekly with 0 weeks", SCHED_WEEKLY, TimeOfDay(8, 0), 0, 0, At(2027, 3, 3, 9), At(2027, 3, 7, 8),
        At(2027, 3, 7, 8)},
    {"weekly with 60 weeks computes 52", SCHED_WEEKLY, TimeOfDay(8, 0), 60, 3, At(2027, 3, 3, 9), At(2028, 3, 1, 8),
        At(2028, 3, 1, 8)},
    {"monthly on day 0 computes day 1", SCHED_MONTHLY, TimeOfDay(8, 0), 0, 0, At(2027, 3, 10, 9), At(2027, 4, 1, 8),
        At(2027, 4, 1, 8)},
    {"hourly with 4 billion hours", SCHED_HOURLY, TimeOfDay(8, 0), 0xFFFFFFFF, 0, At(2027, 3, 10, 9),
        At(2027, 3, 14, 11), At(2027, 3, 14, 11)},
    // A record that cannot be computed keeps its next run.
    {"hourly at 25:00", SCHED_HOURLY, TimeOfDay(25, 0), 1, 0, At(2027, 3, 10, 9), kUntouched, kUntouched},
    {"daily at 10:61", SCHED_DAILY, TimeOfDay(10, 61), 1, 0, At(2027, 3, 10, 9), kUntouched, kUntouched},
    {"weekly on weekday 7", SCHED_WEEKLY, TimeOfDay(10, 0), 1, 7, At(2027, 3, 10, 9), kUntouched, kUntouched},
    {"monthly past 30827", SCHED_MONTHLY, TimeOfDay(10, 0), 15, 0, At(30827, 12, 20, 9), kUntouched, kUntouched},
};

TEST(ScheduleNextRun, BothFormsInTwoZonesOnAVirtualClock)
{
    for (const char* zone : kZones) {
        ScopedEnv tz("TZ", zone);
        // Declared after the zone, so it is destroyed first and the real clock is back before TZ
        // changes again.
        VirtualNow now;
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(zone) + ": " + c.what);
            now.SetLocal(c.now);
            // Both forms run from the same clock time and through the same base-class calls, so a
            // difference in the result comes from the class alone.
            for (bool runner : {false, true}) {
                std::unique_ptr<CVSSkinScheduler> calc
                    = runner ? std::make_unique<CVSSched2>() : std::make_unique<CVSSkinScheduler>();
                // Built anew for each form, so the second run does not start from a record the
                // first has used.
                SCHEDULE_DATA record = Record(c);
                calc->ExchangeSchedule(&record, FALSE);
                calc->SaveSchedule();
                SCHEDULE_DATA out;
                calc->ExchangeSchedule(&out, TRUE);
                const SYSTEMTIME& want = runner ? c.runner : c.editor;
                EXPECT_EQ(Text(out.stNextRun), Text(want)) << (runner ? "runner form" : "editor form");
                // Computation uses a bounded copy. With 0xFFFFFFFF hours the run moves from 10
                // March 08:00 to 14 March 11:00, which is 99 hours, yet the stored count stays as
                // given.
                EXPECT_EQ(out.dwHours, c.count) << "the stored count is not changed by the computation";
                // Only a next run that was computed has a weekday to check; a once-run, a cleared
                // one and an untouched one are left out.
                if (c.kind != SCHED_ONCE && want.wYear != 0 && Text(want) != Text(kUntouched)) {
                    // FILETIME holds no weekday, so the way there and back makes the conversion
                    // derive it from the date.
                    FILETIME ft;
                    SYSTEMTIME check;
                    ASSERT_TRUE(SystemTimeToFileTime(&want, &ft));
                    ASSERT_TRUE(FileTimeToSystemTime(&ft, &check));
                    EXPECT_EQ(out.stNextRun.wDayOfWeek, check.wDayOfWeek) << "the weekday of the next run is filled";
                }
            }
        }
    }
}

// The first half loads a schedule once and then only moves the clock; the second half depends on
// the time at which the clock was left.
TEST(ScheduleNextRun, SecondsUntilAndTheOnceAdvance)
{
    ScopedEnv tz("TZ", kZones[1]);
    VirtualNow now;
    now.SetLocal(At(2027, 3, 10, 21, 0, 0, 600));
    CVSSched2 calc;
    SCHEDULE_DATA r;
    r.dwKind = SCHED_DAILY;
    r.dwDays = 1;
    r.stTime = TimeOfDay(22, 0);
    calc.ExchangeSchedule(&r, FALSE);
    calc.SaveSchedule();
    // From 21:00:00.600 to 22:00:00 is 3599.4 seconds.
    EXPECT_EQ(calc.SecondsUntilNextRun(), 3599) << "whole seconds, truncated toward zero";
    now.SetLocal(At(2027, 3, 10, 22, 0, 1, 900));
    // The next run is not computed again after the clock moved, so it stays at 22:00:00 and is now
    // 1.9 seconds past. Truncation gives -1, where rounding down would give -2.
    EXPECT_EQ(calc.SecondsUntilNextRun(), -1);

    // The clock stands at 10 March, 22:00:01.900, so 21:00 that day has passed and 09:00 on the
    // 11th is to come. A start that is no real date counts as passed, and other kinds are left
    // alone.
    const struct {
        const char* what;
        DWORD kind;
        SYSTEMTIME start;
        DWORD kindAfter;
    } once[] = {
        {"a passed once-run", SCHED_ONCE, At(2027, 3, 10, 21, 0), SCHED_NONE},
        {"a once-run to come", SCHED_ONCE, At(2027, 3, 11, 9, 0), SCHED_ONCE},
        {"a once-run with a bad date", SCHED_ONCE, At(2027, 2, 30, 9, 0), SCHED_NONE},
        {"a daily schedule", SCHED_DAILY, At(2027, 3, 1, 9, 0), SCHED_DAILY},
    };
    for (const auto& c : once) {
        SCHEDULE_DATA rec;
        rec.dwKind = c.kind;
        rec.dwDays = 1;
        rec.stStart = c.start;
        rec.stTime = TimeOfDay(23, 0);
        CVSSkinScheduler editor;
        editor.ExchangeSchedule(&rec, FALSE);
        editor.SaveSchedule();
        editor.AdvanceOneTime();
        SCHEDULE_DATA out;
        editor.ExchangeSchedule(&out, TRUE);
        EXPECT_EQ(out.dwKind, c.kindAfter) << c.what;
        // Switching to "no schedule" must clear the next run as well, or a stale time would stay
        // in the record.
        if (c.kindAfter == SCHED_NONE) {
            EXPECT_EQ(Text(out.stNextRun), Text(SYSTEMTIME {})) << c.what;
        }
    }
}

TEST(ScheduleEditor, DefaultsKindsAndCountsWithoutAWindow)
{
    ScopedEnv tz("TZ", kZones[0]);
    VirtualNow now;
    now.SetLocal(At(2027, 3, 10, 21, 15));
    // Created after the clock is set, because a new editor's start date is the present time.
    CVSSkinScheduler editor;
    SCHEDULE_DATA fresh;
    editor.ExchangeSchedule(&fresh, TRUE);
    EXPECT_EQ(fresh.dwKind, SCHED_NONE);
    EXPECT_EQ(Text(fresh.stStart), Text(At(2027, 3, 10, 21, 15)));
    EXPECT_EQ(
        fresh.dwHours + fresh.dwDays + fresh.dwWeeks + fresh.dwWeekDay + fresh.dwDayOfMonth + fresh.dwMinutes, 6u);
    EXPECT_EQ(fresh.dwCount, 0u);

    // The settings page offers no kinds 1, 64 and 128: a record of kind 1 shows kind 2.
    editor.RemoveKinds(0xC1);
    // Kinds are single bits. 0xC1 is 128 + 64 + 1, and taking it away leaves 2 + 4 + 8 + 16 + 32,
    // which is 0x3E.
    EXPECT_EQ(editor.OfferedKinds(), 0x3Eu);
    EXPECT_EQ(editor.ShownKind(), SCHED_ONCE);
    SCHEDULE_DATA weekly;
    weekly.dwKind = SCHED_WEEKLY;
    weekly.dwWeeks = 60;
    weekly.dwWeekDay = 3;
    weekly.stTime = TimeOfDay(22, 0);
    editor.ExchangeSchedule(&weekly, FALSE);
    // Works without a window. Unlike SaveSchedule, it writes the bounded count back into the
    // working record.
    editor.RefreshControls(false);
    EXPECT_EQ(editor.WorkingRecord().dwWeeks, 52u) << "a weekly count above 52 shows as 52 and stays so";
    // Loads the kind 1 record again, this time with that kind no longer on offer.
    editor.ExchangeSchedule(&fresh, FALSE);
    editor.RefreshControls(false);
    EXPECT_EQ(editor.GetKind(), SCHED_ONCE) << "kind 1 is not offered: the first offered kind";

    const SYSTEMTIME at = TimeOfDay(6, 45);
    // 06:45 has passed at 21:15 on the 10th, so the first run is three days on, the 13th. No
    // SaveSchedule is needed.
    editor.SetDaily(3, &at);
    SCHEDULE_DATA daily;
    editor.ExchangeSchedule(&daily, TRUE);
    EXPECT_EQ(daily.dwKind, SCHED_DAILY);
    EXPECT_EQ(daily.dwDays, 3u);
    EXPECT_EQ(Text(daily.stNextRun), Text(At(2027, 3, 13, 6, 45))) << "SetDaily applies the schedule";
    // The time of day becomes 21:15, exactly the present. A daily run at the present moment counts
    // as passed, so the next one is again on the 13th.
    editor.SetDefaultTime();
    editor.ExchangeSchedule(&daily, TRUE);
    EXPECT_EQ(daily.stTime.wHour * 60 + daily.stTime.wMinute, 21 * 60 + 15) << "the present time of day";
    EXPECT_EQ(Text(daily.stNextRun), Text(At(2027, 3, 13, 21, 15)));
    editor.SetNone();
    editor.ExchangeSchedule(&daily, TRUE);
    EXPECT_EQ(daily.dwKind, SCHED_NONE);
    EXPECT_EQ(Text(daily.stNextRun), Text(SYSTEMTIME {}));
}

// A skin with the schedule texts: weekday names but Saturday's, a pattern for every kind but 128.
class ScheduleDescribe : public ::testing::Test {
protected:
    void SetUp() override
    {
        mkskin::Skin skin;
        // The names go to consecutive ids from Monday on. Saturday is left out on purpose, for the
        // case with a missing name.
        const char* days[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday"};
        for (unsigned i = 0; i < 5; ++i)
            skin.strings.emplace_back(kSchedWeekdayMonday + i, days[i]);
        skin.strings.emplace_back(kSchedWeekdaySunday, "Sunday");
        // A pattern's offset is the bit number of its kind: kind 1 has offset 0, kind 32 offset 5
        // and kind 64 offset 6. Kind 128 would have offset 7, which is left out.
        skin.strings.emplace_back(kSchedPatternBase + 0, "No schedule");
        // A leading "#" marks a template with named fields and is not part of the text. Patterns
        // without it are read in printf style.
        skin.strings.emplace_back(kSchedPatternBase + 1, "#Once, at %STRVAL%");
        skin.strings.emplace_back(kSchedPatternBase + 2, "Every %d hour(s), next %s");
        skin.strings.emplace_back(kSchedPatternBase + 3, "#Every %NUMVAL% day(s), 100%% sure: %STRVAL%");
        skin.strings.emplace_back(kSchedPatternBase + 4, "#Every %NUMVAL% week(s) on %STRVAL2%, next %STRVAL%");
        skin.strings.emplace_back(kSchedPatternBase + 5, "On day %s of %d %n%x%s");  // hostile
        skin.strings.emplace_back(kSchedPatternBase + 6, "%03d times");
        const std::string path = (root_.path() / "ui.xml").string();
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before LoadSkin opens it.
        std::ofstream(path, std::ios::binary) << mkskin::Pack(skin);
        ASSERT_EQ(LoadSkin(path.c_str()), S_OK);
    }
    void TearDown() override { UnloadSkin(); }

    // Runs the load, apply and describe steps on a fresh editor under the time set in now_.
    std::string Describe(DWORD kind, DWORD count, DWORD weekday, const SYSTEMTIME& start = At(2027, 6, 1, 12))
    {
        SCHEDULE_DATA r;
        r.dwKind = kind;
        r.stStart = start;
        r.stTime = TimeOfDay(9, 0);
        r.dwHours = r.dwDays = r.dwWeeks = r.dwDayOfMonth = r.dwMinutes = r.dwCount = count;
        r.dwWeekDay = weekday;
        CVSSkinScheduler calc;
        calc.ExchangeSchedule(&r, FALSE);
        calc.SaveSchedule();
        // Describe leaves its argument alone when there is no pattern; this starting text makes
        // that visible.
        std::string out = "unchanged";
        calc.Describe(out);
        return out;
    }

    korvelav::testing::TempRoot root_ {"kvsched"};
    // As members, the zone and the locale are in force before SetUp loads the skin and last until
    // after TearDown. now_ comes after them, so the clock is restored first.
    ScopedEnv tz_ {"TZ", "UTC0"};
    ScopedEnv locale_ {"LC_ALL", "C.UTF-8"};
    VirtualNow now_;
};

TEST_F(ScheduleDescribe, TemplatesPrintfPatternsAndMissingStrings)
{
    now_.SetLocal(At(2027, 3, 10, 12));  // a Wednesday
    // Worked from Wednesday 10 March, 12:00. Every 3 hours from 09:00 lands on 12:00 itself, which
    // the editor form accepts. Daily with 2 has missed 09:00 and gives the 12th. Monday with 2
    // weeks counts from the 8th and gives the 22nd.
    const struct {
        const char* what;
        DWORD kind, count, weekday;
        SYSTEMTIME start;
        const char* text;
    } cases[] = {
        {"no schedule: the pattern", SCHED_NONE, 1, 0, At(2027, 6, 1, 12), "No schedule"},
        {"once: STRVAL", SCHED_ONCE, 1, 0, At(2027, 6, 1, 12), "Once, at Tuesday, June 1, 2027 12:00:00"},
        {"once with a start that is no date: empty date text", SCHED_ONCE, 1, 0, At(2027, 2, 30, 12), "Once, at "},
        {"hourly: printf with the count and the date", SCHED_HOURLY, 3, 0, At(2027, 6, 1, 12),
            "Every 3 hour(s), next Wednesday, March 10, 2027 12:00:00"},
        {"daily: NUMVAL, STRVAL and %%", SCHED_DAILY, 2, 0, At(2027, 6, 1, 12),
            "Every 2 day(s), 100% sure: Friday, March 12, 2027 09:00:00"},
        {"weekly: STRVAL2 from the published weekday", SCHED_WEEKLY, 1, 0, At(2027, 6, 1, 12),
            "Every 1 week(s) on Sunday, next Sunday, March 14, 2027 09:00:00"},
        {"weekly on Monday", SCHED_WEEKLY, 2, 1, At(2027, 6, 1, 12),
            "Every 2 week(s) on Monday, next Monday, March 22, 2027 09:00:00"},
        {"weekly on Saturday, whose name the skin lacks: an empty name", SCHED_WEEKLY, 1, 6, At(2027, 6, 1, 12),
            "Every 1 week(s) on , next Saturday, March 13, 2027 09:00:00"},
        {"monthly: a pattern whose conversions do not suit its arguments", SCHED_MONTHLY, 15, 0, At(2027, 6, 1, 12),
            "On day 15 of Monday, March 15, 2027 09:00:00 "},
        {"count: flags and width", SCHED_COUNT, 7, 0, At(2027, 6, 1, 12), "007 times"},
        {"minutes: no pattern, the text is left", SCHED_MINUTES, 5, 0, At(2027, 6, 1, 12), "unchanged"},
        {"kind 3: no pattern", 3, 5, 0, At(2027, 6, 1, 12), "unchanged"},
    };
    // In the monthly pattern %s takes the number 15 and %d the date text, %n gives nothing, and %x
    // and %s find no argument left. That is why the expected text ends in a space.
    for (const auto& c : cases)
        EXPECT_EQ(Describe(c.kind, c.count, c.weekday, c.start), c.text) << c.what;
}

TEST(SchedulePattern, FillsOnlyTheArgumentsItHas)
{
    // The flag tells a text from a number: the first argument is the number 42, the second the
    // text.
    const std::vector<PatternArg> args = {{false, 42, {}}, {true, 0, "text"}};
    // The argument's own type decides, not the letter: %s prints 42 and %c prints the whole text.
    // %n writes nothing and uses up no argument, so in "%n%p%f" the %p still gets 42. Conversions
    // beyond the last argument come out empty, while an unknown one such as %q, or a lone % at the
    // end, is copied as it stands.
    const struct {
        const char* pattern;
        const char* out;
    } cases[] = {
        {"%d and %s", "42 and text"}, {"%5d|%-6s|", "   42|text  |"}, {"%x %c", "2a text"},
        {"%s %s %s %s", "42 text  "}, {"%n%p%f", "42text"}, {"%lld %hs", "42 text"}, {"100%% %q %", "100% %q %"},
        {"%99999999d", ""},  // the width is bounded; the result below checks the length
    };
    for (const auto& c : cases) {
        const std::string out = FormatPatternSafely(c.pattern, args);
        // The padded result is too long to write in the table, so this row is checked by its
        // length.
        if (std::string(c.pattern) == "%99999999d")
            EXPECT_EQ(out.size(), 1024u) << "a width is bounded to 1024";
        else
            EXPECT_EQ(out, c.out) << c.pattern;
    }
}

}  // namespace
