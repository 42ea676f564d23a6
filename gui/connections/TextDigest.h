// The printable digest that stands in for a secret typed by the user: MD5 over the text's bytes,
// as 32 lowercase hexadecimal characters without separators.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace KorvelAV::Gui {

// Covers the bytes of `text` as they are, without any conversion of their encoding.
std::string MD5String(std::string_view text);
std::string MD5DigestToHex(const std::array<unsigned char, 16>& digest);

}  // namespace KorvelAV::Gui
