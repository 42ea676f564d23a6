// Icons and cursors as the drawing layer keeps them. Not for use outside platform/ui.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/dc.h"

namespace ui {

struct IconObject {
    bool icon = true;
    POINT hotspot;
    int width = 0, height = 0;
    std::shared_ptr<Surface> colour;  // null for a monochrome icon (its mask holds both halves)
    std::shared_ptr<Surface> mask;  // white where the screen shows through (AND mask)
    bool alpha = false;  // colour has straight alpha: the mask is not used
    bool shared = false;  // stock and shared icons survive DestroyIcon
};

std::shared_ptr<IconObject> FindIcon(HICON icon);
HICON AddIcon(std::shared_ptr<IconObject> icon);
// Draws an icon scaled to (w x h) at logical (x, y) with the DI_ flags.
bool PaintIcon(HDC dc, int x, int y, const IconObject& icon, int w, int h, UINT flags);
// An icon from one image of an icon or cursor resource (DIB with AND mask, or PNG).
std::shared_ptr<IconObject> DecodeIconImage(
    const BYTE* data, std::size_t size, bool icon, int cx, int cy, std::string* error);
// The best image of an icon file (6-byte header, 16-byte entries with offsets) for the size.
HICON IconFromFile(const BYTE* data, std::size_t size, bool icon, int cx, int cy, UINT flags, std::string* error);

}  // namespace ui
