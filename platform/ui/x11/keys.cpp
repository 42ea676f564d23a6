/*
 * Translates an X keysym into a Windows virtual-key code, by offset for runs of consecutive
 * symbols and through a switch for the rest. It keeps no state, and 0 means that there is no
 * matching key.
 */
#include "platform/ui/x11/keys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace ui::x11 {

UINT KeysymToVirtualKey(xkb_keysym_t k)
{
    // Virtual keys have no case, so both letter ranges give the capital's code: XKB_KEY_c is 2
    // past XKB_KEY_a and becomes 'A' + 2 = 'C'.
    if (k >= XKB_KEY_a && k <= XKB_KEY_z)
        return static_cast<UINT>('A' + (k - XKB_KEY_a));
    if (k >= XKB_KEY_A && k <= XKB_KEY_Z)
        return static_cast<UINT>('A' + (k - XKB_KEY_A));
    if (k >= XKB_KEY_0 && k <= XKB_KEY_9)
        return static_cast<UINT>('0' + (k - XKB_KEY_0));
    // Both sides number the function keys consecutively: F5 gives 0x70 + 4 = 0x74.
    if (k >= XKB_KEY_F1 && k <= XKB_KEY_F24)
        return VK_F1 + (k - XKB_KEY_F1);
    // Covers the keypad's digit symbols only, so KP_7 gives 0x67. The same key's navigation
    // symbol, KP_Home, is handled in the switch.
    if (k >= XKB_KEY_KP_0 && k <= XKB_KEY_KP_9)
        return 0x60 + (k - XKB_KEY_KP_0);  // VK_NUMPAD0..9
    switch (k) {
    case XKB_KEY_BackSpace:
        return VK_BACK;
    case XKB_KEY_Tab:
    // The symbol Shift+Tab usually produces; it is still the Tab key.
    case XKB_KEY_ISO_Left_Tab:
        return VK_TAB;
    case XKB_KEY_Return:
        return VK_RETURN;
    // The result is the same as for the main Return key, so a caller that must tell them apart
    // needs the keysym.
    case XKB_KEY_KP_Enter:
        return VK_RETURN;
    case XKB_KEY_Pause:
        return VK_PAUSE;
    case XKB_KEY_Caps_Lock:
        return VK_CAPITAL;
    case XKB_KEY_Escape:
        return VK_ESCAPE;
    case XKB_KEY_space:
        return VK_SPACE;
    case XKB_KEY_Prior:
    // Keypad navigation symbols share the codes of the dedicated keys.
    case XKB_KEY_KP_Prior:
        return VK_PRIOR;
    case XKB_KEY_Next:
    case XKB_KEY_KP_Next:
        return VK_NEXT;
    case XKB_KEY_End:
    case XKB_KEY_KP_End:
        return VK_END;
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home:
        return VK_HOME;
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left:
        return VK_LEFT;
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up:
        return VK_UP;
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right:
        return VK_RIGHT;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down:
        return VK_DOWN;
    case XKB_KEY_Insert:
    case XKB_KEY_KP_Insert:
        return VK_INSERT;
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete:
        return VK_DELETE;
    case XKB_KEY_Print:
        return 0x2C;  // VK_SNAPSHOT
    case XKB_KEY_Super_L:
        return 0x5B;  // VK_LWIN
    case XKB_KEY_Super_R:
        return 0x5C;  // VK_RWIN
    case XKB_KEY_Menu:
        return 0x5D;  // VK_APPS
    case XKB_KEY_KP_Multiply:
        return 0x6A;  // VK_MULTIPLY
    case XKB_KEY_KP_Add:
        return 0x6B;  // VK_ADD
    case XKB_KEY_KP_Subtract:
        return 0x6D;  // VK_SUBTRACT
    case XKB_KEY_KP_Decimal:
        return 0x6E;  // VK_DECIMAL
    case XKB_KEY_KP_Divide:
        return 0x6F;  // VK_DIVIDE
    case XKB_KEY_Num_Lock:
        return 0x90;  // VK_NUMLOCK
    case XKB_KEY_Scroll_Lock:
        return 0x91;  // VK_SCROLL
    // Key messages carry the side-less modifier keys, as on Windows.
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R:
        return VK_SHIFT;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R:
        return VK_CONTROL;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Meta_L:
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_R:
    // The usual symbol of AltGr, reported as Alt like the other Alt and Meta keys.
    case XKB_KEY_ISO_Level3_Shift:
        return VK_MENU;
    // Punctuation is matched by its unshifted symbol on a US layout. A shifted one such as
    // XKB_KEY_colon has no case and gives 0, so callers must pass the key's first level.
    case XKB_KEY_semicolon:
        return 0xBA;  // VK_OEM_1
    case XKB_KEY_equal:
        return 0xBB;  // VK_OEM_PLUS
    case XKB_KEY_comma:
        return 0xBC;  // VK_OEM_COMMA
    case XKB_KEY_minus:
        return 0xBD;  // VK_OEM_MINUS
    case XKB_KEY_period:
        return 0xBE;  // VK_OEM_PERIOD
    case XKB_KEY_slash:
        return 0xBF;  // VK_OEM_2
    case XKB_KEY_grave:
        return 0xC0;  // VK_OEM_3
    case XKB_KEY_bracketleft:
        return 0xDB;  // VK_OEM_4
    case XKB_KEY_backslash:
        return 0xDC;  // VK_OEM_5
    case XKB_KEY_bracketright:
        return 0xDD;  // VK_OEM_6
    case XKB_KEY_apostrophe:
        return 0xDE;  // VK_OEM_7
    case XKB_KEY_less:
        return 0xE2;  // VK_OEM_102
    // Letters outside A to Z, such as XKB_KEY_eacute, also end here.
    default:
        return 0;
    }
}

}  // namespace ui::x11
