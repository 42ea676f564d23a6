/*
 * Checks the conversions between the firewall's own records and the contract types sent over RPC,
 * in both directions. Values outside an enumeration's range and unreadable lists must raise
 * OperationFailed with code 2 and a fixed description, which a helper turns into a string for the
 * tables. Accepted values are compared field by field, and rules are also converted back to show
 * what survives the round trip.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "contract/gen-cpp/KorvelAV_types.h"
#include "ovrcorp/Rpc/FwConversions.h"

namespace {

using namespace Firewall;

// The text of the refusal the call raises, "" when it passes.
std::string Refusal(const std::function<void()>& call)
{
    // Only the contract's own exception is caught; any other type passes through and fails the
    // test. An expected "" in a table therefore also asserts that the call did not throw.
    try {
        call();
    } catch (const KorvelAV::OperationFailed& e) {
        EXPECT_EQ(e.code, 2) << e.description;
        return e.description;
    }
    return "";
}

// The id and both flags differ from the defaults of Rule (0, false, false), so a field the
// conversion forgets to copy shows up in the checks.
KorvelAV::FwRule ContractRule(int32_t direction, int32_t protocol, std::string addresses, std::string ports)
{
    KorvelAV::FwRule rule;
    rule.id = 17;
    rule.direction = direction;
    rule.protocol = protocol;
    rule.addresses = std::move(addresses);
    rule.ports = std::move(ports);
    rule.isEnabled = true;
    rule.allow = true;
    return rule;
}

TEST(FwConversions, ContractRulesConvertInFieldOrderAndWriteBackTheSameTexts)
{
    // The mask is the contract's protocol number cut to its two low bits: 7 gives 3, 5 gives 1 and
    // 4 gives 0. The last is accepted although a rule with mask 0 matches nothing.
    struct Case {
        const char* what;
        KorvelAV::FwRule in;
        std::string refusal;
        uint8_t mask;
        const char* addresses;  // written back
        const char* ports;
    };
    // Fields are checked in the order direction, addresses, ports, and the first bad one names the
    // refusal. Two rows carry two bad fields each to hold that order: direction 0 wins over "not
    // an address", and the address list "bad" over port 65536.
    const Case cases[] = {
        {"TCP and UDP of protocol 7", ContractRule(2, 7, "", ""), "", 3, "", ""},
        {"protocol 4 carries no bit", ContractRule(2, 4, "", ""), "", 0, "", ""},
        {"protocol 5 keeps TCP", ContractRule(1, 5, "", ""), "", 1, "", ""},
        {"a port list", ContractRule(3, 1, "", "80,443"), "", 1, "", "80,443"},
        {"addresses and a port range", ContractRule(1, 2, "10.0.0.1,10.2.0.0/16", "1000-2000"), "", 2,
            "10.0.0.1,10.2.0.0/16", "1000-2000"},
        {"direction 0 before a bad address list", ContractRule(0, 1, "not an address", ""), "Invalid direction", 0, "",
            ""},
        {"direction 4", ContractRule(4, 1, "", ""), "Invalid direction", 0, "", ""},
        {"a bad address list", ContractRule(2, 1, "10.0.0.300", ""), "Invalid address list", 0, "", ""},
        {"an address list before a bad port list", ContractRule(2, 1, "bad", "65536"), "Invalid address list", 0, "",
            ""},
        {"a port past 65535", ContractRule(2, 1, "", "65536"), "Invalid port list", 0, "", ""},
        {"an empty port item", ContractRule(2, 1, "", "80,,-1"), "Invalid port list", 0, "", ""},
    };
    for (const Case& c : cases) {
        Rule rule;
        ASSERT_EQ(Refusal([&] { FromFwRule(c.in, rule); }), c.refusal) << c.what;
        // A refused rule ends here; what the conversion had already written to it is not part of
        // the expectation.
        if (!c.refusal.empty())
            continue;
        EXPECT_EQ(rule.id, 17) << c.what;
        EXPECT_EQ(rule.groupId, -1) << c.what << ": the default rule's group id stays";
        EXPECT_EQ(static_cast<int32_t>(rule.direction), c.in.direction) << c.what;
        EXPECT_EQ(rule.protocol, c.mask) << c.what;
        EXPECT_TRUE(rule.enabled && rule.allow) << c.what;
        // Compares two truth values: the list must be null exactly when the contract text was
        // empty. An empty list in its place would match nothing instead of everything.
        EXPECT_EQ(rule.addresses == nullptr, c.in.addresses.empty()) << c.what << ": no text is no list (any)";
        EXPECT_EQ(rule.ports == nullptr, c.in.ports.empty()) << c.what;

        KorvelAV::FwRule back;
        ToFwRule(rule, back);
        EXPECT_EQ(back.id, 17) << c.what;
        EXPECT_EQ(back.direction, c.in.direction) << c.what;
        // The mask comes back, not the number first sent: a rule received with protocol 7 is
        // returned with 3.
        EXPECT_EQ(back.protocol, c.mask) << c.what;
        EXPECT_EQ(back.addresses, c.addresses) << c.what;
        EXPECT_EQ(back.ports, c.ports) << c.what;
        EXPECT_TRUE(back.isEnabled && back.allow) << c.what;
    }
}

TEST(FwConversions, EnumerationMapsRefuseEveryValueOutsideTheirRangeBothWays)
{
    // Each call carries its own value check, so one table covers both accepted and refused values.
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string refusal;
    };
    // Contract modes lie one above the internal ones: 1 is AllowAll (0) and 4 is AllowOutgoing
    // (3), so 0 and 5 are the first values outside on either side. Groups keep their numbers, with
    // 1 as User in both. The casts on the internal side produce values that no enumerator has, as
    // a damaged stored number could.
    const Case cases[] = {
        {"contract mode 1", [] { EXPECT_EQ(FromFwApplicationMode(1), ApplicationMode::AllowAll); }, ""},
        {"contract mode 4", [] { EXPECT_EQ(FromFwApplicationMode(4), ApplicationMode::AllowOutgoing); }, ""},
        {"contract mode 0", [] { FromFwApplicationMode(0); }, "Invalid application mode"},
        {"contract mode 5", [] { FromFwApplicationMode(5); }, "Invalid application mode"},
        {"internal AllowOutgoing", [] { EXPECT_EQ(ToFwApplicationMode(ApplicationMode::AllowOutgoing), 4); }, ""},
        {"internal mode 4", [] { ToFwApplicationMode(static_cast<ApplicationMode>(4)); }, "Invalid application mode"},
        {"internal mode -1", [] { ToFwApplicationMode(static_cast<ApplicationMode>(-1)); }, "Invalid application mode"},
        {"contract group 1", [] { EXPECT_EQ(FromFwGroup(1), RuleGroup::User); }, ""},
        {"contract group 2", [] { FromFwGroup(2); }, "Invalid rule group"},
        {"contract group -1", [] { FromFwGroup(-1); }, "Invalid rule group"},
        {"internal group 0", [] { EXPECT_EQ(ToFwGroup(RuleGroup::System), KorvelAV::FW_GROUP_SYSTEM); }, ""},
        {"internal group 2", [] { ToFwGroup(static_cast<RuleGroup>(2)); }, "Invalid rule group"},
        {"internal direction 0", [] { ToFwDirection(static_cast<Direction>(0)); }, "Invalid direction"},
        {"contract category 2", [] { EXPECT_EQ(FromWfCategory(2), WebFilter::Category::ContentRestricted); }, ""},
        {"contract category 3", [] { FromWfCategory(3); }, "Invalid WebFilter rule category"},
        {"contract category 0", [] { FromWfCategory(0); }, "Invalid WebFilter rule category"},
        {"internal category 3", [] { ToWfCategory(static_cast<WebFilter::Category>(3)); },
            "Invalid WebFilter rule category"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Refusal(c.call), c.refusal) << c.what;
}

TEST(FwConversions, InternalRuleWithABadDirectionIsRefusedNotSent)
{
    Rule rule;
    // Zero has neither the incoming nor the outgoing bit, so there is no contract direction to
    // send for it.
    rule.direction = static_cast<Direction>(0);
    KorvelAV::FwRule out;
    EXPECT_EQ(Refusal([&] { ToFwRule(rule, out); }), "Invalid direction");
}

TEST(FwConversions, ApplicationsCarryModeNameAndIconButNoRules)
{
    Application app;
    app.id = 12;
    app.path = "/usr/bin/tool";
    app.mode = ApplicationMode::AllowOutgoing;
    app.name = "Tool";
    app.rules.resize(3);
    KorvelAV::FwApplication out;
    ToFwApplication(app, out);
    EXPECT_EQ(out.id, 12);
    EXPECT_EQ(out.path, "/usr/bin/tool");
    EXPECT_EQ(out.mode, KorvelAV::FW_APP_ALLOW_OUTGOING);
    EXPECT_EQ(out.friendlyName, "Tool");
    EXPECT_EQ(out.icon, "") << "no icon bytes, an empty icon";

    // The icon now begins with a zero byte, which would cut it to nothing if it were handled as a
    // C string.
    app.icon = {0x00, 0xff, 0x10, 0x00};
    // Evaluation takes such a mode as BlockAll, but the conversion refuses it and does not report
    // a mode the application does not have.
    app.mode = static_cast<ApplicationMode>(7);
    KorvelAV::FwApplication refused;
    EXPECT_EQ(Refusal([&] { ToFwApplication(app, refused); }), "Invalid application mode");
    app.mode = ApplicationMode::AllowAll;
    // Reuses the object of the first conversion, so the empty icon and the old mode must both be
    // overwritten.
    ToFwApplication(app, out);
    // The explicit length is needed: built from the literal alone, the string would end at the
    // first zero byte and be empty.
    EXPECT_EQ(out.icon, std::string("\x00\xff\x10\x00", 4)) << "the icon byte for byte, zeros included";
    EXPECT_EQ(out.mode, KorvelAV::FW_APP_ALLOW_ALL);
}

TEST(FwConversions, NotificationsCarryTheQuestionAndTheProgram)
{
    // The numbers sit at the edges of their ranges to expose narrowing or sign errors: the largest
    // 32-bit id, and port 65535, which would turn into -1 through a signed 16-bit value.
    PendingNotification pending;
    pending.id = 0x7fffffff;
    pending.connectionId = 0x1234567890ULL;
    pending.direction = Direction::Incoming;
    // All eight bits are set; only the TCP and UDP bits may come through, giving 3.
    pending.protocol = 0xff;
    pending.remoteAddress = "192.0.2.7";
    pending.port = 65535;
    pending.process.processId = 4321;
    pending.process.imagePath = "/opt/app/bin/app";
    pending.process.isSigned = true;
    // Only the system list knows the program at first. Its id 5 must not appear as appId, which
    // refers to the user list alone and is -1 without an entry there.
    pending.process.systemApplicationId = 5;
    pending.description = "App";
    pending.signer = "Signer";
    pending.icon = {1, 2, 3};

    KorvelAV::FwNotification out;
    ToFwNotification(pending, out);
    EXPECT_EQ(out.id, 0x7fffffff) << "the question's number, which the reply names";
    EXPECT_EQ(out.direction, 1);
    EXPECT_EQ(out.protocol, 3);
    EXPECT_EQ(out.address, "192.0.2.7");
    EXPECT_EQ(out.port, 65535) << "widened without sign";
    EXPECT_EQ(out.processId, 4321);
    EXPECT_EQ(out.processPath, "/opt/app/bin/app");
    EXPECT_TRUE(out.isExeSigned);
    EXPECT_EQ(out.appDisplayName, "App");
    EXPECT_EQ(out.appIcon, std::string("\x01\x02\x03"));
    EXPECT_EQ(out.appSignedBy, "Signer");
    EXPECT_EQ(out.appId, -1) << "no user-list application, whatever the system list holds";

    // With a user-list entry the id is passed on, while the system id 5 is still set beside it.
    pending.process.userApplicationId = 9;
    ToFwNotification(pending, out);
    EXPECT_EQ(out.appId, 9);

    pending.direction = static_cast<Direction>(5);
    EXPECT_EQ(Refusal([&] { ToFwNotification(pending, out); }), "Invalid direction");
}

TEST(FwConversions, WebRulesBothWays)
{
    WebFilter::WfRule rule {4, "example.org", WebFilter::Category::ContentRestricted};
    KorvelAV::WfRule out;
    ToWfRule(rule, out);
    EXPECT_EQ(out.id, 4);
    EXPECT_EQ(out.domain, "example.org");
    EXPECT_EQ(out.category, KorvelAV::WF_CATEGORY_CONTENT_RESTRICTED);
    // Converting the contract rule back must give a rule equal to the one it came from.
    EXPECT_EQ(FromWfRule(out), rule);

    // The values 3 and 0 lie just outside the two categories, one tried in each direction.
    out.category = static_cast<KorvelAV::WfCategory>(3);
    EXPECT_EQ(Refusal([&] { FromWfRule(out); }), "Invalid WebFilter rule category");
    rule.category = static_cast<WebFilter::Category>(0);
    EXPECT_EQ(Refusal([&] { ToWfRule(rule, out); }), "Invalid WebFilter rule category");
}

}  // namespace
