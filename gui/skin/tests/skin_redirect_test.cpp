/*
 * Checks that ordinary Win32 and CString resource calls, made with a null module, are answered
 * from a loaded skin. The fixture packs two strings and one bitmap into a temporary file and loads
 * it with LoadSkin, after which the hooks must be in place; UnloadSkin must remove them again. In
 * between, the tests read strings singly and as a raw block, load the bitmap, and ask for ids the
 * skin lacks.
 */
#include "gui/skin/SkinResourceRedirect.h"

#include <gtest/gtest.h>

#include "gui/skin/tests/skin_fixture.h"

namespace {

LPCSTR Id(UINT n) { return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(n)); }

// Loads a skin into the process's scheme for the test and unloads it afterwards.
class SkinRedirectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mkskin::Skin skin;
        // Both ids fall in string block 2, since 17 / 16 + 1 and 18 / 16 + 1 are 2. The second
        // text is 7 bytes of UTF-8 but 5 UTF-16 units.
        skin.strings = {{17, "Scan"}, {18, "Grüße"}};
        skin.bitmaps.push_back({"100", skintest::PackedDib(5, 4, 0xABCDEF), {}});
        const std::string path = files.Write(mkskin::Pack(skin));
        ASSERT_EQ(LoadSkin(path.c_str()), S_OK);
        ASSERT_TRUE(ResourceHooksInstalled());
    }
    void TearDown() override
    {
        UnloadSkin();
        EXPECT_FALSE(ResourceHooksInstalled());
    }
    skintest::SkinFiles files;
};

TEST_F(SkinRedirectTest, StringsComeFromTheSkinWithTheBuffersLimits)
{
    char buffer[16];
    EXPECT_EQ(LoadString(nullptr, 17, buffer, 5), 4);
    EXPECT_STREQ(buffer, "Scan");
    EXPECT_EQ(LoadString(nullptr, 17, buffer, 4), 3) << "cut to the buffer";
    EXPECT_STREQ(buffer, "Sca");
    // Cleared first, so the error read below comes from the zero-length call.
    SetLastError(0);
    EXPECT_EQ(LoadString(nullptr, 17, buffer, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CString text;
    ASSERT_TRUE(text.LoadString(18));
    EXPECT_STREQ(text, "Grüße");
    EXPECT_EQ(LoadString(nullptr, 999, buffer, 16), 0) << "neither the skin nor the program has it";
}

TEST_F(SkinRedirectTest, StringBlocksAndTheirFallThrough)
{
    // Block 2 holds ids 16 to 31.
    HRSRC block = FindResource(nullptr, MAKEINTRESOURCE(2), RT_STRING);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(FindResourceEx(nullptr, RT_STRING, MAKEINTRESOURCE(2), 0), block) << "built once";
    const auto* units = static_cast<const WORD*>(LockResource(LoadResource(nullptr, block)));
    ASSERT_NE(units, nullptr);
    // Entries run in id order: id 16 is empty and takes just a zero length word, then id 17 has
    // its length and characters.
    EXPECT_EQ(units[0], 0);
    EXPECT_EQ(units[1], 4);
    EXPECT_EQ(units[2], u'S');
    // Sixteen length words, 4 units for id 17 and 5 for id 18, 2 bytes each: 50 bytes.
    EXPECT_EQ(SizeofResource(nullptr, block), (16u + 4 + 5) * 2);
    EXPECT_EQ(FindResource(nullptr, MAKEINTRESOURCE(40), RT_STRING), nullptr)
        << "a block of empty skin strings falls through to the program's resources";
    EXPECT_EQ(FindResourceEx(nullptr, RT_BITMAP, MAKEINTRESOURCE(100), 0), nullptr)
        << "a bitmap is not looked for in the skin";
}

TEST_F(SkinRedirectTest, BitmapsFromTheSkinButNotFromFiles)
{
    HBITMAP bitmap = LoadBitmap(nullptr, MAKEINTRESOURCE(100));
    ASSERT_NE(bitmap, nullptr);
    BITMAP info {};
    GetObject(bitmap, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 5);
    DeleteObject(bitmap);
    HANDLE image = LoadImage(nullptr, MAKEINTRESOURCE(100), IMAGE_BITMAP, 0, 0, 0);
    ASSERT_NE(image, nullptr);
    DeleteObject(image);
    // 4294901860 is 0xFFFF0000 + 100, the skin's own name for bitmap 100, here naming a file that
    // was not written.
    EXPECT_EQ(LoadImage(nullptr, files.Path("4294901860").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr)
        << "a file load never asks the skin";
    EXPECT_EQ(LoadBitmap(nullptr, MAKEINTRESOURCE(101)), nullptr);
}

TEST(SkinRedirect, AFailedLoadTakesTheRedirectAway)
{
    skintest::SkinFiles files;
    EXPECT_EQ(LoadSkin(files.Path("absent.xml").c_str()), E_INVALIDARG);
    EXPECT_FALSE(ResourceHooksInstalled());
    (void)Id;
}

}  // namespace
