#include "gui/controls/VSTreeListCtrl.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <string>

#include "gui/controls/VSDraw.h"
#include "gui/skin/SkinDraw.h"
#include "gui/skin/SkinStore.h"

IMPLEMENT_DYNAMIC(CVSTreeListCtrl, CVSListCtrl)

namespace {

constexpr int kFirstColumnIndent = 33, kTextIndent = 5;

}  // namespace

CVSTreeListCtrl::CVSTreeListCtrl()
{
    selectionBack_ = 0xC56A31;
    selectionText_ = 0;
    back_ = 0xFFFFFF;
    ownerDraw_ = true;
    Geometry(0);
}

void CVSTreeListCtrl::Geometry(int w)
{
    expandWidth_ = w;
    expandLeft_ = 5;
    expandRight_ = w + 5;
    checkLeft_ = w + 10;
    checkRight_ = w + 23;
}

void CVSTreeListCtrl::SetExpandImage(HBITMAP bitmap)
{
    expand_ = bitmap;
    Geometry(bitmap ? static_cast<int>(GetBitmapSize(bitmap).cx) : 0);
    Redraw();
}

const TreeListItem* CVSTreeListCtrl::Record(int row, int column) const
{
    HWND host = ::GetParent(m_hWnd);
    if (!host)
        return nullptr;
    return reinterpret_cast<const TreeListItem*>(
        ::SendMessage(host, WM_TL_GETITEM, static_cast<WPARAM>(row), static_cast<LPARAM>(column)));
}

void CVSTreeListCtrl::DrawItem(LPDRAWITEMSTRUCT item)
{
    if (!item || !m_hWnd)
        return;
    HDC dc = item->hDC;
    const int row = static_cast<int>(item->itemID);
    const RECT bounds = item->rcItem;
    HWND host = ::GetParent(m_hWnd);
    const int saved = ::SaveDC(dc);
    ::SetBkMode(dc, TRANSPARENT);
    const int columns = HeaderWindow() ? static_cast<int>(::SendMessage(HeaderWindow(), HDM_GETITEMCOUNT, 0, 0)) : 1;
    const TreeListItem* record = nullptr;
    int left = bounds.left;
    for (int c = 0; c < columns; ++c) {
        record = Record(row, c);
        if (!record) {
            // A row the host has no record for is left out; one line in the log for each paint.
            if (nullLoggedIn_ != paintSerial_) {
                nullLoggedIn_ = paintSerial_;
                ++nullRecordPaints_;
                LOG4CPLUS_ERROR(log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("common")),
                    "tree list: the host gave no record for row " << row << "; the row is not drawn");
            }
            ::RestoreDC(dc, saved);
            return;
        }
        if (c == 0 && (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)) {
            FillSolidRectDC(dc, bounds, selectionBack_);
            ::SetTextColor(dc, selectionText_);
        }
        const int width = GetColumnWidth(c);
        RECT cell {left + (c == 0 ? kFirstColumnIndent : 0) + kTextIndent, bounds.top, left + width, bounds.bottom};
        left += width;
        if (host)
            ::SetTextColor(dc, static_cast<COLORREF>(::SendMessage(host, WM_TL_GETTEXTCOLOR, static_cast<WPARAM>(row),
                                   static_cast<LPARAM>(c))));
        const std::string text(GetItemText(row, c));
        if (record->wholeRow)
            cell.right = bounds.right;
        ::DrawText(dc, text.c_str(), -1, &cell,
            DT_END_ELLIPSIS | DT_NOPREFIX | DT_NOCLIP | DT_SINGLELINE | DT_VCENTER);
        if (record->wholeRow)
            break;
    }
    record = Record(row, 0);
    if (!record) {
        ::RestoreDC(dc, saved);
        return;
    }
    // Connectors and boxes.
    const int x = bounds.left + expandLeft_ + expandWidth_ / 2;
    LOGBRUSH brush {BS_SOLID, RGB(0, 0, 0), 0};
    HPEN dotted = ::ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, &brush, 0, nullptr);
    HGDIOBJ oldPen = ::SelectObject(dc, dotted);
    if (!record->group) {
        ::MoveToEx(dc, x, bounds.top, nullptr);
        ::LineTo(dc, x, bounds.top + 11);
        ::LineTo(dc, x + 11, bounds.top + 11);
        if (!record->lastChild) {
            ::MoveToEx(dc, x, bounds.top + 12, nullptr);
            ::LineTo(dc, x, bounds.bottom);
        }
    } else if (record->hasChildren) {
        HBITMAP box = record->expanded ? collapse_ : expand_;
        if (box) {
            const SIZE s = GetBitmapSize(box);
            const int y = bounds.top + (bounds.bottom - bounds.top - s.cy) / 2;
            DrawSkinBitmapRaw(dc, bounds.left + expandLeft_, y, box, nullptr, true);
            if (record->expanded) {
                ::MoveToEx(dc, x, y + s.cy, nullptr);
                ::LineTo(dc, x, bounds.bottom);
            }
        }
    }
    ::SelectObject(dc, oldPen);
    ::DeleteObject(dotted);
    if (checks_) {
        const int image = record->check == 2 ? 1 : record->check == 1 ? 7 : 0;
        checks_->Draw(CDC::FromHandle(dc), image,
            POINT {bounds.left + checkLeft_, bounds.top + (bounds.bottom - bounds.top) / 2 - 6}, ILD_TRANSPARENT);
    }
    ::RestoreDC(dc, saved);
}

void CVSTreeListCtrl::Click(POINT p)
{
    LVHITTESTINFO hit {};
    hit.pt = p;
    const int item = static_cast<int>(::SendMessage(m_hWnd, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    if (item < 0)
        return;  // a click on no row leaves the selection as it is
    if (SetItemState(item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED))
        EnsureVisible(item, FALSE);
    const TreeListItem* record = Record(item, 0);
    if (!record)
        return;
    RECT bounds;
    GetItemRect(item, &bounds, LVIR_BOUNDS);
    const int x = p.x - bounds.left;
    HWND host = ::GetParent(m_hWnd);
    if (record->group && record->hasChildren && x >= expandLeft_ && x <= expandRight_) {
        ::SendMessage(host, WM_TL_REQUEST, kTreeListExpand, record->expanded ? 0 : 1);
    } else if (x >= checkLeft_ && x <= checkRight_) {
        ::SendMessage(host, WM_TL_REQUEST, kTreeListCheck, record->check == 0 ? 1 : 0);
        RECT r = bounds;
        ::InvalidateRect(m_hWnd, &r, FALSE);
    }
}

LRESULT CVSTreeListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        ++paintSerial_;
        break;
    case WM_LBUTTONDOWN: {
        LVHITTESTINFO hit {};
        hit.pt = POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const bool onRow = ::SendMessage(m_hWnd, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) >= 0;
        Click(hit.pt);
        if (!::IsWindow(m_hWnd))
            return 0;
        if (!onRow) {
            SetFocus();
            return 0;
        }
        break;
    }
    case WM_KEYDOWN:
        if (!(lParam & (1 << 30))) {  // the first press only, not the repeats of a held key
            HWND host = ::GetParent(m_hWnd);
            if (wParam == VK_SPACE)
                ::SendMessage(host, WM_TL_REQUEST, kTreeListCheck, 2);
            else if (wParam == VK_ADD)
                ::SendMessage(host, WM_TL_REQUEST, kTreeListExpand, 1);
            else if (wParam == VK_SUBTRACT)
                ::SendMessage(host, WM_TL_REQUEST, kTreeListExpand, 0);
        }
        break;
    default:
        break;
    }
    return CVSListCtrl::WindowProc(message, wParam, lParam);
}
