// Machine folders and the running program's own folder.
//
// Every machine folder lies under the data root named by the environment
// variable KORVELAV_ROOT (empty or unset means "/"), so tests and demos run
// unprivileged in a temporary tree. The variables are read on every call, so a
// test may point them elsewhere between calls.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace Platform::Paths {

// The data root: KORVELAV_ROOT made absolute, or "/".
std::filesystem::path Root();

// The product data folder (databases, crash dumps, quarantine index): <root>/var/lib/korvelav.
std::filesystem::path ProductDataFolder();
// The log folder: <root>/var/log/korvelav.
std::filesystem::path LogFolder();
// The machine registry hive: <root>/etc/korvelav/registry.db.
std::filesystem::path MachineRegistryFile();
// Sockets and status files of the services: <root>/run/korvelav.
std::filesystem::path RuntimeFolder();

// Per-user configuration: $XDG_CONFIG_HOME/korvelav, else $HOME/.config/korvelav
// (the home folder of the account when HOME is unset). Not under the data root.
std::filesystem::path UserConfigFolder();
// The user's registry hive: UserConfigFolder()/registry.db.
std::filesystem::path UserRegistryFile();
// Per-user sockets: <root>/run/user/<effective uid>/korvelav (logind's runtime folder of the
// user when the root is "/"), whatever $XDG_RUNTIME_DIR says.
std::filesystem::path UserRuntimeFolder();
// The interface program's own state (its logs and crash dumps): $XDG_STATE_HOME/korvelav, else
// $HOME/.local/state/korvelav. Not under the data root.
std::filesystem::path UserStateFolder();
// The user's temporary folder: UserRuntimeFolder()/Temp.
std::filesystem::path UserTempFolder();

// Makes `folder` private to this process's user: creates it 0700 when missing (with missing
// parents 0700), refuses it when it is a link, not a folder or another user's, and takes group
// and other permissions off it. False, with errno set, when the folder cannot be had so.
bool MakePrivateFolder(const std::filesystem::path& folder);

// Full path of the running executable (/proc/self/exe). Throws std::system_error.
std::filesystem::path ExecutablePath();
// The same, reporting a failure in `error` (the path is then empty).
std::filesystem::path ExecutablePath(std::error_code& error);
// The folder that holds the running executable.
std::filesystem::path ExecutableFolder();
// The program folder (bases, app.ver, tools): <root>/opt/korvelav once the product is installed
// there, else the running executable's folder.
std::filesystem::path ProgramFolder();
// The bases root of the program folder, where the bases folders and the engine module lie:
// ProgramFolder()/Bases.
std::filesystem::path BasesFolder();

// Creates `folder` and any missing parents. Parents that are created get
// `parentMode`; the folder itself, when created, gets exactly `mode`.
// Refuses (std::filesystem::filesystem_error, ELOOP / ENOTDIR) a folder that is a
// symbolic link or not a directory; a symlinked parent is followed as usual.
void CreateFolders(const std::filesystem::path& folder, mode_t mode, mode_t parentMode = 0755);

// Opens the folder at the absolute, lexically normal path `folder` (O_PATH) part by part from
// "/", following a symbolic link only when root or this process's user owns it. -1 with errno
// set otherwise (EINVAL for a path that is not absolute and normal, ELOOP for a link of another
// user). A link of another user may have been put in place of a folder to make a privileged
// process write or remove where its caller could not.
int OpenFolderWithoutForeignLinks(const std::filesystem::path& folder);

}  // namespace Platform::Paths
