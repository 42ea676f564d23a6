// A popup's background bitmap chosen at run time (a state of what it shows), by bitmap id from
// the skin, else from the module's resources.
#pragma once

#include "gui/skin/SkinDialog.h"

// With a skinned frame the bitmap fills the frame's part under the header (stretched to it) and
// the frame is drawn again; without one it is the whole background, `resize` gives the window
// the bitmap's size and `transparent` is cut out of the window (CLR_DEFAULT: nothing is).
// False when the bitmap is not found or the dialog has no window; nothing changes then.
bool LoadBackgroundBitmap(CVSDialog& dialog, UINT bitmapId, bool resize = false, COLORREF transparent = CLR_DEFAULT);
