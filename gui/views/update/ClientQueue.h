// The update client queue: runs each update task through the auxiliary service, follows the run
// through the GUIRpc reports and turns them into messages to the main window, stored update
// times, the tray's update indication, a core reload after new bases and update alerts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/connections/GuiRpc.h"
#include "gui/views/update/TasksQueue.h"

namespace KorvelAV {
class AuxServiceRpcIf;
}

namespace KorvelAV::Update {

// Messages posted to the main window.
inline constexpr unsigned kMsgUpdateStarted = 1479;  // wParam: task type
inline constexpr unsigned kMsgUpdateInstalled = 1490;  // wParam: task type after a script, 0 after a run
inline constexpr unsigned kMsgUpdateProgress = 1501;  // wParam: percent
inline constexpr unsigned kMsgUpdateFailed = 1512;  // wParam: task type, 0: no connection
inline constexpr unsigned kMsgUpdateNothing = 1523;  // wParam: task type
inline constexpr unsigned kMsgCheckStarted = 1524;
inline constexpr unsigned kMsgCheckFinished = 1525;
inline constexpr unsigned kMsgDownloadFinished = 1529;  // wParam: task type

inline constexpr std::int32_t kTaskProgram = 0;
inline constexpr std::int32_t kTaskBases = 2;
inline constexpr std::int32_t kStatusFailed = 3;
inline constexpr std::int32_t kStatusUpToDate = 4;

// The two update alerts and the conditions under which they may show.
class UpdateAlerts {
public:
    virtual ~UpdateAlerts() = default;
    virtual bool IsFullScreenAppActive() = 0;
    // Core service option 504.
    virtual bool UpdateNotificationsEnabled() = 0;
    // Modal, on the interface thread.
    virtual void ShowUpdateInfoAlert(const IM_TASK2& task, const std::string& version) = 0;
    virtual void ShowUpdateCompleteAlert(const IM_TASK2& task) = 0;
};

// What the queue needs of the rest of the program; every member may be called from any of the
// queue's threads.
class UpdateClientEnvironment {
public:
    virtual ~UpdateClientEnvironment() = default;
    virtual bool HasInternetConnection() = 0;
    // The tray's update indication with the running task's title; hidden.
    virtual void ShowUpdateInTray(const std::string& title) = 0;
    virtual void HideUpdateInTray() = 0;
    // Set to now and saved.
    virtual void SetLastProgramUpdateNow() = 0;
    virtual void SetLastBasesUpdateNow() = 0;
    virtual void SetLastFailureNow() = 0;
    virtual void ReloadCore() = 0;
    virtual bool SetupProgramExists() = 0;
    virtual std::string ReadTempVersion() = 0;
    // "EnableNotInstalledUpdateReminder".
    virtual bool NotInstalledReminderEnabled() = 0;
    // Runs `call` later on the interface thread.
    virtual void Dispatch(std::function<void()> call) = 0;
};

class CIMClientQueue;

// Update records waiting for their alert, oldest first.
class CUpdateCompleteAlertsQueue {
public:
    CUpdateCompleteAlertsQueue(CIMClientQueue* owner, UpdateClientEnvironment& environment)
        : owner_(owner), environment_(environment) { }
    // Appends a copy unless an equal record waits, and then dispatches one alert.
    void Add(const IM_TASK2& task);
    bool Peek(IM_TASK2& task);
    void RemoveOldest();
    std::size_t Size();

private:
    std::mutex mutex_;
    std::vector<IM_TASK2> records_;
    CIMClientQueue* const owner_;
    UpdateClientEnvironment& environment_;
};

class CIMClientQueue : public CTasksQueue, public Gui::CDownloadNotifications, public Gui::CScriptNotifications {
public:
    // None is owned; all outlive the queue. A null window drops the messages.
    CIMClientQueue(AuxServiceRpcIf& auxService, Gui::MainWindowSink* window, UpdateClientEnvironment& environment,
        UpdateAlerts& alerts, std::chrono::milliseconds pollPeriod = std::chrono::milliseconds(1000),
        std::chrono::milliseconds connectionWait = std::chrono::milliseconds(30000));
    ~CIMClientQueue() override;

    bool Run();
    void Stop();

    void SetProgress(std::int32_t percent);
    bool IsCheckRun();
    IM_TASK2 CurrentTask();

    void OnStartUpdate() override;
    void OnUpdateSize(std::int32_t size) override;
    void OnStartDownload() override;
    void OnDownloadProgress(std::int32_t percent) override;
    void OnFinishDownload() override;
    void OnFinishUpdate(std::int32_t result) override;
    void OnFailed(std::int32_t code) override;
    void OnUpToDate() override;
    void OnVersion(const char* version) override;
    void OnStartScript() override;
    void OnScriptProgress(std::int32_t percent) override;
    void OnFinishScript() override;
    void OnExecuteError(std::int32_t code) override;

    // On the interface thread.
    void ShowNextCompletionAlert();
    CUpdateCompleteAlertsQueue& AlertsQueue() { return *alertsQueue_; }

protected:
    void RunTask(IM_TASK2 task) override;
    void OnTaskQueueIdle() override;
    bool CanAddTask(const IM_TASK2& task) override;

private:
    void Post(unsigned message, std::uintptr_t wParam);
    void WaitForConnectedState();
    void QueueCompletionAlert();

    AuxServiceRpcIf& aux_;
    Gui::MainWindowSink* const window_;
    UpdateClientEnvironment& environment_;
    UpdateAlerts& alerts_;
    const std::chrono::milliseconds pollPeriod_;
    const std::chrono::milliseconds connectionWait_;

    std::mutex currentLock_;  // the current task: RunTask and the GUIRpc workers share it
    IM_TASK2 current_;
    std::shared_ptr<CUpdateCompleteAlertsQueue> alertsQueue_;
    EventFd wake_ {false};
    EventFd stopPolling_ {true};
    std::mutex finishedLock_;
    std::vector<std::int32_t> finishedKinds_;
};

}  // namespace KorvelAV::Update
