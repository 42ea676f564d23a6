// Folders and files of the interface program, small system utilities it shares between its
// windows, and the walks over processes and modules.
//
// The folders, built anew on every call:
//   GetCommonAppDataFolder      the folder above the services' data folder (<root>/var/lib)
//   GetDataFolderPath           the services' data folder (<root>/var/lib/korvelav) + name; the
//                               program only reads there, so nothing is created
//   GetLogsFolderPath           the program's own "Logs" in the user's state folder
//                               ($XDG_STATE_HOME/korvelav), made private (0700)
//   GetCrashDumpsFolderPath     "CrashDumps" beside it, made private (0700)
//   GetCommonFilesPath          the program folder + name
//   GetAppFolderPath            the folder of a module's file + name
//   GetServiceExecutablePath    the folder of the core service's program + name
//   GetTempFolderPath           the user's "Temp" in the per-user runtime folder, made private
// A name is a file or a sub-path; the result is the folder, "/" and the name. When the base of a
// folder cannot be had the result is empty and nothing is created.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <string>

#include <sys/types.h>

namespace KorvelAV::Shell {

std::string GetCommonAppDataFolder();
std::string GetDataFolderPath(const std::string& name);
std::string GetLogsFolderPath(const std::string& name);
std::string GetCrashDumpsFolderPath(const std::string& name);
std::string GetCommonFilesPath(const std::string& name);
// The module that holds `address` (the running program for null).
std::string GetAppFolderPath(const void* address, const std::string& name);
std::string GetServiceExecutablePath(const std::string& name);
std::string GetTempFolderPath(const std::string& name);

// Always true: the system has what the checks of older Windows versions guard.
bool IsNt6OrLater();

// The first line of a text file without its line end; empty when the file cannot be opened.
std::string ReadFirstLineOfFile(const std::string& path);
// One line of at most 1023 characters (a line end that fits stays), cut to `maximum` unless that
// is kNoLimit; empty when the file cannot be opened. Nothing beyond the limit is read.
inline constexpr std::uint32_t kNoLimit = 0xFFFFFFFF;
std::string ReadFirstLineLimited(const std::string& path, std::uint32_t maximum);

// Kernel objects shared between processes (the instance objects) are owner-only files: nothing
// to change, and true.
bool ApplyOpenSecurity(int handle, int objectType);

// Waits for `ended` (a thread's end) in slices of 10 ms, taking and dispatching the waiting
// window messages of the calling thread after each slice; true as soon as it ended, false once
// `limitMs` has passed since the start.
bool WaitWithMessagePump(const std::shared_future<void>& ended, std::uint32_t limitMs);

// One entry of a process walk: the process and the name of its program (empty for a kernel
// thread).
struct ProcessEntry {
    pid_t pid = 0;
    std::uint64_t startTime = 0;
    std::string exeFile;
};
// One entry of a module walk: the program's image first, then its executable mappings.
struct ModuleEntry {
    pid_t pid = 0;
    std::string path;
};

// Result codes of the walks: every entry visited; the callback stopped the walk; a failure made
// of the system's error (0x80070000 | the low 16 bits of errno).
inline constexpr std::uint32_t kWalkComplete = 0;
inline constexpr std::uint32_t kWalkStopped = 1;
std::uint32_t WalkFailure(int error);

// Calls `callback` for each entry until it returns false.
std::uint32_t EnumProcesses(const std::function<bool(const ProcessEntry&)>& callback);
std::uint32_t EnumModules(pid_t pid, const std::function<bool(const ModuleEntry&)>& callback);

}  // namespace KorvelAV::Shell
