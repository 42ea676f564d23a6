#pragma once

// Reading the XML contents of packages: element and attribute names compared ignoring the case
// of A to Z, the first attribute of a name counts, numbers are a decimal integer alone.

#include <rapidxml/rapidxml.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace PackageXml {

using Node = rapidxml::xml_node<char>;

// A parsed document over its own copy of the text. Throws rapidxml::parse_error.
class Document {
public:
    explicit Document(const std::string& text);
    // The first top-level element of that name, null when none.
    const Node* Root(const char* name) const;

private:
    std::string buffer_;
    rapidxml::xml_document<char> document_;
};

// First child element of that name, null when none.
const Node* Child(const Node* parent, const char* name);
// The next sibling element of the same name as node, null when none.
const Node* Next(const Node* node, const char* name);

std::optional<std::string> Text(const Node* node, const char* name);
// An optional sign and decimal digits, nothing else, within 32 bits; otherwise nothing.
std::optional<int32_t> Integer(const Node* node, const char* name);
// An integer of value 0 or 1; otherwise nothing.
std::optional<bool> Boolean(const Node* node, const char* name);

}  // namespace PackageXml
