// Programs started for a user who is logged in at the machine, from a service running as root.
//
// The user's login is found through logind: one of that user's sessions (an active one first),
// or, without a user, the active session of "seat0"; its environment is that of the session's
// leader process. Where logind knows no such session (no logind, a login it does not track), the
// first process in pid order whose name is the configured user shell (the machine value
// "UserShell" under HKLM "Software\Ulmara Devive", "gnome-shell" by default) and, for a given
// user, that runs as that user, stands for the login and gives the environment.
//
// The program runs in a session of its own with the user's uid, gid and groups (checked that
// root cannot be taken back), in the user's home folder, with the login's environment, no
// descriptor of the service but /dev/null on 0 to 2, and is not waited for: it is reaped at once.
// The command line is split by SplitCommandLine and run by execve, never by a shell.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "ovraux/updater/engine/Storages.h"

namespace AuxLaunch {

struct UserSession {
    uid_t uid = 0;
    gid_t gid = 0;  // the user's primary group
    std::string user;  // account name
    std::string home;
    pid_t process = 0;  // the leader or shell process the environment was read from
    std::vector<std::string> environment;
};

// The configured shell name.
std::string UserShellName();

// The login of uid, or of whoever is at the machine when no uid is given; nothing when none is
// found. Throws QCL::Win32Exception "CreateToolhelp32Snapshot failed" when the process list
// cannot be read and "OpenProcess failed" when the login's process cannot be read.
std::optional<UserSession> FindUserSession(std::optional<uid_t> uid);

// Starts commandLine as the session's user. groups: the supplementary groups to run with; none:
// the user's groups from the account database. Throws QCL::Win32Exception "OpenProcessToken
// failed" when the account cannot be found and "CreateProcessAsUser failed" with the errno of the
// step that failed (an empty command line: EINVAL; a program that cannot be found or run: its
// execve error).
void LaunchAsUser(const UserSession& session, const std::string& commandLine,
    const std::optional<std::vector<gid_t>>& groups = std::nullopt);

// Starts argv as the service itself, in the same way (own session, /dev/null on 0 to 2, no other
// descriptor, not waited for, no shell), with the service's environment and folder; a program
// name without '/' is looked up in PATH. Throws as LaunchAsUser does.
void LaunchProgram(const std::vector<std::string>& argv);

// LaunchProgram in `folder` (empty: the service's); with `pidfd`, a pidfd of the program is put
// there. 0, or the errno of the step that failed.
int StartProgram(const std::vector<std::string>& argv, const std::string& folder, int* pidfd);

// The update engine's way to start its programs (ShellOpen, update scripts): LaunchProgram;
// false when the program could not be started.
class ServiceProgramLauncher final : public UpdateEngine::IProgramLauncher {
public:
    bool Launch(const std::vector<std::string>& argv, bool show) override;
    int Start(const std::vector<std::string>& argv, const std::string& folder, int* pidfd) override;
    bool LaunchInUserSession(const std::string& commandLine) override;
};

}  // namespace AuxLaunch
