#pragma once

#include <cstdint>

// Ids of the lists the interface program mirrors; any other id names the threats of the task with
// that id. Performers record the list their targets came from with the same ids.
inline constexpr int64_t kCollectionActiveThreats = 0x4000000000000001LL;
inline constexpr int64_t kCollectionQuarantine = 0x4000000000000002LL;
inline constexpr int64_t kCollectionOptions = 0x4000000000000004LL;
inline constexpr int64_t kCollectionFeatures = 0x4000000000000005LL;
inline constexpr int64_t kCollectionTasks = 0x4000000000000006LL;
inline constexpr int64_t kCollectionHistory = 0x4000000000000007LL;
