#include "gui/controls/VSButton.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "gui/controls/VSDraw.h"
#include "gui/controls/VSPopupMenu.h"
#include "gui/skin/SkinStore.h"
#include "platform/ui/controls/tooltips.h"

IMPLEMENT_DYNAMIC(CVSButton, CButton)
IMPLEMENT_DYNAMIC(CStyledButton, CVSButton)
IMPLEMENT_DYNAMIC(CVSIconButton, CVSButton)

namespace {

int g_haloMode = 1;
constexpr COLORREF kFaceKey = RGB(255, 0, 255);
constexpr UINT kRedrawNow = RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW;

POINT PointOf(LPARAM lParam) { return POINT {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))}; }

int TextWidth(HDC dc, const std::string& text)
{
    SIZE size {};
    ::GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

// A memory DC holding a bitmap compatible with `like`, of the given size.
class MemoryDC {
public:
    MemoryDC(HDC like, int width, int height)
    {
        dc_ = ::CreateCompatibleDC(like);
        bitmap_ = ::CreateCompatibleBitmap(like, width > 0 ? width : 1, height > 0 ? height : 1);
        old_ = ::SelectObject(dc_, bitmap_);
    }
    ~MemoryDC()
    {
        ::SelectObject(dc_, old_);
        ::DeleteObject(bitmap_);
        ::DeleteDC(dc_);
    }
    MemoryDC(const MemoryDC&) = delete;
    MemoryDC& operator=(const MemoryDC&) = delete;
    HDC dc() const { return dc_; }

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

}  // namespace

CVSButton::CVSButton() { normalCursor_ = hoverCursor_ = ::LoadCursor(nullptr, IDC_ARROW); }

CVSButton::~CVSButton()
{
    if (buttonFont_)
        ::DeleteObject(buttonFont_);
}

void CVSButton::SetHaloMode(int mode) { g_haloMode = mode; }
int CVSButton::HaloMode() { return g_haloMode; }

BOOL CVSButton::Create(const char* caption, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    if (!CButton::Create(caption, style, rect, parent, id))
        return FALSE;
    if (imageFlag_ && images_) {
        const SIZE size = ImageListGetIconSize(images_);
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    EnableToolTips(TRUE);
    return TRUE;
}

void CVSButton::SetImage(CImageList* images, int first, bool imageFlag)
{
    images_ = images;
    first_ = first;
    imageFlag_ = imageFlag;
    if (imageFlag && m_hWnd && images) {
        const SIZE size = ImageListGetIconSize(images);
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Redraw();
}

void CVSButton::SetEdges(int left, int right)
{
    leftEdge_ = left;
    rightEdge_ = right;
    Redraw();
}

void CVSButton::SetVertMargins(int top, int bottom)
{
    topMargin_ = top;
    bottomMargin_ = bottom;
    Redraw();
}

UINT CVSButton::SetTextFormat(UINT format)
{
    if (!format)
        return 0;
    const UINT old = textFormat_;
    textFormat_ = format;
    return old;
}

void CVSButton::SetColors(
    COLORREF normal, COLORREF pressed, COLORREF hot, COLORREF focused, COLORREF disabled, COLORREF halo, bool redraw)
{
    colors_ = {normal, pressed, hot, focused, disabled, halo};
    customColors_ = true;
    if (redraw)
        RedrawNow();
}

void CVSButton::ShowText(bool on, bool redraw)
{
    drawText_ = on;
    LOGFONT lf {};
    ::GetObject(CurrentFont(), sizeof lf, &lf);
    lf.lfWeight = FW_BOLD;
    ReplaceFont(lf, redraw);
}

HFONT CVSButton::CurrentFont()
{
    if (!buttonFont_)
        buttonFont_ = ::CreateFont(
            -11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, CVSVersion::Instance().GetCharSet(), 0, 0, 0, 0, "Tahoma");
    return buttonFont_ ? buttonFont_ : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

void CVSButton::ReplaceFont(const LOGFONT& font, bool redraw)
{
    LOGFONT lf = font;
    lf.lfCharSet = CVSVersion::Instance().GetCharSet();
    HFONT made = ::CreateFontIndirect(&lf);
    if (!made)
        return;
    if (buttonFont_)
        ::DeleteObject(buttonFont_);
    buttonFont_ = made;
    if (redraw)
        RedrawNow();
}

void CVSButton::SetFont(const LOGFONT& font, bool redraw) { ReplaceFont(font, redraw); }

void CVSButton::SetFontFace(const char* face, bool redraw)
{
    if (!face)
        return;
    LOGFONT lf {};
    ::GetObject(CurrentFont(), sizeof lf, &lf);
    std::strncpy(lf.lfFaceName, face, sizeof lf.lfFaceName - 1);
    lf.lfFaceName[sizeof lf.lfFaceName - 1] = '\0';
    ReplaceFont(lf, redraw);
}

void CVSButton::SetFontSize(int points, bool redraw)
{
    if (points <= 0)
        return;
    LOGFONT lf {};
    ::GetObject(CurrentFont(), sizeof lf, &lf);
    lf.lfHeight = -::MulDiv(points, 96, 72);
    ReplaceFont(lf, redraw);
}

void CVSButton::SetBold(bool on, bool redraw)
{
    LOGFONT lf {};
    ::GetObject(CurrentFont(), sizeof lf, &lf);
    lf.lfWeight = on ? FW_BOLD : FW_NORMAL;
    ReplaceFont(lf, redraw);
}

void CVSButton::SetItalic(bool on, bool redraw)
{
    LOGFONT lf {};
    ::GetObject(CurrentFont(), sizeof lf, &lf);
    lf.lfItalic = on ? 1 : 0;
    ReplaceFont(lf, redraw);
}

void CVSButton::SetUnderline(bool on, bool redraw)
{
    LOGFONT lf {};
    ::GetObject(CurrentFont(), sizeof lf, &lf);
    lf.lfUnderline = on ? 1 : 0;
    ReplaceFont(lf, redraw);
}

void CVSButton::FontKeyChanged()
{
    const SkinFontSpec& spec = FontSpec();
    if (!spec.face.empty())
        SetFontFace(spec.face.c_str(), false);
    SetFontSize(spec.pointSize, false);
    SetBold(spec.bold, false);
    SetUnderline(spec.underline, false);
    SetItalic(spec.italic, false);
    Redraw();
}

void CVSButton::SetTooltipText(const std::string& text) { tooltipText_ = text.substr(0, 80); }

void CVSButton::RedrawNow()
{
    if (m_hWnd)
        ::RedrawWindow(m_hWnd, nullptr, nullptr, kRedrawNow);
}

void CVSButton::Notify(WORD code)
{
    HWND parent = ::GetParent(m_hWnd);
    if (parent)
        ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(m_hWnd), code), reinterpret_cast<LPARAM>(m_hWnd));
}

bool CVSButton::InDropDownPart(POINT client) const
{
    RECT r;
    ::GetClientRect(m_hWnd, &r);
    return client.x >= r.right - rightEdge_;
}

void CVSButton::ToggleDropDown()
{
    dropPressed_ = !dropPressed_;
    menuShowing_ = dropPressed_;
    RedrawNow();
    if (dropPressed_ && menu_) {
        RECT w;
        ::GetWindowRect(m_hWnd, &w);
        HWND owner = ::GetParent(m_hWnd);
        menu_->TrackPopup(TPM_RIGHTALIGN, w.right, w.bottom, owner ? owner : m_hWnd);
        if (!::IsWindow(m_hWnd))
            return;
        POINT cursor;
        ::GetCursorPos(&cursor);
        ::ScreenToClient(m_hWnd, &cursor);
        RECT client;
        ::GetClientRect(m_hWnd, &client);
        if (::PtInRect(&client, cursor) && InDropDownPart(cursor))
            menuOpen_ = true;
        else
            dropPressed_ = false;
    }
    menuShowing_ = false;
    RedrawNow();
}

void CVSButton::ShowHoverCursor()
{
    if (savedCursor_)
        ::SetCursor(hoverCursor_);
}

void CVSButton::OnPress(POINT client)
{
    menuOpen_ = false;
    if (menu_ && InDropDownPart(client)) {
        ToggleDropDown();
        return;
    }
    state_ = kPressed;
    ::SetFocus(m_hWnd);
    ::SetCapture(m_hWnd);
    captured_ = true;
    RedrawNow();
}

void CVSButton::OnRelease(POINT client)
{
    if (captured_) {
        captured_ = false;
        if (::GetCapture() == m_hWnd)
            ::ReleaseCapture();
    }
    RECT r;
    ::GetClientRect(m_hWnd, &r);
    if (!::PtInRect(&r, client)) {
        state_ = kNormal;
    } else if (!menu_ || !InDropDownPart(client)) {
        state_ = kHot;
        Notify(kClicked);
        if (!::IsWindow(m_hWnd))
            return;
    } else {
        ToggleDropDown();
        return;
    }
    RedrawNow();
}

void CVSButton::OnMove(POINT client)
{
    RECT r;
    ::GetClientRect(m_hWnd, &r);
    if (::PtInRect(&r, client)) {
        const bool leftDown = (::GetKeyState(VK_LBUTTON) & 0x8000) != 0;
        if (captured_ && !leftDown) {
            captured_ = false;
            state_ = kNormal;
        } else if (captured_) {
            state_ = kPressed;
        }
        if (state_ != kPressed && state_ != kHot) {
            Notify(kEntered);
            state_ = kHot;
        }
    } else if (!keyPressed_) {
        state_ = kNormal;
    }
    ShowHoverCursor();
    if (!captured_ && !tracking_) {
        TRACKMOUSEEVENT track {};
        track.cbSize = sizeof track;
        track.dwFlags = TME_HOVER | TME_LEAVE;
        track.hwndTrack = m_hWnd;
        track.dwHoverTime = 1;
        tracking_ = ::TrackMouseEvent(&track) != FALSE;
    }
    RedrawNow();
}

void CVSButton::OnLeave()
{
    Notify(kLeft);
    tracking_ = false;
    if (savedCursor_) {
        ::SetCursor(savedCursor_);
        savedCursor_ = nullptr;
    }
    state_ = kNormal;
    RedrawNow();
}

INT_PTR CVSButton::OnToolHitTest(CPoint, TOOLINFO* ti) const
{
    if (!tooltip_ || !ti)
        return -1;
    ti->hwnd = m_hWnd;
    ti->uId = 1;
    ::GetClientRect(m_hWnd, &ti->rect);
    ti->lpszText = LPSTR_TEXTCALLBACK;
    return 1;
}

void CVSButton::MakeOwnerDrawn()
{
    const LONG_PTR style = ::GetWindowLongPtr(m_hWnd, GWL_STYLE);
    if ((style & BS_TYPEMASK) != BS_OWNERDRAW)
        ::SetWindowLongPtr(m_hWnd, GWL_STYLE, (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW);
}

BOOL CVSButton::SubclassButton(HWND window)
{
    if (!SubclassWindow(window))
        return FALSE;
    MakeOwnerDrawn();
    return TRUE;
}

LRESULT CVSButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        // The face is the kit's whatever type of push button the creator asked for.
        const LRESULT r = CVSSkinned<CButton>::WindowProc(message, wParam, lParam);
        MakeOwnerDrawn();
        return r;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
        ShowHoverCursor();
        OnPress(PointOf(lParam));
        return 0;
    case WM_LBUTTONDBLCLK:
        ShowHoverCursor();
        OnPress(PointOf(lParam));
        if (::IsWindow(m_hWnd))
            Notify(kDoubleClicked);
        return 0;
    case WM_LBUTTONUP:
        ShowHoverCursor();
        if (!menuOpen_)
            OnRelease(PointOf(lParam));
        return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        ShowHoverCursor();
        break;
    case WM_MOUSEMOVE:
        OnMove(PointOf(lParam));
        return 0;
    case WM_MOUSEHOVER:
        if (hoverCursor_ != normalCursor_ && !savedCursor_)
            savedCursor_ = ::SetCursor(hoverCursor_);
        return 0;
    case WM_MOUSELEAVE:
        OnLeave();
        return 0;
    case WM_SETCURSOR:
        if (hoverCursor_ != normalCursor_) {
            ::SetCursor(hoverCursor_);
            return TRUE;
        }
        break;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE) {
            state_ = kPressed;
            keyPressed_ = true;
            RedrawNow();
        }
        break;
    case WM_KEYUP:
        if (wParam == VK_SPACE) {
            if (state_ != kHot)
                state_ = kNormal;
            keyPressed_ = false;
            RedrawNow();
        }
        break;
    case WM_SETFONT: {
        LOGFONT lf {};
        if (wParam && ::GetObject(reinterpret_cast<HGDIOBJ>(wParam), sizeof lf, &lf))
            ReplaceFont(lf, lParam == 1);
        return 0;
    }
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(CurrentFont());
    case WM_NOTIFY: {
        auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
        if (info && info->hdr.code == TTN_NEEDTEXTA) {
            std::strncpy(info->szText, tooltipText_.c_str(), sizeof info->szText - 1);
            info->szText[sizeof info->szText - 1] = '\0';
            info->lpszText = info->szText;
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return CVSSkinned<CButton>::WindowProc(message, wParam, lParam);
}

std::string CVSButton::FitCaption(HDC dc, const std::string& caption, int width, UINT)
{
    std::size_t begin = caption.find_first_not_of(' ');
    if (begin == std::string::npos)
        return {};
    std::string text = caption.substr(begin, caption.find_last_not_of(' ') - begin + 1);
    if (TextWidth(dc, text) <= width)
        return text;
    while (text.size() > 1) {
        text.pop_back();
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        if (text.empty())
            break;
        const bool wordStart = text.size() == 1 || text[text.size() - 2] == ' ';
        if (wordStart && TextWidth(dc, text + ".") <= width)
            return text + ".";
    }
    return text.empty() ? text : text.substr(0, 1) + ".";
}

void CVSButton::DrawFace(HDC dc, const RECT& item, int index, bool)
{
    const int width = item.right - item.left, height = item.bottom - item.top;
    const SIZE image = ImageListGetIconSize(images_);
    if (width <= 0 || height <= 0 || image.cx <= 0)
        return;
    MemoryDC face(dc, width, height);
    const int left = std::min(leftEdge_, image.cx), right = std::min(rightEdge_, image.cx - left);
    FillSolidRectDC(face.dc(), RECT {0, 0, width, height}, kFaceKey);
    if (left > 0)
        DrawImagePart(images_, index, face.dc(), 0, 0, left, image.cy, 0, 0);
    const int middle = width - left - right;
    if (middle > 0 && image.cx - left - right > 0)
        DrawImagePartStretched(images_, index, face.dc(), RECT {left, 0, left + middle, height},
            RECT {left, 0, image.cx - right, image.cy});
    if (right > 0)
        DrawImagePart(images_, index, face.dc(), width - right, 0, right, image.cy, image.cx - right, 0);
    TransparentBltEx(dc, item.left, item.top, width, height, face.dc(), 0, 0, width, height, kFaceKey);
}

void CVSButton::DrawItem(LPDRAWITEMSTRUCT item)
{
    if (!item || !m_hWnd)
        return;
    const RECT rc = item->rcItem;
    const int width = rc.right - rc.left, height = rc.bottom - rc.top;
    HWND parent = ::GetParent(m_hWnd);
    const bool composed = parent && ::SendMessage(parent, WM_VS_ISSKINNED, 0, 0) == 1;
    std::unique_ptr<MemoryDC> memory;
    HDC dc = item->hDC;
    if (composed) {
        memory = std::make_unique<MemoryDC>(item->hDC, width, height);
        dc = memory->dc();
        FillSolidRectDC(dc, RECT {0, 0, width, height}, kFaceKey);
        DrawParentBackground(dc);
    } else if (parent) {
        RECT inParent = rc;
        ::MapWindowPoints(m_hWnd, parent, reinterpret_cast<POINT*>(&inParent), 2);
        ::RedrawWindow(parent, &inParent, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_NOCHILDREN | RDW_UPDATENOW);
    }
    const RECT target = composed ? RECT {0, 0, width, height} : rc;

    // The face by state.
    const UINT st = item->itemState;
    Face face = kFaceNormal;
    bool pressedInside = false;
    if (st & ODS_DISABLED) {
        face = kFaceDisabled;
    } else if (state_ == kHot) {
        face = kFaceHot;
    } else if ((st & ODS_FOCUS) && state_ != kPressed) {
        face = kFaceFocused;
    } else if (state_ == kPressed) {
        POINT cursor;
        ::GetCursorPos(&cursor);
        ::ScreenToClient(m_hWnd, &cursor);
        RECT client;
        ::GetClientRect(m_hWnd, &client);
        // A press held by the Space key keeps the pressed face wherever the pointer is.
        if (keyPressed_ || ::PtInRect(&client, cursor)) {
            face = kFacePressed;
            pressedInside = true;
        } else {
            face = (st & ODS_FOCUS) ? kFaceFocused : kFaceNormal;
            state_ = kNormal;
            captured_ = false;
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
        }
    }
    if (imageFlag_ && images_) {
        int index = first_ + faceOffsets_[face];
        if (index >= images_->GetImageCount() || index < 0)
            index = first_;
        if (menuShowing_)
            index = first_ + 1;
        DrawFace(dc, target, index, pressedInside);
    }

    if (drawText_) {
        const int length = ::GetWindowTextLength(m_hWnd);
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        ::GetWindowText(m_hWnd, text.data(), length + 1);
        text.resize(static_cast<std::size_t>(length));
        HGDIOBJ oldFont = ::SelectObject(dc, CurrentFont());
        ::SetBkMode(dc, TRANSPARENT);
        RECT r {
            target.left + leftEdge_, target.top + topMargin_, target.right - rightEdge_, target.bottom - bottomMargin_};
        if (pressedInside)
            ::OffsetRect(&r, 1, 1);
        if (ellipsis_)
            text = FitCaption(dc, text, r.right - r.left, textFormat_);
        const COLORREF custom[] = {colors_.normal, colors_.selected, colors_.over, colors_.focus, colors_.disabled};
        COLORREF colour = customColors_ ? custom[face] : GetSkinSysColor(75 + face);
        COLORREF halo = customColors_ ? colors_.shadow : GetSkinSysColor(80);
        if (colour == kNoColor)
            colour = ::GetSysColor((st & ODS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
        LOGFONT lf {};
        ::GetObject(CurrentFont(), sizeof lf, &lf);
        const int scheme = GetSkinColorScheme();
        const bool haloOn = g_haloMode == 2
            || (g_haloMode == 1 && ((lf.lfWeight == FW_BOLD && scheme != 4) || (scheme == 4 && (st & ODS_DISABLED))));
        if (haloOn && halo != kNoColor) {
            ::SetTextColor(dc, halo);
            DrawTextHalo(dc, r, text.c_str(), textFormat_);
        }
        ::SetTextColor(dc, colour);
        ::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, textFormat_);
        ::SelectObject(dc, oldFont);
    }
    if (composed)
        TransparentBltEx(item->hDC, rc.left, rc.top, width, height, dc, 0, 0, width, height, kFaceKey);
}

CStyledButton::CStyledButton() { faceOffsets_[kFaceDisabled] = 1; }

void CStyledButton::SetStyle(int style)
{
    if (style >= 0 && style <= 4)
        faceOffsets_[kFaceDisabled] = style;
    if (style == 4) {
        savedDisabled_ = colors_.disabled;
        haveSavedDisabled_ = true;
        colors_.disabled = saved_;
    } else {
        if (!haveSavedDisabled_) {
            savedDisabled_ = colors_.disabled;
            haveSavedDisabled_ = true;
        }
        colors_.disabled = savedDisabled_;
    }
    Redraw();
}

BOOL CVSIconButton::CreateImageList(UINT bitmapId, int count, bool flag)
{
    if (count <= 0)
        return FALSE;
    CBitmap bitmap;
    if (!bitmap.LoadBitmap(bitmapId))
        return FALSE;
    BITMAP bm {};
    if (!bitmap.GetBitmap(&bm) || bm.bmWidth / count <= 0)
        return FALSE;
    icons_.DeleteImageList();
    if (!icons_.Create(bm.bmWidth / count, bm.bmHeight, 255, count, 0))
        return FALSE;
    icons_.Add(&bitmap, kFaceKey);
    iconFlag_ = flag;
    return TRUE;
}

void CVSIconButton::DrawFace(HDC dc, const RECT& item, int index, bool pressed)
{
    CVSButton::DrawFace(dc, item, index, pressed);
    if (!icons_.m_hImageList || index >= icons_.GetImageCount())
        return;
    const SIZE size = ImageListGetIconSize(&icons_);
    const int x = item.left + (item.right - item.left - size.cx) / 2 + (pressed ? 1 : 0);
    const int y = item.top + (item.bottom - item.top - size.cy) / 2 + (pressed ? 1 : 0);
    ImageList_Draw(icons_.m_hImageList, index, dc, x, y, ILD_TRANSPARENT);
}
