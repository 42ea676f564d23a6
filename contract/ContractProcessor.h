// The processor wrapper of the contract and the way a handler learns who is
// calling.
//
// ContractProcessor<P> wraps a generated processor P (ServiceRpcProcessor,
// ...). It answers a message that is neither CALL nor ONEWAY with an
// EXCEPTION reply (TApplicationException INVALID_MESSAGE_TYPE, under the name
// and sequence id received) and keeps the connection, where the generated code
// would drop it. Everything else goes to the generated dispatch.
//
// Peer credentials for handlers: while a ContractProcessor serves a message,
// CurrentPeer() on that thread returns the uid/gid/pid that the pipe server
// took with SO_PEERCRED when it accepted the connection (nullptr outside a call
// or on a connection without credentials). ContractProcessorFactory builds one
// wrapper per connection and gives it that connection's credentials, e.g.
//
//   auto factory = std::make_shared<ContractProcessorFactory<ServiceRpcProcessor, ServiceRpcIf>>(handler);
//   ... in a handler method:
//   if (const PeerCredentials* peer = CurrentPeer()) log(peer->uid);
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <thrift/TProcessor.h>
#include <thrift/protocol/TProtocol.h>

#include "contract/PipeTransport.h"

namespace KorvelAV::Contract {

const PeerCredentials* CurrentPeer() noexcept;

// Makes `peer` the current peer of this thread for its lifetime.
class ScopedCurrentPeer {
public:
    explicit ScopedCurrentPeer(const PeerCredentials* peer) noexcept;
    ~ScopedCurrentPeer();
    ScopedCurrentPeer(const ScopedCurrentPeer&) = delete;
    ScopedCurrentPeer& operator=(const ScopedCurrentPeer&) = delete;

private:
    const PeerCredentials* previous_;
};

// Skips the body of a message of a type that is not served and answers it.
void AnswerInvalidMessageType(apache::thrift::protocol::TProtocol& in, apache::thrift::protocol::TProtocol& out,
    const std::string& name, int32_t seqid);

template <class Processor>
class ContractProcessor : public Processor {
public:
    template <class... Args>
    explicit ContractProcessor(std::optional<PeerCredentials> peer, Args&&... args)
        : Processor(std::forward<Args>(args)...), peer_(peer)
    { }

    bool process(std::shared_ptr<apache::thrift::protocol::TProtocol> in,
        std::shared_ptr<apache::thrift::protocol::TProtocol> out, void* connectionContext) override
    {
        std::string name;
        apache::thrift::protocol::TMessageType type;
        int32_t seqid = 0;
        in->readMessageBegin(name, type, seqid);
        if (type != apache::thrift::protocol::T_CALL && type != apache::thrift::protocol::T_ONEWAY) {
            AnswerInvalidMessageType(*in, *out, name, seqid);
            return true;
        }
        ScopedCurrentPeer current(peer_ ? &*peer_ : nullptr);
        this->dispatchCall(in.get(), out.get(), name, seqid, connectionContext);
        return true;
    }

private:
    std::optional<PeerCredentials> peer_;
};

// One ContractProcessor per connection over a handler shared by all of them.
template <class Processor, class Interface>
class ContractProcessorFactory : public apache::thrift::TProcessorFactory {
public:
    explicit ContractProcessorFactory(std::shared_ptr<Interface> handler) : handler_(std::move(handler)) { }

    std::shared_ptr<apache::thrift::TProcessor> getProcessor(const apache::thrift::TConnectionInfo& connection) override
    {
        return std::make_shared<ContractProcessor<Processor>>(PeerCredentialsOf(connection.transport), handler_);
    }

private:
    std::shared_ptr<Interface> handler_;
};

}  // namespace KorvelAV::Contract
