// A private X server for tests: Xvfb started on a free display number (-displayfd) and stopped
// with the object. A test program whose machine has no Xvfb ends with exit code 77, which ctest
// reports as skipped.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace ui::x11::testing {

// The path of Xvfb on $PATH ("" when it is not installed).
inline std::string FindXvfb()
{
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/Xvfb";
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

class Xvfb {
public:
    // `screen` is Xvfb's WIDTHxHEIGHTxDEPTH. Throws when the server does not come up in time.
    explicit Xvfb(const std::string& screen = "1280x1024x24")
    {
        const std::string binary = FindXvfb();
        if (binary.empty()) {
            std::fprintf(stderr, "Xvfb is not installed: the X11 tests are skipped\n");
            std::fflush(nullptr);
            std::_Exit(77);
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            // The child: the pipe's write end as descriptor 3 (dup2 clears close-on-exec).
            ::dup2(fds[1], 3);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            std::vector<std::string> args {binary, "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                "-noreset", "+extension", "Composite"};
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(binary.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (number.find('\n') == std::string::npos) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                      .count();
            pollfd p {fds[0], POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                break;
            char buffer[32];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            number.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            Stop();
            throw std::runtime_error("Xvfb did not report its display number");
        }
        name_ = ":" + number.substr(0, number.find('\n'));
    }
    ~Xvfb() { Stop(); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N", to pass to a connection or as DISPLAY to a child program.
    const std::string& Name() const { return name_; }
    bool Running() const { return pid_ > 0; }

    // Ends the server (SIGTERM) and waits for it.
    void Stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) { }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace ui::x11::testing
