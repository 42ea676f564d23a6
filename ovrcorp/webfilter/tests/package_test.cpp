/*
 * Tests here build package containers in a folder of their own and read them back through the web
 * filter's package functions. A container is a 13-byte header followed by an enciphered zlib
 * stream; the packing tool produces it, or a test joins the parts by hand so that it can spoil one
 * of them. UnpackContainer is handed its key, while ReadPackage works from a path and depends on
 * packages.conf in the program folder. ReadCategoryPackage goes one step further and turns the
 * content into a category map. A refused package must leave the caller's string or map as it was,
 * so tests fill these beforehand.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ovrcorp/webfilter/Package.h"
#include "ovrcorp/webfilter/tests/PackageFixture.h"

namespace {

using namespace packagetest;
using WebFilter::Category;
using WebFilter::CategoryMap;

class Package : public ::testing::Test {
protected:
    Machine machine_;
    // Members are initialised in the order of declaration, so machine_ has to stay above this
    // line: the key is asked from it.
    WebFilter::PackageKey key_ = machine_.Key();
};

TEST_F(Package, MkpkgOutputReadsBackAppendedToTheCallersContent)
{
    // The explicit length keeps the zero byte inside the string: 14 characters of tag, the zero, 6
    // letters and 0xff make 22. Without it the literal would end after 14.
    const std::string content = std::string("<blocked page>\0binary\xff", 22) + std::string(200000, 'x');
    const fs::path file = machine_.ProgramFolder() / "WFBlockedText.dat";
    machine_.Pack(file, content);
    // Text already in the string shows that a read appends and does not assign.
    std::string out = "kept:";
    ASSERT_TRUE(WebFilter::ReadPackage(out, file.string()));
    EXPECT_EQ(out, "kept:" + content);
    EXPECT_EQ(ReadFile(file).substr(0, 13), kHeader) << "magic, version 1, eight zero bytes";
}

// The tool is run as a separate process, so its exit codes are part of what is tested: 2 when the
// key or the IV is not given, 1 when a value is malformed or the input cannot be read.
TEST_F(Package, MkpkgTakesTheKeyOnItsCommandLineAndRefusesBadUse)
{
    const fs::path in = machine_.Root() / "in.txt", out = machine_.Root() / "out.dat";
    WriteFile(in, "by command line");
    const std::string tool = MKPKG_TOOL;
    // Single quotes keep each path one shell argument even if it holds spaces.
    const std::string files = " '" + in.string() + "' '" + out.string() + "'";
    struct Case {
        std::string arguments;
        int exitCode;
    } cases[] = {
        {std::string(" --key ") + kKeyHex + " --iv " + kIvHex + files, 0},
        {std::string(" --key ") + kKeyHex + files, 2},
        {files, 2},
        {std::string(" --key ") + kKeyHex + " --iv 0011" + files, 1},
        {std::string(" --key ") + kKeyHex + " --iv " + kIvHex + " '" + (machine_.Root() / "missing").string() + "' '"
                + out.string() + "'",
            1},
    };
    for (const auto& c : cases) {
        // std::system returns a wait status, not the exit code, hence WEXITSTATUS below. The
        // expected complaints of the failing cases are kept out of the test log.
        const int status = std::system((tool + c.arguments + " 2>/dev/null").c_str());
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.arguments;
    }
    std::string content;
    // The failing cases name the same output file as the first one, so this also shows that they
    // did not spoil it. ReadPackage uses the configured key, which must therefore equal the one
    // given on the command line.
    ASSERT_TRUE(WebFilter::ReadPackage(content, out.string()));
    EXPECT_EQ(content, "by command line");
}

TEST_F(Package, DamagedContainersAreRefusedAndTheContentStays)
{
    const std::string stream = Zlib("<webfilter version=\"1\"/>");
    // Exactly one 16-byte block, enciphered below with false as the last argument so that its
    // final byte is the one checked. Regular padding would add a second, valid block of sixteen
    // 0x10 bytes.
    std::string lastBlockZero(16, 'A');
    lastBlockZero.back() = '\0';  // a last byte of 0 is no PKCS #7 padding
    const std::string good = kHeader + Encipher(stream, key_);
    WebFilter::PackageKey otherKey = key_;
    // One flipped bit is enough: the text deciphers to noise, which fails at the padding or else
    // at the zlib stream.
    otherKey.key[0] ^= 0x80;
    // The cases go from the header inwards to the stream. Cutting 5 bytes leaves a broken block;
    // cutting 16 leaves whole blocks but loses the one with the padding. Cutting 6 bytes from the
    // zlib stream takes its 4-byte check and 2 bytes before it. Version 0 needs the length 5,
    // since a plain literal would end at the zero byte.
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"empty file", ""},
        {"twelve bytes", kHeader.substr(0, 12)},
        {"foreign magic", "QPKH" + kHeader.substr(4) + Encipher(stream, key_)},
        {"version 2", "QPKG\2" + kHeader.substr(5) + Encipher(stream, key_)},
        {"version 0", std::string("QPKG\0", 5) + kHeader.substr(5) + Encipher(stream, key_)},
        {"cut in the middle of a block", good.substr(0, good.size() - 5)},
        {"cut at a block edge", good.substr(0, good.size() - 16)},
        {"bad padding", kHeader + Encipher(lastBlockZero, key_, false)},
        {"not a zlib stream", kHeader + Encipher("plain text, not compressed", key_)},
        {"bad Adler-32 check", ContainerWithBadCheck("<webfilter version=\"1\"/>", key_)},
        {"deflate stream cut short", kHeader + Encipher(stream.substr(0, stream.size() - 6), key_)},
        {"bytes after the stream", kHeader + Encipher(stream + "junk", key_)},
        {"another key", kHeader + Encipher(stream, otherKey)},
    };
    for (const auto& c : cases) {
        std::string content = "previous";
        EXPECT_FALSE(WebFilter::UnpackContainer(c.file, key_, content)) << c.what;
        EXPECT_EQ(content, "previous") << c.what;
        // The same bytes go through the file reader too, so both entry points must refuse them and
        // leave the text alone.
        const fs::path file = machine_.Root() / "case.dat";
        WriteFile(file, c.file);
        EXPECT_FALSE(WebFilter::ReadPackage(content, file.string())) << c.what;
        EXPECT_EQ(content, "previous") << c.what;
    }
    // The undamaged container is accepted with the same key, so the refusals above come from the
    // damage.
    std::string content;
    EXPECT_TRUE(WebFilter::UnpackContainer(good, key_, content));
    EXPECT_EQ(content, "<webfilter version=\"1\"/>");
}

// No cipher blocks after the header means empty content, which is a success that appends nothing.
// A category package needs a root element, so the same file is refused there and the map keeps its
// entry.
TEST_F(Package, HeaderOnlyContainerIsEmptyContentAndNoCategoryPackage)
{
    const fs::path file = machine_.Root() / "Bases/wf001.dat";
    WriteFile(file, kHeader);
    std::string content = "x";
    EXPECT_TRUE(WebFilter::ReadPackage(content, file.string()));
    EXPECT_EQ(content, "x");
    CategoryMap map {{"kept.example", Category::Blocked}};
    EXPECT_FALSE(WebFilter::ReadCategoryPackage(map, file.string())) << "no root element";
    EXPECT_EQ(map.size(), 1u);
}

TEST_F(Package, InflatedSizeIsBoundedBySetting)
{
    // A megabyte of one letter deflates to a tiny file, so the limit has to be applied to the
    // inflated size and not to the file's.
    const std::string big(1 << 20, 'z');
    const std::string file = kHeader + Encipher(Zlib(big), key_);
    WebFilter::PackageKey small = key_;
    // The limit is inclusive: with 1048575 the content of 1048576 bytes is refused, with 1048576
    // it passes.
    small.maxContentBytes = big.size() - 1;
    std::string content;
    EXPECT_FALSE(WebFilter::UnpackContainer(file, small, content));
    EXPECT_TRUE(content.empty());
    small.maxContentBytes = big.size();
    EXPECT_TRUE(WebFilter::UnpackContainer(file, small, content));
    EXPECT_EQ(content.size(), big.size());

    // The key and IV are written again unchanged, so the refusal below can only come from the
    // limit of 1000.
    WriteFile(machine_.ProgramFolder() / "packages.conf",
        std::string("key=") + kKeyHex + "\niv=" + kIvHex + "\nmax_content_bytes=1000\n");
    WriteFile(machine_.Root() / "big.dat", file);
    EXPECT_FALSE(WebFilter::ReadPackage(content, (machine_.Root() / "big.dat").string()));
}

TEST(PackageConfig, KeyAndIvAreRequiredHexOfSixteenBytes)
{
    const std::string key = std::string("key = ") + kKeyHex + "\n";
    const std::string iv = std::string("iv = ") + kIvHex + "\n";
    // Order of lines, comments and blank lines do not matter, but an unknown name or a line
    // without "=" spoils the whole text. The IV ending in 0g has the right 32 characters and fails
    // on the g alone, while 0001 is good hex but just two bytes.
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {key + iv, true},
        {"# comment\n\n" + iv + key + "max_content_bytes = 4096\n", true},
        {key, false},
        {iv, false},
        {key + "iv = 0001\n", false},
        {key + "iv = 000102030405060708090a0b0c0d0e0g\n", false},
        {key + iv + "max_content_bytes = -1\n", false},
        {key + iv + "colour = blue\n", false},
        {key + iv + "just words\n", false},
    };
    for (const auto& c : cases) {
        WebFilter::PackageKey out;
        EXPECT_EQ(WebFilter::ParsePackageConfig(c.text, out), c.ok) << c.text;
    }
    WebFilter::PackageKey out;
    ASSERT_TRUE(WebFilter::ParsePackageConfig(key + iv + "max_content_bytes = 4096\n", out));
    // First byte of the key and last of the IV: together they show that hex pairs are stored in
    // reading order.
    EXPECT_EQ(out.key[0], 0x2b);
    EXPECT_EQ(out.iv[15], 0x0f);
    EXPECT_EQ(out.maxContentBytes, 4096u);
    // The same object still holds 4096 from the parse before, so a missing setting must put back
    // the default of 64 MiB.
    ASSERT_TRUE(WebFilter::ParsePackageConfig(key + iv, out));
    EXPECT_EQ(out.maxContentBytes, std::size_t {64} << 20);
}

// Packages and their key are read only where no other user could have put or changed them.
TEST_F(Package, FilesOthersCouldChangeAreNotRead)
{
    // Root can also open files whatever their mode, so a refusal below comes from the reader's own
    // checks and not from the system.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to other users";
    const fs::path folder = machine_.Root() / "Bases";
    const fs::path file = folder / "pa001.dat";
    machine_.Pack(file, "content");
    std::string content;
    ASSERT_TRUE(WebFilter::ReadPackage(content, file.string()));

    // Each step makes one thing wrong and then puts it right, so that steps do not add up. Reading
    // works again after each undo and fails once packages.conf is gone, so the key file is looked
    // at on every read and not remembered.
    struct Step {
        const char* what;
        std::function<void()> make, undo;
    } steps[] = {
        {"folder writable by others", [&] { ::chmod(folder.c_str(), 0777); }, [&] { ::chmod(folder.c_str(), 0755); }},
        {"folder of another user", [&] { (void)::chown(folder.c_str(), 4321, 0); },
            [&] { (void)::chown(folder.c_str(), 0, 0); }},
        {"file writable by others", [&] { ::chmod(file.c_str(), 0646); }, [&] { ::chmod(file.c_str(), 0644); }},
        {"file writable by a user group", [&] { (void)::chown(file.c_str(), 0, 4321), ::chmod(file.c_str(), 0664); },
            [&] { (void)::chown(file.c_str(), 0, 0), ::chmod(file.c_str(), 0644); }},
        {"file of another user", [&] { (void)::chown(file.c_str(), 4321, 0); },
            [&] { (void)::chown(file.c_str(), 0, 0); }},
        {"key file writable by others", [&] { ::chmod((machine_.ProgramFolder() / "packages.conf").c_str(), 0666); },
            [&] { ::chmod((machine_.ProgramFolder() / "packages.conf").c_str(), 0644); }},
        {"no key file", [&] { fs::rename(machine_.ProgramFolder() / "packages.conf", machine_.Root() / "away"); },
            [&] { fs::rename(machine_.Root() / "away", machine_.ProgramFolder() / "packages.conf"); }},
    };
    for (const auto& s : steps) {
        s.make();
        // Reads append, so the text of the last good read has to go before emptiness can be
        // checked.
        content.clear();
        EXPECT_FALSE(WebFilter::ReadPackage(content, file.string())) << s.what;
        EXPECT_TRUE(content.empty()) << s.what;
        s.undo();
        EXPECT_TRUE(WebFilter::ReadPackage(content, file.string())) << s.what << ": undone";
    }
    // The target was readable after the last undo, which leaves the link itself as the reason for
    // the refusal.
    fs::create_symlink(file, folder / "link.dat");
    EXPECT_FALSE(WebFilter::ReadPackage(content, (folder / "link.dat").string())) << "a link is not followed";
}

TEST_F(Package, CategoryPackageCases)
{
    // Entries with category 3, with none or with a word are skipped without failing the package.
    // For a repeated domain the later entry wins: dup.example is first 1, then 2, and ends as
    // ContentRestricted. A domain element without text still gives an entry, under the empty name.
    // The version must be written exactly as 1, so 1.0 is refused.
    struct Case {
        const char* what;
        std::string xml;
        bool ok;
        CategoryMap map;
    } cases[] = {
        {"domains in any case of names, text trimmed and lower-cased",
            "\xEF\xBB\xBF<WebFilter Version=\"1\"><DOMAINS>"
            "<domain category=\"1\">  Shop.Example.COM \n</domain>"
            "<Domain CATEGORY=\"2\">kids.example</Domain>"
            "<domain category=\"3\">three.example</domain>"
            "<domain>none.example</domain>"
            "<domain category=\"x\">word.example</domain>"
            "<domain category=\"1\">dup.example</domain><domain category=\"2\">DUP.example</domain>"
            "</DOMAINS></WebFilter>",
            true,
            {{"shop.example.com", Category::Blocked}, {"kids.example", Category::ContentRestricted},
                {"dup.example", Category::ContentRestricted}}},
        {"domains without entries clear the categories", "<webfilter version=\"1\"><domains/></webfilter>", true, {}},
        {"no domains element", "<webfilter version=\"1\"><other/></webfilter>", true, {}},
        {"a domain without text", "<webfilter version=\"1\"><domains><domain category=\"1\"/></domains></webfilter>",
            true, {{"", Category::Blocked}}},
        {"version 2", "<webfilter version=\"2\"><domains/></webfilter>", false, {}},
        {"version missing", "<webfilter><domains/></webfilter>", false, {}},
        {"version with a decimal point", "<webfilter version=\"1.0\"><domains/></webfilter>", false, {}},
        {"another root", "<firewall version=\"1\"/>", false, {}},
        {"not well-formed", "<webfilter version=\"1\"><domains></webfilter>", false, {}},
        {"empty", "", false, {}},
    };
    for (const auto& c : cases) {
        // The earlier entry must vanish on success, since the map is replaced and not merged, and
        // must survive a refusal.
        CategoryMap map {{"previous.example", Category::Blocked}};
        const fs::path file = machine_.Root() / "Bases/wf001.dat";
        machine_.Pack(file, c.xml);
        EXPECT_EQ(WebFilter::ReadCategoryPackage(map, file.string()), c.ok) << c.what;
        if (c.ok)
            EXPECT_EQ(map, c.map) << c.what;
        else
            EXPECT_EQ(map, (CategoryMap {{"previous.example", Category::Blocked}})) << c.what;
    }
}

}  // namespace
