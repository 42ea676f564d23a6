#include "gui/pages/alerts/AlertWindows.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "gui/controls/XhtmlToRtf.h"
#include "gui/pages/alerts/ThreatAlerts.h"

namespace KorvelAV::Gui {

void CAlertWindows::ApplyThreadLanguage() { SetThreadLanguage(language_); }

void CAlertWindows::NotifyVirus(const std::string& path, const std::string& name, int kind)
{
    if (closing_)
        return;
    CDlgNotifyVirus notice(path, name, kind, false, false, nullptr);
    notice.SetClosingFlag(&closing_);
    notice.DoModal();
}

int CAlertWindows::AlertInfected(const ThreatEntry& threat)
{
    if (closing_)
        return -1;
    CDlgAlertInfected question(threat, nullptr);
    question.SetClosingFlag(&closing_);
    const INT_PTR action = question.DoModal();
    return action < 0 ? -1 : static_cast<int>(action);
}

void CAlertWindows::NotifyInfectedMail(const MailNotification& mail)
{
    LOG4CPLUS_WARN(log4cplus::Logger::getInstance("gui.alerts"),
        "infected mail notice not shown (no window for it yet), object " << mail.threatName);
}

void CAlertWindows::ShowAutorun(const DevChangeInfo& device)
{
    LOG4CPLUS_WARN(log4cplus::Logger::getInstance("gui.alerts"),
        "new-device window not shown (no window for it yet), device " << device.deviceId);
}

void CAlertWindows::CloseOpenAlert()
{
    closing_ = true;
    if (HWND open = CurrentAlertWindow().load())
        ::PostMessage(open, WM_ALERT_CLOSE_UNANSWERED, 0, 0);
}

}  // namespace KorvelAV::Gui
