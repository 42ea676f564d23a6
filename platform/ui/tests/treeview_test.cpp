// Tree views: the item model and its walks, expansion with children the parent supplies,
// selection, sorting, hit tests, check boxes, and mouse and keyboard input.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/tests/controls_testkit.h"

namespace {

using uitest::Host;

// One notification cut down to what the tests compare. Codes logged without an item have empty
// text and action 0.
struct Event {
    UINT code;
    std::string item;  // the new item's text (the old one's for deletions)
    UINT action;
    // Needed by the comparisons of whole event lists and by std::find in the keyboard test.
    bool operator==(const Event& o) const { return code == o.code && item == o.item && action == o.action; }
};
// Lets gtest print events when a comparison fails. Notification codes are unsigned values counted
// down from zero, so the cast to int makes NM_CLICK read as -2.
std::ostream& operator<<(std::ostream& os, const Event& e)
{
    return os << "{" << static_cast<int>(e.code) << "," << e.item << "," << e.action << "}";
}

// Fixture around one tree and the parent that answers it. Make() installs the handler, then builds
// the tree; the helpers query the tree by message and turn items into text, so expectations can be
// written as strings. Make() must run before any helper, since they all send to tree_.
class TreeViews : public uitest::ControlTest {
protected:
    // Fruits (pear, Apple, fig), Vegetables (children on demand: leek, kale), Empty.
    HWND Make(Host& host, DWORD style = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS)
    {
        host.handler = [this](UINT msg, WPARAM, LPARAM lParam, LRESULT* r) {
            if (msg != WM_NOTIFY)
                return false;
            // The cast is made for every notification, but fields past the header are read only in
            // cases whose codes carry this structure; TVN_GETDISPINFO casts again to its own.
            auto* nm = reinterpret_cast<NMTREEVIEW*>(lParam);
            *r = 0;
            switch (nm->hdr.code) {
            case TVN_ITEMEXPANDING:
                // The text is fetched now, by a message back into the tree during its own
                // notification, because the item may be gone when the test looks at the log.
                events_.push_back({nm->hdr.code, Text(nm->itemNew.hItem), nm->action});
                // The children are added while the tree is still asking, so they exist when it
                // goes on to expand. The Child() check keeps a repeated notification from adding
                // leek and kale twice.
                if (nm->itemNew.hItem == veg_ && nm->action == TVE_EXPAND && !Child(veg_)) {
                    Insert("leek", veg_);
                    Insert("kale", veg_);
                }
                *r = veto_;
                break;
            case TVN_ITEMEXPANDED:
            case TVN_SELCHANGED:
            case TVN_SELCHANGING:
                events_.push_back({nm->hdr.code, Text(nm->itemNew.hItem), nm->action});
                // The reply counts only for the "changing" notification; for the other two in this
                // group it stays 0.
                if (nm->hdr.code == TVN_SELCHANGING)
                    *r = refuse_;
                // Runs last, after the event is logged, because the callback may destroy the tree;
                // nothing after it touches the control.
                if (nm->hdr.code == TVN_SELCHANGED && onSelected_)
                    onSelected_();
                break;
            case TVN_DELETEITEM:
                // Deletions are logged by item data, which comes with the notification, so the
                // tree need not be queried about an item that is going away.
                deleted_.push_back(nm->itemOld.lParam);
                break;
            case TVN_GETDISPINFO: {
                auto* di = reinterpret_cast<NMTVDISPINFO*>(lParam);
                // Answers the I_CHILDRENCALLBACK given for Vegetables below: it claims children
                // before any exist, which lets the tree try to expand it.
                if (di->item.mask & TVIF_CHILDREN)
                    di->item.cChildren = 1;
                break;
            }
            default:
                // Notifications such as NM_SETFOCUS and NM_CLICK are kept by code alone.
                events_.push_back({nm->hdr.code, "", 0});
                break;
            }
            return true;
        };
        tree_ = host.Add(WC_TREEVIEW, "", style, 0, 0, 200, 160, 7);
        // The last argument is the item data, 1 to 6 in order of insertion, by which deletions and
        // the callback sort tell items apart. Leek and kale are inserted later with 0.
        fruits_ = Insert("Fruits", TVI_ROOT, 1);
        Insert("pear", fruits_, 2);
        Insert("Apple", fruits_, 3);
        Insert("fig", fruits_, 4);
        // Filled in by hand because Insert() does not pass TVIF_CHILDREN.
        TVINSERTSTRUCT tvi;
        tvi.hParent = TVI_ROOT;
        tvi.hInsertAfter = TVI_LAST;
        tvi.item.mask = TVIF_TEXT | TVIF_CHILDREN | TVIF_PARAM;
        tvi.item.pszText = const_cast<char*>("Vegetables");
        tvi.item.cChildren = I_CHILDRENCALLBACK;
        tvi.item.lParam = 5;
        veg_ = reinterpret_cast<HTREEITEM>(SendMessage(tree_, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&tvi)));
        empty_ = Insert("Empty", TVI_ROOT, 6);
        // Drops whatever building the tree caused, so a test's first Take() starts from an empty
        // log.
        events_.clear();
        return tree_;
    }
    // Returns null when the tree refuses the parent or the `after` item; some tests rely on that.
    HTREEITEM Insert(const char* text, HTREEITEM parent, LPARAM param = 0, HTREEITEM after = TVI_LAST)
    {
        TVINSERTSTRUCT tvi;
        tvi.hParent = parent;
        tvi.hInsertAfter = after;
        tvi.item.mask = TVIF_TEXT | TVIF_PARAM;
        tvi.item.pszText = const_cast<char*>(text);
        tvi.item.lParam = param;
        return reinterpret_cast<HTREEITEM>(SendMessage(tree_, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&tvi)));
    }
    HTREEITEM Next(HTREEITEM item, UINT code)
    {
        return reinterpret_cast<HTREEITEM>(SendMessage(tree_, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
    }
    HTREEITEM Child(HTREEITEM item) { return Next(item, TVGN_CHILD); }
    // Gives "" for a null handle and "?" when the tree refuses it, so failure messages can be
    // built even from a stale handle.
    std::string Text(HTREEITEM item)
    {
        if (!item)
            return "";
        char buffer[64] = {};
        TVITEM tv;
        tv.mask = TVIF_TEXT;
        tv.hItem = item;
        tv.pszText = buffer;
        tv.cchTextMax = sizeof buffer;
        return SendMessage(tree_, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv)) ? buffer : "?";
    }
    // Joins the direct children's texts with spaces, whether or not the parent is expanded. It
    // accepts TVI_ROOT for the top level.
    std::string Children(HTREEITEM parent)
    {
        std::string out;
        for (HTREEITEM c = Child(parent); c; c = Next(c, TVGN_NEXT))
            out += (out.empty() ? "" : " ") + Text(c);
        return out;
    }
    // The expanded rows from the first visible one down.
    std::string Rows()
    {
        std::string out;
        for (HTREEITEM c = Next(nullptr, TVGN_FIRSTVISIBLE); c; c = Next(c, TVGN_NEXTVISIBLE))
            out += (out.empty() ? "" : " ") + Text(c);
        return out;
    }
    // TVM_GETITEMRECT reads the item handle from the first bytes of the rectangle it then
    // overwrites, hence the memcpy. TRUE asks for the label's rectangle, not the whole row's. The
    // item must be a visible row, or the expectation fails.
    RECT Label(HTREEITEM item)
    {
        RECT r;
        std::memcpy(static_cast<void*>(&r), &item, sizeof item);
        EXPECT_TRUE(SendMessage(tree_, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)));
        return r;
    }
    // Screen point `dx` pixels inside the label's left edge, at half the row's height, ready for
    // the mouse driver.
    POINT At(HTREEITEM item, int dx = 2)
    {
        const RECT r = Label(item);
        return uitest::ScreenPoint(tree_, r.left + dx, (r.top + r.bottom) / 2);
    }
    std::vector<Event> Take()
    {
        auto out = events_;
        events_.clear();
        return out;
    }

    HWND tree_ = nullptr;
    HTREEITEM fruits_ = nullptr, veg_ = nullptr, empty_ = nullptr;
    std::vector<Event> events_;
    // Item data in order of deletion. Take() does not clear it, so counts run on through a test
    // unless it is cleared by hand.
    std::vector<LPARAM> deleted_;
    // Replies to TVN_ITEMEXPANDING and TVN_SELCHANGING; nonzero refuses. veto_ is returned for
    // collapses too, not just expansions.
    LRESULT veto_ = 0, refuse_ = 0;
    std::function<void()> onSelected_;
};

TEST_F(TreeViews, WalksAnswerEveryRelationAndRefuseUnknownHandles)
{
    Host host;
    Make(host);
    const HTREEITEM pear = Child(fruits_);
    const HTREEITEM apple = Next(pear, TVGN_NEXT);
    const HTREEITEM fig = Next(apple, TVGN_NEXT);
    // A handle the tree never gave out. Following it as a pointer would be an invalid access, so
    // the control has to look it up instead.
    const auto stale = reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(0x7FFFFFF0));
    // The walks run on a fully collapsed tree. Null and TVI_ROOT both stand for the top level when
    // asking for a child, siblings end in null at either end, and a code that names no relation
    // answers null as well.
    struct Case {
        UINT code;
        HTREEITEM from;
        HTREEITEM expected;
    } cases[] = {
        {TVGN_ROOT, nullptr, fruits_},
        {TVGN_CHILD, nullptr, fruits_},
        {TVGN_CHILD, TVI_ROOT, fruits_},
        {TVGN_CHILD, fruits_, pear},
        {TVGN_CHILD, empty_, nullptr},
        {TVGN_NEXT, fruits_, veg_},
        {TVGN_NEXT, empty_, nullptr},
        {TVGN_PREVIOUS, veg_, fruits_},
        {TVGN_PREVIOUS, fruits_, nullptr},
        {TVGN_PARENT, fig, fruits_},
        {TVGN_PARENT, fruits_, nullptr},
        {TVGN_FIRSTVISIBLE, nullptr, fruits_},
        {TVGN_NEXTVISIBLE, fruits_, veg_},  // collapsed: its children are not rows
        {TVGN_NEXTVISIBLE, pear, nullptr},  // not a row
        {TVGN_PREVIOUSVISIBLE, veg_, fruits_},
        {TVGN_LASTVISIBLE, nullptr, empty_},
        {TVGN_CARET, nullptr, nullptr},
        {TVGN_DROPHILITE, nullptr, nullptr},
        {TVGN_NEXT, stale, nullptr},
        {TVGN_CHILD, stale, nullptr},
        {0x55, fruits_, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Next(c.from, c.code), c.expected) << "code " << c.code << " from " << Text(c.from);

    // Three top-level items and three fruits; leek and kale do not exist until Vegetables is first
    // expanded.
    EXPECT_EQ(SendMessage(tree_, TVM_GETCOUNT, 0, 0), 6);
    EXPECT_EQ(Rows(), "Fruits Vegetables Empty");
    SendMessage(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(fruits_));
    EXPECT_EQ(Rows(), "Fruits pear Apple fig Vegetables Empty");
    // With Fruits open, the row walk goes from its last child to the parent's next sibling, and
    // back the same way.
    EXPECT_EQ(Next(fig, TVGN_NEXTVISIBLE), veg_);
    EXPECT_EQ(Next(veg_, TVGN_PREVIOUSVISIBLE), fig);

    // Unknown handles are refused everywhere, never dereferenced.
    TVITEM tv;
    tv.mask = TVIF_PARAM;
    tv.hItem = stale;
    EXPECT_FALSE(SendMessage(tree_, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv)));
    EXPECT_FALSE(SendMessage(tree_, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&tv)));
    EXPECT_FALSE(SendMessage(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(stale)));
    EXPECT_FALSE(SendMessage(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(stale)));
    EXPECT_FALSE(SendMessage(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(stale)));
    EXPECT_EQ(Insert("orphan", stale), nullptr);
    // Vegetables sits at the top level, so it cannot mark a place among the children of Fruits.
    EXPECT_EQ(Insert("misplaced", fruits_, 0, veg_), nullptr) << "after an item that is not a sibling";
    RECT r;
    // Same handle-in-rectangle convention as Label(), done by hand because Label() would itself
    // fail the test on a refusal.
    std::memcpy(static_cast<void*>(&r), &stale, sizeof stale);
    EXPECT_FALSE(SendMessage(tree_, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)));
    // Still six, so neither refused insert left an item and the refused deletion removed none.
    EXPECT_EQ(SendMessage(tree_, TVM_GETCOUNT, 0, 0), 6);
}

TEST_F(TreeViews, ItemsKeepTextImagesStateAndDataAndRefuseShortBuffers)
{
    Host host;
    Make(host);
    TVITEM set;
    set.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_PARAM;
    set.hItem = empty_;
    set.pszText = const_cast<char*>("Déjà vu");
    set.iImage = 3;
    set.iSelectedImage = 4;
    // INDEXTOSTATEIMAGEMASK(2) puts the index into bits 12 to 15, giving 0x2000. stateMask names
    // the bits that may change; the rest of the item's state stays as it was.
    set.state = TVIS_BOLD | INDEXTOSTATEIMAGEMASK(2);
    set.stateMask = TVIS_BOLD | TVIS_STATEIMAGEMASK;
    set.lParam = 42;
    ASSERT_TRUE(SendMessage(tree_, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&set)));

    char buffer[32] = {};
    TVITEM get;
    // TVIF_CHILDREN is asked for though it was not set above: an item without children must answer
    // 0.
    get.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_PARAM | TVIF_CHILDREN;
    get.hItem = empty_;
    get.pszText = buffer;
    get.cchTextMax = sizeof buffer;
    ASSERT_TRUE(SendMessage(tree_, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&get)));
    EXPECT_STREQ(buffer, "Déjà vu");
    EXPECT_EQ(get.iImage, 3);
    EXPECT_EQ(get.iSelectedImage, 4);
    // Masked before comparing, since the answer may carry state bits this test did not set.
    EXPECT_EQ(get.state & (TVIS_BOLD | TVIS_STATEIMAGEMASK), TVIS_BOLD | INDEXTOSTATEIMAGEMASK(2));
    EXPECT_EQ(get.lParam, 42);
    EXPECT_EQ(get.cChildren, 0);
    EXPECT_EQ(SendMessage(tree_, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(empty_), TVIS_STATEIMAGEMASK),
        static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(2)));

    // A short buffer gets whole characters only; a null or empty one is refused.
    get.mask = TVIF_TEXT;
    // The size counts bytes and includes the terminator, so two bytes are left for text. "D" takes
    // one and "é" needs two, so the copy stops after "D".
    get.cchTextMax = 3;  // "D" and half of "é"
    ASSERT_TRUE(SendMessage(tree_, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&get)));
    EXPECT_STREQ(buffer, "D");
    get.cchTextMax = 0;
    EXPECT_FALSE(SendMessage(tree_, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&get)));
    get.pszText = nullptr;
    get.cchTextMax = 10;
    EXPECT_FALSE(SendMessage(tree_, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&get)));

    // Colours answer the previous value, -1 for the system's.
    EXPECT_EQ(SendMessage(tree_, TVM_SETBKCOLOR, 0, RGB(1, 2, 3)), -1);
    EXPECT_EQ(SendMessage(tree_, TVM_GETBKCOLOR, 0, 0), static_cast<LRESULT>(RGB(1, 2, 3)));
    EXPECT_EQ(SendMessage(tree_, TVM_SETTEXTCOLOR, 0, RGB(9, 9, 9)), -1);
    EXPECT_EQ(SendMessage(tree_, TVM_GETTEXTCOLOR, 0, 0), static_cast<LRESULT>(RGB(9, 9, 9)));
    // The default height is not fixed here, so it is kept and expected back as the previous value
    // when a new one is set.
    const LRESULT height = SendMessage(tree_, TVM_GETITEMHEIGHT, 0, 0);
    EXPECT_GE(height, 16);
    EXPECT_EQ(SendMessage(tree_, TVM_SETITEMHEIGHT, 21, 0), height);
    // The requested 21 is rounded down to an even 20, because the tree was made without
    // TVS_NONEVENHEIGHT.
    EXPECT_EQ(SendMessage(tree_, TVM_GETITEMHEIGHT, 0, 0), 20) << "even unless TVS_NONEVENHEIGHT";
}

TEST_F(TreeViews, ExpansionNotifiesUntilExpandedOnceAndFillsChildrenOnDemand)
{
    Host host;
    Make(host);
    // Children on demand: the parent fills them while TVN_ITEMEXPANDING runs.
    EXPECT_TRUE(SendMessage(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(veg_)));
    // The first notification comes before the children exist and the second after the handler has
    // added them.
    EXPECT_EQ(Take(),
        (std::vector<Event> {
            {TVN_ITEMEXPANDING, "Vegetables", TVE_EXPAND}, {TVN_ITEMEXPANDED, "Vegetables", TVE_EXPAND}}));
    EXPECT_EQ(Rows(), "Fruits Vegetables leek kale Empty");
    // TVIS_EXPANDED says the item is open now; TVIS_EXPANDEDONCE stays set through an ordinary
    // collapse and is what silences the later messages.
    EXPECT_TRUE(SendMessage(tree_, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(veg_), TVIS_EXPANDED | TVIS_EXPANDEDONCE)
        == static_cast<LRESULT>(TVIS_EXPANDED | TVIS_EXPANDEDONCE));

    // Once expanded, messages no longer notify; expanding again succeeds, collapsing twice fails.
    EXPECT_TRUE(SendMessage(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(veg_)));
    EXPECT_TRUE(SendMessage(tree_, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(veg_)));
    EXPECT_FALSE(SendMessage(tree_, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(veg_)));
    // The item is collapsed at this point, so the toggle opens it again.
    EXPECT_TRUE(SendMessage(tree_, TVM_EXPAND, TVE_TOGGLE, reinterpret_cast<LPARAM>(veg_)));
    EXPECT_EQ(Take(), std::vector<Event> {});
    EXPECT_FALSE(SendMessage(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(empty_))) << "no children";

    // A collapse that resets drops the children and notifies again next time.
    EXPECT_TRUE(SendMessage(tree_, TVM_EXPAND, TVE_COLLAPSE | TVE_COLLAPSERESET, reinterpret_cast<LPARAM>(veg_)));
    EXPECT_EQ(Children(veg_), "");
    // Leek and kale, each reported through TVN_DELETEITEM.
    EXPECT_EQ(deleted_.size(), 2u);
    // Clears the log so that the count below covers the next expansion alone.
    Take();
    EXPECT_TRUE(SendMessage(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(veg_)));
    // The handler found Vegetables without children again and filled it a second time, with no
    // duplicates.
    EXPECT_EQ(Children(veg_), "leek kale");
    // Expanding and expanded are both sent again, since the reset also cleared TVIS_EXPANDEDONCE.
    EXPECT_EQ(Take().size(), 2u);

    // The parent may refuse an expansion.
    veto_ = TRUE;
    // Fruits has not been expanded in this test, so the parent is still asked and its refusal
    // counts. No TVN_ITEMEXPANDED follows.
    EXPECT_FALSE(SendMessage(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(fruits_)));
    EXPECT_EQ(Take(), (std::vector<Event> {{TVN_ITEMEXPANDING, "Fruits", TVE_EXPAND}}));
    EXPECT_EQ(Rows(), "Fruits Vegetables leek kale Empty");
}

TEST_F(TreeViews, SelectionNotifiesMayBeRefusedAndFollowsDeletion)
{
    Host host;
    Make(host);
    const HTREEITEM apple = Next(Child(fruits_), TVGN_NEXT);
    // Selecting a hidden item expands its parent first.
    EXPECT_TRUE(SendMessage(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(apple)));
    // TVN_SELCHANGING comes before the expansion, and TVN_SELCHANGED only after Apple has become a
    // row.
    EXPECT_EQ(Take(),
        (std::vector<Event> {{TVN_SELCHANGING, "Apple", TVC_UNKNOWN}, {TVN_ITEMEXPANDING, "Fruits", TVE_EXPAND},
            {TVN_ITEMEXPANDED, "Fruits", TVE_EXPAND}, {TVN_SELCHANGED, "Apple", TVC_UNKNOWN}}));
    EXPECT_EQ(Next(nullptr, TVGN_CARET), apple);
    EXPECT_TRUE(SendMessage(tree_, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(apple), TVIS_SELECTED));

    refuse_ = TRUE;
    EXPECT_FALSE(SendMessage(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(empty_)));
    // A refused change must leave the caret where it was.
    EXPECT_EQ(Next(nullptr, TVGN_CARET), apple);
    refuse_ = FALSE;
    // Throws away the refused TVN_SELCHANGING so it does not mix with the events of the deletion.
    Take();

    // Deleting the caret's item moves the caret to the next sibling.
    EXPECT_TRUE(SendMessage(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(apple)));
    EXPECT_EQ(Text(Next(nullptr, TVGN_CARET)), "fig");
    // 3 is the item data Make() gave Apple; no other item was deleted along with it.
    EXPECT_EQ(deleted_, std::vector<LPARAM> {3});
    EXPECT_EQ(Take().back(), (Event {TVN_SELCHANGED, "fig", TVC_UNKNOWN}));

    // Collapsing the caret's parent moves the caret up to it.
    EXPECT_TRUE(SendMessage(tree_, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(fruits_)));
    // Fig is hidden by the collapse, and the caret may not stay on an item that is not a row.
    EXPECT_EQ(Next(nullptr, TVGN_CARET), fruits_);

    // Drop highlight is its own mark.
    EXPECT_TRUE(SendMessage(tree_, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(empty_)));
    EXPECT_EQ(Next(nullptr, TVGN_DROPHILITE), empty_);
    EXPECT_TRUE(SendMessage(tree_, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(empty_), TVIS_DROPHILITED));
    // Marking Empty as the drop target left the caret on Fruits.
    EXPECT_EQ(Next(nullptr, TVGN_CARET), fruits_);

    // A handler that destroys the tree from TVN_SELCHANGED is safe.
    onSelected_ = [this] { DestroyWindow(tree_); };
    // The window is destroyed while this message is still being handled, so the control must not
    // use its own data once the notification returns.
    SendMessage(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(veg_));
    EXPECT_FALSE(IsWindow(tree_));
    // Apple was deleted earlier; Fruits, pear, fig, Vegetables and Empty go with the window, which
    // makes 6. Vegetables was not expanded here, so it has no children to add.
    EXPECT_EQ(deleted_.size(), 6u) << "every item is reported as it goes";
}

TEST_F(TreeViews, SortsByTextByCallbackAndOnInsert)
{
    Host host;
    Make(host);
    EXPECT_TRUE(SendMessage(tree_, TVM_SORTCHILDREN, FALSE, reinterpret_cast<LPARAM>(fruits_)));
    EXPECT_EQ(Children(fruits_), "Apple fig pear") << "without regard to case";
    // TVI_SORT places the new item by text among its siblings, between "Apple" and "fig".
    EXPECT_NE(Insert("banana", fruits_, 9, TVI_SORT), nullptr);
    EXPECT_EQ(Children(fruits_), "Apple banana fig pear");

    // By item data, descending.
    TVSORTCB sort;
    sort.hParent = fruits_;
    // The tree passes the two items' data and then sort.lParam, here the sign. The lambda captures
    // nothing, so it converts to a plain function pointer.
    sort.lpfnCompare = [](LPARAM a, LPARAM b, LPARAM sign) { return static_cast<int>((a - b) * sign); };
    sort.lParam = -1;
    EXPECT_TRUE(SendMessage(tree_, TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort)));
    // The data are banana 9, fig 4, Apple 3 and pear 2; the sign of -1 turns the order from
    // ascending to descending.
    EXPECT_EQ(Children(fruits_), "banana fig Apple pear");
    EXPECT_TRUE(SendMessage(tree_, TVM_SORTCHILDREN, FALSE, 0)) << "the root's children";
    EXPECT_EQ(Children(TVI_ROOT), "Empty Fruits Vegetables");
    // A missing comparison function is refused, and so is a null structure.
    sort.lpfnCompare = nullptr;
    EXPECT_FALSE(SendMessage(tree_, TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort)));
    EXPECT_FALSE(SendMessage(tree_, TVM_SORTCHILDRENCB, 0, 0));
}

TEST_F(TreeViews, HitTestsNameThePartUnderThePoint)
{
    Host host;
    Make(host);
    // Pear has to be a visible row before Label() can get its rectangle.
    SendMessage(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(fruits_));
    const HTREEITEM pear = Child(fruits_);
    const RECT label = Label(pear);
    const int mid = (label.top + label.bottom) / 2;
    const RECT root = Label(fruits_);
    const int rootMid = (root.top + root.bottom) / 2;
    // With lines at the root, a top-level item's button fills the first indent column, so half the
    // indent is its centre.
    const int indent = static_cast<int>(SendMessage(tree_, TVM_GETINDENT, 0, 0));
    // The tree is 200 by 160. Point (50, 150) is inside it but below the last row, while the four
    // after it each lie outside one edge. Pear is one level deeper, so x = 2 on its row is plain
    // indent where a top-level row has its button.
    struct Case {
        POINT pt;
        UINT flags;
        HTREEITEM item;
    } cases[] = {
        {{label.left + 2, mid}, TVHT_ONITEMLABEL, pear},
        {{label.right + 5, mid}, TVHT_ONITEMRIGHT, pear},
        {{2, mid}, TVHT_ONITEMINDENT, pear},
        {{indent / 2, rootMid}, TVHT_ONITEMBUTTON, fruits_},
        {{50, 150}, TVHT_NOWHERE, nullptr},
        {{50, -3}, TVHT_ABOVE, nullptr},
        {{50, 170}, TVHT_BELOW, nullptr},
        {{-3, mid}, TVHT_TOLEFT, nullptr},
        {{250, mid}, TVHT_TORIGHT, nullptr},
    };
    for (const Case& c : cases) {
        TVHITTESTINFO info;
        info.pt = c.pt;
        // The item comes back as the message's result; the part that was hit comes back in
        // info.flags.
        const auto item
            = reinterpret_cast<HTREEITEM>(SendMessage(tree_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
        EXPECT_EQ(info.flags, c.flags) << c.pt.x << "," << c.pt.y;
        EXPECT_EQ(item, c.item) << c.pt.x << "," << c.pt.y;
    }
    EXPECT_EQ(SendMessage(tree_, TVM_HITTEST, 0, 0), 0);
}

TEST_F(TreeViews, MouseExpandsAtTheButtonAndSelectsAtTheLabel)
{
    Host host;
    Make(host);
    const RECT root = Label(fruits_);
    const int indent = static_cast<int>(SendMessage(tree_, TVM_GETINDENT, 0, 0));
    // This first click also brings the focus, hence the leading NM_SETFOCUS. A click on the button
    // expands without selecting and sends no NM_CLICK.
    driver_.Click(uitest::ScreenPoint(tree_, indent / 2, (root.top + root.bottom) / 2));
    EXPECT_EQ(Take(),
        (std::vector<Event> {{NM_SETFOCUS, "", 0}, {TVN_ITEMEXPANDING, "Fruits", TVE_EXPAND},
            {TVN_ITEMEXPANDED, "Fruits", TVE_EXPAND}}));
    EXPECT_EQ(Rows(), "Fruits pear Apple fig Vegetables Empty");

    driver_.Click(At(veg_));
    // The tree already has the focus, so NM_SETFOCUS is not repeated. NM_CLICK follows the
    // finished selection.
    EXPECT_EQ(Take(),
        (std::vector<Event> {{TVN_SELCHANGING, "Vegetables", TVC_BYMOUSE}, {TVN_SELCHANGED, "Vegetables", TVC_BYMOUSE},
            {NM_CLICK, "", 0}}));
    // A double click on a label toggles the item.
    driver_.DoubleClick(At(veg_));
    // Opening by double click goes through TVN_ITEMEXPANDING too, so the handler supplies the
    // children here as well.
    EXPECT_EQ(Children(veg_), "leek kale");
    EXPECT_EQ(Rows(), "Fruits pear Apple fig Vegetables leek kale Empty");
}

TEST_F(TreeViews, KeysMoveTheCaretAndExpandAndCollapse)
{
    Host host;
    Make(host);
    // Keys go to the window with the focus, and the caret must be on an item for the first step to
    // have a starting point.
    SetFocus(tree_);
    SendMessage(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(fruits_));
    auto caret = [&] { return Text(Next(nullptr, TVGN_CARET)); };
    // Each step starts from the state the one before left, so their order matters. Right first
    // opens an item and, once it is open, goes to its first child; Left first goes to the parent
    // and then closes it. Multiply opens everything below the caret's item, and Subtract on pear,
    // which has no children, changes nothing.
    struct Step {
        UINT vk;
        const char* caret;
        const char* rows;
    } steps[] = {
        {VK_RIGHT, "Fruits", "Fruits pear Apple fig Vegetables Empty"},
        {VK_RIGHT, "pear", "Fruits pear Apple fig Vegetables Empty"},
        {VK_DOWN, "Apple", "Fruits pear Apple fig Vegetables Empty"},
        {VK_LEFT, "Fruits", "Fruits pear Apple fig Vegetables Empty"},
        {VK_LEFT, "Fruits", "Fruits Vegetables Empty"},
        {VK_DOWN, "Vegetables", "Fruits Vegetables Empty"},
        {VK_ADD, "Vegetables", "Fruits Vegetables leek kale Empty"},
        {VK_END, "Empty", "Fruits Vegetables leek kale Empty"},
        {VK_UP, "kale", "Fruits Vegetables leek kale Empty"},
        {VK_HOME, "Fruits", "Fruits Vegetables leek kale Empty"},
        {VK_MULTIPLY, "Fruits", "Fruits pear Apple fig Vegetables leek kale Empty"},
        {VK_DOWN, "pear", "Fruits pear Apple fig Vegetables leek kale Empty"},
        {VK_SUBTRACT, "pear", "Fruits pear Apple fig Vegetables leek kale Empty"},
    };
    for (const Step& s : steps) {
        driver_.Key(s.vk);
        EXPECT_EQ(caret(), s.caret) << "after key " << s.vk;
        EXPECT_EQ(Rows(), s.rows) << "after key " << s.vk;
    }
    const auto events = Take();
    ASSERT_FALSE(events.empty());
    // The steps log many events, so just one is looked for: Down from pear to Apple, marked as
    // made by keyboard.
    EXPECT_NE(std::find(events.begin(), events.end(), Event {TVN_SELCHANGED, "Apple", TVC_BYKEYBOARD}), events.end());
}

TEST_F(TreeViews, CheckBoxesToggleByClickAndSpace)
{
    Host host;
    Make(host, TVS_CHECKBOXES | TVS_HASBUTTONS | TVS_LINESATROOT);
    // The state image index is held from bit 12 up, so the shift gives 1 for an unchecked box and
    // 2 for a checked one.
    auto image = [&](HTREEITEM item) {
        return SendMessage(tree_, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_STATEIMAGEMASK) >> 12;
    };
    EXPECT_EQ(image(empty_), 1) << "unchecked from the start";
    TVHITTESTINFO info;
    const RECT label = Label(empty_);
    // The box sits directly left of the label, and 8 pixels back from the label's edge lands on
    // it. The hit test confirms this before the click relies on it.
    info.pt = POINT {label.left - 8, (label.top + label.bottom) / 2};
    SendMessage(tree_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
    ASSERT_EQ(info.flags, TVHT_ONITEMSTATEICON);
    driver_.Click(uitest::ScreenPoint(tree_, info.pt.x, info.pt.y));
    EXPECT_EQ(image(empty_), 2);
    EXPECT_EQ(Next(nullptr, TVGN_CARET), nullptr) << "a click on the box does not select";
    // Space acts on the caret's item, and the click above did not set a caret, so Empty has to be
    // selected first.
    SendMessage(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(empty_));
    driver_.Key(VK_SPACE);
    EXPECT_EQ(image(empty_), 1);
}

TEST_F(TreeViews, AVeryDeepTreeIsWalkedAndDeletedWithoutRecursion)
{
    Host host;
    Make(host);
    HTREEITEM parent = empty_;
    // Each item becomes the parent of the next, giving a chain 200,000 levels deep. A walk or
    // deletion that called itself once per level could run out of stack.
    for (int i = 0; i < 200'000; ++i)
        parent = Insert("deep", parent, i);
    ASSERT_NE(parent, nullptr);
    // TVM_ENSUREVISIBLE answers FALSE when it had to expand items, so FALSE is the right answer
    // here and not a failure.
    EXPECT_TRUE(SendMessage(tree_, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(parent)) == FALSE)
        << "the ancestors had to be expanded first";
    // Empty is the last top-level item and its chain is now open, so the last row is the deepest
    // item and both share a parent.
    EXPECT_EQ(Next(Next(nullptr, TVGN_LASTVISIBLE), TVGN_PARENT), Next(parent, TVGN_PARENT));
    deleted_.clear();
    EXPECT_TRUE(SendMessage(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(empty_)));
    // The 200,000 inserted items and Empty itself.
    EXPECT_EQ(deleted_.size(), 200'001u);
    // The item data is the loop index, so 199,999 is the last one inserted. Children are reported
    // before their parents.
    EXPECT_EQ(deleted_.front(), 199'999) << "the deepest first";
    // Of Make()'s six items only Empty is gone.
    EXPECT_EQ(SendMessage(tree_, TVM_GETCOUNT, 0, 0), 6 - 1);
}

}  // namespace
