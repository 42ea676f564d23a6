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
#include <thread>
#include <vector>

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
    // The same with the crash log in `logFolder` and the dumps in `dumpFolder` (both must
    // exist; nothing is created).
    CrashReportSettings(const std::string& prefix, const std::string& logFolder, const std::string& dumpFolder);

    std::string crashLogPath;
    std::string dumpPath;
    // A program to start after the report ("path arg ..."; double quotes
    // group words). Empty: nothing is started.
    std::string programCommandLine;
    // The program to start as an argument vector, used instead of the command line when not
    // empty: the program must be an absolute path (nothing is looked up by name), and it is
    // started without a shell. A program that is not there is no error.
    std::vector<std::string> programArguments;
    // The report names the dump by its bare file name instead of its full path.
    bool reportDumpFileName = false;
};

// A thread that writes the report: while one exists, a fatal signal's handler only copies the
// signal's details and the backtrace, wakes this thread and waits for it (at most 30 seconds),
// so the report is not written on the faulting thread's stack. Start it after
// InstallCrashHandler; at most one at a time. It ends when destroyed (or after its report).
class CrashReportThread {
public:
    CrashReportThread();
    ~CrashReportThread();
    CrashReportThread(const CrashReportThread&) = delete;
    CrashReportThread& operator=(const CrashReportThread&) = delete;

private:
    std::thread thread_;
};

// Installs the handlers for the calling process (the alternate signal stack
// for the calling thread). A path that does not fit its 2048-byte buffer is
// dropped: that part of the output is then not written.
void InstallCrashHandler(const CrashReportSettings& settings);

// Puts back the signal actions, the terminate handler and the alternate stack
// that were in force before InstallCrashHandler.
void RemoveCrashHandler();

}  // namespace QCL
