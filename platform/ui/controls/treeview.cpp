// "SysTreeView32": items under items, each with text, images, state and data; children the
// parent supplies on demand (I_CHILDRENCALLBACK, TVN_GETDISPINFO); expansion and selection with
// their -ING and -ED notifications; drop highlight, state images and check boxes; hit tests,
// walks over the expanded rows, sorting, colours, keyboard and mouse. The window's vertical
// scroll bar shows the rows out of view.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/ui/controls/control.h"
#include "platform/ui/controls/scrollmodel.h"
#include "platform/ui/internal.h"

namespace ui::controls {
namespace {

// Holds a tree as nodes in a hash map, linked by numeric handles, and shows it as a flat list of
// the expanded rows. A change updates the links, marks the list stale through dirty_ and ends in
// Layout, which rebuilds it, clamps the first row, syncs the scroll bar and repaints. Mouse,
// keyboard and messages meet in Expand and Select, which ask the parent first and tell it
// afterwards. A notification can run parent code that deletes items or the whole window, which is
// why nodes are looked up again by handle and Dead() is asked after one.
constexpr int kDefaultIndent = 19;
constexpr int kButton = 9;
constexpr int kCheckBox = 13;
constexpr int kDragDistance = 4;
constexpr std::size_t kMaxItems = 10'000'000;

// Item handles are numbers unique in the process, so a stale or foreign handle finds nothing.
std::atomic<std::uintptr_t> gNextItem {1};

// A Node pointer survives insertions, because the map does not move its elements, but not the
// erasure of its item. Keep the ItemId across anything that may notify the parent, and call Find
// again afterwards.
class TreeView : public Control {
public:
    using Control::Control;

protected:
    using ItemId = std::uintptr_t;
    // Zero does double duty: as a parent it means the invisible root, and as a sibling, child or
    // caret link it means none. Real ids start at 1, so the two uses do not collide with an item.
    static constexpr ItemId kRoot = 0;
    static constexpr ItemId kBad = ~ItemId {0};

    // Siblings form a doubly linked list, with the parent holding both ends; first and last are
    // either both zero or both set. The depth is fixed at insertion, as no operation moves an item
    // to another parent.
    struct Node {
        std::string text;
        bool textCallback = false;
        int image = 0;
        int selectedImage = 0;
        int children = 0;  // as set by TVIF_CHILDREN (I_CHILDRENCALLBACK asks the parent)
        bool childrenSet = false;
        UINT state = 0;
        LPARAM param = 0;
        ItemId parent = kRoot;
        ItemId first = 0;
        ItemId last = 0;
        ItemId next = 0;
        ItemId prev = 0;
        int row = -1;  // in the expanded rows; only trusted when rows_ agrees
        int depth = 0;
    };

    static HTREEITEM Handle(ItemId id) { return id ? reinterpret_cast<HTREEITEM>(id) : nullptr; }
    // The root's id becomes a null handle, so asking for the parent of a top-level item yields
    // null and not a handle for the root.
    static LRESULT Result(ItemId id) { return reinterpret_cast<LRESULT>(Handle(id)); }
    Node* Find(ItemId id)
    {
        if (id == kRoot)
            return &root_;
        auto it = nodes_.find(id);
        return it == nodes_.end() ? nullptr : &it->second;
    }
    // An item of this tree (not the root); null for anything else.
    Node* Item(HTREEITEM h) { return (!h || h == TVI_ROOT) ? nullptr : Find(reinterpret_cast<ItemId>(h)); }
    // A parent argument: null and TVI_ROOT are the root; kBad when the handle is unknown.
    ItemId ParentArg(HTREEITEM h)
    {
        return (!h || h == TVI_ROOT) ? kRoot : (Item(h) ? reinterpret_cast<ItemId>(h) : kBad);
    }

    void Fill(TVITEM* item, ItemId id)
    {
        // Id 0 gives an empty record, as for the missing side of a selection change. An id that is
        // already erased keeps its handle but gets zero for state and data.
        Node* n = id ? Find(id) : nullptr;
        item->mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
        item->hItem = Handle(id);
        item->state = n ? n->state : 0;
        item->stateMask = 0xFFFF;
        item->lParam = n ? n->param : 0;
    }
    // Asks the parent for what `mask` names of item `id`.
    void DispInfo(ItemId id, NMTVDISPINFO* di, UINT mask)
    {
        Node* n = Find(id);
        di->item.mask = mask;
        di->item.hItem = Handle(id);
        di->item.state = n ? n->state : 0;
        di->item.lParam = n ? n->param : 0;
        // The node is read before the notification and not touched after it, since the parent may
        // delete the item while it answers. The callers take the answer from the record, not from
        // the node.
        Notify(TVN_GETDISPINFO, &di->hdr);
    }

    // --- the model -------------------------------------------------------------------------

    std::string TextOf(ItemId id)
    {
        Node* n = Find(id);
        if (!n)
            return {};
        if (!n->textCallback)
            return n->text;
        char buffer[1024] = {};
        NMTVDISPINFO di;
        di.item.pszText = buffer;
        di.item.cchTextMax = sizeof buffer;
        DispInfo(id, &di, TVIF_TEXT);
        // The parent may have replaced the pointer instead of filling the buffer. Null, or the
        // callback marker handed back, counts as empty text.
        if (!di.item.pszText || di.item.pszText == LPSTR_TEXTCALLBACK)
            return {};
        // The parent may point at text of its own; it is read up to the buffer's length.
        return std::string(di.item.pszText, strnlen(di.item.pszText, sizeof buffer - 1));
    }
    int ImageOf(ItemId id, bool selected)
    {
        Node* n = Find(id);
        if (!n)
            return 0;
        const int image = selected ? n->selectedImage : n->image;
        if (image != I_IMAGECALLBACK)
            return image;
        NMTVDISPINFO di;
        DispInfo(id, &di, selected ? TVIF_SELECTEDIMAGE : TVIF_IMAGE);
        return selected ? di.item.iSelectedImage : di.item.iImage;
    }
    bool HasChildren(ItemId id)
    {
        Node* n = Find(id);
        if (!n)
            return false;
        // Until the owner states a child count, the real links decide. A stated count wins over
        // them, so an item can show a button before its children have been inserted, and they can
        // be supplied when it expands.
        if (!n->childrenSet)
            return n->first != 0;
        if (n->children != I_CHILDRENCALLBACK)
            return n->children != 0;
        NMTVDISPINFO di;
        DispInfo(id, &di, TVIF_CHILDREN);
        return di.item.cChildren != 0;
    }

    void Link(ItemId id, ItemId parent, ItemId after)
    {
        Node* n = Find(id);
        Node* p = Find(parent);
        n->parent = parent;
        // Zero for the sibling means the front of the list. Both the parent and a nonzero sibling
        // must exist, and the sibling must belong to that parent; Insert checks this before it
        // gets here.
        if (after == 0) {
            n->next = p->first;
            n->prev = 0;
            if (p->first)
                Find(p->first)->prev = id;
            p->first = id;
            if (!p->last)
                p->last = id;
        } else {
            Node* a = Find(after);
            n->prev = after;
            n->next = a->next;
            if (a->next)
                Find(a->next)->prev = id;
            a->next = id;
            if (p->last == after)
                p->last = id;
        }
    }
    void Unlink(ItemId id)
    {
        Node* n = Find(id);
        Node* p = Find(n->parent);
        // A missing neighbour means that the item was at an end, so the parent's first or last
        // link takes its place. The parent link and the item's own children stay untouched.
        if (n->prev)
            Find(n->prev)->next = n->next;
        else
            p->first = n->next;
        if (n->next)
            Find(n->next)->prev = n->prev;
        else
            p->last = n->prev;
        n->next = n->prev = 0;
    }
    static std::u32string Key(const std::string& text) { return Fold(Decode(text)); }

    LRESULT Insert(const TVINSERTSTRUCT* in)
    {
        // The limit holds for the whole tree, and a refused insertion returns a null handle. The
        // arguments are checked before a node enters the map, so a refusal leaves the tree as it
        // was.
        if (!in || nodes_.size() >= kMaxItems)
            return 0;
        const ItemId parent = ParentArg(in->hParent);
        if (parent == kBad)
            return 0;
        const TVITEM& it = in->item;
        Node n;
        if (it.mask & TVIF_TEXT) {
            n.textCallback = it.pszText == LPSTR_TEXTCALLBACK;
            if (!n.textCallback && it.pszText)
                n.text = it.pszText;
        }
        if (it.mask & TVIF_IMAGE)
            n.image = it.iImage;
        if (it.mask & TVIF_SELECTEDIMAGE)
            n.selectedImage = it.iSelectedImage;
        if (it.mask & TVIF_CHILDREN) {
            n.childrenSet = true;
            n.children = it.cChildren;
        }
        if (it.mask & TVIF_PARAM)
            n.param = it.lParam;
        // Selection and drop highlight are not accepted from the caller here, because they must
        // agree with caret_ and drop_, which only selecting sets.
        if (it.mask & TVIF_STATE)
            n.state = it.state & it.stateMask & ~(TVIS_SELECTED | TVIS_DROPHILITED);
        // With check boxes an item without a state image starts as unchecked, image 1; one that
        // names its own image keeps it.
        if ((Style() & TVS_CHECKBOXES) && !(n.state & TVIS_STATEIMAGEMASK))
            n.state |= INDEXTOSTATEIMAGEMASK(1);
        n.depth = parent == kRoot ? 0 : Find(parent)->depth + 1;

        ItemId after = Find(parent)->last;
        const HTREEITEM where = in->hInsertAfter;
        if (where == TVI_FIRST) {
            after = 0;
        } else if (where == TVI_SORT) {
            // After the last sibling that does not sort after it; callback texts ask the parent.
            const std::u32string key = Key(n.text);
            after = 0;
            for (ItemId c = Find(parent)->first; c;) {
                if (Key(TextOf(c)) > key)
                    break;
                after = c;
                // TextOf may have asked the parent, whose handler can delete items, so the sibling
                // is looked up again before its next link is followed. If it is gone the walk has
                // lost its place and the insertion fails.
                Node* cn = Find(c);
                if (!cn || Dead())
                    return 0;
                c = cn->next;
            }
            // The same handlers may have removed the parent or the chosen sibling after it was
            // passed; Link would follow a null pointer for either.
            if (!Find(parent) || (after && !Find(after)))
                return 0;
        } else if (where && where != TVI_LAST) {
            // A sibling given by handle must sit under the same parent; otherwise the insertion is
            // refused rather than moved to the end.
            Node* a = Item(where);
            if (!a || a->parent != parent)
                return 0;
            after = reinterpret_cast<ItemId>(where);
        }
        const ItemId id = gNextItem.fetch_add(1);
        nodes_.emplace(id, std::move(n));
        Link(id, parent, after);
        Changed(parent);
        return Result(id);
    }

    // Removes `id` and everything under it, children first, each with TVN_DELETEITEM. The walk
    // keeps its own stack, so a deep tree does not run out of the thread's.
    void Remove(ItemId id)
    {
        std::vector<ItemId> stack {id};
        while (!stack.empty() && !Dead()) {
            // For A with children B and C the stack goes A, then A B; B is removed, then A C; C is
            // removed, then A itself. A node stays on the stack until it has no children left, and
            // one that a handler already deleted is just dropped.
            const ItemId top = stack.back();
            Node* n = Find(top);
            if (!n) {
                stack.pop_back();
                continue;
            }
            if (n->first) {
                stack.push_back(n->first);
                continue;
            }
            stack.pop_back();
            RemoveLeaf(top);
        }
    }
    void RemoveLeaf(ItemId id)
    {
        NMTREEVIEW nm;
        // The record is filled while the node still exists, and the notification goes out last,
        // when the links, caret and map no longer know the item. A handler that queries the tree
        // then meets a consistent one. The item must have no children, since theirs would be left
        // with a parent that is gone. Laying out the rows is left to the caller.
        Fill(&nm.itemOld, id);
        nm.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
        Unlink(id);
        if (caret_ == id)
            caret_ = 0;
        if (drop_ == id)
            drop_ = 0;
        if (pressed_ == id)
            pressed_ = 0;
        nodes_.erase(id);
        dirty_ = true;
        Notify(TVN_DELETEITEM, &nm.hdr);
    }

    LRESULT Delete(HTREEITEM h, bool destroying = false)
    {
        if (!h || h == TVI_ROOT) {
            const ItemId caret = caret_;
            // The first child is read afresh on each pass, since a TVN_DELETEITEM handler may
            // itself delete items.
            while (root_.first && !Dead())
                Remove(root_.first);
            // While the window is being destroyed each item still gets its TVN_DELETEITEM, but the
            // selection change and the layout are left out.
            if (Dead() || destroying)
                return TRUE;
            top_ = 0;
            if (caret)
                Notify(TVN_SELCHANGED, Selection(caret, 0, TVC_UNKNOWN));
            Layout();
            return TRUE;
        }
        Node* n = Item(h);
        if (!n)
            return FALSE;
        const ItemId id = reinterpret_cast<ItemId>(h);
        const ItemId parent = n->parent;
        // The caret moves to the next item, else the previous one, else the parent.
        ItemId replacement = 0;
        // Worked out before the removal, while the links still exist. With siblings A, B and C,
        // deleting B picks C, and deleting C picks A. An only child at the top level yields the
        // root's zero, meaning no replacement.
        if (caret_ && (caret_ == id || IsBelow(caret_, id)))
            replacement = n->next ? n->next : n->prev ? n->prev : parent;
        const ItemId oldCaret = caret_;
        Remove(id);
        if (Dead())
            return TRUE;
        Changed(parent);
        if (oldCaret && !caret_ && replacement && Find(replacement)) {
            // RemoveLeaf has already cleared caret_, so the old caret is passed along for the
            // notifications to name. The choice is forced because the parent cannot keep a caret
            // on an item that no longer exists.
            Select(replacement, TVC_UNKNOWN, true, oldCaret);
        } else if (oldCaret && !caret_) {
            Notify(TVN_SELCHANGED, Selection(oldCaret, 0, TVC_UNKNOWN));
        }
        return TRUE;
    }

    bool IsBelow(ItemId id, ItemId ancestor)
    {
        // Climbs the parent links, so the cost is the item's depth. An item is not below itself,
        // and an unknown id gives false.
        for (Node* n = Find(id); n && id != kRoot; id = n->parent, n = Find(id))
            if (n->parent == ancestor)
                return true;
        return false;
    }

    // --- rows --------------------------------------------------------------------------------

    // Children of `parent` came or went: the rows change only when they are on view.
    void Changed(ItemId parent)
    {
        Node* p = Find(parent);
        // Children under a collapsed or hidden parent have no rows, so filling such a branch costs
        // no rebuild. A parent that adds many children while answering TVN_ITEMEXPANDING gains by
        // this, as the expanded bit is set only afterwards.
        if (parent == kRoot || (p && RowOf(parent) >= 0 && (p->state & TVIS_EXPANDED))) {
            dirty_ = true;
            Layout();
        } else if (p && !p->childrenSet) {
            RedrawItem(parent);  // its button may come or go
        }
    }
    // The expanded items in display order.
    const std::vector<ItemId>& Rows()
    {
        if (!dirty_)
            return rows_;
        rows_.clear();
        std::vector<ItemId> stack;  // depth first without recursion, so deep trees are safe
        // Siblings are pushed last to first, so that the first is popped first. With A expanded
        // over A1 and A2, followed by B, the pops give A, A1, A2, B as rows 0 to 3. The returned
        // reference changes with the next rebuild, so callers that notify while using the rows
        // take a copy.
        for (ItemId c = root_.last; c; c = Find(c)->prev)
            stack.push_back(c);
        while (!stack.empty()) {
            const ItemId id = stack.back();
            stack.pop_back();
            Node* n = Find(id);
            n->row = static_cast<int>(rows_.size());
            rows_.push_back(id);
            if (n->state & TVIS_EXPANDED)
                for (ItemId c = n->last; c; c = Find(c)->prev)
                    stack.push_back(c);
        }
        dirty_ = false;
        return rows_;
    }
    int RowOf(ItemId id)
    {
        const auto& rows = Rows();
        Node* n = id == kRoot ? nullptr : Find(id);
        if (!n || n->row < 0 || n->row >= static_cast<int>(rows.size()))
            return -1;
        // Rebuilding does not reset the row of items that went out of view. An item that once had
        // row 5 and is now under a collapsed parent finds another id in rows_[5], or no such row,
        // and counts as hidden.
        return rows[static_cast<std::size_t>(n->row)] == id ? n->row : -1;
    }

    int Height()
    {
        // A height set by message wins; otherwise the measured one is cached in autoHeight_, which
        // must be zeroed whenever the font or an image list changes.
        if (itemHeight_ > 0)
            return itemHeight_;
        if (autoHeight_ > 0)
            return autoHeight_;
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectFont(dc);
        TEXTMETRIC tm;
        GetTextMetrics(dc, &tm);
        SelectObject(dc, old);
        DeleteDC(dc);
        int h = std::max(static_cast<int>(tm.tmHeight) + 3, 16);
        int cx = 0, cy = 0;
        if (images_ && ImageList_GetIconSize(images_, &cx, &cy))
            h = std::max(h, cy);
        if (states_ && ImageList_GetIconSize(states_, &cx, &cy))
            h = std::max(h, cy);
        // Rounds down to an even height unless the style allows odd ones: a 16 pixel font gives 16
        // + 3 = 19, then 18.
        if (!(Style() & TVS_NONEVENHEIGHT))
            h &= ~1;
        autoHeight_ = h;
        return h;
    }
    int PageRows()
    {
        const RECT c = Client();
        // Counts whole rows only: 100 pixels with rows of 18 give 5, though part of a sixth shows.
        // Painting and RedrawItem allow for that extra row themselves.
        return std::max(0, static_cast<int>(c.bottom) / std::max(1, Height()));
    }
    int Level(const Node& n) const
    {
        // Top-level items get a column of their own only when lines at the root are wanted and
        // there are lines or buttons to put in it. At level 0 no button is drawn or hit.
        return n.depth + ((Style() & TVS_LINESATROOT) && (Style() & (TVS_HASLINES | TVS_HASBUTTONS)) ? 1 : 0);
    }
    int ImageWidth() const
    {
        int cx = 0, cy = 0;
        return images_ && ImageList_GetIconSize(images_, &cx, &cy) ? cx + 3 : 0;
    }
    int StateWidth(const Node& n) const
    {
        // No state image means no space, so labels of siblings may start at different places. The
        // check box width with its gap, 13 + 3 = 16, applies only when no state image list gives a
        // size.
        if (!(n.state & TVIS_STATEIMAGEMASK))
            return 0;
        int cx = 0, cy = 0;
        if (states_ && ImageList_GetIconSize(states_, &cx, &cy))
            return cx;
        return (Style() & TVS_CHECKBOXES) ? kCheckBox + 3 : 0;
    }
    int LabelWidth(const std::string& text)
    {
        if (!measure_) {
            measure_ = CreateCompatibleDC(nullptr);
            measureFont_ = nullptr;
        }
        // The font is selected into the memory device context only when it changed, as this runs
        // for each painted row. WM_SETFONT clears measureReady_ so that a repeated handle value is
        // selected again.
        if (measureFont_ != Font() || !measureReady_) {
            SelectFont(measure_);
            measureFont_ = Font();
            measureReady_ = true;
        }
        SIZE s {0, 0};
        GetTextExtentPoint32(measure_, text.c_str(), static_cast<int>(text.size()), &s);
        // The 4 extra pixels are the 2 on each side that PaintRow leaves between the label's edge
        // and its text.
        return static_cast<int>(s.cx) + 4;
    }
    // Horizontal parts of an item's row: indent (with the button), state image, image, label.
    struct Parts {
        int indentEnd = 0, imageStart = 0, labelStart = 0, labelEnd = 0;
        std::string text;
    };
    Parts PartsOf(ItemId id)
    {
        Parts p;
        // The text comes first because fetching it may ask the parent, and only then is the node
        // looked up. At level 2 with an indent of 19, no state image, a 16 pixel icon and 40
        // pixels of text, the label runs from 38 + 19 = 57 to 57 + 44 = 101. Painting, hit tests
        // and item rectangles share these numbers, so they agree.
        p.text = TextOf(id);
        Node* n = Find(id);
        if (!n)
            return p;
        p.indentEnd = Level(*n) * indent_;
        p.imageStart = p.indentEnd + StateWidth(*n);
        p.labelStart = p.imageStart + ImageWidth();
        p.labelEnd = p.labelStart + LabelWidth(p.text);
        return p;
    }

    // The scroll bar and the first row after a change of rows or sizes.
    void Layout()
    {
        if (Dead() || deferLayout_)
            return;
        const int count = static_cast<int>(Rows().size());
        const int page = PageRows();
        // Rows may have gone since the last layout: with 30 rows and 10 to a page the first row is
        // at most 20, and with fewer rows than a page it is 0. The clamp must precede the scroll
        // bar update, which is given the result.
        top_ = std::clamp(top_, 0, std::max(0, count - page));
        if (!(Style() & TVS_NOSCROLL))
            bar_.Sync(Hwnd(), count, page, top_, false);
        Redraw();
    }
    void ScrollTo(int top)
    {
        const int count = static_cast<int>(Rows().size());
        top = std::clamp(top, 0, std::max(0, count - PageRows()));
        if (top == top_)
            return;
        top_ = top;
        Layout();
    }
    // Expands the ancestors of `id` and scrolls it into view; TRUE when nothing had to move.
    bool MakeVisible(ItemId id)
    {
        bool moved = false;
        std::vector<ItemId> chain;
        for (Node* n = Find(id); n && n->parent != kRoot; n = Find(n->parent))
            chain.push_back(n->parent);
        // One layout after all the expansions, not one each.
        deferLayout_ = true;
        // The chain was gathered from the item upwards, so it is walked backwards to expand the
        // outermost ancestor first. The ids are looked up again because each expansion may notify
        // the parent.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            Node* a = Find(*it);
            if (a && !(a->state & TVIS_EXPANDED)) {
                Expand(*it, TVE_EXPAND, false);
                moved = true;
                if (Dead())
                    return false;
            }
        }
        deferLayout_ = false;
        if (moved)
            Layout();
        // Still without a row when an ancestor refused to expand or the item was deleted
        // meanwhile; there is nothing to scroll to then.
        const int row = RowOf(id);
        if (row < 0)
            return false;
        const int page = std::max(1, PageRows());
        if (row < top_) {
            ScrollTo(row);
            moved = true;
        } else if (row >= top_ + page) {
            // Scrolls only as far as needed to make it the last whole row: row 25 with a page of
            // 10 gives 16 as the first row.
            ScrollTo(row - page + 1);
            moved = true;
        }
        return !moved;
    }

    // --- expansion and selection ----------------------------------------------------------

    // Input always notifies; a message notifies until the item has once been expanded
    // (TVE_COLLAPSERESET forgets that).
    bool Expand(ItemId id, UINT code, bool user)
    {
        Node* n = id == kRoot ? nullptr : Find(id);
        if (!n)
            return false;
        UINT action = code & TVE_ACTIONMASK;
        // Toggling is resolved to expand or collapse at the start, so the notifications carry the
        // action that takes place and not the toggle code.
        if (action == TVE_TOGGLE)
            action = (n->state & TVIS_EXPANDED) ? TVE_COLLAPSE : TVE_EXPAND;
        const bool expanded = n->state & TVIS_EXPANDED;
        if (action == TVE_EXPAND) {
            if (expanded)
                return true;
            if (!HasChildren(id))
                return false;
        } else if (action == TVE_COLLAPSE) {
            if (!expanded && !(code & TVE_COLLAPSERESET))
                return false;
        } else {
            return false;
        }
        // HasChildren may have asked the parent, so the earlier node pointer can no longer be
        // relied on.
        if (!(n = Find(id)))
            return false;
        const bool notify = user || !(n->state & TVIS_EXPANDEDONCE);
        if (notify) {
            NMTREEVIEW nm;
            nm.action = action;
            Fill(&nm.itemNew, id);
            // A nonzero answer refuses the change. This is also where a parent can insert the
            // children of an item that only claimed to have some.
            if (Notify(TVN_ITEMEXPANDING, &nm.hdr) || Dead() || !Find(id))
                return false;
            n = Find(id);
        }
        if (action == TVE_EXPAND) {
            n->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
        } else {
            n->state &= ~TVIS_EXPANDED;
            if (code & TVE_COLLAPSERESET) {
                n->state &= ~TVIS_EXPANDEDONCE;
                // The item is looked up again on every pass, since each removal notifies the
                // parent, whose handler may delete the item itself.
                for (Node* p = Find(id); p && p->first && !Dead(); p = Find(id))
                    Remove(p->first);
                if (Dead() || !Find(id))
                    return true;
            }
            // The caret does not stay hidden under a collapsed item.
            if (caret_ && IsBelow(caret_, id))
                Select(id, TVC_UNKNOWN, true);
            if (drop_ && IsBelow(drop_, id))
                drop_ = 0;
            if (Dead() || !Find(id))
                return true;
        }
        // The state is already changed and the rows are laid out before TVN_ITEMEXPANDED, so a
        // handler that asks for rectangles or visible items gets the new arrangement.
        dirty_ = true;
        Layout();
        if (notify) {
            NMTREEVIEW nm;
            nm.action = action;
            Fill(&nm.itemNew, id);
            Notify(TVN_ITEMEXPANDED, &nm.hdr);
        }
        return true;
    }

    NMHDR* Selection(ItemId old, ItemId next, UINT cause)
    {
        // The record is a member because the returned header pointer must outlive this call. The
        // next call overwrites it, so it is filled again for each notification and not reused
        // between the -ING and the -ED one.
        selection_ = NMTREEVIEW();
        selection_.action = cause;
        Fill(&selection_.itemOld, old);
        Fill(&selection_.itemNew, next);
        return &selection_.hdr;
    }
    // Moves the caret; TVN_SELCHANGING may refuse unless `forced` (the old caret is going).
    bool Select(ItemId id, UINT cause, bool forced = false, ItemId gone = 0)
    {
        if (id && !Find(id))
            return false;
        // Selecting the caret again sends no notification and only brings the item into view. Id 0
        // is a valid request and clears the selection.
        if (id == caret_) {
            if (id)
                MakeVisible(id);
            return true;
        }
        // After a deletion caret_ is already 0, so the notifications take the old item from
        // `gone`.
        const ItemId old = gone ? gone : caret_;
        const LRESULT refused = Notify(TVN_SELCHANGING, Selection(old, id, cause));
        if (Dead() || (refused && !forced) || (id && !Find(id)))
            return false;
        if (Node* o = caret_ ? Find(caret_) : nullptr)
            o->state &= ~TVIS_SELECTED;
        // caret_ and the TVIS_SELECTED bit change together, before anything else may notify. A
        // nested call from a handler then sees the new caret.
        caret_ = id;
        if (Node* n = id ? Find(id) : nullptr) {
            n->state |= TVIS_SELECTED;
            // Only a choice by mouse or keyboard expands the item; selection by message or after a
            // deletion passes TVC_UNKNOWN and leaves it as it is.
            if ((Style() & TVS_SINGLEEXPAND) && cause != TVC_UNKNOWN)
                Expand(id, TVE_EXPAND, true);
            if (Dead())
                return false;
            MakeVisible(id);
            if (Dead())
                return false;
        }
        Redraw();
        Notify(TVN_SELCHANGED, Selection(old, id, cause));
        return true;
    }

    // --- messages ----------------------------------------------------------------------------

    LRESULT GetItem(TVITEM* item)
    {
        if (!item || !Item(item->hItem))
            return FALSE;
        const ItemId id = reinterpret_cast<ItemId>(item->hItem);
        if (item->mask & TVIF_TEXT) {
            if (!item->pszText || item->cchTextMax <= 0)
                return FALSE;
            CopyOut(TextOf(id), item->pszText, static_cast<std::size_t>(item->cchTextMax));
        }
        // Looked up after the text was fetched, since a text callback may have deleted the item.
        Node* n = Find(id);
        if (!n)
            return FALSE;
        if (item->mask & TVIF_IMAGE)
            item->iImage = n->image;
        if (item->mask & TVIF_SELECTEDIMAGE)
            item->iSelectedImage = n->selectedImage;
        if (item->mask & TVIF_CHILDREN)
            item->cChildren = n->childrenSet ? n->children : (n->first ? 1 : 0);
        if (item->mask & TVIF_PARAM)
            item->lParam = n->param;
        if (item->mask & TVIF_STATE)
            item->state = n->state;
        return TRUE;
    }
    LRESULT SetItem(const TVITEM* item)
    {
        Node* n = item ? Item(item->hItem) : nullptr;
        if (!n)
            return FALSE;
        const ItemId id = reinterpret_cast<ItemId>(item->hItem);
        bool rows = false;
        if (item->mask & TVIF_TEXT) {
            n->textCallback = item->pszText == LPSTR_TEXTCALLBACK;
            n->text = (!n->textCallback && item->pszText) ? item->pszText : "";
        }
        if (item->mask & TVIF_IMAGE)
            n->image = item->iImage;
        if (item->mask & TVIF_SELECTEDIMAGE)
            n->selectedImage = item->iSelectedImage;
        if (item->mask & TVIF_CHILDREN) {
            n->childrenSet = true;
            n->children = item->cChildren;
        }
        if (item->mask & TVIF_PARAM)
            n->param = item->lParam;
        if (item->mask & TVIF_STATE) {
            // Only bits named in stateMask change: state 0x60 with mask 0x20 and a new value of 0
            // becomes 0x40. The comparison with the old state has to come before the assignment,
            // and a flipped expanded bit alone calls for new rows.
            const UINT next = (n->state & ~item->stateMask) | (item->state & item->stateMask);
            rows = (next ^ n->state) & TVIS_EXPANDED;
            n->state = next;
        }
        if (rows) {
            dirty_ = true;
            Layout();
        } else {
            RedrawItem(id);
        }
        return TRUE;
    }
    void RedrawItem(ItemId id)
    {
        const int row = RowOf(id);
        // A hidden item has row -1, which is always below top_, so it falls out here too. The far
        // limit includes the partly visible row at the bottom.
        if (row < top_ || row > top_ + PageRows())
            return;
        RECT r = Client();
        r.top = (row - top_) * Height();
        r.bottom = r.top + Height();
        InvalidateRect(Hwnd(), &r, TRUE);
    }

    LRESULT NextItem(UINT code, HTREEITEM h)
    {
        Node* n = Item(h);
        const ItemId id = n ? reinterpret_cast<ItemId>(h) : 0;
        const auto& rows = Rows();
        const int count = static_cast<int>(rows.size());
        // An unknown or null handle leaves n null, and relations to an item then answer null. The
        // requests for the root, caret, drop target and first or last row do not depend on the
        // handle.
        switch (code) {
        case TVGN_ROOT:
            return Result(root_.first);
        case TVGN_CARET:
            return Result(caret_);
        case TVGN_DROPHILITE:
            return Result(drop_);
        case TVGN_FIRSTVISIBLE:
            return top_ < count ? Result(rows[static_cast<std::size_t>(top_)]) : 0;
        case TVGN_LASTVISIBLE:
            // This is the last expanded row of the whole tree, not the last one inside the window.
            return count ? Result(rows.back()) : 0;
        case TVGN_CHILD:
            if (!h || h == TVI_ROOT)
                return Result(root_.first);
            return n ? Result(n->first) : 0;
        case TVGN_NEXT:
            return n ? Result(n->next) : 0;
        case TVGN_PREVIOUS:
            return n ? Result(n->prev) : 0;
        case TVGN_PARENT:
            return n ? Result(n->parent) : 0;
        case TVGN_NEXTVISIBLE: {
            const int row = n ? RowOf(id) : -1;
            return row >= 0 && row + 1 < count ? Result(rows[static_cast<std::size_t>(row) + 1]) : 0;
        }
        case TVGN_PREVIOUSVISIBLE: {
            const int row = n ? RowOf(id) : -1;
            return row > 0 ? Result(rows[static_cast<std::size_t>(row) - 1]) : 0;
        }
        default:
            return 0;
        }
    }

    // The item handle comes in the rectangle's first bytes, as the message defines.
    LRESULT ItemRect(BOOL textOnly, RECT* r)
    {
        if (!r)
            return FALSE;
        HTREEITEM h = nullptr;
        std::memcpy(&h, static_cast<const void*>(r), sizeof h);
        const ItemId id = reinterpret_cast<ItemId>(h);
        const int row = Item(h) ? RowOf(id) : -1;
        if (row < 0)
            return FALSE;
        const RECT c = Client();
        // Rows scrolled out of view still get a rectangle: row 3 with first row 5 and a height of
        // 18 has its top at -36. Only items under a collapsed ancestor fail.
        r->top = (row - top_) * Height();
        r->bottom = r->top + Height();
        if (textOnly) {
            const Parts p = PartsOf(id);
            r->left = p.labelStart;
            r->right = p.labelEnd;
        } else {
            r->left = 0;
            r->right = c.right;
        }
        return TRUE;
    }

    ItemId HitTest(POINT pt, UINT* flags)
    {
        const RECT c = Client();
        UINT f = 0;
        if (pt.x < 0)
            f |= TVHT_TOLEFT;
        else if (pt.x >= c.right)
            f |= TVHT_TORIGHT;
        if (pt.y < 0)
            f |= TVHT_ABOVE;
        else if (pt.y >= c.bottom)
            f |= TVHT_BELOW;
        ItemId id = 0;
        if (!f) {
            // With first row 5 and a height of 18, a point at y 40 falls on row 5 + 2 = 7. Points
            // outside the client area never get here and carry only the direction flags, which may
            // combine.
            const int row = top_ + pt.y / std::max(1, Height());
            const auto& rows = Rows();
            if (row >= static_cast<int>(rows.size())) {
                f = TVHT_NOWHERE;
            } else {
                // The id is copied out before PartsOf, which may call the parent and so cause the
                // rows to be rebuilt under the reference.
                id = rows[static_cast<std::size_t>(row)];
                const Parts p = PartsOf(id);
                Node* n = Find(id);
                // The button takes the last indent column before the item, at its full width and
                // not just the drawn box. HasChildren stands last in the condition because it may
                // have to ask the parent.
                const bool button = n && (Style() & TVS_HASBUTTONS) && Level(*n) > 0 && pt.x >= p.indentEnd - indent_
                    && pt.x < p.indentEnd && HasChildren(id);
                if (pt.x < p.indentEnd)
                    f = button ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
                else if (pt.x < p.imageStart)
                    f = TVHT_ONITEMSTATEICON;
                else if (pt.x < p.labelStart)
                    f = TVHT_ONITEMICON;
                else if (pt.x < p.labelEnd)
                    f = TVHT_ONITEMLABEL;
                else
                    f = TVHT_ONITEMRIGHT;
            }
        }
        if (flags)
            *flags = f;
        return id;
    }

    // Check boxes: state image 1 unchecked, 2 checked.
    bool ToggleCheck(ItemId id)
    {
        Node* n = Find(id);
        if (!n || id == kRoot || !(Style() & TVS_CHECKBOXES))
            return false;
        // The state image index sits in bits 12 to 15. Checked becomes unchecked, and every other
        // image, including none, becomes checked.
        const UINT image = (n->state & TVIS_STATEIMAGEMASK) >> 12;
        n->state = (n->state & ~TVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(image == 2 ? 1 : 2);
        RedrawItem(id);
        return true;
    }

    // Orders the children of `parent` by text without regard to case, or by `compare` on
    // their item data; equal items keep their order.
    void Sort(ItemId parent, bool recurse, PFNTVCOMPARE compare, LPARAM data)
    {
        std::vector<ItemId> kids;
        for (ItemId c = Find(parent)->first; c; c = Find(c)->next)
            kids.push_back(c);
        if (compare) {
            // The item data is collected before sorting, so the comparison works on copies and
            // needs no node, even if the owner's function deletes one.
            std::vector<std::pair<LPARAM, ItemId>> keyed;
            keyed.reserve(kids.size());
            for (ItemId c : kids)
                keyed.emplace_back(Find(c)->param, c);
            std::stable_sort(keyed.begin(), keyed.end(),
                [&](const auto& a, const auto& b) { return compare(a.first, b.first, data) < 0; });
            for (std::size_t i = 0; i < kids.size(); ++i)
                kids[i] = keyed[i].second;
        } else {
            std::vector<std::pair<std::u32string, ItemId>> keyed;
            keyed.reserve(kids.size());
            // Each text is fetched and folded once here and not inside the comparison, which would
            // ask the parent many times over for callback texts and might get differing answers
            // during the sort.
            for (ItemId c : kids)
                keyed.emplace_back(Key(TextOf(c)), c);
            std::stable_sort(
                keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (std::size_t i = 0; i < kids.size(); ++i)
                kids[i] = keyed[i].second;
        }
        // A callback may have deleted items: keep those still there.
        Node* p = Find(parent);
        if (!p || Dead())
            return;
        kids.erase(
            std::remove_if(kids.begin(), kids.end(), [&](ItemId c) { return !Find(c) || Find(c)->parent != parent; }),
            kids.end());
        // The sibling chain is rebuilt from nothing in the new order; every remaining item gets
        // both links, and the parent gets both ends. The rows are only marked stale, and the
        // message handler lays out once after the whole recursion.
        p->first = p->last = 0;
        ItemId prev = 0;
        for (ItemId c : kids) {
            Node* n = Find(c);
            n->prev = prev;
            n->next = 0;
            if (prev)
                Find(prev)->next = c;
            else
                p->first = c;
            prev = c;
        }
        p->last = prev;
        dirty_ = true;
        if (recurse)
            for (ItemId c : kids)
                if (Find(c) && !Dead())
                    Sort(c, true, compare, data);
    }

    // --- painting ----------------------------------------------------------------------------

    COLORREF Back() const
    {
        if (!IsWindowEnabled(Hwnd()))
            return GetSysColor(COLOR_BTNFACE);
        // CLR_NONE stands for no colour of the owner's. A disabled window ignores the owner's
        // colour in either case.
        return bk_ != CLR_NONE ? bk_ : GetSysColor(COLOR_WINDOW);
    }
    COLORREF Fore() const
    {
        if (!IsWindowEnabled(Hwnd()))
            return GetSysColor(COLOR_GRAYTEXT);
        return text_ != CLR_NONE ? text_ : GetSysColor(COLOR_WINDOWTEXT);
    }
    static void Dotted(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour)
    {
        if (x0 == x1) {
            // Dots go where x + y is even, so pieces drawn row by row join without a break. At x
            // 10 a line from y 5 starts at 6. The end is exclusive.
            for (int y = y0 + ((y0 ^ x0) & 1); y < y1; y += 2)
                SetPixel(dc, x0, y, colour);
        } else {
            for (int x = x0 + ((x0 ^ y0) & 1); x < x1; x += 2)
                SetPixel(dc, x, y0, colour);
        }
    }
    void PaintRow(HDC dc, ItemId id, int y, bool focused)
    {
        const Parts p = PartsOf(id);
        Node* n = Find(id);
        if (!n)
            return;
        const RECT c = Client();
        const int h = Height();
        const int mid = y + h / 2;
        const int level = Level(*n);
        const int x0 = 0;  // rows start at the left edge: there is no horizontal scrolling
        if ((Style() & TVS_HASLINES) && level > 0) {
            // To the item, from the previous sibling or parent down to the next sibling, and
            // the lines of the ancestors that have siblings below.
            const COLORREF lines = line_ != CLR_DEFAULT ? line_ : GetSysColor(COLOR_GRAYTEXT);
            // The line runs through the middle of the item's last indent column: with an indent
            // end of 38 and an indent of 19 it is at 38 - 9 = 29. The button below is centred on
            // the same pixel and is painted over the line.
            const int x = x0 + p.indentEnd - indent_ / 2;
            Dotted(dc, x, mid, x0 + p.indentEnd, mid, lines);
            const bool above = n->prev || n->parent != kRoot;
            Dotted(dc, x, above ? y : mid, x, n->next ? y + h : mid + 1, lines);
            // Goes one column left for each ancestor. Only ancestors with a later sibling need a
            // line through this row, because their own branch continues below it.
            int ax = x - indent_;
            for (ItemId a = n->parent; a != kRoot && ax >= 0; a = Find(a)->parent, ax -= indent_)
                if (Find(a)->next)
                    Dotted(dc, ax, y, ax, y + h, lines);
        }
        // HasChildren may notify, so the node is fetched again before its state decides between
        // plus and minus.
        if ((Style() & TVS_HASBUTTONS) && level > 0 && HasChildren(id) && (n = Find(id))) {
            const int x = x0 + p.indentEnd - indent_ / 2 - kButton / 2;
            const RECT box {x, mid - kButton / 2, x + kButton, mid - kButton / 2 + kButton};
            FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
            FrameRect(dc, &box, GetSysColorBrush(COLOR_BTNSHADOW));
            const RECT minus {x + 2, mid, x + kButton - 2, mid + 1};
            FillRect(dc, &minus, GetSysColorBrush(COLOR_WINDOWTEXT));
            if (!(n->state & TVIS_EXPANDED)) {
                const RECT plus {x + kButton / 2, box.top + 2, x + kButton / 2 + 1, box.bottom - 2};
                FillRect(dc, &plus, GetSysColorBrush(COLOR_WINDOWTEXT));
            }
        }
        if (!(n = Find(id)))
            return;
        const int stateImage = static_cast<int>((n->state & TVIS_STATEIMAGEMASK) >> 12);
        int cx = 0, cy = 0;
        if (stateImage && states_ && ImageList_GetIconSize(states_, &cx, &cy)) {
            ImageList_Draw(states_, stateImage, dc, x0 + p.indentEnd, y + (h - cy) / 2, ILD_NORMAL);
        } else if (stateImage && (Style() & TVS_CHECKBOXES)) {
            const RECT box {x0 + p.indentEnd + 1, mid - kCheckBox / 2, x0 + p.indentEnd + 1 + kCheckBox,
                mid - kCheckBox / 2 + kCheckBox};
            FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
            FrameRect(dc, &box, GetSysColorBrush(COLOR_WINDOWTEXT));
            if (stateImage == 2) {
                const RECT tick {box.left + 3, box.top + 3, box.right - 3, box.bottom - 3};
                FillRect(dc, &tick, GetSysColorBrush(COLOR_WINDOWTEXT));
            }
        }
        if (images_ && ImageList_GetIconSize(images_, &cx, &cy)) {
            // The image may come from a callback, so n is not used after this point; the rest
            // works from the id and the parts measured at the start.
            const int image = ImageOf(id, id == caret_);
            ImageList_Draw(images_, image, dc, x0 + p.imageStart, y + (h - cy) / 2, ILD_NORMAL);
        }
        // The drop target takes the highlight from the caret while there is one.
        const bool lit = drop_ ? id == drop_ : id == caret_ && (focused || (Style() & TVS_SHOWSELALWAYS));
        RECT label {x0 + p.labelStart, y, x0 + p.labelEnd, y + h};
        if (Style() & TVS_FULLROWSELECT)
            label = RECT {0, y, c.right, y + h};
        if (lit && IsWindowEnabled(Hwnd())) {
            const bool strong = focused || drop_ == id;
            FillRect(dc, &label, GetSysColorBrush(strong ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
            SetTextColor(dc, GetSysColor(strong ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        } else {
            SetTextColor(dc, Fore());
        }
        SetBkMode(dc, TRANSPARENT);
        RECT textRect {x0 + p.labelStart + 2, y, x0 + p.labelEnd - 2, y + h};
        DrawText(dc, p.text.c_str(), static_cast<int>(p.text.size()), &textRect,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        if (id == caret_ && focused && !drop_)
            DrawFocusRect(dc, &label);
    }
    void Paint(HDC dc) override
    {
        const RECT c = Client();
        HBRUSH back = CreateSolidBrush(Back());
        FillRect(dc, &c, back);
        DeleteObject(back);
        HGDIOBJ oldFont = SelectFont(dc);
        const std::vector<ItemId> rows = Rows();  // a callback may change the tree while painting
        const bool focused = GetFocus() == Hwnd();
        // One more than a page, for the row cut off by the bottom edge. The copied rows may name
        // items deleted by a callback, which the loop skips.
        const int last = std::min(static_cast<int>(rows.size()), top_ + PageRows() + 1);
        for (int row = top_; row < last && !Dead(); ++row)
            if (Find(rows[static_cast<std::size_t>(row)]))
                PaintRow(dc, rows[static_cast<std::size_t>(row)], (row - top_) * Height(), focused);
        SelectObject(dc, oldFont);
    }

    // --- input -------------------------------------------------------------------------------

    void KeyDown(UINT vk)
    {
        NMTVKEYDOWN kd;
        kd.wVKey = static_cast<WORD>(vk);
        Notify(TVN_KEYDOWN, &kd.hdr);
        // The notification comes before the key acts, so its handler may already have changed the
        // tree; the rows and the caret are read only after it.
        if (Dead() || Rows().empty())
            return;
        const std::vector<ItemId> rows = Rows();
        const int count = static_cast<int>(rows.size());
        // Without a caret the row is -1: down then goes to -1 + 1 = 0, and up asks for row 0
        // outright. The lambda clamps, so paging past either end stops at the first or last row.
        const int row = caret_ ? RowOf(caret_) : -1;
        auto at = [&](int r) { return rows[static_cast<std::size_t>(std::clamp(r, 0, count - 1))]; };
        // One row less than a page, so that a row of the old view stays in sight.
        const int page = std::max(1, PageRows() - 1);
        Node* n = caret_ ? Find(caret_) : nullptr;
        switch (vk) {
        case VK_UP:
            Select(at(row < 0 ? 0 : row - 1), TVC_BYKEYBOARD);
            break;
        case VK_DOWN:
            Select(at(row + 1), TVC_BYKEYBOARD);
            break;
        case VK_HOME:
            Select(at(0), TVC_BYKEYBOARD);
            break;
        case VK_END:
            Select(at(count - 1), TVC_BYKEYBOARD);
            break;
        case VK_PRIOR:
            Select(at(std::max(0, row) - page), TVC_BYKEYBOARD);
            break;
        case VK_NEXT:
            Select(at(std::max(0, row) + page), TVC_BYKEYBOARD);
            break;
        case VK_LEFT:
            // Left first collapses an expanded item and only then climbs to its parent; right
            // mirrors this by expanding first and then entering the first child.
            if (n && (n->state & TVIS_EXPANDED))
                Expand(caret_, TVE_COLLAPSE, true);
            else if (n && n->parent != kRoot)
                Select(n->parent, TVC_BYKEYBOARD);
            break;
        case VK_RIGHT:
            if (n && !(n->state & TVIS_EXPANDED))
                Expand(caret_, TVE_EXPAND, true);
            else if (n && n->first)
                Select(n->first, TVC_BYKEYBOARD);
            break;
        case VK_ADD:
            if (n)
                Expand(caret_, TVE_EXPAND, true);
            break;
        case VK_SUBTRACT:
            if (n)
                Expand(caret_, TVE_COLLAPSE, true);
            break;
        case VK_MULTIPLY:
            if (n)
                ExpandAll(caret_);
            break;
        case VK_SPACE:
            if (n)
                ToggleCheck(caret_);
            break;
        default:
            break;
        }
    }
    // The item and everything under it, each expansion notified as input.
    void ExpandAll(ItemId id)
    {
        std::vector<ItemId> stack {id};
        while (!stack.empty() && !Dead()) {
            const ItemId c = stack.back();
            stack.pop_back();
            if (!Find(c))
                continue;
            Expand(c, TVE_EXPAND, true);
            // The children are read after the expansion, since the parent may insert them while it
            // is notified. Those already there are visited even if the expansion was refused.
            for (ItemId k = Find(c) ? Find(c)->first : 0; k && !Dead(); k = Find(k) ? Find(k)->next : 0)
                stack.push_back(k);
        }
    }

    void ButtonDown(POINT pt, bool doubleClick)
    {
        // Taking the focus sends messages that can run parent code, so the window is checked
        // before the hit test.
        if (GetFocus() != Hwnd())
            SetFocus(Hwnd());
        if (Dead())
            return;
        UINT flags = 0;
        const ItemId id = HitTest(pt, &flags);
        if (!id)
            return;
        // A press on the button only expands or collapses; it neither selects the item nor starts
        // a possible drag.
        if (flags & TVHT_ONITEMBUTTON) {
            Expand(id, TVE_TOGGLE, true);
            return;
        }
        const bool row = (Style() & TVS_FULLROWSELECT) && (flags & (TVHT_ONITEMINDENT | TVHT_ONITEMRIGHT));
        if (!(flags & TVHT_ONITEM) && !row)
            return;
        // A toggled check box ends the press here, without moving the caret. Without the check box
        // style the state image acts like the rest of the item.
        if ((flags & TVHT_ONITEMSTATEICON) && ToggleCheck(id))
            return;
        // Remembered before selecting, because Select may notify; RemoveLeaf clears pressed_ if
        // the item is deleted meanwhile.
        pressed_ = id;
        pressAt_ = pt;
        SetCapture(Hwnd());
        Select(id, TVC_BYMOUSE);
        if (Dead())
            return;
        NMHDR hdr;
        Notify(doubleClick ? NM_DBLCLK : NM_CLICK, &hdr);
        if (doubleClick && !Dead() && Find(id))
            Expand(id, TVE_TOGGLE, true);
    }
    void MouseMove(POINT pt)
    {
        if (!pressed_ || GetCapture() != Hwnd() || (Style() & TVS_DISABLEDRAGDROP))
            return;
        // Four pixels either way still count as a click; the fifth starts the drag.
        if (std::abs(pt.x - pressAt_.x) <= kDragDistance && std::abs(pt.y - pressAt_.y) <= kDragDistance)
            return;
        const ItemId id = pressed_;
        // Cleared before the notification, so one press gives at most one TVN_BEGINDRAG. Capture
        // is released first as well, which leaves the parent free to take it for the drag.
        pressed_ = 0;
        ReleaseCapture();
        if (!Find(id))
            return;
        NMTREEVIEW nm;
        Fill(&nm.itemNew, id);
        nm.ptDrag = pressAt_;
        Notify(TVN_BEGINDRAG, &nm.hdr);
    }

    void VScroll(UINT code)
    {
        const int top = RowBar::Target(Hwnd(), code, static_cast<int>(Rows().size()), PageRows(), top_);
        // A negative target means that the code asks for no move.
        if (top >= 0)
            ScrollTo(top);
    }

    LRESULT Colour(COLORREF* slot, LPARAM lParam)
    {
        const COLORREF old = *slot;
        *slot = static_cast<COLORREF>(lParam);
        Redraw();
        // The cast through signed LONG turns an unset CLR_NONE into -1, the value the Windows API
        // documents for the background and text colours. Setting -1 likewise returns to the system
        // colour.
        return static_cast<LRESULT>(static_cast<LONG>(old));
    }

    LRESULT SelectItem(WPARAM code, HTREEITEM h)
    {
        Node* n = Item(h);
        const ItemId id = n ? reinterpret_cast<ItemId>(h) : 0;
        // An unknown handle is refused, while null goes on and clears the caret or the drop
        // highlight.
        if (h && !n)
            return FALSE;
        switch (code & 0xFF) {
        case TVGN_CARET:
            return Select(id, TVC_UNKNOWN);
        case TVGN_DROPHILITE:
            if (Node* o = drop_ ? Find(drop_) : nullptr)
                o->state &= ~TVIS_DROPHILITED;
            drop_ = id;
            if (n)
                n->state |= TVIS_DROPHILITED;
            Redraw();
            return TRUE;
        case TVGN_FIRSTVISIBLE: {
            if (!id)
                return FALSE;
            MakeVisible(id);
            // Expanding the ancestors may have notified the parent, so the row is asked for
            // afterwards. Near the end of the list ScrollTo clamps, and the item then stands below
            // the first row.
            const int row = Dead() ? -1 : RowOf(id);
            if (row < 0)
                return FALSE;
            ScrollTo(row);
            return TRUE;
        }
        default:
            return FALSE;
        }
    }

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        case WM_CREATE:
            Layout();
            return 0;
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SIZE:
            Layout();
            return 0;
        case WM_SETFONT:
            // The base class goes first so that Font() gives the new font when Layout measures the
            // height again.
            Control::Handle(msg, wParam, lParam);
            autoHeight_ = 0;
            measureReady_ = false;
            Layout();
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: {
            if (caret_)
                RedrawItem(caret_);
            NMHDR hdr;
            Notify(msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS, &hdr);
            return 0;
        }
        case WM_KEYDOWN:
            KeyDown(static_cast<UINT>(wParam));
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            ButtonDown(POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, msg == WM_LBUTTONDBLCLK);
            return 0;
        case WM_MOUSEMOVE:
            MouseMove(POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_LBUTTONUP:
            pressed_ = 0;
            if (GetCapture() == Hwnd())
                ReleaseCapture();
            return 0;
        case WM_RBUTTONDOWN: {
            NMHDR hdr;
            Notify(NM_RCLICK, &hdr);
            return 0;
        }
        case WM_MOUSEWHEEL: {
            // Small turns add up until they reach a whole notch: three of 40 make 120 and scroll 3
            // rows. The remainder keeps its sign, so -150 scrolls 3 rows down and leaves -30.
            wheel_ += GET_WHEEL_DELTA_WPARAM(wParam);
            const int lines = wheel_ / WHEEL_DELTA * 3;
            wheel_ %= WHEEL_DELTA;
            if (lines)
                ScrollTo(top_ - lines);
            return 0;
        }
        case WM_VSCROLL:
            VScroll(LOWORD(wParam));
            return 0;
        case TVM_INSERTITEMA:
        case TVM_INSERTITEMW:
            return Insert(reinterpret_cast<const TVINSERTSTRUCT*>(lParam));
        case TVM_DELETEITEM:
            return Delete(reinterpret_cast<HTREEITEM>(lParam));
        case TVM_EXPAND: {
            HTREEITEM h = reinterpret_cast<HTREEITEM>(lParam);
            return Item(h) ? Expand(reinterpret_cast<ItemId>(h), static_cast<UINT>(wParam), false) : FALSE;
        }
        case TVM_GETITEMRECT:
            return ItemRect(static_cast<BOOL>(wParam), reinterpret_cast<RECT*>(lParam));
        case TVM_GETCOUNT:
            return static_cast<LRESULT>(nodes_.size());
        case TVM_GETINDENT:
            return indent_;
        case TVM_SETINDENT:
            // The least indent is 9 + 2 = 11, which leaves room for the button inside one column.
            indent_ = std::clamp(static_cast<int>(wParam), kButton + 2, 1000);
            Layout();
            return 0;
        case TVM_GETIMAGELIST:
            return reinterpret_cast<LRESULT>(wParam == TVSIL_NORMAL ? images_
                    : wParam == TVSIL_STATE                         ? states_
                                                                    : nullptr);
        case TVM_SETIMAGELIST: {
            HIMAGELIST* slot = wParam == TVSIL_NORMAL ? &images_ : wParam == TVSIL_STATE ? &states_ : nullptr;
            if (!slot)
                return 0;
            HIMAGELIST old = *slot;
            *slot = reinterpret_cast<HIMAGELIST>(lParam);
            // Icons can raise the row height, so it is measured again. The tree never destroys an
            // image list; the previous one goes back to the caller.
            autoHeight_ = 0;
            Layout();
            return reinterpret_cast<LRESULT>(old);
        }
        case TVM_GETNEXTITEM:
            return NextItem(static_cast<UINT>(wParam), reinterpret_cast<HTREEITEM>(lParam));
        case TVM_SELECTITEM:
            return SelectItem(wParam, reinterpret_cast<HTREEITEM>(lParam));
        case TVM_GETITEMA:
        case TVM_GETITEMW:
            return GetItem(reinterpret_cast<TVITEM*>(lParam));
        case TVM_SETITEMA:
        case TVM_SETITEMW:
            return SetItem(reinterpret_cast<const TVITEM*>(lParam));
        case TVM_GETVISIBLECOUNT:
            return PageRows();
        case TVM_HITTEST: {
            auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
            if (!info)
                return 0;
            info->hItem = Handle(HitTest(info->pt, &info->flags));
            return reinterpret_cast<LRESULT>(info->hItem);
        }
        case TVM_SORTCHILDREN:
        case TVM_SORTCHILDRENCB: {
            const auto* sort = msg == TVM_SORTCHILDRENCB ? reinterpret_cast<const TVSORTCB*>(lParam) : nullptr;
            if (msg == TVM_SORTCHILDRENCB && (!sort || !sort->lpfnCompare))
                return FALSE;
            const ItemId parent = ParentArg(sort ? sort->hParent : reinterpret_cast<HTREEITEM>(lParam));
            if (parent == kBad)
                return FALSE;
            Sort(parent, wParam != 0, sort ? sort->lpfnCompare : nullptr, sort ? sort->lParam : 0);
            Layout();
            return TRUE;
        }
        case TVM_ENSUREVISIBLE: {
            HTREEITEM h = reinterpret_cast<HTREEITEM>(lParam);
            return Item(h) ? MakeVisible(reinterpret_cast<ItemId>(h)) : FALSE;
        }
        case TVM_SETITEMHEIGHT: {
            const int old = Height();
            const int cy = static_cast<short>(LOWORD(wParam));
            // Zero or a negative height returns to the measured one. Without the odd-height style
            // 17 becomes 16, and 1 becomes 2 so that the height cannot reach zero.
            itemHeight_ = cy <= 0 ? 0 : ((Style() & TVS_NONEVENHEIGHT) ? cy : std::max(2, cy & ~1));
            autoHeight_ = 0;
            Layout();
            return old;
        }
        case TVM_GETITEMHEIGHT:
            return Height();
        case TVM_SETBKCOLOR:
            return Colour(&bk_, lParam);
        case TVM_GETBKCOLOR:
            return static_cast<LRESULT>(static_cast<LONG>(bk_));
        case TVM_SETTEXTCOLOR:
            return Colour(&text_, lParam);
        case TVM_GETTEXTCOLOR:
            return static_cast<LRESULT>(static_cast<LONG>(text_));
        case TVM_SETLINECOLOR:
            // The cast back to COLORREF undoes the sign extension of Colour, so CLR_DEFAULT comes
            // back here as the same positive number that TVM_GETLINECOLOR gives.
            return static_cast<LRESULT>(static_cast<COLORREF>(Colour(&line_, lParam)));
        case TVM_GETLINECOLOR:
            return static_cast<LRESULT>(line_);
        case TVM_GETITEMSTATE: {
            Node* n = Item(reinterpret_cast<HTREEITEM>(wParam));
            return n ? static_cast<LRESULT>(n->state & static_cast<UINT>(lParam)) : 0;
        }
        case WM_DESTROY:
            // The items go while the window can still notify, so the owner can free what it hung
            // on their item data.
            if (root_.first)
                Delete(TVI_ROOT, true);
            return 0;
        case WM_NCDESTROY:
            // The measuring context belongs to the tree and is made at the first label measured,
            // so it may be null here. WM_NCDESTROY is the window's last message, and the base
            // class handles it after this.
            if (measure_)
                DeleteDC(measure_);
            measure_ = nullptr;
            return Control::Handle(msg, wParam, lParam);
        default:
            return Control::Handle(msg, wParam, lParam);
        }
    }

private:
    Node root_;
    std::unordered_map<ItemId, Node> nodes_;
    std::vector<ItemId> rows_;
    bool dirty_ = true;
    // While set, Layout does nothing and the rows only stay marked as stale. MakeVisible sets it
    // around its expansions and lays out once at the end.
    bool deferLayout_ = false;
    ItemId caret_ = 0;
    ItemId drop_ = 0;
    ItemId pressed_ = 0;
    POINT pressAt_ {0, 0};
    int top_ = 0;
    RowBar bar_;
    int wheel_ = 0;
    int indent_ = kDefaultIndent;
    int itemHeight_ = 0;
    int autoHeight_ = 0;
    HDC measure_ = nullptr;
    HFONT measureFont_ = nullptr;
    bool measureReady_ = false;
    HIMAGELIST images_ = nullptr;
    HIMAGELIST states_ = nullptr;
    COLORREF bk_ = CLR_NONE;
    COLORREF text_ = CLR_NONE;
    COLORREF line_ = CLR_DEFAULT;
    NMTREEVIEW selection_;
};

}  // namespace

// Double clicks must be asked for, as ButtonDown expands on them. No redraw styles are needed,
// because WM_SIZE runs Layout, which repaints.
void RegisterTreeView() { RegisterControlClass(WC_TREEVIEW, &Control::Proc<TreeView>, CS_DBLCLKS, IDC_ARROW); }

}  // namespace ui::controls
