#pragma once

// Snapshots of the running processes and of the files they have mapped for execution, read from
// /proc. A process is identified by its pid together with its start time, so a pid that the
// kernel hands to a new process is seen as a different process.

#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::proc {

struct ProcessKey {
    pid_t pid = 0;
    uint64_t startTime = 0;  // clock ticks after boot (field 22 of /proc/PID/stat)

    auto operator<=>(const ProcessKey&) const = default;
};

// One executable file of a process: its image or a file-backed executable mapping.
struct Module {
    std::string path;  // the name the kernel shows, without a " (deleted)" mark
    std::string openPath;  // where the content can be read: path; a /proc link for a file
        // deleted since it was mapped; below /proc/PID/root for a process
        // that sees another file system (a container, a chroot)
    bool deleted = false;
};

// Every process that can be seen now, in /proc order. Processes that end while the list is read
// are left out. Raises std::system_error when /proc cannot be read.
std::vector<ProcessKey> ListProcesses();

// The calling process.
ProcessKey CurrentProcess();

// Start time of a running process; nothing when it is gone.
std::optional<uint64_t> StartTime(pid_t pid);

// The image of the process first, then each distinct file-backed executable mapping in address
// order. Kernel threads have no image: the list is then empty. Raises std::system_error (ESRCH
// when the process ended or its pid now names another process, EACCES when it may not be read).
std::vector<Module> ProcessModules(const ProcessKey& process);

// The image alone: nothing for a kernel thread or a zombie. Raises as ProcessModules does.
std::optional<Module> ProcessImage(const ProcessKey& process);

// The environment the process started with ("NAME=value" entries, in order). Raises
// std::system_error (ESRCH when the process is gone or its pid was reused, EACCES when it may not
// be read).
std::vector<std::string> ProcessEnvironment(const ProcessKey& process);

// The same for a pid without its start time (a process whose start was not seen).
std::vector<std::string> ProcessEnvironment(pid_t pid);

// The name the kernel keeps for a process (at most 15 bytes of its program's name); nothing when
// it is gone.
std::optional<std::string> ProcessName(pid_t pid);

// The real uid of a process; nothing when it is gone.
std::optional<uid_t> ProcessRealUid(pid_t pid);

// The uid that owns thread `tid` of process `pid`; nothing when that process has no such thread.
std::optional<uid_t> ThreadOwner(pid_t pid, pid_t tid);

// The name through which this process's open descriptor reaches its very file ("/proc/self/fd/N"),
// for interfaces that take a name.
std::string DescriptorPath(int fd);

// This process's command line, one entry per argument.
std::vector<std::string> OwnCommandLine();

// Opens this process's memory map text (read-only, close-on-exec); -1 on failure.
// Async-signal-safe: a crash handler reads it.
int OpenOwnMaps();

// A process descriptor (pidfd, close-on-exec) for `process`, checked after opening to still be
// the process that started at `process.startTime`, so a reused pid is never reached. -1 with
// errno set (ESRCH when the process is gone or its pid names another process).
int OpenProcessFd(const ProcessKey& process);
// The same for a pid whose start time was not seen.
int OpenProcessFd(pid_t pid);
// Whether the process behind a process descriptor still runs (an ended process that nobody has
// reaped yet counts as ended).
bool ProcessFdRunning(int processFd);
// Whether the process `pid` still runs, asked through a process descriptor.
bool ProcessRunning(pid_t pid);
// Sends `signal` through a process descriptor.
bool SignalProcessFd(int processFd, int signal);

// Parsers of the /proc texts, public for tests.
std::optional<uint64_t> ParseStartTime(std::string_view statText);
struct Mapping {
    std::string range;  // "start-end" as in the maps line
    std::string path;  // without a " (deleted)" mark
    bool deleted = false;
};
// Distinct file-backed mappings with execute permission, in the order of the text.
std::vector<Mapping> ParseExecutableMappings(std::string_view mapsText);

}  // namespace platform::proc
