#include "gui/controls/VSLabel.h"

#include <cstring>
#include <memory>

#include "gui/controls/VSDraw.h"
#include "gui/skin/SkinStore.h"

IMPLEMENT_DYNAMIC(CVSLabel, CStatic)
IMPLEMENT_DYNAMIC(CVSLinkButton, CVSLabel)

namespace {

constexpr UINT kRedrawNow = RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW;

COLORREF SkinOr(int index, int system)
{
    const COLORREF c = GetSkinSysColor(index);
    return c == kNoColor ? ::GetSysColor(system) : c;
}

LOGFONT LogFontOf(HFONT font)
{
    LOGFONT lf {};
    ::GetObject(font, sizeof lf, &lf);
    lf.lfCharSet = CVSVersion::Instance().GetCharSet();
    return lf;
}

void SetFace(LOGFONT& lf, const char* face)
{
    std::strncpy(lf.lfFaceName, face, sizeof lf.lfFaceName - 1);
    lf.lfFaceName[sizeof lf.lfFaceName - 1] = '\0';
}

}  // namespace

CVSLabel::CVSLabel()
    : text_(SkinOr(83, COLOR_WINDOWTEXT)), disabledText_(SkinOr(81, COLOR_GRAYTEXT)), back_(SkinOr(84, COLOR_BTNFACE)),
      disabledBack_(back_)
{ }

CVSLabel::~CVSLabel()
{
    if (ownFont_)
        ::DeleteObject(ownFont_);
}

BOOL CVSLabel::SubclassLabel(HWND window)
{
    if (!::IsWindow(window))
        return FALSE;
    const int length = ::GetWindowTextLength(window);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    ::GetWindowText(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    if (!SubclassWindow(window))
        return FALSE;
    label_ = text;
    const LONG_PTR ex = ::GetWindowLongPtr(window, GWL_EXSTYLE);
    if (ex & WS_EX_TRANSPARENT) {
        transparent_ = true;
        ::SetWindowLongPtr(window, GWL_EXSTYLE, ex & ~static_cast<LONG_PTR>(WS_EX_TRANSPARENT));
    }
    return TRUE;
}

void CVSLabel::RedrawNow()
{
    if (m_hWnd)
        ::RedrawWindow(m_hWnd, nullptr, nullptr, kRedrawNow);
}

void CVSLabel::SetText(const std::string& text, bool redraw)
{
    label_ = text;
    if (redraw)
        RedrawNow();
}

void CVSLabel::SetTextColor(COLORREF colour, bool redraw)
{
    text_ = colour;
    if (redraw)
        RedrawNow();
}

void CVSLabel::SetTextColor(COLORREF colour)
{
    if (text_ == colour)
        return;
    text_ = colour;
    Redraw();
}

void CVSLabel::SetDisabledTextColor(COLORREF colour, bool redraw)
{
    disabledText_ = colour;
    if (redraw)
        RedrawNow();
}

void CVSLabel::SetBackColor(COLORREF colour, bool redraw)
{
    const bool changed = back_ != colour || disabledBack_ != colour;
    back_ = disabledBack_ = colour;
    if (redraw && changed)
        RedrawNow();
}

void CVSLabel::SetTransparent(bool on, bool redraw)
{
    if (transparent_ == on)
        return;
    transparent_ = on;
    if (redraw)
        RedrawNow();
}

HICON CVSLabel::SetIcon(HICON icon)
{
    HICON old = icon_;
    icon_ = icon;
    RedrawNow();
    return old;
}

void CVSLabel::SetControlColor(COLORREF colour, int mode)
{
    colorMode_ = mode;
    SetTextColor(colour, true);
}

void SetControlColor(CWnd* control, COLORREF colour, int mode)
{
    // The default colour is always drawn in mode 2, whatever the caller names.
    if (colour == CLR_DEFAULT)
        mode = 2;
    if (auto* label = dynamic_cast<CVSLabel*>(control))
        label->SetControlColor(colour, mode);
    if (control && control->m_hWnd)
        ::SetWindowPos(control->m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

void SkinControlSetColorRedraw(CWnd* control, HICON icon)
{
    if (auto* label = dynamic_cast<CVSLabel*>(control))
        label->SetIcon(icon);
}

UINT CVSLabel::SetDrawTextFlags(UINT flags)
{
    drawFlags_ = flags;
    Redraw();
    return flags;
}

HFONT CVSLabel::GetFont()
{
    if (ownFont_)
        return ownFont_;
    HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (parent)
        if (auto font = reinterpret_cast<HFONT>(::SendMessage(parent, WM_GETFONT, 0, 0)))
            return font;
    return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

COLORREF CVSLabel::GetTextColor() { return text_; }

LOGFONT CVSLabel::CurrentLogFont()
{
    HFONT font = m_hWnd ? reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0)) : CVSLabel::GetFont();
    return LogFontOf(font ? font : CVSLabel::GetFont());
}

void CVSLabel::ReplaceFont(const LOGFONT& font, bool redraw)
{
    HFONT made = ::CreateFontIndirect(&font);
    if (!made)
        return;
    if (ownFont_)
        ::DeleteObject(ownFont_);
    ownFont_ = made;
    if (redraw)
        RedrawNow();
}

void CVSLabel::SetFont(const LOGFONT& font, bool redraw)
{
    LOGFONT lf = font;
    lf.lfCharSet = CVSVersion::Instance().GetCharSet();
    ReplaceFont(lf, redraw);
}

void CVSLabel::SetFontFace(const char* face, bool redraw)
{
    if (!face)
        return;
    LOGFONT lf = CurrentLogFont();
    SetFace(lf, face);
    ReplaceFont(lf, redraw);
}

void CVSLabel::SetFontSize(int points, bool redraw)
{
    if (points <= 0)
        return;
    LOGFONT lf = CurrentLogFont();
    lf.lfHeight = -::MulDiv(points, 96, 72);
    ReplaceFont(lf, redraw);
}

void CVSLabel::SetBold(bool on, bool redraw)
{
    bold_ = on;
    LOGFONT lf = CurrentLogFont();
    lf.lfWeight = on ? FW_BOLD : FW_NORMAL;
    ReplaceFont(lf, redraw);
}

void CVSLabel::SetUnderline(bool on, bool redraw)
{
    LOGFONT lf = CurrentLogFont();
    lf.lfUnderline = on ? 1 : 0;
    ReplaceFont(lf, redraw);
}

void CVSLabel::SetItalic(bool on, bool redraw)
{
    LOGFONT lf = CurrentLogFont();
    lf.lfItalic = on ? 1 : 0;
    ReplaceFont(lf, redraw);
}

void CVSLabel::FontKeyChanged()
{
    const SkinFontSpec& spec = FontSpec();
    LOGFONT lf = CurrentLogFont();
    if (!spec.face.empty())
        SetFace(lf, spec.face.c_str());
    if (spec.pointSize > 0)
        lf.lfHeight = -::MulDiv(spec.pointSize, 96, 72);
    lf.lfWeight = spec.bold ? FW_BOLD : FW_NORMAL;
    bold_ = spec.bold;
    lf.lfUnderline = spec.underline ? 1 : 0;
    lf.lfItalic = spec.italic ? 1 : 0;
    ReplaceFont(lf, false);
    Redraw();
}

UINT CVSLabel::FormatOf(DWORD style)
{
    UINT format = DT_WORDBREAK;
    if (style & SS_RIGHT)
        format = DT_RIGHT;
    else if (style & SS_CENTER)
        format = DT_CENTER;
    if (style & SS_CENTERIMAGE)
        format |= DT_VCENTER | DT_SINGLELINE;
    if (style & 0xC000) {
        format |= DT_WORD_ELLIPSIS | DT_SINGLELINE;
        if (style & 0x8000)
            format |= DT_PATH_ELLIPSIS;
        if (style & 0x4000)
            format |= DT_END_ELLIPSIS;
    }
    return format;
}

void CVSLabel::DrawContent(HDC dc, const RECT& client)
{
    const bool enabled = ::IsWindowEnabled(m_hWnd) != FALSE;
    if (!transparent_) {
        const COLORREF back = enabled ? back_ : disabledBack_;
        FillSolidRectDC(dc, client, back);
        ::SetBkColor(dc, back);
        ::SetBkMode(dc, OPAQUE);
    } else {
        ::SetBkMode(dc, TRANSPARENT);
    }
    if (icon_) {
        ::DrawIcon(dc, 0, 0, icon_);
        return;
    }
    if (label_.empty())
        return;
    const UINT format = FormatOf(static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_STYLE))) | drawFlags_;
    ::SetTextColor(dc, enabled ? GetTextColor() : disabledText_);
    HGDIOBJ old = ::SelectObject(dc, GetFont());
    RECT r = client;
    ::DrawText(dc, label_.c_str(), static_cast<int>(label_.size()), &r, format);
    ::SelectObject(dc, old);
}

void CVSLabel::Paint(HDC dc)
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    HWND parent = ::GetParent(m_hWnd);
    if (transparent_ && parent && ::SendMessage(parent, WM_VS_ISSKINNED, 0, 0) == 1) {
        const int w = client.right, h = client.bottom;
        HDC mem = ::CreateCompatibleDC(dc);
        HBITMAP bitmap = ::CreateCompatibleBitmap(dc, w > 0 ? w : 1, h > 0 ? h : 1);
        HGDIOBJ old = ::SelectObject(mem, bitmap);
        DrawParentBackground(mem);
        DrawContent(mem, client);
        ::BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
        ::SelectObject(mem, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(mem);
        return;
    }
    if (transparent_ && parent) {
        RECT inParent = client;
        ::MapWindowPoints(m_hWnd, parent, reinterpret_cast<POINT*>(&inParent), 2);
        ::RedrawWindow(parent, &inParent, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_NOCHILDREN | RDW_UPDATENOW);
    }
    DrawContent(dc, client);
}

bool CVSLabel::Clipped()
{
    if (label_.empty() || !::IsWindowVisible(m_hWnd))
        return false;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    HDC dc = ::GetDC(m_hWnd);
    HGDIOBJ old = ::SelectObject(dc, GetFont());
    RECT r = client;
    const UINT format = FormatOf(static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_STYLE))) | drawFlags_;
    ::DrawText(dc, label_.c_str(), static_cast<int>(label_.size()), &r, format | DT_CALCRECT);
    ::SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    return r.right - r.left > client.right - client.left || r.bottom - r.top > client.bottom - client.top;
}

LRESULT CVSLabel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        if (const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam)) {
            if (cs->lpszName)
                label_ = cs->lpszName;
            if (cs->dwExStyle & WS_EX_TRANSPARENT)
                transparent_ = true;
        }
        break;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_NCPAINT:
        return 0;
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
    case WM_ENABLE: {
        const LRESULT r = CVSSkinned<CStatic>::WindowProc(message, wParam, lParam);
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        return r;
    }
    case WM_SETFONT: {
        if (wParam) {
            LOGFONT lf = LogFontOf(reinterpret_cast<HFONT>(wParam));
            ReplaceFont(lf, lParam == 1);
        }
        return 0;
    }
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(CVSLabel::GetFont());
    case WM_SETTEXT:
        label_ = lParam ? reinterpret_cast<const char*>(lParam) : "";
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        return TRUE;
    case WM_GETTEXT: {
        // Copies only when the text and its terminator fit.
        auto* buffer = reinterpret_cast<char*>(lParam);
        if (!buffer || wParam <= label_.size())
            return 0;
        std::memcpy(buffer, label_.c_str(), label_.size() + 1);
        return static_cast<LRESULT>(label_.size());
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(label_.size());
    case WM_VS_TESTOUTLINE:
        return Clipped() ? 1 : 0;
    default:
        break;
    }
    return CVSSkinned<CStatic>::WindowProc(message, wParam, lParam);
}

CVSLinkButton::CVSLinkButton() : hover_(SkinOr(83, COLOR_HOTLIGHT)) { hand_ = ::LoadCursor(nullptr, IDC_HAND); }

CVSLinkButton::~CVSLinkButton()
{
    if (hoverFont_)
        ::DeleteObject(hoverFont_);
}

BOOL CVSLinkButton::Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CStatic::Create(text, style, rect, parent, id);
}

bool CVSLinkButton::HoverLogFont(LOGFONT* out)
{
    if (hoverFont_) {
        ::GetObject(hoverFont_, sizeof *out, out);
        return true;
    }
    *out = LogFontOf(CVSLabel::GetFont());
    hoverFont_ = ::CreateFontIndirect(out);
    return false;
}

void CVSLinkButton::ReplaceHoverFont(const LOGFONT& font, bool redraw)
{
    HFONT made = ::CreateFontIndirect(&font);
    if (!made)
        return;
    if (hoverFont_)
        ::DeleteObject(hoverFont_);
    hoverFont_ = made;
    if (redraw)
        RedrawNow();
}

void CVSLinkButton::SetHoverFont(const LOGFONT& font, bool redraw)
{
    LOGFONT lf;
    const bool existed = HoverLogFont(&lf);
    lf = font;
    lf.lfCharSet = CVSVersion::Instance().GetCharSet();
    ReplaceHoverFont(lf, redraw && existed);
}

void CVSLinkButton::SetHoverFontFace(const char* face, bool redraw)
{
    if (!face)
        return;
    LOGFONT lf;
    const bool existed = HoverLogFont(&lf);
    SetFace(lf, face);
    overFont_.face = face;
    ReplaceHoverFont(lf, redraw && existed);
}

void CVSLinkButton::SetHoverFontSize(int points, bool redraw)
{
    if (points <= 0)
        return;
    LOGFONT lf;
    const bool existed = HoverLogFont(&lf);
    lf.lfHeight = -::MulDiv(points, 96, 72);
    overFont_.pointSize = points;
    ReplaceHoverFont(lf, redraw && existed);
}

void CVSLinkButton::SetHoverBold(bool on, bool redraw)
{
    LOGFONT lf;
    const bool existed = HoverLogFont(&lf);
    lf.lfWeight = on ? FW_BOLD : FW_NORMAL;
    overFont_.bold = on;
    ReplaceHoverFont(lf, redraw && existed);
}

void CVSLinkButton::SetHoverUnderline(bool on, bool redraw)
{
    LOGFONT lf;
    const bool existed = HoverLogFont(&lf);
    lf.lfUnderline = on ? 1 : 0;
    overFont_.underline = on;
    ReplaceHoverFont(lf, redraw && existed);
}

void CVSLinkButton::SetHoverItalic(bool on, bool redraw)
{
    LOGFONT lf;
    const bool existed = HoverLogFont(&lf);
    lf.lfItalic = on ? 1 : 0;
    overFont_.italic = on;
    ReplaceHoverFont(lf, redraw && existed);
}

HFONT CVSLinkButton::GetFont()
{
    if (!hot_)
        return CVSLabel::GetFont();
    if (!hoverFont_) {
        LOGFONT lf;
        HoverLogFont(&lf);
    }
    return hoverFont_ ? hoverFont_ : CVSLabel::GetFont();
}

COLORREF CVSLinkButton::GetTextColor() { return hot_ ? hover_ : CVSLabel::GetTextColor(); }

LRESULT CVSLinkButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        const LRESULT r = CVSLabel::WindowProc(message, wParam, lParam);
        ::SetWindowLongPtr(m_hWnd, GWL_STYLE, ::GetWindowLongPtr(m_hWnd, GWL_STYLE) | SS_NOTIFY);
        return r;
    }
    case WM_SETCURSOR:
        ::SetCursor(hand_);
        return TRUE;
    case WM_MOUSEMOVE:
        if (!tracking_) {
            TRACKMOUSEEVENT track {};
            track.cbSize = sizeof track;
            track.dwFlags = TME_HOVER | TME_LEAVE;
            track.hwndTrack = m_hWnd;
            track.dwHoverTime = 1;
            tracking_ = ::TrackMouseEvent(&track) != FALSE;
        }
        if (!hot_) {
            hot_ = true;
            ::InvalidateRect(m_hWnd, nullptr, TRUE);
        }
        break;
    case WM_MOUSELEAVE:
        hot_ = false;
        tracking_ = false;
        RedrawNow();
        return 0;
    case WM_LBUTTONUP:
        if (HWND parent = ::GetParent(m_hWnd))
            ::SendMessage(parent, WM_VS_LINKCLICKED, static_cast<WPARAM>(::GetDlgCtrlID(m_hWnd)), 0);
        break;
    default:
        break;
    }
    return CVSLabel::WindowProc(message, wParam, lParam);
}
