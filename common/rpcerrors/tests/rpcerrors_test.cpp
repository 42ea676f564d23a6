/*
 * Checks that ThrowOperationFailed raises an exception whose code and description survive a round
 * trip through Thrift's binary protocol, and that it can be caught as a TException.
 */
#include "common/rpcerrors/ThrowOperationFailed.h"

#include "contract/gen-cpp/KorvelAV_types.h"

#include <gtest/gtest.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <climits>
#include <memory>
#include <string>

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;

namespace {

// Turns the throw into a return value. Another exception type passes through and fails the test; a
// normal return is recorded as a failure.
KorvelAV::OperationFailed Raise(std::int32_t code, const std::string& message)
{
    try {
        ThrowOperationFailed(code, message);
    } catch (const KorvelAV::OperationFailed& e) {
        return e;
    }
    ADD_FAILURE() << "ThrowOperationFailed returned";
    return {};
}

}  // namespace

TEST(RpcErrorsOperationFailed, CarriesCodeAndMessageOntoTheWire)
{
    struct Case {
        std::int32_t code;
        std::string message;
    };
    // The last message is 11 bytes of ASCII plus two that are not valid UTF-8; all 13 must come
    // back unchanged. The texts are short, so that they arrive whole.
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
        // One memory buffer serves both directions: read consumes the bytes that write has just
        // appended.
        TBinaryProtocol protocol(buffer);
        raised.write(&protocol);
        KorvelAV::OperationFailed received;
        received.read(&protocol);
        EXPECT_EQ(received.code, c.code);
        EXPECT_EQ(received.description, c.message);
    }
}

TEST(RpcErrorsOperationFailed, IsCaughtAsAThriftException)
{
    try {
        ThrowOperationFailed(7, "x");
    } catch (const apache::thrift::TException& e) {
        SUCCEED();
        return;
    }
    FAIL() << "not a TException";
}
