// Arbitrary bytes as an icon file and as a cursor file, and as a packed bitmap.
#include <cstddef>
#include <cstdint>

#include "gui/skin/SkinConversions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (HICON icon = CreateIconFromIconFile(data, size, 16, 16, 0))
        DestroyIcon(icon);
    if (HCURSOR cursor = CreateCursorFromCursorFile(data, size, 32, 32, 0))
        DestroyCursor(cursor);
    if (HBITMAP bitmap = CreateBitmapFromPackedDib(data, size))
        DeleteObject(bitmap);
    return 0;
}
