#include "gui/controls/VSCheckBox.h"

#include <cstring>
#include <memory>

#include "gui/controls/VSDraw.h"
#include "gui/controls/VSShortcuts.h"
#include "gui/skin/SkinStore.h"

IMPLEMENT_DYNAMIC(CVSCheckBox, CButton)
IMPLEMENT_DYNAMIC(CVSRadioButton, CButton)

namespace {

constexpr UINT kRedrawNow = RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW;
constexpr COLORREF kKey = RGB(255, 0, 255);

COLORREF SkinOr(int index, int system)
{
    const COLORREF c = GetSkinSysColor(index);
    return c == kNoColor ? ::GetSysColor(system) : c;
}

// A memory DC with a bitmap compatible with `like`.
struct Memory {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    Memory(HDC like, int w, int h)
    {
        dc = ::CreateCompatibleDC(like);
        bitmap = ::CreateCompatibleBitmap(like, w > 0 ? w : 1, h > 0 ? h : 1);
        old = ::SelectObject(dc, bitmap);
    }
    ~Memory()
    {
        ::SelectObject(dc, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(dc);
    }
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
};

}  // namespace

CVSCheckBase::CVSCheckBase()
    : text_(SkinOr(83, COLOR_BTNTEXT)), back_(SkinOr(84, COLOR_BTNFACE)), disabledText_(SkinOr(81, COLOR_GRAYTEXT)),
      fourth_(GetSkinSysColor(82))
{
    normalCursor_ = hoverCursor_ = ::LoadCursor(nullptr, IDC_ARROW);
}

CVSCheckBase::~CVSCheckBase()
{
    if (ownFont_)
        ::DeleteObject(ownFont_);
}

BOOL CVSCheckBase::SubclassButton(HWND window)
{
    if (!SubclassWindow(window))
        return FALSE;
    Convert();
    return TRUE;
}

void CVSCheckBase::Convert()
{
    if (converted_ || !m_hWnd)
        return;
    converted_ = true;
    style_ = static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_STYLE));
    ::SetWindowLongPtr(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>((style_ & ~BS_TYPEMASK) | BS_OWNERDRAW));
    if (::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE) & WS_EX_TRANSPARENT)
        transparent_ = true;
}

void CVSCheckBase::RedrawNow()
{
    if (m_hWnd)
        ::RedrawWindow(m_hWnd, nullptr, nullptr, kRedrawNow);
}

void CVSCheckBase::Notify(WORD code)
{
    if (HWND parent = ::GetParent(m_hWnd))
        ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(m_hWnd), code), reinterpret_cast<LPARAM>(m_hWnd));
}

void CVSCheckBase::SetImageList(CImageList* images)
{
    images_ = images;
    clipped_ = -1;
    Redraw();
}

void CVSCheckBase::SetCheck(int state)
{
    if (state == check_)
        return;
    check_ = state;
    Redraw();
}

void CVSCheckBase::SetTextColor(COLORREF colour, bool redraw)
{
    const bool changed = text_ != colour;
    text_ = colour;
    if (redraw && changed)
        RedrawNow();
}

void CVSCheckBase::SetBackColor(COLORREF colour, bool redraw)
{
    const bool changed = back_ != colour;
    back_ = colour;
    if (redraw && changed)
        RedrawNow();
}

void CVSCheckBase::SetTransparent(bool on, bool redraw)
{
    const bool changed = transparent_ != on;
    transparent_ = on;
    if (m_hWnd) {
        const LONG_PTR ex = ::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE);
        ::SetWindowLongPtr(
            m_hWnd, GWL_EXSTYLE, on ? (ex | WS_EX_TRANSPARENT) : (ex & ~static_cast<LONG_PTR>(WS_EX_TRANSPARENT)));
    }
    if (redraw && changed)
        RedrawNow();
}

void CVSCheckBase::SetUnderlineOnHover(bool on, bool redraw)
{
    const bool changed = underlineOnHover_ != on;
    underlineOnHover_ = on;
    if (redraw && changed)
        RedrawNow();
}

HFONT CVSCheckBase::ControlFont()
{
    if (ownFont_)
        return ownFont_;
    if (HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr)
        if (auto font = reinterpret_cast<HFONT>(::SendMessage(parent, WM_GETFONT, 0, 0)))
            return font;
    return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

LOGFONT CVSCheckBase::CurrentLogFont()
{
    LOGFONT lf {};
    ::GetObject(ControlFont(), sizeof lf, &lf);
    lf.lfCharSet = CVSVersion::Instance().GetCharSet();
    return lf;
}

void CVSCheckBase::ReplaceFont(const LOGFONT& font, bool redraw)
{
    HFONT made = ::CreateFontIndirect(&font);
    if (!made)
        return;
    if (ownFont_)
        ::DeleteObject(ownFont_);
    ownFont_ = made;
    clipped_ = -1;
    if (redraw)
        RedrawNow();
}

void CVSCheckBase::SetFontFace(const char* face, bool redraw)
{
    if (!face)
        return;
    LOGFONT lf = CurrentLogFont();
    std::strncpy(lf.lfFaceName, face, sizeof lf.lfFaceName - 1);
    lf.lfFaceName[sizeof lf.lfFaceName - 1] = '\0';
    ReplaceFont(lf, redraw);
}

void CVSCheckBase::SetFontSize(int points, bool redraw)
{
    if (points <= 0)
        return;
    LOGFONT lf = CurrentLogFont();
    lf.lfHeight = -::MulDiv(points, 96, 72);
    ReplaceFont(lf, redraw);
}

void CVSCheckBase::SetBold(bool on, bool redraw)
{
    LOGFONT lf = CurrentLogFont();
    lf.lfWeight = on ? FW_BOLD : FW_NORMAL;
    ReplaceFont(lf, redraw);
}

void CVSCheckBase::SetUnderline(bool on, bool redraw)
{
    LOGFONT lf = CurrentLogFont();
    lf.lfUnderline = on ? 1 : 0;
    ReplaceFont(lf, redraw);
}

void CVSCheckBase::SetItalic(bool on, bool redraw)
{
    LOGFONT lf = CurrentLogFont();
    lf.lfItalic = on ? 1 : 0;
    ReplaceFont(lf, redraw);
}

void CVSCheckBase::FontKeyChanged()
{
    const SkinFontSpec& spec = FontSpec();
    LOGFONT lf = CurrentLogFont();
    if (!spec.face.empty()) {
        std::strncpy(lf.lfFaceName, spec.face.c_str(), sizeof lf.lfFaceName - 1);
        lf.lfFaceName[sizeof lf.lfFaceName - 1] = '\0';
    }
    if (spec.pointSize > 0)
        lf.lfHeight = -::MulDiv(spec.pointSize, 96, 72);
    lf.lfWeight = spec.bold ? FW_BOLD : FW_NORMAL;
    lf.lfUnderline = spec.underline ? 1 : 0;
    lf.lfItalic = spec.italic ? 1 : 0;
    ReplaceFont(lf, false);
    Redraw();
}

std::string CVSCheckBase::DrawnCaption() const
{
    const int length = ::GetWindowTextLength(m_hWnd);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    ::GetWindowText(m_hWnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

void CVSCheckBase::DrawControl(HDC dc, const RECT& rc, UINT st)
{
    const bool disabled = (st & ODS_DISABLED) != 0 || !::IsWindowEnabled(m_hWnd);
    const bool pressed = (st & ODS_SELECTED) != 0, focused = (st & ODS_FOCUS) != 0;
    COLORREF back = back_;
    if (IsRadio() && disabled && static_cast<CVSRadioButton*>(this)->disabledBack_ != kNoColor)
        back = static_cast<CVSRadioButton*>(this)->disabledBack_;
    if (!transparent_) {
        FillSolidRectDC(dc, rc, back);
        ::SetBkColor(dc, back);
        ::SetBkMode(dc, OPAQUE);
    } else {
        ::SetBkMode(dc, TRANSPARENT);
    }
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_STYLE));
    const SIZE box = images_ ? ImageListGetIconSize(images_) : SIZE {0, 0};
    const DWORD vertical = style & (BS_TOP | BS_BOTTOM);
    const int by = vertical == BS_TOP ? rc.top
        : vertical == BS_BOTTOM       ? rc.bottom - box.cy
                                      : rc.top + (rc.bottom - rc.top - box.cy) / 2;
    const bool leftText = (style & BS_LEFTTEXT) != 0;
    const int bx = leftText ? rc.right - box.cx : rc.left;
    const RECT free
        = leftText ? RECT {rc.left, rc.top, bx - 5, rc.bottom} : RECT {bx + box.cx + 5, rc.top, rc.right, rc.bottom};

    // The caption, measured first and then placed in the free area.
    const std::string text = DrawnCaption();
    HFONT font = reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0));
    HFONT hotFont = nullptr;
    if (hot_ && underlineOnHover_) {
        LOGFONT lf {};
        ::GetObject(font, sizeof lf, &lf);
        lf.lfUnderline = 1;
        lf.lfCharSet = CVSVersion::Instance().GetCharSet();
        hotFont = ::CreateFontIndirect(&lf);
    }
    HGDIOBJ oldFont = ::SelectObject(dc, hotFont ? hotFont : font);
    const UINT halign = (style & 0x300) == 0x300 ? DT_CENTER : (style & 0x200) ? DT_RIGHT : DT_LEFT;
    const UINT format = halign | DT_WORDBREAK;
    RECT measured = free;
    ::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &measured, format | DT_CALCRECT);
    const int tw = measured.right - measured.left, th = measured.bottom - measured.top, fw = free.right - free.left;
    const int tx = halign == DT_CENTER ? free.left + (fw - tw) / 2 : halign == DT_RIGHT ? free.right - tw : free.left;
    const int ty = vertical == BS_BOTTOM ? free.bottom - th : free.top + (free.bottom - free.top - th) / 2;
    RECT t {tx, ty, tx + tw, ty + th};
    ::SetTextColor(dc, disabled ? disabledText_ : text_);
    if (!text.empty())
        ::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &t, format);
    ::SelectObject(dc, oldFont);
    if (hotFont)
        ::DeleteObject(hotFont);
    clipped_ = !text.empty() && (t.left < rc.left || t.top < rc.top || t.right > rc.right || t.bottom > rc.bottom);
    if (focused)
        focus_ = RECT {t.left - 1, t.top - 1, t.right + 1, t.bottom + 2};

    if (IsRadio() && focused && static_cast<CVSRadioButton*>(this)->focusBorder_) {
        HPEN pen = ::CreatePen(PS_DOT, 1, static_cast<CVSRadioButton*>(this)->focusColor_);
        HGDIOBJ oldPen = ::SelectObject(dc, pen);
        HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(HOLLOW_BRUSH));
        ::Rectangle(dc, bx - 1, by - 1, bx + box.cx + 1, by + box.cy + 1);
        ::SelectObject(dc, oldBrush);
        ::SelectObject(dc, oldPen);
        ::DeleteObject(pen);
    }

    if (!images_ || box.cx <= 0)
        return;
    const int count = images_->GetImageCount();
    if (count < 3) {
        // The state's image as a bitmap, greyed when disabled.
        Memory image(dc, box.cx, box.cy);
        FillSolidRectDC(image.dc, RECT {0, 0, box.cx, box.cy}, transparent_ ? kKey : back);
        ImageList_Draw(images_->m_hImageList, check_ ? std::min(1, count - 1) : 0, image.dc, 0, 0, ILD_NORMAL);
        ::SelectObject(image.dc, image.old);
        ::DrawState(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(image.bitmap), 0, bx, by, box.cx, box.cy,
            DST_BITMAP | (disabled ? DSS_DISABLED : DSS_NORMAL));
        ::SelectObject(image.dc, image.bitmap);
        return;
    }
    int index;
    if (check_ == 2)
        index = pressed ? 9 : hot_ ? 10 : disabled ? 11 : 8;
    else
        index = check_ + (pressed ? 2 : hot_ ? 4 : disabled ? 6 : 0);
    if (index >= count)
        index = check_ == 2 ? std::min(1, count - 1) : check_;
    ImageList_Draw(images_->m_hImageList, index, dc, bx, by, ILD_NORMAL);
}

void CVSCheckBase::DrawItem(LPDRAWITEMSTRUCT item)
{
    if (!item || !m_hWnd)
        return;
    const RECT rc = item->rcItem;
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    HWND parent = ::GetParent(m_hWnd);
    if (parent && ::SendMessage(parent, WM_VS_ISSKINNED, 0, 0) == 1) {
        Memory memory(item->hDC, w, h);
        FillSolidRectDC(memory.dc, RECT {0, 0, w, h}, kKey);
        if (transparent_)
            DrawParentBackground(memory.dc);
        DrawControl(memory.dc, RECT {0, 0, w, h}, item->itemState);
        TransparentBltEx(item->hDC, rc.left, rc.top, w, h, memory.dc, 0, 0, w, h, kKey);
        return;
    }
    if (transparent_ && parent) {
        RECT inParent = rc;
        ::MapWindowPoints(m_hWnd, parent, reinterpret_cast<POINT*>(&inParent), 2);
        ::RedrawWindow(parent, &inParent, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_NOCHILDREN | RDW_UPDATENOW);
    }
    DrawControl(item->hDC, rc, item->itemState);
}

LRESULT CVSCheckBase::ClippedAnswer()
{
    if (DrawnCaption().empty())
        return 0;
    if (IsRadio() && !::IsWindowVisible(m_hWnd))
        return 0;
    if (clipped_ < 0) {
        RECT client;
        ::GetClientRect(m_hWnd, &client);
        HDC screen = ::GetDC(m_hWnd);
        Memory memory(screen, client.right, client.bottom);
        ::ReleaseDC(m_hWnd, screen);
        DrawControl(memory.dc, client, 0);
    }
    return clipped_ > 0 ? 1 : 0;
}

BOOL CVSCheckBase::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        OnClicked();
        if (result)
            *result = 0;
        return TRUE;
    }
    return CVSSkinned<CButton>::OnChildNotify(message, wParam, lParam, result);
}

LRESULT CVSCheckBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        const LRESULT r = CVSSkinned<CButton>::WindowProc(message, wParam, lParam);
        Convert();
        return r;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEMOVE:
        if (savedCursor_)
            ::SetCursor(hoverCursor_);
        if (!tracking_) {
            TRACKMOUSEEVENT track {};
            track.cbSize = sizeof track;
            track.dwFlags = TME_HOVER | TME_LEAVE;
            track.hwndTrack = m_hWnd;
            track.dwHoverTime = 1;
            tracking_ = ::TrackMouseEvent(&track) != FALSE;
        }
        break;
    case WM_MOUSEHOVER:
        Notify(10);
        hot_ = true;
        if (hoverCursor_ != normalCursor_ && !savedCursor_)
            savedCursor_ = ::SetCursor(hoverCursor_);
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        return 0;
    case WM_MOUSELEAVE:
        Notify(11);
        hot_ = false;
        tracking_ = false;
        if (savedCursor_) {
            ::SetCursor(savedCursor_);
            savedCursor_ = nullptr;
        }
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDBLCLK:
        // The second press of a quick pair is a press of its own, as with the system's check
        // boxes; an owner-drawn button would report it as a double click and lose a change.
        if (savedCursor_)
            ::SetCursor(hoverCursor_);
        return CVSSkinned<CButton>::WindowProc(WM_LBUTTONDOWN, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
        if (savedCursor_)
            ::SetCursor(hoverCursor_);
        break;
    case BM_GETCHECK:
        return GetCheck();
    case BM_SETCHECK:
        SetCheck(static_cast<int>(wParam));
        return 0;
    case WM_SETFONT: {
        LOGFONT lf {};
        if (wParam && ::GetObject(reinterpret_cast<HGDIOBJ>(wParam), sizeof lf, &lf)) {
            lf.lfCharSet = CVSVersion::Instance().GetCharSet();
            ReplaceFont(lf, lParam == 1);
        }
        return 0;
    }
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(ControlFont());
    case WM_SIZE:
        clipped_ = -1;
        break;
    case WM_VS_TESTOUTLINE:
        return ClippedAnswer();
    case WM_NCDESTROY:
        ForgetShortcuts(m_hWnd);
        break;
    default:
        break;
    }
    return CVSSkinned<CButton>::WindowProc(message, wParam, lParam);
}

// ---- Check box --------------------------------------------------------------------------------

std::string CVSCheckBox::StripMarkers(const std::string& caption)
{
    std::string out;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&') {
            if (i + 1 < caption.size() && caption[i + 1] == '&') {
                out += "&&";
                ++i;
            }
            continue;
        }
        out += caption[i];
    }
    return out;
}

void CVSCheckBox::Convert()
{
    if (converted_ || !m_hWnd)
        return;
    CVSCheckBase::Convert();
    ::SetWindowLongPtr(m_hWnd, GWL_STYLE, ::GetWindowLongPtr(m_hWnd, GWL_STYLE) | WS_GROUP);
    check_ = static_cast<int>(CVSSkinned<CButton>::WindowProc(BM_GETCHECK, 0, 0));
    TakeCaption(CVSCheckBase::DrawnCaption());
}

void CVSCheckBox::TakeCaption(const std::string& caption)
{
    caption_ = caption;
    inSetText_ = true;
    ::SetWindowText(m_hWnd, StripMarkers(caption).c_str());
    inSetText_ = false;
    if (IsKeyboardHookInstalled())
        RefreshMnemonic(m_hWnd, caption_.c_str());
    clipped_ = -1;
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CVSCheckBox::SetCheck(int state) { CVSCheckBase::SetCheck(state == -1 ? 1 : state); }

void CVSCheckBox::OnClicked()
{
    const int next = (style_ & 0x06) == 0x06 ? (check_ + 1) % 3 : (check_ != 1 ? 1 : 0);
    HWND parent = ::GetParent(m_hWnd);
    const int id = ::GetDlgCtrlID(m_hWnd);
    ::PostMessage(parent, WM_VS_CHECKCHANGED, MAKEWPARAM(id, next), reinterpret_cast<LPARAM>(m_hWnd));
    ::PostMessage(parent, WM_VS_CONTROLNOTIFY, static_cast<WPARAM>(id), next);
    check_ = next;
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

LRESULT CVSCheckBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SETTEXT && !inSetText_ && converted_) {
        TakeCaption(lParam ? reinterpret_cast<const char*>(lParam) : "");
        return TRUE;
    }
    return CVSCheckBase::WindowProc(message, wParam, lParam);
}

// ---- Radio button ----------------------------------------------------------------------------

CVSRadioButton::CVSRadioButton() = default;

void CVSRadioButton::SetCheck(int state) { CVSCheckBase::SetCheck(state == 1 || state == 2 ? 1 : 0); }

void CVSRadioButton::Choose()
{
    SetCheck(1);
    constexpr LONG_PTR kButtonBits = 0x0D;
    if (!(::GetWindowLongPtr(m_hWnd, GWL_STYLE) & WS_GROUP)) {
        for (HWND w = ::GetWindow(m_hWnd, GW_HWNDPREV); w; w = ::GetWindow(w, GW_HWNDPREV)) {
            const LONG_PTR style = ::GetWindowLongPtr(w, GWL_STYLE);
            if (style & kButtonBits)
                ::SendMessage(w, BM_SETCHECK, 0, 0);
            if (style & WS_GROUP)
                break;
        }
    }
    for (HWND w = ::GetWindow(m_hWnd, GW_HWNDNEXT); w; w = ::GetWindow(w, GW_HWNDNEXT)) {
        const LONG_PTR style = ::GetWindowLongPtr(w, GWL_STYLE);
        if (style & WS_GROUP)
            break;
        if (style & kButtonBits)
            ::SendMessage(w, BM_SETCHECK, 0, 0);
    }
}

void CVSRadioButton::OnClicked()
{
    HWND parent = ::GetParent(m_hWnd);
    const int id = ::GetDlgCtrlID(m_hWnd);
    ::PostMessage(parent, WM_VS_RADIOCHANGED, MAKEWPARAM(id, 1), reinterpret_cast<LPARAM>(m_hWnd));
    ::PostMessage(parent, WM_VS_CONTROLNOTIFY, static_cast<WPARAM>(id), 1);
    Choose();
}

LRESULT CVSRadioButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_GETDLGCODE)
        return DLGC_RADIOBUTTON;
    return CVSCheckBase::WindowProc(message, wParam, lParam);
}
