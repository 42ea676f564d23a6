#include "platform/netkit/proxy.h"

#include "platform/netkit/proxy_owner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/netfilter_ipv4.h>
#include <netinet/tcp.h>
#include <nftables/libnftables.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace nfapi {
namespace {

// From <linux/netfilter_ipv6/ip6_tables.h>, which does not build beside the C library's headers.
constexpr int kIp6tSoOriginalDst = 80;  // IP6T_SO_ORIGINAL_DST
constexpr std::size_t kReadChunk = 256 * 1024;
constexpr std::size_t kPipeChunk = 64 * 1024;
// Bytes of a connection read and on their way through the handler, in buffer bounds: enough that
// reading goes on while the check pool takes the bytes before.
constexpr std::size_t kChecksInFlight = 4;
constexpr std::uint32_t kUnknownUid = 0xffffffff;  // no socket found for the connection

log4cplus::Logger Log() { return log4cplus::Logger::getInstance("netfilter.kit"); }

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Closes with a reset instead of a FIN.
void Reset(int& fd)
{
    if (fd < 0)
        return;
    const linger abort {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    ::close(fd);
    fd = -1;
}

void Close(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void NoDelay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

socklen_t Length(const SocketAddress& address)
{
    return address.any.sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

bool SameAddress(const SocketAddress& a, const SocketAddress& b)
{
    if (a.any.sa_family != b.any.sa_family)
        return false;
    if (a.any.sa_family == AF_INET)
        return a.in4.sin_port == b.in4.sin_port && a.in4.sin_addr.s_addr == b.in4.sin_addr.s_addr;
    return a.in6.sin6_port == b.in6.sin6_port && std::memcmp(&a.in6.sin6_addr, &b.in6.sin6_addr, 16) == 0;
}

// "1.2.3.4:80" or "[::1]:80".
std::string AddressText(const SocketAddress& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    const bool v4 = address.any.sa_family == AF_INET;
    ::inet_ntop(address.any.sa_family, v4 ? static_cast<const void*>(&address.in4.sin_addr) : &address.in6.sin6_addr,
        text, sizeof(text));
    const std::string port = std::to_string(PortOf(address));
    return v4 ? std::string(text) + ":" + port : "[" + std::string(text) + "]:" + port;
}

bool SocketError(int fd)
{
    int error = 0;
    socklen_t length = sizeof(error);
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0;
}

bool ValidTableName(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

// A listener on the loopback or the wildcard address of one family, port chosen by the kernel.
int Listen(int family, bool loopback, std::uint16_t& port, std::string& error)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = Errno("socket");
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    SocketAddress address {};
    if (family == AF_INET) {
        address.in4.sin_family = AF_INET;
        address.in4.sin_addr.s_addr = htonl(loopback ? INADDR_LOOPBACK : INADDR_ANY);
    } else {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
        address.in6.sin6_family = AF_INET6;
        address.in6.sin6_addr = loopback ? in6addr_loopback : in6addr_any;
    }
    socklen_t length = Length(address);
    if (::bind(fd, &address.any, length) != 0 || ::listen(fd, SOMAXCONN) != 0
        || ::getsockname(fd, &address.any, &length) != 0) {
        error = Errno("listen");
        ::close(fd);
        return -1;
    }
    port = PortOf(address);
    return fd;
}

// Bytes handed over for one direction, and where they are written from.
struct Outgoing {
    std::string data;
    std::size_t offset = 0;
    std::size_t Size() const { return data.size() - offset; }
};

// A pipe that carries one direction of a relay with splice.
struct Pipe {
    int read = -1, write = -1;
    std::size_t bytes = 0;
    bool Open()
    {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
            return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    void Close()
    {
        nfapi::Close(read);
        nfapi::Close(write);
        bytes = 0;
    }
};

struct Worker;
struct Conn;

struct Handle {
    enum class Kind { Wake, Listener, Client, Upstream } kind;
    Conn* conn = nullptr;
    int listener = -1;  // index into the listeners
};

enum class State { Held, Connecting, Open, Done };

// One handler call of a filtered connection, waiting for the check pool.
struct Call {
    enum class Kind { Send, Receive, CanSend, CanReceive, Closed } kind = Kind::Send;
    std::string bytes;
};

struct Conn : std::enable_shared_from_this<Conn> {
    ConnectionId id = 0;
    Worker* worker = nullptr;
    int client = -1, upstream = -1;
    Handle clientHandle {Handle::Kind::Client}, upstreamHandle {Handle::Kind::Upstream};
    std::uint32_t clientMask = 0, upstreamMask = 0;
    bool clientAdded = false, upstreamAdded = false;
    TcpConnInfo info;
    std::uint32_t uid = 0;  // the owner's uid, or kUnknownUid
    SocketAddress target {};
    bool events = false;  // the handler sees this connection
    bool filtering = true;  // its data goes through the handler
    std::atomic<bool> relayAsked {false};  // filtering is turned off from the call's return on
    std::atomic<bool> suspended {false};  // set-state 1: nothing is read from its return on
    bool reported = false;  // tcpConnected delivered
    bool holding = false;  // in its worker's list of held connections (worker thread only)
    std::chrono::steady_clock::time_point heldSince {};
    bool clientEof = false, upstreamEof = false, clientShut = false, upstreamShut = false;
    State state = State::Connecting;
    std::atomic<bool> flushQueued {false};
    std::mutex bufferMutex;  // the posted bytes: the handler may post from any thread
    // Under bufferMutex: open and filtered, so a post from any thread may write at once while
    // nothing waits before it. The worker clears it before it closes the sockets or splices.
    bool sendable = false;
    Outgoing toRemote, toLocal;
    bool remoteFull = false, localFull = false;  // hit the bound: tell the handler when drained
    Pipe up, down;  // splice relay, once filtering is off
    // The handler's calls, in the order of the events, run one at a time on the check pool.
    std::mutex callMutex;
    std::deque<Call> calls;
    std::size_t callBytes = 0;  // read and not yet through the handler
    bool callsQueued = false;  // in the pool's queue or running there
    bool readPaused = false;  // the worker stopped reading for the calls: wake it as they go
    bool waitsForCalls = false;  // a half-close waits until the calls are done
};

struct Worker {
    ProxyBackend::Impl* impl = nullptr;
    int epoll = -1;
    int wake = -1;
    Handle wakeHandle {Handle::Kind::Wake};
    std::thread thread;
    std::thread::id threadId;
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;
    bool stop = false;
    OwnerFinder owners;
    std::vector<std::shared_ptr<Conn>> graveyard;  // kept until the current batch is done
    std::vector<std::shared_ptr<Conn>> dirty;  // posted to from inside an event
    std::vector<std::shared_ptr<Conn>> held;  // suspended connections, for the hold limit
    std::vector<char> buffer = std::vector<char>(kReadChunk);

    void Post(std::function<void()> task)
    {
        {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(task));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof(one));
    }
};

// Runs the handler's calls of filtered connections. Each connection's calls run in order, one at a
// time; a connection with more waiting goes to the back after a few, so one busy connection does
// not keep a thread from the others.
struct CheckPool {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Conn>> ready;
    bool stop = false;
    std::vector<std::thread> threads;
};

}  // namespace

struct ProxyBackend::Impl {
    explicit Impl(ProxyOptions o) : options(std::move(o)) { }

    ProxyOptions options;
    mutable std::mutex mutex;  // rules, connections, the table
    NF_EventHandler* handler = nullptr;
    std::vector<Rule> rules;
    std::map<ConnectionId, std::shared_ptr<Conn>> connections;
    std::map<std::uint32_t, std::size_t> perUid;  // open connections of each owner's uid
    std::vector<std::unique_ptr<Worker>> workers;
    CheckPool pool;
    int listeners[4] = {-1, -1, -1, -1};  // out4, out6, in4, in6
    Handle listenerHandles[4];
    SocketAddress listenerAddresses[4] {};
    ProxyPorts ports;
    nft_ctx* nft = nullptr;
    bool owned = false;
    std::string error;

    std::atomic<std::uint64_t> accepted {0}, notRedirected {0}, overLimit {0}, upstreamConnects {0}, ownerLookups {0},
        ownerNanos {0}, procScans {0}, holdsExpired {0}, sourcesMoved {0}, ownersNotFound {0};

    // A refused connection, or one whose owner was not found, is logged at most once a second,
    // with the count of those not logged since, so that a flood of connections does not flood the
    // log.
    struct Throttle {
        std::mutex mutex;
        std::chrono::steady_clock::time_point last {};
        std::uint64_t unlogged = 0;
        // The count of lines left out since the last one, or -1 when this one is left out too.
        std::int64_t Take()
        {
            std::lock_guard lock(mutex);
            const auto now = std::chrono::steady_clock::now();
            if (last != std::chrono::steady_clock::time_point {} && now - last < std::chrono::seconds(1)) {
                ++unlogged;
                return -1;
            }
            last = now;
            const auto count = static_cast<std::int64_t>(unlogged);
            unlogged = 0;
            return count;
        }
    };
    Throttle refusals, ownerless;
    void LogRefusal(const std::string& why)
    {
        const std::int64_t left = refusals.Take();
        if (left < 0)
            return;
        LOG4CPLUS_WARN(Log(),
            "proxy: " << why << ", a new one is reset"
                      << (left > 0 ? " (" + std::to_string(left) + " more reset since the last line)" : std::string()));
    }

    // Table
    bool RunNft(const std::string& script, std::string& message);
    bool MakeTable(std::string& message);
    void DropTable();

    // Connections, on their worker's thread
    void Loop(Worker& worker);
    void Accept(Worker& worker, int index);
    static bool OriginalDestination(int fd, int family, SocketAddress& original, SocketAddress& local);
    void FindOwner(Worker& worker, Conn& c);
    bool Admit(const std::shared_ptr<Conn>& c);
    void Begin(Conn& c);
    void StartUpstream(Conn& c);
    void OnClient(Conn& c, std::uint32_t events);
    void OnUpstream(Conn& c, std::uint32_t events);
    void Read(Conn& c, bool fromClient);
    bool Flush(Conn& c, bool toUpstream);
    void Progress(Conn& c);
    void UpdateInterest(Conn& c);
    void Finish(Conn& c, bool reset);
    void DisableFiltering(Conn& c);
    void RunDirty(Worker& worker);
    void Queue(Conn& c, Call call);
    bool CallsIdle(Conn& c);
    void RunChecks();
    void RunCalls(const std::shared_ptr<Conn>& c);
    void Hold(Conn& c, bool suspended);
    void ExpireHolds(Worker& worker);

    std::size_t OpenCount() const
    {
        std::lock_guard lock(mutex);
        return connections.size();
    }
    std::shared_ptr<Conn> Find(ConnectionId id) const
    {
        std::lock_guard lock(mutex);
        auto it = connections.find(id);
        return it == connections.end() ? nullptr : it->second;
    }
    // Runs the task on the connection's worker, after whatever event runs there now.
    Status OnWorker(ConnectionId id, std::function<void(Conn&)> task)
    {
        auto c = Find(id);
        if (!c)
            return kInvalidId;
        c->worker->Post([c, task = std::move(task)] {
            if (c->state != State::Done)
                task(*c);
        });
        return kSuccess;
    }
    Status Post(ConnectionId id, const char* buffer, int length, bool toRemote);
};

bool ProxyBackend::Impl::RunNft(const std::string& script, std::string& message)
{
    const int rc = nft_run_cmd_from_buffer(nft, script.c_str());
    message = nft_ctx_get_error_buffer(nft);
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    return rc == 0;
}

bool ProxyBackend::Impl::MakeTable(std::string& message)
{
    const std::string& table = options.table;
    // A table left by an earlier run that had no owner flag is removed first; one owned by a
    // running process cannot be removed, and then the start fails.
    std::string ignored;
    for (bool withOwner : {true, false}) {
        RunNft("delete table inet " + table + "\n", ignored);
        if (RunNft(DiversionScript(options, ports, rules, withOwner), message)) {
            owned = withOwner;
            if (!withOwner)
                LOG4CPLUS_WARN(Log(),
                    "nftables refused the owner flag; the table \"" << table << "\" is removed at start and stop");
            return true;
        }
    }
    return false;
}

void ProxyBackend::Impl::DropTable()
{
    if (nft == nullptr)
        return;
    std::string ignored;
    RunNft("delete table inet " + options.table + "\n", ignored);
    nft_ctx_free(nft);
    nft = nullptr;
}

void ProxyBackend::Impl::Loop(Worker& worker)
{
    worker.threadId = std::this_thread::get_id();
    handler->threadStart();
    epoll_event events[64];
    for (;;) {
        // While connections are held, the worker wakes at least every quarter of the hold limit
        // (at most once a second) to reset those held too long.
        int timeout = -1;
        if (!worker.held.empty() && options.holdLimit.count() > 0)
            timeout = static_cast<int>(std::clamp<std::int64_t>(options.holdLimit.count() / 4, 10, 1000));
        const int n = ::epoll_wait(worker.epoll, events, 64, timeout);
        if (n < 0 && errno != EINTR)
            break;
        bool woken = false;
        for (int i = 0; i < n; ++i) {
            auto* handle = static_cast<Handle*>(events[i].data.ptr);
            switch (handle->kind) {
            case Handle::Kind::Wake:
                woken = true;
                break;
            case Handle::Kind::Listener:
                Accept(worker, handle->listener);
                break;
            case Handle::Kind::Client:
                if (handle->conn->state != State::Done)
                    OnClient(*handle->conn, events[i].events);
                break;
            case Handle::Kind::Upstream:
                if (handle->conn->state != State::Done)
                    OnUpstream(*handle->conn, events[i].events);
                break;
            }
            RunDirty(worker);
        }
        if (woken) {
            std::uint64_t count;
            [[maybe_unused]] ssize_t r = ::read(worker.wake, &count, sizeof(count));
            std::vector<std::function<void()>> tasks;
            bool stop;
            {
                std::lock_guard lock(worker.mutex);
                tasks.swap(worker.tasks);
                stop = worker.stop;
            }
            if (stop)
                break;
            for (auto& task : tasks) {
                task();
                RunDirty(worker);
            }
        }
        ExpireHolds(worker);
        worker.graveyard.clear();
    }
    worker.held.clear();
    worker.graveyard.clear();
    handler->threadEnd();
}

// Keeps the list of held connections, on the connection's worker thread.
void ProxyBackend::Impl::Hold(Conn& c, bool suspended)
{
    if (!suspended || c.holding || c.state == State::Done || options.holdLimit.count() <= 0)
        return;
    auto self = Find(c.id);
    if (!self)
        return;
    c.holding = true;
    c.heldSince = std::chrono::steady_clock::now();
    c.worker->held.push_back(std::move(self));
}

void ProxyBackend::Impl::ExpireHolds(Worker& worker)
{
    if (worker.held.empty())
        return;
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<Conn>> keep;
    for (auto& c : worker.held) {
        if (c->state == State::Done || !c->suspended) {
            c->holding = false;
            continue;
        }
        if (now - c->heldSince < options.holdLimit) {
            keep.push_back(std::move(c));
            continue;
        }
        c->holding = false;
        ++holdsExpired;
        LOG4CPLUS_WARN(Log(),
            "proxy: connection " << c->id << " held for " << options.holdLimit.count()
                                 << " ms without an answer; it is reset");
        Finish(*c, true);
        worker.graveyard.push_back(std::move(c));
    }
    worker.held.swap(keep);
}

void ProxyBackend::Impl::RunDirty(Worker& worker)
{
    while (!worker.dirty.empty()) {
        std::vector<std::shared_ptr<Conn>> dirty;
        dirty.swap(worker.dirty);
        for (auto& c : dirty) {
            c->flushQueued = false;
            if (c->state != State::Done)
                Progress(*c);
            worker.graveyard.push_back(std::move(c));
        }
    }
}

void ProxyBackend::Impl::Accept(Worker& worker, int index)
{
    for (;;) {
        SocketAddress peer {};
        socklen_t peerLength = sizeof(peer);
        int fd = ::accept4(listeners[index], &peer.any, &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                LOG4CPLUS_WARN(Log(), "proxy accept failed: " << std::strerror(errno));
            return;
        }
        ++accepted;
        SocketAddress original {}, arrivedAt {};
        if (!OriginalDestination(fd, index % 2 == 0 ? AF_INET : AF_INET6, original, arrivedAt)) {
            ++notRedirected;
            Reset(fd);
            continue;
        }
        if (OpenCount() >= options.maxConnections) {
            ++overLimit;
            LogRefusal(std::to_string(options.maxConnections) + " connections open");
            Reset(fd);
            continue;
        }
        auto c = std::make_shared<Conn>();
        c->worker = &worker;
        c->client = fd;
        c->clientHandle.conn = c.get();
        c->upstreamHandle.conn = c.get();
        c->target = original;
        const bool incoming = index >= 2;
        c->info.direction = incoming ? kIn : kOut;
        c->info.ipFamily = original.any.sa_family;
        // The peer as it was before the redirect: NAT may have given it another source port.
        SocketAddress source = peer;
        if (worker.owners.OriginalSource(arrivedAt, peer, source) && !SameAddress(source, peer))
            ++sourcesMoved;
        c->info.localAddress = incoming ? original : source;
        c->info.remoteAddress = incoming ? source : original;
        NoDelay(fd);
        FindOwner(worker, *c);
        if (!Admit(c))
            continue;
        Begin(*c);
        RunDirty(worker);
    }
}

// Only a redirected connection has an original destination other than the listener itself.
bool ProxyBackend::Impl::OriginalDestination(int fd, int family, SocketAddress& original, SocketAddress& local)
{
    socklen_t localLength = sizeof(local), originalLength = sizeof(original);
    return ::getsockname(fd, &local.any, &localLength) == 0
        && ::getsockopt(fd, family == AF_INET ? SOL_IP : SOL_IPV6,
               family == AF_INET ? SO_ORIGINAL_DST : kIp6tSoOriginalDst, &original.any, &originalLength)
        == 0
        && original.any.sa_family == family && !SameAddress(original, local) && PortOf(original) != 0;
}

void ProxyBackend::Impl::FindOwner(Worker& worker, Conn& c)
{
    const auto began = std::chrono::steady_clock::now();
    const auto lookUp = [&] {
        return c.info.direction == kIn ? worker.owners.Listening(c.info.localAddress)
                                       : worker.owners.Connected(c.info.localAddress, c.info.remoteAddress);
    };
    SocketOwner owner = lookUp();
    // A socket no process holds for a moment (one handed to a new process, whose parent closed
    // it) is looked for again within the bound. One found closed (inode 0) has no owner to wait for.
    auto pause = std::chrono::milliseconds(1);
    while (owner.pid == 0 && (owner.inode != 0 || !owner.socketFound)) {
        const auto left = options.ownerWait - (std::chrono::steady_clock::now() - began);
        if (left <= std::chrono::steady_clock::duration::zero())
            break;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, left));
        pause *= 2;
        owner = lookUp();
    }
    ownerNanos += static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began).count());
    ++ownerLookups;
    if (owner.procScan)
        ++procScans;
    c.info.processId = owner.pid != 0 ? owner.pid : kUnknownProcess;
    c.uid = owner.inode != 0 ? owner.uid : kUnknownUid;
    if (owner.pid != 0)
        return;
    ++ownersNotFound;
    const std::int64_t left = ownerless.Take();
    if (left < 0)
        return;
    LOG4CPLUS_WARN(Log(),
        "proxy: no process found for a " << (c.info.direction == kIn ? "connection to " : "connection from ")
                                         << AddressText(c.info.localAddress) << " with "
                                         << AddressText(c.info.remoteAddress) << ": "
                                         << (owner.inode != 0 ? "no process holds its socket"
                                                 : !owner.socketFound ? "no socket has these addresses"
                                                                  : "its socket is closed")
                                         << "; it is reported with an unknown owner"
                                         << (left > 0 ? " (" + std::to_string(left) + " more since the last line)"
                                                      : std::string()));
}

// Within the owner's bound: the connection gets its id and the flags of the first rule covering it.
bool ProxyBackend::Impl::Admit(const std::shared_ptr<Conn>& c)
{
    std::lock_guard lock(mutex);
    std::size_t& ofUid = perUid[c->uid];
    if (ofUid >= options.maxConnectionsPerUid) {
        ++overLimit;
        LogRefusal("uid " + std::to_string(c->uid) + " has " + std::to_string(ofUid) + " connections open");
        Reset(c->client);
        return false;
    }
    ++ofUid;
    std::uint32_t flags = 0;
    for (const Rule& rule : rules) {
        if (RuleMatches(
                rule, kTcp, c->info.processId, c->info.direction, c->info.localAddress, c->info.remoteAddress)) {
            flags = rule.filteringFlag;
            break;
        }
    }
    c->info.filteringFlag = flags;
    c->id = NextConnectionId();
    c->events = (flags & kFilter) != 0;
    c->filtering = c->events;
    connections[c->id] = c;
    return true;
}

// The connect request, then a reset, a hold or the upstream connection.
void ProxyBackend::Impl::Begin(Conn& c)
{
    if (c.events && (c.info.filteringFlag & kIndicateConnectRequests) != 0) {
        handler->tcpConnectRequest(c.id, &c.info);
        if ((c.info.filteringFlag & kBlock) != 0)
            return Finish(c, true);
        if ((c.info.filteringFlag & kSuspended) != 0) {
            // Held with no upstream connection until the handler resumes it.
            c.state = State::Held;
            c.suspended = true;
            c.reported = true;
            Hold(c, true);
            UpdateInterest(c);
            handler->tcpConnected(c.id, &c.info);
            return;
        }
    }
    StartUpstream(c);
}

void ProxyBackend::Impl::StartUpstream(Conn& c)
{
    c.state = State::Connecting;
    const int family = c.target.any.sa_family;
    c.upstream = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.upstream < 0) {
        Finish(c, true);
        return;
    }
    ++upstreamConnects;
    NoDelay(c.upstream);
    const std::uint32_t mark = options.mark;
    if (::setsockopt(c.upstream, SOL_SOCKET, SO_MARK, &mark, sizeof(mark)) != 0) {
        // Unmarked, the connection would be redirected back to the proxy.
        LOG4CPLUS_WARN(Log(), "proxy: SO_MARK refused: " << std::strerror(errno));
        Finish(c, true);
        return;
    }
    if (::connect(c.upstream, &c.target.any, Length(c.target)) != 0 && errno != EINPROGRESS) {
        Finish(c, true);
        return;
    }
    UpdateInterest(c);
}

void ProxyBackend::Impl::OnClient(Conn& c, std::uint32_t events)
{
    if (c.state == State::Held || c.state == State::Connecting) {
        // Nothing is read yet; only a reset or hang-up of the client is seen here.
        if (events & (EPOLLERR | EPOLLHUP))
            Finish(c, true);
        return;
    }
    if ((events & EPOLLERR) && SocketError(c.client))
        return Finish(c, true);
    if (events & EPOLLOUT) {
        if (!Flush(c, false))
            return Finish(c, true);
    }
    if (events & (EPOLLIN | EPOLLERR | EPOLLHUP))
        Read(c, true);
    if (c.state != State::Done)
        Progress(c);
}

void ProxyBackend::Impl::OnUpstream(Conn& c, std::uint32_t events)
{
    if (c.state == State::Connecting) {
        if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) == 0)
            return;
        if (SocketError(c.upstream))
            return Finish(c, true);  // the client sees the failure as a reset
        c.state = State::Open;
        if (c.filtering) {
            std::lock_guard lock(c.bufferMutex);
            c.sendable = true;
        }
        if (!c.filtering && !c.up.Open())
            return Finish(c, true);
        if (!c.filtering && !c.down.Open())
            return Finish(c, true);
        if (c.events && !c.reported) {
            c.reported = true;
            handler->tcpConnected(c.id, &c.info);
        }
        if (c.state != State::Done)
            Progress(c);
        return;
    }
    if ((events & EPOLLERR) && SocketError(c.upstream))
        return Finish(c, true);
    if (events & EPOLLOUT) {
        if (!Flush(c, true))
            return Finish(c, true);
    }
    if (events & (EPOLLIN | EPOLLERR | EPOLLHUP))
        Read(c, false);
    if (c.state != State::Done)
        Progress(c);
}

void ProxyBackend::Impl::Read(Conn& c, bool fromClient)
{
    if (c.filtering && c.relayAsked && c.state == State::Open) {
        DisableFiltering(c);
        if (c.state == State::Done)
            return;
    }
    if (c.state != State::Open || c.suspended || (fromClient ? c.clientEof : c.upstreamEof))
        return;
    const int fd = fromClient ? c.client : c.upstream;
    bool eof = false;
    if (!c.filtering) {
        Pipe& pipe = fromClient ? c.up : c.down;
        {
            // Bytes posted before filtering was turned off go first, and so do those read before
            // and still on their way through the handler.
            std::lock_guard lock(c.bufferMutex);
            if ((fromClient ? c.toRemote : c.toLocal).Size() > 0)
                return;
        }
        if (!CallsIdle(c))
            return;
        if (pipe.bytes >= kPipeChunk)
            return;
        const ssize_t n
            = ::splice(fd, nullptr, pipe.write, nullptr, kPipeChunk - pipe.bytes, SPLICE_F_NONBLOCK | SPLICE_F_MOVE);
        if (n > 0)
            pipe.bytes += static_cast<std::size_t>(n);
        else if (n == 0)
            eof = true;
        else if (errno != EAGAIN && errno != EINTR)
            return Finish(c, true);
    } else {
        Worker& worker = *c.worker;
        const ssize_t n = ::recv(fd, worker.buffer.data(), worker.buffer.size(), 0);
        if (n > 0) {
            Queue(c,
                {fromClient ? Call::Kind::Send : Call::Kind::Receive,
                    std::string(worker.buffer.data(), static_cast<std::size_t>(n))});
        } else if (n == 0) {
            eof = true;
        } else if (errno != EAGAIN && errno != EINTR) {
            return Finish(c, true);  // a reset reaches the other side as a reset
        }
    }
    if (eof)
        (fromClient ? c.clientEof : c.upstreamEof) = true;
}

bool ProxyBackend::Impl::Flush(Conn& c, bool toUpstream)
{
    const int fd = toUpstream ? c.upstream : c.client;
    if (fd < 0 || c.state != State::Open)
        return true;
    bool drained = false;
    {
        std::lock_guard lock(c.bufferMutex);
        Outgoing& out = toUpstream ? c.toRemote : c.toLocal;
        while (out.Size() > 0) {
            const ssize_t n = ::send(fd, out.data.data() + out.offset, out.Size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    break;
                return false;
            }
            out.offset += static_cast<std::size_t>(n);
        }
        if (out.Size() == 0) {
            // A large burst of posted bytes does not keep its memory once it has gone.
            if (out.data.capacity() > 4 * options.bufferLimit)
                std::string().swap(out.data);
            else
                out.data.clear();
            out.offset = 0;
            bool& full = toUpstream ? c.remoteFull : c.localFull;
            drained = full;
            full = false;
        } else if (out.offset > out.data.size() / 2) {
            out.data.erase(0, out.offset);
            out.offset = 0;
        }
        if (out.Size() > 0)
            return true;
    }
    Pipe& pipe = toUpstream ? c.up : c.down;
    while (pipe.bytes > 0) {
        const ssize_t n = ::splice(pipe.read, nullptr, fd, nullptr, pipe.bytes, SPLICE_F_NONBLOCK | SPLICE_F_MOVE);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                break;
            return false;
        }
        pipe.bytes -= static_cast<std::size_t>(n);
    }
    if (drained && c.events && c.filtering)
        Queue(c, {toUpstream ? Call::Kind::CanSend : Call::Kind::CanReceive, {}});
    return true;
}

void ProxyBackend::Impl::Progress(Conn& c)
{
    if (c.state != State::Open) {
        if (c.state != State::Done)
            UpdateInterest(c);
        return;
    }
    if (!Flush(c, true) || !Flush(c, false))
        return Finish(c, true);
    std::size_t toRemote, toLocal;
    {
        std::lock_guard lock(c.bufferMutex);
        toRemote = c.toRemote.Size() + c.up.bytes;
        toLocal = c.toLocal.Size() + c.down.bytes;
    }
    // A half-close reaches the other side once everything before it has been through the handler
    // and written.
    bool idle = true;
    if (c.clientEof || c.upstreamEof) {
        std::lock_guard lock(c.callMutex);
        idle = !c.callsQueued;
        c.waitsForCalls = !idle;
    }
    if (c.clientEof && !c.upstreamShut && toRemote == 0 && idle) {
        ::shutdown(c.upstream, SHUT_WR);
        c.upstreamShut = true;
    }
    if (c.upstreamEof && !c.clientShut && toLocal == 0 && idle) {
        ::shutdown(c.client, SHUT_WR);
        c.clientShut = true;
    }
    if (c.clientShut && c.upstreamShut)
        return Finish(c, false);
    UpdateInterest(c);
}

void ProxyBackend::Impl::UpdateInterest(Conn& c)
{
    std::uint32_t clientMask = 0, upstreamMask = 0;
    if (c.state == State::Open) {
        std::size_t toRemote, toLocal;
        bool remoteText, localText;
        {
            std::lock_guard lock(c.bufferMutex);
            remoteText = c.toRemote.Size() > 0;
            localText = c.toLocal.Size() > 0;
            toRemote = c.toRemote.Size() + c.up.bytes;
            toLocal = c.toLocal.Size() + c.down.bytes;
        }
        std::size_t checking;
        bool callsIdle;
        {
            std::lock_guard lock(c.callMutex);
            checking = c.callBytes;
            callsIdle = !c.callsQueued;
            // Reading held back by the calls goes on when the pool has taken them.
            c.readPaused = c.filtering ? checking >= kChecksInFlight * options.bufferLimit : !callsIdle;
        }
        // Back-pressure: a side is read only while the handler and the other side take what was
        // read.
        const bool readClient = !c.suspended && !c.clientEof
            && (c.filtering ? toRemote < options.bufferLimit && checking < kChecksInFlight * options.bufferLimit
                            : callsIdle && !remoteText && c.up.bytes < kPipeChunk);
        const bool readUpstream = !c.suspended && !c.upstreamEof
            && (c.filtering ? toLocal < options.bufferLimit && checking < kChecksInFlight * options.bufferLimit
                            : callsIdle && !localText && c.down.bytes < kPipeChunk);
        clientMask = (readClient ? EPOLLIN : 0u) | (toLocal > 0 ? EPOLLOUT : 0u);
        upstreamMask = (readUpstream ? EPOLLIN : 0u) | (toRemote > 0 ? EPOLLOUT : 0u);
    } else if (c.state == State::Connecting) {
        upstreamMask = EPOLLOUT;
    }
    // An open connection's socket with nothing to wait for leaves the set, so that a hang-up it
    // cannot act on yet does not wake the worker again and again; while held or connecting, the
    // client stays in it with no events, so that its reset is seen.
    const bool open = c.state == State::Open;
    auto apply = [&](int fd, Handle& handle, std::uint32_t want, std::uint32_t& have, bool& added) {
        if (fd < 0 || (added && want == have))
            return;
        if (open && want == 0) {
            if (added)
                ::epoll_ctl(c.worker->epoll, EPOLL_CTL_DEL, fd, nullptr);
            added = false;
            have = 0;
            return;
        }
        epoll_event event {};
        event.events = want;
        event.data.ptr = &handle;
        ::epoll_ctl(c.worker->epoll, added ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event);
        added = true;
        have = want;
    };
    apply(c.client, c.clientHandle, clientMask, c.clientMask, c.clientAdded);
    apply(c.upstream, c.upstreamHandle, upstreamMask, c.upstreamMask, c.upstreamAdded);
}

void ProxyBackend::Impl::Finish(Conn& c, bool reset)
{
    if (c.state == State::Done)
        return;
    const bool report = c.events && c.reported;
    c.state = State::Done;
    {
        std::lock_guard sockets(c.bufferMutex);  // no post writes to a socket being closed
        c.sendable = false;
        if (reset) {
            Reset(c.client);
            Reset(c.upstream);
        } else {
            Close(c.client);
            Close(c.upstream);
        }
    }
    c.up.Close();
    c.down.Close();
    std::shared_ptr<Conn> keep;
    {
        std::lock_guard lock(mutex);
        auto it = connections.find(c.id);
        if (it != connections.end()) {
            keep = std::move(it->second);
            connections.erase(it);
            auto ofUid = perUid.find(c.uid);
            if (ofUid != perUid.end() && --ofUid->second == 0)
                perUid.erase(ofUid);
        }
    }
    if (report)
        Queue(c, {Call::Kind::Closed, {}});
    if (keep)
        c.worker->graveyard.push_back(std::move(keep));
}

// Hands a call to the check pool, behind the connection's earlier ones.
void ProxyBackend::Impl::Queue(Conn& c, Call call)
{
    bool schedule;
    {
        std::lock_guard lock(c.callMutex);
        c.callBytes += call.bytes.size();
        c.calls.push_back(std::move(call));
        schedule = !c.callsQueued;
        c.callsQueued = true;
    }
    if (!schedule)
        return;
    {
        std::lock_guard lock(pool.mutex);
        pool.ready.push_back(c.shared_from_this());
    }
    pool.wake.notify_one();
}

bool ProxyBackend::Impl::CallsIdle(Conn& c)
{
    std::lock_guard lock(c.callMutex);
    return !c.callsQueued;
}

void ProxyBackend::Impl::RunChecks()
{
    handler->threadStart();
    for (;;) {
        std::shared_ptr<Conn> c;
        {
            std::unique_lock lock(pool.mutex);
            pool.wake.wait(lock, [&] { return pool.stop || !pool.ready.empty(); });
            if (pool.stop)
                break;
            c = std::move(pool.ready.front());
            pool.ready.pop_front();
        }
        RunCalls(c);
    }
    handler->threadEnd();
}

void ProxyBackend::Impl::RunCalls(const std::shared_ptr<Conn>& c)
{
    constexpr int kCallsPerTurn = 16;
    bool more = false;
    for (int i = 0; i < kCallsPerTurn; ++i) {
        Call call;
        {
            std::lock_guard lock(c->callMutex);
            if (c->calls.empty()) {
                c->callsQueued = false;
                break;
            }
            call = std::move(c->calls.front());
            c->calls.pop_front();
        }
        const int length = static_cast<int>(call.bytes.size());
        switch (call.kind) {
        case Call::Kind::Send:
            handler->tcpSend(c->id, call.bytes.data(), length);
            break;
        case Call::Kind::Receive:
            handler->tcpReceive(c->id, call.bytes.data(), length);
            break;
        case Call::Kind::CanSend:
            handler->tcpCanSend(c->id);
            break;
        case Call::Kind::CanReceive:
            handler->tcpCanReceive(c->id);
            break;
        case Call::Kind::Closed:
            handler->tcpClosed(c->id, &c->info);
            break;
        }
        std::lock_guard lock(c->callMutex);
        c->callBytes -= call.bytes.size();
        more = i + 1 == kCallsPerTurn && !c->calls.empty();
        if (i + 1 == kCallsPerTurn && c->calls.empty())
            c->callsQueued = false;
    }
    bool wake;
    {
        std::lock_guard lock(c->callMutex);
        wake = (c->readPaused && (c->callBytes < kChecksInFlight * options.bufferLimit || !c->callsQueued))
            || (c->waitsForCalls && !c->callsQueued);
        if (wake)
            c->readPaused = c->waitsForCalls = false;
    }
    if (more) {
        {
            std::lock_guard lock(pool.mutex);
            pool.ready.push_back(c);
        }
        pool.wake.notify_one();
    }
    // The worker reads again what it held back, and passes on a half-close that waited.
    if (wake)
        c->worker->Post([this, c] {
            if (c->state != State::Done)
                Progress(*c);
        });
}

void ProxyBackend::Impl::DisableFiltering(Conn& c)
{
    c.relayAsked = true;
    if (!c.filtering)
        return;
    if (c.state == State::Open && (!c.up.Open() || !c.down.Open()))
        return Finish(c, true);
    {
        std::lock_guard lock(c.bufferMutex);
        c.sendable = false;
    }
    c.filtering = false;
    Progress(c);
}

Status ProxyBackend::Impl::Post(ConnectionId id, const char* buffer, int length, bool toRemote)
{
    if (length < 0 || (length > 0 && buffer == nullptr))
        return kFailed;
    auto c = Find(id);
    if (!c)
        return kInvalidId;
    Worker& worker = *c->worker;
    const bool onWorker = std::this_thread::get_id() == worker.threadId;
    {
        std::lock_guard lock(c->bufferMutex);
        Outgoing& out = toRemote ? c->toRemote : c->toLocal;
        // On the connection's own thread, with nothing waiting before them, the bytes are written
        // at once and only what the socket does not take is kept.
        // Off that thread, the same holds while the connection is filtered and open: the sockets
        // are then written only under this lock.
        std::size_t written = 0;
        const bool direct = onWorker
            ? c->state == State::Open && (toRemote ? c->up.bytes : c->down.bytes) == 0
            : c->sendable;
        const int fd = direct ? (toRemote ? c->upstream : c->client) : -1;
        if (direct && out.Size() == 0 && fd >= 0 && length > 0) {
            const ssize_t n = ::send(fd, buffer, static_cast<std::size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                written = static_cast<std::size_t>(n);
        }
        if (!onWorker && written == static_cast<std::size_t>(length))
            return kSuccess;
        out.data.append(buffer + written, static_cast<std::size_t>(length) - written);
        if (out.Size() >= options.bufferLimit)
            (toRemote ? c->remoteFull : c->localFull) = true;
    }
    if (c->flushQueued.exchange(true))
        return kSuccess;
    if (onWorker)
        worker.dirty.push_back(std::move(c));  // written once the current event returns
    else
        worker.Post([this, c] {
            c->flushQueued = false;
            if (c->state != State::Done)
                Progress(*c);
        });
    return kSuccess;
}

unsigned ProxyThreads(const ProxyOptions& options)
{
    if (options.threads != 0)
        return options.threads;
    return std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u);
}

unsigned ProxyCheckThreads(const ProxyOptions& options)
{
    if (options.checkThreads != 0)
        return options.checkThreads;
    return std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u);
}

ProxyBackend::ProxyBackend(ProxyOptions options) : impl_(std::make_unique<Impl>(std::move(options))) { }

ProxyBackend::~ProxyBackend() { Stop(); }

std::string ProxyBackend::LastError() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->error;
}

bool ProxyBackend::TableOwned() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->owned;
}

ProxyPorts ProxyBackend::Ports() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->ports;
}

ProxyStats ProxyBackend::Stats() const
{
    ProxyStats s;
    s.accepted = impl_->accepted;
    s.notRedirected = impl_->notRedirected;
    s.overLimit = impl_->overLimit;
    s.upstreamConnects = impl_->upstreamConnects;
    s.ownerLookups = impl_->ownerLookups;
    s.ownerLookupNanos = impl_->ownerNanos;
    s.procScans = impl_->procScans;
    s.sourcesMoved = impl_->sourcesMoved;
    s.ownersNotFound = impl_->ownersNotFound;
    s.holdsExpired = impl_->holdsExpired;
    return s;
}

std::size_t ProxyBackend::OpenConnections() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->connections.size();
}

Status ProxyBackend::Start(NF_EventHandler* handler)
{
    Impl& d = *impl_;
    std::unique_lock lock(d.mutex);
    if (d.handler != nullptr)
        return kAlreadyRunning;
    d.error.clear();
    auto fail = [&](std::string why) {
        d.error = std::move(why);
        LOG4CPLUS_ERROR(Log(), "proxy backend does not start: " << d.error);
        for (int& fd : d.listeners)
            Close(fd);
        if (d.nft != nullptr) {
            nft_ctx_free(d.nft);
            d.nft = nullptr;
        }
        return kFailed;
    };
    if (handler == nullptr)
        return fail("no event handler");
    if (!ValidTableName(d.options.table))
        return fail("bad table name \"" + d.options.table + "\"");
    d.options.threads = ProxyThreads(d.options);
    d.options.checkThreads = ProxyCheckThreads(d.options);

    std::uint16_t* ports[4] = {&d.ports.out4, &d.ports.out6, &d.ports.in4, &d.ports.in6};
    for (int i = 0; i < 4; ++i) {
        std::string why;
        *ports[i] = 0;
        d.listeners[i] = Listen(i % 2 == 0 ? AF_INET : AF_INET6, i < 2, *ports[i], why);
        // A host without IPv6 has no IPv6 listeners, and nothing of IPv6 is diverted.
        if (d.listeners[i] < 0 && i % 2 == 0)
            return fail(why);
        if (d.listeners[i] >= 0) {
            socklen_t length = sizeof(SocketAddress);
            ::getsockname(d.listeners[i], &d.listenerAddresses[i].any, &length);
        }
    }

    d.nft = nft_ctx_new(NFT_CTX_DEFAULT);
    if (d.nft == nullptr)
        return fail("nftables context");
    nft_ctx_buffer_output(d.nft);
    nft_ctx_buffer_error(d.nft);
    std::string message;
    if (!d.MakeTable(message))
        return fail("nftables: " + message);

    d.handler = handler;
    for (unsigned i = 0; i < d.options.threads; ++i) {
        auto worker = std::make_unique<Worker>();
        worker->impl = &d;
        worker->epoll = ::epoll_create1(EPOLL_CLOEXEC);
        worker->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.ptr = &worker->wakeHandle;
        ::epoll_ctl(worker->epoll, EPOLL_CTL_ADD, worker->wake, &event);
        for (int l = 0; l < 4; ++l) {
            if (d.listeners[l] < 0)
                continue;
            d.listenerHandles[l].kind = Handle::Kind::Listener;
            d.listenerHandles[l].listener = l;
            epoll_event listen {};
            listen.events = EPOLLIN | EPOLLEXCLUSIVE;
            listen.data.ptr = &d.listenerHandles[l];
            ::epoll_ctl(worker->epoll, EPOLL_CTL_ADD, d.listeners[l], &listen);
        }
        d.workers.push_back(std::move(worker));
    }
    d.pool.stop = false;
    for (unsigned i = 0; i < d.options.checkThreads; ++i)
        d.pool.threads.emplace_back([&d] { d.RunChecks(); });
    for (auto& worker : d.workers)
        worker->thread = std::thread([&d, w = worker.get()] { d.Loop(*w); });
    LOG4CPLUS_INFO(Log(),
        "proxy backend started: table inet " << d.options.table << ", ports " << d.ports.out4 << "/" << d.ports.out6
                                             << " out, " << d.ports.in4 << "/" << d.ports.in6 << " in");
    return kSuccess;
}

void ProxyBackend::Stop()
{
    Impl& d = *impl_;
    std::vector<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard lock(d.mutex);
        if (d.handler == nullptr)
            return;
        // The table goes first, so no new connection is redirected to a listener about to close.
        d.DropTable();
        workers.swap(d.workers);
    }
    for (auto& worker : workers) {
        {
            std::lock_guard lock(worker->mutex);
            worker->stop = true;
        }
        worker->Post([] {});
    }
    for (auto& worker : workers)
        worker->thread.join();
    // Then the check threads, once each has finished its call; calls still waiting are dropped
    // with their connections. The workers stay until then: a call may still post to one.
    {
        std::lock_guard lock(d.pool.mutex);
        d.pool.stop = true;
    }
    d.pool.wake.notify_all();
    for (std::thread& thread : d.pool.threads)
        thread.join();
    d.pool.threads.clear();
    d.pool.ready.clear();
    std::map<ConnectionId, std::shared_ptr<Conn>> open;
    {
        std::lock_guard lock(d.mutex);
        open.swap(d.connections);
        d.perUid.clear();
        for (int& fd : d.listeners)
            Close(fd);
        d.handler = nullptr;
    }
    // Connections still open are forgotten: both sides see a reset, the handler no event.
    for (auto& [id, c] : open) {
        Reset(c->client);
        Reset(c->upstream);
        c->up.Close();
        c->down.Close();
    }
    for (auto& worker : workers) {
        Close(worker->epoll);
        Close(worker->wake);
    }
}

Status ProxyBackend::AddRule(const Rule& rule)
{
    Impl& d = *impl_;
    std::lock_guard lock(d.mutex);
    if (d.nft != nullptr) {
        std::string message;
        const std::string lines = DiversionRules(d.options, d.ports, rule);
        if (!lines.empty() && !d.RunNft(lines, message)) {
            LOG4CPLUS_ERROR(Log(), "nftables refused a rule: " << message);
            return kFailed;
        }
    }
    d.rules.push_back(rule);
    return kSuccess;
}

Status ProxyBackend::TcpSetConnectionState(ConnectionId id, bool suspended)
{
    Impl& d = *impl_;
    // A suspension holds at once: the worker reads nothing more, even before the task runs.
    if (suspended) {
        if (auto c = d.Find(id))
            c->suspended = true;
    }
    return d.OnWorker(id, [&d, suspended](Conn& c) {
        if (c.state == State::Held) {
            if (!suspended) {
                c.suspended = false;
                d.StartUpstream(c);
            }
            return;
        }
        c.suspended = suspended;
        d.Hold(c, suspended);
        d.Progress(c);
    });
}

Status ProxyBackend::TcpClose(ConnectionId id)
{
    Impl& d = *impl_;
    return d.OnWorker(id, [&d](Conn& c) { d.Finish(c, true); });
}

Status ProxyBackend::TcpDisableFiltering(ConnectionId id)
{
    Impl& d = *impl_;
    if (auto c = d.Find(id))
        c->relayAsked = true;
    return d.OnWorker(id, [&d](Conn& c) { d.DisableFiltering(c); });
}

Status ProxyBackend::TcpPostSend(ConnectionId id, const char* buffer, int length)
{
    return impl_->Post(id, buffer, length, true);
}

Status ProxyBackend::TcpPostReceive(ConnectionId id, const char* buffer, int length)
{
    return impl_->Post(id, buffer, length, false);
}

Status ProxyBackend::UdpPostSend(ConnectionId, const SocketAddress*, const char*, int, const UdpOptions*)
{
    return kInvalidId;
}

Status ProxyBackend::UdpPostReceive(ConnectionId, const SocketAddress*, const char*, int, const UdpOptions*)
{
    return kInvalidId;
}

Status ProxyBackend::UdpSetConnectionState(ConnectionId, bool) { return kInvalidId; }

}  // namespace nfapi
