// "msctls_hotkey32" and "SysIPAddress32": the messages, rules, records and notifications of
// hot-key fields and IPv4 address fields, with the values the Windows API documents.
#pragma once

#include <string>

#include "platform/ui/controls/controls.h"

// Hot-key fields: the key is the low byte of the value, the HOTKEYF_ modifiers the high byte.
constexpr const char* HOTKEY_CLASS = "msctls_hotkey32";
constexpr UINT HKM_SETHOTKEY = WM_USER + 1;
constexpr UINT HKM_GETHOTKEY = WM_USER + 2;
constexpr UINT HKM_SETRULES = WM_USER + 3;
constexpr BYTE HOTKEYF_SHIFT = 0x01;
constexpr BYTE HOTKEYF_CONTROL = 0x02;
constexpr BYTE HOTKEYF_ALT = 0x04;
constexpr BYTE HOTKEYF_EXT = 0x08;
constexpr WORD HKCOMB_NONE = 0x0001;
constexpr WORD HKCOMB_S = 0x0002;
constexpr WORD HKCOMB_C = 0x0004;
constexpr WORD HKCOMB_A = 0x0008;
constexpr WORD HKCOMB_SC = 0x0010;
constexpr WORD HKCOMB_SA = 0x0020;
constexpr WORD HKCOMB_CA = 0x0040;
constexpr WORD HKCOMB_SCA = 0x0080;

// IPv4 address fields: four numbers, the first the high byte of the address.
constexpr const char* WC_IPADDRESS = "SysIPAddress32";
constexpr UINT IPM_CLEARADDRESS = WM_USER + 100;
constexpr UINT IPM_SETADDRESS = WM_USER + 101;
constexpr UINT IPM_GETADDRESS = WM_USER + 102;
constexpr UINT IPM_SETRANGE = WM_USER + 103;
constexpr UINT IPM_SETFOCUS = WM_USER + 104;
constexpr UINT IPM_ISBLANK = WM_USER + 105;
constexpr UINT IPN_FIRST = static_cast<UINT>(-860);
constexpr UINT IPN_FIELDCHANGED = IPN_FIRST;
struct NMIPADDRESS {
    NMHDR hdr;
    int iField = 0;
    int iValue = 0;
};
using LPNMIPADDRESS = NMIPADDRESS*;
constexpr DWORD MAKEIPADDRESS(DWORD b1, DWORD b2, DWORD b3, DWORD b4)
{
    return ((b1 & 0xFF) << 24) | ((b2 & 0xFF) << 16) | ((b3 & 0xFF) << 8) | (b4 & 0xFF);
}
constexpr LPARAM MAKEIPRANGE(BYTE low, BYTE high) { return static_cast<LPARAM>((high << 8) | low); }
constexpr BYTE FIRST_IPADDRESS(DWORD a) { return static_cast<BYTE>((a >> 24) & 0xFF); }
constexpr BYTE SECOND_IPADDRESS(DWORD a) { return static_cast<BYTE>((a >> 16) & 0xFF); }
constexpr BYTE THIRD_IPADDRESS(DWORD a) { return static_cast<BYTE>((a >> 8) & 0xFF); }
constexpr BYTE FOURTH_IPADDRESS(DWORD a) { return static_cast<BYTE>(a & 0xFF); }

namespace ui::controls {
// The name a hot-key field shows for a key and its HOTKEYF_ modifiers: "Ctrl + Shift + A";
// "None" for no key and no modifier.
std::string HotKeyName(UINT vk, UINT modifiers);
// The name of one key ("A", "F5", "Num 7", "Page Up" ...); `extended` picks the keys of the
// extended block where the same code names two keys.
std::string KeyName(UINT vk, bool extended);
}  // namespace ui::controls
