// Finds the process behind a TCP socket of this host: socket diagnostics (NETLINK_SOCK_DIAG over
// libmnl) give the socket's inode and uid from its addresses, and the process holding that inode
// is found in /proc/*/fd. Processes that owned sockets lately are looked at first.
#pragma once

#include "platform/netkit/nfapi.h"

#include <cstdint>
#include <deque>
#include <string>

struct mnl_socket;

namespace nfapi {

struct SocketOwner {
    std::uint32_t pid = 0;  // 0 when no process could be found
    std::uint32_t uid = 0;
    std::uint64_t inode = 0;
    bool procScan = false;  // every process had to be looked at
};

class OwnerFinder {
public:
    OwnerFinder();
    ~OwnerFinder();
    OwnerFinder(const OwnerFinder&) = delete;
    OwnerFinder& operator=(const OwnerFinder&) = delete;

    // The connected socket with this local and remote address.
    SocketOwner Connected(const SocketAddress& local, const SocketAddress& remote);
    // The socket listening on this local address (or on the wildcard address of its port).
    SocketOwner Listening(const SocketAddress& local);

private:
    bool Query(const SocketAddress& local, const SocketAddress& remote, bool listening, SocketOwner& owner);
    void FindProcess(SocketOwner& owner);
    bool Holds(std::uint32_t pid, const std::string& link) const;
    void Remember(std::uint32_t pid);

    mnl_socket* socket_ = nullptr;
    std::uint32_t portId_ = 0;
    std::uint32_t sequence_ = 1;
    std::deque<std::uint32_t> recent_;  // most recent owner first
};

}  // namespace nfapi
