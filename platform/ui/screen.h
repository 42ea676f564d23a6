// The headless screen: every top-level window draws into a backing store of its own size; the
// screen is those stores composed in z-order through window regions, layered alpha and colour
// keys. Pictures of a window or of the screen can be taken as pixels or saved as PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/types.h"

namespace ui {

// Pixels as 0xAARRGGBB, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A window as it stands in its top-level window's store: the whole window rectangle, opaque,
// with pixels outside a top-level window region left transparent (alpha 0).
bool CaptureWindow(HWND hwnd, Image* out);
// The screen: desktop colour, then every visible top-level window from the bottom up.
Image CaptureScreen();
bool SavePng(const Image& image, const std::string& path, std::string* error = nullptr);
bool LoadPng(const std::string& path, Image* out, std::string* error = nullptr);

// Fonts come from these folders only, so pixels do not depend on what the machine has
// installed (tests pass the DejaVu folder). Until called, the system's fontconfig set is used.
void UseFontDirectories(const std::vector<std::string>& dirs);

}  // namespace ui
