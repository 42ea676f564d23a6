// The one object of the aux service that runs updates: starts each on a thread of its own, keeps
// the time of the last bases update (registry value "AVUpdateTime" in HKLM, pushed to the
// interface program), whether a program update waits for the restart, the update history and the
// variables update scripts see, and watches for the date that new bases bring.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ovraux/updater/IUpdateHandler.h"
#include "ovraux/updater/UpdateCallbacks.h"
#include "ovraux/updater/UpdateHistory.h"
#include "ovraux/updater/engine/UpdaterEngine.h"

class GUIRPCConnection;

class CUpdateHandler : public IUpdateHandler {
public:
    static constexpr std::uint32_t kStartPauseMs = 200;
    static constexpr std::uint32_t kWatcherRoundMs = 3000;
    static constexpr std::uint32_t kStopAnswerMs = 800;

    struct Settings {
        // Empty: the logs folder's "update.log".
        std::string logPath;
        // Null: the process's aux server's GUI connection, looked up at each call.
        GUIRPCConnection* gui = nullptr;
        // Unset: the machine identifier.
        std::function<std::uint32_t()> machineId;
        // Unset: CoreFolderPath.
        std::function<std::string(const std::string&)> coreServiceFolder;
        UpdateEngine::EngineParts parts = UpdateEngine::ServerEngineParts();
        // Unset: ReloadCore on a client of its own on the core service's pipe; its answer or
        // error is logged.
        std::function<void()> reloadCore;
    };

    // The core service's program folder + name: its service record's folder, or the platform's
    // program folder while the core service is not registered.
    static std::string CoreFolderPath(const std::string& name);

    CUpdateHandler();
    explicit CUpdateHandler(Settings settings);
    ~CUpdateHandler() override;
    CUpdateHandler(const CUpdateHandler&) = delete;
    CUpdateHandler& operator=(const CUpdateHandler&) = delete;

    bool StartUpdate(const std::string& commandLine, bool receiveNotifications, bool manual) override;
    // Asks the running update to stop and answers within kStopAnswerMs; the update ends on its
    // own thread (its transfers end at once, its programs are no longer waited for).
    void StopUpdate() override;
    bool ContinueUpdate() override;
    std::int32_t GetLastUpdateSize() override;
    bool IsUpdateRunning() override;
    std::int64_t GetLastUpdateTime() override { return lastUpdateTime_.load(); }
    std::int32_t GetUpdaterHistorySize() override { return history_.GetSize(); }
    bool GetUpdaterHistoryEntry(std::int32_t index, UpdateHistoryEntry& entry) override;

    // Stores the time, tells the interface program and writes the registry value; false when the
    // value could not be written.
    bool SetLastUpdateTime(std::int64_t time);
    void SetRebootPending() { rebootPending_ = true; }
    // Looks again whether a program update waits for the next start (after the replacements
    // waiting for it were carried out).
    void CheckRebootPending();
    bool RebootPending() const { return rebootPending_.load(); }
    CUpdateHistory& History() { return history_; }
    GUIRPCConnection* Gui() const;

    // The variables every update script sees: the program, shared and data folders and the
    // folder scripts put new bases in, each with a trailing "/".
    class KorvelSysVarHandler : public CSystemVariables {
    public:
        explicit KorvelSysVarHandler(CUpdateHandler& handler) : handler_(handler) { }
        void SetVariables(UpdateEngine::CUETool& tool) override;

    private:
        CUpdateHandler& handler_;
    };

private:
    void UpdateThread(bool applicationUpdate);
    // Stops the update and the watcher and waits for both to end.
    void Shutdown();
    void StopWatcher();
    void WatchBasesDate();
    // One look at the bases date; true when it was taken.
    bool TakeBasesDate();
    bool IsApplicationUpdatePending();
    void ReportRebootPending();
    static std::int64_t ReadLastUpdateTime();
    // The update thread has ended: it is joined.
    void JoinUpdateThread();

    Settings settings_;
    std::shared_ptr<CVSUpdater> updater_;
    CUpdateHistory history_;
    std::string commandLine_;
    DownloadCallbackNull silentDownload_;
    DownloadCallback download_ {*this};
    ScriptCallbackNull silentScript_;
    ScriptCallback script_ {*this};
    KorvelSysVarHandler systemVariables_ {*this};
    std::atomic<bool> rebootPending_ {false};
    std::atomic<std::int64_t> lastUpdateTime_ {-1};

    // Start, stop and the update thread's end are serialised here.
    std::mutex startLock_;
    std::mutex stateLock_;
    std::condition_variable stateChanged_;
    std::thread updateThread_;
    bool updateActive_ = false;  // the update thread has not ended yet
    bool stopWatcher_ = false;
    std::thread watcher_;
};
