// The classes the program only creates and shows: "ComboBoxEx32", "SysLink", "SysAnimate32",
// "msctls_statusbar32", "ToolbarWindow32" and "ReBarWindow32". Each keeps a text and a font
// and paints its background (the parent's WM_CTLCOLORSTATIC brush, or CCM_SETBKCOLOR's colour)
// and its text.
#pragma once

#include "platform/ui/controls/controls.h"

constexpr const char* WC_COMBOBOXEX = "ComboBoxEx32";
constexpr const char* WC_LINK = "SysLink";
constexpr const char* ANIMATE_CLASS = "SysAnimate32";
constexpr const char* STATUSCLASSNAME = "msctls_statusbar32";
constexpr const char* TOOLBARCLASSNAME = "ToolbarWindow32";
constexpr const char* REBARCLASSNAME = "ReBarWindow32";

constexpr UINT CCM_FIRST = 0x2000;
constexpr UINT CCM_SETBKCOLOR = CCM_FIRST + 1;  // lParam: the colour, CLR_DEFAULT for the system's
