// libFuzzer target: the rich edit's RTF reader under small limits, and the writer's output
// read back, which must give the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ui/controls/richtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace ui::controls::rich;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    ReadLimits limits;
    limits.maxChars = 4096;
    limits.maxDepth = 32;
    limits.maxTableEntries = 64;
    Document doc;
    ReadRtf(in, CharStyle {}, ParaStyle {}, limits, &doc);
    if (doc.cs.size() != doc.Size() || doc.ps.size() != doc.Size() || doc.Size() > limits.maxChars)
        std::abort();
    if (in.substr(0, 5) == "{\\rtf") {
        const std::string out = WriteRtf(doc, 0, doc.Size());
        Document again;
        limits.maxTableEntries = 1 << 16;
        ReadRtf(out, CharStyle {}, ParaStyle {}, limits, &again);
        if (again.text != doc.text)
            std::abort();
    }
    WriteText(doc, 0, doc.Size(), "\r\n");
    return 0;
}
