// The control kit's drawing routines beside the skin engine's (gui/skin/SkinDraw.h): skin
// bitmaps on raw handles, image-list images stretched or in parts, colour replacement, solid
// fills, rectangle conversions, the kit's font builder and a text halo.
#pragma once

#include "gui/skin/SkinDraw.h"
#include "platform/ui/mfc/afxwin.h"

// The source part (or the whole bitmap, its size read with GetDIBits) at (x, y), its own size;
// with `transparent` magenta is left out.
void DrawSkinBitmapRaw(HDC dc, int x, int y, HBITMAP bitmap, const RECT* source, bool transparent);
// The image drawn on a magenta field of its own size and stretched opaque into `dest`; answers
// ImageList_Draw's result.
BOOL DrawImageListIconStretched(CImageList* list, int index, HDC dc, const RECT& dest);
// A part of the image (sx, sy, width, height) copied unscaled to (x, y).
void DrawImagePart(CImageList* list, int index, HDC dc, int x, int y, int width, int height, int sx, int sy);
// A part of the image stretched into `dest`.
void DrawImagePartStretched(CImageList* list, int index, HDC dc, const RECT& dest, const RECT& source);
// Every pixel of `from` in the rectangle takes `to`. One pass over the pixels where the DC holds
// a 32-bit DIB section with plain coordinates and no clipping; otherwise through a keyed copy
// onto a field of the new colour. Both give the same picture.
void ReplaceColor(HDC dc, const RECT& rect, COLORREF from, COLORREF to);
// Fills with a temporary solid brush; 0 (nothing drawn) when the brush cannot be made.
int FillSolidRectDC(HDC dc, const RECT& rect, COLORREF colour);
// The maker of FillSolidRectDC's brushes; tests put in one that fails. Null restores the default.
using SolidBrushMaker = HBRUSH (*)(COLORREF);
void SetSolidBrushMaker(SolidBrushMaker maker);
void ScreenToClientRect(HWND window, RECT* rect);
void ClientToScreenRect(HWND window, RECT* rect);
// DEFAULT_GUI_FONT's description with the face, weight and italic flag and the version record's
// character set; when that font cannot be made, the description with the character set only.
HFONT CreateFontFromDefault(const char* face, LONG weight, BOOL italic);
// The text four times, one pixel right, left, up and down of `rect`, in the current text colour.
void DrawTextHalo(HDC dc, const RECT& rect, const char* text, UINT format);
