// Finds the process behind a TCP socket of this host: socket diagnostics (NETLINK_SOCK_DIAG over
// libmnl) give the socket's inode and uid from its addresses, and the process holding that inode
// is found in /proc/*/fd. The address a redirected connection arrives from is not always its
// socket's own: when the redirect would make its reply tuple clash with an older connection's,
// the kernel's NAT gives it another source port, so the connection's own source is read from its
// conntrack entry first. Processes that owned sockets lately are looked at first, the smallest
// first, and their descriptor tables are kept, so that a process with many descriptors is not read
// whole for every new socket and does not slow the lookups of small ones.
#pragma once

#include "platform/netkit/nfapi.h"

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

struct mnl_socket;

namespace nfapi {

struct SocketOwner {
    std::uint32_t pid = 0;  // 0 when no process could be found
    std::uint32_t uid = 0;
    std::uint64_t inode = 0;  // 0 for a closed socket (no descriptor refers to it)
    bool socketFound = false;  // socket diagnostics know a socket of these addresses
    bool procScan = false;  // every process had to be looked at
};

class OwnerFinder {
public:
    OwnerFinder();
    ~OwnerFinder();
    OwnerFinder(const OwnerFinder&) = delete;
    OwnerFinder& operator=(const OwnerFinder&) = delete;

    // The address the connection that arrived at `redirectedTo` from `peer` was sent from, as its
    // conntrack entry records it (NETLINK_NETFILTER). False when there is no entry.
    bool OriginalSource(const SocketAddress& redirectedTo, const SocketAddress& peer, SocketAddress& source);
    // The connected socket with this local and remote address.
    SocketOwner Connected(const SocketAddress& local, const SocketAddress& remote);
    // The socket listening on this local address (or on the wildcard address of its port).
    SocketOwner Listening(const SocketAddress& local);

    // Descriptors read from /proc during lookups so far (for tests and figures).
    std::uint64_t LinksRead() const { return linksRead_; }
    // Descriptor tables listed during lookups so far.
    std::uint64_t TablesListed() const { return tablesListed_; }

private:
    // What a process's descriptor table held when it was last read: descriptor number to socket
    // inode (0 for anything that is not a socket).
    struct Table {
        std::unordered_map<std::uint32_t, std::uint64_t> fds;
        // Where a new socket most likely is, from the last listing: the lowest numbers it did not
        // hold (the kernel gives a new descriptor the lowest free number) and the lowest that
        // were sockets (a closed socket's number is what the next one most often gets).
        std::vector<std::uint32_t> likely;
    };

    bool Query(const SocketAddress& local, const SocketAddress& remote, bool listening, SocketOwner& owner);
    void FindProcess(SocketOwner& owner);
    // Whether the process holds the socket. Quick: only descriptors not seen before and those that
    // were sockets are read, so a process with many files open costs one directory listing;
    // otherwise all are read again.
    bool Holds(std::uint32_t pid, std::uint64_t inode, bool quick);
    // Whether one of the likely descriptors of a known table is the socket: a few links read,
    // without listing the table.
    bool HoldsLikely(std::uint32_t pid, std::uint64_t inode);
    void Remember(std::uint32_t pid);
    std::size_t KnownSize(std::uint32_t pid) const;

    mnl_socket* socket_ = nullptr;
    std::uint32_t portId_ = 0;
    mnl_socket* conntrack_ = nullptr;
    std::uint32_t conntrackPortId_ = 0;
    std::uint32_t sequence_ = 1;
    std::deque<std::uint32_t> recent_;  // most recent owner first
    std::unordered_map<std::uint32_t, Table> tables_;  // of recent owners
    std::uint64_t linksRead_ = 0;
    std::uint64_t tablesListed_ = 0;
};

}  // namespace nfapi
