#include "common/rpcerrors/ThrowOperationFailed.h"

#include "contract/gen-cpp/KorvelAV_types.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <climits>
#include <fstream>
#include <memory>
#include <string>

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;

namespace {

KorvelAV::OperationFailed Raise(std::int32_t code, const std::string& message) {
    try {
        ThrowOperationFailed(code, message);
    } catch (const KorvelAV::OperationFailed& e) {
        return e;
    }
    ADD_FAILURE() << "ThrowOperationFailed returned";
    return {};
}

// Reads the hexadecimal capability mask of a line such as "CapEff:" of /proc/self/status.
unsigned long long CapabilityMask(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(field.size()), nullptr, 16);
    }
    return 0;
}

}  // namespace

TEST(RpcErrorsOperationFailed, CarriesCodeAndMessageOntoTheWire) {
    struct Case { std::int32_t code; std::string message; };
    const Case cases[] = {
        {2, "Invalid firewall mode"},
        {0, "code 0 is a valid code"},
        {-1, ""},
        {INT32_MIN, "Zürich \xe2\x82\xac"},
        {INT32_MAX, std::string("not UTF-8: \xff\xfe", 13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        KorvelAV::OperationFailed raised = Raise(c.code, c.message);
        EXPECT_EQ(raised.code, c.code);
        EXPECT_EQ(raised.description, c.message);

        // What a peer reads back from the binary protocol.
        auto buffer = std::make_shared<TMemoryBuffer>();
        TBinaryProtocol protocol(buffer);
        raised.write(&protocol);
        KorvelAV::OperationFailed received;
        received.read(&protocol);
        EXPECT_EQ(received.code, c.code);
        EXPECT_EQ(received.description, c.message);
    }
}

TEST(RpcErrorsOperationFailed, IsCaughtAsAThriftException) {
    try {
        ThrowOperationFailed(7, "x");
    } catch (const apache::thrift::TException& e) {
        SUCCEED();
        return;
    }
    FAIL() << "not a TException";
}

TEST(RpcErrorsDebugPrivilege, RaisesAPermittedPtraceCapability) {
    constexpr unsigned long long ptrace = 1ull << CAP_SYS_PTRACE;
    if (!(CapabilityMask("CapPrm:") & ptrace)) {
        EnableDebugPrivilege();  // must simply return
        GTEST_SKIP() << "CAP_SYS_PTRACE is not permitted to this process";
    }
    // Take the capability out of the effective set, as a service may start.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
    data[CAP_SYS_PTRACE / 32].effective &= ~(1u << (CAP_SYS_PTRACE % 32));
    ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
    ASSERT_FALSE(CapabilityMask("CapEff:") & ptrace);

    EnableDebugPrivilege();
    EXPECT_TRUE(CapabilityMask("CapEff:") & ptrace);
    EnableDebugPrivilege();  // a second call changes nothing
    EXPECT_TRUE(CapabilityMask("CapEff:") & ptrace);
}
