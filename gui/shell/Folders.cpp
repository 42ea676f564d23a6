#include "gui/shell/Folders.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "gui/shell/ServiceControl.h"
#include "platform/paths/paths.h"
#include "platform/proc/processes.h"
#include "platform/ui/message_pump.h"

namespace KorvelAV::Shell {

namespace fs = std::filesystem;
namespace Paths = Platform::Paths;

namespace {

constexpr char kCoreServiceName[] = "UlmaraAVCoreSvc";

std::string Join(const std::string& folder, const std::string& name)
{
    return folder.empty() ? std::string() : folder + "/" + name;
}

std::string FolderOf(const std::string& file)
{
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

// A private folder of the user's, or empty when it cannot be made private.
std::string PrivateFolder(const std::function<fs::path()>& where)
{
    fs::path folder;
    try {
        folder = where();
    } catch (const std::exception&) {
        return std::string();
    }
    return Paths::MakePrivateFolder(folder) ? folder.string() : std::string();
}

}  // namespace

std::string GetCommonAppDataFolder() { return Paths::ProductDataFolder().parent_path().string(); }

std::string GetDataFolderPath(const std::string& name) { return Join(Paths::ProductDataFolder().string(), name); }

std::string GetLogsFolderPath(const std::string& name)
{
    return Join(PrivateFolder([] { return Paths::UserStateFolder() / "Logs"; }), name);
}

std::string GetCrashDumpsFolderPath(const std::string& name)
{
    return Join(PrivateFolder([] { return Paths::UserStateFolder() / "CrashDumps"; }), name);
}

std::string GetCommonFilesPath(const std::string& name) { return Join(Paths::ProgramFolder().string(), name); }

std::string GetAppFolderPath(const void* address, const std::string& name)
{
    std::string file;
    if (address == nullptr) {
        std::error_code error;
        file = Paths::ExecutablePath(error).string();
    } else if (Dl_info info {}; ::dladdr(address, &info) != 0 && info.dli_fname != nullptr && *info.dli_fname) {
        std::error_code error;
        file = fs::absolute(info.dli_fname, error).string();
    }
    return Join(FolderOf(file), name);
}

std::string GetServiceExecutablePath(const std::string& name)
{
    return Join(FolderOf(GetServiceBinaryPath(kCoreServiceName)), name);
}

std::string GetTempFolderPath(const std::string& name)
{
    // The user's runtime folder is logind's to make on the real root.
    std::error_code error;
    if (Paths::Root() == "/" && !fs::is_directory(Paths::UserRuntimeFolder().parent_path(), error))
        return std::string();
    return Join(PrivateFolder([] { return Paths::UserTempFolder(); }), name);
}

bool IsNt6OrLater() { return true; }

std::string ReadFirstLineOfFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in)
        return line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string ReadFirstLineLimited(const std::string& path, std::uint32_t maximum)
{
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr)
        return std::string();
    char buffer[1024];
    std::string line;
    if (std::fgets(buffer, sizeof buffer, file) != nullptr)
        line = buffer;
    std::fclose(file);
    if (maximum != kNoLimit && line.size() > maximum)
        line.resize(maximum);
    return line;
}

bool ApplyOpenSecurity(int, int) { return true; }

bool WaitWithMessagePump(const std::shared_future<void>& ended, std::uint32_t limitMs)
{
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(limitMs);
    for (;;) {
        if (ended.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready)
            return true;
        PumpWaitingMessages();
        if (std::chrono::steady_clock::now() - start >= limit)
            return ended.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
}

std::uint32_t WalkFailure(int error)
{
    if (error <= 0)
        return static_cast<std::uint32_t>(error);
    return 0x80070000u | (static_cast<std::uint32_t>(error) & 0xFFFFu);
}

std::uint32_t EnumProcesses(const std::function<bool(const ProcessEntry&)>& callback)
{
    std::vector<platform::proc::ProcessKey> processes;
    try {
        processes = platform::proc::ListProcesses();
    } catch (const std::system_error& error) {
        return WalkFailure(error.code().value() ? error.code().value() : EIO);
    }
    if (processes.empty())
        return WalkFailure(ESRCH);
    for (const auto& process : processes) {
        ProcessEntry entry {process.pid, process.startTime, {}};
        try {
            if (auto image = platform::proc::ProcessImage(process))
                entry.exeFile = fs::path(image->path).filename().string();
        } catch (const std::system_error&) {
            // A process that ended or may not be read is still listed, without its program.
        }
        if (entry.exeFile.empty())
            entry.exeFile = platform::proc::ProcessName(process.pid).value_or(std::string());
        if (!callback(entry))
            return kWalkStopped;
    }
    return kWalkComplete;
}

std::uint32_t EnumModules(pid_t pid, const std::function<bool(const ModuleEntry&)>& callback)
{
    std::vector<platform::proc::Module> modules;
    try {
        const auto startTime = platform::proc::StartTime(pid);
        if (!startTime)
            return WalkFailure(ESRCH);
        modules = platform::proc::ProcessModules({pid, *startTime});
    } catch (const std::system_error& error) {
        return WalkFailure(error.code().value() ? error.code().value() : EIO);
    }
    if (modules.empty())
        return WalkFailure(ESRCH);
    for (const auto& module : modules) {
        if (!callback(ModuleEntry {pid, module.path}))
            return kWalkStopped;
    }
    return kWalkComplete;
}

}  // namespace KorvelAV::Shell
