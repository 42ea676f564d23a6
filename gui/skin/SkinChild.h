// What a skinned child window and its skinned dialog say to each other: the private messages,
// the "no colour" values, and the base every skinned child derives from, which answers the
// test outline query and asks its dialog for the background under it.
#pragma once

#include "platform/ui/mfc/afxwin.h"

// Private messages between skinned controls and their dialog.
constexpr UINT WM_VS_ISSKINNED = WM_USER + 9;
constexpr UINT WM_VS_DRAWPARENTBKG = WM_USER + 10;  // wParam HDC, lParam RECT* in the dialog's client
constexpr UINT WM_VS_CONTROLNOTIFY = WM_USER + 11;  // wParam control id, lParam value
constexpr UINT WM_VS_RELEASESKIN = 0x15D7;
constexpr UINT WM_VS_TESTOUTLINE = 0x05DC;

constexpr COLORREF kNoColor = 0xFFFFFFFF;
constexpr COLORREF kNoMaskColor = 0xFF000000;

// What every skinned child answers to its dialog.
template <class Base>
class CVSSkinned : public Base {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_VS_TESTOUTLINE)
            return 1;
        return Base::WindowProc(message, wParam, lParam);
    }
    void Redraw()
    {
        if (this->m_hWnd)
            ::InvalidateRect(this->m_hWnd, nullptr, TRUE);
    }
    // Asks the skinned parent to paint what lies under this control; false when no parent
    // answers.
    bool DrawParentBackground(HDC dc)
    {
        HWND parent = ::GetParent(this->m_hWnd);
        if (!parent)
            return false;
        RECT r;
        ::GetWindowRect(this->m_hWnd, &r);
        POINT a {r.left, r.top}, b {r.right, r.bottom};
        ::ScreenToClient(parent, &a);
        ::ScreenToClient(parent, &b);
        RECT inParent {a.x, a.y, b.x, b.y};
        return ::SendMessage(
                   parent, WM_VS_DRAWPARENTBKG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(&inParent))
            != 0;
    }
};

// The dialog frame's caption close button: owner-drawn from an image list (normal, pressed,
// over, disabled, as far as the list has them) over the dialog's background.
class CVSCaptionButton : public CVSSkinned<CButton> {
public:
    // With `relayout` the button is sized to one image.
    void SetImage(CImageList* images, int first, bool relayout);
    CImageList* Images() const { return images_; }
    void DrawItem(LPDRAWITEMSTRUCT item) override;

private:
    CImageList* images_ = nullptr;
    int first_ = 0;
};
