// Shaped text shared by the text functions and DrawText. Not for use outside platform/ui.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dc.h"

namespace ui {

struct FontMetrics {
    int height = 0, ascent = 0, descent = 0, internalLeading = 0;
    int aveWidth = 0, maxWidth = 0, weight = FW_NORMAL;
    int underlinePos = 1, underlineThickness = 1, pitchAndFamily = 0;
    bool italic = false;
};

struct ShapedGlyph {
    unsigned glyph;
    int x;  // from the start of the run
    int cluster;  // byte offset of the text it stands for
};

struct ShapedText {
    std::vector<ShapedGlyph> glyphs;
    int width = 0;
    FontMetrics metrics;
    void* face = nullptr;
};

bool ShapeText(const LOGFONT& lf, const char* text, int bytes, ShapedText* out);
bool FontMetricsOf(const LOGFONT& lf, FontMetrics* out);
LOGFONT DcFont(HDC dc);
// The extent from the start of the run to the end of each byte's character.
std::vector<int> CharacterEnds(const ShapedText& st, int bytes);
// One line at logical (x, y) (top left of its cell), clipped to `clipRect` when given,
// with the bytes [underlineFrom, underlineTo) underlined.
// `shaped` is the line already shaped in the DC's font, or null.
bool DrawLine(HDC dc, int x, int y, const char* text, int bytes, const RECT* clipRect, bool opaque, int underlineFrom,
    int underlineTo, const ShapedText* shaped = nullptr);

}  // namespace ui
