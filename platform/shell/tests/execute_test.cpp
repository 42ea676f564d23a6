// ShellExecute "open" with a recording script as the opener: which addresses and documents start
// it, that the target arrives as one argument, unchanged, and that a program starts by itself
// with its argument vector in a process group of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/shell/execute.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a directory with a small script set as the opener. The script writes down its
// argument count and first argument, and Recorded reads that back, so a test sees exactly what was
// launched. The directory name depends only on the process id, so tests of one process reuse it
// and TearDown has to clear it.
class ExecuteTest : public ::testing::Test {
public:
    void SetUp() override
    {
        dir = fs::path(::testing::TempDir()) / ("opener-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        script = dir / "opener.sh";
        record = dir / "record";
        // The line goes to a .tmp file that mv then renames within the same directory, so once the
        // record exists it is complete and a reader never meets half a line.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << record.string() << ".tmp'\n"
                              << "mv '" << record.string() << ".tmp' '" << record.string() << "'\n";
        ::chmod(script.c_str(), 0755);
        SetShellOpenerPath(script.string());
    }
    void TearDown() override
    {
        // The opener path outlives the fixture object, so it must be set away from the script
        // before the directory goes.
        SetShellOpenerPath("/usr/bin/xdg-open");
        fs::remove_all(dir);
    }
    // What the opener recorded, waited for up to a deadline.
    std::string Recorded()
    {
        // The script runs in another process and may finish after the call returns. If the
        // deadline passes, the stream does not open and the result is empty, so the comparison
        // fails instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        std::ifstream in(record);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir, script, record;
};

TEST_F(ExecuteTest, OnlyAbsoluteWebAddressesAreOpened)
{
    // The refused entries each break one rule: a raw blank, another scheme, an empty host, a
    // leading dash, a line break or no scheme at all. "$(id)" is accepted because it is plain text
    // when no shell reads it, and the scheme may be in capitals.
    struct Case {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://example.org/a?b=c d", false},
        {"https://example.org/path?q=1&r=$(id)", true},
        {"HTTP://Example.org", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https:///etc", false},
        {"ftp://example.org", false},
        {"-https://example.org", false},
        {"https://example.org\n--help", false},
        {"relative/page.html", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(IsOpenableWebAddress(c.url), c.opens);
        // As in Windows, the returned handle is really a number: above 32 means success, lower
        // values are error codes.
        const INT_PTR r = reinterpret_cast<INT_PTR>(ShellExecute(nullptr, "open", c.url, nullptr, nullptr, 1));
        if (!c.opens) {
            EXPECT_EQ(r, SE_ERR_ACCESSDENIED);
            EXPECT_FALSE(fs::exists(record)) << "nothing is spawned";
            continue;
        }
        EXPECT_GT(r, 32);
        EXPECT_EQ(Recorded(), "1|" + std::string(c.url) + "\n") << "one argument, unchanged, no shell";
        // Without this the next Recorded would return at once with the old line, and the next
        // refused case would find a record.
        fs::remove(record);
    }
}

TEST_F(ExecuteTest, OtherVerbsAndAMissingOpenerAreRefused)
{
    // The address itself would be accepted, so the refusal comes from the verb alone.
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecute(nullptr, "print", "https://example.org", nullptr, nullptr, 1)),
        SE_ERR_NOASSOC);
    // Here address and verb are good and only the opener is missing, which gives 2, the code for a
    // file not found.
    SetShellOpenerPath((dir / "absent").string());
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecute(nullptr, "open", "https://example.org", nullptr, nullptr, 1)), 2);
}

TEST_F(ExecuteTest, AFileIsOpenedOnlyInsideItsDeviceWithoutLinks)
{
    // The outside file really exists, and both links lead to real targets, so those cases are
    // refused for where the path goes and not because nothing is there. "docs//readme.txt" would
    // reach the accepted file, yet its spelling is refused.
    const fs::path device = dir / "device";
    fs::create_directories(device / "docs");
    std::ofstream(device / "docs" / "readme.txt") << "x";
    std::ofstream(dir / "outside.txt") << "x";
    fs::create_symlink(dir / "outside.txt", device / "link.txt");
    fs::create_directory_symlink(dir, device / "up");
    const std::string root = device.string();
    struct Case {
        std::string path;
        bool opens;
    } cases[] = {
        {root + "/docs/readme.txt", true},
        {root + "/link.txt", false},                // a link out of the device
        {root + "/up/outside.txt", false},          // a folder that is a link
        {root + "/docs/../../outside.txt", false},  // climbing out by name
        {root + "/docs", false},                    // no regular file
        {root + "/docs//readme.txt", false},
        {(dir / "outside.txt").string(), false},
        {"docs/readme.txt", false},
        {root + "/absent.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsFileInside(root, c.path), c.opens);
        // Only the root gets the extra slash; the path keeps its single one, so the prefix test
        // must not count on how the root ends.
        EXPECT_EQ(IsFileInside(root + "/", c.path), c.opens) << "a root with its closing slash";
        const INT_PTR r = reinterpret_cast<INT_PTR>(ShellOpenFileInside(root, c.path));
        if (!c.opens) {
            EXPECT_EQ(r, SE_ERR_ACCESSDENIED);
            EXPECT_FALSE(fs::exists(record)) << "nothing is spawned";
            continue;
        }
        EXPECT_GT(r, 32);
        EXPECT_EQ(Recorded(), "1|" + c.path + "\n");
        fs::remove(record);
    }
}

TEST_F(ExecuteTest, ADocumentOrAFolderGoesToTheOpenerAsOneArgument)
{
    // A shell would split this name at the blanks and the semicolon and run the part in
    // parentheses; the recorded count of 1 shows that none of this happens.
    const fs::path document = dir / "a manual; $(id).pdf";
    std::ofstream(document) << "%PDF";
    for (const fs::path& target : {document, dir}) {
        SCOPED_TRACE(target.string());
        // Cleared before each launch, so that the second pass waits for its own record; removing a
        // file that is not there is no error.
        fs::remove(record);
        EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecute(nullptr, "open", target.c_str(), nullptr, nullptr, 1)), 32);
        EXPECT_EQ(Recorded(), "1|" + target.string() + "\n");
    }
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecute(nullptr, "open", (dir / "absent.pdf").c_str(), nullptr, nullptr, 1)),
        2)
        << "a missing file";
}

TEST_F(ExecuteTest, AnOpenerThatReportsFailureIsNoSuccess)
{
    // The script starts well and only its exit status is bad, so the call has to look at that
    // status before it reports success.
    const fs::path failing = dir / "failing.sh";
    std::ofstream(failing) << "#!/bin/sh\nexit 3\n";
    ::chmod(failing.c_str(), 0755);
    SetShellOpenerPath(failing.string());
    SHELLEXECUTEINFO info;
    info.lpVerb = "open";
    info.lpFile = "https://example.org";
    EXPECT_FALSE(ShellExecuteEx(&info));
    EXPECT_EQ(reinterpret_cast<INT_PTR>(info.hInstApp), SE_ERR_NOASSOC);
    // The same info is used again with only the opener changed, so the second call must overwrite
    // the error left in hInstApp.
    SetShellOpenerPath(script.string());
    EXPECT_TRUE(ShellExecuteEx(&info));
    EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
    EXPECT_EQ(Recorded(), "1|https://example.org\n");
}

TEST_F(ExecuteTest, AProgramStartsByItsPathWithItsArgumentsInItsOwnProcessGroup)
{
    // The script compares its process group id with its own process id; they are equal only in a
    // group leader, and otherwise the "leader" line is missing from the output. As with the
    // opener, the final name appears only after mv, so its presence means the text is whole.
    const fs::path program = dir / "tool.sh";
    const fs::path out = dir / "tool";
    // The arguments one a line, then whether it leads its own process group.
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out.string()
                           << ".tmp'\n"
                           << "[ \"$(ps -o pgid= -p $$ | tr -d ' ')\" = \"$$\" ] && echo leader >> '" << out.string()
                           << ".tmp'\nmv '" << out.string() << ".tmp' '" << out.string() << "'\n";
    ::chmod(program.c_str(), 0755);
    SHELLEXECUTEINFO info;
    info.lpFile = program.c_str();
    // Splits into three arguments: the quotes hold "two words" together and are dropped, while
    // "$(id);x" passes through as text.
    info.lpParameters = "/min \"two words\" $(id);x";
    ASSERT_TRUE(ShellExecuteEx(&info));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "/min\ntwo words\n$(id);x\nleader\n");
    EXPECT_FALSE(fs::exists(record)) << "a program does not go through the opener";
}

TEST(ShellParameters, SplitAtBlanksWithQuotedPartsKept)
{
    // Quotes group but do not separate: x"y z"w is the single argument "xy zw". An empty pair of
    // quotes still makes one empty argument, whereas empty text makes none.
    const struct {
        const char* text;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"  a  b ", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"\"", {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitShellParameters(c.text), c.args) << c.text;
}

}  // namespace
