#include "ovraux/service/DelayedExecutor.h"

#include <pthread.h>
#include <signal.h>

#include <boost/thread/thread.hpp>

#include <ctime>
#include <exception>
#include <optional>

#include "common/qcl/Limits.h"
#include "common/qcl/StopSignals.h"
#include "ovraux/launcher/UserSession.h"

std::int64_t CDelayedExecutor::SystemClock() { return static_cast<std::int64_t>(std::time(nullptr)); }

bool CDelayedExecutor::Launch(const DelayedCommand& command)
{
    try {
        const std::optional<AuxLaunch::UserSession> session = AuxLaunch::FindUserSession(command.caller.uid);
        if (!session)
            return false;
        AuxLaunch::UserSession as = *session;
        as.gid = command.caller.gid;
        AuxLaunch::LaunchAsUser(as, command.commandLine, command.caller.groups);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

CDelayedExecutor::CDelayedExecutor(Clock clock, Launcher launcher, std::chrono::milliseconds round)
    : Executor("QCL::Thread::Executor"), clock_(std::move(clock)), launcher_(std::move(launcher)), round_(round)
{
    // The worker starts before the program takes its stop signals on a thread of its own; it
    // must never be the one they reach.
    QCL::StopSignalsBlocked blocked;
    Start();
}

CDelayedExecutor::~CDelayedExecutor() { Stop(true); }

std::string CDelayedExecutor::Add(
    const std::string& commandLine, std::int32_t periodSeconds, const RpcAccess::Caller& caller)
{
    const std::size_t maxCommands = QCL::Limits::Read(QCL::Limits::kDelayedCommandsPerUser);
    const std::size_t maxBytes = QCL::Limits::Read(QCL::Limits::kDelayedBytesPerUser);
    std::lock_guard guard(lock_);
    const std::int64_t due = clock_() + static_cast<std::int64_t>(periodSeconds);
    const auto key = std::make_pair(due, caller.uid);
    Held held = held_[caller.uid];
    // A command that replaces the caller's own of the same second gives its room back first.
    if (const auto same = pending_.find(key); same != pending_.end()) {
        --held.commands;
        held.bytes -= same->second.commandLine.size();
    }
    std::string refused;
    if (held.commands + 1 > maxCommands)
        refused = "Too many delayed commands: " + std::to_string(maxCommands) + " are pending for this user";
    else if (held.bytes + commandLine.size() > maxBytes)
        refused = "Delayed commands too large: at most " + std::to_string(maxBytes) + " bytes are kept for this user";
    if (!refused.empty()) {
        if (held_[caller.uid].commands == 0)
            held_.erase(caller.uid);
        return refused;
    }
    pending_[key] = DelayedCommand {commandLine, caller};
    held.commands += 1;
    held.bytes += commandLine.size();
    held_[caller.uid] = held;
    return std::string();
}

std::size_t CDelayedExecutor::PendingCount()
{
    std::lock_guard guard(lock_);
    return pending_.size();
}

std::size_t CDelayedExecutor::PendingBytes(uid_t uid)
{
    std::lock_guard guard(lock_);
    const auto found = held_.find(uid);
    return found == held_.end() ? 0 : found->second.bytes;
}

void CDelayedExecutor::Run()
{
    for (;;) {
        boost::this_thread::sleep_for(boost::chrono::milliseconds(round_.count()));
        std::optional<DelayedCommand> command;
        {
            std::lock_guard guard(lock_);
            if (!pending_.empty() && pending_.begin()->first.first <= clock_()) {
                command = std::move(pending_.begin()->second);
                const uid_t uid = pending_.begin()->first.second;
                pending_.erase(pending_.begin());
                Held& held = held_[uid];
                held.commands -= 1;
                held.bytes -= command->commandLine.size();
                if (held.commands == 0)
                    held_.erase(uid);
            }
        }
        if (command)
            launcher_(*command);
    }
}
