// ShellExecute "open" on web addresses, with a recording script as the opener: which addresses
// start it, and that the address arrives as one argument, unchanged.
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

class ExecuteTest : public ::testing::Test {
public:
    void SetUp() override
    {
        dir = fs::path(::testing::TempDir()) / ("opener-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        script = dir / "opener.sh";
        record = dir / "record";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << record.string() << ".tmp'\n"
                              << "mv '" << record.string() << ".tmp' '" << record.string() << "'\n";
        ::chmod(script.c_str(), 0755);
        SetShellOpenerPath(script.string());
    }
    void TearDown() override
    {
        SetShellOpenerPath("/usr/bin/xdg-open");
        fs::remove_all(dir);
    }
    // What the opener recorded, waited for up to a deadline.
    std::string Recorded()
    {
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
        const INT_PTR r = reinterpret_cast<INT_PTR>(ShellExecute(nullptr, "open", c.url, nullptr, nullptr, 1));
        if (!c.opens) {
            EXPECT_EQ(r, SE_ERR_ACCESSDENIED);
            EXPECT_FALSE(fs::exists(record)) << "nothing is spawned";
            continue;
        }
        EXPECT_GT(r, 32);
        EXPECT_EQ(Recorded(), "1|" + std::string(c.url) + "\n") << "one argument, unchanged, no shell";
        fs::remove(record);
    }
}

TEST_F(ExecuteTest, OtherVerbsAndAMissingOpenerAreRefused)
{
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecute(nullptr, "print", "https://example.org", nullptr, nullptr, 1)),
        SE_ERR_NOASSOC);
    SetShellOpenerPath((dir / "absent").string());
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecute(nullptr, "open", "https://example.org", nullptr, nullptr, 1)), 2);
}

TEST_F(ExecuteTest, AFileIsOpenedOnlyInsideItsDeviceWithoutLinks)
{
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

}  // namespace
