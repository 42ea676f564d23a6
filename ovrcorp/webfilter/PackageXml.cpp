#include "ovrcorp/webfilter/PackageXml.h"

#include <charconv>
#include <cstring>

namespace PackageXml {

Document::Document(const std::string& text) : buffer_(text)
{
    buffer_.push_back('\0');
    document_.parse<rapidxml::parse_default>(buffer_.data());
}

const Node* Document::Root(const char* name) const { return document_.first_node(name, 0, false); }

const Node* Child(const Node* parent, const char* name) { return parent->first_node(name, 0, false); }

const Node* Next(const Node* node, const char* name) { return node->next_sibling(name, 0, false); }

std::optional<std::string> Text(const Node* node, const char* name)
{
    const auto* attribute = node->first_attribute(name, 0, false);
    if (!attribute)
        return std::nullopt;
    return std::string(attribute->value(), attribute->value_size());
}

std::optional<int32_t> Integer(const Node* node, const char* name)
{
    const auto text = Text(node, name);
    if (!text || text->empty())
        return std::nullopt;
    const char* first = text->data();
    const char* last = first + text->size();
    // from_chars takes a '-' but no '+'; after a '+' only digits may follow.
    if (*first == '+' && (++first == last || *first < '0' || *first > '9'))
        return std::nullopt;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

std::optional<bool> Boolean(const Node* node, const char* name)
{
    const auto value = Integer(node, name);
    if (!value || (*value != 0 && *value != 1))
        return std::nullopt;
    return *value == 1;
}

}  // namespace PackageXml
