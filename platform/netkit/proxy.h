// The network-filter kit's backend on real traffic: nftables rules in a table of our own redirect
// new TCP connections to listeners on this host, and the proxy relays each one to where it was
// going, through the event handler when a rule asks for filtering. Needs root (CAP_NET_ADMIN).
//
// A connection that reached a listener without a redirect is closed at once, so the proxy is never
// an open relay. Its own upstream sockets carry a mark that the first rule of the table lets pass.
#pragma once

#include "platform/netkit/nfapi.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nfapi {

struct ProxyOptions {
    std::string table = "korvelav";  // nftables table, family inet
    std::uint32_t mark = 0x4b56;  // SO_MARK of the proxy's upstream sockets
    unsigned threads = 0;  // epoll worker threads (the kit's threads); 0: by CPUs
    // Threads that run the handler's calls of filtered connections (its mail and web checks), so
    // that a long check holds back only its own connection; 0: by CPUs.
    unsigned checkThreads = 0;
    std::size_t maxConnections = 4096;  // open connections; more are reset at accept
    std::size_t maxConnectionsPerUid = 1024;  // of one owner's uid, so no user takes every slot
    std::size_t bufferLimit = 256 * 1024;  // bytes waiting per direction before reading stops
    // A connection held suspended this long without being resumed is reset (0: held for ever).
    std::chrono::milliseconds holdLimit {0};
    // How long a connection's owner is looked for again when the first lookup finds none; one
    // still without an owner is reported with kUnknownProcess.
    std::chrono::milliseconds ownerWait {10};
};

struct ProxyStats {
    std::uint64_t accepted = 0;  // connections taken from a listener
    std::uint64_t notRedirected = 0;  // closed at once: reached a listener directly
    std::uint64_t overLimit = 0;  // reset: too many open connections
    std::uint64_t upstreamConnects = 0;  // upstream connections begun
    std::uint64_t ownerLookups = 0;
    std::uint64_t ownerLookupNanos = 0;  // time spent finding owners (socket diagnostics + /proc)
    std::uint64_t procScans = 0;  // lookups that had to walk every process
    std::uint64_t sourcesMoved = 0;  // connections whose source port NAT changed on the way in
    std::uint64_t ownersNotFound = 0;  // reported with kUnknownProcess
    std::uint64_t holdsExpired = 0;  // reset: held past the hold limit
};

// The ports the listeners were bound to (0 when a family is missing on this host).
struct ProxyPorts {
    std::uint16_t out4 = 0, out6 = 0, in4 = 0, in6 = 0;
};

// The worker threads a proxy with these options runs: the setting, or for 0 half the CPUs, from
// 2 to 4.
unsigned ProxyThreads(const ProxyOptions& options);
// The check threads: the setting, or for 0 half the CPUs, from 2 to 8.
unsigned ProxyCheckThreads(const ProxyOptions& options);

// The nftables script that makes the table: chains, the mark rule, one diversion rule per family
// and chain for each driver rule. Shown for tests and logs; ownerFlag adds "flags owner".
std::string DiversionScript(
    const ProxyOptions& options, const ProxyPorts& ports, const std::vector<Rule>& rules, bool ownerFlag);
// The rule lines one driver rule adds ("add rule inet T out ...", one per line).
std::string DiversionRules(const ProxyOptions& options, const ProxyPorts& ports, const Rule& rule);

class ProxyBackend : public Backend {
public:
    explicit ProxyBackend(ProxyOptions options = {});
    ~ProxyBackend() override;

    // Why the last Start failed; empty after a good start.
    std::string LastError() const;
    // False when the kernel refused the owner flag and the table is removed by hand.
    bool TableOwned() const;
    ProxyPorts Ports() const;
    ProxyStats Stats() const;
    std::size_t OpenConnections() const;

    Status Start(NF_EventHandler* handler) override;
    void Stop() override;
    Status AddRule(const Rule& rule) override;
    Status TcpSetConnectionState(ConnectionId id, bool suspended) override;
    Status TcpClose(ConnectionId id) override;
    Status TcpDisableFiltering(ConnectionId id) override;
    Status TcpPostSend(ConnectionId id, const char* buffer, int length) override;
    Status TcpPostReceive(ConnectionId id, const char* buffer, int length) override;
    // UDP is never diverted: these calls know no socket.
    Status UdpPostSend(ConnectionId id, const SocketAddress* remote, const char* buffer, int length,
        const UdpOptions* options) override;
    Status UdpPostReceive(ConnectionId id, const SocketAddress* remote, const char* buffer, int length,
        const UdpOptions* options) override;
    Status UdpSetConnectionState(ConnectionId id, bool suspended) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace nfapi
