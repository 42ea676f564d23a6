/*
 * Walks a list of named drivers in order and turns the kind of each entry into an install,
 * uninstall or check step whose outcome goes only to the log. Install and check share one probe,
 * which queries the system for the file-system filter and simply passes for the network driver.
 * The list survives a run, so a second run repeats it unless it was cleared.
 */
#include "ovrcorp/FileMonitor/DrvManager.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "platform/qsc/qsc.h"

namespace Filemon {
namespace {

log4cplus::Logger Log() { return log4cplus::Logger::getInstance("ovrdrv"); }

// The file-system filter stands for fanotify permission events; the network driver needs
// nothing from the system at this point.
bool Available(bool fileSystemFilter)
{
    if (!fileSystemFilter)
        return true;
    std::string why;
    if (QscLib_PermissionEventsAvailable(&why)) {
        LOG4CPLUS_INFO(Log(), "File permission events are available");
        return true;
    }
    LOG4CPLUS_WARN(Log(), "File permission events are not available: " << why);
    return false;
}

}  // namespace

DrvManager::DrvManager(std::vector<Entry> drivers) : drivers_(std::move(drivers))
{
    LOG4CPLUS_INFO(Log(), "ovrdrv started");
}

DrvManager::~DrvManager() = default;

void DrvManager::ProcessDrivers()
{
    for (const auto& [name, kind] : drivers_) {
        switch (kind) {
        case 0:
        case 3:
            // The comparison picks the probe: kind 0 passes true and asks for permission events,
            // kind 3 passes false and succeeds without a query.
            Install(name, kind == 0);
            break;
        case 1:
        case 4:
            Uninstall(name);
            break;
        case 2:
        case 5:
            Check(name, kind == 2);
            break;
        default:
            // An unknown kind is logged and skipped, so the entries after it still run.
            LOG4CPLUS_WARN(Log(), "Unknown driver kind " << kind << " for '" << name << "'");
            break;
        }
    }
}

void DrvManager::Clear() { drivers_.clear(); }

void DrvManager::Install(const std::string& name, bool fileSystemFilter)
{
    LOG4CPLUS_INFO(Log(), "Trying to install '" << name << "' driver...");
    LOG4CPLUS_INFO(Log(), "Begin instalation procedure " << name);
    bool ok = Available(fileSystemFilter);
    LOG4CPLUS_INFO(Log(), "End instalation procedure. " << (ok ? "processed" : "failed"));
}

void DrvManager::Uninstall(const std::string& name)
{
    LOG4CPLUS_INFO(Log(), "Trying to uninstall '" << name << "' driver...");
    LOG4CPLUS_INFO(Log(), "End uninstalation procedure. processed");
}

void DrvManager::Check(const std::string& name, bool fileSystemFilter)
{
    LOG4CPLUS_INFO(Log(), "Checking '" << name << "' driver...");
    bool ok = Available(fileSystemFilter);
    LOG4CPLUS_INFO(Log(), "End check procedure. " << (ok ? "processed" : "failed"));
}

}  // namespace Filemon
