#pragma once

// The mail monitor: checks the mail the network filter passes through it and reports infected
// messages. Message parsing belongs to the network protection; until it is built, this keeps the
// settings, the footers, the running state and the signals the core service is wired to.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <boost/signals2/signal.hpp>

#include "ovrcorp/avcore/Threat.h"

namespace AvCore {
class CAvCore;
}

namespace Mailmon {

struct MailMessage {
    bool incoming = false;
    std::string subject;
    std::string from;
    std::string to;
};

class CMailMonitor {
public:
    CMailMonitor(std::shared_ptr<AvCore::CAvCore> engine, uint32_t engineMask);
    virtual ~CMailMonitor();
    CMailMonitor(const CMailMonitor&) = delete;
    CMailMonitor& operator=(const CMailMonitor&) = delete;

    void Start();
    void Stop();
    bool IsRunning() const { return running_.load(); }

    // Bit 1: check protocol objects of kind 400; bit 0: of kind 300.
    void SetCheckMask(int32_t mask) { checkMask_.store(mask); }
    int32_t GetCheckMask() const { return checkMask_.load(); }
    void SetFlag(bool flag) { flag_.store(flag); }
    bool GetFlag() const { return flag_.load(); }
    void SetCleanFooter(const std::string& text);
    void SetInfectedFooter(const std::string& text);
    std::string GetCleanFooter() const;
    std::string GetInfectedFooter() const;

    boost::signals2::signal<void()> Started;
    boost::signals2::signal<void()> Stopped;
    boost::signals2::signal<void(const MailMessage&, const AvCore::Threat&)> MailThreat;

protected:
    const std::shared_ptr<AvCore::CAvCore> engine_;
    const uint32_t engineMask_;

private:
    std::atomic<bool> running_{false};
    std::atomic<int32_t> checkMask_{3};
    std::atomic<bool> flag_{false};
    mutable std::mutex lock_;
    std::string cleanFooter_;
    std::string infectedFooter_;
};

}  // namespace Mailmon
