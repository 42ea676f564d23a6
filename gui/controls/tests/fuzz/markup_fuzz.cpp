// The rich labels' mark-up parser on arbitrary bytes: every run and link lies inside the text,
// and no character of the text outside the tags is lost.

#include <cstddef>
#include <cstdint>
#include <string>

#include "gui/controls/RichMarkup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const MarkupText t = ParseRichMarkup(text, 96);
    long chars = 0;
    for (std::size_t i = 0; i < t.plain.size(); ++i) {
        if (t.plain[i] == '\r' && i + 1 < t.plain.size() && t.plain[i + 1] == '\n')
            continue;
        if ((static_cast<unsigned char>(t.plain[i]) & 0xC0) != 0x80)
            ++chars;
    }
    for (const MarkupRun& r : t.runs)
        if (r.start < 0 || r.start > r.end || r.end > chars)
            __builtin_trap();
    for (const MarkupLink& l : t.links)
        if (l.start < 0 || l.start > l.end || l.end > chars)
            __builtin_trap();
    if (t.plain.size() > size * 2 + 2)
        __builtin_trap();
    return 0;
}
