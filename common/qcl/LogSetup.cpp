#include "common/qcl/LogSetup.h"

#include "common/qcl/Limits.h"
#include "common/qcl/Win32FileAppender.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"

#include <log4cplus/config.hxx>
#include <log4cplus/consoleappender.h>
#include <log4cplus/layout.h>
#include <log4cplus/nullappender.h>
#include <log4cplus/loggingmacros.h>

#include <exception>
#include <memory>

namespace QCL::Log {
namespace {

// The TTCC layout in local time with the date pattern "%m-%d-%y %H:%M:%S,%q"; the
// library's own default prints the milliseconds since start instead of a date.
class LocalTimeTTCC : public log4cplus::TTCCLayout {
public:
    LocalTimeTTCC() : log4cplus::TTCCLayout(/*use_gmtime=*/false) { dateFormat = kDatePattern; }
    static constexpr const char* kDatePattern = "%m-%d-%y %H:%M:%S,%q";
};

std::unique_ptr<log4cplus::Layout> LocalTimeTTCCLayout() { return std::make_unique<LocalTimeTTCC>(); }

// A line has room for the caller's text at its limit and the service's own words around it.
constexpr std::size_t kLineRoom = 1024;

LogBounds MachineLogBounds()
{
    LogBounds bounds;
    bounds.fileBytes = Limits::Read(Limits::kLogFileBytes);
    bounds.files = Limits::Read(Limits::kLogFileCount);
    bounds.lineBytes = Limits::Read(Limits::kCallerTextBytes) + kLineRoom;
    return bounds;
}

}  // namespace

LogSetup CoreServiceLogSetup()
{
    return LogSetup {
        {
            {"main", "ovrcorp.log"},
            {"rpc", "ovrcorp.rpc.log"},
            {"filemon", "filemon.log"},
            {"mailmon", "mailmon.log"},
            {"firewall", "firewall.log"},
            {"taskReport", "report.log"},
            {"netfilter", "netfilter.log"},
            {"webfilter", "webfilter.log"},
            {"ovrdrv", "ovrdrv.log"},
        },
        {"filemon", "mailmon"},
    };
}

bool IsDebugLogEnabled()
{
    std::uint32_t value = 0;
    return Platform::Registry::RegistryKey::ReadDword(
               Platform::Registry::Hive::LocalMachine, kDebugLogKey, kDebugLogValue, value)
        && value != 0;
}

void AddFileAppender(log4cplus::Logger logger, const std::string& path)
{
    try {
        log4cplus::SharedAppenderPtr appender(new CWin32FileAppender(path, MachineLogBounds()));
        appender->setName(path);
        appender->setLayout(LocalTimeTTCCLayout());
        logger.addAppender(appender);
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(log4cplus::Logger::getInstance("main"), "Failed to open log [" << path << "]: " << e.what());
    }
}

bool SetupLogging(const LogSetup& setup)
{
    log4cplus::initialize();
    const bool debug = IsDebugLogEnabled();

    const std::filesystem::path folder = Platform::Paths::LogFolder();
    Platform::Paths::CreateFolders(folder, 0750, 0755);

    for (const FileBinding& binding : setup.files) {
        AddFileAppender(log4cplus::Logger::getInstance(binding.logger), (folder / binding.fileName).string());
    }

    if (debug && !setup.debugOutputLoggers.empty()) {
        log4cplus::SharedAppenderPtr output(new log4cplus::ConsoleAppender(/*logToStdErr=*/true,
            /*immediateFlush=*/true));
        output->setName("DebugOutput");
        output->setLayout(LocalTimeTTCCLayout());
        for (const std::string& name : setup.debugOutputLoggers) {
            log4cplus::Logger::getInstance(name).addAppender(output);
        }
    }

    // Loggers carry no level of their own, so the root's threshold holds for all.
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    root.setLogLevel(debug ? log4cplus::DEBUG_LOG_LEVEL : log4cplus::INFO_LOG_LEVEL);
    // Loggers without a file of their own ("settings", "history", ...) write nowhere; the null
    // appender says so to log4cplus, which would otherwise complain on standard error.
    root.addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender()));
    return debug;
}

}  // namespace QCL::Log
