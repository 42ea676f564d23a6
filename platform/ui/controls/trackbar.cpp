// "msctls_trackbar32": a thumb over a range that the user drags, pages with clicks beside it
// and moves with keys; the control moves itself and tells its parent by WM_HSCROLL or
// WM_VSCROLL with the TB_ codes.
#include <algorithm>

#include "platform/ui/controls/control.h"
#include "platform/ui/internal.h"

namespace ui::controls {
namespace {

// Keeps an integer position inside a range and turns mouse, keyboard and timer input into moves of
// it, with scroll messages to the parent. CentreOf and PosAt convert between values and pixels,
// and painting, dragging and hit testing all rest on them. Keys and clicks on the channel go
// through Step, drags go straight to Move, and Move does the clamping for both. A button press
// starts either a drag or a run of pages, and button release or loss of capture ends it. Changes
// made by message, such as TBM_SETPOS or a new range, are not reported to the parent.
constexpr UINT_PTR kPageTimer = 0x5442;
constexpr int kThumbLength = 11;
constexpr int kChannelMargin = 8;

// The position and both selection ends stay within min_ and max_, and min_ never exceeds max_. The
// std::clamp calls depend on that order, so a new setter has to keep it.
class Trackbar : public Control {
public:
    using Control::Control;

protected:
    bool Vertical() const { return Style() & TBS_VERT; }
    int Along() const
    {
        const RECT r = Client();
        return Vertical() ? r.bottom : r.right;
    }
    // The channel's first and last pixel the thumb's centre can take.
    int First() const { return kChannelMargin; }
    // The last pixel is inclusive: a client width of 200 gives 200 - 8 - 1 = 191. In a window too
    // small for both margins it falls back to First(), so the travel is zero and never negative.
    int Last() const { return std::max(First(), Along() - kChannelMargin - 1); }
    int CentreOf(int pos) const
    {
        // The subtraction and the product are done in 64 bits, since a range may span nearly all
        // of int. With a width of 200 and the range 0 to 100, position 50 gives 8 + 50 * 183 / 100
        // = 99. An empty range puts the thumb at the start instead of dividing by zero.
        const long long span = static_cast<long long>(max_) - min_;
        return First()
            + (span > 0 ? static_cast<int>((static_cast<long long>(pos) - min_) * (Last() - First()) / span) : 0);
    }
    int PosAt(int at) const
    {
        const long long span = static_cast<long long>(max_) - min_;
        // Without travel there is nothing to divide by, so every pixel maps to the minimum.
        const int width = Last() - First();
        if (width <= 0)
            return min_;
        // Adding half the width rounds to the nearest value: pixel 99 in the 200 pixel example
        // gives (91 * 100 + 91) / 183 = 50, the value CentreOf started from. The clamp covers
        // drags that run past either end of the channel.
        return min_
            + static_cast<int>(
                std::clamp<long long>((static_cast<long long>(at - First()) * span + width / 2) / width, 0, span));
    }
    RECT ThumbRect() const
    {
        const RECT r = Client();
        // The rectangle's far edge is exclusive, hence the + 1: a centre at 99 gives 94 to 105,
        // eleven pixels with 99 in the middle. Page() uses the same half length to decide whether
        // a press lies beside the thumb.
        const int c = CentreOf(pos_);
        if (Vertical())
            return RECT {r.right / 2 - 6, c - kThumbLength / 2, r.right / 2 + 6, c + kThumbLength / 2 + 1};
        return RECT {c - kThumbLength / 2, r.bottom / 2 - 6, c + kThumbLength / 2 + 1, r.bottom / 2 + 6};
    }
    RECT ChannelRect() const
    {
        const RECT r = Client();
        if (Vertical())
            return RECT {r.right / 2 - 2, First(), r.right / 2 + 2, Last() + 1};
        return RECT {First(), r.bottom / 2 - 2, Last() + 1, r.bottom / 2 + 2};
    }

    void Report(UINT code, int pos = 0) const
    {
        // The position travels in a 16-bit half of wParam, so 70000 arrives as 4464; a parent with
        // a larger range reads TBM_GETPOS instead. The send is synchronous, and the parent may
        // destroy the control before it returns.
        if (HWND target = NotifyTarget())
            SendMessage(target, Vertical() ? WM_VSCROLL : WM_HSCROLL,
                MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(Hwnd()));
    }

    bool Move(long long to)
    {
        // Callers add steps in 64 bits, so a large line or page size cannot wrap before the clamp.
        // The result tells whether the value changed, which lets a drag stay silent while the
        // mouse moves within one value.
        const int next = static_cast<int>(std::clamp<long long>(to, min_, max_));
        if (next == pos_)
            return false;
        pos_ = next;
        Redraw();
        return true;
    }

    // A user's step: the move, then its code; key steps end with TB_ENDTRACK at once.
    void Step(UINT code)
    {
        switch (code) {
        case TB_LINEUP:
            Move(static_cast<long long>(pos_) - line_);
            break;
        case TB_LINEDOWN:
            Move(static_cast<long long>(pos_) + line_);
            break;
        case TB_PAGEUP:
            Move(static_cast<long long>(pos_) - page_);
            break;
        case TB_PAGEDOWN:
            Move(static_cast<long long>(pos_) + page_);
            break;
        case TB_TOP:
            Move(min_);
            break;
        case TB_BOTTOM:
            Move(max_);
            break;
        default:
            return;
        }
        // The code is sent even when the move changed nothing, for example a page down at the
        // maximum. Moving first means that a parent asking for TBM_GETPOS in its handler gets the
        // new value.
        Report(code);
    }

    void SetRange(int low, int high, bool redraw)
    {
        // A maximum below the minimum is raised to it, so low 10 and high 5 give the range 10 to
        // 10. The position and selection are clamped only after both limits are set, because
        // std::clamp needs them in order.
        min_ = low;
        max_ = std::max(low, high);
        pos_ = std::clamp(pos_, min_, max_);
        selStart_ = std::clamp(selStart_, min_, max_);
        selEnd_ = std::clamp(selEnd_, min_, max_);
        if (redraw)
            Redraw();
    }

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        case WM_GETDLGCODE:
            // Inside a dialog this keeps the arrow keys coming here; otherwise the dialog manager
            // would use them to move the focus.
            return DLGC_WANTARROWS;
        case TBM_GETPOS:
            return pos_;
        case TBM_SETPOS:
            pos_ = std::clamp(static_cast<int>(lParam), min_, max_);
            if (wParam)
                Redraw();
            return 0;
        case TBM_GETRANGEMIN:
            return min_;
        case TBM_GETRANGEMAX:
            return max_;
        case TBM_SETRANGE:
            // Both limits are packed into one lParam as signed 16-bit halves; the casts to short
            // turn 0xFFF6 back into -10. Wider limits need TBM_SETRANGEMIN and TBM_SETRANGEMAX,
            // which take the whole lParam.
            SetRange(static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam))),
                static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lParam))), wParam != 0);
            return 0;
        case TBM_SETRANGEMIN:
            SetRange(static_cast<int>(lParam), max_, wParam != 0);
            return 0;
        case TBM_SETRANGEMAX:
            SetRange(min_, static_cast<int>(lParam), wParam != 0);
            return 0;
        case TBM_SETSEL:
            selStart_
                = std::clamp(static_cast<int>(static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam)))), min_, max_);
            selEnd_
                = std::clamp(static_cast<int>(static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lParam)))), min_, max_);
            if (wParam)
                Redraw();
            return 0;
        case TBM_SETSELSTART:
            selStart_ = std::clamp(static_cast<int>(lParam), min_, max_);
            return 0;
        case TBM_SETSELEND:
            selEnd_ = std::clamp(static_cast<int>(lParam), min_, max_);
            return 0;
        case TBM_GETSELSTART:
            return selStart_;
        case TBM_GETSELEND:
            return selEnd_;
        case TBM_CLEARSEL:
            // Equal ends mean no selection, as Paint draws one only when the end lies above the
            // start.
            selStart_ = selEnd_ = min_;
            if (wParam)
                Redraw();
            return 0;
        case TBM_SETTICFREQ:
            // At least 1, because the tick loop in Paint advances by this amount and would never
            // end with zero.
            freq_ = std::max(1, static_cast<int>(wParam));
            Redraw();
            return 0;
        case TBM_SETPAGESIZE: {
            const LRESULT old = page_;
            page_ = static_cast<int>(lParam);
            return old;
        }
        case TBM_GETPAGESIZE:
            return page_;
        case TBM_SETLINESIZE: {
            const LRESULT old = line_;
            line_ = static_cast<int>(lParam);
            return old;
        }
        case TBM_GETLINESIZE:
            return line_;
        case TBM_GETTHUMBRECT:
            if (lParam)
                *reinterpret_cast<RECT*>(lParam) = ThumbRect();
            return 0;
        case TBM_GETCHANNELRECT:
            if (lParam)
                *reinterpret_cast<RECT*>(lParam) = ChannelRect();
            return 0;
        case WM_KEYDOWN: {
            // Left and up lower the value, as the keyboard does on a trackbar.
            UINT code;
            switch (wParam) {
            case VK_LEFT:
            case VK_UP:
                code = TB_LINEUP;
                break;
            case VK_RIGHT:
            case VK_DOWN:
                code = TB_LINEDOWN;
                break;
            case VK_PRIOR:
                code = TB_PAGEUP;
                break;
            case VK_NEXT:
                code = TB_PAGEDOWN;
                break;
            case VK_HOME:
                code = TB_TOP;
                break;
            case VK_END:
                code = TB_BOTTOM;
                break;
            default:
                return 0;
            }
            // Step sends its own code to the parent, whose handler may destroy this window, so the
            // closing TB_ENDTRACK goes out only if the control still lives.
            Step(code);
            if (!Dead())
                Report(TB_ENDTRACK);
            return 0;
        }
        case WM_LBUTTONDOWN: {
            SetFocus(Hwnd());
            if (Dead())
                return 0;
            const POINT p {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            SetCapture(Hwnd());
            const RECT thumb = ThumbRect();
            if (PtInRect(&thumb, p)) {
                dragging_ = true;
                // The distance from the press to the thumb's centre is kept so that the thumb does
                // not jump under the mouse. With the centre at 99 and a press at 102 it is 3, and
                // a later mouse position of 112 is read as 109.
                grab_ = (Vertical() ? p.y : p.x) - CentreOf(pos_);
                return 0;
            }
            paging_ = true;
            pageTowards_ = Vertical() ? p.y : p.x;
            // The first page comes at once; the timer then waits 200 ms before it repeats, so a
            // short click moves one page.
            Page();
            SetTimer(Hwnd(), kPageTimer, 200, nullptr);
            return 0;
        }
        case WM_TIMER:
            if (wParam != kPageTimer)
                return Control::Handle(msg, wParam, lParam);
            // Setting a timer with the same id replaces it, which shortens the first wait of 200
            // ms to 100 ms for the repeats.
            SetTimer(Hwnd(), kPageTimer, 100, nullptr);
            if (paging_)
                Page();
            return 0;
        case WM_MOUSEMOVE:
            if (dragging_) {
                const int at = (Vertical() ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam)) - grab_;
                if (Move(PosAt(at)))
                    Report(TB_THUMBTRACK, pos_);
            }
            return 0;
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED:
            // Capture passing to this same window is no loss, so the drag or paging goes on.
            if (msg == WM_CAPTURECHANGED && reinterpret_cast<HWND>(lParam) == Hwnd())
                return 0;
            if (dragging_ || paging_) {
                const bool dragged = dragging_;
                // The flags are cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back
                // into this handler. That nested call then finds nothing to end, and the parent
                // gets the final codes once.
                dragging_ = paging_ = false;
                KillTimer(Hwnd(), kPageTimer);
                if (msg == WM_LBUTTONUP && GetCapture() == Hwnd())
                    ReleaseCapture();
                if (dragged)
                    Report(TB_THUMBPOSITION, pos_);
                if (!Dead())
                    Report(TB_ENDTRACK);
            }
            return 0;
        case WM_NCDESTROY:
            KillTimer(Hwnd(), kPageTimer);
            return Control::Handle(msg, wParam, lParam);
        default:
            return Control::Handle(msg, wParam, lParam);
        }
    }

    // One page towards where the channel was pressed, until the thumb gets there.
    void Page()
    {
        // A press within five pixels of the thumb's centre counts as on the thumb and does
        // nothing. For a press at 150 in the 200 pixel example, pages of 20 from 0 put the centre
        // at 44, 81, 117 and 154, and the last is close enough.
        const int c = CentreOf(pos_);
        if (pageTowards_ < c - kThumbLength / 2)
            Step(TB_PAGEUP);
        else if (pageTowards_ > c + kThumbLength / 2)
            Step(TB_PAGEDOWN);
    }

    void Paint(HDC dc) override
    {
        const RECT r = Client();
        FillRect(dc, &r, CtlColor(dc, WM_CTLCOLORSTATIC));
        RECT channel = ChannelRect();
        FillRect(dc, &channel, GetSysColorBrush(COLOR_WINDOW));
        DrawEdge(dc, &channel, EDGE_SUNKEN, BF_RECT);
        if ((Style() & TBS_ENABLESELRANGE) && selEnd_ > selStart_) {
            RECT sel = channel;
            // Shrinks the band across the channel only, so the sunken edge stays visible along its
            // sides; its length is then set from the two selection ends.
            InflateRect(&sel, Vertical() ? -1 : 0, Vertical() ? 0 : -1);
            if (Vertical()) {
                sel.top = CentreOf(selStart_);
                sel.bottom = CentreOf(selEnd_) + 1;
            } else {
                sel.left = CentreOf(selStart_);
                sel.right = CentreOf(selEnd_) + 1;
            }
            FillRect(dc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
        }
        if ((Style() & TBS_AUTOTICKS) && !(Style() & TBS_NOTICKS)) {
            HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
            // The counter is 64 bits wide so that adding the step near the largest int cannot
            // overflow and keep the loop running.
            for (long long v = min_; v <= max_; v += freq_) {
                const int c = CentreOf(static_cast<int>(v));
                if (Vertical()) {
                    MoveToEx(dc, r.right - 4, c, nullptr);
                    LineTo(dc, r.right - 1, c);
                } else {
                    MoveToEx(dc, c, r.bottom - 4, nullptr);
                    LineTo(dc, c, r.bottom - 1);
                }
            }
            SelectObject(dc, old);
        }
        if (!(Style() & TBS_NOTHUMB)) {
            RECT thumb = ThumbRect();
            FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNFACE));
            DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT);
        }
        if (GetFocus() == Hwnd()) {
            RECT focus = r;
            DrawFocusRect(dc, &focus);
        }
    }

private:
    int min_ = 0;
    int max_ = 100;
    int pos_ = 0;
    int line_ = 1;
    int page_ = 20;
    int freq_ = 1;
    int selStart_ = 0;
    int selEnd_ = 0;
    bool dragging_ = false;
    bool paging_ = false;
    int grab_ = 0;
    int pageTowards_ = 0;
};

}  // namespace

void RegisterTrackbar()
{
    // A size change has to repaint the whole window, since the channel, thumb and ticks are all
    // placed from the client size; the two redraw styles see to that.
    RegisterControlClass(TRACKBAR_CLASS, &Control::Proc<Trackbar>, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, IDC_ARROW);
}

}  // namespace ui::controls
