#include "platform/instance/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "platform/paths/paths.h"
#include "platform/shell/drop.h"
#include "platform/ui/ui.h"

namespace Platform::Instance {
namespace {

log4cplus::Logger Log() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("common")); }

// The request on the mark's socket: a fixed header, then `blockSize` bytes of a dropped-file
// block for WM_DROPFILES. The answer is one byte: 1 posted (or marked, for a ping), 0 not.
constexpr std::uint32_t kMagic = 0x4B564D4B;
constexpr std::uint32_t kPing = 1;
constexpr std::uint32_t kPost = 2;
struct Header {
    std::uint32_t magic;
    std::uint32_t kind;
    std::uint32_t message;
    std::uint32_t blockSize;
    std::uint64_t wParam;
};
static_assert(sizeof(Header) == 24);

// A request must arrive whole within this time, so a stalled peer cannot hold the listener.
constexpr int kRequestTimeoutMs = 5000;

bool Held(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

int OpenInFolder(const std::string& file)
{
    const auto folder = Folder();
    if (folder.empty())
        return -1;
    return ::open((folder / file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Serialises creation and opening of the mutexes of the folder.
class Guard {
public:
    Guard() : fd_(OpenInFolder(".instance.lock"))
    {
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Guard()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }

private:
    int fd_;
};

bool FillAddress(const std::filesystem::path& path, sockaddr_un* address)
{
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, text.c_str(), text.size() + 1);
    return true;
}

bool PeerUid(int fd, uid_t* uid, pid_t* pid)
{
    ucred cred {};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    *uid = cred.uid;
    *pid = cred.pid;
    return true;
}

// Reads or writes exactly `size` bytes within the request time-out.
bool Transfer(int fd, void* data, std::size_t size, bool reading)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p {fd, static_cast<short>(reading ? POLLIN : POLLOUT), 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = reading ? ::recv(fd, bytes, size, 0) : ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::filesystem::path Folder()
{
    auto folder = Paths::UserRuntimeFolder();
    // The user's runtime folder above is logind's to make on the real root.
    if (Paths::Root() == "/" && !std::filesystem::is_directory(folder.parent_path()))
        return {};
    return Paths::MakePrivateFolder(folder) ? folder : std::filesystem::path();
}

bool ValidName(const std::string& name)
{
    return !name.empty() && name.size() <= 200 && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos && name != "." && name != ".." && name[0] != '.';
}

// ---- named mutexes ----

std::unique_ptr<NamedMutex> NamedMutex::Create(const std::string& name, bool initialOwner, bool* alreadyExists)
{
    if (alreadyExists)
        *alreadyExists = false;
    if (!ValidName(name))
        return nullptr;
    Guard guard;
    if (!guard.Ok())
        return nullptr;
    const int fd = OpenInFolder("mutex." + name);
    if (fd < 0)
        return nullptr;
    const bool existed = Held(fd);
    if (::flock(fd, LOCK_SH) != 0) {
        ::close(fd);
        return nullptr;
    }
    int ownerFd = -1;
    if (!existed && initialOwner) {
        // Nobody else holds the mutex, so nobody owns it: the lock is free.
        ownerFd = OpenInFolder("mutex." + name + ".owner");
        if (ownerFd < 0 || ::flock(ownerFd, LOCK_EX | LOCK_NB) != 0) {
            if (ownerFd >= 0)
                ::close(ownerFd);
            ::close(fd);
            return nullptr;
        }
    }
    if (alreadyExists)
        *alreadyExists = existed;
    return std::unique_ptr<NamedMutex>(new NamedMutex(fd, ownerFd));
}

bool NamedMutex::Exists(const std::string& name)
{
    if (!ValidName(name))
        return false;
    Guard guard;
    if (!guard.Ok())
        return false;
    const auto folder = Folder();
    const int fd = ::open((folder / ("mutex." + name)).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool held = Held(fd);
    ::close(fd);
    return held;
}

NamedMutex::~NamedMutex()
{
    Release();
    ::close(fd_);
}

bool NamedMutex::Release()
{
    if (ownerFd_ < 0)
        return false;
    ::close(ownerFd_);
    ownerFd_ = -1;
    return true;
}

// ---- the window mark ----

std::unique_ptr<WindowMark> WindowMark::Create(HWND hwnd, const std::string& name)
{
    if (!ValidName(name) || !::IsWindow(hwnd))
        return nullptr;
    const auto folder = Folder();
    if (folder.empty())
        return nullptr;
    std::unique_ptr<WindowMark> mark(new WindowMark);
    mark->hwnd_ = hwnd;
    mark->name_ = name;
    mark->socketPath_ = folder / name;
    sockaddr_un address {};
    if (!FillAddress(mark->socketPath_, &address))
        return nullptr;
    // The listener holds "<name>.lock"; a socket without a holder is one a killed listener left.
    mark->lockFd_ = OpenInFolder(name + ".lock");
    if (mark->lockFd_ < 0 || ::flock(mark->lockFd_, LOCK_EX | LOCK_NB) != 0)
        return nullptr;
    ::unlink(mark->socketPath_.c_str());
    mark->listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (mark->listenFd_ < 0)
        return nullptr;
    // The folder is the user's alone; the socket is made owner-only as well (a umask would
    // change the whole process's).
    if (::bind(mark->listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::chmod(mark->socketPath_.c_str(), 0600) != 0 || ::listen(mark->listenFd_, 16) != 0)
        return nullptr;
    mark->stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (mark->stopFd_ < 0)
        return nullptr;
    if (!::SetProp(hwnd, name.c_str(), hwnd))
        return nullptr;
    mark->listener_ = std::thread([m = mark.get()] { m->Listen(); });
    return mark;
}

WindowMark::~WindowMark()
{
    if (listener_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(stopFd_, &one, sizeof one);
        listener_.join();
    }
    if (listenFd_ >= 0) {
        ::unlink(socketPath_.c_str());
        ::close(listenFd_);
    }
    if (stopFd_ >= 0)
        ::close(stopFd_);
    if (lockFd_ >= 0)
        ::close(lockFd_);
    if (hwnd_ && ::IsWindow(hwnd_) && ::GetProp(hwnd_, name_.c_str()) == hwnd_)
        ::RemoveProp(hwnd_, name_.c_str());
}

bool WindowMark::StillMarked() const { return ::IsWindow(hwnd_) && ::GetProp(hwnd_, name_.c_str()) == hwnd_; }

void WindowMark::Listen()
{
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        // The property is looked at between connections too, so the socket goes with it.
        const int ready = ::poll(p, 2, 250);
        if (ready < 0 && errno != EINTR)
            return;
        if (p[1].revents)
            return;
        if (!StillMarked()) {
            // Closed here, so a client already waiting in the backlog learns it at once.
            ::unlink(socketPath_.c_str());
            ::close(listenFd_);
            listenFd_ = -1;
            return;
        }
        if (ready <= 0 || !(p[0].revents & POLLIN))
            continue;
        const int connection = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0)
            continue;
        Serve(connection);
        ::close(connection);
    }
}

void WindowMark::Serve(int connection)
{
    uid_t uid = 0;
    pid_t pid = 0;
    if (!PeerUid(connection, &uid, &pid) || uid != ::geteuid()) {
        ++refused_;
        LOG4CPLUS_WARN(Log(), "Window mark \"" << name_.c_str() << "\": refused a peer of uid " << uid << " (pid "
                                                << pid << ")");
        return;
    }
    // One request per connection, so a client that keeps its connection holds nobody up.
    {
        Header header {};
        if (!Transfer(connection, &header, sizeof header, true))
            return;
        std::uint8_t answer = 0;
        if (header.magic != kMagic) {
            ++refused_;
            return;
        }
        if (header.kind == kPing && header.blockSize == 0) {
            answer = StillMarked() ? 1 : 0;
        } else if (header.kind == kPost && header.message == WM_SYSCOMMAND && header.wParam == SC_RESTORE
            && header.blockSize == 0) {
            answer = StillMarked() && ::PostMessage(hwnd_, WM_SYSCOMMAND, SC_RESTORE, 0) ? 1 : 0;
        } else if (header.kind == kPost && header.message == WM_DROPFILES && header.blockSize >= sizeof(DWORD) * 5
            && header.blockSize <= kMaxDropBlock) {
            HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, header.blockSize);
            void* bytes = block ? ::GlobalLock(block) : nullptr;
            const bool read = bytes && Transfer(connection, bytes, header.blockSize, true);
            if (bytes)
                ::GlobalUnlock(block);
            if (!read) {
                if (block)
                    ::GlobalFree(block);
                ++refused_;
                return;
            }
            // The receiver frees the block; a block it would not take is freed here.
            std::vector<std::string> paths;
            const bool wellFormed = Shell::ReadDropBlock(reinterpret_cast<HDROP>(block), &paths) && !paths.empty();
            if (wellFormed && StillMarked()
                && ::PostMessage(hwnd_, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0)) {
                answer = 1;
            } else {
                ::GlobalFree(block);
                if (!wellFormed) {
                    ++refused_;
                    LOG4CPLUS_WARN(Log(), "Window mark \"" << name_.c_str() << "\": refused a malformed block");
                }
            }
        } else {
            // Any other request, or a size that does not fit, is refused whole.
            ++refused_;
            LOG4CPLUS_WARN(Log(), "Window mark \"" << name_.c_str() << "\": refused message " << header.message);
            return;
        }
        Transfer(connection, &answer, 1, false);
    }
}

// ---- the other side ----

std::unique_ptr<MarkedWindow> MarkedWindow::Find(const std::string& name)
{
    if (!ValidName(name))
        return nullptr;
    const auto folder = Folder();
    if (folder.empty())
        return nullptr;
    return FindAt(folder / name);
}

namespace {

// A connection to the mark's listener, checked to be of this uid; -1 when none answers.
int ConnectToMark(const std::filesystem::path& socketPath)
{
    sockaddr_un address {};
    if (!FillAddress(socketPath, &address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);  // no listener: a stale socket is no running window
        return -1;
    }
    uid_t uid = 0;
    pid_t pid = 0;
    if (!PeerUid(fd, &uid, &pid) || uid != ::geteuid()) {
        LOG4CPLUS_WARN(Log(), "Window mark " << socketPath.c_str() << ": its listener is uid " << uid << " (pid "
                                            << pid << "), not ours");
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::unique_ptr<MarkedWindow> MarkedWindow::FindAt(const std::filesystem::path& socketPath)
{
    std::unique_ptr<MarkedWindow> window(new MarkedWindow(socketPath));
    if (!window->IsWindow())
        return nullptr;
    return window;
}

bool MarkedWindow::Request(std::uint32_t kind, UINT message, WPARAM wParam, const void* block, std::uint32_t size)
{
    const int fd = ConnectToMark(socketPath_);
    if (fd < 0)
        return false;
    Header header {kMagic, kind, message, size, static_cast<std::uint64_t>(wParam)};
    std::uint8_t answer = 0;
    const bool ok = Transfer(fd, &header, sizeof header, false)
        && (size == 0 || Transfer(fd, const_cast<void*>(block), size, false)) && Transfer(fd, &answer, 1, true)
        && answer == 1;
    ::close(fd);
    return ok;
}

bool MarkedWindow::IsWindow() { return Request(kPing, 0, 0, nullptr, 0); }

bool MarkedWindow::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SYSCOMMAND && wParam == SC_RESTORE && lParam == 0)
        return Request(kPost, message, wParam, nullptr, 0);
    if (message != WM_DROPFILES || lParam != 0 || !wParam)
        return false;
    auto block = reinterpret_cast<HGLOBAL>(wParam);
    const std::size_t size = ::GlobalSize(block);
    if (size == 0 || size > kMaxDropBlock)
        return false;
    const void* bytes = ::GlobalLock(block);
    if (!bytes)
        return false;
    const bool posted = Request(kPost, message, 0, bytes, static_cast<std::uint32_t>(size));
    ::GlobalUnlock(block);
    if (posted)
        ::GlobalFree(block);
    return posted;
}

}  // namespace Platform::Instance
