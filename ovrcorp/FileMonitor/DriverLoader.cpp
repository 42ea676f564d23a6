/*
 * Frames the lifetime of a driver connection with log messages; loading also probes for permission
 * events, and when they are missing it logs the reason as a warning and carries on, so
 * construction does not fail over it.
 */
#include "ovrcorp/FileMonitor/DriverLoader.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <string>

#include "platform/qsc/qsc.h"

namespace Filemon {

CDriverLoader::CDriverLoader()
{
    auto log = log4cplus::Logger::getInstance("filemon");
    LOG4CPLUS_INFO(log, "Loading filemonitor driver");
    std::string why;
    if (!QscLib_PermissionEventsAvailable(&why))
        LOG4CPLUS_WARN(log, "File permission events are not available: " << why);
    LOG4CPLUS_INFO(log, "Filemonitor driver loaded");
}

CDriverLoader::~CDriverLoader()
{
    auto log = log4cplus::Logger::getInstance("filemon");
    LOG4CPLUS_INFO(log, "Unloading filemonitor driver");
    LOG4CPLUS_INFO(log, "Filemonitor driver unloaded");
}

}  // namespace Filemon
