#pragma once

#include <cstdint>

// The usage counters the components count; any other id names a counter of its own.
enum StatItem : int32_t {
    STAT_THREATS_NEUTRALISED = 0,
    STAT_TASKS_CREATED = 3,
    STAT_ONACCESS_THREATS = 4,
};
