/*
 * Checks the process inspection functions against fixed text and against live children. The parser
 * tests feed literal stat and maps text. The fixture tests start a private copy of a system
 * program, wait until it is mapped, and compare what the library reports with what the test set
 * up. Process identity is a pid together with a start time, so several tests raise the start time
 * by one and expect refusal. The last test needs root and looks at a child whose program lies on a
 * mount that the test process cannot see.
 */
#include "platform/proc/processes.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;
using namespace platform::proc;

extern char** environ;

namespace {

struct StatCase {
    const char* name;
    std::string text;
    std::optional<uint64_t> expected;
};

TEST(ParseStartTime, ReadsFieldTwentyTwoWhateverTheCommandName)
{
    // The state letter S is field 3 and the numbers 1 to 18 are fields 4 to 21, which puts 987654
    // at field 22. Counting starts after the command name, so the same tail serves every name.
    const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654 20 21\n";
    // A command name may itself hold blanks and parentheses, so the fields can only be counted
    // from the last closing one. Text that ends early, has no parentheses or holds 12x in field 22
    // must give no value rather than a partial number.
    const StatCase cases[] = {
        {"plain", "42 (sleep)" + tail, 987654},
        {"blanks and parens in name", "42 (a) b (c d)" + tail, 987654},
        {"name ending in paren", "42 (x))" + tail, 987654},
        {"truncated", "42 (sleep) S 1 2 3", std::nullopt},
        {"no command", "42 sleep S", std::nullopt},
        {"not a number", "42 (s) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 12x 20\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseStartTime(c.text), c.expected) << c.name;
}

TEST(ParseExecutableMappings, KeepsDistinctExecutableFiles)
{
    // The r--p line of prog comes first but is not executable, so the range kept for prog is that
    // of its second line. Repeated files, the writable mapping, the nameless mapping, [vdso] and
    // the garbage line must all drop out. The name with blanks stays whole, and the last line
    // counts without a newline.
    const std::string maps = "55d0a000-55d0b000 r--p 00000000 08:01 100 /usr/bin/prog\n"
                             "55d0b000-55d0c000 r-xp 00001000 08:01 100 /usr/bin/prog\n"
                             "7f00a000-7f00b000 r-xp 00000000 08:01 200 /usr/lib/libc.so.6\n"
                             "7f00b000-7f00c000 r-xp 00002000 08:01 200 /usr/lib/libc.so.6\n"
                             "7f00c000-7f00d000 rw-p 00000000 08:01 300 /usr/lib/libdata.so\n"
                             "7f00d000-7f00e000 r-xp 00000000 00:00 0 \n"
                             "7f00e000-7f00f000 r-xp 00000000 00:00 0                          [vdso]\n"
                             "7f00f000-7f010000 r-xp 00000000 08:01 400     /tmp/dir with blanks/lib x.so\n"
                             "7f010000-7f011000 r-xp 00000000 08:01 500 /tmp/gone.so (deleted)\n"
                             "garbage\n"
                             "7f011000-7f012000 r-xp 00000000 08:01 600 /last/without/newline";
    auto mappings = ParseExecutableMappings(maps);
    std::vector<std::string> paths;
    for (auto& m : mappings)
        paths.push_back(m.path);
    EXPECT_EQ(paths,
        (std::vector<std::string> {"/usr/bin/prog", "/usr/lib/libc.so.6", "/tmp/dir with blanks/lib x.so",
            "/tmp/gone.so", "/last/without/newline"}));
    // An assertion rather than an expectation, because the checks below index up to element 3.
    ASSERT_EQ(mappings.size(), 5u);
    EXPECT_FALSE(mappings[0].deleted);
    EXPECT_EQ(mappings[0].range, "55d0b000-55d0c000");
    EXPECT_TRUE(mappings[3].deleted);
}

TEST(ProcessList, ContainsTheCallerWithItsStartTime)
{
    auto self = CurrentProcess();
    ASSERT_NE(self.startTime, 0u);
    auto list = ListProcesses();
    EXPECT_NE(std::find(list.begin(), list.end(), self), list.end());
}

// A child running a copy of a system program from a temporary folder.
class ChildProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array.
        char templ[] = "/tmp/kproc.XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
        // The blank in the name makes each fixture test also cover paths that cannot be split at
        // white space.
        image_ = dir_ / "my sleep";
        fs::copy_file("/bin/sleep", image_);
        fs::permissions(image_, fs::perms::owner_all);
        std::string imagePath = image_.string();
        char* argv[] = {imagePath.data(), const_cast<char*>("30"), nullptr};
        ASSERT_EQ(::posix_spawn(&pid_, imagePath.c_str(), nullptr, nullptr, argv, environ), 0);
        // Wait until the child has executed the image and the loader has mapped the C library.
        for (int i = 0; i < 500; ++i) {
            // Polls up to 500 times with 10 ms pauses, about 5 seconds. Running out of tries is
            // not reported here; the test body then fails on what it finds.
            std::ifstream maps("/proc/" + std::to_string(pid_) + "/maps");
            std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
            if (text.find(image_.string()) != std::string::npos && text.find("libc.so") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void TearDown() override
    {
        // The guard matters: kill with pid -1 would signal every process the caller is allowed to
        // signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(dir_);
    }
    // Reads the start time anew at each call. For a process that has gone it yields 0, so a test
    // that needs the key later must take it while the child lives.
    ProcessKey Key() const { return ProcessKey {pid_, StartTime(pid_).value_or(0)}; }

    fs::path dir_;
    fs::path image_;
    pid_t pid_ = -1;
};

TEST_F(ChildProcess, ModulesStartWithTheImageAndListLibrariesOnce)
{
    auto modules = ProcessModules(Key());
    ASSERT_FALSE(modules.empty());
    EXPECT_EQ(modules[0].path, image_.string());
    EXPECT_EQ(modules[0].openPath, image_.string());
    EXPECT_FALSE(modules[0].deleted);
    std::vector<std::string> paths;
    for (auto& m : modules)
        paths.push_back(m.path);
    auto libc = std::find_if(
        paths.begin(), paths.end(), [](const std::string& p) { return p.find("libc.so") != std::string::npos; });
    EXPECT_NE(libc, paths.end()) << "the C library is mapped for execution";
    // adjacent_find sees only neighbours, so duplicates must first be sorted together.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end()) << "no module twice";
}

TEST_F(ChildProcess, ImageAndEnvironmentBelongToThatProcess)
{
    auto image = ProcessImage(Key());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->path, image_.string());
    EXPECT_EQ(image->openPath, image_.string());
    std::vector<std::string> ours;
    // Empty strings are left out of the expected list, so ProcessEnvironment has to leave them out
    // as well.
    for (char** e = environ; *e; ++e)
        if (**e)
            ours.emplace_back(*e);
    EXPECT_EQ(ProcessEnvironment(Key()), ours) << "the child started with our environment";

    auto stale = Key();
    stale.startTime += 1;
    // The unary plus turns both lambdas into plain function pointers of one type, which the braced
    // list needs for its element type to be deduced.
    for (auto read : {+[](const ProcessKey& k) { (void)ProcessImage(k); },
             +[](const ProcessKey& k) { (void)ProcessEnvironment(k); }}) {
        try {
            read(stale);
            ADD_FAILURE() << "a different start time names another process";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), ESRCH);
        }
    }
}

TEST_F(ChildProcess, DeletedImageIsStillReadableThroughProc)
{
    // Removing the name leaves the running image's inode alive. The reported path must still be
    // the old name, while openPath has to lead to the real contents, shown by the ELF magic.
    fs::remove(image_);
    auto modules = ProcessModules(Key());
    ASSERT_FALSE(modules.empty());
    EXPECT_TRUE(modules[0].deleted);
    EXPECT_EQ(modules[0].path, image_.string());
    std::ifstream in(modules[0].openPath, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4),
        "\x7f"
        "ELF");
}

TEST_F(ChildProcess, ProcessThatIsGoneOrReusedIsRefused)
{
    auto key = Key();
    auto stale = key;
    stale.startTime += 1;
    try {
        ProcessModules(stale);
        FAIL() << "a different start time names another process";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ESRCH);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // The child is reaped, so its pid may be given to another process; clearing it keeps TearDown
    // from signalling that one.
    pid_ = -1;
    EXPECT_THROW(ProcessModules(key), std::system_error);
    EXPECT_FALSE(StartTime(key.pid).has_value());
}

TEST_F(ChildProcess, ProcessDescriptorFollowsThatProcessUntilItEnds)
{
    const auto key = Key();
    auto stale = key;
    stale.startTime += 1;
    // Cleared first so that the ESRCH checked below can only come from this call.
    errno = 0;
    EXPECT_EQ(OpenProcessFd(stale), -1) << "a different start time names another process";
    EXPECT_EQ(errno, ESRCH);

    const int fd = OpenProcessFd(key);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(ProcessFdRunning(fd));
    EXPECT_TRUE(ProcessRunning(pid_));
    EXPECT_TRUE(SignalProcessFd(fd, SIGKILL));
    // An ended child that nobody reaped yet counts as ended, both ways.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // SIGKILL takes effect asynchronously, so the end is polled for, with a deadline that keeps a
    // failure from hanging the test.
    while (ProcessFdRunning(fd) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(ProcessFdRunning(fd));
    EXPECT_FALSE(ProcessRunning(pid_));
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    EXPECT_EQ(OpenProcessFd(key), -1);
    // Signal 0 delivers nothing and only asks whether the target exists.
    EXPECT_FALSE(SignalProcessFd(fd, 0)) << "the descriptor never reaches a later process";
    ::close(fd);
}

}  // namespace

namespace {

// A child in a mount namespace of its own runs a program from a tmpfs that only it can see.
TEST(ProcessInOtherMountNamespace, ModulesAreReadThroughItsRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    char templ[] = "/tmp/kpns.XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const fs::path dir = templ;
    fs::create_directories(dir / "hidden");
    // The child writes one byte once its mount and copy have succeeded. If it exits earlier, the
    // parent reads end of file instead.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        const std::string hidden = (dir / "hidden").string();
        const std::string program = hidden + "/sleeper";
        // The new namespace starts as a copy whose mounts may still propagate. Making everything
        // private first keeps the tmpfs from appearing in the parent's view.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("none", hidden.c_str(), "tmpfs", 0, nullptr) != 0)
            ::_exit(77);
        std::error_code ec;
        fs::copy_file("/bin/sleep", program, ec);
        fs::permissions(program, fs::perms::owner_all, ec);
        if (ec)
            ::_exit(77);
        if (::write(ready[1], "x", 1) != 1)
            ::_exit(1);
        ::execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
        ::_exit(1);
    }
    ::close(ready[1]);
    char byte = 0;
    bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!started) {
        int status = 0;
        ::waitpid(child, &status, 0);
        fs::remove_all(dir);
        GTEST_SKIP() << "a private mount namespace is not permitted here";
    }
    const std::string program = (dir / "hidden/sleeper").string();
    // The byte arrives before execl, when the child's exe link still names the test binary, so
    // wait until it names the copied program.
    for (int i = 0; i < 500; ++i) {
        std::error_code ec;
        if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", ec) == program)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<Module> modules;
    // A throw is recorded but does not leave the test, so the child is still killed and reaped
    // below.
    EXPECT_NO_THROW(modules = ProcessModules(ProcessKey {child, StartTime(child).value_or(0)}));
    // Must be read while the child lives, since openPath goes through its /proc entry.
    std::string magic(4, '\0');
    if (!modules.empty())
        std::ifstream(modules[0].openPath, std::ios::binary).read(magic.data(), 4);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    // The tmpfs covers the folder only in the child's namespace, so here the folder is still
    // empty.
    EXPECT_FALSE(fs::exists(program)) << "the program is not in our view";
    ASSERT_FALSE(modules.empty());
    EXPECT_EQ(modules[0].path, program);
    EXPECT_EQ(modules[0].openPath, "/proc/" + std::to_string(child) + "/root" + program);
    EXPECT_EQ(magic,
        "\x7f"
        "ELF")
        << "the program is read through the child's root";
    for (const auto& m : modules)
        EXPECT_TRUE(m.openPath.starts_with("/proc/")) << m.openPath;
    fs::remove_all(dir);
}

}  // namespace
