// The proxy backend on real traffic, run by tests/netns/run in a private network namespace as
// root: curl and fixture servers on loopback (and across a veth pair for incoming connections),
// with a handler that relays data unchanged and scripts the verdict of each connect request.
#include "platform/netkit/proxy.h"
#include "platform/netkit/proxy_owner.h"

#include "common/testing/logcapture.h"
#include "common/testing/testkit.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using korvelav::testing::Eventually;
using namespace std::chrono_literals;

constexpr const char* kDriver = "proxytest";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string ImageOf(pid_t pid)
{
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

// A child program with its output in files; killed when the object goes.
class Process {
public:
    Process(std::vector<std::string> argv, const fs::path& log, const fs::path& cwd = {})
    {
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        const std::string logPath = log.string(), dir = cwd.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            if (!dir.empty() && ::chdir(dir.c_str()) != 0)
                ::_exit(126);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
    }
    ~Process()
    {
        if (pid_ > 0 && !done_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool Running()
    {
        if (done_)
            return false;
        if (::waitpid(pid_, &status_, WNOHANG) == pid_)
            done_ = true;
        return !done_;
    }
    // Exit code, or -1 when it did not end before the deadline (or ended by a signal).
    int Wait(std::chrono::milliseconds timeout = 60s)
    {
        if (!Eventually([&] { return !Running(); }, timeout, 5ms))
            return -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    void Kill()
    {
        if (Running())
            ::kill(pid_, SIGKILL);
        Wait();
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool done_ = false;
};

int Shell(const std::string& command)
{
    const int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

std::uint16_t FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool Accepts(const std::string& ip, std::uint16_t port)
{
    const nfapi::SocketAddress address = nfapi::MakeAddress(ip, port);
    const int fd = ::socket(address.any.sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok
        = ::connect(fd, &address.any, address.any.sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6))
        == 0;
    ::close(fd);
    return ok;
}

// False on a host with IPv6 switched off: its cases are left out there.
bool HasIpv6Loopback()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

std::string Ip(const nfapi::SocketAddress& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.any.sa_family == AF_INET)
        ::inet_ntop(AF_INET, &address.in4.sin_addr, text, sizeof(text));
    else
        ::inet_ntop(AF_INET6, &address.in6.sin6_addr, text, sizeof(text));
    return text;
}

// What the handler saw of one connection.
struct Seen {
    nfapi::ConnectionId id = 0;
    nfapi::TcpConnInfo info;
    std::string image;  // /proc/<pid>/exe at the connect request
    bool requested = false, connected = false, closed = false;
};

// Relays every byte unchanged; the verdict of each connect request comes from `verdict`.
class TestHandler : public nfapi::NF_EventHandler {
public:
    std::function<std::uint32_t(const nfapi::TcpConnInfo&)> verdict;

    void threadStart() override { }
    void threadEnd() override { }
    void tcpConnectRequest(nfapi::ConnectionId id, nfapi::TcpConnInfo* info) override
    {
        if (verdict)
            info->filteringFlag = verdict(*info);
        Update(id, *info, [&](Seen& s) {
            s.requested = true;
            s.image = ImageOf(static_cast<pid_t>(info->processId));
        });
    }
    void tcpConnected(nfapi::ConnectionId id, nfapi::TcpConnInfo* info) override
    {
        Update(id, *info, [](Seen& s) { s.connected = true; });
    }
    void tcpClosed(nfapi::ConnectionId id, nfapi::TcpConnInfo* info) override
    {
        Update(id, *info, [](Seen& s) { s.closed = true; });
    }
    void tcpReceive(nfapi::ConnectionId id, const char* buffer, int length) override
    {
        filtered += static_cast<std::size_t>(length);
        nfapi::TcpPostReceive(id, buffer, length);
    }
    void tcpSend(nfapi::ConnectionId id, const char* buffer, int length) override
    {
        {
            std::unique_lock lock(gateMutex_);
            gateChanged_.wait(lock, [&] { return id != gated_; });
        }
        filtered += static_cast<std::size_t>(length);
        nfapi::TcpPostSend(id, buffer, length);
    }
    std::atomic<std::size_t> filtered {0};  // bytes that went through the handler
    // The client's bytes of that connection wait in the handler, as behind a long check, until
    // Ungate.
    void Gate(nfapi::ConnectionId id)
    {
        std::lock_guard lock(gateMutex_);
        gated_ = id;
    }
    void Ungate()
    {
        {
            std::lock_guard lock(gateMutex_);
            gated_ = 0;
        }
        gateChanged_.notify_all();
    }
    void tcpCanReceive(nfapi::ConnectionId) override { }
    void tcpCanSend(nfapi::ConnectionId) override { }
    void udpCreated(nfapi::ConnectionId, nfapi::UdpConnInfo*) override { }
    void udpConnectRequest(nfapi::ConnectionId, nfapi::UdpConnRequest*) override { }
    void udpClosed(nfapi::ConnectionId, nfapi::UdpConnInfo*) override { }
    void udpReceive(nfapi::ConnectionId, const nfapi::SocketAddress*, const char*, int, nfapi::UdpOptions*) override { }
    void udpSend(nfapi::ConnectionId, const nfapi::SocketAddress*, const char*, int, nfapi::UdpOptions*) override { }
    void udpCanReceive(nfapi::ConnectionId) override { }
    void udpCanSend(nfapi::ConnectionId) override { }

    std::vector<Seen> All()
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // The first connection the handler saw connected, once there is one.
    bool WaitConnected(Seen& out, std::chrono::milliseconds timeout = 30s)
    {
        return Eventually(
            [&] {
                for (const Seen& s : All())
                    if (s.connected) {
                        out = s;
                        return true;
                    }
                return false;
            },
            timeout, 2ms);
    }

private:
    void Update(nfapi::ConnectionId id, const nfapi::TcpConnInfo& info, const std::function<void(Seen&)>& change)
    {
        std::lock_guard lock(mutex_);
        for (Seen& s : seen_)
            if (s.id == id) {
                change(s);
                return;
            }
        seen_.push_back(Seen {id, info, {}, false, false, false});
        change(seen_.back());
    }
    std::mutex mutex_;
    std::vector<Seen> seen_;
    std::mutex gateMutex_;
    std::condition_variable gateChanged_;
    nfapi::ConnectionId gated_ = 0;
};

// A connected pair through the proxy: `client` here, `server` as the fixture server accepted it.
struct Pair {
    int client = -1, server = -1;
    ~Pair()
    {
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }
};

void ConnectThrough(int listener, std::uint16_t port, Pair& pair)
{
    const nfapi::SocketAddress address = nfapi::MakeAddress("127.0.0.1", port);
    pair.client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(pair.client, &address.any, sizeof(sockaddr_in)), 0);
    pollfd p {listener, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1) << "the proxy never connected upstream";
    pair.server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(pair.server, 0);
}

// Bytes readable on fd within the timeout (an empty string on end of stream or silence).
std::string Receive(int fd, std::chrono::milliseconds timeout = 30s)
{
    pollfd p {fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1)
        return {};
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// Waits for end of stream (0) or a reset (ECONNRESET); anything else is returned as it is.
int EndOf(int fd)
{
    pollfd p {fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) != 1)
        return ETIMEDOUT;
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    return n == 0 ? 0 : n < 0 ? errno : EEXIST;
}

nfapi::Rule DivertAllTcp()
{
    nfapi::Rule rule;
    rule.protocol = nfapi::kTcp;
    rule.direction = nfapi::kBoth;
    rule.filteringFlag = nfapi::kFilter | nfapi::kIndicateConnectRequests;
    return rule;
}

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kvproxy.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "www");
        std::mt19937 random(7);
        page_.resize(300 * 1024);
        for (char& c : page_)
            c = static_cast<char>(random());
        WriteFile(dir_ / "www" / "page.bin", page_);
    }
    void TearDown() override
    {
        nfapi::Free();
        nfapi::RegisterBackend(kDriver, nullptr);
        servers_.clear();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // python3 -m http.server on that address; its request log in the returned file.
    std::uint16_t StartHttpServer(const std::string& bind, fs::path* log = nullptr)
    {
        const std::uint16_t port = FreePort();
        const fs::path logFile = dir_ / ("http-" + std::to_string(port) + ".log");
        servers_.push_back(
            std::make_unique<Process>(std::vector<std::string> {"/usr/bin/python3", "-u", "-m", "http.server", "--bind",
                                          bind, "--directory", (dir_ / "www").string(), std::to_string(port)},
                logFile));
        const std::string probe = bind == "0.0.0.0" ? "127.0.0.1" : bind;
        EXPECT_TRUE(Eventually([&] { return Accepts(probe, port); }, 30s, 5ms))
            << "http server on " << bind << " did not come up";
        // The readiness probe is logged as a bad request at most; later checks look for GET.
        if (log != nullptr)
            *log = logFile;
        return port;
    }

    void StartProxy(nfapi::ProxyOptions options = {}, const std::vector<nfapi::Rule>& rules = {DivertAllTcp()})
    {
        backend_ = std::make_shared<nfapi::ProxyBackend>(options);
        nfapi::RegisterBackend(kDriver, backend_);
        ASSERT_EQ(nfapi::Init(kDriver, &handler_), nfapi::kSuccess) << backend_->LastError();
        for (const nfapi::Rule& rule : rules)
            ASSERT_EQ(nfapi::AddRule(rule), nfapi::kSuccess);
    }

    std::unique_ptr<Process> Curl(std::vector<std::string> args, const std::string& name)
    {
        std::vector<std::string> argv {"curl", "-sS", "--max-time", "60", "-o", (dir_ / (name + ".out")).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Process>(argv, dir_ / (name + ".log"));
    }
    std::string CurlOut(const std::string& name) { return ReadFile(dir_ / (name + ".out")); }
    std::string CurlLog(const std::string& name) { return ReadFile(dir_ / (name + ".log")); }

    static bool LoggedGet(const fs::path& log) { return ReadFile(log).find("GET /") != std::string::npos; }

    fs::path dir_;
    std::string page_;
    TestHandler handler_;
    std::shared_ptr<nfapi::ProxyBackend> backend_;
    std::vector<std::unique_ptr<Process>> servers_;
};

TEST_F(ProxyTest, PageArrivesByteForByteWithOwnerAndAddressesOverBothFamilies)
{
    struct Case {
        const char* flag;
        const char* ip;
        const char* url;
        int family;
    };
    std::vector<Case> cases = {{"-4", "127.0.0.1", "http://127.0.0.1:%u/page.bin", AF_INET}};
    if (HasIpv6Loopback())
        cases.push_back({"-6", "::1", "http://[::1]:%u/page.bin", AF_INET6});
    else
        std::cout << "no IPv6 loopback here: the -6 case is left out\n";
    std::vector<std::uint16_t> ports;
    for (const Case& c : cases)
        ports.push_back(StartHttpServer(c.ip));
    StartProxy();
    const std::string curlImage = fs::canonical("/usr/bin/curl").string();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].flag);
        char url[128];
        std::snprintf(url, sizeof(url), cases[i].url, ports[i]);
        auto curl = Curl({cases[i].flag, url}, std::string("page") + cases[i].flag);
        const pid_t curlPid = curl->pid();
        ASSERT_EQ(curl->Wait(), 0) << CurlLog(std::string("page") + cases[i].flag);
        EXPECT_TRUE(CurlOut(std::string("page") + cases[i].flag) == page_) << "page changed in transit";

        bool found = false;
        for (const Seen& s : handler_.All()) {
            if (static_cast<pid_t>(s.info.processId) != curlPid)
                continue;
            found = true;
            EXPECT_TRUE(s.requested);
            EXPECT_TRUE(s.connected);
            EXPECT_EQ(s.image, curlImage);
            EXPECT_EQ(s.info.direction, nfapi::kOut);
            EXPECT_EQ(s.info.ipFamily, cases[i].family);
            EXPECT_EQ(Ip(s.info.remoteAddress), cases[i].ip);
            EXPECT_EQ(nfapi::PortOf(s.info.remoteAddress), ports[i]);
            EXPECT_EQ(Ip(s.info.localAddress), cases[i].ip);
            EXPECT_NE(nfapi::PortOf(s.info.localAddress), 0);
            EXPECT_TRUE(Eventually([&] {
                for (const Seen& t : handler_.All())
                    if (t.id == s.id)
                        return t.closed;
                return false;
            })) << "no tcpClosed after curl ended";
        }
        EXPECT_TRUE(found) << "the handler never saw curl's pid " << curlPid;
    }
    // The proxy's own upstream connections were not diverted back to it.
    EXPECT_EQ(backend_->Stats().accepted, cases.size());
    EXPECT_EQ(backend_->Stats().upstreamConnects, cases.size());
}

TEST_F(ProxyTest, RulesInOrderDecideWhatIsDivertedAndWhatTheHandlerSees)
{
    const std::uint16_t passedPort = StartHttpServer("127.0.0.1");
    const std::uint16_t filteredPort = StartHttpServer("127.0.0.1");
    nfapi::Rule passPort;  // left out of the diversion altogether
    passPort.protocol = nfapi::kTcp;
    passPort.direction = nfapi::kOut;
    passPort.remotePort = htons(passedPort);
    nfapi::Rule passSelf;  // diverted, but relayed without events for this process
    passSelf.processId = static_cast<std::uint32_t>(::getpid());
    nfapi::Rule udp = DivertAllTcp();
    udp.protocol = nfapi::kUdp;
    StartProxy({}, {passPort, passSelf, udp, DivertAllTcp()});

    auto get = [&](std::uint16_t port) {
        const nfapi::SocketAddress address = nfapi::MakeAddress("127.0.0.1", port);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        std::string reply;
        if (::connect(fd, &address.any, sizeof(sockaddr_in)) == 0) {
            const std::string request = "GET /page.bin HTTP/1.0\r\n\r\n";
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            for (std::string part; !(part = Receive(fd)).empty();)
                reply += part;
        }
        ::close(fd);
        return reply;
    };
    auto endsWithPage = [&](const std::string& reply) {
        return reply.size() > page_.size() && reply.compare(reply.size() - page_.size(), page_.size(), page_) == 0;
    };

    EXPECT_TRUE(endsWithPage(get(passedPort)));
    EXPECT_EQ(backend_->Stats().accepted, 0u) << "a port left out was diverted";
    EXPECT_TRUE(endsWithPage(get(filteredPort)));
    EXPECT_EQ(backend_->Stats().accepted, 1u);
    EXPECT_TRUE(handler_.All().empty()) << "the handler saw a connection its rule lets pass";
    EXPECT_EQ(handler_.filtered, 0u);

    auto curl = Curl({"-4", "http://127.0.0.1:" + std::to_string(filteredPort) + "/page.bin"}, "other");
    const pid_t curlPid = curl->pid();
    ASSERT_EQ(curl->Wait(), 0) << CurlLog("other");
    Seen seen;
    ASSERT_TRUE(handler_.WaitConnected(seen));
    EXPECT_EQ(static_cast<pid_t>(seen.info.processId), curlPid);
    EXPECT_GE(handler_.filtered, page_.size());
}

TEST_F(ProxyTest, BlockedConnectionIsResetBeforeAnythingGoesUpstream)
{
    fs::path log;
    const std::uint16_t port = StartHttpServer("127.0.0.1", &log);
    handler_.verdict = [](const nfapi::TcpConnInfo&) { return nfapi::kBlock; };
    StartProxy();

    auto curl = Curl({"-4", "http://127.0.0.1:" + std::to_string(port) + "/page.bin"}, "block");
    // The reset can reach curl while it still checks its connect (7) or once it sends or reads
    // (55, 56); a time-out or an HTTP answer would mean it was not reset.
    const int rc = curl->Wait();
    EXPECT_TRUE(rc == 7 || rc == 55 || rc == 56) << "curl ended with " << rc << ": " << CurlLog("block");
    ASSERT_EQ(handler_.All().size(), 1u);
    EXPECT_TRUE(handler_.All()[0].requested) << "the reset did not come from the connect request";
    EXPECT_EQ(backend_->Stats().upstreamConnects, 0u);
    EXPECT_FALSE(LoggedGet(log)) << ReadFile(log);
    for (const Seen& s : handler_.All())
        EXPECT_FALSE(s.connected || s.closed) << "a blocked connection has no further events";
}

TEST_F(ProxyTest, HeldConnectionReachesNoServerUntilResumedOrClosed)
{
    fs::path log;
    const std::uint16_t port = StartHttpServer("127.0.0.1", &log);
    handler_.verdict = [](const nfapi::TcpConnInfo& info) { return info.filteringFlag | nfapi::kSuspended; };
    StartProxy();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/page.bin";

    // Resumed: the page arrives, and nothing reached the server before.
    {
        auto curl = Curl({"-4", url}, "held");
        Seen held;
        ASSERT_TRUE(handler_.WaitConnected(held));
        EXPECT_TRUE(curl->Running()) << "curl did not wait for the held connection";
        EXPECT_EQ(backend_->Stats().upstreamConnects, 0u);
        EXPECT_FALSE(LoggedGet(log));
        ASSERT_EQ(nfapi::TcpSetConnectionState(held.id, false), nfapi::kSuccess);
        ASSERT_EQ(curl->Wait(), 0) << CurlLog("held");
        EXPECT_TRUE(CurlOut("held") == page_);
        EXPECT_TRUE(LoggedGet(log));
    }
    // Closed while held: curl fails, and the server still saw only the first request.
    {
        const std::size_t before = handler_.All().size();
        auto curl = Curl({"-4", url}, "heldclose");
        Seen held;
        ASSERT_TRUE(Eventually(
            [&] {
                auto all = handler_.All();
                if (all.size() <= before || !all.back().connected)
                    return false;
                held = all.back();
                return true;
            },
            30s, 2ms));
        ASSERT_EQ(nfapi::TcpClose(held.id), nfapi::kSuccess);
        EXPECT_NE(curl->Wait(), 0);
        EXPECT_EQ(backend_->Stats().upstreamConnects, 1u);
        EXPECT_TRUE(Eventually([&] { return nfapi::TcpClose(held.id) == nfapi::kInvalidId; }));
    }
}

// A connection nobody answers is not held for ever: past the hold limit it is reset and the
// handler learns it is closed; one resumed in time is served.
TEST_F(ProxyTest, HeldConnectionNobodyAnswersIsResetAfterTheHoldLimit)
{
    fs::path log;
    const std::uint16_t port = StartHttpServer("127.0.0.1", &log);
    handler_.verdict = [](const nfapi::TcpConnInfo& info) { return info.filteringFlag | nfapi::kSuspended; };
    nfapi::ProxyOptions options;
    options.holdLimit = 2s;
    StartProxy(options);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/page.bin";

    auto forgotten = Curl({"-4", url}, "forgotten");
    Seen held;
    ASSERT_TRUE(handler_.WaitConnected(held));
    EXPECT_NE(forgotten->Wait(), 0) << "a held connection nobody answers fails";
    EXPECT_TRUE(Eventually([&] {
        for (const Seen& s : handler_.All())
            if (s.id == held.id)
                return s.closed;
        return false;
    }));
    EXPECT_EQ(backend_->Stats().holdsExpired, 1u);
    EXPECT_EQ(backend_->Stats().upstreamConnects, 0u);
    EXPECT_FALSE(LoggedGet(log));

    // One resumed before the limit is served, and stays served past it.
    const std::size_t before = handler_.All().size();
    auto served = Curl({"-4", url}, "served");
    ASSERT_TRUE(Eventually(
        [&] {
            auto all = handler_.All();
            if (all.size() <= before || !all.back().connected)
                return false;
            held = all.back();
            return true;
        },
        30s, 2ms));
    ASSERT_EQ(nfapi::TcpSetConnectionState(held.id, false), nfapi::kSuccess);
    ASSERT_EQ(served->Wait(), 0) << CurlLog("served");
    EXPECT_TRUE(CurlOut("served") == page_);
    EXPECT_EQ(backend_->Stats().holdsExpired, 1u);
}

TEST_F(ProxyTest, IncomingConnectionFromSecondNamespaceIsSeenAsIn)
{
    // The second namespace lives as long as `peer`, whose stdin never ends.
    Process peer({"unshare", "--net", "--", "sleep", "infinity"}, dir_ / "peer.log");
    const std::string ns = "/proc/" + std::to_string(peer.pid()) + "/ns/net";
    ASSERT_TRUE(Eventually([&] {
        std::error_code ec;
        return fs::read_symlink(ns, ec) != fs::read_symlink("/proc/self/ns/net", ec);
    })) << "peer namespace not made";
    const std::string in = "nsenter --net=" + ns + " ";
    ASSERT_EQ(Shell("ip link add kvA type veth peer name kvB netns " + std::to_string(peer.pid())
                  + " && ip addr add 192.0.2.1/24 dev kvA && ip link set kvA up && " + in
                  + "ip addr add 192.0.2.2/24 dev kvB && " + in + "ip link set kvB up && " + in + "ip link set lo up"),
        0);
    const std::uint16_t port = StartHttpServer("0.0.0.0");
    const pid_t serverPid = servers_.back()->pid();
    StartProxy();

    auto curl = std::make_unique<Process>(
        std::vector<std::string> {"nsenter", "--net=" + ns, "curl", "-sS", "--max-time", "60", "-o",
            (dir_ / "in.out").string(), "http://192.0.2.1:" + std::to_string(port) + "/page.bin"},
        dir_ / "in.log");
    ASSERT_EQ(curl->Wait(), 0) << ReadFile(dir_ / "in.log");
    EXPECT_TRUE(ReadFile(dir_ / "in.out") == page_);

    Seen seen;
    ASSERT_TRUE(handler_.WaitConnected(seen));
    EXPECT_EQ(seen.info.direction, nfapi::kIn);
    EXPECT_EQ(Ip(seen.info.remoteAddress), "192.0.2.2");
    EXPECT_EQ(Ip(seen.info.localAddress), "192.0.2.1");
    EXPECT_EQ(nfapi::PortOf(seen.info.localAddress), port);
    EXPECT_EQ(static_cast<pid_t>(seen.info.processId), serverPid) << "owner is the listening server";
    Shell("ip link del kvA");
}

TEST_F(ProxyTest, DirectConnectionToAListenerIsClosedAtOnce)
{
    StartProxy();
    const nfapi::ProxyPorts ports = backend_->Ports();
    struct Case {
        const char* ip;
        std::uint16_t port;
    };
    std::vector<Case> cases = {{"127.0.0.1", ports.out4}, {"127.0.0.1", ports.in4}};
    if (ports.out6 != 0)
        cases.push_back({"::1", ports.out6});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + ":" + std::to_string(c.port));
        const nfapi::SocketAddress address = nfapi::MakeAddress(c.ip, c.port);
        const int fd = ::socket(address.any.sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(
            ::connect(fd, &address.any, address.any.sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6)),
            0);
        const timeval timeout {30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        ::send(fd, "GET / HTTP/1.0\r\n\r\n", 18, MSG_NOSIGNAL);
        char byte;
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        const int error = errno;
        EXPECT_TRUE(n == 0 || (n < 0 && error == ECONNRESET))
            << "the proxy relayed a connection that had no original destination";
        ::close(fd);
    }
    EXPECT_GE(backend_->Stats().notRedirected, cases.size());
    EXPECT_TRUE(Eventually([&] { return backend_->OpenConnections() == 0; }));
}

TEST_F(ProxyTest, KilledProxyLeavesNoTableAndConnectionsGoDirect)
{
    fs::path log;
    const std::uint16_t port = StartHttpServer("127.0.0.1", &log);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/page.bin";
    Process proxy({"/proc/self/exe", "--serve-proxy", "kvkilled"}, dir_ / "proxy.log");
    ASSERT_TRUE(Eventually([&] { return ReadFile(dir_ / "proxy.log").find("ready") != std::string::npos; }, 30s, 5ms))
        << ReadFile(dir_ / "proxy.log");
    EXPECT_NE(Output("nft list tables").find("kvkilled"), std::string::npos);
    {
        auto curl = Curl({"-4", url}, "viaproxy");
        ASSERT_EQ(curl->Wait(), 0) << CurlLog("viaproxy");
    }
    ::kill(proxy.pid(), SIGKILL);
    proxy.Wait();
    EXPECT_TRUE(Eventually([] { return Output("nft list tables").find("kvkilled") == std::string::npos; }))
        << Output("nft list tables");
    auto curl = Curl({"-4", url}, "direct");
    ASSERT_EQ(curl->Wait(), 0) << CurlLog("direct");
    EXPECT_TRUE(CurlOut("direct") == page_);
}

TEST_F(ProxyTest, HttpsPassesUnchangedWithItsCertificateVerified)
{
    const fs::path d = dir_;
    const std::string q = " >/dev/null 2>&1";
    ASSERT_EQ(Shell("cd " + d.string()
                  + " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                    " -keyout ca.key -out ca.pem -days 2 -subj /CN=KorvelAV-Test-CA"
                  + q
                  + " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                    " -keyout server.key -out server.csr -subj /CN=127.0.0.1"
                  + q
                  + " && printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext"
                    " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
                    " -days 2 -extfile san.ext -out server.pem"
                  + q),
        0);
    const std::uint16_t port = FreePort();
    servers_.push_back(std::make_unique<Process>(
        std::vector<std::string> {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
            (d / "server.pem").string(), "-key", (d / "server.key").string(), "-WWW", "-quiet"},
        d / "s_server.log", d / "www"));
    ASSERT_TRUE(Eventually([&] { return Accepts("127.0.0.1", port); }, 30s, 5ms));
    StartProxy();

    auto curl = Curl(
        {"-4", "--cacert", (d / "ca.pem").string(), "https://127.0.0.1:" + std::to_string(port) + "/page.bin"}, "tls");
    ASSERT_EQ(curl->Wait(), 0) << CurlLog("tls");
    EXPECT_TRUE(CurlOut("tls") == page_);
    Seen seen;
    ASSERT_TRUE(handler_.WaitConnected(seen));
    EXPECT_EQ(nfapi::PortOf(seen.info.remoteAddress), port);
}

TEST_F(ProxyTest, StateHalfClosesAndResetsReachTheOtherSideFilteredOrSpliced)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    nfapi::SocketAddress address = nfapi::MakeAddress("127.0.0.1", 0);
    socklen_t length = sizeof(sockaddr_in);
    ASSERT_EQ(::bind(listener, &address.any, length), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ::getsockname(listener, &address.any, &length);
    const std::uint16_t port = nfapi::PortOf(address);
    StartProxy();

    for (const bool spliced : {false, true}) {
        SCOPED_TRACE(spliced ? "spliced" : "filtered");
        Pair pair;
        ConnectThrough(listener, port, pair);
        Seen seen;
        ASSERT_TRUE(Eventually([&] {
            for (const Seen& s : handler_.All())
                if (s.connected && !s.closed && s.info.processId == static_cast<std::uint32_t>(::getpid())) {
                    seen = s;
                    return true;
                }
            return false;
        }));
        if (spliced) {
            ASSERT_EQ(nfapi::TcpDisableFiltering(seen.id), nfapi::kSuccess);
        }
        const std::size_t filteredBefore = handler_.filtered;

        ASSERT_EQ(::send(pair.client, "ping", 4, MSG_NOSIGNAL), 4);
        EXPECT_EQ(Receive(pair.server), "ping");
        // Suspended: nothing moves either way until the connection is resumed.
        ASSERT_EQ(nfapi::TcpSetConnectionState(seen.id, true), nfapi::kSuccess);
        ::send(pair.client, "up", 2, MSG_NOSIGNAL);
        ::send(pair.server, "down", 4, MSG_NOSIGNAL);
        EXPECT_EQ(Receive(pair.server, 300ms), "") << "relayed while suspended";
        EXPECT_EQ(Receive(pair.client, 300ms), "") << "relayed while suspended";
        ASSERT_EQ(nfapi::TcpSetConnectionState(seen.id, false), nfapi::kSuccess);
        EXPECT_EQ(Receive(pair.server), "up");
        EXPECT_EQ(Receive(pair.client), "down");

        // The client's half-close reaches the server, which can still answer.
        ::shutdown(pair.client, SHUT_WR);
        EXPECT_EQ(EndOf(pair.server), 0);
        ASSERT_EQ(::send(pair.server, "late", 4, MSG_NOSIGNAL), 4);
        EXPECT_EQ(Receive(pair.client), "late");
        // The server's reset reaches the client as a reset.
        const linger abort {1, 0};
        ::setsockopt(pair.server, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
        ::close(pair.server);
        pair.server = -1;
        EXPECT_EQ(EndOf(pair.client), ECONNRESET);
        EXPECT_TRUE(Eventually([&] {
            for (const Seen& s : handler_.All())
                if (s.id == seen.id)
                    return s.closed;
            return false;
        }));
        if (spliced) {
            EXPECT_EQ(handler_.filtered, filteredBefore) << "spliced bytes went through the handler";
        } else {
            EXPECT_GT(handler_.filtered, filteredBefore);
        }
    }
    ::close(listener);
}

TEST_F(ProxyTest, ALongCheckHoldsBackOnlyItsOwnConnectionAndKeepsItsOrder)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    nfapi::SocketAddress address = nfapi::MakeAddress("127.0.0.1", 0);
    socklen_t length = sizeof(sockaddr_in);
    ASSERT_EQ(::bind(listener, &address.any, length), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ::getsockname(listener, &address.any, &length);
    const std::uint16_t port = nfapi::PortOf(address);
    nfapi::ProxyOptions options;
    options.threads = 1;  // both connections on one worker
    options.checkThreads = 2;
    StartProxy(options);
    struct Release {
        TestHandler& handler;
        ~Release() { handler.Ungate(); }
    } release {handler_};
    const auto idOf = [&](const std::set<nfapi::ConnectionId>& not_) {
        nfapi::ConnectionId id = 0;
        EXPECT_TRUE(Eventually([&] {
            for (const Seen& s : handler_.All())
                if (s.connected && !not_.count(s.id) && s.info.processId == static_cast<std::uint32_t>(::getpid())) {
                    id = s.id;
                    return true;
                }
            return false;
        }));
        return id;
    };

    Pair slow;
    ConnectThrough(listener, port, slow);
    const nfapi::ConnectionId slowId = idOf({});
    ASSERT_NE(slowId, 0u);
    handler_.Gate(slowId);
    ASSERT_EQ(::send(slow.client, "first", 5, MSG_NOSIGNAL), 5);
    ::shutdown(slow.client, SHUT_WR);

    // While the slow connection's bytes are in the handler, another on the same worker goes on.
    Pair quick;
    ConnectThrough(listener, port, quick);
    ASSERT_NE(idOf({slowId}), 0u);
    ASSERT_EQ(::send(quick.client, "ping", 4, MSG_NOSIGNAL), 4);
    EXPECT_EQ(Receive(quick.server), "ping");
    ASSERT_EQ(::send(quick.server, "pong", 4, MSG_NOSIGNAL), 4);
    EXPECT_EQ(Receive(quick.client), "pong");

    // Neither the bytes nor the half-close that followed them overtake the check; the server's
    // answer waits behind it too.
    ASSERT_EQ(::send(slow.server, "down", 4, MSG_NOSIGNAL), 4);
    EXPECT_EQ(Receive(slow.server, 300ms), "");
    handler_.Ungate();
    EXPECT_EQ(Receive(slow.server), "first");
    EXPECT_EQ(EndOf(slow.server), 0);
    EXPECT_EQ(Receive(slow.client), "down");
    ::close(listener);
}

TEST_F(ProxyTest, SlowReaderHoldsTheServerBackAndGetsEveryByteInOrder)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    nfapi::SocketAddress address = nfapi::MakeAddress("127.0.0.1", 0);
    socklen_t length = sizeof(sockaddr_in);
    ASSERT_EQ(::bind(listener, &address.any, length), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ::getsockname(listener, &address.any, &length);
    StartProxy();

    for (const bool spliced : {false, true}) {
        SCOPED_TRACE(spliced ? "spliced" : "filtered");
        // The filtered round's connection may not be reported closed yet: only a later one is this one.
        const std::size_t before = handler_.All().size();
        Pair pair;
        ConnectThrough(listener, nfapi::PortOf(address), pair);
        if (spliced) {
            Seen seen;
            ASSERT_TRUE(Eventually([&] {
                const auto all = handler_.All();
                for (std::size_t i = before; i < all.size(); ++i)
                    if (all[i].connected && !all[i].closed) {
                        seen = all[i];
                        return true;
                    }
                return false;
            }));
            ASSERT_EQ(nfapi::TcpDisableFiltering(seen.id), nfapi::kSuccess);
        }
        // The server writes while the client reads nothing, until its writes stop going out.
        ::fcntl(pair.server, F_SETFL, O_NONBLOCK);
        // Each byte is a function of its offset, so a lost, repeated or moved byte shows.
        auto byteAt = [](std::uint64_t at) { return static_cast<char>(at * 2654435761u >> 24); };
        std::vector<char> chunk(64 * 1024);
        std::uint64_t written = 0;
        constexpr std::uint64_t kCeiling = 256ull * 1024 * 1024;
        for (;;) {
            for (std::size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = byteAt(written + i);
            const ssize_t n = ::send(pair.server, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n > 0) {
                written += static_cast<std::uint64_t>(n);
                if (written >= kCeiling)
                    break;
                continue;
            }
            ASSERT_EQ(errno, EAGAIN);
            pollfd p {pair.server, POLLOUT, 0};
            if (::poll(&p, 1, 1000) == 0)
                break;  // a second with no room: held back
        }
        EXPECT_LT(written, kCeiling / 2) << "the proxy read on while the client read nothing";
        ::shutdown(pair.server, SHUT_WR);

        std::uint64_t received = 0;
        bool inOrder = true;
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            pollfd p {pair.client, POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, 30000), 1) << "stalled after " << received << " bytes";
            const ssize_t n = ::recv(pair.client, buffer.data(), buffer.size(), 0);
            ASSERT_GE(n, 0);
            if (n == 0)
                break;
            for (ssize_t i = 0; i < n; ++i)
                inOrder = inOrder
                    && buffer[static_cast<std::size_t>(i)] == byteAt(received + static_cast<std::uint64_t>(i));
            received += static_cast<std::uint64_t>(n);
        }
        EXPECT_EQ(received, written);
        EXPECT_TRUE(inOrder) << "bytes changed or reordered";
    }
    ::close(listener);
}

TEST_F(ProxyTest, ConnectionsOverABoundAreResetAndLoggedWhileOtherUsersGoOn)
{
    korvelav::testing::LogCapture log("netfilter.kit");
    fs::path serverLog;
    const std::uint16_t port = StartHttpServer("127.0.0.1", &serverLog);
    handler_.verdict = [](const nfapi::TcpConnInfo& info) { return info.filteringFlag | nfapi::kSuspended; };
    nfapi::ProxyOptions options;
    options.maxConnections = 2;
    options.maxConnectionsPerUid = 1;
    StartProxy(options);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/page.bin";
    const std::vector<std::string> asNobody {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "curl",
        "-sS", "--max-time", "60", "-o", "/dev/null", "-4", url};
    auto heldCount = [&] {
        std::size_t n = 0;
        for (const Seen& s : handler_.All())
            n += s.connected && !s.closed;
        return n;
    };

    // Root holds its one connection; its second is over its own bound.
    auto first = Curl({"-4", url}, "first");
    ASSERT_TRUE(Eventually([&] { return heldCount() == 1; }, 30s, 2ms));
    auto second = Curl({"-4", url}, "second");
    EXPECT_NE(second->Wait(), 0);
    EXPECT_TRUE(log.Contains("uid 0 has 1 connections open, a new one is reset"));
    // Another user still gets through, and then the whole bound is reached.
    Process nobody(asNobody, dir_ / "nobody.log");
    ASSERT_TRUE(Eventually([&] { return heldCount() == 2; }, 30s, 2ms)) << ReadFile(dir_ / "nobody.log");
    Process third(asNobody, dir_ / "third.log");
    EXPECT_NE(third.Wait(), 0);
    // A flood of refused connections: each is reset, and the log gets no line for each.
    for (int i = 0; i < 50; ++i) {
        const nfapi::SocketAddress address = nfapi::MakeAddress("127.0.0.1", port);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(fd, &address.any, sizeof(sockaddr_in));
        EndOf(fd);
        ::close(fd);
    }
    EXPECT_EQ(backend_->Stats().overLimit, 52u);
    int refusals = 0;
    for (const std::string& line : log.Lines())
        refusals += line.find("a new one is reset") != std::string::npos;
    EXPECT_GE(refusals, 1);
    EXPECT_LE(refusals, 10) << "every refused connection was logged";

    for (const Seen& s : handler_.All()) {
        if (s.connected && !s.closed) {
            EXPECT_EQ(nfapi::TcpSetConnectionState(s.id, false), nfapi::kSuccess);
        }
    }
    EXPECT_EQ(first->Wait(), 0) << CurlLog("first");
    EXPECT_EQ(nobody.Wait(), 0) << ReadFile(dir_ / "nobody.log");
}

// A plain listener on the loopback at a free port.
int LoopbackListener(std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    nfapi::SocketAddress address = nfapi::MakeAddress("127.0.0.1", 0);
    socklen_t length = sizeof(sockaddr_in);
    if (fd < 0 || ::bind(fd, &address.any, length) != 0 || ::listen(fd, 16) != 0
        || ::getsockname(fd, &address.any, &length) != 0)
        return -1;
    port = nfapi::PortOf(address);
    return fd;
}

// A connection whose redirect would clash with an older one's conntrack entry (the same source
// port, redirected to the same listener) gets another source port from the kernel's NAT; its
// owner and its own local address are still found, and not those of whatever socket has the port
// the proxy sees.
TEST_F(ProxyTest, SourcePortMovedByNatStillFindsTheOwnerAndItsAddress)
{
    std::uint16_t first = 0, second = 0;
    const int listenerA = LoopbackListener(first);
    const int listenerB = LoopbackListener(second);
    ASSERT_GE(listenerA, 0);
    ASSERT_GE(listenerB, 0);
    StartProxy();

    // Each from the same source port: the first is closed from this side and stays in TIME_WAIT.
    std::uint16_t sourcePort = 0;
    auto connectFrom = [&](int listener, std::uint16_t port, Pair& pair) {
        pair.client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(pair.client, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        nfapi::SocketAddress source = nfapi::MakeAddress("127.0.0.1", sourcePort);
        socklen_t length = sizeof(sockaddr_in);
        ASSERT_EQ(::bind(pair.client, &source.any, length), 0) << std::strerror(errno);
        ASSERT_EQ(::getsockname(pair.client, &source.any, &length), 0);
        sourcePort = nfapi::PortOf(source);
        const nfapi::SocketAddress target = nfapi::MakeAddress("127.0.0.1", port);
        ASSERT_EQ(::connect(pair.client, &target.any, sizeof(sockaddr_in)), 0) << std::strerror(errno);
        pollfd p {listener, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 30000), 1) << "the proxy never connected upstream";
        pair.server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(pair.server, 0);
    };
    {
        Pair pair;
        ASSERT_NO_FATAL_FAILURE(connectFrom(listenerA, first, pair));
        ::close(pair.client);
        pair.client = -1;
        EXPECT_EQ(EndOf(pair.server), 0);
    }
    ASSERT_TRUE(Eventually([&] { return backend_->OpenConnections() == 0; }, 30s, 2ms));
    Pair pair;
    ASSERT_NO_FATAL_FAILURE(connectFrom(listenerB, second, pair));
    Seen seen;
    ASSERT_TRUE(Eventually(
        [&] {
            for (const Seen& s : handler_.All())
                if (s.connected && nfapi::PortOf(s.info.remoteAddress) == second) {
                    seen = s;
                    return true;
                }
            return false;
        },
        30s, 2ms));
    EXPECT_EQ(backend_->Stats().sourcesMoved, 1u) << "NAT kept the source port: the case did not arise";
    EXPECT_EQ(seen.info.processId, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(nfapi::PortOf(seen.info.localAddress), sourcePort);
    EXPECT_EQ(backend_->Stats().ownersNotFound, 0u);
    ::close(listenerA);
    ::close(listenerB);
}

// A socket no process's descriptor listing shows (here one of a thread with a descriptor table of
// its own) is reported with an unknown owner after the bounded wait, and that is logged; never
// with 0, which would read as the system's.
TEST_F(ProxyTest, ConnectionWithoutAFoundOwnerIsReportedUnknown)
{
    std::uint16_t port = 0;
    const int listener = LoopbackListener(port);
    ASSERT_GE(listener, 0);
    korvelav::testing::LogCapture log("netfilter.kit");
    nfapi::ProxyOptions options;
    options.ownerWait = 30ms;
    StartProxy(options);

    int server = -1;
    std::thread hidden([&] {
        ASSERT_EQ(::unshare(CLONE_FILES), 0) << std::strerror(errno);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const nfapi::SocketAddress target = nfapi::MakeAddress("127.0.0.1", port);
        ASSERT_EQ(::connect(fd, &target.any, sizeof(sockaddr_in)), 0) << std::strerror(errno);
        pollfd p {listener, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 30000), 1) << "the proxy never connected upstream";
        server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(fd);
    });
    hidden.join();
    Seen seen;
    ASSERT_TRUE(handler_.WaitConnected(seen));
    EXPECT_EQ(seen.info.processId, nfapi::kUnknownProcess);
    EXPECT_EQ(backend_->Stats().ownersNotFound, 1u);
    EXPECT_TRUE(log.Contains("no process found for a connection from 127.0.0.1:")) << "the reason is logged";
    EXPECT_TRUE(log.Contains("no process holds its socket"));
    if (server >= 0)
        ::close(server);
    ::close(listener);
}

// Child mode for the kill test: runs a proxy with a diverting rule until it is killed.
int ServeProxy(const std::string& table)
{
    nfapi::ProxyOptions options;
    options.table = table;
    auto backend = std::make_shared<nfapi::ProxyBackend>(options);
    TestHandler handler;
    nfapi::RegisterBackend(kDriver, backend);
    if (nfapi::Init(kDriver, &handler) != nfapi::kSuccess || nfapi::AddRule(DivertAllTcp()) != nfapi::kSuccess) {
        std::cout << "start failed: " << backend->LastError() << std::endl;
        return 1;
    }
    std::cout << "ready" << std::endl;
    ::pause();
    return 0;
}

}  // namespace

// The owner of a socket of a process holding 15,000 descriptors is found without reading them all
// for every socket, and a small process's sockets are found without reading the large one's.
TEST(OwnerFinderTest, LargeDescriptorTablesAreNotReadWholeForEverySocket)
{
    rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 20000)
        GTEST_SKIP() << "the descriptor limit is too low";
    const rlimit raised {20000, limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    std::vector<int> filler;
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    for (int i = 0; i < 15000; ++i)
        filler.push_back(::fcntl(null, F_DUPFD_CLOEXEC, 0));
    ASSERT_GE(filler.back(), 0);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 64), 0);
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    // A connected socket of this process: its local and remote addresses.
    auto connect = [&](int& fd) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        nfapi::SocketAddress local {}, remote {};
        socklen_t l = sizeof(local), r = sizeof(remote);
        ::getsockname(fd, &local.any, &l);
        ::getpeername(fd, &remote.any, &r);
        return std::make_pair(local, remote);
    };

    // Every other socket is closed before the next one, whose number is then the closed one's.
    nfapi::OwnerFinder finder;
    std::vector<int> sockets;
    std::vector<std::uint64_t> read, listed;
    for (int round = 0; round < 6; ++round) {
        int fd = -1;
        const auto [local, remote] = connect(fd);
        if (round % 2 == 1)
            sockets.push_back(fd);
        const std::uint64_t before = finder.LinksRead(), listedBefore = finder.TablesListed();
        const nfapi::SocketOwner owner = finder.Connected(local, remote);
        read.push_back(finder.LinksRead() - before);
        listed.push_back(finder.TablesListed() - listedBefore);
        EXPECT_EQ(owner.pid, static_cast<std::uint32_t>(::getpid())) << "round " << round;
        if (round % 2 == 0)
            ::close(fd);
    }
    EXPECT_GE(read[0], 15000u) << "the first lookup reads the table once";
    for (std::size_t i = 1; i < read.size(); ++i) {
        EXPECT_LT(read[i], 100u) << "lookup " << i << " read the whole table again";
        // A new socket takes the lowest free number or a closed socket's: found without a listing.
        EXPECT_EQ(listed[i], 0u) << "lookup " << i << " listed the table of 15,000 descriptors";
    }

    // A small process's socket, with the large one a recent owner.
    int ready[2], done[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        for (int f : filler)
            ::close(f);
        int fd = -1;
        const auto [local, remote] = connect(fd);
        (void)::write(ready[1], &local, sizeof(local));
        (void)::write(ready[1], &remote, sizeof(remote));
        char byte;
        (void)::read(done[0], &byte, 1);  // until the parent is done
        ::_exit(0);
    }
    nfapi::SocketAddress local {}, remote {};
    ASSERT_EQ(::read(ready[0], &local, sizeof(local)), static_cast<ssize_t>(sizeof(local)));
    ASSERT_EQ(::read(ready[0], &remote, sizeof(remote)), static_cast<ssize_t>(sizeof(remote)));
    const nfapi::SocketOwner first = finder.Connected(local, remote);
    EXPECT_EQ(first.pid, static_cast<std::uint32_t>(child));
    const std::uint64_t before = finder.LinksRead();
    EXPECT_EQ(finder.Connected(local, remote).pid, static_cast<std::uint32_t>(child));
    EXPECT_LT(finder.LinksRead() - before, 100u) << "the small owner is looked at before the large one";
    (void)::write(done[1], "x", 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int f : {ready[0], ready[1], done[0], done[1]})
        ::close(f);
    for (int f : sockets)
        ::close(f);
    for (int f : filler)
        ::close(f);
    ::close(null);
    ::close(listener);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--serve-proxy")
        return ServeProxy(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
