// The skin scheme's named colours for files that also speak to the shell layer, whose COM
// basics the scheme's own headers would clash with.
#include "gui/skin/SkinScheme.h"

COLORREF SkinNamedColor(const char* name) { return CSkinScheme::Instance().GetColor(name); }
