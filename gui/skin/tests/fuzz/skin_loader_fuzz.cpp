// Arbitrary bytes as "ui.xml": the section walk and every lookup on what it read must neither
// crash nor read outside the document's data.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gui/skin/SkinScheme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DOMDocument document(XmlLimits {1 << 20, 64});
    VARIANT_BOOL ok = VARIANT_FALSE;
    document.loadXML(std::string_view(reinterpret_cast<const char*>(data), size), &ok);
    if (ok != VARIANT_TRUE)
        return 0;
    CSkinScheme scheme;
    try {
        scheme.ReadDocument(document);
    } catch (const _com_error&) {
        // what was read before the failure stays usable
    }
    for (std::uintptr_t id = 0; id < 4; ++id) {
        auto name = reinterpret_cast<LPCSTR>(id);
        (void)scheme.LoadDialog(name);
        if (HBITMAP b = scheme.LoadBitmap(name))
            DeleteObject(b);
        (void)scheme.LoadCImageList(name);
        (void)scheme.LoadTplCImageList(name, 20);
        if (HICON icon = scheme.LoadIcon(name, 16, 16, 0))
            DestroyIcon(icon);
        if (HCURSOR cursor = scheme.LoadCursor(name, 16, 16, 0))
            DestroyCursor(cursor);
    }
    return 0;
}
