/*
 * Feeds hand-written route tables to HasDefaultRoute, so the parsing is tested without touching
 * the machine's network. Each case pairs an IPv4 and an IPv6 table with the expected answer, and
 * eth0 is the one usable interface throughout the table.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/netstate/netstate.h"

namespace {

using Platform::NetState::HasDefaultRoute;

const std::string kHeading = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// The run of spaces before the device checks that repeated blanks don't create extra fields.
const std::string kV6Default = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                               "fe800000000000000000000000000001 00000400 00000001 00000000 00000003     eth0\n";

TEST(NetState, ADefaultRouteCountsOnlyWhenUpAndThroughAUsableInterface)
{
    struct Case {
        const char* what;
        std::string v4;
        std::string v6;
        bool connected;
    };
    // Flags 0003 include the up bit and 0002 lacks it. The reject case has 0x200 set and the up
    // bit clear. The IPv6 prefix length is hexadecimal too, so 20 means 32 bits. The garbage lines
    // have too few fields and are dropped before any is parsed.
    const Case cases[] = {
        {"an IPv4 default route", kHeading + "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "",
            true},
        {"only the local network", kHeading + "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", "",
            false},
        {"a default route that is down", kHeading + "eth0\t00000000\t0100A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n",
            "", false},
        {"a default route through an interface without an address",
            kHeading + "wlan0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "", false},
        {"an IPv6 default route", kHeading, kV6Default, true},
        {"the loopback's reject route", kHeading,
            "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
            "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n",
            false},
        {"a prefix that is no default route", kHeading,
            "20010db8000000000000000000000000 20 00000000000000000000000000000000 00 "
            "00000000000000000000000000000000 00000100 00000001 00000000 00000001     eth0\n",
            false},
        {"garbage lines", "x y\n\t\n" + kHeading + "eth0 zz 00 qq\n", "short line\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasDefaultRoute(c.v4, c.v6, {"eth0"}), c.connected) << c.what;
    // The same route that passes above must fail once its device isn't in the set.
    EXPECT_FALSE(HasDefaultRoute("", kV6Default, {})) << "no usable interface";
}

}  // namespace
