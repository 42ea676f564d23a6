#include "platform/ui/logout.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/ui/ui.h"

namespace ui {

namespace {

sigset_t LogOutSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

BOOL CollectThreadWindows(HWND hwnd, LPARAM param)
{
    auto* windows = reinterpret_cast<std::vector<HWND>*>(param);
    if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId())
        windows->push_back(hwnd);
    return TRUE;
}

}  // namespace

void BlockLogOutSignals()
{
    const sigset_t set = LogOutSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

LogOutWatch::LogOutWatch(DWORD thread) : thread_(thread)
{
    const sigset_t set = LogOutSignals();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
    signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (signalFd_ >= 0 && stopFd_ >= 0)
        watcher_ = std::thread([this] { Run(); });
}

LogOutWatch::~LogOutWatch()
{
    if (stopFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
    }
    if (watcher_.joinable())
        watcher_.join();
    if (signalFd_ >= 0)
        ::close(signalFd_);
    if (stopFd_ >= 0)
        ::close(stopFd_);
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void LogOutWatch::Run()
{
    // A nested message loop (a wait that pumps, a drag or menu loop) dispatches a thread message
    // to no window and so drops it: once a signal came, it is posted again every second until the
    // program ends and stops this watch.
    int received = 0;
    for (;;) {
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, received != 0 ? 1000 : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (ready == 0) {
            PostThreadMessage(thread_, kLogOutMessage, static_cast<WPARAM>(received), 0);
            continue;
        }
        if (fds[1].revents != 0)
            return;
        signalfd_siginfo info {};
        while (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            last_ = static_cast<int>(info.ssi_signo);
            received = last_;
            PostThreadMessage(thread_, kLogOutMessage, info.ssi_signo, 0);
        }
    }
}

bool HandleLogOutMessage(const MSG& msg)
{
    if (msg.hwnd != nullptr || msg.message != kLogOutMessage)
        return false;
    std::vector<HWND> windows;
    EnumWindows(CollectThreadWindows, reinterpret_cast<LPARAM>(&windows));
    // The session ends whatever the windows answer: a signal is not a request that may be refused.
    for (HWND w : windows)
        if (IsWindow(w))
            SendMessage(w, WM_QUERYENDSESSION, 0, 0);
    for (HWND w : windows)
        if (IsWindow(w))
            SendMessage(w, WM_ENDSESSION, TRUE, 0);
    MSG waiting;
    if (!PeekMessage(&waiting, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE))
        PostQuitMessage(0);
    return true;
}

}  // namespace ui
