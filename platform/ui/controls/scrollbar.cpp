// "ScrollBar": arrows, page areas and a thumb over a range and page; clicks repeat on a timer
// and the thumb follows a drag, each reported to the parent as WM_HSCROLL or WM_VSCROLL.
// SetScrollInfo and its companions talk to it with SB_CTL, and to a window's own scroll bars
// with SB_HORZ and SB_VERT.
#include <algorithm>

#include "platform/ui/controls/control.h"
#include "platform/ui/controls/scrollmodel.h"
#include "platform/ui/internal.h"

namespace ui::controls {
namespace {

// One timer id serves both delays: setting it again while it runs replaces the interval instead of
// adding a second timer.
constexpr UINT_PTR kRepeatTimer = 0x5342;

// Keeps range, page and position in m_ and turns mouse and key input into notices for the parent.
// Input never sets m_.pos here: the parent answers a notice by sending a new position, which comes
// back through the SBM_ messages. A press sets pressed_ and takes the capture, the timer or mouse
// moves carry it on, and EndTracking closes it.
class ScrollBar : public Control {
public:
    using Control::Control;

protected:
    bool Vertical() const { return Style() & SBS_VERT; }
    int Length() const
    {
        // A client rectangle starts at 0,0, so its right and bottom are the width and height.
        const RECT r = Client();
        return Vertical() ? r.bottom : r.right;
    }
    int Arrow() const
    {
        const RECT r = Client();
        return ArrowLength(Length(), Vertical() ? r.right : r.bottom);
    }
    bool Enabled() const { return IsWindowEnabled(Hwnd()); }
    ScrollPart PartAt(POINT p) const
    {
        const RECT r = Client();
        // PtInRect leaves out the right and bottom edges, and a captured pointer may be far
        // outside, where it hits no part.
        if (!PtInRect(&r, p))
            return ScrollPart::None;
        return m_.PartAt(Vertical() ? p.y : p.x, Length(), Arrow(), Enabled());
    }

    // The position travels in the high 16 bits of wParam, so a larger one is cut: 70000 arrives as
    // 4464. Codes other than the thumb ones leave it 0.
    void Report(UINT code, int pos = 0) const
    {
        if (HWND target = NotifyTarget())
            SendMessage(target, Vertical() ? WM_VSCROLL : WM_HSCROLL,
                MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(Hwnd()));
    }
    void Act(ScrollPart part)
    {
        // A negative code marks a part that has nothing to report.
        const int code = m_.Code(part);
        if (code >= 0)
            Report(static_cast<UINT>(code));
    }

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
        case SBM_SETSCROLLINFO: {
            const auto* si = reinterpret_cast<const SCROLLINFO*>(lParam);
            // A structure of the wrong size changes nothing and answers the current position.
            if (!si || si->cbSize != sizeof(SCROLLINFO))
                return m_.pos;
            const int pos = m_.Set(*si);
            if (wParam)
                Redraw();
            return pos;
        }
        case SBM_GETSCROLLINFO: {
            auto* si = reinterpret_cast<SCROLLINFO*>(lParam);
            if (!si || si->cbSize != sizeof(SCROLLINFO))
                return FALSE;
            m_.Get(si);
            return TRUE;
        }
        case SBM_SETPOS: {
            // Read before Set overwrites it, since the message answers the previous position.
            const int old = m_.pos;
            SCROLLINFO si;
            si.fMask = SIF_POS;
            // Going through LONG keeps the sign: a position of -5 sent in a 64-bit wParam comes
            // out as -5.
            si.nPos = static_cast<int>(static_cast<LONG>(wParam));
            m_.Set(si);
            if (lParam)
                Redraw();
            return old;
        }
        case SBM_GETPOS:
            return m_.pos;
        case SBM_SETRANGE:
        case SBM_SETRANGEREDRAW: {
            // The answer is the position before the change, as the new range may move it.
            const int old = m_.pos;
            SCROLLINFO si;
            si.fMask = SIF_RANGE;
            si.nMin = static_cast<int>(static_cast<LONG>(wParam));
            si.nMax = static_cast<int>(static_cast<LONG>(lParam));
            m_.Set(si);
            if (msg == SBM_SETRANGEREDRAW)
                Redraw();
            return old;
        }
        case SBM_GETRANGE:
            // Either pointer may be null when the caller wants only one end.
            if (wParam)
                *reinterpret_cast<int*>(wParam) = m_.min;
            if (lParam)
                *reinterpret_cast<int*>(lParam) = m_.max;
            return 0;
        case SBM_ENABLE_ARROWS: {
            const UINT next = static_cast<UINT>(wParam) & ESB_DISABLE_BOTH;
            // FALSE tells the caller that the arrows were already in this state, and saves a
            // redraw.
            if (next == m_.disabled)
                return FALSE;
            m_.disabled = next;
            Redraw();
            return TRUE;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            const POINT p {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            pressed_ = PartAt(p);
            if (pressed_ == ScrollPart::None)
                return 0;
            // The capture brings the moves and the release here even when the pointer leaves the
            // bar.
            SetCapture(Hwnd());
            if (pressed_ == ScrollPart::Thumb) {
                int start = 0, size = 0;
                m_.Thumb(Length(), Arrow(), Enabled(), &start, &size);
                m_.dragging = true;
                // Where in the thumb it was gripped, so that it doesn't jump to the pointer. With
                // the thumb at 40 and a press at 47 this is 7, and a move to 60 puts the thumb at
                // 53.
                grab_ = (Vertical() ? p.y : p.x) - start;
                // Starting from the current position means a click without a move ends by
                // reporting that same position.
                m_.trackPos = m_.pos;
                Redraw();
                return 0;
            }
            // The first step happens at once; the timer only adds the repeats.
            Act(pressed_);
            SetTimer(Hwnd(), kRepeatTimer, kScrollFirstDelayMs, nullptr);
            Redraw();
            return 0;
        }
        case WM_TIMER:
            if (wParam != kRepeatTimer)
                return Control::Handle(msg, wParam, lParam);
            // Replaces the first delay with the repeat interval, and does so before Act, whose
            // message runs parent code.
            SetTimer(Hwnd(), kRepeatTimer, kScrollRepeatMs, nullptr);
            // A page area repeats only while the pointer stays on it.
            if (pressed_ != ScrollPart::None && pressed_ != ScrollPart::Thumb) {
                POINT p;
                GetCursorPos(&p);
                ScreenToClient(Hwnd(), &p);
                if (PartAt(p) == pressed_)
                    Act(pressed_);
            }
            return 0;
        case WM_MOUSEMOVE:
            if (m_.dragging) {
                const int at = (Vertical() ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam)) - grab_;
                const int pos = m_.PosForThumb(at, Length(), Arrow(), Enabled());
                // Several pixels can map to one position, so the parent hears only of real
                // changes.
                if (pos != m_.trackPos) {
                    m_.trackPos = pos;
                    Redraw();
                    Report(SB_THUMBTRACK, m_.trackPos);
                }
            }
            return 0;
        case WM_LBUTTONUP:
            if (pressed_ == ScrollPart::None)
                return 0;
            EndTracking(true);
            return 0;
        case WM_CAPTURECHANGED:
            // lParam is the window gaining the capture. Losing it to another window ends the press
            // without any notice to the parent.
            if (pressed_ != ScrollPart::None && reinterpret_cast<HWND>(lParam) != Hwnd())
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
                // Other keys leave before the end notice below, which belongs only to keys that
                // scrolled.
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
        const ScrollPart was = pressed_;
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once: that handler then
        // finds None and doesn't enter here again.
        pressed_ = ScrollPart::None;
        KillTimer(Hwnd(), kRepeatTimer);
        if (GetCapture() == Hwnd())
            ReleaseCapture();
        if (m_.dragging) {
            m_.dragging = false;
            // The final thumb position goes out ahead of SB_ENDSCROLL, so the parent has it when
            // the scroll ends.
            if (report)
                Report(SB_THUMBPOSITION, m_.trackPos);
        }
        if (report && was != ScrollPart::None)
            Report(SB_ENDSCROLL);
        Redraw();
    }

    void Paint(HDC dc) override
    {
        m_.Paint(dc, Client(), Vertical(), pressed_, Enabled(), CtlColor(dc, WM_CTLCOLORSCROLLBAR));
    }

private:
    ScrollModel m_;
    // None means no press is being tracked.
    ScrollPart pressed_ = ScrollPart::None;
    // Meaningful only while m_.dragging is set.
    int grab_ = 0;
};

}  // namespace

void RegisterScrollBar()
{
    // CS_DBLCLKS turns the second of two quick presses into WM_LBUTTONDBLCLK, which Handle treats
    // as a plain press so that fast clicking loses no steps.
    RegisterControlClass(
        "ScrollBar", &Control::Proc<ScrollBar>, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, IDC_ARROW);
}

}  // namespace ui::controls

// The scroll bar functions: SB_CTL talks to a scroll bar control, SB_HORZ and SB_VERT to the
// window's own bars.
namespace {
bool WindowBar(int which) { return which == SB_HORZ || which == SB_VERT; }
}  // namespace

int SetScrollInfo(HWND hwnd, int which, const SCROLLINFO* info, BOOL redraw)
{
    if (!IsWindow(hwnd) || !info || info->cbSize != sizeof(SCROLLINFO))
        return 0;
    if (WindowBar(which))
        return ui::controls::SetWindowScrollInfo(hwnd, which, *info, redraw);
    if (which != SB_CTL)
        return 0;
    return static_cast<int>(
        SendMessage(hwnd, SBM_SETSCROLLINFO, static_cast<WPARAM>(redraw), reinterpret_cast<LPARAM>(info)));
}

BOOL GetScrollInfo(HWND hwnd, int which, SCROLLINFO* info)
{
    if (!IsWindow(hwnd) || !info || info->cbSize != sizeof(SCROLLINFO))
        return FALSE;
    if (WindowBar(which))
        return ui::controls::GetWindowScrollInfo(hwnd, which, info);
    if (which != SB_CTL)
        return FALSE;
    return static_cast<BOOL>(SendMessage(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
}

int SetScrollPos(HWND hwnd, int which, int pos, BOOL redraw)
{
    SCROLLINFO before;
    before.fMask = SIF_POS;
    // A failed read counts as an old position of 0.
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
    // Checked here because SetScrollInfo answers a position, from which a failure can't be told.
    if ((which != SB_CTL && !WindowBar(which)) || !IsWindow(hwnd))
        return FALSE;
    SetScrollInfo(hwnd, which, &si, redraw);
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int which, int* minPos, int* maxPos)
{
    SCROLLINFO si;
    si.fMask = SIF_RANGE;
    // On failure neither output is written.
    if (!minPos || !maxPos || !GetScrollInfo(hwnd, which, &si))
        return FALSE;
    *minPos = si.nMin;
    *maxPos = si.nMax;
    return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT which, UINT arrows)
{
    if (!IsWindow(hwnd))
        return FALSE;
    if (which == static_cast<UINT>(SB_BOTH)) {
        // Both calls run before the results are joined; inside the || a success on the horizontal
        // bar would skip the vertical one.
        const BOOL h = ui::controls::EnableWindowScrollBar(hwnd, SB_HORZ, arrows);
        const BOOL v = ui::controls::EnableWindowScrollBar(hwnd, SB_VERT, arrows);
        return h || v;
    }
    if (WindowBar(static_cast<int>(which)))
        return ui::controls::EnableWindowScrollBar(hwnd, static_cast<int>(which), arrows);
    if (which != static_cast<UINT>(SB_CTL))
        return FALSE;
    return static_cast<BOOL>(SendMessage(hwnd, SBM_ENABLE_ARROWS, arrows, 0));
}
