/*
 * Turns the task manager's signals into single report lines, each starting with the task's id. The
 * constructor subscribes the handlers, which then run on whichever thread emits the signal. Every
 * handler checks the log level before it builds its text, because the write itself does not check
 * it. Names taken from threats are cleaned of control bytes on the way.
 */
#include "ovrcorp/Tasks/TaskLogger.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "common/qcl/DisplayNames.h"

namespace {

log4cplus::Logger ReportLogger() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("taskReport")); }

bool Enabled(const log4cplus::Logger& logger) { return logger.isEnabledFor(log4cplus::INFO_LOG_LEVEL); }

void Write(const log4cplus::Logger& logger, const std::string& line)
{
    // forcedLog skips the level check, so callers must ask Enabled first.
    logger.forcedLog(log4cplus::INFO_LOG_LEVEL, line, "TaskLogger", __LINE__, "");
}

std::string Prefix(int64_t id) { return "[ID: " + std::to_string(id) + "] "; }

// File and threat names come from outside: a line break or another control byte in one must not
// start a line of its own in the report.
std::string Printable(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return out;
}

}  // namespace

CTaskLogger::CTaskLogger(std::shared_ptr<CTaskManager> taskManager) : taskManager_(std::move(taskManager))
{
    CTaskManager& m = *taskManager_;
    connections_.emplace_back(m.TaskAdded.connect([this](int64_t id) { OnTaskAdded(id); }));
    connections_.emplace_back(m.TaskStarted.connect([this](int64_t id) { OnTaskStarted(id); }));
    connections_.emplace_back(m.TaskFinished.connect([this](int64_t id, TaskResult r) { OnTaskFinished(id, r); }));
    connections_.emplace_back(
        m.TaskThreatFound.connect([this](int64_t id, const AvCore::Threat& t) { OnThreatFound(id, t); }));
    connections_.emplace_back(m.TaskActionDone.connect(
        [this](int64_t id, const AvCore::Threat& t, AvCore::ActionStatus s) { OnActionDone(id, t, s); }));
}

// Members go in reverse order of declaration, so the connections end before the reference to the
// task manager is released.
CTaskLogger::~CTaskLogger() = default;

void CTaskLogger::OnTaskAdded(int64_t id)
{
    // The signal carries only the id, so the type has to come from the wrapper; if the task is no
    // longer registered, no line is written.
    std::shared_ptr<CTaskWrapper> wrapper = taskManager_->FindTask(id);
    if (!wrapper)
        return;
    const auto logger = ReportLogger();
    if (!Enabled(logger))
        return;
    // The two named collections are tested before the general non-zero case, which would otherwise
    // claim them as "Actions". Zero means the task works on no collection, so it is reported by
    // its scan kind.
    const int64_t source = wrapper->GetSourceCollection();
    std::string type;
    if (source == kCollectionActiveThreats)
        type = "Active threats";
    else if (source == kCollectionQuarantine)
        type = "Quarantine";
    else if (source != 0)
        type = "Actions";
    else
        type = QCL::ScanKindName(wrapper->GetTaskType());
    Write(logger, Prefix(id) + "Task added. Type: " + type);
}

void CTaskLogger::OnTaskStarted(int64_t id)
{
    const auto logger = ReportLogger();
    if (Enabled(logger))
        Write(logger, Prefix(id) + "Task started");
}

void CTaskLogger::OnTaskFinished(int64_t id, TaskResult result)
{
    const auto logger = ReportLogger();
    if (Enabled(logger))
        Write(logger, Prefix(id) + "Task stopped. Reason: " + QCL::TaskResultName(result));
}

void CTaskLogger::OnThreatFound(int64_t id, const AvCore::Threat& threat)
{
    const auto logger = ReportLogger();
    if (!Enabled(logger))
        return;
    auto digit = [](bool b) { return b ? "1" : "0"; };
    Write(logger,
        Prefix(id) + "Threat found. Path: '" + Printable(threat.path) + "' Name: '" + Printable(threat.name)
            + "' Container: " + digit(threat.isContainer) + " Suspected: " + digit(threat.isSuspected)
            + " CanDisinfect: " + digit(threat.canDisinfect));
}

void CTaskLogger::OnActionDone(int64_t id, const AvCore::Threat& threat, AvCore::ActionStatus status)
{
    const auto logger = ReportLogger();
    if (Enabled(logger))
        Write(logger,
            Prefix(id) + "Action performed. Path: '" + Printable(threat.path)
                + "' Status: " + QCL::ActionStatusName(status));
}
