// "ScrollBar": arrows, page areas and a thumb over a range and page; clicks repeat on a timer
// and the thumb follows a drag, each reported to the parent as WM_HSCROLL or WM_VSCROLL.
// SetScrollInfo and its companions with SB_CTL talk to it.
#include <algorithm>

#include "platform/ui/controls/control.h"
#include "platform/ui/internal.h"

namespace ui::controls {
namespace {

constexpr UINT_PTR kRepeatTimer = 0x5342;
constexpr UINT kFirstDelayMs = 200;
constexpr UINT kRepeatMs = 50;
constexpr int kMinThumb = 8;

class ScrollBar : public Control {
public:
    using Control::Control;

protected:
    enum class Part { None, ArrowLess, PageLess, Thumb, PageMore, ArrowMore };

    bool Vertical() const { return Style() & SBS_VERT; }
    int Length() const
    {
        const RECT r = Client();
        return Vertical() ? r.bottom : r.right;
    }
    int Arrow() const
    {
        const RECT r = Client();
        const int thick = Vertical() ? r.right : r.bottom;
        return std::min(thick, Length() / 2);
    }
    int MaxPos() const { return std::max(min_, max_ - std::max(static_cast<int>(page_) - 1, 0)); }
    // The thumb's offset and size along the bar; size 0 when there is no room for one.
    void Thumb(int* start, int* size) const
    {
        const int track = Length() - 2 * Arrow();
        const long long span = static_cast<long long>(max_) - min_ + 1;
        int s = page_ ? static_cast<int>(track * static_cast<long long>(page_) / std::max(1LL, span))
                      : std::min(Arrow(), track);
        s = std::clamp(s, std::min(kMinThumb, track), track);
        if (track < kMinThumb || span <= 0 || !IsWindowEnabled(Hwnd())) {
            *start = Arrow();
            *size = 0;
            return;
        }
        const int pos = dragging_ ? trackPos_ : pos_;
        const long long range = static_cast<long long>(MaxPos()) - min_;
        *start
            = Arrow() + (range > 0 ? static_cast<int>((track - s) * (static_cast<long long>(pos) - min_) / range) : 0);
        *size = s;
    }
    Part PartAt(POINT p) const
    {
        const RECT r = Client();
        if (!PtInRect(&r, p))
            return Part::None;
        const int at = Vertical() ? p.y : p.x;
        int start = 0, size = 0;
        Thumb(&start, &size);
        if (at < Arrow())
            return Part::ArrowLess;
        if (at >= Length() - Arrow())
            return Part::ArrowMore;
        if (size == 0)
            return Part::None;
        if (at < start)
            return Part::PageLess;
        if (at >= start + size)
            return Part::PageMore;
        return Part::Thumb;
    }

    void Report(UINT code, int pos = 0) const
    {
        if (HWND target = NotifyTarget())
            SendMessage(target, Vertical() ? WM_VSCROLL : WM_HSCROLL,
                MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(Hwnd()));
    }

    void Act(Part part)
    {
        switch (part) {
        case Part::ArrowLess:
            if (!(disabled_ & ESB_DISABLE_LTUP))
                Report(SB_LINEUP);
            break;
        case Part::ArrowMore:
            if (!(disabled_ & ESB_DISABLE_RTDN))
                Report(SB_LINEDOWN);
            break;
        case Part::PageLess:
            Report(SB_PAGEUP);
            break;
        case Part::PageMore:
            Report(SB_PAGEDOWN);
            break;
        default:
            break;
        }
    }

    int SetInfo(const SCROLLINFO* si, bool redraw)
    {
        if (si->fMask & SIF_RANGE) {
            min_ = si->nMin;
            max_ = std::max(si->nMin, si->nMax);
        }
        if (si->fMask & SIF_PAGE)
            page_ = si->nPage;
        page_ = std::min<UINT>(page_, static_cast<UINT>(std::max(0LL, static_cast<long long>(max_) - min_ + 1)));
        if (si->fMask & SIF_POS)
            pos_ = si->nPos;
        pos_ = std::clamp(pos_, min_, MaxPos());
        if (redraw)
            Redraw();
        return pos_;
    }

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
        case SBM_SETSCROLLINFO: {
            const auto* si = reinterpret_cast<const SCROLLINFO*>(lParam);
            if (!si || si->cbSize != sizeof(SCROLLINFO))
                return pos_;
            return SetInfo(si, wParam != 0);
        }
        case SBM_GETSCROLLINFO: {
            auto* si = reinterpret_cast<SCROLLINFO*>(lParam);
            if (!si || si->cbSize != sizeof(SCROLLINFO))
                return FALSE;
            if (si->fMask & SIF_RANGE) {
                si->nMin = min_;
                si->nMax = max_;
            }
            if (si->fMask & SIF_PAGE)
                si->nPage = page_;
            if (si->fMask & SIF_POS)
                si->nPos = pos_;
            if (si->fMask & SIF_TRACKPOS)
                si->nTrackPos = dragging_ ? trackPos_ : pos_;
            return TRUE;
        }
        case SBM_SETPOS: {
            const int old = pos_;
            SCROLLINFO si;
            si.fMask = SIF_POS;
            si.nPos = static_cast<int>(static_cast<LONG>(wParam));
            SetInfo(&si, lParam != 0);
            return old;
        }
        case SBM_GETPOS:
            return pos_;
        case SBM_SETRANGE:
        case SBM_SETRANGEREDRAW: {
            const int old = pos_;
            SCROLLINFO si;
            si.fMask = SIF_RANGE;
            si.nMin = static_cast<int>(static_cast<LONG>(wParam));
            si.nMax = static_cast<int>(static_cast<LONG>(lParam));
            SetInfo(&si, msg == SBM_SETRANGEREDRAW);
            return old;
        }
        case SBM_GETRANGE:
            if (wParam)
                *reinterpret_cast<int*>(wParam) = min_;
            if (lParam)
                *reinterpret_cast<int*>(lParam) = max_;
            return 0;
        case SBM_ENABLE_ARROWS: {
            const UINT next = static_cast<UINT>(wParam) & ESB_DISABLE_BOTH;
            if (next == disabled_)
                return FALSE;
            disabled_ = next;
            Redraw();
            return TRUE;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            const POINT p {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            pressed_ = PartAt(p);
            if (pressed_ == Part::None)
                return 0;
            SetCapture(Hwnd());
            if (pressed_ == Part::Thumb) {
                int start = 0, size = 0;
                Thumb(&start, &size);
                dragging_ = true;
                grab_ = (Vertical() ? p.y : p.x) - start;
                trackPos_ = pos_;
                Redraw();
                return 0;
            }
            Act(pressed_);
            SetTimer(Hwnd(), kRepeatTimer, kFirstDelayMs, nullptr);
            Redraw();
            return 0;
        }
        case WM_TIMER:
            if (wParam != kRepeatTimer)
                return Control::Handle(msg, wParam, lParam);
            SetTimer(Hwnd(), kRepeatTimer, kRepeatMs, nullptr);
            // A page area repeats only while the pointer stays on it.
            if (pressed_ != Part::None && pressed_ != Part::Thumb) {
                POINT p;
                GetCursorPos(&p);
                ScreenToClient(Hwnd(), &p);
                if (PartAt(p) == pressed_)
                    Act(pressed_);
            }
            return 0;
        case WM_MOUSEMOVE:
            if (dragging_) {
                const int at = (Vertical() ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam)) - grab_;
                int start = 0, size = 0;
                Thumb(&start, &size);
                const int track = Length() - 2 * Arrow() - size;
                const long long range = static_cast<long long>(MaxPos()) - min_;
                const int pos = track > 0 ? min_
                        + static_cast<int>(std::clamp<long long>(
                            (static_cast<long long>(at - Arrow()) * range + track / 2) / track, 0, range))
                                          : min_;
                if (pos != trackPos_) {
                    trackPos_ = pos;
                    Redraw();
                    Report(SB_THUMBTRACK, trackPos_);
                }
            }
            return 0;
        case WM_LBUTTONUP:
            if (pressed_ == Part::None)
                return 0;
            EndTracking(true);
            return 0;
        case WM_CAPTURECHANGED:
            if (pressed_ != Part::None && reinterpret_cast<HWND>(lParam) != Hwnd())
                EndTracking(false);
            return 0;
        case WM_KEYDOWN:
            switch (wParam) {
            case VK_UP:
            case VK_LEFT:
                Report(SB_LINEUP);
                break;
            case VK_DOWN:
            case VK_RIGHT:
                Report(SB_LINEDOWN);
                break;
            case VK_PRIOR:
                Report(SB_PAGEUP);
                break;
            case VK_NEXT:
                Report(SB_PAGEDOWN);
                break;
            case VK_HOME:
                Report(SB_TOP);
                break;
            case VK_END:
                Report(SB_BOTTOM);
                break;
            default:
                return 0;
            }
            Report(SB_ENDSCROLL);
            return 0;
        case WM_NCDESTROY:
            KillTimer(Hwnd(), kRepeatTimer);
            return Control::Handle(msg, wParam, lParam);
        default:
            return Control::Handle(msg, wParam, lParam);
        }
    }

    void EndTracking(bool report)
    {
        const Part was = pressed_;
        pressed_ = Part::None;
        KillTimer(Hwnd(), kRepeatTimer);
        if (GetCapture() == Hwnd())
            ReleaseCapture();
        if (dragging_) {
            dragging_ = false;
            if (report)
                Report(SB_THUMBPOSITION, trackPos_);
        }
        if (report && was != Part::None)
            Report(SB_ENDSCROLL);
        Redraw();
    }

    void Paint(HDC dc) override
    {
        const RECT r = Client();
        HBRUSH track = CtlColor(dc, WM_CTLCOLORSCROLLBAR);
        FillRect(dc, &r, track);
        const int arrow = Arrow();
        const bool vertical = Vertical();
        const auto box = [&](int from, int to) {
            return vertical ? RECT {0, from, r.right, to} : RECT {from, 0, to, r.bottom};
        };
        const bool enabled = IsWindowEnabled(Hwnd());
        const auto drawArrow = [&](RECT b, bool less, bool pressed, bool off) {
            FillRect(dc, &b, GetSysColorBrush(COLOR_BTNFACE));
            RECT edge = b;
            DrawEdge(dc, &edge, pressed ? BDR_SUNKENOUTER : EDGE_RAISED, BF_RECT);
            const int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
            POINT tri[3];
            if (vertical) {
                const int d = less ? -2 : 2;
                tri[0] = {cx - 4, cy - d};
                tri[1] = {cx + 4, cy - d};
                tri[2] = {cx, cy + d};
            } else {
                const int d = less ? -2 : 2;
                tri[0] = {cx - d, cy - 4};
                tri[1] = {cx - d, cy + 4};
                tri[2] = {cx + d, cy};
            }
            FillTriangle(dc, tri, enabled && !off ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
        };
        drawArrow(box(0, arrow), true, pressed_ == Part::ArrowLess, disabled_ & ESB_DISABLE_LTUP);
        drawArrow(box(Length() - arrow, Length()), false, pressed_ == Part::ArrowMore, disabled_ & ESB_DISABLE_RTDN);
        int start = 0, size = 0;
        Thumb(&start, &size);
        if (size > 0) {
            RECT t = box(start, start + size);
            FillRect(dc, &t, GetSysColorBrush(COLOR_BTNFACE));
            DrawEdge(dc, &t, EDGE_RAISED, BF_RECT);
        }
    }

private:
    int min_ = 0;
    int max_ = 100;
    UINT page_ = 0;
    int pos_ = 0;
    int trackPos_ = 0;
    UINT disabled_ = 0;
    Part pressed_ = Part::None;
    bool dragging_ = false;
    int grab_ = 0;
};

}  // namespace

void RegisterScrollBar()
{
    RegisterControlClass(
        "ScrollBar", &Control::Proc<ScrollBar>, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, IDC_ARROW);
}

}  // namespace ui::controls

// The scroll bar functions, for scroll bar controls (SB_CTL). Window scroll bars (SB_HORZ,
// SB_VERT in the non-client area) do not exist yet: those calls fail.
int SetScrollInfo(HWND hwnd, int which, const SCROLLINFO* info, BOOL redraw)
{
    if (which != SB_CTL || !IsWindow(hwnd) || !info || info->cbSize != sizeof(SCROLLINFO))
        return 0;
    return static_cast<int>(
        SendMessage(hwnd, SBM_SETSCROLLINFO, static_cast<WPARAM>(redraw), reinterpret_cast<LPARAM>(info)));
}

BOOL GetScrollInfo(HWND hwnd, int which, SCROLLINFO* info)
{
    if (which != SB_CTL || !IsWindow(hwnd) || !info || info->cbSize != sizeof(SCROLLINFO))
        return FALSE;
    return static_cast<BOOL>(SendMessage(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
}

int SetScrollPos(HWND hwnd, int which, int pos, BOOL redraw)
{
    SCROLLINFO before;
    before.fMask = SIF_POS;
    const int old = GetScrollInfo(hwnd, which, &before) ? before.nPos : 0;
    SCROLLINFO si;
    si.fMask = SIF_POS;
    si.nPos = pos;
    SetScrollInfo(hwnd, which, &si, redraw);
    return old;
}

int GetScrollPos(HWND hwnd, int which)
{
    SCROLLINFO si;
    si.fMask = SIF_POS;
    return GetScrollInfo(hwnd, which, &si) ? si.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int which, int minPos, int maxPos, BOOL redraw)
{
    SCROLLINFO si;
    si.fMask = SIF_RANGE;
    si.nMin = minPos;
    si.nMax = maxPos;
    if (which != SB_CTL || !IsWindow(hwnd))
        return FALSE;
    SetScrollInfo(hwnd, which, &si, redraw);
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int which, int* minPos, int* maxPos)
{
    SCROLLINFO si;
    si.fMask = SIF_RANGE;
    if (!minPos || !maxPos || !GetScrollInfo(hwnd, which, &si))
        return FALSE;
    *minPos = si.nMin;
    *maxPos = si.nMax;
    return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT which, UINT arrows)
{
    if (which != static_cast<UINT>(SB_CTL) || !IsWindow(hwnd))
        return FALSE;
    return static_cast<BOOL>(SendMessage(hwnd, SBM_ENABLE_ARROWS, arrows, 0));
}
