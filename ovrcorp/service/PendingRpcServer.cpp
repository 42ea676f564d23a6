/*
 * Answers Thrift calls on a pipe with a failure, so that the pipe can be served without a real
 * handler. One processor reads each request to its end and writes the refusal; a singleton factory
 * hands it to the server, which Serve starts and returns to its owner. The set of method names
 * passed down decides which form of refusal a method gets.
 */
#include "ovrcorp/service/PendingRpcServer.h"

#include <set>
#include <string>

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TProtocol.h>

#include "contract/RpcServer.h"
#include "ovrcorp/service/CoreService.h"

namespace {

using apache::thrift::TApplicationException;
using apache::thrift::protocol::T_CALL;
using apache::thrift::protocol::T_EXCEPTION;
using apache::thrift::protocol::T_ONEWAY;
using apache::thrift::protocol::T_REPLY;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;

class NotImplementedProcessor : public apache::thrift::TProcessor {
public:
    explicit NotImplementedProcessor(std::set<std::string> withoutException)
        : withoutException_(std::move(withoutException))
    {
    }

    // The request is read to its end, arguments included, before any answer, because the next
    // message on the connection starts right after it.
    bool process(std::shared_ptr<TProtocol> in, std::shared_ptr<TProtocol> out, void*) override
    {
        std::string name;
        TMessageType type;
        int32_t seqid = 0;
        in->readMessageBegin(name, type, seqid);
        in->skip(apache::thrift::protocol::T_STRUCT);
        in->readMessageEnd();
        in->getTransport()->readEnd();
        // A oneway caller reads no reply; one written here would be taken for the answer to its
        // next call.
        if (type == T_ONEWAY)
            return true;
        // A method listed here has no field for OperationFailed in its result, so only an
        // application exception can tell its caller of the failure.
        if (type != T_CALL || withoutException_.count(name)) {
            TApplicationException x(type == T_CALL ? TApplicationException::UNKNOWN
                                                   : TApplicationException::INVALID_MESSAGE_TYPE,
                                    name + " is not implemented");
            out->writeMessageBegin(name, T_EXCEPTION, seqid);
            x.write(out.get());
        } else {
            // The result record with its field 1, the OperationFailed {1: code, 2: description}.
            out->writeMessageBegin(name, T_REPLY, seqid);
            out->writeStructBegin("result");
            out->writeFieldBegin("e", apache::thrift::protocol::T_STRUCT, 1);
            out->writeStructBegin("OperationFailed");
            out->writeFieldBegin("code", apache::thrift::protocol::T_I32, 1);
            out->writeI32(0);
            out->writeFieldEnd();
            out->writeFieldBegin("description", apache::thrift::protocol::T_STRING, 2);
            out->writeString("not implemented");
            out->writeFieldEnd();
            out->writeFieldStop();
            out->writeStructEnd();
            out->writeFieldEnd();
            out->writeFieldStop();
            out->writeStructEnd();
        }
        out->writeMessageEnd();
        out->getTransport()->writeEnd();
        out->getTransport()->flush();
        return true;
    }

private:
    // One processor serves all connections, so this set is const and can be read without a lock.
    const std::set<std::string> withoutException_;
};

// The returned pointer to void still runs the RpcServer destructor when the last owner lets go.
std::shared_ptr<void> Serve(const char* pipeName, std::set<std::string> withoutException)
{
    auto server = std::make_shared<KorvelAV::Contract::RpcServer>(
        pipeName, NotImplementedProcessorFactory(std::move(withoutException)));
    server->Start();
    return server;
}

}  // namespace

std::shared_ptr<apache::thrift::TProcessorFactory> NotImplementedProcessorFactory(
    std::set<std::string> withoutException)
{
    return std::make_shared<apache::thrift::TSingletonProcessorFactory>(
        std::make_shared<NotImplementedProcessor>(std::move(withoutException)));
}

// With an empty set, each T_CALL request gets OperationFailed; the kernel is neither used nor
// kept.
std::shared_ptr<void> MakePendingFirewallRpcServer(const std::shared_ptr<CKernel>&)
{
    return Serve(kFirewallPipeName, {});
}
