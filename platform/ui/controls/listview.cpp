// "SysListView32": items with sub-items in report, list and icon layouts; a header for the
// report layout; selection, focus and check states; owner data (LVS_OWNERDATA, the parent
// supplies text through LVN_GETDISPINFO and finds through LVN_ODFINDITEM), owner draw,
// callback sorting, finding and hit tests.
#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>

#include "platform/ui/controls/control.h"
#include "platform/ui/internal.h"

namespace ui::controls {
namespace {

constexpr int kMaxItems = 100'000'000;
constexpr int kCheckBox = 13;
constexpr int kIconCellWidth = 76;
constexpr int kIconCellHeight = 64;
constexpr int kListColumnWidth = 120;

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

    LRESULT Notify(UINT code, NMHDR* hdr)
    {
        hdr->hwndFrom = Hwnd();
        hdr->idFrom = static_cast<UINT_PTR>(Id());
        hdr->code = code;
        HWND target = NotifyTarget();
        return target ? SendMessage(target, WM_NOTIFY, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(hdr)) : 0;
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

    // Measured once per font and check-box setting.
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
        return rowHeight_;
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
        std::vector<Item> sorted;
        sorted.reserve(items_.size());
        int focus = -1, anchor = -1;
        for (std::size_t k = 0; k < order.size(); ++k) {
            if (order[k] == focus_)
                focus = static_cast<int>(k);
            if (order[k] == anchor_)
                anchor = static_cast<int>(k);
            sorted.push_back(std::move(items_[static_cast<std::size_t>(order[k])]));
        }
        items_.swap(sorted);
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

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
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
            count_ = static_cast<int>(wParam);
            for (auto it = odState_.begin(); it != odState_.end();)
                it = it->first >= count_ ? odState_.erase(it) : std::next(it);
            if (focus_ >= count_)
                focus_ = -1;
            top_ = std::clamp(top_, 0, std::max(0, count_ - 1));
            Redraw();
            return TRUE;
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
            Reorder([&](int a, int b) {
                return compare(items_[static_cast<std::size_t>(a)].param, items_[static_cast<std::size_t>(b)].param,
                           static_cast<LPARAM>(wParam))
                    < 0;
            });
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
            SetFocus(Hwnd());
            if (Dead())
                return 0;
            const POINT p {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            UINT flags = 0;
            int sub = 0;
            const int i = HitTest(p, &flags, &sub);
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

    void PaintItem(HDC dc, int i)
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
        const bool checks = GetExtended() & LVS_EX_CHECKBOXES;
        const std::size_t columns = View() == LVS_REPORT ? std::max<std::size_t>(1, columns_.size()) : 1;
        const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
        for (std::size_t k = 0; k < columns; ++k) {
            const int width
                = View() == LVS_REPORT ? (columns_.empty() ? b.right - b.left : columns_[k].width) : b.right - b.left;
            RECT cell {x, b.top, x + width, b.bottom};
            x += width;
            RECT label = cell;
            if (k == 0 && checks) {
                RECT box = CheckRect(cell);
                FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
                FrameRect(dc, &box, GetSysColorBrush(COLOR_WINDOWTEXT));
                if ((state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2)) {
                    RECT mark = box;
                    InflateRect(&mark, -3, -3);
                    FillRect(dc, &mark, GetSysColorBrush(COLOR_WINDOWTEXT));
                }
                label.left = box.right + 2;
            }
            const bool fill = selected && (k == 0 || (GetExtended() & LVS_EX_FULLROWSELECT));
            if (fill)
                FillRect(dc, &label, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, fill ? GetSysColor(COLOR_HIGHLIGHTTEXT) : ink);
            RECT text = label;
            InflateRect(&text, -2, 0);
            const std::string s = Text(i, View() == LVS_REPORT && !columns_.empty() ? columns_[k].subItem : 0);
            const int fmt = View() == LVS_REPORT && !columns_.empty() ? columns_[k].fmt : LVCFMT_LEFT;
            DrawText(dc, s.c_str(), static_cast<int>(s.size()), &text,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS
                    | ((fmt & 3) == LVCFMT_RIGHT         ? DT_RIGHT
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
        for (int i = first; i < last && !Dead(); ++i)
            PaintItem(dc, i);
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
    int scrollX_ = 0;
    DWORD exStyle_ = 0;
    HWND header_ = nullptr;
    bool syncing_ = false;
    int rowHeight_ = 0;
};

}  // namespace

void RegisterListView() { RegisterControlClass(WC_LISTVIEW, &Control::Proc<ListView>, CS_DBLCLKS, IDC_ARROW); }

}  // namespace ui::controls
