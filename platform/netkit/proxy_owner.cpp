/*
 * Finds the process behind a TCP socket, given the socket's addresses. A lookup asks the kernel's
 * socket diagnostics for the socket's uid and inode, tries an IPv4 address again in its
 * IPv6-mapped form, and then searches the descriptor links under /proc for that inode, beginning
 * with processes that were owners before. A separate conntrack lookup gives the source address a
 * redirected connection had before NAT. Descriptor tables and the list of recent owners carry over
 * from one lookup to the next and make later ones cheaper. They are changed without a lock, so
 * calls on one finder must not overlap.
 */
#include "platform/netkit/proxy_owner.h"

#include <dirent.h>
#include <fcntl.h>
#include <libmnl/libmnl.h>
#include <linux/inet_diag.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netfilter/nfnetlink_conntrack.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace nfapi {
namespace {

constexpr std::uint32_t kListenState = 10;  // TCP_LISTEN
// Bounds the descriptor tables too, since Remember drops the table of a process that is no longer
// in the recent list.
constexpr std::size_t kRecentOwners = 16;
constexpr std::size_t kLikelyFree = 8;  // free numbers kept as likely places of a new socket
constexpr std::size_t kLikelySockets = 24;  // former sockets kept as such

// Port and address stay in network byte order, as both the socket address and the diagnostics
// structures hold them.
void PutAddress(const SocketAddress& address, __be16& port, __be32 bytes[4])
{
    // The size is written out because the array parameter is really a pointer. Clearing all 16
    // bytes leaves the last three words zero for IPv4.
    std::memset(bytes, 0, 16);
    if (address.any.sa_family == AF_INET) {
        port = address.in4.sin_port;
        std::memcpy(bytes, &address.in4.sin_addr, 4);
    } else {
        port = address.in6.sin6_port;
        std::memcpy(bytes, &address.in6.sin6_addr, 16);
    }
}

// The IPv4 address as an IPv6 socket connected to it sees it (::ffff:a.b.c.d).
SocketAddress Mapped(const SocketAddress& address)
{
    SocketAddress out {};
    out.in6.sin6_family = AF_INET6;
    out.in6.sin6_port = address.in4.sin_port;
    out.in6.sin6_addr.s6_addr[10] = 0xff;
    out.in6.sin6_addr.s6_addr[11] = 0xff;
    std::memcpy(&out.in6.sin6_addr.s6_addr[12], &address.in4.sin_addr, 4);
    return out;
}

// What OnMessage gathers over the answers to one request. `local` points at the caller's address,
// and `exact` has a meaning for listeners only.
struct Reply {
    const SocketAddress* local = nullptr;
    bool listening = false;
    bool found = false;
    bool exact = false;
    SocketOwner owner;
};

// Compares the address alone; the port PutAddress also yields is dropped. The family of `want`
// decides whether 4 or 16 bytes count.
bool AddressIs(const __be32 have[4], const SocketAddress& want)
{
    __be16 port;
    __be32 bytes[4];
    PutAddress(want, port, bytes);
    return std::memcmp(have, bytes, want.any.sa_family == AF_INET ? 4 : 16) == 0;
}

bool Wildcard(const __be32 have[4]) { return have[0] == 0 && have[1] == 0 && have[2] == 0 && have[3] == 0; }

// For a connected socket the kernel has already matched the addresses, so the answer is taken as
// it is. A listener dump brings every listening socket of the family, and the match is made here:
// the port must agree, and the address must be equal or the wildcard.
int OnMessage(const nlmsghdr* header, void* data)
{
    auto& reply = *static_cast<Reply*>(data);
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || mnl_nlmsg_get_payload_len(header) < sizeof(inet_diag_msg))
        return MNL_CB_OK;
    const auto* msg = static_cast<const inet_diag_msg*>(mnl_nlmsg_get_payload(header));
    if (reply.listening) {
        if (ntohs(msg->id.idiag_sport) != PortOf(*reply.local))
            return MNL_CB_OK;
        const bool exact = AddressIs(msg->id.idiag_src, *reply.local);
        if (!exact && !Wildcard(msg->id.idiag_src))
            return MNL_CB_OK;
        if (reply.found && reply.exact)
            return MNL_CB_OK;
        reply.exact = exact;
    }
    reply.found = true;
    reply.owner.uid = msg->idiag_uid;
    reply.owner.inode = msg->idiag_inode;
    return MNL_CB_OK;
}

// A netlink socket of that family whose answers are awaited at most a second, so that a lost
// answer cannot stop the caller for good.
mnl_socket* OpenNetlink(int family, std::uint32_t& portId)
{
    mnl_socket* socket = mnl_socket_open2(family, SOCK_CLOEXEC);
    if (socket == nullptr)
        return nullptr;
    const timeval wait {1, 0};
    // The kernel picks the port id, so several netlink sockets can live in one process. The id is
    // read back after the bind because mnl_cb_run checks answers against it.
    if (mnl_socket_bind(socket, 0, MNL_SOCKET_AUTOPID) < 0
        || ::setsockopt(mnl_socket_get_fd(socket), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait)) != 0) {
        mnl_socket_close(socket);
        return nullptr;
    }
    portId = mnl_socket_get_portid(socket);
    return socket;
}

// Sends the request in the buffer and runs the callback on its answers: the one answer of a
// single request, or every part of a dump up to its end. Answers to an earlier request (one that
// timed out) are passed over. False on an error answer or a failed send or receive.
bool Ask(mnl_socket* socket, std::uint32_t portId, std::vector<char>& buffer, bool dump, mnl_cb_t callback, void* data)
{
    const auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data());
    // Copied out before the loop, because the first receive overwrites the request in the same
    // buffer.
    const std::uint32_t sequence = header->nlmsg_seq;
    if (mnl_socket_sendto(socket, header, header->nlmsg_len) < 0)
        return false;
    for (;;) {
        const ssize_t got = mnl_socket_recvfrom(socket, buffer.data(), buffer.size());
        // The one-second timeout ends up here as well. It applies to each receive, so a dump of
        // many parts may take longer in total.
        if (got <= 0)
            return false;
        // Passed over here because mnl_cb_run would report a different sequence number as an error
        // and end the lookup.
        if (static_cast<std::size_t>(got) >= sizeof(nlmsghdr)
            && reinterpret_cast<const nlmsghdr*>(buffer.data())->nlmsg_seq != sequence)
            continue;
        const int run = mnl_cb_run(buffer.data(), static_cast<std::size_t>(got), sequence, portId, callback, data);
        if (run < MNL_CB_STOP)
            return false;
        // A single answer has no end marker; a dump ends with NLMSG_DONE.
        if (run == MNL_CB_STOP || !dump)
            return true;
    }
}

}  // namespace

// Either socket may stay null when it cannot be opened. Query and OriginalSource each check their
// own and return false, so owners can still be found without conntrack.
OwnerFinder::OwnerFinder()
{
    socket_ = OpenNetlink(NETLINK_SOCK_DIAG, portId_);
    conntrack_ = OpenNetlink(NETLINK_NETFILTER, conntrackPortId_);
}

OwnerFinder::~OwnerFinder()
{
    if (socket_ != nullptr)
        mnl_socket_close(socket_);
    if (conntrack_ != nullptr)
        mnl_socket_close(conntrack_);
}

// Asks for one connected socket by its address pair, or dumps all listeners of the family of
// `local` and lets OnMessage choose; `remote` is not used for listeners. `owner` is written only
// when a socket was found.
bool OwnerFinder::Query(const SocketAddress& local, const SocketAddress& remote, bool listening, SocketOwner& owner)
{
    if (socket_ == nullptr)
        return false;
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr* header = mnl_nlmsg_put_header(buffer.data());
    header->nlmsg_type = SOCK_DIAG_BY_FAMILY;
    header->nlmsg_flags = NLM_F_REQUEST | (listening ? NLM_F_DUMP : 0);
    // Both netlink sockets draw from this counter, which lets Ask tell a late answer from the
    // current one.
    header->nlmsg_seq = sequence_++;
    auto* request = static_cast<inet_diag_req_v2*>(mnl_nlmsg_put_extra_header(header, sizeof(inet_diag_req_v2)));
    request->sdiag_family = static_cast<std::uint8_t>(local.any.sa_family);
    request->sdiag_protocol = IPPROTO_TCP;
    // The mask has one bit per TCP state: 1 << 10 selects listeners alone, and all bits set
    // accepts a connection in whatever state it is.
    request->idiag_states = listening ? (1u << kListenState) : ~0u;
    // Source and destination are seen from the socket's own end, so `local` must be the address of
    // the side whose owner is wanted.
    if (!listening) {
        PutAddress(local, request->id.idiag_sport, request->id.idiag_src);
        PutAddress(remote, request->id.idiag_dport, request->id.idiag_dst);
    }
    // Tells the kernel to match by address alone, as the socket's cookie is not known.
    request->id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request->id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    Reply reply;
    reply.local = &local;
    reply.listening = listening;
    if (!Ask(socket_, portId_, buffer, listening, OnMessage, &reply))
        return false;
    if (reply.found)
        owner = reply.owner;
    return reply.found;
}

namespace {

// The attributes of one level of a netlink message, by type.
struct Attributes {
    // Types above this are skipped by Collect, so attributes unknown here do no harm. The
    // assertion below keeps the CTA constants used as indexes inside the array.
    static constexpr int kMax = 32;
    const nlattr* at[kMax + 1] = {};
};
static_assert(CTA_MAX <= Attributes::kMax && CTA_TUPLE_MAX <= Attributes::kMax && CTA_IP_MAX <= Attributes::kMax
    && CTA_PROTO_MAX <= Attributes::kMax);

// Stores pointers into the message itself, so they are good only while the receive buffer is left
// unchanged.
int Collect(const nlattr* attribute, void* data)
{
    auto& attributes = *static_cast<Attributes*>(data);
    const int type = mnl_attr_get_type(attribute);
    if (type >= 0 && type <= Attributes::kMax)
        attributes.at[type] = attribute;
    return MNL_CB_OK;
}

// A conntrack tuple of TCP from one address to another, nested under `type`.
void PutTuple(nlmsghdr* header, std::uint16_t type, const SocketAddress& from, const SocketAddress& to)
{
    nlattr* tuple = mnl_attr_nest_start(header, type);
    nlattr* ip = mnl_attr_nest_start(header, CTA_TUPLE_IP);
    if (from.any.sa_family == AF_INET) {
        mnl_attr_put(header, CTA_IP_V4_SRC, 4, &from.in4.sin_addr);
        mnl_attr_put(header, CTA_IP_V4_DST, 4, &to.in4.sin_addr);
    } else {
        mnl_attr_put(header, CTA_IP_V6_SRC, 16, &from.in6.sin6_addr);
        mnl_attr_put(header, CTA_IP_V6_DST, 16, &to.in6.sin6_addr);
    }
    // Closing a nest writes its length. The address part has to be closed before the protocol part
    // is opened, or the second would count as part of the first.
    mnl_attr_nest_end(header, ip);
    nlattr* proto = mnl_attr_nest_start(header, CTA_TUPLE_PROTO);
    mnl_attr_put_u8(header, CTA_PROTO_NUM, IPPROTO_TCP);
    // PortOf gives host order and conntrack expects network order, while mnl_attr_put_u16 stores
    // the value as it is: 8080 (0x1f90) must go out as the bytes 1f 90.
    mnl_attr_put_u16(header, CTA_PROTO_SRC_PORT, htons(PortOf(from)));
    mnl_attr_put_u16(header, CTA_PROTO_DST_PORT, htons(PortOf(to)));
    mnl_attr_nest_end(header, proto);
    mnl_attr_nest_end(header, tuple);
}

// `family` goes in and picks which address attributes OnConntrack reads; `found` and `source` come
// out.
struct Original {
    int family = AF_INET;
    bool found = false;
    SocketAddress source {};
};

// The source address and port of a conntrack entry's original tuple.
int OnConntrack(const nlmsghdr* header, void* data)
{
    auto& original = *static_cast<Original*>(data);
    // The low byte is the message and the high byte the subsystem. The kernel answers a GET with a
    // NEW message that describes the entry.
    if ((header->nlmsg_type & 0xff) != IPCTNL_MSG_CT_NEW)
        return MNL_CB_OK;
    Attributes top, tuple, ip, proto;
    // The order matters: each level is parsed only after its parent is known to be present. An
    // incomplete entry leaves `found` false and does not count as an error.
    if (mnl_attr_parse(header, sizeof(nfgenmsg), Collect, &top) < 0 || top.at[CTA_TUPLE_ORIG] == nullptr
        || mnl_attr_parse_nested(top.at[CTA_TUPLE_ORIG], Collect, &tuple) < 0 || tuple.at[CTA_TUPLE_IP] == nullptr
        || tuple.at[CTA_TUPLE_PROTO] == nullptr || mnl_attr_parse_nested(tuple.at[CTA_TUPLE_IP], Collect, &ip) < 0
        || mnl_attr_parse_nested(tuple.at[CTA_TUPLE_PROTO], Collect, &proto) < 0)
        return MNL_CB_OK;
    const nlattr* port = proto.at[CTA_PROTO_SRC_PORT];
    const nlattr* address = ip.at[original.family == AF_INET ? CTA_IP_V4_SRC : CTA_IP_V6_SRC];
    const std::size_t size = original.family == AF_INET ? 4 : 16;
    // The lengths are checked first because the copy below takes `size` bytes from the payload.
    if (port == nullptr || mnl_attr_get_payload_len(port) != 2 || address == nullptr
        || mnl_attr_get_payload_len(address) != size)
        return MNL_CB_OK;
    SocketAddress& out = original.source;
    out = {};
    if (original.family == AF_INET) {
        out.in4.sin_family = AF_INET;
        // No conversion: the attribute and sin_port are both in network order.
        out.in4.sin_port = mnl_attr_get_u16(port);
        std::memcpy(&out.in4.sin_addr, mnl_attr_get_payload(address), size);
    } else {
        out.in6.sin6_family = AF_INET6;
        out.in6.sin6_port = mnl_attr_get_u16(port);
        std::memcpy(&out.in6.sin6_addr, mnl_attr_get_payload(address), size);
    }
    original.found = true;
    return MNL_CB_OK;
}

}  // namespace

bool OwnerFinder::OriginalSource(const SocketAddress& redirectedTo, const SocketAddress& peer, SocketAddress& source)
{
    const int family = peer.any.sa_family;
    // One conntrack tuple holds addresses of a single family, so mixed ones are refused.
    if (conntrack_ == nullptr || redirectedTo.any.sa_family != family || (family != AF_INET && family != AF_INET6))
        return false;
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr* header = mnl_nlmsg_put_header(buffer.data());
    header->nlmsg_type = (NFNL_SUBSYS_CTNETLINK << 8) | IPCTNL_MSG_CT_GET;
    header->nlmsg_flags = NLM_F_REQUEST;
    header->nlmsg_seq = sequence_++;
    auto* message = static_cast<nfgenmsg*>(mnl_nlmsg_put_extra_header(header, sizeof(nfgenmsg)));
    message->nfgen_family = static_cast<std::uint8_t>(family);
    message->version = NFNETLINK_V0;
    message->res_id = 0;
    // The answers of a redirected connection go from where it was redirected to, to its peer.
    PutTuple(header, CTA_TUPLE_REPLY, redirectedTo, peer);
    Original original;
    original.family = family;
    if (!Ask(conntrack_, conntrackPortId_, buffer, false, OnConntrack, &original) || !original.found)
        return false;
    source = original.source;
    return true;
}

namespace {

// The socket inode a descriptor link names ("socket:[123]"), or 0.
std::uint64_t SocketInode(const char* target, ssize_t n)
{
    constexpr std::string_view prefix = "socket:[";
    // readlinkat does not end its text with a zero byte, so the length must come from `n`; a
    // failed read (-1) becomes empty text and gives 0.
    const std::string_view text(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    // Requires at least one digit: "socket:[7]" has 10 characters and passes, "socket:[]" has 9
    // and does not.
    if (text.size() <= prefix.size() + 1 || text.substr(0, prefix.size()) != prefix || text.back() != ']')
        return 0;
    std::uint64_t inode = 0;
    for (char c : text.substr(prefix.size(), text.size() - prefix.size() - 1)) {
        if (c < '0' || c > '9')
            return 0;
        inode = inode * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return inode;
}

}  // namespace

// Lists all descriptors of a process, renews its table and its likely numbers, and tells whether
// one is the wanted socket. `inode` must not be 0, since 0 is also what SocketInode gives for
// files and pipes.
bool OwnerFinder::Holds(std::uint32_t pid, std::uint64_t inode, bool quick)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        // The process has ended or may not be read, so what was known of its descriptors is
        // dropped.
        tables_.erase(pid);
        return false;
    }
    // On success the stream owns the descriptor and closedir closes it; only the failure path
    // closes it by hand.
    DIR* entries = ::fdopendir(dirFd);
    if (entries == nullptr) {
        ::close(dirFd);
        return false;
    }
    ++tablesListed_;
    const bool self = pid == static_cast<std::uint32_t>(::getpid());
    Table& table = tables_[pid];
    std::unordered_map<std::uint32_t, std::uint64_t> now;
    now.reserve(table.fds.size() + 16);
    bool found = false;
    char target[64];
    while (const dirent* entry = ::readdir(entries)) {
        if (entry->d_name[0] == '.')
            continue;
        const auto fd = static_cast<std::uint32_t>(std::strtoul(entry->d_name, nullptr, 10));
        // This very listing's descriptor, when the process looks at itself: gone once it is read.
        if (self && fd == static_cast<std::uint32_t>(dirFd))
            continue;
        const auto known = table.fds.find(fd);
        std::uint64_t socket = 0;
        // Quick: what was read before as anything but a socket is taken as it was; sockets are
        // read again, since a closed socket's number is what the next socket most often gets.
        if (quick && known != table.fds.end() && known->second == 0) {
            socket = 0;
        } else {
            const ssize_t n = ::readlinkat(dirFd, entry->d_name, target, sizeof(target));
            ++linksRead_;
            socket = SocketInode(target, n);
            // The loop goes on after a match, because the table must be complete for later quick
            // looks.
            found = found || socket == inode;
        }
        now.emplace(fd, socket);
    }
    ::closedir(entries);
    // The whole table is replaced, so numbers closed since the last listing disappear from it.
    table.fds.swap(now);
    std::vector<std::uint32_t> numbers, sockets;
    numbers.reserve(table.fds.size());
    for (const auto& [fd, socket] : table.fds) {
        numbers.push_back(fd);
        if (socket != 0)
            sockets.push_back(fd);
    }
    std::sort(numbers.begin(), numbers.end());
    std::sort(sockets.begin(), sockets.end());
    table.likely.clear();
    std::uint32_t next = 0;
    // Collects the lowest free numbers, since a new descriptor gets the lowest one free. With 0,
    // 1, 2 and 5 open the result is 3, 4, 6, 7, 8, 9, 10, 11.
    for (auto it = numbers.begin(); table.likely.size() < kLikelyFree; ++next) {
        while (it != numbers.end() && *it < next)
            ++it;
        if (it == numbers.end() || *it != next)
            table.likely.push_back(next);
    }
    // The lowest socket numbers follow the free ones, so HoldsLikely reads at most 8 + 24 = 32
    // links however large the process is.
    table.likely.insert(
        table.likely.end(), sockets.begin(), sockets.begin() + std::min(sockets.size(), kLikelySockets));
    return found;
}

// A cheap guess that reads only the likely numbers of the last listing. True is certain, but false
// only means that Holds has to look.
bool OwnerFinder::HoldsLikely(std::uint32_t pid, std::uint64_t inode)
{
    const auto it = tables_.find(pid);
    if (it == tables_.end() || it->second.likely.empty())
        return false;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        tables_.erase(it);
        return false;
    }
    // A number taken by this very descriptor, when the process looks at itself, is not its own.
    const bool self = pid == static_cast<std::uint32_t>(::getpid());
    bool found = false;
    char target[64];
    for (std::uint32_t fd : it->second.likely) {
        if (self && fd == static_cast<std::uint32_t>(dirFd))
            continue;
        const std::string name = std::to_string(fd);
        const ssize_t n = ::readlinkat(dirFd, name.c_str(), target, sizeof(target));
        ++linksRead_;
        if (n > 0 && SocketInode(target, n) == inode) {
            found = true;
            // Known from now on: the next listing then reads it again as a socket.
            it->second.fds[fd] = inode;
            break;
        }
    }
    ::close(dirFd);
    return found;
}

// A process without a table counts as 0 and so sorts before the others in FindProcess.
std::size_t OwnerFinder::KnownSize(std::uint32_t pid) const
{
    const auto it = tables_.find(pid);
    return it == tables_.end() ? 0 : it->second.fds.size();
}

void OwnerFinder::Remember(std::uint32_t pid)
{
    // An earlier entry is taken out first, so a process is listed once and the most recent owner
    // stands in front.
    for (auto it = recent_.begin(); it != recent_.end(); ++it) {
        if (*it == pid) {
            recent_.erase(it);
            break;
        }
    }
    recent_.push_front(pid);
    if (recent_.size() > kRecentOwners)
        recent_.pop_back();
    // Only recent owners keep their tables.
    for (auto it = tables_.begin(); it != tables_.end();) {
        if (std::find(recent_.begin(), recent_.end(), it->first) == recent_.end())
            it = tables_.erase(it);
        else
            ++it;
    }
}

// Tries the cheapest search first: likely numbers of recent owners, then their quick listings,
// then their full ones, and last all other processes. If none holds the socket, `pid` keeps the
// value it came with.
void OwnerFinder::FindProcess(SocketOwner& owner)
{
    // Such a socket has no file, so no descriptor can name it. Going on would also match the first
    // link that is not a socket.
    if (owner.inode == 0)
        return;
    // Recent owners, smallest first: a quick look at each (new descriptors only), then a full one.
    std::vector<std::uint32_t> candidates(recent_.begin(), recent_.end());
    // Small tables are cheap to list. The stable sort keeps the more recent owner first among
    // equal sizes.
    std::stable_sort(candidates.begin(), candidates.end(),
        [this](std::uint32_t a, std::uint32_t b) { return KnownSize(a) < KnownSize(b); });
    for (std::uint32_t pid : candidates) {
        if (HoldsLikely(pid, owner.inode)) {
            owner.pid = pid;
            Remember(pid);
            return;
        }
    }
    // The full pass finds what the quick one cannot: if descriptor 7 was a file at the last
    // listing and is now the socket, the quick pass still takes it for a file.
    for (bool quick : {true, false}) {
        for (std::uint32_t pid : candidates) {
            if (Holds(pid, owner.inode, quick)) {
                owner.pid = pid;
                Remember(pid);
                return;
            }
        }
    }
    // Walk every other process: those of the socket's uid first (a program's sockets are its
    // user's), and the newest first, since a program seen for the first time is most often a new
    // one.
    owner.procScan = true;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return;
    std::vector<std::uint32_t> same, others;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        // Only names that are numbers throughout are processes; entries such as "self" or "net"
        // are left out.
        if (end == entry->d_name || *end != '\0' || pid == 0)
            continue;
        // The recent owners have just had a full look.
        if (std::find(candidates.begin(), candidates.end(), static_cast<std::uint32_t>(pid)) != candidates.end())
            continue;
        struct stat st { };
        // A process may end between the listing and this call; it is then passed over.
        if (::fstatat(::dirfd(proc), entry->d_name, &st, 0) != 0)
            continue;
        (st.st_uid == owner.uid ? same : others).push_back(static_cast<std::uint32_t>(pid));
    }
    ::closedir(proc);
    for (auto* list : {&same, &others}) {
        // Higher process ids are taken as newer.
        std::sort(list->begin(), list->end(), std::greater<>());
        for (std::uint32_t pid : *list) {
            if (Holds(pid, owner.inode, false)) {
                owner.pid = pid;
                Remember(pid);
                return;
            }
            tables_.erase(pid);  // only owners keep their tables
        }
    }
}

// `local` is the wanted socket's own end and `remote` its peer. `socketFound` is set apart from
// the process, so a caller can tell a missing socket from one whose process was not found.
SocketOwner OwnerFinder::Connected(const SocketAddress& local, const SocketAddress& remote)
{
    SocketOwner owner;
    bool found = Query(local, remote, false, owner);
    if (!found && local.any.sa_family == AF_INET)
        found = Query(Mapped(local), Mapped(remote), false, owner);
    owner.socketFound = found;
    if (found)
        FindProcess(owner);
    return owner;
}

SocketOwner OwnerFinder::Listening(const SocketAddress& local)
{
    SocketOwner owner;
    bool found = Query(local, local, true, owner);
    if (!found && local.any.sa_family == AF_INET)
        found = Query(Mapped(local), Mapped(local), true, owner);
    owner.socketFound = found;
    if (found)
        FindProcess(owner);
    return owner;
}

}  // namespace nfapi
