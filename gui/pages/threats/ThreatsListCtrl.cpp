#include "gui/pages/threats/ThreatsListCtrl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gui/controls/VSDraw.h"
#include "gui/pages/base/SkinLookups.h"
#include "gui/skin/SkinGlobals.h"
#include "gui/skin/SkinScheme.h"

IMPLEMENT_DYNAMIC(CThreatsListCtrl, CVSListCtrl)

namespace KorvelAV::Gui {

namespace {

CRpcProxy* gDefaultProxy = nullptr;

constexpr UINT kKindBitmaps[] = {1785, 1786, 1787, 1788, 1789};
constexpr UINT kActionBitmaps[] = {7153, 7154, 7155, 7156, 7157, 7158};

}  // namespace

void SetDefaultThreatsProxy(CRpcProxy* proxy) { gDefaultProxy = proxy; }
CRpcProxy* DefaultThreatsProxy() { return gDefaultProxy; }

UINT ThreatActionStringId(std::int32_t action)
{
    switch (action) {
    case 0:
        return 137;
    case 1:
    case 3:
    case 5:
        return 140;
    case 2:
        return 139;
    case 4:
        return 138;
    case 8:
        return 264;
    case 64:
        return 7400;
    case 128:
        return 6001;
    default:
        return 0;
    }
}

UINT ThreatActionBitmapId(std::int32_t action)
{
    constexpr UINT kByAction[] = {7154, 7157, 7155, 7158, 7153, 7156};
    return action >= 0 && action <= 5 ? kByAction[action] : 0;
}

UINT ThreatKindBitmapId(std::int32_t iconKind)
{
    return iconKind >= 2 && iconKind <= 5 ? kKindBitmaps[iconKind - 1] : kKindBitmaps[0];
}

UINT ThreatStatusStringId(std::int32_t status)
{
    switch (status) {
    case 1:
        return 163;
    case 2:
        return 267;
    case 3:
        return 268;
    case 4:
        return 270;
    case 6:
        return 162;
    case 7:
        return 166;
    case 8:
        return 2503;
    case 9:
        return 2795;
    case 10:
        return 164;
    case 11:
        return 167;
    case 12:
        return 2504;
    case 14:
        return 6002;
    case 15:
        return 6003;
    case 17:
        return 266;
    case 18:
        return 269;
    case 25:
        return 7401;
    default:
        return 0;
    }
}

std::string ThreatsSkinString(UINT id)
{
    std::string text;
    if (id)
        CSkinScheme::Instance().LoadCStringA(id, text);
    return text;
}

}  // namespace KorvelAV::Gui

using namespace KorvelAV::Gui;

namespace {

int SelectedCount(HWND list) { return static_cast<int>(::SendMessage(list, LVM_GETSELECTEDCOUNT, 0, 0)); }

int NextSelected(HWND list, int after)
{
    return static_cast<int>(::SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(after), LVNI_SELECTED));
}

// The list's font with another height and weight, in the skin's character set.
void MakeFont(CFont& font, HWND list, LONG height, LONG weight)
{
    if (font.GetSafeHandle())
        return;
    LOGFONT lf {};
    HFONT current = reinterpret_cast<HFONT>(::SendMessage(list, WM_GETFONT, 0, 0));
    if (!current || !::GetObject(current, sizeof lf, &lf))
        ::GetObject(::GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = SkinCharset();
    font.CreateFontIndirect(&lf);
}

void DrawCellText(HDC dc, const std::string& text, RECT cell, UINT ellipsis)
{
    if (!text.empty())
        ::DrawText(dc, text.c_str(), -1, &cell, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | ellipsis);
}

}  // namespace

bool GetSkinThreatsList(const CVSSkinDialogT<CVSDialog>* dialog, int id, CThreatsListCtrl** out)
{
    return GetSkinControlAs(dialog, id, out);
}

CThreatsListCtrl::CThreatsListCtrl() = default;
CThreatsListCtrl::~CThreatsListCtrl() = default;

void CThreatsListCtrl::Init()
{
    std::size_t i = 0;
    for (const UINT id : {1785u, 1786u, 1787u, 1788u, 1789u, 7153u, 7154u, 7155u, 7156u, 7157u, 7158u}) {
        bitmaps_[i].DeleteObject();
        bitmaps_[i++].LoadBitmap(id);
    }
    if (HWND header = HeaderWindow()) {
        const int count = static_cast<int>(::SendMessage(header, HDM_GETITEMCOUNT, 0, 0));
        for (int c = 0; c < count; ++c) {
            HDITEM item {};
            item.mask = HDI_LPARAM;
            item.lParam = 0;
            ::SendMessage(header, HDM_SETITEM, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&item));
        }
    }
}

CRpcProxy* CThreatsListCtrl::Proxy() const { return proxy_ ? proxy_ : DefaultThreatsProxy(); }

void CThreatsListCtrl::SetCollection(std::shared_ptr<Cache> collection, bool refresh)
{
    collection_ = std::move(collection);
    inStep_ = false;
    if (refresh)
        Refresh(true);
}

bool CThreatsListCtrl::Refresh(bool force)
{
    if (!collection_)
        return false;
    CRpcProxy* proxy = Proxy();
    const bool changed = proxy && collection_->Update(*proxy);
    if ((changed || force) && overlay_ < 0) {
        if (force)
            inStep_ = false;
        ResetItemCount();
    }
    return changed;
}

void CThreatsListCtrl::ResetItemCount()
{
    if (!m_hWnd)
        return;
    const int total = GetItemTotal();
    if (inStep_ && collection_->Changes() == shownChanges_ + 1
        && collection_->FirstChangedRow() >= static_cast<std::size_t>(std::min(GetItemCount(), total)))
        SetItemCountEx(total, LVSICF_NOINVALIDATEALL);
    else
        SetItemCount(total);
    inStep_ = collection_ != nullptr;
    shownChanges_ = collection_ ? collection_->Changes() : 0;
}

void CThreatsListCtrl::SetActionColumnMode(int mode)
{
    mode_ = mode;
    if (m_hWnd)
        Invalidate(TRUE);
}

void CThreatsListCtrl::SetSelectedAction(std::int32_t action)
{
    if (!collection_ || !m_hWnd)
        return;
    const int selected = SelectedCount(m_hWnd);
    if (selected > 0 && selected == GetItemCount() && selected == collection_->GetCount()) {
        // Every row is selected (Ctrl+A): no need to ask the list row by row.
        for (const auto& [id, entry] : collection_->items)
            entry->chosenAction = action & entry->threat.actionMask;
        return;
    }
    for (int n = NextSelected(m_hWnd, -1); n >= 0; n = NextSelected(m_hWnd, n))
        if (const auto entry = collection_->GetAt(n))
            entry->chosenAction = action & entry->threat.actionMask;
}

std::int32_t CThreatsListCtrl::GetSelectedAction() const
{
    if (!collection_ || !m_hWnd)
        return 0;
    const auto entry = collection_->GetAt(NextSelected(m_hWnd, -1));
    return entry ? entry->chosenAction : 0;
}

bool CThreatsListCtrl::HasManySelected() const { return m_hWnd && SelectedCount(m_hWnd) > 1; }
bool CThreatsListCtrl::HasNoSelection() const { return !m_hWnd || SelectedCount(m_hWnd) == 0; }

void CThreatsListCtrl::SelectAll()
{
    if (!m_hWnd || SelectedCount(m_hWnd) == GetItemCount())
        return;
    // Index -1 sets the state of every row at once, as a virtual list of any size needs.
    SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
}

void CThreatsListCtrl::SetOverlayCount(int count)
{
    if (count == overlay_)
        return;
    const bool was = overlay_ >= 0, now = count >= 0;
    overlay_ = count;
    inStep_ = false;
    if (m_hWnd) {
        if (!was && now) {
            EnableWindow(FALSE);
            SetItemCount(0);
        } else if (was && !now) {
            EnableWindow(TRUE);
            SetItemCount(GetItemTotal());
        }
        Invalidate(TRUE);
    }
}

void CThreatsListCtrl::HeaderClick(int) { }

BOOL CThreatsListCtrl::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_CHAR && msg->wParam == 1)
        SelectAll();
    return CVSListCtrl::PreTranslateMessage(msg);
}

LRESULT CThreatsListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN:
        // A click on the selector keeps the selection, so that the choice goes to every row of it.
        if (mode_ == kActionSelector
            && OnLButtonDown(static_cast<UINT>(wParam), POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
            return 0;
        break;
    case WM_COMMAND:
        // The action combo is a child of the list while it sits over a cell; its notifications
        // are for the page that owns it.
        if (combo_ && combo_->m_hWnd && reinterpret_cast<HWND>(lParam) == combo_->m_hWnd)
            if (HWND parent = ::GetParent(m_hWnd))
                return ::SendMessage(parent, WM_COMMAND, wParam, lParam);
        break;
    case WM_PAINT:
        CVSListCtrl::WindowProc(WM_NCPAINT, 1, 0);
        PaintRows();
        if (overlay_ >= 0)
            PaintOverlay();
        return 0;
    default:
        break;
    }
    return CVSListCtrl::WindowProc(message, wParam, lParam);
}

BOOL CThreatsListCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_NOTIFY && lParam && reinterpret_cast<NMHDR*>(lParam)->code == LVN_GETINFOTIP) {
        OnGetInfoTip(reinterpret_cast<NMLVGETINFOTIP*>(lParam));
        if (result)
            *result = 0;
        return TRUE;
    }
    return CVSListCtrl::OnChildNotify(message, wParam, lParam, result);
}

bool CThreatsListCtrl::OnLButtonDown(UINT, POINT point)
{
    if (combo_ && combo_->m_hWnd) {
        combo_->SendMessage(CB_SHOWDROPDOWN, FALSE);
        combo_->ShowWindow(SW_HIDE);
    }
    const int columns = GetColumnWidth(0) + GetColumnWidth(1) + GetColumnWidth(2);
    if (point.x <= columns - ::GetScrollPos(m_hWnd, SB_HORZ))
        return false;
    LVHITTESTINFO hit {};
    hit.pt = point;
    int row = static_cast<int>(::SendMessage(m_hWnd, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    const int count = GetItemCount();
    if (count <= 0)
        return false;
    if (row < 0) {
        // A point beside the rows takes the nearest end.
        RECT first;
        GetItemRect(0, &first, LVIR_BOUNDS);
        row = point.y < first.top ? 0 : count - 1;
    }
    row = std::clamp(row, 0, count - 1);
    if (!(GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)) {
        SetItemState(-1, 0, LVIS_SELECTED);
        SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    pendingClick_ = true;
    click_ = point;
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    return true;
}

void CThreatsListCtrl::OnGetInfoTip(NMLVGETINFOTIP* tip)
{
    if (!tip || !collection_ || !tip->pszText || tip->cchTextMax <= 0)
        return;
    const auto entry = collection_->GetAt(tip->iItem);
    if (!entry)
        return;
    const std::string text = ThreatsSkinString(128) + ": " + entry->threat.name + "\n\n" + ThreatsSkinString(130) + ": "
        + entry->threat.path;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(tip->cchTextMax - 1));
    std::memcpy(tip->pszText, text.data(), n);
    tip->pszText[n] = '\0';
}

std::vector<int> CThreatsListCtrl::ColumnWidths() const
{
    std::vector<int> widths;
    for (int c = 0;; ++c) {
        LVCOLUMN info {};
        info.mask = LVCF_FMT | LVCF_WIDTH;
        if (!::SendMessage(m_hWnd, LVM_GETCOLUMN, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&info)))
            return widths;
        widths.push_back(info.cx);
    }
}

const std::string& CThreatsListCtrl::CellText(UINT id)
{
    if (!painting_) {
        paintTexts_.clear();
    }
    auto found = paintTexts_.find(id);
    if (found == paintTexts_.end())
        found = paintTexts_.emplace(id, ThreatsSkinString(id)).first;
    return found->second;
}

void CThreatsListCtrl::PaintRows()
{
    PAINTSTRUCT ps;
    ::BeginPaint(m_hWnd, &ps);
    ::EndPaint(m_hWnd, &ps);
    RECT client;
    GetClientRect(&client);
    if (client.right <= 0 || client.bottom <= 0)
        return;
    HDC window = ::GetDC(m_hWnd);
    // One canvas for the life of a size: the rows draw their own colours, so only the field
    // beside them takes the list's back colour. Only the area asking for a paint is drawn
    // again (all of a new canvas); the canvas keeps the rest from the paints before.
    RECT area {};
    if (!canvas_.GetSafeHandle() || canvasSize_.cx != client.right || canvasSize_.cy != client.bottom) {
        canvas_.DeleteObject();
        canvas_.Attach(::CreateCompatibleBitmap(window, client.right, client.bottom));
        canvasSize_ = SIZE {client.right, client.bottom};
        area = client;
    } else if (!::IntersectRect(&area, &ps.rcPaint, &client)) {
        ::ReleaseDC(m_hWnd, window);
        ::ValidateRect(m_hWnd, nullptr);
        return;
    }
    HDC dc = ::CreateCompatibleDC(window);
    HGDIOBJ old = ::SelectObject(dc, canvas_.GetSafeHandle());
    const int saved = ::SaveDC(dc);
    ::IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    const COLORREF back = BackColor() == kNoColor ? ::GetSysColor(COLOR_WINDOW) : BackColor();
    FillSolidRectDC(dc, area, back);
    if (!font_.GetSafeHandle() && CreateDefaultSkinFont(font_))
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font_.GetSafeHandle()), FALSE);
    // The columns and texts are read once for all the rows of this paint.
    paintWidths_ = ColumnWidths();
    painting_ = true;
    SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    painting_ = false;
    paintTexts_.clear();
    ::RestoreDC(dc, saved);
    if (back != ::GetSysColor(COLOR_WINDOW))
        ReplaceColor(dc, area, ::GetSysColor(COLOR_WINDOW), back);
    int top = 0;
    if (HWND header = HeaderWindow(); header && ::IsWindowVisible(header)) {
        RECT r;
        ::GetWindowRect(header, &r);
        top = r.bottom - r.top;
    }
    top = std::max(top, static_cast<int>(area.top));
    if (area.bottom > top)
        ::BitBlt(window, area.left, top, area.right - area.left, area.bottom - top, dc, area.left, top, SRCCOPY);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::ReleaseDC(m_hWnd, window);
    ::ValidateRect(m_hWnd, nullptr);
}

void CThreatsListCtrl::PaintOverlay()
{
    RECT client;
    GetClientRect(&client);
    client.top += 100;
    char text[512];
    std::snprintf(text, sizeof text, ThreatsSkinString(kOverlayString).c_str(), overlay_);
    MakeFont(overlayFont_, m_hWnd, -12, FW_BOLD);
    HDC dc = ::GetDC(m_hWnd);
    const int saved = ::SaveDC(dc);
    ::SelectObject(dc, overlayFont_.GetSafeHandle());
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, TextColor() == kNoColor ? ::GetSysColor(COLOR_WINDOWTEXT) : TextColor());
    ::DrawText(dc, text, -1, &client, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    ::RestoreDC(dc, saved);
    ::ReleaseDC(m_hWnd, dc);
}

void CThreatsListCtrl::DrawIcon(HDC dc, UINT bitmapId, int x, int y)
{
    std::size_t i = 0;
    if (bitmapId >= 1785 && bitmapId <= 1789)
        i = bitmapId - 1785;
    else if (bitmapId >= 7153 && bitmapId <= 7158)
        i = 5 + bitmapId - 7153;
    else
        return;
    if (HBITMAP bitmap = static_cast<HBITMAP>(bitmaps_[i].GetSafeHandle()))
        DrawSkinBitmapRaw(dc, x, y, bitmap, nullptr, true);
}

void CThreatsListCtrl::DrawItem(LPDRAWITEMSTRUCT item)
{
    if (!item || !collection_)
        return;
    const int n = static_cast<int>(item->itemID);
    const auto entry = collection_->GetAt(n);
    if (!entry)
        return;
    HDC dc = item->hDC;
    const int saved = ::SaveDC(dc);
    SIZE blank {};
    ::GetTextExtentPoint32(dc, " ", 1, &blank);
    const int inset = 2 * blank.cx;

    const UINT state = GetItemState(n, 0xFFFF);
    const bool selected = (state & (LVIS_SELECTED | LVIS_DROPHILITED)) != 0;
    const COLORREF window = BackColor() == kNoColor ? ::GetSysColor(COLOR_WINDOW) : BackColor();
    const COLORREF highlight = selectionBack_ == kNoColor ? ::GetSysColor(COLOR_HIGHLIGHT) : selectionBack_;
    const COLORREF highlightText = selectionText_ == kNoColor ? ::GetSysColor(COLOR_HIGHLIGHTTEXT) : selectionText_;
    const COLORREF text = TextColor() == kNoColor ? ::GetSysColor(COLOR_WINDOWTEXT) : TextColor();

    RECT bounds = item->rcItem;
    GetItemRect(n, &bounds, LVIR_BOUNDS);
    FillSolidRectDC(dc, RECT {0, bounds.top + 1, bounds.right, bounds.bottom - 2}, selected ? highlight : window);
    FillSolidRectDC(dc, RECT {bounds.left, bounds.bottom - 1, bounds.right, bounds.bottom}, kThreatsRowLine);
    ::SetTextColor(dc, selected ? highlightText : text);
    ::SetBkColor(dc, selected ? highlight : window);
    ::SetBkMode(dc, TRANSPARENT);

    const RThreatEntry& row = *entry;
    int right = bounds.left;
    const std::vector<int> widths = painting_ ? paintWidths_ : ColumnWidths();
    for (int c = 0; c < static_cast<int>(widths.size()); ++c) {
        LVCOLUMN info {};
        info.cx = widths[static_cast<std::size_t>(c)];
        const RECT cell {right + inset, bounds.top, right + info.cx, bounds.bottom};
        const RECT whole {right, bounds.top, right + info.cx, bounds.bottom};
        right += info.cx;
        switch (c) {
        case 0:
            DrawCellText(dc, row.threat.name, cell, DT_END_ELLIPSIS);
            break;
        case 1:
            DrawIcon(dc, ThreatKindBitmapId(row.iconKind), cell.left + 3, cell.top + 5);
            break;
        case 2:
            DrawCellText(dc, row.threat.path, cell, DT_PATH_ELLIPSIS);
            break;
        case 3:
            switch (mode_) {
            case kActionText:
                DrawCellText(dc, CellText(ThreatActionStringId(row.chosenAction)), cell, DT_END_ELLIPSIS);
                break;
            case kActionIcon:
                DrawIcon(dc, ThreatActionBitmapId(row.chosenAction), cell.left + 3, cell.top + 5);
                break;
            case kStatusText:
                DrawCellText(dc, CellText(ThreatStatusStringId(static_cast<std::int32_t>(row.threat.status))), cell,
                    DT_END_ELLIPSIS);
                break;
            case kActionSelector:
                DrawActionCell(dc, row, whole, inset, IsWindowEnabled() != FALSE);
                break;
            default:
                break;
            }
            break;
        default:
            break;
        }
    }
    ::RestoreDC(dc, saved);
}

void CThreatsListCtrl::DrawActionCell(HDC dc, const RThreatEntry& entry, const RECT& cell, int inset, bool enabled)
{
    const RECT face {cell.left, cell.top + 1, cell.right - 2, cell.top + 18};
    const RECT button {cell.right - 21, cell.top + 3, cell.right - 2, cell.top + 18};
    int image = 0;
    if (enabled) {
        if (pendingClick_ && click_.y >= cell.top && click_.y < cell.bottom)
            image = 2;
        else if (::PtInRect(&button, click_))
            image = 3;
        else
            image = 1;
    }
    if (image != 0) {
        CImageList* states = CSkinScheme::Instance().LoadCImageList(MAKEINTRESOURCE(kThreatsDropDownImages));
        if (states && states->GetSafeHandle()) {
            const RECT place {
                cell.right - 4 - ::GetSystemMetrics(SM_CXVSCROLL), cell.top + 5, cell.right - 4, cell.bottom - 5};
            DrawImageListIconStretched(states, image, dc, place);
        }
    }
    if (pendingClick_ && click_.y >= cell.top && click_.y < cell.bottom) {
        pendingClick_ = false;
        ShowActionCombo(face);
    }
    MakeFont(cellFont_, m_hWnd, -11, FW_NORMAL);
    const int saved = ::SaveDC(dc);
    ::SelectObject(dc, cellFont_.GetSafeHandle());
    RECT label = face;
    label.left += inset;
    DrawCellText(dc, CellText(ThreatActionStringId(entry.chosenAction)), label, DT_END_ELLIPSIS | DT_NOCLIP);
    ::RestoreDC(dc, saved);
}

void CThreatsListCtrl::ShowActionCombo(const RECT& face)
{
    if (!combo_ || !combo_->m_hWnd || !collection_)
        return;
    const auto entry = collection_->GetAt(NextSelected(m_hWnd, -1));
    if (!entry)
        return;
    combo_->SendMessage(CB_RESETCONTENT);
    for (const std::int32_t action : {0, 8, 4, 2, 1, 128, 16, 32, 64}) {
        if (action != 0 && !(entry->threat.actionMask & action))
            continue;
        const std::string text = ThreatsSkinString(ThreatActionStringId(action));
        const auto at = combo_->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        if (at < 0)
            continue;
        combo_->SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(at), action);
        if (action == entry->chosenAction)
            combo_->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(at));
    }
    combo_->SetWindowPos(nullptr, face.left, face.top, face.right - face.left - 2, 200, SWP_NOZORDER | SWP_SHOWWINDOW);
    combo_->SendMessage(CB_SHOWDROPDOWN, TRUE);
}
