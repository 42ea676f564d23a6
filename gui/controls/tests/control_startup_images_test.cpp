// The kit's start-up images: faces composed to a width pixel for pixel against faces composed
// by hand, the rounded corners, the icon variant's pressed face, a missing bitmap, and the text
// rectangle of a window's font; the three set-up routines over the sample skin.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "gui/controls/VSButton.h"
#include "gui/controls/VSCommonPopupDlg.h"
#include "gui/controls/VSImageStores.h"
#include "gui/controls/VSMessageBox.h"
#include "gui/controls/VSStartupImages.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/SkinStore.h"
#include "gui/controls/tests/control_test_kit.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace kittest;

// A bitmap w x h whose pixel (x, y) is colour(x, y).
HBITMAP Painted(int w, int h, const std::function<COLORREF(int, int)>& colour)
{
    // The bitmap is deselected before its DC is deleted, so the caller gets a handle it can select
    // into another DC. The caller owns it and must pass it to DeleteObject.
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    // Made from the screen DC, because a new memory DC holds a monochrome bitmap and one
    // compatible with it would lose the colours.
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
    // The canvas takes the list's own cell size, so (x, y) must lie inside one image; GetPixel
    // answers CLR_INVALID for a point outside.
    int w = 0, h = 0;
    ::ImageList_GetIconSize(list.m_hImageList, &w, &h);
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP canvas = ::CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = ::SelectObject(dc, canvas);
    // Without the fill, a transparent pixel of the image would show whatever the new canvas held;
    // with it, such a pixel reads as white.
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

// A face of 40 columns is 5 copied from the left of its strip cell, 30 repeated from one column
// and 5 copied from the right.
constexpr int kWidth = 40, kHeight = 8;

// What face i at width 40 holds at (x, y), composed by hand.
COLORREF HandFace(int i, int x, int y)
{
    // Each face owns 11 columns of the strip: 5 left, 1 to stretch, 5 right. Face 1 at x = 3
    // therefore shows strip column 14.
    if (x < 5)
        return StripColour(11 * i + x, y);
    // Columns 5 to 34 all show the cell's single middle column, which is column 16 for face 1.
    if (x < kWidth - 5)
        return StripColour(11 * i + 5, y);
    // The right part starts again at the cell's column 6: x = 35 gives 11 * i + 6, and x = 39
    // gives 11 * i + 10, the cell's last. For face 4 that is column 54, the end of the 55-column
    // strip.
    return StripColour(11 * i + 6 + (x - (kWidth - 5)), y);
}

class StartupImagesTest : public ::testing::Test {
public:
    ui::testing::Driver driver;
};

TEST_F(StartupImagesTest, FacesAtAWidthMatchFacesComposedByHand)
{
    // Five cells of 11 columns. StripColour stays within a byte per channel over this size: column
    // 54 in row 7 is RGB(226, 38, 103). A wider strip would make the green negative from column 67
    // on.
    HBITMAP strip = Painted(55, kHeight, StripColour);
    CImageList faces, rounded;
    // This colour occurs nowhere in the strip: red 90 belongs to column 20, whose green is 140,
    // not 20. A corner pixel left unpainted therefore counts as a difference.
    const COLORREF back = RGB(90, 20, 120);
    BuildButtonImages(strip, kWidth, &faces, &rounded, kHeight, back);
    // The counts are asserted, not just expected, because the loops below draw images 0 to 4 from
    // both lists.
    ASSERT_EQ(faces.GetImageCount(), 5);
    ASSERT_EQ(rounded.GetImageCount(), 5);
    int w = 0, h = 0;
    ::ImageList_GetIconSize(faces.m_hImageList, &w, &h);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    // The right half is mirrored onto the left, so x = 39 becomes 0 and x = 38 becomes 1. Each
    // side then has four background pixels: rows 0, 1 and 7 of the outer column and row 0 of the
    // next. The top corners lose three pixels, the bottom ones a single pixel.
    const auto corner = [](int x, int y) {
        const int mx = x < kWidth / 2 ? x : kWidth - 1 - x;
        return (mx == 0 && (y == 0 || y == 1 || y == kHeight - 1)) || (mx == 1 && y == 0);
    };
    // Mismatches are counted over 5 * 8 * 40 = 1600 pixels per list, so a wrong face gives one
    // failure with a total and not a line for each pixel.
    int differences = 0, roundedDifferences = 0;
    for (int i = 0; i < 5; ++i)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                differences += ListPixel(faces, i, x, y) != HandFace(i, x, y);
                // Outside the corners the rounded list must equal the same hand-made face as the
                // plain list, so rounding may touch nothing else.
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
        // cx is the column inside a cell and x / 4 the cell's number, so cell 3 has a dot of
        // RGB(250, 90, 0). Red 250 is above the strip's highest red, 226, so a dot can't be taken
        // for the face under it.
        const int cx = x % 4;
        return (cx == 1 || cx == 2) && (y == 1 || y == 2) ? RGB(250, 30 * (x / 4), 0) : RGB(255, 0, 255);
    });
    CImageList faces;
    // The icon cell's top left corner goes to (10, 2). The dot begins one pixel further in on both
    // axes, so it covers (11, 3) to (12, 4) on an unpressed face.
    BuildButtonImagesWithIcon(strip, icons, kWidth, &faces, 10, 2, kHeight);
    ASSERT_EQ(faces.GetImageCount(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Image 1 is the pressed face; its icon moves one pixel right and one down, and the other
        // four stay in place.
        const int shift = i == 1 ? 1 : 0;
        const COLORREF dot = RGB(250, 30 * i, 0);
        EXPECT_EQ(ListPixel(faces, i, 11 + shift, 3 + shift), dot);
        EXPECT_EQ(ListPixel(faces, i, 12 + shift, 4 + shift), dot);
        // This is the corner of the icon's magenta ring, so the stretched face must show through
        // there.
        EXPECT_EQ(ListPixel(faces, i, 10 + shift, 2 + shift), HandFace(i, 10 + shift, 2 + shift)) << "magenta is left out";
    }
    // With the icon moved, (11, 3) falls on the ring's corner of the pressed face. A dot here
    // would mean the icon had also been drawn at the unshifted place.
    EXPECT_EQ(ListPixel(faces, 1, 11, 3), HandFace(1, 11, 3)) << "nothing at the unpressed place";
    ::DeleteObject(strip);
    ::DeleteObject(icons);
}

TEST_F(StartupImagesTest, AMissingBitmapLeavesItsListEmpty)
{
    CImageList faces, rounded, icons;
    // The calls must come back with nothing built when the strip is null. The last test of the
    // file reaches the same state through the set-up routines, after the skin is unloaded.
    BuildButtonImages(nullptr, kWidth, &faces, &rounded, kHeight);
    BuildButtonImagesWithIcon(nullptr, nullptr, kWidth, &icons, 0, 0, kHeight);
    EXPECT_EQ(faces.GetImageCount(), 0);
    EXPECT_EQ(rounded.GetImageCount(), 0);
    EXPECT_EQ(icons.GetImageCount(), 0);
}

TEST_F(StartupImagesTest, CalcTextRectMeasuresInTheWindowsFont)
{
    // The font directory has to be known before either measurement, since both sizes depend on the
    // fonts found there.
    ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
    HWND window = ::CreateWindowEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 40, nullptr, nullptr, nullptr,
        nullptr);
    ASSERT_NE(window, nullptr);
    LOGFONT lf {};
    // A negative height asks for a character height of 30 pixels without the internal leading,
    // which is why the measured line must be taller than 25.
    lf.lfHeight = -30;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    HFONT big = ::CreateFontIndirect(&lf);
    // Measured before WM_SETFONT, this is the width in the window's initial font. If the window's
    // font were ignored, both calls would give the same width and the last check would fail.
    const RECT small = CalcTextRect(window, "Measure me");
    ::SendMessage(window, WM_SETFONT, reinterpret_cast<WPARAM>(big), 0);
    const RECT large = CalcTextRect(window, "Measure me");
    // The rectangle starts at the origin, so right and bottom can be read as the text's width and
    // height.
    EXPECT_EQ(large.left, 0);
    EXPECT_EQ(large.top, 0);
    EXPECT_GT(large.right, 0);
    EXPECT_GT(large.bottom, 25);
    EXPECT_GT(large.right, small.right) << "the window's own font is used";
    ::DestroyWindow(window);
    ::DeleteObject(big);
}

SIZE ImageSize(const CImageList& list)
{
    int w = 0, h = 0;
    // A list that was never created has a null handle and reports 0 x 0, so a size check on it
    // fails with readable numbers.
    if (list.m_hImageList)
        ::ImageList_GetIconSize(list.m_hImageList, &w, &h);
    return SIZE {w, h};
}

// Holds a pointer to the list and not its count, so a row shows the list's state at the moment it
// is checked.
struct ListCase {
    const char* name;
    CImageList* list;
    int cx, cy, count;
};

// The lists the three routines build, with the sizes of their images and the counts the sample
// skin's bitmaps give.
std::vector<ListCase> StartupLists()
{
    ControlImages& c = ControlImageStore();
    MessageBoxImages& m = MessageBoxImageStore();
    // Message box A and D share size and count (16 x 20, 8 images), as do B and E (8 x 33, 3
    // images). This table can't tell a swapped pair apart; the address checks on the message box
    // record do.
    return {{"button faces", &c.buttonFaces, 75, 22, 5}, {"small buttons A", &c.smallA, 28, 15, 5},
        {"small buttons B", &c.smallB, 28, 15, 5}, {"small buttons C", &c.smallC, 28, 15, 5},
        {"scroll arrow 1", &c.arrow1, 17, 17, 4}, {"scroll arrow 2", &c.arrow2, 17, 17, 4},
        {"scroll track", &c.track, 17, 1, 4}, {"scroll thumb", &c.thumb, 17, 9, 4}, {"scroll grip", &c.grip, 8, 6, 4},
        {"combo button", &c.comboButton, 17, 20, 4}, {"message box A", &m.a, 16, 20, 8},
        {"message box B", &m.b, 8, 33, 3}, {"message box C", &m.c, 35, 35, 4}, {"message box D", &m.d, 16, 20, 8},
        {"message box E", &m.e, 8, 33, 3}};
}

class StartupRoutinesTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ResetSkinStore();
        // A fatal failure in SetUp keeps the test body from running, so no test compares values
        // against a skin that did not load.
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        // Starts at 1 so that the 0 expected after RunAll can only come from the routines.
        CVSButton::SetHaloMode(1);
    }
    // After the test that unloads the skin itself, this is a second UnloadSkin in a row.
    void TearDown() override { UnloadSkin(); }
    // The tests cover this one order. The message box record ends up pointing at lists in
    // ControlImageStore, which is the store the first routine's lists live in.
    static void RunAll()
    {
        InitControlImages();
        InitPopupDialogImages();
        InitMessageBoxImages();
    }
    ui::testing::Driver driver;
};

TEST_F(StartupRoutinesTest, TheListsHaveTheirSizesAndCounts)
{
    RunAll();
    EXPECT_EQ(CVSButton::HaloMode(), 0);
    for (const ListCase& c : StartupLists()) {
        SCOPED_TRACE(c.name);
        const SIZE size = ImageSize(*c.list);
        EXPECT_EQ(size.cx, c.cx);
        EXPECT_EQ(size.cy, c.cy);
        EXPECT_EQ(c.list->GetImageCount(), c.count);
    }
}

TEST_F(StartupRoutinesTest, TheMessageBoxRecordAndTheStoresGetTheirValues)
{
    RunAll();
    CSkinScheme& scheme = CSkinScheme::Instance();
    ControlImages& c = ControlImageStore();
    MessageBoxImages& m = MessageBoxImageStore();
    const MessageBoxSettings s = GetMessageBoxSettings();
    EXPECT_EQ(s.metrics, (std::array<int, 9> {640, 12, 12, 12, 0, 4, 10, 10, 10}));
    EXPECT_TRUE(s.lookSet);
    // The record is compared by address: it refers to the lists in the stores and holds no copies,
    // so rebuilding a list in place shows through the record.
    EXPECT_EQ(s.bounds, &m.a);
    EXPECT_EQ(s.closeButton, &c.smallA);
    EXPECT_EQ(s.header, &m.b);
    EXPECT_EQ(s.icons, &m.c);
    EXPECT_EQ(s.background, scheme.GetImageBitmap(MAKEINTRESOURCE(1707)));
    EXPECT_EQ(s.sysIcon, scheme.GetImageBitmap(MAKEINTRESOURCE(2516)));
    // The two comparisons above would also hold for two null handles, so the background is checked
    // on its own.
    ASSERT_NE(s.background, nullptr);
    ASSERT_NE(m.extra, nullptr) << "bitmap 3169 is loaded";
    EXPECT_EQ(s.rounds, (std::array<int, 4> {7, 7, 0, 0}));
    EXPECT_EQ(s.captionFont.face, "Arial");
    EXPECT_EQ(s.captionFont.pointSize, 10);
    EXPECT_TRUE(s.captionFont.bold);
    EXPECT_FALSE(s.captionFont.italic);
    EXPECT_EQ(s.textFont.face, "Arial");
    EXPECT_EQ(s.textFont.pointSize, 10);
    EXPECT_FALSE(s.textFont.bold);
    EXPECT_EQ(s.captionColor, scheme.GetColor("WINDOW_HEADER_TEXT"));
    EXPECT_EQ(s.textColor, 3u);
    EXPECT_TRUE(s.templateSet);
    EXPECT_EQ(s.templateList, &c.buttonFaces);
    EXPECT_EQ(s.templateIconSize, 0);
    EXPECT_EQ(s.naHeader, &m.e);
    EXPECT_EQ(s.naBounds, &m.d);
    EXPECT_EQ(s.naTextColor, 3u);
    // The captions for 188 and 189 are read from the skin at run time, so their wording may change
    // with the sample skin; the other seven are fixed here.
    std::string yes, no;
    scheme.LoadCStringA(188, yes);
    scheme.LoadCStringA(189, no);
    EXPECT_EQ(s.buttonTexts,
        (std::array<std::string, 9> {"OK", "Cancel", yes, no, "Retry", "Abort", "Ignore", "Try", "Continue"}))
        << "186-189 from the skin's strings, the zero ids keep their captions";
    const int iconY = static_cast<int>(scheme.GetVariant("CommonDlgIconPosY"));
    const int iconX = static_cast<int>(scheme.GetVariant("CommonDlgIconPosX"));
    // The message box takes only the skin's Y and has 0 for x, while both popup records below take
    // X and Y.
    EXPECT_EQ(GetMessageBoxIconPlace().value, iconY);
    EXPECT_EQ(GetMessageBoxIconPlace().pair.x, 0);

    const PopupImages& popup = CVSCommonPopupDlg::Images();
    EXPECT_EQ(popup.listA.GetImageCount(), 3);
    EXPECT_EQ(popup.listB.GetImageCount(), 8);
    EXPECT_EQ(ImageSize(popup.buttons).cx, 18);
    EXPECT_TRUE(popup.hasIcon);
    EXPECT_EQ(popup.header, scheme.GetImageBitmap(MAKEINTRESOURCE(1707)));
    EXPECT_EQ(popup.id1, 1603u);
    EXPECT_EQ(popup.id2, 1602u);
    EXPECT_EQ(popup.iconPosition.x, iconX);
    EXPECT_EQ(popup.iconPosition.y, iconY);
    EXPECT_EQ(popup.metric1, 25);
    EXPECT_EQ(popup.metric2, 15);
    EXPECT_EQ(popup.cornerRadius, 0);

    const PopupSkin& resizing = PopupSkinStore();
    EXPECT_EQ(resizing.header.GetImageCount(), 3);
    EXPECT_EQ(resizing.inactiveFrame.GetImageCount(), 8);
    EXPECT_EQ(resizing.captionButtons.GetImageCount(), 10);
    EXPECT_EQ(resizing.maximize.GetImageCount(), 5);
    // The close and minimize ids match id1 and id2 of the plain popup, and the resizing one adds a
    // third for maximize.
    EXPECT_EQ(resizing.closeId, 1603u);
    EXPECT_EQ(resizing.minimizeId, 1602u);
    EXPECT_EQ(resizing.maximizeId, 2949u);
    EXPECT_EQ(resizing.icon, scheme.GetImageBitmap(MAKEINTRESOURCE(2516)));
    EXPECT_EQ(resizing.background, scheme.GetImageBitmap(MAKEINTRESOURCE(1707)));
    EXPECT_EQ(resizing.iconPosition.x, iconX);
    EXPECT_EQ(resizing.iconPosition.y, iconY);
    EXPECT_EQ(resizing.topRadius, 7);
    EXPECT_EQ(resizing.bottomRadius, 0);

    const ScanSummaryImages scan = GetScanSummaryImages();
    EXPECT_EQ(scan.bitmaps, (std::array<UINT, 9> {1851, 1853, 2662, 2662, 119, 118, 120, 121, 117}));
    EXPECT_EQ(scan.count, 4);
    EXPECT_EQ(scan.captionHeight, 27);
    EXPECT_EQ(scan.margin, 20);
    EXPECT_EQ(scan.extraBitmap, 123u);
    EXPECT_EQ(scan.closeRight, 7);
    EXPECT_EQ(scan.closeTop, 7);
}

TEST_F(StartupRoutinesTest, WithoutTheSkinsBitmapsEveryListIsEmpty)
{
    // This first run fills the lists, so the empty lists checked below prove that the second run
    // cleared them. Without it the test would pass on lists nobody had filled.
    RunAll();
    UnloadSkin();
    RunAll();
    for (const ListCase& c : StartupLists())
        EXPECT_EQ(c.list->GetImageCount(), 0) << c.name;
    // This flag was true after the run with the skin, so the second run has to reset it as well as
    // the lists.
    EXPECT_FALSE(CVSCommonPopupDlg::Images().hasIcon);
    EXPECT_EQ(PopupSkinStore().header.GetImageCount(), 0);
}

}  // namespace
