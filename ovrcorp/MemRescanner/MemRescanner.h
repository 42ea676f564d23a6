#pragma once

// Checks what is loaded in memory while the on-access protection runs: on each period it walks
// the running processes and, for every process it has not handled before, scans the image and
// each executable file the process has mapped, then asks the process analyser about the image.
// Infected files and refused processes are reported on ThreatFound; nothing is acted on here.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "ovrcorp/avcore/Scanner.h"
#include "ovrcorp/avcore/Threat.h"
#include "platform/proc/processes.h"

class CProcessAnalyser;
namespace AvCore {
class CAvCore;
}

namespace MemRescan {

// Makes the worker's scanner, one for the whole run of the worker; an empty pointer when the
// engine cannot give one. A threat found inside a file (an archive member) fills the result when
// the file itself carries none (AvCore::IScanner::FindThreat).
using ScannerFactory = std::function<std::shared_ptr<AvCore::IScanner>()>;
// Scanners of the engine with the given option mask and every scan option on.
ScannerFactory EngineScanners(std::shared_ptr<AvCore::CAvCore> engine, uint32_t engineMask);

// Where processes and their modules come from: /proc unless a test says otherwise.
struct ProcessSource {
    std::function<std::vector<platform::proc::ProcessKey>()> list = platform::proc::ListProcesses;
    std::function<std::vector<platform::proc::Module>(const platform::proc::ProcessKey&)> modules
        = platform::proc::ProcessModules;
    std::function<pid_t()> self = [] { return platform::proc::CurrentProcess().pid; };
};

}  // namespace MemRescan

class CMemRescanner {
public:
    static constexpr std::chrono::milliseconds kDefaultPeriod {30000};

    // Over the engine, as the file monitor builds it; the mask is 0xFFFFFFFF or 0x0000FFFF.
    CMemRescanner(std::shared_ptr<AvCore::CAvCore> engine, uint32_t engineMask,
        std::shared_ptr<CProcessAnalyser> analyser, std::chrono::milliseconds period = kDefaultPeriod);
    CMemRescanner(MemRescan::ScannerFactory scanners, std::shared_ptr<CProcessAnalyser> analyser,
        std::chrono::milliseconds period = kDefaultPeriod, MemRescan::ProcessSource processes = {});
    ~CMemRescanner();
    CMemRescanner(const CMemRescanner&) = delete;
    CMemRescanner& operator=(const CMemRescanner&) = delete;

    // Starts the worker unless one is running; the first walk covers every process.
    void Start();
    // Asks the worker to end at its next wait or before its next file; with wait, joins it.
    void Stop(bool wait);

    // Emitted on the worker thread.
    boost::signals2::signal<void(const AvCore::Threat&)> ThreatFound;

private:
    struct Interrupted { };

    void Worker();
    void WalkProcesses(AvCore::IScanner& scanner);
    void ScanProcessModules(AvCore::IScanner& scanner, const platform::proc::ProcessKey& process);
    bool ScanModule(AvCore::IScanner& scanner, const std::string& path);
    // Waits one period; false when asked to stop.
    bool Wait();

    const MemRescan::ScannerFactory scanners_;
    const std::shared_ptr<CProcessAnalyser> analyser_;
    const std::chrono::milliseconds period_;
    const MemRescan::ProcessSource processes_;

    std::set<platform::proc::ProcessKey> seenProcesses_;  // worker only
    AvCore::Threat scanResult_;  // worker only

    std::mutex lock_;  // guards stopRequested_, for the wait between walks
    std::condition_variable wakeup_;
    bool stopRequested_ = false;
    std::mutex threadLock_;  // guards the thread object
    std::thread worker_;
    std::atomic<int> running_ {0};
};
