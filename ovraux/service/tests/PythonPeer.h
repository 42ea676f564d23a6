#pragma once

// A python3-thrift peer (python/aux_peer.py) run as a child process, optionally under another
// uid, with its standard output read line by line against a deadline. The peer never outlives
// the test process: it holds the test's standard error, and a peer left behind by a test that
// crashed would keep the runner waiting on that output until its timeout.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class PythonPeer {
public:
    PythonPeer(const std::string& mode, const std::string& socketPath, std::optional<uid_t> uid = std::nullopt,
        const std::vector<std::string>& extra = {})
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> words;
        if (uid) {
            const std::string id = std::to_string(*uid);
            words = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
        }
        for (const char* w : {AUX_PYTHON, "-B", AUX_PEER_SCRIPT})
            words.push_back(w);
        words.push_back(mode);
        words.push_back(socketPath);
        words.insert(words.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        std::string pythonPath = std::string("PYTHONPATH=") + AUX_PY_GEN;
        char* envp[] = {pythonPath.data(), nullptr};
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Killed when the thread that started it ends; a parent that ended before the
            // request was made is caught by the parent check.
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
                ::_exit(127);
            ::dup2(fds[1], 1);
            ::execve(argv[0], argv.data(), envp);
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = fds[0];
    }

    ~PythonPeer()
    {
        Stop();
        if (out_ >= 0)
            ::close(out_);
    }

    // Ends the peer (SIGTERM, then SIGKILL when it has not ended within the limit) and waits for it.
    void Stop(std::chrono::seconds limit = std::chrono::seconds(10))
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        if (Wait(limit) != -1)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t Pid() const { return pid_; }

    // Waits for the peer to end by itself; its exit status, or -1 after the deadline.
    int Wait(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::poll(nullptr, 0, 10);
        }
        return -1;
    }

    // The next line of output without its end; nullopt at the end of output or after the deadline.
    std::optional<std::string> ReadLine(std::chrono::seconds limit = std::chrono::seconds(30))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || out_ < 0)
                return std::nullopt;
            pollfd p {out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[512];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    // Every line until the end of output.
    std::vector<std::string> ReadAll(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        std::vector<std::string> lines;
        while (auto line = ReadLine(limit))
            lines.push_back(*line);
        return lines;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};
