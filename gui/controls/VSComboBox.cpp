/*
 * Draws skinned combo boxes by subclassing the Windows control and its drop-down list and painting
 * both by hand. The combo's InitSkin attaches a list object to the system's list window, and that
 * list lays its own scroll bar over the right edge and paints through an off-screen bitmap, in
 * which system highlight colours are swapped for skin colours. The closed face is drawn as frame,
 * button and field; the picture combo and the check combo supply their own versions of some of
 * these steps. In the check combo an item's check state lives in the list's item data, so a click
 * there changes the item and then redraws the combo, which builds its text from the checked items.
 * Colours come from skin slots when a combo is constructed, whereas the list can be attached only
 * once the window exists.
 */
#include "gui/controls/VSComboBox.h"

#include <algorithm>
#include <vector>

#include "gui/controls/VSDraw.h"
#include "gui/skin/SkinDraw.h"
#include "gui/skin/SkinStore.h"

IMPLEMENT_DYNAMIC(CVSComboLBox, CListBox)
IMPLEMENT_DYNAMIC(CVSComboBox, CComboBox)
IMPLEMENT_DYNAMIC(CVSImgCombo, CVSComboBox)
IMPLEMENT_DYNAMIC(CVSCheckComboBox, CVSComboBox)

namespace {

// RECT's right and bottom are exclusive, hence the "- 1" for the last row and column. The bottom
// and right strips are drawn second, so the shared top-right and bottom-left corner pixels take
// the bottomRight colour.
void Frame(HDC dc, const RECT& r, COLORREF topLeft, COLORREF bottomRight)
{
    FillSolidRectDC(dc, RECT {r.left, r.top, r.right, r.top + 1}, topLeft);
    FillSolidRectDC(dc, RECT {r.left, r.top, r.left + 1, r.bottom}, topLeft);
    FillSolidRectDC(dc, RECT {r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
    FillSolidRectDC(dc, RECT {r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}

// A frame colour: the system pair for kNoMaskColor, nothing for kNoFrame, else one colour.
void FrameIn(HDC dc, const RECT& r, COLORREF colour, int topLeftSys, int bottomRightSys)
{
    if (colour == kNoFrame)
        return;
    if (colour == kNoMaskColor)
        Frame(dc, r, ::GetSysColor(topLeftSys), ::GetSysColor(bottomRightSys));
    else
        Frame(dc, r, colour, colour);
}

// RDW_UPDATENOW makes the repaint happen inside the call, so a state change is on screen when
// Refresh returns.
constexpr UINT kRedraw = RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW;

}  // namespace

// ---- CVSComboLBox ----------------------------------------------------------------------------

CVSComboLBox::CVSComboLBox() = default;
CVSComboLBox::~CVSComboLBox() { FreeCanvas(); }

// The native scroll bar style is removed and a child bar takes its place. The bar must be created
// before SyncScrollBar, which does nothing without a bar window. The list is both owner and buddy,
// so the two setters need a valid m_hWnd from the subclassing above.
BOOL CVSComboLBox::SubclassList(HWND hwnd)
{
    if (!SubclassWindow(hwnd))
        return FALSE;
    subclassed_ = true;
    ModifyStyle(WS_VSCROLL, WS_CLIPCHILDREN | LBS_DISABLENOSCROLL);
    bar_.Create(WS_CHILD | SBS_VERT, 0, RECT {0, 0, 0, 0}, this, 1);
    bar_.SetOwnerWindow(m_hWnd);
    bar_.SetBuddyWindow(m_hWnd);
    SyncScrollBar();
    return TRUE;
}

// Hands a message straight to the CListBox procedure, past the WindowProc overrides of this class
// and of derived ones. The helpers query the list through it for that reason: a call made while
// painting or scrolling does not come back into the switch below. Capture changes that do get
// through are counted.
LRESULT CVSComboLBox::Default(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CAPTURECHANGED)
        ++defaultCaptureChanges_;
    return CListBox::WindowProc(message, wParam, lParam);
}

// Puts the bar against the right edge at full client height. A hidden bar gets width 0, so it
// covers none of the rows.
void CVSComboLBox::PositionScrollBar()
{
    if (!bar_.m_hWnd)
        return;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const int width = subclassed_ && bar_.IsWindowVisible() ? ::GetSystemMetrics(SM_CXVSCROLL) : 0;
    bar_.MoveWindow(client.right - width, 0, width, client.bottom, TRUE);
    bar_.RecalcLayout();
}

// Rebuilds the scroll range from the list's own count, row height and top index, and returns
// whether the bar changed so that Paint knows to redraw it. With 20 rows of 16 pixels in a client
// 160 high, nMax is 19 and nPage is 10, and the bar is enabled because 20 > 10. With 8 rows it
// stays visible but disabled.
bool CVSComboLBox::SyncScrollBar()
{
    if (!subclassed_ || !bar_.m_hWnd)
        return false;
    SCROLLINFO info {};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    const int count = static_cast<int>(Default(LB_GETCOUNT, 0, 0));
    // At least 1, because the client height is divided by it below; a failed query gives -1 and
    // ends up as 1 too.
    const int height = std::max(1, static_cast<int>(Default(LB_GETITEMHEIGHT, 0, 0)));
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // The list's own rows: the bar shows, disabled while everything fits.
    info.nMin = 0;
    info.nMax = std::max(0, count - 1);
    info.nPage = static_cast<UINT>(std::max(1, static_cast<int>(client.bottom) / height));
    info.nPos = static_cast<int>(Default(LB_GETTOPINDEX, 0, 0));
    info.nTrackPos = info.nPos;
    info.fMask |= SIF_DISABLENOSCROLL;
    bool changed = false;
    if (!bar_.IsWindowVisible()) {
        bar_.ShowWindow(SW_SHOWNA);
        PositionScrollBar();
        changed = true;
    }
    const BOOL enable = count > static_cast<int>(info.nPage) ? TRUE : FALSE;
    // Both sides are reduced to true or false first, since a BOOL may be any nonzero value.
    if ((bar_.IsWindowEnabled() != FALSE) != (enable != FALSE)) {
        bar_.EnableWindow(enable);
        changed = true;
    }
    // The bar is a child the list's painting leaves alone: it is drawn again only when it moved.
    const SCROLLINFO& held = bar_.Info();
    if (changed || held.nMin != info.nMin || held.nMax != info.nMax || held.nPage != info.nPage
        || held.nPos != info.nPos) {
        bar_.SetScrollInfo(&info, TRUE);
        changed = true;
    }
    return changed;
}

// Passes a mouse message, given in list client coordinates, on to the bar when the point lies over
// it. The point goes through screen coordinates into the bar's own. A false result means the
// caller must handle the message itself; that is also the answer while the combo holds the mouse
// capture, even over the bar.
bool CVSComboLBox::ForwardToBar(UINT message, WPARAM keys, POINT p)
{
    if (!bar_.m_hWnd || !bar_.IsWindowVisible())
        return false;
    RECT bar;
    bar_.GetWindowRect(&bar);
    POINT screen = p;
    ::ClientToScreen(m_hWnd, &screen);
    if (!::PtInRect(&bar, screen) || (::IsWindow(combo_) && ::GetCapture() == combo_))
        return false;
    POINT inBar = screen;
    ::ScreenToClient(bar_.m_hWnd, &inBar);
    bar_.SendMessage(message, keys, MAKELPARAM(inBar.x, inBar.y));
    return true;
}

// Composes the whole client area off screen and copies it over in one step, which avoids flicker.
// The order matters: background first, then the list's own drawing through WM_PRINTCLIENT, then
// the colour swaps, which can only work on pixels already drawn.
void CVSComboLBox::Paint()
{
    const bool barChanged = SyncScrollBar();
    // The font is made once, at the first paint, and handed to the list so that its own drawing
    // uses it. The negative height asks for character height: 8 points at 96 dpi is 8 * 96 / 72,
    // rounded to 11 pixels.
    if (!font_.GetSafeHandle()) {
        HDC screen = ::GetDC(nullptr);
        font_.CreateFont(-::MulDiv(8, ::GetDeviceCaps(screen, LOGPIXELSY), 72), 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0,
            "Tahoma");
        ::ReleaseDC(nullptr, screen);
        Default(WM_SETFONT, reinterpret_cast<WPARAM>(font_.GetSafeHandle()), FALSE);
    }
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    HDC dc = ::GetDC(m_hWnd);
    HDC memory = Canvas(dc, client);
    FillSolidRectDC(memory, client, GetSkinSysColor(5));
    Default(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
    if (barChanged) {
        PositionScrollBar();
        if (bar_.IsWindowVisible())
            bar_.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
    // The items tile the client area and the rest is plain slot 5, so the highlight colour is
    // replaced in one pass; the highlighted text only where items are selected.
    ReplaceColor(memory, client, ::GetSysColor(COLOR_HIGHLIGHT), GetSkinSysColor(13));
    const COLORREF highlightText = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    const int count = static_cast<int>(Default(LB_GETCOUNT, 0, 0));
    // Starts at the first visible row and stops at the first one below the client area, so the
    // cost depends on the visible rows and not on the length of the list. Limiting the swap to
    // selected rows keeps pixels of the same colour in other rows unchanged.
    for (int i = std::max(0, static_cast<int>(Default(LB_GETTOPINDEX, 0, 0))); i < count; ++i) {
        RECT item, clipped;
        if (Default(LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)) == LB_ERR)
            continue;
        if (item.top >= client.bottom)
            break;
        if (::IntersectRect(&clipped, &item, &client) && Default(LB_GETSEL, static_cast<WPARAM>(i), 0) > 0)
            ReplaceColor(memory, clipped, highlightText, GetSkinSysColor(14));
    }
    ::BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    ::ReleaseDC(m_hWnd, dc);
}

// Returns the cached memory DC, rebuilt when the client size changes. The DC belongs to this
// object and callers must not delete it. An empty client is raised to 1 by 1, because a bitmap
// cannot have a zero side.
HDC CVSComboLBox::Canvas(HDC like, const RECT& client)
{
    // A 32-bit DIB section kept between paints, so the colours are replaced in place.
    const int w = std::max<LONG>(1, client.right), h = std::max<LONG>(1, client.bottom);
    if (canvas_ && canvasSize_.cx == w && canvasSize_.cy == h)
        return canvas_;
    FreeCanvas();
    canvas_ = ::CreateCompatibleDC(like);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    // A negative height makes the rows run from top to bottom, as the window's coordinates do.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    canvasBitmap_ = ::CreateDIBSection(canvas_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    canvasOld_ = ::SelectObject(canvas_, canvasBitmap_);
    canvasSize_ = SIZE {w, h};
    return canvas_;
}

// The old bitmap is selected back first, since a bitmap should not be deleted while a DC holds it.
// Clearing canvas_ makes a second call harmless and forces Canvas to build anew.
void CVSComboLBox::FreeCanvas()
{
    if (!canvas_)
        return;
    ::SelectObject(canvas_, canvasOld_);
    ::DeleteObject(canvasBitmap_);
    ::DeleteDC(canvas_);
    canvas_ = nullptr;
    canvasBitmap_ = nullptr;
}

LRESULT CVSComboLBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        // BeginPaint and EndPaint serve only to validate the update region; without them Windows
        // would keep sending WM_PAINT. Paint then draws the full client through its own DC. While
        // painting_ is false the request is dropped, and WM_VSCROLL makes up for it with a full
        // redraw.
        PAINTSTRUCT ps;
        ::BeginPaint(m_hWnd, &ps);
        ::EndPaint(m_hWnd, &ps);
        if (painting_)
            Paint();
        return 0;
    }
    case WM_ERASEBKGND:
        if (!painting_)
            return 1;
        break;
    case WM_NCPAINT: {
        HDC dc = ::GetWindowDC(m_hWnd);
        RECT w;
        ::GetWindowRect(m_hWnd, &w);
        // A window DC has its origin at the window's corner, so the screen rectangle is reduced to
        // its width and height.
        Frame(dc, RECT {0, 0, w.right - w.left, w.bottom - w.top}, frame_, frame_);
        ::ReleaseDC(m_hWnd, dc);
        return 0;
    }
    case WM_NCCALCSIZE:
        // Done before the default calculation, so that no room for a native scroll bar is taken
        // out of the client area.
        ModifyStyle(WS_VSCROLL, 0);
        break;
    case WM_VSCROLL: {
        // Painting is held back while the list scrolls, so no half-moved state is shown. The bar
        // is put back at the right edge before the single redraw at the end, and painting_ must be
        // true again by then or that redraw would draw nothing.
        painting_ = false;
        const LRESULT r = Default(message, wParam, lParam);
        PositionScrollBar();
        painting_ = true;
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return r;
    }
    case WM_MOUSEWHEEL: {
        if (!bar_.m_hWnd || !bar_.IsWindowVisible())
            break;
        // Small wheel movements add up until they reach a full notch of 120. Three steps of 50
        // give 50, 100 and 150: the third scrolls one line and leaves 30. Division rounds toward
        // zero, so downward movement works the same way, with -150 giving one line down and -30
        // left.
        wheel_ += GET_WHEEL_DELTA_WPARAM(wParam);
        const int lines = wheel_ / 120;
        wheel_ -= lines * 120;
        for (int i = 0; i < std::abs(lines); ++i)
            PostMessage(WM_VSCROLL, lines > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Swallowed: the list keeps tracking for its combo whoever takes the capture.
        return 0;
    case WM_MOUSEMOVE: {
        const POINT p {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        LRESULT r = 0;
        if (!ForwardToBar(message, wParam, p))
            r = Default(message, wParam, lParam);
        RECT bar;
        // The bar gets its mouse moves through ForwardToBar, so it is also told by hand when the
        // pointer is no longer over it.
        if (bar_.m_hWnd) {
            bar_.GetWindowRect(&bar);
            POINT screen = p;
            ::ClientToScreen(m_hWnd, &screen);
            if (!::PtInRect(&bar, screen))
                bar_.SendMessage(WM_MOUSELEAVE, 1, 0);
        }
        // The default handling may have moved the highlight and drawn it in system colours, so the
        // client is composed again with the skin's.
        if (painting_ && ::IsWindowVisible(m_hWnd))
            Paint();
        return r;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (ForwardToBar(WM_LBUTTONDOWN, wParam, POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
            return 0;
        break;
    case WM_LBUTTONUP:
        if (ForwardToBar(message, wParam, POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
            return 0;
        break;
    // Recomputes the bar's range and state from the list without painting the rows; the message
    // after it, WM_USER + 777, just moves the bar into place.
    case WM_USER:
        SyncScrollBar();
        return 0;
    case WM_USER + 777:
        PositionScrollBar();
        return 0;
    // The frame is drawn by this class, so after a move or resize it is painted again at once; a
    // wParam of 1 stands for the whole frame.
    case WM_WINDOWPOSCHANGED: {
        const LRESULT r = Default(message, wParam, lParam);
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        SendMessage(WM_NCPAINT, 1, 0);
        return r;
    }
    default:
        break;
    }
    return Default(message, wParam, lParam);
}

// ---- CVSComboBox -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVSComboBox, CComboBox)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CVSComboBox::CVSComboBox()
{
    // The frame entries are in the order inner, outer, drop-down: here slot 10 for the inner ring
    // and the list, and no outer ring.
    colors_.back = GetSkinSysColor(5);
    colors_.text = GetSkinSysColor(18);
    colors_.disabledText = GetSkinSysColor(17);
    colors_.disabledBack = GetSkinSysColor(72);
    frames_ = {GetSkinSysColor(10), kNoFrame, GetSkinSysColor(10)};
}

CVSComboBox::~CVSComboBox()
{
    if (brush_)
        ::DeleteObject(brush_);
    if (disabledBrush_)
        ::DeleteObject(disabledBrush_);
}

BOOL CVSComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    if (!CComboBox::Create(style, rect, parent, id))
        return FALSE;
    InitSkin();
    return TRUE;
}

BOOL CVSComboBox::SubclassCombo(HWND hwnd)
{
    if (!SubclassWindow(hwnd))
        return FALSE;
    InitSkin();
    return TRUE;
}

// Attaches the list object to the combo's drop-down window. It can be called repeatedly: without a
// window it stops early, and a list that is already attached is left alone. The list is reached
// through listPtr_, so a derived class can put its own list object there before this runs.
void CVSComboBox::InitSkin()
{
    CVSSkinInit::InitSkin();
    if (!m_hWnd)
        return;
    COMBOBOXINFO info {};
    info.cbSize = sizeof info;
    if (!::GetComboBoxInfo(m_hWnd, &info))
        return;
    // A template's scroll styles belong to the list: the closed face has no bars of its own.
    if (GetStyle() & (WS_VSCROLL | WS_HSCROLL)) {
        ModifyStyle(WS_VSCROLL | WS_HSCROLL, 0);
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    }
    if (subclassesList_ && info.hwndList && !listPtr_->m_hWnd && info.hwndList != m_hWnd) {
        listPtr_->SubclassList(info.hwndList);
        listPtr_->SetFrameColor(frames_.dropDown);
        listPtr_->SetOwnerCombo(m_hWnd);
        // Images set before the list was attached were kept in listBars_. They are applied after
        // SubclassList, which creates the bar's window.
        const auto& i = listBars_.images;
        listPtr_->Bar().SetImageLists(i[0], i[1], i[2], i[3], i[4]);
    }
}

void CVSComboBox::Refresh()
{
    if (m_hWnd)
        ::RedrawWindow(m_hWnd, nullptr, nullptr, kRedraw);
}

void CVSComboBox::SetFrameColors(COLORREF in, COLORREF out, COLORREF dropDown)
{
    frames_ = {in, out, dropDown};
    listPtr_->SetFrameColor(dropDown);
    Refresh();
}

// Stored as well as passed on, because InitSkin applies the stored set again when it attaches the
// list.
void CVSComboBox::SetScrollBarImages(
    CImageList* up, CImageList* down, CImageList* span, CImageList* thumb, CImageList* grip)
{
    listBars_.SetImages(up, down, span, thumb, grip);
    listPtr_->Bar().SetImageLists(up, down, span, thumb, grip);
}

// Keeps the right edge Windows reports but forces the width to that of a system scroll bar.
// Without a window the result is an empty rectangle, in which no point is ever hit.
RECT CVSComboBox::ButtonRect()
{
    COMBOBOXINFO info {};
    info.cbSize = sizeof info;
    if (!m_hWnd || !::GetComboBoxInfo(m_hWnd, &info))
        return RECT {};
    RECT r = info.rcButton;
    r.left = r.right - ::GetSystemMetrics(SM_CXVSCROLL);
    return r;
}

// Keeps one brush for each enabled state and remakes it when its colour has changed. The
// references let one piece of code serve both sets of members. The combo keeps ownership: callers
// hand the brush to Windows and must not delete it, as the destructor does that.
HBRUSH CVSComboBox::Brush(bool enabled)
{
    HBRUSH& brush = enabled ? brush_ : disabledBrush_;
    COLORREF& made = enabled ? brushColor_ : disabledBrushColor_;
    const COLORREF colour = enabled ? colors_.back : colors_.disabledBack;
    if (!brush || made != colour) {
        if (brush)
            ::DeleteObject(brush);
        brush = ::CreateSolidBrush(colour);
        made = colour;
    }
    return brush;
}

// Answers the combo's own reflected colour request. The text background and the brush use the same
// colour, so no differing box shows behind the text.
HBRUSH CVSComboBox::CtlColor(CDC* dc, UINT)
{
    const bool enabled = IsWindowEnabled() != FALSE;
    dc->SetBkColor(enabled ? colors_.back : colors_.disabledBack);
    dc->SetTextColor(enabled ? colors_.text : colors_.disabledText);
    return Brush(enabled);
}

// Draws two one-pixel rings, frames_.out at the edge and frames_.in just inside it. If either is
// kNoFrame and the parent answers that it is skinned, the parent's background is copied into the
// two-pixel border first, so a ring left out shows what is behind the combo.
void CVSComboBox::DrawFrame(HDC dc)
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    HWND parent = ::GetParent(m_hWnd);
    if (parent && (frames_.in == kNoFrame || frames_.out == kNoFrame)
        && ::SendMessage(parent, WM_VS_ISSKINNED, 0, 0) == 1) {
        // The outer two pixels show what lies under the combo.
        HDC memory = ::CreateCompatibleDC(dc);
        // Made from the target DC, because a new memory DC holds a monochrome bitmap and would
        // give a bitmap without colour.
        HBITMAP bitmap = ::CreateCompatibleBitmap(dc, std::max<LONG>(1, client.right), std::max<LONG>(1, client.bottom));
        HGDIOBJ old = ::SelectObject(memory, bitmap);
        if (DrawParentBackground(memory)) {
            const int w = client.right, h = client.bottom;
            ::BitBlt(dc, 0, 0, w, 2, memory, 0, 0, SRCCOPY);
            ::BitBlt(dc, 0, h - 2, w, 2, memory, 0, h - 2, SRCCOPY);
            ::BitBlt(dc, 0, 0, 2, h, memory, 0, 0, SRCCOPY);
            ::BitBlt(dc, w - 2, 0, 2, h, memory, w - 2, 0, SRCCOPY);
        }
        ::SelectObject(memory, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(memory);
    }
    FrameIn(dc, client, frames_.out, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    RECT inner = client;
    ::InflateRect(&inner, -1, -1);
    FrameIn(dc, inner, frames_.in, COLOR_3DDKSHADOW, COLOR_3DLIGHT);
}

void CVSComboBox::DrawButton(HDC dc)
{
    COMBOBOXINFO info {};
    info.cbSize = sizeof info;
    ::GetComboBoxInfo(m_hWnd, &info);
    // Picks the image: 0 disabled, 1 normal, 2 pressed, 3 hot. Pressed wins over hot, and the
    // disabled test that follows overrides both.
    int state = (info.stateButton & STATE_SYSTEM_PRESSED) ? 2 : hot_ ? 3 : 1;
    if (!IsWindowEnabled())
        state = 0;
    if (!button_ || !button_->GetSafeHandle())
        return;
    const SIZE size = ImageListGetIconSize(button_);
    RECT dest = ButtonRect();
    DrawImagePartStretched(button_, state, dc, dest, RECT {0, 0, size.cx, size.cy});
}

// The field lies two pixels inside the client, clear of both frame rings, and ends two pixels
// before the button. With a client of 120 by 22 and a button starting at 101, it runs from 2 to 99
// across and from 2 to 20 down.
void CVSComboBox::DrawField(HDC dc)
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const RECT button = ButtonRect();
    RECT field {client.left + 2, client.top + 2, button.left - 2, client.bottom - 2};
    const bool enabled = IsWindowEnabled() != FALSE;
    FillSolidRectDC(dc, field, enabled ? colors_.back : colors_.disabledBack);
    // Holds 511 characters and the terminator; GetWindowText cuts longer text to fit. DT_NOPREFIX
    // below keeps an "&" in the text visible instead of turning it into an underline.
    char text[512] = {};
    ::GetWindowText(m_hWnd, text, sizeof text);
    lastText_ = text;
    RECT t = field;
    t.left += 2;
    HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    const int mode = ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, enabled ? colors_.text : colors_.disabledText);
    ::DrawText(dc, text, -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ::SetBkMode(dc, mode);
    ::SelectObject(dc, old);
}

// The frame comes first because a version that fills the whole client, as CVSImgCombo::DrawFrame
// does, would otherwise cover the button and the field.
void CVSComboBox::DrawFace(HDC dc)
{
    DrawFrame(dc);
    DrawButton(dc);
    DrawField(dc);
}

// Asks Windows for a WM_MOUSELEAVE and updates the button's hover state. Such a request ends once
// the message is delivered, so the WM_MOUSELEAVE handler clears tracking_ to let the next move ask
// again. Redrawing only on a change avoids a repaint at each mouse move.
void CVSComboBox::TrackHot(POINT p)
{
    if (!tracking_) {
        TRACKMOUSEEVENT tme {};
        tme.cbSize = sizeof tme;
        tme.dwFlags = TME_LEAVE;
        tme.hwndTrack = m_hWnd;
        tracking_ = ::TrackMouseEvent(&tme) != FALSE;
    }
    const RECT button = ButtonRect();
    const bool hot = ::PtInRect(&button, p) != FALSE;
    if (hot != hot_) {
        hot_ = hot;
        Refresh();
    }
}

LRESULT CVSComboBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(m_hWnd, &ps);
        if (dc) {
            DrawFace(dc);
            RECT client;
            ::GetClientRect(m_hWnd, &client);
            ReplaceColor(dc, client, ::GetSysColor(COLOR_HIGHLIGHT), GetSkinSysColor(13));
        }
        ::EndPaint(m_hWnd, &ps);
        return 0;
    }
    case WM_PRINT:
        // Draws the face into the caller's DC and then still lets the default handling run.
        if (wParam)
            DrawFace(reinterpret_cast<HDC>(wParam));
        break;
    case WM_ERASEBKGND:
        // Reported as done without erasing: the face is drawn over the old picture, so it does not
        // flash blank in between.
        return 1;
    case WM_MOUSEMOVE:
        TrackHot(POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        break;
    case WM_MOUSELEAVE:
        tracking_ = false;
        if (hot_) {
            hot_ = false;
            Refresh();
        }
        return 0;
    case WM_MOUSEWHEEL:
        // With the list open, the wheel scrolls the list and does not change the selection of the
        // closed combo.
        if (subclassesList_ && listPtr_->m_hWnd && SendMessage(CB_GETDROPPEDSTATE) != 0)
            return listPtr_->SendMessage(WM_MOUSEWHEEL, wParam, lParam);
        break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetBkColor(dc, colors_.back);
        ::SetTextColor(dc, colors_.text);
        return reinterpret_cast<LRESULT>(Brush(true));
    }
    default:
        break;
    }
    return CVSSkinned<CComboBox>::WindowProc(message, wParam, lParam);
}

// ---- CVSImgCombo -----------------------------------------------------------------------------

CVSImgCombo::CVSImgCombo() { subclassesList_ = false; }

// Keeps the pointer, so the image list must outlive its use here. Rows become four pixels taller
// than the image, for example 20 for a 16-pixel one. That height is set only if the window exists
// at the time of the call.
void CVSImgCombo::SetImageList(CImageList* images)
{
    images_ = images;
    if (!images || !m_hWnd)
        return;
    const SIZE size = ImageListGetIconSize(images);
    // The list's items; the drop-down extent stays the one the combo was made with.
    SendMessage(CB_SETITEMHEIGHT, 0, size.cy + 4);
}

void CVSImgCombo::DrawFrame(HDC dc)
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // Two fills, the second one pixel smaller, leave a one-pixel grey border around a near-white
    // area.
    FillSolidRectDC(dc, client, 0xB8B8B8);
    ::InflateRect(&client, -1, -1);
    FillSolidRectDC(dc, client, 0xFEFEFE);
}

void CVSImgCombo::DrawField(HDC dc)
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const RECT button = ButtonRect();
    RECT field {client.left + 2, client.top + 2, button.left - 2, client.bottom - 2};
    const bool enabled = IsWindowEnabled() != FALSE;
    FillSolidRectDC(dc, field, enabled ? colors_.back : colors_.disabledBack);
    const int current = static_cast<int>(SendMessage(CB_GETCURSEL));
    RECT t = field;
    // The item index doubles as the image index, so an item beyond the last image shows text
    // alone. The image is centred in a square as wide as the field is high: in an 18-pixel field a
    // 16-pixel image gets a margin of 1, and the text moves right by 18.
    if (images_ && images_->GetSafeHandle() && current >= 0 && current < images_->GetImageCount()) {
        const int cell = field.bottom - field.top;
        const SIZE size = ImageListGetIconSize(images_);
        images_->Draw(CDC::FromHandle(dc), current,
            CPoint(field.left + (cell - size.cx) / 2, field.top + (cell - size.cy) / 2), ILD_TRANSPARENT);
        t.left += cell;
    }
    char text[512] = {};
    ::GetWindowText(m_hWnd, text, sizeof text);
    lastText_ = text;
    t.left += 2;
    HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    const int mode = ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, enabled ? colors_.text : colors_.disabledText);
    ::DrawText(dc, text, -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ::SetBkMode(dc, mode);
    ::SelectObject(dc, old);
}

void CVSImgCombo::DrawItem(LPDRAWITEMSTRUCT item)
{
    // An itemID of -1 means there is no item to draw, as in an empty list.
    if (static_cast<int>(item->itemID) < 0)
        return;
    HDC dc = item->hDC;
    RECT r = item->rcItem;
    FillSolidRectDC(dc, r, (item->itemState & ODS_SELECTED) ? 0xE7E1D4 : colors_.back);
    int x = r.left;
    if (images_ && images_->GetSafeHandle() && static_cast<int>(item->itemID) < images_->GetImageCount()) {
        images_->Draw(CDC::FromHandle(dc), static_cast<int>(item->itemID), CPoint(r.left + 1, r.top + 1),
            ILD_TRANSPARENT);
        x += ImageListGetIconSize(images_).cx + 2;
    }
    const int length = static_cast<int>(SendMessage(CB_GETLBTEXTLEN, item->itemID));
    // A failed query returns -1 and is skipped together with empty text. The buffer gets one extra
    // character for the terminator that CB_GETLBTEXT writes.
    if (length > 0) {
        std::vector<char> text(static_cast<std::size_t>(length) + 1);
        SendMessage(CB_GETLBTEXT, item->itemID, reinterpret_cast<LPARAM>(text.data()));
        RECT t {x + 2, r.top, r.right, r.bottom};
        const int mode = ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, colors_.text);
        ::DrawText(dc, text.data(), length, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        ::SetBkMode(dc, mode);
    }
}

// ---- CVSCheckComboLBox -----------------------------------------------------------------------

void CVSCheckComboLBox::SetCheckImage(CImageList* images)
{
    // The image width is also the width of the clickable check column, and is 0 without usable
    // images.
    checks_ = images;
    checkWidth_ = images && images->GetSafeHandle() ? ImageListGetIconSize(images).cx : 0;
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CVSCheckComboLBox::SetColors(COLORREF text, COLORREF back, COLORREF highlightText, COLORREF highlightBack)
{
    text_ = text, back_ = back, highlightText_ = highlightText, highlightBack_ = highlightBack;
}

// Returns the index of the row under a client point, or -1 if there is none. The search begins at
// the top visible row, since rows scrolled off above cannot be under the pointer.
int CVSCheckComboLBox::ItemAt(POINT p)
{
    const int count = static_cast<int>(Default(LB_GETCOUNT, 0, 0));
    for (int i = std::max(0, static_cast<int>(Default(LB_GETTOPINDEX, 0, 0))); i < count; ++i) {
        RECT r;
        if (Default(LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)) != LB_ERR
            && ::PtInRect(&r, p))
            return i;
    }
    return -1;
}

// The item data is the check state itself: 0 becomes 1 and anything else becomes 0, so it cannot
// carry other data. The combo is redrawn as well, because its field shows the joined text of the
// checked items.
void CVSCheckComboLBox::Toggle(int index)
{
    const LRESULT data = Default(LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    Default(LB_SETITEMDATA, static_cast<WPARAM>(index), data == 0 ? 1 : 0);
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    if (owner_ && owner_->m_hWnd)
        owner_->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

LRESULT CVSCheckComboLBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const POINT p {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    RECT client {};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &client);
    const bool inClient = ::PtInRect(&client, p) != FALSE;
    // Stays empty while the bar is hidden, so inBar is then false. The bar's screen rectangle is
    // turned into client coordinates one corner at a time, to match the mouse point.
    RECT bar {};
    if (Bar().m_hWnd && Bar().IsWindowVisible()) {
        Bar().GetWindowRect(&bar);
        ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&bar.left));
        ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&bar.right));
    }
    const bool inBar = ::PtInRect(&bar, p) != FALSE;
    switch (message) {
    case WM_LBUTTONDOWN: {
        // Clicks on the bar go to the base class, which forwards them to it; clicks outside the
        // client also get the normal handling.
        if (inBar || !inClient)
            break;
        if (p.x > checkWidth_)
            return 0;  // right of the check column: nothing, not even a selection
        const int i = ItemAt(p);
        if (i >= 0) {
            Toggle(i);
            return 0;
        }
        if (owner_ && owner_->m_hWnd)
            owner_->Invalidate();
        break;
    }
    case WM_LBUTTONDBLCLK: {
        if (inBar || !inClient)
            return 0;
        // Windows sends the second click of a quick pair as a double click, so it toggles too and
        // two fast clicks on a box return it to its first state. The check column is not tested
        // here: a double click anywhere in the row counts.
        const int i = ItemAt(p);
        if (i >= 0)
            Toggle(i);
        else if (owner_ && owner_->m_hWnd)
            owner_->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return 0;
    }
    case WM_LBUTTONUP:
        // The list stays open over its items: a release there picks nothing.
        if (inClient && !inBar)
            return 0;
        break;
    case WM_ACTIVATEAPP:
        // Another application's window came forward: the open list goes, and the combo knows.
        if (!wParam && ::IsWindowVisible(m_hWnd)) {
            if (owner_ && owner_->m_hWnd && owner_->SendMessage(CB_GETDROPPEDSTATE))
                owner_->SendMessage(CB_SHOWDROPDOWN, FALSE);
            ShowWindow(SW_HIDE);
        }
        break;
    default:
        break;
    }
    return CVSComboLBox::WindowProc(message, wParam, lParam);
}

void CVSCheckComboLBox::DrawCheckItem(const DRAWITEMSTRUCT* item)
{
    if (static_cast<int>(item->itemID) < 0)
        return;
    const LRESULT length = Default(LB_GETTEXTLEN, item->itemID, 0);
    // The buffer takes 1023 characters and a terminator, and LB_GETTEXT has no length limit of its
    // own, so a longer item is left undrawn.
    if (length == LB_ERR || length > 1023)
        return;
    char text[1024] = {};
    if (Default(LB_GETTEXT, item->itemID, reinterpret_cast<LPARAM>(text)) == LB_ERR)
        return;
    HDC dc = item->hDC;
    const RECT& r = item->rcItem;
    const bool lit = (item->itemState & 0x41) != 0;  // selected or hot
    FillSolidRectDC(dc, r, lit ? highlightBack_ : back_);
    int x = r.left;
    if (checks_ && checks_->GetSafeHandle()) {
        const bool checked = Default(LB_GETITEMDATA, item->itemID, 0) == 1;
        checks_->Draw(CDC::FromHandle(dc), checked ? 1 : 0, CPoint(r.left, r.top + 2), ILD_TRANSPARENT);
        // Text starts two pixels after the check image, or at the row's left edge when there is
        // none.
        x += checkWidth_ + 2;
    }
    RECT t {x, r.top, r.right, r.bottom};
    HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    const int mode = ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, lit ? highlightText_ : text_);
    ::DrawText(dc, text, -1, &t, DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ::SetBkMode(dc, mode);
    ::SelectObject(dc, old);
    // This runs last and works on finished pixels, so pure white in the background, the check
    // image and the text alike turns into 0xF7F7F7.
    RECT row {0, r.top, r.right, r.bottom}, client, clipped;
    ::GetClientRect(m_hWnd, &client);
    if (::IntersectRect(&clipped, &row, &client))
        ReplaceColor(dc, clipped, 0xFFFFFF, 0xF7F7F7);
}

// ---- CVSCheckComboBox ------------------------------------------------------------------------

CVSCheckComboBox::CVSCheckComboBox()
{
    // Set before any window exists, so that the base class's InitSkin attaches this list instead
    // of the plain one.
    listPtr_ = &checkList_;
    colors_.back = GetSkinSysColor(5);
    colors_.text = GetSkinSysColor(8);
    colors_.disabledText = GetSkinSysColor(17);
    colors_.disabledBack = kNoColor;
    colors_.highlightBack = GetSkinSysColor(13);
    colors_.highlightText = GetSkinSysColor(14);
    frames_ = {GetSkinSysColor(10), GetSkinSysColor(5), GetSkinSysColor(10)};
    checkList_.SetColors(colors_.text, colors_.back, colors_.highlightText, colors_.highlightBack);
}

CVSCheckComboBox::~CVSCheckComboBox()
{
    if (hintWindow_.m_hWnd)
        hintWindow_.DestroyWindow();
}

// The base class goes first, as it attaches the list. The hint window is made once, with a blank
// text that DrawField replaces.
void CVSCheckComboBox::InitSkin()
{
    CVSComboBox::InitSkin();
    checkList_.SetOwner(this);
    if (m_hWnd && !hintWindow_.m_hWnd) {
        hintWindow_.CreateHint(" ", POINT {0, 0}, 0);
        hintWindow_.SetFrameColor(0x0A83AA);
    }
}

// The list keeps its own copy of the four colours it draws with, so both sets must change
// together.
void CVSCheckComboBox::SetColors(const SkinEditColors& c)
{
    colors_ = c;
    checkList_.SetColors(c.text, c.back, c.highlightText, c.highlightBack);
    Refresh();
}

void CVSCheckComboBox::SetCheckImage(CImageList* images)
{
    checks_ = images;
    checkList_.SetCheckImage(images);
}

// Joins the texts of the checked items in list order with divider_ between them. With items A, B
// and C, the first and last checked and ";" as divider, the result is "A;C". Items longer than
// 1023 characters are left out, and without an attached list the result is empty.
std::string CVSCheckComboBox::CheckedText()
{
    std::string joined;
    if (!checkList_.m_hWnd)
        return joined;
    const int count = checkList_.GetCount();
    bool first = true;
    for (int i = 0; i < count; ++i) {
        if (checkList_.SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(i)) != 1)
            continue;
        const LRESULT length = checkList_.SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(i));
        if (length < 0 || length > 1023)
            continue;
        char text[1024] = {};
        checkList_.SendMessage(LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        // A separate flag is used instead of testing joined for emptiness, so a checked first item
        // with empty text is still followed by a divider.
        if (!first)
            joined += divider_;
        joined += text;
        first = false;
    }
    return joined;
}

void CVSCheckComboBox::DrawField(HDC dc)
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const RECT button = ButtonRect();
    RECT field {client.left + 2, client.top + 2, button.left - 2, client.bottom - 2};
    const bool enabled = IsWindowEnabled() != FALSE;
    // A disabled field always takes the skin's disabled pair.
    FillSolidRectDC(dc, field, enabled ? colors_.back : GetSkinSysColor(72));
    const std::string text = CheckedText();
    HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    SIZE extent {};
    ::GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    // Measured with the font selected above, the one the text is drawn in. The outcome is kept in
    // truncated_, which WindowProc reads to decide whether hovering over the field brings up the
    // full text.
    const bool fits = extent.cx <= field.right - field.left;
    if (fits)
        truncated_ = false;
    else if (hint_)
        truncated_ = true;
    // The hint takes the new text, with a blank in place of an empty one. Clearing hintShown_ lets
    // the next ShowHint(true) place and show the window again.
    if (text != display_ && hintWindow_.m_hWnd) {
        hintWindow_.SetText(text.empty() ? " " : text.c_str());
        hintShown_ = false;
    }
    display_ = text;
    const int mode = ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, enabled ? colors_.text : GetSkinSysColor(17));
    ::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &field, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ::SetBkMode(dc, mode);
    ::SelectObject(dc, old);
}

void CVSCheckComboBox::DrawItem(LPDRAWITEMSTRUCT item)
{
    // This flag marks the closed combo's own field rather than a list row, so the whole face is
    // drawn there.
    if (item->itemState & ODS_COMBOBOXEDIT) {
        DrawFace(item->hDC);
        return;
    }
    checkList_.DrawCheckItem(item);
}

// Calls that ask for the current state return at once, so mouse moves can call this freely. The
// window is shown without activation, so the focus stays where it is.
void CVSCheckComboBox::ShowHint(bool on)
{
    if (!hintWindow_.m_hWnd || on == hintShown_)
        return;
    if (on) {
        RECT w;
        GetWindowRect(&w);
        hintWindow_.SetWindowPos(nullptr, w.left - 1, w.top + 1, 0, 0,
            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    } else {
        hintWindow_.SetWindowPos(nullptr, 0, 0, 0, 0,
            SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
    }
    hintShown_ = on;
}

LRESULT CVSCheckComboBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_MOUSEMOVE: {
        const POINT p {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const bool wasHot = hot_;
        TrackHot(p);
        // Crossing the button's edge in either direction hides the hint; the block below brings it
        // back if the pointer is over cut-off text.
        if (hot_ != wasHot)
            ShowHint(false);
        if (!hot_) {
            RECT client;
            GetClientRect(&client);
            const RECT button = ButtonRect();
            RECT left = client;
            left.right = button.left;
            if (::PtInRect(&left, p) && truncated_)
                ShowHint(true);
            else if (!::PtInRect(&client, p))
                ShowHint(false);
        }
        // Goes past CVSComboBox::WindowProc, which would run TrackHot a second time for the same
        // move.
        return CVSSkinned<CComboBox>::WindowProc(message, wParam, lParam);
    }
    case WM_MOUSELEAVE:
        tracking_ = false;
        if (hot_) {
            hot_ = false;
            Refresh();
        }
        ShowHint(false);
        return 0;
    case WM_MEASUREITEM: {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        // Until the list is attached, a fixed height of 10 is reported; after that the value
        // Windows passed in is left as it is.
        if (mis && mis->CtlType == ODT_COMBOBOX && !checkList_.m_hWnd)
            mis->itemHeight = 10;
        return TRUE;
    }
    default:
        return CVSComboBox::WindowProc(message, wParam, lParam);
    }
}

// WindowProc and the message maps still see these messages; what is withheld is the combo's
// built-in reaction to them.
LRESULT CVSCheckComboBox::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Keys, commands and focus loss on the closed combo do nothing.
    if (message == WM_KEYDOWN || message == WM_COMMAND || message == WM_KILLFOCUS)
        return 0;
    return CVSComboBox::DefWindowProc(message, wParam, lParam);
}
