// Helpers for the drawing tests: memory bitmaps with known pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ui/screen.h"
#include "platform/ui/ui.h"

namespace uitest {

// A memory DC holding its own 32-bit (or monochrome) bitmap; freed with the object.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    int width, height;
    Canvas(int w, int h, bool mono = false) : width(w), height(h)
    {
        dc = CreateCompatibleDC(nullptr);
        bitmap = mono ? CreateBitmap(w, h, 1, 1, nullptr) : CreateBitmap(w, h, 1, 32, nullptr);
        old = SelectObject(dc, bitmap);
    }
    ~Canvas()
    {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    void Fill(const std::function<COLORREF(int, int)>& f)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                SetPixel(dc, x, y, f(x, y));
    }
    void Fill(COLORREF c)
    {
        Fill([c](int, int) { return c; });
    }
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
    std::vector<COLORREF> Pixels() const
    {
        std::vector<COLORREF> v;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                v.push_back(At(x, y));
        return v;
    }
    // Row-major marks: '#' where the pixel equals `c`, '.' elsewhere.
    std::vector<std::string> Marks(COLORREF c) const
    {
        std::vector<std::string> rows;
        for (int y = 0; y < height; ++y) {
            std::string r;
            for (int x = 0; x < width; ++x)
                r += At(x, y) == c ? '#' : '.';
            rows.push_back(r);
        }
        return rows;
    }
};

constexpr const char* kDejaVuDir = "/usr/share/fonts/truetype/dejavu";

}  // namespace uitest
