// libFuzzer target: icon and cursor files, and single icon images as resources hand them out.
#include <cstdint>

#include "platform/ui/icon_internal.h"
#include "platform/ui/ui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    for (bool icon : {true, false})
        if (HICON h = ui::IconFromFile(data, size, icon, 16, 16, 0, &error))
            DestroyIcon(h);
    if (HICON h = CreateIconFromResourceEx(data, static_cast<DWORD>(size), TRUE, 0x30000, 0, 0, 0))
        DestroyIcon(h);
    if (HICON h = CreateIconFromResourceEx(data, static_cast<DWORD>(size), FALSE, 0x30000, 16, 16, 0))
        DestroyIcon(h);
    return 0;
}
