// Calendar arithmetic, the user's locale names and formats, and date pictures, shared by the
// date and time picker and the month calendar.
#pragma once

#include <array>
#include <ctime>
#include <string>
#include <vector>

#include "platform/ui/controls/datetime.h"

namespace ui::controls {

SYSTEMTIME FromTm(const tm& parts, WORD ms);
bool LeapYear(int year);
int DaysInMonth(int year, int month);
int DayOfWeek(int year, int month, int day);  // 0 is Sunday
// A real date and time of day between 1601 and 30827.
bool ValidDate(const SYSTEMTIME& st);
// A number that orders dates and times (milliseconds ignored).
long long Ordinal(const SYSTEMTIME& st);
// Brings the day into its month and fills in the weekday.
void Normalise(SYSTEMTIME* st);

// The range of a picker or calendar (GDTR_MIN, GDTR_MAX and the ends they name).
struct DateRange {
    DWORD flags = 0;
    SYSTEMTIME min, max;
    // The GETRANGE answer: both ends written (zero for an open end), the flags returned.
    LRESULT Get(SYSTEMTIME* out) const;
    // The SETRANGE request: a missing array or an invalid end is refused.
    bool Set(WPARAM flags, const SYSTEMTIME* in);
};

// Names and formats of the user's LC_TIME locale.
struct LocaleNames {
    LocaleNames();
    std::array<std::string, 12> months, shortMonths;
    std::array<std::string, 7> days, shortDays;  // from Sunday
    std::string am, pm;
    std::string shortDate, time;  // strftime formats
    int firstDay = 6;  // 0 Monday ... 6 Sunday
};

// A picture ("dd'/'MM'/'yyyy", "HH:mm") in fields and literal text.
enum class Part { Literal, Day, DayName, Month, MonthName, Year, Hour12, Hour24, Minute, Second, AmPm };
struct Segment {
    Part kind = Part::Literal;
    int width = 0;  // how many letters named the field
    std::string literal;
};
std::string PictureFromStrftime(const std::string& format, bool century);
std::vector<Segment> ParsePicture(const std::string& picture);
std::string FieldText(const Segment& segment, const SYSTEMTIME& st, const LocaleNames& names);

// Private messages of the drop-down calendar: where to send its notifications (wParam the
// window), and its word to that window that a press outside it cancels the drop-down.
constexpr UINT kMonthCalSetNotify = WM_USER + 0x3F0;
constexpr UINT kMonthCalCancel = WM_USER + 0x3F1;

}  // namespace ui::controls
