#include "gui/controls/VSControls.h"

#include "gui/skin/SkinDraw.h"

