/*
 * Walks UTF-8 text one character at a time and builds counting, slicing, case mapping and caseless
 * search on that walk. CharLength is the shared step: it gives at least one byte for any position
 * inside the text, so the loops built on it end even on malformed input. Offset turns a character
 * index into a byte offset, and Sub and FindNoCase start from it. Upper, Lower and Fold go through
 * Map, which converts to UTF-16 for ICU and back, while comparison and search work on the folded
 * bytes.
 */
#include "platform/ui/chars.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

namespace ui::chars {
namespace {

// The length of the character at `i`: a well-formed sequence, else one byte.
std::size_t CharLength(std::string_view text, std::size_t i)
{
    std::int32_t at = static_cast<std::int32_t>(i);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), at, static_cast<std::int32_t>(text.size()), c);
    // U8_NEXT may step over several bytes of a broken sequence, so its position is ignored here. A
    // three-byte sequence cut after two bytes thus counts as two characters.
    if (c < 0)
        return 1;
    return static_cast<std::size_t>(at) - i;
}

enum class Mapping { Upper, Lower, Fold };

// Maps each run of well-formed UTF-8 through ICU; other bytes stay as they are.
std::string Map(std::string_view text, Mapping mapping)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Whole runs are mapped, not single characters, because lower-casing can depend on
        // neighbours: a Greek capital sigma becomes a different letter at the end of a word. A
        // malformed byte ends the run.
        std::size_t end = i;
        while (end < text.size()) {
            std::int32_t at = static_cast<std::int32_t>(end);
            UChar32 c;
            U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), at, static_cast<std::int32_t>(text.size()), c);
            if (c < 0)
                break;
            end = static_cast<std::size_t>(at);
        }
        if (end > i) {
            UErrorCode status = U_ZERO_ERROR;
            std::int32_t units = 0;
            const auto bytes = static_cast<std::int32_t>(end - i);
            // UTF-8 never needs more UTF-16 units than it has bytes (four bytes give two units),
            // so this always fits, with one unit left for the terminator.
            std::vector<UChar> source(static_cast<std::size_t>(bytes) + 1);
            u_strFromUTF8(
                source.data(), static_cast<std::int32_t>(source.size()), &units, text.data() + i, bytes, &status);
            // Full mapping can lengthen text, as when one sharp s becomes SS. One unit gets room
            // for 11 here.
            std::vector<UChar> mapped(static_cast<std::size_t>(units) * 3 + 8);
            std::int32_t length = 0;
            for (int attempt = 0; attempt < 2 && U_SUCCESS(status); ++attempt) {
                UErrorCode s = U_ZERO_ERROR;
                const auto room = static_cast<std::int32_t>(mapped.size());
                if (mapping == Mapping::Upper)
                    length = u_strToUpper(mapped.data(), room, source.data(), units, "", &s);
                else if (mapping == Mapping::Lower)
                    length = u_strToLower(mapped.data(), room, source.data(), units, "", &s);
                else
                    length = u_strFoldCase(mapped.data(), room, source.data(), units, U_FOLD_CASE_DEFAULT, &s);
                // On overflow ICU still returns the length it needs, so the second attempt has
                // enough room. The error stays in the local status, because the outer one would
                // end the loop.
                if (s == U_BUFFER_OVERFLOW_ERROR) {
                    mapped.resize(static_cast<std::size_t>(length) + 1);
                    continue;
                }
                status = s;
                break;
            }
            if (U_SUCCESS(status)) {
                std::int32_t need = 0;
                UErrorCode s = U_ZERO_ERROR;
                // The first call only measures. It leaves an overflow error in the status, which
                // must be cleared because ICU functions do nothing when entered with a failure.
                u_strToUTF8(nullptr, 0, &need, mapped.data(), length, &s);
                std::string run(static_cast<std::size_t>(need), '\0');
                s = U_ZERO_ERROR;
                u_strToUTF8(run.data(), need, nullptr, mapped.data(), length, &s);
                // The buffer is exactly as long as the text, so ICU warns about the missing
                // terminator, which is no failure. On a real failure the run is kept unmapped.
                out += U_SUCCESS(s) || s == U_STRING_NOT_TERMINATED_WARNING ? run
                                                                            : std::string(text.substr(i, end - i));
            } else {
                out.append(text.substr(i, end - i));
            }
            i = end;
        }
        if (i < text.size()) {
            out += text[i];  // a byte that is no UTF-8
            ++i;
        }
    }
    return out;
}

}  // namespace

std::size_t Count(std::string_view text)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); i += CharLength(text, i))
        ++n;
    return n;
}

std::size_t Offset(std::string_view text, std::size_t index)
{
    std::size_t i = 0;
    for (std::size_t n = 0; n < index && i < text.size(); ++n)
        i += CharLength(text, i);
    return i;
}

// In "aéb" the é fills bytes 1 and 2, so offset 2 gives index 1. An offset at or past the end
// gives the character count.
std::size_t IndexOfOffset(std::string_view text, std::size_t offset)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t next = i + CharLength(text, i);
        if (offset < next)
            return n;
        i = next;
        ++n;
    }
    return n;
}

std::string_view Sub(std::string_view text, std::size_t first, std::size_t count)
{
    // Offset stops at the size of the text, so a start past the end gives an empty view where
    // substr would otherwise throw.
    const std::size_t start = Offset(text, first);
    const std::string_view rest = text.substr(start);
    if (count == std::string_view::npos)
        return rest;
    return rest.substr(0, Offset(rest, count));
}

// With "aéb" and a limit of 2, the é would end at byte 3, so only "a" is returned.
std::string_view CutBytes(std::string_view text, std::size_t bytes)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t next = i + CharLength(text, i);
        if (next > bytes)
            break;
        i = next;
    }
    return text.substr(0, i);
}

std::string Upper(std::string_view text) { return Map(text, Mapping::Upper); }
std::string Lower(std::string_view text) { return Map(text, Mapping::Lower); }
std::string Fold(std::string_view text) { return Map(text, Mapping::Fold); }

int CompareNoCase(std::string_view a, std::string_view b)
{
    // std::string compares bytes as unsigned values, and for UTF-8 that is the order of the code
    // points.
    const int r = Fold(a).compare(Fold(b));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Searching "Straße" for "SS" returns 4: at 0 the folded text is "st", while the ß at 4 alone
// folds to "ss". Folding ignores context, so joining the folded characters equals folding the
// whole piece. A match may end inside one character's folding, so "s" also finds ß.
std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t start)
{
    const std::string want = Fold(needle);
    std::size_t index = start;
    for (std::size_t i = Offset(text, start); i < text.size(); i += CharLength(text, i), ++index) {
        // Fold character by character from here until the folded text is as long as the needle's.
        std::string folded;
        for (std::size_t j = i; j < text.size() && folded.size() < want.size(); j += CharLength(text, j))
            folded += Fold(text.substr(j, CharLength(text, j)));
        if (folded.compare(0, want.size(), want) == 0 && folded.size() >= want.size())
            return index;
    }
    // An empty needle matches at once inside the loop, so this handles a start exactly at the end
    // of the text. A start beyond that gives npos.
    return want.empty() && start <= Count(text) ? start : std::string_view::npos;
}

}  // namespace ui::chars
