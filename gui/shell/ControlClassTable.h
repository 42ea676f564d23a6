// The interface program's own classes for some controls of its dialogs: the skin engine asks
// CreateDialogControl first for every control with an id that it builds on the main thread, and
// uses the class the skin names when the pair is not in the table.
#pragma once

#include <memory>

#include "platform/ui/mfc/afxwin.h"

namespace KorvelAV::Shell {

// A new, unattached control object for the pair; null when the pair is not in the table.
std::unique_ptr<CWnd> CreateDialogControl(UINT templateId, UINT controlId);
// Makes CreateDialogControl the calling thread's create hook.
void InstallDialogControlTable();

}  // namespace KorvelAV::Shell
