// The base of the program's small skinned popup dialogs: the skinned dialog with images shared
// by every popup (built once at start-up), a caption text, an optional icon drawn at a fixed
// place and the Escape key as Cancel.
#pragma once

#include <memory>

#include "gui/controls/VSButton.h"
#include "gui/skin/SkinDialog.h"

// What SetPopupImages built, kept for the process.
struct PopupImages {
    CImageList listA, listB, listC, listD, buttons;
    CBitmap* header = nullptr;
    CBitmap* icon = nullptr;
    bool hasIcon = false;
    POINT iconPosition {0, 0};
    UINT id1 = 0, id2 = 0;
    int metric1 = 0, metric2 = 0;
    int cornerRadius = 0;
};

class CVSCommonPopupDlg : public CVSSkinDialogT<CVSDialog> {
public:
    CVSCommonPopupDlg(UINT templateId, CWnd* parent);

    // Builds the shared lists from skin bitmaps (A and C 8 x 33, B and D 16 x 20, the button
    // list 18 x 18) and keeps the icon (none for id 0), header, position, ids and metrics.
    static void SetPopupImages(UINT bitmapA, UINT bitmapB, UINT bitmapC, UINT bitmapD, UINT buttonBitmap, UINT id1,
        UINT id2, UINT iconBitmap, UINT headerBitmap, int iconX, int iconY, int metric1, int metric2,
        int cornerRadius);
    static PopupImages& Images();

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void SetCaptionText(const char* text) { caption_ = text ? text : ""; }
    const CString& CaptionTextOf() const { return caption_; }

protected:
    void DrawOverSkin(CDC* dc) override;

    CString caption_;
    CVSButton closeButton_, minimizeButton_;
};
