// Errors raised towards a caller over the pipe.
#pragma once

#include <cstdint>
#include <string>

// Raises the contract's KorvelAV::OperationFailed with `code` and `message` as
// its description. Text is UTF-8 throughout, so the message passes unchanged,
// cut to the machine's caller-text limit when longer (common/qcl/Limits.h).
[[noreturn]] void ThrowOperationFailed(std::int32_t code, const std::string& message);
