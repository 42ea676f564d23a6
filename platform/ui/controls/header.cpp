// "SysHeader32": a row of column items in a display order, clicked as buttons, resized by
// dragging a divider (the parent may refuse the start and each change), owner-drawn on
// request and marked with sort arrows.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "platform/ui/controls/control.h"
#include "platform/ui/internal.h"

namespace ui::controls {
namespace {

// Keeps a header's columns in two vectors: items_ holds the data of each item at its index, and
// order_ lists those indexes from left to right as a permutation of 0 to Count() - 1. No positions
// are stored, so ItemRect, HitTest and Paint walk order_ and add up widths. Handle answers the
// HDM_ messages and runs the mouse: a press sets tracking_ or pressed_ and takes the capture, and
// release or loss of the capture ends the gesture. Width drags and HDM_SETITEM first ask the
// parent through Notify, and a nonzero answer refuses the change.
constexpr int kDividerGrip = 4;
constexpr int kMaxItems = 4096;

class Header : public Control {
public:
    using Control::Control;

protected:
    // One column's data at its index; moving the column on screen changes order_ and leaves this
    // untouched.
    struct Item {
        std::string text;
        int width = 0;
        int fmt = HDF_LEFT | HDF_STRING;
        LPARAM param = 0;
        int image = -1;
    };

    int Count() const { return static_cast<int>(items_.size()); }
    bool Valid(int i) const { return i >= 0 && i < Count(); }

    // Sums the widths of the items displayed before this one. With widths 50, 60 and 70 and order_
    // {2, 0, 1}, item 0 spans x from 70 to 120. An index that order_ does not hold gives an empty
    // rectangle at the origin.
    RECT ItemRect(int index) const
    {
        const RECT c = Client();
        int x = 0;
        for (int item : order_) {
            const int w = items_[static_cast<std::size_t>(item)].width;
            if (item == index)
                return RECT {x, 0, x + w, c.bottom};
            x += w;
        }
        return RECT {};
    }

    // The item under `p`, and whether `p` is on its right divider.
    int HitTest(POINT p, UINT* flags)
    {
        const RECT c = Client();
        if (p.y < 0 || p.y >= c.bottom) {
            *flags = HHT_BELOW;
            return -1;
        }
        int x = 0;
        for (std::size_t k = 0; k < order_.size(); ++k) {
            const int item = order_[k];
            x += items_[static_cast<std::size_t>(item)].width;
            // The divider is tested before the body, so its grip reaches into both neighbours: if
            // the first item is 100 wide, x from 96 to 104 is on its divider, although 100 to 104
            // lies over the next item. Where two grips overlap, the item further left wins.
            if (std::abs(p.x - x) <= kDividerGrip) {
                *flags = HHT_ONDIVIDER;
                return item;
            }
            if (p.x < x) {
                *flags = HHT_ONHEADER;
                return item;
            }
        }
        *flags = HHT_NOWHERE | HHT_TORIGHT;
        return -1;
    }

    // SendMessage returns only after the parent has handled the notification, so `nm` and `data`
    // can live on the stack and the parent can write into `data`. Without a target the answer is
    // 0, which callers take as consent.
    LRESULT Notify(UINT code, int item, int button = 0, HDITEM* data = nullptr)
    {
        NMHEADER nm;
        nm.hdr = NMHDR {Hwnd(), static_cast<UINT_PTR>(Id()), code};
        nm.iItem = item;
        nm.iButton = button;
        nm.pitem = data;
        HWND target = NotifyTarget();
        return target ? SendMessage(target, WM_NOTIFY, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(&nm)) : 0;
    }

    // A width change the parent may refuse; answers whether it took place.
    bool Resize(int item, int width)
    {
        HDITEM change;
        change.mask = HDI_WIDTH;
        change.cxy = std::max(0, width);
        // The parent's handler runs inside this call and may destroy the window, so Dead() is
        // tested before any member is touched again.
        if (Notify(HDN_ITEMCHANGING, item, 0, &change) || Dead())
            return false;
        // The width is read back from `change`, so a value the parent wrote there during
        // HDN_ITEMCHANGING is the one stored.
        items_[static_cast<std::size_t>(item)].width = change.cxy;
        Redraw();
        Notify(HDN_ITEMCHANGED, item, 0, &change);
        return true;
    }

    // Copies only what the mask names: an inserted item keeps Item's defaults for the rest, and
    // HDM_SETITEM keeps the old values. A null text becomes an empty string. HDI_ORDER is left to
    // the callers because it concerns order_.
    void Fill(const HDITEM& in, Item* it)
    {
        if (in.mask & HDI_WIDTH)
            it->width = std::max(0, in.cxy);
        if (in.mask & HDI_TEXT)
            it->text = in.pszText ? in.pszText : "";
        if (in.mask & HDI_FORMAT)
            it->fmt = in.fmt;
        if (in.mask & HDI_LPARAM)
            it->param = in.lParam;
        if (in.mask & HDI_IMAGE)
            it->image = in.iImage;
    }

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        case HDM_GETITEMCOUNT:
            return Count();
        case HDM_INSERTITEMA:
        case HDM_INSERTITEMW: {
            const auto* in = reinterpret_cast<const HDITEM*>(lParam);
            if (!in || Count() >= kMaxItems)
                return -1;
            // With 3 items, an index of 99 becomes 3 and appends.
            const int index = std::clamp(static_cast<int>(wParam), 0, Count());
            Item it;
            Fill(*in, &it);
            items_.insert(items_.begin() + index, std::move(it));
            // Items at or after the new index have moved up by one, so order_ must follow before
            // the new index is added; afterwards the loop would bump that one too. Inserting index
            // 1 into order_ {1, 0} gives {2, 0}, then {2, 0, 1} if no position is asked for.
            for (int& o : order_)
                if (o >= index)
                    ++o;
            const int at = (in->mask & HDI_ORDER) ? std::clamp(in->iOrder, 0, static_cast<int>(order_.size()))
                                                  : static_cast<int>(order_.size());
            order_.insert(order_.begin() + at, index);
            Redraw();
            return index;
        }
        case HDM_DELETEITEM: {
            const int i = static_cast<int>(wParam);
            if (!Valid(i))
                return FALSE;
            items_.erase(items_.begin() + i);
            // The search result is erased unchecked, which relies on order_ holding every valid
            // index once. Deleting item 0 from {2, 0, 1} leaves {2, 1}, which the loop below
            // renumbers to {1, 0}.
            order_.erase(std::find(order_.begin(), order_.end(), i));
            for (int& o : order_)
                if (o > i)
                    --o;
            Redraw();
            return TRUE;
        }
        case HDM_GETITEMA:
        case HDM_GETITEMW: {
            auto* out = reinterpret_cast<HDITEM*>(lParam);
            const int i = static_cast<int>(wParam);
            if (!out || !Valid(i))
                return FALSE;
            const Item& it = items_[static_cast<std::size_t>(i)];
            // Text is handled first, so a request for it without a usable buffer fails before any
            // other member is filled.
            if (out->mask & HDI_TEXT) {
                if (!out->pszText || out->cchTextMax <= 0)
                    return FALSE;
                CopyOut(it.text, out->pszText, static_cast<std::size_t>(out->cchTextMax));
            }
            if (out->mask & HDI_WIDTH)
                out->cxy = it.width;
            if (out->mask & HDI_FORMAT)
                out->fmt = it.fmt;
            if (out->mask & HDI_LPARAM)
                out->lParam = it.param;
            if (out->mask & HDI_IMAGE)
                out->iImage = it.image;
            if (out->mask & HDI_ORDER)
                out->iOrder = static_cast<int>(std::find(order_.begin(), order_.end(), i) - order_.begin());
            return TRUE;
        }
        case HDM_SETITEMA:
        case HDM_SETITEMW: {
            auto* in = reinterpret_cast<HDITEM*>(lParam);
            const int i = static_cast<int>(wParam);
            if (!in || !Valid(i))
                return FALSE;
            if (Notify(HDN_ITEMCHANGING, i, 0, in) || Dead())
                return FALSE;
            // Runs after the parent has seen the caller's own structure, so edits the parent made
            // to it take effect here.
            Fill(*in, &items_[static_cast<std::size_t>(i)]);
            if (in->mask & HDI_ORDER) {
                // The index is taken out first and the position clamped to the shortened list, so
                // iOrder is the final position: moving item 0 of {0, 1, 2} to 2 gives {1, 2, 0}.
                order_.erase(std::find(order_.begin(), order_.end(), i));
                order_.insert(order_.begin() + std::clamp(in->iOrder, 0, static_cast<int>(order_.size())), i);
            }
            Redraw();
            Notify(HDN_ITEMCHANGED, i, 0, in);
            return TRUE;
        }
        case HDM_GETITEMRECT: {
            const int i = static_cast<int>(wParam);
            if (!lParam || !Valid(i))
                return FALSE;
            *reinterpret_cast<RECT*>(lParam) = ItemRect(i);
            return TRUE;
        }
        case HDM_HITTEST: {
            auto* info = reinterpret_cast<HDHITTESTINFO*>(lParam);
            if (!info)
                return -1;
            info->iItem = HitTest(info->pt, &info->flags);
            return info->iItem;
        }
        // Only computes a placement; the caller applies it. The WINDOWPOS is filled before r.top
        // moves, since the header sits at the old top and the rest of the rectangle begins below
        // it. A font 13 high gives a header 19 high.
        case HDM_LAYOUT: {
            auto* layout = reinterpret_cast<HDLAYOUT*>(lParam);
            if (!layout || !layout->prc || !layout->pwpos)
                return FALSE;
            HDC dc = CreateCompatibleDC(nullptr);
            SelectFont(dc);
            TEXTMETRIC tm;
            GetTextMetrics(dc, &tm);
            DeleteDC(dc);
            const int height = tm.tmHeight + 6;
            RECT& r = *layout->prc;
            *layout->pwpos = WINDOWPOS {Hwnd(), nullptr, r.left, r.top, r.right - r.left, height, SWP_NOZORDER};
            r.top += height;
            return TRUE;
        }
        // A position out of range comes back unchanged.
        case HDM_ORDERTOINDEX: {
            const int k = static_cast<int>(wParam);
            return k >= 0 && k < Count() ? order_[static_cast<std::size_t>(k)] : k;
        }
        // The count must match exactly, because the copy writes Count() integers into the caller's
        // buffer.
        case HDM_GETORDERARRAY:
            if (!lParam || static_cast<int>(wParam) != Count())
                return FALSE;
            std::copy(order_.begin(), order_.end(), reinterpret_cast<int*>(lParam));
            return TRUE;
        case HDM_SETORDERARRAY: {
            if (!lParam || static_cast<int>(wParam) != Count())
                return FALSE;
            std::vector<int> next(reinterpret_cast<const int*>(lParam), reinterpret_cast<const int*>(lParam) + Count());
            std::vector<int> sorted = next;
            // A permutation, once sorted, equals 0, 1, 2 and so on: {2, 0, 1} passes, {0, 0, 2}
            // does not. Other methods index items_ with these values unchecked, so a bad list must
            // not reach order_.
            std::sort(sorted.begin(), sorted.end());
            std::vector<int> all(static_cast<std::size_t>(Count()));
            std::iota(all.begin(), all.end(), 0);
            if (sorted != all)
                return FALSE;  // not a permutation of the items
            order_ = std::move(next);
            Redraw();
            return TRUE;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            UINT flags = 0;
            const POINT p {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            const int item = HitTest(p, &flags);
            if (item < 0)
                return 0;
            if (flags & HHT_ONDIVIDER) {
                if (msg == WM_LBUTTONDBLCLK) {
                    Notify(HDN_DIVIDERDBLCLICK, item);
                    return 0;
                }
                HDITEM start;
                start.mask = HDI_WIDTH;
                start.cxy = items_[static_cast<std::size_t>(item)].width;
                // If the parent refuses, tracking_ stays -1 and the moves that follow are ignored.
                if (Notify(HDN_BEGINTRACK, item, 0, &start) || Dead())
                    return 0;
                tracking_ = item;
                // The x at which the width would be 0, which keeps the pointer's offset from the
                // divider. An item 80 wide grabbed at x = 202 gives 122, so moving to x = 232
                // makes it 110 wide.
                trackFrom_ = p.x - start.cxy;
                trackWidth_ = start.cxy;
                SetCapture(Hwnd());
                return 0;
            }
            if (msg == WM_LBUTTONDBLCLK) {
                Notify(HDN_ITEMDBLCLICK, item);
                return 0;
            }
            // Without HDS_BUTTONS nothing is pressed, so the release sends no HDN_ITEMCLICK.
            if (Style() & HDS_BUTTONS) {
                pressed_ = item;
                SetCapture(Hwnd());
                Redraw();
            }
            return 0;
        }
        case WM_MOUSEMOVE:
            if (tracking_ >= 0 && Valid(tracking_)) {
                HDITEM now;
                now.mask = HDI_WIDTH;
                now.cxy = std::max(0, GET_X_LPARAM(lParam) - trackFrom_);
                // Moves that leave the width as it was, such as vertical ones or those left of the
                // point of zero width, send no further HDN_TRACK.
                if (now.cxy == trackWidth_)
                    return 0;
                trackWidth_ = now.cxy;
                // A nonzero answer skips this step only; tracking_ stays set and the drag goes on.
                if (Notify(HDN_TRACK, tracking_, 0, &now) || Dead())
                    return 0;
                // Without full drag the width changes when the drag ends.
                if (Style() & HDS_FULLDRAG)
                    Resize(tracking_, now.cxy);
            }
            return 0;
        case WM_LBUTTONUP: {
            const POINT p {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (tracking_ >= 0) {
                // The item is copied and tracking_ cleared before ReleaseCapture, which sends
                // WM_CAPTURECHANGED at once, and that handler resets tracking_ and pressed_.
                const int item = tracking_;
                tracking_ = -1;
                if (GetCapture() == Hwnd())
                    ReleaseCapture();
                if (!Valid(item))
                    return 0;
                HDITEM end;
                end.mask = HDI_WIDTH;
                end.cxy = std::max(0, p.x - trackFrom_);
                Notify(HDN_ENDTRACK, item, 0, &end);
                // With HDS_FULLDRAG the width usually matches by now and nothing is left to do.
                // Otherwise Resize applies it, and the parent can still refuse through
                // HDN_ITEMCHANGING.
                if (!Dead() && end.cxy != items_[static_cast<std::size_t>(item)].width)
                    Resize(item, end.cxy);
                return 0;
            }
            if (pressed_ >= 0) {
                const int item = pressed_;
                pressed_ = -1;
                if (GetCapture() == Hwnd())
                    ReleaseCapture();
                Redraw();
                UINT flags = 0;
                // A click counts only if the button comes up over the item it went down on, and
                // not on a divider.
                if (HitTest(p, &flags) == item && (flags & HHT_ONHEADER))
                    Notify(HDN_ITEMCLICK, item);
            }
            return 0;
        }
        case WM_CAPTURECHANGED:
            // lParam is the window gaining the capture. If another window takes it, no button
            // release may arrive here, so the drag or press is dropped.
            if (reinterpret_cast<HWND>(lParam) != Hwnd()) {
                tracking_ = pressed_ = -1;
                Redraw();
            }
            return 0;
        default:
            return Control::Handle(msg, wParam, lParam);
        }
    }

    void Paint(HDC dc) override
    {
        const RECT client = Client();
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        const HGDIOBJ old = SelectFont(dc);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(IsWindowEnabled(Hwnd()) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        for (int item : order_) {
            const Item& it = items_[static_cast<std::size_t>(item)];
            RECT r = ItemRect(item);
            // The parent draws the whole item over the plain background; no edge, text or arrow is
            // added.
            if (it.fmt & HDF_OWNERDRAW) {
                DRAWITEMSTRUCT dis;
                dis.CtlType = ODT_HEADER;
                dis.CtlID = static_cast<UINT>(Id());
                dis.itemID = static_cast<UINT>(item);
                dis.itemAction = ODA_DRAWENTIRE;
                dis.itemState = pressed_ == item ? ODS_SELECTED : 0;
                dis.hwndItem = Hwnd();
                dis.hDC = dc;
                dis.rcItem = r;
                dis.itemData = static_cast<ULONG_PTR>(it.param);
                if (HWND target = NotifyTarget())
                    SendMessage(target, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
                continue;
            }
            RECT edge = r;
            DrawEdge(dc, &edge, pressed_ == item ? BDR_SUNKENOUTER : EDGE_RAISED, BF_RECT);
            RECT text = r;
            InflateRect(&text, -6, 0);
            if (it.fmt & (HDF_SORTUP | HDF_SORTDOWN)) {
                // The sort arrow takes the right end of the item.
                const int cx = text.right - 4, cy = (r.top + r.bottom) / 2;
                // If both sort flags are set, the arrow points up.
                const bool up = it.fmt & HDF_SORTUP;
                const POINT tri[3]
                    = {{cx - 4, up ? cy + 2 : cy - 2}, {cx + 4, up ? cy + 2 : cy - 2}, {cx, up ? cy - 2 : cy + 2}};
                FillTriangle(dc, tri, COLOR_BTNSHADOW);
                // For an item spanning x from 0 to 100, the arrow covers 86 to 94 and the text now
                // ends at 82, a gap of 4 pixels.
                text.right -= 12;
            }
            // Justification is a small field rather than separate flags, so the masked value is
            // compared as a whole.
            const UINT align = (it.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT ? DT_RIGHT
                : (it.fmt & HDF_JUSTIFYMASK) == HDF_CENTER             ? DT_CENTER
                                                                       : DT_LEFT;
            DrawText(dc, it.text.c_str(), static_cast<int>(it.text.size()), &text,
                align | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        }
        SelectObject(dc, old);
    }

private:
    std::vector<Item> items_;
    std::vector<int> order_;  // item indexes from left to right
    // Item held down as a button, or -1.
    int pressed_ = -1;
    // Item whose divider is being dragged, or -1; a press starts either this or pressed_, not
    // both.
    int tracking_ = -1;
    int trackFrom_ = 0;
    int trackWidth_ = 0;  // the width the last HDN_TRACK reported
};

}  // namespace

void RegisterHeader()
{
    // Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK, and neither double-click
    // notification would be sent.
    RegisterControlClass(WC_HEADER, &Control::Proc<Header>, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, IDC_ARROW);
}

}  // namespace ui::controls
