// The objects through which copies of the interface program of one user find each other, all in
// the user's runtime folder <root>/run/user/<uid>/korvelav (0700, the user's own):
//
// - Named mutexes (CreateMutex/ReleaseMutex): a file "mutex.<name>" per name. A holder keeps a
//   shared flock on it, so the mutex exists while any process holds it and a killed holder lets
//   go; ownership is an exclusive flock on "mutex.<name>.owner", dropped by Release.
// - The window mark: a window that carries the property `name` with its own handle as value
//   also listens on the socket `name`. Another process finds it there (FindMarkedWindow) and
//   posts it WM_SYSCOMMAND SC_RESTORE or a WM_DROPFILES block; the listener posts that to the
//   window, other messages are refused. Both sides take only a peer of their own uid
//   (SO_PEERCRED); a foreign peer is closed and logged. The socket goes with the property.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/ui/types.h"

namespace Platform::Instance {

// The user's runtime folder, made private; empty when it cannot be had so.
std::filesystem::path Folder();

// Whether `name` may name an object here: a plain file name of at most 200 bytes.
bool ValidName(const std::string& name);

class NamedMutex {
public:
    // Creates the mutex or opens the one another holder keeps (`alreadyExists` is then set, as
    // GetLastError's ERROR_ALREADY_EXISTS, and `initialOwner` is ignored). Null for a bad name
    // or a folder or file that cannot be used.
    static std::unique_ptr<NamedMutex> Create(
        const std::string& name, bool initialOwner, bool* alreadyExists = nullptr);
    // Whether some process holds the mutex.
    static bool Exists(const std::string& name);

    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    bool Owned() const { return ownerFd_ >= 0; }
    // Gives up ownership; false when this holder does not own the mutex.
    bool Release();

private:
    NamedMutex(int fd, int ownerFd) : fd_(fd), ownerFd_(ownerFd) { }
    int fd_;
    int ownerFd_;
};

// The largest dropped-file block taken from another process.
inline constexpr std::size_t kMaxDropBlock = 4u << 20;

class WindowMark {
public:
    // Sets the property `name` of `hwnd` to `hwnd` and listens on the socket `name`. Null when
    // the name is bad, the window is gone, or another live mark of the name listens; a socket
    // left by a killed listener is replaced.
    static std::unique_ptr<WindowMark> Create(HWND hwnd, const std::string& name);
    // Stops listening, removes the socket and, while it still holds the window's handle, the
    // property.
    ~WindowMark();
    WindowMark(const WindowMark&) = delete;
    WindowMark& operator=(const WindowMark&) = delete;

    // Connections refused for a foreign uid or a malformed request, for tests and logs.
    unsigned Refused() const { return refused_; }

private:
    WindowMark() = default;
    void Listen();
    void Serve(int connection);
    bool StillMarked() const;

    HWND hwnd_ = nullptr;
    std::string name_;
    std::filesystem::path socketPath_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    int stopFd_ = -1;
    std::atomic<unsigned> refused_ {0};
    std::thread listener_;
};

// A marked window of another process of this user, reached through its socket.
class MarkedWindow {
public:
    // Connects to the mark `name` of this user (or to the socket at `socketPath`); null when no
    // live mark listens there or its owner is another uid.
    static std::unique_ptr<MarkedWindow> Find(const std::string& name);
    static std::unique_ptr<MarkedWindow> FindAt(const std::filesystem::path& socketPath);

    // Whether the window still carries its mark.
    bool IsWindow();
    // WM_SYSCOMMAND with SC_RESTORE, or WM_DROPFILES with a block (an HDROP in wParam): true when
    // the other side posted it to the window. A posted block is freed here; on failure it stays
    // the caller's.
    bool PostMessage(UINT message, WPARAM wParam, LPARAM lParam);

private:
    explicit MarkedWindow(std::filesystem::path socketPath) : socketPath_(std::move(socketPath)) { }
    // One request on a connection of its own, the listener's uid checked each time.
    bool Request(std::uint32_t kind, UINT message, WPARAM wParam, const void* block, std::uint32_t size);
    std::filesystem::path socketPath_;
};

}  // namespace Platform::Instance
