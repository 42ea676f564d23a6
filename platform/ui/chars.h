// Characters of UTF-8 text: lengths, positions and limits count code points, never bytes, and
// no cut splits a character. Bytes that are not UTF-8 count as one character each and pass
// unchanged. Case changes and case-insensitive comparisons follow Unicode (ICU's full case
// mapping and folding), so they work for every script, not only for A to Z.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ui::chars {

// The number of characters.
std::size_t Count(std::string_view text);
// The byte offset of character `index` (the size when the text is shorter).
std::size_t Offset(std::string_view text, std::size_t index);
// The character index of byte offset `offset` (a byte inside a character counts as its start).
std::size_t IndexOfOffset(std::string_view text, std::size_t offset);
// Characters [first, first + count) (count npos: to the end).
std::string_view Sub(std::string_view text, std::size_t first, std::size_t count = std::string_view::npos);
// At most `limit` characters from the start.
inline std::string_view Cut(std::string_view text, std::size_t limit) { return Sub(text, 0, limit); }
// The longest start of at most `bytes` bytes that ends on a character boundary.
std::string_view CutBytes(std::string_view text, std::size_t bytes);

std::string Upper(std::string_view text);
std::string Lower(std::string_view text);
// The case-folded form, for comparing and searching without case.
std::string Fold(std::string_view text);
// <0, 0, >0 as the folded texts compare (code point order).
int CompareNoCase(std::string_view a, std::string_view b);
// The character index of the first place at or after character `start` where `needle` begins,
// compared without case; npos when there is none.
std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t start = 0);

}  // namespace ui::chars
