// Errors and the log interface shared by the parts of the update engine.
#pragma once

#include <stdexcept>
#include <string>

namespace UpdateEngine {

// Result codes; inside the engine a code is raised as a value of this type.
enum UpdaterReturnCodes : int {
    kCodeNoServers = -1,
    kCodeScriptFailed = -2,
    kCodeInvalidRequest = -3,
    kCodeBadVersion = -5,
    kCodeBadUrl = -9,
    kCodeNotReached = -11,
    kCodeNoSpace = -12,
    kCodeUrlNotOpened = -13,
    kCodeFileNotCreated = -14,
    kCodeHttpStatus = -16,
    kCodeVersionCheck = -17,
    kCodeOtherError = -18,
    kCodeProductBusy = -19,
    kCodeAskedAgain = -21,
    kCodeBadCrc = -21,
    // The answer's signature, or a file's size or SHA-256, did not verify.
    kCodeNotVerified = -22,
    // The verified answer offers a version below the installed one, or is older than the last
    // answer accepted.
    kCodeRolledBack = -23,
    kCodeNoEngine = -100,
    kCodeThreadError = -102,
    kCodeReplaced = 21,
    kCodeReplacedReboot = 22,
    kCodeReplacedMaybeReboot = 23,
    kCodeUpToDate = 24,
    kCodeNewVersion = 25,
    kCodeStopped = 26,
};

[[noreturn]] inline void Raise(int code) { throw static_cast<UpdaterReturnCodes>(code); }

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
