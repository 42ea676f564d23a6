/*
 * Converts between SYSTEMTIME, FILETIME and Unix seconds, and writes dates and times as text in
 * the user's locale. The current time comes from a replaceable WallClock, fetched under clockLock
 * and read after the lock is released. FILETIME conversions go through day numbers, using
 * DaysFromCivil and CivilFromDays, while local time relies on localtime_r and mktime. The
 * formatting calls fill a tm, run strftime_l with a cached locale, and return the text through
 * Deliver; FormatDateTime joins a date and a time made this way.
 */
#include "platform/systime/systime.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace Platform::SysTime {
namespace {

// A FILETIME counts units of 100 nanoseconds.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
// Days from 1 January 1601 to 1 January 1970.
constexpr std::int64_t kEpochDays1601 = 134'774;

class RealClock : public WallClock {
public:
    timespec Now() override
    {
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        return now;
    }
};

// Guards which clock is in place, not the clock's own state; VirtualWallClock has a lock for that.
std::mutex clockLock;
// Call with clockLock held, as the reference is to the shared pointer itself. The real clock is
// made on first use.
std::shared_ptr<WallClock>& CurrentClock()
{
    static std::shared_ptr<WallClock> clock = std::make_shared<RealClock>();
    return clock;
}

// Returns a copy of the pointer, so a clock that is being read stays alive even if SetWallClock
// replaces it meanwhile.
std::shared_ptr<WallClock> Clock()
{
    std::lock_guard<std::mutex> guard(clockLock);
    return CurrentClock();
}

// tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 1 becomes February 2024.
// Nanoseconds are cut, not rounded: 999,999,999 gives 999 ms and never 1000.
SYSTEMTIME FromTm(const tm& parts, long nanoseconds)
{
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(parts.tm_year + 1900);
    st.wMonth = static_cast<WORD>(parts.tm_mon + 1);
    st.wDay = static_cast<WORD>(parts.tm_mday);
    st.wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    st.wHour = static_cast<WORD>(parts.tm_hour);
    st.wMinute = static_cast<WORD>(parts.tm_min);
    // A leap second shows as :59, as Windows never shows :60.
    st.wSecond = static_cast<WORD>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
    st.wMilliseconds = static_cast<WORD>(nanoseconds / 1'000'000);
    return st;
}

// wDayOfWeek is not checked, and the conversions here work the weekday out from the date instead.
// The lower limit of 1601 keeps FILETIME values from going negative.
bool ValidSystemTime(const SYSTEMTIME& st)
{
    return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1
        && st.wDay <= DaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60
        && st.wMilliseconds < 1000;
}

// The added 7 keeps days before 1970 positive, since % keeps the sign: day -1 gives (-1 + 7 + 4) %
// 7 = 3, a Wednesday.
unsigned Weekday(std::int64_t daysSince1970)
{
    // 1 January 1970 was a Thursday (4).
    return static_cast<unsigned>(((daysSince1970 % 7) + 7 + 4) % 7);
}

tm ToTm(const SYSTEMTIME& st)
{
    tm parts {};
    parts.tm_year = st.wYear - 1900;
    parts.tm_mon = st.wMonth - 1;
    parts.tm_mday = st.wDay;
    parts.tm_hour = st.wHour;
    parts.tm_min = st.wMinute;
    parts.tm_sec = st.wSecond;
    // Taken from the date and not from wDayOfWeek, because strftime prints %A from this field and
    // a caller may have left wDayOfWeek unset.
    parts.tm_wday = static_cast<int>(Weekday(DaysFromCivil(st.wYear, st.wMonth, st.wDay)));
    parts.tm_isdst = -1;
    return parts;
}

// The user's LC_TIME locale: LC_ALL, LC_TIME or LANG as they stand now; "C" when the named locale
// is not installed. Locales are kept once made, by name.
class TimeLocales {
public:
    // The environment is read on each call, so a changed variable counts from the next call on.
    // The object keeps ownership of the locale it returns; callers do not free it.
    locale_t User()
    {
        const char* chosen = Env("LC_ALL");
        if (!chosen)
            chosen = Env("LC_TIME");
        if (!chosen)
            chosen = Env("LANG");
        const std::string name = chosen ? chosen : "C";
        std::lock_guard<std::mutex> guard(lock_);
        auto it = locales_.find(name);
        if (it != locales_.end())
            return it->second;
        locale_t made = newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(nullptr));
        // The fallback is stored under the name that was asked for, so a locale that is not
        // installed is looked up only once while there is room in the map.
        if (!made)
            made = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
        // Bounded: a program sets only a few names in its life.
        if (made && locales_.size() < 32)
            locales_.emplace(name, made);
        else if (made) {
            // Once the map is full, only the latest further locale is kept, and the one before it
            // is freed here.
            if (spare_)
                freelocale(spare_);
            spare_ = made;
        }
        return made;
    }
    ~TimeLocales()
    {
        for (auto& [name, l] : locales_)
            freelocale(l);
        if (spare_)
            freelocale(spare_);
    }

private:
    // A variable that is set and not empty, or null.
    static const char* Env(const char* name)
    {
        // An empty variable counts as unset, so LC_ALL="" lets LC_TIME decide.
        const char* v = std::getenv(name);
        return v && *v ? v : nullptr;
    }
    std::mutex lock_;
    std::map<std::string, locale_t> locales_;
    locale_t spare_ = nullptr;
};

TimeLocales& Locales()
{
    static TimeLocales locales;
    return locales;
}

// Only the default ids and 0 are accepted. They all lead to the locale from the environment, so
// another id is refused and not answered in the wrong language.
bool KnownLocale(LCID locale)
{
    return locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT || locale == 0;
}

// The long date in the order the locale's short date has day and month.
std::string LongDateFormat(locale_t l)
{
    const std::string shortDate = nl_langinfo_l(D_FMT, l);
    // find_first_of matches either letter, %d or %e. "%d/%m/%Y" has the day at 1 and the month at
    // 4, so the day comes first; "%m/%d/%Y" is the reverse. A format without both letters, such as
    // "%F", gets the month first.
    const auto day = shortDate.find_first_of("de"), month = shortDate.find('m');
    const bool dayFirst = day != std::string::npos && month != std::string::npos && day < month;
    return dayFirst ? "%A, %-d %B %Y" : "%A, %B %-d, %Y";
}

std::string Strftime(const char* format, const tm& parts, locale_t l)
{
    char buffer[256];
    // strftime_l returns 0 when the text does not fit, and the contents of the buffer are then
    // undefined. Building the string from n gives an empty text in that case.
    const std::size_t n = strftime_l(buffer, sizeof buffer, format, &parts, l);
    return std::string(buffer, n);
}

// Windows' output convention for a text of `text.size()` bytes.
int Deliver(const std::string& text, char* out, int size)
{
    // The terminator is counted: "12:30" needs 6. Size 0 returns 6 and writes nothing, size 5
    // returns 0, and size 6 copies the text and returns 6.
    const int needed = static_cast<int>(text.size()) + 1;
    if (size == 0)
        return needed;
    if (!out || size < needed)
        return 0;
    std::memcpy(out, text.c_str(), static_cast<std::size_t>(needed));
    return needed;
}

}  // namespace

// Century years are leap only when divisible by 400: 2000 is, 1900 is not.
bool IsLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A month out of range gives 0, so a check of the form day <= DaysInMonth fails for any day from 1
// up.
unsigned DaysInMonth(std::int64_t year, unsigned month)
{
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Days since 1 January 1970, negative before it. That date itself is taken as month 10 of the
// March-based year 1969: era 4, yoe 369, doy 306, doe 135,080, and 4 * 146,097 + 135,080 - 719,468
// = 0. The arguments are not checked.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // The year counted from March, so the leap day ends it; eras of 400 years.
    y -= m <= 2;
    // Division rounds towards zero, so negative years are shifted first: -1 gives era -1 and yoe
    // 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Months from March repeat the lengths 31, 30, 31, 30, 31, which is 153 days in five months;
    // the formula gives the days before a month, such as 31 for April. m is unsigned, so adding -3
    // wraps round to m - 3.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil. Day 0 gives era 4, doe 135,080, yoe 369, doy 306 and mp 10, which
// is 1 January, and the year is raised from 1969 to 1970.
void CivilFromDays(std::int64_t z, std::int64_t& year, unsigned& month, unsigned& day)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // The leap days are taken out before dividing by 365. The last term matters only on the final
    // day of an era: doe 146,096 gives 145,999 / 365 = 399, where without it the result would be
    // 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2);
}

// Null puts the real clock back. The previous clock is returned so that the caller can restore it
// later.
std::shared_ptr<WallClock> SetWallClock(std::shared_ptr<WallClock> clock)
{
    std::lock_guard<std::mutex> guard(clockLock);
    std::shared_ptr<WallClock> previous = CurrentClock();
    CurrentClock() = clock ? std::move(clock) : std::make_shared<RealClock>();
    return previous;
}

VirtualWallClock::VirtualWallClock(std::int64_t seconds, long nanoseconds) { Set(seconds, nanoseconds); }

timespec VirtualWallClock::Now()
{
    std::lock_guard<std::mutex> guard(lock_);
    return now_;
}

// The nanoseconds are stored as given; Advance relies on them being from 0 to 999,999,999.
void VirtualWallClock::Set(std::int64_t seconds, long nanoseconds)
{
    std::lock_guard<std::mutex> guard(lock_);
    now_.tv_sec = static_cast<time_t>(seconds);
    now_.tv_nsec = nanoseconds;
}

// Negative steps move the clock back. From 10 s, -1500 ms gives s = 9 and ns = -500,000,000, and
// the borrow makes that 8 s and 500,000,000 ns. One carry or borrow is enough, because the
// remainder is less than a second.
void VirtualWallClock::Advance(std::int64_t milliseconds)
{
    std::lock_guard<std::mutex> guard(lock_);
    std::int64_t ns = now_.tv_nsec + (milliseconds % 1000) * 1'000'000;
    std::int64_t s = now_.tv_sec + milliseconds / 1000;
    if (ns >= 1'000'000'000) {
        ns -= 1'000'000'000;
        ++s;
    } else if (ns < 0) {
        ns += 1'000'000'000;
        --s;
    }
    now_.tv_sec = static_cast<time_t>(s);
    now_.tv_nsec = static_cast<long>(ns);
}

std::int64_t Time64() { return static_cast<std::int64_t>(Clock()->Now().tv_sec); }

bool TimeToLocalSystemTime(std::int64_t seconds, SYSTEMTIME* out)
{
    if (!out)
        return false;
    const time_t t = static_cast<time_t>(seconds);
    tm parts {};
    if (!localtime_r(&t, &parts))
        return false;
    *out = FromTm(parts, 0);
    return true;
}

// Failure returns 0, which is also the result for the first second of 1970, so a caller cannot
// tell the two apart. Milliseconds are ignored.
std::int64_t LocalSystemTimeToTime(const SYSTEMTIME& st)
{
    if (st.wYear < 1900 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 || st.wDay > DaysInMonth(st.wYear, st.wMonth)
        || st.wHour >= 24 || st.wMinute >= 60 || st.wSecond >= 60)
        return 0;
    tm parts {};
    parts.tm_year = st.wYear - 1900;
    parts.tm_mon = st.wMonth - 1;
    parts.tm_mday = st.wDay;
    parts.tm_hour = st.wHour;
    parts.tm_min = st.wMinute;
    parts.tm_sec = st.wSecond;
    // Lets mktime find out whether daylight saving time applies on that date.
    parts.tm_isdst = -1;
    // mktime ignores the weekday it is given and sets it to 0 to 6 on success, so a -1 that is
    // still there afterwards means failure.
    parts.tm_wday = -1;
    const time_t t = mktime(&parts);
    // -1 is also a real moment (one second before 1970), told apart by the fields mktime filled.
    if (t == static_cast<time_t>(-1) && parts.tm_wday == -1)
        return 0;
    return static_cast<std::int64_t>(t);
}

}  // namespace Platform::SysTime

using namespace Platform::SysTime;

void GetLocalTime(SYSTEMTIME* time)
{
    if (!time)
        return;
    // Read once, so that the seconds and the milliseconds belong to the same moment.
    const timespec now = Clock()->Now();
    tm parts {};
    localtime_r(&now.tv_sec, &parts);
    *time = FromTm(parts, now.tv_nsec);
}

void GetSystemTime(SYSTEMTIME* time)
{
    if (!time)
        return;
    const timespec now = Clock()->Now();
    tm parts {};
    gmtime_r(&now.tv_sec, &parts);
    *time = FromTm(parts, now.tv_nsec);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* out)
{
    if (!time || !out || !ValidSystemTime(*time))
        return 0;
    // 1 January 1970 gives 0 + 134,774 days, which is 11,644,473,600 seconds and
    // 116,444,736,000,000,000 ticks.
    const std::int64_t days = DaysFromCivil(time->wYear, time->wMonth, time->wDay) + kEpochDays1601;
    const std::int64_t seconds = ((days * 24 + time->wHour) * 60 + time->wMinute) * 60 + time->wSecond;
    // The highest year that ValidSystemTime allows keeps the sum below 2^63, the range
    // FileTimeToSystemTime accepts.
    const std::uint64_t ticks
        = static_cast<std::uint64_t>(seconds) * kTicksPerSecond + std::uint64_t {time->wMilliseconds} * 10'000;
    out->dwLowDateTime = static_cast<DWORD>(ticks);
    out->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return 1;
}

BOOL FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* out)
{
    if (!time || !out)
        return 0;
    const std::uint64_t ticks = (std::uint64_t {time->dwHighDateTime} << 32) | time->dwLowDateTime;
    // Values with the top bit set are refused, so the seconds fit a signed number and the year
    // fits a WORD.
    if (ticks >> 63)
        return 0;
    const std::int64_t seconds = static_cast<std::int64_t>(ticks / kTicksPerSecond);
    const std::int64_t days = seconds / 86400, secondOfDay = seconds % 86400;
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(days - kEpochDays1601, year, month, day);
    out->wYear = static_cast<WORD>(year);
    out->wMonth = static_cast<WORD>(month);
    out->wDay = static_cast<WORD>(day);
    out->wDayOfWeek = static_cast<WORD>(Weekday(days - kEpochDays1601));
    out->wHour = static_cast<WORD>(secondOfDay / 3600);
    out->wMinute = static_cast<WORD>(secondOfDay / 60 % 60);
    out->wSecond = static_cast<WORD>(secondOfDay % 60);
    // Anything under a millisecond is dropped: 12,345,678 ticks are 1 second and 2,345,678 /
    // 10,000 = 234 ms.
    out->wMilliseconds = static_cast<WORD>(ticks % kTicksPerSecond / 10'000);
    return 1;
}

// Custom format strings are refused, and flags of 0 mean the short date. A null date means today.
// It returns the length with its terminator, or 0 on failure.
int GetDateFormat(LCID locale, DWORD flags, const SYSTEMTIME* date, const char* format, char* out, int size)
{
    if (!KnownLocale(locale) || format || size < 0 || (flags & ~(DATE_SHORTDATE | DATE_LONGDATE))
        || flags == (DATE_SHORTDATE | DATE_LONGDATE))
        return 0;
    SYSTEMTIME st;
    if (date)
        st = *date;
    else
        GetLocalTime(&st);
    // The date alone is checked: its time of day is not shown.
    SYSTEMTIME day = st;
    day.wHour = day.wMinute = day.wSecond = day.wMilliseconds = 0;
    if (!ValidSystemTime(day))
        return 0;
    locale_t l = Locales().User();
    if (!l)
        return 0;
    const tm parts = ToTm(day);
    const std::string text = (flags & DATE_LONGDATE) ? Strftime(LongDateFormat(l).c_str(), parts, l)
                                                     : Strftime(nl_langinfo_l(D_FMT, l), parts, l);
    return Deliver(text, out, size);
}

int GetTimeFormat(LCID locale, DWORD flags, const SYSTEMTIME* time, const char* format, char* out, int size)
{
    if (!KnownLocale(locale) || format || size < 0 || flags != 0)
        return 0;
    SYSTEMTIME st;
    if (time)
        st = *time;
    else
        GetLocalTime(&st);
    // Only the time of day is checked, so a caller may leave the date fields empty.
    if (st.wHour >= 24 || st.wMinute >= 60 || st.wSecond >= 60 || st.wMilliseconds >= 1000)
        return 0;
    locale_t l = Locales().User();
    if (!l)
        return 0;
    tm parts {};
    // strftime gets a valid fixed date, 1 January 1970, because a zeroed tm would have day 0 of
    // the month.
    parts.tm_year = 70;
    parts.tm_mday = 1;
    parts.tm_hour = st.wHour;
    parts.tm_min = st.wMinute;
    parts.tm_sec = st.wSecond;
    const char* timeFormat = nl_langinfo_l(T_FMT, l);
    return Deliver(Strftime(*timeFormat ? timeFormat : "%H:%M:%S", parts, l), out, size);
}

// out changes only once a date has been made; if the date is refused it keeps its old text. If
// only the time fails, the date is delivered alone.
void FormatDateTime(const SYSTEMTIME& time, std::string& out, bool shortForm)
{
    // Strftime yields at most 255 bytes, so a date always fits with its terminator. A time text of
    // 128 bytes or more would not fit clock and is left out.
    char date[256], clock[128];
    if (GetDateFormat(LOCALE_USER_DEFAULT, shortForm ? DATE_SHORTDATE : DATE_LONGDATE, &time, nullptr, date,
            static_cast<int>(sizeof date))
        == 0)
        return;
    std::string text = date;
    if (GetTimeFormat(LOCALE_USER_DEFAULT, 0, &time, nullptr, clock, static_cast<int>(sizeof clock)) != 0)
        text.append(" ").append(clock);
    out = std::move(text);
}
