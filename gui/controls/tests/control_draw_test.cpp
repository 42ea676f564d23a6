// The kit's drawing routines on memory DCs, pixel by pixel: parts of images, the halo, colour
// replacement in place and through the keyed copy, the mask copy reached by withdrawing the
// layer's TransparentBlt, solid fills without a brush, bitmaps on raw handles and the font
// builder.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "gui/controls/VSDraw.h"
#include "platform/ui/resources.h"

namespace {

using Pick = std::function<COLORREF(int, int)>;

// A memory DC over a bitmap of its own: a DIB section (pixels reachable in place) or a
// compatible bitmap.
class Surface {
public:
    Surface(int w, int h, bool dib, const Pick& pick = {}) : w_(w), h_(h)
    {
        HDC screen = ::GetDC(nullptr);
        dc_ = ::CreateCompatibleDC(screen);
        if (dib) {
            BITMAPINFO info {};
            info.bmiHeader.biSize = sizeof info.bmiHeader;
            info.bmiHeader.biWidth = w;
            info.bmiHeader.biHeight = h;  // bottom-up, as most DIBs are
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            void* bits = nullptr;
            bitmap_ = ::CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        } else {
            bitmap_ = ::CreateCompatibleBitmap(screen, w, h);
        }
        ::ReleaseDC(nullptr, screen);
        old_ = ::SelectObject(dc_, bitmap_);
        if (pick)
            Paint(pick);
    }
    ~Surface()
    {
        ::SelectObject(dc_, old_);
        ::DeleteObject(bitmap_);
        ::DeleteDC(dc_);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    void Paint(const Pick& pick)
    {
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                ::SetPixel(dc_, x, y, pick(x, y));
    }
    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }
    COLORREF At(int x, int y) const { return ::GetPixel(dc_, x, y); }
    // The positions where this surface and `other` differ.
    int Differences(const Surface& other) const
    {
        int n = 0;
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                n += At(x, y) != other.At(x, y);
        return n;
    }

private:
    int w_, h_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
};

// Two 4 x 4 images whose every pixel differs: red from x, green from y, blue from the image.
COLORREF ImagePixel(int image, int x, int y) { return RGB(40 + 50 * x, 30 + 60 * y, 70 + 100 * image); }

class TwoImages {
public:
    TwoImages()
    {
        Surface strip(8, 4, false, [](int x, int y) { return ImagePixel(x / 4, x % 4, y); });
        list.Create(4, 4, ILC_COLOR32, 2, 0);
        CBitmap bitmap;
        // The strip's bitmap leaves its DC before the list copies it.
        HDC screen = ::GetDC(nullptr);
        HDC copy = ::CreateCompatibleDC(screen);
        HBITMAP b = ::CreateCompatibleBitmap(screen, 8, 4);
        HGDIOBJ old = ::SelectObject(copy, b);
        ::BitBlt(copy, 0, 0, 8, 4, strip.dc(), 0, 0, SRCCOPY);
        ::SelectObject(copy, old);
        ::DeleteDC(copy);
        ::ReleaseDC(nullptr, screen);
        bitmap.Attach(b);
        list.Add(&bitmap, nullptr);
    }
    CImageList list;
};

constexpr COLORREF kBack = RGB(1, 2, 3);

TEST(KitDrawing, ImagePartsLandPixelForPixel)
{
    TwoImages images;
    struct {
        const char* name;
        int index;
        RECT dest, source;
        bool stretched;
    } const cases[] = {
        {"one part unscaled", 1, {10, 10, 12, 13}, {1, 1, 3, 4}, false},
        {"the whole first image", 0, {0, 0, 4, 4}, {0, 0, 4, 4}, false},
        {"a corner pixel", 1, {5, 6, 6, 7}, {3, 3, 4, 4}, false},
        {"a column doubled across and down", 0, {2, 2, 6, 10}, {2, 0, 3, 4}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Surface out(20, 20, false, [](int, int) { return kBack; });
        if (c.stretched)
            DrawImagePartStretched(&images.list, c.index, out.dc(), c.dest, c.source);
        else
            DrawImagePart(&images.list, c.index, out.dc(), c.dest.left, c.dest.top, c.dest.right - c.dest.left,
                c.dest.bottom - c.dest.top, c.source.left, c.source.top);
        const int sw = c.source.right - c.source.left, sh = c.source.bottom - c.source.top;
        const int dw = c.dest.right - c.dest.left, dh = c.dest.bottom - c.dest.top;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool inside = x >= c.dest.left && x < c.dest.right && y >= c.dest.top && y < c.dest.bottom;
                const COLORREF want = inside ? ImagePixel(c.index, c.source.left + (x - c.dest.left) * sw / dw,
                                          c.source.top + (y - c.dest.top) * sh / dh)
                                             : kBack;
                ASSERT_EQ(out.At(x, y), want) << x << "," << y;
            }
    }
    // Drawn whole and stretched, the image keeps its pixels; the answer is ImageList_Draw's.
    Surface out(8, 8, false, [](int, int) { return kBack; });
    EXPECT_TRUE(DrawImageListIconStretched(&images.list, 1, out.dc(), RECT {0, 0, 8, 8}));
    EXPECT_EQ(out.At(7, 7), ImagePixel(1, 3, 3));
    EXPECT_EQ(out.At(2, 5), ImagePixel(1, 1, 2));
    EXPECT_FALSE(DrawImageListIconStretched(&images.list, 5, out.dc(), RECT {0, 0, 8, 8})) << "no such image";
}

TEST(KitDrawing, TheHaloIsTheTextMovedOnePixelEachWay)
{
    auto draw = [](bool halo, Surface& s) {
        ::SetBkMode(s.dc(), TRANSPARENT);
        ::SetTextColor(s.dc(), RGB(0, 0, 0));
        ::SelectObject(s.dc(), ::GetStockObject(DEFAULT_GUI_FONT));
        const RECT r {4, 4, 60, 24};
        if (halo)
            DrawTextHalo(s.dc(), r, "Hi", DT_SINGLELINE | DT_LEFT | DT_TOP);
        else
            ::DrawText(s.dc(), "Hi", 2, const_cast<RECT*>(&r), DT_SINGLELINE | DT_LEFT | DT_TOP);
    };
    const COLORREF white = RGB(255, 255, 255);
    Surface plain(64, 28, false, [&](int, int) { return white; });
    Surface halo(64, 28, false, [&](int, int) { return white; });
    draw(false, plain);
    draw(true, halo);
    auto inked = [&](int x, int y) { return x >= 0 && y >= 0 && x < 64 && y < 28 && plain.At(x, y) != white; };
    int inkedPixels = 0;
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool shifted = inked(x - 1, y) || inked(x + 1, y) || inked(x, y - 1) || inked(x, y + 1);
            ASSERT_EQ(halo.At(x, y) != white, shifted) << x << "," << y;
            inkedPixels += inked(x, y);
        }
    EXPECT_GT(inkedPixels, 10) << "the text was drawn";
}

TEST(KitDrawing, ReplaceColorChangesExactlyThatColourInsideTheRectangle)
{
    const COLORREF from = RGB(200, 10, 10), to = RGB(5, 250, 5), other = RGB(201, 10, 10);
    const Pick pick = [&](int x, int y) { return (x + y) % 3 == 0 ? from : (x + y) % 3 == 1 ? other : RGB(9, 9, 9); };
    struct {
        const char* name;
        RECT rect;
    } const cases[] = {
        {"inside", {2, 3, 9, 7}},
        {"over the edges", {-4, -2, 30, 40}},
        {"one pixel", {3, 0, 4, 1}},
        {"empty", {5, 5, 5, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Surface dib(12, 10, true, pick), plain(12, 10, false, pick);
        DIBSECTION ds {};
        ASSERT_EQ(::GetObject(dib.bitmap(), sizeof ds, &ds), static_cast<int>(sizeof ds)) << "pixels reachable";
        ASSERT_NE(ds.dsBm.bmBits, nullptr);
        ReplaceColor(dib.dc(), c.rect, from, to);
        ReplaceColor(plain.dc(), c.rect, from, to);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool inside = x >= c.rect.left && x < c.rect.right && y >= c.rect.top && y < c.rect.bottom;
                const COLORREF want = inside && pick(x, y) == from ? to : pick(x, y);
                ASSERT_EQ(dib.At(x, y), want) << "in place at " << x << "," << y;
                ASSERT_EQ(plain.At(x, y), want) << "keyed copy at " << x << "," << y;
            }
    }
    // A clip region sends the DIB through the keyed copy, which keeps to the clip.
    Surface clipped(12, 10, true, pick);
    HRGN clip = ::CreateRectRgn(0, 0, 6, 10);
    ::SelectClipRgn(clipped.dc(), clip);
    ::DeleteObject(clip);
    ReplaceColor(clipped.dc(), RECT {0, 0, 12, 10}, from, to);
    ::SelectClipRgn(clipped.dc(), nullptr);
    EXPECT_EQ(clipped.At(0, 0), to);
    EXPECT_EQ(clipped.At(9, 0), from) << "outside the clip";
}

TEST(KitDrawing, WithoutTheSystemEntryTheMaskCopyGivesTheSamePicture)
{
    ASSERT_TRUE(GetTransparentBltBinding().usable) << "the layer reports NT 6.x";
    ASSERT_NE(GetTransparentBltBinding().proc, nullptr);
    const Pick source = [](int x, int y) -> COLORREF {
        return (x * y) % 4 == 1 ? RGB(255, 0, 255) : RGB(20 + 25 * x, 220 - 20 * y, 60 + 7 * x * y);
    };
    const Pick back = [](int x, int y) -> COLORREF { return (x / 2 + y) % 2 ? RGB(250, 250, 0) : RGB(0, 90, 200); };
    Surface src(9, 7, false, source);
    Surface bound(18, 14, false, back), masked(18, 14, false, back);
    ::TransparentBlt(bound.dc(), 0, 0, 18, 14, src.dc(), 0, 0, 9, 7, RGB(255, 0, 255));
    ui::WithdrawProc("TransparentBlt");
    RebindTransparentBlt();
    EXPECT_EQ(GetTransparentBltBinding().proc, nullptr);
    EXPECT_TRUE(TransparentBltEx(masked.dc(), 0, 0, 18, 14, src.dc(), 0, 0, 9, 7, RGB(255, 0, 255)));
    ui::ExportProc("TransparentBlt", reinterpret_cast<FARPROC>(&::TransparentBlt));
    RebindTransparentBlt();
    EXPECT_EQ(bound.Differences(masked), 0);
    EXPECT_EQ(masked.At(2, 2), back(2, 2)) << "a magenta pixel leaves the background";
}

HBRUSH NoBrush(COLORREF) { return nullptr; }

TEST(KitDrawing, ASolidFillWithoutABrushAnswersZeroAndDrawsNothing)
{
    Surface s(6, 6, false, [](int, int) { return kBack; });
    EXPECT_NE(FillSolidRectDC(s.dc(), RECT {1, 1, 3, 3}, RGB(9, 8, 7)), 0);
    EXPECT_EQ(s.At(1, 1), RGB(9, 8, 7));
    EXPECT_EQ(s.At(3, 3), kBack);
    SetSolidBrushMaker(NoBrush);
    EXPECT_EQ(FillSolidRectDC(s.dc(), RECT {0, 0, 6, 6}, RGB(200, 0, 0)), 0);
    SetSolidBrushMaker(nullptr);
    EXPECT_EQ(s.At(0, 0), kBack);
    EXPECT_EQ(s.At(1, 1), RGB(9, 8, 7));
}

TEST(KitDrawing, RawBitmapsDrawWholeOrInPartWithMagentaLeftOut)
{
    const Pick picture
        = [](int x, int y) -> COLORREF { return x == 1 && y == 1 ? RGB(255, 0, 255) : RGB(x * 60, y * 60, 99); };
    Surface source(4, 3, false, picture);
    HBITMAP bitmap = source.bitmap();
    ::SelectObject(source.dc(), ::CreateCompatibleBitmap(source.dc(), 1, 1));  // lets the bitmap go
    struct {
        const char* name;
        const RECT* source;
        bool transparent;
        RECT drawn;  // where the picture lands
        POINT from;  // the source pixel at drawn's top-left
    } const whole {"whole", nullptr, false, {5, 5, 9, 8}, {0, 0}};
    const RECT part {1, 1, 3, 3};
    const decltype(whole) cases[]
        = {whole, {"part", &part, false, {5, 5, 7, 7}, {1, 1}}, {"whole, keyed", nullptr, true, {5, 5, 9, 8}, {0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Surface out(12, 12, false, [](int, int) { return kBack; });
        DrawSkinBitmapRaw(out.dc(), 5, 5, bitmap, c.source, c.transparent);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool inside = x >= c.drawn.left && x < c.drawn.right && y >= c.drawn.top && y < c.drawn.bottom;
                COLORREF want = kBack;
                if (inside) {
                    const int sx = c.from.x + x - c.drawn.left, sy = c.from.y + y - c.drawn.top;
                    want = picture(sx, sy);
                    if (c.transparent && want == RGB(255, 0, 255))
                        want = kBack;
                }
                ASSERT_EQ(out.At(x, y), want) << x << "," << y;
            }
    }
    ::DeleteObject(bitmap);
}

TEST(KitDrawing, FontsComeFromTheDefaultWithTheVersionCharacterSet)
{
    CVSVersion& version = CVSVersion::Instance();
    version.SetLocale("JA_jp.UTF-8");
    HFONT font = CreateFontFromDefault("Verdana", FW_BOLD, TRUE);
    ASSERT_NE(font, nullptr);
    LOGFONT made {}, base {};
    ::GetObject(font, sizeof made, &made);
    ::GetObject(::GetStockObject(DEFAULT_GUI_FONT), sizeof base, &base);
    EXPECT_STREQ(made.lfFaceName, "Verdana");
    EXPECT_EQ(made.lfWeight, FW_BOLD);
    EXPECT_EQ(made.lfItalic, 1);
    EXPECT_EQ(made.lfCharSet, 128);
    EXPECT_EQ(made.lfHeight, base.lfHeight);
    ::DeleteObject(font);
    version.SetLocale("th_TH");
    EXPECT_EQ(version.GetCharSet(), 222);
    version.SetLocale("C");
}

}  // namespace
