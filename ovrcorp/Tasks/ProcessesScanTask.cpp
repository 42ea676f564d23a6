/*
 * Scans the module files of the running processes, with one scanner per run. Execute forwards the
 * scanner's threat signal and starts ScanProcesses, which lists the processes, spreads the
 * progress over them and hands each module to CheckModule. A set of paths already seen, cleared at
 * the start of a run, keeps a library shared by many processes from being scanned again. Stop
 * requests are honoured between processes and modules and end the run as aborted.
 */
#include "ovrcorp/Tasks/ProcessesScanTask.h"

#include <fcntl.h>
#include <unistd.h>

#include <exception>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "platform/proc/processes.h"

namespace {
log4cplus::Logger MainLogger() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("main")); }

// The name a process is shown under: its image, or "[pid]" for a kernel thread.
std::string ProcessName(const platform::proc::ProcessKey& process, const std::vector<platform::proc::Module>& modules)
{
    // The first module is taken as the process's image. A process whose modules could not be read
    // has none and is also shown as "[pid]".
    if (!modules.empty())
        return modules.front().path;
    return "[" + std::to_string(process.pid) + "]";
}
}  // namespace

CProcessesScanTask::CProcessesScanTask(std::shared_ptr<AvCore::CAvCore> engine, uint32_t engineMask)
    : engine_(std::move(engine)), engineMask_(engineMask)
{
    LOG4CPLUS_DEBUG(MainLogger(), "CProcessesScanTask::CProcessesScanTask");
}

CProcessesScanTask::~CProcessesScanTask() { LOG4CPLUS_DEBUG(MainLogger(), "CProcessesScanTask::~CProcessesScanTask"); }

TaskResult CProcessesScanTask::Execute()
{
    // A missing engine is not refused in the constructor; it leads to a null scanner here and the
    // run fails.
    std::shared_ptr<AvCore::CAvCoreScanner> scanner
        = engine_ ? engine_->CreateScanner(engineMask_, AvCore::kAllScanOptions) : nullptr;
    if (!scanner)
        return TASK_RESULT_FAILED;

    // Threats from inside a module arrive through the scanner's signal.
    boost::signals2::scoped_connection inner
        = scanner->ThreatFound.connect([this](const AvCore::Threat& t) { ThreatFound(t); });
    scannedModules_.clear();
    try {
        return ScanProcesses(*scanner, 0.0, 100.0) == Walk::Done ? TASK_RESULT_FINISHED : TASK_RESULT_ABORTED;
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(MainLogger(), "CProcessesScanTask::Execute : " << e.what());
        return TASK_RESULT_FAILED;
    }
}

CProcessesScanTask::Walk CProcessesScanTask::ScanProcesses(AvCore::CAvCoreScanner& scanner, double from, double to)
{
    if (CheckStop())
        return Walk::Stopped;
    std::vector<platform::proc::ProcessKey> processes;
    try {
        processes = platform::proc::ListProcesses();
    } catch (const std::exception&) {
        // A failed listing ends the walk like a stop, so Execute answers ABORTED and not FAILED.
        return Walk::Stopped;
    }
    if (CheckStop())
        return Walk::Stopped;

    const double n = static_cast<double>(processes.size());
    for (std::size_t i = 1; i <= processes.size(); ++i) {
        const auto& process = processes[i - 1];
        std::vector<platform::proc::Module> modules;
        try {
            modules = platform::proc::ProcessModules(process);
        } catch (const std::exception&) {
            // Gone, or not readable: the process is skipped.
        }
        const std::string name = ProcessName(process, modules);
        ObjectStarted(name.c_str(), AvCore::OBJECT_PROCESS);

        // With 4 processes over 0 to 100, the second gets 25 to 50; the first of its 5 modules
        // then reports 30. Without processes or modules the loops do not run, so neither count
        // divides as zero.
        const double lo = from + (static_cast<double>(i) - 1) * (to - from) / n;
        const double hi = from + static_cast<double>(i) * (to - from) / n;
        if (CheckStop())
            return Walk::Stopped;
        for (std::size_t j = 1; j <= modules.size(); ++j) {
            if (CheckStop())
                return Walk::Stopped;
            CheckModule(scanner, modules[j - 1].openPath);
            Progress(lo + (hi - lo) * static_cast<double>(j) / static_cast<double>(modules.size()));
        }

        ObjectDone(name.c_str(), AvCore::OBJECT_PROCESS, false);
        Progress(hi);
    }
    return Walk::Done;
}

void CProcessesScanTask::CheckModule(AvCore::CAvCoreScanner& scanner, const std::string& openPath)
{
    // Keyed by the file actually read: the same name in another mount namespace, or a file
    // deleted since it was mapped, is another file.
    if (!scannedModules_.insert(openPath).second)
        return;
    AvCore::Threat threat;
    // Without a view the scanner opens the path itself; with one, the view decides whether the
    // file may be opened. A refused file stays in the set and is not tried again in this run.
    if (!view_) {
        if (!scanner.ScanFile(openPath, &threat))
            ThreatFound(threat);
        return;
    }
    const int fd = view_->OpenTarget(openPath, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;  // not the caller's to read
    // The result is kept so that the descriptor is closed before the ThreatFound handlers run.
    const bool clean = scanner.ScanDescriptor(fd, openPath, &threat);
    ::close(fd);
    if (!clean)
        ThreatFound(threat);
}
