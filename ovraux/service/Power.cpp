#include "ovraux/service/Power.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <systemd/sd-login.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace AuxPower {

namespace {

std::mutex g_sourceLock;
std::function<std::optional<uid_t>()> g_source;

std::optional<uid_t> LogindActiveLocal()
{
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

std::string PowerProgram()
{
    std::string program;
    if (Platform::Registry::RegistryKey::ReadString(
            Platform::Registry::Hive::LocalMachine, "Software\\Ulmara Devive", "PowerProgram", program)
        && !program.empty())
        return program;
    return "/usr/bin/systemctl";
}

}  // namespace

std::optional<uid_t> ActiveLocalLoginUid()
{
    std::function<std::optional<uid_t>()> source;
    {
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

bool MayControlPower(const RpcAccess::Caller& caller)
{
    if (caller.uid == 0)
        return true;
    const std::optional<uid_t> active = ActiveLocalLoginUid();
    return active && *active == caller.uid;
}

bool RunPowerAction(Action action)
{
    std::string program = PowerProgram();
    std::string verb = action == Action::PowerOff ? "poweroff" : "reboot";
    char* argv[] = {program.data(), verb.data(), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argv[0], argv, environ);
        ::_exit(127);
    }
    if (child < 0)
        return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PowerActionForCurrentCaller(Action action)
{
    const std::optional<RpcAccess::Caller> caller = RpcAccess::CurrentCaller();
    if (!caller || !MayControlPower(*caller))
        return false;
    return RunPowerAction(action);
}

}  // namespace AuxPower
