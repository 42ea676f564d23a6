/*
 * Translates firewall and web filter values between the components' types and the contract's,
 * refusing numbers outside the known range. The small converters check before they cast, and the
 * record converters are built from them, together with the parsers and formatters for address and
 * port lists. A refusal is thrown, and records are filled field by field into the caller's object,
 * so after a throw that object may be half written and must not be used.
 */
#include "ovrcorp/Rpc/FwConversions.h"

#include "common/rpcerrors/ThrowOperationFailed.h"

namespace Firewall {
namespace {

// Applied in both directions. Other protocol bits are removed silently, not refused.
constexpr int32_t kCarriedProtocols = kProtocolTcp | kProtocolUdp;

// Does not return, so the callers can go straight on to the cast after their check. The code is
// the same for each refusal; only the text tells them apart.
[[noreturn]] void Refuse(const char* text) { ThrowOperationFailed(2, text); }

}  // namespace

RuleGroup FromFwGroup(int32_t group)
{
    // The check must come before the cast, which would accept a number that names no group.
    if (group != 0 && group != 1)
        Refuse("Invalid rule group");
    return static_cast<RuleGroup>(group);
}

KorvelAV::FwGroup ToFwGroup(RuleGroup group)
{
    const auto value = static_cast<int32_t>(group);
    if (value != 0 && value != 1)
        Refuse("Invalid rule group");
    return static_cast<KorvelAV::FwGroup>(value);
}

ApplicationMode FromFwApplicationMode(int32_t mode)
{
    // The contract counts modes from 1 and the component from 0: 1 becomes 0, 4 becomes 3, and 0
    // or 5 is refused.
    if (mode < 1 || mode > 4)
        Refuse("Invalid application mode");
    return static_cast<ApplicationMode>(mode - 1);
}

KorvelAV::FwApplicationMode ToFwApplicationMode(ApplicationMode mode)
{
    const auto value = static_cast<int32_t>(mode);
    // The range is that of the component, checked before the shift back: 0 to 3 becomes 1 to 4.
    if (value < 0 || value > 3)
        Refuse("Invalid application mode");
    return static_cast<KorvelAV::FwApplicationMode>(value + 1);
}

Direction FromFwDirection(int32_t direction)
{
    // Directions have the same numbers, 1 to 3, on both sides, so no shift is needed.
    if (direction < 1 || direction > 3)
        Refuse("Invalid direction");
    return static_cast<Direction>(direction);
}

int32_t ToFwDirection(Direction direction)
{
    const auto value = static_cast<int32_t>(direction);
    if (value < 1 || value > 3)
        Refuse("Invalid direction");
    return value;
}

WebFilter::Category FromWfCategory(int32_t category)
{
    if (category != 1 && category != 2)
        Refuse("Invalid WebFilter rule category");
    return static_cast<WebFilter::Category>(category);
}

KorvelAV::WfCategory ToWfCategory(WebFilter::Category category)
{
    const auto value = static_cast<int32_t>(category);
    if (value != 1 && value != 2)
        Refuse("Invalid WebFilter rule category");
    return static_cast<KorvelAV::WfCategory>(value);
}

void FromFwRule(const KorvelAV::FwRule& in, Rule& out)
{
    out.id = in.id;
    out.direction = FromFwDirection(in.direction);
    // Masked before narrowing to a byte. A value with neither carried bit set becomes 0 and is
    // still accepted.
    out.protocol = static_cast<uint8_t>(in.protocol & kCarriedProtocols);
    out.enabled = in.isEnabled;
    out.allow = in.allow;
    // Both lists arrive as text; a false result from either parser refuses the whole rule.
    if (!ParseAddressFilter(in.addresses, out.addresses))
        Refuse("Invalid address list");
    if (!ParsePortFilter(in.ports, out.ports))
        Refuse("Invalid port list");
}

void ToFwRule(const Rule& in, KorvelAV::FwRule& out)
{
    out.id = in.id;
    // Can throw although the rule comes from the component: the direction is checked on the way
    // out as well.
    out.direction = ToFwDirection(in.direction);
    out.protocol = in.protocol & kCarriedProtocols;
    out.isEnabled = in.enabled;
    out.allow = in.allow;
    out.ports = FormatPortFilter(in.ports);
    out.addresses = FormatAddressFilter(in.addresses);
}

void ToFwApplication(const Application& in, KorvelAV::FwApplication& out)
{
    out.id = in.id;
    out.path = in.path;
    out.mode = ToFwApplicationMode(in.mode);
    out.friendlyName = in.name;
    // Copied by range, so the two icon containers need not be of the same type; an empty icon
    // gives an empty field.
    out.icon.assign(in.icon.begin(), in.icon.end());
}

void ToFwNotification(const PendingNotification& in, KorvelAV::FwNotification& out)
{
    out.id = static_cast<int32_t>(in.id);
    out.direction = ToFwDirection(in.direction);
    out.protocol = in.protocol & kCarriedProtocols;
    out.address = in.remoteAddress;
    out.port = in.port;
    // Cast to the contract's signed 32-bit field, like the notification's id above.
    out.processId = static_cast<int32_t>(in.process.processId);
    out.processPath = in.process.imagePath;
    out.isExeSigned = in.process.isSigned;
    out.appDisplayName = in.description;
    out.appIcon.assign(in.icon.begin(), in.icon.end());
    out.appSignedBy = in.signer;
    // Taken from the process record, not from the notification itself.
    out.appId = in.process.userApplicationId;
}

void ToWfRule(const WebFilter::WfRule& in, KorvelAV::WfRule& out)
{
    out.id = in.id;
    out.domain = in.domain;
    out.category = ToWfCategory(in.category);
}

WebFilter::WfRule FromWfRule(const KorvelAV::WfRule& in)
{
    WebFilter::WfRule out;
    out.id = in.id;
    out.domain = in.domain;
    // The only field that can be refused; id and domain are copied without a check.
    out.category = FromWfCategory(in.category);
    return out;
}

}  // namespace Firewall
