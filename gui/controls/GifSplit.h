// The GIF block walker and frame splitter of the animated picture control: the logical screen,
// the frames an animated GIF holds, and each frame as a one-frame GIF of its own (header,
// logical screen and global colour table, the frame's blocks, a trailer). Every block length,
// frame size and offset is checked against the data; the frames before any damage are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Controls {

struct GifFrame {
    std::vector<std::uint8_t> data;  // a GIF of this frame alone, its size, the image at 0, 0
    int width = 0, height = 0, left = 0, top = 0;
    int delay = -1;  // hundredths of a second; -1 without a graphic control extension
    int disposal = 0;
};

struct GifInfo {
    bool isGif = false;
    int width = 0, height = 0;
    std::size_t globalTableLength = 0;
    bool hasBackground = false;
    std::uint8_t background[3] {};  // red, green, blue
};

// The header and logical screen; false when the data is not a GIF or is too short for them.
bool ReadGifInfo(const std::uint8_t* data, std::size_t size, GifInfo* out);
// How many frames the walker finds before the trailer, a foreign block or damage.
int CountGifFrames(const std::uint8_t* data, std::size_t size);
// The frames, each a GIF of its own, up to the trailer, a foreign block or damage.
std::vector<GifFrame> SplitGifFrames(const std::uint8_t* data, std::size_t size);

}  // namespace Controls
