// The Windows time records and calls the program uses: SYSTEMTIME and FILETIME, the clock that
// fills them, their conversions by civil-day arithmetic, local time to and from time_t, and the
// date and time texts of the user's LC_TIME locale.
//
// The wall clock is injectable (SetWallClock), so schedules are tested on a virtual clock. Local
// time is the C library's under TZ: daylight saving is decided by it. As with localtime_r, a TZ
// changed while the program runs takes effect at the next tzset() (mktime calls it itself); the
// conversions do not call it each time, since without TZ it reads the zone file again.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

using BOOL = int;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LCID = DWORD;

struct SYSTEMTIME {
    WORD wYear = 0;
    WORD wMonth = 0;
    WORD wDayOfWeek = 0;
    WORD wDay = 0;
    WORD wHour = 0;
    WORD wMinute = 0;
    WORD wSecond = 0;
    WORD wMilliseconds = 0;
};
using LPSYSTEMTIME = SYSTEMTIME*;
static_assert(sizeof(SYSTEMTIME) == 16);

// 100-nanosecond intervals since 1 January 1601 (UTC or local, as the caller keeps it).
struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};
using LPFILETIME = FILETIME*;
static_assert(sizeof(FILETIME) == 8);

// The local and the universal time of the layer's wall clock.
void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);

// A valid date and time between 1601 and 30827 (the weekday is not read) to its 100-ns count;
// FALSE for a bad field or a null pointer.
BOOL SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* out);
// A count below 2^63 to its date and time with the weekday filled; FALSE otherwise.
BOOL FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* out);

constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr DWORD DATE_SHORTDATE = 0x0001;
constexpr DWORD DATE_LONGDATE = 0x0002;

// The date (null: today) as the user's LC_TIME locale writes it, DATE_SHORTDATE (the default) or
// DATE_LONGDATE. Windows' calling convention: the count of bytes written with the closing zero;
// with size 0 the count needed, nothing written; 0 for a bad date, flag, locale, a format
// picture (not supported) or a buffer too small.
int GetDateFormat(LCID locale, DWORD flags, const SYSTEMTIME* date, const char* format, char* out, int size);
// The time of day (null: now) as the locale writes it; no flags are supported. The same
// convention as GetDateFormat.
int GetTimeFormat(LCID locale, DWORD flags, const SYSTEMTIME* time, const char* format, char* out, int size);

// The date in the short or long form and the time, separated by one blank; `out` is left as it
// was when the date cannot be formatted.
void FormatDateTime(const SYSTEMTIME& time, std::string& out, bool shortForm);

namespace Platform::SysTime {

// A source of the present moment as seconds and nanoseconds since 1970 (UTC).
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual timespec Now() = 0;
};

// Installs a wall clock for the whole layer (null: the system's real-time clock) and returns the
// one it replaces.
std::shared_ptr<WallClock> SetWallClock(std::shared_ptr<WallClock> clock);

// A clock that moves only when told.
class VirtualWallClock : public WallClock {
public:
    explicit VirtualWallClock(std::int64_t seconds = 0, long nanoseconds = 0);
    timespec Now() override;
    void Set(std::int64_t seconds, long nanoseconds = 0);
    void Advance(std::int64_t milliseconds);

private:
    std::mutex lock_;
    timespec now_ {};
};

// The present moment in whole seconds since 1970 on the layer's clock.
std::int64_t Time64();

// A moment as local broken-down time under TZ; false when the C library cannot convert it.
bool TimeToLocalSystemTime(std::int64_t seconds, SYSTEMTIME* out);
// A local date and time to seconds since 1970 through mktime (daylight saving decided by the C
// library); 0 for a year below 1900, a bad field and a time it cannot convert.
std::int64_t LocalSystemTimeToTime(const SYSTEMTIME& time);

// Civil-day arithmetic: days since 1 January 1970 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);
void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day);
bool IsLeapYear(std::int64_t year);
unsigned DaysInMonth(std::int64_t year, unsigned month);  // 0 for a month outside 1 to 12

}  // namespace Platform::SysTime
