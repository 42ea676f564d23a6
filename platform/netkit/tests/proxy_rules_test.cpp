// The nftables text the proxy backend makes of driver rules: what is diverted, where, and what is
// let pass. A wrong line here diverts traffic the firewall never asked for, or none at all.
#include "platform/netkit/proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using nfapi::Rule;

nfapi::ProxyPorts Ports()
{
    nfapi::ProxyPorts ports;
    ports.out4 = 4001;
    ports.out6 = 4002;
    ports.in4 = 4003;
    ports.in6 = 4004;
    return ports;
}

Rule Make(std::int32_t protocol, std::uint8_t direction, std::uint32_t flags)
{
    Rule rule;
    rule.protocol = protocol;
    rule.direction = direction;
    rule.filteringFlag = flags;
    return rule;
}

TEST(ProxyRules, DriverRulesBecomeRedirectsOrPassesPerChainAndFamily)
{
    const std::string T = "add rule inet kv ";
    struct Case {
        const char* name;
        Rule rule;
        std::string lines;
    };
    Rule outPort80 = Make(nfapi::kTcp, nfapi::kOut, nfapi::kFilter);
    outPort80.remotePort = htons(80);
    outPort80.ipFamily = AF_INET;
    Rule inLocalPort = Make(0, nfapi::kIn, nfapi::kFilter);
    inLocalPort.localPort = htons(8080);
    inLocalPort.ipFamily = AF_INET6;
    Rule netmask = Make(nfapi::kTcp, nfapi::kOut, nfapi::kAllow);
    const std::uint8_t net[4] = {10, 1, 0, 0}, mask[4] = {255, 255, 0, 0};
    std::memcpy(netmask.remoteIpAddress, net, 4);
    std::memcpy(netmask.remoteIpAddressMask, mask, 4);
    Rule oddMask = Make(nfapi::kTcp, nfapi::kIn, nfapi::kFilter);
    const std::uint8_t host[4] = {192, 0, 2, 7}, odd[4] = {255, 0, 255, 0};
    std::memcpy(oddMask.remoteIpAddress, host, 4);
    std::memcpy(oddMask.remoteIpAddressMask, odd, 4);
    Rule oneProcess = Make(nfapi::kTcp, nfapi::kOut, nfapi::kAllow);
    oneProcess.processId = 1234;
    oneProcess.ipFamily = AF_INET;

    const Case cases[] = {
        {"every TCP connection both ways", Make(nfapi::kTcp, nfapi::kBoth, nfapi::kFilter),
            T + "output meta nfproto ipv4 meta l4proto tcp redirect to :4001\n" + T
                + "output meta nfproto ipv6 meta l4proto tcp redirect to :4002\n" + T
                + "prerouting meta nfproto ipv4 meta l4proto tcp redirect to :4003\n" + T
                + "prerouting meta nfproto ipv6 meta l4proto tcp redirect to :4004\n"},
        {"UDP is never diverted", Make(nfapi::kUdp, nfapi::kBoth, nfapi::kFilter), ""},
        {"outgoing to a remote port", outPort80,
            T + "output meta nfproto ipv4 meta l4proto tcp tcp dport 80 redirect to :4001\n"},
        {"incoming to a local port, any protocol", inLocalPort,
            T + "prerouting meta nfproto ipv6 meta l4proto tcp tcp dport 8080 redirect to :4004\n"},
        {"a network let pass", netmask, T + "output meta nfproto ipv4 meta l4proto tcp ip daddr 10.1.0.0/16 accept\n"},
        {"a mask with holes, incoming remote is the source", oddMask,
            T
                + "prerouting meta nfproto ipv4 meta l4proto tcp ip saddr & 255.0.255.0 == 192.0.2.0"
                  " redirect to :4003\n"},
        {"one process: diverted, the proxy decides", oneProcess,
            T + "output meta nfproto ipv4 meta l4proto tcp redirect to :4001\n"},
    };
    nfapi::ProxyOptions options;
    options.table = "kv";
    for (const Case& c : cases)
        EXPECT_EQ(nfapi::DiversionRules(options, Ports(), c.rule), c.lines) << c.name;

    // Without an IPv6 listener nothing of IPv6 is diverted, and later rules do not catch it.
    nfapi::ProxyPorts v4only = Ports();
    v4only.out6 = v4only.in6 = 0;
    EXPECT_EQ(nfapi::DiversionRules(options, v4only, Make(nfapi::kTcp, nfapi::kOut, nfapi::kFilter)),
        T + "output meta nfproto ipv4 meta l4proto tcp redirect to :4001\n" + T
            + "output meta nfproto ipv6 meta l4proto tcp accept\n");
}

TEST(ProxyRules, TableLetsMarkedSocketsPassBeforeAnyRule)
{
    nfapi::ProxyOptions options;
    options.table = "kv";
    options.mark = 0x4b56;
    const std::string script
        = nfapi::DiversionScript(options, Ports(), {Make(nfapi::kTcp, nfapi::kOut, nfapi::kFilter)}, true);
    const auto mark = script.find("add rule inet kv output meta mark 0x00004b56 accept\n");
    ASSERT_NE(mark, std::string::npos) << script;
    EXPECT_LT(mark, script.find("redirect"));
    EXPECT_EQ(script.find("add table inet kv { flags owner; }\n"), 0u) << script;
    EXPECT_EQ(nfapi::DiversionScript(options, Ports(), {}, false).find("add table inet kv\n"), 0u);
}

}  // namespace
