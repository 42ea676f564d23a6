#include "ovraux/folders/ProductFolders.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>

#include "common/qcl/VolumeIds.h"
#include "platform/devices/devices.h"
#include "platform/paths/paths.h"
#include "platform/scm/service_control.h"

namespace ProductFolders {

namespace fs = std::filesystem;
namespace Paths = Platform::Paths;

namespace {

constexpr char kCoreServiceName[] = "UlmaraAVCoreSvc";

// Creates the folder itself (not its parents) and ignores the result: an existing folder is the
// normal case, a missing parent fails quietly.
std::string InFolder(const fs::path& folder, const std::string& name, mode_t mode)
{
    ::mkdir(folder.c_str(), mode);
    return folder.string() + "/" + name;
}

std::string FolderOf(const std::string& file)
{
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

std::uint32_t DataRootSerial()
{
    const std::string device = Platform::Devices::DeviceNodeOf(Paths::Root().string());
    if (device.empty())
        return 0;
    return QCL::SerialFromUuid(Platform::Devices::FileSystemUuid(device));
}

struct PcIdState {
    std::mutex mutex;
    std::function<std::uint32_t()> source;
    std::optional<std::uint32_t> value;
};

PcIdState& PcId()
{
    static PcIdState state;
    return state;
}

}  // namespace

std::string GetCommonAppDataPath() { return Paths::ProductDataFolder().parent_path().string(); }

std::string GetProductDataPath(const std::string& name) { return InFolder(Paths::ProductDataFolder(), name, 0750); }

std::string GetLogsFilePath(const std::string& name) { return InFolder(Paths::LogFolder(), name, 0750); }

std::string GetUpdateFilePath(const std::string& name)
{
    GetProductDataPath("");
    return InFolder(Paths::ProductDataFolder() / "Update", name, 0750);
}

std::string GetCrashDumpsFilePath(const std::string& name)
{
    GetProductDataPath("");
    // Dumps hold the process's memory: owner only, as the crash handler makes the folder.
    return InFolder(Paths::ProductDataFolder() / "CrashDumps", name, 0700);
}

std::string GetBasesFilePath(const std::string& name) { return InFolder(Paths::BasesFolder(), name, 0755); }

std::string GetCommonFilesProductPath(const std::string& name) { return Paths::ProgramFolder().string() + "/" + name; }

std::string GetServiceExecutablePath(const std::string& serviceName)
{
    Platform::Scm::ServiceConfig config;
    if (Platform::Scm::QueryServiceConfig(serviceName, &config) != 0)
        return std::string();
    return Platform::Scm::ProgramOfCommandLine(config.binaryPath);
}

std::string GetCoreServiceFolderPath(const std::string& name)
{
    const std::string folder = FolderOf(GetServiceExecutablePath(kCoreServiceName));
    return folder.empty() ? std::string() : folder + name;
}

std::string GetAppFolderPath(const void* address, const std::string& name)
{
    std::string file;
    if (address == nullptr) {
        std::error_code error;
        file = Paths::ExecutablePath(error).string();
    } else if (Dl_info info {}; ::dladdr(address, &info) != 0 && info.dli_fname != nullptr) {
        file = fs::absolute(info.dli_fname).string();
    }
    const std::string folder = FolderOf(file);
    return folder.empty() ? std::string() : folder + name;
}

std::string GetProfileTempPath(const std::string& name)
{
    GetProductDataPath("");
    const fs::path folder = Paths::ProductDataFolder() / "Temp";
    ::mkdir(folder.c_str(), 0700);
    // Others must not be able to put files here or read them: a folder of another user, or a
    // link to one, is not used.
    struct stat st { };
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return std::string();
    if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return std::string();
    return folder.string() + "/" + name;
}

bool IsVistaOrLater() { return true; }

std::string ReadFirstLine(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::string();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::uint32_t PcIdFromSerial(std::uint32_t serial)
{
    std::uint8_t bytes[256];
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<std::uint8_t>(serial >> (8 * (i % 4)));
    return QCL::Crc32Msb(bytes, sizeof bytes);
}

std::uint32_t GetPcId()
{
    auto& state = PcId();
    std::lock_guard lock(state.mutex);
    if (!state.value)
        state.value = PcIdFromSerial(state.source ? state.source() : DataRootSerial());
    return *state.value;
}

void SetVolumeSerialSourceForTesting(std::function<std::uint32_t()> source)
{
    auto& state = PcId();
    std::lock_guard lock(state.mutex);
    state.source = std::move(source);
    state.value.reset();
}

}  // namespace ProductFolders
