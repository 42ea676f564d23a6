// The crash handler: on a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) or a call of std::terminate it appends a report to "crash.log",
// writes a small dump of its own (signal, registers, backtrace, memory map),
// optionally starts a program, and ends the process with the signal's default
// action, so the exit status is never 0.
//
// Only async-signal-safe calls run after the crash: everything the handler
// needs is prepared when it is installed. The report is written once per
// process; a later fault on any thread ends the process without another.
#pragma once

#include <string>

namespace QCL {

// The version text that names the dump files.
inline constexpr const char* kCrashDumpVersion = "1,1,3433,0";

struct CrashReportSettings {
    // Builds the paths for a file-name prefix ("ovrcore"): the crash log
    // "crash.log" in the log folder, and a dump path in "CrashDumps" of the
    // product data folder: "<prefix>_1,1,3433,0_<2n-1>.dmp" for the first n
    // for which neither that name nor "<prefix>_1,1,3433,0_<2n>.~dmp" exists.
    // Both folders are created when missing ("CrashDumps" owner-only, the log
    // folder as the log set-up makes it); errors are ignored.
    explicit CrashReportSettings(const std::string& prefix);

    std::string crashLogPath;
    std::string dumpPath;
    // A program to start after the report ("path arg ..."; double quotes
    // group words). Empty: nothing is started.
    std::string programCommandLine;
};

// Installs the handlers for the calling process (the alternate signal stack
// for the calling thread). A path that does not fit its 2048-byte buffer is
// dropped: that part of the output is then not written.
void InstallCrashHandler(const CrashReportSettings& settings);

// Puts back the signal actions, the terminate handler and the alternate stack
// that were in force before InstallCrashHandler.
void RemoveCrashHandler();

}  // namespace QCL
