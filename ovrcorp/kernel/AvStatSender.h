#pragma once

// Reports the names of the threats the core service finds to the auxiliary service, which
// gathers virus statistics. Names wait in memory, oldest first, and a worker of its own delivers
// them one by one; a name leaves the queue only once the auxiliary service has answered for it.
// While the auxiliary service cannot be reached, the worker retries with a growing pause.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/signals2/connection.hpp>

class CTaskManager;
class CFMonitor;

// One open connection to the auxiliary service.
class IAuxStatLink {
public:
    virtual ~IAuxStatLink() = default;
    // Returns once the service has taken the name; throws on any failure.
    virtual void AddVirusStat(const std::string& name) = 0;
    // From another thread: makes a call in progress fail at once.
    virtual void Interrupt() { }
};

// The pause after a failed delivery starts at firstRetry and doubles up to maxRetry.
struct AvStatSenderTiming {
    std::chrono::milliseconds firstRetry {100};
    std::chrono::milliseconds maxRetry {10000};
};

class CAvStatSender {
public:
    // Opens a connection; throws when the auxiliary service cannot be reached.
    using Connector = std::function<std::unique_ptr<IAuxStatLink>()>;

    using Timing = AvStatSenderTiming;

    explicit CAvStatSender(Connector connect, Timing timing = {});
    ~CAvStatSender();
    CAvStatSender(const CAvStatSender&) = delete;
    CAvStatSender& operator=(const CAvStatSender&) = delete;

    void SetTaskManager(std::shared_ptr<CTaskManager> taskManager);
    void SetFileMonitor(std::shared_ptr<CFMonitor> fileMonitor);

    void Enqueue(const std::string& name);
    std::size_t Pending();

private:
    void Worker();
    // Sends until the queue is empty; throws when the link fails.
    void DeliveryPass();

    const Connector connect_;
    const Timing timing_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    bool stop_ = false;
    IAuxStatLink* current_ = nullptr;  // the link of the pass in progress, for the destructor
    std::shared_ptr<CTaskManager> taskManager_;
    std::shared_ptr<CFMonitor> fileMonitor_;
    boost::signals2::scoped_connection taskThreats_;
    boost::signals2::scoped_connection monitorThreats_;
    std::thread worker_;
};
