// The skinned folder-browse helpers of the scan pages and the dialogs that choose a file or a
// folder: each runs CAVVSBrowseDialog for a shell browse record with the scan pages' caption
// height and margin.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/controls/AVVSBrowseDialog.h"

namespace KorvelAV::Gui {

// Runs a prepared browse dialog modally; the program's own runs DoModal. A test puts its own in.
using BrowseDialogRunner = std::function<INT_PTR(CAVVSBrowseDialog& dialog)>;
void SetBrowseDialogRunner(BrowseDialogRunner runner);

// The browse dialog for a record (title, root, flags) with the scan pages' caption height and
// margin: BIF_RETURNONLYFSDIRS shows file-system folders only, BIF_BROWSEINCLUDEFILES files too,
// BIF_FILESONLY files only; kind 1 gives bold buttons; without a record the tree options are 17
// and the root is the computer.
// A copy of the chosen item's id list (the caller frees it with ILFree), null when cancelled.
PIDLIST_ABSOLUTE SkinBrowseForFolder(const BROWSEINFO* info, int kind, CWnd* owner);
// The chosen item's path; the filter goes to the tree as its mask (".exe;").
bool SkinBrowseForFolderPath(
    const BROWSEINFO* info, int kind, CWnd* owner, std::string* path, const std::string& filter = "");
// Every chosen item's path (the dialog chooses one).
bool SkinBrowseForFolders(const BROWSEINFO* info, int kind, CWnd* owner, std::vector<std::string>* paths);

}  // namespace KorvelAV::Gui
