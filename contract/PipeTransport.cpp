#include "contract/PipeTransport.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <vector>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <thrift/transport/TBufferTransports.h>

#include "platform/paths/paths.h"
#include "platform/fd/unique_fd.h"

namespace fs = std::filesystem;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;

namespace KorvelAV::Contract {
namespace {

constexpr const char kPipePrefix[] = "\\\\.\\pipe\\";
// sun_path holds 108 bytes, the last of which is the terminating zero.
constexpr std::size_t kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;
constexpr const char kServiceGroup[] = "korvelav";

log4cplus::Logger RpcLog() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("rpc")); }

[[noreturn]] void Fail(TTransportException::TTransportExceptionType type, const std::string& text, int error)
{
    throw TTransportException(type, text + ": errno = " + std::to_string(error));
}

[[noreturn]] void RefuseName(const std::string& name, const char* why)
{
    std::string shown;
    for (char c : name)
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    throw TTransportException(TTransportException::BAD_ARGS, "Invalid pipe name \"" + shown + "\": " + why);
}

std::optional<gid_t> ServiceGroup()
{
    group entry {};
    group* found = nullptr;
    std::vector<char> buffer(4096);
    while (getgrnam_r(kServiceGroup, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (found == nullptr)
        return std::nullopt;
    return found->gr_gid;
}

sockaddr_un SocketAddress(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// The supplementary groups the peer had when it connected.
bool PeerInGroup(int fd, gid_t wanted)
{
    std::vector<gid_t> groups(64);
    for (;;) {
        socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
            groups.resize(length / sizeof(gid_t));
            break;
        }
        if (errno != ERANGE || length <= groups.size() * sizeof(gid_t))
            return false;
        groups.resize(length / sizeof(gid_t));
    }
    for (gid_t g : groups)
        if (g == wanted)
            return true;
    return false;
}

bool ReadPeer(int fd, PeerCredentials& peer)
{
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    peer.uid = credentials.uid;
    peer.gid = credentials.gid;
    peer.pid = credentials.pid;
    return true;
}

// Creates the socket folder with the given mode when it is missing; an existing
// one is kept as it is but must be a real directory.
void EnsureSocketFolder(const fs::path& folder, mode_t mode, std::optional<gid_t> group)
{
    std::error_code error;
    fs::create_directories(folder.parent_path(), error);
    if (error)
        Fail(TTransportException::UNKNOWN, "CreateNamedPipe() failed", error.value());
    if (::mkdir(folder.c_str(), mode) == 0) {
        // mkdir applies the umask; the folder's mode is part of its protection.
        ::chmod(folder.c_str(), mode);
        if (group && ::chown(folder.c_str(), static_cast<uid_t>(-1), *group) != 0)
            LOG4CPLUS_WARN(RpcLog(),
                "TWin32PipeServer: cannot give " << folder.string() << " to group " << kServiceGroup
                                                 << ": errno = " << errno);
    } else if (errno != EEXIST) {
        Fail(TTransportException::UNKNOWN, "CreateNamedPipe() failed", errno);
    }
    struct stat info { };
    if (::lstat(folder.c_str(), &info) != 0)
        Fail(TTransportException::UNKNOWN, "CreateNamedPipe() failed", errno);
    if (!S_ISDIR(info.st_mode))
        Fail(TTransportException::UNKNOWN, "CreateNamedPipe() failed", ENOTDIR);
    // A folder of ours made earlier by another part of the service (the service manager's status
    // folder lies inside it) still has to let the group reach the socket.
    if (group && info.st_uid == ::geteuid() && info.st_gid != *group
        && ::chown(folder.c_str(), static_cast<uid_t>(-1), *group) != 0)
        LOG4CPLUS_WARN(RpcLog(),
            "TWin32PipeServer: cannot give " << folder.string() << " to group " << kServiceGroup
                                             << ": errno = " << errno);
}

// An exclusive lock on a folder for the lifetime of the object.
class FolderLock {
public:
    explicit FolderLock(const fs::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (fd_ < 0)
            Fail(TTransportException::UNKNOWN, "CreateNamedPipe() failed", errno);
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd_);
            Fail(TTransportException::UNKNOWN, "CreateNamedPipe() failed", error);
        }
    }
    ~FolderLock() { ::close(fd_); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

// A socket file that still has a listener behind it belongs to a live server.
bool SocketIsLive(const std::string& path)
{
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0)
        return true;  // cannot tell: do not touch the file
    sockaddr_un address = SocketAddress(path);
    int rc = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    int error = errno;
    ::close(probe);
    return rc == 0 || error == EAGAIN || error == EINPROGRESS;
}

}  // namespace

std::string PipeSocketPath(const std::string& pipeName, PipeScope scope)
{
    std::string name = pipeName;
    if (name.rfind(kPipePrefix, 0) == 0)
        name.erase(0, sizeof(kPipePrefix) - 1);
    if (name.empty() || name == ".")
        RefuseName(pipeName, "the name is empty");
    if (name.find('\0') != std::string::npos)
        RefuseName(pipeName, "the name holds a zero byte");
    if (name.find('/') != std::string::npos)
        RefuseName(pipeName, "the name holds '/'");
    if (name.find("..") != std::string::npos)
        RefuseName(pipeName, "the name holds '..'");
    fs::path folder
        = scope == PipeScope::Machine ? Platform::Paths::RuntimeFolder() : Platform::Paths::UserRuntimeFolder();
    std::string path = (folder / name).string();
    if (path.size() > kMaxSocketPath)
        RefuseName(pipeName,
            ("the socket path " + path + " is longer than " + std::to_string(kMaxSocketPath) + " bytes").c_str());
    return path;
}

}  // namespace KorvelAV::Contract

namespace apache::thrift::transport {

using KorvelAV::Contract::Fail;
using KorvelAV::Contract::PeerCredentials;
using KorvelAV::Contract::PipeScope;

// An eventfd that a wait in poll() can watch; signalled until reset.
class WakeFd {
public:
    WakeFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (!fd_)
            throw TTransportException(TTransportException::UNKNOWN, "CreateEvent() failed");
    }

    int fd() const { return fd_.Get(); }
    void signal() const
    {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t rc = ::write(fd_.Get(), &one, sizeof(one));
    }
    void reset() const
    {
        uint64_t value = 0;
        [[maybe_unused]] ssize_t rc = ::read(fd_.Get(), &value, sizeof(value));
    }

private:
    Platform::UniqueFd fd_;
};

// The server's interrupt: wakes the accepting thread and every connection the
// server handed out. Each connection waits on an event of its own, so that
// busy connections do not contend for one shared wait queue.
struct PipeWakeEvent {
    WakeFd accept;
    std::mutex mutex;
    bool signalled = false;
    std::vector<std::weak_ptr<WakeFd>> connections;

    void signal()
    {
        accept.signal();
        std::lock_guard lock(mutex);
        signalled = true;
        for (auto& weak : connections)
            if (auto connection = weak.lock())
                connection->signal();
    }
    void reset()
    {
        accept.reset();
        std::lock_guard lock(mutex);
        signalled = false;
    }
    // A connection made while the server is interrupted is woken at once.
    void enrol(const std::shared_ptr<WakeFd>& connection)
    {
        std::lock_guard lock(mutex);
        std::erase_if(connections, [](const std::weak_ptr<WakeFd>& weak) { return weak.expired(); });
        connections.push_back(connection);
        if (signalled)
            connection->signal();
    }
};

// Connections per uid of one server. A seat is held by each accepted
// connection and given back when the connection object goes.
struct UidLedger {
    std::mutex mutex;
    std::map<uid_t, std::size_t> held;
    std::set<uid_t> refusalLogged;  // uids refused since they last fell below the cap

    // False when the uid holds maxPerUid already (0: no cap).
    bool take(uid_t uid, std::size_t maxPerUid, bool& firstRefusal)
    {
        std::lock_guard lock(mutex);
        std::size_t& count = held[uid];
        if (maxPerUid != 0 && count >= maxPerUid) {
            firstRefusal = refusalLogged.insert(uid).second;
            return false;
        }
        ++count;
        return true;
    }
    void give(uid_t uid)
    {
        std::lock_guard lock(mutex);
        auto it = held.find(uid);
        if (it == held.end())
            return;
        refusalLogged.erase(uid);
        if (--it->second == 0)
            held.erase(it);
    }
};

class UidSeat {
public:
    UidSeat(std::shared_ptr<UidLedger> ledger, uid_t uid) : ledger_(std::move(ledger)), uid_(uid) { }
    ~UidSeat() { ledger_->give(uid_); }
    UidSeat(const UidSeat&) = delete;
    UidSeat& operator=(const UidSeat&) = delete;

private:
    std::shared_ptr<UidLedger> ledger_;
    uid_t uid_;
};

// One accepted connection. Reads and writes wait in poll() on the socket and
// the connection's wake event, which close() and the server's interrupt
// signal, so that a wait in another thread ends at once. A wait that gives up
// ends the connection for good: later reads and writes fail as not open.
class TWin32PipeServerImpl : public TVirtualTransport<TWin32PipeServerImpl> {
public:
    using Clock = std::chrono::steady_clock;

    TWin32PipeServerImpl(int fd, std::shared_ptr<WakeFd> wake, PeerCredentials peer, std::unique_ptr<UidSeat> seat,
        std::chrono::milliseconds frameTime)
        : fd_(fd), wake_(std::move(wake)), peer_(peer), seat_(std::move(seat)), frameTime_(frameTime)
    { }
    ~TWin32PipeServerImpl() override { ::close(fd_); }

    TWin32PipeServerImpl(const TWin32PipeServerImpl&) = delete;
    TWin32PipeServerImpl& operator=(const TWin32PipeServerImpl&) = delete;

    bool isOpen() const override { return !closed_.load(); }

    void close() override
    {
        closing_ = true;
        wake_->signal();
    }

    uint32_t read(uint8_t* buf, uint32_t len)
    {
        if (closed_)
            throw TTransportException(TTransportException::NOT_OPEN, "TWin32PipeServerImpl read() failed.");
        for (;;) {
            // A read that filled the buffer may have left more behind: try it
            // at once; otherwise the next request is usually not there yet.
            if (!mayHaveMore_ && !waitFor(POLLIN, frameDeadline_)) {
                if (!closing_ && frameDeadline_ && Clock::now() >= *frameDeadline_)
                    frameTimedOut();
                giveUp("TWin32PipeServerImpl read() interrupted");
            }
            ssize_t got = ::recv(fd_, buf, len, MSG_DONTWAIT);
            mayHaveMore_ = got > 0 && static_cast<uint32_t>(got) == len;
            if (got > 0) {
                if (!frameDeadline_)
                    beginFrame();
                return static_cast<uint32_t>(got);
            }
            if (got == 0) {
                if (closing_)
                    giveUp("TWin32PipeServerImpl read() interrupted");
                return 0;  // the client closed its end
            }
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            if (closing_)
                giveUp("TWin32PipeServerImpl read() interrupted");
            Fail(TTransportException::UNKNOWN, "TWin32PipeServerImpl read() failed", errno);
        }
    }

    void write(const uint8_t* buf, uint32_t len)
    {
        if (closed_)
            throw TTransportException(TTransportException::NOT_OPEN, "TWin32PipeServerImpl write() failed.");
        while (len > 0) {
            ssize_t sent = ::send(fd_, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent > 0) {
                buf += sent;
                len -= static_cast<uint32_t>(sent);
                continue;
            }
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!waitFor(POLLOUT))
                    giveUp("TWin32PipeServerImpl write() interrupted");
                continue;
            }
            if (closing_)
                giveUp("TWin32PipeServerImpl write() interrupted");
            Fail(TTransportException::UNKNOWN, "TWin32PipeServerImpl write() failed", errno);
        }
    }

    // Written bytes are in the kernel's hands once write() returns, so there is
    // nothing to push; a connection that was interrupted has nothing pending
    // either (its writes fail), and closing it after a stop stays quiet.
    void flush() override { }

    const PeerCredentials& peer() const { return peer_; }

    // A whole message has been read: the next one's frame time starts with its
    // first byte, or now when that byte is already in the caller's buffer.
    void messageRead(bool nextBegun)
    {
        frameDeadline_.reset();
        if (nextBegun)
            beginFrame();
    }

private:
    void beginFrame()
    {
        if (frameTime_.count() > 0)
            frameDeadline_ = Clock::now() + frameTime_;
    }

    [[noreturn]] void frameTimedOut()
    {
        LOG4CPLUS_WARN(KorvelAV::Contract::RpcLog(),
            "TWin32PipeServerImpl closed the connection of uid=" << peer_.uid << " pid=" << peer_.pid
                                                                 << ": a message was not finished within "
                                                                 << frameTime_.count() << " ms");
        closed_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        throw TTransportException(TTransportException::TIMED_OUT, "TWin32PipeServerImpl read() timed out");
    }

    // True when the socket is ready; false when the server was interrupted (or
    // the connection closed) while it was not, or the deadline passed.
    bool waitFor(short events, std::optional<Clock::time_point> deadline = std::nullopt)
    {
        pollfd fds[2] = {{fd_, events, 0}, {wake_->fd(), POLLIN, 0}};
        for (;;) {
            int timeout = -1;
            if (deadline) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
                if (left <= 0)
                    return false;
                timeout = static_cast<int>(std::min<long long>(left, 60'000));
            }
            int rc = ::poll(fds, 2, timeout);
            if (rc == 0)
                continue;  // the loop sees whether the deadline has passed
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc < 0)
                Fail(TTransportException::UNKNOWN, "TWin32PipeServerImpl waitForCompletion() failed", errno);
            // Data that has arrived is still handed out; close() and the
            // server's interrupt signal the connection's own event.
            if (fds[0].revents != 0)
                return true;
            if (fds[1].revents != 0 || closing_)
                return false;
        }
    }

    [[noreturn]] void giveUp(const char* text)
    {
        closed_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        throw TTransportException(TTransportException::INTERRUPTED, text);
    }

    int fd_;
    std::shared_ptr<WakeFd> wake_;
    PeerCredentials peer_;
    std::unique_ptr<UidSeat> seat_;
    const std::chrono::milliseconds frameTime_;
    std::optional<Clock::time_point> frameDeadline_;  // set while a message is begun and not yet read
    std::atomic<bool> closing_ {false};
    std::atomic<bool> closed_ {false};
    bool mayHaveMore_ = false;
};

// ---------------------------------------------------------------------------

TWin32PipeServer::TWin32PipeServer(
    const std::string& pipeName, PipeScope scope, KorvelAV::Contract::ConnectionLimits limits)
    : pipeName_(pipeName), scope_(scope), limits_(limits),
      socketPath_(KorvelAV::Contract::PipeSocketPath(pipeName, scope)), wake_(std::make_shared<PipeWakeEvent>()),
      ledger_(std::make_shared<UidLedger>())
{ }

TWin32PipeServer::~TWin32PipeServer()
{
    std::lock_guard lock(mutex_);
    closeListener();
}

bool TWin32PipeServer::isOpen() const
{
    std::lock_guard lock(mutex_);
    return listenFd_ >= 0;
}

void TWin32PipeServer::listen()
{
    wake_->reset();
    std::lock_guard lock(mutex_);
    closeRequested_ = false;
    if (listenFd_ < 0)
        createSocket();
}

void TWin32PipeServer::interrupt() { wake_->signal(); }

void TWin32PipeServer::interruptChildren() { wake_->signal(); }

void TWin32PipeServer::close()
{
    wake_->signal();
    std::lock_guard lock(mutex_);
    if (accepting_)
        closeRequested_ = true;  // the accepting thread closes on its way out
    else
        closeListener();
}

void TWin32PipeServer::createSocket()
{
    const bool machine = scope_ == PipeScope::Machine;
    const std::optional<gid_t> group = machine ? KorvelAV::Contract::ServiceGroup() : std::nullopt;
    KorvelAV::Contract::EnsureSocketFolder(fs::path(socketPath_).parent_path(), machine ? 0750 : 0700, group);

    // Two servers starting at once must not both take a name for stale: the
    // check, the replacement and the bind happen under a lock on the folder.
    KorvelAV::Contract::FolderLock folderLock(fs::path(socketPath_).parent_path());

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        Fail(TTransportException::UNKNOWN, "CreateNamedPipe() failed", errno);
    sockaddr_un address = KorvelAV::Contract::SocketAddress(socketPath_);
    auto bindSocket = [&] { return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)); };
    if (bindSocket() != 0) {
        int error = errno;
        struct stat info { };
        // A socket left behind by a server that is gone is replaced; a live
        // server or a file of another kind keeps the name.
        if (error == EADDRINUSE && !KorvelAV::Contract::SocketIsLive(socketPath_)
            && ::lstat(socketPath_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)
            && ::unlink(socketPath_.c_str()) == 0) {
            LOG4CPLUS_INFO(KorvelAV::Contract::RpcLog(), "TWin32PipeServer: replaced the stale socket " << socketPath_);
            error = bindSocket() == 0 ? 0 : errno;
        }
        if (error != 0) {
            ::close(fd);
            Fail(TTransportException::UNKNOWN, "CreateNamedPipe() failed", error);
        }
    }
    ::chmod(socketPath_.c_str(), machine ? 0660 : 0600);
    if (group && ::chown(socketPath_.c_str(), static_cast<uid_t>(-1), *group) != 0)
        LOG4CPLUS_WARN(KorvelAV::Contract::RpcLog(),
            "TWin32PipeServer: cannot give " << socketPath_ << " to group " << KorvelAV::Contract::kServiceGroup
                                             << ": errno = " << errno);
    if (::listen(fd, SOMAXCONN) != 0) {
        int error = errno;
        ::close(fd);
        ::unlink(socketPath_.c_str());
        Fail(TTransportException::UNKNOWN, "CreateNamedPipe() failed", error);
    }
    struct stat info { };
    if (::stat(socketPath_.c_str(), &info) == 0) {
        socketDev_ = info.st_dev;
        socketIno_ = info.st_ino;
    }
    listenFd_ = fd;
}

void TWin32PipeServer::closeListener()
{
    closeRequested_ = false;
    if (listenFd_ < 0)
        return;
    ::close(listenFd_);
    listenFd_ = -1;
    // Remove the name only while it is still ours: a newer server may own it.
    struct stat info { };
    if (::lstat(socketPath_.c_str(), &info) == 0 && info.st_dev == socketDev_ && info.st_ino == socketIno_)
        ::unlink(socketPath_.c_str());
}

bool TWin32PipeServer::peerAllowed(int fd, PeerCredentials& peer) const
{
    if (!KorvelAV::Contract::ReadPeer(fd, peer))
        return false;
    if (peer.uid == 0 || peer.uid == ::geteuid())
        return true;
    if (scope_ != PipeScope::Machine)
        return false;
    std::optional<gid_t> group = KorvelAV::Contract::ServiceGroup();
    return group && (peer.gid == *group || KorvelAV::Contract::PeerInGroup(fd, *group));
}

std::shared_ptr<TTransport> TWin32PipeServer::acceptImpl()
{
    int listenFd;
    {
        std::lock_guard lock(mutex_);
        if (listenFd_ < 0)
            throw TTransportException(TTransportException::NOT_OPEN, "TWin32PipeServerImpl accept() failed.");
        accepting_ = true;
        listenFd = listenFd_;
    }
    struct Leave {
        TWin32PipeServer& server;
        ~Leave()
        {
            std::lock_guard lock(server.mutex_);
            server.accepting_ = false;
            if (server.closeRequested_)
                server.closeListener();
        }
    } leave {*this};

    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wake_->accept.fd(), POLLIN, 0}};
    for (;;) {
        int rc = ::poll(fds, 2, -1);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            Fail(TTransportException::UNKNOWN, "TWin32PipeServerImpl accept() failed", errno);
        if (fds[1].revents != 0)
            throw TTransportException(TTransportException::INTERRUPTED, "TWin32PipeServerImpl accept() interrupted");
        int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                continue;
            Fail(TTransportException::UNKNOWN, "TWin32PipeServerImpl accept() failed", errno);
        }
        PeerCredentials peer;
        if (!peerAllowed(client, peer)) {
            ::close(client);
            LOG4CPLUS_WARN(KorvelAV::Contract::RpcLog(),
                "TWin32PipeServerImpl accept() refused a peer on " << socketPath_ << ": uid=" << peer.uid
                                                                   << " gid=" << peer.gid << " pid=" << peer.pid);
            continue;
        }
        // Root holds every right over the service anyway; only other uids are capped.
        bool firstRefusal = false;
        if (!ledger_->take(peer.uid, peer.uid == 0 ? 0 : limits_.maxPerUid, firstRefusal)) {
            ::close(client);
            if (firstRefusal)
                LOG4CPLUS_WARN(KorvelAV::Contract::RpcLog(),
                    "TWin32PipeServerImpl accept() refused a connection on "
                        << socketPath_ << ": uid=" << peer.uid << " holds " << limits_.maxPerUid
                        << " connections already (pid=" << peer.pid << ")");
            continue;
        }
        auto seat = std::make_unique<UidSeat>(ledger_, peer.uid);
        auto wake = std::make_shared<WakeFd>();
        wake_->enrol(wake);
        return std::make_shared<TWin32PipeServerImpl>(
            client, std::move(wake), peer, std::move(seat), limits_.frameTime);
    }
}

// ---------------------------------------------------------------------------

class TWin32PipeClient::Use {
public:
    Use(TWin32PipeClient& client, const char* notOpenText) : client_(client)
    {
        std::lock_guard lock(client_.mutex_);
        if (client_.fd_ < 0 || client_.closing_)
            throw TTransportException(TTransportException::NOT_OPEN, notOpenText);
        ++client_.users_;
        fd = client_.fd_;
    }
    ~Use()
    {
        std::lock_guard lock(client_.mutex_);
        if (--client_.users_ == 0 && client_.closing_) {
            ::close(client_.fd_);
            client_.fd_ = -1;
            client_.closing_ = false;
        }
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    bool closing() const
    {
        std::lock_guard lock(client_.mutex_);
        return client_.closing_;
    }

    int fd;

private:
    TWin32PipeClient& client_;
};

TWin32PipeClient::TWin32PipeClient(const std::string& pipeName, PipeScope scope, std::optional<uid_t> expectedServerUid)
    : pipeName_(pipeName), scope_(scope), expectedServerUid_(expectedServerUid)
{
    open();
}

TWin32PipeClient::~TWin32PipeClient()
{
    std::lock_guard lock(mutex_);
    if (fd_ >= 0)
        ::close(fd_);
}

bool TWin32PipeClient::isOpen() const
{
    std::lock_guard lock(mutex_);
    return fd_ >= 0 && !closing_;
}

void TWin32PipeClient::open()
{
    std::string path = KorvelAV::Contract::PipeSocketPath(pipeName_, scope_);
    std::lock_guard lock(mutex_);
    if (fd_ >= 0)
        return;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        Fail(TTransportException::NOT_OPEN, "TWin32PipeClient open() failed", errno);
    sockaddr_un address = KorvelAV::Contract::SocketAddress(path);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int error = errno;
        ::close(fd);
        Fail(TTransportException::NOT_OPEN, "TWin32PipeClient open() failed", error);
    }
    PeerCredentials server;
    bool known = KorvelAV::Contract::ReadPeer(fd, server);
    bool trusted = known
        && (expectedServerUid_ ? server.uid == *expectedServerUid_ : server.uid == 0 || server.uid == ::geteuid());
    if (!trusted) {
        ::close(fd);
        LOG4CPLUS_WARN(KorvelAV::Contract::RpcLog(),
            "TWin32PipeClient open() refused the server of " << path << ": uid=" << server.uid
                                                             << " pid=" << server.pid);
        Fail(TTransportException::NOT_OPEN, "TWin32PipeClient open() failed", EACCES);
    }
    server_ = server;
    fd_ = fd;
    closing_ = false;
}

void TWin32PipeClient::close()
{
    std::lock_guard lock(mutex_);
    if (fd_ < 0 || closing_)
        return;
    if (users_ > 0) {
        // Another thread waits on the socket: wake it; the last user closes.
        closing_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        return;
    }
    ::close(fd_);
    fd_ = -1;
}

uint32_t TWin32PipeClient::read(uint8_t* buf, uint32_t len)
{
    Use use(*this, "TWin32PipeClient read() failed.");
    for (;;) {
        ssize_t got = ::recv(use.fd, buf, len, 0);
        if (got > 0)
            return static_cast<uint32_t>(got);
        if (got < 0 && errno == EINTR)
            continue;
        int error = errno;
        if (use.closing())
            throw TTransportException(TTransportException::INTERRUPTED, "TWin32PipeClient read() interrupted");
        if (got == 0)
            return 0;  // the server closed its end
        Fail(TTransportException::UNKNOWN, "TWin32PipeClient read() failed", error);
    }
}

void TWin32PipeClient::write(const uint8_t* buf, uint32_t len)
{
    Use use(*this, "TWin32PipeClient write() failed");
    while (len > 0) {
        ssize_t sent = ::send(use.fd, buf, len, MSG_NOSIGNAL);
        if (sent > 0) {
            buf += sent;
            len -= static_cast<uint32_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        int error = sent < 0 ? errno : EPIPE;
        if (use.closing())
            throw TTransportException(TTransportException::INTERRUPTED, "TWin32PipeClient write() interrupted");
        Fail(TTransportException::UNKNOWN, "TWin32PipeClient write() failed", error);
    }
}

void TWin32PipeClient::flush()
{
    if (!isOpen())
        throw TTransportException(TTransportException::NOT_OPEN, "TWin32PipeClient flush() failed");
}

}  // namespace apache::thrift::transport

namespace KorvelAV::Contract {

std::optional<PeerCredentials> PeerCredentialsOf(const std::shared_ptr<TTransport>& transport)
{
    std::shared_ptr<TTransport> current = transport;
    while (current) {
        if (auto* connection = dynamic_cast<apache::thrift::transport::TWin32PipeServerImpl*>(current.get()))
            return connection->peer();
        auto* buffered = dynamic_cast<apache::thrift::transport::TBufferedTransport*>(current.get());
        if (buffered == nullptr)
            break;
        current = buffered->getUnderlyingTransport();
    }
    return std::nullopt;
}

void NoteMessageRead(TTransport& raw, bool nextBegun)
{
    if (auto* connection = dynamic_cast<apache::thrift::transport::TWin32PipeServerImpl*>(&raw))
        connection->messageRead(nextBegun);
}

}  // namespace KorvelAV::Contract
