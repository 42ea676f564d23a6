// Regions as sets of pixels over pixman's banded rectangle lists: two regions covering the
// same pixels compare equal whatever operations built them.
#pragma once

#include <pixman.h>

#include <vector>

#include "platform/ui/types.h"

namespace ui {

class Region {
public:
    Region();
    explicit Region(const RECT& rect);
    // Builds the union of many rectangles in one pass (they may overlap and come in any order).
    static Region FromRects(const std::vector<RECT>& rects);
    Region(const Region& other);
    Region(Region&& other) noexcept;
    Region& operator=(const Region& other);
    Region& operator=(Region&& other) noexcept;
    ~Region();

    static Region Combine(const Region& a, const Region& b, int mode);  // RGN_AND .. RGN_DIFF

    bool Empty() const;
    bool Contains(int x, int y) const;
    bool Intersects(const RECT& rect) const;
    RECT Bounds() const;
    void Offset(int dx, int dy);
    // NULLREGION, SIMPLEREGION or COMPLEXREGION.
    int Kind() const;
    // Bands top to bottom, each band left to right.
    std::vector<RECT> Rects() const;
    int RectCount() const;
    const pixman_region32_t* Raw() const { return &r_; }
    pixman_region32_t* Raw() { return &r_; }

    Region& operator|=(const Region& other);
    Region& operator&=(const Region& other);
    Region& operator-=(const Region& other);
    bool operator==(const Region& other) const;

private:
    pixman_region32_t r_;
};

// A rectangle with elliptic corners of the given diameters, and polygons, rasterised at pixel
// centres (ALTERNATE or WINDING).
Region RoundRectRegion(const RECT& rect, int width, int height);
Region PolygonRegion(const POINT* points, const int* counts, int polygons, int mode);

// The region behind a region handle, or null for a handle that is not a live region.
Region* RegionFromHandle(HRGN handle);
HRGN NewRegionHandle(const Region& region);

}  // namespace ui
