// Packing a skin into the one "ui.xml" file the skin scheme reads: dialogs, images, strings,
// colours, variables and init values, from a source folder or from a description built in code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace mkskin {

// A source that cannot be packed: the file, the line (0 when none) and what is wrong.
class PackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Resource {
    std::string id;  // a number below 65536 is a numeric resource id, anything else a name
    std::vector<unsigned char> bytes;
    std::vector<std::pair<std::string, std::string>> attributes;  // "count", "mask", "bintype" ...
};

struct Skin {
    std::vector<std::string> dialogs;  // one XML element each, with its "controls" child
    std::vector<Resource> bitmaps;  // packed DIBs ("BM" files)
    std::vector<Resource> icons;  // icon files
    std::vector<Resource> cursors;  // cursor files
    std::vector<Resource> binaries;
    std::vector<std::pair<std::uint32_t, std::string>> strings;
    std::vector<std::pair<std::string, std::string>> colors;  // name, "#RRGGBB" or a COLORREF number
    std::vector<std::pair<std::string, std::string>> variables;  // name, value
    std::string init;  // the children of the init section, as XML text
};

// The text of "ui.xml" for a skin. Dialog and image ids given as numbers below 65536 become the
// resource names the scheme looks numeric ids up by (the decimal text of 0xFFFF0000 | id);
// colours written "#RRGGBB" become COLORREF numbers (red lowest), in "colors" and in the init
// elements. Bitmaps are written as hexadecimal text (what on-demand bitmaps read back), other
// binary content as base64. Raises PackError for a dialog or init text that is not well-formed
// XML, an image whose bytes are not of its kind, or a bad colour.
std::string Pack(const Skin& skin);

// Reads a source folder (its layout is described in the README); image files are looked up in
// the folder first, then in each of `imageDirs`. Raises PackError naming the file and line.
Skin ReadFolder(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& imageDirs = {});

// The files ReadFolder read for `folder` (for build dependencies).
std::vector<std::filesystem::path> SourceFiles(
    const std::filesystem::path& folder, const std::vector<std::filesystem::path>& imageDirs = {});

// "#RRGGBB" or a decimal or 0x number as the decimal text of a COLORREF; raises PackError.
std::string ColorNumber(const std::string& text);
// A numeric id below 65536 as its resource name text; anything else unchanged.
std::string ResourceName(const std::string& id);

}  // namespace mkskin
