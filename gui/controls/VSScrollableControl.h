// The scrollable-control template: a standard control that scrolls (list, tree, edit, rich
// edit, list box, hot-key field) with its border painted by the kit, its native scroll bars
// working but never drawn, and two skinned bars laid exactly over them and fed the control's
// own scroll information whenever it may have changed. Query 0x40C answers the border width.
#pragma once

#include <algorithm>
#include <array>
#include <utility>

#include "gui/controls/VSDraw.h"
#include "gui/controls/VSScrollBar.h"
#include "gui/skin/SkinChild.h"
#include "gui/skin/SkinStore.h"

constexpr UINT WM_VS_GETBORDERWIDTH = WM_USER + 12;  // lParam int*; answers 1

// Native scrolling stays the single source of truth. WindowProc lets the base handle a message,
// then SyncScrollBars copies the control's SCROLLINFO into the bars, and RelayoutScrollBars places
// them from the window rectangle and the current style. A bar's action comes back as WM_VSCROLL or
// WM_HSCROLL to this control, the base scrolls, and the same sync feeds the new position to the
// bar. Both helpers return at once until both bars have windows, so messages during creation pass
// through harmlessly.
template <class Base>
class CVSScrollableControl : public CVSSkinned<Base> {
public:
    CVSScrollableControl()
    {
        // A slot of 0 or 0xFFFFFFFF counts as no colour given, so a skin that puts pure black
        // there gets the system-coloured bevel of NcPaint instead.
        const COLORREF slot = GetSkinSysColor(10);
        borderColor_ = slot == 0 || slot == 0xFFFFFFFF ? kNoMaskColor : slot;
        vertical_.SetThumbTransparent(true);
        horizontal_.SetThumbTransparent(true);
    }

    // The control's own Create (whatever its wrapper takes), then the bars.
    template <class... Args>
    BOOL Create(Args&&... args)
    {
        // The control must exist first, because InitScrollBars reads its style and parent to
        // decide what kind of windows the bars become.
        if (!Base::Create(std::forward<Args>(args)...))
            return FALSE;
        return InitScrollBars();
    }
    virtual BOOL SubclassSkinned(HWND hwnd)
    {
        if (!this->SubclassWindow(hwnd))
            return FALSE;
        // The frame is painted by NcPaint, so the one-pixel system border is dropped before the
        // bars are laid out.
        this->ModifyStyle(WS_BORDER, 0);
        return InitScrollBars();
    }
    virtual BOOL InitScrollBars()
    {
        // Repeated calls are harmless: with no window yet, or with the bars already made, this
        // answers TRUE and does nothing. PrepareScrollBars relies on that.
        if (!this->m_hWnd || vertical_.m_hWnd)
            return TRUE;
        // The bars of a child control are its siblings and lie over it, so without this style the
        // control's own painting would cover them.
        this->ModifyStyle(0, WS_CLIPSIBLINGS);
        const DWORD style = this->GetStyle();
        horizontalWanted_ = (style & WS_HSCROLL) != 0;
        verticalWanted_ = (style & WS_VSCROLL) != 0;
        // A drop-down list is a pop-up of its own: its bars are topmost tool windows it owns.
        const bool dropDown = DropDown();
        const RECT none {0, 0, 0, 0};
        CWnd* host = dropDown ? static_cast<CWnd*>(this) : this->GetParent();
        const DWORD kind = dropDown ? WS_POPUP : WS_CHILD;
        const DWORD exStyle = dropDown ? (WS_EX_TOPMOST | WS_EX_TOOLWINDOW) : 0;
        horizontal_.Create(kind | WS_VISIBLE, exStyle, none, host, 1);
        vertical_.Create(kind | WS_VISIBLE | SBS_VERT, exStyle, none, host, 1);
        // The owner is the window that receives the scroll messages, so the bars drive the control
        // itself and not the parent that hosts them.
        horizontal_.SetOwnerWindow(this->m_hWnd);
        vertical_.SetOwnerWindow(this->m_hWnd);
        horizontal_.SetBuddyWindow(this->m_hWnd);
        vertical_.SetBuddyWindow(this->m_hWnd);
        horizontal_.SetImageLists(images_[0], images_[1], images_[2], images_[3], images_[4]);
        vertical_.SetImageLists(images_[0], images_[1], images_[2], images_[3], images_[4]);
        // The bars are created with an empty rectangle; this gives them their place, and the sync
        // then gives them their ranges and positions.
        RelayoutScrollBars();
        SyncScrollBars();
        return TRUE;
    }
    // The pointers are kept here as well as in the bars and are never deleted by this class, so
    // the lists have to outlive the control's use of them.
    void SetScrollBarImages(CImageList* up, CImageList* down, CImageList* span, CImageList* thumb, CImageList* grip)
    {
        images_ = {up, down, span, thumb, grip};
        horizontal_.SetImageLists(up, down, span, thumb, grip);
        vertical_.SetImageLists(up, down, span, thumb, grip);
    }
    // Only stores the values. The colour shows at the next NcPaint, while the width also needs a
    // relayout and a frame recalculation to move the bars and the client area.
    void SetBorder(COLORREF colour, int width)
    {
        borderColor_ = colour;
        borderWidth_ = width;
    }
    void SetDisableNoScroll(bool on) { disableNoScroll_ = on; }
    // The skin engine's step before the control's keys: the bars for a window it created.
    virtual void PrepareScrollBars()
    {
        ++prepareCount_;
        if (this->m_hWnd)
            InitScrollBars();
    }

    CVSScrollBar& VerticalBar() { return vertical_; }
    CVSScrollBar& HorizontalBar() { return horizontal_; }
    const std::array<CImageList*, 5>& ScrollBarImages() const { return images_; }
    COLORREF BorderColor() const { return borderColor_; }
    int BorderWidth() const { return borderWidth_; }
    int PrepareCount() const { return prepareCount_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_VS_GETBORDERWIDTH:
            if (lParam)
                *reinterpret_cast<int*>(lParam) = borderWidth_;
            return 1;
        case WM_PAINT:
        case WM_ERASEBKGND:
            // Done before the base paints, so a range changed by a call that sent none of the
            // messages handled below still reaches the bars.
            SyncScrollBars();
            break;
        case WM_WINDOWPOSCHANGED:
            // RelayoutScrollBars itself calls SetWindowPos on this control, which sends this
            // message again; the guard stops that recursion.
            if (!relayoutGuard_)
                RelayoutScrollBars();
            break;
        case WM_ENABLE:
            // A child control's bars are not its children, so they do not follow its enabled state
            // by themselves.
            if (vertical_.m_hWnd)
                vertical_.EnableWindow(wParam ? TRUE : FALSE);
            if (horizontal_.m_hWnd)
                horizontal_.EnableWindow(wParam ? TRUE : FALSE);
            break;
        case WM_NCPAINT:
            // The base never sees this message, which is what keeps the native scroll bars and the
            // system edge from being drawn.
            NcPaint();
            return 0;
        default:
            break;
        }
        RECT windowBefore {};
        // On entry the first rectangle holds the proposed window and the base overwrites it with
        // the client area, so it is copied now for NcCalcSize to compare. It comes first in both
        // forms of lParam, whatever wParam says.
        if (message == WM_NCCALCSIZE && lParam)
            windowBefore = *reinterpret_cast<RECT*>(lParam);
        const DWORD before = this->m_hWnd ? this->GetStyle() : 0;
        const LRESULT result = CVSSkinned<Base>::WindowProc(message, wParam, lParam);
        // Handling the message may have destroyed the window, after which neither its style nor
        // its bars may be touched.
        if (!this->m_hWnd || !::IsWindow(this->m_hWnd))
            return result;
        const DWORD after = this->GetStyle();
        bool grew = false;
        // Controls can gain a scroll bar while running, for instance when items are added. The bar
        // becomes wanted when the style appears, or when it is present but was not noted before.
        // The wanted flag is never cleared here; a style that goes away later just gives the bar
        // zero thickness at the next relayout.
        if ((after & WS_VSCROLL) && (!(before & WS_VSCROLL) || !verticalWanted_)) {
            verticalWanted_ = true;
            grew = true;
        }
        if ((after & WS_HSCROLL) && (!(before & WS_HSCROLL) || !horizontalWanted_)) {
            horizontalWanted_ = true;
            grew = true;
        }
        if (grew) {
            RelayoutScrollBars();
            SyncScrollBars();
        }
        switch (message) {
        case WM_CHAR:
        case WM_KEYDOWN:
        case WM_MOUSEWHEEL:
        case WM_VSCROLL:
        case WM_HSCROLL:
            SyncScrollBars();
            break;
        case WM_NCCALCSIZE:
            return NcCalcSize(lParam, windowBefore);
        case WM_PAINT:
            // Not every control's painting brings a WM_NCPAINT along; the frame is cheap to
            // draw again.
            NcPaint();
            break;
        case WM_DESTROY:
            // Bars hosted by the parent would outlive this control, so they are destroyed with it.
            if (horizontal_.m_hWnd)
                horizontal_.DestroyWindow();
            if (vertical_.m_hWnd)
                vertical_.DestroyWindow();
            break;
        default:
            break;
        }
        return result;
    }

    bool DropDown() const { return (this->GetStyle() & WS_CHILD) == 0; }

    void SyncScrollBars()
    {
        // Feeding a bar can show or hide it and relayout can send messages back to this control,
        // so a nested call returns instead of starting a second sync.
        if (!vertical_.m_hWnd || !horizontal_.m_hWnd || syncing_)
            return;
        syncing_ = true;
        bool changed = false;
        // Answers true only when the bar's visibility flipped, which is when the layout has to be
        // redone; a mere change of position sets changed and leads to a redraw.
        auto feed = [&](CVSScrollBar& bar, int which) {
            SCROLLINFO info;
            info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
            ::GetScrollInfo(this->m_hWnd, which, &info);
            info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS | (disableNoScroll_ ? SIF_DISABLENOSCROLL : 0);
            const SCROLLINFO& held = bar.Info();
            if (held.nMin == info.nMin && held.nMax == info.nMax && held.nPage == info.nPage && held.nPos == info.nPos
                && held.nTrackPos == info.nTrackPos && bar.DisableNoScroll() == disableNoScroll_)
                return false;  // nothing moved: the bar stays as drawn
            changed = true;
            const bool visible = bar.IsWindowVisible() != FALSE;
            bar.SetScrollInfo(&info, TRUE);
            return visible != (bar.IsWindowVisible() != FALSE);
        };
        if (horizontalWanted_ && feed(horizontal_, SB_HORZ))
            RelayoutScrollBars();
        // Showing or hiding the vertical bar changes the layout, which can alter the horizontal
        // range, so the horizontal bar is fed a second time.
        if (verticalWanted_ && feed(vertical_, SB_VERT)) {
            RelayoutScrollBars();
            if (horizontalWanted_ && feed(horizontal_, SB_HORZ))
                RelayoutScrollBars();
        }
        if (changed && horizontalWanted_)
            horizontal_.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
        if (changed && verticalWanted_)
            vertical_.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
        syncing_ = false;
    }

    void RelayoutScrollBars()
    {
        if (!vertical_.m_hWnd || !horizontal_.m_hWnd)
            return;
        RECT r;
        this->GetWindowRect(&r);
        // Child bars are placed in the parent's client coordinates, while pop-up bars keep the
        // screen coordinates GetWindowRect gave.
        if (!DropDown()) {
            HWND parent = ::GetParent(this->m_hWnd);
            POINT a {r.left, r.top}, b {r.right, r.bottom};
            ::ScreenToClient(parent, &a);
            ::ScreenToClient(parent, &b);
            r = RECT {a.x, a.y, b.x, b.y};
        }
        ::InflateRect(&r, -borderWidth_, -borderWidth_);
        const DWORD style = this->GetStyle();
        const int side = ::GetSystemMetrics(SM_CXVSCROLL);
        // A bar takes room only if the native style is set and it is wanted. With a 200 by 100
        // control, border 2 and side 17, the inner area is 196 by 96; with both bars the
        // horizontal one is 179 wide and the vertical one 79 high, leaving a 17 by 17 corner for
        // NcPaint. The SM_CXVSCROLL width serves as the thickness of both.
        const int h = (style & WS_HSCROLL) && horizontalWanted_ ? side : 0;
        const int v = (style & WS_VSCROLL) && verticalWanted_ ? side : 0;
        const int width = r.right - r.left, height = r.bottom - r.top;
        horizontal_.MoveWindow(r.left, r.bottom - h, std::max(0, width - v), h, TRUE);
        vertical_.MoveWindow(r.right - v, r.top, v, std::max(0, height - h), TRUE);
        horizontal_.RecalcLayout();
        vertical_.RecalcLayout();
        if (!DropDown()) {
            // Both bars above the control: the vertical right after the horizontal, the control
            // after them, its frame recalculated.
            ::SetWindowPos(vertical_.m_hWnd, horizontal_.m_hWnd, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            relayoutGuard_ = true;
            ::SetWindowPos(this->m_hWnd, vertical_.m_hWnd, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            ::SetWindowPos(this->m_hWnd, nullptr, 0, 0, 0, 0,
                SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOACTIVATE);
            relayoutGuard_ = false;
        }
    }

    LRESULT NcCalcSize(LPARAM lParam, const RECT& window)
    {
        if (!lParam)
            return 0;
        RECT& client = *reinterpret_cast<RECT*>(lParam);
        // A skin border wider than two pixels is given room too, so the client never covers it.
        const int d = borderWidth_ - (client.top - window.top);
        if (d >= -2 && d <= std::max(2, borderWidth_))
            ::InflateRect(&client, -d, -d);
        return 0;
    }

    void NcPaint()
    {
        HDC dc = ::GetWindowDC(this->m_hWnd);
        if (!dc)
            return;
        RECT window;
        this->GetWindowRect(&window);
        RECT r {0, 0, window.right - window.left, window.bottom - window.top};
        // Draws a one-pixel ring. The bottom and right edges are filled last, so the top-right and
        // bottom-left corner pixels take the second colour.
        auto frame = [&](const RECT& f, COLORREF topLeft, COLORREF bottomRight) {
            FillSolidRectDC(dc, RECT {f.left, f.top, f.right, f.top + 1}, topLeft);
            FillSolidRectDC(dc, RECT {f.left, f.top, f.left + 1, f.bottom}, topLeft);
            FillSolidRectDC(dc, RECT {f.left, f.bottom - 1, f.right, f.bottom}, bottomRight);
            FillSolidRectDC(dc, RECT {f.right - 1, f.top, f.right, f.bottom}, bottomRight);
        };
        if (borderColor_ != kNoMaskColor) {
            RECT f = r;
            for (int i = 0; i < borderWidth_; ++i) {
                frame(f, borderColor_, borderColor_);
                ::InflateRect(&f, -1, -1);
            }
        } else {
            // Without a skin colour the frame is a sunken bevel of two rings, two pixels thick
            // whatever borderWidth_ says.
            frame(r, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
            RECT inner = r;
            ::InflateRect(&inner, -1, -1);
            frame(inner, ::GetSysColor(COLOR_3DDKSHADOW), ::GetSysColor(COLOR_3DLIGHT));
        }
        // The corner between the bars, only while both show.
        bool both
            = vertical_.m_hWnd && horizontal_.m_hWnd && vertical_.IsWindowVisible() && horizontal_.IsWindowVisible();
        if (both) {
            RECT hr {}, vr {};
            vertical_.GetWindowRect(&vr);
            horizontal_.GetWindowRect(&hr);
            // A bar can be visible yet have zero thickness after a relayout, so visibility alone
            // does not prove there is a corner to fill.
            both = !::IsRectEmpty(&vr) && !::IsRectEmpty(&hr);
        }
        if (both) {
            const int side = ::GetSystemMetrics(SM_CXVSCROLL);
            const COLORREF slot = GetSkinSysColor(5);
            const COLORREF corner = slot == 0 || slot == 0xFFFFFFFF ? ::GetSysColor(COLOR_BTNFACE) : slot;
            FillSolidRectDC(dc,
                RECT {r.right - borderWidth_ - side, r.bottom - borderWidth_ - side, r.right - borderWidth_,
                    r.bottom - borderWidth_},
                corner);
        }
        ::ReleaseDC(this->m_hWnd, dc);
    }

    bool relayoutGuard_ = false;
    bool disableNoScroll_ = false;
    CVSScrollBar vertical_;
    CVSScrollBar horizontal_;
    // Set from the style when the bars are made and later by WindowProc. A bar that is not wanted
    // is neither fed nor given any size.
    bool verticalWanted_ = false, horizontalWanted_ = false;
    COLORREF borderColor_;
    int borderWidth_ = 2;
    int prepareCount_ = 0;
    bool syncing_ = false;
    std::array<CImageList*, 5> images_ {};
};
