// Errors raised towards a caller over the pipe, and the debug privilege.
#pragma once

#include <cstdint>
#include <string>

// Raises the contract's KorvelAV::OperationFailed with `code` and `message` as
// its description. Text is UTF-8 throughout, so the message passes unchanged,
// cut to the machine's caller-text limit when longer (common/qcl/Limits.h).
[[noreturn]] void ThrowOperationFailed(std::int32_t code, const std::string& message);

// Lets the service read other processes (their memory and maps) for scanning:
// raises CAP_SYS_PTRACE into the effective set when the process holds it in its
// permitted set. Reports nothing: without the capability the service runs on
// without it.
void EnableDebugPrivilege();
