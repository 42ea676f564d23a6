// The kit's start-up images: button faces composed to a width from a strip of five faces (left
// edge, a middle column stretched, right edge), optionally with rounded corners or an icon per
// face, and the text rectangle of a window's font.
#pragma once

#include <string>

#include "platform/ui/mfc/afxwin.h"

// The skin colour "BUTTON_BACK" (black when the skin has none).
COLORREF ButtonBackColor();

// Faces w x h from `strip` (five faces of 11 pixels: 5 left, 1 middle, 5 right) into `out`
// (created here, mask 0x00FF00); with `rounded` a second list whose faces have their corner
// pixels in `back`. A null strip leaves the lists empty.
void BuildButtonImages(HBITMAP strip, int w, CImageList* out, CImageList* rounded, int h,
    COLORREF back = ButtonBackColor());
// The faces as above with cell i of `icons` (five equal cells, 0xFF00FF transparent) over face
// i at (x, y); on the pressed face one pixel lower and further right.
void BuildButtonImagesWithIcon(HBITMAP strip, HBITMAP icons, int w, CImageList* out, int x, int y, int h);
// The rectangle DrawText DT_CALCRECT gives `text` in the window's font, from 0, 0.
RECT CalcTextRect(HWND window, const std::string& text);

// The start-up's three set-up routines, run once in this order on the user-interface thread
// after the skin is loaded:
// - the push buttons' halo mode 0, the shared lists of ControlImageStore and the scan pages'
//   values (SetScanSummaryImages);
void InitControlImages();
// - the common popup dialog's images and the resizable popups' skin set, with the icon place of
//   the skin variables "CommonDlgIconPosX" and "CommonDlgIconPosY";
void InitPopupDialogImages();
// - the message box's five lists and bitmaps and its settings record (after InitControlImages,
//   whose small-buttons-A list it hands on).
void InitMessageBoxImages();

// What InitMessageBoxImages built, kept for the process (the settings record points into it).
struct MessageBoxImages {
    CImageList a, b, c, d, e;  // 1703 (16 x 20), 1705 (8 x 33), 2515 (35 x 35), 3055, 3056
    CBitmap* background = nullptr;  // 1707
    CBitmap* sysIcon = nullptr;  // 2516
    CBitmap* extra = nullptr;  // 3169
};
MessageBoxImages& MessageBoxImageStore();
