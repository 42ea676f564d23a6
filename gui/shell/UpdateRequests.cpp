/*
 * Signals update requests through named events and brings two reset settings in line with a
 * RunOnce value. The request functions differ only in the event and log line they hand to SetFlag,
 * and nothing is remembered between calls. CheckPendingRestart stands apart: it reads the registry
 * and changes only the settings object it is given.
 */
#include "gui/shell/UpdateRequests.h"

#include <log4cplus/logger.h>

#include "gui/shell/AppSettings.h"
#include "platform/events/named_event.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"

namespace KorvelAV::Shell {

namespace Events = Platform::Events;
using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;
using Platform::Registry::ValueType;

namespace {

void SetFlag(const char* eventName, const char* line)
{
    log4cplus::Logger log = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("common"));
    // forcedLog writes without testing the level, so the test has to be made here.
    if (log.isEnabledFor(log4cplus::DEBUG_LOG_LEVEL))
        log.forcedLog(log4cplus::DEBUG_LOG_LEVEL, line, "KorvelAntivirusDlg", __LINE__);
    // Created when the update client has not made it yet; set; let go. A failure drops the
    // request, as nothing could wake for it.
    if (auto event
        = Events::NamedEvent::Create(eventName, Events::ResetKind::Auto, false, nullptr, Events::Scope::User))
        event->Set();
}

}  // namespace

void SetUpdateBasesFlag() { SetFlag(kUpdateBasesEvent, "Setting 'update bases' flag"); }
void SetUpdateApplicationFlag() { SetFlag(kUpdateApplicationEvent, "Setting 'update application' flag"); }
void SetUpdateManualBasesFlag() { SetFlag(kUpdateManualBasesEvent, "Setting 'update manual bases' flag"); }
void SetCheckUpdatesFlag() { SetFlag(kCheckUpdatesEvent, "Setting 'check updates' flag"); }

void SetUpdateAllFlags()
{
    SetUpdateBasesFlag();
    SetUpdateApplicationFlag();
}

// With the program folder C:\App the value name is C:\App\Nurvo, a whole path and not just the
// last part.
std::string PendingRestartValueName() { return (Platform::Paths::ProgramFolder() / "Nurvo").string(); }

void CheckPendingRestart(CAppSettings& settings)
{
    if (!RegistryKey::KeyExists(Hive::LocalMachine, kMachineRunOnceKey))
        return;
    // Only the presence of the value counts; its data is not read.
    const bool pending = RegistryKey::GetValueType(Hive::LocalMachine, kMachineRunOnceKey, PendingRestartValueName())
        != ValueType::None;
    if (pending) {
        // With EnableIS off, a pending restart leaves both settings as they were.
        if (settings.GetEnableIS())
            settings.SetNeedResetASActive(true);
        if (settings.GetEnableIS())
            settings.SetNeedResetISActive(true);
    } else {
        // Clearing does not depend on EnableIS, so a mark left from an earlier start goes even if
        // the option was turned off since.
        if (settings.GetNeedResetASActive())
            settings.SetNeedResetASActive(false);
        if (settings.GetNeedResetISActive())
            settings.SetNeedResetISActive(false);
    }
}

}  // namespace KorvelAV::Shell
