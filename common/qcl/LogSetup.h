// Log set-up of a program: which logger writes which file in the log folder,
// and the machine's debug switch.
//
// Each program calls SetupLogging once at start, on its main thread, before it
// starts other threads:
//
//     QCL::Log::SetupLogging(QCL::Log::CoreServiceLogSetup());
//
// and then hands its component loggers over where components keep their own
// handles (the firewall's and web filter's hand-over functions, for example).
// Components log through log4cplus::Logger::getInstance("name") with the
// LOG4CPLUS_* macros.
#pragma once

#include <log4cplus/logger.h>

#include <string>
#include <vector>

namespace QCL::Log {

// The debug switch: HKLM "Software\Ulmara Devive", REG_DWORD "DebugLog".
constexpr const char* kDebugLogKey = "Software\\Ulmara Devive";
constexpr const char* kDebugLogValue = "DebugLog";

struct FileBinding {
    std::string logger;  // logger name, such as "main"
    std::string fileName;  // file in the log folder, such as "ovrcorp.log"
};

struct LogSetup {
    // Attached in this order.
    std::vector<FileBinding> files;
    // Loggers whose events also go to the debug output (standard error) while
    // debug logging is on.
    std::vector<std::string> debugOutputLoggers;
};

// The core service's loggers and files.
LogSetup CoreServiceLogSetup();

// True when "DebugLog" is a DWORD other than 0. A missing key or value, or a
// value of another type, leaves debug logging off.
bool IsDebugLogEnabled();

// Reads the debug switch, creates the log folder (Platform::Paths::LogFolder,
// mode 0750, missing parents 0755), attaches a CWin32FileAppender with the TTCC
// layout in local time for each binding, adds the debug output when debug is on,
// and sets the root logger's threshold to DEBUG or INFO. Throws
// std::filesystem::filesystem_error when the log folder cannot be created or is
// a symbolic link. Returns whether debug logging is on.
bool SetupLogging(const LogSetup& setup);

// Attaches a new CWin32FileAppender for `path` with the TTCC layout in local
// time, rolling and cutting lines by the machine's limits (common/qcl/Limits.h). A failure is logged at ERROR on "main" and leaves the logger without
// that file.
void AddFileAppender(log4cplus::Logger logger, const std::string& path);

}  // namespace QCL::Log
