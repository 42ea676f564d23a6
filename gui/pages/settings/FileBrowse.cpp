/*
 * Lets the user pick a file in the skinned browser and turns the chosen item list into a path,
 * freeing both the root and the chosen list before returning.
 */
#include "gui/pages/settings/FileBrowse.h"

#include "gui/controls/AVVSBrowseDialog.h"
#include "platform/shell/shell.h"

namespace KorvelAV::Settings {

std::string BrowseForFileToSend(HWND owner, const std::string& title)
{
    PIDLIST_ABSOLUTE root = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(owner, CSIDL_DRIVES, &root)))
        root = nullptr;
    BROWSEINFO info;
    info.hwndOwner = owner;
    info.pidlRoot = root;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_BROWSEINCLUDEFILES | BIF_FILESONLY;
    PIDLIST_ABSOLUTE chosen = VSBrowseForFolder(&info, root, 0, owner ? CWnd::FromHandle(owner) : nullptr);
    std::string path;
    // An item without a file system path fails the conversion; clearing the string makes that look
    // like a cancel to the caller.
    if (chosen && !SHGetPathFromIDList(chosen, &path))
        path.clear();
    if (chosen)
        ILFree(chosen);
    if (root)
        ILFree(root);
    return path;
}

}  // namespace KorvelAV::Settings
