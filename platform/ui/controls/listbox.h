// The list box behind "ListBox" and the "ComboLBox" of a combo box. Inside a combo box the
// list reports to the combo box and owner-draws in its name.
#pragma once

#include "platform/ui/controls/control.h"

namespace ui::controls {

// The combo box's private messages to its list: tracking of a dropped list starts (the list
// takes the mouse) and the combo box asks whether the pointer ended on an item.
constexpr UINT LBCB_STARTTRACK = WM_USER + 0x1001;
constexpr UINT LBCB_ENDTRACK = WM_USER + 0x1002;
// The list's report to its combo box: wParam is TRUE when a pick ended on an item.
constexpr UINT CBLB_PICKED = WM_USER + 0x1003;

}  // namespace ui::controls
