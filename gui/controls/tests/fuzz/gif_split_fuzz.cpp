// The animated picture control's GIF splitter on arbitrary bytes: every frame lies inside the
// logical screen, is a GIF of its own built only from the input, and the count agrees with
// the walker's.

#include <cstddef>
#include <cstdint>

#include "gui/controls/GifSplit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Controls::GifInfo info;
    const bool gif = Controls::ReadGifInfo(data, size, &info);
    const auto frames = Controls::SplitGifFrames(data, size);
    if (!gif && !frames.empty())
        __builtin_trap();
    const int counted = Controls::CountGifFrames(data, size);
    if (frames.size() > static_cast<std::size_t>(counted))
        __builtin_trap();
    for (const Controls::GifFrame& f : frames) {
        if (f.left + f.width > info.width || f.top + f.height > info.height)
            __builtin_trap();
        if (f.data.size() > size + 1 + 13 + info.globalTableLength || f.data.back() != ';')
            __builtin_trap();
    }
    return 0;
}
