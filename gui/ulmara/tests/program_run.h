// A run of the program (or another of the suite) as a child process, headless unless a display is given, with its user profile inside the machine
// root `root`: HOME, XDG_STATE_HOME (its log) and XDG_CONFIG_HOME.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/testkit.h"

namespace ulmaratest {

namespace fs = std::filesystem;
using korvelav::testing::Eventually;

class ProgramRun {
public:
    // `display` empty: headless.
    ProgramRun(const fs::path& root, const std::vector<std::string>& args, const std::string& program = ULMARA_PATH,
        const std::string& display = {})
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (display.empty())
                ::unsetenv("DISPLAY");
            else
                ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("HOME", (root / "home").c_str(), 1);
            ::setenv("XDG_STATE_HOME", (root / "home/state").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (root / "home/config").c_str(), 1);
            std::vector<char*> argv {const_cast<char*>(program.c_str())};
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~ProgramRun()
    {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    void Signal(int signal) { ::kill(pid_, signal); }
    // Waits for the end within the limit; the exit code, -1 for a signal or no end.
    int Wait(std::chrono::seconds limit = std::chrono::seconds(30))
    {
        if (!ended_
            && !Eventually([&] { return ::waitpid(pid_, &status_, WNOHANG) == pid_; }, limit,
                std::chrono::milliseconds(10)))
            return -1;
        ended_ = true;
        if (WIFSIGNALED(status_))
            ADD_FAILURE() << "ended by signal " << WTERMSIG(status_);
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    // Whether the child has not ended yet; an ended child is reaped, and Wait answers its code.
    bool Running()
    {
        if (!ended_ && ::waitpid(pid_, &status_, WNOHANG) == pid_)
            ended_ = true;
        return !ended_;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
};

// The program's log in the profile of `root`.
inline fs::path LogPath(const fs::path& root) { return root / "home/state/korvelav/Logs/application.log"; }
inline std::string ReadLog(const fs::path& root)
{
    std::ifstream in(LogPath(root));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace ulmaratest
