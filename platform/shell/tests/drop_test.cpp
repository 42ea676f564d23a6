// Dropped-file blocks: written and read back with any path bytes, and malformed blocks refused.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/shell/drop.h"

namespace {

// Builds a block with MakeDropBlock and reads it back through DragQueryFile and DragQueryPoint.
// The paths hold a blank, the byte 0xff and a lone "/", so bytes must come back as they went in,
// whatever their encoding.
TEST(Drop, ABlockCarriesItsPathsAndPoint)
{
    const std::vector<std::string> paths = {"/home/u/a.txt", "/tmp/bad\xff name", "/"};
    HDROP drop = Platform::Shell::MakeDropBlock(paths, POINT {12, 34});
    ASSERT_NE(drop, nullptr);
    // The index 0xFFFFFFFF asks for the number of paths instead of a path.
    EXPECT_EQ(DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0), 3u);
    for (UINT i = 0; i < 3; ++i) {
        // With no buffer the answer is the path's length without its ending zero, 13 for the first
        // one.
        EXPECT_EQ(DragQueryFile(drop, i, nullptr, 0), paths[i].size());
        char buffer[64];
        EXPECT_EQ(DragQueryFile(drop, i, buffer, sizeof buffer), paths[i].size());
        EXPECT_EQ(std::string(buffer), paths[i]);
    }
    // Five bytes hold four path bytes and the zero, and the answer is the 4 copied, not the full
    // 13.
    char small[5];
    EXPECT_EQ(DragQueryFile(drop, 0, small, sizeof small), 4u);
    EXPECT_STREQ(small, "/hom");
    EXPECT_EQ(DragQueryFile(drop, 3, nullptr, 0), 0u);
    POINT pt {};
    EXPECT_TRUE(DragQueryPoint(drop, &pt));
    EXPECT_EQ(pt.x, 12);
    EXPECT_EQ(pt.y, 34);
    DragFinish(drop);
}

HDROP Raw(const std::vector<BYTE>& bytes)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    // An empty vector may give a null data(), which memcpy must not get even for zero bytes.
    if (!bytes.empty())
        std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    return reinterpret_cast<HDROP>(h);
}

// The offset is stored as given, so a case can misstate it; the tail really starts at
// sizeof(DROPFILES).
std::vector<BYTE> Header(DWORD offset, BOOL wide, const std::string& tail)
{
    DROPFILES d {offset, {0, 0}, FALSE, wide};
    std::vector<BYTE> out(sizeof d + tail.size());
    std::memcpy(out.data(), &d, sizeof d);
    std::memcpy(out.data() + sizeof d, tail.data(), tail.size());
    return out;
}

TEST(Drop, MalformedBlocksAreRefused)
{
    // Tails with zeros inside need an explicit length, or the string would stop at the first one.
    // "/a\0" with length 3 ends its path but lacks the second zero that ends the list.
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"shorter than its header", {1, 2, 3}},
        {"an offset past the end", Header(4096, FALSE, std::string("/a\0\0", 4))},
        {"an offset inside the header", Header(4, FALSE, std::string("/a\0\0", 4))},
        {"a path without its zero", Header(sizeof(DROPFILES), FALSE, "/abc")},
        {"no ending zero", Header(sizeof(DROPFILES), FALSE, std::string("/a\0", 3))},
        {"wide paths", Header(sizeof(DROPFILES), TRUE, std::string("/\0\0\0\0\0", 6))},
    };
    for (const auto& c : cases) {
        HDROP drop = Raw(c.bytes);
        EXPECT_EQ(DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0), 0u) << c.what;
        char buffer[8] = "x";
        EXPECT_EQ(DragQueryFile(drop, 0, buffer, sizeof buffer), 0u) << c.what;
        DragFinish(drop);
    }
    // The tail is only the list's ending zero, so there are no paths to count.
    HDROP empty = Raw(Header(sizeof(DROPFILES), FALSE, std::string("\0", 1)));
    EXPECT_EQ(DragQueryFile(empty, 0xFFFFFFFF, nullptr, 0), 0u);
    DragFinish(empty);
}

}  // namespace
