/*
 * Runs one background thread that scans the files of processes and reports threats through a
 * signal. Start launches Worker, which makes a scanner and then alternates between WalkProcesses
 * and Wait until a stop is requested. A walk goes down through ScanProcessModules to ScanModule,
 * and a stop comes back up the same path as an Interrupted exception. lock_ covers the stop flag
 * and is held briefly, while threadLock_ covers the thread object and may be held for a whole
 * join.
 */
#include "ovrcorp/MemRescanner/MemRescanner.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <system_error>

#include "ovrcorp/ProcessAnalyser/ProcessAnalyser.h"
#include "ovrcorp/avcore/AvCore.h"

namespace {

log4cplus::Logger& Log()
{
    static log4cplus::Logger logger = log4cplus::Logger::getInstance("main.memrescanner");
    return logger;
}

}  // namespace

MemRescan::ScannerFactory MemRescan::EngineScanners(std::shared_ptr<AvCore::CAvCore> engine, uint32_t engineMask)
{
    return [scanners = AvCore::EngineScanners(std::move(engine)), engineMask] { return scanners(engineMask); };
}

CMemRescanner::CMemRescanner(std::shared_ptr<AvCore::CAvCore> engine, uint32_t engineMask,
    std::shared_ptr<CProcessAnalyser> analyser, std::chrono::milliseconds period)
    : CMemRescanner(MemRescan::EngineScanners(std::move(engine), engineMask), std::move(analyser), period)
{ }

CMemRescanner::CMemRescanner(MemRescan::ScannerFactory scanners, std::shared_ptr<CProcessAnalyser> analyser,
    std::chrono::milliseconds period, MemRescan::ProcessSource processes)
    : scanners_(std::move(scanners)), analyser_(std::move(analyser)), period_(period), processes_(std::move(processes))
{
    LOG4CPLUS_DEBUG(Log(), "MemRescanner created");
}

CMemRescanner::~CMemRescanner()
{
    LOG4CPLUS_DEBUG(Log(), "Stopping worker");
    {
        // The flag changes under the lock that Wait tests it under; otherwise the worker could
        // miss the notify between its test and its sleep, and the join below would last a full
        // period.
        std::lock_guard guard(lock_);
        stopRequested_ = true;
    }
    wakeup_.notify_all();
    LOG4CPLUS_DEBUG(Log(), "Waiting for worker to stop");
    {
        std::lock_guard guard(threadLock_);
        if (worker_.joinable())
            worker_.join();
    }
    LOG4CPLUS_DEBUG(Log(), "MemRescanner destroyed");
}

void CMemRescanner::Start()
{
    int expected = 0;
    // While an old worker is still finishing, running_ is 1 and this call does nothing, so a
    // restart after Stop(false) may need another Start.
    if (!running_.compare_exchange_strong(expected, 1))
        return;
    LOG4CPLUS_INFO(Log(), "Starting rescanner");
    std::lock_guard guard(threadLock_);
    // A previous worker has ended its loop (running was 0): collect its thread.
    if (worker_.joinable())
        worker_.join();
    {
        // Cleared after the old thread is joined and before the new one exists: an earlier Stop
        // would otherwise end the new worker at its first file.
        std::lock_guard flag(lock_);
        stopRequested_ = false;
    }
    LOG4CPLUS_DEBUG(Log(), "Starting worker");
    try {
        worker_ = std::thread(&CMemRescanner::Worker, this);
    } catch (const std::system_error& e) {
        // No thread came into being, so no Worker will reset running_; without this, later calls
        // of Start would return at once.
        running_.store(0);
        LOG4CPLUS_ERROR(Log(), e.what());
    }
}

void CMemRescanner::Stop(bool wait)
{
    LOG4CPLUS_DEBUG(Log(), "'Stop' triggered");
    {
        std::lock_guard guard(lock_);
        stopRequested_ = true;
    }
    wakeup_.notify_all();
    if (!wait)
        return;
    LOG4CPLUS_DEBUG(Log(), "Waiting for worker to stop");
    std::lock_guard guard(threadLock_);
    // A ThreatFound handler runs on the worker and may call Stop; a thread cannot join itself, so
    // in that case the flag alone ends it.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
}

bool CMemRescanner::Wait()
{
    std::unique_lock guard(lock_);
    // wait_for gives the predicate's value: false when the period runs out, true as soon as a stop
    // is seen, also one set before the wait.
    return !wakeup_.wait_for(guard, period_, [this] { return stopRequested_; });
}

void CMemRescanner::Worker()
{
    LOG4CPLUS_INFO(Log(), "Worker started");
    seenProcesses_.clear();
    std::shared_ptr<AvCore::IScanner> scanner = scanners_ ? scanners_() : nullptr;
    for (;;) {
        try {
            if (scanner)
                WalkProcesses(*scanner);
            else
                LOG4CPLUS_ERROR(Log(), "AvCore scanner creation failed");
        } catch (const Interrupted&) {
            break;
        } catch (const std::exception& e) {
            // Waits like a good walk: a failure that persists must not spin the worker.
            LOG4CPLUS_ERROR(Log(), e.what());
        }
        if (!Wait())
            break;
    }
    scanner.reset();
    running_.store(0);
    LOG4CPLUS_INFO(Log(), "Worker stopped");
}

void CMemRescanner::WalkProcesses(AvCore::IScanner& scanner)
{
    const pid_t self = processes_.self();
    const std::vector<platform::proc::ProcessKey> processes = processes_.list();
    std::set<platform::proc::ProcessKey> present(processes.begin(), processes.end());
    // Forget processes that have ended, so a pid given to a new process is scanned again.
    std::erase_if(seenProcesses_, [&](const auto& key) { return !present.contains(key); });

    for (const auto& process : processes) {
        if (process.pid == self || seenProcesses_.contains(process))
            continue;
        LOG4CPLUS_DEBUG(Log(), "Process begin. PID=" << process.pid);
        try {
            ScanProcessModules(scanner, process);
        } catch (const std::system_error& e) {
            LOG4CPLUS_ERROR(Log(), e.what());
        }
        // Reached after a system_error too, so a process whose modules cannot be read is tried
        // once and not again on each walk. Other exceptions skip this line and leave the process
        // unmarked.
        seenProcesses_.insert(process);
        LOG4CPLUS_DEBUG(Log(), "Process end. PID=" << process.pid);
    }
}

void CMemRescanner::ScanProcessModules(AvCore::IScanner& scanner, const platform::proc::ProcessKey& process)
{
    const std::vector<platform::proc::Module> modules = processes_.modules(process);
    if (modules.empty())
        return;  // a kernel thread: no image to scan
    const platform::proc::Module& image = modules.front();
    // ScanModule returns true for a file without a threat, so the analyser is asked just about
    // images the engine passed.
    if (ScanModule(scanner, image.openPath) && analyser_) {
        std::string threatName;
        if (!analyser_->Check(process.pid, image.path, &threatName)) {
            AvCore::Threat threat;
            threat.id = 0;
            threat.name = threatName;
            threat.path = image.path;
            threat.type = AvCore::OBJECT_FILE;
            threat.isContainer = false;
            threat.isSuspected = true;
            threat.canDisinfect = false;
            ThreatFound(threat);
        }
    }
    for (size_t i = 1; i < modules.size(); ++i)
        ScanModule(scanner, modules[i].openPath);
}

bool CMemRescanner::ScanModule(AvCore::IScanner& scanner, const std::string& path)
{
    {
        std::lock_guard guard(lock_);
        // Interrupted does not derive from std::exception, so the handlers for failures let it
        // through to Worker.
        if (stopRequested_)
            throw Interrupted {};
    }
    LOG4CPLUS_DEBUG(Log(), "Scanning file: " << path);
    scanResult_ = AvCore::Threat();
    if (scanner.FindThreat(path, scanResult_))
        return true;
    LOG4CPLUS_INFO(Log(), "File INFECTED [" << scanResult_.name << "]: " << path);
    ThreatFound(scanResult_);
    return false;
}
