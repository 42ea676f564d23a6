/*
 * Edits one schedule in a small child dialog and works out when it next runs. working_ is the
 * draft the controls change and published_ the copy ExchangeSchedule hands out; SaveSchedule and
 * ApplySchedule compute the next run and then copy the draft over. Control messages reach
 * ReadControls through OnCommand and OnNotify, while a change of kind goes through RefreshControls
 * to ShowControls. ComputeScheduleNextRun does the date arithmetic for a given present moment, in
 * an editor and a runner form. The controls come from the skin template or, in CVSScheduler, are
 * created in code; InitEditor finishes both.
 */
#include "gui/scheduler/SkinScheduler.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <tuple>

#include "gui/controls/VSComboBox.h"
#include "gui/controls/VSEdit.h"
#include "gui/controls/VSLabel.h"
#include "gui/controls/VSPicker.h"
#include "gui/skin/SkinClassRegistry.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/SkinText.h"
#include "platform/ole/oletime.h"

namespace {

// A FILETIME counts 100-ns steps, ten million to the second; the moments below are kept in that
// unit.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerMinute = 60 * kTicksPerSecond;
constexpr std::int64_t kTicksPerDay = 24 * 60 * kTicksPerMinute;

// Brings a count into 1..high: 0 becomes 1, and 150 with a maximum of 99 becomes 99.
DWORD Clamp(DWORD value, DWORD high) { return std::clamp<DWORD>(value, 1, high); }

std::int64_t ToTicks(const FILETIME& ft)
{
    return static_cast<std::int64_t>((std::uint64_t {ft.dwHighDateTime} << 32) | ft.dwLowDateTime);
}

// A moment in 100-ns ticks, stepped as AddTime steps a SYSTEMTIME: a step that leaves the range
// the conversions take fails and the computation ends.
class Moment {
public:
    // False for a date or time that does not exist, such as month 0; the moment held before is
    // then kept.
    bool Set(const SYSTEMTIME& st)
    {
        FILETIME ft;
        if (!SystemTimeToFileTime(&st, &ft))
            return false;
        ticks_ = ToTicks(ft);
        return true;
    }
    bool AddMinutes(std::int64_t minutes)
    {
        // The range is checked before ticks_ changes, so a refused step leaves the moment as it
        // was and Get has a convertible value.
        const std::int64_t next = ticks_ + minutes * kTicksPerMinute;
        if (next < 0 || next > LastTick())
            return false;
        ticks_ = next;
        return true;
    }
    bool AddDays(std::int64_t days) { return AddMinutes(days * 24 * 60); }
    std::int64_t Ticks() const { return ticks_; }
    // Days since 1601 and the weekday (0 Sunday); 1 January 1601 was a Monday.
    std::int64_t Day() const { return ticks_ / kTicksPerDay; }
    // Day 0 gives 1, Monday; day 6, the first Sunday, gives (6 + 1) % 7 = 0.
    unsigned Weekday() const { return static_cast<unsigned>((Day() + 1) % 7); }
    SYSTEMTIME Get() const
    {
        FILETIME ft;
        ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks_));
        ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks_) >> 32);
        SYSTEMTIME st;
        FileTimeToSystemTime(&ft, &st);
        return st;
    }

private:
    // 30827-12-31 23:59:59.999, the last moment SystemTimeToFileTime takes.
    static std::int64_t LastTick()
    {
        // Worked out on the first call and kept. The weekday is left unset because
        // SystemTimeToFileTime ignores it.
        static const std::int64_t last = [] {
            SYSTEMTIME st;
            st.wYear = 30827;
            st.wMonth = 12;
            st.wDay = 31;
            st.wHour = 23;
            st.wMinute = 59;
            st.wSecond = 59;
            st.wMilliseconds = 999;
            FILETIME ft;
            SystemTimeToFileTime(&st, &ft);
            return ToTicks(ft);
        }();
        return last;
    }
    std::int64_t ticks_ = 0;
};

// Tuples compare hour first, then minute, second and millisecond, so < and > order two times of
// day regardless of their dates.
auto TimeOfDay(const SYSTEMTIME& st) { return std::make_tuple(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds); }

// The division cuts toward zero: moments 0.9 seconds apart give 0 whichever comes first. The tests
// against 0 and 1 below depend on this.
std::int64_t SecondsBetween(std::int64_t later, std::int64_t earlier) { return (later - earlier) / kTicksPerSecond; }

// Accepts exactly one bit, up to 128. A mix such as 96 fails, as 96 & 95 leaves 64.
bool SingleKnownKind(DWORD kind) { return kind != 0 && kind <= 128 && (kind & (kind - 1)) == 0; }

// The position of a single bit, so 8 gives 3; Describe adds it to the first pattern's string id.
int BitNumber(DWORD kind)
{
    int i = 0;
    while (kind > 1) {
        kind >>= 1;
        ++i;
    }
    return i;
}

bool LoadSkinString(UINT id, std::string& out) { return CSkinScheme::Instance().LoadCStringA(id, out) >= 0; }

// At most 1023 bytes, cut before a partly kept UTF-8 sequence.
void LimitPattern(std::string& text)
{
    if (text.size() <= 1023)
        return;
    // text[end] is the first byte cut off. While it continues a character the cut moves back, so a
    // character that straddles byte 1023 goes entirely.
    std::size_t end = 1023;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

// What the editor shows for a kind: its entry in the kind box, the captions (0: hidden), the
// count's maximum (0: no count), and which pickers and boxes are on view.
struct KindRow {
    DWORD kind;
    UINT entry;
    UINT first;
    UINT second;
    DWORD maximum;
    bool weekday;
    bool date;
    bool time;
};

// The order here is the order of entries in the kind box. ShowControls fills the box and OnCommand
// turns a position back into a kind by walking this table with the same offered_ test, so the two
// walks must stay alike.
constexpr KindRow kKindRows[] = {
    {SCHED_NONE, 10229, 10254, 0, 0, false, false, false},
    {SCHED_ONCE, 10230, 10236, 0, 0, false, true, true},
    {SCHED_HOURLY, 10231, 10237, 10238, 99, false, false, true},
    {SCHED_DAILY, 10232, 10239, 10240, 99, false, false, true},
    {SCHED_WEEKLY, 10233, 10241, 10242, 52, true, false, true},
    {SCHED_MONTHLY, 10234, 10243, 10244, 31, false, false, true},
    {SCHED_COUNT, 10257, 10255, 10256, 99, false, false, false},
    {SCHED_MINUTES, 10235, 10245, 10246, 99, false, false, false},
};

const KindRow* RowOf(DWORD kind)
{
    for (const KindRow& row : kKindRows)
        if (row.kind == kind)
            return &row;
    // A kind without a row, such as a mix of bits, gives null; ShowControls then leaves the
    // controls alone.
    return nullptr;
}

// The weekday box's entries by position, which is the weekday number: Sunday first.
constexpr UINT kWeekdayEntries[] = {10253, 10247, 10248, 10249, 10250, 10251, 10252};

// The count field of a kind in the record.
DWORD* CountOf(SCHEDULE_DATA& r, DWORD kind)
{
    switch (kind) {
    case SCHED_HOURLY:
        return &r.dwHours;
    case SCHED_DAILY:
        return &r.dwDays;
    case SCHED_WEEKLY:
        return &r.dwWeeks;
    case SCHED_MONTHLY:
        return &r.dwDayOfMonth;
    case SCHED_COUNT:
        return &r.dwCount;
    case SCHED_MINUTES:
        return &r.dwMinutes;
    // Kinds such as none and once have no count; callers test for null before they use the result.
    default:
        return nullptr;
    }
}

// True when the SYSTEMTIME is a date an OLE date holds and comes back from it unchanged.
bool SurvivesOleDate(const SYSTEMTIME& st)
{
    DATE date = 0;
    SYSTEMTIME back {};
    if (!SystemTimeToVariantTime(&st, &date) || !VariantTimeToSystemTime(date, &back))
        return false;
    return back.wYear == st.wYear && back.wMonth == st.wMonth && back.wDay == st.wDay && back.wHour == st.wHour
        && back.wMinute == st.wMinute && back.wSecond == st.wSecond && back.wMilliseconds == st.wMilliseconds;
}

RECT PlaceOf(CWnd* control, HWND dialog)
{
    // Stays all zero when the control or its window is missing. Otherwise the screen rectangle is
    // turned into the dialog's client coordinates, which MoveTo expects.
    RECT rc {};
    if (control && control->m_hWnd) {
        ::GetWindowRect(control->m_hWnd, &rc);
        ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rc), 2);
    }
    return rc;
}

void MoveTo(CWnd* control, const RECT& rc)
{
    if (control && control->m_hWnd)
        ::SetWindowPos(control->m_hWnd, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
            SWP_NOZORDER | SWP_NOACTIVATE);
}

// A rectangle of `size`'s size placed 14 pixels below `above`, at its left edge.
RECT Below(const RECT& above, const RECT& size)
{
    // With {0, 0, 119, 14} for both arguments the result is {0, 28, 119, 42}.
    const int w = size.right - size.left, h = size.bottom - size.top;
    return RECT {above.left, above.bottom + 14, above.left + w, above.bottom + 14 + h};
}

// SW_SHOWNA shows the control without activating it, so a refresh does not take the focus away.
void Show(CWnd* control, bool on)
{
    if (control && control->m_hWnd)
        ::ShowWindow(control->m_hWnd, on ? SW_SHOWNA : SW_HIDE);
}

void SetLabel(CVSLabel* label, UINT id)
{
    if (!label || !label->m_hWnd)
        return;
    // An id of 0 loads nothing, and the label is set to an empty text.
    std::string text;
    if (id != 0)
        LoadSkinString(id, text);
    label->SetText(text, true);
}

}  // namespace

// Works out the run that follows `now` from the record alone, without reading the clock. It puts
// the record's time of day on today's date and steps that candidate forward by the kind's rule. On
// false, `next` is left untouched, which lets ComputeNextRun keep the earlier value.
bool ComputeScheduleNextRun(const SCHEDULE_DATA& record, const SYSTEMTIME& now, bool runnerForm, SYSTEMTIME& next)
{
    const DWORD kind = record.dwKind;
    if (kind == SCHED_NONE || kind == SCHED_COUNT || kind == SCHED_MINUTES) {
        // These kinds have no moment of their own; an all-zero SYSTEMTIME stands for no next run.
        next = SYSTEMTIME {};
        return true;
    }
    if (kind == SCHED_ONCE) {
        // Returned even when it lies in the past; AdvanceOneTime is what retires a start that has
        // gone by.
        next = record.stStart;
        return true;
    }
    // Also turns away mixes of kinds, since the comparison is with single values and not with
    // bits.
    if (kind != SCHED_HOURLY && kind != SCHED_DAILY && kind != SCHED_WEEKLY && kind != SCHED_MONTHLY)
        return false;

    Moment present;
    if (!present.Set(now))
        return false;
    // Today's date comes from `now` and only the time of day from the record, whose own date in
    // stTime plays no part.
    SYSTEMTIME start = now;
    start.wHour = record.stTime.wHour;
    start.wMinute = record.stTime.wMinute;
    start.wSecond = record.stTime.wSecond;
    start.wMilliseconds = record.stTime.wMilliseconds;
    Moment candidate;
    if (!candidate.Set(start))
        return false;  // a time of day that is no real one

    switch (kind) {
    case SCHED_HOURLY: {
        const DWORD hours = Clamp(record.dwHours, 99);
        // The candidate lies on today's date, so a day of steps always suffices. The editor
        // shows a candidate within the present second as it is; the runner, used right after a
        // run, moves on from it, as the present run would otherwise be due again.
        const std::int64_t ahead = runnerForm ? 1 : 0;
        int steps = 0;
        // At 14:30 with a time of 08:00 and every 4 hours, the candidate goes 08:00, 12:00, 16:00
        // and stops there. A time of day still ahead is taken without a step, however many
        // intervals would fit before it.
        while (SecondsBetween(candidate.Ticks(), present.Ticks()) < ahead) {
            // One-hour steps from 00:00 need 24 to reach midnight. The runner may need a 25th when
            // the present is within the last second of the day, as less than a whole second ahead
            // does not satisfy it.
            if (++steps > 25 || !candidate.AddMinutes(std::int64_t {hours} * 60))
                return false;
        }
        break;
    }
    case SCHED_DAILY:
        // A time less than one whole second ahead counts as gone. At 10:00 with every 3 days,
        // 11:00 gives today and 09:00 gives the same time three days from now.
        if (SecondsBetween(candidate.Ticks(), present.Ticks()) < 1 && !candidate.AddDays(Clamp(record.dwDays, 99)))
            return false;
        break;
    case SCHED_WEEKLY: {
        const DWORD weeks = Clamp(record.dwWeeks, 52);
        const unsigned w = record.dwWeekDay, d = candidate.Weekday();
        // The weekday is refused and not clamped, since any replacement would be a different day
        // from the one stored.
        if (w > 6)
            return false;
        bool ok = true;
        if (d < w) {
            // The weekday is still to come in this Sunday-first week, so the interval in weeks is
            // not applied: Monday to Wednesday is 3 - 1 = 2 days.
            ok = candidate.AddDays(w - d);
        } else if (d == w) {
            // On the day itself the forms differ at the exact moment: the runner treats an equal
            // time as passed, so a run just made is not found again, while the editor still shows
            // it.
            const bool passed = runnerForm ? !(TimeOfDay(now) < TimeOfDay(start)) : TimeOfDay(now) > TimeOfDay(start);
            if (passed)
                ok = candidate.AddDays(std::int64_t {weeks} * 7);
        } else {
            // On to the coming Sunday, over the weeks to be skipped, then to the weekday. From
            // Friday (5) to Tuesday (2) with every 2 weeks that is 2 + 7 + 2 = 11 days.
            ok = candidate.AddDays(7 - d) && candidate.AddDays(std::int64_t {weeks - 1} * 7) && candidate.AddDays(w);
        }
        if (!ok)
            return false;
        break;
    }
    case SCHED_MONTHLY: {
        const DWORD dayOfMonth = Clamp(record.dwDayOfMonth, 31);
        const unsigned c = now.wDay;
        bool ok;
        // The day may lie beyond the month's end: on 10 February of a 28-day year, day 31 adds 21
        // days and gives 3 March. In the other branch, 15 March with day 10 adds 31 - 15 + 1 = 17
        // days to reach 1 April, then 9 more to reach 10 April.
        if (c < dayOfMonth)
            ok = candidate.AddDays(dayOfMonth - c);
        else  // the first of the next month, then on to day D (a day the month lacks runs on)
            ok = candidate.AddDays(Platform::SysTime::DaysInMonth(now.wYear, now.wMonth) - c + 1)
                && candidate.AddDays(dayOfMonth - 1);
        if (!ok)
            return false;
        break;
    }
    }
    next = candidate.Get();
    return true;
}

// Fills a printf-style pattern whose conversions may not match the arguments. The pattern itself
// never reaches snprintf: each conversion is taken apart and a new one is built for the type of
// the argument at hand. Arguments are used in order, and those left over are ignored.
std::string FormatPatternSafely(const std::string& pattern, const std::vector<PatternArg>& args)
{
    std::string out;
    std::size_t next = 0;
    auto natural = [](const PatternArg& a) { return a.isText ? a.text : std::to_string(a.number); };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        const std::size_t begin = i++;
        std::string flags;
        while (i < pattern.size() && std::string_view("-+ #0").find(pattern[i]) != std::string_view::npos)
            flags += pattern[i++];
        auto number = [&]() {
            int n = 0;
            while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
                // The cap keeps a long run of digits from overflowing n and bounds the padding
                // that a width or precision can ask of the buffer below.
                n = std::min(n * 10 + (pattern[i] - '0'), 1024);
                ++i;
            }
            return n;
        };
        const int width = number();
        int precision = -1;
        if (i < pattern.size() && pattern[i] == '.') {
            ++i;
            precision = number();
        }
        // Length modifiers are dropped, because the rebuilt conversion brings the one that fits
        // the argument: "%-5hd" becomes "%-5lld".
        while (i < pattern.size() && std::string_view("hlLqjzt").find(pattern[i]) != std::string_view::npos)
            ++i;
        if (i >= pattern.size()) {
            // The pattern ended inside a conversion; what there is of it is copied as plain text.
            out.append(pattern, begin, std::string::npos);
            break;
        }
        const char conversion = pattern[i];
        if (conversion == '%') {
            out += '%';
            continue;
        }
        // %n would make printf write through a pointer. It is left out and uses up no argument.
        if (conversion == 'n')
            continue;
        const bool integer = std::string_view("diouxXc").find(conversion) != std::string_view::npos;
        if (!integer && conversion != 's' && std::string_view("eEfFgGaAp").find(conversion) == std::string_view::npos) {
            out.append(pattern, begin, i - begin + 1);  // no conversion: kept as written
            continue;
        }
        // A conversion with no argument left prints nothing.
        if (next >= args.size())
            continue;
        const PatternArg& arg = args[next++];
        std::string spec = "%" + flags + (width ? std::to_string(width) : "");
        if (precision >= 0)
            spec += "." + std::to_string(precision);
        char buffer[2100];
        if (integer && !arg.isText) {
            // %c takes an int, so it gets no length modifier and the number is cast to match; the
            // other integer conversions take the long long as it is.
            spec += conversion == 'c' ? "c" : std::string("ll") + conversion;
            if (conversion == 'c')
                std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<int>(arg.number));
            else
                std::snprintf(buffer, sizeof buffer, spec.c_str(), arg.number);
        } else {
            // Everything else prints as text, so %d with the argument "Monday" gives Monday. Text
            // too long for the buffer is cut by snprintf.
            const std::string text = natural(arg);
            spec += 's';
            std::snprintf(buffer, sizeof buffer, spec.c_str(), text.c_str());
        }
        out += buffer;
    }
    return out;
}

CVSSkinScheduler::CVSSkinScheduler(CWnd* parent) : CVSSkinDialogT<CVSDialog>(kTemplateId, parent)
{
    // The counts start at 1, the lowest value the editor offers, and both copies start out equal
    // so that a get before any set returns this default.
    working_.dwKind = SCHED_NONE;
    GetLocalTime(&working_.stStart);
    working_.dwHours = working_.dwDays = working_.dwWeeks = working_.dwWeekDay = working_.dwDayOfMonth = 1;
    working_.dwMinutes = 1;
    working_.dwCount = 0;
    published_ = working_;
}

CVSSkinScheduler::~CVSSkinScheduler() = default;

// A get returns what was last published, so edits not yet saved do not show in it. A set replaces
// draft and published copy together, dropping any edits, and refreshes the controls without
// telling the parent.
void CVSSkinScheduler::ExchangeSchedule(SCHEDULE_DATA* record, BOOL get)
{
    if (!record)
        return;
    if (get) {
        *record = published_;
        return;
    }
    published_ = working_ = *record;
    shown_ = record->dwKind;
    if (HasWindow())
        RefreshControls(false);
}

void CVSSkinScheduler::RefreshControls(bool notify)
{
    // When the kind shown is no longer offered, the lowest offered bit takes its place: with 4 and
    // 8 offered, 4 is shown. The test for zero keeps the loop from running forever.
    if (!(offered_ & shown_) && offered_ != 0) {
        DWORD first = 1;
        while (!(offered_ & first))
            first <<= 1;
        shown_ = first;
    }
    working_.dwKind = shown_;
    // Only the shown kind's count is brought into range; the other counts stay as loaded. The next
    // run is not recomputed here.
    switch (shown_) {
    case SCHED_HOURLY:
        working_.dwHours = Clamp(working_.dwHours, 99);
        break;
    case SCHED_DAILY:
        working_.dwDays = Clamp(working_.dwDays, 99);
        break;
    case SCHED_WEEKLY:
        working_.dwWeeks = Clamp(working_.dwWeeks, 52);
        break;
    case SCHED_MONTHLY:
        working_.dwDayOfMonth = Clamp(working_.dwDayOfMonth, 31);
        break;
    case SCHED_COUNT:
        working_.dwCount = Clamp(working_.dwCount, 99);
        break;
    case SCHED_MINUTES:
        working_.dwMinutes = Clamp(working_.dwMinutes, 99);
        break;
    default:
        break;
    }
    if (HasWindow()) {
        ShowControls();
        if (notify)
            NotifyParent();
    }
}

// The order matters: the controls are read first because the next run is computed from the draft,
// and the draft is published last so that the published copy includes that run.
void CVSSkinScheduler::SaveSchedule()
{
    if (HasWindow())
        ReadControls();
    CalcNextRun();
    published_ = working_;
}

// Unlike SaveSchedule this does not read the controls; it pushes the draft out to them. The parent
// is told after publishing, so a get from its handler returns the new record.
void CVSSkinScheduler::ApplySchedule()
{
    if (HasWindow())
        ShowControls();
    CalcNextRun();
    published_ = working_;
    if (HasWindow())
        NotifyParent();
}

void CVSSkinScheduler::SetDefaultTime()
{
    // Starting from the published copy throws away edits that were not saved.
    working_ = published_;
    GetLocalTime(&working_.stTime);
    ApplySchedule();
}

void CVSSkinScheduler::CalcNextRun() { ComputeNextRun(Form::Editor); }

// The runner form asks for a run strictly after the present one, where the editor form may return
// a run due at this moment.
void CVSSched2::CalcNextRun() { ComputeNextRun(Form::Runner); }

void CVSSkinScheduler::ComputeNextRun(Form form)
{
    // For an unknown kind, and for a calculation that fails below, stNextRun keeps the value it
    // had.
    if (!SingleKnownKind(working_.dwKind))
        return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    SYSTEMTIME next;
    if (ComputeScheduleNextRun(working_, now, form == Form::Runner, next))
        working_.stNextRun = next;
}

void CVSSkinScheduler::SetNone()
{
    working_.dwKind = SCHED_NONE;
    working_.stNextRun = SYSTEMTIME {};
    ApplySchedule();
}

void CVSSkinScheduler::SetDaily(DWORD days, const SYSTEMTIME* time)
{
    working_.dwKind = SCHED_DAILY;
    working_.dwDays = days;
    // Without a time the present time of day is used. It is normally no longer ahead when
    // ApplySchedule computes the next run, so the first run falls `days` days from now.
    if (time)
        working_.stTime = *time;
    else
        GetLocalTime(&working_.stTime);
    ApplySchedule();
}

// Kinds are only ever taken away here, and calls add up. If the kind on view is among them,
// RefreshControls moves to one that is left.
void CVSSkinScheduler::RemoveKinds(DWORD mask)
{
    offered_ &= ~mask;
    RefreshControls(true);
}

// Turns a one-time schedule whose start is at least one whole second past into none, and publishes
// that at once. A start half a second ago gives a difference of 0 and is kept. Neither the
// controls nor the parent hear of it.
void CVSSkinScheduler::AdvanceOneTime()
{
    if (working_.dwKind != SCHED_ONCE)
        return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME start, present;
    // A start that is no valid date has no run to come either.
    const bool passed = !SystemTimeToFileTime(&working_.stStart, &start) || !SystemTimeToFileTime(&now, &present)
        || SecondsBetween(ToTicks(start), ToTicks(present)) < 0;
    if (!passed)
        return;
    working_.dwKind = SCHED_NONE;
    working_.stNextRun = SYSTEMTIME {};
    published_ = working_;
}

std::int64_t CVSSkinScheduler::SecondsUntilNextRun() const
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME next, present;
    // An all-zero next run does not convert and counts as tick 0, so a schedule without a next run
    // gives a large negative number.
    const std::int64_t a = SystemTimeToFileTime(&working_.stNextRun, &next) ? ToTicks(next) : 0;
    const std::int64_t b = SystemTimeToFileTime(&now, &present) ? ToTicks(present) : 0;
    return SecondsBetween(a, b);
}

// Each early return before the pattern is loaded leaves `out` as the caller passed it.
void CVSSkinScheduler::Describe(std::string& out) const
{
    const DWORD kind = working_.dwKind;
    if (!SingleKnownKind(kind))
        return;
    std::string date;
    if (kind != SCHED_NONE && kind != SCHED_COUNT && kind != SCHED_MINUTES)
        FormatDateTime(working_.stNextRun, date, false);
    std::string pattern;
    if (!LoadSkinString(kSchedPatternBase + static_cast<UINT>(BitNumber(kind)), pattern))
        return;
    LimitPattern(pattern);
    if (kind == SCHED_NONE) {
        out = pattern;
        return;
    }
    std::string weekday;
    // Sunday has a string id of its own while the other days follow on from Monday's: weekday 6,
    // Saturday, is Monday's id plus 5.
    if (kind == SCHED_WEEKLY && published_.dwWeekDay <= 6)
        LoadSkinString(
            published_.dwWeekDay == 0 ? kSchedWeekdaySunday : kSchedWeekdayMonday + published_.dwWeekDay - 1, weekday);

    DWORD count = 0;
    switch (kind) {
    case SCHED_HOURLY:
        count = working_.dwHours;
        break;
    case SCHED_DAILY:
        count = working_.dwDays;
        break;
    case SCHED_WEEKLY:
        count = working_.dwWeeks;
        break;
    case SCHED_MONTHLY:
        count = working_.dwDayOfMonth;
        break;
    case SCHED_COUNT:
        count = working_.dwCount;
        break;
    case SCHED_MINUTES:
        count = working_.dwMinutes;
        break;
    default:
        break;
    }
    const std::string number = std::to_string(count);
    auto text = [](const std::string& s) { return PatternArg {true, 0, s}; };
    auto integer = [](DWORD n) { return PatternArg {false, static_cast<long long>(n), {}}; };

    // A pattern that begins with # names its values and goes to FormatSkinTemplate; any other is
    // printf-style and takes them by position.
    if (!pattern.empty() && pattern[0] == '#') {
        std::vector<std::pair<std::string, std::string>> values;
        if (kind != SCHED_COUNT && kind != SCHED_MINUTES)
            values.emplace_back("STRVAL", date);
        if (kind != SCHED_ONCE)
            values.emplace_back("NUMVAL", number);
        if (kind == SCHED_WEEKLY)
            values.emplace_back("STRVAL2", weekday);
        out = FormatSkinTemplate(pattern, values);
        return;
    }
    std::vector<PatternArg> args;
    // The order of arguments here is fixed by the order of conversions in the skin's strings; a
    // change on one side needs the same on the other.
    switch (kind) {
    case SCHED_ONCE:
        args = {text(date)};
        break;
    case SCHED_WEEKLY:
        args = {integer(count), text(weekday), text(date)};
        break;
    case SCHED_COUNT:
    case SCHED_MINUTES:
        args = {integer(count)};
        break;
    default:  // hourly, daily, monthly
        args = {integer(count), text(date)};
        break;
    }
    out = FormatPatternSafely(pattern, args);
}

BOOL CVSSkinScheduler::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    // Comes after the base class's set-up, which has to have built the skin's controls before they
    // can be looked up.
    LookUpControls();
    return InitEditor();
}

BOOL CVSSkinScheduler::InitEditor()
{
    // The places are recorded before UpdateData below, because showing a kind in the compact
    // layout moves these controls and PlaceCompact returns to the recorded places.
    firstPlace_ = PlaceOf(firstCaption_, m_hWnd);
    secondPlace_ = PlaceOf(secondCaption_, m_hWnd);
    countPlace_ = PlaceOf(countEdit_, m_hWnd);
    spinPlace_ = PlaceOf(countSpin_, m_hWnd);
    if (weekdayCombo_) {
        weekdayCombo_->ResetContent();
        for (UINT id : kWeekdayEntries) {
            std::string name;
            // A missing weekday name ends the set-up here, before the controls are filled.
            if (!LoadSkinString(id, name))
                return FALSE;
            weekdayCombo_->AddString(name.c_str());
        }
        weekdayCombo_->SetCurSel(working_.dwWeekDay <= 6 ? static_cast<int>(working_.dwWeekDay) : -1);
    }
    UpdateData(TRUE);
    return TRUE;
}

// A control that is absent or of another class becomes null, so the code that uses these pointers
// tests them. firstCaption_ also tells ReadControls and ShowControls whether there are controls to
// work with.
void CVSSkinScheduler::LookUpControls()
{
    kindCombo_ = dynamic_cast<CVSComboBox*>(GetSkinControl(kKindComboId));
    weekdayCombo_ = dynamic_cast<CVSComboBox*>(GetSkinControl(kWeekdayComboId));
    countEdit_ = dynamic_cast<CVSEdit*>(GetSkinControl(kCountEditId));
    countSpin_ = dynamic_cast<CVSUpDownCtrl*>(GetSkinControl(kCountSpinId));
    datePicker_ = dynamic_cast<CVSDateTimePickerCtrl*>(GetSkinControl(kDatePickerId));
    timePicker_ = dynamic_cast<CVSDateTimePickerCtrl*>(GetSkinControl(kTimePickerId));
    firstCaption_ = dynamic_cast<CVSLabel*>(GetSkinControl(kFirstCaptionId));
    secondCaption_ = dynamic_cast<CVSLabel*>(GetSkinControl(kSecondCaptionId));
    fixedCaption_ = GetSkinControl(kFixedCaptionId);
    anchorCaption_ = GetSkinControl(kAnchorCaptionId);
}

// Holds the controls CVSScheduler creates for itself. The base class's pointers refer into it, so
// it has to live as long as they are used.
struct CVSScheduler::Controls {
    CVSComboBox kind, weekday;
    CVSEdit count;
    CVSUpDownCtrl spin;
    CVSDateTimePickerCtrl date, time;
    CVSLabel first, second, fixed, anchor;
};

CVSScheduler::CVSScheduler(CWnd* parent) : CVSSkinScheduler(parent) { }

// Defined here, where Controls is a complete type, as destroying own_ requires.
CVSScheduler::~CVSScheduler() = default;

BOOL CVSScheduler::OnInitDialog()
{
    // The plain dialog's own set-up: nothing of the template's controls is built from the skin.
    CVSDialog::OnInitDialog();
    own_ = std::make_unique<Controls>();
    Controls& c = *own_;
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    constexpr DWORD kList = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
    const auto label = [this](CVSLabel& l, int id, RECT rc) { l.Create("", kChild, rc, this, id); };
    label(c.anchor, kAnchorCaptionId, RECT {0, 0, 119, 14});
    label(c.fixed, kFixedCaptionId, RECT {127, 0, 222, 14});
    // The height of a drop-down box includes its opened list, hence 150 pixels for a one-line
    // control; the weekday box below is made the same way.
    c.kind.Create(kList, RECT {0, 15, 119, 165}, this, kKindComboId);
    c.time.Create(kChild | WS_TABSTOP | DTS_TIMEFORMAT, RECT {127, 15, 222, 35}, this, kTimePickerId);
    // Places not fixed: below the first row, each control at its size.
    label(c.first, kFirstCaptionId, RECT {0, 44, 222, 58});
    c.count.Create(
        "1", kChild | WS_TABSTOP | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL, RECT {0, 64, 25, 82}, this, kCountEditId);
    c.spin.Create(kChild | UDS_SETBUDDYINT | UDS_ARROWKEYS, RECT {26, 64, 41, 82}, this, kCountSpinId);
    // The count field must exist by now. As its buddy it receives the number when the arrows are
    // used, and GetPos32 reads its text.
    c.spin.SetBuddy(&c.count);
    label(c.second, kSecondCaptionId, RECT {47, 66, 127, 80});
    c.date.Create(kChild | WS_TABSTOP, RECT {0, 64, 122, 84}, this, kDatePickerId);
    c.weekday.Create(kList, RECT {127, 64, 208, 214}, this, kWeekdayComboId);
    c.time.InitSkin();
    c.date.InitSkin();
    // The pointers are set after all controls are created, as ReadControls does nothing while
    // firstCaption_ is null and messages sent during creation then leave the draft alone.
    kindCombo_ = &c.kind;
    weekdayCombo_ = &c.weekday;
    countEdit_ = &c.count;
    countSpin_ = &c.spin;
    datePicker_ = &c.date;
    timePicker_ = &c.time;
    firstCaption_ = &c.first;
    secondCaption_ = &c.second;
    fixedCaption_ = &c.fixed;
    anchorCaption_ = &c.anchor;
    return InitEditor();
}

void RegisterScheduleEditorClasses()
{
    // Later calls do nothing, so the class names are registered once per process even with several
    // callers.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterControlClass(
            "CVSSkinScheduler", [] { return std::unique_ptr<CWnd>(new CVSSkinScheduler()); }, nullptr, nullptr, 0);
        RegisterControlClass(
            "CVSScheduler", [] { return std::unique_ptr<CWnd>(new CVSScheduler()); }, nullptr, nullptr, 0);
    });
}

// The direction is the reverse of the usual MFC one: UpdateData(TRUE) fills the controls from the
// draft and UpdateData(FALSE) reads them back. InitEditor relies on this for the first display.
void CVSSkinScheduler::DoDataExchange(CDataExchange* dx)
{
    if (dx->m_bSaveAndValidate)
        RefreshControls(false);
    else
        ReadControls();
}

void CVSSkinScheduler::ReadControls()
{
    // busy_ is set while ShowControls fills the controls; the change messages that causes would
    // otherwise read half-filled controls back into the draft.
    if (busy_ || !HasWindow() || !firstCaption_)
        return;
    // The kind is the one the kind box's handler made the kind shown.
    SYSTEMTIME time {};
    if (timePicker_ && timePicker_->GetTime(&time) == GDT_VALID)
        working_.stTime = time;
    const DWORD kind = working_.dwKind;
    if (kind == SCHED_ONCE) {
        SYSTEMTIME date {};
        if (datePicker_ && datePicker_->GetTime(&date) == GDT_VALID) {
            // The date picker supplies only the date. The time of day comes from stTime, which was
            // brought up to date just above, so this block has to follow that one.
            date.wHour = working_.stTime.wHour;
            date.wMinute = working_.stTime.wMinute;
            date.wSecond = working_.stTime.wSecond;
            date.wMilliseconds = working_.stTime.wMilliseconds;
            working_.stStart = date;
        }
        return;
    }
    if (DWORD* count = CountOf(working_, kind); count && countSpin_) {
        BOOL error = FALSE;
        // The count is read through the spin control, which parses its buddy's text. An empty or
        // unusable text sets `error`, and the last good count stays while the user is still
        // typing.
        const int position = countSpin_->GetPos32(&error);
        if (!error && position > 0)
            *count = static_cast<DWORD>(position);
    }
    if (kind == SCHED_WEEKLY && weekdayCombo_) {
        const int weekday = weekdayCombo_->GetCurSel();
        if (weekday >= 0 && weekday <= 6)
            working_.dwWeekDay = static_cast<DWORD>(weekday);
    }
}

// Puts the draft on view for the kind in shown_: fills the kind box, sets captions, shows or hides
// controls by the kind's row, then writes the values.
void CVSSkinScheduler::ShowControls()
{
    const KindRow* row = RowOf(shown_);
    if (!row || !firstCaption_)
        return;
    busy_ = true;
    if (kindCombo_) {
        kindCombo_->ResetContent();
        int position = 0, shownAt = 0;
        for (const KindRow& r : kKindRows) {
            // Kinds not offered get no entry and do not advance the position, so the selection
            // matches what the box really holds.
            if (!(offered_ & r.kind))
                continue;
            std::string entry;
            LoadSkinString(r.entry, entry);
            kindCombo_->AddString(entry.c_str());
            if (r.kind == shown_)
                shownAt = position;
            ++position;
        }
        kindCombo_->SetCurSel(shownAt);
    }

    SetLabel(firstCaption_, row->first);
    SetLabel(secondCaption_, row->second);
    Show(firstCaption_, row->first != 0);
    Show(secondCaption_, row->second != 0);
    Show(countEdit_, row->maximum != 0);
    Show(countSpin_, row->maximum != 0);
    Show(weekdayCombo_, row->weekday);
    Show(datePicker_, row->date);
    // The picker's own drop-down button goes with it.
    if (datePicker_ && datePicker_->DropButton().m_hWnd)
        Show(&datePicker_->DropButton(), row->date);
    if (timePicker_) {
        // The time picker is disabled for kinds without a time of day, where the other controls
        // are hidden.
        timePicker_->EnableWindow(row->time);
        // For the hourly kind, a time that an OLE date would alter is not given to the picker,
        // which then keeps what it shows.
        if (shown_ != SCHED_HOURLY || SurvivesOleDate(working_.stTime))
            timePicker_->SetTime(&working_.stTime);
    }
    if (row->date && datePicker_)
        datePicker_->SetTime(&working_.stStart);
    if (const DWORD* count = CountOf(working_, shown_); count && row->maximum != 0) {
        if (countSpin_) {
            // The range comes before the position because the spin control holds a position within
            // the range it has at that moment.
            countSpin_->SetRange32(1, static_cast<int>(row->maximum));
            countSpin_->SetPos32(static_cast<int>(*count));
        }
        if (countEdit_)
            countEdit_->SetWindowText(std::to_string(*count).c_str());
    }
    if (weekdayCombo_ && (shown_ == SCHED_WEEKLY || shown_ == SCHED_MONTHLY))
        weekdayCombo_->SetCurSel(working_.dwWeekDay <= 6 ? static_cast<int>(working_.dwWeekDay) : -1);
    // Comes after the captions are shown, since the compact layout hides some of them again.
    if (compact_)
        PlaceCompact();
    // A wParam of 1 asks for the whole frame to be redrawn.
    if (timePicker_ && timePicker_->m_hWnd)
        timePicker_->SendMessage(WM_NCPAINT, 1, 0);
    busy_ = false;
}

void CVSSkinScheduler::PlaceCompact()
{
    // Each layout starts from the template's places, so a kind leaves nothing moved behind.
    MoveTo(firstCaption_, firstPlace_);
    MoveTo(secondCaption_, secondPlace_);
    MoveTo(countEdit_, countPlace_);
    MoveTo(countSpin_, spinPlace_);
    if (!anchorCaption_)
        return;
    const RECT anchor = PlaceOf(anchorCaption_, m_hWnd);
    const RECT second = Below(anchor, anchor);
    switch (shown_) {
    case SCHED_ONCE:
        MoveTo(firstCaption_, second);
        break;
    case SCHED_HOURLY:
    case SCHED_DAILY: {
        MoveTo(secondCaption_, second);
        if (kindCombo_ && countEdit_) {
            const RECT combo = PlaceOf(kindCombo_, m_hWnd);
            const int w = countPlace_.right - countPlace_.left, h = countPlace_.bottom - countPlace_.top;
            // The count goes 11 pixels below the kind box but keeps its template size: with the
            // box ending at 35, the count starts at 46. The spin control follows one pixel to its
            // right, 15 wide and 18 high.
            const RECT count {combo.left, combo.bottom + 11, combo.left + w, combo.bottom + 11 + h};
            MoveTo(countEdit_, count);
            MoveTo(countSpin_, RECT {count.right + 1, count.top, count.right + 1 + 15, count.top + 18});
        }
        Show(firstCaption_, false);
        break;
    }
    case SCHED_WEEKLY:
        MoveTo(secondCaption_, second);
        // Two steps below the anchor, so the first caption lies under the second and does not
        // cover it.
        MoveTo(firstCaption_, Below(second, second));
        break;
    case SCHED_MONTHLY:
        MoveTo(secondCaption_, second);
        Show(firstCaption_, false);
        break;
    default:
        break;
    }
}

BOOL CVSSkinScheduler::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == kKindComboId && code == CBN_SELCHANGE) {
        const int position = kindCombo_ ? kindCombo_->GetCurSel() : -1;
        int at = 0;
        for (const KindRow& r : kKindRows) {
            if (!(offered_ & r.kind))
                continue;
            // Positions count offered kinds only: with none removed from the offer, position 0 is
            // once. A position of -1 matches nothing and the kind on view stays.
            if (at++ == position) {
                shown_ = r.kind;
                break;
            }
        }
        RefreshControls(true);
        return TRUE;
    }
    if ((id == kWeekdayComboId && code == CBN_SELCHANGE) || (id == kCountEditId && code == EN_CHANGE)) {
        // Changes the draft only. The parent gets no message and the published copy stays as it is
        // until a save.
        ReadControls();
        return TRUE;
    }
    return CVSSkinDialogT<CVSDialog>::OnCommand(wParam, lParam);
}

BOOL CVSSkinScheduler::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->code == DTN_DATETIMECHANGE
        && (header->idFrom == kDatePickerId || header->idFrom == kTimePickerId)) {
        ReadControls();
        *result = 0;
        return TRUE;
    }
    return CVSSkinDialogT<CVSDialog>::OnNotify(wParam, lParam, result);
}

LRESULT CVSSkinScheduler::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Over a skinned parent the editor shows the parent's background behind it.
    if (message == WM_PAINT) {
        CWnd* parent = GetParent();
        if (parent && parent->m_hWnd && parent->SendMessage(WM_VS_ISSKINNED, 0, 0) != 0) {
            PAINTSTRUCT ps {};
            // BeginPaint and EndPaint mark the area as painted; without them Windows would keep
            // sending WM_PAINT. The parent draws into this window's DC, with the rectangle given
            // in its own coordinates.
            HDC dc = ::BeginPaint(m_hWnd, &ps);
            RECT rc {};
            ::GetClientRect(m_hWnd, &rc);
            ::MapWindowPoints(m_hWnd, parent->m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
            parent->SendMessage(WM_VS_DRAWPARENTBKG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(&rc));
            ::EndPaint(m_hWnd, &ps);
            return 0;
        }
    }
    // A child's background request goes to a skinned parent, which paints what lies behind
    // the editor; the rectangle moves into the parent's client coordinates.
    if (message == WM_VS_DRAWPARENTBKG && lParam != 0) {
        CWnd* parent = GetParent();
        if (parent && parent->m_hWnd && parent->SendMessage(WM_VS_ISSKINNED, 0, 0) != 0) {
            RECT rc = *reinterpret_cast<const RECT*>(lParam);
            ::MapWindowPoints(m_hWnd, parent->m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
            // The DC in wParam is passed on unchanged, and nested editors hand the request up one
            // parent at a time, each converting the rectangle.
            return parent->SendMessage(WM_VS_DRAWPARENTBKG, wParam, reinterpret_cast<LPARAM>(&rc));
        }
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

// SendMessage returns after the parent has handled the message, so the parent sees the state as it
// is at the call. After RefreshControls the published copy is still the earlier one; after
// ApplySchedule it is the new one.
void CVSSkinScheduler::NotifyParent()
{
    if (CWnd* parent = GetParent())
        parent->SendMessage(kSchedChangedMessage, 0, 0);
}
