// The kit's start-up images: faces composed to a width pixel for pixel against faces composed
// by hand, the rounded corners, the icon variant's pressed face, a missing bitmap, and the text
// rectangle of a window's font.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "gui/controls/VSStartupImages.h"
#include "gui/controls/tests/control_test_kit.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace kittest;

// A bitmap w x h whose pixel (x, y) is colour(x, y).
HBITMAP Painted(int w, int h, const std::function<COLORREF(int, int)>& colour)
{
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ::SetPixel(dc, x, y, colour(x, y));
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    return bitmap;
}

// Pixel (x, y) of image `index` of `list` drawn over white.
COLORREF ListPixel(CImageList& list, int index, int x, int y)
{
    int w = 0, h = 0;
    ::ImageList_GetIconSize(list.m_hImageList, &w, &h);
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP canvas = ::CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = ::SelectObject(dc, canvas);
    FillSolidRectDC(dc, RECT {0, 0, w, h}, RGB(255, 255, 255));
    ::ImageList_Draw(list.m_hImageList, index, dc, 0, 0, ILD_NORMAL);
    const COLORREF c = ::GetPixel(dc, x, y);
    ::SelectObject(dc, old);
    ::DeleteObject(canvas);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    return c;
}

// The strip's colour of column `x`: every column its own, never the mask green.
COLORREF StripColour(int x, int y) { return RGB(10 + 4 * x, 200 - 3 * x, 40 + y * 9); }

constexpr int kWidth = 40, kHeight = 8;

// What face i at width 40 holds at (x, y), composed by hand.
COLORREF HandFace(int i, int x, int y)
{
    if (x < 5)
        return StripColour(11 * i + x, y);
    if (x < kWidth - 5)
        return StripColour(11 * i + 5, y);
    return StripColour(11 * i + 6 + (x - (kWidth - 5)), y);
}

class StartupImagesTest : public ::testing::Test {
public:
    ui::testing::Driver driver;
};

TEST_F(StartupImagesTest, FacesAtAWidthMatchFacesComposedByHand)
{
    HBITMAP strip = Painted(55, kHeight, StripColour);
    CImageList faces, rounded;
    const COLORREF back = RGB(90, 20, 120);
    BuildButtonImages(strip, kWidth, &faces, &rounded, kHeight, back);
    ASSERT_EQ(faces.GetImageCount(), 5);
    ASSERT_EQ(rounded.GetImageCount(), 5);
    int w = 0, h = 0;
    ::ImageList_GetIconSize(faces.m_hImageList, &w, &h);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    const auto corner = [](int x, int y) {
        const int mx = x < kWidth / 2 ? x : kWidth - 1 - x;
        return (mx == 0 && (y == 0 || y == 1 || y == kHeight - 1)) || (mx == 1 && y == 0);
    };
    int differences = 0, roundedDifferences = 0;
    for (int i = 0; i < 5; ++i)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                differences += ListPixel(faces, i, x, y) != HandFace(i, x, y);
                const COLORREF want = corner(x, y) ? back : HandFace(i, x, y);
                roundedDifferences += ListPixel(rounded, i, x, y) != want;
            }
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(roundedDifferences, 0) << "corners in the button background, the rest as the plain faces";
    ::DeleteObject(strip);
}

TEST_F(StartupImagesTest, TheIconVariantMovesThePressedFacesIcon)
{
    HBITMAP strip = Painted(55, kHeight, StripColour);
    // Five cells of 4 x 4: a 2 x 2 dot of its own colour in a magenta ring.
    HBITMAP icons = Painted(20, 4, [](int x, int y) {
        const int cx = x % 4;
        return (cx == 1 || cx == 2) && (y == 1 || y == 2) ? RGB(250, 30 * (x / 4), 0) : RGB(255, 0, 255);
    });
    CImageList faces;
    BuildButtonImagesWithIcon(strip, icons, kWidth, &faces, 10, 2, kHeight);
    ASSERT_EQ(faces.GetImageCount(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const int shift = i == 1 ? 1 : 0;
        const COLORREF dot = RGB(250, 30 * i, 0);
        EXPECT_EQ(ListPixel(faces, i, 11 + shift, 3 + shift), dot);
        EXPECT_EQ(ListPixel(faces, i, 12 + shift, 4 + shift), dot);
        EXPECT_EQ(ListPixel(faces, i, 10 + shift, 2 + shift), HandFace(i, 10 + shift, 2 + shift)) << "magenta is left out";
    }
    EXPECT_EQ(ListPixel(faces, 1, 11, 3), HandFace(1, 11, 3)) << "nothing at the unpressed place";
    ::DeleteObject(strip);
    ::DeleteObject(icons);
}

TEST_F(StartupImagesTest, AMissingBitmapLeavesItsListEmpty)
{
    CImageList faces, rounded, icons;
    BuildButtonImages(nullptr, kWidth, &faces, &rounded, kHeight);
    BuildButtonImagesWithIcon(nullptr, nullptr, kWidth, &icons, 0, 0, kHeight);
    EXPECT_EQ(faces.GetImageCount(), 0);
    EXPECT_EQ(rounded.GetImageCount(), 0);
    EXPECT_EQ(icons.GetImageCount(), 0);
}

TEST_F(StartupImagesTest, CalcTextRectMeasuresInTheWindowsFont)
{
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    HWND window = ::CreateWindowEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 40, nullptr, nullptr, nullptr,
        nullptr);
    ASSERT_NE(window, nullptr);
    LOGFONT lf {};
    lf.lfHeight = -30;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    HFONT big = ::CreateFontIndirect(&lf);
    const RECT small = CalcTextRect(window, "Measure me");
    ::SendMessage(window, WM_SETFONT, reinterpret_cast<WPARAM>(big), 0);
    const RECT large = CalcTextRect(window, "Measure me");
    EXPECT_EQ(large.left, 0);
    EXPECT_EQ(large.top, 0);
    EXPECT_GT(large.right, 0);
    EXPECT_GT(large.bottom, 25);
    EXPECT_GT(large.right, small.right) << "the window's own font is used";
    ::DestroyWindow(window);
    ::DeleteObject(big);
}

}  // namespace
