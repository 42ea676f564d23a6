// The browser of the add button, apart from the page: the shell layer's and the picture layer's
// COM stand-ins cannot share one unit.
#include <optional>
#include <string>

#include "gui/controls/AVVSBrowseDialog.h"
#include "platform/shell/shell.h"

class CWnd;

namespace FirewallPage {

std::optional<std::string> BrowseForExecutableFile(CWnd* owner, const std::string& title)
{
    constexpr std::size_t kMaxPath = 1024;
    CAVVSBrowseDialog dialog(owner);
    dialog.SetCaption(title.c_str(), 27);
    dialog.includeFiles = true;  // browse flags 0x4000 and 0x10000
    dialog.filesOnly = true;
    dialog.SetMask(".exe;");
    dialog.SetMargin(20);
    dialog.SetRootCsidl(CSIDL_DRIVES);
    if (dialog.DoModal() != IDOK || !dialog.GetSelection())
        return std::nullopt;
    std::string path;
    if (!SHGetPathFromIDList(dialog.GetSelection(), &path) || path.empty() || path.size() > kMaxPath)
        return std::nullopt;
    return path;
}

}  // namespace FirewallPage
