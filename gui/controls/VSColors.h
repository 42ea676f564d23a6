// Colour sets several kit controls share.
#pragma once

#include "gui/skin/SkinChild.h"

// Colours of the edit-like controls and the tree.
struct SkinEditColors {
    COLORREF back = kNoColor, text = kNoColor, disabledBack = kNoColor, disabledText = kNoColor;
    COLORREF highlightBack = kNoColor, highlightText = kNoColor;
};
