#pragma once

// Who may switch protection off or widen it for everyone: root (and the service's own uid) and
// the user of the active local login, as logind reports it (the active session of "seat0" that is
// not remote). Every other member of the product group acts on its own things only.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "common/access/CallerAccess.h"

namespace KorvelAV {
class OperationFailed;
}

namespace RpcAccess {

// The uid of the active local login, if any.
std::optional<uid_t> ActiveLocalLoginUid();
// Tests: replaces the login lookup (null: logind).
void SetActiveLoginSourceForTesting(std::function<std::optional<uid_t>()> source);

bool MayControlMachine(const Caller& caller);

// For the call running on this thread: true without a peer (the service's own work) or when the
// peer may control the machine. A refusal is logged on "rpc", once per uid and minute.
bool MaySwitchMachine(const std::string& what);

// Raises OperationFailed (code 2) "Access denied: <what> belongs to root and the user of the
// active local login" unless MaySwitchMachine(what). The exception is a MachineSwitchRefused, so a
// request frame that logs its failures can leave it out: it is logged once a minute already.
void RequireMachineSwitch(const std::string& what);

bool IsMachineSwitchRefusal(const KorvelAV::OperationFailed& e);

// Tests: forgets the refusals logged, so the next one is logged again.
void ForgetLoggedRefusalsForTesting();

}  // namespace RpcAccess
