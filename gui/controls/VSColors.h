// Colour sets several kit controls share.
#pragma once

#include "gui/skin/SkinChild.h"
#include "gui/skin/SkinStore.h"

// Colours of the edit-like controls and the tree.
struct SkinEditColors {
    COLORREF back = kNoColor, text = kNoColor, disabledBack = kNoColor, disabledText = kNoColor;
    COLORREF highlightBack = kNoColor, highlightText = kNoColor;
};

// A skin colour slot, or kNoColor where the skin leaves it empty (0) or has no such slot.
inline COLORREF SkinSlotOrNone(int index)
{
    const COLORREF c = GetSkinSysColor(index);
    return c == 0 ? kNoColor : c;
}
