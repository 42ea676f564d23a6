#pragma once

// Privileges of this process, as capabilities.

namespace platform::proc {

// Raises CAP_SYS_PTRACE into the effective set when the process is permitted it (the debug
// privilege: reading other processes' memory and files); otherwise nothing changes.
void EnableDebugPrivilege();

}  // namespace platform::proc
