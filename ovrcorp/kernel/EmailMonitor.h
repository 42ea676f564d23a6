#pragma once

// The core service's binding of the mail monitor: feeds it its settings and keeps them current,
// and queues one notification per infected message for the interface program to read.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "ovrcorp/mailmon/MailMonitor.h"

class CSettings;

// One infected message for the interface program: the message's direction, subject, sender and
// recipients, and the threat with the attachment it was in. isValid is false for "none".
struct MailNotice {
    bool isValid = false;
    bool isIncoming = false;
    std::string subject;
    std::string from;
    std::string to;
    std::string threatName;
    std::string fileName;
};

class CEmailMonitor : public Mailmon::CMailMonitor {
public:
    CEmailMonitor(std::shared_ptr<AvCore::CAvCore> engine, std::shared_ptr<CSettings> settings);
    ~CEmailMonitor() override;

    // The oldest notification, removed from the queue; only isValid = false when there is none.
    void GetMailNotification(MailNotice& out);

private:
    void OnMailThreat(const Mailmon::MailMessage& message, const AvCore::Threat& threat);

    std::mutex lock_;
    std::deque<MailNotice> notifications_;
    std::shared_ptr<CSettings> settings_;
    std::vector<boost::signals2::scoped_connection> connections_;
};

// The two footers the mail monitor writes into checked messages, for a program version and a
// bases version: {clean, infected}.
struct MailFooters {
    std::string clean;
    std::string infected;
};
MailFooters FormatMailFooters(const std::string& programVersion, const std::string& basesVersion);
