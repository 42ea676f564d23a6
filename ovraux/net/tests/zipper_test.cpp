// The zip packing: archives written here are read by Python's zipfile, archives of zipfile and
// of the zip program are read here, entry naming and lookup follow their rules, and hostile
// archives write nothing outside their target folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "ovraux/net/Zipper.h"

namespace {

namespace fs = std::filesystem;
using AuxZip::CUnzipper;
using AuxZip::CZipper;
using AuxZip::UnzipFileInfo;

std::string Shell(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    ::pclose(pipe);
    return out;
}

std::string Tool(const std::string& arguments)
{
    return Shell(std::string("/usr/bin/python3 -B ") + ZIP_TOOL + " " + arguments + " 2>&1");
}

void Write(const fs::path& file, const std::string& data)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << data;
}

std::string Read(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets a file's modification time to a local time with odd seconds.
std::time_t SetLocalTime(const fs::path& file, int year, int month, int day, int hour, int minute, int second)
{
    std::tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    const timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    return when;
}

std::set<std::string> Tree(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(item.path(), folder).string() + (item.is_directory() ? "/" : ""));
    return names;
}

class ZipperTest : public ::testing::Test {
protected:
    korvelav::testing::TempRoot root_ {"kvz"};
    fs::path data_ = root_.path() / "data";
};

TEST_F(ZipperTest, ZipfileReadsWhatTheZipperWroteWithCrcDatesAndModes)
{
    Write(data_ / "report.txt", "a report\n");
    Write(data_ / "sub" / "big.bin", std::string(70000, 'q') + "tail");
    ::chmod((data_ / "sub" / "big.bin").c_str(), 0640);
    const std::time_t reportTime = SetLocalTime(data_ / "report.txt", 2019, 7, 8, 9, 10, 11);
    const std::time_t bigTime = SetLocalTime(data_ / "sub" / "big.bin", 2024, 12, 31, 23, 59, 59);

    const fs::path archive = root_.path() / "out.zip";
    {
        CZipper zipper(archive.c_str(), data_.c_str());
        ASSERT_TRUE(zipper.IsOpen());
        EXPECT_TRUE(zipper.AddFile((data_ / "report.txt").c_str()));
        EXPECT_TRUE(zipper.AddFile("sub/big.bin"));
        EXPECT_EQ(zipper.FileCount(), 2u);
        EXPECT_EQ(zipper.FolderCount(), 0u);
        EXPECT_EQ(zipper.TotalSize(), 9u + 70004u);
        EXPECT_TRUE(zipper.Close());
        EXPECT_EQ(zipper.FileCount(), 0u) << "counters reset on close";
    }
    auto expectedLine = [](const std::string& name, const std::string& content, std::time_t when, int mode) {
        std::tm local {};
        ::localtime_r(&when, &local);
        char line[160];
        std::snprintf(line, sizeof line, "%s %08lx %04d-%02d-%02d %02d:%02d:%02d %o", name.c_str(),
            ::crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())),
            local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec / 2 * 2,
            mode);
        return std::string(line);
    };
    const std::string expected = expectedLine("report.txt", "a report\n", reportTime, 0100644) + "\n"
        + expectedLine("sub/big.bin", std::string(70000, 'q') + "tail", bigTime, 0100640) + "\nok\n";
    EXPECT_EQ(Tool("read " + archive.string()), expected);

    // Appending keeps the entries there.
    Write(data_ / "more.txt", "more");
    {
        CZipper zipper(archive.c_str(), data_.c_str(), true);
        EXPECT_TRUE(zipper.AddFile("more.txt"));
    }
    const std::string appended = Tool("read " + archive.string());
    EXPECT_NE(appended.find("report.txt "), std::string::npos) << appended;
    EXPECT_NE(appended.find("more.txt "), std::string::npos) << appended;
}

TEST_F(ZipperTest, EntryNamesFollowTheRootFolderRules)
{
    Write(data_ / "x" / "y" / "report.txt", "r");
    Write(data_ / "sub" / "a.txt", "a");
    Write(data_ / "b.txt", "b");
    Write(root_.path() / "other" / "a.txt", "o");
    Write(root_.path() / "c.txt", "c");
    struct Case {
        std::string path;
        bool flat;
        const char* entry;  // null: AddFile fails
    } cases[] = {
        {(data_ / "x" / "y" / "report.txt").string(), true, "report.txt"},
        {(root_.path() / "other" / "a.txt").string(), true, "a.txt"},
        {(data_ / "sub" / "a.txt").string(), false, "sub/a.txt"},
        {(root_.path() / "other" / "a.txt").string(), false, nullptr},
        {(data_ / ".." / "c.txt").string(), false, nullptr},
        {"./b.txt", false, "b.txt"},
        {"sub/a.txt", false, "sub/a.txt"},
        {"../c.txt", false, nullptr},
        {"sub/../../c.txt", false, nullptr},
        {"missing.txt", false, nullptr},
    };
    for (const Case& c : cases) {
        const fs::path archive = root_.path() / "names.zip";
        CZipper zipper(archive.c_str(), data_.c_str());
        EXPECT_EQ(zipper.AddFile(c.path.c_str(), c.flat), c.entry != nullptr) << c.path;
        zipper.Close();
        if (!c.entry)
            continue;
        CUnzipper reader(archive.c_str());
        UnzipFileInfo info;
        ASSERT_TRUE(reader.GetCurrentFileInfo(info)) << c.path;
        EXPECT_EQ(info.name, c.entry) << c.path;
    }
    // Without a root folder the archive's own folder is the root.
    const fs::path archive = data_ / "own.zip";
    CZipper zipper(archive.c_str());
    EXPECT_TRUE(zipper.AddFile((data_ / "sub" / "a.txt").c_str()));
    EXPECT_FALSE(zipper.AddFile((root_.path() / "c.txt").c_str()));
}

TEST_F(ZipperTest, ReadsArchivesOfZipfileAndOfTheZipProgram)
{
    const fs::path pyArchive = root_.path() / "py.zip";
    ASSERT_EQ(Tool("make plain " + pyArchive.string()), "");
    Write(data_ / "tree" / "one.txt", "one\n");
    Write(data_ / "tree" / "deep" / "two.txt", std::string(5000, 't'));
    const std::time_t twoTime = SetLocalTime(data_ / "tree" / "deep" / "two.txt", 2022, 2, 3, 4, 5, 7);
    const fs::path zipArchive = root_.path() / "tool.zip";
    Shell("cd " + data_.string() + " && /usr/bin/zip -qr " + zipArchive.string() + " tree");

    struct Case {
        fs::path archive;
        std::vector<std::pair<std::string, std::string>> files;  // relative path, content
        std::vector<std::string> folders;
    } cases[] = {
        {pyArchive, {{"a.txt", "alpha\n"}, {"bin/A.DLL", std::string(700, ' ')}, {"sub/b.txt", "beta\n"}}, {"empty"}},
        {zipArchive, {{"tree/one.txt", "one\n"}, {"tree/deep/two.txt", std::string(5000, 't')}}, {"tree/deep"}},
    };
    std::string library;
    for (int i = 0; i < 100; ++i)
        library += "library";
    cases[0].files[1].second = library;

    for (const Case& c : cases) {
        CUnzipper reader(c.archive.c_str());
        ASSERT_TRUE(reader.IsOpen()) << c.archive;
        const fs::path target = root_.path() / "out" / c.archive.stem();
        for (bool more = reader.GoToFirstFile(); more; more = reader.GoToNextFile())
            EXPECT_TRUE(reader.ExtractCurrentFile(target.c_str())) << c.archive;
        for (const auto& [name, content] : c.files)
            EXPECT_EQ(Read(target / name), content) << c.archive << " " << name;
        for (const auto& folder : c.folders)
            EXPECT_TRUE(fs::is_directory(target / folder)) << c.archive << " " << folder;
    }
    // The entry's time comes back to two seconds.
    struct stat st { };
    ASSERT_EQ(::stat((root_.path() / "out" / "tool" / "tree" / "deep" / "two.txt").c_str(), &st), 0);
    EXPECT_LE(std::abs(static_cast<long>(st.st_mtime - twoTime)), 2L);

    // The default folder is the archive's path without its extension.
    CUnzipper reader(pyArchive.c_str());
    EXPECT_EQ(reader.DefaultFolder(), (root_.path() / "py").string());
    ASSERT_TRUE(reader.LocateFile("a.txt"));
    EXPECT_TRUE(reader.ExtractCurrentFile());
    EXPECT_EQ(Read(root_.path() / "py" / "a.txt"), "alpha\n");
    ASSERT_TRUE(reader.LocateFile("sub/b.txt"));
    EXPECT_TRUE(reader.ExtractCurrentFile(nullptr, true));
    EXPECT_EQ(Read(root_.path() / "py" / "b.txt"), "beta\n") << "flat drops the entry's folders";
}

TEST_F(ZipperTest, LocateMatchesWholeNamesOrFlatOwnNamesWithoutRegardToCase)
{
    const fs::path archive = root_.path() / "py.zip";
    ASSERT_EQ(Tool("make plain " + archive.string()), "");
    struct Case {
        const char* wanted;
        bool flat;
        const char* found;  // null: not found
    } cases[] = {
        {"a.dll", true, "bin/A.DLL"},
        {"a.dll", false, nullptr},
        {"BIN/a.dll", false, "bin/A.DLL"},
        {"bin\\A.DLL", false, "bin/A.DLL"},
        {"B.TXT", true, "sub/b.txt"},
        {"b.txt", false, nullptr},
        {"a.txt", false, "a.txt"},
        {"missing", true, nullptr},
    };
    CUnzipper reader(archive.c_str());
    for (const Case& c : cases) {
        EXPECT_EQ(reader.LocateFile(c.wanted, c.flat), c.found != nullptr) << c.wanted << " flat " << c.flat;
        UnzipFileInfo info;
        if (c.found && reader.GetCurrentFileInfo(info)) {
            EXPECT_EQ(info.name, c.found) << c.wanted;
        }
    }
}

TEST_F(ZipperTest, HostileArchivesWriteNothingOutsideTheTargetAndFailCleanly)
{
    const fs::path box = root_.path() / "box";
    const fs::path outside = root_.path() / "outside";
    fs::create_directories(outside);
    Write(outside / "keep.txt", "kept");
    struct Case {
        const char* kind;
        bool opens;
        std::set<std::string> tree;  // what the target holds afterwards
    } cases[] = {
        {"dotdot", true, {}},
        {"abs", true, {}},
        {"drive", true, {}},
        {"back", true, {}},
        {"link", true, {"evil/", "evil/x.txt"}},  // the link entry refused, its path a real folder
        {"bomb", true, {}},
        {"many", false, {}},
        {"cut", false, {}},
    };
    for (const Case& c : cases) {
        const fs::path archive = root_.path() / (std::string(c.kind) + ".zip");
        ASSERT_EQ(Tool(std::string("make ") + c.kind + " " + archive.string()), "") << c.kind;
        const fs::path target = box / c.kind;
        fs::create_directories(target);
        CUnzipper reader;
        reader.SetLimits({5, 1 << 20});
        ASSERT_EQ(reader.Open(archive.c_str()), c.opens) << c.kind;
        bool all = c.opens;
        for (bool more = c.opens && reader.GoToFirstFile(); more; more = reader.GoToNextFile())
            all = reader.ExtractCurrentFile(target.c_str()) && all;
        EXPECT_FALSE(all) << c.kind << ": some entry must be refused";
        EXPECT_EQ(Tree(target), c.tree) << c.kind;
        EXPECT_EQ(Tree(outside), std::set<std::string> {"keep.txt"}) << c.kind;
        EXPECT_FALSE(fs::exists(root_.path() / "x.txt")) << c.kind;
        EXPECT_FALSE(fs::exists(box / "x.txt")) << c.kind;
    }
    EXPECT_FALSE(fs::exists("/abs.txt"));
}

TEST_F(ZipperTest, ExtractionGoesThroughNoLinkInTheTarget)
{
    const fs::path archive = root_.path() / "py.zip";
    ASSERT_EQ(Tool("make plain " + archive.string()), "");
    const fs::path target = root_.path() / "target";
    const fs::path outside = root_.path() / "outside";
    fs::create_directories(target);
    fs::create_directories(outside);
    Write(outside / "a.txt", "outside");
    // A link where a folder of the entry goes, and one where the file itself goes.
    fs::create_directory_symlink(outside, target / "sub");
    fs::create_symlink(outside / "a.txt", target / "a.txt");

    CUnzipper reader(archive.c_str());
    ASSERT_TRUE(reader.LocateFile("sub/b.txt"));
    EXPECT_FALSE(reader.ExtractCurrentFile(target.c_str()));
    EXPECT_FALSE(fs::exists(outside / "b.txt"));
    ASSERT_TRUE(reader.LocateFile("a.txt"));
    EXPECT_TRUE(reader.ExtractCurrentFile(target.c_str()));
    EXPECT_EQ(Read(outside / "a.txt"), "outside") << "the file replaced the link, not its target";
    EXPECT_FALSE(fs::is_symlink(target / "a.txt"));
    EXPECT_EQ(Read(target / "a.txt"), "alpha\n");
    // A folder entry is made under the target.
    ASSERT_TRUE(reader.LocateFile("empty/"));
    EXPECT_TRUE(reader.ExtractCurrentFile(target.c_str()));
    EXPECT_TRUE(fs::is_directory(target / "empty"));
}

TEST(SafeEntryName, RefusesNamesThatLeaveTheirFolder)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a/b.txt", "a/b.txt"},
        {"a\\b.txt", "a/b.txt"},
        {"./a//b/", "a/b"},
        {"a/./b", "a/b"},
        {"../a", ""},
        {"a/../b", ""},
        {"..\\a", ""},
        {"/abs", ""},
        {"\\abs", ""},
        {"C:x", ""},
        {"c:/x", ""},
        {"", ""},
        {"..", ""},
        {"a..b/c", "a..b/c"},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(AuxZip::SafeEntryName(name), safe) << name;
}

}  // namespace
