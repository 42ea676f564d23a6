#pragma once

// The mail monitor: checks the mail objects the network filter hands it. Attachments are scanned
// from memory through the engine scanner; infected ones are removed and a report is written into
// the text parts of incoming mail; infected outgoing mail is withheld.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "ovrcorp/avcore/Threat.h"

namespace AvCore {
class CAvCore;
class CAvCoreScanner;
}  // namespace AvCore

namespace Mime {
class Message;
class Part;
}  // namespace Mime

namespace ProtocolFilters {
class PFObject;
}

namespace Mailmon {

struct MailMessage {
    bool incoming = false;
    std::string subject;
    std::string from;
    std::string to;
};

// Bits of the mode.
inline constexpr int kCheckIncoming = 1;  // POP3 objects (300)
inline constexpr int kCheckOutgoing = 2;  // SMTP objects (400)

class CMailMonitor {
public:
    CMailMonitor(std::shared_ptr<AvCore::CAvCore> engine, uint32_t scanFlags);
    // Stops, then waits for a worker still making the scanner.
    virtual ~CMailMonitor();
    CMailMonitor(const CMailMonitor&) = delete;
    CMailMonitor& operator=(const CMailMonitor&) = delete;

    // Makes a new scanner on a worker thread (replacing the old one) and returns at once.
    void Start();
    // Logs and signals only: mail goes on being checked by the mode while a scanner exists.
    void Stop();
    // True from the end of a worker's run to the next Stop.
    bool IsRunning() const { return running_.load(); }

    void SetMode(int mode) { mode_.store(mode); }
    int GetMode() const { return mode_.load(); }
    void SetMarkClean(bool mark) { markClean_.store(mark); }
    bool GetMarkClean() const { return markClean_.load(); }
    // The text added to clean messages when marking, and the heading of the report in infected ones.
    void SetCleanFooter(const std::string& text);
    void SetInfectedFooter(const std::string& text);
    std::string GetCleanFooter() const;
    std::string GetInfectedFooter() const;

    // The object to post for a complete kit object: the same one, a new one with the rebuilt
    // message, or null (the object handed in has then been freed: infected outgoing mail).
    ProtocolFilters::PFObject* CheckMail(ProtocolFilters::PFObject* object);

    boost::signals2::signal<void()> Started;
    boost::signals2::signal<void()> Stopped;
    boost::signals2::signal<void(const MailMessage&)> CheckStarted;
    boost::signals2::signal<void(const MailMessage&, const AvCore::Threat&)> ThreatFound;
    boost::signals2::signal<void(const MailMessage&, bool clean)> CheckFinished;

protected:
    const std::shared_ptr<AvCore::CAvCore> engine_;
    const uint32_t scanFlags_;

private:
    void Run();
    bool ScanMessage(
        AvCore::CAvCoreScanner& scanner, Mime::Message& message, std::string& report, const MailMessage& mail);
    void OnThreat(const AvCore::Threat& threat);
    static void AddText(Mime::Part& part, const std::string& text);
    static ProtocolFilters::PFObject* MakeObject(int type, std::string bytes);
    std::shared_ptr<AvCore::CAvCoreScanner> Scanner() const;

    // Working references of the scan in progress; used under checkLock_ only.
    std::string attachmentName_;
    std::string* report_ = nullptr;
    bool found_ = false;
    bool containerSeen_ = false;  // the current attachment had threats inside it
    const MailMessage* current_ = nullptr;

    std::atomic<bool> markClean_ {false};
    std::atomic<int> mode_ {kCheckIncoming | kCheckOutgoing};
    std::atomic<bool> running_ {false};

    mutable std::mutex lock_;  // scanner, texts, workers
    std::shared_ptr<AvCore::CAvCoreScanner> scanner_;
    std::string cleanText_;
    std::string infectedHeading_;
    std::vector<std::thread> workers_;

    std::mutex checkLock_;  // one check at a time
};

}  // namespace Mailmon
