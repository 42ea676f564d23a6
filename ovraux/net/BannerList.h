// The banner list the banner server publishes, and the stored form of the set of packages the
// user asked never to see again.
//
//   <package id="..." frequency="n">
//     <file id="..." path="..." url="..." xsize="w" ysize="h"/>
//   </package>
//
// Only these elements and attributes are read. Text attributes are taken as they stand; an
// integer attribute that is not a whole 32-bit decimal number counts as missing (0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace rapidxml {
template <class Ch>
class xml_node;
}

struct CBannerFile {
    std::string id;
    std::string path;
    std::string url;
    std::int32_t xsize = 0;
    std::int32_t ysize = 0;
};

struct CBannerPackage {
    std::string id;
    std::int32_t frequency = 0;
    std::vector<CBannerFile> files;
};

// The longest list text that is parsed; a longer one is refused unread.
inline constexpr std::size_t kMaxBannerListBytes = 256 * 1024;
// The deepest element nesting that is parsed (the parser recurses per level).
inline constexpr int kMaxBannerListDepth = 64;

// The package of the list: the first `package` element of the document. nullopt when the text
// is not well-formed XML, is too long or too deeply nested, or has no `package` element.
std::optional<CBannerPackage> ParseBannerPackage(std::string_view text);

std::string GetAttributeString(const rapidxml::xml_node<char>* node, const char* name, const std::string& fallback);
std::int32_t GetAttributeInt(const rapidxml::xml_node<char>* node, const char* name, std::int32_t fallback);

// The set's members in ascending byte order joined by ";" (the empty set: "").
std::string JoinDontShowList(const std::set<std::string>& ids);
// The pieces between ";" that are whole 32-bit decimal numbers, as text.
std::set<std::string> SplitDontShowList(std::string_view text);
