#include "ovraux/launcher/UserSession.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <systemd/sd-login.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "common/qcl/Exception.h"
#include "ovraux/launcher/CommandLine.h"
#include "ovraux/launcher/EnginePlatform.h"
#include "platform/access/access.h"
#include "platform/proc/processes.h"
#include "platform/registry/registry.h"

namespace AuxLaunch {

namespace {

constexpr const char* kDefaultShell = "gnome-shell";

// The kernel keeps at most 15 characters of a process name.
constexpr std::size_t kCommLength = 15;

std::vector<std::string> ReadEnvironment(pid_t pid)
{
    try {
        return platform::proc::ProcessEnvironment(pid);
    } catch (const std::system_error& e) {
        throw QCL::Win32Exception(
            "OpenProcess failed", static_cast<std::uint32_t>(e.code().value() ? e.code().value() : EIO));
    }
}

// The session's leader process, from logind's record of the session (sd-login of this systemd
// release has no call for it).
bool SessionLeader(const std::string& session, pid_t& leader)
{
    if (session.find('/') != std::string::npos)
        return false;
    std::ifstream in("/run/systemd/sessions/" + session);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("LEADER=", 0) == 0) {
            char* end = nullptr;
            const long pid = std::strtol(line.c_str() + 7, &end, 10);
            leader = static_cast<pid_t>(pid);
            return end && *end == '\0' && pid > 0;
        }
    }
    return false;
}

std::optional<pid_t> LogindLeader(std::optional<uid_t> uid, uid_t& owner)
{
    std::vector<std::string> sessions;
    if (uid) {
        char** names = nullptr;
        const int count = sd_uid_get_sessions(*uid, 0, &names);
        for (int i = 0; i < count; ++i) {
            sessions.emplace_back(names[i]);
            std::free(names[i]);
        }
        std::free(names);
        std::stable_partition(
            sessions.begin(), sessions.end(), [](const std::string& s) { return sd_session_is_active(s.c_str()) > 0; });
    } else {
        char* session = nullptr;
        if (sd_seat_get_active("seat0", &session, nullptr) >= 0 && session) {
            sessions.emplace_back(session);
            std::free(session);
        }
    }
    for (const std::string& session : sessions) {
        pid_t leader = 0;
        uid_t sessionUid = 0;
        if (SessionLeader(session, leader) && leader > 0 && sd_session_get_uid(session.c_str(), &sessionUid) >= 0) {
            owner = sessionUid;
            return leader;
        }
    }
    return std::nullopt;
}

std::optional<pid_t> ShellProcess(std::optional<uid_t> uid, uid_t& owner)
{
    std::vector<pid_t> pids;
    try {
        for (const auto& process : platform::proc::ListProcesses())
            pids.push_back(process.pid);
    } catch (const std::system_error& e) {
        throw QCL::Win32Exception("CreateToolhelp32Snapshot failed", static_cast<std::uint32_t>(e.code().value()));
    }
    std::sort(pids.begin(), pids.end());
    const std::string shell = UserShellName().substr(0, kCommLength);
    for (pid_t pid : pids) {
        const std::optional<std::string> comm = platform::proc::ProcessName(pid);
        const std::optional<uid_t> processUid = comm == shell ? platform::proc::ProcessRealUid(pid) : std::nullopt;
        if (!processUid)
            continue;
        if (uid && *processUid != *uid)
            continue;
        owner = *processUid;
        return pid;
    }
    return std::nullopt;
}

// The program's file: a name with a '/' as it is, else the first executable file of that name
// in the user's PATH.
std::string ProgramPath(const std::string& program, const std::vector<std::string>& environment)
{
    if (program.find('/') != std::string::npos)
        return program;
    std::string path = "/usr/local/bin:/usr/bin:/bin";
    for (const std::string& entry : environment)
        if (entry.rfind("PATH=", 0) == 0)
            path = entry.substr(5);
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string folder = path.substr(start, end - start);
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = folder + "/" + program;
            struct stat st { };
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111))
                return candidate;
        }
        start = end + 1;
    }
    return program;  // execve fails with ENOENT
}

[[noreturn]] void Fail(int reportFd, int error)
{
    const int value = error;
    (void)!::write(reportFd, &value, sizeof value);
    ::_exit(127);
}

}  // namespace

std::string UserShellName()
{
    std::string name;
    if (Platform::Registry::RegistryKey::ReadString(
            Platform::Registry::Hive::LocalMachine, "Software\\Ulmara Devive", "UserShell", name)
        && !name.empty())
        return name;
    return kDefaultShell;
}

std::optional<UserSession> FindUserSession(std::optional<uid_t> uid)
{
    uid_t owner = 0;
    std::optional<pid_t> process = LogindLeader(uid, owner);
    if (!process)
        process = ShellProcess(uid, owner);
    if (!process)
        return std::nullopt;
    UserSession session;
    session.uid = owner;
    session.process = *process;
    session.environment = ReadEnvironment(*process);
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        session.user = found->pw_name;
        session.home = found->pw_dir ? found->pw_dir : "";
        session.gid = found->pw_gid;
    } else {
        session.gid = static_cast<gid_t>(-1);
    }
    return session;
}

namespace {

// Who a started program runs as; none: as the service.
struct Identity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::string home;
};

// Starts words[0] with its arguments and environment, detached and reaped at once; throws
// "CreateProcessAsUser failed" with the errno of the step that failed. folder: the program's
// current folder (empty: the service's). pidfd: receives a pidfd of the program, opened before
// it may run, so the number cannot name another process.
void Spawn(std::vector<std::string> words, std::vector<std::string> environment, const std::optional<Identity>& as,
    const std::string& folder = std::string(), int* pidfd = nullptr)
{
    if (words.empty() || words.front().empty())
        throw QCL::Win32Exception("CreateProcessAsUser failed", EINVAL);
    // Everything the children need is made before the fork: only async-signal-safe calls follow.
    const std::string program = ProgramPath(words.front(), environment);
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw QCL::Win32Exception("CreateProcessAsUser failed", static_cast<std::uint32_t>(errno));
    // With a pidfd wanted: the middle process tells the program's pid on `told`, and the program
    // waits on `go` until the pidfd is open.
    int told[2] = {-1, -1}, go[2] = {-1, -1};
    if (pidfd && (::pipe2(told, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0)) {
        const int error = errno;
        for (int fd : {report[0], report[1], told[0], told[1], go[0], go[1]})
            if (fd >= 0)
                ::close(fd);
        throw QCL::Win32Exception("CreateProcessAsUser failed", static_cast<std::uint32_t>(error));
    }
    const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);

    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        // The grandchild runs the program; its parent ends at once, so nobody waits for it.
        const pid_t grandchild = ::fork();
        if (grandchild != 0) {
            if (pidfd && grandchild > 0
                && ::write(told[1], &grandchild, sizeof grandchild) != static_cast<ssize_t>(sizeof grandchild))
                ::_exit(1);
            ::_exit(grandchild > 0 ? 0 : 1);
        }
        if (pidfd) {
            char byte;
            ::close(go[1]);
            while (::read(go[0], &byte, 1) < 0 && errno == EINTR) { }
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::setsid() < 0)
            Fail(report[1], errno);
        if (as) {
            if (const int error = Platform::Access::BecomeUser(as->uid, as->gid, as->groups))
                Fail(report[1], error);
            if (::chdir(as->home.c_str()) != 0 && ::chdir("/") != 0)
                Fail(report[1], errno);
        }
        if (!as && !folder.empty() && ::chdir(folder.c_str()) != 0)
            Fail(report[1], errno);
        if (devnull < 0)
            Fail(report[1], ENOENT);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        // Every other descriptor goes but the report pipe, which closes itself on execve.
        int keep = report[1];
        if (keep != 3) {
            keep = ::dup3(report[1], 3, O_CLOEXEC);
            if (keep < 0)
                ::_exit(127);
        }
        ::close_range(4, ~0U, 0);
        ::execve(program.c_str(), argv.data(), envp.data());
        Fail(keep, errno);
    }
    const int forkError = errno;
    ::close(report[1]);
    if (devnull >= 0)
        ::close(devnull);
    if (child < 0) {
        ::close(report[0]);
        throw QCL::Win32Exception("CreateProcessAsUser failed", static_cast<std::uint32_t>(forkError));
    }
    if (pidfd) {
        ::close(told[1]);
        ::close(go[0]);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (pidfd) {
        pid_t program = 0;
        ssize_t told_ = 0;
        // The middle process ends well only once it has told the pid.
        while (WIFEXITED(status) && WEXITSTATUS(status) == 0 && (told_ = ::read(told[0], &program, sizeof program)) < 0
            && errno == EINTR) { }
        ::close(told[0]);
        *pidfd = told_ == static_cast<ssize_t>(sizeof program) ? static_cast<int>(::syscall(SYS_pidfd_open, program, 0))
                                                               : -1;
        // The program may go on now; its exec failure, if any, comes through the report pipe.
        ::close(go[1]);
    }
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got != static_cast<ssize_t>(sizeof error) && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
        error = EAGAIN;
    else if (got != static_cast<ssize_t>(sizeof error))
        error = 0;
    if (error) {
        if (pidfd && *pidfd >= 0) {
            ::close(*pidfd);
            *pidfd = -1;
        }
        throw QCL::Win32Exception("CreateProcessAsUser failed", static_cast<std::uint32_t>(error));
    }
}

}  // namespace

void LaunchAsUser(
    const UserSession& session, const std::string& commandLine, const std::optional<std::vector<gid_t>>& groups)
{
    if (session.user.empty() || session.gid == static_cast<gid_t>(-1))
        throw QCL::Win32Exception("OpenProcessToken failed", ENOENT);
    Identity as;
    as.uid = session.uid;
    as.gid = session.gid;
    as.home = session.home.empty() ? "/" : session.home;
    if (groups) {
        as.groups = *groups;
    } else {
        int count = 64;
        as.groups.resize(static_cast<std::size_t>(count));
        while (::getgrouplist(session.user.c_str(), session.gid, as.groups.data(), &count) < 0) {
            as.groups.resize(static_cast<std::size_t>(count) + 1);
            count = static_cast<int>(as.groups.size());
        }
        as.groups.resize(static_cast<std::size_t>(count));
    }
    Spawn(SplitCommandLine(commandLine), session.environment, as);
}

void LaunchProgram(const std::vector<std::string>& argv)
{
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry)
        environment.emplace_back(*entry);
    Spawn(argv, std::move(environment), std::nullopt);
}

int StartProgram(const std::vector<std::string>& argv, const std::string& folder, int* pidfd)
{
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry)
        environment.emplace_back(*entry);
    try {
        Spawn(argv, std::move(environment), std::nullopt, folder, pidfd);
        return 0;
    } catch (const QCL::Win32Exception& e) {
        return static_cast<int>(e.Code());
    }
}

int ServiceProgramLauncher::Start(const std::vector<std::string>& argv, const std::string& folder, int* pidfd)
{
    return StartProgram(argv, folder, pidfd);
}

bool ServiceProgramLauncher::LaunchInUserSession(const std::string& commandLine)
{
    try {
        return StartProcessInUserSession(commandLine);
    } catch (const std::exception&) {
        return false;
    }
}

bool ServiceProgramLauncher::Launch(const std::vector<std::string>& argv, bool)
{
    try {
        LaunchProgram(argv);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace AuxLaunch
