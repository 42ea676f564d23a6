// The skinned scroll bar: a child window drawn from skin images that behaves like a standard
// scroll bar towards the window it serves (its owner). It keeps a SCROLLINFO, answers the SBM_*
// messages, repeats arrow and page presses on the layer's clock, tracks the thumb, offers the
// system's scroll-bar menu and reports every action as WM_VSCROLL or WM_HSCROLL; it never
// scrolls anything itself. Its parent gets WM_USER after a thumb drag and 0x709 whenever the
// bar is about to be shown, hidden or disabled.
#pragma once

#include <array>

#include "platform/ui/mfc/afxmenu.h"
#include "platform/ui/mfc/afxwin.h"

constexpr UINT WM_VS_SCROLLDRAGEND = WM_USER;  // to the parent: a thumb drag ended
constexpr UINT WM_VS_SCROLLSHOWING = WM_USER + 777;  // to the parent: shown, hidden or disabled

// The 60-byte scroll-bar record SBM_GETSCROLLBARINFO copies out.
struct SkinScrollBarInfo {
    DWORD cbSize = 60;
    RECT rcScrollBar {};
    int dxyLineButton = 0;
    int xyThumbTop = 0;
    int xyThumbBottom = 0;
    int reserved = 0;
    DWORD rgstate[6] = {};
};
static_assert(sizeof(SkinScrollBarInfo) == 60, "the record is 60 bytes");
constexpr UINT SBM_GETSCROLLBARINFO = 0x00EB;

class CVSScrollBar : public CWnd {
public:
    // Part states, which are also image indices.
    enum State { kDisabled = 0, kNormal = 1, kPressed = 2, kHot = 3 };
    // Parts in the order of the states and of hit tests.
    enum Part { kUp = 0, kDown = 1, kPageUp = 2, kPageDown = 3, kThumb = 4 };

    CVSScrollBar() = default;
    ~CVSScrollBar() override;

    virtual BOOL Create(DWORD style, DWORD exStyle, const RECT& rect, CWnd* parent, UINT id);
    void SetImageLists(CImageList* up, CImageList* down, CImageList* track, CImageList* thumb, CImageList* grip)
    {
        images_ = {up, down, track, thumb, grip};
    }
    void SetBuddyWindow(HWND hwnd) { buddy_ = hwnd; }
    void SetOwnerWindow(HWND hwnd) { owner_ = hwnd; }
    void SetThumbTransparent(bool on) { thumbTransparent_ = on; }
    void SetKeepLayout(bool on) { keepLayout_ = on; }
    int SetScrollInfo(const SCROLLINFO* info, BOOL redraw);
    BOOL GetScrollInfo(SCROLLINFO* info) const;

    void LineUp();
    void LineDown();
    void PageUp();
    void PageDown();
    void ScrollTop();
    void ScrollBottom();
    void EndScroll() { Notify(SB_ENDSCROLL, 0); }
    void ScrollTo(int pos);
    void SetTrackPos(int pos);
    void RecalcLayout();
    // Clamps the coordinate along the bar to the thumb's travel and answers its position.
    int PositionFromPoint(int* coordinate) const;

    // What tests and the scrollable-control template read.
    bool Vertical() const { return vertical_; }
    const SCROLLINFO& Info() const { return info_; }
    RECT PartRect(Part part) const;
    int PartState(Part part) const { return states_[part]; }
    int ThumbLength() const;
    bool HasMenu() const { return menu_.m_hMenu != nullptr; }
    bool DisableNoScroll() const { return disableNoScroll_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Notify(UINT code, int pos);
    void Draw();
    void DrawPart(HDC dc, const RECT& rect, CImageList* list, int state);
    void DrawThumb(HDC dc);
    int HitPart(POINT client) const;
    int Along(POINT p) const { return vertical_ ? p.y : p.x; }
    int MaxTop() const { return info_.nMax - static_cast<int>(info_.nPage) + 1; }
    void OnButtonDown(POINT p);
    void OnButtonUp(POINT p);
    void OnMouseMove(POINT p);
    void OnTimer(UINT_PTR id);
    void OnContextMenu(POINT screen);
    void SetThumbStart(int start);

    std::array<int, 5> states_ {kNormal, kNormal, kNormal, kNormal, kNormal};
    HWND owner_ = nullptr;
    int dragOffset_ = 0;
    HWND previousCapture_ = nullptr;
    // Up arrow, page-up area, thumb, page-down area, down arrow.
    std::array<RECT, 5> rects_ {};
    SCROLLINFO info_ {};
    SkinScrollBarInfo barInfo_ {};
    CMenu menu_;
    bool vertical_ = false;
    std::array<bool, 5> pressed_ {};  // by Part
    bool tracking_ = false, dragging_ = false, disableNoScroll_ = false, dropDownParent_ = false,
         thumbTransparent_ = false;
    std::array<CImageList*, 5> images_ {};
    HWND buddy_ = nullptr;
    bool keepLayout_ = false;
};
