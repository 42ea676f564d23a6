/*
 * Decides whether the machine can reach the internet by reading local state, without sending
 * anything. The names of usable interfaces are collected first, then both kernel route tables are
 * read as text and split into fields, and a default route counts only if its device is among those
 * names. Failures along the way, such as an unreadable table or a line that doesn't parse, simply
 * contribute nothing, so the answer falls towards false.
 */
#include "platform/netstate/netstate.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace Platform::NetState {
namespace {

constexpr unsigned long kRouteUp = 0x0001;
constexpr unsigned long kRouteReject = 0x0200;
// The tables are a few lines per route; a larger one is read only this far.
constexpr std::size_t kMaxTableBytes = 1 << 20;

// A file that can't be opened gives an empty text, hence no routes. The last, partial chunk still
// counts through gcount and then ends the loop. At 8192 bytes a chunk, the limit is reached after
// 128 full reads.
std::string ReadTable(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text;
    char buffer[8192];
    while (in && text.size() < kMaxTableBytes) {
        in.read(buffer, sizeof buffer);
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    return text;
}

// Splits on runs of blanks or tabs. A blank line gives an empty vector, so callers must check the
// size before indexing.
std::vector<std::vector<std::string>> Lines(std::string_view text)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream in {std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        lines.emplace_back(std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>());
    }
    return lines;
}

bool Hex(const std::string& text, unsigned long& value)
{
    if (text.empty() || text.size() > 16)
        return false;
    std::size_t used = 0;
    try {
        value = std::stoul(text, &used, 16);
    } catch (const std::exception&) {
        return false;
    }
    // The whole field must be consumed: "Destination" in the heading starts with the hex digits
    // "De" but stops at "s", so the heading is rejected.
    return used == text.size();
}

bool Usable(unsigned long flags) { return (flags & kRouteUp) != 0 && (flags & kRouteReject) == 0; }

}  // namespace

std::set<std::string> UsableInterfaces()
{
    std::set<std::string> names;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return names;
    // The list has an entry per address, so the set merges repeated names.
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr)
            continue;
        const int family = entry->ifa_addr->sa_family;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        if (family == AF_INET || family == AF_INET6)
            names.insert(entry->ifa_name);
    }
    ::freeifaddrs(list);
    return names;
}

bool HasDefaultRoute(std::string_view ipv4Routes, std::string_view ipv6Routes, const std::set<std::string>& interfaces)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...; a heading line first.
    for (const auto& f : Lines(ipv4Routes)) {
        // The nonzero starting values keep an unparsed field from looking like a default route.
        unsigned long destination = 1, flags = 0, mask = 1;
        if (f.size() < 8 || !Hex(f[1], destination) || !Hex(f[3], flags) || !Hex(f[7], mask))
            continue;
        if (destination == 0 && mask == 0 && Usable(flags) && interfaces.count(f[0]))
            return true;
    }
    // Destination, its prefix length, source, its prefix length, next hop, metric, references,
    // use, flags, device.
    for (const auto& f : Lines(ipv6Routes)) {
        unsigned long prefix = 1, flags = 0;
        // The 128-bit destination is compared as text because Hex takes at most 16 digits.
        if (f.size() < 10 || f[0] != std::string(32, '0') || !Hex(f[1], prefix) || !Hex(f[8], flags))
            continue;
        if (prefix == 0 && Usable(flags) && interfaces.count(f[9]))
            return true;
    }
    return false;
}

bool HasInternetConnection()
{
    const std::set<std::string> interfaces = UsableInterfaces();
    if (interfaces.empty())
        return false;
    return HasDefaultRoute(ReadTable("/proc/net/route"), ReadTable("/proc/net/ipv6_route"), interfaces);
}

}  // namespace Platform::NetState
