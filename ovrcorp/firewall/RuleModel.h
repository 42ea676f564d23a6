#pragma once

// The records every part of the firewall shares: the application with its ordered rules, the
// rule, the system group, and the enumerations that give them meaning, with the matching of a
// rule and the evaluation of an application against one connection.
//
// Two lists of applications exist: the system list (from the system rules file, never written
// back; its rules are switched by system groups) and the user list (kept in the firewall store).
// Each may hold a global application with id 0 whose rules apply to every program.
//
// Copying a rule or an application shares the address and port lists; a list is never changed in
// place, only replaced, so a change to one application never reaches another's lists.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ovrcorp/firewall/AddressLists.h"

namespace Firewall {

// Which list an operation addresses. Every value other than System is taken as User.
enum class RuleGroup : int32_t {
    System = 0,
    User = 1,
};

// What an application's connections get. A stored value outside 0..3 evaluates as BlockAll.
enum class ApplicationMode : int32_t {
    AllowAll = 0,
    BlockAll = 1,
    ByRules = 2,  // the rules decide; when none matches the application decides nothing
    AllowOutgoing = 3,  // outgoing allowed, incoming blocked
};

// A bit mask: a connection carries Incoming or Outgoing, a rule any of the three, and they
// match when they share a bit. Rules-file texts: "in", "out", "in+out".
enum class Direction : int32_t {
    Incoming = 1,
    Outgoing = 2,
    Both = 3,
};

// Protocol mask of a rule; a connection carries Tcp or Udp. A rule with mask 0 matches nothing.
// Rules-file texts: "tcp", "udp", "tcp+udp".
enum Protocol : uint8_t {
    kProtocolTcp = 1,
    kProtocolUdp = 2,
    kProtocolBoth = 3,
};

struct Rule {
    int32_t id = 0;  // user rules: the store's row id; system rules: the file's "id"; > 0
    int32_t groupId = -1;  // the system group that switches the rule, -1 for none
    AddressFilter addresses;  // remote addresses; null: any
    PortFilter ports;  // local port of an incoming, remote port of an outgoing connection
    Direction direction = Direction::Both;
    uint8_t protocol = 0;  // Protocol mask
    bool enabled = false;  // a disabled rule never matches
    bool allow = false;  // the verdict when the rule matches
};

struct Application {
    int32_t id = 0;  // 0: the global application of its list
    std::string path;  // full image path; empty for the global application
    ApplicationMode mode = ApplicationMode::ByRules;
    std::vector<Rule> rules;  // in the order of evaluation
    std::vector<uint8_t> icon;  // the program's 32 x 32 icon image; empty when none
    std::string name;  // display name of the program; may be empty
};

// Stands for every system rule that carries its id as group id.
struct SysGroup {
    int32_t id = 0;
    bool enabled = false;
    bool allow = false;
};

// A socket address as the network layer reports it: a sockaddr_in or sockaddr_in6 in its first
// bytes, zero-filled; AF_INET and AF_INET6 are the families that carry an address.
using SocketAddress = std::array<uint8_t, 28>;

// The parts of a connection that rules look at.
struct Connection {
    Direction direction = Direction::Outgoing;  // Incoming or Outgoing
    uint8_t protocol = kProtocolTcp;  // kProtocolTcp or kProtocolUdp
    SocketAddress local {};
    SocketAddress remote {};
};

bool RuleMatches(const Rule& rule, const Connection& connection);

// The application's verdict (true allow, false block), or nothing when it does not decide.
std::optional<bool> EvaluateApplication(const Application& application, const Connection& connection);

}  // namespace Firewall
