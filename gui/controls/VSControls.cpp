#include "gui/controls/VSControls.h"

#include "gui/skin/SkinDraw.h"

IMPLEMENT_DYNAMIC(CVSRichLabel, CRichEditCtrl)
IMPLEMENT_DYNAMIC(CVSTreeCtrl, CTreeCtrl)
IMPLEMENT_DYNAMIC(CVSHeaderCtrl, CHeaderCtrl)
IMPLEMENT_DYNAMIC(CVSListCtrl, CListCtrl)
IMPLEMENT_DYNAMIC(CVSTreeListCtrl, CVSListCtrl)
