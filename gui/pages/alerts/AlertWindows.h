// The notification thread's alert windows: each shown modally on the calling thread, and the
// one that is open ended unanswered when the program closes.
#pragma once

#include <atomic>

#include "gui/connections/NotificationManager.h"

namespace KorvelAV::Gui {

class CAlertWindows : public AlertPresenter {
public:
    // `language` is the program's language (a Windows language id).
    explicit CAlertWindows(unsigned language) : language_(language) { }

    void ApplyThreadLanguage() override;
    void NotifyVirus(const std::string& path, const std::string& name, int kind) override;
    int AlertInfected(const ThreatEntry& threat) override;
    void NotifyInfectedMail(const MailNotification& mail) override;
    void ShowAutorun(const DevChangeInfo& device) override;
    // From any thread: every alert from now on ends at once, the open one included.
    void CloseOpenAlert() override;

private:
    const unsigned language_;
    std::atomic<bool> closing_ {false};
};

}  // namespace KorvelAV::Gui
