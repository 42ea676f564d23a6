#pragma once

// Remote-address and port restrictions of firewall rules: their text syntax, their in-memory
// form and the containment tests.
//
// Address text: items separated by "," (a run of commas is one separator, an empty item is an
// error). An item is one address ("10.0.0.1", kind 0), a range "low-high" (kind 1), an address
// with a mask address "10.0.0.0/255.255.0.0" (kind 2) or with a prefix length "10.0.0.0/8"
// (kind 3). Kinds 2 and 3 keep the address as written as their low bound; the high bound is the
// address with every host bit set. Port text: items "80" or "1000-2000", split the same way.
//
// A list once built is never changed: filters are shared pointers to const vectors, so rules
// copied from one another share their lists safely. A null filter means any address or port; a
// present but empty list matches nothing.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Firewall {

enum AddressKind : int32_t {
    kAddressSingle = 0,
    kAddressRange = 1,
    kAddressMask = 2,
    kAddressPrefix = 3,
};

// Bounds in network byte order; an IPv4 address occupies the last 4 bytes, the first 12 are 0.
struct AddressRange {
    std::array<uint8_t, 16> low {};
    std::array<uint8_t, 16> high {};
    int32_t kind = kAddressSingle;
    bool ipv6 = false;

    bool operator==(const AddressRange&) const = default;
};

struct PortRange {
    uint16_t low = 0;
    uint16_t high = 0;

    bool operator==(const PortRange&) const = default;
};

using AddressList = std::vector<AddressRange>;
using PortList = std::vector<PortRange>;
using AddressFilter = std::shared_ptr<const AddressList>;
using PortFilter = std::shared_ptr<const PortList>;

// One item; throws std::invalid_argument with "Invalid IP address", "IP range bounds have
// different versions", "IP mask is out of range" or "IP and mask have different versions".
AddressRange ParseAddressItem(const std::string& item);
// False, with out emptied, when any item fails.
bool ParseAddressList(const std::string& text, AddressList& out);
// Empty text: a null filter (any address). Otherwise a new list, null when refused.
bool ParseAddressFilter(const std::string& text, AddressFilter& out);
// The text that parses back to the same ranges; empty for a null filter.
std::string FormatAddressFilter(const AddressFilter& filter);
std::string FormatAddressList(const AddressList& list);

// One item; throws with "bad numeric conversion: negative overflow", "bad numeric conversion:
// positive overflow", a conversion error for a text that is no number, or "Invalid port range".
PortRange ParsePortItem(const std::string& item);
bool ParsePortList(const std::string& text, PortList& out);
bool ParsePortFilter(const std::string& text, PortFilter& out);
std::string FormatPortFilter(const PortFilter& filter);
std::string FormatPortList(const PortList& list);

// address: 4 bytes (ipv6 false) or 16 bytes (ipv6 true), network byte order. An IPv4 address is
// only ever inside an IPv4 range.
bool AddressInRange(const AddressRange& range, const uint8_t* address, bool ipv6);
// Null filter: every address. Otherwise any range holding it.
bool AddressInFilter(const AddressFilter& filter, const uint8_t* address, bool ipv6);
bool PortInFilter(const PortFilter& filter, uint16_t port);

}  // namespace Firewall
