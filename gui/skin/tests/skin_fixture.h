// Fixture skins written to a temporary folder, and packed bitmaps to put in them. Well-formed
// skins are packed with mkskin's library; the hand-written texts here make the malformed and
// hostile ones the tool refuses to write.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/SkinStore.h"
#include "tools/mkskin/SkinPacker.h"  // well-formed skins are packed by the tool

namespace skintest {

// A 32-bit bottom-up packed DIB of w x h filled with `pixel` (0x00RRGGBB).
inline std::vector<unsigned char> PackedDib(int w, int h, std::uint32_t pixel)
{
    const std::uint32_t bitsSize = static_cast<std::uint32_t>(w * h * 4), offset = 14 + 40;
    std::vector<unsigned char> out(offset + bitsSize, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&out[at], &v, 4); };
    auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(&out[at], &v, 2); };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, offset + bitsSize);
    put32(10, offset);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    put16(26, 1);
    put16(28, 32);
    for (std::uint32_t k = 0; k < bitsSize; k += 4)
        put32(offset + k, pixel);
    return out;
}

// A strip of `colours.size()` cells of cw x h side by side (an image list's bitmap), each cell
// filled with its 0x00RRGGBB colour.
inline std::vector<unsigned char> PackedDibStrip(int cw, int h, const std::vector<std::uint32_t>& colours)
{
    const int w = cw * static_cast<int>(colours.size());
    std::vector<unsigned char> out = PackedDib(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t v = colours[static_cast<std::size_t>(x / cw)];
            std::memcpy(&out[54 + (static_cast<std::size_t>(y) * w + x) * 4], &v, 4);
        }
    return out;
}

// A w x h picture whose pixel is pick(x, y) (0x00RRGGBB, y from the top).
template <class Pick>
std::vector<unsigned char> PackedDibOf(int w, int h, Pick pick)
{
    std::vector<unsigned char> out = PackedDib(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t v = pick(x, y);
            std::memcpy(&out[54 + (static_cast<std::size_t>(h - 1 - y) * w + x) * 4], &v, 4);
        }
    return out;
}

// The skin's name of numeric resource id n.
inline std::string ResId(unsigned n) { return std::to_string(0xFFFF0000u | n); }

inline std::string Hex(const std::vector<unsigned char>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline std::string Bitmap(const std::string& attributes, const std::vector<unsigned char>& bytes)
{
    return "<bitmap " + attributes + " dt:dt='bin.hex'>" + Hex(bytes) + "</bitmap>";
}

// The root with the data types namespace declared, around the given sections.
inline std::string Skin(const std::string& sections)
{
    return "<?xml version='1.0' encoding='utf-8'?>\n<ui xmlns:dt='urn:schemas-microsoft-com:datatypes'>" + sections
        + "</ui>";
}

class SkinFiles {
public:
    std::string Write(const std::string& text, const char* name = "ui.xml")
    {
        const auto path = dir_.path() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    std::string Path(const char* name) const { return (dir_.path() / name).string(); }

private:
    korvelav::testing::TempRoot dir_ {"kvskin"};
};

}  // namespace skintest
