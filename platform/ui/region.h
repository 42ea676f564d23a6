// Regions as sets of pixels: a canonical list of bands of rectangles, so that two regions
// covering the same pixels compare equal whatever operations built them.
#pragma once

#include <vector>

#include "platform/ui/types.h"

namespace ui {

class Region {
public:
    Region() = default;
    explicit Region(const RECT& rect);

    static Region Combine(const Region& a, const Region& b, int mode);  // RGN_AND .. RGN_DIFF

    bool Empty() const { return rects_.empty(); }
    bool Contains(int x, int y) const;
    bool Intersects(const RECT& rect) const;
    RECT Bounds() const;
    void Offset(int dx, int dy);
    // NULLREGION, SIMPLEREGION or COMPLEXREGION.
    int Kind() const;
    const std::vector<RECT>& Rects() const { return rects_; }

    Region& operator|=(const Region& other);
    Region& operator&=(const Region& other);
    Region& operator-=(const Region& other);
    bool operator==(const Region& other) const;

private:
    std::vector<RECT> rects_;  // bands top to bottom, each band left to right, bands merged
};

// The region behind a region handle, or null for a handle that is not a live region.
Region* RegionFromHandle(HRGN handle);
HRGN NewRegionHandle(const Region& region);

}  // namespace ui
