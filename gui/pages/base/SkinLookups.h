// Checked look-ups of a skinned dialog's controls by control id: each stores the control when it
// is of the named class (or one derived from it), else null, and answers whether it found one.
#pragma once

#include "gui/controls/VSButton.h"
#include "gui/controls/VSCheckBox.h"
#include "gui/controls/VSLabel.h"
#include "gui/controls/VSRichLabel.h"
#include "gui/skin/SkinDialog.h"

class CThreatsListCtrl;

template <class Control>
bool GetSkinControlAs(const CVSSkinDialogT<CVSDialog>* dialog, int id, Control** out)
{
    Control* found = dialog ? dynamic_cast<Control*>(dialog->GetSkinControl(id)) : nullptr;
    if (out)
        *out = found;
    return found != nullptr;
}

inline bool GetSkinLabel(const CVSSkinDialogT<CVSDialog>* dialog, int id, CVSLabel** out)
{
    return GetSkinControlAs(dialog, id, out);
}
inline bool GetSkinLinkButton(const CVSSkinDialogT<CVSDialog>* dialog, int id, CVSLinkButton** out)
{
    return GetSkinControlAs(dialog, id, out);
}
inline bool GetSkinButton(const CVSSkinDialogT<CVSDialog>* dialog, int id, CVSButton** out)
{
    return GetSkinControlAs(dialog, id, out);
}
inline bool GetSkinRadioButton(const CVSSkinDialogT<CVSDialog>* dialog, int id, CVSRadioButton** out)
{
    return GetSkinControlAs(dialog, id, out);
}
inline bool GetSkinRichLabel(const CVSSkinDialogT<CVSDialog>* dialog, int id, CVSRichLabel** out)
{
    return GetSkinControlAs(dialog, id, out);
}
// Defined beside the threat list (gui/pages/threats), which builds on this folder.
bool GetSkinThreatsList(const CVSSkinDialogT<CVSDialog>* dialog, int id, CThreatsListCtrl** out);
