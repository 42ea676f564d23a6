// Inside a private network namespace (tests/netns/run): with only the loopback the machine sees
// no connection and the auxiliary service's answer counts; with a veth pair, an address and a
// default route it sees one without asking.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/shell/Utilities.h"

namespace {

class CountingAux : public KorvelAV::AuxServiceRpcNull {
public:
    std::int32_t CheckInternetConnection() override
    {
        ++asked;
        return 0;
    }
    int asked = 0;
};

TEST(InternetNamespace, OnlyTheLoopbackAsksTheAuxiliaryServiceAndARouteDoesNot)
{
    CountingAux aux;
    EXPECT_FALSE(KorvelAV::Shell::IsInternetConnected(aux));
    EXPECT_EQ(aux.asked, 1);
    ASSERT_EQ(std::system("ip link add ksn0 type veth peer name ksn1 && ip addr add 10.78.0.1/24 dev ksn0"
                          " && ip link set ksn0 up && ip link set ksn1 up"
                          " && ip route add default via 10.78.0.2 dev ksn0"),
        0);
    EXPECT_TRUE(KorvelAV::Shell::IsInternetConnected(aux));
    EXPECT_EQ(aux.asked, 1) << "the machine's own answer is enough";
}

}  // namespace
