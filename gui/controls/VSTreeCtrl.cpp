#include "gui/controls/VSTreeCtrl.h"

#include <strings.h>

#include "gui/controls/VSDraw.h"
#include "gui/skin/SkinGlobals.h"
#include "gui/skin/SkinStore.h"

IMPLEMENT_DYNAMIC(CVSTreeCtrl, CTreeCtrl)

namespace {

COLORREF Slot(int index, int system)
{
    const COLORREF c = SkinSlotOrNone(index);
    return c == kNoColor ? ::GetSysColor(system) : c;
}

COLORREF Or(COLORREF colour, int system) { return colour == kNoColor ? ::GetSysColor(system) : colour; }

// A check box of `size` on `back`: 0 unchecked, 1 checked, 7 partly checked.
void DrawCheckBox(HDC dc, const RECT& cell, int state, COLORREF back)
{
    FillSolidRectDC(dc, cell, back);
    const int size = std::min<int>(13, std::min(cell.right - cell.left, cell.bottom - cell.top) - 2);
    const int x = cell.left + (cell.right - cell.left - size) / 2, y = cell.top + (cell.bottom - cell.top - size) / 2;
    const RECT box {x, y, x + size, y + size};
    FillSolidRectDC(dc, box, RGB(64, 64, 64));
    FillSolidRectDC(dc, RECT {x + 1, y + 1, x + size - 1, y + size - 1}, RGB(255, 255, 255));
    if (state == 1) {
        for (int i = 0; i < size - 6; ++i) {  // a tick: down to the lowest point, then up
            const int px = x + 3 + i;
            const int py = i < (size - 6) / 3 ? y + size / 2 + i : y + size / 2 + (size - 6) / 3 - (i - (size - 6) / 3);
            FillSolidRectDC(dc, RECT {px, py - 1, px + 1, py + 2}, RGB(20, 20, 20));
        }
    } else if (state == 7) {
        FillSolidRectDC(dc, RECT {x + 3, y + 3, x + size - 3, y + size - 3}, RGB(96, 96, 96));
    }
}

}  // namespace

CVSTreeCtrl::CVSTreeCtrl()
{
    colors_.back = Slot(5, COLOR_WINDOW);
    colors_.text = Slot(8, COLOR_WINDOWTEXT);
    colors_.disabledBack = Slot(72, COLOR_BTNFACE);
    colors_.disabledText = Slot(17, COLOR_GRAYTEXT);
    colors_.highlightText = Slot(14, COLOR_HIGHLIGHTTEXT);
    colors_.highlightBack = Slot(13, COLOR_HIGHLIGHT);
}

BOOL CVSTreeCtrl::InitScrollBars()
{
    if (m_hWnd && !font_.GetSafeHandle()) {
        CTreeCtrl::SetBkColor(Or(colors_.back, COLOR_WINDOW));
        CTreeCtrl::SetTextColor(Or(colors_.text, COLOR_WINDOWTEXT));
    }
    return CVSScrollableControl<CTreeCtrl>::InitScrollBars();
}

void CVSTreeCtrl::SetColors(const SkinEditColors& c)
{
    colors_ = c;
    if (m_hWnd) {
        CTreeCtrl::SetBkColor(Or(colors_.back, COLOR_WINDOW));
        CTreeCtrl::SetTextColor(Or(colors_.text, COLOR_WINDOWTEXT));
    }
    Redraw();
}

void CVSTreeCtrl::SetBkColor(COLORREF c)
{
    colors_.back = c;
    if (m_hWnd)
        CTreeCtrl::SetBkColor(Or(c, COLOR_WINDOW));
    Redraw();
}

void CVSTreeCtrl::SetTextColor(COLORREF c)
{
    colors_.text = c;
    if (m_hWnd)
        CTreeCtrl::SetTextColor(Or(c, COLOR_WINDOWTEXT));
    Redraw();
}

HIMAGELIST CVSTreeCtrl::SetImageList(HIMAGELIST images, int kind)
{
    return reinterpret_cast<HIMAGELIST>(
        ::SendMessage(m_hWnd, TVM_SETIMAGELIST, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(images)));
}

void CVSTreeCtrl::CreateCheckImages()
{
    if (!m_hWnd)
        return;
    const int h = std::max<int>(1, GetItemHeight());
    if (checks_.GetSafeHandle())
        checks_.DeleteImageList();
    checks_.Create(h, h, ILC_COLOR32 | ILC_MASK, 4, 0);
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    const COLORREF back = Slot(5, COLOR_WINDOW);
    for (int state : {-1, 0, 1, 7}) {
        HBITMAP cell = ::CreateCompatibleBitmap(screen, h, h);
        HGDIOBJ old = ::SelectObject(dc, cell);
        const RECT r {0, 0, h, h};
        if (state < 0)
            FillSolidRectDC(dc, r, RGB(255, 0, 255));
        else
            DrawCheckBox(dc, r, state, back);
        ::SelectObject(dc, old);
        CBitmap bitmap;
        bitmap.Attach(cell);
        checks_.Add(&bitmap, RGB(255, 0, 255));
    }
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    SetImageList(checks_.GetSafeHandle(), TVSIL_STATE);
}

bool CVSTreeCtrl::IsPlaceholder(HTREEITEM item) const
{
    if (!item || GetItemData(item) != kPlaceholderData)
        return false;
    const std::string text(GetItemText(item));
    return text.size() <= 15 && ::strcasecmp(text.c_str(), kPlaceholderText) == 0;
}

void CVSTreeCtrl::SetSubtreeState(HTREEITEM item, UINT state)
{
    for (HTREEITEM at = item; at; at = GetNextSiblingItem(at)) {
        if (IsPlaceholder(at))
            continue;
        SetStateImage(at, state);
        if (HTREEITEM child = GetChildItem(at))
            SetSubtreeState(child, state);
    }
}

int CVSTreeCtrl::SiblingsState(HTREEITEM item, UINT state) const
{
    HTREEITEM parent = GetParentItem(item);
    HTREEITEM first = parent ? GetChildItem(parent) : GetRootItem();
    if (!first)
        return 2;
    int with = 0, total = 0;
    for (HTREEITEM at = first; at; at = GetNextSiblingItem(at)) {
        if (IsPlaceholder(at))
            continue;
        const UINT s = CheckState(at);
        if (s == kPartial)
            return 1;
        ++total;
        with += s == state;
    }
    return with == total ? 2 : with > 0 ? 1 : 0;
}

void CVSTreeCtrl::UpdateAncestors(HTREEITEM item, UINT state)
{
    UINT value = state;
    for (HTREEITEM at = GetParentItem(item); at; at = GetParentItem(at)) {
        SetStateImage(at, value);
        const int s = SiblingsState(at, kChecked);
        value = s == 2 ? kChecked : s == 1 ? kPartial : kUnchecked;
    }
}

bool CVSTreeCtrl::ButtonDown(POINT p)
{
    TVHITTESTINFO hit {};
    hit.pt = p;
    ::SendMessage(m_hWnd, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    if (!hit.hItem || !(hit.flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON)))
        return false;
    if (buttonDown_)
        buttonDown_(hit.hItem, hit.flags);
    if (!(hit.flags & TVHT_ONITEMSTATEICON) || !::IsWindow(m_hWnd))
        return false;
    const UINT next = CheckState(hit.hItem) == kUnchecked ? kChecked : kUnchecked;
    HTREEITEM child = GetChildItem(hit.hItem);
    if (child && !IsPlaceholder(child))
        SetSubtreeState(child, next);
    SetStateImage(hit.hItem, next);
    const int s = SiblingsState(hit.hItem, kChecked);
    UpdateAncestors(hit.hItem, s == 2 ? kChecked : s == 1 ? kPartial : kUnchecked);
    Invalidate();
    return true;
}

LRESULT CVSTreeCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        CVSScrollableControl<CTreeCtrl>::WindowProc(WM_NCPAINT, 1, 0);
        FlickerFreePaint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
        if (ButtonDown(POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
            return 0;
        break;
    case WM_LBUTTONUP: {
        TVHITTESTINFO hit {};
        hit.pt = POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::SendMessage(m_hWnd, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        if (hit.hItem && (hit.flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON)) && buttonUp_)
            buttonUp_(hit.hItem, hit.flags);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_SPACE)
            return 0;
        break;
    case WM_KEYUP:
        if (wParam == VK_SPACE) {
            if (HTREEITEM selected = GetSelectedItem()) {
                RECT label;
                if (GetItemRect(selected, &label, TRUE))
                    ButtonDown(POINT {label.left - 10, label.top + 5});
            }
            return 0;
        }
        break;
    default:
        break;
    }
    return CVSScrollableControl<CTreeCtrl>::WindowProc(message, wParam, lParam);
}

void CVSTreeCtrl::FlickerFreePaint()
{
    PAINTSTRUCT ps;
    ::BeginPaint(m_hWnd, &ps);
    ::EndPaint(m_hWnd, &ps);
    RECT client;
    GetClientRect(&client);
    if (client.right <= 0 || client.bottom <= 0)
        return;
    HDC window = ::GetDC(m_hWnd);
    HDC dc = ::CreateCompatibleDC(window);
    HBITMAP canvas = ::CreateCompatibleBitmap(window, client.right, client.bottom);
    HGDIOBJ old = ::SelectObject(dc, canvas);
    if (!font_.GetSafeHandle() && CreateDefaultSkinFont(font_))
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font_.GetSafeHandle()), FALSE);
    SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    const bool enabled = IsWindowEnabled() != FALSE;
    const COLORREF highlight = ::GetSysColor(COLOR_HIGHLIGHT), highlightText = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    HTREEITEM lit = GetDropHilightItem();
    if (!lit)
        lit = GetSelectedItem();
    for (HTREEITEM at = GetFirstVisibleItem(); at; at = GetNextVisibleItem(at)) {
        RECT label;
        if (!GetItemRect(at, &label, TRUE))
            continue;
        RECT part;
        if (!::IntersectRect(&part, &label, &client))
            continue;
        ReplaceColor(dc, part, highlight, Or(colors_.highlightBack, COLOR_HIGHLIGHT));
        if (at == lit && ::GetSysColor(COLOR_WINDOWTEXT) != highlightText)
            ReplaceColor(dc, part, highlightText, Or(colors_.highlightText, COLOR_HIGHLIGHTTEXT));
    }
    if (!enabled) {
        // The disabled tree: its text and background in the skin's disabled colours.
        ReplaceColor(dc, client, Or(colors_.text, COLOR_WINDOWTEXT), Or(colors_.disabledText, COLOR_GRAYTEXT));
        ReplaceColor(dc, client, ::GetSysColor(COLOR_GRAYTEXT), Or(colors_.disabledText, COLOR_GRAYTEXT));
        ReplaceColor(dc, client, Or(colors_.back, COLOR_WINDOW), Or(colors_.disabledBack, COLOR_BTNFACE));
        ReplaceColor(dc, client, ::GetSysColor(COLOR_BTNFACE), Or(colors_.disabledBack, COLOR_BTNFACE));
    } else {
        ReplaceColor(dc, client, ::GetSysColor(COLOR_BTNFACE), Or(colors_.highlightBack, COLOR_HIGHLIGHT));
    }
    ::BitBlt(window, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    ::SelectObject(dc, old);
    ::DeleteObject(canvas);
    ::DeleteDC(dc);
    ::ReleaseDC(m_hWnd, window);
    ::ValidateRect(m_hWnd, nullptr);
}
