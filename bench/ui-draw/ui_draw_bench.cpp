// Mpixel/s of BitBlt SRCCOPY, StretchBlt, TransparentBlt and AlphaBlend on 800 x 600 beside
// memcpy of the same bytes and pixman doing the same composite; DrawText glyphs per second
// beside cairo showing the same text in the same face and size; and the time to build a
// region from the runs of a 1024 x 768 mask at once, beside one union per run.
#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/ui/screen.h"
#include "platform/ui/ui.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int W = 800, H = 600;

// Median seconds per call over five rounds of `n` calls.
double Time(int n, const std::function<void()>& f)
{
    // Keeps the average of each round and returns the middle one, so a disturbed round drops out.
    // The work runs 5 * n times, which means at least five times even for n = 1.
    std::vector<double> rounds;
    for (int r = 0; r < 5; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < n; ++i)
            f();
        rounds.push_back(std::chrono::duration<double>(Clock::now() - start).count() / n);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[2];
}

// A 32-bit bitmap selected into its own DC, with a pointer to its pixels. GDI calls go through the
// DC, while pixman and cairo use the pointer, so all of them work on the same memory.
struct Dib {
    HDC dc;
    HBITMAP bm;
    std::uint32_t* bits;
    Dib(int w, int h)
    {
        BITMAPINFO bi {};
        bi.bmiHeader.biWidth = w;
        // A negative height asks for a top-down bitmap: bits[0] is then the top left pixel, the
        // row order pixman and cairo use.
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biBitCount = 32;
        void* p = nullptr;
        bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<std::uint32_t*>(p);
        dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, bm);
        // Premultiplied pixels of varied alpha, as alpha copies and pixman's OVER expect.
        for (int i = 0; i < w * h; ++i) {
            // The product wraps at 32 bits, which scatters the index over all four bytes and makes
            // neighbouring pixels differ.
            const std::uint32_t v = static_cast<std::uint32_t>(i) * 2654435761u;
            // Setting this bit keeps alpha at 32 or more, so no pixel is fully transparent.
            const std::uint32_t a = (v >> 24) | 0x20;
            // Scales a channel by alpha: 200 at alpha 128 becomes 200 * 128 / 255 = 100. The
            // result never exceeds alpha, as premultiplied form requires.
            auto ch = [&](int shift) { return (((v >> shift) & 0xFF) * a / 255) << shift; };
            bits[i] = (a << 24) | ch(16) | ch(8) | ch(0);
        }
    }
    // Wraps the pixels without copying them, at 4 bytes a pixel for the stride. The size must be
    // that of the bitmap, the bitmap must outlive the image, and the caller releases the image.
    pixman_image_t* Pixman(int w, int h) const { return pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, bits, w * 4); }
};

// Takes seconds per call and prints rates, but the ratio is one of times: above 1 the first entry
// is the slower. An empty name marks a further comparison for the row above.
void Row(const char* what, double seconds, double pixels, const char* other, double otherSeconds)
{
    std::printf("%-34s %9.1f Mpixel/s   %-26s %9.1f Mpixel/s   ratio %.2f\n", what, pixels / seconds / 1e6, other,
        pixels / otherSeconds / 1e6, seconds / otherSeconds);
}

}  // namespace

int main()
{
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    Dib src(W, H), dst(W, H), half(W / 2, H / 2);
    const double px = double(W) * H;
    // These images share memory with the bitmaps, so pixman reads and writes the very pixels the
    // GDI calls use.
    pixman_image_t* ps = src.Pixman(W, H);
    pixman_image_t* pd = dst.Pixman(W, H);
    pixman_image_t* ph = half.Pixman(W / 2, H / 2);

    // Both vectors are filled here, so their memory has been written to before the copy of 800 *
    // 600 * 4 = 1920000 bytes is timed.
    std::vector<std::uint32_t> a(W * H, 1), b(W * H);
    const double tMemcpy = Time(200, [&] { std::memcpy(b.data(), a.data(), a.size() * 4); });
    const double tCopy = Time(200, [&] { BitBlt(dst.dc, 0, 0, W, H, src.dc, 0, 0, SRCCOPY); });
    Row("BitBlt SRCCOPY", tCopy, px, "memcpy", tMemcpy);
    const double tPixSrc
        = Time(200, [&] { pixman_image_composite32(PIXMAN_OP_SRC, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, W, H); });
    Row("", tCopy, px, "pixman SRC", tPixSrc);

    // COLORONCOLOR repeats pixels without blending them, which matches the nearest filter set on
    // the pixman side.
    SetStretchBltMode(dst.dc, COLORONCOLOR);
    const double tStretch = Time(50, [&] { StretchBlt(dst.dc, 0, 0, W, H, half.dc, 0, 0, W / 2, H / 2, SRCCOPY); });
    pixman_transform_t t;
    // A pixman transform maps destination to source, so enlarging by 2 takes a scale of 0.5:
    // column 799 reads from column 399.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(ph, &t);
    pixman_image_set_filter(ph, PIXMAN_FILTER_NEAREST, nullptr, 0);
    const double tPixStretch
        = Time(50, [&] { pixman_image_composite32(PIXMAN_OP_SRC, ph, nullptr, pd, 0, 0, 0, 0, 0, 0, W, H); });
    Row("StretchBlt 2x COLORONCOLOR", tStretch, px, "pixman SRC nearest 2x", tPixStretch);

    const double tKeyed = Time(50, [&] { TransparentBlt(dst.dc, 0, 0, W, H, src.dc, 0, 0, W, H, RGB(255, 0, 255)); });
    // Measured once and used for both rows below.
    const double tPixOver
        = Time(50, [&] { pixman_image_composite32(PIXMAN_OP_OVER, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, W, H); });
    Row("TransparentBlt", tKeyed, px, "pixman OVER", tPixOver);
    // A constant alpha of 255 adds no fading, which leaves the per-pixel alpha. AC_SRC_ALPHA
    // expects premultiplied colours, as the Dib constructor writes them.
    BLENDFUNCTION blend {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    const double tAlpha = Time(50, [&] { AlphaBlend(dst.dc, 0, 0, W, H, src.dc, 0, 0, W, H, blend); });
    Row("AlphaBlend per-pixel", tAlpha, px, "pixman OVER", tPixOver);

    // Text: 60 glyphs a line.
    const char* line = "Scanning C:\\Windows\\System32 for threats: 1234 files done.";
    const int glyphs = static_cast<int>(std::strlen(line));
    // A negative height sets the em size, not the cell height, so -11 corresponds to the size 11
    // given to cairo below.
    HFONT font = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Tahoma");
    SelectObject(dst.dc, font);
    SetBkMode(dst.dc, TRANSPARENT);
    RECT r {0, 0, W, 20};
    const double tText = Time(2000, [&] { DrawText(dst.dc, line, -1, &r, DT_SINGLELINE | DT_NOPREFIX); });
    // Draws into the pixels of dst, which the surface does not own, so dst has to outlive it.
    cairo_surface_t* cs = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(dst.bits), CAIRO_FORMAT_ARGB32, W, H, W * 4);
    cairo_t* cr = cairo_create(cs);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    cairo_set_source_rgb(cr, 0, 0, 0);
    const double tCairo = Time(2000, [&] {
        // Showing text advances the current point, so each call must go back to the start or the
        // line would drift out of the surface. The 12 is the baseline, not the top.
        cairo_move_to(cr, 0, 12);
        cairo_show_text(cr, line);
    });
    std::printf("%-34s %9.0f glyphs/s   %-26s %9.0f glyphs/s   ratio %.2f\n", "DrawText", glyphs / tText,
        "cairo_show_text", glyphs / tCairo, tText / tCairo);
    cairo_destroy(cr);
    cairo_surface_destroy(cs);

    // A region from a 1024 x 768 mask: a disc with a ring of holes, one run list per row.
    constexpr int MW = 1024, MH = 768;
    // Filled row by row and left to right, so the rectangles are ordered and do not overlap, the
    // form in which region data lists them.
    std::vector<RECT> runs;
    for (int y = 0; y < MH; ++y) {
        int x = 0;
        while (x < MW) {
            // Within the disc of radius 380, the ring between 200 and 240 is cut where the angle
            // times 20 truncates to an odd number: 0.07 radians gives 1 and is a hole, 0.12 gives
            // 2 and stays.
            auto inside = [&](int px2) {
                const double dx = px2 - MW / 2.0, dy = y - MH / 2.0, d = std::sqrt(dx * dx + dy * dy);
                return d < 380 && !(d > 200 && d < 240 && (int(std::atan2(dy, dx) * 20) & 1));
            };
            while (x < MW && !inside(x))
                ++x;
            // The first loop skips to the start of a run and the next goes one past its end, so s
            // and x form a half-open span.
            const int s = x;
            while (x < MW && inside(x))
                ++x;
            // They are equal when the row ended without another run. In row 0 the centre is 384
            // away, beyond the radius, so that row adds nothing.
            if (x > s)
                runs.push_back(RECT {s, y, x, y + 1});
        }
    }
    // Laid out as RGNDATA: the header, then the rectangles directly behind it.
    std::vector<BYTE> data(sizeof(RGNDATAHEADER) + runs.size() * sizeof(RECT));
    RGNDATAHEADER hdr;
    hdr.nCount = static_cast<DWORD>(runs.size());
    std::memcpy(data.data(), &hdr, sizeof hdr);
    std::memcpy(data.data() + sizeof hdr, runs.data(), runs.size() * sizeof(RECT));
    // The region is deleted within the timed call, so none pile up between rounds; the union loop
    // below counts its deletions too.
    const double tOnce = Time(5, [&] {
        DeleteObject(
            ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), reinterpret_cast<RGNDATA*>(data.data())));
    });
    const double tEach = Time(1, [&] {
        // Starts empty and serves as both source and target of each union, so it grows by one run
        // at a time.
        HRGN all = CreateRectRgn(0, 0, 0, 0);
        for (const RECT& run : runs) {
            HRGN one = CreateRectRgnIndirect(&run);
            CombineRgn(all, all, one, RGN_OR);
            // The union copied the run into the total, so the single region can go at once.
            DeleteObject(one);
        }
        DeleteObject(all);
    });
    // The ratio is the time at once over the time by unions, so a value below 1 favours building
    // at once.
    std::printf("%-34s %9.2f ms (%zu runs)   one union per run %9.2f ms   ratio %.3f\n", "region from 1024x768 mask",
        tOnce * 1e3, runs.size(), tEach * 1e3, tOnce / tEach);
    pixman_image_unref(ps);
    pixman_image_unref(pd);
    pixman_image_unref(ph);
    return 0;
}
