// libFuzzer target: PNG streams, and the PNG written back from every picture read.
#include <cstdint>

#include "platform/ui/imaging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    if (auto s = ui::DecodePng(data, size, &error)) {
        std::vector<BYTE> out;
        ui::EncodePng(*s, &out, true);
    }
    return 0;
}
