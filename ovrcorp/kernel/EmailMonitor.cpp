/*
 * Links the mail monitor base class to the settings and to the program that shows notices.
 * Settings flow in through signal connections that repeat, on each change, the calls the
 * constructor made with the first values. Infected messages flow out: the base's threat signal
 * fills a queue under the lock, and readers take one notice per call, oldest first.
 */
#include "ovrcorp/kernel/EmailMonitor.h"

#include <cstdio>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "ovrcorp/avcore/AvCore.h"
#include "ovrcorp/settings/Settings.h"

namespace {
log4cplus::Logger MainLogger() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("main")); }

std::string Footer(const std::string& programVersion, const std::string& basesVersion, const char* verdict)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer,
        "\r\n----------------------------------------------\r\n%s %s, bases %s - %s\r\n",
        "The message was checked by Ulmara Devive", programVersion.c_str(), basesVersion.c_str(), verdict);
    return buffer;  // cut at 511 characters, as the buffer holds
}
}  // namespace

MailFooters FormatMailFooters(const std::string& programVersion, const std::string& basesVersion)
{
    return {Footer(programVersion, basesVersion, "No viruses detected"),
        Footer(programVersion, basesVersion, "Some viruses detected and removed:")};
}

// The engine mask is read through the parameter because the base is initialised before settings_
// takes the pointer over; moving it earlier would leave the base call with a null pointer.
CEmailMonitor::CEmailMonitor(std::shared_ptr<AvCore::CAvCore> engine, std::shared_ptr<CSettings> settings)
    : Mailmon::CMailMonitor(std::move(engine), AvCore::EngineMask(settings->GetBool(Settings::ScanAllFlags))),
      settings_(std::move(settings))
{
    LOG4CPLUS_DEBUG(MainLogger(), "CEmailMonitor::CEmailMonitor");
    SetMarkClean(settings_->GetBool(Settings::MailMarkClean));
    SetMode(settings_->GetInt(Settings::MailCheckMode));
    connections_.emplace_back(
        ThreatFound.connect([this](const Mailmon::MailMessage& m, const AvCore::Threat& t) { OnMailThreat(m, t); }));
    connections_.emplace_back(
        settings_->IntChanged(Settings::MailCheckMode).connect([this](int32_t mode) { SetMode(mode); }));
    connections_.emplace_back(
        settings_->BoolChanged(Settings::MailMarkClean).connect([this](bool mark) { SetMarkClean(mark); }));
}

CEmailMonitor::~CEmailMonitor()
{
    // The slots capture this, so they are disconnected before the members they use are destroyed;
    // the base class is torn down only afterwards.
    connections_.clear();
    {
        std::lock_guard guard(lock_);
        notifications_.clear();
    }
    LOG4CPLUS_DEBUG(MainLogger(), "CEmailMonitor::~CEmailMonitor");
}

void CEmailMonitor::GetMailNotification(MailNotice& out)
{
    std::lock_guard guard(lock_);
    if (notifications_.empty()) {
        // The other fields of out keep what the caller had in them, so isValid must be tested
        // before they are read.
        out.isValid = false;
        return;
    }
    out = std::move(notifications_.front());
    notifications_.pop_front();
}

void CEmailMonitor::OnMailThreat(const Mailmon::MailMessage& message, const AvCore::Threat& threat)
{
    MailNotice n;
    n.isValid = true;
    n.isIncoming = message.incoming;
    n.subject = message.subject;
    n.from = message.from;
    n.to = message.to;
    n.threatName = threat.name;
    n.fileName = threat.path;
    // The notice is complete before the lock is taken, so a reader waits only for the push and not
    // for the string copies.
    std::lock_guard guard(lock_);
    notifications_.push_back(std::move(n));
}
