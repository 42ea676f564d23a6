// The is-set flags of the records the interface program fills, for tests. The generated
// comparison leaves the flags out, so a test that a call kept a record as it was compares them
// here as well.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "contract/gen-cpp/KorvelAV_types.h"

namespace KorvelAV::Testing {

// The names of the flags that are set, each followed by a space.
inline std::string Names(std::initializer_list<std::pair<const char*, bool>> flags)
{
    std::string names;
    for (const auto& [name, set] : flags)
        if (set)
            names += std::string(name) + ' ';
    return names;
}

#define KV_F(name)                                                                                                     \
    {                                                                                                                  \
#name, r.__isset.name                                                                                          \
    }
inline std::string FlagsSet(const ThreatEntry& r)
{
    return Names({KV_F(id), KV_F(path), KV_F(name), KV_F(type), KV_F(isSuspected), KV_F(isContainer), KV_F(actionMask),
        KV_F(status), KV_F(isHidden)});
}
inline std::string FlagsSet(const ThreatNotification& r) { return Names({KV_F(id), KV_F(threat)}); }
inline std::string FlagsSet(const MailNotification& r)
{
    return Names(
        {KV_F(isValid), KV_F(isIncoming), KV_F(subject), KV_F(from_), KV_F(to), KV_F(threatName), KV_F(fileName)});
}
inline std::string FlagsSet(const DevChangeInfo& r)
{
    return Names({KV_F(deviceId), KV_F(deviceName), KV_F(deviceLabel), KV_F(size), KV_F(available), KV_F(statusMode),
        KV_F(alertStr)});
}
inline std::string FlagsSet(const CollectionDelta& r) { return Names({KV_F(snapshot), KV_F(changeList)}); }
inline std::string FlagsSet(const QuarantineEntry& r)
{
    return Names({KV_F(id), KV_F(path), KV_F(originalPath), KV_F(name), KV_F(type), KV_F(isSuspected), KV_F(actionMask),
        KV_F(status)});
}
inline std::string FlagsSet(const SenderInfo& r)
{
    return Names({KV_F(state), KV_F(result), KV_F(progress), KV_F(bytesSent), KV_F(bytesTotal)});
}
inline std::string FlagsSet(const TaskInfo& r)
{
    return Names({KV_F(state), KV_F(result), KV_F(nowProcessing), KV_F(progress), KV_F(timeElapsed), KV_F(timeLeft),
        KV_F(startTime), KV_F(statistics), KV_F(taskType)});
}
inline std::string FlagsSet(const TaskStatistics& r)
{
    return Names({KV_F(filesScanned), KV_F(filesFound), KV_F(procScanned), KV_F(procFound), KV_F(itemsSkipped)});
}
inline std::string FlagsSet(const HistoryStatistics& r)
{
    return Names({KV_F(totalQuarantined), KV_F(totalDeleted), KV_F(totalDisinfected)});
}
#undef KV_F

// Equal values and, for a record, equal flags.
template <class T>
bool SameRecord(const T& a, const T& b)
{
    if constexpr (requires { FlagsSet(a); })
        return a == b && FlagsSet(a) == FlagsSet(b);
    else
        return a == b;
}

}  // namespace KorvelAV::Testing
