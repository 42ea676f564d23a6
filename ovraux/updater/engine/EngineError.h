// Errors and the log interface shared by the parts of the update engine.
#pragma once

#include <stdexcept>
#include <string>

namespace UpdateEngine {

// A text the engine cannot read any further (an entry whose end is missing).
class engine_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Receives the engine's messages, one line each (the update log).
class CLogNotifications {
public:
    virtual void OnLog(const std::string& text) = 0;

protected:
    ~CLogNotifications() = default;
};

}  // namespace UpdateEngine
