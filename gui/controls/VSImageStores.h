// Process-wide image stores that the start-up fills once and the popups and scan pages read: the
// resizable popups' skin set, the scan pages' image ids and layout values, and the shared image
// lists of the kit's controls.
#pragma once

#include <array>

#include "platform/ui/mfc/afxwin.h"

// The images and places every resizable popup shares.
struct PopupSkin {
    CImageList header, frame, inactiveHeader, inactiveFrame, captionButtons;
    CImageList maximize, restore;  // the maximise button's two looks
    UINT closeId = 0, minimizeId = 0, maximizeId = 0;
    CBitmap* icon = nullptr;
    CBitmap* background = nullptr;
    POINT iconPosition {0, 0};
    int topRadius = 0, bottomRadius = 0;
};

// The resizable popups' set from skin bitmaps: header lists 8 x 33 (masked magenta, 3 images),
// frame lists 16 x 20 (8 images), caption buttons 28 x 15 (10 images); an id of 0 or a bitmap
// the skin lacks leaves its list empty. The maximise and restore lists come from bitmaps 2659
// and 2949.
void InitPopupSkinStore(UINT header, UINT frame, UINT inactiveHeader, UINT inactiveFrame, UINT captionButtons,
    UINT closeId, UINT minimizeId, UINT maximizeId, UINT icon, UINT background, int iconX, int iconY, int topRadius,
    int bottomRadius);
PopupSkin& PopupSkinStore();

// The scan pages' values: nine skin bitmap ids, a count, the caption area height, the margin,
// one more bitmap id and the caption close button's offsets from the right and top edges.
struct ScanSummaryImages {
    std::array<UINT, 9> bitmaps {};
    int count = 0;
    int captionHeight = 20;
    int margin = 10;
    UINT extraBitmap = 0;
    int closeRight = 7;
    int closeTop = 7;
};
void SetScanSummaryImages(const std::array<UINT, 9>& bitmaps, int count, int captionHeight, int margin,
    UINT extraBitmap, int closeRight, int closeTop);
ScanSummaryImages GetScanSummaryImages();

// The image lists InitControlImages builds, shared by the kit's windows.
struct ControlImages {
    CImageList buttonFaces;  // 75 x 22, 5 faces from bitmap 3782
    CImageList smallA, smallB, smallC;  // 28 x 15 from 123, 2659, 2949
    CImageList arrow1, arrow2, track, thumb;  // 17 x 17, 17 x 17, 17 x 1, 17 x 9 from 118 .. 121
    CImageList grip;  // 8 x 6 from 117
    CImageList comboButton;  // "ComboWidth" x "ComboHeight" from 1328
};
ControlImages& ControlImageStore();
