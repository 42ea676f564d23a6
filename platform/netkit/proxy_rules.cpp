// The nftables text of the proxy's table: what a driver rule diverts, per chain and family.
#include "platform/netkit/proxy.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <sstream>

namespace nfapi {
namespace {

enum class Chain { Output, Prerouting };
enum class Family { V4, V6 };

bool AllZero(const std::uint8_t* bytes, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

std::string AddressText(Family family, const std::uint8_t bytes[16])
{
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(family == Family::V4 ? AF_INET : AF_INET6, bytes, text, sizeof(text));
    return text;
}

// Prefix length of a contiguous mask, -1 for any other mask.
int PrefixLength(const std::uint8_t* mask, std::size_t size)
{
    int bits = 0;
    std::size_t i = 0;
    for (; i < size && mask[i] == 0xff; ++i)
        bits += 8;
    if (i < size) {
        std::uint8_t m = mask[i];
        while (m & 0x80) {
            ++bits;
            m = static_cast<std::uint8_t>(m << 1);
        }
        if (m != 0 || !AllZero(mask, i + 1, size))
            return -1;
    }
    return bits;
}

// " ip daddr 10.0.0.0/8", with the mask of the rule (none set: the whole address).
std::string AddressMatch(Family family, const char* field, const std::uint8_t address[16], const std::uint8_t mask[16])
{
    if (AllZero(address, 0, 16))
        return {};
    const std::size_t size = family == Family::V4 ? 4 : 16;
    const std::string keyword = family == Family::V4 ? " ip " : " ip6 ";
    std::uint8_t full[16];
    std::memset(full, 0xff, sizeof(full));
    const std::uint8_t* m = AllZero(mask, 0, 16) ? full : mask;
    std::uint8_t masked[16] = {};
    for (std::size_t i = 0; i < size; ++i)
        masked[i] = static_cast<std::uint8_t>(address[i] & m[i]);
    const int prefix = PrefixLength(m, size);
    if (prefix >= 0)
        return keyword + field + " " + AddressText(family, masked) + "/" + std::to_string(prefix);
    return keyword + field + " & " + AddressText(family, m) + " == " + AddressText(family, masked);
}

std::uint16_t ListenerPort(const ProxyPorts& ports, Chain chain, Family family)
{
    if (chain == Chain::Output)
        return family == Family::V4 ? ports.out4 : ports.out6;
    return family == Family::V4 ? ports.in4 : ports.in6;
}

// Without a family, an address in the first four bytes only is an IPv4 address.
bool FamilyFits(const Rule& rule, Family family)
{
    const int af = family == Family::V4 ? AF_INET : AF_INET6;
    if (rule.ipFamily != 0)
        return rule.ipFamily == af;
    for (const std::uint8_t* bytes : {rule.localIpAddress, rule.remoteIpAddress})
        if (!AllZero(bytes, 0, 16) && AllZero(bytes, 4, 16) != (family == Family::V4))
            return false;
    return true;
}

}  // namespace

std::string DiversionRules(const ProxyOptions& options, const ProxyPorts& ports, const Rule& rule)
{
    // UDP is never diverted, and a rule for another protocol says nothing about TCP.
    if (rule.protocol != 0 && rule.protocol != kTcp)
        return {};
    std::ostringstream out;
    for (Chain chain : {Chain::Output, Chain::Prerouting}) {
        const std::uint8_t direction = chain == Chain::Output ? kOut : kIn;
        if (rule.direction != 0 && (rule.direction & direction) == 0)
            continue;
        for (Family family : {Family::V4, Family::V6}) {
            if (!FamilyFits(rule, family))
                continue;
            const bool outgoing = chain == Chain::Output;
            out << "add rule inet " << options.table << (outgoing ? " output" : " prerouting") << " meta nfproto "
                << (family == Family::V4 ? "ipv4" : "ipv6") << " meta l4proto tcp";
            if (rule.localPort != 0)
                out << " tcp " << (outgoing ? "sport " : "dport ") << ntohs(rule.localPort);
            if (rule.remotePort != 0)
                out << " tcp " << (outgoing ? "dport " : "sport ") << ntohs(rule.remotePort);
            out << AddressMatch(family, outgoing ? "saddr" : "daddr", rule.localIpAddress, rule.localIpAddressMask);
            out << AddressMatch(family, outgoing ? "daddr" : "saddr", rule.remoteIpAddress, rule.remoteIpAddressMask);
            // A rule for one process cannot be told apart here: the proxy decides it.
            const bool divert = (rule.filteringFlag & kFilter) != 0 || rule.processId != 0;
            const std::uint16_t port = ListenerPort(ports, chain, family);
            if (divert && port != 0)
                out << " redirect to :" << port << "\n";
            else
                out << " accept\n";
        }
    }
    return out.str();
}

std::string DiversionScript(
    const ProxyOptions& options, const ProxyPorts& ports, const std::vector<Rule>& rules, bool ownerFlag)
{
    char mark[16];
    std::snprintf(mark, sizeof(mark), "0x%08x", options.mark);
    std::ostringstream out;
    out << "add table inet " << options.table << (ownerFlag ? " { flags owner; }" : "") << "\n"
        << "add chain inet " << options.table << " output { type nat hook output priority -100; policy accept; }\n"
        << "add chain inet " << options.table
        << " prerouting { type nat hook prerouting priority -100; policy accept; }\n"
        << "add rule inet " << options.table << " output meta mark " << mark << " accept\n";
    for (const Rule& rule : rules)
        out << DiversionRules(options, ports, rule);
    return out.str();
}

}  // namespace nfapi
