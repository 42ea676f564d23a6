#include "ovraux/service/DelayedExecutor.h"

#include <pthread.h>
#include <signal.h>

#include <boost/thread/thread.hpp>

#include <ctime>
#include <exception>
#include <optional>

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

void CDelayedExecutor::Add(const std::string& commandLine, std::int32_t periodSeconds, const RpcAccess::Caller& caller)
{
    std::lock_guard guard(lock_);
    const std::int64_t due = clock_() + static_cast<std::int64_t>(periodSeconds);
    pending_[due] = DelayedCommand {commandLine, caller};
}

std::size_t CDelayedExecutor::PendingCount()
{
    std::lock_guard guard(lock_);
    return pending_.size();
}

void CDelayedExecutor::Run()
{
    for (;;) {
        boost::this_thread::sleep_for(boost::chrono::milliseconds(round_.count()));
        std::optional<DelayedCommand> command;
        {
            std::lock_guard guard(lock_);
            if (!pending_.empty() && pending_.begin()->first <= clock_()) {
                command = std::move(pending_.begin()->second);
                pending_.erase(pending_.begin());
            }
        }
        if (command)
            launcher_(*command);
    }
}
