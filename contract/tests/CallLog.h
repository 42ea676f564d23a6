// The calls a test handler received, one line each ("Method arg arg"), noted
// from the server's threads and read by the test.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace KorvelAV::Contract::Testing {

class CallLog {
public:
    void Note(std::string call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // For peers whose order of calls is their own business.
    std::vector<std::string> Sorted() const
    {
        std::vector<std::string> calls = Calls();
        std::sort(calls.begin(), calls.end());
        return calls;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace KorvelAV::Contract::Testing
