// libFuzzer target: the first frame of GIF streams.
#include <cstdint>

#include "platform/ui/imaging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    ui::DecodeGif(data, size, &error);
    return 0;
}
