#include "platform/ui/logout.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>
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

constexpr const char* kWindowClass = "KorvelAVLogOut";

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

LogOutWatch::LogOutWatch(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal))
{
    const sigset_t set = LogOutSignals();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
    WNDCLASSEX wc;
    wc.lpfnWndProc = &LogOutWatch::WindowProc;
    wc.lpszClassName = kWindowClass;
    RegisterClassEx(&wc);  // fails harmlessly when an earlier watch registered it
    window_ = CreateWindowEx(0, kWindowClass, "", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (window_)
        SetWindowLongPtr(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (window_ && signalFd_ >= 0 && stopFd_ >= 0)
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
    if (window_) {
        SetWindowLongPtr(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    if (signalFd_ >= 0)
        ::close(signalFd_);
    if (stopFd_ >= 0)
        ::close(stopFd_);
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void LogOutWatch::Run()
{
    for (;;) {
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        signalfd_siginfo info {};
        while (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            last_ = static_cast<int>(info.ssi_signo);
            PostMessage(window_, kLogOutMessage, info.ssi_signo, 0);
        }
    }
}

LRESULT LogOutWatch::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != kLogOutMessage)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    if (auto* self = reinterpret_cast<LogOutWatch*>(GetWindowLongPtr(hwnd, GWLP_USERDATA)); self && self->onSignal_)
        self->onSignal_(static_cast<int>(wParam));
    EndSession(hwnd);
    return 0;
}

void EndSession(HWND except)
{
    std::vector<HWND> windows;
    EnumWindows(CollectThreadWindows, reinterpret_cast<LPARAM>(&windows));
    std::erase(windows, except);
    for (HWND w : windows)
        if (IsWindow(w))
            SendMessage(w, WM_QUERYENDSESSION, 0, 0);
    for (HWND w : windows)
        if (IsWindow(w))
            SendMessage(w, WM_ENDSESSION, TRUE, 0);
    MSG waiting;
    if (!PeekMessage(&waiting, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE))
        PostQuitMessage(0);
}

}  // namespace ui
