#include "gui/shell/CrashReports.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "gui/shell/Folders.h"
#include "platform/paths/paths.h"

extern char** environ;

namespace KorvelAV::Shell {
namespace {

std::string SenderPath() { return (Platform::Paths::ProgramFolder() / kReportSender).string(); }

// Folder of a path from the folder functions ("<folder>/" for an empty name).
std::string FolderOf(const std::string& path)
{
    if (path.empty())
        return {};
    return std::filesystem::path(path).parent_path().string();
}

}  // namespace

QCL::CrashReportSettings PrepareCrashFiles()
{
    QCL::CrashReportSettings settings(kCrashDumpPrefix, FolderOf(GetLogsFolderPath("crash.log")),
        FolderOf(GetCrashDumpsFolderPath("dump")));
    settings.programArguments = {SenderPath(), "--crash=gui"};
    settings.reportDumpFileName = true;
    return settings;
}

CrashReports::CrashReports()
{
    QCL::InstallCrashHandler(PrepareCrashFiles());
    thread_ = std::make_unique<QCL::CrashReportThread>();
}

CrashReports::~CrashReports()
{
    thread_.reset();
    QCL::RemoveCrashHandler();
}

bool StartReportSender()
{
    const std::string program = SenderPath();
    if (::access(program.c_str(), X_OK) != 0)
        return false;
    std::string send = "--send";
    char* argv[] = {const_cast<char*>(program.c_str()), send.data(), nullptr};
    // Started through an intermediate child that ends at once, so the sender is nobody's child
    // here and no zombie is left behind.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (middle == 0) {
        ::close(fds[0]);
        const pid_t sender = ::fork();
        if (sender == 0) {
            ::setsid();
            ::execve(argv[0], argv, environ);
            const char failed = 'x';
            (void)!::write(fds[1], &failed, 1);
            ::_exit(127);
        }
        ::_exit(sender < 0 ? 1 : 0);
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) { }
    // The pipe closes on a successful exec; a byte says the exec failed.
    char failed = 0;
    ssize_t n;
    while ((n = ::read(fds[0], &failed, 1)) < 0 && errno == EINTR) { }
    ::close(fds[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

}  // namespace KorvelAV::Shell
