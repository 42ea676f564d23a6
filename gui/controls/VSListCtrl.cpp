#include "gui/controls/VSListCtrl.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "gui/controls/VSCheckBox.h"
#include "gui/controls/VSControls.h"
#include "gui/controls/VSDraw.h"
#include "gui/skin/SkinGlobals.h"
#include "gui/skin/SkinStore.h"

IMPLEMENT_DYNAMIC(CVSListCtrl, CListCtrl)

namespace {

constexpr int kSortableLimit = 100;

// Byte-wise comparison ignoring the case of ASCII letters: the same order for any bytes.
int CompareNoCase(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

void RedrawNow(HWND hwnd)
{
    if (hwnd)
        ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

}  // namespace

CVSListCtrl::CVSListCtrl()
    : sortable_(kSortableLimit, true)
    , selectionBack_(SkinSlotOrNone(13))
    , selectionText_(SkinSlotOrNone(14))
    , back_(SkinSlotOrNone(5))
{
    const COLORREF text = SkinSlotOrNone(8);
    text_ = text == kNoColor ? ::GetSysColor(COLOR_WINDOWTEXT) : text;
}

CVSListCtrl::~CVSListCtrl() = default;

CVSCheckBox& CVSListCtrl::HeaderCheckBox()
{
    if (!headerCheck_)
        headerCheck_ = std::make_unique<CVSCheckBox>();
    return *headerCheck_;
}

BOOL CVSListCtrl::SubclassSkinned(HWND hwnd)
{
    if (!CVSScrollableControl<CListCtrl>::SubclassSkinned(hwnd))
        return FALSE;
    EnableSkinnedHeader(true);
    return TRUE;
}

BOOL CVSListCtrl::InitScrollBars()
{
    const BOOL ok = CVSScrollableControl<CListCtrl>::InitScrollBars();
    if (m_hWnd && !header_.m_hWnd)
        EnableSkinnedHeader(true);
    return ok;
}

HWND CVSListCtrl::HeaderWindow() const
{
    if (header_.m_hWnd)
        return header_.m_hWnd;
    return m_hWnd ? reinterpret_cast<HWND>(::SendMessage(m_hWnd, LVM_GETHEADER, 0, 0)) : nullptr;
}

void CVSListCtrl::EnableSkinnedHeader(bool on)
{
    customHeader_ = on;
    if (!m_hWnd)
        return;
    if (on && !header_.m_hWnd) {
        if (HWND native = reinterpret_cast<HWND>(::SendMessage(m_hWnd, LVM_GETHEADER, 0, 0)))
            header_.SubclassWindow(native);
    } else if (!on && header_.m_hWnd) {
        header_.UnsubclassWindow();
    }
    Redraw();
}

void CVSListCtrl::SetBackColor(COLORREF c)
{
    back_ = c;
    Redraw();
}

void CVSListCtrl::SetTextColor(COLORREF c)
{
    text_ = c;
    Redraw();
}

void CVSListCtrl::SetRowColors(const SkinRowColors& rows)
{
    rows_ = rows;
    SetOwnerDrawColors(rows.twoColored, rows.first, rows.second, rows.selection, rows.selectedText);
}

void CVSListCtrl::SetOwnerDrawColors(
    bool enable, COLORREF even, COLORREF odd, COLORREF selectionBack, COLORREF selectionText)
{
    ownerDraw_ = enable;
    even_ = even;
    odd_ = odd;
    selectionBack_ = selectionBack;
    selectionText_ = selectionText;
    RedrawNow(m_hWnd);
}

void CVSListCtrl::SetSortableColumns(int count)
{
    if (count == -1)
        count = HeaderWindow() ? static_cast<int>(::SendMessage(HeaderWindow(), HDM_GETITEMCOUNT, 0, 0)) : 0;
    sortable_.assign(static_cast<std::size_t>(std::max(count, kSortableLimit)), false);
    for (int i = 0; i < count; ++i)
        sortable_[static_cast<std::size_t>(i)] = true;
}

int CVSListCtrl::CompareByKeys(LPARAM first, LPARAM second) const
{
    auto a = rowOfData_.find(first), b = rowOfData_.find(second);
    const int rowA = a == rowOfData_.end() ? -1 : a->second;
    const int rowB = b == rowOfData_.end() ? -1 : b->second;
    for (std::size_t k = 0; k < sortKeys_.size(); ++k) {
        const int direction = sortKeys_[k].second;
        if (direction == kSortNone)
            continue;
        const std::string* textA = rowA < 0 ? nullptr : &keyTexts_[static_cast<std::size_t>(rowA)][k];
        const std::string* textB = rowB < 0 ? nullptr : &keyTexts_[static_cast<std::size_t>(rowB)][k];
        const int r = CompareNoCase(textA ? *textA : std::string(), textB ? *textB : std::string());
        if (r != 0)
            return direction == kSortAscending ? r : -r;
    }
    return 0;
}

int CVSListCtrl::Compare(LPARAM first, LPARAM second, LPARAM self)
{
    return reinterpret_cast<const CVSListCtrl*>(self)->CompareByKeys(first, second);
}

void CVSListCtrl::SortByKeys()
{
    // One look-up table per sort instead of a search for each item of every comparison; the
    // first item of a data value wins, as a search from the top would find it.
    // The texts of the key columns are read once as well.
    rowOfData_.clear();
    const int count = GetItemCount();
    rowOfData_.reserve(static_cast<std::size_t>(count));
    keyTexts_.assign(static_cast<std::size_t>(count), {});
    for (int i = 0; i < count; ++i) {
        rowOfData_.emplace(static_cast<LPARAM>(GetItemData(i)), i);
        auto& texts = keyTexts_[static_cast<std::size_t>(i)];
        texts.reserve(sortKeys_.size());
        for (const auto& key : sortKeys_)
            texts.emplace_back(key.second == kSortNone ? std::string() : std::string(GetItemText(i, key.first)));
    }
    SortItems(&CVSListCtrl::Compare, reinterpret_cast<DWORD_PTR>(this));
    rowOfData_.clear();
    keyTexts_.clear();
}

void CVSListCtrl::HeaderClick(int column)
{
    if (!sorting_ || !IsWindowEnabled() || GetItemCount() < 1 || column < 0 || column >= kSortableLimit
        || static_cast<std::size_t>(column) >= sortable_.size() || !sortable_[static_cast<std::size_t>(column)])
        return;
    auto key = std::find_if(sortKeys_.begin(), sortKeys_.end(), [&](const auto& k) { return k.first == column; });
    const int current = key == sortKeys_.end() ? kSortNone : key->second;
    const bool ctrl = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
    if (!(ctrl && multiSort_)) {
        sortKeys_.clear();
        header_.ResetSortMarks();
    }
    const int next = current == kSortNone ? kSortAscending : current == kSortAscending ? kSortDescending : kSortNone;
    key = std::find_if(sortKeys_.begin(), sortKeys_.end(), [&](const auto& k) { return k.first == column; });
    if (key != sortKeys_.end())
        key->second = next;
    else
        sortKeys_.emplace_back(column, next);
    header_.SetSortMark(column, next);
    SortByKeys();
}

LRESULT CVSListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        CVSScrollableControl<CListCtrl>::WindowProc(WM_NCPAINT, 1, 0);
        FlickerFreePaint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_VS_CHECKCHANGED: {
        const int count = GetItemCount();
        if (count > 0) {
            const BOOL checked = headerCheck_ && headerCheck_->CheckState() != 0;
            for (int i = 0; i < count; ++i)
                SetCheck(i, checked);
        }
        return 0;
    }
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (!hdr)
            break;
        HWND header = HeaderWindow();
        if (header && hdr->hwndFrom == header) {
            const auto* nm = reinterpret_cast<const NMHEADER*>(lParam);
            switch (hdr->code) {
            case HDN_ITEMCLICK:
                HeaderClick(nm->iItem);
                return 0;
            case HDN_DIVIDERDBLCLICK:
                ::SendMessage(m_hWnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nm->iItem), MAKELPARAM(-1, 0));
                return 0;
            case HDN_ITEMCHANGED: {
                CVSScrollableControl<CListCtrl>::WindowProc(message, wParam, lParam);
                RedrawNow(m_hWnd);
                return 0;
            }
            case HDN_ITEMCHANGING: {
                LRESULT result = 0;
                auto flags = columnFlags_.find(nm->iItem);
                if (nm->pitem && (nm->pitem->mask & HDI_WIDTH) && flags != columnFlags_.end()) {
                    auto minimum = columnMinWidths_.find(nm->iItem);
                    if (flags->second & kColumnFixed) {
                        result = 1;
                    } else if ((flags->second & kColumnMinWidth) && minimum != columnMinWidths_.end()
                        && nm->pitem->cxy < minimum->second) {
                        SetColumnWidth(nm->iItem, minimum->second);
                        result = 1;
                    }
                }
                CVSScrollableControl<CListCtrl>::WindowProc(message, wParam, lParam);
                return result;
            }
            default:
                break;
            }
        }
        if (hdr->code == NM_CLICK && hdr->idFrom == static_cast<UINT_PTR>(GetDlgCtrlID()) && headerCheck_
            && headerCheck_->m_hWnd && headerCheck_->IsWindowVisible()) {
            const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
            if (click->iItem != -1 && GetCheck(click->iItem))
                headerCheck_->SetSkinCheck(0);
        }
        break;
    }
    default:
        break;
    }
    return CVSScrollableControl<CListCtrl>::WindowProc(message, wParam, lParam);
}

void CVSListCtrl::FlickerFreePaint(bool rowsInSkinColours)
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
    const COLORREF back = back_ == kNoColor ? ::GetSysColor(COLOR_WINDOW) : back_;
    FillSolidRectDC(dc, client, back);
    if (!font_.GetSafeHandle() && CreateDefaultSkinFont(font_))
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font_.GetSafeHandle()), FALSE);
    SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    if (rowsInSkinColours) {
        if (back != ::GetSysColor(COLOR_WINDOW)) {
            RECT below = client;
            if (const int count = GetItemCount(); count > 0) {
                RECT last {};
                GetItemRect(count - 1, &last, LVIR_BOUNDS);
                below.top = std::max(below.top, last.bottom);
            }
            if (below.top < below.bottom)
                ReplaceColor(dc, below, ::GetSysColor(COLOR_WINDOW), back);
        }
    } else {
        // The list's own window colour and both selection colours take the skin's.
        if (back != ::GetSysColor(COLOR_WINDOW))
            ReplaceColor(dc, client, ::GetSysColor(COLOR_WINDOW), back);
    }
    if (!rowsInSkinColours && selectionBack_ != kNoColor) {
        ReplaceColor(dc, client, ::GetSysColor(COLOR_BTNFACE), selectionBack_);
        ReplaceColor(dc, client, ::GetSysColor(COLOR_HIGHLIGHT), selectionBack_);
    }
    int top = 0;
    if (HWND header = HeaderWindow(); header && ::IsWindowVisible(header)) {
        RECT r;
        ::GetWindowRect(header, &r);
        top = r.bottom - r.top;
    }
    ::BitBlt(window, 0, top, client.right, client.bottom - top, dc, 0, top, SRCCOPY);
    ::SelectObject(dc, old);
    ::DeleteObject(canvas);
    ::DeleteDC(dc);
    ::ReleaseDC(m_hWnd, window);
    ::ValidateRect(m_hWnd, nullptr);
}

void CVSListCtrl::DrawItem(LPDRAWITEMSTRUCT item)
{
    if (!ownerDraw_ || (GetStyle() & LVS_TYPEMASK) != LVS_REPORT || !item)
        return;
    HDC dc = item->hDC;
    const int n = static_cast<int>(item->itemID);
    COLORREF textColour = text_;
    const int saved = ::SaveDC(dc);
    LVITEM lv;
    lv.mask = LVIF_IMAGE | LVIF_STATE;
    lv.iItem = n;
    lv.iSubItem = 0;
    lv.stateMask = 0xFFFF;
    GetItem(&lv);
    const bool highlighted = (lv.state & (LVIS_SELECTED | LVIS_DROPHILITED)) != 0;
    RECT bounds = item->rcItem;
    GetItemRect(n, &bounds, LVIR_BOUNDS);
    SIZE space {};
    ::GetTextExtentPoint32(dc, " ", 1, &space);
    const int offset = 2 * space.cx;
    RECT highlight = bounds;
    highlight.left = 0;
    if (highlighted) {
        textColour = selectionText_ == kNoColor ? ::GetSysColor(COLOR_HIGHLIGHTTEXT) : selectionText_;
        FillSolidRectDC(dc, highlight, selectionBack_ == kNoColor ? ::GetSysColor(COLOR_HIGHLIGHT) : selectionBack_);
    } else {
        FillSolidRectDC(dc, highlight, n % 2 == 0 ? even_ : odd_);
    }
    ::SetTextColor(dc, textColour);
    ::SetBkMode(dc, TRANSPARENT);
    const int width0 = GetColumnWidth(0);
    HRGN clip = ::CreateRectRgn(bounds.left, bounds.top, bounds.left + width0, bounds.bottom);
    ::SelectClipRgn(dc, clip);
    ::DeleteObject(clip);
    int x = bounds.left;
    if (lv.state & LVIS_STATEIMAGEMASK) {
        if (auto states = reinterpret_cast<HIMAGELIST>(::SendMessage(m_hWnd, LVM_GETIMAGELIST, LVSIL_STATE, 0))) {
            ImageList_Draw(states, static_cast<int>((lv.state >> 12) - 1), dc, bounds.left, bounds.top, ILD_TRANSPARENT);
            int cx = 0, cy = 0;
            ImageList_GetIconSize(states, &cx, &cy);
            x += cx;
        }
    }
    if (auto small = reinterpret_cast<HIMAGELIST>(::SendMessage(m_hWnd, LVM_GETIMAGELIST, LVSIL_SMALL, 0))) {
        ImageList_Draw(small, lv.iImage, dc, x, bounds.top,
            ILD_TRANSPARENT | (lv.state & 0x0F00u) | (highlighted ? ILD_BLEND50 : 0));
        int cx = 0, cy = 0;
        ImageList_GetIconSize(small, &cx, &cy);
        x += cx;
    }
    RECT label {x + offset / 2, bounds.top, bounds.left + width0 - offset, bounds.bottom};
    const std::string first(GetItemText(n, 0));
    ::DrawText(dc, first.c_str(), -1, &label,
        DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP | DT_VCENTER | DT_END_ELLIPSIS);
    RECT clipAll = bounds;
    clipAll.right = std::max(clipAll.right, highlight.right);
    clip = ::CreateRectRgn(clipAll.left, clipAll.top, clipAll.right, clipAll.bottom);
    ::SelectClipRgn(dc, clip);
    ::DeleteObject(clip);
    RECT column {bounds.left, bounds.top, bounds.left + width0, bounds.bottom};
    for (int c = 1;; ++c) {
        LVCOLUMN info;
        info.mask = LVCF_FMT | LVCF_WIDTH;
        if (!::SendMessage(m_hWnd, LVM_GETCOLUMN, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&info)))
            break;
        column.left = column.right;
        column.right = column.left + info.cx;
        const std::string text(GetItemText(n, c));
        if (text.empty())
            continue;
        RECT cell {column.left + offset, column.top, column.right - offset, column.bottom};
        UINT format = DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER | DT_END_ELLIPSIS;
        if (info.fmt & LVCFMT_RIGHT)
            format |= DT_RIGHT;
        else if (info.fmt & LVCFMT_CENTER)
            format |= DT_CENTER;
        ::DrawText(dc, text.c_str(), -1, &cell, format);
    }
    ::RestoreDC(dc, saved);
}
