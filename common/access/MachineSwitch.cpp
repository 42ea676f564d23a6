/*
 * Decides whether the caller of the running RPC call may change machine-wide state, and turns a
 * refusal into a log line or an exception. RequireMachineSwitch asks MaySwitchMachine, which takes
 * the caller from CurrentCaller and lets MayControlMachine compare its uid with the active local
 * login. The login source and the memory of logged refusals are shared between threads, each under
 * its own mutex.
 */
#include "common/access/MachineSwitch.h"

#include <systemd/sd-login.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "contract/gen-cpp/KorvelAV_types.h"

namespace RpcAccess {

namespace {

// The refusal's own type, so a request frame can tell it from other failures.
struct MachineSwitchRefused : KorvelAV::OperationFailed {
    using KorvelAV::OperationFailed::OperationFailed;
};

using Clock = std::chrono::steady_clock;

std::mutex g_sourceLock;
std::function<std::optional<uid_t>()> g_source;

std::mutex g_refusalLock;
std::map<uid_t, Clock::time_point> g_lastRefusal;  // guarded by g_refusalLock
// Uids remembered at most; past it the oldest memory is dropped whole (a uid is logged again).
constexpr std::size_t kRememberedUids = 4096;

std::optional<uid_t> LogindActiveLocal()
{
    // sd_seat_get_active allocates the session name and leaves it to the caller, so it is freed
    // before the remote check can return.
    char* session = nullptr;
    uid_t uid = 0;
    if (sd_seat_get_active("seat0", &session, &uid) < 0 || !session)
        return std::nullopt;
    const bool remote = sd_session_is_remote(session) > 0;
    std::free(session);
    if (remote)
        return std::nullopt;
    return uid;
}

// True the first time a uid is refused in a minute.
bool FirstRefusalThisMinute(uid_t uid)
{
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(g_refusalLock);
    // Only a uid not yet in a full map empties it, so one already remembered keeps its minute.
    if (g_lastRefusal.size() >= kRememberedUids && !g_lastRefusal.count(uid))
        g_lastRefusal.clear();
    const auto [it, added] = g_lastRefusal.try_emplace(uid, now);
    if (added)
        return true;
    if (now - it->second < std::chrono::minutes(1))
        return false;
    // Only a logged refusal moves the time: refusals at 0, 59 and 61 seconds log the first and the
    // third.
    it->second = now;
    return true;
}

}  // namespace

std::optional<uid_t> ActiveLocalLoginUid()
{
    std::function<std::optional<uid_t>()> source;
    {
        // The source is copied under the lock and called after it, so a slow lookup does not hold
        // up other threads.
        std::lock_guard guard(g_sourceLock);
        source = g_source;
    }
    return source ? source() : LogindActiveLocal();
}

void SetActiveLoginSourceForTesting(std::function<std::optional<uid_t>()> source)
{
    std::lock_guard guard(g_sourceLock);
    g_source = std::move(source);
}

bool MayControlMachine(const Caller& caller)
{
    if (Unrestricted(caller))
        return true;
    // With no active local login, only unrestricted callers pass.
    const std::optional<uid_t> active = ActiveLocalLoginUid();
    return active && *active == caller.uid;
}

bool MaySwitchMachine(const std::string& what)
{
    const std::optional<Caller> caller = CurrentCaller();
    if (!caller || MayControlMachine(*caller))
        return true;
    if (FirstRefusalThisMinute(caller->uid))
        LOG4CPLUS_WARN(log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("rpc")),
            "Refused " << what << " to uid " << caller->uid << " (pid " << caller->pid
                       << "): it belongs to root and the user of the active local login");
    return false;
}

void RequireMachineSwitch(const std::string& what)
{
    if (MaySwitchMachine(what))
        return;
    MachineSwitchRefused refused;
    refused.code = 2;
    refused.description = "Access denied: " + what + " belongs to root and the user of the active local login";
    throw refused;
}

void ForgetLoggedRefusalsForTesting()
{
    std::lock_guard lock(g_refusalLock);
    g_lastRefusal.clear();
}

bool IsMachineSwitchRefusal(const KorvelAV::OperationFailed& e)
{
    // Needs the exception as thrown: a copy into a plain OperationFailed loses the derived type
    // and gives false.
    return dynamic_cast<const MachineSwitchRefused*>(&e) != nullptr;
}

}  // namespace RpcAccess
