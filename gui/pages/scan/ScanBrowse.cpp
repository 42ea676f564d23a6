/*
 * Runs the skinned browse dialog for a shell browse record and hands back the choice as an id list
 * or as a path. All the public helpers go through RunBrowse, which sets up the dialog and clones
 * the selection; those that return paths pass the clone to PathOf, which converts and frees it.
 * The replaceable runner is shared by the whole program, so setting it affects every later browse.
 */
#include "gui/pages/scan/ScanBrowse.h"

#include <utility>

#include "gui/controls/VSImageStores.h"
#include "gui/pages/scan/PageMainSystemScan.h"

namespace KorvelAV::Gui {

namespace {

constexpr UINT kNewDialogStyle = 0x40;  // BIF_NEWDIALOGSTYLE

BrowseDialogRunner& Runner()
{
    static BrowseDialogRunner runner;
    return runner;
}

// Prepares and runs the dialog; the chosen item's id list (the caller's), null when cancelled.
PIDLIST_ABSOLUTE RunBrowse(const BROWSEINFO* info, int kind, CWnd* owner, const std::string& filter)
{
    CAVVSBrowseDialog dialog(owner);
    const ScanSummaryImages layout = GetScanSummaryImages();
    dialog.SetMargin(layout.margin);
    PIDLIST_ABSOLUTE computer = nullptr;
    if (info) {
        dialog.SetCaption(info->lpszTitle ? info->lpszTitle : "", layout.captionHeight);
        if (info->ulFlags & BIF_RETURNONLYFSDIRS)
            dialog.SetTreeOptions(CVSShellTreeCtrl::kHideNetworkDrives);
        dialog.includeFiles = (info->ulFlags & BIF_BROWSEINCLUDEFILES) != 0;
        dialog.filesOnly = (info->ulFlags & BIF_FILESONLY) != 0;
    } else {
        dialog.SetTreeOptions(17);
    }
    // The record's own root wins and stays the caller's. Otherwise the computer's id list is
    // fetched here and must be freed here, after the dialog has run; if it can't be had, the CSIDL
    // stands in.
    if (info && info->pidlRoot)
        dialog.SetRootIdl(info->pidlRoot);
    else if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer)) && computer)
        dialog.SetRootIdl(computer);
    else
        dialog.SetRootCsidl(CSIDL_DRIVES);
    dialog.boldButtons = kind == 1;
    if (!filter.empty())
        dialog.SetMask(filter);
    const INT_PTR answer = Runner() ? Runner()(dialog) : dialog.DoModal();
    // Cloned because the dialog is destroyed on return. IDOK without a selection counts as
    // cancelled.
    PIDLIST_ABSOLUTE chosen = answer == IDOK && dialog.GetSelection() ? ILClone(dialog.GetSelection()) : nullptr;
    if (computer)
        ILFree(computer);
    return chosen;
}

// Takes ownership of the id list and frees it on success and failure alike. An item without a
// file-system path gives false and leaves the output untouched.
bool PathOf(PIDLIST_ABSOLUTE chosen, std::string* path)
{
    if (!chosen)
        return false;
    std::string text;
    const bool ok = SHGetPathFromIDList(chosen, &text) && !text.empty();
    ILFree(chosen);
    if (ok && path)
        *path = std::move(text);
    return ok;
}

}  // namespace

void SetBrowseDialogRunner(BrowseDialogRunner runner) { Runner() = std::move(runner); }

PIDLIST_ABSOLUTE SkinBrowseForFolder(const BROWSEINFO* info, int kind, CWnd* owner)
{
    return RunBrowse(info, kind, owner, "");
}

bool SkinBrowseForFolderPath(
    const BROWSEINFO* info, int kind, CWnd* owner, std::string* path, const std::string& filter)
{
    return PathOf(RunBrowse(info, kind, owner, filter), path);
}

bool SkinBrowseForFolders(const BROWSEINFO* info, int kind, CWnd* owner, std::vector<std::string>* paths)
{
    std::string path;
    if (!PathOf(RunBrowse(info, kind, owner, ""), &path))
        return false;
    // The path is appended, so entries already in the vector stay.
    if (paths)
        paths->push_back(std::move(path));
    return true;
}

bool BrowseScanPaths(CWnd* owner, const std::string& title, std::vector<std::string>* paths)
{
    BROWSEINFO info;
    info.hwndOwner = owner ? owner->GetSafeHwnd() : nullptr;
    info.lpszTitle = title.c_str();
    info.ulFlags = kNewDialogStyle | BIF_BROWSEINCLUDEFILES;
    return SkinBrowseForFolders(&info, 0, owner, paths);
}

}  // namespace KorvelAV::Gui
