// A reconnect clock whose periods pass only when the test says so.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "contract/RpcConnection.h"

namespace KorvelAV::Gui::Testing {

class ManualClock : public Contract::ReconnectClock {
public:
    bool Sleep(std::chrono::milliseconds, std::stop_token stop) override
    {
        std::unique_lock lock(mutex_);
        ++entries_;
        sleeping_ = true;
        changed_.notify_all();
        const long ticket = ticks_;
        const bool passed = changed_.wait(lock, stop, [&] { return ticks_ != ticket; });
        sleeping_ = false;
        return passed;
    }
    // One period passes; returns once the thread sleeps again, so its attempt is over.
    bool Tick()
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return sleeping_; }))
            return false;
        const long entered = entries_;
        ++ticks_;
        changed_.notify_all();
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return entries_ > entered; });
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    long entries_ = 0;
    long ticks_ = 0;
    bool sleeping_ = false;
};

}  // namespace KorvelAV::Gui::Testing
