// Inside a private network namespace (tests/netns/run): only the loopback gives no connection;
// a veth pair with an address and a default route gives one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/netstate/netstate.h"

namespace {

using Platform::NetState::HasInternetConnection;
using Platform::NetState::UsableInterfaces;

TEST(NetStateNamespace, OnlyTheLoopbackIsNoConnectionAndAVethWithADefaultRouteIsOne)
{
    EXPECT_TRUE(UsableInterfaces().empty());
    EXPECT_FALSE(HasInternetConnection());

    ASSERT_EQ(std::system("ip link add kvn0 type veth peer name kvn1 && ip addr add 10.77.0.1/24 dev kvn0"
                          " && ip link set kvn0 up && ip link set kvn1 up"),
        0);
    EXPECT_EQ(UsableInterfaces().count("kvn0"), 1u);
    EXPECT_FALSE(HasInternetConnection()) << "an address without a default route";
    ASSERT_EQ(std::system("ip route add default via 10.77.0.2 dev kvn0"), 0);
    EXPECT_TRUE(HasInternetConnection());
    ASSERT_EQ(std::system("ip route del default"), 0);
    EXPECT_FALSE(HasInternetConnection());
}

}  // namespace
