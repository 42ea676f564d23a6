/*
 * Checks the shell's folder paths, first-line readers, process and module walks, and the wait that
 * keeps a window thread's messages moving. The folder tests run under a temporary root, with
 * XDG_STATE_HOME pointing into it, and compare both the returned path and what the call left on
 * disk. The walks are run on the live system, using the test process as the entry known to exist.
 * The message pump test has a worker thread and the waiting thread depend on each other, so it
 * succeeds only if messages are dispatched during the wait.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "common/testing/testkit.h"
#include "gui/shell/Folders.h"
#include "platform/ui/message_pump.h"
#include "platform/ui/ui.h"

namespace {

using namespace KorvelAV::Shell;
namespace fs = std::filesystem;

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type,
// leaving 0700 for a private folder; a path that cannot be read gives 0.
mode_t Mode(const fs::path& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Makes missing parent folders first; the stream closes at the end of its statement, so the text
// is on file when this returns.
void WriteFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class FoldersTest : public ::testing::Test {
protected:
    // The temporary root is a member and so already exists when this body runs. The variable
    // belongs to the whole process, so the destructor removes it again.
    FoldersTest() { ::setenv("XDG_STATE_HOME", (root_.path() / "state").c_str(), 1); }
    ~FoldersTest() override { ::unsetenv("XDG_STATE_HOME"); }

    // The runtime folder is separate for each user id, so the expected path uses the id the test
    // runs under.
    fs::path UserRuntime() const { return root_.path() / "run/user" / std::to_string(::geteuid()) / "korvelav"; }

    korvelav::testing::TempRoot root_ {"ksf"};
};

TEST_F(FoldersTest, FoldersAreBuiltUnderTheirBasesAndPrivateOnesAreMade)
{
    const fs::path state = root_.path() / "state/korvelav";
    struct Case {
        const char* what;
        std::string result;
        std::string expected;
        fs::path made;  // a folder the call must have made 0700; empty: none
    };
    // The folder calls run while this table is being built; the loop below then looks at what they
    // returned and made.
    const Case cases[] = {
        {"logs", GetLogsFolderPath("application.log"), (state / "Logs/application.log").string(), state / "Logs"},
        {"crash dumps", GetCrashDumpsFolderPath("a.dmp"), (state / "CrashDumps/a.dmp").string(), state / "CrashDumps"},
        {"temp", GetTempFolderPath("x.tmp"), (UserRuntime() / "Temp/x.tmp").string(), UserRuntime() / "Temp"},
        {"data folder, only read", GetDataFolderPath("Bases"), (root_.data() / "Bases").string(), {}},
        {"common app data", GetCommonAppDataFolder(), (root_.path() / "var/lib").string(), {}},
        {"program folder", GetCommonFilesPath("app.ver"), (fs::path(GetAppFolderPath(nullptr, "app.ver"))).string(),
            {}},
        {"no core service registered: empty", GetServiceExecutablePath("Tamrel.so"), "", {}},
        {"an address outside every module: empty", GetAppFolderPath(reinterpret_cast<void*>(16), "x"), "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.what;
        // Rows that name no folder are checked for their path alone.
        if (!c.made.empty()) {
            EXPECT_TRUE(fs::is_directory(c.made)) << c.what;
            EXPECT_EQ(Mode(c.made), 0700u) << c.what;
        }
    }
    EXPECT_FALSE(fs::exists(root_.data())) << "the services' data folder is theirs to make";
    // A null address stands for the program itself, so the folder is that of the running
    // executable.
    EXPECT_EQ(GetAppFolderPath(nullptr, "x"), fs::read_symlink("/proc/self/exe").parent_path().string() + "/x");
    EXPECT_TRUE(IsNt6OrLater());
    EXPECT_TRUE(ApplyOpenSecurity(-1, 6));
}

TEST_F(FoldersTest, APrivateFolderThatIsALinkIsRefusedAndAnOpenOneIsClosed)
{
    fs::create_directories(root_.path() / "state/korvelav");
    fs::create_directories(root_.path() / "elsewhere");
    // A link sits where the private Logs folder should be. The call must give an empty path and
    // not follow it to a folder elsewhere.
    fs::create_directory_symlink(root_.path() / "elsewhere", root_.path() / "state/korvelav/Logs");
    EXPECT_EQ(GetLogsFolderPath("application.log"), "");

    fs::create_directories(UserRuntime() / "Temp");
    ::chmod((UserRuntime() / "Temp").c_str(), 0777);
    // A folder that is too open is still used, but its mode is narrowed from 0777 to 0700 first.
    EXPECT_NE(GetTempFolderPath("t"), "");
    EXPECT_EQ(Mode(UserRuntime() / "Temp"), 0700u);

    // Only root can give the folder to another user, so other accounts skip this part.
    if (::geteuid() == 0) {
        // Another user's folder is not used, nor given to them.
        ASSERT_EQ(::chown((UserRuntime() / "Temp").c_str(), 65534, 65534), 0);
        EXPECT_EQ(GetTempFolderPath("t"), "");
    }
}

TEST_F(FoldersTest, FirstLinesAreReadToTheirLimit)
{
    const std::string a1023(1023, 'a');
    const std::string a1024(1024, 'b');
    // "limited" is what the capped reader returns, line end included if it fits; "whole" is the
    // uncapped reader's line without its end. Even with kNoLimit the first stops at 1023
    // characters, so a line of 1024 comes back one short there and complete from the second.
    struct Case {
        const char* what;
        std::string content;
        std::uint32_t maximum;
        std::string limited;
        std::string whole;
    };
    const Case cases[] = {
        {"a short line keeps its line end", "1.2.3\nnext\n", kNoLimit, "1.2.3\n", "1.2.3"},
        {"a carriage return is dropped by the whole-line reader", "v1\r\nv2", kNoLimit, "v1\r\n", "v1"},
        {"1023 characters fill the buffer; the line end does not fit", a1023 + "\nz", kNoLimit, a1023, a1023},
        {"1024 characters give the first 1023", a1024 + "\n", kNoLimit, std::string(1023, 'b'), a1024},
        {"a maximum cuts the line", "abcdef\n", 3, "abc", "abcdef"},
        {"an empty file", "", kNoLimit, "", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path file = root_.path() / ("f" + std::to_string(n++));
        WriteFile(file, c.content);
        EXPECT_EQ(ReadFirstLineLimited(file.string(), c.maximum), c.limited) << c.what;
        EXPECT_EQ(ReadFirstLineOfFile(file.string()), c.whole) << c.what;
    }
    // A missing file gives the same empty text as an empty one, so callers cannot tell them apart
    // by the result.
    EXPECT_EQ(ReadFirstLineLimited((root_.path() / "missing").string(), kNoLimit), "");
    EXPECT_EQ(ReadFirstLineOfFile((root_.path() / "missing").string()), "");
}

TEST(ProcessWalks, WalksVisitEveryEntryOrStopWhereTheCallbackSays)
{
    int seen = 0;
    // The count becomes 1 on the first entry, 1 < 1 is false, and the walk ends there.
    EXPECT_EQ(EnumProcesses([&](const ProcessEntry&) { return ++seen < 1; }), kWalkStopped);
    EXPECT_EQ(seen, 1);

    bool foundSelf = false;
    const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
    // Returns true for every entry, even after finding itself, because kWalkComplete is only given
    // for a walk that reached the end.
    EXPECT_EQ(EnumProcesses([&](const ProcessEntry& entry) {
        if (entry.pid == ::getpid())
            foundSelf = entry.exeFile == self;
        return true;
    }),
        kWalkComplete);
    EXPECT_TRUE(foundSelf) << "the walk lists the test process with its program " << self;

    std::vector<std::string> modules;
    EXPECT_EQ(EnumModules(::getpid(),
                  [&](const ModuleEntry& entry) {
                      modules.push_back(entry.path);
                      return true;
                  }),
        kWalkComplete);
    ASSERT_FALSE(modules.empty());
    // The program's own file is expected first in the list, ahead of its libraries.
    EXPECT_EQ(modules.front(), fs::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(EnumModules(::getpid(), [](const ModuleEntry&) { return false; }), kWalkStopped);
    // This id is above the largest Linux allows, so no such process can exist; the error ESRCH, 3,
    // comes back as 0x80070003.
    EXPECT_EQ(EnumModules(0x3FFFFFFF, [](const ModuleEntry&) { return true; }), 0x80070000u | ESRCH);
    // Zero stays zero, so success is not turned into a failure. Otherwise the low 16 bits are kept
    // under 0x8007: 0x12345 becomes 0x80072345.
    EXPECT_EQ(WalkFailure(0), 0u);
    EXPECT_EQ(WalkFailure(0x12345), 0x80072345u);
}

// Set by the window procedure on the waiting thread and read by the worker, hence atomic.
std::atomic<bool> g_dispatched {false};

// Notes the worker's message, then passes everything on to the default handling, which window
// creation also relies on.
LRESULT PumpProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_USER + 7)
        g_dispatched = true;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST(MessagePump, AWaitDispatchesTheThreadsMessagesUntilTheThreadEnds)
{
    WNDCLASSEX wc {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PumpProc;
    wc.lpszClassName = "ShellPumpTest";
    RegisterClassEx(&wc);
    HWND window = CreateWindowEx(0, "ShellPumpTest", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    // The worker ends only once the waiting thread has dispatched the message it posted.
    std::promise<void> done;
    // The worker holds back the promise until its message has been dispatched, so a wait that
    // merely blocked would not see it in time.
    std::shared_future<void> ended = done.get_future().share();
    std::thread worker([&] {
        PostMessage(window, WM_USER + 7, 0, 0);
        // This limit of 30 seconds is shorter than the 60 of the wait below. If nothing is
        // dispatched the worker still finishes, and the check on g_dispatched fails instead of the
        // test hanging.
        korvelav::testing::Eventually([] { return g_dispatched.load(); }, std::chrono::seconds(30));
        done.set_value();
    });
    EXPECT_TRUE(WaitWithMessagePump(ended, 60000));
    EXPECT_TRUE(g_dispatched);
    worker.join();

    // Stays alive and unset during the wait; destroying it early would make the future ready with
    // a broken promise.
    std::promise<void> never;
    EXPECT_FALSE(WaitWithMessagePump(never.get_future().share(), 30)) << "the limit ends the wait";

    // A quit request taken by the pump stays for the thread's own loop.
    PostQuitMessage(3);
    // The pump meets the quit request and must leave it to be found again, exit code 3 included,
    // or the thread's main loop would never end.
    PumpWaitingMessages();
    MSG msg {};
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    DestroyWindow(window);
}

}  // namespace
