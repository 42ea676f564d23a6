// Crash reports of the interface program in a real process: the report read back from
// "crash.log", the dump numbers, a read-only log, the report sender's two starts and the exit.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/testkit.h"

// Declared by hand because POSIX leaves this variable out of the standard headers.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using korvelav::testing::Eventually;

// Gives the crashing program a folder and a state folder of its own under a temporary root, so its
// logs, dumps and sender never touch the user's.
class CrashReportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        programFolder_ = root_.path() / "opt/korvelav";
        fs::create_directories(programFolder_);
        // The copy's name matters: the expected dump names start with "ulmara", and the report's
        // EXE and Module lines carry this path.
        program_ = programFolder_ / "ulmara";
        fs::copy_file(CRASH_PROGRAM, program_);
        state_ = root_.path() / "state";
        record_ = root_.path() / "sender.txt";
    }

    // Call it before Crash(). The sender notes its arguments, one line per start; without this
    // call the program folder holds no sender at all.
    void InstallRecordingSender()
    {
        const fs::path sender = programFolder_ / "Lomrix";
        std::ofstream(sender) << "#!/bin/sh\necho \"$*\" >> '" << record_.string() << "'\n";
        fs::permissions(sender, fs::perms::owner_all);
    }
    // Both folders follow from the XDG_STATE_HOME that Crash() hands to the program.
    fs::path Logs() const { return state_ / "korvelav/Logs"; }
    fs::path Dumps() const { return state_ / "korvelav/CrashDumps"; }
    // A missing file reads as empty, so the sender's record can be polled before it exists.
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::size_t Count(const std::string& text, const std::string& what)
    {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    // Runs the program to its end; the wait status.
    int Crash()
    {
        const std::string stateVar = "XDG_STATE_HOME=" + state_.string();
        std::vector<std::string> env = {stateVar};
        // Copies the test's environment except for any XDG_STATE_HOME of its own, so the program
        // sees just the one set above.
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("XDG_STATE_HOME=", 0) != 0)
                env.emplace_back(*e);
        // The pointers are taken only when the list is complete, since a growing vector moves its
        // strings and would leave earlier pointers dangling. The closing null ends the list.
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = program_.string();
        char* argv[] = {path.data(), nullptr};
        pid_t pid = -1;
        // The -1 for a failed start does not pass WIFSIGNALED, so the calling test stops at its
        // first check.
        if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            return -1;
        // Once the wait is over the log and the dump can be read directly; the sender is a
        // separate process and may still be running.
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }

    korvelav::testing::TempRoot root_ {"kvc"};
    fs::path programFolder_, program_, state_, record_;
};

TEST_F(CrashReportsTest, ANullWriteIsReportedDumpedAndSentAndTheExitIsNotZero)
{
    InstallRecordingSender();
    const int status = Crash();
    // The program must die of the signal itself: writing the report may not turn the crash into an
    // ordinary exit.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_NE(status, 0);

    const std::string log = Read(Logs() / "crash.log");
    EXPECT_EQ(Count(log, "*** BEGIN EXCEPTION REPORT ***\r\n"), 1u) << log;
    const std::string exe = program_.string();
    // rfind with position 0 tests only the start of the text. The address differs from run to run,
    // so the match ends at its "0x".
    EXPECT_EQ(log.rfind("*** BEGIN EXCEPTION REPORT ***\r\nEXE\t" + exe + "\r\nModule\t" + exe + "\r\nAddress\t0x", 0), 0u)
        << log;
    // Code 11, or 0x0B, is SIGSEGV. With no dumps present the first number taken is 1.
    EXPECT_NE(log.find("\r\nCode\t0x0000000B (11)\r\nFlags\t0X00000001 (1)\r\nParams\t1\r\nParam1\t0x00000000 (0)\r\n"
                       "Minidump created [ulmara_1,1,3433,0_1.dmp]\r\nTime\t"),
        std::string::npos)
        << log;
    // The closing text is 17 characters: two line-end characters, 11 for the END mark, and four
    // more.
    EXPECT_EQ(log.substr(log.size() - 17), "\r\n*** END ***\r\n\r\n");
    EXPECT_TRUE(fs::exists(Dumps() / "ulmara_1,1,3433,0_1.dmp"));
    // "--send" at start, "--crash=gui" after the crash.
    EXPECT_TRUE(Eventually([&] { return Read(record_).find("--crash=gui\n") != std::string::npos; })) << Read(record_);
    EXPECT_TRUE(Eventually([&] { return Read(record_).find("--send\n") != std::string::npos; })) << Read(record_);
}

TEST_F(CrashReportsTest, TheDumpTakesTheFirstFreeOddNumberAndAReadOnlyLogIsAppendedTo)
{
    // A number is passed over if its own dump exists or the unfinished one numbered just above it
    // does. With only 2.~dmp present, 1 is skipped and 3 taken; with 1.dmp and 4.~dmp, 1 and 3 are
    // both skipped and 5 is taken.
    struct Case {
        std::vector<std::string> present;
        std::string expected;
    } cases[] = {
        {{"ulmara_1,1,3433,0_1.dmp"}, "ulmara_1,1,3433,0_3.dmp"},
        {{"ulmara_1,1,3433,0_2.~dmp"}, "ulmara_1,1,3433,0_3.dmp"},
        {{"ulmara_1,1,3433,0_1.dmp", "ulmara_1,1,3433,0_4.~dmp"}, "ulmara_1,1,3433,0_5.dmp"},
    };
    fs::create_directories(Logs());
    std::ofstream(Logs() / "crash.log") << "earlier\r\n";
    // The log is kept across the cases while the dumps are cleared, so the expected number of
    // reports grows by one each time.
    std::size_t reports = 0;
    for (const auto& c : cases) {
        fs::remove_all(Dumps());
        fs::create_directories(Dumps());
        for (const auto& name : c.present)
            std::ofstream(Dumps() / name) << "x";
        // Set again for each case, so every run starts with a read-only log whatever the run
        // before did to its mode.
        fs::permissions(Logs() / "crash.log", fs::perms::owner_read);
        const int status = Crash();
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_TRUE(fs::exists(Dumps() / c.expected)) << c.expected;
        const std::string log = Read(Logs() / "crash.log");
        // The old first line must survive, which shows that reports are appended and the log is
        // not started afresh.
        EXPECT_EQ(log.rfind("earlier\r\n*** BEGIN EXCEPTION REPORT ***", 0), 0u) << log;
        EXPECT_EQ(Count(log, "*** BEGIN EXCEPTION REPORT ***"), ++reports) << log;
        EXPECT_NE(log.find("Minidump created [" + c.expected + "]\r\n"), std::string::npos) << log;
    }
    // No report sender in the program folder: nothing is started, the report is still written.
    EXPECT_FALSE(fs::exists(record_));
}

}  // namespace
