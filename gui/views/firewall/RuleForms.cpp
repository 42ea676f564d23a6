#include "gui/views/firewall/RuleForms.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <arpa/inet.h>
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "gui/controls/VSEdit.h"
#include "platform/inet/inet.h"

namespace FirewallForms {

const char* const kIpv6Expression = R"re(^\s*((([0-9A-Fa-f]{1,4}:){7}([0-9A-Fa-f]{1,4}|:))|(([0-9A-Fa-f]{1,4}:){6}(:[0-9A-Fa-f]{1,4}|((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3})|:))|(([0-9A-Fa-f]{1,4}:){5}(((:[0-9A-Fa-f]{1,4}){1,2})|:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3})|:))|(([0-9A-Fa-f]{1,4}:){4}(((:[0-9A-Fa-f]{1,4}){1,3})|((:[0-9A-Fa-f]{1,4})?:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(([0-9A-Fa-f]{1,4}:){3}(((:[0-9A-Fa-f]{1,4}){1,4})|((:[0-9A-Fa-f]{1,4}){0,2}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(([0-9A-Fa-f]{1,4}:){2}(((:[0-9A-Fa-f]{1,4}){1,5})|((:[0-9A-Fa-f]{1,4}){0,3}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(([0-9A-Fa-f]{1,4}:){1}(((:[0-9A-Fa-f]{1,4}){1,6})|((:[0-9A-Fa-f]{1,4}){0,4}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(:(((:[0-9A-Fa-f]{1,4}){1,7})|((:[0-9A-Fa-f]{1,4}){0,5}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:)))(%.+)?\s*$)re";
const char* const kPortsExpression = R"re([[:digit:] \-,]+)re";
const char* const kDomainExpression = R"re(([a-z0-9]+([-\.]?[a-z0-9]+)+))re";

namespace {

std::string Trimmed(std::string_view text)
{
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

bool IsIpv4(const std::string& text)
{
    in_addr address {};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool IsIpv6(const std::string& text)
{
    in6_addr address {};
    return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

// A prefix length: one to three decimal digits, at most `limit`.
std::optional<int> PrefixOf(const std::string& text, int limit)
{
    if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int n = std::stoi(text);
    if (n > limit)
        return std::nullopt;
    return n;
}

std::uint32_t MaskOfPrefix(int n) { return n == 0 ? 0u : ~std::uint32_t {0} << (32 - n); }

// An IPv6 field's address as 16 bytes: surrounding blanks and a zone are not part of it.
std::optional<std::array<unsigned char, 16>> Ipv6Bytes(const std::string& text)
{
    std::string address = Trimmed(text);
    if (const auto zone = address.find('%'); zone != std::string::npos)
        address.erase(zone);
    std::array<unsigned char, 16> bytes {};
    if (inet_pton(AF_INET6, address.c_str(), bytes.data()) != 1)
        return std::nullopt;
    return bytes;
}

bool MatchesWhole(const char* expression, const std::string& text)
{
    CMaskEdit matcher;
    matcher.SetMask(expression);
    matcher.SetAllowEmpty(false);
    return matcher.Accepts(text);
}

}  // namespace

IpAddressPair ParseAddressText(std::string_view raw)
{
    const std::string text = Trimmed(raw);
    IpAddressPair pair;
    bool ipv6Prefix = false;
    if (const auto dash = text.find('-'); dash != std::string::npos) {
        pair.first = Trimmed(std::string_view(text).substr(0, dash));
        pair.second = Trimmed(std::string_view(text).substr(dash + 1));
    } else if (const auto slash = text.find('/'); slash != std::string::npos) {
        pair.first = Trimmed(std::string_view(text).substr(0, slash));
        pair.second = Trimmed(std::string_view(text).substr(slash + 1));
        if (IsIpv4(pair.first)) {
            if (const auto n = PrefixOf(pair.second, 32))
                pair.second = Ipv4Text(MaskOfPrefix(*n));
        } else if (IsIpv6(pair.first)) {
            ipv6Prefix = PrefixOf(pair.second, 128).has_value();
        }
    } else {
        pair.first = pair.second = text;
    }
    if (IsIpv4(pair.first))
        pair.version = IsIpv4(pair.second) ? 1 : 0;
    else if (IsIpv6(pair.first))
        pair.version = (ipv6Prefix || IsIpv6(pair.second)) ? 2 : 0;
    return pair;
}

int DeduceKind(const IpAddressPair& pair, std::string_view text)
{
    if (pair.first.empty())
        return kAnyAddress;
    if (text.find('/') != std::string_view::npos)
        return kAddressMask;
    if (pair.second.empty() || pair.second == pair.first)
        return kOneAddress;
    return kRange;
}

Ipv4Field Ipv4Of(std::string_view dotted)
{
    in_addr address {};
    if (inet_pton(AF_INET, std::string(dotted).c_str(), &address) != 1)
        return {};
    return {4, ntohl(address.s_addr)};
}

std::string Ipv4Text(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    return text;
}

RuleForm DefaultForm() { return RuleForm {}; }

RuleForm FormFromRule(const FwRule& rule)
{
    RuleForm form;
    const IpAddressPair pair = ParseAddressText(rule.addresses);
    if (!Trimmed(rule.addresses).empty() && pair.version == 0)
        return form;
    form.addressKind = DeduceKind(pair, rule.addresses);
    form.protocol = rule.protocol == 1 ? 0 : rule.protocol == 2 ? 1 : 2;
    form.action = rule.allow ? 0 : 1;
    form.direction = rule.direction == 1 ? 0 : rule.direction == 2 ? 1 : 2;
    form.portKind = rule.ports.empty() ? 0 : 1;
    form.ports = rule.ports;
    // The second field means something only for a range or a mask.
    const bool two = form.addressKind == kRange || form.addressKind == kAddressMask;
    if (pair.version == 2) {
        form.ipVersion = 1;
        form.first6 = pair.first;
        form.second6 = two ? pair.second : std::string();
    } else if (pair.version == 1) {
        form.first4 = Ipv4Of(pair.first);
        form.second4 = two ? Ipv4Of(pair.second) : Ipv4Field {};
    }
    return form;
}

void ResetForKind(RuleForm& form)
{
    const bool ipv6 = form.ipVersion == 1;
    switch (form.addressKind) {
    case kAnyAddress:
        if (ipv6)
            form.first6.clear(), form.second6.clear();
        else
            form.first4 = form.second4 = {};
        break;
    case kOneAddress:
        if (ipv6)
            form.second6.clear();
        else
            form.second4 = {};
        break;
    case kRange:
        if (!ipv6 && (form.second4.filled < 4 || form.second4.value == 0xFFFFFF00u))
            form.second4 = {4, 0};
        break;
    case kAddressMask:
        if (!ipv6 && form.second4.filled == 0)
            form.second4 = {4, 0xFFFFFF00u};
        break;
    default:
        break;
    }
}

bool IsIpv6Text(const std::string& text)
{
    return text.size() <= static_cast<std::size_t>(kMaxAddressText) && MatchesWhole(kIpv6Expression, text);
}

bool IsPortsText(const std::string& text)
{
    return text.size() <= static_cast<std::size_t>(kMaxPortsText) && MatchesWhole(kPortsExpression, text);
}

Verdict Validate(const RuleForm& form)
{
    const int kind = form.addressKind;
    bool firstFails = false, secondFails = false;
    if (form.ipVersion == 1) {
        firstFails = !IsIpv6Text(form.first6);
        if (kind == kAddressMask)
            // A mask is an IPv6 address or a prefix length; "a/" with nothing after it is no rule.
            secondFails = !IsIpv6Text(form.second6) && !PrefixOf(Trimmed(form.second6), 128);
        else
            secondFails = !form.second6.empty() && !IsIpv6Text(form.second6);
        if (kind == kRange && !secondFails && !firstFails) {
            const auto low = Ipv6Bytes(form.first6), high = Ipv6Bytes(form.second6);
            secondFails = !low || !high || std::memcmp(high->data(), low->data(), 16) <= 0;
        }
    } else {
        // 0.0.0.0 is an address only as the network of a mask (with mask 0.0.0.0: every address).
        const auto fails = [&](const Ipv4Field& f) { return f.filled == 0 || (f.value == 0 && kind != kAddressMask); };
        firstFails = fails(form.first4);
        secondFails = fails(form.second4);
        if (kind == kRange && !secondFails && !firstFails && form.second4.value <= form.first4.value)
            secondFails = true;
    }

    Verdict verdict;
    switch (kind) {
    case kOneAddress:
        if (firstFails)
            verdict = {kMsgNoAddress, Focus::kFirst};
        break;
    case kRange:
        if (firstFails || secondFails)
            verdict = {kMsgBadRange, secondFails ? Focus::kSecond : Focus::kFirst};
        break;
    case kAddressMask:
        if (secondFails)
            verdict = {kMsgBadMask, Focus::kSecond};
        else if (firstFails)
            verdict = {kMsgBadRange, Focus::kFirst};
        break;
    default:
        break;
    }
    if (verdict.message == 0 && form.portKind == 1 && !IsPortsText(form.ports))
        verdict = {kMsgBadPorts, Focus::kPorts};
    return verdict;
}

void WriteRule(const RuleForm& form, bool filledFromRule, FwRule& rule)
{
    if (!filledFromRule)
        rule.isEnabled = true;
    rule.direction = form.direction + 1;
    rule.protocol = form.protocol + 1;
    rule.allow = form.action == 0;
    const bool ipv6 = form.ipVersion == 1;
    const std::string first = ipv6 ? form.first6 : Ipv4Text(form.first4.value);
    const std::string second = ipv6 ? form.second6 : Ipv4Text(form.second4.value);
    switch (form.addressKind) {
    case kOneAddress:
        rule.addresses = first;
        break;
    case kRange:
        rule.addresses = first + "-" + second;
        break;
    case kAddressMask:
        rule.addresses = first + "/" + second;
        break;
    default:
        rule.addresses.clear();
        break;
    }
    rule.ports = form.portKind == 1 ? form.ports : std::string();
}

std::optional<std::string> ReduceDomain(std::string_view typed)
{
    std::string text(typed);
    if (text.empty())
        return std::nullopt;
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Lower-cased first, so a scheme written in capitals goes as well.
    for (const std::string scheme : {"http://", "https://", "ftp://"})
        for (auto at = text.find(scheme); at != std::string::npos; at = text.find(scheme, at))
            text.erase(at, scheme.size());

    std::string domain;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kDomainExpression), PCRE2_ZERO_TERMINATED,
        PCRE2_CASELESS, &error, &offset, nullptr);
    if (!code)
        return std::nullopt;
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
    if (match && pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, match, nullptr) >= 2) {
        const PCRE2_SIZE* spans = pcre2_get_ovector_pointer(match);
        domain = text.substr(spans[2], spans[3] - spans[2]);
    }
    pcre2_match_data_free(match);
    pcre2_code_free(code);

    Platform::Inet::UrlParts parts;
    if (domain.empty() || !Platform::Inet::CrackUrl("http://" + domain, Platform::Inet::kCrackUnescape, parts))
        return std::nullopt;
    return domain;
}

bool WriteWebRule(std::string_view typed, int categoryIndex, WfRule& rule)
{
    const auto domain = ReduceDomain(typed);
    if (!domain || (categoryIndex != 0 && categoryIndex != 1))
        return false;
    rule.domain = *domain;
    rule.category = categoryIndex == 0 ? KorvelAV::WfCategory::WF_CATEGORY_BLOCKED : KorvelAV::WfCategory::WF_CATEGORY_CONTENT_RESTRICTED;
    return true;
}

}  // namespace FirewallForms
