// Device contexts, raster operations, stretching, keyed and alpha copies, monochrome rules,
// lines and shapes, DrawState, object lifetimes, the DIB and picture readers and the picture
// loader.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/imaging.h"
#include "platform/ui/picture.h"
#include "platform/ui/tests/gdi_testkit.h"
#include "platform/ui/ui.h"

using uitest::Canvas;

namespace {

// Draws on small in-memory canvases and compares the pixels with values worked out separately, by
// formula, by hand or by a second drawing route. Most tests fill a canvas, select an object into
// its device context, make one call and read the pixels back; the rest follow handles, saved
// states and the picture readers. Tests share only these colours and the helper functions, and
// each builds its own canvases, so their order doesn't matter. Objects are generally deselected
// before they are deleted, a rule that the object lifetime test examines directly.
constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255), kBlack = 0;
constexpr COLORREF kMagenta = RGB(255, 0, 255);

// The result of a ternary ROP on 24-bit colours, bit by bit from the code's truth table.
COLORREF RopByBits(BYTE index, COLORREF p, COLORREF s, COLORREF d)
{
    COLORREF r = 0;
    for (int b = 0; b < 24; ++b) {
        // Pattern, source and destination bits form a number from 0 to 7 with weights 4, 2 and 1,
        // which picks one bit of the code's index. For SRCCOPY the index is 0xCC, binary 11001100:
        // bits 2, 3, 6 and 7 are set, exactly those where the source bit is 1.
        const int bit = (((p >> b) & 1) << 2) | (((s >> b) & 1) << 1) | ((d >> b) & 1);
        r |= static_cast<COLORREF>((index >> bit) & 1) << b;
    }
    return r;
}

// On the 4 by 3 canvas no channel leaves the range of a byte, so the colours aren't cut off. The
// pixel (3, 2) gives RGB(190, 145, 140), as 3 ^ 2 is 1.
COLORREF SourceColour(int x, int y) { return RGB(x * 60 + 10, y * 70 + 5, (x ^ y) * 40 + 100); }
// Falls where the source colour rises, so source and destination differ and a mix-up of the two
// shows. The pixel (3, 2) gives RGB(100, 153, 195).
COLORREF DestColour(int x, int y) { return RGB(200 - y * 50, x * 50 + 3, 255 - x * y * 10); }

TEST(RasterOps, EveryCodeOfTheTableMatchesItsPixelFormula)
{
    struct Case {
        const char* name;
        DWORD rop;
    };
    // The codes the skin routines use, the rest of the named ones and a few ternary ones.
    const Case cases[] = {
        {"SRCCOPY", SRCCOPY},
        {"SRCAND", SRCAND},
        {"SRCPAINT", SRCPAINT},
        {"NOTSRCCOPY", NOTSRCCOPY},
        {"SRCINVERT", SRCINVERT},
        {"SRCERASE", SRCERASE},
        {"NOTSRCERASE", NOTSRCERASE},
        {"MERGECOPY", MERGECOPY},
        {"MERGEPAINT", MERGEPAINT},
        {"PATCOPY", PATCOPY},
        {"PATPAINT", PATPAINT},
        {"PATINVERT", PATINVERT},
        {"DSTINVERT", DSTINVERT},
        {"BLACKNESS", BLACKNESS},
        {"WHITENESS", WHITENESS},
        {"PSDPxax", 0x00B8074A},
        {"DSPDxax", 0x00E20746},
        {"PDSxnan", 0x007F0000 | 0x0C06},
        {"DSna", 0x00220326},
        {"DPSoo", 0x00FE02A9},
    };
    // Plays the pattern operand. Its three bytes have different bit patterns, so swapped channels
    // would show as well.
    const COLORREF brushColour = RGB(0x5A, 0xC3, 0x0F);
    Canvas src(4, 3);
    src.Fill(SourceColour);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh destination for each code, because the formula needs the untouched destination
        // colour as its third operand.
        Canvas dst(4, 3);
        dst.Fill(DestColour);
        HBRUSH brush = CreateSolidBrush(brushColour);
        HGDIOBJ old = SelectObject(dst.dc, brush);
        ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 4, 3, src.dc, 0, 0, c.rop));
        SelectObject(dst.dc, old);
        DeleteObject(brush);
        // The index of the truth table is the third byte of the code: 0x00B8074A gives 0xB8. The
        // low word plays no part in the expected colour.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                ASSERT_EQ(dst.At(x, y),
                    RopByBits(static_cast<BYTE>(c.rop >> 16), brushColour, SourceColour(x, y), DestColour(x, y)))
                    << "at " << x << "," << y;
    }
}

// Checks the named codes against written-out expressions rather than the truth table, so an error
// in RopByBits can't hide one here. For these two colours SRCAND gives RGB(0x30, 0x0A, 0x01) and
// SRCINVERT gives RGB(0xCC, 0xA5, 0xD4).
TEST(RasterOps, NamedCodesAreTheirBooleanExpressions)
{
    Canvas src(1, 1), dst(1, 1);
    const COLORREF s = RGB(0xF0, 0x0F, 0x55), d = RGB(0x3C, 0xAA, 0x81);
    src.Fill(s);
    struct Case {
        DWORD rop;
        COLORREF expected;
    };
    // The complement also sets the unused top byte, so those results are masked to 24 bits before
    // they are compared with a pixel.
    const Case cases[]
        = {{SRCCOPY, s}, {SRCAND, s & d}, {SRCPAINT, s | d}, {SRCINVERT, s ^ d}, {NOTSRCCOPY, ~s & 0xFFFFFF},
            {SRCERASE, s & ~d & 0xFFFFFF}, {DSTINVERT, ~d & 0xFFFFFF}, {BLACKNESS, 0}, {WHITENESS, 0xFFFFFF}};
    for (const Case& c : cases) {
        // The destination is reused, so it's refilled to keep the last code's result from becoming
        // an operand of this one.
        dst.Fill(d);
        ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, c.rop));
        EXPECT_EQ(dst.At(0, 0), c.expected) << std::hex << c.rop;
    }
}

// PatBlt has no source context, so a code whose result depends on a source can't be carried out
// and must fail.
TEST(RasterOps, PatBltRefusesCodesThatReadASource)
{
    Canvas dst(2, 2);
    EXPECT_FALSE(PatBlt(dst.dc, 0, 0, 2, 2, SRCCOPY));
    EXPECT_TRUE(PatBlt(dst.dc, 0, 0, 2, 2, WHITENESS));
    EXPECT_EQ(dst.At(1, 1), kWhite);
}

TEST(RasterOps, OverlappingCopyWithinOneBitmapReadsTheOldPixels)
{
    Canvas c(6, 1);
    c.Fill([](int x, int) { return RGB(x * 10, 0, 0); });
    // Shifts the row right by one within the same bitmap: 0, 10, 20, 30, 40, 50 must become 0, 0,
    // 10, 20, 30, 40. A plain copy from left to right would read pixels it had just written and
    // spread the first one over the row.
    ASSERT_TRUE(BitBlt(c.dc, 1, 0, 5, 1, c.dc, 0, 0, SRCCOPY));
    for (int x = 1; x < 6; ++x)
        EXPECT_EQ(c.At(x, 0), RGB((x - 1) * 10, 0, 0));
}

TEST(Monochrome, CopiesFollowTheColourRules)
{
    // Colour to mono: the source's background colour becomes white, every other colour black.
    Canvas colour(3, 1), mono(3, 1, true);
    colour.Fill([](int x, int) { return x == 1 ? kMagenta : x == 0 ? kWhite : kRed; });
    // The key is the background colour of the source context, not of the monochrome one. White
    // therefore turns black here, since only magenta counts as background.
    SetBkColor(colour.dc, kMagenta);
    ASSERT_TRUE(BitBlt(mono.dc, 0, 0, 3, 1, colour.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(mono.At(0, 0), kBlack);
    EXPECT_EQ(mono.At(1, 0), kWhite);
    EXPECT_EQ(mono.At(2, 0), kBlack);
    // Mono to colour: black takes the destination's text colour, white its background colour.
    Canvas out(3, 1);
    // In this direction the colours come from the destination context. The mono row black, white,
    // black must turn into red, blue, red.
    SetTextColor(out.dc, kRed);
    SetBkColor(out.dc, kBlue);
    ASSERT_TRUE(BitBlt(out.dc, 0, 0, 3, 1, mono.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(out.At(0, 0), kRed);
    EXPECT_EQ(out.At(1, 0), kBlue);
    // Drawing a colour into a mono bitmap picks the nearer of black and white.
    EXPECT_EQ(SetPixel(mono.dc, 0, 0, RGB(200, 200, 200)), kWhite);
    // SetPixel returns the colour really stored, so the return value shows the rounding without a
    // second read.
    EXPECT_EQ(SetPixel(mono.dc, 0, 0, RGB(100, 100, 100)), kBlack);
}

TEST(Stretch, FourModesShrinkAndGrowAsTheyAreDefined)
{
    Canvas src(4, 1);
    const COLORREF row[] = {kBlack, kWhite, kWhite, kBlack};
    src.Fill([&](int x, int) { return row[x]; });
    struct Case {
        int mode;
        COLORREF first, second;
    };
    // The row black, white, white, black shrinks to two pixels, so each pair holds one black and
    // one white. COLORONCOLOR takes source pixels 1 and 3, white and black. HALFTONE averages 0
    // and 255 to 127.5, which rounds up to 128.
    const Case shrink[] = {
        {BLACKONWHITE, kBlack, kBlack},  // AND of each pair
        {WHITEONBLACK, kWhite, kWhite},  // OR of each pair
        {COLORONCOLOR, kWhite, kBlack},  // the pixel under each destination centre
        {HALFTONE, RGB(128, 128, 128), RGB(128, 128, 128)},  // the average
    };
    for (const Case& c : shrink) {
        Canvas dst(2, 1);
        SetStretchBltMode(dst.dc, c.mode);
        ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 4, 1, SRCCOPY));
        EXPECT_EQ(dst.At(0, 0), c.first) << "mode " << c.mode;
        EXPECT_EQ(dst.At(1, 0), c.second) << "mode " << c.mode;
    }
    // Growing repeats pixels in every mode.
    for (int mode = BLACKONWHITE; mode <= HALFTONE; ++mode) {
        Canvas dst(8, 2);
        SetStretchBltMode(dst.dc, mode);
        ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 8, 2, src.dc, 0, 0, 4, 1, SRCCOPY));
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(dst.At(x, 1), row[x / 2]) << "mode " << mode << " x " << x;
    }
}

TEST(Stretch, OppositeSignsMirror)
{
    Canvas src(3, 2);
    src.Fill([](int x, int y) { return RGB(x * 100, y * 100, 7); });
    Canvas h(3, 2), v(3, 2);
    // With a negative width the start column belongs to the rectangle: from 2 with width -3 it
    // covers columns 2, 1 and 0.
    ASSERT_TRUE(StretchBlt(h.dc, 2, 0, -3, 2, src.dc, 0, 0, 3, 2, SRCCOPY));
    // Here the source is the side turned round: it starts on its last line, 1, and runs up, which
    // flips the picture vertically.
    ASSERT_TRUE(StretchBlt(v.dc, 0, 0, 3, 2, src.dc, 0, 1, 3, -2, SRCCOPY));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(h.At(x, y), src.At(2 - x, y));
            EXPECT_EQ(v.At(x, y), src.At(x, 1 - y));
        }
}

// The mask fallback of a colour-keyed copy: masks, AND, AND, OR, as the skin routines do it
// where the system copy cannot be trusted.
void MaskedCopy(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, COLORREF key)
{
    // Compatible contexts start with black text on a white background, which the AND steps that
    // read a monochrome bitmap depend on.
    HDC maskDc = CreateCompatibleDC(dest), invDc = CreateCompatibleDC(dest), srcDc = CreateCompatibleDC(dest),
        destDc = CreateCompatibleDC(dest);
    HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr), inv = CreateBitmap(w, h, 1, 1, nullptr);
    HBITMAP stretched = CreateCompatibleBitmap(dest, w, h), back = CreateCompatibleBitmap(dest, w, h);
    HGDIOBJ o1 = SelectObject(maskDc, mask), o2 = SelectObject(invDc, inv), o3 = SelectObject(srcDc, stretched),
            o4 = SelectObject(destDc, back);
    // Stretching comes first, so the mask is made from pixels already at their final size and
    // matches them one to one.
    StretchBlt(srcDc, 0, 0, w, h, src, sx, sy, sw, sh, SRCCOPY);
    SetBkColor(srcDc, key);
    // The key is now the background colour of this context, so the mask becomes white at keyed
    // pixels and black at the others; the next copy makes its inverse.
    BitBlt(maskDc, 0, 0, w, h, srcDc, 0, 0, SRCCOPY);
    BitBlt(invDc, 0, 0, w, h, maskDc, 0, 0, NOTSRCCOPY);
    BitBlt(destDc, 0, 0, w, h, dest, x, y, SRCCOPY);
    // White in the mask keeps the background and black clears it, leaving black holes where the
    // picture will go.
    BitBlt(destDc, 0, 0, w, h, maskDc, 0, 0, SRCAND);
    // A monochrome source's white takes the destination's background colour: back to white,
    // or the AND would mask the source with the key colour.
    SetBkColor(srcDc, RGB(255, 255, 255));
    BitBlt(srcDc, 0, 0, w, h, invDc, 0, 0, SRCAND);
    // A keyed pixel has background B in one bitmap and black in the other, so the OR gives B. Any
    // other pixel has black and source colour S, so it gives S. Neither AND may be left out, or
    // the two colours would mix.
    BitBlt(destDc, 0, 0, w, h, srcDc, 0, 0, SRCPAINT);
    // The real destination is written only once, with the finished picture, so no half-done step
    // appears on it.
    BitBlt(dest, x, y, w, h, destDc, 0, 0, SRCCOPY);
    // Each context gets its first bitmap back before the loops below delete the bitmaps and then
    // the contexts.
    SelectObject(maskDc, o1);
    SelectObject(invDc, o2);
    SelectObject(srcDc, o3);
    SelectObject(destDc, o4);
    for (HGDIOBJ b : {static_cast<HGDIOBJ>(mask), static_cast<HGDIOBJ>(inv), static_cast<HGDIOBJ>(stretched),
             static_cast<HGDIOBJ>(back)})
        DeleteObject(b);
    for (HDC d : {maskDc, invDc, srcDc, destDc})
        DeleteDC(d);
}

TEST(KeyedCopy, TransparentBltAndTheMaskFallbackGiveTheSamePicture)
{
    Canvas src(4, 4);
    src.Fill([](int x, int y) { return (x + y) % 3 == 0 ? kMagenta : RGB(x * 50, y * 50, 90); });
    // At scale 2 the picture is 8 pixels wide from column 2, so it ends at column 9 and still fits
    // the canvas of 12.
    for (int scale : {1, 2}) {
        Canvas a(12, 12), b(12, 12);
        auto background = [](int x, int y) { return RGB(x * 20, 255 - y * 20, (x * y) & 0xFF); };
        a.Fill(background);
        b.Fill(background);
        ASSERT_TRUE(TransparentBlt(a.dc, 2, 1, 4 * scale, 4 * scale, src.dc, 0, 0, 4, 4, kMagenta));
        MaskedCopy(b.dc, 2, 1, 4 * scale, 4 * scale, src.dc, 0, 0, 4, 4, kMagenta);
        EXPECT_EQ(a.Pixels(), b.Pixels()) << "scale " << scale;
        // Keyed pixels keep the background; the others are the source's.
        EXPECT_EQ(a.At(2, 1), background(2, 1));
        // Source pixel (1, 0) is not keyed, as 1 % 3 is not 0. It lands at column 3 at scale 1 and
        // begins at column 4 at scale 2.
        EXPECT_EQ(a.At(2 + scale, 1), src.At(1, 0));
    }
}

TEST(AlphaCopy, ConstantAndPerPixelAlpha)
{
    Canvas src(3, 1), dst(3, 1);
    src.Fill(kRed);
    dst.Fill(kBlue);
    // A zero format means that only the constant counts and the alpha in the source pixels is
    // ignored. Red at 128 over blue leaves 255 - 128 = 127 of the blue.
    BLENDFUNCTION half {AC_SRC_OVER, 0, 128, 0};
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 3, 1, src.dc, 0, 0, 3, 1, half));
    EXPECT_EQ(dst.At(0, 0), RGB(128, 0, 127));

    // Per-pixel: premultiplied (r, g, b, a) words written straight into a DIB section.
    BITMAPINFO bi {};
    bi.bmiHeader.biWidth = 3;
    // A negative height stores the top line first. With a single line the order makes no
    // difference to the pixels.
    bi.bmiHeader.biHeight = -1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    auto* px = static_cast<std::uint32_t*>(bits);
    px[0] = 0x00000000;  // transparent
    px[1] = 0xFFFF0000;  // opaque red
    px[2] = 0x80800000;  // half red, premultiplied
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, dib);
    dst.Fill(kWhite);
    BLENDFUNCTION perPixel {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // Premultiplied source colours are added as they are, and only the destination is scaled. The
    // third pixel over white gives red 128 + 127 = 255, and green and blue 0 + 127.
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 3, 1, mem, 0, 0, 3, 1, perPixel));
    EXPECT_EQ(dst.At(0, 0), kWhite);
    EXPECT_EQ(dst.At(1, 0), kRed);
    EXPECT_EQ(dst.At(2, 0), RGB(255, 127, 127));
    // A source rectangle outside the source is refused.
    EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 3, 1, mem, 1, 0, 3, 1, perPixel));
    // The bitmap leaves the context before both are deleted, since a selected object would live
    // on.
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
}

// Draws each line on an 8 by 2 canvas and compares the exact pixels as text, with # for a pixel in
// the pen's colour.
TEST(Lines, CosmeticPensHitThePlatformPixels)
{
    struct Case {
        const char* name;
        int style;
        int bkMode;
        POINT from, to;
        std::vector<std::string> marks;
    };
    // The start point is drawn and the end point isn't. From 7 back to 2 that marks columns 7 to
    // 3, so reversing a line shifts its pixels by one. The dotted line fills columns 0 to 2, skips
    // 3 to 5 and resumes at 6.
    const Case cases[] = {
        {"horizontal leaves the end out", PS_SOLID, TRANSPARENT, {0, 0}, {5, 0}, {"#####...", "........"}},
        {"backwards", PS_SOLID, TRANSPARENT, {7, 1}, {2, 1}, {"........", "...#####"}},
        {"diagonal", PS_SOLID, TRANSPARENT, {0, 0}, {2, 2}, {"#.......", ".#......"}},
        {"dot: three on, three off", PS_DOT, TRANSPARENT, {0, 0}, {8, 0}, {"###...##", "........"}},
        {"alternate", static_cast<int>(PS_ALTERNATE), TRANSPARENT, {0, 1}, {8, 1}, {"........", "#.#.#.#."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(8, 2);
        canvas.Fill(kWhite);
        // CreatePen doesn't offer the alternate style, so that pen comes from ExtCreatePen, which
        // takes its colour from a LOGBRUSH.
        HPEN pen = c.style == static_cast<int>(PS_ALTERNATE)
                       ? [] {
                             LOGBRUSH lb{BS_SOLID, kBlack, 0};
                             return ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, &lb, 0, nullptr);
                         }()
                       : CreatePen(c.style, 1, kBlack);
        HGDIOBJ old = SelectObject(canvas.dc, pen);
        SetBkMode(canvas.dc, c.bkMode);
        MoveToEx(canvas.dc, c.from.x, c.from.y, nullptr);
        ASSERT_TRUE(LineTo(canvas.dc, c.to.x, c.to.y));
        EXPECT_EQ(canvas.Marks(kBlack), c.marks);
        // LineTo moves the current position onto the end point even though that pixel stays
        // unpainted, so a following line would begin there and leave no gap.
        POINT pos;
        GetCurrentPositionEx(canvas.dc, &pos);
        EXPECT_EQ(pos.x, c.to.x);
        SelectObject(canvas.dc, old);
        DeleteObject(pen);
    }
}

TEST(Lines, OpaqueBackgroundFillsTheGapsOfADottedPen)
{
    Canvas canvas(6, 1);
    canvas.Fill(kWhite);
    HPEN pen = CreatePen(PS_DOT, 1, kBlack);
    HGDIOBJ old = SelectObject(canvas.dc, pen);
    SetBkColor(canvas.dc, kRed);
    // Only in opaque mode does the background colour reach the gaps: columns 0 to 2 are the pen's
    // black, 3 to 5 the background's red.
    SetBkMode(canvas.dc, OPAQUE);
    MoveToEx(canvas.dc, 0, 0, nullptr);
    LineTo(canvas.dc, 6, 0);
    EXPECT_EQ(canvas.Marks(kBlack), std::vector<std::string> {"###..."});
    EXPECT_EQ(canvas.Marks(kRed), std::vector<std::string> {"...###"});
    SelectObject(canvas.dc, old);
    DeleteObject(pen);
}

TEST(Shapes, RectangleFrameFillAndNullPen)
{
    Canvas c(6, 5);
    c.Fill(kWhite);
    HBRUSH red = CreateSolidBrush(kRed);
    HGDIOBJ oldBrush = SelectObject(c.dc, red);
    // Right and bottom are exclusive, so the outline runs over columns 0 to 4 and rows 0 to 3, and
    // the brush fills what lies inside it.
    Rectangle(c.dc, 0, 0, 5, 4);
    EXPECT_EQ(c.Marks(kBlack), (std::vector<std::string> {"#####.", "#...#.", "#...#.", "#####.", "......"}));
    EXPECT_EQ(c.Marks(kRed), (std::vector<std::string> {"......", ".###..", ".###..", "......", "......"}));
    // Without a pen the fill stops a pixel short of the right and bottom edges.
    c.Fill(kWhite);
    HGDIOBJ oldPen = SelectObject(c.dc, GetStockObject(NULL_PEN));
    // The box spans columns and rows 1 to 3, yet only 1 and 2 are filled: the last row and column
    // are left out although no pen draws them.
    Rectangle(c.dc, 1, 1, 4, 4);
    EXPECT_EQ(c.Marks(kRed), (std::vector<std::string> {"......", ".##...", ".##...", "......", "......"}));
    SelectObject(c.dc, oldPen);
    SelectObject(c.dc, oldBrush);
    DeleteObject(red);
}

TEST(Shapes, FillFrameAndFocusRectangles)
{
    Canvas c(5, 4);
    c.Fill(kWhite);
    RECT r {0, 0, 5, 4};
    // The frame is one pixel thick and lies inside the rectangle; the interior keeps its colour.
    EXPECT_EQ(FrameRect(c.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 1);
    EXPECT_EQ(c.Marks(kBlack), (std::vector<std::string> {"#####", "#...#", "#...#", "#####"}));
    // A system colour given as a brush value (index + 1).
    RECT inner {1, 1, 4, 3};
    // Adding 1 keeps the colour with index 0 apart from a null brush handle.
    EXPECT_EQ(FillRect(c.dc, &inner, reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_HIGHLIGHT + 1))), 1);
    EXPECT_EQ(c.At(2, 2), GetSysColor(COLOR_HIGHLIGHT));
    // A focus rectangle drawn twice leaves nothing behind.
    c.Fill(kWhite);
    // Dots fall where x + y is even. Row 1 has its border pixels at sums 1 and 5, so it shows
    // none, while row 3 shows columns 1 and 3.
    DrawFocusRect(c.dc, &r);
    EXPECT_EQ(c.Marks(kBlack), (std::vector<std::string> {"#.#.#", ".....", "#...#", ".#.#."}));
    // The dots are drawn by XOR, so the same call on the same rectangle restores every pixel.
    // Drawing it with another rectangle in between would leave marks.
    DrawFocusRect(c.dc, &r);
    EXPECT_EQ(c.Marks(kWhite), (std::vector<std::string> {"#####", "#####", "#####", "#####"}));
}

TEST(Shapes, EllipseStaysInsideItsBoxAndIsSymmetric)
{
    Canvas c(11, 9);
    c.Fill(kWhite);
    HBRUSH red = CreateSolidBrush(kRed);
    HGDIOBJ old = SelectObject(c.dc, red);
    Ellipse(c.dc, 0, 0, 11, 9);
    // This marks the pixels still white, so the comparison below is of the outline's shape; it
    // doesn't tell pen from brush.
    const auto ink = c.Marks(kWhite);
    EXPECT_EQ(c.At(0, 0), kWhite);
    EXPECT_EQ(c.At(5, 4), kRed);
    EXPECT_EQ(c.At(5, 0), kBlack);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 11; ++x) {
            // Columns 0 to 10 mirror as 10 - x and rows 0 to 8 as 8 - y, with the centre at (5,
            // 4).
            EXPECT_EQ(ink[y][x], ink[y][10 - x]);
            EXPECT_EQ(ink[y][x], ink[8 - y][x]);
        }
    SelectObject(c.dc, old);
    DeleteObject(red);
}

TEST(Objects, ADeletedSelectedObjectLivesUntilDeselected)
{
    Canvas c(2, 2);
    HPEN pen = CreatePen(PS_SOLID, 1, kRed);
    HGDIOBJ old = SelectObject(c.dc, pen);
    // Deletion reports success at once, but the object itself goes only when the context lets go
    // of it. Until then the handle keeps its type and still draws.
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_EQ(GetObjectType(pen), OBJ_PEN);  // still drawing
    MoveToEx(c.dc, 0, 0, nullptr);
    LineTo(c.dc, 2, 0);
    EXPECT_EQ(c.At(1, 0), kRed);
    // Selecting another pen returns the deleted one for the last time and ends its life, so from
    // here on the handle is refused everywhere.
    EXPECT_EQ(SelectObject(c.dc, old), pen);
    EXPECT_EQ(GetObjectType(pen), 0u);
    EXPECT_FALSE(DeleteObject(pen));  // stale now
    EXPECT_EQ(SelectObject(c.dc, pen), nullptr);

    // A saved state holds its objects too.
    HBRUSH brush = CreateSolidBrush(kBlue);
    SelectObject(c.dc, brush);
    const int saved = SaveDC(c.dc);
    // Now only the saved state refers to the brush. Deleting it next must not destroy it, or
    // restoring would bring back a dead handle.
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
    EXPECT_EQ(GetObjectType(brush), OBJ_BRUSH);
    EXPECT_TRUE(RestoreDC(c.dc, saved));
    EXPECT_EQ(GetCurrentObject(c.dc, OBJ_BRUSH), brush);
    // Restoring made the brush current again, so this selection removes the last hold on it and
    // completes the earlier deletion.
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetObjectType(brush), 0u);
}

TEST(Objects, StaleHandlesFailWithoutHarm)
{
    HDC dc = CreateCompatibleDC(nullptr);
    // The first deletion must work, or the checks that follow would say nothing about a stale
    // handle.
    ASSERT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_FALSE(PatBlt(dc, 0, 0, 1, 1, WHITENESS));
    EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
    EXPECT_EQ(SetTextColor(dc, kRed), CLR_INVALID);
    HBITMAP bm = CreateBitmap(1, 1, 1, 32, nullptr);
    // This bitmap was never selected, so unlike the pen above it is gone immediately, and both
    // SelectObject and GetObject must refuse it.
    DeleteObject(bm);
    Canvas c(1, 1);
    EXPECT_EQ(SelectObject(c.dc, bm), nullptr);
    BITMAP info;
    EXPECT_EQ(GetObject(bm, sizeof info, &info), 0);
    // A bitmap is in one memory DC at a time.
    Canvas other(1, 1);
    // The canvas keeps its bitmap selected in its own context, so a second context can't take it
    // and gets null.
    EXPECT_EQ(SelectObject(other.dc, c.bitmap), nullptr);
}

TEST(DeviceContexts, OriginsClipAndSavedStates)
{
    Canvas c(6, 6);
    c.Fill(kWhite);
    // Device coordinates are now logical ones plus (2, 1), so device (0, 0) converts back to
    // logical (-2, -1).
    SetViewportOrgEx(c.dc, 2, 1, nullptr);
    POINT p {0, 0};
    DPtoLP(c.dc, &p, 1);
    EXPECT_EQ(p.x, -2);
    EXPECT_EQ(p.y, -1);
    // The origin is set before the save and the clip after it, so restoring removes the clip but
    // leaves the origin moved.
    const int saved = SaveDC(c.dc);
    IntersectClipRect(c.dc, 0, 0, 2, 2);  // logical, so device (2, 1) - (4, 3)
    RECT box;
    EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
    // The clip box is reported in logical units: the right edge is 2, not the device value 4.
    EXPECT_EQ(box.right, 2);
    // In logical units this is the whole 6 by 6 canvas, so only the clip limits the fill.
    RECT all {-2, -1, 4, 5};
    FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(c.At(0, 0), kBlack);  // logical (0, 0) is device (2, 1)
    EXPECT_EQ(c.At(-2, -1), CLR_INVALID);  // clipped away: not readable either
    RestoreDC(c.dc, saved);
    // Back to the plain origin, so that the pattern below reads in device coordinates: columns 2
    // and 3 of rows 1 and 2.
    SetViewportOrgEx(c.dc, 0, 0, nullptr);
    EXPECT_EQ(c.Marks(kBlack), (std::vector<std::string> {"......", "..##..", "..##..", "......", "......", "......"}));
    FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // With the origin at zero the same rectangle now covers device columns 0 to 3 and rows 0 to 4.
    // This pixel lay outside the old clip, so it proves that the clip has gone.
    EXPECT_EQ(c.At(0, 4), kBlack);
    EXPECT_FALSE(RestoreDC(c.dc, saved));  // that state is gone
}

TEST(Bitmaps, BottomUpDibSectionsAndDibBitsRoundTrip)
{
    BITMAPINFO bi {};
    bi.bmiHeader.biWidth = 2;
    bi.bmiHeader.biHeight = 3;  // bottom-up
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    static_cast<std::uint32_t*>(bits)[0] = 0x00112233;  // first stored row: the bottom line
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, dib);
    EXPECT_EQ(GetPixel(mem, 0, 2), RGB(0x11, 0x22, 0x33));
    SetPixel(mem, 1, 0, RGB(1, 2, 3));
    std::vector<std::uint32_t> out(6);
    BITMAPINFO query {};
    query.bmiHeader.biWidth = 2;
    query.bmiHeader.biHeight = -3;  // read top-down
    query.bmiHeader.biBitCount = 32;
    // The result is the number of lines copied. The buffer is top-down with two pixels a line, so
    // (x, y) is at y * 2 + x: the pixel set at (1, 0) comes out at 1 and the one at (0, 2) at 4.
    EXPECT_EQ(GetDIBits(mem, dib, 0, 3, out.data(), &query, DIB_RGB_COLORS), 3);
    EXPECT_EQ(out[1] & 0xFFFFFF, 0x010203u);
    EXPECT_EQ(out[4] & 0xFFFFFF, 0x112233u);
    DIBSECTION ds;
    // Asking with the size of DIBSECTION returns the larger structure, which holds the BITMAP
    // fields in dsBm; the return value is the number of bytes written.
    EXPECT_EQ(GetObject(dib, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidth, 2);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 32);
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
}

// A packed DIB: header, colour table, rows bottom-up.
std::vector<BYTE> PackedDib(
    int width, int height, int bpp, const std::vector<RGBQUAD>& table, const std::vector<BYTE>& rows)
{
    BITMAPINFOHEADER h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = static_cast<WORD>(bpp);
    // The table's length is declared as it is, so a 24 bit picture passes an empty table and
    // declares 0 colours.
    h.biClrUsed = static_cast<DWORD>(table.size());
    std::vector<BYTE> out(sizeof h);
    std::memcpy(out.data(), &h, sizeof h);
    for (const RGBQUAD& q : table)
        out.insert(out.end(), reinterpret_cast<const BYTE*>(&q), reinterpret_cast<const BYTE*>(&q) + 4);
    // Rows are appended unchanged, so the caller must give them bottom line first and padded to a
    // multiple of four bytes.
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

TEST(Readers, PackedDibsOfEachDepthAndTheirRefusals)
{
    const std::vector<RGBQUAD> two {{0, 0, 0, 0}, {255, 255, 255, 0}};
    // 1 bit, 3x2: bottom row 101, top row 010 (rows padded to 4 bytes).
    auto mono = PackedDib(3, 2, 1, two, {0xA0, 0, 0, 0, 0x40, 0, 0, 0});
    bool isMono = false;
    std::string error;
    auto s = ui::DecodeDib(mono.data(), mono.size(), &isMono, &error);
    ASSERT_TRUE(s) << error;
    EXPECT_TRUE(isMono);
    EXPECT_EQ(s->At(1, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(s->At(0, 1) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(s->At(1, 1) & 0xFFFFFF, 0u);
    // 24 bit, 1x1.
    auto rgb = PackedDib(1, 1, 24, {}, {0x30, 0x20, 0x10, 0});
    s = ui::DecodeDib(rgb.data(), rgb.size(), nullptr, &error);
    ASSERT_TRUE(s) << error;
    // The bytes are stored blue, green, red, so 0x30, 0x20, 0x10 reads as 0x102030; the fourth
    // byte is padding.
    EXPECT_EQ(s->At(0, 0) & 0xFFFFFF, 0x102030u);

    struct Bad {
        const char* name;
        std::vector<BYTE> data;
        const char* reason;
    };
    // Takes the bytes by value and patches the header in that copy, so one good picture can be the
    // base of many bad ones, each with its own fault. Copying the header out and back avoids
    // reading it through a cast pointer.
    auto withHeader = [](std::vector<BYTE> d, auto change) {
        BITMAPINFOHEADER h;
        std::memcpy(&h, d.data(), sizeof h);
        change(h);
        std::memcpy(d.data(), &h, sizeof h);
        return d;
    };
    // Each case breaks one rule of the format. Three colours are too many for 1 bit, which can
    // index two. In the last case the header and data are 44 bytes in all, while three masks after
    // the first 40 bytes would need 52.
    const Bad bad[] = {
        {"truncated header", std::vector<BYTE>(mono.begin(), mono.begin() + 20), "header truncated"},
        {"truncated bits", std::vector<BYTE>(mono.begin(), mono.end() - 1), "bits truncated"},
        {"huge size", withHeader(mono, [](BITMAPINFOHEADER& h) { h.biWidth = 1 << 30; }), "too large"},
        {"odd depth", withHeader(mono, [](BITMAPINFOHEADER& h) { h.biBitCount = 7; }), "bit count"},
        {"too many colours", withHeader(mono, [](BITMAPINFOHEADER& h) { h.biClrUsed = 3; }), "colour count"},
        {"compressed", withHeader(mono, [](BITMAPINFOHEADER& h) { h.biCompression = BI_RLE8; }), "compression"},
        {"zero height", withHeader(mono, [](BITMAPINFOHEADER& h) { h.biHeight = 0; }), "size out of range"},
        {"header size past the end", withHeader(mono, [](BITMAPINFOHEADER& h) { h.biSize = 4000; }), "header size"},
        {"colour masks past a short header",
            withHeader(PackedDib(1, 1, 32, {}, {1, 2, 3, 4}),
                [](BITMAPINFOHEADER& h) {
                    h.biSize = 44;
                    h.biCompression = BI_BITFIELDS;
                }),
            "colour masks"},
    };
    for (const Bad& b : bad) {
        // Cleared for each case, so that a message left by the previous one can't satisfy the
        // search for the reason.
        error.clear();
        EXPECT_FALSE(ui::DecodeDib(b.data.data(), b.data.size(), nullptr, &error)) << b.name;
        // The text must name the expected cause: a refusal for some other reason would mean that
        // the intended check never ran.
        EXPECT_NE(error.find(b.reason), std::string::npos) << b.name << ": " << error;
    }
}

TEST(Readers, PngRoundTripAndCorruptStreamsRefused)
{
    // Six opaque pixels of different colours: (2, 1) holds 0xFF800080. Comparing whole words after
    // the round trip covers the alpha as well.
    auto s = ui::Surface::Make(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            s->At(x, y) = 0xFF000000u | static_cast<std::uint32_t>(x * 0x400000 + y * 0x80);
    std::vector<BYTE> png;
    ASSERT_TRUE(ui::EncodePng(*s, &png, true));
    std::string error;
    auto back = ui::DecodePng(png.data(), png.size(), &error);
    ASSERT_TRUE(back) << error;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(back->At(x, y), s->At(x, y));
    // Half of the stream keeps the signature but loses the end, so the reader has to notice that
    // data is missing.
    std::vector<BYTE> cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    EXPECT_FALSE(ui::DecodePng(cut.data(), cut.size(), &error));
    std::vector<BYTE> huge = png;
    // IHDR width at offset 16: declared 0x7FFFFFFF wide.
    huge[16] = 0x7F;
    // The width is stored with its highest byte first, so these four bytes together declare
    // 0x7FFFFFFF.
    huge[17] = huge[18] = huge[19] = 0xFF;
    EXPECT_FALSE(ui::DecodePng(huge.data(), huge.size(), &error));
    const BYTE gifJunk[] = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 2, 3};
    EXPECT_FALSE(ui::DecodeGif(gifJunk, sizeof gifJunk, &error));
}

// A one-frame GIF 2x1: a global table of two colours, index 1 transparent.
std::vector<BYTE> TinyGif()
{
    return {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0,  // screen 2x1, table of 2
        0xFF, 0, 0, 0, 0, 0xFF,  // red, blue
        0x21, 0xF9, 4, 1, 0, 0, 1, 0,  // graphic control: index 1 transparent
        0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0,  // image 2x1
        2, 2, 0x44, 0x0A, 0,  // LZW: clear, 0, 1, end
        0x3B};
}

TEST(Readers, GifFirstFrameWithTransparency)
{
    const auto gif = TinyGif();
    std::string error;
    auto s = ui::DecodeGif(gif.data(), gif.size(), &error);
    ASSERT_TRUE(s) << error;
    // Index 0 is opaque red. For the transparent index only the alpha is checked, since the colour
    // beneath it doesn't matter.
    EXPECT_EQ(s->At(0, 0), 0xFFFF0000u);
    EXPECT_EQ(s->At(1, 0) >> 24, 0u);
    // Eight bytes take away the trailer, the compressed data and the end of the image header, so
    // no frame can be read.
    auto truncated = std::vector<BYTE>(gif.begin(), gif.end() - 8);
    EXPECT_FALSE(ui::DecodeGif(truncated.data(), truncated.size(), &error));
}

}  // namespace

namespace {

TEST(DrawState, DisabledLookIsEmbossedAndMonoUsesTheBrush)
{
    Canvas picture(4, 4);
    picture.Fill(
        [](int x, int y) { return x >= 1 && x <= 2 && y >= 1 && y <= 2 ? RGB(10, 20, 30) : RGB(255, 255, 255); });
    const COLORREF face = GetSysColor(COLOR_3DFACE);
    Canvas dst(6, 6);
    dst.Fill(face);
    // A bitmap can be in one memory context at a time, so the canvas has to give it up before
    // DrawState can select it.
    SelectObject(picture.dc, picture.old);  // the bitmap goes into DrawState's own DC
    ASSERT_TRUE(DrawState(
        dst.dc, nullptr, nullptr, reinterpret_cast<LPARAM>(picture.bitmap), 0, 0, 0, 0, 0, DST_BITMAP | DSS_DISABLED));
    EXPECT_EQ(dst.At(0, 0), face);
    // The dark square at 1 to 2 is drawn in the shadow colour over a highlight copy moved one
    // pixel right and down. Both cover (2, 2), where the shadow wins; (3, 2) and (3, 3) show only
    // the highlight, and (3, 1) neither. White counts as empty.
    EXPECT_EQ(dst.At(1, 1), GetSysColor(COLOR_3DSHADOW));
    EXPECT_EQ(dst.At(2, 2), GetSysColor(COLOR_3DSHADOW));
    EXPECT_EQ(dst.At(3, 3), GetSysColor(COLOR_3DHILIGHT));
    EXPECT_EQ(dst.At(3, 2), GetSysColor(COLOR_3DHILIGHT));
    EXPECT_EQ(dst.At(3, 1), face);
    dst.Fill(face);
    HBRUSH red = CreateSolidBrush(kRed);
    // Drawn at (1, 1), the picture's dark pixel (1, 1) lands on (2, 2) and takes the brush's red,
    // while its white corner leaves the face colour.
    ASSERT_TRUE(DrawState(
        dst.dc, red, nullptr, reinterpret_cast<LPARAM>(picture.bitmap), 0, 1, 1, 4, 4, DST_BITMAP | DSS_MONO));
    EXPECT_EQ(dst.At(2, 2), kRed);
    EXPECT_EQ(dst.At(1, 1), face);
    DeleteObject(red);
    // Puts the bitmap back where the canvas had it, undoing the loan to DrawState.
    SelectObject(picture.dc, picture.bitmap);
}

}  // namespace

namespace {

TEST(AlphaCopy, WideRowsMatchThePerPixelFormula)
{
    // Long enough for the four-at-a-time path and its remainder.
    constexpr int W = 37;
    BITMAPINFO bi {};
    bi.bmiHeader.biWidth = W;
    bi.bmiHeader.biHeight = -1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* px = static_cast<std::uint32_t*>(bits);
    for (int i = 0; i < W; ++i) {
        // 37 is odd, so the alpha takes a different value at each pixel of the row. The colour
        // channels are fractions of it and never exceed it, as premultiplied pixels require.
        const unsigned a = (i * 37) % 256;
        px[i] = (a << 24) | ((a * 3 / 4) << 16) | ((a / 2) << 8) | (a / 5);
    }
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, dib);
    // Divides by 255 with rounding to the nearest: mul(128, 200) is 25727 / 255, which gives 100.
    auto mul = [](unsigned x, unsigned y) { return (x * y + 127) / 255; };
    // 255 leaves the pixel's own alpha as it is; 200 scales it and so tests both factors together.
    for (unsigned ca : {255u, 200u}) {
        Canvas dst(W, 1);
        dst.Fill([](int x, int) { return RGB(x * 6, 255 - x * 5, 128); });
        BLENDFUNCTION f {AC_SRC_OVER, 0, static_cast<BYTE>(ca), AC_SRC_ALPHA};
        ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, W, 1, mem, 0, 0, W, 1, f));
        for (int x = 0; x < W; ++x) {
            const std::uint32_t s = px[x];
            const unsigned sa = mul(s >> 24, ca);
            const COLORREF d = RGB(x * 6, 255 - x * 5, 128);
            // The source is scaled by the constant alone, having been multiplied by its alpha
            // beforehand. Both terms are rounded, so the sum is capped at 255. For x = 1 and
            // constant 255 the alpha is 37, and red becomes 27 + mul(6, 218) = 27 + 5 = 32.
            auto ch = [&](unsigned sc, unsigned dc) { return std::min(255u, mul(sc, ca) + mul(dc, 255 - sa)); };
            const COLORREF expected = RGB(
                ch((s >> 16) & 0xFF, GetRValue(d)), ch((s >> 8) & 0xFF, GetGValue(d)), ch(s & 0xFF, GetBValue(d)));
            ASSERT_EQ(dst.At(x, 0), expected) << "x " << x << " constant " << ca;
        }
    }
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
}

}  // namespace

namespace {

IPicture* LoadPicture(const std::vector<BYTE>& bytes, HRESULT* hr)
{
    // A stream on global memory needs a movable block, which has to be locked for the copy and
    // unlocked afterwards.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    IStream* stream = nullptr;
    // TRUE hands the block to the stream, which frees it on its last release, so it is not freed
    // here.
    EXPECT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
    // Starts as null, so that a failed load returns null and the caller can test for it; on
    // success the caller must release the picture.
    IPicture* picture = nullptr;
    *hr = OleLoadPicture(
        stream, static_cast<LONG>(bytes.size()), FALSE, IID_IPicture, reinterpret_cast<void**>(&picture));
    stream->Release();
    return picture;
}

TEST(Pictures, GifAndBmpStreamsLoadAndRenderAtTheirSize)
{
    HRESULT hr;
    IPicture* gif = LoadPicture(TinyGif(), &hr);
    ASSERT_EQ(hr, S_OK);
    OLE_XSIZE_HIMETRIC w = 0;
    OLE_YSIZE_HIMETRIC h = 0;
    gif->get_Width(&w);
    gif->get_Height(&h);
    // Sizes come in hundredths of a millimetre, 2540 to the inch. At 96 dots to the inch two
    // pixels are about 53 units, and 53 * 96 / 2540 rounds back to 2.
    EXPECT_EQ(MulDiv(w, 96, 2540), 2);
    EXPECT_EQ(MulDiv(h, 96, 2540), 1);
    Canvas dst(2, 1);
    dst.Fill(kWhite);
    // The picture's vertical axis points up, so the source starts at its full height and runs by
    // -h; otherwise the picture would be drawn upside down.
    ASSERT_EQ(gif->Render(dst.dc, 0, 0, 2, 1, 0, h, w, -h, nullptr), S_OK);
    EXPECT_EQ(dst.At(0, 0), kRed);
    EXPECT_EQ(dst.At(1, 0), kWhite);  // the transparent index
    // A count of zero shows that neither loading nor rendering kept a reference.
    EXPECT_EQ(gif->Release(), 0u);

    // A BMP file: 2x1, 24 bits, blue then red.
    auto dib = PackedDib(2, 1, 24, {}, {0xFF, 0, 0, 0, 0, 0xFF, 0, 0});
    BITMAPFILEHEADER fh;
    // The pixels follow the two headers directly, since a 24 bit picture has no colour table.
    fh.bfOffBits = sizeof fh + sizeof(BITMAPINFOHEADER);
    fh.bfSize = static_cast<DWORD>(sizeof fh + dib.size());
    std::vector<BYTE> file(reinterpret_cast<BYTE*>(&fh), reinterpret_cast<BYTE*>(&fh) + sizeof fh);
    file.insert(file.end(), dib.begin(), dib.end());
    IPicture* bmp = LoadPicture(file, &hr);
    ASSERT_EQ(hr, S_OK);
    bmp->get_Width(&w);
    bmp->get_Height(&h);
    // The canvas still holds the GIF's pixels. The BMP is opaque and must replace both, including
    // the one left white before.
    ASSERT_EQ(bmp->Render(dst.dc, 0, 0, 2, 1, 0, h, w, -h, nullptr), S_OK);
    EXPECT_EQ(dst.At(0, 0), kBlue);
    EXPECT_EQ(dst.At(1, 0), kRed);
    bmp->Release();

    // Twenty bytes hold the whole file header but only the first six bytes of the next one, so the
    // type is recognisable and the picture is not readable.
    std::vector<BYTE> junk(file.begin(), file.begin() + 20);
    EXPECT_EQ(LoadPicture(junk, &hr), nullptr);
    EXPECT_EQ(hr, CTL_E_INVALIDPICTURE);
}

}  // namespace
