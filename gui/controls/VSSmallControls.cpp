/*
 * Paints and runs four small skinned windows: a text hint, a hot-key field, a group box and a
 * hollow border that resizes another window. Colours come from the skin where it has them and from
 * the system otherwise. The first three draw their whole surface themselves, from measured text
 * and, for the group box, a frame bitmap cut into corners and edges. The border dialog limits its
 * own sizing and, once shown, moves the surrounded window along with each change of size.
 */
#include "gui/controls/VSSmallControls.h"

#include <algorithm>

#include "gui/controls/VSDraw.h"
#include "gui/skin/SkinStore.h"

IMPLEMENT_DYNAMIC(CVSHotKeyCtrl, CHotKeyCtrl)
IMPLEMENT_DYNAMIC(CVSGroupBox, CStatic)

namespace {

// Fills the buffer of a transparent group box; what still has this colour at the end is left out
// of the copy.
constexpr COLORREF kKey = RGB(255, 0, 255);
// The edges of WM_SIZING.
constexpr UINT kSizeLeft = 1, kSizeTop = 3, kSizeTopLeft = 4, kSizeTopRight = 5, kSizeBottomLeft = 7;

COLORREF SkinOr(int index, int system)
{
    const COLORREF c = GetSkinSysColor(index);
    return c == kNoColor ? ::GetSysColor(system) : c;
}

}  // namespace

// ---- Hint ---------------------------------------------------------------------------------------

bool CVSHint::Measure(const char* text, SIZE* size)
{
    if (!text)
        return false;
    // Measuring needs no window of its own, so CreateHint can size the hint before it exists.
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    ::ReleaseDC(nullptr, screen);
    if (!dc)
        return false;
    // The font Paint uses too; another one would make the measured size wrong.
    HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    RECT r {0, 0, 0, 0};
    const int height = ::DrawText(dc, text, -1, &r, DT_CALCRECT);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    if (!height)
        return false;
    *size = SIZE {r.right - r.left, r.bottom - r.top};
    return true;
}

BOOL CVSHint::CreateHint(const char* text, POINT topLeft, DWORD extraStyle)
{
    SIZE size;
    if (!Measure(text, &size))
        return FALSE;
    // One margin on either side of the text; Paint shifts the text by the same amount.
    return CWnd::CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "Static", text, WS_POPUP | SS_CENTER | extraStyle,
        topLeft.x, topLeft.y, size.cx + 2 * kMargin, size.cy + 2 * kMargin, nullptr, nullptr);
}

BOOL CVSHint::SetText(const char* text)
{
    SIZE size;
    if (!m_hWnd || !Measure(text, &size))
        return FALSE;
    // A visible hint is hidden while text and size change and is not shown again here; that is
    // left to the caller.
    if (::IsWindowVisible(m_hWnd))
        ::ShowWindow(m_hWnd, SW_HIDE);
    ::SetWindowText(m_hWnd, text);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx + 2 * kMargin, size.cy + 2 * kMargin,
        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

void CVSHint::Paint()
{
    // Drawn without BeginPaint, so the ValidateRect at the end is needed: otherwise the window
    // would stay invalid and WM_PAINT would keep coming.
    HDC dc = ::GetDC(m_hWnd);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    HPEN pen = ::CreatePen(PS_SOLID, 1, frame_);
    HBRUSH brush = ::CreateSolidBrush(back_);
    HGDIOBJ oldPen = ::SelectObject(dc, pen), oldBrush = ::SelectObject(dc, brush);
    ::Rectangle(dc, client.left, client.top, client.right, client.bottom);
    ::SelectObject(dc, oldPen);
    ::SelectObject(dc, oldBrush);
    ::DeleteObject(pen);
    ::DeleteObject(brush);
    const int length = ::GetWindowTextLength(m_hWnd);
    // One byte more for the terminator, cut off again after the read.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    ::GetWindowText(m_hWnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    HGDIOBJ oldFont = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetTextColor(dc, text_);
    ::SetBkColor(dc, back_);
    RECT r = client;
    ::OffsetRect(&r, kMargin, kMargin);
    ::DrawText(dc, text.c_str(), length, &r, 0);
    ::SelectObject(dc, oldFont);
    ::ReleaseDC(m_hWnd, dc);
    ::ValidateRect(m_hWnd, nullptr);
}

BOOL CVSHint::PreTranslateMessage(MSG* msg)
{
    // Paints from the message loop, before the message is dispatched.
    if (msg && msg->message == WM_PAINT && msg->hwnd == m_hWnd) {
        Paint();
        return TRUE;
    }
    return CWnd::PreTranslateMessage(msg);
}

LRESULT CVSHint::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Paint covers the whole client area, so erasing first would just flicker.
    if (message == WM_ERASEBKGND)
        return 1;
    // A paint that reaches the window without the program's loop is answered the same way.
    if (message == WM_PAINT) {
        Paint();
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// ---- Hot-key field ------------------------------------------------------------------------------

CVSHotKeyCtrl::CVSHotKeyCtrl()
    : back_(::GetSysColor(COLOR_WINDOW)), text_(::GetSysColor(COLOR_WINDOWTEXT)),
      disabledBack_(SkinOr(72, COLOR_BTNFACE)), disabledText_(::GetSysColor(COLOR_GRAYTEXT)),
      selectedText_(::GetSysColor(COLOR_HIGHLIGHTTEXT)), selection_(::GetSysColor(COLOR_HIGHLIGHT))
{
    const COLORREF border = GetSkinSysColor(85);
    // Either special value means that the skin names no border colour.
    const bool set = border != kNoColor && border != kNoMaskColor;
    SetBorder(set ? border : kNoMaskColor, set ? 1 : 2);
    // The brushes belong to the object and follow the colours set above; SetBackColor replaces the
    // first one.
    backBrush_ = ::CreateSolidBrush(back_);
    disabledBrush_ = ::CreateSolidBrush(disabledBack_);
}

CVSHotKeyCtrl::~CVSHotKeyCtrl()
{
    ::DeleteObject(backBrush_);
    ::DeleteObject(disabledBrush_);
}

void CVSHotKeyCtrl::SetBackColor(COLORREF colour)
{
    back_ = colour;
    ::DeleteObject(backBrush_);
    backBrush_ = ::CreateSolidBrush(colour);
    // Without a window the handle is null, and InvalidateRect would then redraw every window on
    // the screen.
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CVSHotKeyCtrl::SetDisabledTextColor(COLORREF colour)
{
    disabledText_ = colour;
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CVSHotKeyCtrl::Paint()
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const bool enabled = ::IsWindowEnabled(m_hWnd) != FALSE;
    HDC mem = ::CreateCompatibleDC(dc);
    // An empty client area still gets a bitmap of 1 by 1.
    HBITMAP bitmap = ::CreateCompatibleBitmap(dc, std::max<LONG>(1, client.right), std::max<LONG>(1, client.bottom));
    HGDIOBJ old = ::SelectObject(mem, bitmap);
    FillSolidRectDC(mem, client, enabled ? back_ : disabledBack_);
    ::BitBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
    ::SelectObject(mem, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(mem);
    const CString name = GetHotKeyName();
    // WM_GETFONT answers null when no font was set. SelectObject then fails and returns null,
    // which is why the old font is restored conditionally.
    HGDIOBJ oldFont = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0)));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, enabled ? text_ : disabledText_);
    ::DrawText(dc, name.GetString(), name.GetLength(), &client, 0);
    if (oldFont)
        ::SelectObject(dc, oldFont);
    ::EndPaint(m_hWnd, &ps);
}

LRESULT CVSHotKeyCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_KEYDOWN:
        // Sent before the base class handles the key, so the parent is called ahead of the field's
        // own processing.
        if (HWND parent = ::GetParent(m_hWnd))
            ::SendMessage(parent, WM_VS_HOTKEYCHANGED, 0, 0);
        break;
    case WM_CONTEXTMENU:
        if (!ContextMenuEnabled())
            return 0;
        break;
    default:
        break;
    }
    return CVSEditLike<CHotKeyCtrl>::WindowProc(message, wParam, lParam);
}

// ---- Group box ----------------------------------------------------------------------------------

CVSGroupBox::CVSGroupBox() : background(SkinOr(84, COLOR_BTNFACE)), caption(SkinOr(83, COLOR_BTNTEXT))
{
    // font_ takes the handle over and deletes it.
    if (HFONT f = CreateFontFromDefault("tahoma", FW_NORMAL, FALSE))
        font_.Attach(f);
}

CVSGroupBox::~CVSGroupBox()
{
    if (frame_)
        ::DeleteObject(frame_);
}

void CVSGroupBox::SetFrameBitmap(HBITMAP bitmap, int corner)
{
    // The group box owns its frame bitmap. Setting the same one again must not delete it.
    if (frame_ && frame_ != bitmap)
        ::DeleteObject(frame_);
    frame_ = bitmap;
    corner_ = corner;
}

void CVSGroupBox::SetBounds(HBITMAP bitmap, int anchor)
{
    if (!bitmap)
        return;
    // Works on a copy, so the caller keeps its bitmap. If copying fails, the present frame stays.
    auto copy = static_cast<HBITMAP>(::CopyImage(bitmap, IMAGE_BITMAP, 0, 0, 0));
    if (copy)
        SetFrameBitmap(copy, anchor);
}

void CVSGroupBox::SetCaptionFont(const LOGFONT& font)
{
    LOGFONT lf = font;
    // The character set of the caller's font is replaced by the one CVSVersion gives.
    lf.lfCharSet = CVSVersion::Instance().GetCharSet();
    // The font object must be empty before a new font can be created in it.
    font_.DeleteObject();
    font_.CreateFontIndirect(&lf);
}

// Answers where the caption text starts and how wide the text is with a margin on both sides. With
// width 200, corner 5, margin 4 and a text of 50, the block is 58 wide and the text starts at 9 on
// the left, 75 centred or 141 on the right.
void CVSGroupBox::CaptionBlock(HDC dc, int width, int* left, int* blockWidth)
{
    const int length = ::GetWindowTextLength(m_hWnd);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    ::GetWindowText(m_hWnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    HGDIOBJ old = ::SelectObject(dc, font_.m_hObject ? font_.m_hObject : ::GetStockObject(DEFAULT_GUI_FONT));
    RECT r {0, 0, 0, 0};
    if (!text.empty())
        ::DrawText(dc, text.c_str(), length, &r, DT_CALCRECT | DT_SINGLELINE);
    ::SelectObject(dc, old);
    const int textWidth = r.right - r.left;
    *blockWidth = textWidth + 2 * margin_;
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_STYLE));
    // Centred has both bits set, so it is tested before the right-aligned bit alone.
    if ((style & 0x300) == 0x300)
        *left = corner_ + margin_ + (width - 2 * corner_ - *blockWidth) / 2;
    else if (style & 0x200)
        *left = width - corner_ - *blockWidth + margin_;
    else
        *left = corner_ + margin_;
}

// Builds background and frame in a buffer, copies it in one go and then writes the caption
// straight onto the target, so that the text blends with what is really behind it and not with the
// key colour.
void CVSGroupBox::Paint(HDC target)
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const int w = client.right, h = client.bottom;
    const bool transparent = (::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0;
    HDC dc = ::CreateCompatibleDC(target);
    HBITMAP bitmap = ::CreateCompatibleBitmap(target, std::max(1, w), std::max(1, h));
    HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
    FillSolidRectDC(dc, client, transparent ? kKey : background);
    int blockLeft = 0, blockWidth = 0;
    CaptionBlock(dc, w, &blockLeft, &blockWidth);
    const int c = corner_;
    if (frame_) {
        HDC src = ::CreateCompatibleDC(target);
        HGDIOBJ oldSrc = ::SelectObject(src, frame_);
        const int top = top_, bottom = h;
        // The bitmap holds four corners of c by c pixels with 3 pixels between them. With c = 5
        // the second corner starts at 8, and the edges are taken from 6, the middle of the gap.
        auto corner = [&](int x, int y, int sx, int sy) { ::BitBlt(dc, x, y, c, c, src, sx, sy, SRCCOPY); };
        corner(0, top, 0, 0);
        corner(w - c, top, c + 3, 0);
        corner(0, bottom - c, 0, c + 3);
        corner(w - c, bottom - c, c + 3, c + 3);
        // The stretchable edges: column c + 1 for top and bottom, row c + 1 for the sides.
        auto stretch = [&](int x, int y, int cx, int cy, int sx, int sy, int sw, int sh) {
            // A small box or a caption touching a corner leaves no room for an edge; zero and
            // negative sizes are skipped, as StretchBlt would mirror the latter.
            if (cx > 0 && cy > 0)
                ::StretchBlt(dc, x, y, cx, cy, src, sx, sy, sw, sh, SRCCOPY);
        };
        const int blockRight = blockLeft + blockWidth - 2 * margin_;
        // The top edge is drawn in two pieces around the caption. In the centred example above the
        // gap runs from 71 to 129, leaving 66 pixels on either side.
        const int gapLeft = blockLeft - margin_, gapRight = blockRight + margin_;
        // Without text the block is exactly the two margins wide, and the edge is drawn unbroken.
        if (blockWidth > 2 * margin_) {
            stretch(c, top, gapLeft - c, c, c + 1, 0, 1, c);
            stretch(gapRight, top, w - c - gapRight, c, c + 1, 0, 1, c);
        } else {
            stretch(c, top, w - 2 * c, c, c + 1, 0, 1, c);
        }
        stretch(c, bottom - c, w - 2 * c, c, c + 1, c + 3, 1, c);
        stretch(0, top + c, c, bottom - top - 2 * c, 0, c + 1, c, 1);
        stretch(w - c, top + c, c, bottom - top - 2 * c, c + 3, c + 1, c, 1);
        ::SelectObject(src, oldSrc);
        ::DeleteDC(src);
    }
    if (transparent)
        TransparentBltEx(target, 0, 0, w, h, dc, 0, 0, w, h, kKey);
    else
        ::BitBlt(target, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    ::SelectObject(dc, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);

    const int length = ::GetWindowTextLength(m_hWnd);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    ::GetWindowText(m_hWnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    if (text.empty())
        return;
    HGDIOBJ oldFont = ::SelectObject(target, font_.m_hObject ? font_.m_hObject : ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(target, TRANSPARENT);
    ::SetTextColor(target, caption);
    RECT r {blockLeft, 0, blockLeft + blockWidth - 2 * margin_, top_ + c + 8};
    RECT m = r;
    ::DrawText(target, text.c_str(), length, &m, DT_CALCRECT | DT_SINGLELINE);
    // Centres the caption on the frame's top edge without letting it rise above the window. With
    // top_ 6, c 5 and a text 13 high, the bottom is 6 + 3 + 6 = 15 and the top 2.
    r.bottom = std::max<LONG>(r.top + (m.bottom - m.top), top_ + (c + 1) / 2 + (m.bottom - m.top) / 2);
    r.top = r.bottom - (m.bottom - m.top);
    ::DrawText(target, text.c_str(), length, &r, DT_SINGLELINE);
    ::SelectObject(target, oldFont);
}

LRESULT CVSGroupBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        // The background comes with the buffer in Paint.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(m_hWnd, &ps);
        Paint(dc);
        ::EndPaint(m_hWnd, &ps);
        return 0;
    }
    case WM_PRINTCLIENT:
        // The device context belongs to the sender, so there is no BeginPaint here.
        Paint(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_UPDATEUISTATE: {
        // The default handling comes first and the box is painted again after it, in case it drew
        // over the frame.
        const LRESULT r = CVSSkinned<CStatic>::WindowProc(message, wParam, lParam);
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        return r;
    }
    default:
        return CVSSkinned<CStatic>::WindowProc(message, wParam, lParam);
    }
}

// ---- Resizing border ----------------------------------------------------------------------------

CResizingBorderDlg::CResizingBorderDlg(CWnd* surrounded)
    : CVSSkinDialogT<CVSDialog>(kTemplate, nullptr), surrounded_(surrounded)
{
    ::SystemParametersInfo(SPI_GETDRAGFULLWINDOWS, 0, &savedDrag_, 0);
    // Windows are dragged as outlines during the object's life. The setting is system-wide, so it
    // is changed just when it was on, and the destructor turns it back on in that case.
    if (savedDrag_)
        ::SystemParametersInfo(SPI_SETDRAGFULLWINDOWS, FALSE, nullptr, 0);
}

CResizingBorderDlg::~CResizingBorderDlg()
{
    if (savedDrag_)
        ::SystemParametersInfo(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
}

BOOL CResizingBorderDlg::OnInitDialog()
{
    const BOOL r = CVSSkinDialogT<CVSDialog>::OnInitDialog();
    SetEdgesRounds(7, 7, 7, 7);
    return r;
}

BOOL CResizingBorderDlg::PreTranslateMessage(MSG* msg)
{
    // The range of keyboard messages. They are posted to the surrounded window, so typing still
    // reaches it while the border has the focus.
    if (msg && msg->message >= 0x100 && msg->message <= 0x109 && surrounded_ && surrounded_->m_hWnd) {
        ::PostMessage(surrounded_->m_hWnd, msg->message, msg->wParam, msg->lParam);
        return TRUE;
    }
    return CVSSkinDialogT<CVSDialog>::PreTranslateMessage(msg);
}

// Corrects the rectangle by moving the edge being dragged, while the opposite one stays. With a
// minimum height of 100 and a rectangle from 250 to 300, dragging the top gives 200 to 300 and
// dragging the bottom 250 to 350.
void CResizingBorderDlg::LimitSizing(UINT edge, RECT* r) const
{
    const bool top = edge == kSizeTop || edge == kSizeTopLeft || edge == kSizeTopRight;
    const bool left = edge == kSizeLeft || edge == kSizeTopLeft || edge == kSizeBottomLeft;
    if (r->bottom - r->top < minHeight_) {
        if (top)
            r->top = r->bottom - minHeight_;
        else
            r->bottom = r->top + minHeight_;
    }
    // The inner max keeps clamp's limits in order: a maximum below the minimum makes the minimum
    // the one possible width.
    const int width = std::clamp(static_cast<int>(r->right - r->left), minWidth_, std::max(minWidth_, maxWidth_));
    if (width != r->right - r->left) {
        if (left)
            r->left = r->right - width;
        else
            r->right = r->left + width;
    }
}

LRESULT CResizingBorderDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Validates the client area and draws nothing in it.
    case WM_PAINT: {
        PAINTSTRUCT ps;
        ::BeginPaint(m_hWnd, &ps);
        ::EndPaint(m_hWnd, &ps);
        return 0;
    }
    case WM_SIZE: {
        const LRESULT r = CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
        RECT w;
        ::GetWindowRect(m_hWnd, &w);
        const int width = w.right - w.left, height = w.bottom - w.top;
        // The first sizing uses a ring 2 pixels wide, later ones add the system's border and edge.
        // With 1 and 2 for those, a window of 300 by 200 gets a ring of 5 and an inside of 290 by
        // 190.
        const int dx = firstSize_ ? 2 : 2 + ::GetSystemMetrics(SM_CXBORDER) + ::GetSystemMetrics(SM_CXEDGE);
        const int dy = firstSize_ ? 2 : 2 + ::GetSystemMetrics(SM_CYBORDER) + ::GetSystemMetrics(SM_CYEDGE);
        firstSize_ = false;
        // The ring is the outer rectangle less the inner one, so the middle is no part of the
        // window. SetWindowRgn takes `outer` over; just `inner` is deleted here.
        HRGN outer = ::CreateRectRgn(0, 0, width, height);
        HRGN inner = ::CreateRectRgn(dx, dy, width - dx, height - dy);
        ::CombineRgn(outer, outer, inner, RGN_DIFF);
        ::DeleteObject(inner);
        ::SetWindowRgn(m_hWnd, outer, TRUE);
        // follow_ is set on showing, so sizes set during creation leave the surrounded window
        // alone.
        if (follow_ && surrounded_ && surrounded_->m_hWnd)
            ::SetWindowPos(surrounded_->m_hWnd, nullptr, w.left + dx, w.top + dy, width - 2 * dx, height - 2 * dy,
                SWP_NOZORDER | SWP_NOACTIVATE);
        return r;
    }
    case WM_NCPAINT: {
        // The frame is the dialog's erased background, the client area left out.
        HDC dc = ::GetWindowDC(m_hWnd);
        // The window's device context counts from the window's corner, so the client rectangle is
        // turned into screen coordinates and then moved back by the window's origin.
        RECT window, client;
        ::GetWindowRect(m_hWnd, &window);
        ::GetClientRect(m_hWnd, &client);
        ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
        ::OffsetRect(&client, -window.left, -window.top);
        ::ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
        ::SendMessage(m_hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ::ReleaseDC(m_hWnd, dc);
        return 0;
    }
    case WM_SHOWWINDOW:
        if (wParam) {
            ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
            follow_ = true;
        }
        break;
    case WM_SIZING:
        // The rectangle is changed in place, and TRUE tells the system to use it.
        LimitSizing(static_cast<UINT>(wParam), reinterpret_cast<RECT*>(lParam));
        return TRUE;
    default:
        break;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}
