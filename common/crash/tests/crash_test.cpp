/*
 * Drives the crash handler end to end: a forked child installs it and then crashes or leaves, and
 * the parent judges the wait status, the crash log and the dump left on disk. The fixture gives
 * each test a fresh temporary root and publishes it in KORVELAV_ROOT, which children inherit
 * across the fork. Crashes happen only in children, because the handler ends the process that
 * faults. The test that installs the handler in the test process itself must therefore put the
 * earlier signal and terminate handlers back before it returns.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/crash/CrashHandler.h"
#include "common/testing/testkit.h"

namespace fs = std::filesystem;
using korvelav::testing::Eventually;

namespace {

class CrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/crashXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        // Must be set before a test builds its settings: the one-argument constructor is expected
        // to place its folders below this root.
        setenv("KORVELAV_ROOT", root_.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("KORVELAV_ROOT");
        fs::remove_all(root_);
    }

    // Dumps and CrashLog repeat the layout that the one-argument CrashReportSettings is expected
    // to choose. A test that passes its own folders does not use them.
    fs::path Dumps() const { return fs::path(root_) / "var/lib/korvelav/CrashDumps"; }
    fs::path CrashLog() const { return fs::path(root_) / "var/log/korvelav/crash.log"; }

    // A file that cannot be opened gives an empty string, so it shows up as a failed content
    // check. On a FIFO the open waits for a writer, and the read ends when the last writer has
    // closed.
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // The search resumes one character after each match, so overlapping matches count as well:
    // "aa" is found twice in "aaa".
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
            ++n;
        return n;
    }

    // Runs body in a child without core files; returns the wait status.
    static int RunChild(const std::function<void()>& body)
    {
        pid_t pid = fork();
        if (pid == 0) {
            rlimit none {0, 0};
            setrlimit(RLIMIT_CORE, &none);
            body();
            // Returning would let the child carry on with the test runner's code, and exit() would
            // flush buffers copied from the parent. A body that survives ends with status 0, which
            // fails the WIFSIGNALED checks.
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }

    static void NullWrite()
    {
        // The outer volatile makes the compiler reload the pointer instead of assuming it is null,
        // and the inner one keeps the store itself. Without them the write could be dropped or
        // replaced, and the expected SIGSEGV at address 0 would not be certain.
        volatile int* volatile target = nullptr;
        *target = 1;
    }

    std::string root_;
};

TEST_F(CrashTest, DumpNameTakesFirstFreeOddNumber)
{
    // Names are tried in pairs, an odd .dmp with the next even .~dmp. In the fourth row 1.dmp
    // blocks the pair 1/2 and 4.~dmp blocks 3/4, so 5 is taken. The last row shows that a free
    // lower number is used even when 3 exists, and that another prefix does not count.
    struct Case {
        std::vector<std::string> present;
        std::string expected;
    } cases[] = {
        {{}, "ovrcore_1,1,3433,0_1.dmp"},
        {{"ovrcore_1,1,3433,0_1.dmp"}, "ovrcore_1,1,3433,0_3.dmp"},
        {{"ovrcore_1,1,3433,0_2.~dmp"}, "ovrcore_1,1,3433,0_3.dmp"},
        {{"ovrcore_1,1,3433,0_1.dmp", "ovrcore_1,1,3433,0_4.~dmp"}, "ovrcore_1,1,3433,0_5.dmp"},
        {{"ovrcore_1,1,3433,0_3.dmp", "other_1,1,3433,0_1.dmp"}, "ovrcore_1,1,3433,0_1.dmp"},
    };
    for (const auto& c : cases) {
        // Emptied for each row, so that files of one row cannot shift the number expected in the
        // next.
        fs::remove_all(Dumps());
        fs::create_directories(Dumps());
        for (const auto& name : c.present)
            std::ofstream(Dumps() / name) << "x";
        QCL::CrashReportSettings settings("ovrcore");
        EXPECT_EQ(settings.dumpPath, (Dumps() / c.expected).string());
        EXPECT_EQ(settings.crashLogPath, CrashLog().string());
    }
    // The rows above created CrashDumps themselves with the default mode. Only with the tree gone
    // does the constructor create it, so the owner-only mode can be checked.
    fs::remove_all(fs::path(root_) / "var");
    QCL::CrashReportSettings fresh("ovrcore");
    EXPECT_EQ(fs::status(Dumps()).permissions(), fs::perms::owner_all) << "dumps are root-only";
}

TEST_F(CrashTest, SegfaultWritesReportAndDumpThenDiesBySignal)
{
    // Both rounds share one root. The first leaves number 1 behind, so the settings built in the
    // second child move on to 3, while both reports go to the same log; hence the count of two
    // below.
    for (const char* expectedDump : {"ovrcore_1,1,3433,0_1.dmp", "ovrcore_1,1,3433,0_3.dmp"}) {
        int status = RunChild([] {
            QCL::InstallCrashHandler(QCL::CrashReportSettings("ovrcore"));
            NullWrite();
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        ASSERT_TRUE(fs::exists(Dumps() / expectedDump)) << expectedDump;
    }
    std::string log = Read(CrashLog());
    EXPECT_EQ(Count(log, "*** BEGIN EXCEPTION REPORT ***\r\n"), 2u) << log;
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    // rfind with position 0 can match only at the very start, which makes this a "starts with"
    // check.
    EXPECT_EQ(
        log.rfind("*** BEGIN EXCEPTION REPORT ***\r\nEXE\t" + exe + "\r\nModule\t" + exe + "\r\nAddress\t0x", 0), 0u)
        << log;
    // Signal 11 is SIGSEGV and flag 1 is its si_code SEGV_MAPERR: nothing is mapped at the
    // address. The single parameter is the fault address, 0 for NullWrite.
    EXPECT_NE(log.find("\r\nCode\t0x0000000B (11)\r\nFlags\t0X00000001 (1)\r\nParams\t1\r\n"
                       "Param1\t0x00000000 (0)\r\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("Minidump created [" + (Dumps() / "ovrcore_1,1,3433,0_1.dmp").string() + "]\r\nTime\t"),
        std::string::npos);
    EXPECT_NE(
        log.find("Minidump created [" + (Dumps() / "ovrcore_1,1,3433,0_3.dmp").string() + "]\r\n"), std::string::npos);
    // 17 is the length of the expected tail: 2 for the first line break, 11 for "*** END ***" and
    // 4 for the last two line breaks.
    EXPECT_EQ(log.substr(log.size() - 17), "\r\n*** END ***\r\n\r\n");

    std::string dump = Read(Dumps() / "ovrcore_1,1,3433,0_1.dmp");
    EXPECT_EQ(dump.rfind("KORVELAV CRASH DUMP 1\n", 0), 0u);
    EXPECT_NE(dump.find("\nSignal\t11\n"), std::string::npos);
    EXPECT_NE(dump.find("\nBacktrace\n0x"), std::string::npos);
    EXPECT_NE(dump.find("\nMaps\n"), std::string::npos);
    // Compared for equality, so a permission bit for group or others fails the check too.
    for (const fs::path& file : {CrashLog(), Dumps() / "ovrcore_1,1,3433,0_1.dmp"})
        EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write) << file;
}

TEST_F(CrashTest, TerminateReportsWithoutSignalDetailsAndOnlyOnce)
{
    int status = RunChild([] {
        QCL::InstallCrashHandler(QCL::CrashReportSettings("ovrcore"));
        std::terminate();  // ends in SIGABRT, which must not report again
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    std::string log = Read(CrashLog());
    EXPECT_EQ(Count(log, "*** BEGIN EXCEPTION REPORT ***"), 1u) << log;
    // A report started by std::terminate has no signal behind it, so its fields are zero. Had the
    // following SIGABRT written it, the code would be 6.
    EXPECT_NE(log.find("\r\nAddress\t0x0000000000000000\r\nCode\t0x00000000 (0)\r\nFlags\t0X00000000 (0)\r\n"
                       "Params\t0\r\nMinidump created ["),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("Param1"), std::string::npos);
}

TEST_F(CrashTest, SecondCrashInSameProcessWritesNothingMore)
{
    // The crash log is a FIFO, so the first report stays blocked until we read
    // it; a second thread crashes meanwhile.
    fs::create_directories(CrashLog().parent_path());
    ASSERT_EQ(mkfifo(CrashLog().c_str(), 0600), 0);
    const fs::path dump = Dumps() / "ovrcore_1,1,3433,0_1.dmp";
    const fs::path go = fs::path(root_) / "go";
    // Forked by hand because RunChild waits for the child to end, while the first report can only
    // go through once this process reads the FIFO.
    pid_t child = fork();
    if (child == 0) {
        rlimit none {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        QCL::InstallCrashHandler(QCL::CrashReportSettings("ovrcore"));
        // Started before the main thread crashes, since NullWrite does not come back to start it
        // later. The file "go" then holds it back until the parent is ready.
        std::thread second([&] {
            // Crash once the parent has seen the first dump: the first crash is
            // then inside its handler, blocked on the crash log.
            while (!fs::exists(go))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            NullWrite();
        });
        NullWrite();
        second.join();
        _exit(0);
    }
    // Nobody has opened the FIFO for reading yet, so this wait relies on the handler writing the
    // dump before it turns to the log.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(dump) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(dump));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the dump is complete
    const std::string firstDump = Read(dump);
    std::ofstream(go) << "go";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the second crash happen
    // Opening the FIFO for reading is what lets the blocked report through, so this has to come
    // before waitpid.
    std::string log = Read(CrashLog());  // reads until every writer is gone
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_EQ(Count(log, "*** BEGIN EXCEPTION REPORT ***"), 1u) << log;
    EXPECT_EQ(Read(dump), firstDump) << "the dump was written again";
}

TEST_F(CrashTest, ReadOnlyCrashLogIsAppendedTo)
{
    fs::create_directories(CrashLog().parent_path());
    std::ofstream(CrashLog()) << "earlier\r\n";
    fs::permissions(CrashLog(), fs::perms::owner_read);
    int status = RunChild([] {
        QCL::InstallCrashHandler(QCL::CrashReportSettings("ovrcore"));
        // On Linux raise() sends the signal to the calling thread, which gives si_code SI_TKILL,
        // -6. The report prints it as the unsigned 0xFFFFFFFA beside the signed value.
        raise(SIGBUS);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGBUS);
    std::string log = Read(CrashLog());
    // The earlier line must still come first, which shows that the log was neither truncated nor
    // replaced.
    EXPECT_EQ(log.rfind("earlier\r\n*** BEGIN EXCEPTION REPORT ***", 0), 0u) << log;
    // A signal sent rather than raised by a fault carries no fault address.
    EXPECT_NE(log.find("Code\t0x00000007 (7)\r\nFlags\t0XFFFFFFFA (-6)\r\nParams\t0\r\n"), std::string::npos) << log;
}

TEST_F(CrashTest, StartsTheGivenProgramAfterTheReport)
{
    const std::string marker = root_ + "/started";
    int status = RunChild([&] {
        QCL::CrashReportSettings settings("ovrcore");
        // The quotes keep the marker path one word. Unlike programArguments, the command line may
        // name its program without a path.
        settings.programCommandLine = "touch \"" + marker + "\"";
        QCL::InstallCrashHandler(settings);
        NullWrite();
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    // RunChild waits for the crashed child, not for the program it started, so the marker may
    // appear a little later.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(marker));
}

TEST_F(CrashTest, ACrashThreadWritesTheReportAndStartsAnAbsoluteProgramByItsArguments)
{
    const fs::path logs = fs::path(root_) / "logs";
    const fs::path dumps = fs::path(root_) / "dumps";
    fs::create_directories(logs);
    fs::create_directories(dumps);
    // The space in the name shows that the path is passed on whole, with no splitting into words.
    const fs::path recorder = fs::path(root_) / "record me";
    const fs::path marker = fs::path(root_) / "started";
    {
        // The block closes the stream, so the script is flushed and no longer open for writing;
        // Linux refuses to execute a file that is.
        std::ofstream script(recorder);
        script << "#!/bin/sh\necho \"$*\" > \"" << marker.string() << "\"\n";
    }
    fs::permissions(recorder, fs::perms::owner_all);
    // The child works on a copy of this memory, so it has to send its thread id back through the
    // pipe.
    int faultTid = 0;
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    int status = RunChild([&] {
        QCL::CrashReportSettings settings("ulmara", logs.string(), dumps.string());
        settings.programArguments = {recorder.string(), "--crash=gui", "two words"};
        settings.reportDumpFileName = true;
        QCL::InstallCrashHandler(settings);
        // Comes after InstallCrashHandler, as the class requires, and stays in scope during the
        // crash so that it can write the report.
        QCL::CrashReportThread thread;
        const int tid = static_cast<int>(gettid());
        (void)!write(pipeFds[1], &tid, sizeof tid);
        NullWrite();
    });
    // The id waits in the pipe buffer after the child has died, because the parent still holds the
    // read end.
    ASSERT_EQ(read(pipeFds[0], &faultTid, sizeof faultTid), static_cast<ssize_t>(sizeof faultTid));
    close(pipeFds[0]);
    close(pipeFds[1]);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string log = Read(logs / "crash.log");
    EXPECT_NE(log.find("\r\nCode\t0x0000000B (11)\r\nFlags\t0X00000001 (1)\r\nParams\t1\r\n"
                       "Param1\t0x00000000 (0)\r\nMinidump created [ulmara_1,1,3433,0_1.dmp]\r\nTime\t"),
        std::string::npos)
        << log;
    const std::string dump = Read(dumps / "ulmara_1,1,3433,0_1.dmp");
    EXPECT_NE(dump.find("\nTid\t" + std::to_string(faultTid) + "\nReporterTid\t"), std::string::npos)
        << "the faulting thread";
    EXPECT_EQ(dump.find("\nReporterTid\t" + std::to_string(faultTid) + "\n"), std::string::npos)
        << "the report is written on the crash thread";
    EXPECT_NE(dump.find("\nBacktrace\n0x"), std::string::npos);
    EXPECT_TRUE(Eventually([&] { return Read(marker) == "--crash=gui two words\n"; })) << Read(marker);

    // A bare name is not looked up: nothing starts.
    fs::remove(marker);
    status = RunChild([&] {
        QCL::CrashReportSettings settings("ulmara", logs.string(), dumps.string());
        settings.programArguments = {"sh", "-c", "touch '" + marker.string() + "'"};
        QCL::InstallCrashHandler(settings);
        QCL::CrashReportThread thread;
        NullWrite();
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    // Number 1 is taken by the first crash, so number 3 proves that this report was written too.
    // The absent marker therefore comes from the bare "sh" not being started.
    EXPECT_TRUE(fs::exists(dumps / "ulmara_1,1,3433,0_3.dmp"));
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(CrashTest, ACrashThreadEndsWithItsOwnerWhenNothingCrashed)
{
    // The first thread must be gone before the second starts, as only one may exist at a time. A
    // std::thread destroyed while still joinable would call std::terminate, so exit status 0 also
    // shows that each was ended properly.
    const int status = RunChild([] {
        QCL::InstallCrashHandler(QCL::CrashReportSettings("ovrcore"));
        { QCL::CrashReportThread first; }
        { QCL::CrashReportThread second; }
        QCL::RemoveCrashHandler();
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(CrashLog()));
}

TEST_F(CrashTest, PathThatDoesNotFitIsDropped)
{
    int status = RunChild([&] {
        QCL::CrashReportSettings settings("ovrcore");
        // Set after construction to replace the path that fits. The 2100 characters exceed the
        // 2048-byte buffer whatever the length of the root.
        settings.crashLogPath = root_ + "/" + std::string(2100, 'l');
        QCL::InstallCrashHandler(settings);
        NullWrite();
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "the process still ends by the signal";
    // Looks at the default log path: the handler must not fall back on it when the given one is
    // dropped.
    EXPECT_FALSE(fs::exists(CrashLog()));
    EXPECT_TRUE(fs::exists(Dumps() / "ovrcore_1,1,3433,0_1.dmp")) << "the dump is still written";
}

// These two serve only as addresses to compare; the test calls neither. DummyTerminate aborts
// because a terminate handler must not return.
void DummyHandler(int) { }
void DummyTerminate() { std::abort(); }

TEST_F(CrashTest, RemovePutsBackPreviousHandlers)
{
    struct sigaction mine { };
    mine.sa_handler = DummyHandler;
    sigemptyset(&mine.sa_mask);
    struct sigaction saved { };
    ASSERT_EQ(sigaction(SIGFPE, &mine, &saved), 0);
    std::terminate_handler savedTerminate = std::set_terminate(DummyTerminate);

    QCL::InstallCrashHandler(QCL::CrashReportSettings("ovrcore"));
    struct sigaction now { };
    sigaction(SIGFPE, nullptr, &now);
    EXPECT_NE(now.sa_handler, DummyHandler);
    // SA_ONSTACK runs the handler on the alternate stack, without which a stack overflow would
    // leave it no room to run.
    EXPECT_TRUE(now.sa_flags & SA_ONSTACK);
    EXPECT_NE(std::get_terminate(), DummyTerminate);

    QCL::RemoveCrashHandler();
    sigaction(SIGFPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, DummyHandler);
    EXPECT_EQ(std::get_terminate(), DummyTerminate);
    // SS_DISABLE means that no alternate stack is set, which takes for granted that this thread
    // had none before the install.
    stack_t stack {};
    sigaltstack(nullptr, &stack);
    EXPECT_TRUE(stack.ss_flags & SS_DISABLE);

    // RemoveCrashHandler brings back the dummies, so the handlers from before the test are
    // restored here for whatever runs next in this process.
    sigaction(SIGFPE, &saved, nullptr);
    std::set_terminate(savedTerminate);
}

}  // namespace
