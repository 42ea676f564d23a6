/*
 * Feeds hand-built bytes and names to the skin helpers and checks both the accepted form and the
 * refusals. The icon and bitmap tests start from one good byte image and spoil a single property
 * per case, so a refusal points at one check. The log tests write through a scheme and read the
 * file back while that scheme still exists, which needs every line to have reached the file by
 * then.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "gui/skin/tests/skin_fixture.h"

namespace {

TEST(ResourceNameText, NumbersAndNames)
{
    // A number is printed with 0xFFFF0000 added: 4294901760 + 5 gives 4294901765. A pointer
    // holding a small integer is treated the same way, while a real string comes back unchanged.
    EXPECT_EQ(ResourceNameText(5u), "4294901765");
    EXPECT_EQ(ResourceNameText(reinterpret_cast<LPCSTR>(std::uintptr_t {100})), "4294901860");
    EXPECT_EQ(ResourceNameText("IDD_MAIN"), "IDD_MAIN");
}

TEST(FindToken, QuotesAndEnd)
{
    const std::string text = R"(<a id="<bitmaps>"><bitmaps>)";
    EXPECT_EQ(FindToken(text.c_str(), "<bitmaps>", text.size(), false, 0, false), 18u) << "quoted text is skipped";
    // The quoted token starts at 7 and is 9 characters long, so 16 is the position just after it.
    EXPECT_EQ(FindToken(text.c_str(), "<bitmaps>", text.size(), true, 0, true), 16u);
    EXPECT_THROW(FindToken(text.c_str(), "</bitmap>", text.size(), false, 0, true), TokenNotFound);
    // The real token begins at 18, so a length of 20 cuts it after two characters.
    EXPECT_THROW(FindToken(text.c_str(), "<bitmaps>", 20, false, 0, false), TokenNotFound)
        << "nothing is read past the end";
}

std::string ReadAll(const std::string& path)
{
    // Binary mode keeps the \r\n endings and the zero bytes that the log tests look for.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(MissingResourceLog, SwitchIgnoredIdsAndLine)
{
    skintest::SkinFiles files;
    CSkinScheme scheme;
    ASSERT_TRUE(scheme.OpenLog(files.Path("skin.log")));
    std::string out;
    scheme.LoadCStringA(4, out);  // logging off
    scheme.SetLogging(true);
    ReportMissingResource(scheme, "LoadCursor", 32512u);
    ReportMissingResource(scheme, "LoadCursor", 32649u);
    scheme.LoadCStringW(4, out);
    EXPECT_EQ(scheme.LoadDialogData("IDD_X"), nullptr);
    // Neither the call made before logging was on nor the two cursor numbers left a line. A
    // resource asked for by a text name is logged with ID 0.
    EXPECT_EQ(ReadAll(files.Path("skin.log")),
        "Function LoadCStringW hasn't returned resource with such ID 4;\r\n"
        "Function LoadDialogData hasn't returned resource with such ID 0;\r\n");
    struct stat st { };
    ASSERT_EQ(::stat(files.Path("skin.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(MissingResourceLog, WrapsOnTheWritePositionAndKeepsLinesInOrder)
{
    skintest::SkinFiles files;
    CSkinScheme scheme;
    ASSERT_TRUE(scheme.OpenLog(files.Path("skin.log")));
    scheme.SetLogging(true);
    std::string out;
    const int total = 2000;  // about 120000 bytes: one wrap
    for (int id = 1; id <= total; ++id)
        scheme.LoadCStringA(static_cast<UINT>(id), out);
    const std::string log = ReadAll(files.Path("skin.log"));
    EXPECT_LT(log.size(), 110000u);
    // The head holds the newest lines one after another, then zeros, then the older tail.
    std::istringstream head(log.substr(0, log.find('\0')));
    std::string line;
    int previous = 0, lines = 0;
    while (std::getline(head, line)) {
        const auto at = line.rfind(' ');
        // The id follows the last space, and atoi stops at the semicolon behind it.
        const int id = std::atoi(line.c_str() + at + 1);
        // The first line after the wrap has no known predecessor, so comparing starts with the
        // second.
        if (previous) {
            EXPECT_EQ(id, previous + 1);
        }
        previous = id;
        ++lines;
    }
    EXPECT_GT(lines, 100) << "lines after the wrap follow each other";
    EXPECT_EQ(previous, total);
}

// A one-image icon file: 16 x 16, 32 bits, colour rows and an AND mask.
std::vector<unsigned char> IconFile(std::uint32_t declaredOffset = 22)
{
    const int side = 16;
    // The image is a 40-byte header, 1024 bytes of colour and 16 mask rows padded to 4 bytes each,
    // 1128 bytes in all.
    std::vector<unsigned char> image(40 + side * side * 4 + side * 4, 0);
    auto put32 = [](std::vector<unsigned char>& v, std::size_t at, std::uint32_t x) { std::memcpy(&v[at], &x, 4); };
    put32(image, 0, 40);
    put32(image, 4, side);
    // An icon's header counts the colour rows and the mask rows together, hence twice the side.
    put32(image, 8, side * 2);
    image[12] = 1;
    image[14] = 32;
    for (int k = 0; k < side * side; ++k)
        put32(image, 40 + 4 * k, 0xFF0000FF);
    std::vector<unsigned char> file(22 + image.size(), 0);
    file[2] = 1;
    file[4] = 1;
    file[6] = side;
    file[7] = side;
    file[10] = 1;
    file[12] = 32;
    put32(file, 14, static_cast<std::uint32_t>(image.size()));
    // This changes the field alone. The image stays at 22, after the 6-byte header and one 16-byte
    // entry, so 5000 points beyond the 1150-byte file.
    put32(file, 18, declaredOffset);
    std::memcpy(file.data() + 22, image.data(), image.size());
    return file;
}

TEST(IconConversion, GoodFileAndCheckedOffsets)
{
    auto good = IconFile();
    HICON icon = CreateIconFromIconFile(good.data(), good.size(), 16, 16, 0);
    ASSERT_NE(icon, nullptr);
    DestroyIcon(icon);
    struct {
        const char* name;
        std::vector<unsigned char> bytes;
    } const bad[] = {
        {"offset past the end", IconFile(5000)},
        {"truncated image",
            [] {
                auto v = IconFile();
                v.resize(100);
                return v;
            }()},
        {"only a header", {0, 0, 1, 0, 0, 0}},
        {"count larger than the entries", {0, 0, 1, 0, 9, 0, 16, 16}},
        {"empty", {}},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CreateIconFromIconFile(c.bytes.data(), c.bytes.size(), 16, 16, 0), nullptr);
    }
    EXPECT_EQ(CreateCursorFromCursorFile(good.data(), good.size(), 16, 16, 0), nullptr) << "an icon is no cursor";
}

TEST(PackedDib, ChecksEveryFieldAgainstTheBytes)
{
    auto good = skintest::PackedDib(3, 2, 0x102030);
    HBITMAP bitmap = CreateBitmapFromPackedDib(good.data(), good.size());
    ASSERT_NE(bitmap, nullptr);
    DeleteObject(bitmap);
    // Works on a copy, so each case differs from the good bitmap in one four-byte field. The
    // offsets count from the 14-byte file header, which puts the width at 18 and the height at 22.
    auto withField = [&](std::size_t at, std::uint32_t value) {
        auto v = good;
        std::memcpy(&v[at], &value, 4);
        return v;
    };
    const std::vector<unsigned char> bad[] = {
        withField(10, 1000),  // bits offset past the end
        withField(18, 100000),  // width past the limit
        withField(22, 5),  // more rows than bytes
        withField(14, 9999),  // header larger than the data
        {good.begin(), good.end() - 1},  // one byte short
        {good.begin(), good.begin() + 20},
    };
    for (const auto& v : bad)
        EXPECT_EQ(CreateBitmapFromPackedDib(v.data(), v.size()), nullptr);
}

}  // namespace
