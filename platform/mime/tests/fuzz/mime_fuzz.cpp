// Load, list the leaf parts, remove one, store, on arbitrary bytes; the stored form must load again.
#include "platform/mime/Mime.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto message = Mime::Message::Load(bytes);
    auto parts = message->LeafParts();
    for (const Mime::Part& part : parts) {
        (void)part.IsAttachment();
        (void)part.Content();
        (void)part.Field("Content-Disposition");
    }
    if (!parts.empty()) {
        Mime::Part& chosen = parts[data[0] % parts.size()];
        if (!message->RemovePart(chosen))
            chosen.SetContent("");
    }
    (void)message->Field("Subject");
    auto again = Mime::Message::Load(message->Store());
    (void)again->LeafParts();
    return 0;
}
