/*
 * Passes the language index through to the scheme singleton, parses an index strictly out of
 * resource text, and expands named placeholders in a template. Bad index text falls back to 1
 * instead of failing. Expansion is a single pass over the pattern and keeps no state between
 * calls.
 */
#include "gui/skin/SkinText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "gui/skin/SkinScheme.h"

void SetSkinLanguageIndex(int index) { CSkinScheme::Instance().SetLanguageIndex(index); }

int GetSkinLanguageIndex() { return CSkinScheme::Instance().LanguageIndex(); }

int SkinLanguageIndexFromText(const std::string* text)
{
    if (!text)
        return 1;
    const char* begin = text->c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return 1;
    while (*end == ' ' || *end == '\t')
        ++end;
    // Comparing with size() rejects text with a NUL inside: for 7, NUL, x the parse stops at the
    // NUL, short of the end, and gives 1.
    return *end == '\0' && end == begin + text->size() ? static_cast<int>(value) : 1;
}

std::string FormatSkinTemplate(std::string_view pattern, const std::vector<std::pair<std::string, std::string>>& values)
{
    if (pattern.empty() || pattern.front() != '#')
        return std::string(pattern);
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t k = 1; k < pattern.size();) {
        if (pattern[k] != '%') {
            out += pattern[k++];
            continue;
        }
        const std::size_t close = pattern.find('%', k + 1);
        // When k is the last character, find gives npos, so a trailing '%' is copied as it is.
        if (close == k + 1) {
            out += '%';
            k += 2;
            continue;
        }
        const std::pair<std::string, std::string>* found = nullptr;
        if (close != std::string_view::npos) {
            const std::string_view name = pattern.substr(k + 1, close - k - 1);
            for (const auto& pair : values)
                if (pair.first == name) {
                    found = &pair;
                    break;
                }
        }
        if (found) {
            out += found->second;
            k = close + 1;
        } else {
            out += '%';  // the next '%' may open a name of its own
            ++k;
        }
    }
    return out;
}
