#include "platform/proc/privileges.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

// Reads the hexadecimal capability mask of a line such as "CapEff:" of /proc/self/status.
unsigned long long CapabilityMask(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stoull(line.substr(field.size()), nullptr, 16);
    }
    return 0;
}

TEST(RpcErrorsDebugPrivilege, RaisesAPermittedPtraceCapability)
{
    constexpr unsigned long long ptrace = 1ull << CAP_SYS_PTRACE;
    if (!(CapabilityMask("CapPrm:") & ptrace)) {
        platform::proc::EnableDebugPrivilege();  // must simply return
        GTEST_SKIP() << "CAP_SYS_PTRACE is not permitted to this process";
    }
    // Take the capability out of the effective set, as a service may start.
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
    data[CAP_SYS_PTRACE / 32].effective &= ~(1u << (CAP_SYS_PTRACE % 32));
    ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
    ASSERT_FALSE(CapabilityMask("CapEff:") & ptrace);

    platform::proc::EnableDebugPrivilege();
    EXPECT_TRUE(CapabilityMask("CapEff:") & ptrace);
    platform::proc::EnableDebugPrivilege();  // a second call changes nothing
    EXPECT_TRUE(CapabilityMask("CapEff:") & ptrace);
}

}  // namespace
