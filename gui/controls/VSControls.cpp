#include "gui/controls/VSControls.h"

#include "gui/skin/SkinDraw.h"

IMPLEMENT_DYNAMIC(CVSLabel, CStatic)
IMPLEMENT_DYNAMIC(CVSLinkButton, CVSLabel)
IMPLEMENT_DYNAMIC(CVSEdit, CEdit)
IMPLEMENT_DYNAMIC(CVSHotKeyCtrl, CHotKeyCtrl)
IMPLEMENT_DYNAMIC(CVSRichLabel, CRichEditCtrl)
IMPLEMENT_DYNAMIC(CVSButton, CButton)
IMPLEMENT_DYNAMIC(CVSCheckBox, CButton)
IMPLEMENT_DYNAMIC(CVSRadioButton, CVSCheckBox)
IMPLEMENT_DYNAMIC(CVSListBox, CListBox)
IMPLEMENT_DYNAMIC(CVSCheckListBox, CVSListBox)
IMPLEMENT_DYNAMIC(CVSComboBox, CComboBox)
IMPLEMENT_DYNAMIC(CVSImgCombo, CVSComboBox)
IMPLEMENT_DYNAMIC(CVSCheckComboBox, CVSComboBox)
IMPLEMENT_DYNAMIC(CVSProgressCtrl, CProgressCtrl)
IMPLEMENT_DYNAMIC(CVSSliderCtrl, CSliderCtrl)
IMPLEMENT_DYNAMIC(CVSTabCtrl, CTabCtrl)
IMPLEMENT_DYNAMIC(CVSUpDownCtrl, CSpinButtonCtrl)
IMPLEMENT_DYNAMIC(CVSDateTimePickerCtrl, CDateTimeCtrl)
IMPLEMENT_DYNAMIC(CVSGroupBox, CStatic)

void CVSLabel::SetLabelText(const std::string& text)
{
    label_ = text;
    if (m_hWnd)
        SetWindowText(text.c_str());
    Redraw();
}

LRESULT CVSLabel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(m_hWnd, &ps);
        Paint(dc);
        ::EndPaint(m_hWnd, &ps);
        return 0;
    }
    case WM_PRINTCLIENT:
        Paint(reinterpret_cast<HDC>(wParam));
        return 0;
    default:
        return CVSSkinned<CStatic>::WindowProc(message, wParam, lParam);
    }
}

void CVSLabel::Paint(HDC dc)
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // A transparent label, or one without a background colour, shows the dialog's background.
    if (!transparent_ && back_ != kNoColor) {
        HBRUSH brush = ::CreateSolidBrush(back_);
        ::FillRect(dc, &client, brush);
        ::DeleteObject(brush);
    } else if (!DrawParentBackground(dc)) {
        ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
    }
    const int length = ::GetWindowTextLength(m_hWnd);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    ::GetWindowText(m_hWnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
    const bool enabled = ::IsWindowEnabled(m_hWnd) != FALSE;
    const COLORREF colour = !enabled && disabledText_ != kNoColor ? disabledText_
        : text_ != kNoColor                                       ? text_
                                                                  : ::GetSysColor(COLOR_WINDOWTEXT);
    ::SetTextColor(dc, colour);
    ::SetBkMode(dc, TRANSPARENT);
    ::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &client, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
    if (old)
        ::SelectObject(dc, old);
}

void CVSButton::SetImage(CImageList* images, int first, bool relayout)
{
    images_ = images;
    first_ = first;
    if (relayout && m_hWnd && images) {
        const SIZE size = ImageListGetIconSize(images);
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Redraw();
}

void CVSButton::DrawItem(LPDRAWITEMSTRUCT item)
{
    if (!item)
        return;
    CDC* dc = CDC::FromHandle(item->hDC);
    if (!DrawParentBackground(item->hDC))
        ::FillRect(item->hDC, &item->rcItem, ::GetSysColorBrush(COLOR_BTNFACE));
    if (!images_)
        return;
    // Images in the list: normal, pressed, over, disabled, as far as the list has them.
    int index = first_;
    if (item->itemState & ODS_DISABLED)
        index += 3;
    else if (item->itemState & ODS_SELECTED)
        index += 1;
    if (index >= images_->GetImageCount())
        index = first_;
    DrawImageListIconTransparent(images_, index, dc, item->rcItem);
}

void CVSCheckBox::SetSkinCheck(int state)
{
    check_ = state;
    if (m_hWnd)
        SetCheck(state);
}

void CVSProgressCtrl::SetImages(CImageList* background, HBITMAP bar, HBITMAP barRound)
{
    background_ = background;
    barBitmap_ = bar;
    barRound_ = barRound;
    Redraw();
}

void CVSGroupBox::SetCaptionFont(const LOGFONT& font)
{
    captionFont_.DeleteObject();
    captionFont_.CreateFontIndirect(&font);
    Redraw();
}
