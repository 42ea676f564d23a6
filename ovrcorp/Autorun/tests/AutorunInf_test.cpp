/*
 * Tests the parsing of Autorun.inf, the choice of commands from it, and the check and clean of a
 * volume. The parser tests work on plain text and entries, while the volume tests build a real
 * folder tree under /tmp and use a marker scanner that records the paths it is given. Most
 * expectations sit in tables, so a new behaviour is usually added as a row that states the files,
 * the result, the scans and what survives cleaning.
 */
#include "ovrcorp/Autorun/AutorunInf.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "ovrcorp/Autorun/tests/TestScanner.h"

namespace fs = std::filesystem;
using namespace Autorun;

namespace {

TEST(AutorunInfParse, ReadsKeysAndValues)
{
    struct Case {
        const char* name;
        std::string text;
        Entries expected;
    };
    // Some rows pin results that are easy to break: "a=b=c" yields key b with value c, a value of
    // 300 characters is cut to 259, and an entry with an empty key or value is dropped. The
    // zero-byte row passes its length of 10 explicitly, because a plain literal would end at the
    // zero and never test the bytes after it.
    const Case cases[] = {
        {"empty", "", {}},
        {"section header only", "[autorun]", {}},
        {"header and icon", "[autorun]\r\nicon=x.ico", {{"icon", "x.ico"}}},
        {"case and blanks", "[AutoRun]\r\n OPEN = Setup.EXE \r\n", {{"open", "setup.exe"}}},
        {"two equals signs", "a=b=c", {{"b", "c"}}},
        {"empty key or value", "=x\r\ny=\r\nnoequals\r\n = \r\n", {}},
        {"last value wins", "open=a.exe\r\nopen=b.exe", {{"open", "b.exe"}}},
        {"line feeds only", "[autorun]\nopen=evil.exe\nicon=x.ico\n", {{"open", "evil.exe"}, {"icon", "x.ico"}}},
        {"carriage returns only", "open=evil.exe\ricon=x.ico", {{"open", "evil.exe"}, {"icon", "x.ico"}}},
        {"long value is cut", "open=" + std::string(300, 'x'), {{"open", std::string(259, 'x')}}},
        {"zero byte ends the text", std::string("open=ab\0cd", 10), {{"open", "ab"}}},
    };
    for (const auto& c : cases) {
        Entries entries;
        AutorunInf::Parse(c.text, entries);
        EXPECT_EQ(entries, c.expected) << c.name;
    }
}

// Three keys share s.exe, which must come out once, and icon and label are not commands. The
// comparison is ordered, so a.exe has to precede s.exe.
TEST(AutorunInfParse, CommandsAreOpenShellAndCommandValuesWithoutRepeats)
{
    Entries entries {{"shellexecute", "s.exe"}, {"shell\\open\\command", "s.exe"}, {"open", "s.exe"}, {"icon", "x.ico"},
        {"shell\\scan\\command", "a.exe"}, {"label", "stick"}};
    std::vector<std::string> commands;
    AutorunInf::GetCommands(entries, commands);
    EXPECT_EQ(commands, (std::vector<std::string> {"a.exe", "s.exe"}));

    std::string open = "untouched";
    // The return value runs against habit: false means that an open entry was found and copied,
    // true that there is none and the output was left alone.
    EXPECT_FALSE(AutorunInf::GetOpenCommand(entries, open));
    EXPECT_EQ(open, "s.exe");
    entries.erase("open");
    open = "untouched";
    EXPECT_TRUE(AutorunInf::GetOpenCommand(entries, open));
    EXPECT_EQ(open, "untouched");
}

// A volume root "vol/" beside a folder "out/" that must never be touched through Autorun.inf.
class Volume : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array is needed, since mkdtemp replaces the X characters in place.
        char templ[] = "/tmp/kar.XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        base_ = templ;
        fs::create_directories(base_ / "vol");
        fs::create_directories(base_ / "out");
        // The closing slash belongs to the root, because expected paths are made by appending a
        // relative name directly.
        root_ = (base_ / "vol").string() + "/";
    }
    void TearDown() override { fs::remove_all(base_); }

    void Write(const std::string& relative, const std::string& content)
    {
        fs::create_directories((base_ / relative).parent_path());
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the code under test reads it.
        std::ofstream(base_ / relative, std::ios::binary) << content;
    }
    bool Exists(const std::string& relative) const
    {
        std::error_code ec;
        // Looks at the entry itself and does not follow links, so a link counts as present even
        // when its target is gone, and deleting a link can be told from deleting its target.
        return fs::symlink_status(base_ / relative, ec).type() != fs::file_type::not_found;
    }
    std::string Full(const std::string& relative) const { return (base_ / relative).string(); }

    fs::path base_;
    std::string root_;
};

struct DeviceCase {
    const char* name;
    // No value means that the file is not created, while an empty string creates an empty one.
    // Both give kNoAutorunFile, but a row of its own checks that cleaning keeps the empty file.
    std::optional<std::string> autorun;  // content of vol/Autorun.inf
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::pair<std::string, std::string>> links;  // link -> target
    CheckResult result;
    std::string openTarget;  // relative to the root; empty: none
    // Compared in order and in full, so an empty list asserts that the scanner was given no file
    // at all.
    std::vector<std::string> scanned;  // relative to the base
    std::vector<std::string> goneAfterClean;
    std::vector<std::string> keptAfterClean;
};

// Each row builds its tree, then checks the volume, asks for the open target and cleans, in that
// order because cleaning deletes files that the earlier steps read.
TEST_F(Volume, CheckAndCleanFollowAutorunInf)
{
    // In "second command infected" a.exe is clean, so the check goes on to b.exe, reports the
    // infection, and cleaning removes b.exe but keeps a.exe. Rows that lead out of the volume, by
    // "..", an absolute path, a drive letter or a link, expect no scan and kCommandsClean, and the
    // file outside must survive. The rows on letter case rely on a case-sensitive file system:
    // setup.exe may match Setup.EXE, but an exact name wins when both exist.
    const DeviceCase cases[] = {
        {"no Autorun.inf", std::nullopt, {{"vol/setup.exe", "BAD"}}, {}, kNoAutorunFile, "", {}, {}, {"vol/setup.exe"}},
        {"empty Autorun.inf", "", {}, {}, kNoAutorunFile, "", {}, {}, {"vol/Autorun.inf"}},
        {"only the header", "[autorun]", {}, {}, kNoEntries, "", {}, {"vol/Autorun.inf"}, {}},
        {"no command", "[autorun]\r\nicon=x.ico", {{"vol/x.ico", "BAD"}}, {}, kNoCommands, "", {}, {"vol/Autorun.inf"},
            {"vol/x.ico"}},
        {"clean program", "[autorun]\r\nopen=setup.exe", {{"vol/setup.exe", "ok"}}, {}, kCommandsClean, "setup.exe",
            {"vol/setup.exe"}, {"vol/Autorun.inf"}, {"vol/setup.exe"}},
        {"infected program", "[autorun]\r\nopen=Setup.exe\r\n", {{"vol/setup.exe", "BAD"}}, {}, kCommandInfected,
            "setup.exe", {"vol/setup.exe"}, {"vol/Autorun.inf", "vol/setup.exe"}, {}},
        {"program in a folder, other separator", "shell\\open\\command=tools\\run.exe",
            {{"vol/tools/run.exe", "BAD"}, {"vol/tools/keep.exe", "BAD"}}, {}, kCommandInfected, "",
            {"vol/tools/run.exe"}, {"vol/tools/run.exe"}, {"vol/tools/keep.exe"}},
        {"second command infected", "open=a.exe\r\nshellexecute=b.exe", {{"vol/a.exe", "ok"}, {"vol/b.exe", "BAD"}}, {},
            kCommandInfected, "a.exe", {"vol/a.exe", "vol/b.exe"}, {"vol/b.exe"}, {"vol/a.exe"}},
        {"missing program", "open=nothere.exe", {}, {}, kCommandsClean, "nothere.exe", {}, {"vol/Autorun.inf"}, {}},
        {"dot-dot leaves the volume", "open=../out/evil.exe", {{"out/evil.exe", "BAD"}}, {}, kCommandsClean,
            "../out/evil.exe", {}, {"vol/Autorun.inf"}, {"out/evil.exe"}},
        {"dot-dot inside a path", "open=tools\\..\\..\\out\\evil.exe", {{"out/evil.exe", "BAD"}, {"vol/tools/x", "ok"}},
            {}, kCommandsClean, "tools\\..\\..\\out\\evil.exe", {}, {}, {"out/evil.exe"}},
        {"absolute path", "open=" + std::string("/tmp/kar-absolute-never"), {}, {}, kCommandsClean,
            "/tmp/kar-absolute-never", {}, {}, {}},
        {"drive letter", "open=c:\\evil.exe", {{"vol/c:/evil.exe", "BAD"}}, {}, kCommandsClean, "c:\\evil.exe", {}, {},
            {"vol/c:/evil.exe"}},
        {"link to a file outside", "open=link.exe", {{"out/evil.exe", "BAD"}}, {{"vol/link.exe", "../out/evil.exe"}},
            kCommandsClean, "link.exe", {}, {}, {"out/evil.exe", "vol/link.exe"}},
        {"link to a folder outside", "open=up/out/evil.exe", {{"out/evil.exe", "BAD"}}, {{"vol/up", ".."}},
            kCommandsClean, "up/out/evil.exe", {}, {}, {"out/evil.exe"}},
        {"names in another case", "open=Tools\\SETUP.exe", {{"vol/TOOLS/Setup.EXE", "BAD"}, {"vol/TOOLS/keep", "ok"}},
            {}, kCommandInfected, "tools\\setup.exe", {"vol/TOOLS/Setup.EXE"}, {"vol/TOOLS/Setup.EXE"},
            {"vol/TOOLS/keep"}},
        {"an exact name comes first", "open=setup.exe", {{"vol/SETUP.EXE", "BAD"}, {"vol/setup.exe", "ok"}}, {},
            kCommandsClean, "setup.exe", {"vol/setup.exe"}, {"vol/Autorun.inf"}, {"vol/SETUP.EXE", "vol/setup.exe"}},
        {"AUTORUN.INF in capitals", std::nullopt, {{"vol/AUTORUN.INF", "open=a.exe"}, {"vol/a.exe", "BAD"}}, {},
            kCommandInfected, "a.exe", {"vol/a.exe"}, {"vol/AUTORUN.INF", "vol/a.exe"}, {}},
        {"link in another case", "open=link.exe", {{"out/evil.exe", "BAD"}}, {{"vol/LINK.EXE", "../out/evil.exe"}},
            kCommandsClean, "link.exe", {}, {}, {"out/evil.exe", "vol/LINK.EXE"}},
        {"Autorun.inf is a link", std::nullopt, {{"out/inf", "open=setup.exe"}, {"vol/setup.exe", "BAD"}},
            {{"vol/Autorun.inf", "../out/inf"}}, kNoEntries, "", {}, {"vol/Autorun.inf"}, {"out/inf", "vol/setup.exe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are rebuilt, so files left by one row cannot satisfy or spoil the next.
        fs::remove_all(base_ / "vol");
        fs::remove_all(base_ / "out");
        fs::create_directories(base_ / "vol");
        fs::create_directories(base_ / "out");
        if (c.autorun)
            Write("vol/Autorun.inf", *c.autorun);
        for (const auto& [path, content] : c.files)
            Write(path, content);
        // Targets are relative to the link's own folder, so "../out/evil.exe" under vol leads to
        // the sibling folder out.
        for (const auto& [link, target] : c.links)
            fs::create_symlink(target, base_ / link);

        // A new scanner for each row starts with an empty record, which is compared before
        // CleanDevice is handed the same scanner.
        AutorunTest::MarkerScanner scanner;
        AvCore::Threat threat;
        EXPECT_EQ(AutorunInf::CheckDevice(root_, scanner, threat), c.result);
        std::vector<std::string> expectedScans;
        for (const auto& s : c.scanned)
            expectedScans.push_back(Full(s));
        EXPECT_EQ(scanner.scanned, expectedScans);
        if (c.result == kCommandInfected) {
            EXPECT_EQ(threat.name, "Test.Marker");
            // A search that may match only at position 0 is a prefix test.
            EXPECT_EQ(threat.path.rfind(root_, 0), 0u) << "threat names the program on the volume: " << threat.path;
        }

        std::string target = "untouched";
        AutorunInf::GetOpenTarget(root_, target);
        // The target is the root plus the text from Autorun.inf, with backslashes and ".." kept as
        // written. Without an open entry the output must stay as it was, even when a shell command
        // exists.
        EXPECT_EQ(target, c.openTarget.empty() ? "untouched" : root_ + c.openTarget);

        AutorunInf::CleanDevice(root_, scanner);
        for (const auto& gone : c.goneAfterClean)
            EXPECT_FALSE(Exists(gone)) << gone << " is deleted";
        for (const auto& kept : c.keptAfterClean)
            EXPECT_TRUE(Exists(kept)) << kept << " is kept";
    }
    EXPECT_FALSE(fs::exists("/tmp/kar-absolute-never"));
}

// Owner read permission is left on, so the files can still be parsed and scanned, and only their
// deletion is put to the test.
TEST_F(Volume, CleanRemovesReadOnlyFiles)
{
    Write("vol/Autorun.inf", "open=setup.exe");
    Write("vol/setup.exe", "BAD");
    fs::permissions(base_ / "vol/Autorun.inf", fs::perms::owner_read);
    fs::permissions(base_ / "vol/setup.exe", fs::perms::owner_read);
    AutorunTest::MarkerScanner scanner;
    AutorunInf::CleanDevice(root_, scanner);
    EXPECT_FALSE(Exists("vol/Autorun.inf"));
    EXPECT_FALSE(Exists("vol/setup.exe"));
}

// A folder of that name makes reading fail, yet the check must answer kNoEntries and not
// kNoAutorunFile.
TEST_F(Volume, UnreadableAutorunInfCountsAsPresentWithoutEntries)
{
    fs::create_directories(base_ / "vol/Autorun.inf");  // not a regular file
    AutorunTest::MarkerScanner scanner;
    AvCore::Threat threat;
    EXPECT_EQ(AutorunInf::CheckDevice(root_, scanner, threat), kNoEntries);
    // The entry put in beforehand shows that a failed read neither clears nor adds to the caller's
    // entries.
    Entries entries {{"kept", "yes"}};
    EXPECT_FALSE(AutorunInf::Read(root_, entries));
    EXPECT_EQ(entries.size(), 1u);
}

}  // namespace
