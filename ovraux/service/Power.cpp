#include "ovraux/service/Power.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace AuxPower {

namespace {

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
