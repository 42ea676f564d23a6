// "SysDateTimePick32": a date or a time shown as fields in the user's locale format (LC_TIME)
// or a picture the program sets; the keys edit the field with the caret (arrows step it,
// digits type it), an up-down child steps it in time mode, and in date mode a "SysMonthCal32"
// drops down to pick a date. Every change the user makes is reported (DTN_DATETIMECHANGE).
#include "platform/ui/controls/datetime_internal.h"

#include <algorithm>
#include <ctime>
#include <langinfo.h>
#include <locale.h>

#include "platform/ui/controls/control.h"
#include "platform/ui/internal.h"

namespace ui::controls {

// Implements the date and time picker together with the calendar arithmetic and locale formats it
// rests on. A strftime format from the locale becomes a picture, ParsePicture splits that into
// segments, and FieldText renders each segment from the current SYSTEMTIME. Keys, digits and the
// spinner change a copy of that value and pass it to Set, which normalises it, checks the range,
// stores it and notifies the parent; a date picked in the calendar takes the same path. Program
// messages write the value directly, clamped and without a change notification. Notifications can
// destroy the window, so Dead is tested before work continues after several of them.
SYSTEMTIME FromTm(const tm& parts, WORD ms)
{
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(parts.tm_year + 1900);
    st.wMonth = static_cast<WORD>(parts.tm_mon + 1);
    st.wDay = static_cast<WORD>(parts.tm_mday);
    st.wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    st.wHour = static_cast<WORD>(parts.tm_hour);
    st.wMinute = static_cast<WORD>(parts.tm_min);
    st.wSecond = static_cast<WORD>(parts.tm_sec);
    st.wMilliseconds = ms;
    return st;
}

// Century years count only when divisible by 400: 1900 is not a leap year, 2000 is.
bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A bad month gives 0 days, which makes ValidDate reject the date, whatever its day, without
    // indexing outside the table.
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && LeapYear(year) ? 29 : days[month - 1];
}

int DayOfWeek(int year, int month, int day)
{
    // Sakamoto's method; 0 is Sunday.
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as part of the year before, so the leap day falls at the end of
    // the year. For 29 February 2024 the year becomes 2023 and the sum is 2023 + 505 - 20 + 5 + 3
    // + 29 = 2545, which leaves 4, a Thursday. The month must be 1 to 12, as it indexes the table.
    if (month < 3)
        --year;
    return (year + year / 4 - year / 100 + year / 400 + t[month - 1] + day) % 7;
}

bool ValidDate(const SYSTEMTIME& st)
{
    // The year limits are those Windows documents for SYSTEMTIME conversions. wDayOfWeek is not
    // checked; Normalise works it out again when a value is stored. The month is tested before the
    // day, whose limit depends on it.
    return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1
        && st.wDay <= DaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60
        && st.wMilliseconds < 1000;
}

long long Ordinal(const SYSTEMTIME& st)
{
    // A sort key, not a count of seconds. The factors 16 and 32 exceed the largest month and day,
    // so later dates compare greater, but there are gaps: 31 January to 1 February moves the day
    // part by 2. Use it for comparison, not for differences. Milliseconds are left out.
    return ((((static_cast<long long>(st.wYear) * 16 + st.wMonth) * 32 + st.wDay) * 24 + st.wHour) * 60 + st.wMinute)
        * 60
        + st.wSecond;
}

void Normalise(SYSTEMTIME* st)
{
    // Pulls the day back into its month, so 31 January moved to February 2023 becomes the 28th.
    // The weekday is computed after that, because it depends on the final day. The month must
    // already be 1 to 12.
    st->wDay = static_cast<WORD>(std::clamp<int>(st->wDay, 1, DaysInMonth(st->wYear, st->wMonth)));
    st->wDayOfWeek = static_cast<WORD>(DayOfWeek(st->wYear, st->wMonth, st->wDay));
}

// Fills two slots, minimum then maximum, so the caller's array must hold both. A limit that is not
// set comes back as a default SYSTEMTIME, and the returned flags tell which slots count. A null
// pointer gives 0 even when limits exist.
LRESULT DateRange::Get(SYSTEMTIME* out) const
{
    if (!out)
        return 0;
    out[0] = (flags & GDTR_MIN) ? min : SYSTEMTIME();
    out[1] = (flags & GDTR_MAX) ? max : SYSTEMTIME();
    return flags;
}

bool DateRange::Set(WPARAM wanted, const SYSTEMTIME* in)
{
    // Bits other than the two limit flags are dropped. With neither flag the call removes both
    // limits, and a null array is then accepted.
    const DWORD next = static_cast<DWORD>(wanted) & (GDTR_MIN | GDTR_MAX);
    if (next && !in)
        return false;
    // Both limits are checked before anything is stored, so a failed call leaves the old range
    // whole. Only the slots named by the flags are read.
    if (((next & GDTR_MIN) && !ValidDate(in[0])) || ((next & GDTR_MAX) && !ValidDate(in[1])))
        return false;
    flags = next;
    if (next & GDTR_MIN)
        min = in[0];
    if (next & GDTR_MAX)
        max = in[1];
    return true;
}

namespace {

locale_t UserLocale()
{
    // The empty name selects the locale from the environment. newlocale returns null when that
    // locale is not installed, so the C locale stands in. The caller owns the result and must free
    // it.
    locale_t l = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    return l ? l : newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
}

}  // namespace

LocaleNames::LocaleNames()
{
    // The strings from nl_langinfo_l belong to this locale object, so it is freed last, after they
    // have been read.
    locale_t l = UserLocale();
    for (int i = 0; i < 12; ++i) {
        months[static_cast<std::size_t>(i)] = nl_langinfo_l(static_cast<nl_item>(MON_1 + i), l);
        shortMonths[static_cast<std::size_t>(i)] = nl_langinfo_l(static_cast<nl_item>(ABMON_1 + i), l);
    }
    for (int i = 0; i < 7; ++i) {
        days[static_cast<std::size_t>(i)] = nl_langinfo_l(static_cast<nl_item>(DAY_1 + i), l);
        shortDays[static_cast<std::size_t>(i)] = nl_langinfo_l(static_cast<nl_item>(ABDAY_1 + i), l);
    }
    am = nl_langinfo_l(AM_STR, l);
    pm = nl_langinfo_l(PM_STR, l);
    // Locales with a 24-hour clock often leave these empty, and an AM/PM field would then have no
    // text to show or click.
    if (am.empty())
        am = "AM";
    if (pm.empty())
        pm = "PM";
    shortDate = nl_langinfo_l(D_FMT, l);
    time = nl_langinfo_l(T_FMT, l);
    // The first weekday: glibc counts from the week's first day on a reference Sunday.
    const int first = static_cast<int>(*nl_langinfo_l(_NL_TIME_FIRST_WEEKDAY, l));
    // Turns 1 for Sunday into 6 and 2 for Monday into 0: (1 + 5) % 7 = 6, (2 + 5) % 7 = 0. A value
    // outside 1 to 7 falls back to Sunday.
    firstDay = first >= 1 && first <= 7 ? (first + 5) % 7 : 6;  // 0 Monday ... 6 Sunday
    freelocale(l);
}

// strftime conversions become the picture's letters; anything else is kept as literal text.
std::string PictureFromStrftime(const std::string& f, bool century)
{
    // Walks the format once and appends as it goes: "%d/%m/%y" becomes "dd/MM/yy", or "dd/MM/yyyy"
    // when century is set.
    std::string out;
    auto literal = [&](char c) {
        // Letters are quoted because ParsePicture would otherwise take a d, M or h from the
        // locale's fixed text for a field. Each is quoted on its own, and ParsePicture joins the
        // neighbouring literals again.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'')
            out += '\'' + std::string(1, c) + '\'';
        else
            out += c;
    };
    for (std::size_t i = 0; i < f.size(); ++i) {
        // A lone percent sign at the end has no conversion letter after it and is kept as text.
        if (f[i] != '%' || i + 1 >= f.size()) {
            literal(f[i]);
            continue;
        }
        char c = f[++i];
        // Padding flags and the E and O modifiers are skipped, so "%-d" gives "dd" just as "%d"
        // does. The bound on i keeps a format that ends in a flag from reading past the string.
        while ((c == '-' || c == '_' || c == '0' || c == 'E' || c == 'O') && i + 1 < f.size())
            c = f[++i];
        switch (c) {
        case 'd':
            out += "dd";
            break;
        case 'e':
            out += "d";
            break;
        case 'm':
            out += "MM";
            break;
        case 'y':
            out += century ? "yyyy" : "yy";
            break;
        case 'Y':
            out += "yyyy";
            break;
        case 'C':
            break;
        case 'H':
            out += "HH";
            break;
        case 'k':
            out += "H";
            break;
        case 'I':
            out += "hh";
            break;
        case 'l':
            out += "h";
            break;
        case 'M':
            out += "mm";
            break;
        case 'S':
            out += "ss";
            break;
        case 'p':
        case 'P':
            out += "tt";
            break;
        case 'b':
        case 'h':
            out += "MMM";
            break;
        case 'B':
            out += "MMMM";
            break;
        case 'a':
            out += "ddd";
            break;
        case 'A':
            out += "dddd";
            break;
        case 'D':
            out += century ? "MM/dd/yyyy" : "MM/dd/yy";
            break;
        case 'F':
            out += "yyyy-MM-dd";
            break;
        case 'T':
            out += "HH:mm:ss";
            break;
        case 'R':
            out += "HH:mm";
            break;
        case 'r':
            out += "hh:mm:ss tt";
            break;
        case 'n':
        case 't':
            out += ' ';
            break;
        case '%':
            out += '%';
            break;
        // An unknown conversion adds nothing, while the literal text around it stays.
        default:
            break;
        }
    }
    return out;
}

// Splits the picture into runs of one repeated letter: "dd/MM/yyyy" gives Day of width 2, "/",
// Month of width 2, "/" and Year of width 4. Case matters, since M is the month and m the minute.
// Picture relies on the order, because the indices in fields_ point into this list.
std::vector<Segment> ParsePicture(const std::string& picture)
{
    std::vector<Segment> out;
    // Joins adjoining literals into one segment, so quoted and plain text side by side are
    // measured and drawn as a single piece.
    auto text = [&](const std::string& s) {
        if (!out.empty() && out.back().kind == Part::Literal)
            out.back().literal += s;
        else
            out.push_back(Segment {Part::Literal, 0, s});
    };
    for (std::size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        if (c == '\'') {
            const std::size_t end = picture.find('\'', i + 1);
            // Two quotes with nothing between them stand for one apostrophe.
            if (end == i + 1) {
                text("'");
                i += 2;
                continue;
            }
            // A quote that is not closed takes the rest of the picture as text, so the loop still
            // ends.
            text(picture.substr(i + 1, (end == std::string::npos ? picture.size() : end) - i - 1));
            i = end == std::string::npos ? picture.size() : end + 1;
            continue;
        }
        std::size_t n = 1;
        while (i + n < picture.size() && picture[i + n] == c)
            ++n;
        Part kind = Part::Literal;
        switch (c) {
        case 'd':
            // One or two letters mean the number, three the short name and four or more the full
            // name; months follow the same rule.
            kind = n >= 3 ? Part::DayName : Part::Day;
            break;
        case 'M':
            kind = n >= 3 ? Part::MonthName : Part::Month;
            break;
        case 'y':
            kind = Part::Year;
            break;
        case 'h':
            kind = Part::Hour12;
            break;
        case 'H':
            kind = Part::Hour24;
            break;
        case 'm':
            kind = Part::Minute;
            break;
        case 's':
            kind = Part::Second;
            break;
        case 't':
            kind = Part::AmPm;
            break;
        default:
            break;
        }
        if (kind == Part::Literal)
            text(picture.substr(i, n));
        else
            out.push_back(Segment {kind, static_cast<int>(std::min<std::size_t>(n, 5)), {}});
        i += n;
    }
    return out;
}

std::string FieldText(const Segment& s, const SYSTEMTIME& st, const LocaleNames& names)
{
    // Pads with zeros on the left and does not cut: 7 at width 2 is "07", while 12 at width 1
    // stays "12".
    auto pad = [](int v, int width) {
        std::string t = std::to_string(v);
        while (static_cast<int>(t.size()) < width)
            t.insert(0, "0");
        return t;
    };
    switch (s.kind) {
    case Part::Literal:
        return s.literal;
    case Part::Day:
        return pad(st.wDay, s.width);
    case Part::DayName:
        return s.width == 3 ? names.shortDays[st.wDayOfWeek % 7] : names.days[st.wDayOfWeek % 7];
    case Part::Month:
        return pad(st.wMonth, s.width);
    case Part::MonthName:
        // Maps month 1 to index 0, as (1 + 11) % 12 = 0. The remainder also keeps a month of 0
        // inside the table, at index 11.
        return s.width == 3 ? names.shortMonths[(st.wMonth + 11) % 12] : names.months[(st.wMonth + 11) % 12];
    case Part::Year:
        // Up to two letters show the year within its century, so 2005 is "05" for "yy" and "5" for
        // "y". Longer runs show the full year padded to at most four digits.
        return s.width <= 2 ? pad(st.wYear % 100, s.width) : pad(st.wYear, std::min(s.width, 4));
    case Part::Hour12:
        // Hours 0 and 12 both read as 12, and 15 reads as 3; the AM/PM field tells the halves
        // apart.
        return pad(st.wHour % 12 == 0 ? 12 : st.wHour % 12, s.width);
    case Part::Hour24:
        return pad(st.wHour, s.width);
    case Part::Minute:
        return pad(st.wMinute, s.width);
    case Part::Second:
        return pad(st.wSecond, s.width);
    case Part::AmPm: {
        const std::string& t = st.wHour < 12 ? names.am : names.pm;
        return s.width == 1 ? t.substr(0, 1) : t;
    }
    }
    return {};
}

}  // namespace ui::controls

namespace ui::controls {
namespace {

constexpr int kUpDownId = 1;
constexpr int kMargin = 2;
constexpr int kCheckBox = 13;
// These bound the years a user can reach with the keys or the spinner. ValidDate accepts later
// years from the program.
constexpr WORD kMinYear = 1601;
constexpr WORD kMaxYear = 9999;

// The control itself. st_ holds the value, segments_ the parsed picture, and field_ an index into
// fields_, which in turn indexes segments_. A picture made of literals alone leaves fields_ empty,
// so code that looks up the current field tests for that first.
class DateTimePick : public Control {
public:
    using Control::Control;

protected:
    // DTS_TIMEFORMAT has more than one bit and shares one with DTS_UPDOWN, so the whole value is
    // compared; a plain bit test would take an up-down date control for a time control.
    bool TimeMode() const { return (Style() & DTS_TIMEFORMAT) == DTS_TIMEFORMAT; }
    bool Spins() const { return (Style() & DTS_UPDOWN) || TimeMode(); }
    int ButtonWidth() const { return GetSystemMetrics(SM_CXVSCROLL); }
    RECT TextArea() const
    {
        // Leaves a strip at the right edge for the spinner or the drop-down arrow; Click uses the
        // same edge to tell the arrow from the fields.
        RECT r = Client();
        r.right -= ButtonWidth();
        return r;
    }

    void Picture()
    {
        // Rebuilds the fields from the custom picture or, when that is empty, from the style bits
        // and the locale. Run it after custom_ changes, or the indices in fields_ no longer match
        // what should be shown.
        std::string picture = custom_;
        if (picture.empty()) {
            const DWORD f = Style() & DTS_FORMATMASK;
            if (f == DTS_TIMEFORMAT)
                picture = PictureFromStrftime(names_.time, false);
            else if (f == DTS_LONGDATEFORMAT)
                picture = LongDate();
            else
                picture = PictureFromStrftime(names_.shortDate, f == DTS_SHORTDATECENTURYFORMAT);
        }
        segments_ = ParsePicture(picture);
        fields_.clear();
        for (std::size_t i = 0; i < segments_.size(); ++i)
            if (segments_[i].kind != Part::Literal)
                fields_.push_back(static_cast<int>(i));
        // A new picture may have fewer fields, so the caret is pulled back to the last one. The
        // inner max makes the upper bound 0 when there are no fields, as clamp needs a bound that
        // is not below the lower one.
        field_ = std::clamp(field_, 0, std::max(0, static_cast<int>(fields_.size()) - 1));
        Redraw();
    }
    // The weekday, then day, month name and year in the order the short date has them.
    std::string LongDate() const
    {
        const std::string& f = names_.shortDate;
        // Looks at which conversion comes first: "%d/%m/%Y" has the day at 1 and the month at 4
        // and gives the day-first form, "%m/%d/%Y" the month-first one. A format lacking either
        // letter, such as "%D", also gives month first.
        const auto day = f.find_first_of("de"), month = f.find('m');
        return day != std::string::npos && month != std::string::npos && day < month ? "dddd, d MMMM yyyy"
                                                                                     : "dddd, MMMM d, yyyy";
    }

    void Changed()
    {
        Redraw();
        NMDATETIMECHANGE nm;
        // With GDT_NONE the structure still carries the last date, so the receiver has to look at
        // dwFlags before using it.
        nm.dwFlags = none_ ? GDT_NONE : GDT_VALID;
        nm.st = st_;
        Notify(DTN_DATETIMECHANGE, &nm.hdr);
    }
    bool InRange(const SYSTEMTIME& st) const
    {
        // The time of day counts too: with a minimum of 08:00 on 10 May, 07:59 that day is out of
        // range. The limits themselves are allowed.
        return !((range_.flags & GDTR_MIN) && Ordinal(st) < Ordinal(range_.min))
            && !((range_.flags & GDTR_MAX) && Ordinal(st) > Ordinal(range_.max));
    }
    // For values set by the program, which are moved to the nearest limit; Set refuses what the
    // user enters instead. The weekday is recomputed, so the one supplied by the caller does not
    // matter.
    SYSTEMTIME Clamp(SYSTEMTIME st) const
    {
        if ((range_.flags & GDTR_MIN) && Ordinal(st) < Ordinal(range_.min))
            st = range_.min;
        if ((range_.flags & GDTR_MAX) && Ordinal(st) > Ordinal(range_.max))
            st = range_.max;
        Normalise(&st);
        return st;
    }
    // The user's new value: one outside the range is refused; a change is reported.
    void Set(SYSTEMTIME st)
    {
        // Comes before the range test, because fixing the day can change whether the date fits.
        Normalise(&st);
        if (!InRange(st))
            return;
        // Milliseconds are compared apart because Ordinal leaves them out. An unset control skips
        // this test, so entering even the same date turns it on and is reported.
        if (!none_ && Ordinal(st) == Ordinal(st_) && st.wMilliseconds == st_.wMilliseconds)
            return;
        st_ = st;
        none_ = false;
        Changed();
    }

    static int Wrap(int v, int lo, int hi) { return v < lo ? hi : v > hi ? lo : v; }
    // Steps the current field by `delta`, wrapping within it.
    void Step(int delta)
    {
        if (fields_.empty())
            return;
        // Works on a copy, so a step that Set refuses leaves the control as it was. In a month of
        // 31 days, stepping up from 31 gives 1 and the month stays the same.
        SYSTEMTIME st = st_;
        switch (segments_[static_cast<std::size_t>(fields_[static_cast<std::size_t>(field_)])].kind) {
        case Part::Day:
        case Part::DayName:
            st.wDay = static_cast<WORD>(Wrap(st.wDay + delta, 1, DaysInMonth(st.wYear, st.wMonth)));
            break;
        case Part::Month:
        case Part::MonthName:
            st.wMonth = static_cast<WORD>(Wrap(st.wMonth + delta, 1, 12));
            break;
        case Part::Year:
            // Unlike the other fields, the year stops at its ends. From 29 February 2024 a step up
            // gives 2025, and Normalise in Set then lowers the day to 28.
            st.wYear = static_cast<WORD>(
                std::clamp(st.wYear + delta, static_cast<int>(kMinYear), static_cast<int>(kMaxYear)));
            break;
        case Part::Hour12:
        case Part::Hour24:
            // Steps through the whole day even in a 12-hour field, so going up from 11 AM gives 12
            // PM and from 11 PM gives 12 AM.
            st.wHour = static_cast<WORD>(Wrap(st.wHour + delta, 0, 23));
            break;
        case Part::Minute:
            st.wMinute = static_cast<WORD>(Wrap(st.wMinute + delta, 0, 59));
            break;
        case Part::Second:
            st.wSecond = static_cast<WORD>(Wrap(st.wSecond + delta, 0, 59));
            break;
        case Part::AmPm:
            // The direction does not matter: 9 becomes 21 and 21 becomes 9.
            st.wHour = static_cast<WORD>((st.wHour + 12) % 24);
            break;
        case Part::Literal:
            break;
        }
        typed_.clear();
        Set(st);
    }
    // A digit typed into the current field: the digits so far make the number while it fits.
    void Digit(int d)
    {
        if (fields_.empty())
            return;
        const Segment& s = segments_[static_cast<std::size_t>(fields_[static_cast<std::size_t>(field_)])];
        int lo = 0, hi = 0, digits = 2;
        switch (s.kind) {
        case Part::Day:
            lo = 1;
            // The limit follows the current month, so 30 can't be typed while the date is in
            // February.
            hi = DaysInMonth(st_.wYear, st_.wMonth);
            break;
        case Part::Month:
        case Part::MonthName:
            lo = 1;
            hi = 12;
            break;
        case Part::Year:
            lo = 0;
            hi = 9999;
            digits = s.width <= 2 ? 2 : 4;
            break;
        case Part::Hour12:
            lo = 1;
            hi = 12;
            break;
        case Part::Hour24:
            hi = 23;
            break;
        case Part::Minute:
        case Part::Second:
            hi = 59;
            break;
        default:
            return;
        }
        typed_.push_back(static_cast<char>('0' + d));
        // A digit that makes the number too long or too large starts a new one. In a day field of
        // a 31-day month, 3 then 5 would be 35, so the 5 stands alone and the day is 5.
        if (static_cast<int>(typed_.size()) > digits || std::stoi(typed_) > hi)
            typed_ = std::string(1, static_cast<char>('0' + d));
        const int v = std::stoi(typed_);
        const std::string keep = typed_;
        if (v < lo && static_cast<int>(typed_.size()) < digits)
            return;  // "0" of "05": wait for the next digit
        SYSTEMTIME st = st_;
        switch (s.kind) {
        case Part::Day:
            st.wDay = static_cast<WORD>(std::max(lo, v));
            break;
        case Part::Month:
        case Part::MonthName:
            st.wMonth = static_cast<WORD>(std::max(lo, v));
            break;
        case Part::Year:
            // Two digits below 50 fall in the 2000s and the rest in the 1900s: 49 is 2049, 50 is
            // 1950. The first digit takes effect at once, so typing 2 and 5 passes through 2002 to
            // 2025.
            st.wYear = static_cast<WORD>(digits == 2 ? (v < 50 ? 2000 + v : 1900 + v) : std::max<int>(kMinYear, v));
            if (digits == 4 && typed_.size() < 4)
                st.wYear = st_.wYear;  // a year is taken once all four digits are there
            break;
        case Part::Hour12:
            // Keeps the current half of the day: typing 5 at 15:00 gives 17:00. The remainder
            // turns 12 into 0, so 12 means midnight in the morning half and noon in the other.
            st.wHour = static_cast<WORD>((std::max(lo, v) % 12) + (st_.wHour >= 12 ? 12 : 0));
            break;
        case Part::Hour24:
            st.wHour = static_cast<WORD>(v);
            break;
        case Part::Minute:
            st.wMinute = static_cast<WORD>(v);
            break;
        case Part::Second:
            st.wSecond = static_cast<WORD>(v);
            break;
        default:
            break;
        }
        // Set notifies the parent, which may answer with DTM_SETSYSTEMTIME, and that clears
        // typed_. The saved digits are put back so that the next digit still extends the number.
        Set(st);
        typed_ = keep;
    }
    void MoveField(int delta)
    {
        if (fields_.empty())
            return;
        // Clamped, not wrapped, so moving by the full number of fields, as Home and End do, lands
        // on the first or last one.
        field_ = std::clamp(field_ + delta, 0, static_cast<int>(fields_.size()) - 1);
        typed_.clear();
        Redraw();
    }

    // The text of each segment and its left edge in the text area.
    // With DTS_SHOWNONE a check box before the fields says whether there is a date.
    bool ShowsNone() const { return Style() & DTS_SHOWNONE; }
    int FieldsLeft() const { return kMargin + (ShowsNone() ? kCheckBox + 4 : 0); }
    void ToggleNone()
    {
        // st_ is left alone, so ticking the box again brings back the date shown before.
        none_ = !none_;
        typed_.clear();
        Changed();
    }

    std::vector<std::pair<std::string, int>> Layout(HDC dc) const
    {
        std::vector<std::pair<std::string, int>> out;
        int x = FieldsLeft();
        for (const Segment& s : segments_) {
            std::string t = FieldText(s, st_, names_);
            SIZE size {0, 0};
            GetTextExtentPoint32(dc, t.c_str(), static_cast<int>(t.size()), &size);
            out.emplace_back(std::move(t), x);
            x += static_cast<int>(size.cx);
        }
        // An extra entry marks the right end, so segment i runs from entry i to entry i + 1 even
        // for the last one. Paint and Click both depend on it.
        out.emplace_back(std::string(), x);
        return out;
    }
    void Paint(HDC dc) override
    {
        const RECT c = Client();
        const bool enabled = IsWindowEnabled(Hwnd());
        // The CTLCOLOR message also lets the parent set colours in the device context, so the text
        // colour is read back after this call.
        FillRect(dc, &c, CtlColor(dc, enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC));
        HGDIOBJ old = SelectFont(dc);
        const auto layout = Layout(dc);
        const RECT area = TextArea();
        const bool focused = GetFocus() == Hwnd() && enabled;
        const COLORREF text = GetTextColor(dc);
        SetBkMode(dc, TRANSPARENT);
        for (std::size_t i = 0; i < segments_.size(); ++i) {
            RECT r {layout[i].second, area.top, layout[i + 1].second, area.bottom};
            const bool current = focused && !none_ && !fields_.empty()
                && static_cast<int>(i) == fields_[static_cast<std::size_t>(field_)];
            if (current) {
                RECT lit {r.left, r.top + 2, r.right, r.bottom - 2};
                FillRect(dc, &lit, GetSysColorBrush(COLOR_HIGHLIGHT));
                SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
            } else {
                SetTextColor(dc, text);
            }
            // Comes after the choice above, so an unset date is grey in its segments; it has no
            // highlight either, as current needs a date.
            if (none_ && enabled)
                SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
            DrawText(dc, layout[i].first.c_str(), static_cast<int>(layout[i].first.size()), &r,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        if (ShowsNone()) {
            const int top = (c.bottom - kCheckBox) / 2;
            const RECT box {kMargin, top, kMargin + kCheckBox, top + kCheckBox};
            FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
            FrameRect(dc, &box, GetSysColorBrush(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
            if (!none_) {
                const RECT tick {box.left + 3, box.top + 3, box.right - 3, box.bottom - 3};
                FillRect(dc, &tick, GetSysColorBrush(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
            }
        }
        if (!Spins()) {
            // The drop-down arrow.
            RECT b {area.right, c.top, c.right, c.bottom};
            FillRect(dc, &b, GetSysColorBrush(COLOR_BTNFACE));
            DrawEdge(dc, &b, dropped_ ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
            const int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
            const POINT arrow[3] = {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}};
            FillTriangle(dc, arrow, enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
        }
        SelectObject(dc, old);
    }
    void Click(POINT pt)
    {
        if (GetFocus() != Hwnd())
            SetFocus(Hwnd());
        // Taking the focus sends notifications, and their handler may have destroyed the window.
        if (Dead())
            return;
        if (!Spins() && pt.x >= TextArea().right) {
            DropDown();
            return;
        }
        if (ShowsNone() && pt.x < FieldsLeft()) {
            ToggleNone();
            return;
        }
        if (none_)
            return;
        // Measures in a memory context with the control's own font, so the edges match those Paint
        // uses. A click on a literal or beyond the last field leaves the current field alone.
        HDC dc = CreateCompatibleDC(nullptr);
        SelectFont(dc);
        const auto layout = Layout(dc);
        DeleteDC(dc);
        for (std::size_t f = 0; f < fields_.size(); ++f) {
            const auto i = static_cast<std::size_t>(fields_[f]);
            if (pt.x >= layout[i].second && pt.x < layout[i + 1].second) {
                field_ = static_cast<int>(f);
                typed_.clear();
                Redraw();
            }
        }
    }

    void MakeSpinner()
    {
        if (!Spins() || spinner_)
            return;
        const RECT c = Client();
        spinner_ = CreateWindowEx(0, UPDOWN_CLASS, "", WS_CHILD | WS_VISIBLE, c.right - ButtonWidth(), 0, ButtonWidth(),
            c.bottom, Hwnd(), reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kUpDownId)), nullptr, nullptr);
        // The spinner's own number is not used. Resting at 50 in a range of 0 to 100 gives both
        // arrows room, and OnNotify keeps it there.
        SendMessage(spinner_, UDM_SETRANGE32, 0, 100);
        SendMessage(spinner_, UDM_SETPOS32, 0, 50);
    }

    void DropDown()
    {
        if (dropped_)
            return;
        NMHDR hdr;
        Notify(DTN_DROPDOWN, &hdr);
        // The parent's DTN_DROPDOWN handler may have destroyed the control, so no calendar is
        // created for a dead window.
        if (Dead())
            return;
        RECT w;
        GetWindowRect(Hwnd(), &w);
        HWND top = GetAncestor(Hwnd(), GA_ROOT);
        // Created at a token size, then resized below once the calendar can say how much room it
        // needs.
        calendar_ = CreateWindowEx(WS_EX_TOOLWINDOW, MONTHCAL_CLASS, "", WS_POPUP | WS_BORDER, w.left, w.bottom, 10, 10,
            top, nullptr, nullptr, nullptr);
        if (!calendar_)
            return;
        // The popup is owned by the top-level window, so it is handed this control's handle to
        // report to; its MCN_SELECT then arrives in OnNotify.
        SendMessage(calendar_, kMonthCalSetNotify, reinterpret_cast<WPARAM>(Hwnd()), 0);
        // The font is set before the size is asked for, since the space needed depends on it.
        if (mcFont_)
            SendMessage(calendar_, WM_SETFONT, reinterpret_cast<WPARAM>(mcFont_), FALSE);
        for (int i = 0; i <= MCSC_TRAILINGTEXT; ++i)
            if (mcColours_[static_cast<std::size_t>(i)] != CLR_DEFAULT)
                SendMessage(calendar_, MCM_SETCOLOR, static_cast<WPARAM>(i),
                    static_cast<LPARAM>(mcColours_[static_cast<std::size_t>(i)]));
        SYSTEMTIME range[2] = {range_.min, range_.max};
        SendMessage(calendar_, MCM_SETRANGE, range_.flags, reinterpret_cast<LPARAM>(range));
        SendMessage(calendar_, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&st_));
        RECT need {0, 0, 0, 0};
        SendMessage(calendar_, MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&need));
        // The calendar states its client size; the 2 pixels make room for the one-pixel border on
        // both sides.
        SetWindowPos(
            calendar_, nullptr, w.left, w.bottom, need.right + 2, need.bottom + 2, SWP_NOZORDER | SWP_NOACTIVATE);
        dropped_ = true;
        // Shown without activation, so the keyboard focus stays here and WM_KEYDOWN passes keys
        // on. The capture sends mouse clicks outside the popup to the calendar as well.
        ShowWindow(calendar_, SW_SHOWNOACTIVATE);
        SetCapture(calendar_);
        Redraw();
    }
    void CloseUp()
    {
        if (!dropped_)
            return;
        // State is cleared before the capture is released and the window destroyed, because both
        // send messages that can come back here; a nested call then returns at the top. Capture
        // taken by another window is left alone.
        dropped_ = false;
        HWND calendar = calendar_;
        calendar_ = nullptr;
        if (GetCapture() == calendar)
            ReleaseCapture();
        DestroyWindow(calendar);
        Redraw();
        NMHDR hdr;
        Notify(DTN_CLOSEUP, &hdr);
    }

    LRESULT OnNotify(const NMHDR* hdr, LPARAM lParam)
    {
        if (hdr->hwndFrom == spinner_ && hdr->code == UDN_DELTAPOS) {
            // Only the direction is used, so an accelerated spinner still moves the field by one.
            Step(reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta > 0 ? 1 : -1);
            return TRUE;  // the spinner itself stays where it is
        }
        // The null test matters once the calendar is closed, when calendar_ could otherwise equal
        // an empty sender handle.
        if (hdr->hwndFrom == calendar_ && calendar_) {
            if (hdr->code == MCN_SELECT) {
                const auto* sel = reinterpret_cast<const NMSELCHANGE*>(lParam);
                // The date is copied out before CloseUp destroys the calendar, whose data lParam
                // points to. Only year, month and day are taken, so the time of day is kept. The
                // parent sees DTN_CLOSEUP first, then the change.
                SYSTEMTIME st = st_;
                st.wYear = sel->stSelStart.wYear;
                st.wMonth = sel->stSelStart.wMonth;
                st.wDay = sel->stSelStart.wDay;
                CloseUp();
                if (!Dead())
                    Set(st);
            }
        }
        return 0;
    }

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        case WM_CREATE:
            GetLocalTime(&st_);
            st_.wMilliseconds = 0;
            Picture();
            MakeSpinner();
            return 0;
        case WM_GETDLGCODE:
            // Makes a dialog hand over arrow keys and characters instead of using them to move
            // between controls.
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH: {
            // The text shown, as the fields and literals make it.
            std::string text;
            for (const Segment& s : segments_)
                text += FieldText(s, st_, names_);
            if (msg == WM_GETTEXTLENGTH)
                return static_cast<LRESULT>(text.size());
            return CopyOut(text, reinterpret_cast<char*>(lParam), static_cast<std::size_t>(wParam));
        }
        case DTM_GETSYSTEMTIME: {
            auto* out = reinterpret_cast<SYSTEMTIME*>(lParam);
            if (!out)
                return GDT_ERROR;
            if (none_)
                return GDT_NONE;
            *out = st_;
            return GDT_VALID;
        }
        case DTM_SETSYSTEMTIME: {
            if (wParam == GDT_NONE) {
                // The unset state needs the check box style; without it the user would have no box
                // to turn the date on again.
                if (!(Style() & DTS_SHOWNONE))
                    return FALSE;
                none_ = true;
                Redraw();
                return TRUE;
            }
            const auto* in = reinterpret_cast<const SYSTEMTIME*>(lParam);
            if (wParam != GDT_VALID || !in || !ValidDate(*in))
                return FALSE;
            // An out-of-range date is moved to the limit and still counts as success. No change
            // notification goes out, so a parent may call this from its own handler without
            // looping.
            st_ = Clamp(*in);
            none_ = false;
            typed_.clear();
            Redraw();
            return TRUE;
        }
        case DTM_GETRANGE:
            return range_.Get(reinterpret_cast<SYSTEMTIME*>(lParam));
        case DTM_SETRANGE:
            if (!range_.Set(wParam, reinterpret_cast<const SYSTEMTIME*>(lParam)))
                return FALSE;
            // The current value has to meet the new limits at once, and it moves without a change
            // notification.
            st_ = Clamp(st_);
            Redraw();
            return TRUE;
        case DTM_SETFORMATA:
        case DTM_SETFORMATW:
            // A null or empty picture goes back to the format the style selects.
            custom_ = lParam ? reinterpret_cast<const char*>(lParam) : "";
            Picture();
            return TRUE;
        case DTM_SETMCCOLOR: {
            // wParam is unsigned, so this one test keeps the index inside mcColours_.
            if (wParam > static_cast<WPARAM>(MCSC_TRAILINGTEXT))
                return static_cast<LRESULT>(CLR_NONE);
            const COLORREF old = mcColours_[wParam];
            mcColours_[wParam] = static_cast<COLORREF>(lParam);
            // Colours are stored in either case: an open calendar changes now, a later one gets
            // them in DropDown.
            if (calendar_)
                SendMessage(calendar_, MCM_SETCOLOR, wParam, lParam);
            return static_cast<LRESULT>(old);
        }
        case DTM_GETMCCOLOR:
            return wParam > static_cast<WPARAM>(MCSC_TRAILINGTEXT) ? static_cast<LRESULT>(CLR_NONE)
                                                                   : static_cast<LRESULT>(mcColours_[wParam]);
        case DTM_GETMONTHCAL:
            return reinterpret_cast<LRESULT>(calendar_);
        case DTM_SETMCFONT:
            mcFont_ = reinterpret_cast<HFONT>(wParam);
            if (calendar_)
                SendMessage(calendar_, WM_SETFONT, wParam, lParam);
            return 0;
        case DTM_GETMCFONT:
            return reinterpret_cast<LRESULT>(mcFont_);
        case DTM_CLOSEMONTHCAL:
        case kMonthCalCancel:
            CloseUp();
            return 0;
        case WM_NOTIFY:
            return OnNotify(reinterpret_cast<const NMHDR*>(lParam), lParam);
        case WM_KEYDOWN:
            // While the calendar is down, the keys pick in it.
            if (dropped_ && calendar_) {
                SendMessage(calendar_, WM_KEYDOWN, wParam, lParam);
                return 0;
            }
            // Tested before the unset check below, or Space could turn the date off but not on
            // again.
            if (wParam == VK_SPACE && ShowsNone()) {
                ToggleNone();
                return 0;
            }
            // With no date there is no field to edit, but F4 may still open the calendar to pick
            // one.
            if (none_ && wParam != VK_F4)
                return 0;
            switch (wParam) {
            case VK_LEFT:
                MoveField(-1);
                break;
            case VK_RIGHT:
                MoveField(1);
                break;
            case VK_UP:
                Step(1);
                break;
            case VK_DOWN:
                Step(-1);
                break;
            case VK_HOME:
                MoveField(-static_cast<int>(fields_.size()));
                break;
            case VK_END:
                MoveField(static_cast<int>(fields_.size()));
                break;
            case VK_F4:
                if (!Spins())
                    DropDown();
                break;
            default:
                break;
            }
            return 0;
        case WM_SYSKEYDOWN:
            if (wParam == VK_DOWN && !Spins()) {
                DropDown();
                return 0;
            }
            return Control::Handle(msg, wParam, lParam);
        case WM_CHAR:
            if (none_)
                return 0;
            if (wParam >= '0' && wParam <= '9')
                Digit(static_cast<int>(wParam - '0'));
            else if (!fields_.empty() && (wParam == 'a' || wParam == 'A' || wParam == 'p' || wParam == 'P')) {
                const Segment& s = segments_[static_cast<std::size_t>(fields_[static_cast<std::size_t>(field_)])];
                // Steps only when the letter asks for the other half of the day: p at 09:00 gives
                // 21:00, p at 21:00 does nothing.
                if (s.kind == Part::AmPm && ((wParam == 'p' || wParam == 'P') != (st_.wHour >= 12)))
                    Step(1);
            }
            return 0;
        case WM_LBUTTONDOWN:
            Click(POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: {
            // A half-typed number is dropped when the focus moves, so digits typed later start
            // afresh.
            typed_.clear();
            Redraw();
            NMHDR hdr;
            Notify(msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS, &hdr);
            return 0;
        }
        case WM_SIZE:
            if (spinner_) {
                const RECT c = Client();
                MoveWindow(spinner_, c.right - ButtonWidth(), 0, ButtonWidth(), c.bottom, TRUE);
            }
            return 0;
        case WM_DESTROY:
            // The popup belongs to the top-level window and would outlive this control, so it is
            // destroyed here. The members are cleared first, as in CloseUp, but no DTN_CLOSEUP is
            // sent.
            if (calendar_) {
                HWND calendar = calendar_;
                calendar_ = nullptr;
                dropped_ = false;
                DestroyWindow(calendar);
            }
            return 0;
        default:
            return Control::Handle(msg, wParam, lParam);
        }
    }

private:
    LocaleNames names_;
    SYSTEMTIME st_;
    // True while the control holds no date; st_ keeps the last one meanwhile.
    bool none_ = false;
    DateRange range_;
    std::string custom_;
    std::vector<Segment> segments_;
    std::vector<int> fields_;  // indices of the segments that are fields
    int field_ = 0;
    // Digits typed so far in the current field; moving, stepping or a value set by the program
    // clears them.
    std::string typed_;
    HWND spinner_ = nullptr;
    HWND calendar_ = nullptr;
    bool dropped_ = false;
    HFONT mcFont_ = nullptr;
    // One entry for each MCSC_ index from 0 to MCSC_TRAILINGTEXT. CLR_DEFAULT marks a colour the
    // program has not set, and DropDown then leaves the calendar's own.
    std::array<COLORREF, 6> mcColours_ {CLR_DEFAULT, CLR_DEFAULT, CLR_DEFAULT, CLR_DEFAULT, CLR_DEFAULT, CLR_DEFAULT};
};

}  // namespace

// Has to run before a window of this class can be created.
void RegisterDateTime()
{
    RegisterControlClass(DATETIMEPICK_CLASS, &Control::Proc<DateTimePick>, CS_DBLCLKS, IDC_ARROW);
}

}  // namespace ui::controls
