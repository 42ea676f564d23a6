// Fills, frames, edges, lines and outlines. One-pixel (cosmetic) lines are our own Bresenham
// walk with the platform's rule of leaving the last pixel out and its dash patterns; curves
// and wide pens go through cairo, rasterised without antialiasing into a coverage mask.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/ui.h"

using namespace ui;

namespace {

// Draws shapes into the surface behind a device context. A call opens its target through Open,
// maps logical coordinates to device ones, and usually turns the shape into a Region of pixels.
// Brushes then fill that region through FillWithBrush, and pens colour it through PaintPixels.
// One-pixel polylines skip the region step and are plotted by CosmeticLine, while wide pens and
// arcs get their regions from CairoRegion. The selected pen, brush, drawing mode and current
// position live in the DC state that these calls share.
constexpr double kPi = 3.14159265358979323846;

// Resolves a handle and its drawing target together. `dc` is null if either step fails, so test
// the object before using S() or `t`.
struct Open {
    DeviceContext* dc = nullptr;
    Target t;
    explicit Open(HDC h)
    {
        dc = DcFromHandle(h);
        if (dc && !MakeTarget(*dc, &t))
            dc = nullptr;
    }
    explicit operator bool() const { return dc != nullptr; }
    DcState& S() { return dc->state; }
};

RECT DeviceRect(const DcState& s, const RECT& r)
{
    // The corners are sorted after mapping, so a rectangle given backwards, or flipped by the
    // mapping, still comes out with left <= right and top <= bottom.
    const POINT a = ToDevice(s, r.left, r.top), b = ToDevice(s, r.right, r.bottom);
    return RECT {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// The ternary code that applies a binary (pen) mode with the pattern as the pen.
DWORD Rop2AsRop3(int mode)
{
    // Binary modes count from 1. In `i`, bit 2 is the pattern, bit 1 the source, which is ignored,
    // and bit 0 the destination. R2_COPYPEN (13) gives r2 = 12, binary 1100, which is set where
    // the pattern is 1; so i = 4 to 7 are set, index is 0xF0, and the result 0x00F00000 has the
    // same operation byte as PATCOPY.
    const int r2 = mode - 1;
    DWORD index = 0;
    for (int i = 0; i < 8; ++i)
        if ((r2 >> ((((i >> 2) & 1) << 1) | (i & 1))) & 1)
            index |= 1u << i;
    return index << 16;
}

// A DC pen has no fixed colour: it is read from the DC state at drawing time, so a later colour
// change affects the next shape.
COLORREF PenColour(const DcState& s, const PenObject* p) { return p->dcPen ? s.dcPenColour : p->colour; }

bool PenVisible(const PenObject* p) { return p && (p->style & PS_STYLE_MASK) != PS_NULL; }

// Width 0 also means a one-pixel pen.
int PenWidth(const PenObject* p) { return std::max(1, p->width); }

// Paints the pixels of `area` (device coordinates) in one colour with the DC's drawing mode.
void PaintPixels(Open& o, const Region& area, COLORREF colour)
{
    // The clip is applied to a copy first, so the loops below need no test per pixel and cannot
    // write outside the clip region.
    Region clipped = area;
    clipped &= o.t.clip;
    const std::uint32_t pen = o.t.mono ? MonoPixel(colour) : ColourToPixel(colour);
    const int mode = o.S().rop2;
    for (const RECT& r : clipped.Rects())
        for (int y = r.top; y < r.bottom; ++y) {
            // Biased by the target's offset so that it can be indexed with device x directly.
            std::uint32_t* d = o.t.surface->Row(y + o.t.offset.y) + o.t.offset.x;
            for (int x = r.left; x < r.right; ++x)
                d[x] = mode == R2_COPYPEN ? pen : Rop2(mode, pen, d[x]);
        }
}

void FillArea(Open& o, const Region& area)
{
    // A missing or null brush leaves the area untouched. Otherwise the DC's binary mode applies to
    // the brush as it does to the pen.
    auto* brush = o.S().brush.As<BrushObject>();
    if (brush && brush->style != BS_NULL)
        FillWithBrush(o.t, o.S(), brush, area, Rop2AsRop3(o.S().rop2));
}

// Dash patterns of cosmetic pens, in pixels: on, off, on, off...
std::vector<int> DashPattern(const PenObject* p)
{
    switch (p->style & PS_STYLE_MASK) {
    case PS_DASH:
        return {18, 6};
    case PS_DOT:
        return {3, 3};
    case PS_DASHDOT:
        return {9, 6, 3, 6};
    case PS_DASHDOTDOT:
        return {9, 3, 3, 3, 3, 3};
    case PS_ALTERNATE:
        return {1, 1};
    case PS_USERSTYLE: {
        std::vector<int> v;
        // Lengths below 1 are raised to 1, so each entry covers at least one pixel.
        for (DWORD d : p->userStyle)
            v.push_back(std::max<int>(1, static_cast<int>(d)));
        return v;
    }
    // An empty pattern stands for a solid line; DashState treats it as permanently on.
    default:
        return {};
    }
}

// Where a dash pattern stands along a run of pixels.
struct DashState {
    std::vector<int> pattern;
    std::size_t index = 0;
    int left = 0;
    // Even entries are dashes and odd ones gaps. Ask this for the current pixel before calling
    // Step.
    bool On() const { return pattern.empty() || index % 2 == 0; }
    void Step()
    {
        if (pattern.empty())
            return;
        // `left` counts the pixels remaining in the current entry, this one included. With {3, 3}
        // the third Step brings it to 0, moves to the gap and reloads 3.
        if (--left <= 0) {
            index = (index + 1) % pattern.size();
            left = pattern[index];
        }
    }
};

// A cosmetic line from a to b, b left out, in device coordinates.
void CosmeticLine(Open& o, const PenObject* pen, POINT a, POINT b, DashState& dash)
{
    const std::uint32_t fore = o.t.mono ? MonoPixel(PenColour(o.S(), pen)) : ColourToPixel(PenColour(o.S(), pen));
    const std::uint32_t back = o.t.mono ? MonoPixel(o.S().bkColour) : ColourToPixel(o.S().bkColour);
    // In OPAQUE mode the gaps are painted in the background colour; otherwise they are skipped.
    const bool opaqueGaps = o.S().bkMode == OPAQUE;
    const int mode = o.S().rop2;
    const RECT bounds = o.t.clip.Bounds();
    auto plot = [&](int x, int y) {
        const bool on = dash.On();
        // The dash advances before the gap and clip tests, so clipped pixels use up the pattern
        // too and the dashes do not shift when the clip changes.
        dash.Step();
        if (!on && !opaqueGaps)
            return;
        // The bounding box is tested first to spare the region lookup for points far outside.
        if (x < bounds.left || x >= bounds.right || y < bounds.top || y >= bounds.bottom || !o.t.clip.Contains(x, y))
            return;
        std::uint32_t& d = o.t.surface->At(x + o.t.offset.x, y + o.t.offset.y);
        const std::uint32_t c = on ? fore : back;
        d = mode == R2_COPYPEN ? c : Rop2(mode, c, d);
    };
    const int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
    const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int x = a.x, y = a.y;
    // The longer axis advances by one pixel per step and `err` decides when the other one follows.
    // Equal points give no steps, so nothing is drawn.
    if (dx >= dy) {
        // From (0, 0) to (4, 2), err starts at 2 * 2 - 4 = 0, a tie that moves y at once when
        // running right. The plotted pixels are (0, 0), (1, 1), (2, 1) and (3, 2); the end (4, 2)
        // is left out.
        int err = 2 * dy - dx;
        for (int i = 0; i < dx; ++i) {
            plot(x, y);
            // Ties move towards the end point only when the line runs right or down.
            if (err > 0 || (err == 0 && sx > 0)) {
                y += sy;
                err -= 2 * dx;
            }
            err += 2 * dy;
            x += sx;
        }
    } else {
        // The same walk with the axes swapped; ties now depend on whether the line runs down.
        int err = 2 * dx - dy;
        for (int i = 0; i < dy; ++i) {
            plot(x, y);
            if (err > 0 || (err == 0 && sy > 0)) {
                x += sx;
                err -= 2 * dy;
            }
            err += 2 * dx;
            y += sy;
        }
    }
}

DashState StartDash(const PenObject* pen)
{
    DashState d;
    d.pattern = DashPattern(pen);
    // Without the first length loaded, the first Step would end the opening dash after a single
    // pixel.
    if (!d.pattern.empty())
        d.left = d.pattern[0];
    return d;
}

// A cairo path rasterised without antialiasing into a region of covered pixels.
template <class Build>
Region CairoRegion(const RECT& bounds, bool fill, double lineWidth, Build build)
{
    const int w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
    // Empty bounds and masks above 2^26 pixels (8192 x 8192 just fits) give an empty region. The
    // product is computed in 64 bits so that it cannot overflow before the comparison.
    if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > (1LL << 26))
        return Region();
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* cr = cairo_create(mask);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // Lets `build` work in device coordinates although the mask starts at (0, 0).
    cairo_translate(cr, -bounds.left, -bounds.top);
    build(cr);
    if (fill) {
        // Where a path crosses itself, areas enclosed an even number of times stay empty.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(cr);
    } else {
        cairo_set_line_width(cr, lineWidth);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    }
    // Cairo must finish pending drawing before its pixels are read directly.
    cairo_surface_flush(mask);
    const unsigned char* data = cairo_image_surface_get_data(mask);
    // Cairo may pad rows, so the stride can be larger than `w` and has to be used to step between
    // them.
    const int stride = cairo_image_surface_get_stride(mask);
    std::vector<RECT> runs;
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = data + y * stride;
        // Collects each run of covered pixels as a one-pixel-high rectangle. Covered pixels 3 to 6
        // in the first row become {left + 3, top, left + 7, top + 1}, the right and bottom sides
        // being exclusive.
        for (int x = 0; x < w;) {
            if (row[x] < 128) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < w && row[x] >= 128)
                ++x;
            runs.push_back(RECT {bounds.left + start, bounds.top + y, bounds.left + x, bounds.top + y + 1});
        }
    }
    // The mask data belongs to the surface, so both objects are released only after the scan.
    cairo_destroy(cr);
    cairo_surface_destroy(mask);
    return Region::FromRects(runs);
}

// The pixels of a wide pen along a polyline.
Region WideLine(const POINT* pts, int n, int width)
{
    // The first point seeds the bounds, so `n` must be at least 1.
    LONG l = pts[0].x, t = pts[0].y, r = l, b = t;
    for (int i = 0; i < n; ++i) {
        l = std::min(l, pts[i].x);
        t = std::min(t, pts[i].y);
        r = std::max(r, pts[i].x);
        b = std::max(b, pts[i].y);
    }
    // The stroke reaches half the pen width beyond the points, round caps and joins included; a
    // whole width on each side leaves room, and the extra 1 is for the exclusive right and bottom.
    const RECT bounds {l - width, t - width, r + width + 1, b + width + 1};
    return CairoRegion(bounds, false, width, [&](cairo_t* cr) {
        // Pixel centres lie at half coordinates in cairo, so the shift centres the pen on the
        // pixels named by the points.
        cairo_move_to(cr, pts[0].x + 0.5, pts[0].y + 0.5);
        for (int i = 1; i < n; ++i)
            cairo_line_to(cr, pts[i].x + 0.5, pts[i].y + 0.5);
    });
}

// Takes logical points and maps them itself, so callers must not pass device coordinates. The pen
// width is used as device pixels.
void DrawPolyline(Open& o, const POINT* logical, int n, bool closed)
{
    auto* pen = o.S().pen.As<PenObject>();
    if (!PenVisible(pen) || n < 2)
        return;
    std::vector<POINT> pts;
    for (int i = 0; i < n; ++i)
        pts.push_back(ToDevice(o.S(), logical[i].x, logical[i].y));
    if (closed)
        pts.push_back(pts.front());
    if (pen->width <= 1) {
        DashState dash = StartDash(pen);
        // One dash state runs through all segments, so the pattern carries on around corners. Each
        // segment omits its end and the next starts there, so a joint is not drawn twice, which
        // would cancel it in an inverting mode.
        for (std::size_t i = 0; i + 1 < pts.size(); ++i)
            CosmeticLine(o, pen, pts[i], pts[i + 1], dash);
        return;
    }
    // The whole polyline becomes one region first, so places where it overlaps itself get the
    // drawing mode once.
    PaintPixels(o, WideLine(pts.data(), static_cast<int>(pts.size()), pen->width), PenColour(o.S(), pen));
}

// Filled and outlined closed shapes: `outer` is what the shape covers, the pen draws the
// pixels of `outer` not in `inner`.
void DrawClosed(Open& o, const Region& outer, const Region& inner)
{
    auto* pen = o.S().pen.As<PenObject>();
    // With no visible pen, `inner` is ignored and the brush covers the full outer shape.
    if (!PenVisible(pen)) {
        FillArea(o, outer);
        return;
    }
    // The brush gets only the inside and the pen only the ring, so no pixel receives both. This
    // matters in modes that combine with the destination.
    FillArea(o, inner);
    Region ring = outer;
    ring -= inner;
    if ((pen->style & PS_STYLE_MASK) == PS_SOLID || (pen->style & PS_STYLE_MASK) == PS_INSIDEFRAME || pen->width > 1) {
        PaintPixels(o, ring, PenColour(o.S(), pen));
        return;
    }
    // Styled one-pixel outlines: the ring walked row by row keeps the dash pattern simple.
    DashState dash = StartDash(pen);
    const std::uint32_t fore = o.t.mono ? MonoPixel(PenColour(o.S(), pen)) : ColourToPixel(PenColour(o.S(), pen));
    Region clipped = ring;
    clipped &= o.t.clip;
    for (const RECT& r : clipped.Rects())
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                if (dash.On())
                    o.t.surface->At(x + o.t.offset.x, y + o.t.offset.y) = fore;
                dash.Step();
            }
}

// A negative `by` grows the rectangle.
RECT Inset(const RECT& r, int by) { return RECT {r.left + by, r.top + by, r.right - by, r.bottom - by}; }

// An ellipse segment as cairo draws it inside a rectangle, from the radial through (x1, y1)
// counter-clockwise to the radial through (x2, y2).
enum class ArcKind { Arc, Pie, Chord };
BOOL DrawArc(HDC dc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2, ArcKind kind)
{
    Open o(dc);
    if (!o)
        return FALSE;
    const RECT r = DeviceRect(o.S(), RECT {left, top, right, bottom});
    const POINT p1 = ToDevice(o.S(), x1, y1), p2 = ToDevice(o.S(), x2, y2);
    const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    // The radii are one pixel short of the full width so that the outline runs through pixel
    // centres. For left 0 and right 11 the centre is 5.5 and rx is 5, reaching from 0.5 to 10.5,
    // the centres of pixels 0 and 10. The minimum of 0.5 keeps the scale below from becoming zero.
    const double rx = std::max(0.5, (r.right - r.left - 1) / 2.0), ry = std::max(0.5, (r.bottom - r.top - 1) / 2.0);
    // Screen y grows downwards, so counter-clockwise on screen is a decreasing cairo angle.
    const double a1 = std::atan2((p1.y - cy) / ry, (p1.x - cx) / rx);
    const double a2 = std::atan2((p2.y - cy) / ry, (p2.x - cx) / rx);
    auto path = [&](cairo_t* cr, bool close) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        // The end angle must lie below the start for a decreasing sweep. When both radials have
        // the same angle, subtracting a full turn draws the whole ellipse instead of nothing.
        cairo_arc_negative(cr, 0, 0, 1, a1, a2 >= a1 ? a2 - 2 * kPi : a2);
        // Undoing the scale keeps the path but lets the later stroke have the same width all
        // round.
        cairo_restore(cr);
        // A pie goes through the centre before closing; a chord closes straight from end to start.
        if (close && kind == ArcKind::Pie)
            cairo_line_to(cr, cx, cy);
        if (close)
            cairo_close_path(cr);
    };
    const RECT bounds = Inset(r, -2);
    auto* pen = o.S().pen.As<PenObject>();
    // An open arc has no inside and skips the brush. The others are filled before the pen draws,
    // so the outline ends up on top.
    if (kind != ArcKind::Arc)
        FillArea(o, CairoRegion(bounds, true, 0, [&](cairo_t* cr) { path(cr, true); }));
    if (PenVisible(pen))
        PaintPixels(o, CairoRegion(bounds, false, PenWidth(pen), [&](cairo_t* cr) { path(cr, kind != ArcKind::Arc); }),
            PenColour(o.S(), pen));
    return TRUE;
}

COLORREF Edge(int index) { return SysColour(index); }

}  // namespace

int FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    Open o(dc);
    auto b = ResolveBrush(brush);
    if (!o || !rect || !b)
        return 0;
    // PATCOPY makes the fill independent of the DC's current drawing mode.
    FillWithBrush(o.t, o.S(), b.get(), Region(DeviceRect(o.S(), *rect)), PATCOPY);
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    Open o(dc);
    auto b = ResolveBrush(brush);
    if (!o || !rect || !b)
        return 0;
    const RECT r = DeviceRect(o.S(), *rect);
    // The frame is one device pixel wide, because the inset happens after mapping.
    Region ring(r);
    ring -= Region(Inset(r, 1));
    FillWithBrush(o.t, o.S(), b.get(), ring, PATCOPY);
    return 1;
}

BOOL InvertRect(HDC dc, const RECT* rect)
{
    Open o(dc);
    if (!o || !rect)
        return FALSE;
    // DSTINVERT does not use the pattern, so a default brush merely satisfies the parameter.
    BrushObject none;
    FillWithBrush(o.t, o.S(), &none, Region(DeviceRect(o.S(), *rect)), DSTINVERT);
    return TRUE;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect)
{
    Open o(dc);
    if (!o || !rect)
        return FALSE;
    const RECT r = DeviceRect(o.S(), *rect);
    Region ring(r);
    ring -= Region(Inset(r, 1));
    // The clip trims the ring, but the pattern below is counted from the corner of `r`, so a
    // repaint under another clip meets the same pixels. The xor leaves the top byte alone.
    ring &= o.t.clip;
    // Every other pixel of the frame inverted, so a second call takes it away again.
    for (const RECT& b : ring.Rects())
        for (int y = b.top; y < b.bottom; ++y)
            for (int x = b.left; x < b.right; ++x)
                if (((x - r.left) + (y - r.top)) % 2 == 0)
                    o.t.surface->At(x + o.t.offset.x, y + o.t.offset.y) ^= 0xFFFFFF;
    return TRUE;
}

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags)
{
    Open o(dc);
    if (!o || !rect)
        return FALSE;
    // Works on a logical copy; the caller's rectangle is changed only at the end, under BF_ADJUST.
    RECT r = *rect;
    // Each ring: colours of its left/top and right/bottom sides.
    struct Ring {
        COLORREF lt, rb;
    };
    // Listed from the outside in. BF_MONO takes precedence over BF_FLAT, and a raised bit over the
    // sunken bit of the same ring.
    std::vector<Ring> rings;
    if (flags & BF_MONO) {
        rings.push_back({Edge(COLOR_WINDOWFRAME), Edge(COLOR_WINDOWFRAME)});
    } else if (flags & BF_FLAT) {
        rings.push_back({Edge(COLOR_3DSHADOW), Edge(COLOR_3DSHADOW)});
        if (edge & BDR_INNER)
            rings.push_back({Edge(COLOR_3DFACE), Edge(COLOR_3DFACE)});
    } else {
        const bool soft = (flags & BF_SOFT) != 0;
        if (edge & BDR_RAISEDOUTER)
            rings.push_back({Edge(soft ? COLOR_3DHILIGHT : COLOR_3DLIGHT), Edge(COLOR_3DDKSHADOW)});
        else if (edge & BDR_SUNKENOUTER)
            rings.push_back({Edge(soft ? COLOR_3DDKSHADOW : COLOR_3DSHADOW), Edge(COLOR_3DHILIGHT)});
        if (edge & BDR_RAISEDINNER)
            rings.push_back({Edge(soft ? COLOR_3DLIGHT : COLOR_3DHILIGHT), Edge(COLOR_3DSHADOW)});
        else if (edge & BDR_SUNKENINNER)
            rings.push_back({Edge(soft ? COLOR_3DSHADOW : COLOR_3DDKSHADOW), Edge(COLOR_3DLIGHT)});
    }
    auto fill = [&](const RECT& part, COLORREF c) {
        BrushObject b;
        b.colour = c;
        FillWithBrush(o.t, o.S(), &b, Region(DeviceRect(o.S(), part)), PATCOPY);
    };
    for (const Ring& ring : rings) {
        // Stops once earlier rings have used up the rectangle.
        if (r.right <= r.left || r.bottom <= r.top)
            break;
        if (flags & BF_LEFT)
            fill(RECT {r.left, r.top, r.left + 1, r.bottom}, ring.lt);
        if (flags & BF_TOP)
            fill(RECT {r.left, r.top, r.right, r.top + 1}, ring.lt);
        // Right and bottom are painted after left and top, so the shared top-right and bottom-left
        // corners take the `rb` colour.
        if (flags & BF_RIGHT)
            fill(RECT {r.right - 1, r.top, r.right, r.bottom}, ring.rb);
        if (flags & BF_BOTTOM)
            fill(RECT {r.left, r.bottom - 1, r.right, r.bottom}, ring.rb);
        // Only the sides that were drawn move inwards. Two rings with all four sides turn {0, 0,
        // 10, 10} into {2, 2, 8, 8}, which is what the middle fill and BF_ADJUST then see.
        if (flags & BF_LEFT)
            ++r.left;
        if (flags & BF_TOP)
            ++r.top;
        if (flags & BF_RIGHT)
            --r.right;
        if (flags & BF_BOTTOM)
            --r.bottom;
    }
    if ((flags & BF_MIDDLE) && r.right > r.left && r.bottom > r.top)
        fill(r, Edge((flags & (BF_FLAT | BF_MONO)) ? COLOR_WINDOW : COLOR_3DFACE));
    if (flags & BF_ADJUST)
        *rect = r;
    return TRUE;
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush)
{
    Open o(dc);
    Region* r = RegionFromHandle(region);
    auto b = ResolveBrush(brush);
    if (!o || !r || !b)
        return FALSE;
    // The region is copied because the offset must not alter the one behind the caller's handle.
    // Only the origins are applied, without scaling.
    Region area = *r;
    area.Offset(o.S().viewportOrg.x - o.S().windowOrg.x, o.S().viewportOrg.y - o.S().windowOrg.y);
    FillWithBrush(o.t, o.S(), b.get(), area, PATCOPY);
    return TRUE;
}

BOOL PaintRgn(HDC dc, HRGN region)
{
    Open o(dc);
    // Opened here just to find the selected brush; FillRgn opens the DC again for the drawing.
    auto* b = o ? o.S().brush.As<BrushObject>() : nullptr;
    return b && FillRgn(dc, region, static_cast<HBRUSH>(b->handle));
}

BOOL InvertRgn(HDC dc, HRGN region)
{
    Open o(dc);
    Region* r = RegionFromHandle(region);
    if (!o || !r)
        return FALSE;
    Region area = *r;
    area.Offset(o.S().viewportOrg.x - o.S().windowOrg.x, o.S().viewportOrg.y - o.S().windowOrg.y);
    BrushObject none;
    FillWithBrush(o.t, o.S(), &none, area, DSTINVERT);
    return TRUE;
}

BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height)
{
    Open o(dc);
    Region* r = RegionFromHandle(region);
    auto b = ResolveBrush(brush);
    if (!o || !r || !b || width < 0 || height < 0)
        return FALSE;
    // The frame: the region minus the region shrunk by the frame size from every side.
    Region shrunk = *r;
    // Intersecting the region with its shifted copies keeps the pixels whose neighbours at that
    // distance are also inside. A span 0 to 10 with width 2 shrinks to 2 to 8. The step is at
    // least 1 so that a zero width makes one pass rather than looping forever.
    for (int dx = -width; dx <= width; dx += std::max(1, width))
        for (int dy = -height; dy <= height; dy += std::max(1, height)) {
            Region moved = *r;
            moved.Offset(dx, dy);
            shrunk &= moved;
        }
    Region frame = *r;
    frame -= shrunk;
    frame.Offset(o.S().viewportOrg.x - o.S().windowOrg.x, o.S().viewportOrg.y - o.S().windowOrg.y);
    FillWithBrush(o.t, o.S(), b.get(), frame, PATCOPY);
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y)
{
    Open o(dc);
    if (!o)
        return FALSE;
    // The current position is kept in logical units, and it moves to the new point even when the
    // pen is invisible.
    const POINT pts[2] = {o.S().position, POINT {x, y}};
    DrawPolyline(o, pts, 2, false);
    o.S().position = POINT {x, y};
    return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count)
{
    Open o(dc);
    if (!o || !points || count < 2)
        return FALSE;
    // Neither reads nor moves the current position, unlike PolylineTo.
    DrawPolyline(o, points, count, false);
    return TRUE;
}

BOOL PolylineTo(HDC dc, const POINT* points, DWORD count)
{
    Open o(dc);
    if (!o || !points || count == 0)
        return FALSE;
    // The current position becomes the first point, which is why a count of 1 is enough here.
    std::vector<POINT> pts {o.S().position};
    pts.insert(pts.end(), points, points + count);
    DrawPolyline(o, pts.data(), static_cast<int>(pts.size()), false);
    o.S().position = pts.back();
    return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom)
{
    Open o(dc);
    if (!o)
        return FALSE;
    RECT r = DeviceRect(o.S(), RECT {left, top, right, bottom});
    auto* pen = o.S().pen.As<PenObject>();
    if (!PenVisible(pen)) {
        // Without a pen the fill stops one pixel short on the right and at the bottom.
        FillArea(o, Region(RECT {r.left, r.top, r.right - 1, r.bottom - 1}));
        return TRUE;
    }
    // The outline lies wholly inside the rectangle: a 3-pixel pen leaves an inner area 3 pixels
    // smaller on each side.
    DrawClosed(o, Region(r), Region(Inset(r, PenWidth(pen))));
    return TRUE;
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height)
{
    Open o(dc);
    if (!o)
        return FALSE;
    const RECT r = DeviceRect(o.S(), RECT {left, top, right, bottom});
    auto* pen = o.S().pen.As<PenObject>();
    const int pw = PenVisible(pen) ? PenWidth(pen) : 0;
    const RECT outer = pw ? r : RECT {r.left, r.top, r.right - 1, r.bottom - 1};
    DrawClosed(o, RoundRectRegion(outer, width, height),
        RoundRectRegion(Inset(outer, pw), std::max(0, width - 2 * pw), std::max(0, height - 2 * pw)));
    return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom)
{
    Open o(dc);
    if (!o)
        return FALSE;
    const RECT r = DeviceRect(o.S(), RECT {left, top, right, bottom});
    auto* pen = o.S().pen.As<PenObject>();
    const int pw = PenVisible(pen) ? PenWidth(pen) : 0;
    const RECT outer = pw ? r : RECT {r.left, r.top, r.right - 1, r.bottom - 1};
    const RECT inner = Inset(outer, pw);
    // An ellipse is a rounded rectangle whose corner size equals its whole width and height.
    DrawClosed(o, RoundRectRegion(outer, outer.right - outer.left, outer.bottom - outer.top),
        RoundRectRegion(inner, inner.right - inner.left, inner.bottom - inner.top));
    return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count)
{
    Open o(dc);
    if (!o || !points || count < 2)
        return FALSE;
    std::vector<POINT> pts;
    for (int i = 0; i < count; ++i)
        pts.push_back(ToDevice(o.S(), points[i].x, points[i].y));
    FillArea(o, PolygonRegion(pts.data(), &count, 1, o.S().polyFillMode));
    // Passes the original logical points, since DrawPolyline maps them itself and `pts` would be
    // mapped twice. It closes the outline by returning to the first point.
    DrawPolyline(o, points, count, true);
    return TRUE;
}

BOOL Arc(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2)
{
    return DrawArc(dc, l, t, r, b, x1, y1, x2, y2, ArcKind::Arc);
}
BOOL Pie(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2)
{
    return DrawArc(dc, l, t, r, b, x1, y1, x2, y2, ArcKind::Pie);
}
BOOL Chord(HDC dc, int l, int t, int r, int b, int x1, int y1, int x2, int y2)
{
    return DrawArc(dc, l, t, r, b, x1, y1, x2, y2, ArcKind::Chord);
}
