// The URL splitter and the unblock-link reader on arbitrary bytes: no crash, the splitter's bounds
// hold, and a link made for a name without "/" reads back as that name once decoded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ovrcorp/webfilter/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const WebFilter::UnblockCodec codec;
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (auto cracked = WebFilter::CrackUrl(text)) {
        if (cracked->host.empty() || cracked->host.size() > 255 || cracked->path.size() > 255)
            std::abort();
    }
    if (auto domain = codec.Parse(text)) {
        if (codec.MakeCode(*domain).empty())
            std::abort();
    }
    if (text.find('/') == std::string::npos && size <= 255) {
        const auto back = codec.Parse(WebFilter::PercentDecode(codec.MakeUrl(text)));
        if (!back || *back != text)
            std::abort();
    }
    return 0;
}
