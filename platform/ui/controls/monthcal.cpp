// "SysMonthCal32": a month of days under a title with buttons to the months around it, the
// weekday names from the user's locale, today marked and named below; a click or the arrow
// keys pick a day (MCN_SELCHANGE, and MCN_SELECT for a click or Enter), inside a range.
// As a picker's drop-down it reports to the picker and a press outside it cancels.
#include <algorithm>
#include <array>

#include "platform/ui/controls/control.h"
#include "platform/ui/controls/datetime_internal.h"
#include "platform/ui/internal.h"

namespace ui::controls {
namespace {

constexpr int kRows = 6;
constexpr int kMargin = 4;

class MonthCal : public Control {
public:
    using Control::Control;

protected:
    struct Metrics {
        int cellW = 0, cellH = 0, title = 0, header = 0, today = 0, weeks = 0;
    };
    Metrics Measure() const
    {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectFont(dc);
        TEXTMETRIC tm;
        GetTextMetrics(dc, &tm);
        SIZE s {0, 0};
        GetTextExtentPoint32(dc, "88", 2, &s);
        int dayName = 0;
        for (const std::string& d : names_.shortDays) {
            SIZE n {0, 0};
            GetTextExtentPoint32(dc, d.c_str(), static_cast<int>(d.size()), &n);
            dayName = std::max(dayName, static_cast<int>(n.cx));
        }
        SelectObject(dc, old);
        DeleteDC(dc);
        Metrics m;
        m.cellW = std::max(static_cast<int>(s.cx), dayName) + 8;
        m.cellH = static_cast<int>(tm.tmHeight) + 4;
        m.title = m.cellH + 6;
        m.header = m.cellH + 2;
        m.today = (Style() & MCS_NOTODAY) ? 0 : m.cellH + 2;
        m.weeks = (Style() & MCS_WEEKNUMBERS) ? m.cellW : 0;
        return m;
    }
    int FirstDay() const { return firstDay_ >= 0 ? firstDay_ : names_.firstDay; }
    // The date in the grid's cell (row, column); other months' days included.
    SYSTEMTIME CellDate(int row, int col) const
    {
        const int first = DayOfWeek(year_, month_, 1);  // 0 Sunday
        const int lead = (first - (FirstDay() + 1) % 7 + 7) % 7;
        int day = row * 7 + col - lead + 1;
        int y = year_, m = month_;
        while (day < 1) {
            if (--m < 1) {
                m = 12;
                --y;
            }
            day += DaysInMonth(y, m);
        }
        while (day > DaysInMonth(y, m)) {
            day -= DaysInMonth(y, m);
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
        SYSTEMTIME st;
        st.wYear = static_cast<WORD>(y);
        st.wMonth = static_cast<WORD>(m);
        st.wDay = static_cast<WORD>(day);
        Normalise(&st);
        return st;
    }
    static bool SameDay(const SYSTEMTIME& a, const SYSTEMTIME& b)
    {
        return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
    }
    static long long DayKey(const SYSTEMTIME& st)
    {
        return (static_cast<long long>(st.wYear) * 16 + st.wMonth) * 32 + st.wDay;
    }
    bool InRange(const SYSTEMTIME& st) const
    {
        return !((range_.flags & GDTR_MIN) && DayKey(st) < DayKey(range_.min))
            && !((range_.flags & GDTR_MAX) && DayKey(st) > DayKey(range_.max));
    }
    RECT GridOrigin(const Metrics& m) const { return RECT {kMargin + m.weeks, m.title + m.header, 0, 0}; }

    void Notify(UINT code, NMHDR* hdr)
    {
        HWND target = notify_ ? notify_ : NotifyTarget();
        hdr->hwndFrom = Hwnd();
        hdr->idFrom = static_cast<UINT_PTR>(Id());
        hdr->code = code;
        if (target && IsWindow(target))
            SendMessage(target, WM_NOTIFY, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(hdr));
    }
    void Report(UINT code)
    {
        NMSELCHANGE nm;
        nm.stSelStart = sel_;
        nm.stSelEnd = (Style() & MCS_MULTISELECT) ? selEnd_ : sel_;
        Notify(code, &nm.nmhdr);
    }
    // Moves the selection to `st` (kept in range) and shows its month.
    bool Pick(SYSTEMTIME st, bool notify)
    {
        Normalise(&st);
        if (!InRange(st))
            return false;
        st.wHour = st.wMinute = st.wSecond = st.wMilliseconds = 0;
        const bool changed = !SameDay(st, sel_);
        sel_ = selEnd_ = st;
        year_ = st.wYear;
        month_ = st.wMonth;
        Redraw();
        if (notify && changed)
            Report(MCN_SELCHANGE);
        return true;
    }
    void ShowMonth(int delta)
    {
        int m = month_ - 1 + delta;
        int y = year_ + (m < 0 ? (m - 11) / 12 : m / 12);
        m = ((m % 12) + 12) % 12 + 1;
        if (y < 1601 || y > 9999)
            return;
        SYSTEMTIME st = sel_;
        st.wYear = static_cast<WORD>(y);
        st.wMonth = static_cast<WORD>(m);
        Normalise(&st);
        if (!Pick(st, true)) {
            year_ = y;
            month_ = m;
            Redraw();
        }
    }

    UINT HitTest(POINT pt, SYSTEMTIME* st)
    {
        const Metrics m = Measure();
        const RECT c = Client();
        if (!PtInRect(&c, pt))
            return MCHT_NOWHERE;
        if (pt.y < m.title) {
            if (pt.x < kMargin + m.cellW)
                return MCHT_TITLEBTNPREV;
            if (pt.x >= c.right - kMargin - m.cellW)
                return MCHT_TITLEBTNNEXT;
            return pt.x < c.right / 2 ? MCHT_TITLEMONTH : MCHT_TITLEYEAR;
        }
        const RECT g = GridOrigin(m);
        if (pt.y < g.top)
            return MCHT_CALENDARDAY;
        const int row = (pt.y - g.top) / m.cellH;
        if (row >= kRows)
            return m.today && pt.y < g.top + kRows * m.cellH + m.today ? MCHT_TODAYLINK : MCHT_CALENDARBK;
        if (pt.x < g.left)
            return m.weeks ? MCHT_CALENDARWEEKNUM : MCHT_CALENDARBK;
        const int col = (pt.x - g.left) / m.cellW;
        if (col >= 7)
            return MCHT_CALENDARBK;
        const SYSTEMTIME d = CellDate(row, col);
        if (st)
            *st = d;
        if (d.wMonth != month_)
            return (DayKey(d) < DayKey(CellDate(2, 0)) ? MCHT_CALENDARDATEPREV : MCHT_CALENDARDATENEXT);
        return MCHT_CALENDARDATE;
    }

    COLORREF Colour(int which, int fallback) const
    {
        const COLORREF c = colours_[static_cast<std::size_t>(which)];
        return c != CLR_DEFAULT ? c : GetSysColor(fallback);
    }
    void Paint(HDC dc) override
    {
        const RECT c = Client();
        const Metrics m = Measure();
        HBRUSH bg = CreateSolidBrush(Colour(MCSC_MONTHBK, COLOR_WINDOW));
        FillRect(dc, &c, bg);
        DeleteObject(bg);
        HGDIOBJ old = SelectFont(dc);
        SetBkMode(dc, TRANSPARENT);
        // Title with its two buttons.
        RECT title {c.left, c.top, c.right, m.title};
        HBRUSH tb = CreateSolidBrush(Colour(MCSC_TITLEBK, COLOR_ACTIVECAPTION));
        FillRect(dc, &title, tb);
        DeleteObject(tb);
        SetTextColor(dc, Colour(MCSC_TITLETEXT, COLOR_CAPTIONTEXT));
        const std::string heading = names_.months[static_cast<std::size_t>(month_ - 1)] + " " + std::to_string(year_);
        DrawText(dc, heading.c_str(), static_cast<int>(heading.size()), &title,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        const int cy = m.title / 2;
        const POINT prev[3] = {{kMargin + 4, cy}, {kMargin + 10, cy - 5}, {kMargin + 10, cy + 5}};
        const POINT next[3]
            = {{c.right - kMargin - 4, cy}, {c.right - kMargin - 10, cy - 5}, {c.right - kMargin - 10, cy + 5}};
        FillTriangle(dc, prev, COLOR_CAPTIONTEXT);
        FillTriangle(dc, next, COLOR_CAPTIONTEXT);
        // Weekday names from the first day of the week.
        const RECT g = GridOrigin(m);
        SetTextColor(dc, Colour(MCSC_TITLEBK, COLOR_ACTIVECAPTION));
        for (int col = 0; col < 7; ++col) {
            const std::string& name = names_.shortDays[static_cast<std::size_t>((FirstDay() + 1 + col) % 7)];
            RECT r {g.left + col * m.cellW, m.title, g.left + (col + 1) * m.cellW, m.title + m.header};
            DrawText(dc, name.c_str(), static_cast<int>(name.size()), &r,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        const RECT line {g.left, g.top - 2, g.left + 7 * m.cellW, g.top - 1};
        FillRect(dc, &line, GetSysColorBrush(COLOR_GRAYTEXT));
        for (int row = 0; row < kRows; ++row)
            for (int col = 0; col < 7; ++col) {
                const SYSTEMTIME d = CellDate(row, col);
                RECT r {g.left + col * m.cellW, g.top + row * m.cellH, g.left + (col + 1) * m.cellW,
                    g.top + (row + 1) * m.cellH};
                const bool selected = (Style() & MCS_MULTISELECT)
                    ? DayKey(d) >= DayKey(sel_) && DayKey(d) <= DayKey(selEnd_)
                    : SameDay(d, sel_);
                if (selected && d.wMonth == month_) {
                    FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
                    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
                } else {
                    SetTextColor(dc,
                        d.wMonth == month_ && InRange(d) ? Colour(MCSC_TEXT, COLOR_WINDOWTEXT)
                                                         : Colour(MCSC_TRAILINGTEXT, COLOR_GRAYTEXT));
                }
                const std::string t = std::to_string(d.wDay);
                DrawText(dc, t.c_str(), static_cast<int>(t.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
                if (SameDay(d, Today()) && !(Style() & MCS_NOTODAYCIRCLE))
                    FrameRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
            }
        if (m.weeks)
            for (int row = 0; row < kRows; ++row) {
                const SYSTEMTIME d = CellDate(row, 3);
                const std::string t = std::to_string(IsoWeek(d));
                RECT r {kMargin, g.top + row * m.cellH, g.left, g.top + (row + 1) * m.cellH};
                SetTextColor(dc, Colour(MCSC_TRAILINGTEXT, COLOR_GRAYTEXT));
                DrawText(dc, t.c_str(), static_cast<int>(t.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            }
        if (m.today) {
            // Today in the locale's short date.
            const SYSTEMTIME t = Today();
            std::string text = "Today: ";
            for (const Segment& seg : ParsePicture(PictureFromStrftime(names_.shortDate, true)))
                text += FieldText(seg, t, names_);
            RECT r {g.left, g.top + kRows * m.cellH, c.right, g.top + kRows * m.cellH + m.today};
            SetTextColor(dc, Colour(MCSC_TEXT, COLOR_WINDOWTEXT));
            DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        SelectObject(dc, old);
    }
    // ISO 8601 week of the Thursday in `d`'s week.
    static int IsoWeek(const SYSTEMTIME& d)
    {
        auto dayOfYear = [](int y, int m, int day) {
            int n = day;
            for (int i = 1; i < m; ++i)
                n += DaysInMonth(y, i);
            return n;
        };
        const int wd = (DayOfWeek(d.wYear, d.wMonth, d.wDay) + 6) % 7;  // 0 Monday
        int y = d.wYear;
        int thursday = dayOfYear(y, d.wMonth, d.wDay) - wd + 3;
        if (thursday < 1) {
            --y;
            thursday += LeapYear(y) ? 366 : 365;
        } else if (thursday > (LeapYear(y) ? 366 : 365)) {
            thursday -= LeapYear(y) ? 366 : 365;
        }
        return (thursday - 1) / 7 + 1;
    }
    SYSTEMTIME Today() const
    {
        if (todaySet_)
            return today_;
        SYSTEMTIME t;
        GetLocalTime(&t);
        return t;
    }

    void Click(POINT pt)
    {
        const RECT c = Client();
        if (!PtInRect(&c, pt)) {
            if (notify_)
                PostMessage(notify_, kMonthCalCancel, 0, 0);
            return;
        }
        SYSTEMTIME d;
        const UINT hit = HitTest(pt, &d);
        if (hit == MCHT_TITLEBTNPREV) {
            ShowMonth(-std::max(1, delta_));
        } else if (hit == MCHT_TITLEBTNNEXT) {
            ShowMonth(std::max(1, delta_));
        } else if ((hit & MCHT_CALENDARDATE) == MCHT_CALENDARDATE) {
            if (Pick(d, true) && !Dead())
                Report(MCN_SELECT);
        } else if (hit == MCHT_TODAYLINK) {
            if (Pick(Today(), true) && !Dead())
                Report(MCN_SELECT);
        }
    }
    void Key(UINT vk)
    {
        SYSTEMTIME st = sel_;
        auto days = [&](int n) {
            int y = st.wYear, m = st.wMonth, d = st.wDay + n;
            while (d < 1) {
                if (--m < 1) {
                    m = 12;
                    --y;
                }
                d += DaysInMonth(y, m);
            }
            while (d > DaysInMonth(y, m)) {
                d -= DaysInMonth(y, m);
                if (++m > 12) {
                    m = 1;
                    ++y;
                }
            }
            st.wYear = static_cast<WORD>(y);
            st.wMonth = static_cast<WORD>(m);
            st.wDay = static_cast<WORD>(d);
        };
        switch (vk) {
        case VK_LEFT:
            days(-1);
            break;
        case VK_RIGHT:
            days(1);
            break;
        case VK_UP:
            days(-7);
            break;
        case VK_DOWN:
            days(7);
            break;
        case VK_PRIOR:
            ShowMonth(-1);
            return;
        case VK_NEXT:
            ShowMonth(1);
            return;
        case VK_RETURN:
            Report(MCN_SELECT);
            return;
        case VK_ESCAPE:
            if (notify_)
                PostMessage(notify_, kMonthCalCancel, 0, 0);
            return;
        default:
            return;
        }
        if (st.wYear >= 1601 && st.wYear <= 9999)
            Pick(st, true);
    }

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        case WM_CREATE: {
            SYSTEMTIME t;
            GetLocalTime(&t);
            Pick(t, false);
            return 0;
        }
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case kMonthCalSetNotify:
            notify_ = reinterpret_cast<HWND>(wParam);
            return 0;
        case MCM_GETCURSEL: {
            auto* out = reinterpret_cast<SYSTEMTIME*>(lParam);
            if (!out || (Style() & MCS_MULTISELECT))
                return FALSE;
            *out = sel_;
            return TRUE;
        }
        case MCM_SETCURSEL: {
            const auto* in = reinterpret_cast<const SYSTEMTIME*>(lParam);
            if (!in || (Style() & MCS_MULTISELECT) || !ValidDate(*in))
                return FALSE;
            return Pick(*in, false);
        }
        case MCM_GETMAXSELCOUNT:
            return maxSel_;
        case MCM_SETMAXSELCOUNT:
            if (!(Style() & MCS_MULTISELECT) || static_cast<int>(wParam) < 1)
                return FALSE;
            maxSel_ = static_cast<int>(wParam);
            return TRUE;
        case MCM_GETSELRANGE: {
            auto* out = reinterpret_cast<SYSTEMTIME*>(lParam);
            if (!out || !(Style() & MCS_MULTISELECT))
                return FALSE;
            out[0] = sel_;
            out[1] = selEnd_;
            return TRUE;
        }
        case MCM_SETSELRANGE: {
            const auto* in = reinterpret_cast<const SYSTEMTIME*>(lParam);
            if (!in || !(Style() & MCS_MULTISELECT) || !ValidDate(in[0]) || !ValidDate(in[1]))
                return FALSE;
            SYSTEMTIME a = in[0], b = in[1];
            if (DayKey(b) < DayKey(a))
                std::swap(a, b);
            if (!InRange(a) || !InRange(b))
                return FALSE;
            sel_ = a;
            selEnd_ = b;
            Normalise(&sel_);
            Normalise(&selEnd_);
            year_ = sel_.wYear;
            month_ = sel_.wMonth;
            Redraw();
            return TRUE;
        }
        case MCM_GETMONTHRANGE: {
            auto* out = reinterpret_cast<SYSTEMTIME*>(lParam);
            const bool days = wParam == GMR_DAYSTATE;
            if (out) {
                if (days) {
                    out[0] = CellDate(0, 0);
                    out[1] = CellDate(kRows - 1, 6);
                } else {
                    out[0] = CellDate(2, 0);
                    out[0].wDay = 1;
                    Normalise(&out[0]);
                    out[1] = out[0];
                    out[1].wDay = static_cast<WORD>(DaysInMonth(out[1].wYear, out[1].wMonth));
                    Normalise(&out[1]);
                }
            }
            // With the days of the months around it, the grid shows parts of up to three months.
            return days ? 1 + (CellDate(0, 0).wMonth != month_) + (CellDate(kRows - 1, 6).wMonth != month_) : 1;
        }
        case MCM_GETMINREQRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r)
                return FALSE;
            const Metrics m = Measure();
            *r = RECT {
                0, 0, 2 * kMargin + m.weeks + 7 * m.cellW, m.title + m.header + kRows * m.cellH + m.today + kMargin};
            return TRUE;
        }
        case MCM_SETCOLOR: {
            if (wParam > static_cast<WPARAM>(MCSC_TRAILINGTEXT))
                return static_cast<LRESULT>(CLR_NONE);
            const COLORREF old = colours_[wParam];
            colours_[wParam] = static_cast<COLORREF>(lParam);
            Redraw();
            return static_cast<LRESULT>(old);
        }
        case MCM_GETCOLOR:
            return wParam > static_cast<WPARAM>(MCSC_TRAILINGTEXT) ? static_cast<LRESULT>(CLR_NONE)
                                                                   : static_cast<LRESULT>(colours_[wParam]);
        case MCM_SETTODAY: {
            const auto* in = reinterpret_cast<const SYSTEMTIME*>(lParam);
            todaySet_ = in && ValidDate(*in);
            if (todaySet_)
                today_ = *in;
            Redraw();
            return 0;
        }
        case MCM_GETTODAY: {
            auto* out = reinterpret_cast<SYSTEMTIME*>(lParam);
            if (!out)
                return FALSE;
            *out = Today();
            return TRUE;
        }
        case MCM_HITTEST: {
            auto* info = reinterpret_cast<MCHITTESTINFO*>(lParam);
            if (!info || info->cbSize < sizeof(MCHITTESTINFO))
                return static_cast<LRESULT>(-1);
            info->uHit = HitTest(info->pt, &info->st);
            return info->uHit;
        }
        case MCM_SETFIRSTDAYOFWEEK: {
            const int old = FirstDay();
            const bool wasSet = firstDay_ >= 0;
            firstDay_ = lParam < 0 || lParam > 6 ? -1 : static_cast<int>(lParam);
            Redraw();
            return MAKELONG(static_cast<WORD>(old), wasSet ? 1 : 0);
        }
        case MCM_GETFIRSTDAYOFWEEK:
            return MAKELONG(static_cast<WORD>(FirstDay()), firstDay_ >= 0 ? 1 : 0);
        case MCM_GETRANGE:
            return range_.Get(reinterpret_cast<SYSTEMTIME*>(lParam));
        case MCM_SETRANGE:
            if (!range_.Set(wParam, reinterpret_cast<const SYSTEMTIME*>(lParam)))
                return FALSE;
            if (!InRange(sel_))
                Pick((range_.flags & GDTR_MIN) && DayKey(sel_) < DayKey(range_.min) ? range_.min : range_.max, false);
            Redraw();
            return TRUE;
        case MCM_GETMONTHDELTA:
            return delta_ > 0 ? delta_ : 1;
        case MCM_SETMONTHDELTA: {
            const int old = delta_;
            delta_ = static_cast<int>(wParam);
            return old;
        }
        case WM_LBUTTONDOWN:
            if (!notify_ && GetFocus() != Hwnd())
                SetFocus(Hwnd());
            if (!Dead())
                Click(POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_KEYDOWN:
            Key(static_cast<UINT>(wParam));
            return 0;
        default:
            return Control::Handle(msg, wParam, lParam);
        }
    }

private:
    LocaleNames names_;
    SYSTEMTIME sel_, selEnd_, today_;
    DateRange range_;
    bool todaySet_ = false;
    int year_ = 2000, month_ = 1;
    int firstDay_ = -1;
    int maxSel_ = 7;
    int delta_ = 0;
    HWND notify_ = nullptr;
    std::array<COLORREF, 6> colours_ {CLR_DEFAULT, CLR_DEFAULT, CLR_DEFAULT, CLR_DEFAULT, CLR_DEFAULT, CLR_DEFAULT};
};

}  // namespace

void RegisterMonthCal() { RegisterControlClass(MONTHCAL_CLASS, &Control::Proc<MonthCal>, CS_DBLCLKS, IDC_ARROW); }

}  // namespace ui::controls
