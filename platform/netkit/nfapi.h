// Driver side of the network-filter kit: the events a backend reports for each diverted TCP
// connection and UDP socket, the diversion rules, and the calls that carry data and state back to
// the backend. The process has one driver at a time; it reaches the backend registered under the
// driver name, so the injection backend of the tests and the loopback proxy are interchangeable.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>

namespace nfapi {

using ConnectionId = std::uint64_t;

enum Status : int {
    kSuccess = 0,
    kFailed = -1,
    kInvalidId = -2,
    kNoDriver = -3,
    kAlreadyRunning = -4,
};

// Filtering flags of a rule and of a TCP connection at its connect request.
enum FilteringFlag : std::uint32_t {
    kAllow = 0,
    kBlock = 1,  // connect request: refuse the connection
    kFilter = 2,  // divert the data through the event handler
    kSuspended = 4,  // connect request: hold the connection suspended
    kIndicateConnectRequests = 16  // report tcpConnectRequest before the connection is made
};

enum Direction : std::uint8_t { kIn = 1, kOut = 2, kBoth = 3 };

enum Protocol : std::int32_t { kTcp = IPPROTO_TCP, kUdp = IPPROTO_UDP };

// An IPv4 or IPv6 socket address (28 bytes, the size of sockaddr_in6).
union SocketAddress {
    sockaddr any;
    sockaddr_in in4;
    sockaddr_in6 in6;
};
static_assert(sizeof(SocketAddress) == 28);

// Parses "1.2.3.4" or "::1" with a port; throws std::invalid_argument on other text.
SocketAddress MakeAddress(const std::string& ip, std::uint16_t port);
// Port in host order, 0 for an unknown family.
std::uint16_t PortOf(const SocketAddress& address);

// The process id of a connection whose owning process could not be found (not that of a process,
// nor 0).
constexpr std::uint32_t kUnknownProcess = 0xffffffff;

struct TcpConnInfo {
    std::uint32_t filteringFlag = 0;
    std::uint32_t processId = 0;
    std::uint8_t direction = kOut;  // 1 incoming, otherwise outgoing
    std::uint16_t ipFamily = AF_INET;
    SocketAddress localAddress {};
    SocketAddress remoteAddress {};
};

struct UdpConnInfo {
    std::uint32_t processId = 0;
    std::uint16_t ipFamily = AF_INET;
    SocketAddress localAddress {};
};

struct UdpConnRequest {
    std::uint32_t filteringFlag = 0;
    std::uint32_t processId = 0;
    std::uint16_t ipFamily = AF_INET;
    SocketAddress localAddress {};
    SocketAddress remoteAddress {};
};

// Ancillary data of a datagram, carried through unchanged.
struct UdpOptions {
    std::uint32_t flags = 0;
    std::string control;
};

// A diversion rule. Zero fields match everything: a rule with only protocol, direction and flags
// set covers every process, port and address.
struct Rule {
    std::int32_t protocol = 0;
    std::uint32_t processId = 0;
    std::uint8_t direction = 0;
    std::uint16_t localPort = 0;  // network byte order
    std::uint16_t remotePort = 0;  // network byte order
    std::uint16_t ipFamily = 0;
    std::uint8_t localIpAddress[16] = {};
    std::uint8_t localIpAddressMask[16] = {};
    std::uint8_t remoteIpAddress[16] = {};
    std::uint8_t remoteIpAddressMask[16] = {};
    std::uint32_t filteringFlag = 0;
};

// True when the rule covers a connection of this protocol and these parameters.
bool RuleMatches(const Rule& rule, std::int32_t protocol, std::uint32_t processId, std::uint8_t direction,
    const SocketAddress& local, const SocketAddress& remote);

// The events of the driver, in this order. "Send" is data from the local program to the remote
// side, "receive" data from the remote side to the local program. Every event of one connection
// arrives on one thread at a time; events of different connections may run at once.
class NF_EventHandler {
public:
    virtual ~NF_EventHandler() = default;
    virtual void threadStart() = 0;
    virtual void threadEnd() = 0;
    virtual void tcpConnectRequest(ConnectionId id, TcpConnInfo* info) = 0;
    virtual void tcpConnected(ConnectionId id, TcpConnInfo* info) = 0;
    virtual void tcpClosed(ConnectionId id, TcpConnInfo* info) = 0;
    virtual void tcpReceive(ConnectionId id, const char* buffer, int length) = 0;
    virtual void tcpSend(ConnectionId id, const char* buffer, int length) = 0;
    virtual void tcpCanReceive(ConnectionId id) = 0;
    virtual void tcpCanSend(ConnectionId id) = 0;
    virtual void udpCreated(ConnectionId id, UdpConnInfo* info) = 0;
    virtual void udpConnectRequest(ConnectionId id, UdpConnRequest* request) = 0;
    virtual void udpClosed(ConnectionId id, UdpConnInfo* info) = 0;
    virtual void udpReceive(
        ConnectionId id, const SocketAddress* remote, const char* buffer, int length, UdpOptions* options)
        = 0;
    virtual void udpSend(
        ConnectionId id, const SocketAddress* remote, const char* buffer, int length, UdpOptions* options)
        = 0;
    virtual void udpCanReceive(ConnectionId id) = 0;
    virtual void udpCanSend(ConnectionId id) = 0;
};

// What a backend provides. Start hands it the handler; after Stop returns no event is delivered
// and no thread of the backend runs. The calls below may come from any thread, also from inside
// an event; a backend never calls the handler from within one of them.
class Backend {
public:
    virtual ~Backend() = default;
    virtual Status Start(NF_EventHandler* handler) = 0;
    virtual void Stop() = 0;
    virtual Status AddRule(const Rule& rule) = 0;
    virtual Status TcpSetConnectionState(ConnectionId id, bool suspended) = 0;
    virtual Status TcpClose(ConnectionId id) = 0;
    virtual Status TcpDisableFiltering(ConnectionId id) = 0;
    virtual Status TcpPostSend(ConnectionId id, const char* buffer, int length) = 0;
    virtual Status TcpPostReceive(ConnectionId id, const char* buffer, int length) = 0;
    virtual Status UdpPostSend(
        ConnectionId id, const SocketAddress* remote, const char* buffer, int length, const UdpOptions* options)
        = 0;
    virtual Status UdpPostReceive(
        ConnectionId id, const SocketAddress* remote, const char* buffer, int length, const UdpOptions* options)
        = 0;
    virtual Status UdpSetConnectionState(ConnectionId id, bool suspended) = 0;
};

// Makes a backend reachable under a driver name (null removes it). Registering while the driver
// of that name runs has no effect on the running one.
void RegisterBackend(const std::string& driverName, std::shared_ptr<Backend> backend);

// A fresh connection id: one counter from 1 for every TCP connection and UDP socket of the process.
ConnectionId NextConnectionId();

// Starts the driver of that name with the handler: kSuccess, kNoDriver when no backend has that
// name, kAlreadyRunning when a driver runs, or the backend's own failure.
Status Init(const std::string& driverName, NF_EventHandler* handler);
// Stops the running driver; nothing when none runs.
void Free();
// Appends a rule at the tail of the driver's list.
Status AddRule(const Rule& rule);
Status TcpSetConnectionState(ConnectionId id, bool suspended);
Status TcpClose(ConnectionId id);
// The connection's data no longer goes through the event handler.
Status TcpDisableFiltering(ConnectionId id);
Status TcpPostSend(ConnectionId id, const char* buffer, int length);
Status TcpPostReceive(ConnectionId id, const char* buffer, int length);
Status UdpPostSend(
    ConnectionId id, const SocketAddress* remote, const char* buffer, int length, const UdpOptions* options);
Status UdpPostReceive(
    ConnectionId id, const SocketAddress* remote, const char* buffer, int length, const UdpOptions* options);
Status UdpSetConnectionState(ConnectionId id, bool suspended);

}  // namespace nfapi
