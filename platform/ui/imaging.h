// Readers and writers of picture data: packed DIBs, PNG and GIF. Every reader checks offsets,
// sizes, counts and depths against the buffer and refuses with a reason before allocating
// for a declared size it cannot hold. Not for use outside platform/ui.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dc.h"

namespace ui {

constexpr int kMaxImageSide = 16384;
constexpr long long kMaxImagePixels = 1LL << 26;

// A parsed DIB: header fields and where the pixel rows lie.
struct DibInfo {
    int width = 0;
    int height = 0;  // rows of the picture (positive)
    bool bottomUp = true;
    int bitCount = 0;
    DWORD compression = BI_RGB;
    std::vector<std::uint32_t> palette;  // as pixels
    std::uint32_t masks[3] = {0, 0, 0};
    const BYTE* bits = nullptr;
    std::size_t stride = 0;
    std::size_t headerBytes = 0;  // header plus colour table
    // The pixel at (x, y), y counted from the top of the picture.
    std::uint32_t Pixel(int x, int y) const;
};

// Reads a BITMAPINFO at `data`; the bits follow the colour table unless `bits` is given.
// `rowsDivisor` is 2 for icon images, whose height counts the colour and the mask rows.
bool ParseDib(const BYTE* data, std::size_t size, DibInfo* info, std::string* error, const BYTE* bits = nullptr,
    std::size_t bitsSize = 0, int rowsDivisor = 1);
// A packed DIB (with or without a 14-byte file header) as a surface.
std::shared_ptr<Surface> DecodeDib(const BYTE* data, std::size_t size, bool* mono, std::string* error);
std::shared_ptr<Surface> DecodePng(const BYTE* data, std::size_t size, std::string* error);
bool EncodePng(const Surface& s, std::vector<BYTE>* out, bool keepAlpha);
// The first frame of a GIF, with its transparent pixels as alpha 0.
std::shared_ptr<Surface> DecodeGif(const BYTE* data, std::size_t size, std::string* error);
// Any of the formats above, told apart by their signatures.
std::shared_ptr<Surface> DecodeImage(const BYTE* data, std::size_t size, bool* mono, std::string* error);

// A bitmap copy resized with COLORONCOLOR sampling; 0 keeps a side.
HBITMAP CopyBitmap(HBITMAP source, int width, int height, UINT flags);

}  // namespace ui
