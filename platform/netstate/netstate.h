// Whether the machine has a way to the internet: an interface that is up, not the loopback and
// has an address, and a default route (IPv4 from /proc/net/route or IPv6 from
// /proc/net/ipv6_route) through one such interface.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace Platform::NetState {

bool HasInternetConnection();

// The interfaces that are up, not the loopback, and hold an IPv4 or IPv6 address.
std::set<std::string> UsableInterfaces();

// Parsers of the route tables, public for tests: true when a default route that is up (and not
// a reject route) leaves through one of `interfaces`.
bool HasDefaultRoute(std::string_view ipv4Routes, std::string_view ipv6Routes, const std::set<std::string>& interfaces);

}  // namespace Platform::NetState
