/*
 * Keeps the caller's credentials in a thread-local pointer that ScopedCurrentPeer sets and puts
 * back, and answers messages of an unserved type.
 */
#include "contract/ContractProcessor.h"

#include <thrift/TApplicationException.h>

namespace KorvelAV::Contract {

namespace {
thread_local const PeerCredentials* t_currentPeer = nullptr;
}

const PeerCredentials* CurrentPeer() noexcept { return t_currentPeer; }

// Keeps the outer value so that nested scopes unwind in order; the credentials are only pointed to
// and must outlive the scope.
ScopedCurrentPeer::ScopedCurrentPeer(const PeerCredentials* peer) noexcept : previous_(t_currentPeer)
{
    t_currentPeer = peer;
}

ScopedCurrentPeer::~ScopedCurrentPeer() { t_currentPeer = previous_; }

void AnswerInvalidMessageType(apache::thrift::protocol::TProtocol& in, apache::thrift::protocol::TProtocol& out,
    const std::string& name, int32_t seqid)
{
    // Takes the body off the stream first, so the next read starts at a header.
    in.skip(apache::thrift::protocol::T_STRUCT);
    in.readMessageEnd();
    in.getTransport()->readEnd();
    apache::thrift::TApplicationException fault(apache::thrift::TApplicationException::INVALID_MESSAGE_TYPE);
    out.writeMessageBegin(name, apache::thrift::protocol::T_EXCEPTION, seqid);
    fault.write(&out);
    out.writeMessageEnd();
    out.getTransport()->flush();
    out.getTransport()->writeEnd();
}

}  // namespace KorvelAV::Contract
