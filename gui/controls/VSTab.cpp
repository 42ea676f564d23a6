/*
 * Paints a tab control entirely from image lists and tells the parent which tab is under the
 * mouse. Mouse messages update the hot tab, send a notification when it changes and force an
 * immediate repaint. Painting composes background, tabs and captions in a memory bitmap and copies
 * it to the window in one go, leaving out pixels in the key colour. The native control still
 * supplies the tab rectangles, texts and selection. The font setters each change one attribute of
 * the current font and share one replacement routine.
 */
#include "gui/controls/VSTab.h"

#include <algorithm>
#include <cstring>

#include "gui/controls/VSDraw.h"
#include "gui/skin/SkinDraw.h"
#include "gui/skin/SkinStore.h"
#include "platform/ui/controls/controls.h"

IMPLEMENT_DYNAMIC(CVSTabCtrl, CTabCtrl)

namespace {

constexpr COLORREF kKey = RGB(255, 0, 255);
constexpr DWORD kHotTrack = 0x0040;  // TCS_HOTTRACK
// RDW_UPDATENOW makes the repaint happen before RedrawWindow returns, so a hot tab changes its
// look without waiting for the message queue.
constexpr UINT kRedrawNow = RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW;

}  // namespace

CVSTabCtrl::CVSTabCtrl()
{
    const COLORREF slot = GetSkinSysColor(72);
    // The key colour doubles as the mark for "no background colour"; Paint tests for it before
    // filling.
    backColor_ = slot == kNoColor ? kKey : slot;
}

BOOL CVSTabCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    if (!CTabCtrl::Create(style, rect, parent, id))
        return FALSE;
    ::SetWindowLongPtr(m_hWnd, GWL_EXSTYLE, ::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE) | 0x2400);
    return TRUE;
}

// Looks for the control's own font first, then the window's font, then the stock GUI font, so it
// also works before the window exists. The setters start from this description, which is how they
// keep the other attributes.
LOGFONT CVSTabCtrl::CurrentLogFont()
{
    LOGFONT lf {};
    HGDIOBJ font = font_.m_hObject;
    if (!font && m_hWnd)
        font = reinterpret_cast<HGDIOBJ>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0));
    ::GetObject(font ? font : ::GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    return lf;
}

void CVSTabCtrl::ReplaceFont(const LOGFONT& font, bool redraw)
{
    // The old font must go first, because a CFont that still holds a handle cannot take a new one.
    // Only Paint uses the new font: the native control is not sent WM_SETFONT, so the tab
    // rectangles do not adapt to it.
    font_.DeleteObject();
    font_.CreateFontIndirect(&font);
    if (redraw && m_hWnd)
        ::RedrawWindow(m_hWnd, nullptr, nullptr, kRedrawNow);
}

void CVSTabCtrl::SetFont(const LOGFONT& font, bool redraw) { ReplaceFont(font, redraw); }

void CVSTabCtrl::SetFontFace(const char* face, bool redraw)
{
    if (!face)
        return;
    LOGFONT lf = CurrentLogFont();
    std::strncpy(lf.lfFaceName, face, sizeof lf.lfFaceName - 1);
    // strncpy writes no terminator when the name fills the space, so names are cut to 31
    // characters and closed here.
    lf.lfFaceName[sizeof lf.lfFaceName - 1] = '\0';
    lf.lfCharSet = CVSVersion::Instance().GetCharSet();
    ReplaceFont(lf, redraw);
}

void CVSTabCtrl::SetFontSize(int points, bool redraw)
{
    if (points <= 0)
        return;
    LOGFONT lf = CurrentLogFont();
    // Points are converted at a fixed 96 dpi, and the minus sign asks for character height rather
    // than cell height: 9 points give -12.
    lf.lfHeight = -::MulDiv(points, 96, 72);
    ReplaceFont(lf, redraw);
}

void CVSTabCtrl::SetFontBold(bool on, bool redraw)
{
    LOGFONT lf = CurrentLogFont();
    lf.lfWeight = on ? FW_BOLD : FW_NORMAL;
    ReplaceFont(lf, redraw);
}

void CVSTabCtrl::SetFontUnderline(bool on, bool redraw)
{
    LOGFONT lf = CurrentLogFont();
    lf.lfUnderline = on ? 1 : 0;
    ReplaceFont(lf, redraw);
}

void CVSTabCtrl::SetFontItalic(bool on, bool redraw)
{
    LOGFONT lf = CurrentLogFont();
    lf.lfItalic = on ? 1 : 0;
    ReplaceFont(lf, redraw);
}

void CVSTabCtrl::FontKeyChanged()
{
    // Each setter builds on the font the previous one left. An empty face or a size of 0 or less
    // keeps the present value. None of the calls redraws, so the new font shows at the next paint.
    const SkinFontSpec& spec = FontSpec();
    if (!spec.face.empty())
        SetFontFace(spec.face.c_str(), false);
    SetFontSize(spec.pointSize, false);
    SetFontBold(spec.bold, false);
    SetFontUnderline(spec.underline, false);
    SetFontItalic(spec.italic, false);
}

int CVSTabCtrl::TabAt(POINT client) const
{
    const int count = static_cast<int>(::SendMessage(m_hWnd, TCM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        RECT r {};
        ::SendMessage(m_hWnd, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        // PtInRect leaves out the right and bottom edges, so a point on the border of two
        // adjoining tabs belongs to the second. A point beside the tabs gives -1.
        if (::PtInRect(&r, client))
            return i;
    }
    return -1;
}

// The record lives on the stack, which works because SendMessage returns only after the parent has
// handled it. A `tab` of -1 means that no tab is hot.
void CVSTabCtrl::Report(int tab)
{
    HWND parent = ::GetParent(m_hWnd);
    if (!parent)
        return;
    NMVSTABHOT record {};
    record.hdr.hwndFrom = m_hWnd;
    record.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(m_hWnd));
    record.hdr.code = kTabHotChanged;
    record.tab = tab;
    ::SendMessage(parent, WM_NOTIFY, record.hdr.idFrom, reinterpret_cast<LPARAM>(&record));
}

void CVSTabCtrl::OnMouseMove(POINT client)
{
    // Without the hot-track style the hot tab stays -1, whatever lies under the mouse.
    hot_ = (::GetWindowLongPtr(m_hWnd, GWL_STYLE) & kHotTrack) ? TabAt(client) : -1;
    if (hot_ != reported_) {
        // Stored before the parent is told, so a mouse move handled during the notification does
        // not report the same tab again.
        reported_ = hot_;
        Report(hot_);
        ::RedrawWindow(m_hWnd, nullptr, nullptr, kRedrawNow);
    }
    // A leave request is used up once WM_MOUSELEAVE arrives. The flag avoids asking again on every
    // move, and a failed request is retried at the next one.
    if (!tracking_) {
        TRACKMOUSEEVENT track {};
        track.cbSize = sizeof track;
        track.dwFlags = TME_HOVER | TME_LEAVE;
        track.hwndTrack = m_hWnd;
        track.dwHoverTime = 1;
        tracking_ = ::TrackMouseEvent(&track) != FALSE;
    }
}

void CVSTabCtrl::OnMouseLeave()
{
    POINT cursor;
    ::GetCursorPos(&cursor);
    RECT window;
    ::GetWindowRect(m_hWnd, &window);
    POINT client = cursor;
    ::ScreenToClient(m_hWnd, &client);
    // WM_MOUSELEAVE carries no position, so the real cursor is looked up. If it is still over a
    // tab, the last reported tab stays hot and is reported again; otherwise the hot state is
    // cleared.
    const int over = ::PtInRect(&window, cursor) ? TabAt(client) : -1;
    tracking_ = false;
    if (over >= 0) {
        hot_ = reported_;
        Report(reported_);
    } else {
        hot_ = reported_ = -1;
        Report(-1);
    }
    ::RedrawWindow(m_hWnd, nullptr, nullptr, kRedrawNow);
}

void CVSTabCtrl::Paint()
{
    // This pair only validates the update region, without which WM_PAINT would keep coming. The
    // drawing below goes through a window DC and covers the whole window, not just the invalid
    // part.
    PAINTSTRUCT ps;
    ::BeginPaint(m_hWnd, &ps);
    ::EndPaint(m_hWnd, &ps);
    // Slot 0 is normal, 1 selected, 2 hot, and the text colours use the same order. The first two
    // lists are required; without a hot list the normal images serve, still with the hot text
    // colour.
    CImageList *normal = images_[0], *selected = images_[1], *hotList = images_[2];
    if (!normal || !selected)
        return;
    RECT w;
    ::GetWindowRect(m_hWnd, &w);
    const int W = w.right - w.left, H = w.bottom - w.top;
    HDC window = ::GetWindowDC(m_hWnd);
    HDC dc = ::CreateCompatibleDC(window);
    HBITMAP bitmap = ::CreateCompatibleBitmap(window, std::max(1, W), std::max(1, H));
    HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
    // Everything starts in the key colour. If no bitmap, colour or skinned parent covers it, those
    // pixels are not copied and the window keeps what it showed there.
    FillSolidRectDC(dc, RECT {0, 0, W, H}, kKey);
    HWND parent = ::GetParent(m_hWnd);
    if (background_) {
        DrawSkinBitmapRaw(dc, 0, 0, background_, nullptr, false);
    } else if (backColor_ != kKey) {
        FillSolidRectDC(dc, RECT {0, 0, W, H}, backColor_);
    } else if (parent && ::SendMessage(parent, WM_VS_ISSKINNED, 0, 0) == 1) {
        // The parent draws its own background into this DC, so it needs the control's rectangle in
        // its client coordinates to pick the matching part.
        RECT inParent = w;
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&inParent), 2);
        ::SendMessage(parent, WM_VS_DRAWPARENTBKG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(&inParent));
    }
    HGDIOBJ oldFont = ::SelectObject(
        dc, font_.m_hObject ? font_.m_hObject : reinterpret_cast<HGDIOBJ>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0)));
    ::SetBkMode(dc, TRANSPARENT);
    CDC* cdc = CDC::FromHandle(dc);
    auto drawTab = [&](int i, CImageList* list, COLORREF colour) {
        RECT r {};
        ::SendMessage(m_hWnd, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        const SIZE size = ImageListGetIconSize(list);
        // The tab's index is also the image index, so each list needs one image per tab. The image
        // keeps its own size and is not stretched to the tab.
        DrawImageListIconTransparent(list, i, cdc, RECT {r.left, r.top, r.left + size.cx, r.top + size.cy});
        if (!showText_)
            return;
        char text[256] = {};
        TCITEM item {};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 255;
        ::SendMessage(m_hWnd, TCM_GETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        // The offsets are ordered left, right, top, bottom. A tab from x = 10 to 90 with offsets 4
        // and 6 gives text from 14 to 84.
        RECT t {r.left + offsets_[0], r.top + offsets_[2], r.right - offsets_[1], r.bottom - offsets_[3]};
        ::SetTextColor(dc, colour);
        ::DrawText(dc, text, -1, &t, format_);
    };
    const int count = static_cast<int>(::SendMessage(m_hWnd, TCM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        const bool isHot = i == hot_;
        drawTab(i, isHot && hotList ? hotList : normal, isHot ? textColors_[2] : textColors_[0]);
    }
    const int current = static_cast<int>(::SendMessage(m_hWnd, TCM_GETCURSEL, 0, 0));
    // The current tab is drawn a second time over its normal or hot look, so the selected image
    // and colour win even under the mouse.
    if (current >= 0 && current < count)
        drawTab(current, selected, textColors_[1]);
    ::SelectObject(dc, oldFont);
    TransparentBltEx(window, 0, 0, W, H, dc, 0, 0, W, H, kKey);
    ::SelectObject(dc, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    ::ReleaseDC(m_hWnd, window);
}

LRESULT CVSTabCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    // Claiming the background as erased prevents a flash of the class brush before Paint copies
    // the finished picture.
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEMOVE:
        // The casts keep the sign: with the mouse captured, a position left of the control arrives
        // as 0xFFFB and must become -5, not 65531. The message then goes on to the base class.
        OnMouseMove(POINT {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
        break;
    case WM_MOUSELEAVE:
        OnMouseLeave();
        return 0;
    case WM_LBUTTONDBLCLK: {
        const int tab = TabAt(POINT {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
        HWND parent = ::GetParent(m_hWnd);
        // A double click beside the tabs ends here; one on a tab returns the parent's answer. In
        // neither case does the base class see it.
        if (tab < 0 || !parent)
            return 0;
        NMVSTABHOT record {};
        record.hdr.hwndFrom = m_hWnd;
        record.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(m_hWnd));
        record.hdr.code = static_cast<UINT>(NM_DBLCLK);
        record.tab = tab;
        return ::SendMessage(parent, WM_NOTIFY, record.hdr.idFrom, reinterpret_cast<LPARAM>(&record));
    }
    default:
        break;
    }
    return CVSSkinned<CTabCtrl>::WindowProc(message, wParam, lParam);
}
