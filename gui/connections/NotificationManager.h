// The notification thread of the interface program. The core service queues threat, mail and
// device notifications; once per period this thread fetches at most one of them, shows its alert
// on itself and sends the user's answer back, then runs at most one task posted by other parts
// of the program (work that shows windows or waits for the user).
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "contract/RpcConnection.h"
#include "gui/connections/RpcProxy.h"

namespace KorvelAV::Gui {

// The alert windows the thread shows, each modally on the calling thread.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Makes the program's language the thread's, for every window made on it.
    virtual void ApplyThreadLanguage() = 0;
    // The threat notice: kind 4, 2 or 1 (the three further numbers of the window are zero).
    virtual void NotifyVirus(const std::string& path, const std::string& name, int kind) = 0;
    // The infected-object question: the chosen Action, or a negative number for none.
    virtual int AlertInfected(const ThreatEntry& threat) = 0;
    virtual void NotifyInfectedMail(const MailNotification& mail) = 0;
    // The new-device window, on the desktop; it answers the core service itself.
    virtual void ShowAutorun(const DevChangeInfo& device) = 0;
    // Called from another thread when the program ends: closes the alert the thread shows, or is
    // about to show, as closed without an answer.
    virtual void CloseOpenAlert() = 0;
};

// Set while the removable-device scan window runs its scan; device changes wait meanwhile.
std::atomic<bool>& RemovableDeviceScanRunning();

class CNotificationManager {
public:
    static constexpr std::chrono::milliseconds kPeriod {500};

    CNotificationManager(CRpcProxy& core, AlertPresenter& presenter, std::chrono::milliseconds period = kPeriod,
        std::shared_ptr<Contract::ReconnectClock> clock = std::make_shared<Contract::SteadyReconnectClock>());
    // Stops the thread within one period; an open alert is closed first, unanswered.
    ~CNotificationManager();
    CNotificationManager(const CNotificationManager&) = delete;
    CNotificationManager& operator=(const CNotificationManager&) = delete;

    void Start();
    // Queues a task for the thread; callable from any thread, returns at once.
    void PostTask(std::function<void()> task);

private:
    void Run(std::stop_token stop);
    void PollCore();
    bool HandleThreatNotification();
    bool HandleMailNotification();
    void HandleDeviceChange();
    void RunNextTask();

    // Brackets one alert: false, and nothing shown, once stopping has begun.
    bool BeginAlert();
    void EndAlert();
    template <class Show>
    auto ShowAlert(Show&& show, decltype(show()) closed) -> decltype(show());

    CRpcProxy& core_;
    AlertPresenter& presenter_;
    const std::chrono::milliseconds period_;
    const std::shared_ptr<Contract::ReconnectClock> clock_;

    std::mutex taskLock_;
    std::deque<std::function<void()>> tasks_;

    std::mutex alertLock_;  // guards stop_ against alertOpen_
    std::atomic<bool> stop_ {false};
    bool alertOpen_ = false;

    std::jthread thread_;
};

}  // namespace KorvelAV::Gui
