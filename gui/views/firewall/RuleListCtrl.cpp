/*
 * Each row holds only a record pointer and a check state; the cell texts are worked out from the
 * record whenever a row is drawn. AttachCombo photographs the entries of one combo box, so rows
 * can show its look without a control of their own, and a click brings the real combo over the
 * picture. WindowProc catches the list's own delete messages and WM_DESTROY, which is where
 * records are freed if the list owns them. Rows are therefore removed through those messages, and
 * a record pointer fetched earlier is dead once its row has gone from an owning list.
 */
#include "gui/views/firewall/RuleListCtrl.h"

#include <algorithm>
#include <cstdio>

#include "gui/controls/VSDraw.h"
#include "gui/skin/SkinGlobals.h"

// LoadString answers the number of characters copied, 0 for an unknown id, so callers test for an
// empty string to pick a fallback. A text longer than the buffer is cut to 1023 characters.
std::string FirewallString(UINT id)
{
    char buffer[1024];
    const int n = ::LoadString(::AfxGetResourceHandle(), id, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

CAppRuleListCtrl::CAppRuleListCtrl() = default;

CAppRuleListCtrl::~CAppRuleListCtrl()
{
    // Once this destructor has finished, the WindowProc override no longer runs for the window, so
    // records still in the rows have to be released here.
    if (m_hWnd)
        ClearRecords();
    for (HBITMAP& picture : pictures_)
        if (picture)
            ::DeleteObject(picture), picture = nullptr;
}

// Both this list and the combo need their windows by now. A combo without a window is remembered,
// but gets no size, no pictures and no new parent.
void CAppRuleListCtrl::AttachCombo(CComboBox* combo, int column)
{
    combo_ = combo;
    comboColumn_ = column;
    if (!combo_ || !combo_->m_hWnd)
        return;
    RECT r;
    combo_->GetWindowRect(&r);
    comboSize_ = {r.right - r.left, r.bottom - r.top};
    // The bitmaps take their dimensions from comboSize_, so the measuring above has to come first.
    DrawComboPictures();
    ::SetParent(combo_->m_hWnd, m_hWnd);
    combo_->ShowWindow(SW_HIDE);
}

// Answers -1 for a null rule or a failed insertion. In the second case an owning list has already
// deleted the rule, so the caller must not touch it again after a -1.
int CAppRuleListCtrl::InsertRule(FwRule* rule, int position)
{
    if (!rule)
        return -1;
    // The check box images are loaded with the first row; DrawItem leaves the boxes out while this
    // image list does not exist. Magenta is the transparent colour.
    if (!checks_.GetSafeHandle())
        checks_.Create(kCheckBitmap, kCheckSize, 0, RGB(255, 0, 255));
    const int at = InsertItem(position < 0 ? GetItemCount() : position, "");
    if (at < 0) {
        if (ownsRecords_)
            delete rule;
        return -1;
    }
    // The record and the check mark are in place before the parent is told, so its handler can
    // already use GetRule and GetCheck on the new row.
    SetItemData(at, reinterpret_cast<DWORD_PTR>(rule));
    SetCheck(at, rule->isEnabled ? TRUE : FALSE);
    if (CWnd* parent = GetParent())
        parent->SendMessage(kMsgRowInserted, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(rule));
    return at;
}

CAppRuleListCtrl::FwRule* CAppRuleListCtrl::GetRule(int row) const
{
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    return reinterpret_cast<FwRule*>(GetItemData(row));
}

bool CAppRuleListCtrl::MoveUp(int row)
{
    if (row < 1 || row >= GetItemCount())
        return false;
    Swap(row, row - 1);
    return true;
}

bool CAppRuleListCtrl::MoveDown(int row)
{
    if (row < 0 || row >= GetItemCount() - 1)
        return false;
    Swap(row, row + 1);
    return true;
}

// Exchanges the record and the check mark, which is enough because rows store no text. The
// selection and focus go to the row the rule moved to, so repeated moves carry the same rule
// along. The parent gets no message about it.
void CAppRuleListCtrl::Swap(int from, int to)
{
    const DWORD_PTR fromData = GetItemData(from), toData = GetItemData(to);
    const BOOL fromCheck = GetCheck(from), toCheck = GetCheck(to);
    SetItemData(from, toData);
    SetItemData(to, fromData);
    SetCheck(from, toCheck);
    SetCheck(to, fromCheck);
    SetItemState(from, 0, LVIS_SELECTED | LVIS_FOCUSED);
    SetItemState(to, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    Invalidate(FALSE);
}

std::vector<CAppRuleListCtrl::FwRule*> CAppRuleListCtrl::CollectRules() const
{
    std::vector<FwRule*> rules;
    for (int i = 0; i < GetItemCount(); ++i)
        if (FwRule* rule = GetRule(i))
            rules.push_back(rule);
    return rules;
}

// The row's bounds start at column 0, so the widths of the columns before this one are added up:
// with widths 20 and 100, column 2 starts 120 pixels from the row's left edge.
RECT CAppRuleListCtrl::CellRect(int row, int column) const
{
    RECT cell {};
    GetItemRect(row, &cell, LVIR_BOUNDS);
    for (int c = 0; c < column; ++c)
        cell.left += GetColumnWidth(c);
    cell.right = cell.left + GetColumnWidth(column);
    return cell;
}

RECT CAppRuleListCtrl::ComboRect(int row, int column) const
{
    const RECT cell = CellRect(row, column);
    // A combo 60 wide in a cell from 200 to 300 gets x = 200 + (100 - 60) / 2 = 220.
    // DrawPictureCell centres in the same way, so the real combo covers its picture.
    const int x = cell.left + (cell.right - cell.left - comboSize_.cx) / 2;
    const int y = cell.top + (cell.bottom - cell.top - comboSize_.cy) / 2;
    return RECT {x, y, x + comboSize_.cx, y + comboSize_.cy};
}

void CAppRuleListCtrl::HideCombo()
{
    comboRow_ = -1;
    if (combo_ && combo_->m_hWnd) {
        if (combo_->GetDroppedState())
            combo_->ShowDropDown(FALSE);
        combo_->ShowWindow(SW_HIDE);
    }
}

// Frees the records but leaves the rows standing, with no record behind them; the callers remove
// the rows or the window afterwards. The parent is not told about single rows on this path.
void CAppRuleListCtrl::ClearRecords()
{
    HideCombo();
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
        auto* rule = reinterpret_cast<FwRule*>(GetItemData(i));
        // The pointer is cleared before the delete, so that GetRule answers null and not a freed
        // record if the row is looked at again.
        SetItemData(i, 0);
        if (ownsRecords_)
            delete rule;
    }
}

void CAppRuleListCtrl::MeasureItem(LPMEASUREITEMSTRUCT item)
{
    if (item)
        item->itemHeight = kRowHeight;
}

// ---- drawing ----------------------------------------------------------------------------------

void CAppRuleListCtrl::DrawRowBackground(HDC dc, int row, UINT state, const RECT& rect)
{
    COLORREF colour;
    if (state & ODS_SELECTED)
        colour = selectionBack_ == kNoColor ? ::GetSysColor(COLOR_HIGHLIGHT) : selectionBack_;
    else
        colour = row % 2 == 1 ? odd_ : even_;
    FillSolidRectDC(dc, rect, colour);
}

// Takes one picture per combo entry, at most kMaxComboPictures, replacing and freeing those of an
// earlier call.
void CAppRuleListCtrl::DrawComboPictures()
{
    if (!combo_ || !combo_->m_hWnd)
        return;
    const int count = std::min(combo_->GetCount(), kMaxComboPictures);
    for (int i = 0; i < count; ++i) {
        if (pictures_[static_cast<std::size_t>(i)])
            ::DeleteObject(pictures_[static_cast<std::size_t>(i)]);
        HDC comboDc = ::GetDC(combo_->m_hWnd);
        HBITMAP bitmap = ::CreateCompatibleBitmap(comboDc, comboSize_.cx, comboSize_.cy);
        ::ReleaseDC(combo_->m_hWnd, comboDc);
        pictures_[static_cast<std::size_t>(i)] = bitmap;
        DrawComboPicture(i, bitmap);
    }
}

void CAppRuleListCtrl::DrawComboPicture(int index, HBITMAP bitmap)
{
    HDC comboDc = ::GetDC(combo_->m_hWnd);
    HDC dc = ::CreateCompatibleDC(comboDc);
    ::ReleaseDC(combo_->m_hWnd, comboDc);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    // The combo paints whatever is selected, so each entry is selected and then printed into the
    // bitmap. The last entry stays selected afterwards; a click on a cell sets the right one
    // before the combo is shown.
    combo_->SetCurSel(index);
    combo_->SendMessage(WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_NONCLIENT | PRF_CHILDREN | PRF_ERASEBKGND);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
}

// Entry 0 stands for allow and entry 1 for everything else, a missing rule included.
// ComboPictureOf uses the same numbering, so the two must change together.
int CAppRuleListCtrl::ComboIndexOf(const FwRule* rule) const { return rule && rule->allow ? 0 : 1; }

HBITMAP CAppRuleListCtrl::ComboPictureOf(const FwRule* rule) const
{
    return pictures_[rule && rule->allow ? 0 : 1];
}

// An empty address or port text is shown as a string from the table instead of a blank cell.
// Protocol and direction values other than 1 and 2 fall to the last string of their line.
std::string CAppRuleListCtrl::CellText(int column, const FwRule* rule) const
{
    if (!rule)
        return {};
    switch (column) {
    case 1:
        return rule->addresses.empty() ? FirewallString(31024) : rule->addresses;
    case 2:
        return rule->ports.empty() ? FirewallString(31025) : rule->ports;
    case 3:
        return rule->protocol == 1 ? "TCP/IP" : rule->protocol == 2 ? "UDP" : FirewallString(31027);
    case 4:
        return FirewallString(rule->direction == 1 ? 31006 : rule->direction == 2 ? 31007 : 31008);
    default:
        return {};
    }
}

void CAppRuleListCtrl::DrawTextCell(HDC dc, const std::string& text, const RECT& rect, UINT align) const
{
    RECT r = rect;
    ::DrawText(dc, text.c_str(), -1, &r, align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void CAppRuleListCtrl::DrawPictureCell(HDC dc, const FwRule* rule, const RECT& rect) const
{
    HBITMAP picture = ComboPictureOf(rule);
    if (!picture)
        return;
    const int x = rect.left + (rect.right - rect.left - comboSize_.cx) / 2;
    const int y = rect.top + (rect.bottom - rect.top - comboSize_.cy) / 2;
    DrawSkinBitmapRaw(dc, x, y, picture, nullptr, false);
}

void CAppRuleListCtrl::DrawCell(int column, const FwRule* rule, HDC dc, const RECT& rect)
{
    switch (column) {
    case 1:
    case 2:
        DrawTextCell(dc, CellText(column, rule), rect, DT_LEFT);
        break;
    case 3:
    case 4:
        DrawTextCell(dc, CellText(column, rule), rect, DT_CENTER);
        break;
    case 5:
        DrawPictureCell(dc, rule, rect);
        break;
    default:
        break;
    }
}

void CAppRuleListCtrl::DrawItem(LPDRAWITEMSTRUCT item)
{
    if (!item)
        return;
    HDC dc = item->hDC;
    const int row = static_cast<int>(item->itemID);
    // Colours, background mode and font are all put back by the RestoreDC at the end, so nothing
    // is deselected by hand.
    const int saved = ::SaveDC(dc);
    DrawRowBackground(dc, row, item->itemState, item->rcItem);
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    const COLORREF normal = text_ == kNoColor ? ::GetSysColor(COLOR_WINDOWTEXT) : text_;
    ::SetTextColor(dc, selected && selectionText_ != kNoColor ? selectionText_ : normal);
    ::SetBkMode(dc, TRANSPARENT);
    if (HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)))
        ::SelectObject(dc, font);
    const FwRule* rule = GetRule(row);
    const int columns = GetHeaderCtrl() ? GetHeaderCtrl()->GetItemCount() : 0;
    for (int c = 0; c < columns; ++c) {
        RECT cell = CellRect(row, c);
        if (c == 0 && drawChecks_ && checks_.GetSafeHandle()) {
            const int h = cell.bottom - cell.top, w = cell.right - cell.left;
            // The left margin follows the smaller side of the cell: 30 by 30 gives (30 - 15) / 2 =
            // 7, while a column 20 wide gives (20 - 15) / 2 = 2.
            const int margin = (w < h ? w - kCheckSize : h - kCheckSize) / 2;
            const int y = cell.top + (h - kCheckSize) / 2;
            ImageList_Draw(checks_.GetSafeHandle(), GetCheck(row) ? 1 : 0, dc, cell.left + margin, y, ILD_TRANSPARENT);
        }
        cell.left += 2;
        cell.right -= 2;
        DrawCell(c, rule, dc, cell);
    }
    ::RestoreDC(dc, saved);
}

// ---- messages ---------------------------------------------------------------------------------

BOOL CAppRuleListCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_NOTIFY) {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr && hdr->hwndFrom == m_hWnd && hdr->code == NM_CLICK) {
            const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
            // An open combo is put away on every click, before it is known whether this click
            // opens it again on another row.
            HideCombo();
            FwRule* rule = click->iItem >= 0 ? GetRule(click->iItem) : nullptr;
            if (combo_ && combo_->m_hWnd && click->iSubItem == comboColumn_ && rule) {
                const RECT r = ComboRect(click->iItem, comboColumn_);
                // Only a click on the combo's own rectangle opens it; the rest of the cell acts as
                // an ordinary row click.
                if (::PtInRect(&r, click->ptAction)) {
                    combo_->SetCurSel(ComboIndexOf(rule));
                    combo_->SetWindowPos(nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
                    combo_->ShowWindow(SW_SHOW);
                    combo_->SetFocus();
                    combo_->ShowDropDown(TRUE);
                    comboRow_ = click->iItem;
                }
            }
            // The parent is told even when the click missed all rows; the record is then null.
            if (CWnd* parent = GetParent())
                parent->SendMessage(kMsgClicked, static_cast<WPARAM>(NM_CLICK), reinterpret_cast<LPARAM>(rule));
            if (result)
                *result = 0;
            return TRUE;
        }
    }
    return CVSListCtrl::OnChildNotify(message, wParam, lParam, result);
}

LRESULT CAppRuleListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kMsgHideCombo: {
        // HideCombo resets comboRow_ to -1, so the answer has to be read first.
        const int row = comboRow_;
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
    case LVM_DELETEITEM: {
        const int row = static_cast<int>(wParam);
        // The record is fetched while the row still exists, since its item data goes with the row.
        FwRule* rule = GetRule(row);
        if (row == comboRow_)
            HideCombo();
        const LRESULT done = CVSListCtrl::WindowProc(message, wParam, lParam);
        if (done) {
            // The row is already gone when the parent hears of it, but the record is still alive.
            // It is deleted right after this call, so the parent must not keep the pointer of an
            // owning list.
            if (CWnd* parent = GetParent())
                parent->SendMessage(kMsgRowDeleted, wParam, reinterpret_cast<LPARAM>(rule));
            if (ownsRecords_)
                delete rule;
        }
        return done;
    }
    case WM_PAINT:
        if (!(GetStyle() & LVS_OWNERDRAWFIXED))
            break;
        CVSListCtrl::WindowProc(WM_NCPAINT, 1, 0);
        FlickerFreePaint(true);  // the rows draw the skin's colours themselves
        return 0;
    case LVM_DELETEALLITEMS:
        ClearRecords();
        return CVSListCtrl::WindowProc(message, wParam, lParam);
    case WM_DESTROY:
        ClearRecords();
        // Goes straight to the base class, as the records were released one line earlier, while
        // the rows could still be read.
        CVSListCtrl::WindowProc(LVM_DELETEALLITEMS, 0, 0);
        return CVSListCtrl::WindowProc(message, wParam, lParam);
    default:
        break;
    }
    return CVSListCtrl::WindowProc(message, wParam, lParam);
}


// ---- system rules -----------------------------------------------------------------------------

std::string CSystemRulesListCtrl::CellText(int column, const FwRule* rule) const
{
    if (!rule || column != 0)
        return {};
    // A group's name is looked up by its id, so id 5 reads string 37005. Without such a string the
    // number is put into a general format, or stands alone if that is missing too.
    std::string name = FirewallString(37000 + static_cast<UINT>(rule->id));
    if (!name.empty())
        return name;
    const std::string format = FirewallString(30020);
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format.empty() ? "%d" : format.c_str(), rule->id);
    return buffer;
}

void CSystemRulesListCtrl::DrawCell(int column, const FwRule* rule, HDC dc, const RECT& rect)
{
    if (column == 0) {
        // The name starts after the check box's square.
        RECT text = rect;
        // The square is as wide as the row is high, matching the place where DrawItem centres the
        // box.
        if (drawChecks_)
            text.left += rect.bottom - rect.top;
        DrawTextCell(dc, CellText(0, rule), text, DT_LEFT);
    } else if (column == 1) {
        DrawPictureCell(dc, rule, rect);
    }
}
