// The update manager: a thread that waits for the user's update request events and for a period,
// builds the updater's command lines and queues update tasks on its client queue; on a period
// without events it runs the updates whose schedule is due. It also holds the time of the last
// successful bases update and announces it. CUpdateData is the update-time part of the
// application's update-data store.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gui/shell/UpdateRequests.h"
#include "gui/shell/UpdateScheduleStore.h"
#include "gui/views/update/ClientQueue.h"
#include "platform/events/named_event.h"

namespace KorvelAV::Update {

// The update times of the store, each operation under the store's time lock.
class CUpdateData {
public:
    // versionFolder: the core service's program folder (empty when unknown).
    CUpdateData(Shell::CUpdateScheduleStore& store, std::string versionFolder);

    SYSTEMTIME GetLastUpdateTimeDBOK();
    SYSTEMTIME GetLastUpdateTimeBin();
    // -1: the present local time.
    void SetLastUpdateTimeDBOK(std::int64_t time);
    void SetLastUpdateTimeBinNow();
    void SetLastFailureTimeNow();
    // The value, then the bases ("UpdateData") or program ("UpdateDataBin") schedule.
    void SaveLastUpdateTimeDBOK();
    void SaveLastUpdateTimeBin();
    // Seconds from the stored time to now; a time before 1900 counts as 0.
    std::int64_t GetTimeSinceBasesUpdate();
    std::int64_t GetTimeSinceFailure();

    // Short date and time, or "-" for a time that is not valid.
    static std::string FormatTime(const SYSTEMTIME& time);
    std::string FormatNextAppUpdateTime();
    std::string FormatNextBasesUpdateTime();

    bool SetupProgramExists();
    bool WriteTempVersion(const std::string& text);
    std::string ReadTempVersion();
    bool DeleteTempVersion();
    std::string VersionFile(const char* name) const;

private:
    Shell::CUpdateScheduleStore& store_;
    const std::string folder_;
    std::mutex failureLock_;
    SYSTEMTIME lastFailure_ {};
};

// What the manager reads from the rest of the program.
class UpdateManagerEnvironment {
public:
    virtual ~UpdateManagerEnvironment() = default;
    virtual bool VirusbaseUpdatesEnabled() = 0;
    virtual bool ProgramUpdatesEnabled() = 0;
    // Seconds the program has been running or since it resumed from sleep.
    virtual std::int64_t SecondsSinceActivity() = 0;
    // The core service's options: as a number, as yes/no and as text (the default when the
    // option is not that).
    virtual std::int32_t GetOptionNumber(int id, std::int32_t fallback) = 0;
    virtual bool GetOptionBool(int id, bool fallback) = 0;
    virtual std::string GetOptionString(int id, const std::string& fallback) = 0;
    virtual std::string BasesVersion() = 0;
    // The update server for "-Server="; empty when none is known (the option is left out).
    virtual std::string UpdateServer() = 0;
    // The user's temporary folder of the product.
    virtual std::string TargetDir() = 0;
    virtual std::string Text(unsigned id) = 0;
};

inline constexpr char kProductName[] = "Ulmara Devive";

class CBaseUpdate {
public:
    CBaseUpdate(Shell::CUpdateScheduleStore& store, CUpdateData& data, UpdateManagerEnvironment& environment,
        AuxServiceRpcIf& auxService, Gui::MainWindowSink* window, UpdateClientEnvironment& clientEnvironment,
        UpdateAlerts& alerts);
    ~CBaseUpdate();
    CBaseUpdate(const CBaseUpdate&) = delete;
    CBaseUpdate& operator=(const CBaseUpdate&) = delete;

    void Start();
    void Stop();
    bool IsRunning();

    void CheckBaseUpdates(std::uint32_t kinds, std::uint8_t check, std::uint8_t manual);
    void CheckBinUpdates(std::uint8_t scheduled);
    // The period's work: the bases and program updates that are switched on and due. The thread
    // runs it when its wait times out; the main window's day-changed slot calls it too.
    void RunPeriodCheck();
    bool IsUpdateDue(bool application);
    void AllowAppInstall();
    static bool IsCheckOnlyTask(const IM_TASK2& task);
    void SetLastUpdateTime(std::int64_t time);
    void ResendLastUpdateTime();
    // The store's period, or 30 s without one; 0 waits 1 s.
    std::int32_t WaitTimeoutMs();

    // Slots run on the firing thread under the signal's mutex. Connect answers the slot's id;
    // Disconnect returns once no call of that slot runs.
    int ConnectLastUpdateTimeChanged(std::function<void(std::int64_t)> slot);
    void DisconnectLastUpdateTimeChanged(int id);

    // The command line of a bases task or a program task, as queued.
    std::string BasesCommand(bool check);
    std::string ApplicationCommand();

    CIMClientQueue& Queue() { return queue_; }

private:
    void CheckForUpdate();
    void AppendServerOption(std::string& cmd);
    void AppendProxyOptions(std::string& cmd);
    void Fire(std::int64_t time);

    std::mutex signalLock_;
    std::vector<std::pair<int, std::function<void(std::int64_t)>>> slots_;
    int nextSlot_ = 1;
    std::mutex threadLock_;
    std::thread thread_;
    Shell::CUpdateScheduleStore& store_;
    CUpdateData& data_;
    UpdateManagerEnvironment& environment_;
    CIMClientQueue queue_;
    std::atomic<std::int32_t> basesPeriodServed_ {0};
    std::atomic<std::int32_t> applicationPeriodServed_ {0};
    const std::int64_t startTime_;
    EventFd exit_ {true};
    std::unique_ptr<Platform::Events::NamedEvent> updateBases_, manualUpdates_, updateApplication_, checkUpdates_;
    std::atomic<std::uint8_t> applicationCheckOnly_ {1};
    std::atomic<std::int64_t> lastBasesUpdate_ {-1};
};

}  // namespace KorvelAV::Update
