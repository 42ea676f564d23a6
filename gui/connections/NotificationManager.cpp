/*
 * Polls the core service from one background thread and turns what it returns into alert windows.
 * Each turn sleeps one period, asks for a threat, then mail, then a device change, ending the poll
 * early once a threat or mail was dealt with, and then runs one queued task. One lock covers the
 * task queue; the other ties the stop flag to the alert flag, so the destructor knows whether an
 * alert must be closed before it joins. Tasks posted before Start wait in the queue.
 */
#include "gui/connections/NotificationManager.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "common/qcl/StopSignals.h"

namespace KorvelAV::Gui {

namespace {

constexpr OptionID kShowInfectedMailOption = OptionID::StoredFlag503;
constexpr OptionID kDeviceProtectionOption = OptionID::DeviceProtectionMode;

// The kind of threat notice for the status of an information-only notification; 0: none.
int NoticeKind(ActionStatus status)
{
    // A status outside these three gives 0: no window is shown, yet the notification still counts
    // as handled.
    switch (static_cast<int>(status)) {
    case 3:
        return 4;
    case 7:
        return 2;
    case 11:
        return 1;
    default:
        return 0;
    }
}

}  // namespace

std::atomic<bool>& RemovableDeviceScanRunning()
{
    static std::atomic<bool> running {false};
    return running;
}

// The core connection and the presenter are held by reference, so both must outlive this object.
CNotificationManager::CNotificationManager(CRpcProxy& core, AlertPresenter& presenter, std::chrono::milliseconds period,
    std::shared_ptr<Contract::ReconnectClock> clock)
    : core_(core), presenter_(presenter), period_(period), clock_(std::move(clock))
{ }

CNotificationManager::~CNotificationManager()
{
    bool alertOpen = false;
    {
        // Setting stop_ and reading alertOpen_ under one lock leaves two cases: the alert began
        // first and is closed below, or BeginAlert comes later and refuses. Otherwise join could
        // wait on a window nobody closes.
        std::lock_guard lock(alertLock_);
        stop_ = true;
        alertOpen = alertOpen_;
    }
    if (thread_.joinable()) {
        thread_.request_stop();
        // The thread may wait in an alert for the user: it is closed, never the thread ended.
        if (alertOpen)
            presenter_.CloseOpenAlert();
        thread_.join();
    }
}

void CNotificationManager::Start()
{
    if (thread_.joinable())
        return;
    // A new thread inherits its creator's signal mask, so this guard has to live until the thread
    // exists.
    QCL::StopSignalsBlocked blocked;
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void CNotificationManager::PostTask(std::function<void()> task)
{
    std::lock_guard lock(taskLock_);
    tasks_.push_back(std::move(task));
}

void CNotificationManager::Run(std::stop_token stop)
{
    presenter_.ApplyThreadLanguage();
    // The sleep comes first, so with a 500 ms period five waiting tasks need at least 2.5 seconds.
    while (!stop_ && clock_->Sleep(period_, stop)) {
        PollCore();
        if (stop_)
            break;
        RunNextTask();
    }
}

void CNotificationManager::PollCore()
{
    // A failure of one handler, windows included, is swallowed and the next one runs; once the
    // program ends (an alert closed for it), no further one does.
    try {
        if (HandleThreatNotification())
            return;
    } catch (...) { }
    if (stop_)
        return;
    try {
        if (HandleMailNotification())
            return;
    } catch (...) { }
    if (stop_)
        return;
    try {
        HandleDeviceChange();
    } catch (...) { }
}

bool CNotificationManager::BeginAlert()
{
    std::lock_guard lock(alertLock_);
    if (stop_)
        return false;
    alertOpen_ = true;
    return true;
}

void CNotificationManager::EndAlert()
{
    std::lock_guard lock(alertLock_);
    alertOpen_ = false;
}

template <class Show>
auto CNotificationManager::ShowAlert(Show&& show, decltype(show()) closed) -> decltype(show())
{
    if (!BeginAlert())
        return closed;
    // The destructor clears the alert flag even when show throws, an exception that PollCore then
    // swallows.
    struct End {
        CNotificationManager& self;
        ~End() { self.EndAlert(); }
    } end {*this};
    return show();
}

bool CNotificationManager::HandleThreatNotification()
{
    ThreatNotification notification;
    core_.GetThreatNotification(notification);
    // The sign of the id picks the case: 0 is nothing, below 0 a notice, above 0 a question. Id -5
    // with status 7 shows a notice of kind 2 and sends no reply.
    if (notification.id == 0)
        return false;
    const ThreatEntry& threat = notification.threat;
    if (notification.id < 0) {
        // Information only: no answer is expected.
        if (const int kind = NoticeKind(threat.status))
            ShowAlert(
                [&] {
                    presenter_.NotifyVirus(threat.path, threat.name, kind);
                    return true;
                },
                false);
        return true;
    }
    const int action = ShowAlert([&] { return presenter_.AlertInfected(threat); }, -1);
    // Reached both when the user gave no answer and when stopping kept the window from opening; no
    // reply is sent for either.
    if (action < 0)
        return false;
    core_.ReplyThreatNotification(notification.id, static_cast<Action>(action));
    return true;
}

bool CNotificationManager::HandleMailNotification()
{
    MailNotification mail;
    core_.GetMailNotification(mail);
    if (!mail.isValid)
        return false;
    // With the option off or unreadable the mail is dropped without a window, but still counts as
    // handled.
    if (GetSettingBool(core_, kShowInfectedMailOption, false))
        ShowAlert(
            [&] {
                presenter_.NotifyInfectedMail(mail);
                return true;
            },
            false);
    return true;
}

void CNotificationManager::HandleDeviceChange()
{
    // Tested before the fetch, so a device change is not taken from the service while the scan
    // runs.
    if (RemovableDeviceScanRunning())
        return;
    DevChangeInfo device;
    core_.GetDeviceListChanged(device);
    if (device.deviceId == 0)
        return;
    const std::uint32_t mode = GetSettingDword(core_, kDeviceProtectionOption, 0);
    // Mode 1 shows the window for every device, mode 2 only for a nonzero statusMode. Anything
    // else, including the fallback 0, answers with the leave rule at once.
    if (mode == 1 || (mode == 2 && device.statusMode != 0))
        ShowAlert(
            [&] {
                presenter_.ShowAutorun(device);
                return true;
            },
            false);
    else
        core_.SetAutorunDeviceStatus(device.deviceId, DEV_RULE_LEAVE);
}

void CNotificationManager::RunNextTask()
{
    std::function<void()> task;
    {
        std::lock_guard lock(taskLock_);
        if (tasks_.empty())
            return;
        // The task is moved out so that it runs without the lock; a task that calls PostTask would
        // otherwise block on it.
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    // A task that fails must not end the thread, and with it the program.
    try {
        task();
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(log4cplus::Logger::getRoot(), "CNotificationManager task failed: " << e.what());
    } catch (...) {
        LOG4CPLUS_ERROR(log4cplus::Logger::getRoot(), "CNotificationManager task failed: Unhandled exception");
    }
}

}  // namespace KorvelAV::Gui
