/*
 * Draws and runs a scroll bar that reports to an owner window, or to its parent when no owner is
 * set. RecalcLayout turns range, page and position into five rectangles that hit testing, dragging
 * and drawing share; PositionFromPoint goes the other way, from a pixel to a position. User
 * actions only notify: info_.nPos changes when the owner answers through SetScrollInfo, SBM_SETPOS
 * or a range message. While dragging_ is set the mouse owns the thumb and RecalcLayout does
 * nothing, so the flag must be cleared before a new position can show.
 */
#include "gui/controls/VSScrollBar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "gui/controls/VSDraw.h"

namespace {

constexpr UINT_PTR kRepeatTimer = 1;
constexpr UINT_PTR kDelayTimer = 2;
constexpr UINT kDelayMs = 250;
constexpr UINT kRepeatMs = 50;
constexpr UINT kXButtonDown = 0x020B;  // WM_XBUTTONDOWN

// The kit's plain window class: no background, double clicks reported.
const char* KitWindowClass()
{
    // The static initialiser registers the class once, on first use; later calls just return the
    // name.
    static const char* name = [] {
        WNDCLASSEX wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = ::DefWindowProc;
        wc.lpszClassName = "KorvelKitWindow";
        ::RegisterClassEx(&wc);
        return "KorvelKitWindow";
    }();
    return name;
}

// Rectangle index of a part: rects_ runs up arrow, page-up area, thumb, page-down area, down.
std::size_t RectIndex(int part)
{
    // pressed_ and states_ are indexed by part, rects_ by place along the bar, so a part must pass
    // through here before it reaches rects_. Part 1, for example, is the down arrow and has
    // rectangle 4.
    static const std::size_t index[] = {0, 4, 1, 3, 2};
    return index[part];
}

// Parts in hit-test order.
constexpr int kHitOrder[]
    = {CVSScrollBar::kUp, CVSScrollBar::kPageUp, CVSScrollBar::kThumb, CVSScrollBar::kPageDown, CVSScrollBar::kDown};

// Right and bottom are exclusive, so neighbours share no pixel: with an arrow from 0 to 17, point
// 17 already belongs to the page area.
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Exchanges the two axes. Applying it twice gives the rectangle back, which lets RecalcLayout work
// in vertical terms for both directions.
RECT Swap(const RECT& r) { return RECT {r.top, r.left, r.bottom, r.right}; }

// A 32-bit top-down DIB section in a memory DC, its pixels reachable.
class Canvas {
public:
    Canvas(HDC like, int w, int h) : w_(w), h_(h)
    {
        dc_ = ::CreateCompatibleDC(like);
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        // A negative height puts the top row first in memory. At 32 bits a row has no padding, so
        // pixel (x, y) is bits[y * w + x].
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bitmap_ = ::CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<DWORD*>(bits);
        old_ = ::SelectObject(dc_, bitmap_);
    }
    // The bitmap must leave the DC before it is deleted, as GDI does not delete a selected object.
    ~Canvas()
    {
        ::SelectObject(dc_, old_);
        ::DeleteObject(bitmap_);
        ::DeleteDC(dc_);
    }
    // The object owns its DC and bitmap; a copy would free them twice.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    HDC dc() const { return dc_; }
    DWORD* bits() const { return bits_; }
    int width() const { return w_; }
    int height() const { return h_; }

private:
    int w_, h_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
    DWORD* bits_ = nullptr;
};

// The image as drawn along the bar: a vertical bar's own; a horizontal bar's turned a quarter
// turn counter-clockwise, so that the image's top becomes the left end.
std::unique_ptr<Canvas> AlongImage(HDC like, CImageList* list, int index, bool vertical)
{
    int w = 0, h = 0;
    ImageList_GetIconSize(list->m_hImageList, &w, &h);
    if (w <= 0 || h <= 0)
        return nullptr;
    auto image = std::make_unique<Canvas>(like, w, h);
    ImageList_Draw(list->m_hImageList, index, image->dc(), 0, 0, ILD_NORMAL);
    if (vertical)
        return image;
    auto turned = std::make_unique<Canvas>(like, h, w);
    // Pixel (x, y) goes to column y of row w - 1 - x. In a 3 x 5 image, (0, 0) lands at row 2,
    // column 0, index 10, and (2, 4) at row 0, column 4, index 4.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            turned->bits()[static_cast<std::size_t>(w - 1 - x) * h + y]
                = image->bits()[static_cast<std::size_t>(y) * w + x];
    return turned;
}

}  // namespace

// The menu is attached to no window, so no window frees it along with itself.
CVSScrollBar::~CVSScrollBar() { menu_.DestroyMenu(); }

BOOL CVSScrollBar::Create(DWORD style, DWORD exStyle, const RECT& rect, CWnd* parent, UINT id)
{
    char parentClass[64] = {};
    if (parent && parent->m_hWnd)
        ::GetClassName(parent->m_hWnd, parentClass, sizeof parentClass);
    // ComboLBox is the system's class for a combo box's drop-down list. The answer changes how
    // WM_MOUSELEAVE is treated.
    dropDownParent_ = ::strcasecmp(parentClass, "ComboLBox") == 0;
    // Set before the window exists, because messages that arrive during creation may already need
    // the direction.
    vertical_ = (style & SBS_VERT) != 0;
    const BOOL created = CWnd::CreateEx(exStyle | WS_EX_TOOLWINDOW, KitWindowClass(), "VSScrollBar", style, rect.left,
        rect.top, rect.right - rect.left, rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
    if (!created)
        return FALSE;
    ::SetWindowLongPtr(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(exStyle | WS_EX_TOOLWINDOW));
    barInfo_.cbSize = 60;
    // A page of 0 counts as nothing to scroll in RecalcLayout; with 1, a range such as 0 to 9 set
    // on its own is scrollable.
    info_.nPage = 1;
    RecalcLayout();
    // The context menu comes from user32's own resources. If the module or the menu is not found,
    // menu_ stays empty and OnContextMenu does nothing.
    if (HMODULE user = ::GetModuleHandle("user32"))
        if (HMENU menu = ::LoadMenu(user, MAKEINTRESOURCE(vertical_ ? 80 : 64)))
            menu_.Attach(menu);
    return TRUE;
}

int CVSScrollBar::SetScrollInfo(const SCROLLINFO* info, BOOL redraw)
{
    // A missing structure or a wrong size changes nothing and still answers the current position.
    if (!info || info->cbSize != sizeof(SCROLLINFO))
        return info_.nPos;
    if (info->fMask & SIF_PAGE)
        info_.nPage = info->nPage;
    if (info->fMask & SIF_POS)
        info_.nPos = info->nPos;
    if (info->fMask & SIF_RANGE) {
        info_.nMin = info->nMin;
        info_.nMax = info->nMax;
    }
    // Taken from every call, not only from those that set a range: a call without the flag
    // switches back to hiding the bar.
    disableNoScroll_ = (info->fMask & SIF_DISABLENOSCROLL) != 0;
    // All fields are stored before this, so the layout never sees a new range with an old page.
    // The track position below relies on the fresh arrow rectangles.
    RecalcLayout();
    if ((info->fMask & SIF_TRACKPOS) && !dragging_) {
        RECT client;
        ::GetClientRect(m_hWnd, &client);
        const int length = vertical_ ? client.bottom : client.right;
        const RECT up = rects_[0], down = rects_[4];
        const int upLength = vertical_ ? up.bottom - up.top : up.right - up.left;
        const int downLength = vertical_ ? down.bottom - down.top : down.right - down.left;
        const int free = length - upLength - downLength;
        const int range = info_.nMax - info_.nMin;
        if (range > 0)
            SetThumbStart(
                upLength + static_cast<int>(static_cast<double>(free) * (info->nTrackPos - info_.nMin) / range));
        SetTrackPos(info->nTrackPos);
    }
    if (redraw)
        Draw();
    return info_.nPos;
}

BOOL CVSScrollBar::GetScrollInfo(SCROLLINFO* info) const
{
    if (!info || info->cbSize != sizeof(SCROLLINFO))
        return FALSE;
    if (info->fMask & SIF_PAGE)
        info->nPage = info_.nPage;
    if (info->fMask & SIF_POS)
        info->nPos = info_.nPos;
    if (info->fMask & SIF_RANGE) {
        info->nMin = info_.nMin;
        info->nMax = info_.nMax;
    }
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = info_.nTrackPos;
    // Added to the caller's mask, so a structure passed back to SetScrollInfo keeps the setting.
    if (disableNoScroll_)
        info->fMask |= SIF_DISABLENOSCROLL;
    return TRUE;
}

// Only asks the owner to scroll, and only when there is room above; the owner sets the new
// position. The five methods after it work alike, those towards the end testing against MaxTop().
void CVSScrollBar::LineUp()
{
    if (info_.nPos > info_.nMin)
        Notify(SB_LINEUP, 0);
}

void CVSScrollBar::LineDown()
{
    if (info_.nPos < MaxTop())
        Notify(SB_LINEDOWN, 0);
}

void CVSScrollBar::PageUp()
{
    if (info_.nPos > info_.nMin)
        Notify(SB_PAGEUP, 0);
}

void CVSScrollBar::PageDown()
{
    if (info_.nPos < MaxTop())
        Notify(SB_PAGEDOWN, 0);
}

void CVSScrollBar::ScrollTop()
{
    if (info_.nPos > info_.nMin)
        Notify(SB_TOP, 0);
}

void CVSScrollBar::ScrollBottom()
{
    if (info_.nPos < MaxTop())
        Notify(SB_BOTTOM, 0);
}

void CVSScrollBar::ScrollTo(int pos)
{
    // A position equal to the current one or outside the range is dropped without a message.
    if (pos != info_.nPos && pos >= info_.nMin && pos <= info_.nMax)
        Notify(SB_THUMBPOSITION, pos);
}

void CVSScrollBar::SetTrackPos(int pos)
{
    // Small mouse moves that map to the same position send nothing. The value is stored before the
    // notification, so an owner that asks for the track position in its handler gets the new one.
    if (pos != info_.nTrackPos && pos >= info_.nMin && pos <= info_.nMax) {
        info_.nTrackPos = pos;
        Notify(SB_THUMBTRACK, pos);
    }
}

void CVSScrollBar::Notify(UINT code, int pos)
{
    HWND target = owner_ ? owner_ : ::GetParent(m_hWnd);
    if (!target)
        return;
    // A horizontal thumb move is put into the target's own SB_HORZ position and sends no
    // WM_HSCROLL from here; the other codes and the vertical bar go by message.
    if (!vertical_ && (code == SB_THUMBPOSITION || code == SB_THUMBTRACK)) {
        ::EnableScrollBar(target, SB_HORZ, ESB_ENABLE_BOTH);
        ::SetScrollPos(target, SB_HORZ, pos, TRUE);
        return;
    }
    ::SendMessage(target, vertical_ ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos), 0);
}

int CVSScrollBar::ThumbLength() const
{
    const RECT& t = rects_[2];
    return vertical_ ? t.bottom - t.top : t.right - t.left;
}

RECT CVSScrollBar::PartRect(Part part) const { return rects_[RectIndex(part)]; }

void CVSScrollBar::RecalcLayout()
{
    // During a drag the rectangles follow the mouse, and a position set by the owner must not pull
    // the thumb away.
    if (dragging_ || !m_hWnd)
        return;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    if (!vertical_)
        client = Swap(client);
    const int length = client.bottom - client.top;
    // Arrows that do not both fit are halved: at length 30 and size 17, 34 is too much, so each
    // gets 8 and 14 pixels stay free.
    int arrow = ::GetSystemMetrics(SM_CXVSCROLL);
    if (2 * arrow > length)
        arrow /= 2;
    const int range = info_.nMax - info_.nMin + 1;
    const int free = length - 2 * arrow;
    HWND parent = ::GetParent(m_hWnd);
    int thumb = 0;
    // The page covers the whole range, so there is nothing to scroll. The bar is then disabled if
    // disableNoScroll_ is set, otherwise hidden, and the thumb keeps length 0.
    if (info_.nPage == 0 || static_cast<int>(info_.nPage) >= range) {
        if (disableNoScroll_)
            ShowWindow(SW_SHOWNA);
        // Told only when something changes: a bar already disabled stays as it is.
        if (IsWindowVisible() && (!disableNoScroll_ || IsWindowEnabled())) {
            // Posted, not sent, so the parent reacts after this layout is finished.
            if (parent)
                ::PostMessage(parent, WM_VS_SCROLLSHOWING, 0, 0);
            if (disableNoScroll_)
                EnableWindow(FALSE);
            else
                ShowWindow(SW_HIDE);
        }
    } else {
        if (buddy_ && ::IsWindowEnabled(buddy_) && !IsWindowEnabled())
            EnableWindow(TRUE);
        // The thumb takes the page's share of the free length. With length 200, arrows of 17,
        // range 0 to 99 and page 10, 166 pixels are free and the thumb gets 16.6, rounded to 17.
        // It is at least 8 pixels, but vanishes when it would leave no room to move.
        thumb = static_cast<int>(static_cast<double>(info_.nPage) * free / range + 0.5);
        thumb = std::max(thumb, 8);
        if (free <= thumb)
            thumb = 0;
        if (!IsWindowVisible()) {
            if (parent)
                ::PostMessage(parent, WM_VS_SCROLLSHOWING, 0, 0);
            if (!disableNoScroll_)
                ShowWindow(SW_SHOWNA);
        }
    }
    // The number of steps the thumb can make; 99 - 0 - 10 + 1 = 90 in the same example. Position
    // 45 gives 45 * 149 / 90 + 0.5 = 75, so the thumb runs from 92 to 109. From the last step on
    // it rests against the lower arrow, and the test also avoids dividing by a zero span.
    const int span = info_.nMax - info_.nMin - static_cast<int>(info_.nPage) + 1;
    int offset;
    if (info_.nPos - info_.nMin < span)
        offset = static_cast<int>(static_cast<double>(info_.nPos - info_.nMin) * (free - thumb) / span + 0.5);
    else
        offset = free - thumb;
    const int s = client.top, l = client.left, r = client.right;
    rects_[0] = RECT {l, s, r, s + arrow};
    rects_[1] = RECT {l, s + arrow, r, s + arrow + offset};
    rects_[2] = RECT {l, s + arrow + offset, r, s + arrow + offset + thumb};
    rects_[3] = RECT {l, rects_[2].bottom, r, s + length - arrow};
    rects_[4] = RECT {l, s + length - arrow, r, s + length};
    // Everything above was computed as if vertical; a horizontal bar gets its axes back here.
    if (!vertical_)
        for (RECT& rect : rects_)
            rect = Swap(rect);
}

void CVSScrollBar::SetThumbStart(int start)
{
    // Along the bar: the thumb keeps its length; the page areas meet it.
    auto along = [&](RECT& r, int from, int to) {
        if (vertical_) {
            r.top = from;
            r.bottom = to;
        } else {
            r.left = from;
            r.right = to;
        }
    };
    // Read before the rectangles change, since ThumbLength measures the thumb that is about to
    // move. The arrows stay put and bound the page areas.
    const int length = ThumbLength();
    const int upEnd = vertical_ ? rects_[0].bottom : rects_[0].right;
    const int downStart = vertical_ ? rects_[4].top : rects_[4].left;
    along(rects_[2], start, start + length);
    along(rects_[1], upEnd, start);
    along(rects_[3], start + length, downStart);
}

// Inverse of the layout: clamps the wished thumb start to its track, writes it back for the caller
// to place the thumb, and returns the matching position.
int CVSScrollBar::PositionFromPoint(int* coordinate) const
{
    const int lo = vertical_ ? rects_[1].top : rects_[1].left;
    const int thumbStart = vertical_ ? rects_[2].top : rects_[2].left;
    const int thumbEnd = vertical_ ? rects_[2].bottom : rects_[2].right;
    const int pageDownEnd = vertical_ ? rects_[3].bottom : rects_[3].right;
    // The furthest start the thumb can have, independent of where it is now: 92 + (183 - 109) =
    // 166 in the layout example.
    const int hi = thumbStart + (pageDownEnd - thumbEnd);
    *coordinate = std::clamp(*coordinate, lo, std::max(lo, hi));
    // Without a thumb there is nothing to place: the position stays.
    if (hi <= lo || thumbEnd == thumbStart)
        return info_.nPos;
    const double span = static_cast<double>(info_.nMax) - info_.nPage - info_.nMin + 1;
    // A start of 92 gives 90 * 75 / 149 + 0.5 = 45.8, cut to 45, the position that was laid out
    // there.
    return static_cast<int>(span * (*coordinate - lo) / (hi - lo) + info_.nMin + 0.5);
}

int CVSScrollBar::HitPart(POINT client) const
{
    for (int part : kHitOrder)
        if (Inside(rects_[RectIndex(part)], client))
            return part;
    // Outside the bar. A press or release there sets no part's state.
    return -1;
}

void CVSScrollBar::OnButtonDown(POINT p)
{
    // Capture keeps moves and the release coming when the pointer leaves the bar. The former
    // holder is remembered, so that OnButtonUp can give the capture back.
    HWND previous = ::SetCapture(m_hWnd);
    previousCapture_ = previous != m_hWnd ? previous : nullptr;
    const int part = HitPart(p);
    switch (part) {
    case kUp:
        // The flag and the look are set before the owner is told, because its answer may redraw
        // the bar at once.
        pressed_[kUp] = true;
        states_[kUp] = kPressed;
        if (info_.nPos > info_.nMin)
            Notify(SB_LINEUP, 0);
        ::SetTimer(m_hWnd, kDelayTimer, kDelayMs, nullptr);
        break;
    case kPageUp:
        pressed_[kPageUp] = true;
        states_[kPageUp] = kPressed;
        if (info_.nPos > info_.nMin)
            Notify(SB_PAGEUP, 0);
        ::SetTimer(m_hWnd, kDelayTimer, kDelayMs, nullptr);
        break;
    case kThumb:
        pressed_[kThumb] = true;
        dragging_ = true;
        states_[kThumb] = kPressed;
        // Where in the thumb it was gripped, so it does not jump to the pointer: pressing at 100
        // on a thumb that starts at 92 gives 8.
        dragOffset_ = Along(p) - (vertical_ ? rects_[2].top : rects_[2].left);
        break;
    case kPageDown:
        pressed_[kPageDown] = true;
        states_[kPageDown] = kPressed;
        PageDown();
        ::SetTimer(m_hWnd, kDelayTimer, kDelayMs, nullptr);
        break;
    case kDown:
        pressed_[kDown] = true;
        states_[kDown] = kPressed;
        LineDown();
        ::SetTimer(m_hWnd, kDelayTimer, kDelayMs, nullptr);
        break;
    default:
        break;
    }
    Draw();
}

void CVSScrollBar::OnTimer(UINT_PTR id)
{
    // The delay timer fires once, 250 ms after the press, and starts the 50 ms repeat only if an
    // arrow or page area is still held.
    if (id == kDelayTimer) {
        ::KillTimer(m_hWnd, kDelayTimer);
        if (pressed_[kUp] || pressed_[kDown] || pressed_[kPageUp] || pressed_[kPageDown])
            ::SetTimer(m_hWnd, kRepeatTimer, kRepeatMs, nullptr);
        return;
    }
    if (id != kRepeatTimer)
        return;
    // Repeating pauses while the pointer is off the pressed part and goes on when it returns. For
    // a page area it also stops once the thumb has reached the pointer.
    POINT p;
    ::GetCursorPos(&p);
    ::ScreenToClient(m_hWnd, &p);
    if (pressed_[kUp] && Inside(rects_[0], p)) {
        if (info_.nPos > info_.nMin)
            Notify(SB_LINEUP, 0);
    } else if (pressed_[kPageUp] && Inside(rects_[1], p)) {
        PageUp();
    } else if (pressed_[kPageDown] && Inside(rects_[3], p)) {
        PageDown();
    } else if (pressed_[kDown] && Inside(rects_[4], p)) {
        LineDown();
    }
}

void CVSScrollBar::OnMouseMove(POINT p)
{
    const bool anyPressed = std::any_of(pressed_.begin(), pressed_.end(), [](bool b) { return b; });
    if (anyPressed) {
        bool changed = false;
        for (int part = 0; part < 5; ++part)
            if (pressed_[static_cast<std::size_t>(part)]) {
                // A pressed part looks released while the pointer is off it, except the thumb,
                // which stays pressed wherever the drag goes.
                const int state = Inside(rects_[RectIndex(part)], p) || part == kThumb ? kPressed : kNormal;
                changed |= states_[static_cast<std::size_t>(part)] != state;
                states_[static_cast<std::size_t>(part)] = state;
            }
        if (dragging_) {
            int lead = Along(p) - dragOffset_;
            // The call clamps lead, so the thumb stops at the track's ends even when the pointer
            // goes on. With offset 8, a move to 120 puts the thumb at 112 and tracks position 57.
            const int pos = PositionFromPoint(&lead);
            SetThumbStart(lead);
            SetTrackPos(pos);
            Draw();
        } else if (changed) {
            Draw();
        }
        return;
    }
    // A leave request works once; WM_MOUSELEAVE clears the flag so that the next move asks again.
    if (!tracking_) {
        TRACKMOUSEEVENT track {};
        track.cbSize = sizeof track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = m_hWnd;
        tracking_ = ::TrackMouseEvent(&track) != FALSE;
    }
    states_.fill(kNormal);
    if (const int part = HitPart(p); part >= 0)
        states_[static_cast<std::size_t>(part)] = kHot;
    Draw();
}

void CVSScrollBar::OnButtonUp(POINT p)
{
    ::KillTimer(m_hWnd, kRepeatTimer);
    ::KillTimer(m_hWnd, kDelayTimer);
    if (previousCapture_ && ::IsWindow(previousCapture_))
        ::SetCapture(previousCapture_);
    else if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    previousCapture_ = nullptr;
    states_.fill(kNormal);
    if (const int part = HitPart(p); part >= 0)
        states_[static_cast<std::size_t>(part)] = kHot;
    const bool anyPressed = std::any_of(pressed_.begin(), pressed_.end(), [](bool b) { return b; });
    if (dragging_) {
        // Cleared before ScrollTo, so that the position the owner sets in reply reaches the
        // layout.
        dragging_ = false;
        int lead = Along(p) - dragOffset_;
        ScrollTo(PositionFromPoint(&lead));
        if (HWND parent = ::GetParent(m_hWnd))
            ::PostMessage(parent, WM_VS_SCROLLDRAGEND, 0, 0);
    }
    // Sent last, after a final thumb position, and only when a part was really pressed.
    if (anyPressed) {
        HWND target = owner_ ? owner_ : ::GetParent(m_hWnd);
        if (target)
            ::SendMessage(target, vertical_ ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
    }
    pressed_.fill(false);
    Draw();
}

void CVSScrollBar::OnContextMenu(POINT screen)
{
    // Coordinates of -1, -1 mean the menu was asked for by keyboard; no menu is shown then.
    if (!menu_.m_hMenu || (screen.x == -1 && screen.y == -1))
        return;
    HMENU sub = ::GetSubMenu(menu_.m_hMenu, 0);
    if (!sub)
        return;
    // The choice comes back as the return value, not as WM_COMMAND. A cancelled menu gives 0 and
    // leaves through the default case without EndScroll.
    const UINT command = static_cast<UINT>(
        ::TrackPopupMenu(sub, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, screen.x, screen.y, 0, m_hWnd, nullptr));
    switch (command) {
    case 0x1000:
        LineUp();
        break;
    case 0x1001:
        LineDown();
        break;
    case 0x1002:
        PageUp();
        break;
    case 0x1003:
        PageDown();
        break;
    case 0x1004: {
        // Scrolls to the place where the menu was opened, not to where the pointer is now.
        POINT client = screen;
        ::ScreenToClient(m_hWnd, &client);
        int coordinate = Along(client);
        ScrollTo(PositionFromPoint(&coordinate));
        break;
    }
    case 0x1006:
        ScrollTop();
        break;
    case 0x1007:
        ScrollBottom();
        break;
    default:
        return;
    }
    EndScroll();
}

void CVSScrollBar::DrawPart(HDC dc, const RECT& rect, CImageList* list, int state)
{
    if (Empty(rect) || !list || !list->m_hImageList)
        return;
    // A disabled bar uses image 0 whatever the state says.
    const auto image = AlongImage(dc, list, IsWindowEnabled() ? state : 0, vertical_);
    if (!image)
        return;
    SkinStretchMode mode(dc, COLORONCOLOR);
    ::StretchBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, image->dc(), 0, 0,
        image->width(), image->height(), SRCCOPY);
}

void CVSScrollBar::DrawThumb(HDC dc)
{
    CImageList* thumb = images_[3];
    CImageList* grip = images_[4];
    if (!thumb || !grip || !thumb->m_hImageList || !grip->m_hImageList)
        return;
    // Brings the thumb up to date unless the layout is held. During a drag the call returns at
    // once, so the dragged place survives the redraw.
    if (!keepLayout_)
        RecalcLayout();
    const RECT t = rects_[2];
    if (Empty(t))
        return;
    const int index = IsWindowEnabled() ? states_[kThumb] : 0;
    int w = 0, h = 0;
    ImageList_GetIconSize(thumb->m_hImageList, &w, &h);
    if (w <= 0 || h <= 0)
        return;
    const auto turned = AlongImage(dc, thumb, index, vertical_);
    if (!turned)
        return;
    HDC image = turned->dc();
    const int along = vertical_ ? h : w;  // the image's length along the bar
    const int across = vertical_ ? w : h;  // and across it
    const int thumbLength = ThumbLength();
    const int thumbWidth = vertical_ ? t.right - t.left : t.bottom - t.top;
    const int cap = (along - 1) / 2;
    SkinStretchMode mode(dc, COLORONCOLOR);
    // Takes offsets along the bar and stretches across its full width. Empty pieces are skipped,
    // as a short thumb leaves no middle.
    auto copy = [&](int destFrom, int destLength, int srcFrom, int srcLength) {
        if (destLength <= 0 || srcLength <= 0)
            return;
        if (vertical_)
            ::StretchBlt(
                dc, t.left, t.top + destFrom, thumbWidth, destLength, image, 0, srcFrom, across, srcLength, SRCCOPY);
        else
            ::StretchBlt(
                dc, t.left + destFrom, t.top, destLength, thumbWidth, image, srcFrom, 0, srcLength, across, SRCCOPY);
    };
    // The ends keep their size and one line of the image is stretched between them. For a vertical
    // 21-pixel image on a 50-pixel thumb, the pieces fill 0 to 10, 10 to 40 and 40 to 50.
    copy(0, std::min(cap, thumbLength), 0, cap);
    copy(cap, thumbLength - along + 1, cap - 1, 1);
    const int tail = along - cap - 1;
    copy(thumbLength - tail, tail, cap, along - 1 - cap);
    int gw = 0, gh = 0;
    ImageList_GetIconSize(grip->m_hImageList, &gw, &gh);
    // Centred, with an odd pixel going to the left or top: an 8-pixel grip in 17 pixels starts at
    // 5. It is drawn last, over the thumb.
    const int gx = t.left + (t.right - t.left - gw + 1) / 2;
    const int gy = t.top + (t.bottom - t.top - gh + 1) / 2;
    ImageList_Draw(grip->m_hImageList, index, dc, gx, gy, ILD_TRANSPARENT);
}

void CVSScrollBar::Draw()
{
    // Without the arrow, page and thumb images nothing is painted. The grip is tested in
    // DrawThumb.
    if (!m_hWnd || !images_[0] || !images_[1] || !images_[2] || !images_[3])
        return;
    const RECT& thumb = rects_[2];
    if (thumb.left == thumb.right)
        for (int part : {kUp, kDown, kPageUp, kPageDown})
            states_[static_cast<std::size_t>(part)] = kDisabled;
    if (IsWindowEnabled())
        for (int part : {kUp, kDown, kPageUp, kPageDown})
            if (states_[static_cast<std::size_t>(part)] == kDisabled)
                states_[static_cast<std::size_t>(part)] = kNormal;
    // Painting goes through a window DC, so the bar can be redrawn straight from mouse, timer and
    // scroll handlers without waiting for WM_PAINT.
    HDC dc = ::GetDC(m_hWnd);
    DrawPart(dc, rects_[0], images_[0], states_[kUp]);
    DrawPart(dc, rects_[4], images_[1], states_[kDown]);
    DrawPart(dc, rects_[1], images_[2], states_[kPageUp]);
    DrawPart(dc, rects_[3], images_[2], states_[kPageDown]);
    DrawThumb(dc);
    ::ReleaseDC(m_hWnd, dc);
}

LRESULT CVSScrollBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Client coordinates for the mouse button and move messages, screen coordinates for
    // WM_CONTEXTMENU and WM_NCHITTEST.
    const POINT at {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case SBM_SETPOS: {
        const int pos = static_cast<int>(wParam);
        // A position outside the range is refused and answered with 0; otherwise the answer is the
        // previous position.
        if (pos < info_.nMin || pos > info_.nMax)
            return 0;
        const int previous = info_.nPos;
        info_.nPos = pos;
        RecalcLayout();
        if (lParam)
            Draw();
        return previous;
    }
    case SBM_GETPOS:
        return info_.nPos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW:
        info_.nMin = static_cast<int>(wParam);
        info_.nMax = static_cast<int>(lParam);
        // The upper bound is raised to nMin for a reversed range, since std::clamp needs ordered
        // bounds: range 10 to 5 with position 7 gives 10.
        info_.nPos = std::clamp(info_.nPos, info_.nMin, std::max(info_.nMin, info_.nMax));
        RecalcLayout();
        if (message == SBM_SETRANGEREDRAW)
            Draw();
        return info_.nPos;
    case SBM_GETRANGE:
        if (wParam)
            *reinterpret_cast<int*>(wParam) = info_.nMin;
        if (lParam)
            *reinterpret_cast<int*>(lParam) = info_.nMax;
        return 0;
    case SBM_SETSCROLLINFO:
        return SetScrollInfo(reinterpret_cast<const SCROLLINFO*>(lParam), static_cast<BOOL>(wParam));
    case SBM_GETSCROLLINFO:
        return GetScrollInfo(reinterpret_cast<SCROLLINFO*>(lParam));
    case SBM_GETSCROLLBARINFO:
        if (lParam)
            std::memcpy(reinterpret_cast<void*>(lParam), &barInfo_, sizeof barInfo_);
        return 1;
    case SBM_ENABLE_ARROWS:
        return wParam <= 3 ? 1 : 0;
    case WM_PAINT: {
        // Begin and end only mark the window as painted, without which WM_PAINT would keep coming.
        // Draw then paints the whole bar, not just the invalid area.
        PAINTSTRUCT ps;
        ::BeginPaint(m_hWnd, &ps);
        ::EndPaint(m_hWnd, &ps);
        Draw();
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    // The window class reports double clicks, so a quick second press arrives as its own message
    // and must count as a press too.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        OnButtonDown(at);
        return 0;
    // Other buttons do not scroll; they just give the focus to the parent.
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case kXButtonDown:
        if (HWND parent = ::GetParent(m_hWnd))
            ::SetFocus(parent);
        return 0;
    case WM_LBUTTONUP:
        OnButtonUp(at);
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(at);
        return 0;
    case WM_MOUSELEAVE:
        // In a drop-down list an ordinary leave is ignored and the hot look stays; only a message
        // with wParam 1 resets it.
        if (dropDownParent_ && wParam != 1)
            return 0;
        tracking_ = false;
        states_.fill(kNormal);
        Draw();
        return 0;
    case WM_TIMER:
        OnTimer(static_cast<UINT_PTR>(wParam));
        return 0;
    case WM_CONTEXTMENU:
        OnContextMenu(at);
        return 0;
    case WM_NCHITTEST:
        // Lets mouse input over the thumb go to the window beneath, while the rest of the bar
        // still takes it.
        if (thumbTransparent_) {
            POINT client = at;
            ::ScreenToClient(m_hWnd, &client);
            return Inside(rects_[2], client) ? HTTRANSPARENT : HTCLIENT;
        }
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
