#pragma once

// What can be done to a threat and what came of it, as the core's components speak of them. The
// values travel unchanged to the interface program (the request handler checks that they agree).

#include <cstdint>

namespace AvCore {

// Single bits: a set of actions is their bit-or (the actions offered on a threat).
enum Action : int32_t {
    ACTION_IGNORE = 0,
    ACTION_DISINFECT = 1,
    ACTION_DELETE = 2,
    ACTION_QUARANTINE = 4,
    ACTION_RESTORE = 8,
    ACTION_HIDE = 64,
    ACTION_SKIP_LIST = 128,
};

// The outcome of the last action on a threat; 0 while nothing was done.
enum ActionStatus : int32_t {
    ACTION_STATUS_NONE = 0,
    ACTION_STATUS_IGNORED = 1,
    ACTION_STATUS_DISINFECTED = 3,
    ACTION_STATUS_DISINFECT_FAILED = 4,
    ACTION_STATUS_DELETED = 7,
    ACTION_STATUS_DELETE_FAILED = 8,
    ACTION_STATUS_DELETE_ON_REBOOT = 9,
    ACTION_STATUS_QUARANTINED = 11,
    ACTION_STATUS_QUARANTINE_FAILED = 12,
    ACTION_STATUS_SKIPPED = 14,
    ACTION_STATUS_RESTORED = 17,
    ACTION_STATUS_RESTORE_FAILED = 18,
    ACTION_STATUS_HIDDEN = 25,
};

}  // namespace AvCore
