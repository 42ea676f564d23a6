// Test helper: moves the process into a private mount namespace with a
// fresh tmpfs, so fanotify marks never touch the machine's own mounts.
// Call PrivateTmpfs::Get() from a static initialiser, while the process is
// still single-threaded (unshare of the mount namespace needs that).
#pragma once

#include "platform/qsc/qsc.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace qsc_test {

struct PrivateTmpfs {
    bool ready = false;
    std::string dir;  // the tmpfs mount point
    std::string reason;  // why it is not ready

    static PrivateTmpfs& Get()
    {
        static PrivateTmpfs instance = Make();
        return instance;
    }

private:
    static PrivateTmpfs Make()
    {
        PrivateTmpfs result;
        if (::geteuid() != 0) {
            result.reason = "needs root";
            return result;
        }
        std::string why;
        if (!QscLib_PermissionEventsAvailable(&why)) {
            result.reason = "fanotify permission events not permitted: " + why;
            return result;
        }
        if (::unshare(CLONE_NEWNS) != 0) {
            result.reason = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
            return result;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            result.reason = std::string("making / private: ") + std::strerror(errno);
            return result;
        }
        char dir[] = "/tmp/qscfsXXXXXX";
        if (::mkdtemp(dir) == nullptr) {
            result.reason = std::string("mkdtemp: ") + std::strerror(errno);
            return result;
        }
        if (::mount("tmpfs", dir, "tmpfs", 0, "size=256m,mode=0755") != 0) {
            result.reason = std::string("mounting tmpfs: ") + std::strerror(errno);
            ::rmdir(dir);
            return result;
        }
        result.dir = dir;
        result.ready = true;
        static std::string toRemove = dir;
        std::atexit([] {
            ::umount2(toRemove.c_str(), MNT_DETACH);
            ::rmdir(toRemove.c_str());
        });
        return result;
    }
};

// A child process that opens (or executes) a path once and exits with 0 or
// the errno of the failure; it dies by SIGALRM if nobody ever answers.
inline pid_t SpawnOpener(const std::string& path, bool execute = false, int goPipe = -1)
{
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::alarm(20);
    if (goPipe >= 0) {
        char go;
        if (::read(goPipe, &go, 1) != 1)
            ::_exit(120);
    }
    if (execute) {
        char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
        char* const envp[] = {nullptr};
        ::execve(path.c_str(), argv, envp);
        ::_exit(errno);
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        ::_exit(errno);
    ::close(fd);
    ::_exit(0);
}

// Exit code of the child, -signal when it was killed, or 1000 when it is
// still running after the timeout (it is then killed).
inline int WaitChild(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return 1000;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace qsc_test
