// "Button": push and default push buttons, check boxes, three-state boxes, radio buttons with
// automatic groups, group boxes and owner-drawn buttons.
#include <cstring>

#include "platform/ui/controls/control.h"
#include "platform/ui/internal.h"

namespace ui::controls {
namespace {

// Tells whether a window is of this class, compared with case. CheckInGroup needs it because a
// type value read from another class's style bits would mean something else.
bool IsButton(HWND hwnd)
{
    char cls[16];
    return GetClassName(hwnd, cls, sizeof cls) > 0 && std::strcmp(cls, "Button") == 0;
}

// One class serves all button kinds, told apart by the type bits of the window style, which are
// read afresh on each use because BM_SETSTYLE can change them. Mouse and keyboard handlers press
// and release through BM_SETSTATE, and a completed press ends in Click, which updates the check
// and tells the parent. Paint draws from `state_`, and SetState repaints whenever that changes.
class Button : public Control {
public:
    using Control::Control;

protected:
    DWORD Type() const { return Style() & BS_TYPEMASK; }
    bool IsRadio() const { return Type() == BS_RADIOBUTTON || Type() == BS_AUTORADIOBUTTON; }
    bool IsCheck() const
    {
        const DWORD t = Type();
        return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE;
    }
    bool IsPush() const { return Type() == BS_PUSHBUTTON || Type() == BS_DEFPUSHBUTTON || Type() == BS_USERBUTTON; }

    // Every change of `state_` goes through here, so a repaint follows each real change and an
    // unchanged value costs nothing.
    void SetState(UINT state)
    {
        if (state == state_)
            return;
        state_ = state;
        Redraw();
    }

    // What a click does: the automatic types change their check first, then the parent hears.
    void Click()
    {
        if (!IsWindowEnabled(Hwnd()))
            return;
        // The low two bits of `state_` hold the check; the pushed and focus bits lie above them
        // and must survive a change of check.
        const UINT check = state_ & 3;
        switch (Type()) {
        case BS_AUTOCHECKBOX:
            // Anything but checked becomes checked, so this type goes back and forth between two
            // values.
            SetState((state_ & ~3u) | (check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED));
            break;
        case BS_AUTO3STATE:
            // Cycles unchecked 0, checked 1, indeterminate 2 and back: from 2, (2 + 1) % 3 gives
            // 0.
            SetState((state_ & ~3u) | ((check + 1) % 3));
            break;
        case BS_AUTORADIOBUTTON:
            CheckInGroup();
            break;
        default:
            break;
        }
        // Sent last, so a parent that asks for the check while handling the click gets the new
        // value. The non-automatic types arrive here with their check unchanged and leave it to
        // the parent.
        Command(BN_CLICKED);
    }

    // Checks this radio button and clears every other automatic one of its group.
    void CheckInGroup()
    {
        // Goes through the message and not SetState, so that the tab stop moves along with the
        // check.
        SendMessage(Hwnd(), BM_SETCHECK, BST_CHECKED, 0);
        HWND parent = GetParent(Hwnd());
        if (!parent)
            return;
        // The group walk wraps round, so coming back to this button ends it. Non-automatic radio
        // buttons and other controls in the group are passed over.
        for (HWND other = GetNextDlgGroupItem(parent, Hwnd(), FALSE); other && other != Hwnd();
             other = GetNextDlgGroupItem(parent, other, FALSE))
            if (IsButton(other)
                && (static_cast<DWORD>(GetWindowLongPtr(other, GWL_STYLE)) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                SendMessage(other, BM_SETCHECK, BST_UNCHECKED, 0);
    }

    // For the notifications a parent must ask for with BS_NOTIFY. BN_CLICKED does not pass through
    // here and is sent regardless.
    void Notify(UINT code) const
    {
        if (Style() & BS_NOTIFY)
            Command(code);
    }

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        // Tells the dialog code what kind of button this is, which is how the default button and
        // the arrow keys in a radio group are worked out.
        case WM_GETDLGCODE:
            switch (Type()) {
            case BS_PUSHBUTTON:
            case BS_OWNERDRAW:
            case BS_USERBUTTON:
                return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            case BS_DEFPUSHBUTTON:
                return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            case BS_RADIOBUTTON:
            case BS_AUTORADIOBUTTON:
                return DLGC_BUTTON | DLGC_RADIOBUTTON;
            case BS_GROUPBOX:
                return DLGC_STATIC;
            default:
                return DLGC_BUTTON;
            }
        case BM_GETCHECK:
            return state_ & 3;
        case BM_SETCHECK: {
            UINT check = static_cast<UINT>(wParam) & 3;
            // Only the three-state types can hold the indeterminate value; on a check box or radio
            // button it turns into checked.
            if (check == BST_INDETERMINATE && Type() != BS_3STATE && Type() != BS_AUTO3STATE)
                check = BST_CHECKED;
            // Push buttons, group boxes and owner-drawn buttons have no check, so the message
            // leaves them untouched.
            if (!IsCheck() && !IsRadio())
                return 0;
            SetState((state_ & ~3u) | check);
            // A radio button checked by a program takes the tab stop of its group.
            if (IsRadio()) {
                LONG_PTR style = GetWindowLongPtr(Hwnd(), GWL_STYLE);
                style = check ? (style | WS_TABSTOP) : (style & ~static_cast<LONG_PTR>(WS_TABSTOP));
                SetWindowLongPtr(Hwnd(), GWL_STYLE, style);
            }
            return 0;
        }
        case BM_GETSTATE:
            return state_;
        case BM_SETSTATE: {
            // The old value is taken before SetState overwrites it, so the parent hears of a
            // highlight only when it really changes and not on a repeated message.
            const bool was = state_ & BST_PUSHED;
            SetState(wParam ? (state_ | BST_PUSHED) : (state_ & ~BST_PUSHED));
            if (was != static_cast<bool>(wParam))
                Notify(wParam ? BN_HILITE : BN_UNHILITE);
            return 0;
        }
        case BM_SETSTYLE:
            // Replaces the type bits alone; alignment, notify and window style bits stay as they
            // were.
            SetWindowLongPtr(Hwnd(), GWL_STYLE,
                (GetWindowLongPtr(Hwnd(), GWL_STYLE) & ~static_cast<LONG_PTR>(BS_TYPEMASK))
                    | static_cast<LONG_PTR>(wParam & BS_TYPEMASK));
            if (LOWORD(static_cast<DWORD_PTR>(lParam)))
                Redraw();
            return 0;
        case BM_CLICK:
            Click();
            return 0;
        case BM_SETIMAGE: {
            if (wParam != IMAGE_BITMAP && wParam != IMAGE_ICON)
                return 0;
            // The previous handle goes back to the caller, whatever its type. The button does not
            // delete images it is given, so freeing them is left to the program.
            const LRESULT old = reinterpret_cast<LRESULT>(image_);
            image_ = reinterpret_cast<HANDLE>(lParam);
            imageType_ = static_cast<UINT>(wParam);
            Redraw();
            return old;
        }
        case BM_GETIMAGE:
            return wParam == imageType_ ? reinterpret_cast<LRESULT>(image_) : 0;
        case BM_SETDONTCLICK:
            return 0;
        case WM_SETTEXT: {
            // The default procedure stores the text, and the redraw must follow it to show the new
            // one.
            const LRESULT r = DefWindowProc(Hwnd(), msg, wParam, lParam);
            Redraw();
            return r;
        }
        case WM_LBUTTONDBLCLK:
            // These kinds report a double click as such; the others take it as a second press.
            if ((Style() & BS_NOTIFY) || Type() == BS_RADIOBUTTON || Type() == BS_USERBUTTON
                || Type() == BS_OWNERDRAW) {
                Command(BN_DOUBLECLICKED);
                return 0;
            }
            // For the other kinds a quick second click has to press the button again, or every
            // other click of a fast series would be lost.
            [[fallthrough]];
        case WM_LBUTTONDOWN:
            if (Type() == BS_GROUPBOX)
                return 0;
            // Capture brings the release here even when the mouse has left the button, so a press
            // can be tracked to its end.
            SetCapture(Hwnd());
            SetFocus(Hwnd());
            // SetFocus runs focus handlers in other windows, which may destroy this one; members
            // must not be touched after that.
            if (Dead())
                return 0;
            mouseDown_ = true;
            SendMessage(Hwnd(), BM_SETSTATE, TRUE, 0);
            return 0;
        case WM_MOUSEMOVE:
            // While the press lasts, the button pops up when the mouse leaves it and goes down
            // again when it returns. The comparison avoids a message for every move.
            if (mouseDown_ && GetCapture() == Hwnd()) {
                RECT r = Client();
                const bool inside = PtInRect(&r, POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
                if (inside != static_cast<bool>(state_ & BST_PUSHED))
                    SendMessage(Hwnd(), BM_SETSTATE, inside, 0);
            }
            return 0;
        case WM_LBUTTONUP:
            if (mouseDown_) {
                // Cleared before ReleaseCapture, whose WM_CAPTURECHANGED would otherwise treat the
                // finished press as an aborted one.
                mouseDown_ = false;
                // Read before the next line clears the bit. A click needs both a button still down
                // and a release inside it, so dragging off cancels.
                const bool pushed = state_ & BST_PUSHED;
                SendMessage(Hwnd(), BM_SETSTATE, FALSE, 0);
                if (GetCapture() == Hwnd())
                    ReleaseCapture();
                RECT r = Client();
                if (pushed && PtInRect(&r, POINT {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
                    Click();
            }
            return 0;
        case WM_CAPTURECHANGED:
            // Capture taken by another window aborts the press without a click.
            if (mouseDown_ && reinterpret_cast<HWND>(lParam) != Hwnd()) {
                mouseDown_ = false;
                SendMessage(Hwnd(), BM_SETSTATE, FALSE, 0);
            }
            return 0;
        case WM_KEYDOWN:
            // The pushed test ignores key repeat while the space bar is held, and also a space bar
            // pressed during a mouse press.
            if (wParam == VK_SPACE && Type() != BS_GROUPBOX && !(state_ & BST_PUSHED)) {
                spaceDown_ = true;
                SendMessage(Hwnd(), BM_SETSTATE, TRUE, 0);
            }
            return 0;
        case WM_KEYUP:
            // `spaceDown_` shows that the key went down here. A release whose press began in
            // another window, or that follows a loss of focus, does nothing.
            if (wParam == VK_SPACE && spaceDown_) {
                spaceDown_ = false;
                const bool pushed = state_ & BST_PUSHED;
                SendMessage(Hwnd(), BM_SETSTATE, FALSE, 0);
                if (pushed)
                    Click();
            }
            return 0;
        case WM_CHAR:
            // '+' and '=' check, '-' clears, as the keyboard does on check boxes.
            if (Type() == BS_AUTOCHECKBOX || Type() == BS_AUTO3STATE) {
                if ((wParam == '+' || wParam == '=') && (state_ & 3) != BST_CHECKED)
                    Click();
                else if (wParam == '-' && (state_ & 3) != BST_UNCHECKED) {
                    // Cleared directly, because Click would move a checked three-state box on from
                    // 1 to 2 and not back to 0. The parent still hears BN_CLICKED.
                    SetState(state_ & ~3u);
                    Command(BN_CLICKED);
                }
            }
            return 0;
        case WM_SETFOCUS:
            SetState(state_ | BST_FOCUS);
            Notify(BN_SETFOCUS);
            // Focus that arrives by keyboard on an automatic radio button checks it.
            if (Type() == BS_AUTORADIOBUTTON && !(state_ & 3) && !mouseDown_ && !(GetKeyState(VK_LBUTTON) & 0x8000))
                Click();
            return 0;
        case WM_KILLFOCUS:
            // Losing the focus cancels a press in progress; the bit is cleared without a click.
            if (spaceDown_ || (state_ & BST_PUSHED)) {
                spaceDown_ = false;
                SendMessage(Hwnd(), BM_SETSTATE, FALSE, 0);
            }
            SetState(state_ & ~BST_FOCUS);
            Notify(BN_KILLFOCUS);
            if (GetCapture() == Hwnd())
                ReleaseCapture();
            return 0;
        case WM_ENABLE:
            if (!wParam)
                Notify(BN_DISABLE);
            return Control::Handle(msg, wParam, lParam);
        case WM_NCHITTEST:
            // Lets the mouse through to the controls that the group box surrounds.
            if (Type() == BS_GROUPBOX)
                return HTTRANSPARENT;
            return Control::Handle(msg, wParam, lParam);
        default:
            return Control::Handle(msg, wParam, lParam);
        }
    }

    void Paint(HDC dc) override
    {
        const RECT client = Client();
        const bool enabled = IsWindowEnabled(Hwnd());
        // The parent draws the whole button. It gets the state as ODS flags, with the font and
        // colours already set in the DC, and the old font is put back afterwards.
        if (Type() == BS_OWNERDRAW) {
            DRAWITEMSTRUCT dis;
            dis.CtlType = ODT_BUTTON;
            dis.CtlID = static_cast<UINT>(Id());
            dis.itemAction = ODA_DRAWENTIRE;
            dis.itemState = ((state_ & BST_PUSHED) ? ODS_SELECTED : 0) | ((state_ & BST_FOCUS) ? ODS_FOCUS : 0)
                | (enabled ? 0 : ODS_DISABLED);
            dis.hwndItem = Hwnd();
            dis.hDC = dc;
            dis.rcItem = client;
            CtlColor(dc, WM_CTLCOLORBTN);
            const HGDIOBJ old = SelectFont(dc);
            if (HWND target = NotifyTarget())
                SendMessage(target, WM_DRAWITEM, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(&dis));
            SelectObject(dc, old);
            return;
        }
        const HGDIOBJ oldFont = SelectFont(dc);
        // A check box or radio button with BS_PUSHLIKE is drawn as a push button, without its
        // mark.
        const bool pushLike = IsPush() || ((IsCheck() || IsRadio()) && (Style() & BS_PUSHLIKE));
        HBRUSH brush = CtlColor(dc, pushLike ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC);
        FillRect(dc, &client, brush);
        SetBkMode(dc, TRANSPARENT);
        if (!enabled)
            SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        const std::string text = Text();
        if (Type() == BS_GROUPBOX) {
            TEXTMETRIC tm;
            GetTextMetrics(dc, &tm);
            RECT frame = client;
            // The frame starts at half the text height so that the label sits across its top line:
            // with a text height of 16 it starts at y = 8.
            frame.top += tm.tmHeight / 2;
            DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
            if (!text.empty()) {
                RECT label {8, 0, client.right - 8, tm.tmHeight};
                // Shrinks the label rectangle to the text, so that only the stretch of frame
                // behind it, with 2 pixels more on each side, is painted over.
                DrawText(dc, text.c_str(), -1, &label, DT_CALCRECT | DT_SINGLELINE);
                InflateRect(&label, 2, 0);
                FillRect(dc, &label, brush);
                InflateRect(&label, -2, 0);
                DrawText(dc, text.c_str(), -1, &label, DT_SINGLELINE | DT_LEFT | DT_TOP);
            }
            SelectObject(dc, oldFont);
            return;
        }
        RECT textRect = client;
        if (pushLike) {
            RECT edge = client;
            // A push-like check box or radio button stays sunken while it is checked, not just
            // while it is held down.
            const bool pushed = (state_ & BST_PUSHED) || (!IsPush() && (state_ & 3) == BST_CHECKED);
            if (Type() == BS_DEFPUSHBUTTON) {
                FrameRect(dc, &edge, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
                InflateRect(&edge, -1, -1);
            }
            DrawEdge(dc, &edge, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
            InflateRect(&textRect, -4, -4);
            // Text moves one pixel down and right along with the sunken edge.
            if (pushed)
                OffsetRect(&textRect, 1, 1);
        } else {
            TEXTMETRIC tm;
            GetTextMetrics(dc, &tm);
            const int box = 13;
            const bool right = Style() & BS_LEFTTEXT;
            RECT mark;
            mark.left = right ? client.right - box : client.left;
            // Centres the 13-pixel mark on the height: in a client area 21 high it runs from 4 to
            // 17.
            mark.top = (client.top + client.bottom - box) / 2;
            mark.right = mark.left + box;
            mark.bottom = mark.top + box;
            DrawMark(dc, mark);
            if (right)
                textRect.right = mark.left - 4;
            else
                textRect.left = mark.right + 4;
        }
        DWORD align = Style() & BS_CENTER;
        UINT format = (Style() & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER;
        // With no alignment bits, push buttons centre their text and the others start at the left.
        // BS_CENTER is the left and right bits together, so it must be compared as a whole.
        if (align == BS_CENTER || (align == 0 && pushLike))
            format |= DT_CENTER;
        else if (align == BS_RIGHT)
            format |= DT_RIGHT;
        if (image_ && (Style() & (BS_ICON | BS_BITMAP))) {
            DrawImage(dc, textRect);
        } else {
            DrawText(dc, text.c_str(), -1, &textRect, format);
        }
        if ((state_ & BST_FOCUS) && !text.empty()) {
            RECT focus = textRect;
            if (pushLike)
                InflateRect(&focus, 1, 1);
            DrawFocusRect(dc, &focus);
        }
        SelectObject(dc, oldFont);
    }

    // The box of a check box or the circle of a radio button, with its check.
    void DrawMark(HDC dc, RECT mark) const
    {
        const UINT check = state_ & 3;
        const bool enabled = IsWindowEnabled(Hwnd());
        HBRUSH face = GetSysColorBrush((state_ & BST_PUSHED) || !enabled ? COLOR_BTNFACE : COLOR_WINDOW);
        const COLORREF ink = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
        if (IsRadio()) {
            // The brush and pen from before are kept so that both can be put back, since the
            // caller goes on drawing with this DC.
            HGDIOBJ oldBrush = SelectObject(dc, face);
            HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
            Ellipse(dc, mark.left, mark.top, mark.right - 1, mark.bottom - 1);
            if (check) {
                HBRUSH dot = CreateSolidBrush(ink);
                SelectObject(dc, dot);
                SelectObject(dc, GetStockObject(NULL_PEN));
                Ellipse(dc, mark.left + 4, mark.top + 4, mark.right - 4, mark.bottom - 4);
                // The dot brush must be out of the DC before it is deleted.
                SelectObject(dc, oldBrush);
                DeleteObject(dot);
            }
            SelectObject(dc, oldBrush);
            SelectObject(dc, oldPen);
            return;
        }
        RECT box = mark;
        // BF_ADJUST shrinks `box` to the inside of the edge, so the fill and the tick below do not
        // touch the border.
        DrawEdge(dc, &box, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
        FillRect(dc, &box, check == BST_INDETERMINATE ? GetSysColorBrush(COLOR_BTNFACE) : face);
        if (check == BST_UNCHECKED)
            return;
        HPEN pen = CreatePen(PS_SOLID, 1, check == BST_INDETERMINATE ? GetSysColor(COLOR_GRAYTEXT) : ink);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        // Each pass draws the same two strokes one pixel lower: down from y = 3 to 5, then up to
        // 0, all shifted by k.
        for (int k = 0; k < 3; ++k) {  // a tick three pixels thick
            MoveToEx(dc, box.left + 1, box.top + 3 + k, nullptr);
            LineTo(dc, box.left + 3, box.top + 5 + k);
            LineTo(dc, box.left + 8, box.top + k);
        }
        SelectObject(dc, oldPen);
        DeleteObject(pen);
    }

    void DrawImage(HDC dc, const RECT& area) const
    {
        if (imageType_ == IMAGE_ICON) {
            ICONINFO info;
            int w = 32, h = 32;
            // GetIconInfo makes new bitmaps that belong to the caller, so both are deleted here on
            // every paint. The 32 by 32 default stands when there is no colour bitmap to measure.
            if (GetIconInfo(static_cast<HICON>(image_), &info)) {
                BITMAP bm;
                if (info.hbmColor && GetObject(info.hbmColor, sizeof bm, &bm)) {
                    w = bm.bmWidth;
                    h = bm.bmHeight;
                }
                if (info.hbmColor)
                    DeleteObject(info.hbmColor);
                if (info.hbmMask)
                    DeleteObject(info.hbmMask);
            }
            DrawIconEx(dc, (area.left + area.right - w) / 2, (area.top + area.bottom - h) / 2,
                static_cast<HICON>(image_), w, h, 0, nullptr, DI_NORMAL);
            return;
        }
        BITMAP bm;
        // A handle that is no longer a valid bitmap draws nothing.
        if (!GetObject(image_, sizeof bm, &bm))
            return;
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, image_);
        BitBlt(dc, (area.left + area.right - bm.bmWidth) / 2, (area.top + area.bottom - bm.bmHeight) / 2, bm.bmWidth,
            bm.bmHeight, mem, 0, 0, SRCCOPY);
        // The bitmap is taken out of the memory DC before that is deleted, which leaves it free
        // for the program and the next paint.
        SelectObject(mem, old);
        DeleteDC(mem);
    }

private:
    // Holds the value BM_GETSTATE returns: the check in the low two bits, then BST_PUSHED and
    // BST_FOCUS.
    UINT state_ = 0;
    HANDLE image_ = nullptr;
    UINT imageType_ = IMAGE_BITMAP;
    // Set from a mouse press until its release or the loss of capture; `spaceDown_` does the same
    // for the space bar. They tell a press begun here from a stray release.
    bool mouseDown_ = false;
    bool spaceDown_ = false;
};

}  // namespace

void RegisterButton()
{
    // CS_DBLCLKS is what makes WM_LBUTTONDBLCLK arrive at all, and the redraw styles repaint the
    // centred contents when the size changes.
    RegisterControlClass(
        "Button", &Control::Proc<Button>, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, IDC_ARROW);
}

}  // namespace ui::controls
