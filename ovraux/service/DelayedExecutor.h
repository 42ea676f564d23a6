// Commands that callers of ExecuteDelayed want run after a number of seconds, each as the caller
// that asked, in that user's login at the machine.
//
// Pending commands are kept by due second (seconds since 1970): a second command due in the same
// second replaces the first. The worker wakes every round (500 ms), takes the earliest command
// once it is due and launches it, so at most one command starts per round, earliest first. A
// command whose user has no login at the machine, or whose launch fails, is dropped. Pending
// commands live in memory only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "common/access/CallerAccess.h"
#include "common/qcl/Executor.h"

struct DelayedCommand {
    std::string commandLine;
    RpcAccess::Caller caller;  // uid, gid and groups the command runs with
};

class CDelayedExecutor : public QCL::Thread::Executor {
public:
    using Clock = std::function<std::int64_t()>;
    using Launcher = std::function<bool(const DelayedCommand&)>;

    static std::int64_t SystemClock();
    // Runs the command as its caller in that user's login (AuxLaunch); false when there is none or
    // the launch failed.
    static bool Launch(const DelayedCommand& command);

    // Starts the worker at once.
    explicit CDelayedExecutor(Clock clock = SystemClock, Launcher launcher = Launch,
        std::chrono::milliseconds round = std::chrono::milliseconds(500));
    ~CDelayedExecutor() override;

    void Add(const std::string& commandLine, std::int32_t periodSeconds, const RpcAccess::Caller& caller);
    std::size_t PendingCount();

protected:
    void Run() override;

private:
    Clock clock_;
    Launcher launcher_;
    std::chrono::milliseconds round_;
    std::mutex lock_;
    std::map<std::int64_t, DelayedCommand> pending_;
};
