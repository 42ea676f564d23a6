// "ComboBox": a selection field (an edit for the simple and drop-down kinds) over a
// "ComboLBox" list, always shown for the simple kind, dropped as a pop-up for the others.
// Item messages go to the list; its notifications come back as the combo box's own.
#include <algorithm>
#include <cstring>

#include "platform/ui/controls/listbox.h"
#include "platform/ui/internal.h"

namespace ui::controls {
namespace {

constexpr int kEditId = 1001;
constexpr int kListId = 1000;
constexpr int kBorder = 3;

// Maps the messages the list can answer unaided to their list box twins, and gives 0 for the rest.
// CB_SETCURSEL, CB_SELECTSTRING and CB_RESETCONTENT are left out on purpose: the field must be
// brought up to date after them, so Handle treats them itself.
UINT ListMessage(UINT msg)
{
    switch (msg) {
    case CB_ADDSTRING:
        return LB_ADDSTRING;
    case CB_DELETESTRING:
        return LB_DELETESTRING;
    case CB_GETCOUNT:
        return LB_GETCOUNT;
    case CB_GETCURSEL:
        return LB_GETCURSEL;
    case CB_GETLBTEXT:
        return LB_GETTEXT;
    case CB_GETLBTEXTLEN:
        return LB_GETTEXTLEN;
    case CB_INSERTSTRING:
        return LB_INSERTSTRING;
    case CB_FINDSTRING:
        return LB_FINDSTRING;
    case CB_FINDSTRINGEXACT:
        return LB_FINDSTRINGEXACT;
    case CB_GETITEMDATA:
        return LB_GETITEMDATA;
    case CB_SETITEMDATA:
        return LB_SETITEMDATA;
    case CB_GETTOPINDEX:
        return LB_GETTOPINDEX;
    case CB_SETTOPINDEX:
        return LB_SETTOPINDEX;
    case CB_INITSTORAGE:
        return LB_INITSTORAGE;
    default:
        return 0;
    }
}

// The list holds the items and the current selection, and this class keeps no copy: Current and
// ItemText ask the list each time. User actions reach Step, Drop or CloseUp, which change the
// list's selection, copy it to the field through SyncField and then notify the parent. A
// notification can destroy the window, hence the Dead() tests after Command wherever more work on
// members follows.
class ComboBox : public Control {
public:
    using Control::Control;

protected:
    // The low two style bits are a number and not flags: simple is 1, drop-down 2 and drop-down
    // list 3, so they must be compared and not tested singly.
    DWORD Kind() const { return Style() & 3; }
    bool HasEdit() const { return Kind() == CBS_SIMPLE || Kind() == CBS_DROPDOWN; }
    bool OwnerDraw() const { return Style() & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE); }
    // False only for an owner-drawn box without CBS_HASSTRINGS, whose items carry data and no
    // text.
    bool HasStrings() const { return !OwnerDraw() || (Style() & CBS_HASSTRINGS); }

    // Empty for the simple kind, so a hit test there cannot succeed. Otherwise it lies inside the
    // frame at the right: in a field 100 wide with a 17-pixel scroll bar it runs from x = 80 to
    // 97.
    RECT ButtonRect() const
    {
        if (Kind() == CBS_SIMPLE)
            return RECT {};
        const RECT c = FieldBox();
        return RECT {
            c.right - kBorder - GetSystemMetrics(SM_CXVSCROLL), c.top + kBorder, c.right - kBorder, c.bottom - kBorder};
    }
    // The whole selection field with its frame.
    RECT FieldBox() const
    {
        RECT c = Client();
        // A simple combo box's client area also covers its list, so the field is cut off at
        // `fieldHeight_`.
        c.bottom = std::min(c.bottom, static_cast<LONG>(fieldHeight_));
        return c;
    }
    // The part of the field that shows the item: inside the frame and, except for the simple kind,
    // ending where the button begins. The edit is placed over this same area.
    RECT ItemRect() const
    {
        RECT r = FieldBox();
        InflateRect(&r, -kBorder, -kBorder);
        if (Kind() != CBS_SIMPLE)
            r.right = ButtonRect().left;
        return r;
    }

    int Current() const { return static_cast<int>(SendMessage(list_, LB_GETCURSEL, 0, 0)); }

    // Empty when the index has no item, which includes -1, and when the items have no text.
    std::string ItemText(int i) const
    {
        const LRESULT n = SendMessage(list_, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        if (n < 0 || !HasStrings())
            return {};
        // One character more than the length, for the terminator the list writes; it is cut off
        // again afterwards.
        std::string s(static_cast<std::size_t>(n) + 1, '\0');
        SendMessage(list_, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
        s.resize(static_cast<std::size_t>(n));
        return s;
    }

    // Shows the current item in the field.
    void SyncField()
    {
        if (edit_) {
            // The edit's own notifications are the user's only: this change is the program's.
            const int i = Current();
            // Set only around the two calls that change the edit, whose notifications arrive while
            // they run. WM_COMMAND tests it to hold back EN_CHANGE and EN_UPDATE.
            quiet_ = true;
            SetWindowText(edit_, i >= 0 ? ItemText(i).c_str() : "");
            SendMessage(edit_, EM_SETSEL, 0, -1);
            quiet_ = false;
        }
        InvalidateRect(Hwnd(), nullptr, TRUE);
    }

    // Shows the list below the field. Does nothing for the simple kind, whose list is already
    // visible, or when the list is down.
    void Drop()
    {
        if (Kind() == CBS_SIMPLE || dropped_ || !list_)
            return;
        // Sent before anything is measured, so a parent may fill the list in response and the
        // height below fits the new items.
        Command(CBN_DROPDOWN);
        if (Dead() || !IsWindow(list_))
            return;
        RECT box = FieldBox();
        // The dropped list is a pop-up placed in screen coordinates, so the field's lower left
        // corner has to be converted.
        POINT origin {0, box.bottom};
        ClientToScreen(Hwnd(), &origin);
        const int count = static_cast<int>(SendMessage(list_, LB_GETCOUNT, 0, 0));
        const int itemHeight = static_cast<int>(SendMessage(list_, LB_GETITEMHEIGHT, 0, 0));
        int height = droppedHeight_;
        if (count == 0)
            height = itemHeight + 2;  // an empty list shows one empty row
        else if (!(Style() & CBS_NOINTEGRALHEIGHT))
            height = std::min(height, count * itemHeight + 2);
        // Leaves room for at least one row, however small the limit is.
        height = std::max(height, itemHeight + 2);
        const int width = std::max(droppedWidth_, static_cast<int>(box.right - box.left));
        dropped_ = true;
        // Kept so that CloseUp can put it back on a cancel and can tell on acceptance whether
        // anything changed.
        selectionAtDrop_ = Current();
        // Shown without activation, so the keyboard focus stays with the field or its edit.
        SetWindowPos(list_, HWND_TOPMOST, origin.x, origin.y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
        if (selectionAtDrop_ >= 0)
            SendMessage(list_, LB_SETTOPINDEX, static_cast<WPARAM>(selectionAtDrop_), 0);
        SendMessage(list_, LBCB_STARTTRACK, 0, 0);
        InvalidateRect(Hwnd(), nullptr, TRUE);
    }

    // Closes a dropped list; `ok` keeps what it shows selected.
    void CloseUp(bool ok)
    {
        if (!dropped_)
            return;
        // Cleared first, so that a second call made while the messages below run returns at once.
        dropped_ = false;
        SendMessage(list_, LBCB_ENDTRACK, 0, 0);
        // Moving through the open list changes its selection directly, so a cancel has to restore
        // the old one. If nothing was selected, -1 clears it again.
        if (!ok && Current() != selectionAtDrop_)
            SendMessage(list_, LB_SETCURSEL, static_cast<WPARAM>(selectionAtDrop_), 0);
        const bool changed = Current() != selectionAtDrop_;
        // CBN_SELCHANGE goes out only for an accepted move to a different item, and after the
        // field shows it, so the parent finds the new text. Accepting the same item sends just
        // CBN_SELENDOK and CBN_CLOSEUP.
        if (ok && changed) {
            SyncField();
            Command(CBN_SELCHANGE);
            if (Dead())
                return;
        }
        Command(ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
        if (Dead())
            return;
        ShowWindow(list_, SW_HIDE);
        Command(CBN_CLOSEUP);
        InvalidateRect(Hwnd(), nullptr, TRUE);
    }

    // A user's move to another item with the list closed.
    void Step(UINT vk)
    {
        const int count = static_cast<int>(SendMessage(list_, LB_GETCOUNT, 0, 0));
        if (count == 0)
            return;
        int i = Current();
        switch (vk) {
        case VK_UP:
        case VK_LEFT:
            // With nothing selected, either direction starts at the first item.
            i = i < 0 ? 0 : i - 1;
            break;
        case VK_DOWN:
        case VK_RIGHT:
            i = i < 0 ? 0 : i + 1;
            break;
        case VK_HOME:
            i = 0;
            break;
        case VK_END:
            i = count - 1;
            break;
        default:
            return;
        }
        // Stops at the ends without wrapping. With 5 items, a step down from 4 gives 5, is held at
        // 4 and ends below without a notification.
        i = std::clamp(i, 0, count - 1);
        if (i == Current())
            return;
        // The order matters: the list changes first, the field then copies from it, and the parent
        // hears last.
        SendMessage(list_, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
        SyncField();
        Command(CBN_SELCHANGE);
        // The parent's handler may have destroyed the box or dropped the list; a dropped list
        // sends its own end notification when it closes.
        if (!Dead() && !dropped_) {
            Command(CBN_SELENDOK);
        }
    }

    // Keys the field or its edit takes for the combo box; answers whether it used the key.
    bool Key(UINT vk)
    {
        const bool alt = GetKeyState(VK_MENU) < 0;
        // The same key opens and closes the list, and closing it this way accepts the selection as
        // Enter does.
        if (vk == VK_F4 || (alt && (vk == VK_DOWN || vk == VK_UP))) {
            if (dropped_)
                CloseUp(true);
            else
                Drop();
            return true;
        }
        if (dropped_) {
            if (vk == VK_RETURN || vk == VK_ESCAPE) {
                CloseUp(vk == VK_RETURN);
                return true;
            }
            if (vk == VK_UP || vk == VK_DOWN || vk == VK_PRIOR || vk == VK_NEXT || vk == VK_HOME || vk == VK_END) {
                const int count = static_cast<int>(SendMessage(list_, LB_GETCOUNT, 0, 0));
                int i = Current();
                // Moves the list's selection without notifying the parent or filling the edit,
                // which waits for CloseUp. A page is a fixed 8 items, and the clamp below holds
                // the result in range, so from item 3 a page up gives -5 and then 0.
                i = vk == VK_UP      ? i - 1
                    : vk == VK_DOWN  ? i + 1
                    : vk == VK_HOME  ? 0
                    : vk == VK_END   ? count - 1
                    : vk == VK_PRIOR ? i - 8
                                     : i + 8;
                if (count > 0)
                    SendMessage(list_, LB_SETCURSEL, static_cast<WPARAM>(std::clamp(i, 0, count - 1)), 0);
                // The key counts as used even on an empty list, so the edit does not move its
                // caret for it.
                return true;
            }
            return false;
        }
        // With an edit, left, right, home and end belong to its caret; only up and down change the
        // item.
        if (vk == VK_UP || vk == VK_DOWN
            || (!edit_ && (vk == VK_LEFT || vk == VK_RIGHT || vk == VK_HOME || vk == VK_END))) {
            Step(vk);
            return true;
        }
        return false;
    }

    // Subclass procedure of the edit, which has the focus in the kinds that have one. It offers
    // each key to Key first and passes on what that declines.
    static LRESULT EditHook(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
    {
        auto* self = reinterpret_cast<ComboBox*>(data);
        if (msg == WM_KEYDOWN && self && self->Key(static_cast<UINT>(wParam)))
            return 0;
        // Takes itself off when the edit goes. The id 1 has to match the one given to
        // SetWindowSubclass.
        if (msg == WM_NCDESTROY)
            RemoveWindowSubclass(hwnd, &EditHook, 1);
        return DefSubclassProc(hwnd, msg, wParam, lParam);
    }

    // Builds the parts in an order that matters: the font gives the field height, that divides the
    // requested height between field and list, and the edit is fitted in last, once the box has
    // its final size.
    void Create(const CREATESTRUCT* cs)
    {
        // Scroll bar styles belong to the list: the box keeps its whole width for the field.
        if (const DWORD bars = Style() & (WS_VSCROLL | WS_HSCROLL)) {
            SetWindowLongPtr(Hwnd(), GWL_STYLE, static_cast<LONG_PTR>(Style() & ~bars));
            // The frame has to be worked out anew for the removed scroll bars to give their room
            // back to the client area.
            SetWindowPos(Hwnd(), nullptr, 0, 0, 0, 0,
                SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        }
        HDC dc = CreateCompatibleDC(nullptr);
        SelectFont(dc);
        TEXTMETRIC tm;
        GetTextMetrics(dc, &tm);
        DeleteDC(dc);
        int itemHeight = std::max(1, static_cast<int>(tm.tmHeight));
        if (OwnerDraw()) {
            MEASUREITEMSTRUCT mis;
            mis.CtlType = ODT_COMBOBOX;
            mis.CtlID = static_cast<UINT>(Id());
            // An item of -1 asks the owner for the height of the selection field and not of a list
            // row.
            mis.itemID = static_cast<UINT>(-1);
            // Filled in beforehand, so an owner that ignores the message leaves the font's height
            // in place.
            mis.itemHeight = static_cast<UINT>(itemHeight);
            if (HWND target = NotifyTarget())
                SendMessage(target, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
            itemHeight = std::clamp(static_cast<int>(mis.itemHeight), 1, 255);
        }
        // The frame adds 3 pixels above and below, so a text height of 16 makes a field of 22.
        fieldHeight_ = itemHeight + 2 * kBorder;
        DWORD listStyle = LBS_COMBOBOX | LBS_NOTIFY | WS_VSCROLL;
        if (Style() & CBS_SORT)
            listStyle |= LBS_SORT;
        if (Style() & CBS_OWNERDRAWFIXED)
            listStyle |= LBS_OWNERDRAWFIXED;
        if (Style() & CBS_OWNERDRAWVARIABLE)
            listStyle |= LBS_OWNERDRAWVARIABLE;
        if (Style() & CBS_HASSTRINGS)
            listStyle |= LBS_HASSTRINGS;
        if (Style() & CBS_NOINTEGRALHEIGHT)
            listStyle |= LBS_NOINTEGRALHEIGHT;
        const int width = cs->cx;
        if (Kind() == CBS_SIMPLE) {
            // The list is a visible child that takes what is left under the field: of a requested
            // height of 120 with a field of 22 it gets 98.
            list_ = CreateWindowEx(WS_EX_CLIENTEDGE, "ComboLBox", "", listStyle | WS_CHILD | WS_VISIBLE, 0,
                fieldHeight_, width, std::max(0, cs->cy - fieldHeight_), Hwnd(),
                reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kListId)), cs->hInstance, Hwnd());
        } else {
            // For the other kinds the height asked for at creation covers field and dropped list
            // together: 200 with a field of 22 leaves 178 for the list. It must be noted before
            // the window is shrunk to its field below.
            droppedHeight_ = std::max(cs->cy - fieldHeight_, itemHeight + 2);
            // Made as a pop-up owned by this window and still hidden, so it can reach beyond the
            // parent's edges when Drop shows it.
            list_ = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, "ComboLBox", "",
                listStyle | WS_POPUP | WS_BORDER, 0, 0, width, droppedHeight_, Hwnd(), nullptr, cs->hInstance, Hwnd());
            // The window is as tall as its field; the list drops below it.
            SetWindowPos(Hwnd(), nullptr, 0, 0, width, fieldHeight_, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        if (HasEdit()) {
            const RECT r = ItemRect();
            DWORD editStyle = WS_CHILD | WS_VISIBLE | ES_NOHIDESEL;
            if (Style() & CBS_AUTOHSCROLL)
                editStyle |= ES_AUTOHSCROLL;
            if (Style() & CBS_UPPERCASE)
                editStyle |= ES_UPPERCASE;
            if (Style() & CBS_LOWERCASE)
                editStyle |= ES_LOWERCASE;
            edit_ = CreateWindowEx(0, "Edit", cs->lpszName ? cs->lpszName : "", editStyle, r.left, r.top,
                r.right - r.left, r.bottom - r.top, Hwnd(), reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kEditId)),
                cs->hInstance, nullptr);
            // The edit gets a plain pointer to this object, so WM_DESTROY has to remove the hook
            // before the object goes away.
            SetWindowSubclass(edit_, &EditHook, 1, reinterpret_cast<DWORD_PTR>(this));
        }
    }

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // Plain item messages are settled before the switch, and the list's answer is returned
        // unchanged.
        if (const UINT lb = ListMessage(msg)) {
            if (!list_)
                return CB_ERR;
            if ((msg == CB_GETLBTEXT) && !lParam)
                return CB_ERR;
            const LRESULT r = SendMessage(list_, lb, wParam, lParam);
            // Both can alter what the field shows without any change of selection by the user, so
            // it is painted again.
            if (msg == CB_DELETESTRING || msg == CB_SETITEMDATA)
                InvalidateRect(Hwnd(), nullptr, TRUE);
            return r;
        }
        switch (msg) {
        case WM_CREATE:
            Create(reinterpret_cast<const CREATESTRUCT*>(lParam));
            // Without a list nothing here could work, so -1 makes the creation of the window fail.
            return list_ ? 0 : -1;
        case WM_DESTROY:
            // A pop-up list is not a child and is destroyed here by hand; a simple box's list goes
            // with its parent.
            if (list_ && IsWindow(list_) && !(GetWindowLongPtr(list_, GWL_STYLE) & WS_CHILD))
                DestroyWindow(list_);
            // From here on item messages are answered with CB_ERR.
            list_ = nullptr;
            if (edit_)
                RemoveWindowSubclass(edit_, &EditHook, 1);
            return Control::Handle(msg, wParam, lParam);
        case WM_SETFONT: {
            const LRESULT r = Control::Handle(msg, wParam, lParam);
            if (edit_)
                SendMessage(edit_, WM_SETFONT, wParam, lParam);
            if (list_)
                SendMessage(list_, WM_SETFONT, wParam, lParam);
            return r;
        }
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETTEXT:
            // Where there is an edit, the text is the edit's own and need not match any item.
            if (edit_)
                return SendMessage(edit_, WM_SETTEXT, wParam, lParam);
            {
                // Without an edit the text can only be one of the items, so setting it means
                // selecting the exact match. The search index of -1 starts at the top, and no
                // match leaves the selection alone.
                const LRESULT i
                    = lParam ? SendMessage(list_, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lParam) : CB_ERR;
                if (i < 0)
                    return CB_ERR;
                SendMessage(list_, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
                SyncField();
                return TRUE;
            }
        case WM_GETTEXT:
            if (edit_)
                return SendMessage(edit_, WM_GETTEXT, wParam, lParam);
            return Current() >= 0
                ? CopyOut(ItemText(Current()), reinterpret_cast<char*>(lParam), static_cast<std::size_t>(wParam))
                : CopyOut("", reinterpret_cast<char*>(lParam), static_cast<std::size_t>(wParam));
        case WM_GETTEXTLENGTH:
            if (edit_)
                return SendMessage(edit_, WM_GETTEXTLENGTH, 0, 0);
            return Current() >= 0 ? static_cast<LRESULT>(ItemText(Current()).size()) : 0;
        case CB_SETCURSEL: {
            const LRESULT r = SendMessage(list_, LB_SETCURSEL, wParam, 0);
            // Updates the field even when the index was refused, since the list may have lost its
            // selection. No CBN_SELCHANGE is sent: the change is the program's.
            SyncField();
            return r;
        }
        case CB_SELECTSTRING: {
            const LRESULT r = SendMessage(list_, LB_SELECTSTRING, wParam, lParam);
            if (r >= 0)
                SyncField();
            return r;
        }
        case CB_RESETCONTENT:
            SendMessage(list_, LB_RESETCONTENT, 0, 0);
            SyncField();
            return CB_OKAY;
        case CB_SHOWDROPDOWN:
            if (wParam)
                Drop();
            else
                CloseUp(false);
            return TRUE;
        case CB_GETDROPPEDSTATE:
            return dropped_ || Kind() == CBS_SIMPLE;
        case CB_GETDROPPEDCONTROLRECT: {
            if (!lParam)
                return CB_ERR;
            RECT r = FieldBox();
            // Gives the area of the field and its list together, whether or not the list is down:
            // 22 + 178 is 200. For the simple kind that is the client area's full height.
            r.bottom = r.top + fieldHeight_ + (Kind() == CBS_SIMPLE ? 0 : droppedHeight_);
            if (Kind() == CBS_SIMPLE) {
                RECT c = Client();
                r.bottom = c.bottom;
            }
            r.right = std::max(r.right, r.left + static_cast<LONG>(droppedWidth_));
            // The rectangle is built in client coordinates and handed out in those of the screen,
            // so the conversion comes last.
            MapWindowPoints(Hwnd(), nullptr, reinterpret_cast<POINT*>(&r), 2);
            *reinterpret_cast<RECT*>(lParam) = r;
            return TRUE;
        }
        case CB_SETITEMHEIGHT: {
            const int h = static_cast<int>(LOWORD(static_cast<DWORD_PTR>(lParam)));
            // An index of -1 sets the height of the field; any other goes on to the list's rows.
            if (static_cast<int>(static_cast<LONG>(wParam)) == -1) {
                if (h <= 0 || h > 255)
                    return CB_ERR;
                // Adds the frame, which CB_GETITEMHEIGHT takes off again: 20 is stored as 26 and
                // read back as 20.
                fieldHeight_ = h + 2 * kBorder;
                if (Kind() != CBS_SIMPLE) {
                    RECT w;
                    GetWindowRect(Hwnd(), &w);
                    SetWindowPos(Hwnd(), nullptr, 0, 0, w.right - w.left, fieldHeight_,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                }
                // The edit is refitted after the window has its new size, because ItemRect works
                // from the client area.
                if (edit_) {
                    const RECT r = ItemRect();
                    MoveWindow(edit_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
                }
                return 0;
            }
            return SendMessage(list_, LB_SETITEMHEIGHT, wParam, lParam);
        }
        case CB_GETITEMHEIGHT:
            if (static_cast<int>(static_cast<LONG>(wParam)) == -1)
                return fieldHeight_ - 2 * kBorder;
            return SendMessage(list_, LB_GETITEMHEIGHT, wParam, 0);
        case CB_SETEXTENDEDUI:
            extendedUi_ = wParam != 0;
            return CB_OKAY;
        case CB_GETEXTENDEDUI:
            return extendedUi_;
        case CB_GETEDITSEL:
            if (!edit_)
                return CB_ERR;
            return SendMessage(edit_, EM_GETSEL, wParam, lParam);
        case CB_SETEDITSEL:
            if (!edit_)
                return CB_ERR;
            SendMessage(edit_, EM_SETSEL,
                static_cast<WPARAM>(static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam)))),
                static_cast<LPARAM>(static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lParam)))));
            return TRUE;
        case CB_LIMITTEXT:
            if (!edit_)
                return CB_ERR;
            SendMessage(edit_, EM_LIMITTEXT, wParam, 0);
            return TRUE;
        case CB_GETDROPPEDWIDTH: {
            RECT r = Client();
            // The dropped list is never narrower than the box, so the larger of the two widths is
            // the one in force.
            return std::max(droppedWidth_, static_cast<int>(r.right));
        }
        case CB_SETDROPPEDWIDTH: {
            droppedWidth_ = static_cast<int>(wParam);
            RECT r = Client();
            return std::max(droppedWidth_, static_cast<int>(r.right));
        }
        case CB_GETCOMBOBOXINFO: {
            auto* info = reinterpret_cast<COMBOBOXINFO*>(lParam);
            // The caller must fill in the structure's size, and a mismatch is refused before
            // anything is written.
            if (!info || info->cbSize != sizeof(COMBOBOXINFO))
                return FALSE;
            info->rcItem = ItemRect();
            info->rcButton = ButtonRect();
            info->stateButton = Kind() == CBS_SIMPLE ? STATE_SYSTEM_INVISIBLE : (dropped_ ? STATE_SYSTEM_PRESSED : 0);
            info->hwndCombo = Hwnd();
            // Without an edit the box itself stands in as the item window.
            info->hwndItem = edit_ ? edit_ : Hwnd();
            info->hwndList = list_;
            return TRUE;
        }
        // Ends a dropped list's pick: a nonzero `wParam` accepts the selection and zero cancels
        // it.
        case CBLB_PICKED:
            CloseUp(wParam != 0);
            return 0;
        case WM_COMMAND:
            // The sender is known by its handle, and the second test keeps a null handle from
            // matching an edit that does not exist.
            if (reinterpret_cast<HWND>(lParam) == edit_ && edit_) {
                // Only the two text notifications are held back during SyncField; focus changes
                // still get through.
                if (quiet_ && (HIWORD(wParam) == EN_CHANGE || HIWORD(wParam) == EN_UPDATE))
                    return 0;
                switch (HIWORD(wParam)) {
                case EN_CHANGE:
                    Command(CBN_EDITCHANGE);
                    break;
                case EN_UPDATE:
                    Command(CBN_EDITUPDATE);
                    break;
                case EN_SETFOCUS:
                    Command(CBN_SETFOCUS);
                    break;
                case EN_KILLFOCUS:
                    // Leaving the edit cancels a dropped list, and its closing notifications
                    // precede CBN_KILLFOCUS. They may destroy the window, hence the test that
                    // follows.
                    if (dropped_)
                        CloseUp(false);
                    if (!Dead())
                        Command(CBN_KILLFOCUS);
                    break;
                default:
                    break;
                }
                return 0;
            }
            if (reinterpret_cast<HWND>(lParam) == list_ && list_) {
                // A simple combo box's list picks at once; a dropped list picks on release.
                if (HIWORD(wParam) == LBN_SELCHANGE && Kind() == CBS_SIMPLE) {
                    SyncField();
                    Command(CBN_SELCHANGE);
                } else if (HIWORD(wParam) == LBN_DBLCLK) {
                    Command(CBN_DBLCLK);
                }
                return 0;
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            const POINT p {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // Only the box without an edit takes the focus itself.
            if (!edit_)
                SetFocus(Hwnd());
            if (Dead())
                return 0;
            const RECT button = ButtonRect();
            // A drop-down list opens on a click anywhere in it; with an edit, only the button
            // counts.
            if (Kind() == CBS_DROPDOWNLIST || PtInRect(&button, p)) {
                if (dropped_)
                    CloseUp(true);
                else
                    Drop();
            }
            return 0;
        }
        case WM_MOUSEWHEEL:
            // Each wheel message moves one item, whatever its distance: turning away from the user
            // goes up. An open list is left alone here.
            if (!dropped_)
                Step(GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? VK_UP : VK_DOWN);
            return 0;
        case WM_KEYDOWN:
            Key(static_cast<UINT>(wParam));
            return 0;
        case WM_CHAR:
            // Typing selects by first character. The search begins after the current item, so
            // repeating a letter goes through the items that start with it. Codes below 0x20 are
            // control characters and are skipped.
            if (!edit_ && wParam >= 0x20 && HasStrings()) {
                const std::string prefix = Encode(std::u32string(1, static_cast<char32_t>(wParam)));
                const LRESULT i = SendMessage(
                    list_, LB_FINDSTRING, static_cast<WPARAM>(Current()), reinterpret_cast<LPARAM>(prefix.c_str()));
                // Finding the current item again is no change and sends nothing.
                if (i >= 0 && i != Current()) {
                    SendMessage(list_, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
                    SyncField();
                    Command(CBN_SELCHANGE);
                }
            }
            return 0;
        case WM_SETFOCUS:
            if (edit_) {
                // The focus goes on to the edit, whose EN_SETFOCUS then becomes CBN_SETFOCUS.
                // Sending it here as well would tell the parent twice.
                SetFocus(edit_);
                return 0;
            }
            focused_ = true;
            InvalidateRect(Hwnd(), nullptr, TRUE);
            Command(CBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            // With an edit this is just the focus moving on to it; the real loss comes as
            // EN_KILLFOCUS.
            if (edit_)
                return 0;
            focused_ = false;
            if (dropped_)
                CloseUp(false);
            if (Dead())
                return 0;
            InvalidateRect(Hwnd(), nullptr, TRUE);
            Command(CBN_KILLFOCUS);
            return 0;
        case WM_ENABLE:
            // Both parts are windows of their own and have to be switched along with the box.
            if (edit_)
                EnableWindow(edit_, static_cast<BOOL>(wParam));
            if (list_)
                EnableWindow(list_, static_cast<BOOL>(wParam));
            return Control::Handle(msg, wParam, lParam);
        default:
            return Control::Handle(msg, wParam, lParam);
        }
    }

    void Paint(HDC dc) override
    {
        const bool enabled = IsWindowEnabled(Hwnd());
        const RECT client = Client();
        HBRUSH face = CtlColor(dc, edit_ ? WM_CTLCOLOREDIT : WM_CTLCOLORLISTBOX);
        // Read straight after CtlColor, so a text colour chosen by the parent is used for the item
        // below.
        const COLORREF ink = GetTextColor(dc);
        if (Kind() == CBS_SIMPLE)
            FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        RECT box = FieldBox();
        FillRect(dc, &box, face);
        DrawEdge(dc, &box, EDGE_SUNKEN, BF_RECT);
        if (Kind() != CBS_SIMPLE) {
            RECT b = ButtonRect();
            FillRect(dc, &b, GetSysColorBrush(COLOR_BTNFACE));
            RECT edge = b;
            DrawEdge(dc, &edge, dropped_ ? BDR_SUNKENOUTER : EDGE_RAISED, BF_RECT);
            // The arrow moves one pixel down and right while the list is down, in step with the
            // sunken edge.
            const int cx = (b.left + b.right) / 2 + (dropped_ ? 1 : 0),
                      cy = (b.top + b.bottom) / 2 + (dropped_ ? 1 : 0);
            const POINT arrow[3] = {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}};
            FillTriangle(dc, arrow, enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
        }
        // The edit paints its own text, so only the frame and the button were needed.
        if (edit_)
            return;
        RECT item = ItemRect();
        const int cur = Current();
        // The field is highlighted when it has the focus, but not while the list is down.
        const bool hot = focused_ && !dropped_;
        if (OwnerDraw()) {
            DRAWITEMSTRUCT dis;
            dis.CtlType = ODT_COMBOBOX;
            dis.CtlID = static_cast<UINT>(Id());
            // With nothing selected this is -1 as an unsigned number, and the item data below is
            // 0. The owner still gets the message and can paint the empty field.
            dis.itemID = static_cast<UINT>(cur);
            dis.itemAction = ODA_DRAWENTIRE;
            dis.itemState = ODS_COMBOBOXEDIT | (hot ? ODS_SELECTED | ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
            dis.hwndItem = Hwnd();
            dis.hDC = dc;
            dis.rcItem = item;
            dis.itemData = cur >= 0
                ? static_cast<ULONG_PTR>(SendMessage(list_, LB_GETITEMDATA, static_cast<WPARAM>(cur), 0))
                : 0;
            const HGDIOBJ old = SelectFont(dc);
            if (HWND target = NotifyTarget())
                SendMessage(target, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
            SelectObject(dc, old);
            return;
        }
        if (hot)
            FillRect(dc, &item, GetSysColorBrush(COLOR_HIGHLIGHT));
        const HGDIOBJ old = SelectFont(dc);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, !enabled ? GetSysColor(COLOR_GRAYTEXT) : hot ? GetSysColor(COLOR_HIGHLIGHTTEXT) : ink);
        if (cur >= 0) {
            RECT text = item;
            text.left += 2;
            const std::string s = ItemText(cur);
            // DT_NOPREFIX shows an ampersand in an item as it is and does not underline the
            // character after it.
            DrawText(dc, s.c_str(), static_cast<int>(s.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        }
        if (hot)
            DrawFocusRect(dc, &item);
        SelectObject(dc, old);
    }

private:
    HWND list_ = nullptr;
    HWND edit_ = nullptr;
    // Height of the field with its frame. Create and CB_SETITEMHEIGHT set it, and the field, item
    // and button rectangles all derive from it.
    int fieldHeight_ = 20;
    int droppedHeight_ = 100;
    // Least width of the dropped list; at 0 the list is as wide as the box.
    int droppedWidth_ = 0;
    int selectionAtDrop_ = -1;
    bool dropped_ = false;
    bool focused_ = false;
    bool extendedUi_ = false;
    bool quiet_ = false;
};

}  // namespace

void RegisterComboBox()
{
    RegisterControlClass(
        "ComboBox", &Control::Proc<ComboBox>, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, IDC_ARROW);
}

}  // namespace ui::controls

// Checks the arguments before asking, sets the last error if they are wrong, and then has the
// window fill in the structure through its own message.
BOOL GetComboBoxInfo(HWND combo, PCOMBOBOXINFO info)
{
    if (!info || info->cbSize != sizeof(COMBOBOXINFO) || !IsWindow(combo)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return SendMessage(combo, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(info)) ? TRUE : FALSE;
}
