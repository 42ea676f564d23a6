// Arbitrary bytes as the skin file of the on-demand bitmap index: building the index and
// reading every indexed bitmap must stay inside the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gui/skin/SkinScheme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        char pattern[] = "/tmp/skin_index_fuzz.XXXXXX";
        const int fd = ::mkstemp(pattern);
        if (fd >= 0)
            ::close(fd);
        return std::string(pattern);
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    CSkinScheme scheme;
    if (!scheme.BuildBitmapIndex(path))
        return 0;
    for (long long id = -2; id < 64; ++id) {
        auto bytes = scheme.ReadIndexedBitmap(id);
        if (HBITMAP b = CreateBitmapFromPackedDib(bytes.data(), bytes.size()))
            DeleteObject(b);
    }
    return 0;
}
