/*
 * Decorates Thrift's binary protocol with checks on strings, containers and replies, and builds
 * the stack it runs in. Method names, strings and binary values read here all pass through
 * ReadBytes, which checks the length before it grows the string. On a client,
 * writeMessageBegin_virt notes the call that the next readMessageBegin_virt checks the reply
 * against. On a server, readMessageBegin_virt clears a thread-local mark that DropEntries sets
 * when a container is too long. The mark therefore belongs to the thread that reads the request,
 * not to the connection.
 */
#include "contract/ContractProtocol.h"

#include <algorithm>

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TProtocolException.h>

namespace KorvelAV::Contract {

using apache::thrift::TApplicationException;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TBufferBase;
using apache::thrift::transport::TTransport;

namespace {

// "ab\0cd" gives "ab"; without a zero byte find() answers npos and the whole text is kept. The
// view points into `text` and must not outlive it.
std::string_view UpToZero(const std::string& text)
{
    std::string_view view(text);
    return view.substr(0, view.find('\0'));
}

// Strings longer than this are read in steps of this size.
constexpr uint32_t kReadStep = 64 * 1024;

// The version word of a strict message header.
constexpr int32_t kVersionMask = static_cast<int32_t>(0xffff0000);
constexpr int32_t kVersion1 = static_cast<int32_t>(0x80010000);

// The request limit the request read on this thread went past; cleared when a request begins.
thread_local int32_t t_overLimit = 0;

}  // namespace

// Ask on the thread that read the request and before it begins reading another one, since that
// read clears the mark.
int32_t RequestOverLimit() noexcept { return t_overLimit; }

TContractProtocol::TContractProtocol(
    std::shared_ptr<TProtocol> binary, ProtocolRole role, int32_t maxStringBytes, int32_t requestEntries)
    : TProtocolDecorator(std::move(binary)), role_(role), maxStringBytes_(maxStringBytes),
      requestEntries_(requestEntries)
{ }

// A `second` of T_STOP means one value per entry (lists and sets). For a map the key and the value
// are skipped in turn, as they lie on the wire: 5 entries take 10 skips.
uint32_t TContractProtocol::DropEntries(
    uint32_t size, apache::thrift::protocol::TType first, apache::thrift::protocol::TType second)
{
    t_overLimit = requestEntries_;
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < size; ++i) {
        bytes += skip(first);
        if (second != apache::thrift::protocol::T_STOP)
            bytes += skip(second);
    }
    return bytes;
}

uint32_t TContractProtocol::readListBegin_virt(apache::thrift::protocol::TType& elemType, uint32_t& size)
{
    // The wrapped protocol applies the container limit here and throws past it, so only sizes it
    // accepted reach the request limit below. With a request limit of 100, a list of 100 entries
    // passes and one of 101 is dropped.
    uint32_t bytes = TProtocolDecorator::readListBegin_virt(elemType, size);
    if (requestEntries_ > 0 && size > static_cast<uint32_t>(requestEntries_)) {
        bytes += DropEntries(size, elemType);
        // The entries are already off the stream: a caller that still saw the old size would read
        // the following fields as entries.
        size = 0;
    }
    return bytes;
}

uint32_t TContractProtocol::readSetBegin_virt(apache::thrift::protocol::TType& elemType, uint32_t& size)
{
    uint32_t bytes = TProtocolDecorator::readSetBegin_virt(elemType, size);
    if (requestEntries_ > 0 && size > static_cast<uint32_t>(requestEntries_)) {
        bytes += DropEntries(size, elemType);
        size = 0;
    }
    return bytes;
}

uint32_t TContractProtocol::readMapBegin_virt(
    apache::thrift::protocol::TType& keyType, apache::thrift::protocol::TType& valType, uint32_t& size)
{
    uint32_t bytes = TProtocolDecorator::readMapBegin_virt(keyType, valType, size);
    if (requestEntries_ > 0 && size > static_cast<uint32_t>(requestEntries_)) {
        // Both types are handed over, or the values would stay in the stream and be taken for the
        // next field.
        bytes += DropEntries(size, keyType, valType);
        size = 0;
    }
    return bytes;
}

// Counts only the bytes of the value, not its length prefix. A size of 0 leaves an empty string,
// and a stream that ends early makes readAll throw with `str` partly filled.
uint32_t TContractProtocol::ReadBytes(std::string& str, int32_t size)
{
    // Must come before the cast below, which would turn -1 into 4294967295.
    if (size < 0)
        throw TProtocolException(TProtocolException::NEGATIVE_SIZE);
    if (maxStringBytes_ > 0 && size > maxStringBytes_)
        throw TProtocolException(TProtocolException::SIZE_LIMIT);
    str.clear();
    TTransport& transport = *getTransport();
    uint32_t left = static_cast<uint32_t>(size);
    while (left > 0) {
        // 150000 bytes arrive as 65536, 65536 and 18928; the string grows by one step only after
        // the step before it has been read in full.
        const uint32_t step = std::min(left, kReadStep);
        const std::size_t at = str.size();
        str.resize(at + step);
        transport.readAll(reinterpret_cast<uint8_t*>(&str[at]), step);
        left -= step;
    }
    return static_cast<uint32_t>(size);
}

uint32_t TContractProtocol::ReadSizedBytes(std::string& str)
{
    int32_t size = 0;
    const uint32_t bytes = TProtocolDecorator::readI32_virt(size);
    return bytes + ReadBytes(str, size);
}

// Only a CALL has a reply to check. A ONEWAY message clears the flag, so whatever is read next is
// not measured against an older call.
uint32_t TContractProtocol::writeMessageBegin_virt(
    const std::string& name, const TMessageType type, const int32_t seqid)
{
    if (role_ == ProtocolRole::Client) {
        awaitingReply_ = type == apache::thrift::protocol::T_CALL;
        awaitedName_ = name;
    }
    return TProtocolDecorator::writeMessageBegin_virt(name, type, seqid);
}

uint32_t TContractProtocol::readMessageBegin_virt(std::string& name, TMessageType& type, int32_t& seqid)
{
    if (role_ == ProtocolRole::Server)
        t_overLimit = 0;
    // The binary protocol's header (strict, or the old form without a version word) with the
    // name read as its bytes arrive.
    int32_t word = 0;
    // The sign of the first word tells the two header forms apart. A strict CALL starts with
    // 0x80010001, which is negative: the mask leaves 0x80010000 and the low byte 1 is the type. In
    // the old form a first word of 5 is the length of the name, followed by 5 bytes of name and a
    // type byte.
    uint32_t bytes = TProtocolDecorator::readI32_virt(word);
    if (word < 0) {
        if ((word & kVersionMask) != kVersion1)
            throw TProtocolException(TProtocolException::BAD_VERSION, "Bad version identifier");
        type = static_cast<TMessageType>(word & 0xff);
        bytes += ReadSizedBytes(name);
    } else {
        int8_t oldType = 0;
        bytes += ReadBytes(name, word);
        bytes += TProtocolDecorator::readByte_virt(oldType);
        type = static_cast<TMessageType>(oldType);
    }
    bytes += TProtocolDecorator::readI32_virt(seqid);
    if (role_ != ProtocolRole::Client || !awaitingReply_)
        return bytes;
    // Cleared before the checks, so the flag is spent even when this reply is refused and an
    // exception leaves the method.
    awaitingReply_ = false;
    // An EXCEPTION reply is passed on whatever its name is; its body is still unread and is left
    // for the caller.
    if (type == apache::thrift::protocol::T_EXCEPTION)
        return bytes;
    TApplicationException::TApplicationExceptionType fault;
    // The type is looked at first: a reply wrong in both type and name is reported as
    // INVALID_MESSAGE_TYPE.
    if (type != apache::thrift::protocol::T_REPLY)
        fault = TApplicationException::INVALID_MESSAGE_TYPE;
    else if (name != awaitedName_)
        fault = TApplicationException::WRONG_METHOD_NAME;
    else
        return bytes;
    // Consume the whole message so that the connection stays on a boundary.
    skip(apache::thrift::protocol::T_STRUCT);
    readMessageEnd();
    // Also ends the message for the transport, which renews its read budget there.
    getTransport()->readEnd();
    throw TApplicationException(fault);
}

uint32_t TContractProtocol::writeString_virt(const std::string& str)
{
    std::string_view text = UpToZero(str);
    // Nothing was cut, so the string goes on without a copy.
    if (text.size() == str.size())
        return TProtocolDecorator::writeString_virt(str);
    return TProtocolDecorator::writeString_virt(std::string(text));
}

uint32_t TContractProtocol::readString_virt(std::string& str)
{
    uint32_t bytes = ReadSizedBytes(str);
    // Cut only after every byte was read: the stream position and the returned count cover the
    // part behind the zero byte too.
    str.resize(UpToZero(str).size());
    return bytes;
}

uint32_t TContractProtocol::readBinary_virt(std::string& str) { return ReadSizedBytes(str); }

uint32_t TContractBufferedTransport::readEnd()
{
    // The base call comes first, as it settles the buffer. Bytes left between rBase_ and rBound_
    // after it belong to a following message, and NoteMessageRead is told whether there are such
    // bytes.
    uint32_t bytes = TBufferedTransport::readEnd();
    resetConsumedMessageSize();
    // The pipe's frame time covers one message: the next one starts its own.
    NoteMessageRead(*transport_, rBound_ > rBase_);
    return bytes;
}

std::shared_ptr<TTransport> ContractTransportFactory::getTransport(std::shared_ptr<TTransport> transport)
{
    // The configuration carries the message budget and is made anew for each transport.
    auto configuration = std::make_shared<apache::thrift::TConfiguration>(limits_.maxMessageBytes);
    return std::make_shared<TContractBufferedTransport>(
        std::move(transport), kBufferBytes, kBufferBytes, configuration);
}

std::shared_ptr<TProtocol> ContractProtocolFactory::getProtocol(std::shared_ptr<TTransport> transport)
{
    std::shared_ptr<TProtocol> binary;
    // Over a buffer the binary protocol reads without a virtual call per byte.
    if (auto buffered = std::dynamic_pointer_cast<TBufferBase>(transport))
        binary = std::make_shared<apache::thrift::protocol::TBinaryProtocolT<TBufferBase>>(
            buffered, limits_.maxStringBytes, limits_.maxContainerEntries, false, true);
    else
        binary = std::make_shared<apache::thrift::protocol::TBinaryProtocol>(
            transport, limits_.maxStringBytes, limits_.maxContainerEntries, false, true);
    // A client gets 0 here, so long containers in replies are held only to maxContainerEntries and
    // are never dropped.
    return std::make_shared<TContractProtocol>(std::move(binary), role_, limits_.maxStringBytes,
        role_ == ProtocolRole::Server ? limits_.requestContainerEntries : 0);
}

std::shared_ptr<TProtocol> MakeProtocol(
    std::shared_ptr<TTransport> raw, ProtocolRole role, const ProtocolLimits& limits)
{
    // The factories may go at the end of this call: the protocol shares ownership of the
    // transports beneath it.
    ContractTransportFactory transports(limits);
    ContractProtocolFactory protocols(role, limits);
    return protocols.getProtocol(transports.getTransport(std::move(raw)));
}

std::shared_ptr<TProtocol> OpenPipeProtocol(const std::string& pipeName, PipeScope scope, const ProtocolLimits& limits)
{
    return MakeProtocol(
        std::make_shared<apache::thrift::transport::TWin32PipeClient>(pipeName, scope), ProtocolRole::Client, limits);
}

}  // namespace KorvelAV::Contract
