#include "platform/netkit/nfapi.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

namespace nfapi {
namespace {

struct Driver {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Backend>> registered;
    std::shared_ptr<Backend> running;
};

Driver& TheDriver()
{
    static Driver driver;
    return driver;
}

std::shared_ptr<Backend> Running()
{
    Driver& d = TheDriver();
    std::lock_guard lock(d.mutex);
    return d.running;
}

// Address bytes of a socket address in the 16-byte form of a rule (IPv4 in the first 4 bytes).
void AddressBytes(const SocketAddress& address, std::uint8_t out[16])
{
    std::memset(out, 0, 16);
    if (address.any.sa_family == AF_INET)
        std::memcpy(out, &address.in4.sin_addr, 4);
    else if (address.any.sa_family == AF_INET6)
        std::memcpy(out, &address.in6.sin6_addr, 16);
}

bool AddressMatches(const std::uint8_t want[16], const std::uint8_t mask[16], const SocketAddress& address)
{
    std::uint8_t have[16];
    AddressBytes(address, have);
    bool maskSet = false;
    for (int i = 0; i < 16; ++i)
        maskSet = maskSet || mask[i] != 0;
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t m = maskSet ? mask[i] : 0xff;
        if ((have[i] & m) != (want[i] & m))
            return false;
    }
    return true;
}

bool IsZero(const std::uint8_t bytes[16])
{
    for (int i = 0; i < 16; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

std::uint16_t NetworkPort(const SocketAddress& address) { return htons(PortOf(address)); }

}  // namespace

SocketAddress MakeAddress(const std::string& ip, std::uint16_t port)
{
    SocketAddress address {};
    if (::inet_pton(AF_INET, ip.c_str(), &address.in4.sin_addr) == 1) {
        address.in4.sin_family = AF_INET;
        address.in4.sin_port = htons(port);
    } else if (::inet_pton(AF_INET6, ip.c_str(), &address.in6.sin6_addr) == 1) {
        address.in6.sin6_family = AF_INET6;
        address.in6.sin6_port = htons(port);
    } else {
        throw std::invalid_argument("not an IP address: " + ip);
    }
    return address;
}

std::uint16_t PortOf(const SocketAddress& address)
{
    if (address.any.sa_family == AF_INET)
        return ntohs(address.in4.sin_port);
    if (address.any.sa_family == AF_INET6)
        return ntohs(address.in6.sin6_port);
    return 0;
}

bool RuleMatches(const Rule& rule, std::int32_t protocol, std::uint32_t processId, std::uint8_t direction,
    const SocketAddress& local, const SocketAddress& remote)
{
    if (rule.protocol != 0 && rule.protocol != protocol)
        return false;
    if (rule.processId != 0 && rule.processId != processId)
        return false;
    const std::uint8_t dir = direction == kIn ? kIn : kOut;
    if (rule.direction != 0 && (rule.direction & dir) == 0)
        return false;
    if (rule.localPort != 0 && rule.localPort != NetworkPort(local))
        return false;
    if (rule.remotePort != 0 && rule.remotePort != NetworkPort(remote))
        return false;
    if (rule.ipFamily != 0 && rule.ipFamily != remote.any.sa_family)
        return false;
    if (!IsZero(rule.localIpAddress) && !AddressMatches(rule.localIpAddress, rule.localIpAddressMask, local))
        return false;
    if (!IsZero(rule.remoteIpAddress) && !AddressMatches(rule.remoteIpAddress, rule.remoteIpAddressMask, remote))
        return false;
    return true;
}

void RegisterBackend(const std::string& driverName, std::shared_ptr<Backend> backend)
{
    Driver& d = TheDriver();
    std::lock_guard lock(d.mutex);
    if (backend)
        d.registered[driverName] = std::move(backend);
    else
        d.registered.erase(driverName);
}

ConnectionId NextConnectionId()
{
    static std::atomic<ConnectionId> next {1};
    return next.fetch_add(1);
}

Status Init(const std::string& driverName, NF_EventHandler* handler)
{
    Driver& d = TheDriver();
    std::shared_ptr<Backend> backend;
    {
        std::lock_guard lock(d.mutex);
        if (d.running)
            return kAlreadyRunning;
        auto it = d.registered.find(driverName);
        if (it == d.registered.end() || handler == nullptr)
            return kNoDriver;
        backend = it->second;
        d.running = backend;
    }
    const Status status = backend->Start(handler);
    if (status != kSuccess) {
        std::lock_guard lock(d.mutex);
        d.running.reset();
    }
    return status;
}

void Free()
{
    Driver& d = TheDriver();
    std::shared_ptr<Backend> backend;
    {
        std::lock_guard lock(d.mutex);
        backend = std::move(d.running);
        d.running.reset();
    }
    // Stopped outside the lock: the backend's threads may still be posting while they finish.
    if (backend)
        backend->Stop();
}

#define NFAPI_FORWARD(call)                                                                                            \
    auto backend = Running();                                                                                          \
    if (!backend)                                                                                                      \
        return kNoDriver;                                                                                              \
    return backend->call

Status AddRule(const Rule& rule) { NFAPI_FORWARD(AddRule(rule)); }
Status TcpSetConnectionState(ConnectionId id, bool suspended) { NFAPI_FORWARD(TcpSetConnectionState(id, suspended)); }
Status TcpClose(ConnectionId id) { NFAPI_FORWARD(TcpClose(id)); }
Status TcpDisableFiltering(ConnectionId id) { NFAPI_FORWARD(TcpDisableFiltering(id)); }
Status TcpPostSend(ConnectionId id, const char* buffer, int length) { NFAPI_FORWARD(TcpPostSend(id, buffer, length)); }
Status TcpPostReceive(ConnectionId id, const char* buffer, int length)
{
    NFAPI_FORWARD(TcpPostReceive(id, buffer, length));
}
Status UdpPostSend(
    ConnectionId id, const SocketAddress* remote, const char* buffer, int length, const UdpOptions* options)
{
    NFAPI_FORWARD(UdpPostSend(id, remote, buffer, length, options));
}
Status UdpPostReceive(
    ConnectionId id, const SocketAddress* remote, const char* buffer, int length, const UdpOptions* options)
{
    NFAPI_FORWARD(UdpPostReceive(id, remote, buffer, length, options));
}
Status UdpSetConnectionState(ConnectionId id, bool suspended) { NFAPI_FORWARD(UdpSetConnectionState(id, suspended)); }

#undef NFAPI_FORWARD

}  // namespace nfapi
