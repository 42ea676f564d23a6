// The main window's close notice, auto-restart question and core-repair window as the program
// shows them: each runs modally over the main window.
#pragma once

#include <cstdint>
#include <functional>

#include "gui/shell/KorvelAntivirusDlg.h"

namespace KorvelAV::Shell {

class CAppSettings;

// Fills `mainClose`, `autoRestart` and `coreRepair` of `dialogs`. The notice writes its "do not
// show again" answer to `settings`; the repair window closes once `coreState` answers 2 and makes
// itself known to the main window it is raised over, which forwards the progress to it.
void AddProgramDialogs(MainWindowDialogs& dialogs, CAppSettings& settings, std::function<std::uint32_t()> coreState);

}  // namespace KorvelAV::Shell
