/*
 * Signal handlers append threat names to a queue, and one worker thread opens a link and sends
 * them until the queue is empty or a stop is asked for. The queue, the stop flag and the pointer
 * to the live link share one mutex, which is released during connecting and sending so that signal
 * sources do not wait on the pipe.
 */
#include "ovrcorp/kernel/AvStatSender.h"

#include <exception>
#include <stdexcept>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "ovrcorp/FileMonitor/FMonitor.h"
#include "ovrcorp/Tasks/TaskWrapper.h"

namespace {
log4cplus::Logger MainLogger() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("main")); }
}  // namespace

// The worker starts inside the initializer list, which works because worker_ is the last member
// declared: the mutex, queue and flags it uses already exist.
CAvStatSender::CAvStatSender(Connector connect, Timing timing)
    : connect_(std::move(connect)), timing_(timing), worker_([this] { Worker(); })
{
    LOG4CPLUS_DEBUG(MainLogger(), "CAvStatSender::CAvStatSender");
}

CAvStatSender::~CAvStatSender()
{
    taskThreats_.disconnect();
    monitorThreats_.disconnect();
    {
        // The flag changes under the lock, so the worker cannot miss it between testing its
        // condition and going to sleep. Names still queued are dropped with the object.
        std::lock_guard guard(lock_);
        stop_ = true;
        // An auxiliary service that took the connection but never answers must not hold the stop.
        if (current_)
            current_->Interrupt();
    }
    wake_.notify_all();
    worker_.join();
    LOG4CPLUS_DEBUG(MainLogger(), "CAvStatSender::~CAvStatSender");
}

void CAvStatSender::SetTaskManager(std::shared_ptr<CTaskManager> taskManager)
{
    taskManager_ = std::move(taskManager);
    taskThreats_ = taskManager_->TaskThreatFound.connect(
        [this](int64_t, const AvCore::Threat& threat) { Enqueue(threat.name); });
}

void CAvStatSender::SetFileMonitor(std::shared_ptr<CFMonitor> fileMonitor)
{
    fileMonitor_ = std::move(fileMonitor);
    monitorThreats_
        = fileMonitor_->ThreatDetected.connect([this](const AvCore::Threat& threat) { Enqueue(threat.name); });
}

void CAvStatSender::Enqueue(const std::string& name)
{
    {
        std::lock_guard guard(lock_);
        queue_.push_back(name);
    }
    wake_.notify_all();
}

// The count includes a name being sent, since it is popped only after the call returns.
std::size_t CAvStatSender::Pending()
{
    std::lock_guard guard(lock_);
    return queue_.size();
}

void CAvStatSender::Worker()
{
    auto pause = timing_.firstRetry;
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stop_ || !queue_.empty(); });
        if (stop_)
            return;
        // DeliveryPass takes lock_ itself, so holding it here would deadlock.
        guard.unlock();
        bool delivered = false;
        try {
            DeliveryPass();
            delivered = true;
        } catch (const std::exception&) {
            // The auxiliary service is down or the link broke: the name stays first in line.
        }
        guard.lock();
        if (delivered) {
            pause = timing_.firstRetry;
            continue;
        }
        // Wait before the next attempt; only a stop cuts the pause short.
        if (wake_.wait_for(guard, pause, [this] { return stop_; }))
            return;
        // With the default timing the pauses run 100, 200, 400 and so on to 6400 ms, then stay at
        // 10000.
        pause = std::min(pause * 2, timing_.maxRetry);
    }
}

void CAvStatSender::DeliveryPass()
{
    std::unique_ptr<IAuxStatLink> link = connect_();
    if (!link)
        throw std::runtime_error("no link to the auxiliary service");
    // Declared after link, so it is destroyed first: current_ is cleared before the link goes, and
    // the destructor cannot interrupt a dead one.
    struct Current {
        CAvStatSender& sender;
        Current(CAvStatSender& s, IAuxStatLink* link) : sender(s)
        {
            std::lock_guard guard(sender.lock_);
            sender.current_ = link;
        }
        ~Current()
        {
            std::lock_guard guard(sender.lock_);
            sender.current_ = nullptr;
        }
    } current(*this, link.get());
    for (;;) {
        std::string name;
        {
            std::lock_guard guard(lock_);
            if (queue_.empty() || stop_)
                return;
            // The name is copied and left in place. Other threads only append, so the front is
            // still this name when it is popped; if the call throws, it is sent again on the next
            // pass.
            name = queue_.front();
        }
        link->AddVirusStat(name);
        std::lock_guard guard(lock_);
        queue_.pop_front();
    }
}
