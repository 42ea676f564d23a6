#pragma once

// UTF-8 <-> UTF-16 for the text fields of the container format. File names are bytes: a byte
// that is not part of a valid UTF-8 sequence becomes the lone surrogate U+DC80..U+DCFF and
// comes back as the same byte, so every name survives the round trip.

#include <string>
#include <string_view>

namespace Quarantine {

std::u16string Utf8ToUtf16(std::string_view bytes);

// Lone surrogates outside U+DC80..U+DCFF (never written by Utf8ToUtf16) become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);

}  // namespace Quarantine
