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

}  // namespace KorvelAV::Shell
