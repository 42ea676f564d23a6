#include "gui/controls/VSListBox.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gui/controls/VSDraw.h"
#include "gui/skin/SkinDraw.h"
#include "gui/skin/SkinStore.h"

IMPLEMENT_DYNAMIC(CVSListBox, CListBox)
IMPLEMENT_DYNAMIC(CVSCheckListBox, CVSListBox)

namespace {
constexpr UINT kCtlColorListBox = 2;  // the list box's own type among the WM_CTLCOLOR kinds
}  // namespace

// ---- CVSListBox ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVSListBox, CVSScrollableControl<CListBox>)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CVSListBox::CVSListBox()
{
    colors_.back = GetSkinSysColor(5);
    colors_.text = GetSkinSysColor(8);
    colors_.disabledBack = GetSkinSysColor(72);
    colors_.disabledText = GetSkinSysColor(17);
}

CVSListBox::~CVSListBox()
{
    if (brush_)
        ::DeleteObject(brush_);
    if (disabledBrush_)
        ::DeleteObject(disabledBrush_);
}

void CVSListBox::Refresh()
{
    if (m_hWnd)
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
}

BOOL CVSListBox::InitScrollBars()
{
    if (!CVSScrollableControl<CListBox>::InitScrollBars())
        return FALSE;
    if (m_hWnd)
        ModifyStyle(0, LBS_DISABLENOSCROLL);
    return TRUE;
}

HBRUSH CVSListBox::Brush(HBRUSH& brush, COLORREF& made, COLORREF colour)
{
    if (!brush || made != colour) {
        if (brush)
            ::DeleteObject(brush);
        brush = ::CreateSolidBrush(colour);
        made = colour;
    }
    return brush;
}

HBRUSH CVSListBox::CtlColor(CDC* dc, UINT type)
{
    if (type != kCtlColorListBox)
        return nullptr;
    if (IsWindowEnabled()) {
        dc->SetBkColor(colors_.back);
        dc->SetTextColor(colors_.text);
        return Brush(brush_, brushColor_, colors_.back);
    }
    dc->SetBkColor(colors_.disabledBack);
    dc->SetTextColor(colors_.disabledText);
    return Brush(disabledBrush_, disabledBrushColor_, colors_.disabledBack);
}

// ---- CVSCheckListBox -------------------------------------------------------------------------

CVSCheckListBox::CVSCheckListBox()
{
    colors_.highlightBack = GetSkinSysColor(13);
    colors_.highlightText = GetSkinSysColor(14);
}

CVSCheckListBox::~CVSCheckListBox() { FreeAll(); }

BOOL CVSCheckListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    if (!CListBox::Create(nullptr, style | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, rect, parent, id))
        return FALSE;
    return InitScrollBars();
}

BOOL CVSCheckListBox::SubclassSkinned(HWND hwnd)
{
    if (!SubclassWindow(hwnd))
        return FALSE;
    ModifyStyle(WS_BORDER, 0);
    InitScrollBars();
    ModifyStyle(0, LBS_OWNERDRAWFIXED | LBS_HASSTRINGS);
    return TRUE;
}

CVSCheckListBox::Record* CVSCheckListBox::Own(Record* record)
{
    records_.insert(record);
    return record;
}

void CVSCheckListBox::Free(Record* record)
{
    // Only a record of ours is freed, and only once.
    if (record && records_.erase(record))
        delete record;
}

void CVSCheckListBox::FreeAll()
{
    for (Record* r : records_)
        delete r;
    records_.clear();
}

CVSCheckListBox::Record* CVSCheckListBox::RecordOf(int index, bool create)
{
    if (!m_hWnd)
        return nullptr;
    const LRESULT raw = Default(LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    if (raw == LB_ERR)
        return nullptr;
    auto* record = reinterpret_cast<Record*>(raw);
    if (record && records_.count(record))
        return record;
    if (!create)
        return nullptr;
    record = Own(new Record {0, 0});
    if (Default(LB_SETITEMDATA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(record)) == LB_ERR) {
        Free(record);
        return nullptr;
    }
    return record;
}

int CVSCheckListBox::GetCheck(int index)
{
    Record* record = RecordOf(index, true);
    return record ? record->check : 0;
}

void CVSCheckListBox::SetCheck(int index, int state)
{
    Record* record = RecordOf(index, true);
    if (!record)
        return;
    record->check = state ? 1 : 0;
    RECT r;
    if (Default(LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)) != LB_ERR)
        ::InvalidateRect(m_hWnd, &r, TRUE);
}

int CVSCheckListBox::FindByData(int start, DWORD_PTR data)
{
    const int count = static_cast<int>(Default(LB_GETCOUNT, 0, 0));
    for (int i = std::max(0, start); i < count; ++i) {
        const Record* record = RecordOf(i, false);
        if ((record ? record->data : 0) == data)
            return i;
    }
    return LB_ERR;
}

int CVSCheckListBox::MinimumItemHeight()
{
    int height = 0;
    if (checks_ && checks_->GetSafeHandle())
        height = ImageListGetIconSize(checks_).cy;
    if (HasStrings() && m_hWnd) {
        HDC dc = ::GetDC(m_hWnd);
        HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(Default(WM_GETFONT, 0, 0)));
        TEXTMETRIC tm;
        ::GetTextMetrics(dc, &tm);
        ::SelectObject(dc, old);
        ::ReleaseDC(m_hWnd, dc);
        height = std::max(height, static_cast<int>(tm.tmHeight));
    }
    return height;
}

LRESULT CVSCheckListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        if (HasStrings())
            break;
        Record* record = Own(new Record {0, static_cast<DWORD_PTR>(lParam)});
        const LRESULT r = Default(message, wParam, reinterpret_cast<LPARAM>(record));
        if (r < 0)
            Free(record);
        return r;
    }
    case LB_GETITEMDATA: {
        const LRESULT raw = Default(message, wParam, lParam);
        if (raw == LB_ERR || raw == 0)
            return raw;
        auto* record = reinterpret_cast<Record*>(raw);
        return records_.count(record) ? static_cast<LRESULT>(record->data) : raw;
    }
    case LB_SETITEMDATA: {
        const LRESULT raw = Default(LB_GETITEMDATA, wParam, 0);
        if (raw == LB_ERR)
            return LB_ERR;
        auto* record = reinterpret_cast<Record*>(raw);
        if (record && records_.count(record)) {
            record->data = static_cast<DWORD_PTR>(lParam);
            return TRUE;
        }
        record = Own(new Record {0, static_cast<DWORD_PTR>(lParam)});
        const LRESULT r = Default(message, wParam, reinterpret_cast<LPARAM>(record));
        if (r == LB_ERR)
            Free(record);
        return r;
    }
    case LB_GETTEXT: {
        const LRESULT r = Default(message, wParam, lParam);
        if (!HasStrings() && r != LB_ERR && lParam) {
            DWORD_PTR stored;
            std::memcpy(&stored, reinterpret_cast<void*>(lParam), sizeof stored);
            auto* record = reinterpret_cast<Record*>(stored);
            if (record && records_.count(record))
                std::memcpy(reinterpret_cast<void*>(lParam), &record->data, sizeof record->data);
        }
        return r;
    }
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
    case LB_SELECTSTRING: {
        const DWORD style = GetStyle();
        if ((style & LBS_HASSTRINGS) || (message == LB_FINDSTRINGEXACT && (style & LBS_SORT)))
            break;
        const int start = static_cast<int>(wParam) == -1 ? 0 : static_cast<int>(wParam);
        const int found = FindByData(start, static_cast<DWORD_PTR>(lParam));
        if (message == LB_SELECTSTRING && found != LB_ERR)
            Default(LB_SETCURSEL, static_cast<WPARAM>(found), 0);
        return found;
    }
    case LB_SETITEMHEIGHT:
        return Default(message, wParam, std::max<LPARAM>(lParam, MinimumItemHeight()));
    case WM_SETFONT: {
        const LRESULT r = Default(message, wParam, lParam);
        if ((GetStyle() & (LBS_OWNERDRAWFIXED | LBS_HASSTRINGS)) == (LBS_OWNERDRAWFIXED | LBS_HASSTRINGS)) {
            int height = MinimumItemHeight();
            if (fixedHeight_ && itemHeight_ > 0)
                height = itemHeight_;
            else if (itemHeight_ > 0)
                height = std::max(height, itemHeight_);
            Default(LB_SETITEMHEIGHT, 0, height);
        }
        return r;
    }
    case WM_KEYDOWN:
        if (wParam == VK_SPACE) {
            const int current = static_cast<int>(Default(LB_GETCURSEL, 0, 0));
            if (current != LB_ERR)
                Toggle(current);
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        const POINT p {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const int checkWidth = checks_ && checks_->GetSafeHandle() ? ImageListGetIconSize(checks_).cx : 0;
        const int count = static_cast<int>(Default(LB_GETCOUNT, 0, 0));
        const int top = static_cast<int>(Default(LB_GETTOPINDEX, 0, 0));
        for (int i = std::max(0, top); i < count; ++i) {
            RECT r;
            if (Default(LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)) == LB_ERR)
                continue;
            if (message == WM_LBUTTONDOWN)
                r.right = r.left + checkWidth + 2;
            if (::PtInRect(&r, p)) {
                Toggle(i);
                break;
            }
        }
        break;
    }
    case LB_DELETESTRING: {
        // Freed here as well as on WM_DELETEITEM, so no parent that drops that message can leak
        // a record.
        Record* record = RecordOf(static_cast<int>(wParam), false);
        const LRESULT r = Default(message, wParam, lParam);
        if (r != LB_ERR)
            Free(record);
        return r;
    }
    case LB_RESETCONTENT: {
        const LRESULT r = Default(message, wParam, lParam);
        FreeAll();
        return r;
    }
    case WM_NCDESTROY: {
        const LRESULT r = Default(message, wParam, lParam);
        FreeAll();
        return r;
    }
    default:
        break;
    }
    return Default(message, wParam, lParam);
}

BOOL CVSCheckListBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto userData = [this](DWORD_PTR stored) {
        auto* record = reinterpret_cast<Record*>(stored);
        return record && records_.count(record) ? record->data : stored;
    };
    switch (message) {
    case WM_DRAWITEM: {
        DRAWITEMSTRUCT copy = *reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        auto* record = reinterpret_cast<Record*>(copy.itemData);
        if (record && records_.count(record) && record->check)
            copy.itemState |= ODS_CHECKED;
        copy.itemData = userData(copy.itemData);
        DrawItem(&copy);
        if (result)
            *result = TRUE;
        return TRUE;
    }
    case WM_MEASUREITEM: {
        MEASUREITEMSTRUCT copy = *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        const int minimum = MinimumItemHeight();
        copy.itemHeight = static_cast<UINT>(minimum);
        copy.itemWidth = static_cast<UINT>(-1);
        if (GetStyle() & LBS_OWNERDRAWVARIABLE)
            copy.itemData = userData(copy.itemData);
        MeasureItem(&copy);
        int height = std::max(minimum, static_cast<int>(copy.itemHeight));
        if (fixedHeight_)
            height = itemHeight_;
        else if (itemHeight_ >= 1)
            height = std::max(height, itemHeight_);
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = static_cast<UINT>(std::max(1, height));
        if (result)
            *result = TRUE;
        return TRUE;
    }
    case WM_DELETEITEM: {
        DELETEITEMSTRUCT copy = *reinterpret_cast<DELETEITEMSTRUCT*>(lParam);
        auto* record = reinterpret_cast<Record*>(copy.itemData);
        copy.itemData = userData(copy.itemData);
        DeleteItem(&copy);
        Free(record);
        if (result)
            *result = TRUE;
        return TRUE;
    }
    case WM_COMPAREITEM: {
        COMPAREITEMSTRUCT copy = *reinterpret_cast<COMPAREITEMSTRUCT*>(lParam);
        copy.itemData1 = userData(copy.itemData1);
        copy.itemData2 = userData(copy.itemData2);
        const int r = CompareItem(&copy);
        if (result)
            *result = r;
        return TRUE;
    }
    default:
        return CVSListBox::OnChildNotify(message, wParam, lParam, result);
    }
}

void CVSCheckListBox::DrawItem(LPDRAWITEMSTRUCT item)
{
    if (static_cast<int>(item->itemID) < 0)
        return;
    const bool disabled = (item->itemState & ODS_DISABLED) != 0;
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    const bool checked = (item->itemState & ODS_CHECKED) != 0;
    HDC dc = item->hDC;
    const RECT& r = item->rcItem;
    FillSolidRectDC(dc, r, disabled ? colors_.disabledBack : selected ? colors_.highlightBack : colors_.back);
    const SIZE check = checks_ && checks_->GetSafeHandle() ? ImageListGetIconSize(checks_) : SIZE {0, 0};
    if (HasStrings()) {
        const int length = static_cast<int>(Default(LB_GETTEXTLEN, item->itemID, 0));
        if (length > 0) {
            std::vector<char> text(static_cast<std::size_t>(length) + 1);
            Default(LB_GETTEXT, item->itemID, reinterpret_cast<LPARAM>(text.data()));
            RECT t {r.left + check.cx + 3, r.top, r.right, r.bottom};
            const int mode = ::SetBkMode(dc, TRANSPARENT);
            const COLORREF ink = ::SetTextColor(
                dc, disabled ? colors_.disabledText : selected ? colors_.highlightText : colors_.text);
            HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(Default(WM_GETFONT, 0, 0)));
            ::DrawText(dc, text.data(), length, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            ::SelectObject(dc, old);
            ::SetTextColor(dc, ink);
            ::SetBkMode(dc, mode);
        }
    }
    if (check.cx > 0) {
        const int index = (disabled ? 2 : 0) + (checked ? 1 : 0);
        const int y = r.top + (r.bottom - r.top - check.cy) / 2;
        checks_->Draw(CDC::FromHandle(dc), index, CPoint(r.left + 1, y), ILD_TRANSPARENT);
    }
}
