/*
 * Shows the alert dialogs modally on the thread that calls, and lets another thread end them. Each
 * alert takes the same path: give up if closing_ is set, build the dialog on the stack, hand it
 * the addresses of closing_ and open_, run DoModal, then clear open_ so that no later close
 * request goes to a window that is gone. The two presenter classes keep separate flags, so closing
 * the alerts of one leaves the other's running.
 */
#include "gui/pages/alerts/AlertWindows.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "gui/controls/XhtmlToRtf.h"
#include "gui/pages/alerts/DeviceAlerts.h"
#include "gui/pages/alerts/FirewallAlerts.h"
#include "gui/pages/alerts/MailNotice.h"
#include "gui/pages/alerts/ThreatAlerts.h"

namespace KorvelAV::Gui {

void CAlertWindows::ApplyThreadLanguage() { SetThreadLanguage(language_); }

void CAlertWindows::NotifyVirus(const std::string& path, const std::string& name, int kind)
{
    if (closing_)
        return;
    CDlgNotifyVirus notice(path, name, kind, false, false, nullptr);
    notice.SetClosing(&closing_, &open_);
    notice.DoModal();
    open_ = nullptr;
}

int CAlertWindows::AlertInfected(const ThreatEntry& threat)
{
    if (closing_)
        return -1;
    CDlgAlertInfected question(threat, nullptr);
    question.SetClosing(&closing_, &open_);
    const INT_PTR action = question.DoModal();
    open_ = nullptr;
    // A negative DoModal result, a dialog that could not run, becomes the same -1 as an alert
    // refused during closing, so callers have one value for "no answer".
    return action < 0 ? -1 : static_cast<int>(action);
}

void CAlertWindows::NotifyInfectedMail(const MailNotification& mail)
{
    if (closing_)
        return;
    CDlgNotifyInfectedMail notice(mail, nullptr);
    notice.SetClosing(&closing_, &open_);
    notice.DoModal();
    open_ = nullptr;
}

namespace {

constexpr OptionID kDeviceProtectionOption = OptionID::DeviceProtectionMode;

// Holds references only: both the core proxy and the std::function must outlive this object. Pass
// a std::function that already exists, as a lambda converted for the call would be gone once the
// constructor returns.
class CoreDeviceActions final : public DeviceQuestionActions {
public:
    CoreDeviceActions(CRpcProxy& core, const std::function<void(const std::string&, std::int64_t)>& startScan)
        : core_(core), startScan_(startScan)
    { }
    std::uint32_t ProtectionMode() override { return GetSettingDword(core_, kDeviceProtectionOption, 0); }
    void SetProtectionMode(std::uint32_t mode) override { core_.SetOption(kDeviceProtectionOption, std::to_string(mode)); }
    std::int64_t SetDeviceStatus(std::int32_t deviceId, int status) override
    {
        return core_.SetAutorunDeviceStatus(deviceId, static_cast<DevChangeRule>(status));
    }
    void StartDeviceScan(const std::string& name, std::int64_t taskId) override
    {
        if (startScan_)
            startScan_(name, taskId);
    }

private:
    CRpcProxy& core_;
    const std::function<void(const std::string&, std::int64_t)>& startScan_;
};

}  // namespace

void CAlertWindows::SetDeviceAnswers(
    CRpcProxy* core, std::function<void(const std::string&, std::int64_t)> startScan)
{
    // Neither member is atomic, unlike closing_ and open_, so this must not run while another
    // thread is in ShowAutorun.
    core_ = core;
    startScan_ = std::move(startScan);
}

void CAlertWindows::ShowAutorun(const DevChangeInfo& device)
{
    if (closing_)
        return;
    if (!core_) {
        LOG4CPLUS_WARN(log4cplus::Logger::getInstance("gui.alerts"),
            "device question not shown: no core service to answer, device " << device.deviceId);
        return;
    }
    // Declared before the dialog, which keeps a reference to it, so it is destroyed after the
    // dialog.
    CoreDeviceActions actions(*core_, startScan_);
    CDlgAutorun question(device, actions, nullptr);
    question.SetClosing(&closing_, &open_);
    question.DoModal();
    open_ = nullptr;
}

void CAlertWindows::CloseOpenAlert()
{
    // The flag goes up before open_ is read. In the other order, an alert starting between the two
    // steps would find closing_ still false and get no message either.
    closing_ = true;
    if (HWND open = open_.load())
        ::PostMessage(open, WM_ALERT_CLOSE_UNANSWERED, 0, 0);
}

FwApplicationMode CFirewallAlertWindows::AlertFirewall(const FwNotification& notification)
{
    if (closing_)
        return static_cast<FwApplicationMode>(2);
    CDlgAlertFirewall question(notification, nullptr);
    question.SetClosing(&closing_, &open_);
    question.DoModal();
    open_ = nullptr;
    // The answer comes from the dialog's own field, not from DoModal, so a dialog that failed to
    // open still yields its initial 2.
    return static_cast<FwApplicationMode>(question.Answer());
}

void CFirewallAlertWindows::AlertFirewallRule(const CFirewallSettings& application)
{
    if (closing_)
        return;
    CDlgAlertFirewallRule notice(application, nullptr);
    notice.SetClosing(&closing_, &open_);
    notice.DoModal();
    open_ = nullptr;
}

void CFirewallAlertWindows::CloseOpenAlert()
{
    closing_ = true;
    if (HWND open = open_.load())
        ::PostMessage(open, WM_ALERT_CLOSE_UNANSWERED, 0, 0);
}

}  // namespace KorvelAV::Gui
