/*
 * Checks which connections a firewall rule matches and what verdict an application's rules give.
 * Small builders turn address text, ports and filter strings into Connection and Rule values. One
 * table runs pairs of them through RuleMatches, another test runs whole applications through
 * EvaluateApplication, and the rest pin the values of empty records and the sharing of parsed
 * filter lists between copied rules.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <cstring>

#include <gtest/gtest.h>

#include "ovrcorp/firewall/RuleModel.h"

namespace {

using namespace Firewall;

// Tries the text as IPv4 first and as IPv6 only when that fails, then copies the matching sockaddr
// to the start of a zeroed buffer. Text that is neither records a test failure and returns the
// buffer still all zero, so the test goes on but is marked as failed.
SocketAddress Endpoint(const char* ip, uint16_t port)
{
    SocketAddress out {};
    sockaddr_in v4 {};
    sockaddr_in6 v6 {};
    if (inet_pton(AF_INET, ip, &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        // Socket addresses hold the port in network byte order, so it must be converted here and
        // below.
        v4.sin_port = htons(port);
        std::memcpy(out.data(), &v4, sizeof v4);
    } else if (inet_pton(AF_INET6, ip, &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        std::memcpy(out.data(), &v6, sizeof v6);
    } else {
        ADD_FAILURE() << "bad fixture address " << ip;
    }
    return out;
}

// The local port is fixed at 40000, so a port filter of "40000" shows whether a rule wrongly looks
// at the local end of an outgoing connection.
Connection Outgoing(const char* remote, uint16_t remotePort, uint8_t protocol = kProtocolTcp)
{
    return {Direction::Outgoing, protocol, Endpoint("192.168.1.2", 40000), Endpoint(remote, remotePort)};
}

// Here the varying port is the local one and the remote port is fixed at 50000, the mirror image
// of Outgoing.
Connection Incoming(const char* remote, uint16_t localPort, uint8_t protocol = kProtocolTcp)
{
    return {Direction::Incoming, protocol, Endpoint("192.168.1.2", localPort), Endpoint(remote, 50000)};
}

// Builds an enabled rule and sends the filter texts through the real parsers, so the matching
// tests also depend on those. The default empty texts must parse too, and the cases that use them
// expect no restriction. The checks are EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value.
Rule MakeRule(
    Direction direction, uint8_t protocol, const char* addresses = "", const char* ports = "", bool allow = true)
{
    Rule r;
    r.id = 1;
    r.direction = direction;
    r.protocol = protocol;
    r.enabled = true;
    r.allow = allow;
    EXPECT_TRUE(ParseAddressFilter(addresses, r.addresses)) << addresses;
    EXPECT_TRUE(ParsePortFilter(ports, r.ports)) << ports;
    return r;
}

// An empty rule is disabled and has protocol 0, and either of these alone keeps it from matching.
// Group -1 stands for a rule outside a group.
TEST(RuleModel, DefaultsOfEmptyRecords)
{
    const Rule rule;
    EXPECT_EQ(rule.id, 0);
    EXPECT_EQ(rule.groupId, -1);
    EXPECT_EQ(rule.addresses, nullptr);
    EXPECT_EQ(rule.ports, nullptr);
    EXPECT_EQ(rule.direction, Direction::Both);
    EXPECT_EQ(rule.protocol, 0);
    EXPECT_FALSE(rule.enabled);
    EXPECT_FALSE(rule.allow);
    const Application app;
    EXPECT_EQ(app.id, 0);
    EXPECT_EQ(app.mode, ApplicationMode::ByRules);
    EXPECT_TRUE(app.rules.empty() && app.icon.empty() && app.path.empty() && app.name.empty());
    // Pins the numbers behind the enumerators, so reordering the enum fails here.
    EXPECT_EQ(static_cast<int32_t>(RuleGroup::System), 0);
    EXPECT_EQ(static_cast<int32_t>(RuleGroup::User), 1);
}

TEST(RuleModel, RuleMatching)
{
    Rule disabled = MakeRule(Direction::Both, kProtocolBoth);
    disabled.enabled = false;
    Rule presentButEmptyPorts = MakeRule(Direction::Both, kProtocolBoth);
    // A list object without ranges differs from a null pointer: null leaves the port open, while
    // an empty list is expected to match no port.
    presentButEmptyPorts.ports = std::make_shared<PortList>();
    SocketAddress unix {};
    const sa_family_t local = AF_UNIX;
    // Only the family is filled in, so the address is neither IPv4 nor IPv6 and the rest of the
    // buffer stays zero.
    std::memcpy(unix.data(), &local, sizeof local);
    Connection otherFamily = Outgoing("10.0.0.1", 80);
    otherFamily.remote = unix;

    struct Case {
        const char* what;
        Rule rule;
        Connection connection;
        bool matches;
    } cases[] = {
        {"both ways, both protocols, no lists: outgoing TCP", MakeRule(Direction::Both, kProtocolBoth),
            Outgoing("8.8.8.8", 53), true},
        {"both ways, both protocols, no lists: incoming UDP", MakeRule(Direction::Both, kProtocolBoth),
            Incoming("2001:db8::1", 53, kProtocolUdp), true},
        {"a disabled rule", disabled, Outgoing("8.8.8.8", 53), false},
        {"protocol 0 matches nothing", MakeRule(Direction::Both, 0), Outgoing("8.8.8.8", 53), false},
        {"direction shares no bit", MakeRule(Direction::Incoming, kProtocolBoth), Outgoing("8.8.8.8", 53), false},
        {"protocol shares no bit", MakeRule(Direction::Both, kProtocolUdp), Outgoing("8.8.8.8", 53), false},
        {"present but empty port list", presentButEmptyPorts, Outgoing("8.8.8.8", 53), false},
        {"outgoing: the remote port", MakeRule(Direction::Both, kProtocolBoth, "", "53"), Outgoing("8.8.8.8", 53),
            true},
        {"outgoing: not the local port", MakeRule(Direction::Both, kProtocolBoth, "", "40000"), Outgoing("8.8.8.8", 53),
            false},
        {"incoming: the local port", MakeRule(Direction::Both, kProtocolBoth, "", "22"), Incoming("10.0.0.7", 22),
            true},
        {"incoming: not the remote port", MakeRule(Direction::Both, kProtocolBoth, "", "50000"),
            Incoming("10.0.0.7", 22), false},
        {"incoming: the remote address", MakeRule(Direction::Both, kProtocolBoth, "10.0.0.0/24"),
            Incoming("10.0.0.7", 22), true},
        {"incoming: not the local address", MakeRule(Direction::Both, kProtocolBoth, "192.168.1.2"),
            Incoming("10.0.0.7", 22), false},
        {"IPv4 peer inside the range's bounds", MakeRule(Direction::Both, kProtocolBoth, "10.0.0.1-10.0.0.9"),
            Outgoing("10.0.0.9", 80), true},
        {"IPv4 peer past the range", MakeRule(Direction::Both, kProtocolBoth, "10.0.0.1-10.0.0.9"),
            Outgoing("10.0.0.10", 80), false},
        {"IPv4 peer and an IPv6 range", MakeRule(Direction::Both, kProtocolBoth, "::-::ffff:ffff"),
            Outgoing("10.0.0.1", 80), false},
        {"IPv6 peer in an IPv6 range", MakeRule(Direction::Both, kProtocolBoth, "10.0.0.1,2001:db8::/32"),
            Outgoing("2001:db8::5", 443), true},
        {"a peer of another family has no address to refuse", MakeRule(Direction::Both, kProtocolBoth, "10.0.0.1"),
            otherFamily, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RuleMatches(c.rule, c.connection), c.matches) << c.what;
}

TEST(RuleModel, ApplicationEvaluation)
{
    Application app;
    const Connection out = Outgoing("8.8.8.8", 53), in = Incoming("8.8.8.8", 53);
    EXPECT_EQ(EvaluateApplication(app, out), std::nullopt) << "by rules without rules decides nothing";
    // This rule would allow everything if it were enabled, so the empty result below can only come
    // from its being off.
    Rule off = MakeRule(Direction::Both, kProtocolBoth, "", "", true);
    off.enabled = false;
    app.rules = {off};
    EXPECT_EQ(EvaluateApplication(app, out), std::nullopt) << "only disabled rules decide nothing";
    // Order matters here. For the outgoing connection to port 53 the first rule is skipped as
    // disabled and the second matches and blocks, so the last is not reached. The incoming
    // connection shares no direction with the second rule and falls through to the third, which
    // allows it.
    app.rules = {off, MakeRule(Direction::Outgoing, kProtocolBoth, "", "53", false),
        MakeRule(Direction::Both, kProtocolBoth, "", "", true)};
    EXPECT_EQ(EvaluateApplication(app, out), false) << "the first matching enabled rule decides";
    EXPECT_EQ(EvaluateApplication(app, in), true);

    // The rules set above stay in place, so these rows show that the mode overrides them: mode 0
    // allows the outgoing connection that the rules block. Mode 3 separates the directions, and 7
    // and -1 are expected to block both.
    struct Case {
        int32_t mode;
        std::optional<bool> out, in;
    } modes[] = {
        {0, true, true},
        {1, false, false},
        {3, true, false},
        {7, false, false},
        {-1, false, false},
    };
    for (const auto& m : modes) {
        app.mode = static_cast<ApplicationMode>(m.mode);
        EXPECT_EQ(EvaluateApplication(app, out), m.out) << "mode " << m.mode;
        EXPECT_EQ(EvaluateApplication(app, in), m.in) << "mode " << m.mode;
    }
}

TEST(RuleModel, CopiesShareListsThatAreReplacedNeverEdited)
{
    Application first;
    first.rules = {MakeRule(Direction::Both, kProtocolBoth, "10.0.0.0/8", "80")};
    // Copying the application copies the rules but only the pointers to their filter lists.
    Application second = first;
    EXPECT_EQ(second.rules[0].addresses.get(), first.rules[0].addresses.get()) << "one list object";
    ASSERT_TRUE(ParseAddressFilter("192.168.0.0/16", second.rules[0].addresses));
    EXPECT_EQ(FormatAddressFilter(first.rules[0].addresses), "10.0.0.0/8");
    EXPECT_EQ(FormatAddressFilter(second.rules[0].addresses), "192.168.0.0/16");
}

}  // namespace
