#include "gui/controls/VSPicker.h"

#include <algorithm>
#include <vector>

#include "gui/controls/VSDraw.h"
#include "gui/skin/SkinDraw.h"
#include "gui/skin/SkinStore.h"

IMPLEMENT_DYNAMIC(CVSUpDownCtrl, CSpinButtonCtrl)
IMPLEMENT_DYNAMIC(CVSDateTimePickerCtrl, CDateTimeCtrl)

// ---- CVSUpDownCtrl ---------------------------------------------------------------------------

void CVSUpDownCtrl::SetImages(CImageList* up, CImageList* down)
{
    if (!up || !down)
        return;
    up_ = up, down_ = down;
    Redraw();
}

void CVSUpDownCtrl::DrawHalf(HDC dc, CImageList* list, int state, const RECT& half)
{
    if (!list || !list->GetSafeHandle() || state >= list->GetImageCount())
        return;
    const SIZE size = ImageListGetIconSize(list);
    HDC screen = ::GetDC(nullptr);
    HDC image = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, size.cx, size.cy);
    HGDIOBJ old = ::SelectObject(image, bitmap);
    list->Draw(CDC::FromHandle(image), state, CPoint(0, 0), ILD_NORMAL);
    HDC source = image;
    HDC turned = nullptr;
    HBITMAP turnedBitmap = nullptr;
    HGDIOBJ turnedOld = nullptr;
    SIZE sourceSize = size;
    if (!vertical_) {
        // A quarter turn, pixel by pixel: the up arrow points left, the down arrow right.
        turned = ::CreateCompatibleDC(screen);
        turnedBitmap = ::CreateCompatibleBitmap(screen, size.cy, size.cx);
        turnedOld = ::SelectObject(turned, turnedBitmap);
        for (int y = 0; y < size.cy; ++y)
            for (int x = 0; x < size.cx; ++x)
                ::SetPixel(turned, y, size.cx - 1 - x, ::GetPixel(image, x, y));
        source = turned;
        sourceSize = SIZE {size.cy, size.cx};
    }
    if (!::SetStretchBltMode(dc, HALFTONE))
        ::SetStretchBltMode(dc, COLORONCOLOR);
    ::StretchBlt(dc, half.left, half.top, half.right - half.left, half.bottom - half.top, source, 0, 0, sourceSize.cx,
        sourceSize.cy, SRCCOPY);
    if (turned) {
        ::SelectObject(turned, turnedOld);
        ::DeleteObject(turnedBitmap);
        ::DeleteDC(turned);
    }
    ::SelectObject(image, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(image);
    ::ReleaseDC(nullptr, screen);
}

void CVSUpDownCtrl::Paint(HDC dc)
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    RECT first = client, second = client;
    if (vertical_)
        first.bottom = second.top = (client.top + client.bottom) / 2;
    else
        first.right = second.left = (client.left + client.right) / 2;
    if (Inset()) {
        --first.right, --second.right;
        --second.bottom;
    }
    POINT cursor;
    ::GetCursorPos(&cursor);
    ::ScreenToClient(m_hWnd, &cursor);
    const bool down = (::GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
    const bool enabled = IsWindowEnabled() != FALSE;
    auto state = [&](const RECT& half) {
        if (!enabled)
            return 0;
        if (::PtInRect(&half, cursor))
            return down ? 2 : 3;
        return 1;
    };
    DrawHalf(dc, up_, state(first), first);
    DrawHalf(dc, down_, state(second), second);
}

LRESULT CVSUpDownCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(m_hWnd, &ps);
        if (dc)
            Paint(dc);
        ::EndPaint(m_hWnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
        // The halves follow the pointer and the button.
        const LRESULT r = CVSSkinned<CSpinButtonCtrl>::WindowProc(message, wParam, lParam);
        if (m_hWnd)
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
        return r;
    }
    default:
        return CVSSkinned<CSpinButtonCtrl>::WindowProc(message, wParam, lParam);
    }
}

// ---- CVSDropDownButton -----------------------------------------------------------------------

LRESULT CVSDropDownButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const LRESULT r = CVSButton::WindowProc(message, wParam, lParam);
    if (message == WM_LBUTTONDOWN && m_hWnd) {
        // The press belongs to the picker: it opens its calendar where the button lies.
        if (::GetCapture() == m_hWnd)
            ::ReleaseCapture();
        SendMessage(BM_SETSTATE, FALSE);
        HWND picker = ::GetParent(m_hWnd);
        POINT p;
        ::GetCursorPos(&p);
        ::ScreenToClient(picker, &p);
        ::PostMessage(picker, WM_LBUTTONDOWN, wParam, MAKELPARAM(p.x, p.y));
    }
    return r;
}

// ---- CVSDateTimePickerCtrl -------------------------------------------------------------------

CVSDateTimePickerCtrl::CVSDateTimePickerCtrl()
{
    colors_.border = GetSkinSysColor(10);
    colors_.borderDisabled = GetSkinSysColor(11);
    colors_.back = GetSkinSysColor(5);
    colors_.disabledBack = GetSkinSysColor(72);
    colors_.text = GetSkinSysColor(8);
    colors_.disabledText = GetSkinSysColor(17);
    colors_.selectedBack = GetSkinSysColor(14);
    colors_.selectedText = GetSkinSysColor(13);
}

CVSDateTimePickerCtrl::~CVSDateTimePickerCtrl()
{
    if (offscreen_) {
        ::SelectObject(offscreen_, oldBitmap_);
        ::DeleteDC(offscreen_);
    }
    if (bitmap_)
        ::DeleteObject(bitmap_);
}

BOOL CVSDateTimePickerCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    if (!CDateTimeCtrl::Create(style, rect, parent, id))
        return FALSE;
    InitSkin();
    return TRUE;
}

BOOL CVSDateTimePickerCtrl::SubclassPicker(HWND hwnd)
{
    if (!SubclassWindow(hwnd))
        return FALSE;
    InitSkin();
    return TRUE;
}

void CVSDateTimePickerCtrl::Refresh()
{
    if (m_hWnd)
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CVSDateTimePickerCtrl::SetSpinImages(CImageList* up, CImageList* down)
{
    spin_.SetImages(up, down);
}

void CVSDateTimePickerCtrl::SetDropButtonImages(CImageList* images)
{
    dropImages_ = images;
    if (images && drop_.m_hWnd) {
        drop_.SetImage(images, 0, true);
        drop_.MoveWindow(dropRect_.left, dropRect_.top, dropRect_.right - dropRect_.left, dropRect_.bottom - dropRect_.top, TRUE);  // the face is stretched over the button's place
    }
    Refresh();
}

void CVSDateTimePickerCtrl::MakeOffscreen()
{
    RECT w;
    GetWindowRect(&w);
    const SIZE size {std::max<LONG>(1, w.right - w.left), std::max<LONG>(1, w.bottom - w.top)};
    if (offscreen_ && size.cx == size_.cx && size.cy == size_.cy)
        return;
    HDC screen = ::GetDC(nullptr);
    if (!offscreen_)
        offscreen_ = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, size.cx, size.cy);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ previous = ::SelectObject(offscreen_, bitmap);
    if (!oldBitmap_)
        oldBitmap_ = previous;
    if (bitmap_)
        ::DeleteObject(bitmap_);
    bitmap_ = bitmap;
    size_ = size;
}

void CVSDateTimePickerCtrl::InitSkin()
{
    CVSSkinInit::InitSkin();
    if (!m_hWnd || spin_.m_hWnd || drop_.m_hWnd)
        return;
    HWND child = ::GetWindow(m_hWnd, GW_CHILD);
    for (; child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        char cls[32] = {};
        ::GetClassName(child, cls, sizeof cls);
        if (std::string(cls) == "msctls_updown32")
            break;
    }
    RECT client;
    GetClientRect(&client);
    if (child) {
        spinMode_ = true;
        spin_.SubclassWindow(child);
        if (::GetWindowLongPtr(child, GWL_STYLE) & UDS_HORZ)
            spin_.SetVertical(false);
    } else {
        const int width = ::GetSystemMetrics(SM_CXVSCROLL);
        dropRect_ = RECT {client.right - width, client.top, client.right, client.bottom};
        drop_.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, dropRect_, this, 1);
        if (dropImages_) {
            drop_.SetImage(dropImages_, 0, true);
            drop_.MoveWindow(dropRect_.left, dropRect_.top, dropRect_.right - dropRect_.left, dropRect_.bottom - dropRect_.top, TRUE);
        }
    }
    ModifyStyle(0, WS_CLIPCHILDREN);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    MakeOffscreen();
}

void CVSDateTimePickerCtrl::Paint()
{
    if (!font_.GetSafeHandle()) {
        HDC screen = ::GetDC(nullptr);
        font_.CreateFont(-::MulDiv(8, ::GetDeviceCaps(screen, LOGPIXELSY), 72), 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0,
            "Tahoma");
        ::ReleaseDC(nullptr, screen);
        CVSSkinned<CDateTimeCtrl>::WindowProc(WM_SETFONT, reinterpret_cast<WPARAM>(font_.GetSafeHandle()), FALSE);
    }
    MakeOffscreen();
    RECT client;
    GetClientRect(&client);
    FillSolidRectDC(offscreen_, client, GetSkinSysColor(5));
    CVSSkinned<CDateTimeCtrl>::WindowProc(WM_PRINT, reinterpret_cast<WPARAM>(offscreen_), PRF_CLIENT);
    const bool enabled = IsWindowEnabled() != FALSE;
    const COLORREF highlight = ::GetSysColor(COLOR_HIGHLIGHT), windowText = ::GetSysColor(COLOR_WINDOWTEXT);
    if (highlight != windowText)
        ReplaceColor(offscreen_, client, highlight, colors_.selectedBack);
    ReplaceColor(offscreen_, client, ::GetSysColor(COLOR_WINDOW), enabled ? colors_.back : colors_.disabledBack);
    // A disabled picker fills its face with the dialog colour: that is its background too.
    if (!enabled)
        ReplaceColor(offscreen_, client, ::GetSysColor(COLOR_BTNFACE), colors_.disabledBack);
    if (enabled)
        ReplaceColor(offscreen_, client, windowText, colors_.text);
    else
        ReplaceColor(offscreen_, client, ::GetSysColor(COLOR_GRAYTEXT), colors_.disabledText);
    ReplaceColor(offscreen_, client, ::GetSysColor(COLOR_HIGHLIGHTTEXT), colors_.selectedText);
    const int bar = ::GetSystemMetrics(SM_CXVSCROLL);
    FillSolidRectDC(offscreen_, RECT {client.right - bar - 4, client.top + 1, client.right - 1, client.bottom - 1},
        colors_.back);
    HDC dc = ::GetDC(m_hWnd);
    ::BitBlt(dc, 0, 0, client.right, client.bottom, offscreen_, 0, 0, SRCCOPY);
    ::ReleaseDC(m_hWnd, dc);
    if (spinMode_ && spin_.m_hWnd)
        spin_.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

LRESULT CVSDateTimePickerCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCALCSIZE:
        if (lParam) {
            RECT& r = *reinterpret_cast<RECT*>(lParam);
            ::InflateRect(&r, -frameWidth_, -frameWidth_);
        }
        return 0;
    case WM_NCPAINT: {
        HDC dc = ::GetWindowDC(m_hWnd);
        RECT w;
        GetWindowRect(&w);
        const COLORREF c = IsWindowEnabled() ? colors_.border : colors_.borderDisabled;
        const RECT r {0, 0, w.right - w.left, w.bottom - w.top};
        for (int i = 0; i < frameWidth_; ++i) {
            FillSolidRectDC(dc, RECT {r.left + i, r.top + i, r.right - i, r.top + i + 1}, c);
            FillSolidRectDC(dc, RECT {r.left + i, r.bottom - i - 1, r.right - i, r.bottom - i}, c);
            FillSolidRectDC(dc, RECT {r.left + i, r.top + i, r.left + i + 1, r.bottom - i}, c);
            FillSolidRectDC(dc, RECT {r.right - i - 1, r.top + i, r.right - i, r.bottom - i}, c);
        }
        ::ReleaseDC(m_hWnd, dc);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_VS_ISSKINNED:
        return 1;  // the drop button composes its face over the picker's own picture
    case WM_VS_DRAWPARENTBKG:
        if (wParam && lParam && offscreen_) {
            const RECT& r = *reinterpret_cast<const RECT*>(lParam);
            ::BitBlt(reinterpret_cast<HDC>(wParam), 0, 0, r.right - r.left, r.bottom - r.top, offscreen_, r.left, r.top,
                SRCCOPY);
            return 1;
        }
        return 0;
    case WM_ENABLE:
        if (drop_.m_hWnd)
            drop_.EnableWindow(wParam ? TRUE : FALSE);
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        ::BeginPaint(m_hWnd, &ps);
        ::EndPaint(m_hWnd, &ps);
        Paint();
        ::ValidateRect(m_hWnd, nullptr);
        return 0;
    }
    default:
        break;
    }
    return CVSSkinned<CDateTimeCtrl>::WindowProc(message, wParam, lParam);
}
