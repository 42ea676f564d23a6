#include "ovrcorp/mailmon/MailMonitor.h"

namespace Mailmon {

CMailMonitor::CMailMonitor(std::shared_ptr<AvCore::CAvCore> engine, uint32_t engineMask)
    : engine_(std::move(engine)), engineMask_(engineMask)
{
}

CMailMonitor::~CMailMonitor() = default;

void CMailMonitor::Start()
{
    if (!running_.exchange(true))
        Started();
}

void CMailMonitor::Stop()
{
    if (running_.exchange(false))
        Stopped();
}

void CMailMonitor::SetCleanFooter(const std::string& text)
{
    std::lock_guard guard(lock_);
    cleanFooter_ = text;
}

void CMailMonitor::SetInfectedFooter(const std::string& text)
{
    std::lock_guard guard(lock_);
    infectedFooter_ = text;
}

std::string CMailMonitor::GetCleanFooter() const
{
    std::lock_guard guard(lock_);
    return cleanFooter_;
}

std::string CMailMonitor::GetInfectedFooter() const
{
    std::lock_guard guard(lock_);
    return infectedFooter_;
}

}  // namespace Mailmon
