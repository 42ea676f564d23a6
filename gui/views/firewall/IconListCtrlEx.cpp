/*
 * Draws a list in which a row has an icon, two lines of text and a picture of its mode, and lets
 * one shared combo box stand in for the picture the user clicks. The record at index n of records_
 * describes list row n, so adding and deleting keep the two in step; ids are looked up through a
 * map that is rebuilt on demand. AttachCombo must run before mode pictures can show, as it has the
 * combo box paint itself into bitmaps. A click then places the live control over its picture, and
 * kMsgHideCombo takes it away and tells which row it served.
 */
#include "gui/views/firewall/IconListCtrlEx.h"

#include <algorithm>

#include "gui/controls/VSDraw.h"
#include "gui/skin/SkinGlobals.h"

// Arial 16 and 14, normal weight; the drawing layer's smoothing stands in for ClearType.
CIconListCtrlEx::CIconListCtrlEx()
{
    firstFont_.CreateFont(16, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, FF_SWISS, "Arial");
    secondFont_.CreateFont(14, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, FF_SWISS, "Arial");
}

CIconListCtrlEx::~CIconListCtrlEx()
{
    FreeRecords();
    for (HBITMAP& picture : pictures_)
        if (picture)
            ::DeleteObject(picture), picture = nullptr;
}

// Destroys the icons, which the list owns once a record is handed to it. The index is marked fresh
// because an empty map matches an empty record list. A second call, as from the destructor after
// WM_DESTROY, finds nothing left to free.
void CIconListCtrlEx::FreeRecords()
{
    for (ItemInfo& record : records_)
        if (record.icon)
            ::DestroyIcon(record.icon), record.icon = nullptr;
    records_.clear();
    rowsById_.clear();
    indexStale_ = false;
}

void CIconListCtrlEx::AttachCombo(CComboBox* combo)
{
    combo_ = combo;
    if (!combo_ || !combo_->m_hWnd)
        return;
    RECT r;
    combo_->GetWindowRect(&r);
    comboSize_ = {r.right - r.left, r.bottom - r.top};
    DrawPictures();
    ::SetParent(combo_->m_hWnd, m_hWnd);
    combo_->ShowWindow(SW_HIDE);
}

// Selects each choice in turn and has the control print itself into a bitmap. SetCurSel sends no
// CBN_SELCHANGE, so the dialog does not take these changes for the user's, and the earlier
// selection is put back at the end.
void CIconListCtrlEx::DrawPictures()
{
    const int selected = combo_->GetCurSel();
    for (int i = 0; i < kPictureCount; ++i) {
        HBITMAP& picture = pictures_[static_cast<std::size_t>(i)];
        if (picture)
            ::DeleteObject(picture);
        HDC comboDc = ::GetDC(combo_->m_hWnd);
        HDC dc = ::CreateCompatibleDC(comboDc);
        // The bitmap is made from the window's DC because a fresh memory DC holds a monochrome one
        // and would give a picture without colours.
        picture = ::CreateCompatibleBitmap(comboDc, comboSize_.cx, comboSize_.cy);
        ::ReleaseDC(combo_->m_hWnd, comboDc);
        HGDIOBJ old = ::SelectObject(dc, picture);
        // The last picture is choice 3 drawn disabled; DrawItem uses it for row 0.
        const bool disabled = i == kPictureCount - 1;
        combo_->SetCurSel(disabled ? 3 : i);
        if (disabled)
            combo_->EnableWindow(FALSE);
        combo_->SendMessage(
            WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_NONCLIENT | PRF_CHILDREN | PRF_ERASEBKGND);
        if (disabled)
            combo_->EnableWindow(TRUE);
        ::SelectObject(dc, old);
        ::DeleteDC(dc);
    }
    combo_->SetCurSel(selected);
}

// Takes over the record's icon whatever the result: on 0 it is already destroyed, so the caller
// must not use or free it. The record goes in before the row, so a lookup made during the
// insertion finds it.
int CIconListCtrlEx::AddItem(const ItemInfo& record)
{
    records_.push_back(record);
    if (!indexStale_)
        rowsById_.try_emplace(record.id, RecordCount() - 1);
    if (InsertItem(GetItemCount(), "test") < 0) {
        indexStale_ = true;
        // Not listed: the icon goes with the record, so no record outlives its row.
        if (records_.back().icon)
            ::DestroyIcon(records_.back().icon);
        records_.pop_back();
        return 0;
    }
    return 1;
}

int CIconListCtrlEx::DeleteItem(int row)
{
    // The combo box is hidden first, while comboRow_ still names the row that is going away.
    if (row == comboRow_)
        HideCombo();
    if (!CVSListCtrl::DeleteItem(row) || row < 0 || row >= RecordCount())
        return 0;
    // Rows below the deleted one move up: with the combo box on row 4, deleting row 2 makes it row
    // 3.
    if (comboRow_ > row)
        --comboRow_;
    const auto at = records_.begin() + row;
    if (at->icon)
        ::DestroyIcon(at->icon);
    records_.erase(at);
    indexStale_ = true;
    return 1;
}

void CIconListCtrlEx::DeleteItemById(int32_t id)
{
    const int row = RowOfId(id);
    if (row >= 0)
        DeleteItem(row);
}

CIconListCtrlEx::ItemInfo* CIconListCtrlEx::GetItem(int row)
{
    if (row < 0 || row >= RecordCount())
        return nullptr;
    return &records_[static_cast<std::size_t>(row)];
}

CIconListCtrlEx::ItemInfo* CIconListCtrlEx::FindItemById(int32_t id) { return GetItem(RowOfId(id)); }

// Returns -1 for an unknown id. With duplicate ids the first row wins, since try_emplace keeps the
// existing entry: ids 7, 9, 7 map 7 to row 0 and 9 to row 1.
int CIconListCtrlEx::RowOfId(int32_t id) const
{
    if (indexStale_) {
        rowsById_.clear();
        for (int row = 0; row < RecordCount(); ++row)
            rowsById_.try_emplace(records_[static_cast<std::size_t>(row)].id, row);
        indexStale_ = false;
    }
    const auto found = rowsById_.find(id);
    return found == rowsById_.end() ? -1 : found->second;
}

int CIconListCtrlEx::DeleteAllItems()
{
    if (!CVSListCtrl::DeleteAllItems())
        return 0;
    HideCombo();
    FreeRecords();
    return 1;
}

RECT CIconListCtrlEx::CellRect(int row, int column) const
{
    RECT cell {};
    GetItemRect(row, &cell, LVIR_BOUNDS);
    // The bounds cover the whole row, so the widths of the columns before this one are added: with
    // widths 200 and 120 and a row starting at 0, column 1 spans 200 to 320.
    for (int c = 0; c < column; ++c)
        cell.left += GetColumnWidth(c);
    cell.right = cell.left + GetColumnWidth(column);
    return cell;
}

// Centres the combo box in column 1: a width of 100 in a cell from 200 to 320 starts at 210.
// Painting, hit testing and placing share this result, so the live control lands exactly on its
// picture.
RECT CIconListCtrlEx::ComboRect(int row) const
{
    const RECT cell = CellRect(row, 1);
    const int x = cell.left + (cell.right - cell.left - comboSize_.cx) / 2;
    const int y = cell.top + (cell.bottom - cell.top - comboSize_.cy) / 2;
    return RECT {x, y, x + comboSize_.cx, y + comboSize_.cy};
}

void CIconListCtrlEx::HideCombo()
{
    // Cleared before the drop-down closes, because closing sends notifications; a kMsgHideCombo
    // sent in answer then finds -1 and does not hide again.
    comboRow_ = -1;
    if (combo_ && combo_->m_hWnd) {
        if (combo_->GetDroppedState())
            combo_->ShowDropDown(FALSE);
        combo_->ShowWindow(SW_HIDE);
    }
}

void CIconListCtrlEx::MeasureItem(LPMEASUREITEMSTRUCT item)
{
    if (item)
        item->itemHeight = kRowHeight;
}

void CIconListCtrlEx::DrawItem(LPDRAWITEMSTRUCT item)
{
    if (!item)
        return;
    HDC dc = item->hDC;
    const int row = static_cast<int>(item->itemID);
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    const int saved = ::SaveDC(dc);
    const COLORREF normal = text_ == kNoColor ? ::GetSysColor(COLOR_WINDOWTEXT) : text_;
    ::SetTextColor(dc, selected && selectionText_ != kNoColor ? selectionText_ : normal);
    ::SetBkMode(dc, TRANSPARENT);
    COLORREF back = row % 2 == 1 ? odd_ : even_;
    if (selected)
        back = selectionBack_ == kNoColor ? ::GetSysColor(COLOR_HIGHLIGHT) : selectionBack_;
    FillSolidRectDC(dc, item->rcItem, back);
    // Null for an item without a record, in which case only the background is painted.
    const ItemInfo* record = GetItem(row);
    const int columns = std::min(2, GetHeaderCtrl() ? GetHeaderCtrl()->GetItemCount() : 0);
    for (int c = 0; record && c < columns; ++c) {
        if (c == 0) {
            const RECT cell = CellRect(row, 0);
            const int height = cell.bottom - cell.top;
            const int offset = (height - kIconSize) / 2;
            if (record->icon)
                ::DrawIconEx(dc, cell.left + offset, cell.top + offset, record->icon, kIconSize, kIconSize, 0, nullptr,
                    DI_NORMAL);
            // The text starts past a square as wide as the row is high, plus the icon's margin.
            // With a cell 48 high and an icon of 32, the margin is 8 and the text begins at 56.
            // Line one sits at the bottom of the upper half and line two at the top of the lower,
            // so they meet in the middle.
            RECT first {cell.left + height + offset, cell.top, cell.right, cell.bottom - height / 2};
            RECT second {first.left, cell.top + height / 2, cell.right, cell.bottom};
            constexpr UINT kLine = DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_NOPREFIX | DT_LEFT;
            ::SelectObject(dc, firstFont_.GetSafeHandle());
            ::DrawText(dc, record->line1.c_str(), -1, &first, kLine | DT_BOTTOM);
            ::SelectObject(dc, secondFont_.GetSafeHandle());
            ::DrawText(dc, record->line2.c_str(), -1, &second, kLine | DT_TOP);
        } else if (combo_) {
            // Row 0 never opens the combo box, so its choice 3 is shown with the disabled picture.
            const int index = row == 0 && record->modeIndex == 3 ? kPictureCount - 1 : record->modeIndex;
            const RECT place = ComboRect(row);
            if (index >= 0 && index < kPictureCount && pictures_[static_cast<std::size_t>(index)])
                DrawSkinBitmapRaw(dc, place.left, place.top, pictures_[static_cast<std::size_t>(index)], nullptr, false);
        }
    }
    ::RestoreDC(dc, saved);
}

BOOL CIconListCtrlEx::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_NOTIFY) {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr && hdr->hwndFrom == m_hWnd && hdr->code == NM_CLICK) {
            const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
            HideCombo();
            const int row = click->iItem;
            ItemInfo* record = row >= 0 ? GetItem(row) : nullptr;
            if (combo_ && combo_->m_hWnd && record && click->iSubItem == 1 && row != 0) {
                const RECT r = ComboRect(row);
                if (::PtInRect(&r, click->ptAction)) {
                    combo_->SetCurSel(record->modeIndex);
                    combo_->SetWindowPos(nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
                    combo_->ShowWindow(SW_SHOW);
                    combo_->SetFocus();
                    combo_->ShowDropDown(TRUE);
                    // Set last: until the drop-down is open, a kMsgHideCombo arriving during these
                    // calls returns -1 and leaves the control alone.
                    comboRow_ = row;
                }
            }
            // Runs for clicks outside the rows too, with a negative row and a null record. The
            // pointer leads into records_, so adding or deleting rows makes it invalid.
            clicked(row, record);
            if (result)
                *result = 0;
            return TRUE;
        }
    }
    return CVSListCtrl::OnChildNotify(message, wParam, lParam, result);
}

LRESULT CIconListCtrlEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kMsgHideCombo: {
        // Read before hiding, which resets it; the sender gets the row the combo box was on, or -1
        // when it was not open.
        const int row = comboRow_;
        if (row >= 0 && combo_)
            HideCombo();
        return row;
    }
    case WM_COMMAND:
        // The selector is the list's child now; its choices are the dialog's to act on.
        if (combo_ && reinterpret_cast<HWND>(lParam) == combo_->m_hWnd) {
            if (CWnd* parent = GetParent())
                return parent->SendMessage(message, wParam, lParam);
            return 0;
        }
        break;
    case WM_PAINT:
        if (!(GetStyle() & LVS_OWNERDRAWFIXED))
            break;
        // A region of 1 means the whole frame, which is painted here because the base class does
        // not see this WM_PAINT.
        CVSListCtrl::WindowProc(WM_NCPAINT, 1, 0);
        FlickerFreePaint(true);  // the rows draw the skin's colours themselves
        return 0;
    case WM_DESTROY:
        HideCombo();
        // The base version is called so that the records are freed below even if it fails; the
        // override would keep them then.
        CVSListCtrl::DeleteAllItems();
        FreeRecords();
        break;
    default:
        break;
    }
    return CVSListCtrl::WindowProc(message, wParam, lParam);
}
