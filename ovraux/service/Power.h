// Power-off and restart of the machine for the auxiliary service's callers.
//
// Only root or the user of the active local login (logind's active session of "seat0", not a
// remote one) may ask. The action runs the power program (the machine value "PowerProgram"
// under HKLM "Software\Ulmara Devive", "/usr/bin/systemctl" by default) with "poweroff" or
// "reboot" as its one argument, by execve, and waits for it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>

#include "common/access/CallerAccess.h"
#include "common/access/MachineSwitch.h"

namespace AuxPower {

enum class Action { PowerOff, Reboot };

// The login lookup and the rule are those of every machine-wide switch (common/access).
using RpcAccess::ActiveLocalLoginUid;
using RpcAccess::SetActiveLoginSourceForTesting;

inline bool MayControlPower(const RpcAccess::Caller& caller) { return RpcAccess::MayControlMachine(caller); }

// Runs the power program; true when it ended with 0.
bool RunPowerAction(Action action);

// The caller of the current RPC call, when allowed, makes the machine power off or restart.
bool PowerActionForCurrentCaller(Action action);

}  // namespace AuxPower
