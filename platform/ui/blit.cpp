// Raster operations over 32-bit surfaces: the 256 ternary ROP codes, brush fills, stretching
// with the four stretch modes, colour-keyed and alpha-blended copies, and GDI's rules for
// copying between colour and monochrome bitmaps.
#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/ui/dc.h"
#include "platform/ui/ui.h"

namespace ui {

// Combines source, brush and destination pixels and carries the GDI copy calls on top. A call
// opens its DCs as Side values, converts points to device coordinates, and cuts the destination to
// the target clip as a Region. StretchBlt then hands over to Combine, which applies Rop3 after a
// SourceMap and a BrushSampler have supplied the operands. BitBlt and StretchDIBits-style scaled
// copies share that path, while MaskBlt, TransparentBlt and AlphaBlend run their own pixel loops.
// Where source and destination share a surface, StretchBlt, TransparentBlt and AlphaBlend first
// take a copy.
std::uint32_t Rop3(BYTE index, std::uint32_t p, std::uint32_t s, std::uint32_t d)
{
    // These common codes give what the loop below would, without its eight steps per pixel.
    switch (index) {
    case 0x00:
        return 0;
    case 0xFF:
        return 0xFFFFFFFF;
    case 0xCC:
        return s;
    case 0xF0:
        return p;
    case 0xAA:
        return d;
    case 0x55:
        return ~d;
    case 0x33:
        return ~s;
    case 0x88:
        return s & d;
    case 0xEE:
        return s | d;
    case 0x66:
        return s ^ d;
    case 0x5A:
        return p ^ d;
    case 0xC0:
        return p & s;
    default:
        break;
    }
    // The code is a truth table: bit (P << 2 | S << 1 | D) of the index gives the result.
    std::uint32_t r = 0;
    // Each set bit adds the positions where P, S and D match its number, all 32 bits at once.
    // Index 0xCC sets bits 2, 3, 6 and 7, the ones where S is 1, so the result is the source.
    for (int i = 0; i < 8; ++i)
        if (index & (1 << i))
            r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return r;
}

// The same truth-table method for pens. Modes start at 1: R2_XORPEN is 7, giving index 6, whose
// bits 1 and 2 select the positions where pen and destination differ.
std::uint32_t Rop2(int mode, std::uint32_t pen, std::uint32_t d)
{
    const int index = mode - 1;  // a truth table over (P << 1 | D)
    std::uint32_t r = 0;
    for (int i = 0; i < 4; ++i)
        if (index & (1 << i))
            r |= ((i & 2) ? pen : ~pen) & ((i & 1) ? d : ~d);
    return r;
}

namespace {

// One byte per row, with the leftmost pixel in the high bit. The order follows the HS_ values
// because brush->hatch indexes the table directly, so it must be 0 to 5.
constexpr BYTE kHatch[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},  // HS_HORIZONTAL
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // HS_VERTICAL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // HS_FDIAGONAL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // HS_BDIAGONAL
    {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08},  // HS_CROSS
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // HS_DIAGCROSS
};

// Reduces a colour to the target's pixel form once, so that the sampler need not ask about
// monochrome for each pixel.
inline std::uint32_t ForTarget(const Target& t, COLORREF c) { return t.mono ? MonoPixel(c) : ColourToPixel(c); }

// A remainder that is never negative for a positive m, so patterns repeat evenly to the left of
// and above the origin: -3 with m = 8 gives 5, where % alone gives -3.
inline int Mod(int a, int m)
{
    const int r = a % m;
    return r < 0 ? r + m : r;
}

// A brush resolved for one fill: a pixel at device (x, y), or "leave" for the gaps of a
// hatch drawn transparently.
struct BrushSampler {
    // Borrowed from the caller, so the brush must outlive the sampler.
    const BrushObject* brush = nullptr;
    // solid also colours the lines of a hatch; fore and back come from the DC's text and
    // background colours.
    std::uint32_t solid = 0, fore = 0, back = 0;
    bool transparentGaps = false;
    POINT org;

    // False means that the destination pixel must stay untouched, and out is then not written.
    bool Sample(int x, int y, std::uint32_t* out) const
    {
        if (brush->style == BS_HATCHED) {
            // Rows and columns are counted from the brush origin, so adjoining fills line up
            // instead of restarting the pattern at each rectangle.
            const bool on = (kHatch[brush->hatch][Mod(y - org.y, 8)] >> (7 - Mod(x - org.x, 8))) & 1;
            if (!on && transparentGaps)
                return false;
            *out = on ? solid : back;
            return true;
        }
        // A pattern brush with no pattern, or an empty one, falls through to the solid colour,
        // which also keeps Mod from dividing by zero.
        if (brush->style == BS_PATTERN && brush->pattern && brush->pattern->width > 0 && brush->pattern->height > 0) {
            const std::uint32_t p
                = brush->pattern->At(Mod(x - org.x, brush->pattern->width), Mod(y - org.y, brush->pattern->height));
            *out = brush->monoPattern ? ((p & 0xFFFFFF) ? back : fore) : p;
            return true;
        }
        *out = solid;
        return true;
    }
};

// The brush must not be null. Colours are read from the DC state now, so a sampler serves one fill
// and must be made again if the state changes.
BrushSampler MakeSampler(const Target& t, const DcState& s, const BrushObject* b)
{
    BrushSampler bs;
    bs.brush = b;
    bs.org = s.brushOrg;
    // A DC brush has no fixed colour of its own and takes the one currently set in the DC.
    const COLORREF c = b->dcBrush ? s.dcBrushColour : b->colour;
    bs.solid = ForTarget(t, c);
    bs.fore = ForTarget(t, s.textColour);
    bs.back = ForTarget(t, s.bkColour);
    bs.transparentGaps = s.bkMode == TRANSPARENT;
    return bs;
}

// Compares the table's answers for S = 1 with those for S = 0; any difference means the source
// matters. 0xCC differs, while 0xF0 gives the same answers and needs no source.
bool UsesSource(BYTE index) { return (((index >> 2) ^ index) & 0x33) != 0; }
// The same test for P, whose two halves of the table lie four bits apart: 0x5A has halves 5 and A,
// so it needs a brush.
bool UsesPattern(BYTE index) { return (((index >> 4) ^ index) & 0x0F) != 0; }

// A negative size runs from the point back: (x + w, x], as mirrored copies expect.
RECT Normalised(int x, int y, int w, int h)
{
    // With x = 10 and w = -4 the result runs from 7 to 11, which covers pixels 7 to 10 and
    // includes the starting point.
    return RECT {w < 0 ? x + w + 1 : x, h < 0 ? y + h + 1 : y, w < 0 ? x + 1 : x + w, h < 0 ? y + 1 : y + h};
}

// How source pixels become destination pixels between colour and monochrome surfaces.
struct SourceMap {
    enum Kind { Straight, MonoToColour, ColourToMono } kind = Straight;
    std::uint32_t fore = 0, back = 0;  // mono to colour: black and white become these
    std::uint32_t key = 0;  // colour to mono: this colour becomes white
    std::uint32_t operator()(std::uint32_t p) const
    {
        switch (kind) {
        case MonoToColour:
            // The top byte is ignored, so a pixel counts as black only if its three colour bytes
            // are zero.
            return (p & 0xFFFFFF) ? back : fore;
        case ColourToMono:
            return (p & 0xFFFFFF) == key ? 0xFFFFFF : 0;
        default:
            return p;
        }
    }
};

// Surfaces of the same kind keep Straight, which lets Combine move whole rows. Only a change of
// kind needs colours from a DC.
SourceMap MakeSourceMap(const Target& dst, const DcState& dstState, bool srcMono, const DcState* srcState)
{
    SourceMap m;
    if (srcMono && !dst.mono) {
        m.kind = SourceMap::MonoToColour;
        m.fore = ColourToPixel(dstState.textColour);
        m.back = ColourToPixel(dstState.bkColour);
    } else if (!srcMono && dst.mono) {
        m.kind = SourceMap::ColourToMono;
        // The source DC's background becomes white in the monochrome result; without a source
        // state, white itself is the key. The top byte is removed because the comparison ignores
        // it.
        m.key = ColourToPixel(srcState ? srcState->bkColour : 0xFFFFFF) & 0xFFFFFF;
    }
    return m;
}

// The core of every copy: `src` pixels (already at destination scale) starting at `srcOrigin`
// for device point `destOrigin`, over `area` (device coordinates, inside the target clip).
void Combine(Target& dst, const DcState& dstState, const Surface& src, POINT srcOrigin, POINT destOrigin,
    const Region& area, BYTE index, const SourceMap& map, const BrushObject* brush)
{
    BrushSampler bs;
    // If the code needs a brush but none is usable, p stays 0 and the pixels are still written.
    const bool pattern = UsesPattern(index) && brush && brush->style != BS_NULL;
    if (pattern)
        bs = MakeSampler(dst, dstState, brush);
    for (const RECT& r : area.Rects()) {
        const int w = r.right - r.left;
        for (int y = r.top; y < r.bottom; ++y) {
            std::uint32_t* d = dst.surface->Row(y + dst.offset.y) + r.left + dst.offset.x;
            // Nothing is checked here, so src must cover the whole of area. StretchBlt ensures
            // this by cutting area to the source or by scaling the source to the destination size.
            const std::uint32_t* s = src.Row(y - destOrigin.y + srcOrigin.y) + (r.left - destOrigin.x + srcOrigin.x);
            if (index == 0xCC && map.kind == SourceMap::Straight) {
                // A plain copy also carries the top byte across, and memmove allows the two rows
                // to overlap.
                std::memmove(d, s, static_cast<std::size_t>(w) * 4);
                continue;
            }
            for (int i = 0; i < w; ++i) {
                std::uint32_t p = 0;
                // A gap in a transparent hatch leaves the destination as it was, whatever the
                // raster code.
                if (pattern && !bs.Sample(r.left + i, y, &p))
                    continue;
                d[i] = Rop3(index, p, map(s[i]), d[i]);
            }
        }
    }
}

#ifdef __SSE2__
// Eight 16-bit lanes times a / 255, rounded as (x * a + 128 + ((x * a + 128) >> 8)) >> 8.
inline __m128i Scale16(__m128i x, __m128i a)
{
    // The largest case, 255 * 255 + 128 = 65153, plus its own high byte, 254, is 65407. This still
    // fits 16 unsigned bits and shifts down to 255.
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, a), _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// Copies the fourth lane of each of the two pixels, its alpha, over all four of its lanes, so that
// one multiplication can weight every channel.
inline __m128i AlphaLanes(__m128i px16)
{
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

// Premultiplied source over destination, four pixels at a time, with the same rounding and
// saturation as the one-pixel form. Answers how many pixels it did.
int BlendPremultiplied4(const std::uint32_t* src, std::uint32_t* dst, int n, unsigned constant)
{
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
    const __m128i ca = _mm_set1_epi16(static_cast<short>(constant));
    int i = 0;
    // Stops when fewer than four pixels are left; the caller finishes those one by one from the
    // count returned.
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
        // Scaling by 255 would give each value back unchanged, so it is skipped.
        if (constant != 255) {
            slo = Scale16(slo, ca);
            shi = Scale16(shi, ca);
        }
        // The destination weight is 255 less the source alpha, taken after the constant has been
        // applied to that alpha.
        const __m128i dlo = Scale16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, AlphaLanes(slo)));
        const __m128i dhi = Scale16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, AlphaLanes(shi)));
        // The addition saturates per byte, so 200 + 100 ends at 255 and does not wrap.
        const __m128i out = _mm_adds_epu8(_mm_packus_epi16(slo, shi), _mm_packus_epi16(dlo, dhi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
    }
    return i;
}
#endif

struct Side {
    DeviceContext* dc = nullptr;
    Target t;
};

// False if the handle is not a DC or the DC offers no target to draw on. Side only borrows the DC
// and its surface.
bool Open(HDC h, Side* side)
{
    side->dc = DcFromHandle(h);
    return side->dc && MakeTarget(*side->dc, &side->t);
}

// A copy of a surface area, so that a copy within one surface reads what was there before.
std::shared_ptr<Surface> Snapshot(const Surface& s, const RECT& r)
{
    // The rectangle must lie inside s, since rows are copied without clipping. The copy's own (0,
    // 0) is the rectangle's top left corner.
    auto copy = Surface::Make(r.right - r.left, r.bottom - r.top);
    if (!copy)
        return nullptr;
    for (int y = r.top; y < r.bottom; ++y)
        std::memcpy(copy->Row(y - r.top), s.Row(y) + r.left, static_cast<std::size_t>(r.right - r.left) * 4);
    return copy;
}

// Source pixels resampled to the destination size under a stretch mode; mirrored when the
// two sizes differ in sign. The result is (|dw| x |dh|) and already in destination order.
std::shared_ptr<Surface> Resample(
    const Surface& src, RECT srcRect, int dw, int dh, bool mirrorX, bool mirrorY, int mode, bool mono)
{
    auto out = Surface::Make(dw, dh);
    if (!out)
        return nullptr;
    const int sw = srcRect.right - srcRect.left, sh = srcRect.bottom - srcRect.top;
    // Monochrome sources combine black and white in the stretch-mode sense whatever the mode.
    if (mono && mode == HALFTONE)
        mode = COLORONCOLOR;
    // Source columns for each destination column: the range it covers and its centre.
    struct Span {
        // first and last are inclusive, and all three are already positions on the source surface.
        int first, last, centre;
    };
    // Going from 4 to 2, the first result column covers sources 0 to 1 with centre 1. Going from 2
    // to 4, the range would be empty at times, so b is held at a + 1 and each result column has at
    // least one source column.
    auto spans = [](int d, int sLen, int sStart, bool mirror, int clampTo) {
        std::vector<Span> v(static_cast<std::size_t>(d));
        for (int i = 0; i < d; ++i) {
            // Mirroring only reverses the order of lookup, so the pixel loops need not know about
            // it.
            const int ii = mirror ? d - 1 - i : i;
            const int a = static_cast<int>(static_cast<long long>(ii) * sLen / d);
            const int b = std::max(a + 1, static_cast<int>(static_cast<long long>(ii + 1) * sLen / d));
            const int c = static_cast<int>((2LL * ii + 1) * sLen / (2LL * d));
            // Positions outside the source surface repeat its nearest edge pixel.
            auto clampIt = [&](int x) { return std::clamp(sStart + x, 0, clampTo - 1); };
            v[static_cast<std::size_t>(i)] = Span {clampIt(a), clampIt(b - 1), clampIt(c)};
        }
        return v;
    };
    const std::vector<Span> cols = spans(dw, sw, srcRect.left, mirrorX, src.width);
    const std::vector<Span> rows = spans(dh, sh, srcRect.top, mirrorY, src.height);
    for (int j = 0; j < dh; ++j) {
        const Span& ry = rows[static_cast<std::size_t>(j)];
        std::uint32_t* row = out->Row(j);
        // This mode drops pixels instead of mixing them, so the centre column and row alone are
        // read and no new colours arise.
        if (mode == COLORONCOLOR) {
            const std::uint32_t* in = src.Row(ry.centre);
            for (int i = 0; i < dw; ++i)
                row[i] = in[cols[static_cast<std::size_t>(i)].centre];
            continue;
        }
        for (int i = 0; i < dw; ++i) {
            const Span& rx = cols[static_cast<std::size_t>(i)];
            // All ones is the neutral start for AND and zero the one for OR. AND keeps black
            // wherever a covered pixel is black, and OR keeps white in the same way.
            std::uint32_t acc = mode == BLACKONWHITE ? 0xFFFFFFFF : 0;
            unsigned sums[4] = {0, 0, 0, 0};
            unsigned n = 0;
            for (int y = ry.first; y <= ry.last; ++y) {
                const std::uint32_t* in = src.Row(y);
                for (int x = rx.first; x <= rx.last; ++x) {
                    const std::uint32_t p = in[x];
                    if (mode == BLACKONWHITE)
                        acc &= p;
                    else if (mode == WHITEONBLACK)
                        acc |= p;
                    else
                        for (int c = 0; c < 4; ++c)
                            sums[c] += (p >> (8 * c)) & 0xFF;
                    ++n;
                }
            }
            if (mode == HALFTONE) {
                acc = 0;
                // The average of each channel, rounded: 10 and 13 give (23 + 1) / 2 = 12. At least
                // one pixel was counted, so n is not zero.
                for (int c = 0; c < 4; ++c)
                    acc |= ((sums[c] + n / 2) / n) << (8 * c);
            }
            row[i] = acc;
        }
    }
    return out;
}

}  // namespace

// Fills area with a raster code that may use brush and destination. The source operand is passed
// as 0, so callers should give a code that does not depend on it.
void FillWithBrush(Target& t, const DcState& s, const BrushObject* brush, const Region& area, DWORD rop)
{
    const BYTE index = static_cast<BYTE>((rop >> 16) & 0xFF);
    // A null pointer draws nothing at all; a BS_NULL brush still allows codes that need no
    // pattern, such as inverting the destination.
    if (!brush || (brush->style == BS_NULL && UsesPattern(index)))
        return;
    Region clipped = area;
    clipped &= t.clip;
    const BrushSampler bs = MakeSampler(t, s, brush);
    // Matches the cases where Sample would return solid for each pixel, including a pattern brush
    // with nothing to repeat.
    const bool uniform = brush->style != BS_HATCHED
        && !(brush->style == BS_PATTERN && brush->pattern && brush->pattern->width > 0 && brush->pattern->height > 0);
    if (uniform && index == 0xF0) {
        // One colour copied over every pixel: filled a row at a time.
        for (const RECT& r : clipped.Rects())
            for (int y = r.top; y < r.bottom; ++y) {
                // The pointer is shifted by the target offset so that it can be indexed with
                // device x.
                std::uint32_t* d = t.surface->Row(y + t.offset.y) + t.offset.x;
                std::fill(d + r.left, d + r.right, bs.solid);
            }
        return;
    }
    for (const RECT& r : clipped.Rects())
        for (int y = r.top; y < r.bottom; ++y) {
            std::uint32_t* d = t.surface->Row(y + t.offset.y) + t.offset.x;
            for (int x = r.left; x < r.right; ++x) {
                std::uint32_t p = 0;
                if (!bs.Sample(x, y, &p))
                    continue;
                d[x] = index == 0xF0 ? p : Rop3(index, p, 0, d[x]);
            }
        }
}

}  // namespace ui

using namespace ui;

// Only the corner is converted by ToDevice; width and height are used as device sizes.
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop)
{
    Side d;
    if (!Open(dc, &d))
        return FALSE;
    const BYTE index = static_cast<BYTE>((rop >> 16) & 0xFF);
    // There is no source DC to read from, so a code that needs one fails.
    if (UsesSource(index))
        return FALSE;
    const POINT p = ToDevice(d.dc->state, x, y);
    // A negative width ends just before the point: p.x = 10 and width -4 cover 6 to 9. This
    // differs from Normalised, which would cover 7 to 10.
    const Region area(RECT {std::min(p.x, p.x + width), std::min(p.y, p.y + height), std::max(p.x, p.x + width),
        std::max(p.y, p.y + height)});
    auto* brush = d.dc->state.brush.As<BrushObject>();
    if (UsesPattern(index)) {
        FillWithBrush(d.t, d.dc->state, brush, area, rop);
    } else {
        // The code ignores the brush, so a default one stands in. The selected one could be
        // missing, which would stop the fill, or have transparent gaps, which would leave holes.
        BrushObject none;
        FillWithBrush(d.t, d.dc->state, &none, area, rop);
    }
    return TRUE;
}

// Chooses between three ways: no source needed, equal sizes read in place, or a resampled copy. An
// area that is clipped away or an empty size counts as success.
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int srcX, int srcY, int srcWidth,
    int srcHeight, DWORD rop)
{
    const BYTE index = static_cast<BYTE>((rop >> 16) & 0xFF);
    // Tested before the source is opened, so that source may be null for codes that do not read
    // it.
    if (!UsesSource(index))
        return PatBlt(dest, x, y, width, height, rop);
    Side d, s;
    if (!Open(dest, &d) || !Open(source, &s))
        return FALSE;
    if (width == 0 || height == 0 || srcWidth == 0 || srcHeight == 0)
        return TRUE;
    const POINT dp = ToDevice(d.dc->state, x, y);
    const POINT sp = ToDevice(s.dc->state, srcX, srcY);
    const RECT destRect = Normalised(dp.x, dp.y, width, height);
    // The source rectangle is in surface coordinates because the offset is added here, while
    // destRect stays in device coordinates and gets its offset later in Combine.
    RECT srcRect = Normalised(sp.x + s.t.offset.x, sp.y + s.t.offset.y, srcWidth, srcHeight);
    // Two negative sizes cancel out, so mirroring happens only when the signs differ.
    const bool mirrorX = (width < 0) != (srcWidth < 0), mirrorY = (height < 0) != (srcHeight < 0);
    const int dw = destRect.right - destRect.left, dh = destRect.bottom - destRect.top;
    Region area(destRect);
    area &= d.t.clip;
    if (area.Empty())
        return TRUE;
    const bool mono = s.dc->memory && s.t.mono;
    const SourceMap map = MakeSourceMap(d.t, d.dc->state, mono, &s.dc->state);
    auto* brush = d.dc->state.brush.As<BrushObject>();
    std::shared_ptr<Surface> scaled;
    POINT origin {0, 0};
    if (dw == srcRect.right - srcRect.left && dh == srcRect.bottom - srcRect.top && !mirrorX && !mirrorY) {
        // Same size: read the source in place, limited to its surface.
        RECT bounds {0, 0, s.t.surface->width, s.t.surface->height};
        RECT inside;
        // A source rectangle wholly outside its surface leaves nothing to copy, which is not an
        // error.
        if (!IntersectRect(&inside, &srcRect, &bounds))
            return TRUE;
        // Moves the usable part into device coordinates: if srcRect starts at -5 and destRect at
        // 20, the source's column 0 belongs at 25, and columns 20 to 24 are left alone.
        OffsetRect(&inside, destRect.left - srcRect.left, destRect.top - srcRect.top);
        area &= Region(inside);
        // Scrolling within one surface could overwrite rows before they are read, so the source
        // part is copied first.
        if (s.t.surface == d.t.surface) {
            scaled = Snapshot(*s.t.surface,
                RECT {srcRect.left + (inside.left - destRect.left), srcRect.top + (inside.top - destRect.top),
                    srcRect.left + (inside.right - destRect.left), srcRect.top + (inside.bottom - destRect.top)});
            if (!scaled)
                return FALSE;
            // The copy starts at the usable part's corner, so inside, not destRect, is the point
            // that matches its (0, 0).
            Combine(d.t, d.dc->state, *scaled, POINT {0, 0}, POINT {inside.left, inside.top}, area, index, map, brush);
            return TRUE;
        }
        Combine(d.t, d.dc->state, *s.t.surface, POINT {srcRect.left, srcRect.top}, POINT {destRect.left, destRect.top},
            area, index, map, brush);
        return TRUE;
    }
    // The result has the full destination size before clipping, so its (0, 0) belongs to the
    // corner of destRect. The stretch mode comes from the destination DC.
    scaled = Resample(*s.t.surface, srcRect, dw, dh, mirrorX, mirrorY, d.dc->state.stretchMode, mono);
    if (!scaled)
        return FALSE;
    Combine(d.t, d.dc->state, *scaled, origin, POINT {destRect.left, destRect.top}, area, index, map, brush);
    return TRUE;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int srcX, int srcY, DWORD rop)
{
    // BitBlt never mirrors: a negative size covers the area on the other side of the point.
    if (width < 0) {
        // Both corners move by the same amount, keeping source and destination in step: x = 10
        // with width -4 becomes x = 6 with width 4.
        x += width;
        srcX += width;
        width = -width;
    }
    if (height < 0) {
        y += height;
        srcY += height;
        height = -height;
    }
    // Equal sizes with equal signs make StretchBlt take its unscaled branch.
    return StretchBlt(dest, x, y, width, height, source, srcX, srcY, width, height, rop);
}

BOOL MaskBlt(HDC dest, int x, int y, int width, int height, HDC source, int srcX, int srcY, HBITMAP mask, int maskX,
    int maskY, DWORD rop)
{
    // Without a mask there is no choice between two codes, so the background code in the high byte
    // is removed.
    if (!mask)
        return BitBlt(dest, x, y, width, height, source, srcX, srcY, rop & 0x00FFFFFF);
    auto m = FindBitmap(mask);
    Side d, s;
    // The mask must be monochrome. A null source is accepted and its operand is then 0.
    if (!m || !m->Mono() || !Open(dest, &d) || (source && !Open(source, &s)))
        return FALSE;
    // Foreground ROP where the mask is white, background ROP (high byte) where it is black.
    const BYTE fore = static_cast<BYTE>((rop >> 16) & 0xFF), back = static_cast<BYTE>((rop >> 24) & 0xFF);
    const POINT dp = ToDevice(d.dc->state, x, y);
    Region area(Normalised(dp.x, dp.y, width, height));
    area &= d.t.clip;
    BrushSampler bs;
    auto* brush = d.dc->state.brush.As<BrushObject>();
    if (brush)
        bs = MakeSampler(d.t, d.dc->state, brush);
    const SourceMap map = source ? MakeSourceMap(d.t, d.dc->state, s.t.mono, &s.dc->state) : SourceMap {};
    const POINT sp = source ? ToDevice(s.dc->state, srcX, srcY) : POINT {};
    for (const RECT& r : area.Rects())
        for (int yy = r.top; yy < r.bottom; ++yy)
            for (int xx = r.left; xx < r.right; ++xx) {
                // maskX and maskY belong to the destination's starting point. Pixels for which the
                // mask has no entry keep their old value.
                const int mx = maskX + xx - dp.x, my = maskY + yy - dp.y;
                if (mx < 0 || my < 0 || mx >= m->surface->width || my >= m->surface->height)
                    continue;
                const bool white = (m->surface->At(mx, my) & 0xFFFFFF) != 0;
                std::uint32_t p = 0, sv = 0;
                if (brush)
                    bs.Sample(xx, yy, &p);
                if (source) {
                    const int sx = sp.x + xx - dp.x + s.t.offset.x, sy = sp.y + yy - dp.y + s.t.offset.y;
                    // Destination pixels whose source would lie outside its surface are also left
                    // alone.
                    if (sx < 0 || sy < 0 || sx >= s.t.surface->width || sy >= s.t.surface->height)
                        continue;
                    sv = map(s.t.surface->At(sx, sy));
                }
                std::uint32_t& dv = d.t.surface->At(xx + d.t.offset.x, yy + d.t.offset.y);
                // The code is chosen per pixel: with 0xCC in front and 0xAA in the high byte,
                // white mask pixels copy the source and black ones keep the destination.
                dv = Rop3(white ? fore : back, p, sv, dv);
            }
    return TRUE;
}

// Copies the source except where it has the key colour. Unlike StretchBlt, it refuses negative and
// zero sizes.
BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int srcX, int srcY, int srcWidth,
    int srcHeight, UINT transparent)
{
    Side d, s;
    if (!Open(dest, &d) || !Open(source, &s))
        return FALSE;
    if (width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const POINT dp = ToDevice(d.dc->state, x, y);
    const POINT sp = ToDevice(s.dc->state, srcX, srcY);
    const RECT srcRect {
        sp.x + s.t.offset.x, sp.y + s.t.offset.y, sp.x + s.t.offset.x + srcWidth, sp.y + s.t.offset.y + srcHeight};
    Region area(RECT {dp.x, dp.y, dp.x + width, dp.y + height});
    std::shared_ptr<Surface> scaled;
    const Surface* from = s.t.surface;
    POINT so {srcRect.left, srcRect.top};
    const bool inside
        = srcRect.left >= 0 && srcRect.top >= 0 && srcRect.right <= from->width && srcRect.bottom <= from->height;
    // Resample also serves unscaled copies here: it fills in edge pixels when the source rectangle
    // leaves its surface, and gives a private copy when both DCs share one.
    if (width != srcWidth || height != srcHeight || !inside || s.t.surface == d.t.surface) {
        // COLORONCOLOR picks whole source pixels. Averaging would blend the key with its
        // neighbours, and such pixels would no longer match it.
        scaled = Resample(*s.t.surface, srcRect, width, height, false, false, COLORONCOLOR, s.t.mono);
        if (!scaled)
            return FALSE;
        from = scaled.get();
        so = POINT {0, 0};
    }
    area &= d.t.clip;
    const std::uint32_t key = ColourToPixel(transparent) & 0xFFFFFF;
    const SourceMap map = MakeSourceMap(d.t, d.dc->state, s.t.mono, &s.dc->state);
    for (const RECT& r : area.Rects())
        for (int yy = r.top; yy < r.bottom; ++yy) {
            // Shifted so that device x indexes the source directly: column dp.x reads source
            // column so.x.
            const std::uint32_t* sr = from->Row(yy - dp.y + so.y) + so.x - dp.x;
            std::uint32_t* dr = d.t.surface->Row(yy + d.t.offset.y) + d.t.offset.x;
            for (int xx = r.left; xx < r.right; ++xx)
                if ((sr[xx] & 0xFFFFFF) != key)
                    dr[xx] = map(sr[xx]);
        }
    return TRUE;
}

// Mixes the source over the destination with one constant alpha, with the source's own
// premultiplied alpha, or with both. The area is always clipped, and zero sizes succeed without
// drawing.
BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int srcX, int srcY, int srcWidth,
    int srcHeight, BLENDFUNCTION blend)
{
    Side d, s;
    if (!Open(dest, &d) || !Open(source, &s))
        return FALSE;
    if (width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0 || blend.BlendOp != AC_SRC_OVER) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (width == 0 || height == 0 || srcWidth == 0 || srcHeight == 0)
        return TRUE;
    const POINT dp = ToDevice(d.dc->state, x, y);
    const POINT sp = ToDevice(s.dc->state, srcX, srcY);
    const RECT srcRect {
        sp.x + s.t.offset.x, sp.y + s.t.offset.y, sp.x + s.t.offset.x + srcWidth, sp.y + s.t.offset.y + srcHeight};
    // The source rectangle must lie inside the source surface.
    if (srcRect.left < 0 || srcRect.top < 0 || srcRect.right > s.t.surface->width
        || srcRect.bottom > s.t.surface->height) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<Surface> scaled;
    const Surface* src = s.t.surface;
    POINT so {srcRect.left, srcRect.top};
    // Scaling already yields a separate surface, so the check for a shared surface is needed only
    // for equal sizes.
    if (width != srcWidth || height != srcHeight) {
        scaled = Resample(*s.t.surface, srcRect, width, height, false, false, COLORONCOLOR, false);
        if (!scaled)
            return FALSE;
        src = scaled.get();
        so = POINT {0, 0};
    } else if (s.t.surface == d.t.surface) {
        scaled = Snapshot(*s.t.surface, srcRect);
        if (!scaled)
            return FALSE;
        src = scaled.get();
        so = POINT {0, 0};
    }
    Region area(RECT {dp.x, dp.y, dp.x + width, dp.y + height});
    area &= d.t.clip;
    const unsigned ca = blend.SourceConstantAlpha;
    const bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
    // All four channels scaled by a / 255, rounded, two channels at a time.
    auto scale = [](std::uint32_t v, unsigned a) {
        // Two channels share one word with 16 bits each. The largest sum, 255 * 255 + 128 = 65153,
        // fits, so nothing carries into the neighbour. For v = 200 and a = 128: 25728 plus its
        // high byte 100 is 25828, which shifts down to 100.
        std::uint32_t rb = (v & 0x00FF00FFu) * a + 0x00800080u;
        std::uint32_t ag = ((v >> 8) & 0x00FF00FFu) * a + 0x00800080u;
        rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        ag = ((ag + ((ag >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        return rb | (ag << 8);
    };
    // Channel sums held at 255 (a source that is not premultiplied could exceed it).
    auto add = [](std::uint32_t a, std::uint32_t b) {
        std::uint32_t rb = (a & 0x00FF00FFu) + (b & 0x00FF00FFu);
        std::uint32_t ag = ((a >> 8) & 0x00FF00FFu) + ((b >> 8) & 0x00FF00FFu);
        // A sum over 255 sets bit 8 of its half, and multiplying that bit by 0xFF fills the
        // channel: 200 + 100 = 300 becomes 255.
        rb = (rb | (((rb >> 8) & 0x00010001u) * 0xFF)) & 0x00FF00FFu;
        ag = (ag | (((ag >> 8) & 0x00010001u) * 0xFF)) & 0x00FF00FFu;
        return rb | (ag << 8);
    };
    for (const RECT& r : area.Rects())
        for (int yy = r.top; yy < r.bottom; ++yy) {
            const std::uint32_t* sr = src->Row(yy - dp.y + so.y) + so.x - dp.x;
            std::uint32_t* dr = d.t.surface->Row(yy + d.t.offset.y) + d.t.offset.x;
            int xx = r.left;
#ifdef __SSE2__
            // The vector form takes its weight from the pixel alpha, so it serves only that
            // format. The loop below does the one to three pixels left over, or the whole row
            // otherwise.
            if (perPixel)
                xx += BlendPremultiplied4(sr + xx, dr + xx, r.right - xx, ca);
#endif
            for (; xx < r.right; ++xx) {
                // Premultiplied source: result = src * ca + dst * (1 - srcAlpha * ca).
                const std::uint32_t sv = ca == 255 ? sr[xx] : scale(sr[xx], ca);
                // Without pixel alpha the constant alone is the weight. With ca = 128, source 200
                // and destination 100 give 100 + 50 = 150; with ca = 255 the destination's weight
                // is 0 and the source is copied.
                const unsigned sa = perPixel ? sv >> 24 : ca;
                dr[xx] = add(sv, scale(dr[xx], 255 - sa));
            }
        }
    return TRUE;
}
