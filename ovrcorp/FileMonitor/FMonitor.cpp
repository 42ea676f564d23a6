/*
 * Runs the on-access file monitor: threats become queued actions, one worker thread carries them
 * out, and the results become notifications that a client polls. A threat from the file monitor or
 * the memory rescanner is queued with the default action of that moment. The worker acts through
 * the performer or, when the user is to be asked, queues a question whose answer returns through
 * ApplyAction as a new action. lock_ guards both queues, the default action and the worker's stop
 * flag, while running_ decides whether a start or stop may touch the connection.
 */
#include "ovrcorp/FileMonitor/FMonitor.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "common/qcl/DisplayNames.h"
#include "ovrcorp/MemRescanner/MemRescanner.h"
#include "ovrcorp/avcore/AvCore.h"
#include "ovrcorp/settings/Settings.h"
#include "platform/devices/devices.h"
#include "platform/proc/processes.h"

using namespace Filemon;

namespace {

log4cplus::Logger Log() { return log4cplus::Logger::getInstance("filemon"); }

constexpr int32_t kStatActionSucceeded = 0;
constexpr int32_t kStatOnAccessThreat = 4;

// Null settings raise InvalidParameter while the constructor's initializers run, so the
// constructor body can use settings_ unchecked.
uint32_t EngineMaskOf(const std::shared_ptr<CSettings>& settings)
{
    if (!settings)
        throw InvalidParameter();
    return settings->GetBool(Settings::ScanAllFlags) ? AvCore::kEngineMaskAll : AvCore::kEngineMaskNoSuspected;
}

bool MapsFile(const platform::proc::ProcessKey& process, const std::string& path)
{
    try {
        // The match is exact, so the path must be spelled as the module list spells it.
        for (const auto& module : platform::proc::ProcessModules(process))
            if (module.path == path)
                return true;
    } catch (const std::system_error&) { }
    return false;
}

// Guards current, which a new monitor points at itself and which its destructor clears only if no
// later monitor has taken the place.
std::mutex currentLock;
CFMonitor* current = nullptr;

}  // namespace

// Ends the other processes that map a file so that it can be changed or removed. The result is
// true once no known holder maps it, and false when this service is a holder, a kill is refused or
// a holder outlasts the wait.
FileReleaser Filemon::ProcessFileReleaser()
{
    return [](const std::string& path) {
        std::vector<platform::proc::ProcessKey> processes;
        try {
            processes = platform::proc::ListProcesses();
        } catch (const std::system_error&) {
            return true;  // no snapshot: nothing is known to hold the file
        }
        // Every holder is found first: when this service is one of them the file cannot be
        // freed, and no other process is ended for nothing.
        const pid_t self = ::getpid();
        std::vector<platform::proc::ProcessKey> holders;
        for (const auto& process : processes) {
            if (!MapsFile(process, path))
                continue;  // also a process that ended or cannot be read
            if (process.pid == self)
                return false;
            holders.push_back(process);
        }
        for (const auto& process : holders) {
            // A pid that no longer names the listed process means that process is gone already.
            if (platform::proc::StartTime(process.pid) != process.startTime)
                continue;
            // ESRCH means the holder ended after the start-time check, which is as good as a kill.
            // Any other error gives up at once.
            if (::kill(process.pid, SIGKILL) != 0 && errno != ESRCH)
                return false;
        }
        // The file is free once no holder maps it any more (a killed process lets go at once,
        // but not before kill returns).
        for (int wait = 0; wait < 200; ++wait) {
            bool held = false;
            for (const auto& process : holders)
                held = held || MapsFile(process, path);
            if (!held)
                return true;
            // 200 rounds of 5 ms give the killed processes about one second to let go of the file.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
}

uint32_t CFMonitor::OnAccessWorkers()
{
    // sysconf gives -1 when the count is unknown; that is taken as one processor before the clamp
    // to the permitted range.
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return std::clamp<uint32_t>(online > 0 ? static_cast<uint32_t>(online) : 1, kMinWorkers, kMaxWorkers);
}

// ---- FMonPerformer ---------------------------------------------------------

FMonPerformer::FMonPerformer(
    std::shared_ptr<AvCore::IScanner> scanner, std::shared_ptr<IQuarantine> quarantine, FileReleaser release)
    : scanner_(std::move(scanner)), quarantine_(std::move(quarantine)), release_(std::move(release))
{ }

// Runs once for each action tried, so a failed disinfection followed by a quarantine reports two
// results.
void FMonPerformer::Done(const AvCore::Threat& threat, int32_t action, bool ok)
{
    LOG4CPLUS_INFO(Log(),
        "File: " << threat.path << " -> Action: " << QCL::ActionName(action)
                 << " -> Result: " << (ok ? "Succeeded" : "Failed"));
    PerformerActionDone(threat, action, ok);
}

// Tries the actions named in word in a fixed order: disinfect, quarantine, delete. A failed
// disinfection falls through to the next bit that is set, but quarantine returns its own result,
// so its failure does not lead on to a delete. With kDisinfect | kQuarantine and a threat that
// cannot be disinfected, only the quarantine is tried and reported. Ignoring, or a word without a
// usable bit, returns false.
bool FMonPerformer::Perform(const AvCore::Threat& threat, int32_t word)
{
    // Without a releaser the file counts as free. As a lambda it runs only when an action is
    // really tried, so no process is ended for an ignored threat.
    auto freed = [&] { return !release_ || release_(threat.path); };
    if (word == kIgnore) {
        Done(threat, kIgnore, true);
        return false;
    }
    if ((word & kDisinfect) && threat.canDisinfect) {
        const bool ok = freed() && scanner_ && scanner_->Disinfect(threat.path, threat.type);
        Done(threat, kDisinfect, ok);
        if (ok)
            return true;
    }
    if (word & kQuarantine) {
        bool ok = freed() && quarantine_ != nullptr;
        if (ok) {
            try {
                quarantine_->Add(threat, 1);
            } catch (const std::exception& e) {
                LOG4CPLUS_ERROR(Log(), "File: " << threat.path << " -> quarantine failed: " << e.what());
                ok = false;
            }
        }
        // Deletion comes after Add and only while ok still holds: if Add throws, the original file
        // is not deleted.
        ok = ok && scanner_ && scanner_->Delete(threat.path, threat.type);
        Done(threat, kQuarantine, ok);
        return ok;
    }
    if (word & kDelete) {
        const bool ok = freed() && scanner_ && scanner_->Delete(threat.path, threat.type);
        Done(threat, kDelete, ok);
        return ok;
    }
    return false;
}

// ---- CFMonitor -------------------------------------------------------------

namespace {

std::shared_ptr<CMemRescanner> MakeRescanner(const AvCore::ScannerFactory& scanners,
    const std::shared_ptr<CSettings>& settings, std::shared_ptr<CProcessAnalyser> analyser)
{
    const uint32_t mask = EngineMaskOf(settings);
    // Captured by value because the rescanner keeps using the factory after this call has
    // returned.
    MemRescan::ScannerFactory factory = [scanners, mask] { return scanners(mask); };
    return std::make_shared<CMemRescanner>(std::move(factory), std::move(analyser));
}

}  // namespace

// engine and settings are each used twice in one argument list, whose evaluation order is not
// fixed, so they are copied: a move could leave the other use with a null pointer.
CFMonitor::CFMonitor(std::shared_ptr<AvCore::CAvCore> engine, std::shared_ptr<IQuarantine> quarantine,
    std::shared_ptr<CSettings> settings, AvCore::ISkipList* skipList, std::shared_ptr<CProcessAnalyser> processAnalyser)
    : CFMonitor(AvCore::EngineScanners(engine), std::move(quarantine), settings, skipList,
        MakeRescanner(AvCore::EngineScanners(engine), settings, std::move(processAnalyser)), ProcessFileReleaser())
{ }

// The base class is initialized before settings_, so EngineMaskOf reads settings before it is
// moved from. The performer asks the factory for a scanner of its own and gets null when there is
// no factory, which makes its file actions fail.
CFMonitor::CFMonitor(AvCore::ScannerFactory scanners, std::shared_ptr<IQuarantine> quarantine,
    std::shared_ptr<CSettings> settings, AvCore::ISkipList* skipList, std::shared_ptr<CMemRescanner> memRescanner,
    FileReleaser release)
    : CFileMonitor(std::move(scanners), EngineMaskOf(settings), OnAccessWorkers()), skipList_(skipList),
      settings_(std::move(settings)), memRescanner_(std::move(memRescanner)),
      performer_(Scanners() ? Scanners()(EngineMask()) : nullptr, std::move(quarantine), std::move(release))
{
    defaultAction_ = settings_->GetInt(Settings::FileMonitorDefaultAction);
    {
        std::lock_guard lock(currentLock);
        current = this;
    }
    threatConnection_ = ThreatFound.connect([this](const AvCore::Threat& threat, const std::string& blockedName) {
        HandleThreatFound(threat, blockedName);
    });
    actionConnection_ = performer_.PerformerActionDone.connect(
        [this](const AvCore::Threat& threat, int32_t action, bool ok) { HandleOnAction(threat, action, ok); });
    defActionConnection_ = settings_->IntChanged(Settings::FileMonitorDefaultAction).connect([this](int32_t word) {
        HandleDefActionChanged(word);
    });
    if (memRescanner_)
        rescanConnection_ = memRescanner_->ThreatFound.connect(
            [this](const AvCore::Threat& threat) { HandleRescannedThreat(threat); });
    // Started last, because the loop uses the performer, its connected signals and the default
    // action straight away.
    worker_ = std::thread(&CFMonitor::ActionLoop, this);
}

// The order matters. Clearing current first waits for a ReleaseOnCurrent call in progress and
// keeps new ones out. The starter is joined before the base is stopped, so a late start cannot
// reopen the connection. The action worker is joined while the signals and the performer it uses
// still exist.
CFMonitor::~CFMonitor()
{
    {
        std::lock_guard lock(currentLock);
        if (current == this)
            current = nullptr;
    }
    JoinStarter();
    CFileMonitor::Stop();
    {
        std::lock_guard lock(lock_);
        stopWorker_ = true;
    }
    wakeup_.notify_all();
    worker_.join();
    if (memRescanner_)
        memRescanner_->Stop(true);
    threatConnection_.disconnect();
    actionConnection_.disconnect();
    defActionConnection_.disconnect();
    rescanConnection_.disconnect();
}

// The lock covers only the read, so the caller must make sure the monitor outlives its use of the
// pointer; ReleaseOnCurrent holds the lock through its call instead.
CFMonitor* CFMonitor::Current()
{
    std::lock_guard lock(currentLock);
    return current;
}

bool CFMonitor::ReleaseOnCurrent(const std::string& path, uint8_t flag)
{
    // Held through the call so the monitor cannot be destroyed meanwhile.
    std::lock_guard lock(currentLock);
    return current != nullptr && current->ReleaseBlockedFile(path, flag);
}

void CFMonitor::JoinStarter()
{
    // Without starterLock_: a starter may be taking it from a slot of Started or Stopped.
    starters_.JoinAll();
}

// Call it with starterLock_ held, so that two callers cannot mix their join and start steps.
void CFMonitor::ReplaceStarter(std::function<void()> next)
{
    // The previous start or stop ends first. A slot of Started or Stopped may call Start or Stop
    // on the starter itself: that thread stays kept and is joined by a later call.
    starters_.JoinAll();
    starters_.Start(std::move(next));
}

void CFMonitor::Start()
{
    int32_t expected = 0;
    // Only the change from 0 to 1 opens a connection; a repeated call, or one made during a stop,
    // does not. The opening runs on the starter thread, so its outcome is told by Started or
    // Stopped and not by this method's return.
    if (running_.compare_exchange_strong(expected, 1)) {
        std::lock_guard lock(starterLock_);
        ReplaceStarter([this] {
            Starting();
            try {
                CFileMonitor::Start();
            } catch (const FilemonException& e) {
                LOG4CPLUS_ERROR(Log(), "File monitor start failed: " << e.what());
                // Reset before Stopped is raised, so a slot that calls Start from there gets a new
                // attempt.
                running_.store(0);
                Stopped();
                return;
            }
            Started();
        });
    }
    if (memRescanner_)
        memRescanner_->Start();
}

void CFMonitor::Stop()
{
    // 2 marks a stop in progress, so two calls close the connection once.
    int32_t expected = 1;
    if (running_.compare_exchange_strong(expected, 2)) {
        std::lock_guard lock(starterLock_);
        ReplaceStarter([this] {
            Stopping();
            CFileMonitor::Stop();
            Stopped();
            // The state stays 2 until the slots of Stopped have returned, so a Start made
            // meanwhile opens no connection.
            running_.store(0);
        });
    }
    if (memRescanner_)
        memRescanner_->Stop(false);
}

// Only queues and counts, so the thread that raises ThreatFound does not wait for a file to be
// repaired or a process to end.
void CFMonitor::HandleThreatFound(const AvCore::Threat& threat, const std::string& blockedName)
{
    LOG4CPLUS_DEBUG(Log(), "[HandleThreatFound] " << blockedName << " -> " << threat.name);
    LOG4CPLUS_INFO(Log(), "Threat found. File: " << threat.path << " -> " << threat.name);
    PushAction(threat, blockedName);
    CountStat(kStatOnAccessThreat);
}

void CFMonitor::PushAction(const AvCore::Threat& threat, const std::string& blockedName)
{
    LOG4CPLUS_DEBUG(Log(), "[PushAction]");
    ActionItem item {threat, blockedName, 0};
    {
        std::lock_guard lock(lock_);
        // The word is fixed when the item is queued: a later change of the default leaves waiting
        // items as they are.
        item.word = defaultAction_;
        actionQueue_.push_back(std::move(item));
    }
    wakeup_.notify_one();
}

void CFMonitor::HandleRescannedThreat(const AvCore::Threat& threat)
{
    if (skipList_ && skipList_->IsSkipped(threat.path, threat.name.c_str()))
        return;
    PushAction(threat, std::string());
}

void CFMonitor::ActionLoop()
{
    for (;;) {
        ActionItem item;
        {
            std::unique_lock lock(lock_);
            // The wait has no predicate, so flag and queue are checked after every wake-up,
            // whatever its cause. The timeout picks up items pushed while the worker was busy,
            // when the notify reached nobody. One item is taken per wait, so a backlog of ten
            // without further notifies can add about half a second of waiting.
            wakeup_.wait_for(lock, std::chrono::milliseconds(50));
            // Checked before the queue, so actions still waiting at shutdown are dropped.
            if (stopWorker_)
                return;
            if (actionQueue_.empty())
                continue;
            item = std::move(actionQueue_.front());
            actionQueue_.pop_front();
        }
        try {
            // Must run without lock_: the performer's signal leads to PushNotification, which
            // takes that lock itself.
            PerformAction(item);
        } catch (const std::exception& e) {
            LOG4CPLUS_ERROR(Log(), "[ActionLoop] " << e.what());
        }
    }
}

void CFMonitor::PerformAction(const ActionItem& item)
{
    LOG4CPLUS_DEBUG(Log(), "[PerformAction] " << item.blockedName << " Action: " << item.word);
    // A word of just kAskUser performs nothing. Combined with an action, the action is tried first
    // and the user is asked only if it fails.
    if (item.word != kAskUser) {
        const bool ok = performer_.Perform(item.threat, item.word);
        ActionPerformed(item.threat, item.word, ok);
        if (ok) {
            // Threats from the memory rescanner carry an empty blocked name: no blocked file is
            // released for them and the success is not counted.
            if ((item.word & (kDisinfect | kDelete | kQuarantine)) && !item.blockedName.empty()) {
                ReleaseBlockedFile(item.blockedName, (item.word & kDisinfect) ? 0 : 1);
                CountStat(kStatActionSucceeded);
            }
            return;
        }
    }
    if (item.word & kAskUser)
        PushNotification(item.threat, item.blockedName, true, kStatusNoAction);
    // Reached whenever nothing succeeded: after a question, a failed action or an ignored threat.
    ThreatDetected(item.threat);
}

void CFMonitor::HandleOnAction(const AvCore::Threat& threat, int32_t action, bool succeeded)
{
    LOG4CPLUS_DEBUG(Log(), "[HandleOnAction]");
    const int32_t s = succeeded ? 1 : 0;
    int32_t status = kStatusIgnored;
    switch (action) {
    case kDisinfect:
        // Relies on each success status being exactly one below its failed status: s = 1 gives the
        // success value, s = 0 the failed one. Renumbering the statuses must keep these pairs
        // together.
        status = kStatusDisinfectFailed - s;
        break;
    case kDelete:
        status = kStatusDeleteFailed - s;
        break;
    case kQuarantine:
        status = kStatusQuarantineFailed - s;
        break;
    default:
        break;
    }
    PushNotification(threat, std::string(), false, status);
}

void CFMonitor::PushNotification(
    const AvCore::Threat& threat, const std::string& blockedName, bool needsAnswer, int32_t status)
{
    LOG4CPLUS_DEBUG(Log(), "[PushNotification]");
    // The id -1 marks a plain notice; a question gets the next number instead, by which
    // ApplyAction recognizes it.
    Notification notification {-1, threat, status, blockedName};
    std::lock_guard lock(lock_);
    if (needsAnswer)
        notification.id = ++lastNotificationId_;
    notificationQueue_.push_back(std::move(notification));
}

// Delivers the oldest notification. A notice is removed as it is returned, while a question stays
// in front, is returned again by later calls and holds back those behind it until it is answered
// or its file is gone.
bool CFMonitor::GetThreatNotification(Notification& out)
{
    {
        std::lock_guard lock(lock_);
        if (notificationQueue_.empty())
            return false;
        out = notificationQueue_.front();
        if (out.id < 0) {
            notificationQueue_.pop_front();
            return true;
        }
    }
    const std::string& path = out.threat.path;
    struct stat st { };
    // A file on a network mount that cannot be seen now stays: the share may be gone for a while.
    if (::lstat(path.c_str(), &st) != 0 && !Platform::Devices::OnNetworkMount(path)) {
        LOG4CPLUS_INFO(Log(), "Queued threat not found: " << path << " -> Removing from notification queue");
        std::lock_guard lock(lock_);
        // The lock was free during the file check, so the question may have been answered
        // meanwhile; comparing ids keeps a different entry from being removed.
        if (!notificationQueue_.empty() && notificationQueue_.front().id == out.id)
            notificationQueue_.pop_front();
        // False does not mean that the queue is empty here; the next call looks at the entry
        // behind the removed one.
        return false;
    }
    return true;
}

// Only the front notification can be answered, so a late or repeated id has no effect. Answering
// kAskUser again makes the worker queue the question anew under a new id.
void CFMonitor::ApplyAction(int64_t id, int32_t word)
{
    LOG4CPLUS_DEBUG(Log(), "[ApplyAction]");
    {
        std::lock_guard lock(lock_);
        if (notificationQueue_.empty() || notificationQueue_.front().id != id)
            return;
        const Notification& notification = notificationQueue_.front();
        if (skipList_ && skipList_->IsSkipped(notification.threat.path, notification.threat.name.c_str())) {
            LOG4CPLUS_INFO(Log(), "Alert action skipped: " << notification.threat.path);
        } else {
            actionQueue_.push_back(ActionItem {notification.threat, notification.blockedName, word});
        }
        // Comes after the last use of notification, which refers to this element, and also applies
        // to a skipped threat, so that it does not block the queue.
        notificationQueue_.pop_front();
    }
    wakeup_.notify_one();
}

void CFMonitor::HandleDefActionChanged(int32_t word)
{
    LOG4CPLUS_DEBUG(Log(), "[HandleDefActionChanged]");
    std::lock_guard lock(lock_);
    defaultAction_ = word;
}
