// "msctls_hotkey32": a field that shows the key combination last pressed in it, as its name
// ("Ctrl + Shift + A"), with rules that replace combinations the program does not allow.
#include <cstdio>

#include "platform/ui/controls/control.h"
#include "platform/ui/internal.h"

namespace ui::controls {

// Turns key presses into one stored combination, a virtual key in vk_ and HOTKEYF_ flags in mods_,
// and paints it as text. Handle passes keys to KeyDown, which either shows the modifiers held so
// far or completes the combination through Change. Change applies the rules from HKM_SETRULES,
// stores the result and tells the parent, while HKM_SETHOTKEY uses it silently. Paint gets its
// text from HotKeyName, which relies on KeyName for the key itself.
std::string KeyName(UINT vk, bool extended)
{
    // Virtual key codes of letters and digits equal their ASCII codes, so the code is its own
    // name.
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return std::string(1, static_cast<char>(vk));
    if (vk >= VK_F1 && vk < VK_F1 + 24)
        return "F" + std::to_string(vk - VK_F1 + 1);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
        return "Num " + std::to_string(vk - VK_NUMPAD0);
    switch (vk) {
    case VK_MULTIPLY:
        return "Num *";
    case VK_ADD:
        return "Num +";
    case VK_SUBTRACT:
        return "Num -";
    case VK_BACK:
        return "Backspace";
    case VK_TAB:
        return "Tab";
    case VK_RETURN:
        // Both Enter keys share one code; the extended flag marks the one on the numeric pad.
        return extended ? "Num Enter" : "Enter";
    case VK_SHIFT:
        return "Shift";
    case VK_CONTROL:
        return "Ctrl";
    case VK_MENU:
        return "Alt";
    case VK_PAUSE:
        return "Pause";
    case VK_CAPITAL:
        return "Caps Lock";
    case VK_ESCAPE:
        return "Esc";
    case VK_SPACE:
        return "Space";
    case VK_PRIOR:
        return "Page Up";
    case VK_NEXT:
        return "Page Down";
    case VK_END:
        return "End";
    case VK_HOME:
        return "Home";
    case VK_LEFT:
        return "Left";
    case VK_UP:
        return "Up";
    case VK_RIGHT:
        return "Right";
    case VK_DOWN:
        return "Down";
    case VK_INSERT:
        return "Insert";
    case VK_DELETE:
        return "Delete";
    default: {
        char buffer[16];
        // The mask keeps this to two hex digits: 0xBA gives "Key 0xBA", well within the buffer.
        std::snprintf(buffer, sizeof buffer, "Key 0x%02X", vk & 0xFF);
        return buffer;
    }
    }
}

// With modifiers but no key the trailing separator stays, as in "Ctrl + ", which shows a
// combination still being typed. HOTKEYF_EXT alone does not count as a modifier and gives "None".
std::string HotKeyName(UINT vk, UINT modifiers)
{
    if (!vk && !(modifiers & (HOTKEYF_CONTROL | HOTKEYF_SHIFT | HOTKEYF_ALT)))
        return "None";
    std::string name;
    if (modifiers & HOTKEYF_CONTROL)
        name += "Ctrl + ";
    if (modifiers & HOTKEYF_SHIFT)
        name += "Shift + ";
    if (modifiers & HOTKEYF_ALT)
        name += "Alt + ";
    if (vk)
        name += KeyName(vk, modifiers & HOTKEYF_EXT);
    return name;
}

namespace {

constexpr int kMargin = 2;

class HotKey : public Control {
public:
    using Control::Control;

protected:
    static BYTE Held()
    {
        BYTE m = 0;
        // GetKeyState returns a negative value while the key is down.
        if (GetKeyState(VK_SHIFT) < 0)
            m |= HOTKEYF_SHIFT;
        if (GetKeyState(VK_CONTROL) < 0)
            m |= HOTKEYF_CONTROL;
        if (GetKeyState(VK_MENU) < 0)
            m |= HOTKEYF_ALT;
        return m;
    }
    // The HKCOMB_ flag of a modifier combination.
    static WORD Combination(BYTE m)
    {
        switch (m & (HOTKEYF_SHIFT | HOTKEYF_CONTROL | HOTKEYF_ALT)) {
        case 0:
            return HKCOMB_NONE;
        case HOTKEYF_SHIFT:
            return HKCOMB_S;
        case HOTKEYF_CONTROL:
            return HKCOMB_C;
        case HOTKEYF_ALT:
            return HKCOMB_A;
        case HOTKEYF_SHIFT | HOTKEYF_CONTROL:
            return HKCOMB_SC;
        case HOTKEYF_SHIFT | HOTKEYF_ALT:
            return HKCOMB_SA;
        case HOTKEYF_CONTROL | HOTKEYF_ALT:
            return HKCOMB_CA;
        default:
            return HKCOMB_SCA;
        }
    }
    void Change(BYTE vk, BYTE modifiers, bool notify)
    {
        // Each HKCOMB_ value is a single bit, so one test tells whether the combination is barred.
        // If plain keys are barred and the replacement is Ctrl + Alt, pressing A stores Ctrl + Alt
        // + A. HOTKEYF_EXT survives because it describes the key, not a modifier.
        if (vk && (Combination(modifiers) & invalid_))
            modifiers = static_cast<BYTE>((modifiers & HOTKEYF_EXT) | replacement_);
        // A key press that repeats the stored combination still goes on, to reset shown_ and
        // repaint, but sends no EN_CHANGE.
        if (vk == vk_ && modifiers == mods_ && !notify)
            return;
        const bool changed = vk != vk_ || modifiers != mods_;
        vk_ = vk;
        mods_ = modifiers;
        shown_ = modifiers;
        Redraw();
        if (notify && changed)
            Command(EN_CHANGE);
    }
    void Paint(HDC dc) override
    {
        const RECT c = Client();
        const bool enabled = IsWindowEnabled(Hwnd());
        HBRUSH brush = CtlColor(dc, enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
        FillRect(dc, &c, brush);
        HGDIOBJ old = SelectFont(dc);
        // A stored key is shown with its own modifiers; without one, the modifiers now held are
        // shown.
        const std::string text = HotKeyName(vk_, vk_ ? mods_ : shown_);
        RECT r {c.left + kMargin, c.top, c.right - kMargin, c.bottom};
        SetBkMode(dc, TRANSPARENT);
        DrawText(
            dc, text.c_str(), static_cast<int>(text.size()), &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        if (GetFocus() == Hwnd() && enabled) {
            // The caret after the name.
            SIZE s {0, 0};
            GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &s);
            TEXTMETRIC tm;
            GetTextMetrics(dc, &tm);
            const int top = (c.bottom - static_cast<int>(tm.tmHeight)) / 2;
            const RECT caret {r.left + s.cx, top, r.left + s.cx + 1, top + static_cast<int>(tm.tmHeight)};
            FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
        }
        SelectObject(dc, old);
    }
    void KeyDown(UINT vk, LPARAM lParam)
    {
        const BYTE held = Held();
        if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) {
            // With a finished combination on display, pressing a modifier alone changes nothing;
            // the next ordinary key replaces it.
            if (!vk_ || typing_) {
                // A combination in progress: the modifiers show until a key completes it.
                typing_ = true;
                if (vk_)
                    Change(0, held, true);
                shown_ = held;
                Redraw();
            }
            return;
        }
        // Pressed alone, these three keys clear the field; with a modifier they are stored like
        // other keys, so Ctrl + Delete can be entered.
        if (!held && (vk == VK_BACK || vk == VK_DELETE || vk == VK_SPACE)) {
            typing_ = false;
            Change(0, 0, true);
            return;
        }
        typing_ = false;
        // Bit 24 of a key message's lParam is the extended-key flag.
        const BYTE ext = (static_cast<DWORD>(lParam) & (1u << 24)) ? HOTKEYF_EXT : 0;
        Change(static_cast<BYTE>(vk), static_cast<BYTE>(held | ext), true);
    }
    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        case WM_GETDLGCODE:
            // Dialogs then leave the arrow keys to this control, while Tab still moves the focus.
            return DLGC_WANTCHARS | DLGC_WANTARROWS;
        case HKM_SETHOTKEY:
            typing_ = false;
            Change(LOBYTE(wParam), HIBYTE(wParam), false);
            return 0;
        case HKM_GETHOTKEY:
            // The same layout HKM_SETHOTKEY takes: key in the low byte, modifiers in the high
            // byte.
            return MAKEWORD(vk_, mods_);
        case HKM_SETRULES:
            // New rules apply from the next Change; the stored combination is not checked again.
            invalid_ = LOWORD(wParam);
            replacement_ = static_cast<BYTE>(
                LOWORD(static_cast<DWORD_PTR>(lParam)) & (HOTKEYF_SHIFT | HOTKEYF_CONTROL | HOTKEYF_ALT));
            return 0;
        case WM_KEYDOWN:
        // Combinations with Alt arrive as system keys. Returning 0 keeps them from default
        // handling, where Alt + F4 would close the window.
        case WM_SYSKEYDOWN:
            KeyDown(static_cast<UINT>(wParam), lParam);
            return 0;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            // Releasing Shift while Ctrl stays down turns "Ctrl + Shift + " into "Ctrl + "; once
            // no modifier is held, the field returns to "None".
            if (typing_) {
                shown_ = Held();
                if (!shown_)
                    typing_ = false;
                Redraw();
            }
            return 0;
        case WM_CHAR:
        // KeyDown has already dealt with the key, so the character made from it is dropped.
        case WM_SYSCHAR:
            return 0;
        case WM_LBUTTONDOWN:
            SetFocus(Hwnd());
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // A modifier released while another window has the focus sends no WM_KEYUP here, so
            // unfinished typing is discarded.
            typing_ = false;
            shown_ = mods_;
            Redraw();
            return 0;
        default:
            return Control::Handle(msg, wParam, lParam);
        }
    }

private:
    BYTE vk_ = 0;
    BYTE mods_ = 0;
    BYTE shown_ = 0;  // the modifiers held while no key has completed the combination
    // True from a modifier press on an empty field until a key completes it, the modifiers are
    // released, or the focus or hot key is set.
    bool typing_ = false;
    // HKCOMB_ bits of the barred combinations; 0 bars none.
    WORD invalid_ = 0;
    // Modifiers that replace a barred set; 0 leaves the key without any.
    BYTE replacement_ = 0;
};

}  // namespace

void RegisterHotKey() { RegisterControlClass(HOTKEY_CLASS, &Control::Proc<HotKey>, CS_DBLCLKS, IDC_IBEAM); }

}  // namespace ui::controls
