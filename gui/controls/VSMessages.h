// The kit's notification messages that more than one control class sends or reads.
#pragma once

#include "platform/ui/mfc/afxwin.h"

constexpr UINT WM_VS_CHECKCHANGED = WM_USER + 1000;  // 0x7E8: MAKEWPARAM(id, state), the control
constexpr UINT WM_VS_RADIOCHANGED = WM_USER + 1100;  // 0x84C: MAKEWPARAM(id, 1), the control
