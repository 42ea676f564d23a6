// The session end of a program of the windowing layer in real processes: a SIGTERM that comes
// while a nested loop runs still reaches the program's windows and ends its own loop.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "common/testing/testkit.h"

namespace {

using korvelav::testing::Eventually;

TEST(LogOut, ASignalDuringANestedLoopEndsTheSessionAndTheOuterLoop)
{
    for (const char* loop : {"outer", "dialog", "menu", "pump"}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::unsetenv("DISPLAY");
            ::execl(LOGOUT_PROGRAM, LOGOUT_PROGRAM, loop, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        const bool ended = Eventually(
            [&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(30),
            std::chrono::milliseconds(10));
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        EXPECT_TRUE(ended) << loop << ": the program did not end";
        if (ended) {
            EXPECT_TRUE(WIFEXITED(status)) << loop << ": ended by signal " << WTERMSIG(status);
            EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << loop;
        }
    }
}

}  // namespace
