#include "platform/systime/systime.h"

#include <gtest/gtest.h>

#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace Platform::SysTime;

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

std::uint64_t Ticks(const FILETIME& ft) { return (std::uint64_t {ft.dwHighDateTime} << 32) | ft.dwLowDateTime; }
FILETIME FromTicks(std::uint64_t ticks)
{
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

std::string Text(const SYSTEMTIME& st)
{
    char b[64];
    std::snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u:%02u.%03u wd%u", st.wYear, st.wMonth, st.wDay, st.wHour,
        st.wMinute, st.wSecond, st.wMilliseconds, st.wDayOfWeek);
    return b;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        ::setenv(name, value, 1);
        tzset();
    }
    ~ScopedEnv()
    {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
        tzset();
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

bool LocaleInstalled(const char* name)
{
    locale_t l = newlocale(LC_TIME_MASK, name, static_cast<locale_t>(nullptr));
    if (!l)
        return false;
    freelocale(l);
    return true;
}

TEST(SysTimeFileTime, RoundTripsOverLeapDaysAndCenturiesWithTheWeekday)
{
    const struct {
        SYSTEMTIME st;
        std::uint64_t ticks;
        WORD weekday;
    } cases[] = {
        {At(1601, 1, 1), 0, 1},
        {At(1899, 12, 31, 23, 59, 59, 999), 94354847999990000ull, 0},
        {At(1900, 2, 28, 12), 94405392000000000ull, 3},
        {At(1900, 3, 1), 94405824000000000ull, 4},  // 1900 has no leap day
        {At(1970, 1, 1), 116444736000000000ull, 4},
        {At(2000, 2, 29, 6, 30, 15, 250), 125962794152500000ull, 2},  // 2000 has one
        {At(2024, 2, 29, 23, 59, 59, 999), 133537247999990000ull, 4},
        {At(2100, 3, 1, 0, 0, 0, 1), 157520160000010000ull, 1},
        {At(2400, 2, 29, 12), 252190800000000000ull, 2},
        {At(9999, 12, 31, 23, 59, 59, 999), 2650467743999990000ull, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Text(c.st));
        SYSTEMTIME in = c.st;
        in.wDayOfWeek = 6;  // not read
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&in, &ft));
        EXPECT_EQ(Ticks(ft), c.ticks);
        SYSTEMTIME back;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        SYSTEMTIME want = c.st;
        want.wDayOfWeek = c.weekday;
        EXPECT_EQ(Text(back), Text(want));
    }
}

TEST(SysTimeFileTime, RefusesBadFieldsAndCountsPastItsRange)
{
    const struct {
        const char* what;
        SYSTEMTIME st;
    } bad[] = {
        {"29 February of a century year", At(1900, 2, 29)},
        {"30 February", At(2024, 2, 30)},
        {"31 April", At(2027, 4, 31)},
        {"month 0", At(2027, 0, 1)},
        {"month 13", At(2027, 13, 1)},
        {"day 0", At(2027, 1, 0)},
        {"hour 24", At(2027, 1, 1, 24)},
        {"minute 60", At(2027, 1, 1, 0, 60)},
        {"second 60", At(2027, 1, 1, 0, 0, 60)},
        {"millisecond 1000", At(2027, 1, 1, 0, 0, 0, 1000)},
        {"year 1600", At(1600, 12, 31)},
        {"year 30828", At(30828, 1, 1)},
        {"all zero", SYSTEMTIME {}},
    };
    for (const auto& c : bad) {
        FILETIME ft = FromTicks(42);
        EXPECT_FALSE(SystemTimeToFileTime(&c.st, &ft)) << c.what;
        EXPECT_EQ(Ticks(ft), 42u) << c.what << ": the out record is left alone";
    }
    SYSTEMTIME st;
    FILETIME top = FromTicks(0x7FFFFFFFFFFFFFFFull);
    ASSERT_TRUE(FileTimeToSystemTime(&top, &st));
    EXPECT_EQ(Text(st), Text([] {
        SYSTEMTIME t = At(30828, 9, 14, 2, 48, 5, 477);
        t.wDayOfWeek = 4;
        return t;
    }()));
    FILETIME over = FromTicks(0x8000000000000000ull);
    EXPECT_FALSE(FileTimeToSystemTime(&over, &st));
    EXPECT_FALSE(FileTimeToSystemTime(nullptr, &st));
    EXPECT_FALSE(SystemTimeToFileTime(nullptr, &top));
}

class SysTimeClock : public ::testing::Test {
protected:
    void SetUp() override { previous_ = SetWallClock(clock_); }
    void TearDown() override { SetWallClock(previous_); }
    std::shared_ptr<VirtualWallClock> clock_ = std::make_shared<VirtualWallClock>();
    std::shared_ptr<WallClock> previous_;
};

TEST_F(SysTimeClock, LocalTimeFollowsTheVirtualClockAndTz)
{
    // 2027-03-31 20:00:00.250 UTC, a Wednesday.
    clock_->Set(1806523200, 250'000'000);
    const struct {
        const char* tz;
        SYSTEMTIME local;
    } cases[] = {
        {"UTC0", At(2027, 3, 31, 20, 0, 0, 250)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", At(2027, 3, 31, 22, 0, 0, 250)},  // summer time: UTC+2
        {"EST5EDT,M3.2.0,M11.1.0", At(2027, 3, 31, 16, 0, 0, 250)},
    };
    for (const auto& c : cases) {
        ScopedEnv tz("TZ", c.tz);
        SYSTEMTIME local, utc;
        GetLocalTime(&local);
        GetSystemTime(&utc);
        SYSTEMTIME want = c.local;
        want.wDayOfWeek = 3;
        EXPECT_EQ(Text(local), Text(want)) << c.tz;
        EXPECT_EQ(Text(utc), Text([] {
            SYSTEMTIME t = At(2027, 3, 31, 20, 0, 0, 250);
            t.wDayOfWeek = 3;
            return t;
        }()))
            << c.tz;
        EXPECT_EQ(Time64(), 1806523200);
    }
    clock_->Advance(4 * 3600 * 1000 + 750);  // past midnight UTC, onto Thursday
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    EXPECT_EQ(Text(utc), Text([] {
        SYSTEMTIME t = At(2027, 4, 1, 0, 0, 1, 0);
        t.wDayOfWeek = 4;
        return t;
    }()));
}

TEST(SysTimeLocal, ConvertsToAndFromTimeTUnderTz)
{
    const char* cet = "CET-1CEST,M3.5.0,M10.5.0/3";
    const struct {
        const char* tz;
        SYSTEMTIME local;
        std::int64_t seconds;
    } cases[] = {
        {"UTC0", At(1970, 1, 1), 0}, {"UTC0", At(2027, 3, 31, 20), 1806523200},
        {cet, At(2027, 3, 31, 22), 1806523200},  // summer time
        {cet, At(2027, 1, 15, 12), 1800010800},  // winter time: UTC+1
        {cet, At(2027, 3, 28, 3, 30), 1806197400},  // just after the clocks go forward
        {cet, At(2027, 10, 31, 3, 30), 1824949800},  // just after they go back
    };
    for (const auto& c : cases) {
        ScopedEnv tz("TZ", c.tz);
        SCOPED_TRACE(std::string(c.tz) + " " + Text(c.local));
        EXPECT_EQ(LocalSystemTimeToTime(c.local), c.seconds);
        SYSTEMTIME back;
        ASSERT_TRUE(TimeToLocalSystemTime(c.seconds, &back));
        SYSTEMTIME want = c.local;
        want.wDayOfWeek = back.wDayOfWeek;
        EXPECT_EQ(Text(back), Text(want));
    }
    ScopedEnv tz("TZ", cet);
    // 02:30 on the spring-forward day does not exist; the C library moves it onto a real moment
    // within the hour that was skipped.
    const std::int64_t gap = LocalSystemTimeToTime(At(2027, 3, 28, 2, 30));
    EXPECT_GE(gap, 1806197400 - 3600);
    EXPECT_LE(gap, 1806197400);
    EXPECT_EQ(LocalSystemTimeToTime(At(1899, 12, 31, 23, 59, 59)), 0) << "a year below 1900 gives 0";
    EXPECT_EQ(LocalSystemTimeToTime(SYSTEMTIME {}), 0);
    EXPECT_EQ(LocalSystemTimeToTime(At(2027, 2, 30)), 0) << "a bad field gives 0, not a normalised date";
}

TEST(SysTimeFormat, LongAndShortDatesAndTimesInTheUserLocale)
{
    const struct {
        const char* locale;
        const char* longDate;
        const char* shortDate;
        const char* time;
    } cases[] = {
        {"C.UTF-8", "Wednesday, March 31, 2027", "03/31/27", "22:05:09"},
        {"en_US.UTF-8", "Wednesday, March 31, 2027", "03/31/2027", "10:05:09 PM"},
    };
    const SYSTEMTIME when = At(2027, 3, 31, 22, 5, 9, 500);
    for (const auto& c : cases) {
        if (!LocaleInstalled(c.locale)) {
            std::printf("locale %s is not installed (scripts/install-deps generates it); skipped\n", c.locale);
            continue;
        }
        ScopedEnv all("LC_ALL", c.locale);
        SCOPED_TRACE(c.locale);
        char out[128];
        EXPECT_EQ(GetDateFormat(LOCALE_USER_DEFAULT, DATE_LONGDATE, &when, nullptr, out, sizeof out),
            static_cast<int>(std::strlen(c.longDate)) + 1);
        EXPECT_STREQ(out, c.longDate);
        ASSERT_GT(GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &when, nullptr, out, sizeof out), 0);
        EXPECT_STREQ(out, c.shortDate);
        ASSERT_GT(GetTimeFormat(LOCALE_USER_DEFAULT, 0, &when, nullptr, out, sizeof out), 0);
        EXPECT_STREQ(out, c.time);
        std::string text = "old";
        FormatDateTime(when, text, false);
        EXPECT_EQ(text, std::string(c.longDate) + " " + c.time);
        FormatDateTime(when, text, true);
        EXPECT_EQ(text, std::string(c.shortDate) + " " + c.time);
    }
}

TEST(SysTimeFormat, FollowsWindowsBufferRulesAndRefusesBadInput)
{
    ScopedEnv all("LC_ALL", "C.UTF-8");
    const SYSTEMTIME when = At(2027, 3, 31, 22, 5, 9);
    const int needed = GetDateFormat(LOCALE_USER_DEFAULT, DATE_LONGDATE, &when, nullptr, nullptr, 0);
    EXPECT_EQ(needed, static_cast<int>(std::strlen("Wednesday, March 31, 2027")) + 1) << "size 0 asks the size";
    char small[8] = "keep";
    EXPECT_EQ(GetDateFormat(LOCALE_USER_DEFAULT, DATE_LONGDATE, &when, nullptr, small, sizeof small), 0);
    EXPECT_STREQ(small, "keep") << "a buffer too small is not written";

    char out[64];
    const struct {
        const char* what;
        LCID locale;
        DWORD flags;
        SYSTEMTIME date;
        const char* format;
    } badDates[] = {
        {"30 February", LOCALE_USER_DEFAULT, DATE_LONGDATE, At(2027, 2, 30), nullptr},
        {"month 13", LOCALE_USER_DEFAULT, DATE_SHORTDATE, At(2027, 13, 1), nullptr},
        {"all zero", LOCALE_USER_DEFAULT, DATE_LONGDATE, SYSTEMTIME {}, nullptr},
        {"both forms", LOCALE_USER_DEFAULT, DATE_LONGDATE | DATE_SHORTDATE, when, nullptr},
        {"unknown flag", LOCALE_USER_DEFAULT, 0x100, when, nullptr},
        {"a named locale id", 0x0409, DATE_LONGDATE, when, nullptr},
        {"a format picture", LOCALE_USER_DEFAULT, 0, when, "yyyy"},
    };
    for (const auto& c : badDates)
        EXPECT_EQ(GetDateFormat(c.locale, c.flags, &c.date, c.format, out, sizeof out), 0) << c.what;
    const SYSTEMTIME hour24 = At(2027, 1, 1, 24);
    EXPECT_EQ(GetTimeFormat(LOCALE_USER_DEFAULT, 0, &hour24, nullptr, out, sizeof out), 0);
    EXPECT_EQ(GetTimeFormat(LOCALE_USER_DEFAULT, 2, &when, nullptr, out, sizeof out), 0) << "no flags are supported";

    std::string text = "unchanged";
    FormatDateTime(At(2027, 2, 30, 10), text, false);
    EXPECT_EQ(text, "unchanged") << "a date that cannot be formatted leaves the text";
}

TEST(SysTimeFormat, AMissingLocaleFallsBackToC)
{
    ScopedEnv all("LC_ALL", "xx_NOWHERE.UTF-8");
    std::string text;
    FormatDateTime(At(2027, 3, 31, 22, 5, 9), text, false);
    EXPECT_EQ(text, "Wednesday, March 31, 2027 22:05:09");
}

}  // namespace
