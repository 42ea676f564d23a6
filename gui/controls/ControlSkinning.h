// The control kit's entry into the skin engine: its classes with their skin functions and
// property tables go into the class registry, and the typed getters of a skinned dialog's
// control map.
#pragma once

#include "gui/skin/SkinSkinning.h"
#include "platform/ui/mfc/afxwin.h"

// Enters the skin engine's own classes and every kit class into the registry; runs once
// however often it is called. A program calls it before its first skinned dialog.
void RegisterControlKit();

// The control of `controlId` in a skinned dialog's map as the kit class `T`; null when there is
// none or it is of another class.
template <class T, class Dialog>
T* GetSkinControlAs(const Dialog& dialog, int controlId)
{
    return dynamic_cast<T*>(dialog.GetSkinControl(controlId));
}
