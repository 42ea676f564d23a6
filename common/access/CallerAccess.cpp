/*
 * Turns the peer credentials that the pipe transport holds for the current call into a caller for
 * the platform's access checks, or nullopt without a peer.
 */
#include "common/access/CallerAccess.h"

#include "contract/ContractProcessor.h"
#include "contract/PipeTransport.h"

namespace RpcAccess {

Caller CallerOf(const KorvelAV::Contract::PeerCredentials& peer)
{
    return Platform::Access::CallerOf(peer.pid, peer.uid, peer.gid);
}

std::optional<Caller> CurrentCaller()
{
    const KorvelAV::Contract::PeerCredentials* peer = KorvelAV::Contract::CurrentPeer();
    if (!peer)
        return std::nullopt;
    return CallerOf(*peer);
}

}  // namespace RpcAccess
