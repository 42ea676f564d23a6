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
