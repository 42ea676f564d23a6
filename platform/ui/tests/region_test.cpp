// Regions: construction as GDI rasterises them, combine results and codes, hit tests, region
// data, and regions built from masks in one pass.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/ui.h"

namespace {

// Checks GDI-style regions by probing points, bounding boxes and result codes against small shapes
// whose pixels can be counted by hand. The wrapper deletes its handle at the end of the scope, so
// tests can build many regions without cleaning up. Two helpers build window outlines, one by
// cutting rounded corners out of a rectangle and one from the rows of a mask picture, and both
// hand the new region to the caller.
struct Rgn {
    HRGN h;
    explicit Rgn(HRGN r) : h(r) { }
    ~Rgn() { DeleteObject(h); }
    // A copy would hold the same handle and delete it a second time.
    Rgn(const Rgn&) = delete;
    Rgn& operator=(const Rgn&) = delete;
    // Lets the wrapper be passed straight to region calls. The handle is only lent and must not be
    // deleted by the receiver.
    operator HRGN() const { return h; }
};

// The rounded outline of a skinned dialog: the rectangle without each corner's square minus
// its quarter ellipse.
HRGN RoundedWindow(int w, int h, int lt, int rt, int rb, int lb)
{
    HRGN r = CreateRectRgn(0, 0, w, h);
    // The square minus the ellipse leaves the sliver outside the curve, and that sliver is taken
    // off the window. Subtracting the square itself would cut the corner off straight.
    auto cut = [&](RECT square, RECT ellipse) {
        HRGN sq = CreateRectRgnIndirect(&square);
        HRGN el = CreateEllipticRgnIndirect(&ellipse);
        CombineRgn(sq, sq, el, RGN_DIFF);
        CombineRgn(r, r, sq, RGN_DIFF);
        // Combining stores the result in r, so both helper regions can go after each corner.
        DeleteObject(sq);
        DeleteObject(el);
    };
    // A radius of 0 skips the corner and leaves it square.
    if (lt)
        cut({0, 0, lt, lt}, {0, 0, 2 * lt, 2 * lt});
    // Right and bottom shapes reach one pixel past the window. With w = 100 and rt = 5 the ellipse
    // spans 90 to 101, eleven wide, where a left corner of the same radius gets ten. The extra
    // column lies outside r, so it cuts nothing there.
    if (rt)
        cut({w - rt, 0, w + 1, rt}, {w - 2 * rt, 0, w + 1, 2 * rt});
    if (lb)
        cut({0, h - lb, lb, h + 1}, {0, h - 2 * lb, 2 * lb, h + 1});
    if (rb)
        cut({w - rb, h - rb, w + 1, h + 1}, {w - 2 * rb, h - 2 * rb, w + 1, h + 1});
    // The caller owns the region and has to delete it.
    return r;
}

TEST(Regions, RoundedCornersByPointMembership)
{
    Rgn r(RoundedWindow(100, 60, 10, 5, 0, 0));
    struct Case {
        int x, y;
        bool in;
    };
    // The points sit on both sides of each curve. With a radius of 10, (2,2) is cut and (3,3)
    // stays. The bottom corners have no radius and keep their last pixel, while x = 100 is outside
    // because the right edge is exclusive.
    const Case cases[] = {
        {0, 0, false},
        {2, 2, false},
        {3, 3, true},
        {10, 0, true},
        {0, 10, true},
        {50, 30, true},
        {99, 0, false},
        {96, 0, true},
        {99, 5, true},
        {98, 1, true},
        {99, 59, true},
        {0, 59, true},
        {100, 30, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PtInRegion(r, c.x, c.y) != 0, c.in) << c.x << "," << c.y;
    // No radius: a plain rectangle.
    Rgn plain(RoundedWindow(100, 60, 0, 0, 0, 0));
    RECT box;
    // SIMPLEREGION means a single rectangle, so no corner was touched.
    EXPECT_EQ(GetRgnBox(plain, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 100);
}

// The window outline from a mask colour: rows from the last stored one up, each run of other
// pixels trimmed by one at both ends, all runs made into one region at once.
HRGN RegionFromMask(const std::vector<std::uint32_t>& bottomUp, int w, int h, std::uint32_t mask)
{
    std::vector<RECT> rects;
    for (int row = 0; row < h; ++row) {
        // Turns the storage order over: row 0 is the picture's last line, y = h - 1.
        const int y = h - 1 - row;
        for (int x = 0; x < w;) {
            // Only the low 24 bits are compared, so the top byte of a pixel does not matter.
            if ((bottomUp[static_cast<std::size_t>(row) * w + x] & 0xFFFFFF) == mask) {
                ++x;
                continue;
            }
            const int start = x;
            // The test on x comes first and keeps the index inside the row when a run reaches the
            // right edge.
            while (x < w && (bottomUp[static_cast<std::size_t>(row) * w + x] & 0xFFFFFF) != mask)
                ++x;
            // Trimming takes two pixels, so a run of 3 leaves one and a run of 2 would leave an
            // empty rectangle.
            if (x - start > 2)
                rects.push_back(RECT {start + 1, y, x - 1, y + 1});
        }
    }
    // With nothing left there is no region at all, so callers have to expect null.
    if (rects.empty())
        return nullptr;
    // One block holds the header followed directly by the rectangles, the layout that RGNDATA
    // describes.
    std::vector<BYTE> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    RGNDATAHEADER hdr;
    // The count has to match the rectangles copied behind the header.
    hdr.nCount = static_cast<DWORD>(rects.size());
    std::memcpy(data.data(), &hdr, sizeof hdr);
    std::memcpy(data.data() + sizeof hdr, rects.data(), rects.size() * sizeof(RECT));
    // The region is built from the data during the call, so the buffer may go out of scope
    // afterwards.
    return ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), reinterpret_cast<const RGNDATA*>(data.data()));
}

TEST(Regions, MaskRunsTrimmedAndBuiltAtOnce)
{
    const std::uint32_t M = 0xFF00FF, X = 0x123456;
    // Stored bottom-up: the first row is the picture's last line.
    const std::vector<std::uint32_t> px = {
        X, X, X, X, X, M, X, X,  // y = 2: runs of 5 and 2
        M, X, M, X, X, X, M, M,  // y = 1: runs of 1 and 3
        M, M, M, M, M, M, M, M,  // y = 0: nothing
    };
    // The run of 5 at y = 2 becomes x = 1 to 3, the run of 3 at y = 1 becomes x = 4 alone, and the
    // runs of 1 and 2 vanish.
    Rgn r(RegionFromMask(px, 8, 3, M));
    ASSERT_NE(r.h, nullptr);
    struct Case {
        int x, y;
        bool in;
    };
    const Case cases[] = {{0, 2, false}, {1, 2, true}, {3, 2, true}, {4, 2, false}, {6, 2, false}, {7, 2, false},
        {1, 1, false}, {3, 1, false}, {4, 1, true}, {5, 1, false}, {2, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(PtInRegion(r, c.x, c.y) != 0, c.in) << c.x << "," << c.y;
    // All-mask pictures give no region at all.
    EXPECT_EQ(RegionFromMask(std::vector<std::uint32_t>(4, M), 2, 2, M), nullptr);
}

TEST(Regions, CombineResultsAndCodes)
{
    // One code per row serves twice: CombineRgn has to return it, and GetRgnBox has to report it
    // for the stored result.
    struct Case {
        const char* name;
        RECT a, b;
        int mode;
        int code;
        RECT box;
    };
    // The code depends on the shape of the result and not on the mode. Two touching squares join
    // into one rectangle and are simple, while an overlap at the corners or a hole makes the
    // result complex.
    const Case cases[] = {
        {"and of disjoint", {0, 0, 2, 2}, {5, 5, 6, 6}, RGN_AND, NULLREGION, {0, 0, 0, 0}},
        {"and of overlapping", {0, 0, 4, 4}, {2, 2, 6, 6}, RGN_AND, SIMPLEREGION, {2, 2, 4, 4}},
        {"or side by side", {0, 0, 2, 2}, {2, 0, 4, 2}, RGN_OR, SIMPLEREGION, {0, 0, 4, 2}},
        {"or overlapping", {0, 0, 4, 4}, {2, 2, 6, 6}, RGN_OR, COMPLEXREGION, {0, 0, 6, 6}},
        {"xor of equal", {0, 0, 4, 4}, {0, 0, 4, 4}, RGN_XOR, NULLREGION, {0, 0, 0, 0}},
        {"diff cutting a side", {0, 0, 4, 4}, {2, 0, 6, 4}, RGN_DIFF, SIMPLEREGION, {0, 0, 2, 4}},
        {"diff punching a hole", {0, 0, 6, 6}, {2, 2, 4, 4}, RGN_DIFF, COMPLEXREGION, {0, 0, 6, 6}},
        {"copy", {1, 1, 3, 3}, {0, 0, 0, 0}, RGN_COPY, SIMPLEREGION, {1, 1, 3, 3}},
    };
    for (const Case& c : cases) {
        // The destination has to exist before CombineRgn can fill it, hence the empty d.
        Rgn a(CreateRectRgnIndirect(&c.a)), b(CreateRectRgnIndirect(&c.b)), d(CreateRectRgn(0, 0, 0, 0));
        EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.code) << c.name;
        RECT box;
        EXPECT_EQ(GetRgnBox(d, &box), c.code) << c.name;
        EXPECT_TRUE(
            box.left == c.box.left && box.top == c.box.top && box.right == c.box.right && box.bottom == c.box.bottom)
            << c.name;
    }
    Rgn a(CreateRectRgn(0, 0, 1, 1));
    // Held as a bare handle because the wrapper would delete it again at the end of the scope.
    HRGN stale = CreateRectRgn(0, 0, 1, 1);
    DeleteObject(stale);
    EXPECT_EQ(CombineRgn(a, a, stale, RGN_OR), RGN_ERROR);
    // 9 is none of the combine modes, so even two good regions give an error.
    EXPECT_EQ(CombineRgn(a, a, a, 9), RGN_ERROR);
    EXPECT_FALSE(PtInRegion(stale, 0, 0));
}

TEST(Regions, SamePixelsCompareEqualAndDataRoundTrips)
{
    Rgn ring(CreateRectRgn(0, 0, 6, 6)), hole(CreateRectRgn(2, 2, 4, 4));
    CombineRgn(ring, ring, hole, RGN_DIFF);
    // The same pixels built from four bands.
    Rgn other(CreateRectRgn(0, 0, 6, 2));
    // The left side, the right side and the bottom, which together with the top band leave the
    // same hole from 2 to 4.
    for (RECT r : {RECT {0, 2, 2, 4}, RECT {4, 2, 6, 4}, RECT {0, 4, 6, 6}}) {
        Rgn part(CreateRectRgnIndirect(&r));
        CombineRgn(other, other, part, RGN_OR);
    }
    EXPECT_TRUE(EqualRgn(ring, other));
    // A null buffer asks only for the number of bytes needed.
    const DWORD size = GetRegionData(ring, 0, nullptr);
    std::vector<BYTE> data(size);
    ASSERT_EQ(GetRegionData(ring, size, reinterpret_cast<RGNDATA*>(data.data())), size);
    Rgn copy(ExtCreateRegion(nullptr, size, reinterpret_cast<RGNDATA*>(data.data())));
    EXPECT_TRUE(EqualRgn(ring, copy));
    // OffsetRgn answers with the kind of region, and the ring stays complex after the move.
    EXPECT_EQ(OffsetRgn(copy, 10, 0), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(copy, 10, 0));
    // The hole moved along: (12,2) was (2,2) before.
    EXPECT_FALSE(PtInRegion(copy, 12, 2));
    RECT probe {2, 2, 4, 4};
    // The probe covers exactly the hole and touches no pixel of the ring. One more column, x = 4,
    // is enough to meet it.
    EXPECT_FALSE(RectInRegion(ring, &probe));
    probe.right = 5;
    EXPECT_TRUE(RectInRegion(ring, &probe));
    // A count that claims more rectangles than the buffer holds is refused.
    reinterpret_cast<RGNDATA*>(data.data())->rdh.nCount = 1000;
    // A thousand rectangles need 16000 bytes, far more than the buffer passed.
    EXPECT_EQ(ExtCreateRegion(nullptr, size, reinterpret_cast<RGNDATA*>(data.data())), nullptr);
}

TEST(Regions, EllipsesRoundRectanglesAndPolygons)
{
    Rgn e(CreateEllipticRgn(0, 0, 10, 6));
    EXPECT_FALSE(PtInRegion(e, 0, 0));
    EXPECT_TRUE(PtInRegion(e, 5, 3));
    // At half height the ellipse reaches its leftmost column, while x = 10 is outside as the
    // exclusive right edge.
    EXPECT_TRUE(PtInRegion(e, 0, 3));
    EXPECT_FALSE(PtInRegion(e, 10, 3));
    RECT box;
    GetRgnBox(e, &box);
    EXPECT_EQ(box.right, 10);
    EXPECT_EQ(box.bottom, 6);
    // The last two numbers are the full width and height of the corner ellipse, so the curve ends
    // after 3 pixels and (3,0) is inside.
    Rgn rr(CreateRoundRectRgn(0, 0, 20, 20, 6, 6));
    EXPECT_FALSE(PtInRegion(rr, 0, 0));
    EXPECT_TRUE(PtInRegion(rr, 3, 0));
    EXPECT_TRUE(PtInRegion(rr, 10, 10));
    // A triangle, and a self-overlapping star under both fill modes.
    const POINT tri[] = {{0, 0}, {8, 0}, {0, 8}};
    Rgn t(CreatePolygonRgn(tri, 3, ALTERNATE));
    EXPECT_TRUE(PtInRegion(t, 1, 1));
    // The slanted side runs along x + y = 8, and 6 + 6 lies beyond it.
    EXPECT_FALSE(PtInRegion(t, 6, 6));
    // The outline goes round the same square twice. Inside, the winding number is 2, which WINDING
    // fills, but a ray crosses an even number of edges, so ALTERNATE leaves it empty.
    const POINT twice[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}};
    Rgn alt(CreatePolygonRgn(twice, 8, ALTERNATE)), wind(CreatePolygonRgn(twice, 8, WINDING));
    EXPECT_TRUE(PtInRegion(wind, 5, 5));
    EXPECT_FALSE(PtInRegion(alt, 5, 5));
    // 7 is neither of the fill modes.
    EXPECT_EQ(CreatePolygonRgn(tri, 3, 7), nullptr);
}

}  // namespace
