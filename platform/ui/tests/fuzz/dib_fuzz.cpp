// libFuzzer target: packed DIBs (with or without a file header) and the bitmap made from them.
#include <cstdint>

#include "platform/ui/imaging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool mono = false;
    std::string error;
    if (auto s = ui::DecodeDib(data, size, &mono, &error))
        if (HBITMAP b = ui::BitmapFromSurface(s, mono ? 1 : 32))
            DeleteObject(b);
    return 0;
}
