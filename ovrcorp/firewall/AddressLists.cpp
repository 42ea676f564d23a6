/*
 * Turns the comma-separated address and port text of firewall rules into lists of low and high
 * bounds, writes such lists back as text, and tests whether an address or port lies inside them.
 * An item parser handles one entry and throws on bad input; ParseItems runs it over a whole text
 * and turns an exception into false, and ParseShared publishes the finished list as a shared
 * pointer to const. IPv4 and IPv6 share one 16-byte layout, so the byte loops are bounded by
 * First(ipv6). The stored kind matters to the address formatter, while the containment tests work
 * from the bounds.
 */
#include "ovrcorp/firewall/AddressLists.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/numeric/conversion/cast.hpp>

namespace Firewall {
namespace {

using Bytes = std::array<uint8_t, 16>;

// Empty text yields one empty item, not zero items, so the list parsers refuse it; ParseShared
// handles empty text before it gets here. A leading or trailing comma also yields an empty item,
// while "80,,443" gives just "80" and "443".
std::vector<std::string> SplitItems(const std::string& text)
{
    std::vector<std::string> items;
    boost::split(items, text, boost::is_any_of(","), boost::token_compress_on);
    return items;
}

// An address as IPv4 first, then IPv6; sets ipv6 accordingly.
Bytes ParseAddress(std::string text, bool& ipv6)
{
    boost::trim(text);
    Bytes bytes {};
    // Writing at offset 12 leaves the first 12 bytes zero, which AddressInRange requires of both
    // bounds of an IPv4 range.
    if (inet_pton(AF_INET, text.c_str(), bytes.data() + 12) == 1) {
        ipv6 = false;
        return bytes;
    }
    if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) {
        ipv6 = true;
        return bytes;
    }
    throw std::invalid_argument("Invalid IP address");
}

std::string AddressText(const Bytes& bytes, bool ipv6)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (ipv6)
        inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
    else
        inet_ntop(AF_INET, bytes.data() + 12, text, sizeof text);
    return text;
}

// Offset and width of the address bytes of one IP version in the 16-byte layout.
std::size_t First(bool ipv6) { return ipv6 ? 0 : 12; }

// Sets the leading bits byte by byte: /12 on IPv4 gives 0xFF, then 0xFF << 4 cut to 0xF0, then
// zeros, which is 255.240.0.0. A length beyond the address width would act like the full width, so
// the caller checks it first.
Bytes PrefixMask(int bits, bool ipv6)
{
    Bytes mask {};
    for (std::size_t i = First(ipv6); i < 16 && bits > 0; ++i, bits -= 8)
        mask[i] = static_cast<uint8_t>(bits >= 8 ? 0xFF : 0xFF << (8 - bits));
    return mask;
}

bool ParsePrefixLength(std::string text, int& bits)
{
    boost::trim(text);
    try {
        bits = boost::lexical_cast<int>(text);
        return true;
    } catch (const boost::bad_lexical_cast&) {
        return false;
    }
}

// The prefix length that rebuilds high from low: every trailing one bit of high is a host bit.
int PrefixLengthOf(const AddressRange& r)
{
    int hostBits = 0;
    for (std::size_t i = 16; i-- > First(r.ipv6);) {
        const uint8_t b = r.high[i];
        if (b == 0xFF) {
            hostBits += 8;
            continue;
        }
        for (uint8_t probe = 1; b & probe; probe <<= 1)
            ++hostBits;
        break;
    }
    return (r.ipv6 ? 128 : 32) - hostBits;
}

// A mask whose inverted bits are exactly those high has and low lacks.
Bytes MaskOf(const AddressRange& r)
{
    Bytes mask {};
    for (std::size_t i = First(r.ipv6); i < 16; ++i)
        mask[i] = static_cast<uint8_t>(~(r.high[i] ^ r.low[i]));
    return mask;
}

// In network byte order memcmp, which compares unsigned bytes, gives the numeric order of
// addresses.
bool Less(const uint8_t* a, const uint8_t* b, std::size_t n) { return std::memcmp(a, b, n) < 0; }

// Every item parsed, or out emptied and false.
template <typename Range, typename ParseItem>
bool ParseItems(const std::string& text, std::vector<Range>& out, ParseItem parse)
{
    out.clear();
    // Boost's cast exceptions derive from std::exception too, so one handler covers both item
    // parsers. Items parsed before the bad one are dropped with it.
    try {
        for (const auto& item : SplitItems(text))
            out.push_back(parse(item));
        return true;
    } catch (const std::exception&) {
        out.clear();
        return false;
    }
}

// Empty text: null (any). Otherwise a new list, null when refused.
template <typename Range, typename ParseList>
bool ParseShared(const std::string& text, std::shared_ptr<const std::vector<Range>>& out, ParseList parse)
{
    // After a failure out is null, and a null filter matches everything, so callers must check the
    // return value before using out.
    out.reset();
    if (text.empty())
        return true;
    auto list = std::make_shared<std::vector<Range>>();
    if (!parse(text, *list))
        return false;
    out = std::move(list);
    return true;
}

}  // namespace

AddressRange ParseAddressItem(const std::string& raw)
{
    const std::string item = boost::trim_copy(raw);
    AddressRange r;
    if (const auto dash = item.find('-'); dash != std::string::npos) {
        bool lowV6 = false, highV6 = false;
        r.low = ParseAddress(item.substr(0, dash), lowV6);
        r.high = ParseAddress(item.substr(dash + 1), highV6);
        if (lowV6 != highV6)
            throw std::invalid_argument("IP range bounds have different versions");
        r.ipv6 = lowV6;
        r.kind = kAddressRange;
        return r;
    }
    if (const auto slash = item.find('/'); slash != std::string::npos) {
        r.low = ParseAddress(item.substr(0, slash), r.ipv6);
        const std::string tail = item.substr(slash + 1);
        Bytes mask;
        int bits = 0;
        if (ParsePrefixLength(tail, bits)) {
            if (bits < 0 || bits > (r.ipv6 ? 128 : 32))
                throw std::invalid_argument("IP mask is out of range");
            mask = PrefixMask(bits, r.ipv6);
            r.kind = kAddressPrefix;
        } else {
            bool maskV6 = false;
            mask = ParseAddress(tail, maskV6);
            if (maskV6 != r.ipv6)
                throw std::invalid_argument("IP and mask have different versions");
            r.kind = kAddressMask;
        }
        for (std::size_t i = First(r.ipv6); i < 16; ++i)
            r.high[i] = static_cast<uint8_t>(r.low[i] | ~mask[i]);
        return r;
    }
    r.low = ParseAddress(item, r.ipv6);
    r.high = r.low;
    r.kind = kAddressSingle;
    return r;
}

bool ParseAddressList(const std::string& text, AddressList& out) { return ParseItems(text, out, ParseAddressItem); }

bool ParseAddressFilter(const std::string& text, AddressFilter& out)
{
    return ParseShared(text, out, ParseAddressList);
}

std::string FormatAddressList(const AddressList& list)
{
    std::string text;
    for (const auto& r : list) {
        if (!text.empty())
            text += ',';
        text += AddressText(r.low, r.ipv6);
        switch (r.kind) {
        case kAddressRange:
            text += '-' + AddressText(r.high, r.ipv6);
            break;
        case kAddressMask:
            text += '/' + AddressText(MaskOf(r), r.ipv6);
            break;
        case kAddressPrefix:
            text += '/' + std::to_string(PrefixLengthOf(r));
            break;
        default:
            break;
        }
    }
    return text;
}

std::string FormatAddressFilter(const AddressFilter& filter) { return filter ? FormatAddressList(*filter) : ""; }

PortRange ParsePortItem(const std::string& item)
{
    // Reading into a wide signed type lets numeric_cast see the real value, so 70000 throws
    // instead of being cut to 4464. Each half is trimmed by itself, so "80 - 90" is accepted.
    auto port = [](std::string text) {
        boost::trim(text);
        return boost::numeric_cast<uint16_t>(boost::lexical_cast<int64_t>(text));
    };
    PortRange r;
    if (const auto dash = item.find('-'); dash != std::string::npos) {
        r.low = port(item.substr(0, dash));
        r.high = port(item.substr(dash + 1));
    } else {
        r.low = r.high = port(item);
    }
    if (r.high < r.low)
        throw std::invalid_argument("Invalid port range");
    return r;
}

bool ParsePortList(const std::string& text, PortList& out) { return ParseItems(text, out, ParsePortItem); }

bool ParsePortFilter(const std::string& text, PortFilter& out) { return ParseShared(text, out, ParsePortList); }

std::string FormatPortList(const PortList& list)
{
    std::string text;
    for (const auto& r : list) {
        if (!text.empty())
            text += ',';
        text += std::to_string(r.low);
        // A range with equal bounds, such as "80-80", comes back as "80".
        if (r.high != r.low)
            text += '-' + std::to_string(r.high);
    }
    return text;
}

std::string FormatPortFilter(const PortFilter& filter) { return filter ? FormatPortList(*filter) : ""; }

bool AddressInRange(const AddressRange& range, const uint8_t* address, bool ipv6)
{
    if (ipv6)
        return !Less(address, range.low.data(), 16) && !Less(range.high.data(), address, 16);
    static constexpr uint8_t kZero[12] = {};
    if (range.ipv6 || std::memcmp(range.low.data(), kZero, 12) != 0 || std::memcmp(range.high.data(), kZero, 12) != 0)
        return false;
    // Here address points at four bytes, so it is set against the last four bytes of each bound.
    // Both bounds are inclusive.
    return !Less(address, range.low.data() + 12, 4) && !Less(range.high.data() + 12, address, 4);
}

bool AddressInFilter(const AddressFilter& filter, const uint8_t* address, bool ipv6)
{
    if (!filter)
        return true;
    return std::any_of(
        filter->begin(), filter->end(), [&](const AddressRange& r) { return AddressInRange(r, address, ipv6); });
}

bool PortInFilter(const PortFilter& filter, uint16_t port)
{
    if (!filter)
        return true;
    return std::any_of(
        filter->begin(), filter->end(), [port](const PortRange& r) { return r.low <= port && port <= r.high; });
}

}  // namespace Firewall
