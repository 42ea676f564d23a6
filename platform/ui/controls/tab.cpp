// "SysTabControl32": one row of tabs over a display area. A user's pick asks the parent
// first (TCN_SELCHANGING, TRUE refuses) and then tells it (TCN_SELCHANGE); a program's
// TCM_SETCURSEL changes the selection without a word.
#include <algorithm>
#include <cstring>

#include "platform/ui/controls/control.h"
#include "platform/ui/internal.h"

namespace ui::controls {
namespace {

// Holds a list of tabs and draws them in a single row above a framed display area. ItemRect works
// out positions from the text and font on demand, and painting, hit testing and TCM_GETITEMRECT
// share it, so they can't disagree. Mouse clicks, arrow keys and TCM_SETCURFOCUS all go through
// Pick, which talks to the parent. The parent may destroy the control while it answers, so code
// that goes on after a notification checks Dead first.
constexpr int kPadding = 6;
// Insert answers -1 once this many tabs exist.
constexpr int kMaxTabs = 4096;

class Tab : public Control {
public:
    using Control::Control;

protected:
    struct Item {
        std::string text;
        int image = -1;
        LPARAM param = 0;
        DWORD state = 0;
    };

    int Count() const { return static_cast<int>(items_.size()); }
    bool Valid(int i) const { return i >= 0 && i < Count(); }

    // A height set by TCM_SETITEMSIZE wins; otherwise it is the font's height plus padding, so 13
    // becomes 19. The font is measured in a throwaway memory DC, so this works outside painting
    // too.
    int RowHeight()
    {
        HDC dc = CreateCompatibleDC(nullptr);
        SelectFont(dc);
        TEXTMETRIC tm;
        GetTextMetrics(dc, &tm);
        DeleteDC(dc);
        return itemHeight_ > 0 ? itemHeight_ : static_cast<int>(tm.tmHeight) + kPadding;
    }

    // Adds up the widths from the first tab to tab i, since no positions are stored. With texts 40
    // and 30 pixels wide, the tabs take 52 and 42, so tab 1 spans 54 to 96. A negative index gives
    // an empty rectangle.
    RECT ItemRect(int i)
    {
        HDC dc = CreateCompatibleDC(nullptr);
        SelectFont(dc);
        int x = 2;
        RECT r {};
        const int height = RowHeight();
        for (int k = 0; k <= i && k < Count(); ++k) {
            SIZE size {};
            const std::string& t = items_[static_cast<std::size_t>(k)].text;
            GetTextExtentPoint32(dc, t.c_str(), static_cast<int>(t.size()), &size);
            // The fixed width needs both the style and a size from TCM_SETITEMSIZE. Until then
            // such tabs are measured like the others.
            const int width = (Style() & TCS_FIXEDWIDTH) && itemWidth_ > 0 ? itemWidth_ : size.cx + 2 * kPadding;
            r = RECT {x, 2, x + width, 2 + height};
            x += width;
        }
        DeleteDC(dc);
        return r;
    }

    int HitTest(POINT p, UINT* flags)
    {
        for (int i = 0; i < Count(); ++i) {
            RECT r = ItemRect(i);
            // PtInRect leaves out the right and bottom edges, so a point on the border of two
            // neighbours belongs to the right one. The extra pixels drawn around the selected tab
            // don't count.
            if (PtInRect(&r, p)) {
                if (flags)
                    *flags = TCHT_ONITEMLABEL;
                return i;
            }
        }
        if (flags)
            *flags = TCHT_NOWHERE;
        return -1;
    }

    // Sends synchronously, so the parent's handler runs before this returns. Without a parent to
    // ask the answer is 0, which Pick reads as consent.
    LRESULT Notify(UINT code)
    {
        NMHDR nm {Hwnd(), static_cast<UINT_PTR>(Id()), code};
        HWND target = NotifyTarget();
        return target ? SendMessage(target, WM_NOTIFY, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(&nm)) : 0;
    }

    // A user's pick of tab `i`.
    void Pick(int i)
    {
        // Picking the current tab again is silent, so the parent hears about real changes only.
        if (!Valid(i) || i == current_)
            return;
        if (Notify(TCN_SELCHANGING) || Dead())
            return;
        // Changed before TCN_SELCHANGE goes out, because the parent will usually ask for the
        // current selection while handling it.
        current_ = focus_ = i;
        Redraw();
        Notify(TCN_SELCHANGE);
    }

    LRESULT Insert(int index, const TCITEM* item)
    {
        if (!item || index < 0 || Count() >= kMaxTabs)
            return -1;
        // An index past the end appends.
        index = std::min(index, Count());
        Item it;
        if ((item->mask & TCIF_TEXT) && item->pszText)
            it.text = item->pszText;
        if (item->mask & TCIF_IMAGE)
            it.image = item->iImage;
        if (item->mask & TCIF_PARAM)
            it.param = item->lParam;
        items_.insert(items_.begin() + index, std::move(it));
        // Keeps the same tab selected when one is put in before it: with tab 2 current, an insert
        // at 1 makes it 3.
        if (current_ >= index)
            ++current_;
        // The first tab put into an empty control becomes current at once, without a notification.
        if (current_ < 0 && Count() == 1)
            current_ = 0;
        Redraw();
        return index;
    }

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        case WM_GETDLGCODE:
            // Inside a dialog this claims the arrow keys, which would otherwise move between
            // controls and never reach WM_KEYDOWN below.
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case TCM_GETITEMCOUNT:
            return Count();
        case TCM_INSERTITEMA:
        case TCM_INSERTITEMW:
            return Insert(static_cast<int>(wParam), reinterpret_cast<const TCITEM*>(lParam));
        case TCM_SETITEMA:
        case TCM_SETITEMW: {
            const auto* item = reinterpret_cast<const TCITEM*>(lParam);
            const int i = static_cast<int>(wParam);
            if (!item || !Valid(i))
                return FALSE;
            Item& it = items_[static_cast<std::size_t>(i)];
            if (item->mask & TCIF_TEXT)
                it.text = item->pszText ? item->pszText : "";
            if (item->mask & TCIF_IMAGE)
                it.image = item->iImage;
            if (item->mask & TCIF_PARAM)
                it.param = item->lParam;
            // Changes the bits named by the mask and keeps the rest: state 1 with mask 2 and new
            // value 2 becomes 3.
            if (item->mask & TCIF_STATE)
                it.state = (it.state & ~item->dwStateMask) | (item->dwState & item->dwStateMask);
            Redraw();
            return TRUE;
        }
        case TCM_GETITEMA:
        case TCM_GETITEMW: {
            auto* item = reinterpret_cast<TCITEM*>(lParam);
            const int i = static_cast<int>(wParam);
            if (!item || !Valid(i))
                return FALSE;
            const Item& it = items_[static_cast<std::size_t>(i)];
            if (item->mask & TCIF_TEXT) {
                // Checked before anything is written, so a request for text without a buffer
                // leaves the caller's structure untouched.
                if (!item->pszText || item->cchTextMax <= 0)
                    return FALSE;
                CopyOut(it.text, item->pszText, static_cast<std::size_t>(item->cchTextMax));
            }
            if (item->mask & TCIF_IMAGE)
                item->iImage = it.image;
            if (item->mask & TCIF_PARAM)
                item->lParam = it.param;
            if (item->mask & TCIF_STATE)
                item->dwState = it.state & item->dwStateMask;
            return TRUE;
        }
        case TCM_DELETEITEM: {
            const int i = static_cast<int>(wParam);
            if (!Valid(i))
                return FALSE;
            items_.erase(items_.begin() + i);
            // Deleting the current tab leaves none selected and picks no neighbour. Deleting an
            // earlier one shifts the index so that it still names the same tab.
            if (current_ == i)
                current_ = -1;
            else if (current_ > i)
                --current_;
            focus_ = std::min(focus_, Count() - 1);
            Redraw();
            return TRUE;
        }
        case TCM_DELETEALLITEMS:
            items_.clear();
            current_ = focus_ = -1;
            Redraw();
            return TRUE;
        case TCM_GETCURSEL:
            return current_;
        case TCM_SETCURSEL: {
            const int i = static_cast<int>(static_cast<LONG>(wParam));
            if (!Valid(i))
                return -1;
            const int old = current_;
            // Sets the selection directly and not through Pick, so the parent can't refuse it.
            current_ = focus_ = i;
            Redraw();
            return old;
        }
        case TCM_GETCURFOCUS:
            return focus_ >= 0 ? focus_ : current_;
        case TCM_SETCURFOCUS:
            // Unlike TCM_SETCURSEL this acts as a user's pick, so the parent is asked and told.
            if (Valid(static_cast<int>(wParam)))
                Pick(static_cast<int>(wParam));
            return 0;
        case TCM_GETITEMRECT: {
            const int i = static_cast<int>(wParam);
            if (!lParam || !Valid(i))
                return FALSE;
            *reinterpret_cast<RECT*>(lParam) = ItemRect(i);
            return TRUE;
        }
        case TCM_HITTEST: {
            auto* info = reinterpret_cast<TCHITTESTINFO*>(lParam);
            if (!info)
                return -1;
            return HitTest(info->pt, &info->flags);
        }
        case TCM_ADJUSTRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r)
                return 0;
            // The display area lies below the row of tabs inside a two-pixel frame.
            const int top = 2 + RowHeight();
            // A nonzero wParam grows a display area into the window it needs; zero does the
            // reverse. With rows 19 high, a window of 0, 0, 200, 100 has its display area at 2,
            // 23, 198, 98.
            if (wParam) {
                r->left -= 2;
                r->right += 2;
                r->bottom += 2;
                r->top -= top + 2;
            } else {
                r->left += 2;
                r->right -= 2;
                r->bottom -= 2;
                r->top += top + 2;
            }
            return 0;
        }
        case TCM_SETITEMSIZE: {
            // Taken before the new size is stored. The height reported is the one in effect, even
            // if it came from the font.
            const LRESULT old = MAKELRESULT(static_cast<WORD>(itemWidth_), static_cast<WORD>(RowHeight()));
            itemWidth_ = LOWORD(static_cast<DWORD_PTR>(lParam));
            // A height of 0 goes back to the one derived from the font.
            itemHeight_ = HIWORD(static_cast<DWORD_PTR>(lParam));
            Redraw();
            return old;
        }
        case TCM_GETROWCOUNT:
            return Count() ? 1 : 0;
        case WM_LBUTTONDOWN: {
            // The tab is found before SetFocus, whose messages can run other code. Pick checks the
            // index again.
            const int i = HitTest(POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, nullptr);
            if (!(Style() & TCS_FOCUSNEVER))
                SetFocus(Hwnd());
            if (Dead())
                return 0;
            if (i >= 0)
                Pick(i);
            // Sent for clicks beside the tabs too, and after a pick the parent refused.
            if (!Dead())
                Notify(NM_CLICK);
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_LEFT || wParam == VK_RIGHT)
                Pick(std::clamp(current_ + (wParam == VK_LEFT ? -1 : 1), 0, Count() - 1));
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // The focus rectangle is drawn only while the control has the focus, so both changes
            // need a repaint.
            Redraw();
            return 0;
        default:
            return Control::Handle(msg, wParam, lParam);
        }
    }

    void Paint(HDC dc) override
    {
        const RECT client = Client();
        FillRect(dc, &client, CtlColor(dc, WM_CTLCOLORSTATIC));
        RECT display = client;
        // The frame starts at the bottom of the row, the same line TCM_ADJUSTRECT counts from. The
        // two must change together.
        display.top = 2 + RowHeight();
        DrawEdge(dc, &display, EDGE_RAISED, BF_RECT);
        const HGDIOBJ old = SelectFont(dc);
        SetBkMode(dc, TRANSPARENT);
        if (!IsWindowEnabled(Hwnd()))
            SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        for (int i = 0; i < Count(); ++i) {
            RECT r = ItemRect(i);
            const bool selected = i == current_;
            // The selected tab is drawn larger to stand out, and one pixel lower to cover the
            // frame's top edge, so that it joins the display area.
            if (selected) {
                InflateRect(&r, 2, 0);
                r.top -= 2;
                r.bottom += 1;
            }
            FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
            RECT edge = r;
            // No bottom edge, so the tab stays open towards the area it belongs to.
            DrawEdge(dc, &edge, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
            RECT text = r;
            const std::string& t = items_[static_cast<std::size_t>(i)].text;
            DrawText(dc, t.c_str(), static_cast<int>(t.size()), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            if (selected && GetFocus() == Hwnd()) {
                InflateRect(&text, -3, -3);
                DrawFocusRect(dc, &text);
            }
        }
        SelectObject(dc, old);
    }

private:
    std::vector<Item> items_;
    // Index of the selected tab, or -1 for none.
    int current_ = -1;
    int focus_ = -1;
    // Size set by TCM_SETITEMSIZE; 0 means measure the text or the font.
    int itemWidth_ = 0;
    int itemHeight_ = 0;
};

}  // namespace

void RegisterTab()
{
    // The frame runs along the client edges, so a change of either dimension must repaint
    // everything; the redraw styles see to that.
    RegisterControlClass(WC_TABCONTROL, &Control::Proc<Tab>, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, IDC_ARROW);
}

}  // namespace ui::controls
