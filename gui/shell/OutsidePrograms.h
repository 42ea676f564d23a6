// The user manual and the two outside tools delivered beside the interface program: the manual
// "UlmaraManual.pdf" in the core service's folder, the task-manager tool "Hollet" and the autorun
// tool "Gemmar" in the program folder. Each opens through the shell layer's "open".
#pragma once

#include <functional>
#include <string>

namespace KorvelAV::Shell {

inline constexpr char kManualFile[] = "UlmaraManual.pdf";
inline constexpr char kTaskManagerTool[] = "Hollet";
inline constexpr char kAutorunTool[] = "Gemmar";
inline constexpr unsigned kManualMissingString = 249;

// Asks the main window to select page `index` (message 0x65D); any thread. False when there is
// no main window.
bool PostToMainWindow(int index);
// Shows the main window, focused and in front; nothing without one.
void ShowMainWindowFromAnywhere();

// Where the files lie; an empty member is the installed place.
struct OutsideFolders {
    std::string program;  // empty: the program's own folder
    std::string manual;  // empty: the folder of the core service's program
};

// Shows the warning of a manual that could not be opened (text, caption); empty: the skinned
// message box.
using ManualWarning = std::function<void(const std::string& text, const std::string& caption)>;

// Opens the manual; on failure shows string 249 with the product name as caption. True when it
// opened.
bool OpenManual(const OutsideFolders& folders = {}, const ManualWarning& warn = {});
void LaunchTaskManagerProgram(const OutsideFolders& folders = {});
void LaunchAutorunProgram(const OutsideFolders& folders = {});
// True when the tool is there as a file (a folder of its name does not count).
bool HasTaskManagerProgram(const OutsideFolders& folders = {});
bool HasAutorunProgram(const OutsideFolders& folders = {});

// The desktop's opener: the machine value "OpenProgram" of "Software\Ulmara Devive" when it
// holds an absolute path, else "/usr/bin/xdg-open"; given to the shell layer at start-up.
inline constexpr char kOpenProgramValue[] = "OpenProgram";
inline constexpr char kDefaultOpenProgram[] = "/usr/bin/xdg-open";
void LoadOpenProgramSetting();

// Opens an http or https address in the user's browser; any other address is dropped. Nothing
// is reported.
void OpenUrl(const std::string& address);
// The offline bases package: the host of the machine value "OfflineBasesServer" under
// "Software\Ulmara Devive\Network" (scheme, host and optional port), the path fixed.
inline constexpr char kOfflineBasesServerValue[] = "OfflineBasesServer";
inline constexpr char kDefaultOfflineBasesServer[] = "https://download.ulmara.com";
inline constexpr char kOfflineBasesPath[] = "/bases2/UlmaraAntivirusBases.exe";
std::string OfflineBasesAddress();
void OpenOfflineBasesDownload();

}  // namespace KorvelAV::Shell
