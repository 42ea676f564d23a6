// Crash reports of the interface program: "crash.log" in its logs folder and dumps named
// "ulmara_1,1,3433,0_<n>.dmp" in its crash-dumps folder, written by a crash thread that start-up
// starts (a fault only wakes it), then "Lomrix --crash=gui" of the program folder is started and
// the process ends by the signal, never with exit code 0. At every start "Lomrix --send" sends
// the reports still waiting. "Lomrix" is started by its absolute path and argument vector, no
// shell; when it is not there nothing is started and nothing is reported.
#pragma once

#include <memory>
#include <string>

#include "common/crash/CrashHandler.h"

namespace KorvelAV::Shell {

inline constexpr char kCrashDumpPrefix[] = "ulmara";
inline constexpr char kReportSender[] = "Lomrix";

// The crash log path, the first free dump name and the report sender, prepared now so that
// nothing is computed while crashing.
QCL::CrashReportSettings PrepareCrashFiles();

// Installs the handler and starts the crash thread; the handling lasts while the object lives.
class CrashReports {
public:
    CrashReports();
    ~CrashReports();
    CrashReports(const CrashReports&) = delete;
    CrashReports& operator=(const CrashReports&) = delete;

private:
    std::unique_ptr<QCL::CrashReportThread> thread_;
};

// Starts "Lomrix --send" from the program folder and does not wait for it; false when it is not
// there or cannot be started.
bool StartReportSender();

}  // namespace KorvelAV::Shell
