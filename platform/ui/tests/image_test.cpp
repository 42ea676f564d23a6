// Image lists, icons and cursors: strips cut into images, masked drawing, icon directory
// lookup, icon decoding and the loaders over resources and files.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/tests/gdi_testkit.h"
#include "platform/ui/ui.h"

using uitest::Canvas;

namespace {

constexpr COLORREF kGreen = RGB(0, 255, 0), kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);

// A strip of `count` cells of `cell` pixels: cell i is coloured (i * 20, 0, 200) with a green
// border column at its left edge.
HBITMAP Strip(int count, int cell, int height)
{
    Canvas c(count * cell, height);
    c.Fill([&](int x, int) { return x % cell == 0 ? kGreen : RGB((x / cell) * 20, 0, 200); });
    HBITMAP out = static_cast<HBITMAP>(CopyImage(c.bitmap, IMAGE_BITMAP, 0, 0, 0));
    return out;
}

TEST(ImageLists, AStripWithACountGivesImagesOfItsShare)
{
    // A skin strip 160 pixels wide holding 10 images: 16-pixel images.
    HBITMAP strip = Strip(10, 16, 16);
    BITMAP bm;
    GetObject(strip, sizeof bm, &bm);
    const int count = 10;
    HIMAGELIST list = ImageList_Create(bm.bmWidth / count, bm.bmHeight, ILC_COLOR24 | ILC_MASK, count, 0);
    EXPECT_EQ(ImageList_AddMasked(list, strip, kGreen), 0);
    int cx = 0, cy = 0;
    ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 16);
    EXPECT_EQ(ImageList_GetImageCount(list), 10);
    // Masked drawing keeps the background where the mask colour was.
    for (UINT style : {ILD_NORMAL, ILD_TRANSPARENT}) {
        Canvas dst(20, 20);
        dst.Fill(kRed);
        ASSERT_TRUE(ImageList_Draw(list, 3, dst.dc, 2, 2, style));
        EXPECT_EQ(dst.At(2, 5), kRed) << style;
        EXPECT_EQ(dst.At(3, 5), RGB(60, 0, 200)) << style;
        EXPECT_EQ(dst.At(17, 5), RGB(60, 0, 200)) << style;
        EXPECT_EQ(dst.At(18, 5), kRed) << style;
    }
    // A background colour fills the masked part under ILD_NORMAL, not under ILD_TRANSPARENT.
    ImageList_SetBkColor(list, kBlue);
    Canvas dst(20, 20);
    dst.Fill(kRed);
    ImageList_Draw(list, 0, dst.dc, 0, 0, ILD_NORMAL);
    EXPECT_EQ(dst.At(0, 0), kBlue);
    ImageList_Draw(list, 0, dst.dc, 0, 0, ILD_TRANSPARENT);
    EXPECT_EQ(dst.At(0, 0), kBlue);  // untouched
    dst.Fill(kRed);
    ImageList_Draw(list, 0, dst.dc, 0, 0, ILD_TRANSPARENT);
    EXPECT_EQ(dst.At(0, 0), kRed);
    ImageList_Destroy(list);
    DeleteObject(strip);
}

TEST(ImageLists, ReplaceRemoveBlendAndOverlay)
{
    HBITMAP strip = Strip(3, 4, 4);
    HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR32 | ILC_MASK, 3, 0);
    ASSERT_EQ(ImageList_AddMasked(list, strip, kGreen), 0);
    EXPECT_TRUE(ImageList_Remove(list, 1));
    EXPECT_EQ(ImageList_GetImageCount(list), 2);
    EXPECT_FALSE(ImageList_Remove(list, 5));
    Canvas cell(4, 4);
    cell.Fill(kRed);
    EXPECT_TRUE(ImageList_Replace(list, 0, cell.bitmap, nullptr));
    Canvas dst(4, 4);
    dst.Fill(RGB(255, 255, 255));
    ImageList_Draw(list, 0, dst.dc, 0, 0, ILD_NORMAL);
    EXPECT_EQ(dst.At(0, 0), kRed);  // no mask given: opaque
    // Half blended with the blend colour.
    ImageList_DrawEx(list, 0, dst.dc, 0, 0, 0, 0, CLR_NONE, kBlue, ILD_BLEND50);
    EXPECT_EQ(dst.At(1, 1), RGB(127, 0, 128));
    // An overlay: image 1 (cell 2 of the strip) drawn transparently on top of image 0.
    ASSERT_TRUE(ImageList_SetOverlayImage(list, 1, 1));
    ImageList_Draw(list, 0, dst.dc, 0, 0, ILD_NORMAL | INDEXTOOVERLAYMASK(1));
    EXPECT_EQ(dst.At(0, 0), kRed);
    EXPECT_EQ(dst.At(1, 0), RGB(40, 0, 200));
    EXPECT_FALSE(ImageList_Draw(list, 7, dst.dc, 0, 0, ILD_NORMAL));
    ImageList_Destroy(list);
    EXPECT_FALSE(ImageList_Draw(list, 0, dst.dc, 0, 0, ILD_NORMAL));
    DeleteObject(strip);
}

// An icon image: BITMAPINFOHEADER (height doubled), colour rows, AND mask rows; bottom-up.
std::vector<BYTE> IconImage(int size, int bpp, COLORREF colour, bool transparentCorner)
{
    BITMAPINFOHEADER h;
    h.biWidth = size;
    h.biHeight = 2 * size;
    h.biBitCount = static_cast<WORD>(bpp);
    std::vector<BYTE> out(sizeof h);
    std::memcpy(out.data(), &h, sizeof h);
    const int stride = ((size * bpp + 31) / 32) * 4;
    for (int y = 0; y < size; ++y) {
        std::vector<BYTE> row(static_cast<std::size_t>(stride), 0);
        for (int x = 0; x < size; ++x) {
            // A masked pixel is black in the colour image, so the XOR leaves the screen alone.
            const COLORREF c = transparentCorner && x == 0 && y == size - 1 ? 0 : colour;
            row[static_cast<std::size_t>(x * bpp / 8)] = GetBValue(c);
            row[static_cast<std::size_t>(x * bpp / 8 + 1)] = GetGValue(c);
            row[static_cast<std::size_t>(x * bpp / 8 + 2)] = GetRValue(c);
            if (bpp == 32)
                row[static_cast<std::size_t>(x * 4 + 3)] = 0;
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    const int maskStride = ((size + 31) / 32) * 4;
    for (int y = 0; y < size; ++y) {
        std::vector<BYTE> row(static_cast<std::size_t>(maskStride), 0);
        if (transparentCorner && y == size - 1)  // the top line in a bottom-up image
            row[0] = 0x80;
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// An icon file of the given images.
std::vector<BYTE> IconFile(const std::vector<std::pair<int, std::vector<BYTE>>>& images, int bpp)
{
    std::vector<BYTE> out(6 + 16 * images.size());
    const WORD head[3] = {0, 1, static_cast<WORD>(images.size())};
    std::memcpy(out.data(), head, 6);
    DWORD offset = static_cast<DWORD>(out.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        BYTE* e = out.data() + 6 + 16 * i;
        e[0] = static_cast<BYTE>(images[i].first);
        e[1] = static_cast<BYTE>(images[i].first);
        const WORD planes = 1, bits = static_cast<WORD>(bpp);
        const DWORD bytes = static_cast<DWORD>(images[i].second.size());
        std::memcpy(e + 4, &planes, 2);
        std::memcpy(e + 6, &bits, 2);
        std::memcpy(e + 8, &bytes, 4);
        std::memcpy(e + 12, &offset, 4);
        offset += bytes;
    }
    for (const auto& img : images)
        out.insert(out.end(), img.second.begin(), img.second.end());
    return out;
}

// The resource form of an icon file's directory, as the skin's icon builder makes it.
std::vector<BYTE> ResourceDirectory(const std::vector<BYTE>& file)
{
    WORD count;
    std::memcpy(&count, file.data() + 4, 2);
    std::vector<BYTE> dir(file.begin(), file.begin() + 6);
    for (WORD i = 0; i < count; ++i) {
        dir.insert(dir.end(), file.begin() + 6 + 16 * i, file.begin() + 6 + 16 * i + 12);
        const WORD id = static_cast<WORD>(i + 1);
        dir.push_back(static_cast<BYTE>(id));
        dir.push_back(static_cast<BYTE>(id >> 8));
    }
    return dir;
}

TEST(Icons, LookupPicksTheImageForEachSize)
{
    const auto file = IconFile({{32, IconImage(32, 24, kBlue, false)}, {16, IconImage(16, 24, kRed, false)}}, 24);
    const auto dir = ResourceDirectory(file);
    EXPECT_EQ(LookupIconIdFromDirectoryEx(dir.data(), TRUE, 16, 16, 0), 2);
    EXPECT_EQ(LookupIconIdFromDirectoryEx(dir.data(), TRUE, 32, 32, 0), 1);
    EXPECT_EQ(LookupIconIdFromDirectoryEx(dir.data(), TRUE, 0, 0, LR_DEFAULTSIZE), 1);  // 32 at 96 dpi
    EXPECT_EQ(LookupIconIdFromDirectoryEx(dir.data(), TRUE, 24, 24, 0), 1);  // rather shrink than grow
    EXPECT_EQ(LookupIconIdFromDirectoryEx(dir.data(), FALSE, 16, 16, 0), 0);  // not a cursor directory
    // An image becomes an icon; the mask keeps the background.
    std::vector<BYTE> small = IconImage(16, 24, kRed, true);
    HICON icon = CreateIconFromResourceEx(small.data(), static_cast<DWORD>(small.size()), TRUE, 0x30000, 16, 16, 0);
    ASSERT_NE(icon, nullptr);
    Canvas dst(16, 16);
    dst.Fill(kGreen);
    ASSERT_TRUE(DrawIconEx(dst.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(dst.At(0, 0), kGreen);
    EXPECT_EQ(dst.At(1, 0), kRed);
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon));
    EXPECT_FALSE(DrawIconEx(dst.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
}

TEST(Icons, AlphaAndPngImagesBlend)
{
    // 32-bit with alpha: one pixel half transparent red.
    std::vector<BYTE> img = IconImage(2, 32, kRed, false);
    img[sizeof(BITMAPINFOHEADER) + 3] = 128;  // (0, bottom) alpha 128
    img[sizeof(BITMAPINFOHEADER) + 8 + 3] = 255;  // (0, top) opaque
    HICON icon = CreateIconFromResourceEx(img.data(), static_cast<DWORD>(img.size()), TRUE, 0x30000, 0, 0, 0);
    ASSERT_NE(icon, nullptr);
    Canvas dst(2, 2);
    dst.Fill(RGB(0, 0, 0));
    DrawIconEx(dst.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    EXPECT_EQ(dst.At(0, 0), kRed);
    EXPECT_EQ(dst.At(0, 1), RGB(128, 0, 0));
    EXPECT_EQ(dst.At(1, 1), RGB(0, 0, 0));  // alpha 0
    DestroyIcon(icon);
}

TEST(Icons, CorruptIconFilesAreRefused)
{
    const auto good = IconFile({{16, IconImage(16, 24, kRed, false)}}, 24);
    struct Bad {
        const char* name;
        std::vector<BYTE> data;
    };
    auto patch = [&](std::size_t at, DWORD v) {
        auto d = good;
        std::memcpy(d.data() + at, &v, 4);
        return d;
    };
    const Bad bad[] = {
        {"empty", {}},
        {"header only", std::vector<BYTE>(good.begin(), good.begin() + 6)},
        {"count past the end", patch(4, 0xFFFF)},
        {"offset past the end", patch(6 + 12, 0x7FFFFFFF)},
        {"size past the end", patch(6 + 8, 0x7FFFFFFF)},
        {"cut image", std::vector<BYTE>(good.begin(), good.end() - 40)},
        {"not an icon", patch(0, 0x00020000 | 0x4D42)},
    };
    const auto dir = std::filesystem::temp_directory_path() / ("korvelav-icons-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (const Bad& b : bad) {
        const std::string path = (dir / "bad.ico").string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data.data()), static_cast<std::streamsize>(b.data.size()));
        EXPECT_EQ(LoadImage(nullptr, path.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE), nullptr) << b.name;
    }
    const std::string path = (dir / "good.ico").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(good.data()), static_cast<std::streamsize>(good.size()));
    HANDLE ok = LoadImage(nullptr, path.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE);
    EXPECT_NE(ok, nullptr);
    DestroyIcon(static_cast<HICON>(ok));
    std::filesystem::remove_all(dir);
}

TEST(Icons, StandardIconsCursorsAndResources)
{
    for (LPCSTR id : {IDI_APPLICATION, IDI_ERROR, IDI_WARNING, IDI_INFORMATION, IDI_QUESTION}) {
        HICON icon = LoadIcon(nullptr, id);
        ASSERT_NE(icon, nullptr);
        ICONINFO info;
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bm;
        GetObject(info.hbmColor, sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, 32);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        EXPECT_TRUE(DestroyIcon(icon));  // shared: still there
        EXPECT_EQ(LoadIcon(nullptr, id), icon);
    }
    HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW), hand = LoadCursor(nullptr, IDC_HAND);
    ASSERT_TRUE(arrow && hand);
    EXPECT_NE(arrow, hand);
    // The standard cursors without a picture of their own are the arrow.
    for (LPCSTR id : {IDC_SIZEWE, IDC_SIZENS, IDC_SIZEALL, IDC_NO, IDC_UPARROW})
        EXPECT_EQ(LoadCursor(nullptr, id), arrow);
    ICONINFO info;
    GetIconInfo(hand, &info);
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.xHotspot, 5u);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    // The test program's own resources: icon group 1 and bitmap 400.
    HINSTANCE self = GetModuleHandle(nullptr);
    EXPECT_NE(LoadIcon(self, MAKEINTRESOURCE(1)), nullptr);
    HBITMAP bmp = LoadBitmap(self, MAKEINTRESOURCE(400));
    ASSERT_NE(bmp, nullptr);
    BITMAP bm;
    EXPECT_EQ(GetObject(bmp, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_GT(bm.bmWidth, 0);
    DeleteObject(bmp);
    EXPECT_EQ(LoadBitmap(self, MAKEINTRESOURCE(401)), nullptr);
}

}  // namespace
