// Short XHTML fragments of the program's texts (br, p, b, i, u, font, a) as RTF for the rich
// labels, through libxslt and the stylesheet the program carries (resource 3345, type "XSL").
#pragma once

#include <string>

#include "platform/ui/types.h"

constexpr unsigned kXhtmlToRtfStylesheet = 3345;
constexpr unsigned kRussianLanguage = 1049;

// The RTF text, or "" when the fragment is no well-formed XML after the line-end replacements,
// the stylesheet is missing or the transformation fails. `language` picks the default font's
// character set: "3" for 1049, "0" for any other.
std::string XhtmlToRtf(const std::string& fragment, unsigned language);
// The same under the calling thread's language.
std::string XhtmlToRtf(const std::string& fragment);
// The calling thread's language (a Windows language id, 1033 until set).
void SetThreadLanguage(unsigned language);
unsigned ThreadLanguage();
// Puts RTF into a rich edit (EM_STREAMIN with SF_RTF), replacing its text; its WM_SETTEXT would
// show the RTF source. False when `richEdit` is no rich edit window or the stream failed.
bool StreamRtfInto(HWND richEdit, const std::string& rtf);
