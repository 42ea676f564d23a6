#include "ovraux/net/BannerList.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>

#include <rapidxml/rapidxml.hpp>

namespace {

std::optional<std::int32_t> ParseInt32(std::string_view text)
{
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || last != end)
        return std::nullopt;
    return value;
}

// Skips from `at` past the first occurrence of `closer`; npos when it never comes.
std::size_t SkipPast(std::string_view text, std::size_t at, std::string_view closer)
{
    const std::size_t found = text.find(closer, at);
    return found == std::string_view::npos ? found : found + closer.size();
}

// The deepest element nesting of the text, read the way the parser reads markup (comments,
// CDATA, processing instructions and declarations hold no elements; a tag ends at the first '>'
// outside quotes). Stops counting once past `limit`; -1 for markup that never ends.
int NestingDepth(std::string_view text, int limit)
{
    int depth = 0, deepest = 0;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--")) {
            at = SkipPast(text, at + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            at = SkipPast(text, at + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            at = SkipPast(text, at + 2, "?>");
        } else if (rest.starts_with("<!")) {
            // A declaration; its internal subset in brackets may hold '>'.
            int brackets = 0;
            std::size_t i = at + 2;
            for (; i < text.size(); ++i) {
                if (text[i] == '[')
                    ++brackets;
                else if (text[i] == ']')
                    --brackets;
                else if (text[i] == '>' && brackets <= 0)
                    break;
            }
            at = i < text.size() ? i + 1 : std::string_view::npos;
        } else {
            const bool closing = rest.starts_with("</");
            char quote = 0;
            std::size_t i = at + 1;
            for (; i < text.size(); ++i) {
                const char c = text[i];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (i >= text.size())
                return -1;
            if (closing)
                --depth;
            else if (text[i - 1] != '/')
                deepest = std::max(deepest, ++depth);
            if (deepest > limit)
                return deepest;
            at = i + 1;
        }
        if (at == std::string_view::npos)
            return -1;
    }
    return deepest;
}

// The first element named `name` in document order (the parse has bounded the depth).
const rapidxml::xml_node<char>* FindElement(const rapidxml::xml_node<char>* parent, const char* name)
{
    for (const rapidxml::xml_node<char>* node = parent->first_node(); node; node = node->next_sibling()) {
        if (node->type() != rapidxml::node_element)
            continue;
        if (std::strcmp(node->name(), name) == 0)
            return node;
        if (const rapidxml::xml_node<char>* inner = FindElement(node, name))
            return inner;
    }
    return nullptr;
}

}  // namespace

std::string GetAttributeString(const rapidxml::xml_node<char>* node, const char* name, const std::string& fallback)
{
    const rapidxml::xml_attribute<char>* attribute = node->first_attribute(name);
    return attribute ? std::string(attribute->value(), attribute->value_size()) : fallback;
}

std::int32_t GetAttributeInt(const rapidxml::xml_node<char>* node, const char* name, std::int32_t fallback)
{
    const rapidxml::xml_attribute<char>* attribute = node->first_attribute(name);
    if (!attribute)
        return fallback;
    return ParseInt32(std::string_view(attribute->value(), attribute->value_size())).value_or(fallback);
}

std::optional<CBannerPackage> ParseBannerPackage(std::string_view text)
{
    if (text.size() > kMaxBannerListBytes)
        return std::nullopt;
    // The parser reads up to the first zero byte and works in place: parse a terminated copy.
    text = text.substr(0, text.find('\0'));
    const int depth = NestingDepth(text, kMaxBannerListDepth);
    if (depth < 0 || depth > kMaxBannerListDepth)
        return std::nullopt;
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    rapidxml::xml_document<char> document;
    try {
        document.parse<rapidxml::parse_default>(buffer.data());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const rapidxml::xml_node<char>* package = FindElement(&document, "package");
    if (!package)
        return std::nullopt;
    CBannerPackage result;
    result.id = GetAttributeString(package, "id", "");
    result.frequency = GetAttributeInt(package, "frequency", 0);
    for (const rapidxml::xml_node<char>* file = package->first_node("file"); file; file = file->next_sibling("file")) {
        CBannerFile entry;
        entry.id = GetAttributeString(file, "id", "");
        entry.path = GetAttributeString(file, "path", "");
        entry.url = GetAttributeString(file, "url", "");
        entry.xsize = GetAttributeInt(file, "xsize", 0);
        entry.ysize = GetAttributeInt(file, "ysize", 0);
        result.files.push_back(std::move(entry));
    }
    return result;
}

std::string JoinDontShowList(const std::set<std::string>& ids)
{
    std::string text;
    bool first = true;
    for (const std::string& id : ids) {
        if (!first)
            text += ';';
        text += id;
        first = false;
    }
    return text;
}

std::set<std::string> SplitDontShowList(std::string_view text)
{
    std::set<std::string> ids;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(';', start);
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (ParseInt32(piece))
            ids.emplace(piece);
        if (end == std::string_view::npos)
            return ids;
        start = end + 1;
    }
}
