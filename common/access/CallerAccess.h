#pragma once

// The caller of a service's pipe: who is on the other end of the RPC call running on this thread,
// and what it may touch (the checks of platform/access, under the caller's own credentials).

#include <optional>

#include "platform/access/access.h"

namespace KorvelAV::Contract {
struct PeerCredentials;
}

namespace RpcAccess {

using namespace Platform::Access;

// The caller of the RPC call running on this thread; nothing outside a call (the kernel's own
// work, tests that call the handler directly).
std::optional<Caller> CurrentCaller();

// The peer of a connection with its supplementary groups (see Platform::Access::CallerOf).
Caller CallerOf(const KorvelAV::Contract::PeerCredentials& peer);

}  // namespace RpcAccess
