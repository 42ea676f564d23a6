// English names of actions, action statuses, task results and scan kinds, as the
// logs write them. Each returns a string that lives as long as the program;
// a value without a name gives "Unknown".
#pragma once

#include <cstdint>

namespace QCL {

const char* ActionName(std::int32_t action);  // KorvelAV::Action
const char* ActionStatusName(std::int32_t status);  // KorvelAV::ActionStatus
const char* TaskResultName(std::int32_t result);  // KorvelAV::TaskResult
const char* ScanKindName(std::int32_t scanKind);  // task type of a scan task

}  // namespace QCL
