// The rich labels' mark-up: "<br>" line breaks and b, i, u, a (href or id) and font (name,
// color, size) elements, tags and attribute names in any letter case. It becomes plain text,
// format runs and links, positions counted in characters of the plain text with a line break as
// one character. Malformed mark-up never loses text: an unclosed element runs to the end, an
// unknown tag or a stray closing tag is dropped, a "<" that starts no tag stays as text.
// "&amp;", "&lt;", "&gt;" and "&quot;" stand for the character they name.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/types.h"

struct MarkupLink {
    long start = 0;
    long end = 0;
    bool hasAddress = false;
    std::string address;
    int id = 0;
};

struct MarkupRun {
    long start = 0;
    long end = 0;
    bool bold = false, italic = false, underline = false, link = false;
    bool hasFace = false, hasColor = false, hasSize = false;
    std::string face;
    COLORREF color = 0;  // red lowest
    int sizeTwips = 0;
};

struct MarkupText {
    std::string plain;  // line breaks as "\r\n"
    std::vector<MarkupRun> runs;
    std::vector<MarkupLink> links;
};

// `pixelsPerInchY` is the vertical resolution of the parent's screen (for font sizes).
MarkupText ParseRichMarkup(const std::string& markup, int pixelsPerInchY);
