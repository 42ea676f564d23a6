// "SysListView32": items with sub-items in report, list and icon layouts; a header for the
// report layout; selection, focus and check states; owner data (LVS_OWNERDATA, the parent
// supplies text through LVN_GETDISPINFO and finds through LVN_ODFINDITEM), owner draw,
// custom draw, image lists, label editing, info tips, callback sorting, finding and hit tests.
#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <utility>

#include "platform/ui/controls/control.h"
#include "platform/ui/controls/scrollmodel.h"
#include "platform/ui/internal.h"

namespace ui::controls {
namespace {

constexpr int kMaxItems = 100'000'000;
constexpr int kCheckBox = 13;
constexpr int kIconCellWidth = 76;
constexpr int kIconCellHeight = 64;
constexpr int kListColumnWidth = 120;
constexpr UINT_PTR kEditTimer = 0x4C45;

class ListView : public Control {
public:
    using Control::Control;

protected:
    struct Item {
        std::vector<std::string> texts;  // by sub-item
        bool callback = false;  // text comes from LVN_GETDISPINFO
        int image = 0;
        LPARAM param = 0;
        UINT state = 0;
    };
    struct Column {
        std::string text;
        int width = 0;
        int fmt = LVCFMT_LEFT;
        int subItem = 0;
    };

    DWORD View() const { return Style() & LVS_TYPEMASK; }
    bool OwnerData() const { return Style() & LVS_OWNERDATA; }
    int Count() const { return OwnerData() ? count_ : static_cast<int>(items_.size()); }
    bool Valid(int i) const { return i >= 0 && i < Count(); }

    UINT State(int i) const
    {
        if (!OwnerData())
            return items_[static_cast<std::size_t>(i)].state;
        auto it = odState_.find(i);
        return it == odState_.end() ? 0 : it->second;
    }
    void StoreState(int i, UINT state)
    {
        if (!OwnerData()) {
            items_[static_cast<std::size_t>(i)].state = state;
        } else if (state) {
            odState_[i] = state;
        } else {
            odState_.erase(i);
        }
    }

    // Changes the state bits in `mask` of item `i`; ITEMCHANGING may refuse (not for owner data).
    bool ChangeState(int i, UINT state, UINT mask)
    {
        const UINT old = State(i);
        const UINT next = (old & ~mask) | (state & mask);
        if (next == old)
            return true;
        NMLISTVIEW nm;
        nm.iItem = i;
        nm.uNewState = next;
        nm.uOldState = old;
        nm.uChanged = LVIF_STATE;
        nm.lParam = OwnerData() ? 0 : items_[static_cast<std::size_t>(i)].param;
        if (!OwnerData() && (Notify(LVN_ITEMCHANGING, &nm.hdr) || Dead()))
            return false;
        if (!Valid(i))
            return false;
        StoreState(i, next);
        if (next & LVIS_FOCUSED)
            focus_ = i;
        else if (focus_ == i)
            focus_ = -1;
        Redraw();
        Notify(LVN_ITEMCHANGED, &nm.hdr);
        return true;
    }

    // The width that shows every text of the column (and its heading with `withHeading`) whole.
    int FitWidth(int column, bool withHeading)
    {
        if (column < 0 || column >= static_cast<int>(columns_.size()))
            return 0;
        HDC dc = GetDC(Hwnd());
        HGDIOBJ old = SelectFont(dc);
        auto width = [&](const std::string& text) {
            SIZE size {};
            GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
            return static_cast<int>(size.cx);
        };
        int widest = withHeading ? width(columns_[static_cast<std::size_t>(column)].text) : 0;
        for (int i = 0; i < Count(); ++i)
            widest = std::max(widest, width(Text(i, column)));
        SelectObject(dc, old);
        ReleaseDC(Hwnd(), dc);
        return widest + 12;
    }

    std::string Text(int i, int sub)
    {
        if (!Valid(i))
            return {};
        if (!OwnerData()) {
            const Item& it = items_[static_cast<std::size_t>(i)];
            if (!(sub == 0 && it.callback))
                return static_cast<std::size_t>(sub) < it.texts.size() ? it.texts[static_cast<std::size_t>(sub)]
                                                                       : std::string();
        }
        char buffer[1024] = {};
        NMLVDISPINFO di;
        di.item.mask = LVIF_TEXT;
        di.item.iItem = i;
        di.item.iSubItem = sub;
        di.item.pszText = buffer;
        di.item.cchTextMax = sizeof buffer;
        Notify(LVN_GETDISPINFO, &di.hdr);
        if (!di.item.pszText || di.item.pszText == LPSTR_TEXTCALLBACK)
            return {};
        // The parent may point at text of its own; it is read up to the buffer's length.
        const char* text = di.item.pszText;
        return std::string(text, strnlen(text, sizeof buffer - 1));
    }

    // Measured once per font, check-box setting and image list.
    int RowHeight()
    {
        if (rowHeight_ > 0)
            return rowHeight_;
        HDC dc = CreateCompatibleDC(nullptr);
        SelectFont(dc);
        TEXTMETRIC tm;
        GetTextMetrics(dc, &tm);
        DeleteDC(dc);
        rowHeight_
            = std::max(static_cast<int>(tm.tmHeight) + 2, (GetExtended() & LVS_EX_CHECKBOXES) ? kCheckBox + 3 : 0);
        // A row is as high as the small and state images of a report or list view too.
        int cx = 0, cy = 0;
        for (const int list : {LVSIL_SMALL, LVSIL_STATE})
            if (View() != LVS_ICON && lists_[list] && ImageList_GetIconSize(lists_[list], &cx, &cy))
                rowHeight_ = std::max(rowHeight_, cy);
        // An owner-drawn report list asks its owner for the row height, offering the measured one.
        if ((Style() & LVS_OWNERDRAWFIXED) && View() == LVS_REPORT) {
            if (HWND target = NotifyTarget()) {
                MEASUREITEMSTRUCT mis {};
                mis.CtlType = ODT_LISTVIEW;
                mis.CtlID = static_cast<UINT>(Id());
                mis.itemHeight = static_cast<UINT>(rowHeight_);
                SendMessage(target, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
                if (mis.itemHeight > 0)
                    rowHeight_ = static_cast<int>(mis.itemHeight);
            }
        }
        return rowHeight_;
    }

    // Repaints the report rows from `first` to before `last` that are on view.
    void RedrawRows(int first, int last)
    {
        first = std::max(first, top_);
        last = std::min(last, top_ + PerPage() + 1);
        if (first >= last)
            return;
        RECT r = ItemBounds(first);
        r.bottom = ItemBounds(last - 1).bottom;
        r.left = 0;
        r.right = std::max(r.right, static_cast<LONG>(Client().right));
        InvalidateRect(Hwnd(), &r, TRUE);
    }

    // Repaints an item only when it may be on view.
    void RedrawItem(int i)
    {
        if (View() != LVS_REPORT || (i >= top_ - 1 && i <= top_ + PerPage() + 1))
            Redraw();
    }
    DWORD GetExtended() const { return exStyle_; }

    int HeaderHeight() const
    {
        if (!header_ || !IsWindowVisible(header_))
            return 0;
        RECT r;
        GetWindowRect(header_, &r);
        return r.bottom - r.top;
    }

    void LayoutHeader()
    {
        if (!header_)
            return;
        const bool show = View() == LVS_REPORT && !(Style() & LVS_NOCOLUMNHEADER);
        RECT area = Client();
        WINDOWPOS pos;
        HDLAYOUT layout {&area, &pos};
        SendMessage(header_, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
        SetWindowPos(header_, nullptr, -scrollX_, pos.y, std::max(pos.cx + scrollX_, TotalWidth()), pos.cy,
            SWP_NOZORDER | SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    }

    int TotalWidth() const
    {
        int w = 0;
        for (const Column& c : columns_)
            w += c.width;
        return w;
    }

    int PerPage()
    {
        const RECT r = Client();
        const int h = RowHeight();
        switch (View()) {
        case LVS_REPORT:
            return std::max(1, static_cast<int>((r.bottom - HeaderHeight()) / h));
        case LVS_LIST:
            return std::max(1, static_cast<int>(r.bottom / h))
                * std::max(1, static_cast<int>(r.right / kListColumnWidth));
        default:
            return std::max(1, static_cast<int>(r.right / kIconCellWidth))
                * std::max(1, static_cast<int>(r.bottom / kIconCellHeight));
        }
    }

    RECT ItemBounds(int i)
    {
        const RECT c = Client();
        const int h = RowHeight();
        switch (View()) {
        case LVS_REPORT: {
            const int y = HeaderHeight() + (i - top_) * h;
            return RECT {-scrollX_, y, std::max(static_cast<int>(c.right), TotalWidth()) - scrollX_, y + h};
        }
        case LVS_LIST: {
            const int rows = std::max(1, static_cast<int>(c.bottom / h));
            const int k = i - top_;
            const int col = k >= 0 ? k / rows : (k - rows + 1) / rows;
            const int row = k - col * rows;
            return RECT {col * kListColumnWidth, row * h, (col + 1) * kListColumnWidth, (row + 1) * h};
        }
        default: {
            const int perRow = std::max(1, static_cast<int>(c.right / kIconCellWidth));
            const int k = i - top_ / perRow * perRow;
            const int row = k >= 0 ? k / perRow : (k - perRow + 1) / perRow;
            const int col = k - row * perRow;
            return RECT {
                col * kIconCellWidth, row * kIconCellHeight, (col + 1) * kIconCellWidth, (row + 1) * kIconCellHeight};
        }
        }
    }

    RECT CheckRect(const RECT& bounds) const
    {
        const int y = (bounds.top + bounds.bottom - kCheckBox) / 2;
        return RECT {bounds.left + 2, y, bounds.left + 2 + kCheckBox, y + kCheckBox};
    }

    int HitTest(POINT p, UINT* flags, int* sub)
    {
        *sub = 0;
        const RECT c = Client();
        if (!PtInRect(&c, p) || (View() == LVS_REPORT && p.y < HeaderHeight())) {
            *flags = LVHT_NOWHERE;
            return -1;
        }
        int first = top_, last = std::min(Count(), top_ + PerPage() + 1);
        if (View() == LVS_ICON || View() == LVS_SMALLICON)
            first = top_ / std::max(1, static_cast<int>(c.right / kIconCellWidth))
                * std::max(1, static_cast<int>(c.right / kIconCellWidth));
        for (int i = first; i < last; ++i) {
            const RECT b = ItemBounds(i);
            if (!PtInRect(&b, p))
                continue;
            const RECT box = CheckRect(b);
            *flags = (GetExtended() & LVS_EX_CHECKBOXES) && PtInRect(&box, p) ? LVHT_ONITEMSTATEICON : LVHT_ONITEMLABEL;
            if (View() == LVS_REPORT) {
                int x = -scrollX_;
                for (std::size_t k = 0; k < columns_.size(); ++k) {
                    if (p.x >= x && p.x < x + columns_[k].width) {
                        *sub = static_cast<int>(k);
                        break;
                    }
                    x += columns_[k].width;
                }
                if (p.x >= TotalWidth() - scrollX_ && !(GetExtended() & LVS_EX_FULLROWSELECT) && !columns_.empty()) {
                    *flags = LVHT_NOWHERE;
                    return -1;
                }
            }
            return i;
        }
        *flags = LVHT_NOWHERE | (p.y >= HeaderHeight() ? LVHT_BELOW : 0);
        return -1;
    }

    void EnsureVisible(int i)
    {
        if (!Valid(i))
            return;
        const int page = PerPage();
        if (i < top_)
            top_ = i;
        else if (i >= top_ + page)
            top_ = i - page + 1;
        Redraw();
    }

    // The user's selection of `i`: alone, toggled (ctrl) or as a range from the anchor (shift).
    void Select(int i, bool ctrl, bool shift)
    {
        if (!Valid(i))
            return;
        const bool single = Style() & LVS_SINGLESEL;
        if (shift && !single && anchor_ >= 0) {
            const int a = std::min(anchor_, i), b = std::max(anchor_, i);
            for (int k = 0; k < Count() && !Dead(); ++k)
                if (((State(k) & LVIS_SELECTED) != 0) != (k >= a && k <= b))
                    ChangeState(k, k >= a && k <= b ? LVIS_SELECTED : 0, LVIS_SELECTED);
        } else if (ctrl && !single) {
            ChangeState(i, State(i) ^ LVIS_SELECTED, LVIS_SELECTED);
            anchor_ = i;
        } else {
            for (int k : Selected())
                if (k != i && !Dead())
                    ChangeState(k, 0, LVIS_SELECTED);
            if (!Dead())
                ChangeState(i, LVIS_SELECTED, LVIS_SELECTED);
            anchor_ = i;
        }
        if (Dead())
            return;
        if (focus_ >= 0 && focus_ != i && Valid(focus_))
            ChangeState(focus_, 0, LVIS_FOCUSED);
        if (!Dead())
            ChangeState(i, LVIS_FOCUSED, LVIS_FOCUSED);
        EnsureVisible(i);
    }

    std::vector<int> Selected() const
    {
        std::vector<int> out;
        if (OwnerData()) {
            for (const auto& [i, s] : odState_)
                if (s & LVIS_SELECTED)
                    out.push_back(i);
        } else {
            for (int i = 0; i < Count(); ++i)
                if (items_[static_cast<std::size_t>(i)].state & LVIS_SELECTED)
                    out.push_back(i);
        }
        return out;
    }

    int Insert(const LVITEM* in)
    {
        if (!in || OwnerData() || Count() >= kMaxItems)
            return -1;
        Item it;
        if (in->mask & LVIF_TEXT) {
            if (in->pszText == LPSTR_TEXTCALLBACK)
                it.callback = true;
            else
                it.texts.push_back(in->pszText ? in->pszText : "");
        }
        if (it.texts.empty())
            it.texts.emplace_back();
        if (in->mask & LVIF_IMAGE)
            it.image = in->iImage;
        if (in->mask & LVIF_PARAM)
            it.param = in->lParam;
        if (in->mask & LVIF_STATE)
            it.state = in->state & in->stateMask;
        if ((exStyle_ & LVS_EX_CHECKBOXES) && !(it.state & LVIS_STATEIMAGEMASK))
            it.state |= INDEXTOSTATEIMAGEMASK(1);
        int at = std::clamp(in->iItem, 0, Count());
        if ((Style() & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) && !it.callback) {
            const bool down = Style() & LVS_SORTDESCENDING;
            const std::u32string key = Fold(Decode(it.texts[0]));
            at = static_cast<int>(std::upper_bound(items_.begin(), items_.end(), key,
                                      [&](const std::u32string& k, const Item& other) {
                                          const std::u32string o = Fold(Decode(other.texts[0]));
                                          return down ? k > o : k < o;
                                      })
                - items_.begin());
        }
        items_.insert(items_.begin() + at, std::move(it));
        const auto shift = [&](int& v) {
            if (v >= at)
                ++v;
        };
        shift(focus_);
        shift(anchor_);
        if (items_[static_cast<std::size_t>(at)].state & LVIS_FOCUSED)
            focus_ = at;
        NMLISTVIEW nm;
        nm.iItem = at;
        Notify(LVN_INSERTITEM, &nm.hdr);
        if (View() != LVS_REPORT || at <= top_ + PerPage() + 1)
            Redraw();
        return at;
    }

    bool Delete(int i)
    {
        if (!Valid(i))
            return false;
        NMLISTVIEW nm;
        nm.iItem = i;
        nm.lParam = OwnerData() ? 0 : items_[static_cast<std::size_t>(i)].param;
        Notify(LVN_DELETEITEM, &nm.hdr);
        if (Dead() || !Valid(i))
            return false;
        if (OwnerData()) {
            std::map<int, UINT> next;
            for (const auto& [k, s] : odState_)
                if (k != i)
                    next[k > i ? k - 1 : k] = s;
            odState_.swap(next);
            --count_;
        } else {
            items_.erase(items_.begin() + i);
        }
        const auto shift = [&](int& v) {
            if (v == i)
                v = -1;
            else if (v > i)
                --v;
        };
        shift(focus_);
        shift(anchor_);
        top_ = std::clamp(top_, 0, std::max(0, Count() - 1));
        Redraw();
        return true;
    }

    int Find(int start, const LVFINDINFO* info)
    {
        if (!info)
            return -1;
        if (OwnerData()) {
            NMLVFINDITEM nm;
            nm.iStart = start + 1;
            nm.lvfi = *info;
            return static_cast<int>(Notify(LVN_ODFINDITEM, &nm.hdr));
        }
        const int n = Count();
        if (n == 0)
            return -1;
        const bool wrap = info->flags & LVFI_WRAP;
        const std::u32string want = info->psz ? Fold(Decode(info->psz)) : std::u32string();
        for (int k = start + 1; k < n + (wrap ? start + 1 : 0); ++k) {
            const int i = k % n;
            const Item& it = items_[static_cast<std::size_t>(i)];
            if (info->flags & LVFI_PARAM) {
                if (it.param == info->lParam)
                    return i;
                continue;
            }
            if (!(info->flags & (LVFI_STRING | LVFI_PARTIAL)) || !info->psz)
                continue;
            const std::u32string have = Fold(Decode(Text(i, 0)));
            if ((info->flags & LVFI_PARTIAL) ? have.compare(0, want.size(), want) == 0 : have == want)
                return i;
        }
        return -1;
    }

    template <class Less>
    void Reorder(Less less)
    {
        std::vector<int> order(items_.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), less);
        Apply(order);
    }

    // Sorts by the items' parameters: the keys sit together, so the comparisons do not reach
    // into the items.
    void SortByParam(PFNLVCOMPARE compare, LPARAM data)
    {
        struct Keyed {
            LPARAM param;
            int index;
        };
        std::vector<Keyed> keys(items_.size());
        for (std::size_t i = 0; i < items_.size(); ++i)
            keys[i] = Keyed {items_[i].param, static_cast<int>(i)};
        std::stable_sort(keys.begin(), keys.end(),
            [&](const Keyed& a, const Keyed& b) { return compare(a.param, b.param, data) < 0; });
        std::vector<int> order(keys.size());
        for (std::size_t k = 0; k < keys.size(); ++k)
            order[k] = keys[k].index;
        Apply(order);
    }

    // Puts the items in `order` (old indices by new position), keeping focus and anchor.
    void Apply(const std::vector<int>& order)
    {
        // In place, one cycle of the permutation at a time: no second array of items.
        int focus = -1, anchor = -1;
        std::vector<bool> placed(order.size());
        for (std::size_t k = 0; k < order.size(); ++k) {
            if (order[k] == focus_)
                focus = static_cast<int>(k);
            if (order[k] == anchor_)
                anchor = static_cast<int>(k);
            if (placed[k])
                continue;
            Item held = std::move(items_[k]);
            std::size_t j = k;
            while (static_cast<std::size_t>(order[j]) != k) {
                const auto from = static_cast<std::size_t>(order[j]);
                items_[j] = std::move(items_[from]);
                placed[j] = true;
                j = from;
            }
            items_[j] = std::move(held);
            placed[j] = true;
        }
        focus_ = focus;
        anchor_ = anchor;
        Redraw();
    }

    bool GetItem(LVITEM* out)
    {
        if (!out || !Valid(out->iItem))
            return false;
        if (out->mask & LVIF_TEXT) {
            if (!out->pszText || out->cchTextMax <= 0)
                return false;
            CopyOut(Text(out->iItem, out->iSubItem), out->pszText, static_cast<std::size_t>(out->cchTextMax));
        }
        if (out->mask & LVIF_STATE)
            out->state = State(out->iItem) & out->stateMask;
        if (!OwnerData()) {
            const Item& it = items_[static_cast<std::size_t>(out->iItem)];
            if (out->mask & LVIF_IMAGE)
                out->iImage = it.image;
            if (out->mask & LVIF_PARAM)
                out->lParam = it.param;
        }
        return true;
    }

    bool SetItem(const LVITEM* in)
    {
        if (!in || !Valid(in->iItem))
            return false;
        if (!OwnerData()) {
            Item& it = items_[static_cast<std::size_t>(in->iItem)];
            if (in->mask & LVIF_TEXT) {
                if (in->iSubItem == 0 && in->pszText == LPSTR_TEXTCALLBACK) {
                    it.callback = true;
                } else if (in->iSubItem >= 0 && in->iSubItem < 256) {
                    if (static_cast<std::size_t>(in->iSubItem) >= it.texts.size())
                        it.texts.resize(static_cast<std::size_t>(in->iSubItem) + 1);
                    it.texts[static_cast<std::size_t>(in->iSubItem)]
                        = in->pszText && in->pszText != LPSTR_TEXTCALLBACK ? in->pszText : "";
                    if (in->iSubItem == 0)
                        it.callback = false;
                } else {
                    return false;
                }
            }
            if (in->mask & LVIF_IMAGE)
                it.image = in->iImage;
            if (in->mask & LVIF_PARAM)
                it.param = in->lParam;
        }
        if (in->mask & LVIF_STATE)
            return ChangeState(in->iItem, in->state, in->stateMask);
        RedrawItem(in->iItem);
        return true;
    }

    // The image a list of `which` draws for item `i` (owner data asks the parent).
    int ImageOf(int i)
    {
        if (!OwnerData())
            return items_[static_cast<std::size_t>(i)].image;
        NMLVDISPINFO di;
        di.item.mask = LVIF_IMAGE;
        di.item.iItem = i;
        di.item.iImage = -1;
        Notify(LVN_GETDISPINFO, &di.hdr);
        return di.item.iImage;
    }

    // Label editing: an edit over the item's first column, ended by Enter (kept), Escape
    // (dropped) or losing the focus (kept); the parent may refuse the start and the result.
    HWND EditLabel(int i)
    {
        EndEdit(false);
        if (!Valid(i) || Dead())
            return nullptr;
        std::string text = Text(i, 0);
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back(0);
        NMLVDISPINFO di;
        di.item.mask = LVIF_TEXT;
        di.item.iItem = i;
        di.item.pszText = buffer.data();
        di.item.cchTextMax = static_cast<int>(buffer.size());
        di.item.lParam = OwnerData() ? 0 : items_[static_cast<std::size_t>(i)].param;
        if (Notify(LVN_BEGINLABELEDIT, &di.hdr) || Dead())
            return nullptr;
        EnsureVisible(i);
        RECT r = LabelRect(i);
        edit_
            = CreateWindowEx(0, "Edit", text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, r.left, r.top,
                std::max(40, static_cast<int>(r.right - r.left)), r.bottom - r.top, Hwnd(), nullptr, nullptr, nullptr);
        if (!edit_)
            return nullptr;
        editItem_ = i;
        SendMessage(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), FALSE);
        SetWindowSubclass(edit_, &EditProc, 1, reinterpret_cast<DWORD_PTR>(this));
        SendMessage(edit_, EM_SETSEL, 0, -1);
        SetFocus(edit_);
        return edit_;
    }

    void EndEdit(bool keep)
    {
        if (!edit_ || ending_)
            return;
        ending_ = true;
        const HWND edit = edit_;
        const int item = editItem_;
        const int length = GetWindowTextLength(edit);
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        text.resize(static_cast<std::size_t>(GetWindowText(edit, text.data(), length + 1)));
        edit_ = nullptr;
        editItem_ = -1;
        RemoveWindowSubclass(edit, &EditProc, 1);
        DestroyWindow(edit);
        ending_ = false;
        if (Dead() || !Valid(item))
            return;
        NMLVDISPINFO di;
        di.item.mask = LVIF_TEXT;
        di.item.iItem = item;
        di.item.pszText = keep ? text.data() : nullptr;
        di.item.cchTextMax = static_cast<int>(text.size() + 1);
        di.item.lParam = OwnerData() ? 0 : items_[static_cast<std::size_t>(item)].param;
        const bool accepted = Notify(LVN_ENDLABELEDIT, &di.hdr) != 0;
        if (Dead())
            return;
        if (keep && accepted && !OwnerData() && Valid(item)) {
            auto& texts = items_[static_cast<std::size_t>(item)].texts;
            if (texts.empty())
                texts.emplace_back();
            texts[0] = text;
            items_[static_cast<std::size_t>(item)].callback = false;
        }
        Redraw();
    }

    static LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
    {
        auto* self = reinterpret_cast<ListView*>(data);
        switch (msg) {
        case WM_GETDLGCODE:
            return DLGC_WANTALLKEYS | DefSubclassProc(hwnd, msg, wParam, lParam);
        case WM_KEYDOWN:
            if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
                self->EndEdit(wParam == VK_RETURN);
                return 0;
            }
            break;
        case WM_CHAR:
            if (wParam == '\r' || wParam == 0x1B)
                return 0;
            break;
        case WM_KILLFOCUS: {
            const LRESULT r = DefSubclassProc(hwnd, msg, wParam, lParam);
            self->EndEdit(true);
            return r;
        }
        default:
            break;
        }
        return DefSubclassProc(hwnd, msg, wParam, lParam);
    }

    // The first column's area of an item, past its check box and images.
    RECT LabelRect(int i)
    {
        RECT r = ItemBounds(i);
        if (View() == LVS_REPORT && !columns_.empty())
            r.right = r.left + columns_[0].width;
        r.left += LabelIndent(r);
        if (View() == LVS_ICON) {
            int cx = 0, cy = 0;
            if (lists_[LVSIL_NORMAL] && ImageList_GetIconSize(lists_[LVSIL_NORMAL], &cx, &cy))
                r.top += cy + 2;
            r.left = ItemBounds(i).left;
        }
        return r;
    }

    // Pixels of a first cell taken by the check box, the state image and the small image.
    int LabelIndent(const RECT& cell)
    {
        int x = 0;
        int cx = 0, cy = 0;
        if (lists_[LVSIL_STATE] && ImageList_GetIconSize(lists_[LVSIL_STATE], &cx, &cy))
            x += cx + 2;
        else if (GetExtended() & LVS_EX_CHECKBOXES)
            x = CheckRect(cell).right - cell.left;
        if (View() != LVS_ICON && lists_[LVSIL_SMALL] && ImageList_GetIconSize(lists_[LVSIL_SMALL], &cx, &cy))
            x += cx + 2;
        return x;
    }

    // Info tips: the tooltip's tool is the item under the mouse; its text comes from the
    // parent through LVN_GETINFOTIP.
    void TrackInfoTip(UINT msg, LPARAM lParam)
    {
        if (!(GetExtended() & LVS_EX_INFOTIP))
            return;
        if (!tooltip_) {
            HWND top = Hwnd();
            while (GetWindowLongPtr(top, GWL_STYLE) & WS_CHILD)
                top = GetParent(top);
            tooltip_ = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, TOOLTIPS_CLASS, nullptr, WS_POPUP, 0, 0, 0, 0,
                top, nullptr, nullptr, nullptr);
            ownTooltip_ = true;
            if (!tooltip_)
                return;
        }
        const POINT p {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        UINT flags = 0;
        int sub = 0;
        const int i = msg == WM_MOUSEMOVE ? HitTest(p, &flags, &sub) : tipItem_;
        if (i != tipItem_) {
            TOOLINFO ti;
            ti.hwnd = Hwnd();
            if (tipItem_ >= 0) {
                ti.uId = static_cast<UINT_PTR>(tipItem_) + 1;
                SendMessage(tooltip_, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
            }
            tipItem_ = i;
            if (i >= 0) {
                ti.uId = static_cast<UINT_PTR>(i) + 1;
                ti.rect = ItemBounds(i);
                ti.lpszText = LPSTR_TEXTCALLBACK;
                SendMessage(tooltip_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti));
            }
        }
        MSG m {};
        m.hwnd = Hwnd();
        m.message = msg;
        m.lParam = lParam;
        SendMessage(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
    }

    LRESULT InfoTipText(NMTTDISPINFOA* di)
    {
        const int i = static_cast<int>(di->hdr.idFrom) - 1;
        if (!Valid(i))
            return 0;
        std::vector<char> buffer(1024, '\0');
        NMLVGETINFOTIP tip;
        tip.iItem = i;
        tip.pszText = buffer.data();
        tip.cchTextMax = static_cast<int>(buffer.size());
        tip.lParam = OwnerData() ? 0 : items_[static_cast<std::size_t>(i)].param;
        // A label cut by its column comes prefilled; one shown whole is "unfolded".
        const std::string text = Text(i, 0);
        HDC dc = GetDC(Hwnd());
        HGDIOBJ old = SelectFont(dc);
        SIZE size {};
        GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(Hwnd(), dc);
        const RECT label = LabelRect(i);
        if (size.cx + 4 > label.right - label.left)
            CopyOut(text, buffer.data(), buffer.size());
        else
            tip.dwFlags = LVGIT_UNFOLDED;
        Notify(LVN_GETINFOTIP, &tip.hdr);
        if (Dead())
            return 0;
        buffer.back() = 0;
        tipText_.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
        di->lpszText = tipText_.data();
        return 0;
    }

    // The report layout keeps its vertical bar in step with the rows after every message,
    // shown while they do not fit (unless LVS_NOSCROLL).
    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        const bool bars = View() == LVS_REPORT && !(Style() & LVS_NOSCROLL);
        if (msg == WM_VSCROLL && bars) {
            const int top = RowBar::Target(Hwnd(), LOWORD(wParam), Count(), PerPage(), top_);
            if (top >= 0 && top != top_) {
                top_ = top;
                Redraw();
            }
            return 0;
        }
        const LRESULT result = HandleView(msg, wParam, lParam);
        if (!bars || Dead() || msg == WM_NCDESTROY || msg == WM_DESTROY || msg == WM_PAINT || msg == WM_PRINTCLIENT
            || msg == WM_NCCREATE)
            return result;
        // The page is measured again only when the rows or the window may have changed.
        if (Count() != barCount_ || top_ != barTop_ || msg == WM_SIZE || msg == WM_SETFONT
            || msg == LVM_SETEXTENDEDLISTVIEWSTYLE || msg == LVM_SETIMAGELIST) {
            barCount_ = Count();
            barTop_ = top_;
            bar_.Sync(Hwnd(), barCount_, PerPage(), top_, false);
        }
        return result;
    }

    LRESULT HandleView(UINT msg, WPARAM wParam, LPARAM lParam)
    {
        switch (msg) {
        case LVM_SETIMAGELIST: {
            if (wParam > LVSIL_STATE)
                return 0;
            const HIMAGELIST old = lists_[wParam];
            lists_[wParam] = reinterpret_cast<HIMAGELIST>(lParam);
            rowHeight_ = 0;
            Redraw();
            return reinterpret_cast<LRESULT>(old);
        }
        case LVM_GETIMAGELIST:
            return wParam <= LVSIL_STATE ? reinterpret_cast<LRESULT>(lists_[wParam]) : 0;
        case LVM_EDITLABELA:
        case LVM_EDITLABELW:
            if (static_cast<int>(wParam) == -1) {
                EndEdit(false);
                return 0;
            }
            return reinterpret_cast<LRESULT>(EditLabel(static_cast<int>(wParam)));
        case LVM_GETEDITCONTROL:
            return reinterpret_cast<LRESULT>(edit_);
        case LVM_CANCELEDITLABEL:
            EndEdit(false);
            return 0;
        case LVM_SETTOOLTIPS: {
            const HWND old = tooltip_;
            if (ownTooltip_ && old && reinterpret_cast<HWND>(wParam) != old)
                ownTooltip_ = false;  // the caller takes ours over
            tooltip_ = reinterpret_cast<HWND>(wParam);
            tipItem_ = -1;
            return reinterpret_cast<LRESULT>(old);
        }
        case LVM_GETTOOLTIPS:
            return reinterpret_cast<LRESULT>(tooltip_);
        case WM_TIMER:
            if (wParam == kEditTimer) {
                KillTimer(Hwnd(), kEditTimer);
                if (Valid(pendingEdit_) && GetFocus() == Hwnd())
                    EditLabel(pendingEdit_);
                pendingEdit_ = -1;
                return 0;
            }
            return Control::Handle(msg, wParam, lParam);
        case WM_MOUSEMOVE:
            TrackInfoTip(msg, lParam);
            return 0;
        case WM_NCDESTROY:
            KillTimer(Hwnd(), kEditTimer);
            if (tooltip_ && ownTooltip_)
                DestroyWindow(tooltip_);
            tooltip_ = nullptr;
            if (!(Style() & LVS_SHAREIMAGELISTS))
                for (HIMAGELIST& list : lists_)
                    if (list)
                        ImageList_Destroy(std::exchange(list, nullptr));
            return Control::Handle(msg, wParam, lParam);
        case WM_CREATE:
            header_ = CreateWindowEx(0, WC_HEADER, "",
                WS_CHILD | (Style() & LVS_NOSORTHEADER ? 0 : HDS_BUTTONS) | HDS_FULLDRAG, 0, 0, 0, 0, Hwnd(), nullptr,
                nullptr, nullptr);
            LayoutHeader();
            return 0;
        case WM_SIZE:
            LayoutHeader();
            return 0;
        case WM_SETFONT: {
            const LRESULT r = Control::Handle(msg, wParam, lParam);
            rowHeight_ = 0;
            if (header_)
                SendMessage(header_, WM_SETFONT, wParam, lParam);
            LayoutHeader();
            return r;
        }
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case LVM_GETITEMCOUNT:
            return Count();
        case LVM_SETITEMCOUNT:
            if (!OwnerData())
                return TRUE;  // a hint for storage only
            if (wParam > static_cast<WPARAM>(kMaxItems))
                return FALSE;
        {
            const int before = count_, oldTop = top_;
            count_ = static_cast<int>(wParam);
            for (auto it = odState_.begin(); it != odState_.end();)
                it = it->first >= count_ ? odState_.erase(it) : std::next(it);
            if (focus_ >= count_)
                focus_ = -1;
            top_ = std::clamp(top_, 0, std::max(0, count_ - 1));
            if ((lParam & LVSICF_NOINVALIDATEALL) && View() == LVS_REPORT && top_ == oldTop)
                RedrawRows(std::min(before, count_), std::max(before, count_));
            else
                Redraw();
            return TRUE;
        }
        case LVM_INSERTITEMA:
        case LVM_INSERTITEMW:
            return Insert(reinterpret_cast<const LVITEM*>(lParam));
        case LVM_DELETEITEM:
            return Delete(static_cast<int>(wParam));
        case LVM_DELETEALLITEMS: {
            NMLISTVIEW nm;
            nm.iItem = -1;
            // A parent answering TRUE asks for no LVN_DELETEITEM per item.
            const bool quiet = Notify(LVN_DELETEALLITEMS, &nm.hdr) != 0;
            if (Dead())
                return FALSE;
            if (!quiet && !OwnerData())
                for (int i = 0; i < Count(); ++i) {
                    NMLISTVIEW each;
                    each.iItem = i;
                    each.lParam = items_[static_cast<std::size_t>(i)].param;
                    Notify(LVN_DELETEITEM, &each.hdr);
                    if (Dead())
                        return FALSE;
                }
            items_.clear();
            odState_.clear();
            count_ = 0;
            focus_ = anchor_ = -1;
            top_ = 0;
            Redraw();
            return TRUE;
        }
        case LVM_GETITEMA:
        case LVM_GETITEMW:
            return GetItem(reinterpret_cast<LVITEM*>(lParam));
        case LVM_SETITEMA:
        case LVM_SETITEMW:
            return SetItem(reinterpret_cast<const LVITEM*>(lParam));
        case LVM_GETITEMTEXTA:
        case LVM_GETITEMTEXTW: {
            auto* out = reinterpret_cast<LVITEM*>(lParam);
            if (!out || !out->pszText || out->cchTextMax <= 0 || !Valid(static_cast<int>(wParam)))
                return 0;
            return CopyOut(
                Text(static_cast<int>(wParam), out->iSubItem), out->pszText, static_cast<std::size_t>(out->cchTextMax));
        }
        case LVM_SETITEMTEXTA:
        case LVM_SETITEMTEXTW: {
            auto* in = reinterpret_cast<LVITEM*>(lParam);
            if (!in)
                return FALSE;
            LVITEM item = *in;
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(wParam);
            return SetItem(&item);
        }
        case LVM_SETITEMSTATE: {
            const auto* in = reinterpret_cast<const LVITEM*>(lParam);
            if (!in)
                return FALSE;
            const int i = static_cast<int>(static_cast<LONG>(wParam));
            if (i == -1) {
                for (int k = 0; k < Count() && !Dead(); ++k)
                    ChangeState(k, in->state, in->stateMask);
                return TRUE;
            }
            return Valid(i) && ChangeState(i, in->state, in->stateMask);
        }
        case LVM_GETITEMSTATE: {
            const int i = static_cast<int>(wParam);
            return Valid(i) ? static_cast<LRESULT>(State(i) & static_cast<UINT>(lParam)) : 0;
        }
        case LVM_GETSELECTEDCOUNT:
            return static_cast<LRESULT>(Selected().size());
        case LVM_GETNEXTITEM: {
            const int start = static_cast<int>(static_cast<LONG>(wParam));
            const UINT flags = LOWORD(static_cast<DWORD_PTR>(lParam));
            for (int i = std::max(start + 1, 0); i < Count(); ++i) {
                const UINT s = State(i);
                if ((!(flags & LVNI_SELECTED) || (s & LVIS_SELECTED))
                    && (!(flags & LVNI_FOCUSED) || (s & LVIS_FOCUSED)))
                    return i;
            }
            return -1;
        }
        case LVM_FINDITEMA:
        case LVM_FINDITEMW:
            return Find(static_cast<int>(static_cast<LONG>(wParam)), reinterpret_cast<const LVFINDINFO*>(lParam));
        case LVM_SORTITEMS: {
            auto compare = reinterpret_cast<PFNLVCOMPARE>(lParam);
            if (!compare || OwnerData())
                return FALSE;
            SortByParam(compare, static_cast<LPARAM>(wParam));
            return TRUE;
        }
        case LVM_SORTITEMSEX: {
            auto compare = reinterpret_cast<PFNLVCOMPARE>(lParam);
            if (!compare || OwnerData())
                return FALSE;
            Reorder([&](int a, int b) { return compare(a, b, static_cast<LPARAM>(wParam)) < 0; });
            return TRUE;
        }
        case LVM_GETITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            const int i = static_cast<int>(wParam);
            if (!r || !Valid(i))
                return FALSE;
            const int part = r->left;
            RECT b = ItemBounds(i);
            if (part == LVIR_LABEL && View() == LVS_REPORT && !columns_.empty())
                b.right = b.left + columns_[0].width;
            *r = b;
            return TRUE;
        }
        case LVM_HITTEST:
        case LVM_SUBITEMHITTEST: {
            auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
            if (!info)
                return -1;
            int sub = 0;
            info->iItem = HitTest(info->pt, &info->flags, &sub);
            info->iSubItem = msg == LVM_SUBITEMHITTEST ? sub : 0;
            return info->iItem;
        }
        case LVM_ENSUREVISIBLE:
            EnsureVisible(static_cast<int>(wParam));
            return Valid(static_cast<int>(wParam));
        case LVM_GETTOPINDEX:
            return View() == LVS_REPORT || View() == LVS_LIST ? top_ : 0;
        case LVM_GETCOUNTPERPAGE:
            return PerPage();
        case LVM_INSERTCOLUMNA:
        case LVM_INSERTCOLUMNW: {
            const auto* in = reinterpret_cast<const LVCOLUMN*>(lParam);
            if (!in || columns_.size() >= 256)
                return -1;
            const int at = std::clamp(static_cast<int>(wParam), 0, static_cast<int>(columns_.size()));
            Column c;
            if ((in->mask & LVCF_TEXT) && in->pszText)
                c.text = in->pszText;
            if (in->mask & LVCF_WIDTH)
                c.width = std::max(0, in->cx);
            if (in->mask & LVCF_FMT)
                c.fmt = in->fmt;
            c.subItem = (in->mask & LVCF_SUBITEM) ? in->iSubItem : at;
            columns_.insert(columns_.begin() + at, c);
            HDITEM hd;
            hd.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
            hd.pszText = const_cast<char*>(c.text.c_str());
            hd.cxy = c.width;
            hd.fmt = HDF_STRING | (c.fmt & HDF_JUSTIFYMASK);
            SendMessage(header_, HDM_INSERTITEM, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&hd));
            LayoutHeader();
            Redraw();
            return at;
        }
        case LVM_DELETECOLUMN: {
            const int at = static_cast<int>(wParam);
            if (at < 0 || at >= static_cast<int>(columns_.size()))
                return FALSE;
            columns_.erase(columns_.begin() + at);
            SendMessage(header_, HDM_DELETEITEM, static_cast<WPARAM>(at), 0);
            Redraw();
            return TRUE;
        }
        case LVM_GETCOLUMNA:
        case LVM_GETCOLUMNW: {
            auto* out = reinterpret_cast<LVCOLUMN*>(lParam);
            const int at = static_cast<int>(wParam);
            if (!out || at < 0 || at >= static_cast<int>(columns_.size()))
                return FALSE;
            const Column& c = columns_[static_cast<std::size_t>(at)];
            if (out->mask & LVCF_TEXT) {
                if (!out->pszText || out->cchTextMax <= 0)
                    return FALSE;
                CopyOut(c.text, out->pszText, static_cast<std::size_t>(out->cchTextMax));
            }
            if (out->mask & LVCF_WIDTH)
                out->cx = c.width;
            if (out->mask & LVCF_FMT)
                out->fmt = c.fmt;
            if (out->mask & LVCF_SUBITEM)
                out->iSubItem = c.subItem;
            return TRUE;
        }
        case LVM_SETCOLUMNA:
        case LVM_SETCOLUMNW: {
            const auto* in = reinterpret_cast<const LVCOLUMN*>(lParam);
            const int at = static_cast<int>(wParam);
            if (!in || at < 0 || at >= static_cast<int>(columns_.size()))
                return FALSE;
            Column& c = columns_[static_cast<std::size_t>(at)];
            if (in->mask & LVCF_TEXT)
                c.text = in->pszText ? in->pszText : "";
            if (in->mask & LVCF_WIDTH)
                c.width = std::max(0, in->cx);
            if (in->mask & LVCF_FMT)
                c.fmt = in->fmt;
            HDITEM hd;
            hd.mask = HDI_TEXT | HDI_WIDTH;
            hd.pszText = const_cast<char*>(c.text.c_str());
            hd.cxy = c.width;
            syncing_ = true;
            SendMessage(header_, HDM_SETITEM, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&hd));
            syncing_ = false;
            Redraw();
            return TRUE;
        }
        case LVM_GETCOLUMNWIDTH: {
            const int at = static_cast<int>(wParam);
            if (View() == LVS_LIST)
                return kListColumnWidth;
            return at >= 0 && at < static_cast<int>(columns_.size()) ? columns_[static_cast<std::size_t>(at)].width : 0;
        }
        case LVM_SETCOLUMNWIDTH: {
            LVCOLUMN c;
            c.mask = LVCF_WIDTH;
            c.cx = static_cast<int>(static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam))));
            if (c.cx == LVSCW_AUTOSIZE || c.cx == LVSCW_AUTOSIZE_USEHEADER)
                c.cx = FitWidth(static_cast<int>(wParam), c.cx == LVSCW_AUTOSIZE_USEHEADER);
            return SendMessage(Hwnd(), LVM_SETCOLUMN, wParam, reinterpret_cast<LPARAM>(&c));
        }
        case LVM_GETHEADER:
            return reinterpret_cast<LRESULT>(header_);
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            const DWORD old = exStyle_;
            const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
            exStyle_ = (exStyle_ & ~mask) | (static_cast<DWORD>(lParam) & mask);
            rowHeight_ = 0;
            // Check boxes start unchecked: state image 1.
            if ((exStyle_ & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES) && !OwnerData())
                for (Item& it : items_)
                    if (!(it.state & LVIS_STATEIMAGEMASK))
                        it.state |= INDEXTOSTATEIMAGEMASK(1);
            Redraw();
            return old;
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            return exStyle_;
        case WM_NOTIFY: {
            const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            if (hdr && tooltip_ && hdr->hwndFrom == tooltip_ && hdr->code == TTN_GETDISPINFOA)
                return InfoTipText(reinterpret_cast<NMTTDISPINFOA*>(lParam));
            if (!hdr || hdr->hwndFrom != header_)
                return 0;
            const auto* nm = reinterpret_cast<const NMHEADER*>(lParam);
            if (hdr->code == HDN_ITEMCLICK) {
                NMLISTVIEW click;
                click.iSubItem = nm->iItem;
                Notify(LVN_COLUMNCLICK, &click.hdr);
            } else if (hdr->code == HDN_ITEMCHANGED && !syncing_ && nm->pitem && (nm->pitem->mask & HDI_WIDTH)
                && nm->iItem >= 0 && nm->iItem < static_cast<int>(columns_.size())) {
                columns_[static_cast<std::size_t>(nm->iItem)].width = nm->pitem->cxy;
                Redraw();
            }
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN: {
            TrackInfoTip(msg, lParam);
            const bool hadFocus = GetFocus() == Hwnd();
            SetFocus(Hwnd());
            if (Dead())
                return 0;
            const POINT p {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            UINT flags = 0;
            int sub = 0;
            const int i = HitTest(p, &flags, &sub);
            // A second click on the label of the focused, selected item edits it once the
            // double-click time has passed without a second press.
            KillTimer(Hwnd(), kEditTimer);
            pendingEdit_ = -1;
            if (msg == WM_LBUTTONDOWN && (Style() & LVS_EDITLABELS) && hadFocus && i >= 0 && i == focus_
                && (State(i) & LVIS_SELECTED) && !(flags & LVHT_ONITEMSTATEICON) && sub == 0
                && !(wParam & (MK_CONTROL | MK_SHIFT))) {
                pendingEdit_ = i;
                SetTimer(Hwnd(), kEditTimer, GetDoubleClickTime(), nullptr);
            }
            if (i >= 0 && msg == WM_LBUTTONDOWN && (flags & LVHT_ONITEMSTATEICON)) {
                // A click on the check box flips it without touching the selection.
                const UINT image = (State(i) & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2) ? 1 : 2;
                ChangeState(i, INDEXTOSTATEIMAGEMASK(image), LVIS_STATEIMAGEMASK);
            } else if (i >= 0) {
                Select(i, (wParam & MK_CONTROL) != 0, (wParam & MK_SHIFT) != 0);
            } else if (!(wParam & (MK_CONTROL | MK_SHIFT))) {
                for (int k : Selected())
                    if (!Dead())
                        ChangeState(k, 0, LVIS_SELECTED);
            }
            if (Dead())
                return 0;
            NMITEMACTIVATE act;
            act.iItem = i;
            act.iSubItem = sub;
            act.ptAction = p;
            act.hdr = NMHDR {};
            HWND target = NotifyTarget();
            act.hdr.hwndFrom = Hwnd();
            act.hdr.idFrom = static_cast<UINT_PTR>(Id());
            act.hdr.code = msg == WM_LBUTTONDOWN ? NM_CLICK : msg == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_RCLICK;
            if (target)
                SendMessage(target, WM_NOTIFY, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(&act));
            return 0;
        }
        case WM_KEYDOWN: {
            if (Count() == 0)
                return 0;
            const int from = focus_ >= 0 ? focus_ : 0;
            int to = from;
            switch (wParam) {
            case VK_UP:
                to = from - 1;
                break;
            case VK_DOWN:
                to = from + 1;
                break;
            case VK_PRIOR:
                to = from - PerPage();
                break;
            case VK_NEXT:
                to = from + PerPage();
                break;
            case VK_HOME:
                to = 0;
                break;
            case VK_END:
                to = Count() - 1;
                break;
            case VK_SPACE:
                if (GetExtended() & LVS_EX_CHECKBOXES) {
                    const UINT image = (State(from) & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2) ? 1 : 2;
                    ChangeState(from, INDEXTOSTATEIMAGEMASK(image), LVIS_STATEIMAGEMASK);
                }
                return 0;
            default:
                return 0;
            }
            Select(std::clamp(to, 0, Count() - 1), false, GetKeyState(VK_SHIFT) < 0);
            return 0;
        }
        case WM_MOUSEWHEEL: {
            const int rows = -GET_WHEEL_DELTA_WPARAM(wParam) / 40;
            top_ = std::clamp(top_ + rows, 0, std::max(0, Count() - PerPage()));
            Redraw();
            return 0;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            Redraw();
            return 0;
        default:
            return Control::Handle(msg, wParam, lParam);
        }
    }

    // Custom draw: one notification to the parent, answered with CDRF_* bits.
    LRESULT CustomDraw(NMLVCUSTOMDRAW* cd, DWORD stage, HDC dc, const RECT& rc)
    {
        cd->nmcd.dwDrawStage = stage;
        cd->nmcd.hdc = dc;
        cd->nmcd.rc = rc;
        return Notify(NM_CUSTOMDRAW, &cd->nmcd.hdr);
    }

    // One item; `itemAnswer` is what its CDDS_ITEMPREPAINT asked for (colours in `cd`).
    void PaintItem(HDC dc, int i, NMLVCUSTOMDRAW* cd, LRESULT itemAnswer)
    {
        const RECT b = ItemBounds(i);
        const UINT state = State(i);
        const bool selected = (state & LVIS_SELECTED) && (GetFocus() == Hwnd() || (Style() & LVS_SHOWSELALWAYS));
        if ((Style() & LVS_OWNERDRAWFIXED) && View() == LVS_REPORT) {
            DRAWITEMSTRUCT dis;
            dis.CtlType = ODT_LISTVIEW;
            dis.CtlID = static_cast<UINT>(Id());
            dis.itemID = static_cast<UINT>(i);
            dis.itemAction = ODA_DRAWENTIRE;
            dis.itemState = ((state & LVIS_SELECTED) ? ODS_SELECTED : 0) | ((state & LVIS_FOCUSED) ? ODS_FOCUS : 0);
            dis.hwndItem = Hwnd();
            dis.hDC = dc;
            dis.rcItem = b;
            dis.itemData = OwnerData() ? 0 : static_cast<ULONG_PTR>(items_[static_cast<std::size_t>(i)].param);
            if (HWND target = NotifyTarget())
                SendMessage(target, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
            return;
        }
        int x = b.left;
        const std::size_t columns = View() == LVS_REPORT ? std::max<std::size_t>(1, columns_.size()) : 1;
        const COLORREF itemText = cd ? cd->clrText : CLR_DEFAULT;
        const COLORREF itemBack = cd ? cd->clrTextBk : CLR_DEFAULT;
        const HGDIOBJ itemFont = GetCurrentObject(dc, OBJ_FONT);
        for (std::size_t k = 0; k < columns; ++k) {
            const int width
                = View() == LVS_REPORT ? (columns_.empty() ? b.right - b.left : columns_[k].width) : b.right - b.left;
            RECT cell {x, b.top, x + width, b.bottom};
            x += width;
            COLORREF text = itemText, back = itemBack;
            if (cd && (itemAnswer & CDRF_NOTIFYSUBITEMDRAW) && View() == LVS_REPORT) {
                cd->clrText = itemText;
                cd->clrTextBk = itemBack;
                cd->iSubItem = static_cast<int>(k);
                const LRESULT r = CustomDraw(cd, CDDS_ITEMPREPAINT | CDDS_SUBITEM, dc, cell);
                if (Dead())
                    return;
                if (!(r & CDRF_NEWFONT))
                    SelectObject(dc, itemFont);
                if (r & CDRF_SKIPDEFAULT)
                    continue;
                text = cd->clrText;
                back = cd->clrTextBk;
            }
            RECT label = cell;
            if (k == 0)
                PaintIcons(dc, i, state, cell, &label);
            const bool fill = selected && (k == 0 || (GetExtended() & LVS_EX_FULLROWSELECT));
            if (fill) {
                FillRect(dc, &label, GetSysColorBrush(COLOR_HIGHLIGHT));
            } else if (back != CLR_DEFAULT) {
                HBRUSH brush = CreateSolidBrush(back);
                FillRect(dc, &label, brush);
                DeleteObject(brush);
            }
            SetTextColor(dc,
                fill                      ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                    : text != CLR_DEFAULT ? text
                                          : GetSysColor(COLOR_WINDOWTEXT));
            RECT area = label;
            InflateRect(&area, -2, 0);
            const std::string s = Text(i, View() == LVS_REPORT && !columns_.empty() ? columns_[k].subItem : 0);
            const int fmt = View() == LVS_REPORT && !columns_.empty() ? columns_[k].fmt : LVCFMT_LEFT;
            DrawText(dc, s.c_str(), static_cast<int>(s.size()), &area,
                DT_SINGLELINE | (View() == LVS_ICON ? DT_TOP | DT_CENTER : DT_VCENTER) | DT_NOPREFIX | DT_END_ELLIPSIS
                    | (View() == LVS_ICON                ? 0
                            : (fmt & 3) == LVCFMT_RIGHT  ? DT_RIGHT
                            : (fmt & 3) == LVCFMT_CENTER ? DT_CENTER
                                                         : DT_LEFT));
            if (Dead())
                return;
        }
        if ((state & LVIS_FOCUSED) && GetFocus() == Hwnd()) {
            RECT focus = b;
            if (!(GetExtended() & LVS_EX_FULLROWSELECT) && View() == LVS_REPORT && !columns_.empty())
                focus.right = focus.left + columns_[0].width;
            DrawFocusRect(dc, &focus);
        }
    }

    // The check box or state image, then the item's image; `label` is what is left.
    void PaintIcons(HDC dc, int i, UINT state, const RECT& cell, RECT* label)
    {
        int x = cell.left + 2;
        int cx = 0, cy = 0;
        const int stateImage = static_cast<int>((state & LVIS_STATEIMAGEMASK) >> 12);
        if (lists_[LVSIL_STATE] && ImageList_GetIconSize(lists_[LVSIL_STATE], &cx, &cy)) {
            if (stateImage > 0)
                ImageList_Draw(
                    lists_[LVSIL_STATE], stateImage - 1, dc, x, (cell.top + cell.bottom - cy) / 2, ILD_NORMAL);
            x += cx + 2;
        } else if (GetExtended() & LVS_EX_CHECKBOXES) {
            RECT box = CheckRect(cell);
            FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
            FrameRect(dc, &box, GetSysColorBrush(COLOR_WINDOWTEXT));
            if (stateImage == 2) {
                RECT mark = box;
                InflateRect(&mark, -3, -3);
                FillRect(dc, &mark, GetSysColorBrush(COLOR_WINDOWTEXT));
            }
            x = box.right + 2;
        }
        const WPARAM which = View() == LVS_ICON ? LVSIL_NORMAL : LVSIL_SMALL;
        if (lists_[which] && ImageList_GetIconSize(lists_[which], &cx, &cy)) {
            const int image = ImageOf(i);
            if (View() == LVS_ICON) {
                if (image >= 0)
                    ImageList_Draw(lists_[which], image, dc, (cell.left + cell.right - cx) / 2, cell.top + 2,
                        (state & LVIS_SELECTED) ? ILD_SELECTED : ILD_NORMAL);
                label->top = cell.top + cy + 4;
                label->left = cell.left;
                return;
            }
            if (image >= 0)
                ImageList_Draw(lists_[which], image, dc, x, (cell.top + cell.bottom - cy) / 2, ILD_NORMAL);
            x += cx + 2;
        }
        label->left = x;
    }

    void Paint(HDC dc) override
    {
        const RECT client = Client();
        FillRect(dc, &client, CtlColor(dc, WM_CTLCOLOREDIT));
        const HGDIOBJ old = SelectFont(dc);
        SetBkMode(dc, TRANSPARENT);
        int first = top_;
        if (View() == LVS_ICON || View() == LVS_SMALLICON) {
            const int perRow = std::max(1, static_cast<int>(client.right / kIconCellWidth));
            first = top_ / perRow * perRow;
        }
        const int last = std::min(Count(), first + PerPage() + (View() == LVS_REPORT ? 1 : 0));
        // Report rows outside the area being painted are left out.
        RECT box {};
        const bool clipped = View() == LVS_REPORT && GetClipBox(dc, &box) != RGN_ERROR;
        const auto outside = [&](int i) {
            RECT row = ItemBounds(i), both;
            return clipped && !IntersectRect(&both, &row, &box);
        };
        const bool ownerDraw = (Style() & LVS_OWNERDRAWFIXED) && View() == LVS_REPORT;
        NMLVCUSTOMDRAW cd;
        const LRESULT answer = ownerDraw ? CDRF_DODEFAULT : CustomDraw(&cd, CDDS_PREPAINT, dc, client);
        if (Dead())
            return;
        if (!(answer & CDRF_SKIPDEFAULT)) {
            const HGDIOBJ font = GetCurrentObject(dc, OBJ_FONT);
            for (int i = first; i < last && !Dead(); ++i) {
                if (outside(i))
                    continue;
                if (!(answer & CDRF_NOTIFYITEMDRAW)) {
                    PaintItem(dc, i, nullptr, 0);
                    continue;
                }
                const UINT state = State(i);
                cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(i);
                cd.nmcd.uItemState = ((state & LVIS_SELECTED) ? CDIS_SELECTED : 0)
                    | ((state & LVIS_FOCUSED) ? CDIS_FOCUS : 0) | (IsWindowEnabled(Hwnd()) ? 0 : CDIS_DISABLED);
                cd.nmcd.lItemlParam = OwnerData() ? 0 : items_[static_cast<std::size_t>(i)].param;
                cd.clrText = CLR_DEFAULT;
                cd.clrTextBk = CLR_DEFAULT;
                cd.iSubItem = 0;
                const RECT bounds = ItemBounds(i);
                const LRESULT item = CustomDraw(&cd, CDDS_ITEMPREPAINT, dc, bounds);
                if (Dead())
                    return;
                if (!(item & CDRF_NEWFONT))
                    SelectObject(dc, font);
                if (!(item & CDRF_SKIPDEFAULT))
                    PaintItem(dc, i, &cd, item);
                if (Dead())
                    return;
                if (item & CDRF_NOTIFYPOSTPAINT) {
                    cd.iSubItem = 0;
                    CustomDraw(&cd, CDDS_ITEMPOSTPAINT, dc, bounds);
                }
                SelectObject(dc, font);
            }
        }
        if (!Dead() && (answer & CDRF_NOTIFYPOSTPAINT))
            CustomDraw(&cd, CDDS_POSTPAINT, dc, client);
        SelectObject(dc, old);
    }

private:
    std::vector<Item> items_;
    std::vector<Column> columns_;
    std::map<int, UINT> odState_;  // states of owner-data items that have any
    int count_ = 0;  // items of an owner-data view
    int focus_ = -1;
    int anchor_ = -1;
    int top_ = 0;
    RowBar bar_;
    int barCount_ = -1, barTop_ = -1;
    int scrollX_ = 0;
    DWORD exStyle_ = 0;
    HWND header_ = nullptr;
    bool syncing_ = false;
    int rowHeight_ = 0;
    HIMAGELIST lists_[3] = {};  // by LVSIL_*
    HWND edit_ = nullptr;
    int editItem_ = -1;
    bool ending_ = false;
    int pendingEdit_ = -1;
    HWND tooltip_ = nullptr;
    bool ownTooltip_ = false;
    int tipItem_ = -1;
    std::string tipText_;
};

}  // namespace

void RegisterListView() { RegisterControlClass(WC_LISTVIEW, &Control::Proc<ListView>, CS_DBLCLKS, IDC_ARROW); }

}  // namespace ui::controls
