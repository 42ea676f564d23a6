// The protocol stack every connection of the contract uses, with the adapters
// that make the generated code behave as the contract asks:
//   - strings travel as UTF-8 bytes unchanged, cut at the first zero byte
//     (binary fields are left whole);
//   - a client that gets a reply of the wrong message type or for another
//     method skips it and raises TApplicationException INVALID_MESSAGE_TYPE or
//     WRONG_METHOD_NAME, so the next call starts on a clean message boundary;
//   - every protocol has string and container size limits, so a hostile length
//     header is refused before anything is allocated, and strings (method names
//     included) grow only as their bytes arrive;
//   - a request may carry a smaller limit for its lists, sets and maps: a longer
//     one (up to the container limit) is read and dropped, the handler sees it
//     empty and RequestOverLimit() names the limit, so the server answers with
//     an error and the connection stays on a message boundary;
//   - the buffered transport starts its read budget again at every message
//     end, so long-lived connections do not die once the library's per-message
//     budget has been spent in total.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <thrift/TConfiguration.h>
#include <thrift/protocol/TProtocol.h>
#include <thrift/protocol/TProtocolDecorator.h>
#include <thrift/transport/TBufferTransports.h>

#include "contract/PipeTransport.h"

namespace KorvelAV::Contract {

struct ProtocolLimits {
    int32_t maxStringBytes = 16 * 1024 * 1024;
    int32_t maxContainerEntries = 1 << 20;
    // The most entries a container of a request may hold for the handler (0: the container
    // limit). Longer ones, up to maxContainerEntries, are read whole and dropped.
    int32_t requestContainerEntries = 0;
    // Bytes one message may take on the read side.
    int maxMessageBytes = apache::thrift::TConfiguration::DEFAULT_MAX_MESSAGE_SIZE;
};

// Which end of the calls a protocol serves: only a client checks replies.
enum class ProtocolRole { Client, Server };

// Buffer sizes of the contract's buffered transport.
constexpr uint32_t kBufferBytes = 512;

class TContractProtocol : public apache::thrift::protocol::TProtocolDecorator {
public:
    // maxStringBytes: the longest string or binary value read (0: no limit).
    // requestEntries: see ProtocolLimits::requestContainerEntries.
    TContractProtocol(std::shared_ptr<apache::thrift::protocol::TProtocol> binary, ProtocolRole role,
        int32_t maxStringBytes = 0, int32_t requestEntries = 0);

    uint32_t writeMessageBegin_virt(
        const std::string& name, const apache::thrift::protocol::TMessageType type, const int32_t seqid) override;
    uint32_t readMessageBegin_virt(
        std::string& name, apache::thrift::protocol::TMessageType& type, int32_t& seqid) override;
    uint32_t writeString_virt(const std::string& str) override;
    uint32_t readString_virt(std::string& str) override;
    uint32_t readBinary_virt(std::string& str) override;
    uint32_t readListBegin_virt(apache::thrift::protocol::TType& elemType, uint32_t& size) override;
    uint32_t readSetBegin_virt(apache::thrift::protocol::TType& elemType, uint32_t& size) override;
    uint32_t readMapBegin_virt(
        apache::thrift::protocol::TType& keyType, apache::thrift::protocol::TType& valType, uint32_t& size) override;

private:
    // Reads and drops the entries of a container past the request limit; answers the bytes.
    uint32_t DropEntries(uint32_t size, apache::thrift::protocol::TType first,
        apache::thrift::protocol::TType second = apache::thrift::protocol::T_STOP);

    // Reads a length-prefixed value as its bytes arrive, so that a length alone never makes the
    // reader allocate what the peer has not sent.
    uint32_t ReadSizedBytes(std::string& str);
    uint32_t ReadBytes(std::string& str, int32_t size);

    ProtocolRole role_;
    int32_t maxStringBytes_;
    int32_t requestEntries_;
    bool awaitingReply_ = false;
    std::string awaitedName_;
};

class TContractBufferedTransport : public apache::thrift::transport::TBufferedTransport {
public:
    using TBufferedTransport::TBufferedTransport;
    uint32_t readEnd() override;
};

class ContractTransportFactory : public apache::thrift::transport::TTransportFactory {
public:
    explicit ContractTransportFactory(ProtocolLimits limits = {}) : limits_(limits) { }
    std::shared_ptr<apache::thrift::transport::TTransport> getTransport(
        std::shared_ptr<apache::thrift::transport::TTransport> transport) override;

private:
    ProtocolLimits limits_;
};

// Expects a transport made by ContractTransportFactory (any transport works).
class ContractProtocolFactory : public apache::thrift::protocol::TProtocolFactory {
public:
    explicit ContractProtocolFactory(ProtocolRole role, ProtocolLimits limits = {}) : role_(role), limits_(limits) { }
    std::shared_ptr<apache::thrift::protocol::TProtocol> getProtocol(
        std::shared_ptr<apache::thrift::transport::TTransport> transport) override;

private:
    ProtocolRole role_;
    ProtocolLimits limits_;
};

// While a server thread reads a request and runs its handler: the request limit one of its
// containers went past (their entries were dropped), else 0.
int32_t RequestOverLimit() noexcept;

// The whole stack over a raw transport: buffered transport, binary protocol
// (strict writing on, strict reading off) with limits, contract decorator.
std::shared_ptr<apache::thrift::protocol::TProtocol> MakeProtocol(
    std::shared_ptr<apache::thrift::transport::TTransport> raw, ProtocolRole role, const ProtocolLimits& limits = {});

// Opens a pipe and builds the client stack over it; throws TTransportException
// when the pipe cannot be opened.
std::shared_ptr<apache::thrift::protocol::TProtocol> OpenPipeProtocol(
    const std::string& pipeName, PipeScope scope = PipeScope::Machine, const ProtocolLimits& limits = {});

}  // namespace KorvelAV::Contract
