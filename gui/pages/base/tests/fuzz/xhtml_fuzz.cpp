// XhtmlToRtf on arbitrary bytes: it never fails other than by giving "", and what it gives is
// one RTF group.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gui/controls/XhtmlToRtf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string rtf = XhtmlToRtf(text, size % 2 ? 1049 : 1033);
    if (!rtf.empty() && (rtf.rfind("{\\rtf1", 0) != 0 || rtf.back() != '}'))
        std::abort();
    return 0;
}
