#include "platform/ole/oletime.h"

#include <cmath>

namespace {

using Platform::SysTime::CivilFromDays;
using Platform::SysTime::DaysFromCivil;
using Platform::SysTime::DaysInMonth;

constexpr double kSecondsPerDay = 86400.0;
// 1 January 100 and the last second of 31 December 9999.
constexpr double kFirstDate = -657434.0;
constexpr double kLastDate = 2958465.0 + 86399.0 / kSecondsPerDay;

std::int64_t EpochDays() { return DaysFromCivil(1899, 12, 30); }

}  // namespace

int SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* out)
{
    if (!time || !out)
        return 0;
    const SYSTEMTIME& t = *time;
    if (t.wYear < 100 || t.wYear > 9999 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1
        || t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59)
        return 0;
    const double days = static_cast<double>(DaysFromCivil(t.wYear, t.wMonth, t.wDay) - EpochDays());
    const double fraction = (t.wHour * 3600.0 + t.wMinute * 60.0 + t.wSecond) / kSecondsPerDay;
    *out = days < 0 ? days - fraction : days + fraction;
    return 1;
}

int VariantTimeToSystemTime(DATE date, SYSTEMTIME* out)
{
    if (!out || std::isnan(date))
        return 0;
    // The last second's rounding may reach just past the last date; anything further is refused.
    if (date < kFirstDate - 0.5 / kSecondsPerDay || date > kLastDate + 0.5 / kSecondsPerDay)
        return 0;
    const double whole = std::trunc(date);
    std::int64_t day = static_cast<std::int64_t>(whole);
    std::int64_t seconds = std::llround(std::fabs(date - whole) * kSecondsPerDay);
    if (seconds >= 86400) {
        // Rounded up to the next midnight, which lies one day later in time whatever the sign.
        seconds -= 86400;
        ++day;
    }
    std::int64_t year = 0;
    unsigned month = 0, dayOfMonth = 0;
    const std::int64_t civil = day + EpochDays();
    CivilFromDays(civil, year, month, dayOfMonth);
    if (year < 100 || year > 9999)
        return 0;
    SYSTEMTIME t;
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(dayOfMonth);
    // 1 January 1970 was a Thursday.
    t.wDayOfWeek = static_cast<WORD>(((civil % 7) + 7 + 4) % 7);
    t.wHour = static_cast<WORD>(seconds / 3600);
    t.wMinute = static_cast<WORD>(seconds / 60 % 60);
    t.wSecond = static_cast<WORD>(seconds % 60);
    t.wMilliseconds = 0;
    *out = t;
    return 1;
}
