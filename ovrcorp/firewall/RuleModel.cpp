/*
 * Decides whether a connection is allowed for an application. EvaluateApplication applies the
 * application's mode and, in rule mode, asks RuleMatches about each rule in order until one fits.
 * The address helpers copy the raw bytes into socket structures before reading them.
 */
#include "ovrcorp/firewall/RuleModel.h"

#include <netinet/in.h>

#include <cstring>

namespace Firewall {
namespace {

// The copies below read up to a whole sockaddr_in6 from the array, so it must not be smaller.
static_assert(sizeof(sockaddr_in6) == std::tuple_size_v<SocketAddress>);
static_assert(sizeof(sockaddr_in) <= std::tuple_size_v<SocketAddress>);

sa_family_t FamilyOf(const SocketAddress& address)
{
    sockaddr_storage s {};
    std::memcpy(&s, address.data(), address.size());
    return s.ss_family;
}

uint16_t PortOf(const SocketAddress& address)
{
    switch (FamilyOf(address)) {
    case AF_INET: {
        sockaddr_in a {};
        std::memcpy(&a, address.data(), sizeof a);
        return ntohs(a.sin_port);
    }
    case AF_INET6: {
        sockaddr_in6 a {};
        std::memcpy(&a, address.data(), sizeof a);
        return ntohs(a.sin6_port);
    }
    default:
        return 0;
    }
}

bool RemoteInFilter(const AddressFilter& filter, const SocketAddress& remote)
{
    if (!filter)
        return true;
    switch (FamilyOf(remote)) {
    case AF_INET: {
        sockaddr_in a {};
        std::memcpy(&a, remote.data(), sizeof a);
        return AddressInFilter(filter, reinterpret_cast<const uint8_t*>(&a.sin_addr), false);
    }
    case AF_INET6: {
        sockaddr_in6 a {};
        std::memcpy(&a, remote.data(), sizeof a);
        return AddressInFilter(filter, a.sin6_addr.s6_addr, true);
    }
    default:
        return true;  // no address to compare
    }
}

}  // namespace

bool RuleMatches(const Rule& rule, const Connection& c)
{
    if (!rule.enabled)
        return false;
    // Directions are bit masks, so a rule direction with several bits set matches a connection
    // sharing any of them.
    if ((static_cast<int32_t>(rule.direction) & static_cast<int32_t>(c.direction)) == 0)
        return false;
    if ((rule.protocol & c.protocol) == 0)
        return false;
    // The port filter applies to the local port for incoming connections and to the remote port
    // otherwise.
    const uint16_t port = PortOf(c.direction == Direction::Incoming ? c.local : c.remote);
    if (!PortInFilter(rule.ports, port))
        return false;
    return RemoteInFilter(rule.addresses, c.remote);
}

// An empty result means that no rule matched and leaves the decision to the caller.
std::optional<bool> EvaluateApplication(const Application& application, const Connection& c)
{
    switch (application.mode) {
    case ApplicationMode::ByRules:
        for (const auto& rule : application.rules)
            if (RuleMatches(rule, c))
                return rule.allow;
        return std::nullopt;
    case ApplicationMode::AllowAll:
        return true;
    case ApplicationMode::AllowOutgoing:
        return c.direction == Direction::Outgoing;
    default:
        return false;
    }
}

}  // namespace Firewall
