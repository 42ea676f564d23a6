// The scroll bars of windows with WS_HSCROLL or WS_VSCROLL: their range, page and position
// (SetScrollInfo and its companions with SB_HORZ and SB_VERT), drawn in the non-client area.
// A press on one is tracked by a hidden window that takes the mouse: arrows and page areas
// send WM_HSCROLL or WM_VSCROLL to the window and repeat on the layer's clock, the thumb
// sends SB_THUMBTRACK while it is dragged and SB_THUMBPOSITION where it is let go.
#include <algorithm>
#include <memory>

#include "platform/ui/controls/control.h"
#include "platform/ui/controls/scrollmodel.h"
#include "platform/ui/internal.h"

namespace ui::controls {
namespace {

using ui::detail::Find;
using ui::detail::Lock;

// Bar state hangs off the window record as one WindowBars, and setting, painting and mouse
// tracking all reach that object through Bars. SetWindowScrollInfo fills the model, switches the
// style bit and asks for a frame repaint; PaintWindowScrollBars later draws from the same model.
// TrackWindowScrollBar finds the pressed part and hands it to a Tracker, which sends scroll
// messages but doesn't assign the position itself, so the window's own handler has to set it. The
// style bit decides whether a bar has a rectangle, so the model can hold values for a bar that
// isn't shown.
constexpr const char* kTrackerClass = "#ScrollTracker";
constexpr UINT_PTR kRepeatTimer = 1;

// The arrays are indexed directly with SB_HORZ (0) and SB_VERT (1), so no other bar constant may
// reach them. The set flag lets GetWindowScrollInfo answer for a hidden bar, and pressed is what
// the painter shows as held down.
struct WindowBars {
    ScrollModel bar[2];  // SB_HORZ, SB_VERT
    bool set[2] = {false, false};
    ScrollPart pressed[2] = {ScrollPart::None, ScrollPart::None};
};

// Anything other than SB_VERT counts as horizontal, so callers must reject SB_CTL and split
// SB_BOTH first.
DWORD StyleBit(int which) { return which == SB_VERT ? WS_VSCROLL : WS_HSCROLL; }

// The window's bars, made on first use; null for a window that is gone.
std::shared_ptr<WindowBars> Bars(HWND hwnd, bool make)
{
    Lock lock(ui::detail::D().mutex);
    ui::detail::Window* w = Find(hwnd);
    if (!w)
        return nullptr;
    if (!w->scrollBars && make)
        w->scrollBars = std::make_shared<WindowBars>();
    // The caller gets shared ownership, so the bars outlive the lock and even the window while a
    // message handler runs.
    return std::static_pointer_cast<WindowBars>(w->scrollBars);
}

// The bar's rectangle in window coordinates; empty when the window has no such bar.
RECT BarRect(HWND hwnd, int which)
{
    const DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
    if (!(style & StyleBit(which)))
        return RECT {0, 0, 0, 0};
    RECT window, client;
    GetWindowRect(hwnd, &window);
    GetClientRect(hwnd, &client);
    POINT origin {0, 0};
    ClientToScreen(hwnd, &origin);
    // The client rectangle starts at 0,0 and is moved to where it lies inside the window. With the
    // window at 100,50 and the client origin at 104,80 on screen, a 300x200 client becomes 4,30 to
    // 304,230, and the vertical bar starts at x 304, just outside it.
    OffsetRect(&client, origin.x - window.left, origin.y - window.top);
    if (which == SB_VERT)
        return RECT {client.right, client.top, client.right + GetSystemMetrics(SM_CXVSCROLL), client.bottom};
    return RECT {client.left, client.bottom, client.right, client.bottom + GetSystemMetrics(SM_CYHSCROLL)};
}
bool Vertical(int which) { return which == SB_VERT; }
int Length(const RECT& r, int which) { return Vertical(which) ? r.bottom - r.top : r.right - r.left; }
int Thickness(const RECT& r, int which) { return Vertical(which) ? r.right - r.left : r.bottom - r.top; }

// Asks for WM_NCPAINT; nothing to do while one is already due (a run of changes wakes the
// window's thread once).
void RedrawFrame(HWND hwnd)
{
    {
        Lock lock(ui::detail::D().mutex);
        ui::detail::Window* w = Find(hwnd);
        if (!w || w->paintFrame)
            return;
    }
    // The empty rectangle adds none of the client area to the request; RDW_FRAME is what asks for
    // the frame.
    const RECT none {0, 0, 0, 0};
    RedrawWindow(hwnd, &none, nullptr, RDW_INVALIDATE | RDW_FRAME);
}

// Adds or removes the style bit and lets the window work out its client area again.
void ShowBar(HWND hwnd, int which, bool show)
{
    const DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
    const DWORD bit = StyleBit(which);
    // SetWindowScrollInfo comes here on each range or page change, so an unchanged bar must not
    // cost a new frame calculation.
    if (((style & bit) != 0) == show)
        return;
    SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>(show ? style | bit : style & ~bit));
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    RedrawFrame(hwnd);
}

// The hidden window that has the mouse while a bar is pressed. Its client origin is the
// screen's, so the points it gets are screen points.
class Tracker {
public:
    static void Start(HWND target, int which, ScrollPart part, POINT screen)
    {
        // Registration runs once, on the first press, and its result is kept: after a failure
        // later presses start no tracker.
        static const bool registered = [] {
            WNDCLASSEX wc;
            wc.lpfnWndProc = &Proc;
            wc.lpszClassName = kTrackerClass;
            return ui::detail::RegisterSystemClass(wc, 0) != 0;
        }();
        if (!registered)
            return;
        auto* t = new Tracker(target, which, part);
        HWND hwnd
            = CreateWindowEx(WS_EX_TOOLWINDOW, kTrackerClass, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, t);
        if (!hwnd) {
            delete t;
            return;
        }
        t->Begin(screen);
    }

private:
    Tracker(HWND target, int which, ScrollPart part) : target_(target), which_(which), part_(part) { }

    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        auto* t = reinterpret_cast<Tracker*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
        // The pointer passed to CreateWindowEx is stored here; messages that arrive earlier find
        // none and get the default handling.
        if (msg == WM_NCCREATE) {
            t = static_cast<Tracker*>(reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams);
            t->hwnd_ = hwnd;
            SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(t));
        }
        if (!t)
            return DefWindowProc(hwnd, msg, wParam, lParam);
        switch (msg) {
        case WM_MOUSEMOVE:
            t->Move(POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_LBUTTONUP:
            t->End(true);
            return 0;
        case WM_TIMER:
            if (wParam == kRepeatTimer)
                t->Repeat();
            return 0;
        // Losing the mouse to another window cancels the tracking: no final position or
        // SB_ENDSCROLL is sent.
        case WM_CAPTURECHANGED:
            if (reinterpret_cast<HWND>(lParam) != hwnd)
                t->End(false);
            return 0;
        case WM_NCDESTROY:
            // Cleared before the delete, so a later message can't reach the freed object. The
            // window owns its Tracker, and this is where a running one ends.
            SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
            delete t;
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
        }
    }

    // The bar in screen coordinates, and the offset of a screen point along it.
    RECT ScreenBar() const
    {
        // Worked out afresh on each call, so tracking follows a window that is moved or resized by
        // its own scroll handler.
        RECT r = BarRect(target_, which_);
        RECT window;
        GetWindowRect(target_, &window);
        OffsetRect(&r, window.left, window.top);
        return r;
    }
    int Along(POINT screen, const RECT& bar) const
    {
        return Vertical(which_) ? screen.y - bar.top : screen.x - bar.left;
    }
    // The position travels in 16 bits, so 70000 arrives as 4464. Move stores the full value in
    // trackPos before it sends.
    void Send(UINT code, int pos = 0) const
    {
        SendMessage(target_, Vertical(which_) ? WM_VSCROLL : WM_HSCROLL,
            MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)), 0);
    }
    bool Enabled() const { return IsWindowEnabled(target_) != FALSE; }
    void Pressed(ScrollPart part)
    {
        if (auto bars = Bars(target_, false)) {
            bars->pressed[which_] = part;
            RedrawFrame(target_);
        }
    }

    void Begin(POINT screen)
    {
        SetCapture(hwnd_);
        auto bars = Bars(target_, true);
        if (!bars)
            return End(false);
        ScrollModel& m = bars->bar[which_];
        if (part_ == ScrollPart::Thumb) {
            const RECT bar = ScreenBar();
            int start = 0, size = 0;
            m.Thumb(Length(bar, which_), ArrowLength(Length(bar, which_), Thickness(bar, which_)), Enabled(), &start,
                &size);
            // Keeps the distance from the thumb's start to the pointer so the thumb doesn't jump.
            // With the thumb at 40 and a press at 47 this is 7, and a move to 60 then asks for a
            // thumb start of 53.
            grab_ = Along(screen, bar) - start;
            m.dragging = true;
            // Starting from the current position means that a press and release without a move
            // reports that position unchanged.
            m.trackPos = m.pos;
            Pressed(part_);
            return;
        }
        Pressed(part_);
        Act();
        if (IsWindow(hwnd_))
            SetTimer(hwnd_, kRepeatTimer, kScrollFirstDelayMs, nullptr);
    }
    void Act()
    {
        auto bars = Bars(target_, false);
        if (!bars)
            return End(false);
        const int code = bars->bar[which_].Code(part_);
        // A negative code means that the part has no message to send.
        if (code >= 0)
            Send(static_cast<UINT>(code));
    }
    void Repeat()
    {
        // Setting the same timer id again replaces the longer first delay with the repeat
        // interval. It comes before Act because the window's handler can end the tracking.
        SetTimer(hwnd_, kRepeatTimer, kScrollRepeatMs, nullptr);
        auto bars = Bars(target_, false);
        if (!bars)
            return End(false);
        // An arrow or page area repeats only while the pointer stays on it.
        POINT p;
        GetCursorPos(&p);
        const RECT bar = ScreenBar();
        const ScrollPart under = bars->bar[which_].PartAt(
            Along(p, bar), Length(bar, which_), ArrowLength(Length(bar, which_), Thickness(bar, which_)), Enabled());
        const bool inside = Vertical(which_) ? p.x >= bar.left && p.x < bar.right : p.y >= bar.top && p.y < bar.bottom;
        // PartAt looks only along the bar, so inside checks across it. The timer keeps running
        // when this fails, and scrolling resumes if the pointer comes back; a page area stops once
        // the thumb has arrived under the pointer.
        if (inside && under == part_)
            Act();
    }
    void Move(POINT screen)
    {
        auto bars = Bars(target_, false);
        if (!bars)
            return End(false);
        ScrollModel& m = bars->bar[which_];
        if (!m.dragging)
            return;
        const RECT bar = ScreenBar();
        const int pos = m.PosForThumb(Along(screen, bar) - grab_, Length(bar, which_),
            ArrowLength(Length(bar, which_), Thickness(bar, which_)), Enabled());
        // Several pixels can map to one position, and only a changed position is sent.
        if (pos == m.trackPos)
            return;
        m.trackPos = pos;
        RedrawFrame(target_);
        Send(SB_THUMBTRACK, pos);
    }
    void End(bool report)
    {
        if (ended_)
            return;
        // Set before ReleaseCapture, whose WM_CAPTURECHANGED can call End again.
        ended_ = true;
        KillTimer(hwnd_, kRepeatTimer);
        if (GetCapture() == hwnd_)
            ReleaseCapture();
        if (auto bars = Bars(target_, false)) {
            ScrollModel& m = bars->bar[which_];
            const bool dragged = m.dragging;
            // Cleared before the messages go out, so a handler that reads or sets the bar no
            // longer finds a drag in progress.
            m.dragging = false;
            Pressed(ScrollPart::None);
            if (report && dragged)
                Send(SB_THUMBPOSITION, m.trackPos);
            if (report)
                Send(SB_ENDSCROLL);
        }
        // Must stay last, since WM_NCDESTROY deletes this object.
        DestroyWindow(hwnd_);
    }

    HWND hwnd_ = nullptr;
    HWND target_;
    int which_;
    ScrollPart part_;
    int grab_ = 0;
    bool ended_ = false;
};

}  // namespace

void PaintWindowScrollBars(HWND hwnd)
{
    const DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
    if (!(style & (WS_HSCROLL | WS_VSCROLL)) || !(style & WS_VISIBLE))
        return;
    // Made on demand, so a window created with the style but without a SetScrollInfo call still
    // gets a bar, drawn from a default model.
    auto bars = Bars(hwnd, true);
    if (!bars)
        return;
    HDC dc = GetWindowDC(hwnd);
    if (!dc)
        return;
    const bool enabled = IsWindowEnabled(hwnd) != FALSE;
    for (int which : {SB_HORZ, SB_VERT}) {
        const RECT r = BarRect(hwnd, which);
        if (!IsRectEmpty(&r))
            bars->bar[which].Paint(
                dc, r, Vertical(which), bars->pressed[which], enabled, GetSysColorBrush(COLOR_SCROLLBAR));
    }
    // The square where the two bars meet belongs to neither, so it is filled here: columns from
    // the vertical bar, rows from the horizontal one.
    if ((style & WS_HSCROLL) && (style & WS_VSCROLL)) {
        const RECT v = BarRect(hwnd, SB_VERT), h = BarRect(hwnd, SB_HORZ);
        const RECT corner {v.left, h.top, v.right, h.bottom};
        FillRect(dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
    }
    ReleaseDC(hwnd, dc);
}

// True means that the press belonged to a bar and is dealt with, even if the bar is disabled and
// no tracking starts. False leaves the press to the caller.
bool TrackWindowScrollBar(HWND hwnd, LRESULT hit, POINT screen)
{
    const int which = hit == HTVSCROLL ? SB_VERT : hit == HTHSCROLL ? SB_HORZ : -1;
    if (which < 0 || !IsWindowEnabled(hwnd))
        return false;
    auto bars = Bars(hwnd, true);
    if (!bars)
        return false;
    RECT bar = BarRect(hwnd, which);
    RECT window;
    GetWindowRect(hwnd, &window);
    OffsetRect(&bar, window.left, window.top);
    const int at = Vertical(which) ? screen.y - bar.top : screen.x - bar.left;
    const ScrollPart part
        = bars->bar[which].PartAt(at, Length(bar, which), ArrowLength(Length(bar, which), Thickness(bar, which)), true);
    if (part == ScrollPart::None || (bars->bar[which].disabled & ESB_DISABLE_BOTH) == ESB_DISABLE_BOTH)
        return true;
    Tracker::Start(hwnd, which, part, screen);
    return true;
}

int SetWindowScrollInfo(HWND hwnd, int which, const SCROLLINFO& si, BOOL redraw)
{
    auto bars = Bars(hwnd, true);
    if (!bars)
        return 0;
    ScrollModel& m = bars->bar[which];
    const int pos = m.Set(si);
    bars->set[which] = true;
    // A bar shows while there is more than a page to see; SIF_DISABLENOSCROLL keeps it, disabled.
    const bool needed = m.Needed();
    // A change of position alone never shows or hides the bar. When the bar is needed both arrows
    // are enabled again, which also undoes an earlier EnableWindowScrollBar.
    if (si.fMask & (SIF_RANGE | SIF_PAGE)) {
        if (needed) {
            m.disabled = ESB_ENABLE_BOTH;
            ShowBar(hwnd, which, true);
        } else if (si.fMask & SIF_DISABLENOSCROLL) {
            m.disabled = ESB_DISABLE_BOTH;
            ShowBar(hwnd, which, true);
        } else {
            ShowBar(hwnd, which, false);
        }
    }
    if (redraw)
        RedrawFrame(hwnd);
    return pos;
}

BOOL GetWindowScrollInfo(HWND hwnd, int which, SCROLLINFO* si)
{
    auto bars = Bars(hwnd, false);
    const DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
    if (!(style & StyleBit(which)) && !(bars && bars->set[which]))
        return FALSE;
    // The style is there but nothing was ever set, so the default model answers.
    if (!bars && !(bars = Bars(hwnd, true)))
        return FALSE;
    bars->bar[which].Get(si);
    return TRUE;
}

BOOL EnableWindowScrollBar(HWND hwnd, int which, UINT arrows)
{
    auto bars = Bars(hwnd, true);
    if (!bars)
        return FALSE;
    const UINT next = arrows & ESB_DISABLE_BOTH;
    // FALSE also reports that the arrows were already in the requested state.
    if (bars->bar[which].disabled == next)
        return FALSE;
    bars->bar[which].disabled = next;
    RedrawFrame(hwnd);
    return TRUE;
}

}  // namespace ui::controls

BOOL ShowScrollBar(HWND hwnd, int which, BOOL show)
{
    if (!IsWindow(hwnd))
        return FALSE;
    // For SB_CTL the handle is the scroll bar control itself. The comma drops ShowWindow's result,
    // which tells the earlier visibility and not success.
    if (which == SB_CTL)
        return ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE), TRUE;
    if (which != SB_HORZ && which != SB_VERT && which != SB_BOTH)
        return FALSE;
    if (which == SB_HORZ || which == SB_BOTH)
        ui::controls::ShowBar(hwnd, SB_HORZ, show != FALSE);
    if (which == SB_VERT || which == SB_BOTH)
        ui::controls::ShowBar(hwnd, SB_VERT, show != FALSE);
    return TRUE;
}
