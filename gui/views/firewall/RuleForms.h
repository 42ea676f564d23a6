// The firewall rule editors' texts and checks, apart from their windows: parsing a packet rule's
// address text into the editor's fields, the field checks in the order the editor runs them,
// writing the fields back into the rule, and reducing a typed web address to a domain name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/connections/FirewallRuleHandler.h"  // the firewall model whose records it edits

namespace FirewallForms {

using KorvelAV::FwRule;
using KorvelAV::WfRule;

// Field lengths the editors accept.
inline constexpr int kMaxAddressText = 255;
inline constexpr int kMaxPortsText = 1024;

// Messages of a refused form.
inline constexpr int kMsgNoAddress = 31018;
inline constexpr int kMsgBadRange = 31019;
inline constexpr int kMsgBadMask = 31020;
inline constexpr int kMsgBadPorts = 31021;
inline constexpr int kMsgBadDomain = 35037;

// The IPv6 field's expression (whole text, letter case ignored; an optional zone after "%").
extern const char* const kIpv6Expression;
// The port list's expression (whole text, letter case ignored).
extern const char* const kPortsExpression;
// The domain searched in a typed web address (first match).
extern const char* const kDomainExpression;

// The parsed form of an address text: version 0 not an address, 1 IPv4, 2 IPv6.
struct IpAddressPair {
    int version = 0;
    std::string first;
    std::string second;
    bool operator==(const IpAddressPair&) const = default;
};

// "a" (both parts a), "a-b", "a/mask" or "a/n". An IPv4 prefix n (0..32) becomes its mask
// ("10.0.0.0/8": 10.0.0.0 and 255.0.0.0), the address kept as written; an IPv6 prefix (0..128)
// stays the number. Addresses are read with inet_pton, so a zone ("fe80::1%eth0") is no address.
IpAddressPair ParseAddressText(std::string_view text);

// The address kinds of the editor's selector.
enum AddressKind { kAnyAddress = 0, kOneAddress = 1, kRange = 2, kAddressMask = 3 };
// The kind that shows a parsed pair: any for no first part (or an IPv4 prefix of 0, which
// covers every address), address and mask for a text with "/", a range for two different
// parts, else one address.
int DeduceKind(const IpAddressPair& pair, std::string_view text);

// An IPv4 address field: the number of parts typed (0 = blank) and the value, first octet
// most significant, blank parts as 0.
struct Ipv4Field {
    int filled = 0;
    std::uint32_t value = 0;
    bool operator==(const Ipv4Field&) const = default;
};
Ipv4Field Ipv4Of(std::string_view dotted);  // blank for a text that is no IPv4 address
std::string Ipv4Text(std::uint32_t value);  // "%d.%d.%d.%d"

// The packet rule editor's controls, by selector index.
struct RuleForm {
    int addressKind = 0;  // AddressKind
    int ipVersion = 0;    // 0 IPv4, 1 IPv6
    int portKind = 0;     // 0 any port, 1 listed ports
    int protocol = 0;     // 0 TCP, 1 UDP, 2 any
    int direction = 0;    // 0 in, 1 out, 2 both
    int action = 0;       // 0 allow, 1 block
    Ipv4Field first4, second4;
    std::string first6, second6;
    std::string ports;
    bool operator==(const RuleForm&) const = default;
};

// The controls at their start: every selector at 0, both IPv4 fields blank, texts empty.
RuleForm DefaultForm();

// The controls filled from a rule. A non-empty address text that parses to nothing leaves the
// whole form at its defaults.
RuleForm FormFromRule(const FwRule& rule);

// The fields reset when the user picks another address kind (IPv4 fields; IPv6 texts for kinds
// 0 and 1 only).
void ResetForKind(RuleForm& form);

enum class Focus { kNone, kFirst, kSecond, kPorts };
struct Verdict {
    int message = 0;  // 0 when the form passes
    Focus focus = Focus::kNone;  // the field that keeps the focus
    bool operator==(const Verdict&) const = default;
};

// The checks of OK, in their order; each failing field takes the focus in turn.
Verdict Validate(const RuleForm& form);

// Whether a text passes the IPv6 field's expression / is a port list.
bool IsIpv6Text(const std::string& text);
bool IsPortsText(const std::string& text);

// The form written into the rule (after Validate passed). isEnabled becomes true for a new rule.
void WriteRule(const RuleForm& form, bool filledFromRule, FwRule& rule);

// The domain of a typed web address, or none when it has none that splits as a web address.
std::optional<std::string> ReduceDomain(std::string_view typed);

// The web rule editor's OK: the domain and the category (selector index 0 = 1, 1 = 2) written
// into the rule; false, with the rule as it was, when either does not pass.
bool WriteWebRule(std::string_view typed, int categoryIndex, WfRule& rule);

}  // namespace FirewallForms
