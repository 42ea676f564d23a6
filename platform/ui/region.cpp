/*
 * Keeps pixel sets in pixman 32-bit regions and builds the GDI-style region calls on them.
 * Rectangles are half-open: left and top belong to them, right and bottom do not. Curved and
 * polygonal outlines are cut into rectangles one pixel high, which FromRects merges into one
 * region. The handle functions look up the Region behind a handle and read it or change it in
 * place, while the creating functions store a copy in a new object. A handle that yields no region
 * gives FALSE, 0 or RGN_ERROR.
 */
#include "platform/ui/region.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/ui/dc.h"
#include "platform/ui/ui.h"

namespace ui {

namespace {
pixman_box32_t Box(const RECT& r) { return pixman_box32_t {r.left, r.top, r.right, r.bottom}; }
}  // namespace

Region::Region() { pixman_region32_init(&r_); }

Region::Region(const RECT& rect)
{
    // An empty or inverted rectangle becomes the empty region. Both branches must initialise r_,
    // because the destructor finalises it in either case.
    if (rect.right > rect.left && rect.bottom > rect.top)
        pixman_region32_init_rect(&r_, rect.left, rect.top, static_cast<unsigned>(rect.right - rect.left),
            static_cast<unsigned>(rect.bottom - rect.top));
    else
        pixman_region32_init(&r_);
}

Region Region::FromRects(const std::vector<RECT>& rects)
{
    std::vector<pixman_box32_t> boxes;
    boxes.reserve(rects.size());
    // Rectangles without area are dropped here, so they add no pixels and do not stretch the
    // bounds.
    for (const RECT& r : rects)
        if (r.right > r.left && r.bottom > r.top)
            boxes.push_back(Box(r));
    Region out;
    // The default constructor has already initialised r_, and init_rects treats its target as raw
    // memory, so the old state is finalised first. If init_rects fails, r_ is initialised again as
    // empty, which leaves the returned object fit to use and destroy.
    pixman_region32_fini(&out.r_);
    if (!pixman_region32_init_rects(&out.r_, boxes.data(), static_cast<int>(boxes.size())))
        pixman_region32_init(&out.r_);
    return out;
}

Region::Region(const Region& other)
{
    // pixman's copy releases what the destination held before, so r_ must be a valid region before
    // the copy. The const_cast only fits pixman's parameter type; the source is read, not changed.
    pixman_region32_init(&r_);
    pixman_region32_copy(&r_, const_cast<pixman_region32_t*>(&other.r_));
}

Region::Region(Region&& other) noexcept
{
    // Starting empty and then swapping leaves the source as a valid empty region whose destructor
    // can still run.
    pixman_region32_init(&r_);
    std::swap(r_, other.r_);
}

Region& Region::operator=(const Region& other)
{
    if (this != &other)
        pixman_region32_copy(&r_, const_cast<pixman_region32_t*>(&other.r_));
    return *this;
}

Region& Region::operator=(Region&& other) noexcept
{
    // The source receives this object's former pixels and frees them when it is destroyed. Moving
    // an object onto itself changes nothing.
    std::swap(r_, other.r_);
    return *this;
}

Region::~Region() { pixman_region32_fini(&r_); }

Region Region::Combine(const Region& a, const Region& b, int mode)
{
    // The work is done on a copy, so neither operand changes. A mode outside the four cases
    // returns that copy of `a`.
    Region r = a;
    switch (mode) {
    case RGN_AND:
        r &= b;
        break;
    case RGN_OR:
        r |= b;
        break;
    case RGN_DIFF:
        r -= b;
        break;
    // XOR is built as (a - b) | (b - a). For the spans [0,10) and [5,15) the differences are [0,5)
    // and [10,15), and their union leaves out the shared [5,10).
    case RGN_XOR: {
        Region ab = a;
        ab -= b;
        Region ba = b;
        ba -= a;
        ab |= ba;
        r = std::move(ab);
        break;
    }
    default:
        break;
    }
    return r;
}

bool Region::Empty() const { return !pixman_region32_not_empty(const_cast<pixman_region32_t*>(&r_)); }

bool Region::Contains(int x, int y) const
{
    // The null argument means that the box holding the point is not wanted.
    return pixman_region32_contains_point(const_cast<pixman_region32_t*>(&r_), x, y, nullptr) != 0;
}

bool Region::Intersects(const RECT& rect) const
{
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return false;
    pixman_box32_t b = Box(rect);
    // Partial and full cover both count as an intersection. Touching edges do not: a region
    // covering x 0 to 10 does not meet a rectangle that starts at x = 10.
    return pixman_region32_contains_rectangle(const_cast<pixman_region32_t*>(&r_), &b) != PIXMAN_REGION_OUT;
}

RECT Region::Bounds() const
{
    // The extents of an empty pixman region can keep a position without having a size, so
    // emptiness is reported as the all-zero rectangle.
    if (Empty())
        return RECT {};
    const pixman_box32_t* e = pixman_region32_extents(const_cast<pixman_region32_t*>(&r_));
    return RECT {e->x1, e->y1, e->x2, e->y2};
}

void Region::Offset(int dx, int dy) { pixman_region32_translate(&r_, dx, dy); }

int Region::RectCount() const { return pixman_region32_n_rects(const_cast<pixman_region32_t*>(&r_)); }

int Region::Kind() const
{
    // The kind follows the number of stored rectangles, so an L shape, which needs two, is
    // COMPLEXREGION.
    const int n = RectCount();
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

std::vector<RECT> Region::Rects() const
{
    int n = 0;
    // The array belongs to the region and lasts only until the region changes, so its boxes are
    // copied out.
    const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&r_), &n);
    std::vector<RECT> out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        out.push_back(RECT {boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2});
    return out;
}

Region& Region::operator|=(const Region& other)
{
    pixman_region32_union(&r_, &r_, const_cast<pixman_region32_t*>(&other.r_));
    return *this;
}

Region& Region::operator&=(const Region& other)
{
    pixman_region32_intersect(&r_, &r_, const_cast<pixman_region32_t*>(&other.r_));
    return *this;
}

Region& Region::operator-=(const Region& other)
{
    pixman_region32_subtract(&r_, &r_, const_cast<pixman_region32_t*>(&other.r_));
    return *this;
}

bool Region::operator==(const Region& other) const
{
    // pixman compares the extents too, and those may differ between two empty regions. Without
    // this test such a pair could compare unequal.
    if (Empty() && other.Empty())
        return true;
    return pixman_region32_equal(const_cast<pixman_region32_t*>(&r_), const_cast<pixman_region32_t*>(&other.r_)) != 0;
}

// The pointer leads into the registered object, so a change made through it is seen by later users
// of the handle. It does not keep that object alive.
Region* RegionFromHandle(HRGN handle)
{
    auto r = Find<RegionObject>(handle, ObjKind::Region);
    return r ? &r->region : nullptr;
}

HRGN NewRegionHandle(const Region& region)
{
    // The object holds its own copy, so the caller's region can change or go away afterwards.
    auto object = std::make_shared<RegionObject>();
    object->region = region;
    return static_cast<HRGN>(AddObject(object));
}

namespace {

// Sorts the corners so that callers may give any two opposite ones: (10, 20, 0, 5) becomes (0, 5,
// 10, 20).
RECT Ordered(int left, int top, int right, int bottom)
{
    return RECT {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

}  // namespace

// A rectangle with elliptic corners of the given diameters, one span per row: a pixel belongs
// to it when its centre lies inside the outline.
Region RoundRectRegion(const RECT& r, int width, int height)
{
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return Region();
    // The sign of a diameter is ignored, and a diameter is at most the side of the rectangle. With
    // both at that limit the corners meet and the shape is a full ellipse.
    width = std::clamp(std::abs(width), 0, w);
    height = std::clamp(std::abs(height), 0, h);
    // A diameter of 0 or 1 in either direction gives square corners.
    if (width < 2 || height < 2)
        return Region(r);
    const double a = width / 2.0, b = height / 2.0;
    std::vector<RECT> rows;
    rows.reserve(static_cast<std::size_t>(h));
    for (int y = r.top; y < r.bottom; ++y) {
        const double cy = y + 0.5;
        // `dy` is how far the row's centre lies beyond the centre line of the upper or lower
        // corner ellipses. It stays 0 in the straight middle part, which keeps its full width.
        double dy = 0;
        if (cy < r.top + b)
            dy = r.top + b - cy;
        else if (cy > r.bottom - b)
            dy = cy - (r.bottom - b);
        double inset = 0;
        if (dy > 0) {
            const double t = 1.0 - (dy / b) * (dy / b);
            if (t <= 0)
                continue;
            // The ellipse equation gives the cut at each side. In a 10 by 10 circle the top row
            // has dy = 4.5, t = 0.19 and an inset of about 2.82.
            inset = a - a * std::sqrt(t);
        }
        // The first and last pixels whose centres lie inside are taken, and the + 1 makes the
        // right end exclusive. With the inset of 2.82 in a width of 10, left is ceil(2.32) = 3 and
        // right is floor(6.68) + 1 = 7, so both sides lose three pixels.
        const int left = static_cast<int>(std::ceil(r.left + inset - 0.5));
        const int right = static_cast<int>(std::floor(r.right - inset - 0.5)) + 1;
        if (right > left)
            rows.push_back(RECT {left, y, right, y + 1});
    }
    return Region::FromRects(rows);
}

// Scan conversion at pixel centres with the even-odd or the non-zero winding rule.
Region PolygonRegion(const POINT* points, const int* counts, int polygons, int mode)
{
    // Edges are stored with y0 < y1 for the row test; `dir` keeps the direction in which the
    // outline ran, +1 for down and -1 for up.
    struct Edge {
        double x0, y0, x1, y1;
        int dir;
    };
    std::vector<Edge> edges;
    // These start values leave the row loop without a pass when there are no points.
    LONG top = std::numeric_limits<LONG>::max(), bottom = std::numeric_limits<LONG>::min();
    const POINT* p = points;
    for (int k = 0; k < polygons; ++k) {
        const int n = counts[k];
        for (int i = 0; i < n; ++i) {
            // The modulo closes each outline by joining its last point to its first.
            const POINT a = p[i], b = p[(i + 1) % n];
            top = std::min({top, a.y, b.y});
            bottom = std::max({bottom, a.y, b.y});
            // A horizontal edge crosses no row centre, and its zero height would be a divisor
            // below. It still counts towards top and bottom.
            if (a.y == b.y)
                continue;
            edges.push_back(a.y < b.y ? Edge {double(a.x), double(a.y), double(b.x), double(b.y), 1}
                                      : Edge {double(b.x), double(b.y), double(a.x), double(a.y), -1});
        }
        p += n;
    }
    std::vector<RECT> rows;
    std::vector<std::pair<double, int>> xs;
    for (LONG y = top; y < bottom; ++y) {
        const double cy = y + 0.5;
        xs.clear();
        for (const Edge& e : edges)
            if (cy >= e.y0 && cy < e.y1)
                xs.emplace_back(e.x0 + (cy - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.dir);
        std::sort(xs.begin(), xs.end());
        int winding = 0;
        for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
            // WINDING adds up the directions, while ALTERNATE flips between 0 and 1. Two nested
            // squares drawn in the same direction have a hole under ALTERNATE, but reach 2 inside
            // and stay filled under WINDING.
            winding = mode == WINDING ? winding + xs[i].second : winding ^ 1;
            if (winding == 0)
                continue;
            // Both ends are rounded alike, so shapes that share an edge neither overlap nor leave
            // a gap. In the triangle (0,0), (4,0), (0,4), row 1 has crossings at 0 and 2.5, which
            // gives pixels 0 and 1.
            const int left = static_cast<int>(std::ceil(xs[i].first - 0.5));
            const int right = static_cast<int>(std::ceil(xs[i + 1].first - 0.5));
            if (right > left)
                rows.push_back(RECT {left, y, right, y + 1});
        }
    }
    return Region::FromRects(rows);
}

}  // namespace ui

using ui::Region;
using ui::RegionFromHandle;

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    return ui::NewRegionHandle(Region(ui::Ordered(left, top, right, bottom)));
}

HRGN CreateRectRgnIndirect(const RECT* rect)
{
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height)
{
    return ui::NewRegionHandle(ui::RoundRectRegion(ui::Ordered(left, top, right, bottom), width, height));
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom)
{
    const RECT r = ui::Ordered(left, top, right, bottom);
    // Corner diameters equal to the sides turn the rounded rectangle into an ellipse.
    return ui::NewRegionHandle(ui::RoundRectRegion(r, r.right - r.left, r.bottom - r.top));
}

HRGN CreateEllipticRgnIndirect(const RECT* rect)
{
    return rect ? CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

HRGN CreatePolyPolygonRgn(const POINT* points, const int* counts, int polygons, int fillMode)
{
    if (!points || !counts || polygons <= 0 || (fillMode != ALTERNATE && fillMode != WINDING)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // All the counts are checked before a point is read. Two points are accepted, but both edges
    // then run along the same line, so the region is empty.
    for (int i = 0; i < polygons; ++i)
        if (counts[i] < 2) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    return ui::NewRegionHandle(ui::PolygonRegion(points, counts, polygons, fillMode));
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode)
{
    // The address of the parameter serves as an array with one count.
    return CreatePolyPolygonRgn(points, &count, 1, fillMode);
}

HRGN ExtCreateRegion(const void* transform, DWORD size, const RGNDATA* data)
{
    if (transform || !data || size < sizeof(RGNDATAHEADER) || data->rdh.dwSize < sizeof(RGNDATAHEADER)
        || data->rdh.iType != 1 || data->rdh.nCount > (size - data->rdh.dwSize) / sizeof(RECT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The rectangles are read from `dwSize` bytes into the data, so a longer header is skipped.
    // They may overlap or come unsorted, since FromRects merges them.
    std::vector<RECT> rects(data->rdh.nCount);
    if (!rects.empty())
        std::memcpy(rects.data(), reinterpret_cast<const char*>(data) + data->rdh.dwSize, rects.size() * sizeof(RECT));
    return ui::NewRegionHandle(Region::FromRects(rects));
}

DWORD GetRegionData(HRGN region, DWORD size, RGNDATA* data)
{
    Region* r = RegionFromHandle(region);
    if (!r)
        return 0;
    const std::vector<RECT> rects = r->Rects();
    const DWORD needed = static_cast<DWORD>(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    // A null buffer asks for the size, so a caller can query, allocate and call again. A buffer
    // that is too small gets nothing written and returns 0.
    if (!data)
        return needed;
    if (size < needed)
        return 0;
    data->rdh = RGNDATAHEADER {};
    data->rdh.nCount = static_cast<DWORD>(rects.size());
    data->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    data->rdh.rcBound = r->Bounds();
    if (!rects.empty())
        std::memcpy(reinterpret_cast<char*>(data) + sizeof(RGNDATAHEADER), rects.data(), rects.size() * sizeof(RECT));
    return needed;
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode)
{
    Region* d = RegionFromHandle(dest);
    Region* ra = RegionFromHandle(a);
    if (!d || !ra)
        return RGN_ERROR;
    // A copy does not look at `b`, which may therefore be any value.
    if (mode == RGN_COPY) {
        *d = *ra;
        return d->Kind();
    }
    Region* rb = RegionFromHandle(b);
    // Combine returns a separate region before `dest` is assigned, so `dest` may be the same
    // handle as `a` or `b`.
    if (!rb || mode < RGN_AND || mode > RGN_DIFF)
        return RGN_ERROR;
    *d = Region::Combine(*ra, *rb, mode);
    return d->Kind();
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom)
{
    Region* r = RegionFromHandle(region);
    if (!r)
        return FALSE;
    *r = Region(ui::Ordered(left, top, right, bottom));
    return TRUE;
}

int OffsetRgn(HRGN region, int dx, int dy)
{
    Region* r = RegionFromHandle(region);
    if (!r)
        return RGN_ERROR;
    r->Offset(dx, dy);
    return r->Kind();
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    Region* r = RegionFromHandle(region);
    return r && r->Contains(x, y);
}

BOOL RectInRegion(HRGN region, const RECT* rect)
{
    Region* r = RegionFromHandle(region);
    // Intersects refuses inverted rectangles, so the corners are put in order first.
    return r && rect && r->Intersects(ui::Ordered(rect->left, rect->top, rect->right, rect->bottom));
}

int GetRgnBox(HRGN region, RECT* rect)
{
    Region* r = RegionFromHandle(region);
    if (!r || !rect)
        return RGN_ERROR;
    *rect = r->Bounds();
    // An empty region is not an error: it gives the zero rectangle and NULLREGION.
    return r->Kind();
}

BOOL EqualRgn(HRGN a, HRGN b)
{
    Region* ra = RegionFromHandle(a);
    Region* rb = RegionFromHandle(b);
    return ra && rb && *ra == *rb;
}
