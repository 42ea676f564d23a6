// Commands that callers of ExecuteDelayed want run after a number of seconds, each as the caller
// that asked, in that user's login at the machine.
//
// Pending commands are kept by due second (seconds since 1970) and caller: a caller's second
// command due in the same second replaces its first, while other callers' commands of that second
// stay. Each uid holds at most the machine's "DelayedCommandsPerUser" commands and
// "DelayedBytesPerUser" bytes of command lines (common/qcl/Limits.h); an Add past either is
// refused. The worker wakes every round (500 ms), takes the earliest command once it is due and
// launches it, so at most one command starts per round, earliest first. A command whose user has
// no login at the machine, or whose launch fails, is dropped. Pending commands live in memory
// only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <sys/types.h>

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

    // Empty when the command was taken, else why it was refused.
    std::string Add(const std::string& commandLine, std::int32_t periodSeconds, const RpcAccess::Caller& caller);
    std::size_t PendingCount();
    // The bytes of pending command lines of `uid`.
    std::size_t PendingBytes(uid_t uid);

protected:
    void Run() override;

private:
    Clock clock_;
    Launcher launcher_;
    std::chrono::milliseconds round_;
    std::mutex lock_;
    // By due second, then by uid.
    std::map<std::pair<std::int64_t, uid_t>, DelayedCommand> pending_;
    struct Held {
        std::size_t commands = 0;
        std::size_t bytes = 0;
    };
    std::map<uid_t, Held> held_;
};
