// Keys from the X server as the layer's virtual keys.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include "platform/ui/types.h"

namespace ui::x11 {

// The virtual key of a key's unshifted symbol (its first level); 0 for a key the layer has
// no virtual key for.
UINT KeysymToVirtualKey(xkb_keysym_t keysym);

}  // namespace ui::x11
