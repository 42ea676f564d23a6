// The notification thread's alert windows: each shown modally on the calling thread, and the
// one that is open ended unanswered when the program closes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "gui/connections/FirewallRuleHandler.h"
#include "gui/connections/NotificationManager.h"
#include "platform/ui/types.h"

namespace KorvelAV::Gui {

class CAlertWindows : public AlertPresenter {
public:
    // `language` is the program's language (a Windows language id).
    explicit CAlertWindows(unsigned language) : language_(language) { }
    // The core service the device question answers, and the starter of the removable-device
    // scan window; without a core service the device question is not shown.
    void SetDeviceAnswers(CRpcProxy* core, std::function<void(const std::string&, std::int64_t)> startScan);

    void ApplyThreadLanguage() override;
    void NotifyVirus(const std::string& path, const std::string& name, int kind) override;
    int AlertInfected(const ThreatEntry& threat) override;
    void NotifyInfectedMail(const MailNotification& mail) override;
    void ShowAutorun(const DevChangeInfo& device) override;
    // From any thread: every alert from now on ends at once, the open one included.
    void CloseOpenAlert() override;

private:
    const unsigned language_;
    CRpcProxy* core_ = nullptr;
    std::function<void(const std::string&, std::int64_t)> startScan_;
    std::atomic<bool> closing_ {false};
    std::atomic<HWND> open_ {nullptr};
};

// The firewall's question and application notice, shown modally on the calling thread; the
// program's end closes the question as blocked.
class CFirewallAlertWindows : public FirewallAlertPresenter {
public:
    FwApplicationMode AlertFirewall(const FwNotification& notification) override;
    void AlertFirewallRule(const CFirewallSettings& application) override;
    // From any thread: the open question ends as blocked and no further one opens.
    void CloseOpenAlert();

private:
    std::atomic<bool> closing_ {false};
    std::atomic<HWND> open_ {nullptr};
};

}  // namespace KorvelAV::Gui
