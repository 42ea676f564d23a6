#include "gui/shell/OutsidePrograms.h"

#include <sys/stat.h>

#include "gui/controls/VSMessageBox.h"
#include "gui/shell/Folders.h"
#include "gui/shell/KorvelAntivirusDlg.h"
#include "gui/shell/Utilities.h"
#include "gui/skin/SkinScheme.h"
#include "platform/registry/registry.h"
#include "platform/shell/execute.h"

namespace KorvelAV::Shell {

namespace {

std::string InFolder(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}

std::string ToolPath(const OutsideFolders& folders, const char* tool)
{
    return folders.program.empty() ? GetAppFolderPath(nullptr, tool) : InFolder(folders.program, tool);
}

bool IsFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace

bool PostToMainWindow(int index)
{
    const HWND window = GetMainWindow();
    return window && ::PostMessage(window, kPageSwitchMessage, static_cast<WPARAM>(index), 0);
}

void ShowMainWindowFromAnywhere()
{
    const HWND window = GetMainWindow();
    if (auto* main = window ? dynamic_cast<CVeridanDlg*>(CWnd::FromHandlePermanent(window)) : nullptr)
        main->ShowMainWindow();
}

bool OpenManual(const OutsideFolders& folders, const ManualWarning& warn)
{
    const std::string path
        = folders.manual.empty() ? GetServiceExecutablePath(kManualFile) : InFolder(folders.manual, kManualFile);
    const auto result = reinterpret_cast<INT_PTR>(::ShellExecute(nullptr, "open", path.c_str(), nullptr, nullptr, SW_SHOW));
    if (result > 32)
        return true;
    std::string text;
    CSkinScheme::Instance().LoadCStringA(kManualMissingString, text);
    const std::string caption = LoadProductName();
    if (warn)
        warn(text, caption);
    else
        VSMessageBox(nullptr, text.c_str(), caption.c_str(), MB_ICONEXCLAMATION);
    return false;
}

void LaunchTaskManagerProgram(const OutsideFolders& folders)
{
    ::ShellExecute(nullptr, "open", ToolPath(folders, kTaskManagerTool).c_str(), nullptr, nullptr, SW_SHOW);
}

void LaunchAutorunProgram(const OutsideFolders& folders)
{
    ::ShellExecute(nullptr, "open", ToolPath(folders, kAutorunTool).c_str(), nullptr, nullptr, SW_SHOW);
}

void LoadOpenProgramSetting()
{
    std::string path;
    const bool read = Platform::Registry::RegistryKey::ReadString(
        Platform::Registry::Hive::LocalMachine, "Software\\Ulmara Devive", kOpenProgramValue, path);
    SetShellOpenerPath(read && !path.empty() && path.front() == '/' ? path : kDefaultOpenProgram);
}

void OpenUrl(const std::string& address)
{
    // Only web pages go to the opener: a file: or script address would run or show local files.
    if (!IsOpenableWebAddress(address))
        return;
    ::ShellExecute(nullptr, "open", address.c_str(), nullptr, nullptr, SW_SHOWDEFAULT);
}

std::string OfflineBasesAddress()
{
    std::string server;
    if (!Platform::Registry::RegistryKey::ReadString(Platform::Registry::Hive::LocalMachine,
            "Software\\Ulmara Devive\\Network", kOfflineBasesServerValue, server)
        || server.empty())
        server = kDefaultOfflineBasesServer;
    while (!server.empty() && server.back() == '/')
        server.pop_back();
    return server + kOfflineBasesPath;
}

void OpenOfflineBasesDownload() { OpenUrl(OfflineBasesAddress()); }

bool HasTaskManagerProgram(const OutsideFolders& folders) { return IsFile(ToolPath(folders, kTaskManagerTool)); }
bool HasAutorunProgram(const OutsideFolders& folders) { return IsFile(ToolPath(folders, kAutorunTool)); }

}  // namespace KorvelAV::Shell
