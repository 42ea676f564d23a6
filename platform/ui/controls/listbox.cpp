// "ListBox" and "ComboLBox": items with text or data, sorting (by text, or by WM_COMPAREITEM
// when owner-drawn without strings), single, multiple and extended selection, owner draw of
// fixed and variable height, finding, the top index and keyboard and mouse selection.
#include <algorithm>
#include <cstring>

#include "platform/ui/controls/listbox.h"
#include "platform/ui/controls/scrollmodel.h"
#include "platform/ui/internal.h"

namespace ui::controls {
namespace {

// 1 << 24 is 16,777,216 items, far below the limit of int, so the casts of sizes and counts to int
// lose nothing.
constexpr std::size_t kMaxItems = 1u << 24;

// Handle passes each message to HandleList and then brings the scroll bar into step. Insert,
// Delete and Reset change `items_` and keep the row indices matching it, while Pick turns a user's
// choice into a selection and its callers report it. Single selection lives in `current_`,
// multiple selection in the items' flags. Measuring, comparing, deleting and drawing may send
// messages to a parent, which can call back into the list or destroy it, so state is settled
// before such a call or checked after it.
class ListBox : public Control {
public:
    using Control::Control;

protected:
    struct Item {
        std::string text;
        ULONG_PTR data = 0;
        // Used only with multiple or extended selection; a single-selection list goes by
        // `current_`.
        bool selected = false;
        // Used only with LBS_OWNERDRAWVARIABLE; otherwise rows share `itemHeight_`.
        int height = 0;
    };

    bool OwnerDraw() const { return Style() & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE); }
    bool Variable() const { return Style() & LBS_OWNERDRAWVARIABLE; }
    bool HasStrings() const { return !OwnerDraw() || (Style() & LBS_HASSTRINGS); }
    bool Multi() const { return Style() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL); }
    // Such a list keeps only a number of rows and leaves `items_` empty. Count and Valid still
    // answer for those rows, so a valid index alone does not permit reading `items_`; code that
    // indexes it has to rule this mode out as well.
    bool NoData() const { return (Style() & LBS_NODATA) && OwnerDraw() && !Variable() && !HasStrings(); }
    int Count() const { return NoData() ? noDataCount_ : static_cast<int>(items_.size()); }
    bool Valid(int i) const { return i >= 0 && i < Count(); }

    // Inside a combo box: the combo box hears, and owner draw speaks for it to its parent.
    HWND Combo() const { return combo_; }
    HWND DrawTarget() const
    {
        HWND combo = Combo();
        // The messages for owner draw skip the combo box and go to its parent, with the combo
        // box's own type, id and window in the records.
        return combo ? GetParent(combo) : NotifyTarget();
    }
    UINT CtlType() const { return Combo() ? ODT_COMBOBOX : ODT_LISTBOX; }
    UINT CtlId() const { return static_cast<UINT>(GetDlgCtrlID(Combo() ? Combo() : Hwnd())); }
    HWND CtlHwnd() const { return Combo() ? Combo() : Hwnd(); }

    void Notify(UINT code) const
    {
        // A combo box hears every code, whatever the LBS_NOTIFY style says. For a list on its own,
        // the style holds back all but the focus and out-of-space codes.
        if (Combo()) {
            SendMessage(Combo(), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(Id()), static_cast<WORD>(code)),
                reinterpret_cast<LPARAM>(Hwnd()));
            return;
        }
        if ((Style() & LBS_NOTIFY) || code == LBN_SETFOCUS || code == LBN_KILLFOCUS || code == LBN_ERRSPACE)
            Command(code);
    }

    int DefaultHeight()
    {
        HDC dc = CreateCompatibleDC(nullptr);
        SelectFont(dc);
        TEXTMETRIC tm;
        GetTextMetrics(dc, &tm);
        DeleteDC(dc);
        // At least 1, because VisibleRows and the row loops need rows that take up space.
        return std::max(1, static_cast<int>(tm.tmHeight));
    }

    int Measure(int index, ULONG_PTR data)
    {
        MEASUREITEMSTRUCT mis;
        mis.CtlType = CtlType();
        mis.CtlID = CtlId();
        mis.itemID = static_cast<UINT>(index);
        // The record starts with the current height, so a parent that does not answer leaves it as
        // it was. The answer is then held to 1 to 255, the same limits LB_SETITEMHEIGHT enforces.
        mis.itemHeight = static_cast<UINT>(itemHeight_);
        mis.itemData = data;
        RECT r = Client();
        mis.itemWidth = static_cast<UINT>(r.right - r.left);
        if (HWND target = DrawTarget())
            SendMessage(target, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
        return std::clamp(static_cast<int>(mis.itemHeight), 1, 255);
    }

    int HeightOf(int i) const
    {
        return Variable() && Valid(i) ? items_[static_cast<std::size_t>(i)].height : itemHeight_;
    }

    // Where a sorted item goes: after every item that does not sort after it.
    int SortedPosition(const Item& item)
    {
        // A binary search for the end of the equal items, which needs a list already in order.
        // Adding "b" to "a", "b", "b", "d": the middle is 2, "b" is not greater, so lo = 3; the
        // middle is 3, "d" is greater, so hi = 3; the answer is 3, after both equal items.
        int lo = 0, hi = static_cast<int>(items_.size());
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (Compare(items_[static_cast<std::size_t>(mid)], mid, item) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    int Compare(const Item& a, int indexA, const Item& b)
    {
        if (HasStrings()) {
            // Texts are compared code point by code point after Fold, not by the rules of a
            // language.
            const std::u32string x = Fold(Decode(a.text)), y = Fold(Decode(b.text));
            return x < y ? -1 : x > y ? 1 : 0;
        }
        COMPAREITEMSTRUCT cis;
        cis.CtlType = CtlType();
        cis.CtlID = CtlId();
        cis.hwndItem = CtlHwnd();
        cis.itemID1 = static_cast<UINT>(indexA);
        cis.itemData1 = a.data;
        // The new item is not in the list yet, so it has no index to give and goes out as -1.
        cis.itemID2 = static_cast<UINT>(-1);
        cis.itemData2 = b.data;
        HWND target = DrawTarget();
        // With nobody to ask, items count as equal, and SortedPosition then puts the new one at
        // the end.
        return target ? static_cast<int>(SendMessage(target, WM_COMPAREITEM, cis.CtlID, reinterpret_cast<LPARAM>(&cis)))
                      : 0;
    }

    LRESULT Insert(int index, LPARAM lParam, bool sorted)
    {
        // A list without data gets its rows from LB_SETCOUNT alone.
        if (NoData())
            return LB_ERR;
        if (items_.size() >= kMaxItems) {
            Notify(LBN_ERRSPACE);
            return LB_ERRSPACE;
        }
        Item item;
        if (HasStrings()) {
            if (!lParam)
                return LB_ERR;
            item.text = reinterpret_cast<const char*>(lParam);
        } else {
            item.data = static_cast<ULONG_PTR>(lParam);
        }
        // LB_ADDSTRING starts out at the end, and so does LB_INSERTSTRING with -1. Only
        // LB_ADDSTRING can then be moved by LBS_SORT; an explicit index is kept even in a sorted
        // list.
        if (index == -1 || sorted)
            index = static_cast<int>(items_.size());
        if (index < 0 || index > static_cast<int>(items_.size()))
            return LB_ERR;
        const bool sort = sorted && (Style() & LBS_SORT);
        if (sort)
            index = SortedPosition(item);
        // Sorting may have sent WM_COMPAREITEM, and the parent may have destroyed the list while
        // handling it.
        if (Dead())
            return LB_ERR;
        // The item gets a usable height before it goes in, so a parent that asks for rectangles
        // during WM_MEASUREITEM gets sensible ones.
        item.height = itemHeight_;
        items_.insert(items_.begin() + index, std::move(item));
        if (Variable()) {
            const int h = Measure(index, items_[static_cast<std::size_t>(index)].data);
            // The parent may have removed rows while measuring, so the index is checked again
            // before the height is stored.
            if (Valid(index))
                items_[static_cast<std::size_t>(index)].height = h;
        }
        // Keeps the selection on the same item: with row 2 selected, an insertion at row 1 makes
        // it row 3. No selection is -1, below any index, and stays.
        if (current_ >= index)
            ++current_;
        if (caret_ >= index && caret_ >= 0 && Count() > 1)
            ++caret_;
        if (anchor_ >= index && anchor_ >= 0 && Count() > 1)
            ++anchor_;
        Redraw();
        return index;
    }

    void SendDelete(int index, const Item& item)
    {
        // A plain list reports only deleted items that carry data; an owner-drawn list reports
        // them all.
        if (!item.data && !OwnerDraw())
            return;
        DELETEITEMSTRUCT dis;
        dis.CtlType = CtlType();
        dis.CtlID = CtlId();
        dis.itemID = static_cast<UINT>(index);
        dis.hwndItem = CtlHwnd();
        dis.itemData = item.data;
        if (HWND target = DrawTarget())
            SendMessage(target, WM_DELETEITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    }

    LRESULT Delete(int index)
    {
        if (!Valid(index) || NoData())
            return LB_ERR;
        // A copy, because the item leaves the list before the parent hears of it and WM_DELETEITEM
        // still needs its data.
        Item item = items_[static_cast<std::size_t>(index)];
        items_.erase(items_.begin() + index);
        // An index on the deleted row becomes -1 and a later one moves up. Deleting row 2 turns a
        // selection on 2 into -1 and a caret on 4 into 3.
        const auto shift = [&](int& i) {
            if (i == index)
                i = -1;
            else if (i > index)
                --i;
        };
        shift(current_);
        shift(caret_);
        shift(anchor_);
        // Deleting the last row may leave the top past the end; in an empty list it goes back to
        // 0.
        top_ = std::clamp(top_, 0, std::max(0, Count() - 1));
        SendDelete(index, item);
        Redraw();
        return Count();
    }

    void Reset()
    {
        std::vector<Item> old;
        // The items are moved out first, so a parent that calls back during WM_DELETEITEM meets an
        // empty list with its indices already cleared, and cannot disturb the loop.
        old.swap(items_);
        noDataCount_ = 0;
        current_ = caret_ = anchor_ = -1;
        top_ = 0;
        for (std::size_t i = 0; i < old.size(); ++i)
            SendDelete(static_cast<int>(i), old[i]);
        Redraw();
    }

    bool Selected(int i) const
    {
        if (!Valid(i))
            return false;
        // The two modes keep their selection in different places. A list without data has no
        // flags, so with multiple selection its rows read as not selected.
        if (!Multi())
            return i == current_;
        return !NoData() && items_[static_cast<std::size_t>(i)].selected;
    }

    void SetSelected(int i, bool on)
    {
        if (Valid(i) && !NoData())
            items_[static_cast<std::size_t>(i)].selected = on;
    }

    int Find(int start, const char* text, bool exact) const
    {
        const int n = Count();
        if (n == 0 || NoData())
            return static_cast<int>(LB_ERR);
        // A start outside the list becomes -1, so that the search begins at row 0.
        if (start < -1 || start >= n)
            start = -1;
        const std::u32string want = HasStrings() && text ? Fold(Decode(text)) : std::u32string();
        for (int k = 1; k <= n; ++k) {
            // Goes once round the list, beginning after `start` and trying `start` itself last.
            // With five rows and start 3 the order is 4, 0, 1, 2, 3.
            const int i = (start + k) % n;
            const Item& item = items_[static_cast<std::size_t>(i)];
            if (!HasStrings()) {
                // Without strings the pointer is not text but the data value to look for, and it
                // is never followed.
                if (item.data == reinterpret_cast<ULONG_PTR>(text))
                    return i;
                continue;
            }
            const std::u32string have = Fold(Decode(item.text));
            if (exact ? have == want : have.compare(0, want.size(), want) == 0)
                return i;
        }
        return static_cast<int>(LB_ERR);
    }

    int VisibleRows()
    {
        const RECT r = Client();
        int rows = 0, y = 0;
        // Adds up rows from the top until the client area is full. With rows of 16 and a height of
        // 40, three rows reach 48, so the cut-off third is taken away again and the answer is 2.
        for (int i = top_; i < Count() && y < r.bottom; ++i, ++rows)
            y += HeightOf(i);
        // An empty list has no rows to add up, so the number is worked out from the common height.
        // The answer is at least 1, so callers can page by it.
        if (rows == 0)
            rows = std::max(1, static_cast<int>(r.bottom / std::max(1, itemHeight_)));
        if (y > r.bottom && rows > 1)
            --rows;
        return rows;
    }

    void EnsureVisible(int i)
    {
        if (!Valid(i))
            return;
        if (i < top_) {
            top_ = i;
        } else {
            const RECT r = Client();
            int y = 0;
            // Walks up from the wanted row until the rows no longer fit. With rows of 16, a height
            // of 40 and row 5 wanted from top 0, rows 5 and 4 take 32 and row 3 makes 48, so the
            // top becomes 4.
            for (int k = i; k >= top_; --k) {
                y += HeightOf(k);
                if (y > r.bottom) {
                    top_ = k + 1;
                    break;
                }
            }
            // A row taller than the client area breaks off at once with the top one past it; this
            // puts the top back on the row itself.
            top_ = std::min(top_, i);
        }
        Redraw();
    }

    bool ItemRect(int i, RECT* out) const
    {
        // An empty list still answers for row 0, with the rectangle its first item would take.
        if (!(Valid(i) || (i == 0 && Count() == 0)))
            return false;
        const RECT c = Client();
        int y = 0;
        // Rows above the top get negative positions: with rows of 16 and top 3, row 1 starts at
        // -32.
        if (i >= top_)
            for (int k = top_; k < i; ++k)
                y += HeightOf(k);
        else
            for (int k = i; k < top_; ++k)
                y -= HeightOf(k);
        *out = RECT {0, y, c.right, y + HeightOf(i)};
        return true;
    }

    int ItemAt(POINT p, bool* outside)
    {
        // A point off the rows still gets the nearest row, with `outside` set. Above the client
        // area that is the row before the top, and below the last row it is the last, so a drag
        // past an edge can scroll the list. Only an empty list gives -1.
        const RECT c = Client();
        *outside = !PtInRect(&c, p);
        if (Count() == 0)
            return -1;
        int y = 0;
        if (p.y < 0) {
            *outside = true;
            return std::max(0, top_ - 1);
        }
        for (int i = top_; i < Count(); ++i) {
            y += HeightOf(i);
            if (p.y < y)
                return i;
        }
        *outside = true;
        return Count() - 1;
    }

    // The selection a user's pick makes, by the mode; answers whether anything changed.
    bool Pick(int i, bool shift, bool ctrl, bool toggle)
    {
        if (!Valid(i) || (Style() & LBS_NOSEL))
            return false;
        bool changed = false;
        if (!Multi()) {
            changed = current_ != i;
            current_ = i;
        } else if (Style() & LBS_MULTIPLESEL) {
            // Here a pick changes the selection only if `toggle` is set, as for a click or the
            // space bar. Otherwise just the caret moves.
            if (toggle) {
                SetSelected(i, !Selected(i));
                changed = true;
            }
        } else {  // extended
            if (shift) {
                // Shift selects from the anchor to the picked row and leaves the anchor where it
                // is, so the range can grow and shrink. With the anchor on 2, picking 5 selects 2
                // to 5, and picking 3 next leaves 2 to 3.
                const int a = anchor_ < 0 ? i : anchor_;
                // Without Ctrl, rows outside the range lose their selection. With Ctrl they keep
                // it and the loop below only adds the range.
                if (!ctrl)
                    for (int k = 0; k < Count(); ++k)
                        if (Selected(k) != (k >= std::min(a, i) && k <= std::max(a, i))) {
                            SetSelected(k, !Selected(k));
                            changed = true;
                        }
                for (int k = std::min(a, i); k <= std::max(a, i); ++k)
                    if (!Selected(k)) {
                        SetSelected(k, true);
                        changed = true;
                    }
            } else if (ctrl) {
                SetSelected(i, !Selected(i));
                anchor_ = i;
                changed = true;
            } else {
                // A plain pick leaves one row selected. Flags are touched only where they differ,
                // so picking the sole selected row again reports no change.
                for (int k = 0; k < Count(); ++k)
                    if (Selected(k) != (k == i)) {
                        SetSelected(k, k == i);
                        changed = true;
                    }
                anchor_ = i;
            }
        }
        // The caret follows in all modes, even if the selection did not change.
        caret_ = i;
        EnsureVisible(i);
        Redraw();
        return changed;
    }

    void KeyMove(UINT vk)
    {
        if (Count() == 0)
            return;
        const int from = Multi() ? std::max(caret_, 0) : std::max(current_, 0);
        // A page is one row less than fits, so one row of the old page stays in view.
        const int page = std::max(1, VisibleRows() - 1);
        int to = from;
        switch (vk) {
        case VK_UP:
        case VK_LEFT:
            // If there is no current row yet, an arrow key goes to row 0 instead of stepping from
            // it.
            to = (Multi() ? caret_ : current_) < 0 ? 0 : from - 1;
            break;
        case VK_DOWN:
        case VK_RIGHT:
            to = (Multi() ? caret_ : current_) < 0 ? 0 : from + 1;
            break;
        case VK_PRIOR:
            to = from - page;
            break;
        case VK_NEXT:
            to = from + page;
            break;
        case VK_HOME:
            to = 0;
            break;
        case VK_END:
            to = Count() - 1;
            break;
        case VK_SPACE:
            if (Style() & LBS_MULTIPLESEL) {
                if (Pick(from, false, false, true))
                    Notify(LBN_SELCHANGE);
            }
            return;
        default:
            return;
        }
        to = std::clamp(to, 0, Count() - 1);
        const bool shift = GetKeyState(VK_SHIFT) < 0;
        const bool ctrl = GetKeyState(VK_CONTROL) < 0;
        // The arrows move only the caret here; the selection changes with the space bar. Extended
        // selection does the same while Ctrl is held without Shift.
        if (Style() & LBS_MULTIPLESEL) {
            caret_ = to;
            EnsureVisible(to);
            return;
        }
        if ((Style() & LBS_EXTENDEDSEL) && ctrl && !shift) {
            caret_ = to;
            EnsureVisible(to);
            return;
        }
        // A single-selection list reports the key even if the row stayed the same, for instance Up
        // on row 0; the other modes report only a change.
        if (Pick(to, shift, false, false) || !Multi())
            Notify(LBN_SELCHANGE);
    }

    // A list made with WS_VSCROLL keeps its bar in step with the rows after every message:
    // shown while the rows do not fit (disabled instead with LBS_DISABLENOSCROLL).
    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // The style is read once, at creation, because showing and hiding a scroll bar changes the
        // WS_VSCROLL bit itself.
        if (msg == WM_CREATE)
            wantsBar_ = (Style() & WS_VSCROLL) != 0;
        const LRESULT result = HandleList(msg, wParam, lParam);
        // The message may have destroyed the list, and painting changes neither the rows nor the
        // top, so the bar is left alone in these cases.
        if (wantsBar_ && !Dead() && msg != WM_NCDESTROY && msg != WM_DESTROY && msg != WM_PAINT
            && msg != WM_PRINTCLIENT)
            bar_.Sync(Hwnd(), Count(), VisibleRows(), top_, Style() & LBS_DISABLENOSCROLL);
        return result;
    }

    LRESULT HandleList(UINT msg, WPARAM wParam, LPARAM lParam)
    {
        switch (msg) {
        case WM_VSCROLL: {
            const int top = RowBar::Target(Hwnd(), LOWORD(wParam), Count(), VisibleRows(), top_);
            // A negative target means there is nothing to scroll to.
            if (top >= 0 && top != top_) {
                top_ = top;
                Redraw();
            }
            return 0;
        }
        case WM_CREATE:
            // A combo box names itself as the list is made (a pop-up's owner is the top window).
            if (Style() & LBS_COMBOBOX)
                combo_ = static_cast<HWND>(reinterpret_cast<const CREATESTRUCT*>(lParam)->lpCreateParams);
            itemHeight_ = DefaultHeight();
            // Fixed owner-drawn rows are measured once, here, before there are items. Variable
            // rows are measured one by one in Insert.
            if (OwnerDraw() && !Variable())
                itemHeight_ = Measure(0, 0);
            return 0;
        case WM_DESTROY: {
            std::vector<Item> old;
            // The parent hears of the remaining items while the list's window still exists, so it
            // can free what their data refers to.
            old.swap(items_);
            for (std::size_t i = 0; i < old.size(); ++i)
                SendDelete(static_cast<int>(i), old[i]);
            return Control::Handle(msg, wParam, lParam);
        }
        case WM_SETFONT: {
            // The base class takes the font first, because DefaultHeight measures with the font in
            // use. Owner-drawn lists keep the heights their parent gave.
            const LRESULT r = Control::Handle(msg, wParam, lParam);
            if (!OwnerDraw())
                itemHeight_ = DefaultHeight();
            return r;
        }
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case LB_ADDSTRING:
            return Insert(-1, lParam, true);
        case LB_INSERTSTRING:
            return Insert(static_cast<int>(static_cast<LONG>(wParam)), lParam, false);
        case LB_DELETESTRING:
            return Delete(static_cast<int>(wParam));
        case LB_RESETCONTENT:
            Reset();
            return 0;
        case LB_GETCOUNT:
            return Count();
        case LB_SETCOUNT:
            if (!NoData())
                return LB_ERR;
            if (wParam > kMaxItems)
                return LB_ERRSPACE;
            // The count is stored first, since Valid goes by it. A selection or caret past the new
            // end is then dropped.
            noDataCount_ = static_cast<int>(wParam);
            current_ = Valid(current_) ? current_ : -1;
            caret_ = Valid(caret_) ? caret_ : -1;
            Redraw();
            return 0;
        case LB_INITSTORAGE:
            if (wParam > kMaxItems)
                return LB_ERRSPACE;
            items_.reserve(items_.size() + wParam);
            // Answers with the number of items there is room for in all, not the number added.
            return static_cast<LRESULT>(items_.capacity());
        case LB_GETTEXT: {
            const int i = static_cast<int>(wParam);
            if (!Valid(i) || !lParam || NoData())
                return LB_ERR;
            const Item& item = items_[static_cast<std::size_t>(i)];
            if (!HasStrings()) {
                // Without strings the caller gets the data value itself, so its buffer must hold a
                // ULONG_PTR.
                std::memcpy(reinterpret_cast<void*>(lParam), &item.data, sizeof item.data);
                return sizeof item.data;
            }
            // Copies the closing null as well, so the buffer needs one byte more than
            // LB_GETTEXTLEN answers. The returned length leaves it out.
            std::memcpy(reinterpret_cast<char*>(lParam), item.text.c_str(), item.text.size() + 1);
            return static_cast<LRESULT>(item.text.size());
        }
        case LB_GETTEXTLEN: {
            const int i = static_cast<int>(wParam);
            if (!Valid(i) || NoData())
                return LB_ERR;
            return HasStrings() ? static_cast<LRESULT>(items_[static_cast<std::size_t>(i)].text.size())
                                : static_cast<LRESULT>(sizeof(ULONG_PTR));
        }
        case LB_GETITEMDATA: {
            const int i = static_cast<int>(wParam);
            if (!Valid(i) || NoData())
                return LB_ERR;
            return static_cast<LRESULT>(items_[static_cast<std::size_t>(i)].data);
        }
        case LB_SETITEMDATA: {
            const int i = static_cast<int>(wParam);
            if (!Valid(i) || NoData())
                return LB_ERR;
            items_[static_cast<std::size_t>(i)].data = static_cast<ULONG_PTR>(lParam);
            return TRUE;
        }
        case LB_SETCURSEL: {
            if (Multi())
                return LB_ERR;
            // The cast through LONG turns a 32-bit 0xFFFFFFFF in a 64-bit wParam into -1. That
            // value, like any index outside the list, clears the selection and is answered with
            // LB_ERR.
            const int i = static_cast<int>(static_cast<LONG>(wParam));
            current_ = Valid(i) ? i : -1;
            caret_ = current_;
            if (current_ >= 0)
                EnsureVisible(current_);
            Redraw();
            return current_ >= 0 ? current_ : LB_ERR;
        }
        case LB_GETCURSEL:
            // With multiple selection there is no single selected row, so the caret's row is
            // given.
            if (Multi())
                return caret_ >= 0 ? caret_ : LB_ERR;
            return current_ >= 0 ? current_ : LB_ERR;
        case LB_SETSEL: {
            if (!Multi())
                return LB_ERR;
            const int i = static_cast<int>(static_cast<LONG>(lParam));
            // -1 sets or clears all rows and leaves the caret alone; a single row takes the caret
            // with it.
            if (i == -1) {
                for (int k = 0; k < Count(); ++k)
                    SetSelected(k, wParam != 0);
            } else if (!Valid(i)) {
                return LB_ERR;
            } else {
                SetSelected(i, wParam != 0);
                caret_ = i;
            }
            Redraw();
            return 0;
        }
        case LB_GETSEL: {
            const int i = static_cast<int>(wParam);
            if (!Valid(i))
                return LB_ERR;
            return Selected(i) ? 1 : 0;
        }
        case LB_GETSELCOUNT: {
            if (!Multi())
                return LB_ERR;
            int n = 0;
            for (int k = 0; k < Count(); ++k)
                n += Selected(k);
            return n;
        }
        case LB_GETSELITEMS: {
            if (!Multi() || !lParam)
                return LB_ERR;
            auto* out = reinterpret_cast<int*>(lParam);
            int n = 0;
            // `wParam` is the room in the caller's array; rows beyond it are left out, and the
            // answer is the number written.
            for (int k = 0; k < Count() && n < static_cast<int>(wParam); ++k)
                if (Selected(k))
                    out[n++] = k;
            return n;
        }
        case LB_SELITEMRANGE:
        case LB_SELITEMRANGEEX: {
            if (!Multi())
                return LB_ERR;
            int first, last;
            bool on;
            // Here both rows share lParam as 16-bit words and wParam says on or off. In the other
            // message the order says it: 2 to 5 selects the rows, 5 to 2 clears the same ones.
            if (msg == LB_SELITEMRANGE) {
                first = LOWORD(static_cast<DWORD_PTR>(lParam));
                last = HIWORD(static_cast<DWORD_PTR>(lParam));
                on = wParam != 0;
            } else {
                first = static_cast<int>(wParam);
                last = static_cast<int>(lParam);
                on = first <= last;
            }
            if (first > last)
                std::swap(first, last);
            // The ends are brought into the list, so a range that reaches past it affects just the
            // rows that exist.
            for (int k = std::max(0, first); k <= std::min(last, Count() - 1); ++k)
                SetSelected(k, on);
            Redraw();
            return 0;
        }
        case LB_SELECTSTRING: {
            const int i
                = Find(static_cast<int>(static_cast<LONG>(wParam)), reinterpret_cast<const char*>(lParam), false);
            if (i < 0)
                return LB_ERR;
            if (Multi())
                return i;
            current_ = caret_ = i;
            EnsureVisible(i);
            return i;
        }
        case LB_FINDSTRING:
        case LB_FINDSTRINGEXACT:
            // Null is refused only where text is expected. Without strings, 0 is a data value like
            // others and can be searched for.
            if (HasStrings() && !lParam)
                return LB_ERR;
            return Find(static_cast<int>(static_cast<LONG>(wParam)), reinterpret_cast<const char*>(lParam),
                msg == LB_FINDSTRINGEXACT);
        case LB_GETTOPINDEX:
            return top_;
        case LB_SETTOPINDEX: {
            const int i = static_cast<int>(wParam);
            if (!Valid(i) && !(i == 0 && Count() == 0))
                return LB_ERR;
            top_ = i;
            Redraw();
            return 0;
        }
        case LB_GETITEMRECT: {
            RECT r;
            if (!lParam || !ItemRect(static_cast<int>(wParam), &r))
                return LB_ERR;
            *reinterpret_cast<RECT*>(lParam) = r;
            return 1;
        }
        case LB_SETITEMHEIGHT: {
            const int h = static_cast<int>(LOWORD(static_cast<DWORD_PTR>(lParam)));
            // The limits match those in Measure. With a common height the row in wParam is
            // ignored.
            if (h <= 0 || h > 255)
                return LB_ERR;
            if (Variable()) {
                const int i = static_cast<int>(wParam);
                if (!Valid(i))
                    return LB_ERR;
                items_[static_cast<std::size_t>(i)].height = h;
            } else {
                itemHeight_ = h;
            }
            Redraw();
            return 0;
        }
        case LB_GETITEMHEIGHT: {
            if (Variable()) {
                const int i = static_cast<int>(wParam);
                if (!Valid(i))
                    return Count() == 0 ? itemHeight_ : LB_ERR;
                return items_[static_cast<std::size_t>(i)].height;
            }
            return itemHeight_;
        }
        case LB_SETANCHORINDEX:
            if (!Valid(static_cast<int>(wParam)))
                return LB_ERR;
            anchor_ = static_cast<int>(wParam);
            return 0;
        case LB_GETANCHORINDEX:
            return anchor_;
        case LB_SETCARETINDEX:
            if (!Valid(static_cast<int>(wParam)))
                return LB_ERR;
            caret_ = static_cast<int>(wParam);
            if (!LOWORD(static_cast<DWORD_PTR>(lParam)))
                EnsureVisible(caret_);
            Redraw();
            return 0;
        case LB_GETCARETINDEX:
            return Multi() ? caret_ : current_;
        case LB_ITEMFROMPOINT: {
            bool outside = false;
            const int i = ItemAt(POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
            // The row goes in the low word and the outside flag in the high word: row 7 for a
            // point below the last row gives 0x10007. An empty list answers row 0.
            return MAKELRESULT(static_cast<WORD>(std::max(i, 0)), outside ? 1 : 0);
        }
        case LBCB_STARTTRACK:
            tracking_ = true;
            SetCapture(Hwnd());
            return 0;
        case LBCB_ENDTRACK:
            // Tracking ends before the capture is released, and the capture is released only if
            // the list still holds it, so another window's capture is not taken away.
            tracking_ = false;
            if (GetCapture() == Hwnd())
                ReleaseCapture();
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            bool outside = false;
            const int i = ItemAt(POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
            // In a dropped-down list a press outside tells the combo box that nothing was picked.
            // A press inside waits for the button to come up.
            if (tracking_) {
                if (outside)
                    SendMessage(Combo(), CBLB_PICKED, FALSE, 0);
                return 0;
            }
            // A list that pops up for a combo box must not take the focus; a list on its own or
            // one built in as a child does.
            if (!Combo() || (GetWindowLongPtr(Hwnd(), GWL_STYLE) & WS_CHILD))
                SetFocus(Hwnd());
            // Setting the focus sends notifications, and a parent may destroy the list in answer.
            // The same holds after LBN_SELCHANGE below.
            if (Dead())
                return 0;
            if (i < 0)
                return 0;
            const bool shift = (wParam & MK_SHIFT) != 0, ctrl = (wParam & MK_CONTROL) != 0;
            if (Pick(i, shift, ctrl, true))
                Notify(LBN_SELCHANGE);
            if (Dead())
                return 0;
            // A double click has already made its pick above, so the parent finds the row selected
            // when LBN_DBLCLK arrives.
            if (msg == WM_LBUTTONDBLCLK) {
                Notify(LBN_DBLCLK);
                return 0;
            }
            if (!(Style() & LBS_MULTIPLESEL)) {
                dragging_ = true;
                SetCapture(Hwnd());
            }
            return 0;
        }
        case WM_MOUSEMOVE: {
            if (!tracking_ && !dragging_)
                return 0;
            bool outside = false;
            const int i = ItemAt(POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
            if (tracking_) {
                // While tracking, the highlight follows the mouse without a notification; the
                // choice is made when the button comes up.
                if (!outside && i >= 0 && i != current_) {
                    current_ = caret_ = i;
                    Redraw();
                }
                return 0;
            }
            // A drag outside the list gives the row next to the edge, and Pick brings it into
            // view, so moving the mouse there scrolls row by row.
            if (Valid(i) && !Multi() && i != current_ && Pick(i, false, false, false))
                Notify(LBN_SELCHANGE);
            return 0;
        }
        case WM_LBUTTONUP: {
            if (tracking_) {
                bool outside = false;
                const int i = ItemAt(POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
                // The row is made current before the combo box hears of it. A release outside is
                // ignored, so the list stays in tracking.
                if (!outside && i >= 0) {
                    current_ = caret_ = i;
                    SendMessage(Combo(), CBLB_PICKED, TRUE, i);
                }
                return 0;
            }
            if (dragging_) {
                // Cleared before the release, because ReleaseCapture sends WM_CAPTURECHANGED
                // straight back to this window.
                dragging_ = false;
                if (GetCapture() == Hwnd())
                    ReleaseCapture();
            }
            return 0;
        }
        case WM_CAPTURECHANGED:
            dragging_ = false;
            return 0;
        case WM_MOUSEWHEEL: {
            // One notch of 120 moves three rows: turning away from the user gives -3 and scrolls
            // up. A delta below 40 rounds to 0 rows.
            const int rows = -GET_WHEEL_DELTA_WPARAM(wParam) / 40;
            top_ = std::clamp(top_ + rows, 0, std::max(0, Count() - VisibleRows()));
            Redraw();
            return 0;
        }
        case WM_KEYDOWN: {
            if (Style() & LBS_WANTKEYBOARDINPUT) {
                HWND target = NotifyTarget();
                const LRESULT answer = target
                    ? SendMessage(target, WM_VKEYTOITEM,
                        MAKEWPARAM(static_cast<WORD>(wParam), static_cast<WORD>(Multi() ? caret_ : current_)),
                        reinterpret_cast<LPARAM>(Hwnd()))
                    : -1;
                // The parent's answer decides: -2 means it has dealt with the key, 0 or more names
                // the row to pick, and -1 leaves the key to KeyMove. Without a parent the answer
                // counts as -1.
                if (answer == -2 || Dead())
                    return 0;
                if (answer >= 0) {
                    if (Pick(static_cast<int>(answer), false, false, false))
                        Notify(LBN_SELCHANGE);
                    return 0;
                }
            }
            KeyMove(static_cast<UINT>(wParam));
            return 0;
        }
        case WM_CHAR: {
            if (!HasStrings()) {
                if (Style() & LBS_WANTKEYBOARDINPUT)
                    if (HWND target = NotifyTarget()) {
                        const LRESULT answer = SendMessage(target, WM_CHARTOITEM,
                            MAKEWPARAM(static_cast<WORD>(wParam), static_cast<WORD>(std::max(current_, 0))),
                            reinterpret_cast<LPARAM>(Hwnd()));
                        // Here only a row number has an effect, because without texts there is
                        // nothing to search.
                        if (answer >= 0 && !Dead() && Pick(static_cast<int>(answer), false, false, false))
                            Notify(LBN_SELCHANGE);
                    }
                return 0;
            }
            if (wParam < 0x20)
                return 0;
            const std::string prefix = Encode(std::u32string(1, static_cast<char32_t>(wParam)));
            // The search begins after the current row, so typing the same letter again goes round
            // the matches. With "Apple", "Avocado", "Banana" and row 0 current, "A" gives row 1,
            // and a second "A" row 0.
            const int i = Find(Multi() ? caret_ : current_, prefix.c_str(), false);
            if (i >= 0 && Pick(i, false, false, false))
                Notify(LBN_SELCHANGE);
            return 0;
        }
        case WM_SETFOCUS:
            focused_ = true;
            Redraw();
            Notify(LBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            focused_ = false;
            Redraw();
            Notify(LBN_KILLFOCUS);
            return 0;
        default:
            return Control::Handle(msg, wParam, lParam);
        }
    }

    void DrawItem(HDC dc, int i, const RECT& r, UINT action)
    {
        const bool enabled = IsWindowEnabled(Hwnd());
        // The focus mark follows the caret with multiple selection and the selected row otherwise.
        const bool focus = focused_ && i == (Multi() ? caret_ : current_);
        if (OwnerDraw()) {
            DRAWITEMSTRUCT dis;
            dis.CtlType = CtlType();
            dis.CtlID = CtlId();
            dis.itemID = static_cast<UINT>(i);
            dis.itemAction = action;
            dis.itemState = (Selected(i) ? ODS_SELECTED : 0) | (focus ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
            dis.hwndItem = CtlHwnd();
            dis.hDC = dc;
            dis.rcItem = r;
            // Row -1 of an empty list and the rows of a list without data have no item behind
            // them, so their data goes out as 0.
            dis.itemData = Valid(i) && !NoData() ? items_[static_cast<std::size_t>(i)].data : 0;
            if (HWND target = DrawTarget())
                SendMessage(target, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
            return;
        }
        const bool sel = Selected(i);
        // The colour the parent chose for the list is kept and put back after each row, so a
        // selected row does not colour the ones after it.
        const COLORREF ink = GetTextColor(dc);
        if (sel)
            FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, !enabled ? GetSysColor(COLOR_GRAYTEXT) : sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : ink);
        RECT text = r;
        text.left += 2;
        const std::string& s = items_[static_cast<std::size_t>(i)].text;
        DrawText(dc, s.c_str(), static_cast<int>(s.size()), &text,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | ((Style() & LBS_USETABSTOPS) ? DT_EXPANDTABS : 0));
        SetTextColor(dc, ink);
        if (focus)
            DrawFocusRect(dc, &r);
    }

    void Paint(HDC dc) override
    {
        const RECT client = Client();
        // Asked before any row is drawn, because the parent can set the text colour on the device
        // context that DrawItem then reads.
        HBRUSH brush = CtlColor(dc, WM_CTLCOLORLISTBOX);
        FillRect(dc, &client, brush);
        const HGDIOBJ old = SelectFont(dc);
        SetBkMode(dc, TRANSPARENT);
        if (Count() == 0) {
            // An empty list shows where the focus is at the place of its first row; an owner-drawn
            // one asks its parent for that with row -1.
            if (focused_) {
                RECT r {0, 0, client.right, itemHeight_};
                if (OwnerDraw())
                    DrawItem(dc, -1, r, ODA_FOCUS);
                else
                    DrawFocusRect(dc, &r);
            }
        }
        int y = 0;
        // The test is on the top edge of a row, so one cut off by the lower edge is still drawn,
        // although VisibleRows does not count it.
        for (int i = top_; i < Count() && y < client.bottom; ++i) {
            RECT r {0, y, client.right, y + HeightOf(i)};
            DrawItem(dc, i, r, ODA_DRAWENTIRE);
            y = r.bottom;
        }
        SelectObject(dc, old);
    }

private:
    std::vector<Item> items_;
    HWND combo_ = nullptr;
    // The number of rows in a list without data, the only record of them.
    int noDataCount_ = 0;
    int itemHeight_ = 16;
    int current_ = -1;  // the selection of a single-selection list
    int caret_ = -1;  // the item with the focus rectangle
    // The fixed end of a Shift selection, -1 until a pick or LB_SETANCHORINDEX sets it.
    int anchor_ = -1;
    int top_ = 0;
    bool wantsBar_ = false;
    RowBar bar_;
    bool focused_ = false;
    // A drag that began with a press in the list itself. `tracking_` is the combo box's way of
    // following the mouse, switched by its messages, and comes first where both are tested.
    bool dragging_ = false;
    bool tracking_ = false;
};

}  // namespace

void RegisterListBox()
{
    RegisterControlClass("ListBox", &Control::Proc<ListBox>, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW);
    // The same code serves both classes; what differs is whether creation hands over a combo box.
    // CS_SAVEBITS suits a pop-up that covers other windows only briefly.
    RegisterControlClass("ComboLBox", &Control::Proc<ListBox>, CS_DBLCLKS | CS_SAVEBITS, IDC_ARROW);
}

}  // namespace ui::controls
