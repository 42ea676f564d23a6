// The update methods of the aux request handler, answered by the process's update handler.
#pragma once

#include <cstdint>
#include <string>

#include "ovraux/updater/UpdateHistory.h"

class IUpdateHandler {
public:
    virtual ~IUpdateHandler() = default;
    // False when no update was started (one runs, the command line is refused, a program
    // update waits for the restart).
    virtual bool StartUpdate(const std::string& commandLine, bool receiveNotifications, bool manual) = 0;
    virtual void StopUpdate() = 0;
    virtual bool ContinueUpdate() = 0;
    virtual std::int32_t GetLastUpdateSize() = 0;
    virtual bool IsUpdateRunning() = 0;
    virtual std::int64_t GetLastUpdateTime() = 0;
    virtual std::int32_t GetUpdaterHistorySize() = 0;
    virtual bool GetUpdaterHistoryEntry(std::int32_t index, UpdateHistoryEntry& entry) = 0;
};
