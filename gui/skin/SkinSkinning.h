// Turning skin elements into windows: the classes the skin may name, their property tables,
// the window creation every class shares and the skin function of each class, which hands the
// element's keys to the control's setters in a fixed order with fixed defaults.
#pragma once

#include "gui/skin/SkinClassRegistry.h"

enum SkinPropertyType {
    SkinPropBool = 1,
    SkinPropInt = 2,
    SkinPropString = 3,
    SkinPropColor = 4,
    SkinPropStyle = 5,
    SkinPropStyleEx = 6,
    SkinPropControlStyleEx = 7,
    SkinPropFont = 8,  // X stands for X_typeface, X_pointsize, X_weight, X_underline, X_italic
    SkinPropImage = 9,
    SkinPropIcon = 10,
    SkinPropCursor = 11,
};

// Enters every skin class into the registry; runs once however often it is called.
void RegisterSkinClasses();
// Creates the window of `control`: 0, or the creation failure as an HRESULT.
HRESULT CreateSkinWindow(
    CWnd* control, const char* windowClass, CWnd* parent, const SkinAttributes& element, bool scrollable);
// Element 0 of a dialog: the skinned frame, or a plain dialog's icons and position.
HRESULT SkinDialogFrame(CWnd* dialog, CWnd* parent, const SkinAttributes& element);
HRESULT SkinPlainDialog(CWnd* dialog, CWnd* parent, const SkinAttributes& element);
