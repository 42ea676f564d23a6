// Requests to the update client, made by setting the user's named events it waits on, and the
// start-up check for a restart still pending after an update.
#pragma once

#include <string>

namespace KorvelAV::Shell {

class CAppSettings;

// The user-scope events of the update client (auto-reset: requests made before it wakes are
// one request).
inline constexpr char kUpdateBasesEvent[] = "{C731CFD9-FF05-486b-9B5D-41CCBCF03F91}";
inline constexpr char kUpdateApplicationEvent[] = "{5218DAA3-2418-4c2f-8F80-ABAD299F471E}";
inline constexpr char kUpdateManualBasesEvent[] = "{01E75888-4945-429e-BA3C-9970BB2AC3D4}";
inline constexpr char kCheckUpdatesEvent[] = "{4DB2CA54-C0D3-4e3d-A8EF-6EFB763FF382}";

// Each writes its line at DEBUG on the logger "common" (when that level is on) and sets its
// event; callable from any thread. A request made while the update client does not hold the
// event is lost once the setter lets go of it.
void SetUpdateBasesFlag();
void SetUpdateApplicationFlag();
void SetUpdateManualBasesFlag();
void SetCheckUpdatesFlag();
// The bases event, then the program event.
void SetUpdateAllFlags();

// The machine's RunOnce key, where an update registers "Nurvo" for the next start.
inline constexpr char kMachineRunOnceKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
// The value name the check looks for: the full path of "Nurvo" in the program folder.
std::string PendingRestartValueName();
// With the value present and "EnableIS" on, NeedResetASActive and NeedResetISActive become 1;
// with it absent both become 0; without the key nothing changes.
void CheckPendingRestart(CAppSettings& settings);

}  // namespace KorvelAV::Shell
