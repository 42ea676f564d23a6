#include "platform/hostfw/hostfw.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"

extern char** environ;

namespace Platform::HostFirewall {
namespace {

// Runs the program with the arguments; its standard output (up to 64 KiB) in `output`. True when
// it ran and ended with exit code 0.
bool Run(const std::string& program, const std::vector<std::string>& arguments, std::string* output)
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG", 4) != 0)
            env.emplace_back(*e);
    }
    env.emplace_back("LC_ALL=C");
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return false;
    }
    std::string text;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
            if (text.size() < (64u << 10))
                text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    if (output)
        *output = std::move(text);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string ProgramSetting()
{
    std::string program;
    if (Platform::Registry::RegistryKey::ReadString(
            Platform::Registry::Hive::LocalMachine, kProgramKey, kProgramValue, program)
        && !program.empty()) {
        return program;
    }
    return kDefaultProgram;
}

Firewall::Firewall(std::string program) : program_(std::move(program)) { }

bool Firewall::IsEnabled(bool& enabled) const
{
    std::string output;
    if (!Run(program_, {"status"}, &output))
        return false;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        if (line == "Status: active") {
            enabled = true;
            return true;
        }
        if (line == "Status: inactive") {
            enabled = false;
            return true;
        }
    }
    return false;
}

bool Firewall::SetEnabled(bool enabled) const
{
    return Run(program_, {"--force", enabled ? "enable" : "disable"}, nullptr);
}

}  // namespace Platform::HostFirewall
