#pragma once

// The core service's on-access monitor: decides what happens to every threat the file monitor
// reports. It applies the default action of the settings or queues a question for the user,
// carries actions out on a worker of its own, releases the blocked file when the action
// succeeded, and keeps the notification queue that the interface program reads and answers.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "common/qcl/ThreadKeeper.h"
#include "ovrcorp/FileMonitor/FileMonitor.h"
#include "ovrcorp/avcore/Scanner.h"
#include "ovrcorp/avcore/ISkipList.h"
#include "ovrcorp/avcore/Threat.h"

class CSettings;
class CMemRescanner;
class CProcessAnalyser;

namespace Filemon {

// Action words (bits) and action statuses as the contract numbers them.
enum ActionWord : int32_t { kIgnore = 0, kDisinfect = 1, kDelete = 2, kQuarantine = 4, kAskUser = 128 };
enum ActionStatusValue : int32_t {
    kStatusNoAction = 0,
    kStatusIgnored = 1,
    kStatusDisinfected = 3,
    kStatusDisinfectFailed = 4,
    kStatusDeleted = 7,
    kStatusDeleteFailed = 8,
    kStatusQuarantined = 11,
    kStatusQuarantineFailed = 12,
};

// The quarantine as the on-access actions use it: Add raises on failure.
class IQuarantine {
public:
    virtual ~IQuarantine() = default;
    virtual int32_t Add(const AvCore::Threat& threat, int32_t origin) = 0;
};

// Adapts any store with Add(threat, origin), such as Quarantine::CQuarantine.
template <typename Store>
class QuarantineAdapter final : public IQuarantine {
public:
    explicit QuarantineAdapter(std::shared_ptr<Store> store) : store_(std::move(store)) { }
    int32_t Add(const AvCore::Threat& threat, int32_t origin) override { return store_->Add(threat, origin); }

private:
    std::shared_ptr<Store> store_;
};

// Ends every process that runs the file; false when one of them is this service or cannot be
// ended.
using FileReleaser = std::function<bool(const std::string& path)>;
FileReleaser ProcessFileReleaser();

}  // namespace Filemon

// Carries out one action on a threat.
class FMonPerformer {
public:
    FMonPerformer(std::shared_ptr<AvCore::IScanner> scanner, std::shared_ptr<Filemon::IQuarantine> quarantine,
        Filemon::FileReleaser release);

    // True when the action word was carried out (see the definition for the order of tries).
    bool Perform(const AvCore::Threat& threat, int32_t word);

    // (threat, single action tried, succeeded)
    boost::signals2::signal<void(const AvCore::Threat&, int32_t, bool)> PerformerActionDone;

private:
    void Done(const AvCore::Threat& threat, int32_t action, bool ok);

    std::shared_ptr<AvCore::IScanner> scanner_;
    std::shared_ptr<Filemon::IQuarantine> quarantine_;
    Filemon::FileReleaser release_;
};

class CFMonitor : public Filemon::CFileMonitor {
public:
    struct Notification {
        int64_t id = -1;  // -1: information only, needs no answer
        AvCore::Threat threat;
        int32_t status = Filemon::kStatusNoAction;
        std::string blockedName;
    };

    // Driver workers, each with an engine handle of its own, so that as many opens are checked at
    // once: the online cores, at least 8 and at most 16.
    static constexpr uint32_t kMinWorkers = 8, kMaxWorkers = 16;
    static uint32_t OnAccessWorkers();

    // The engine mask follows the option ScanAllFlags and the default action the option
    // FileMonitorDefaultAction. The monitor builds its memory rescanner over the engine and the
    // process analyser; the rescanner runs while the monitor runs and its threats take the same
    // road.
    CFMonitor(std::shared_ptr<AvCore::CAvCore> engine, std::shared_ptr<Filemon::IQuarantine> quarantine,
        std::shared_ptr<CSettings> settings, AvCore::ISkipList* skipList,
        std::shared_ptr<CProcessAnalyser> processAnalyser);
    // Over any scanners, memory rescanner (may be empty) and way of freeing a file (tests).
    CFMonitor(AvCore::ScannerFactory scanners, std::shared_ptr<Filemon::IQuarantine> quarantine,
        std::shared_ptr<CSettings> settings, AvCore::ISkipList* skipList, std::shared_ptr<CMemRescanner> memRescanner,
        Filemon::FileReleaser release);
    ~CFMonitor() override;

    // The monitor most recently built and still alive, or nullptr.
    static CFMonitor* Current();
    // Releases a blocked file through the current monitor; false when there is none.
    static bool ReleaseOnCurrent(const std::string& path, uint8_t flag);

    // Counts the statistics items of on-access threats and of actions that succeeded; set before
    // Start. Without one nothing is counted.
    using StatCounter = std::function<void(int32_t item)>;
    void SetStatCounter(StatCounter count) { countStat_ = std::move(count); }

    // Opens the driver connection on a thread of its own; a failure ends in Stopped.
    void Start();
    // Closes it on a thread of its own; does not wait.
    void Stop();
    bool IsRunning() const { return running_.load() != 0; }

    // The first notification of the queue; false when there is none (or its file vanished).
    bool GetThreatNotification(Notification& out);
    // The user's answer to the notification with this id.
    void ApplyAction(int64_t id, int32_t word);

    // Also fed by the device scans of the kernel, with an empty blockedName.
    void HandleThreatFound(const AvCore::Threat& threat, const std::string& blockedName);

    boost::signals2::signal<void()> Starting;
    boost::signals2::signal<void()> Started;
    boost::signals2::signal<void()> Stopping;
    boost::signals2::signal<void()> Stopped;
    boost::signals2::signal<void(const AvCore::Threat&)> ThreatDetected;
    boost::signals2::signal<void(const AvCore::Threat&, int32_t, bool)> ActionPerformed;

private:
    void CountStat(int32_t item) const
    {
        if (countStat_)
            countStat_(item);
    }
    struct ActionItem {
        AvCore::Threat threat;
        std::string blockedName;
        int32_t word = 0;
    };

    void PushAction(const AvCore::Threat& threat, const std::string& blockedName);
    void PushNotification(
        const AvCore::Threat& threat, const std::string& blockedName, bool needsAnswer, int32_t status);
    void HandleRescannedThreat(const AvCore::Threat& threat);
    void HandleOnAction(const AvCore::Threat& threat, int32_t action, bool succeeded);
    void HandleDefActionChanged(int32_t word);
    void ActionLoop();
    void PerformAction(const ActionItem& item);
    void JoinStarter();
    void ReplaceStarter(std::function<void()> next);  // under starterLock_

    AvCore::ISkipList* const skipList_;
    std::shared_ptr<CSettings> settings_;
    std::shared_ptr<CMemRescanner> memRescanner_;
    StatCounter countStat_;
    FMonPerformer performer_;

    std::mutex lock_;  // guards defaultAction_, both queues and lastNotificationId_
    int32_t defaultAction_ = 0;
    std::deque<ActionItem> actionQueue_;
    std::deque<Notification> notificationQueue_;
    int64_t lastNotificationId_ = 0;
    std::condition_variable wakeup_;
    bool stopWorker_ = false;
    std::thread worker_;

    std::mutex starterLock_;
    QCL::Thread::ThreadKeeper starters_;  // the thread that starts or stops the monitor
    std::atomic<int32_t> running_ {0};

    boost::signals2::scoped_connection threatConnection_;
    boost::signals2::scoped_connection actionConnection_;
    boost::signals2::scoped_connection defActionConnection_;
    boost::signals2::scoped_connection rescanConnection_;
};
