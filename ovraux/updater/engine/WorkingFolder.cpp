// The working folder of an update run and the clean-up at its end.
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ovraux/updater/engine/ProductFolders.h"
#include "ovraux/updater/engine/UpdaterEngine.h"
#include "platform/registry/registry.h"

namespace UpdateEngine {
namespace {

constexpr int kNameTries = 16;

// Eight lowercase letters from the kernel's random source (bytes past the last whole multiple
// of 26 are drawn again, so every letter is as likely).
bool RandomName(std::string& name)
{
    name.clear();
    while (name.size() < 8) {
        unsigned char bytes[16];
        if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
            return false;
        for (unsigned char b : bytes)
            if (b < 234 && name.size() < 8)
                name += static_cast<char>('a' + b % 26);
    }
    return true;
}

// The folder exists as a folder of this process's user, reachable by nobody else.
bool OwnFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 07777) == 0700 || ::chmod(path.c_str(), 0700) == 0;
}

}  // namespace

std::string DownloadRecordsKey(const std::string& productName, const std::string& abbreviation)
{
    return "SOFTWARE\\" + productName + "\\UpdDownload\\" + abbreviation;
}

std::string DownloadFolder() { return ProductFolders::ProductDataFolder() + "/Download"; }

bool CUpdaterEngine::ChooseWorkingDirectory(std::uint64_t needed)
{
    // Always a new folder of the service's own: a folder a caller named, or one in a place
    // others can write, could have its files swapped between their check and their use.
    const std::string downloads = DownloadFolder();
    struct statvfs fs { };
    if (::statvfs(ProductFolders::ProductDataFolder().c_str(), &fs) != 0) {
        OnLog("Warning: can't get amount of free bytes for " + downloads + ", error code: " + std::to_string(errno)
            + ".");
        return false;
    }
    const std::uint64_t available = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    if (available < needed) {
        OnLog("Warning: " + std::to_string(available) + " bytes free for " + downloads + ", " + std::to_string(needed)
            + " needed.");
        return false;
    }
    if (!OwnFolder(downloads)) {
        OnLog("Warning: while creating directory " + downloads + " following error occured: " + std::to_string(errno)
            + ".");
        return false;
    }
    for (int i = 0; i < kNameTries; ++i) {
        std::string name;
        if (!RandomName(name))
            break;
        const std::string candidate = downloads + "/" + name;
        if (::mkdir(candidate.c_str(), 0700) == 0) {
            workingDirectory_ = candidate + "/";
            workingFolders_.push_back(candidate);
            return true;
        }
        if (errno != EEXIST) {
            OnLog("Warning: while creating directory " + candidate
                + " following error occured: " + std::to_string(errno) + ".");
            return false;
        }
    }
    return false;
}

void CUpdaterEngine::AddUnpackFolder(const std::string& filePath)
{
    const std::size_t slash = filePath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : filePath.substr(0, slash);
    for (const std::string& known : unpackFolders_)
        if (known == folder)
            return;
    unpackFolders_.push_back(folder);
}

void CUpdaterEngine::Cleanup()
{
    // Failures are silent: what cannot be removed stays for the next run.
    std::error_code ignored;
    for (const std::string& folder : workingFolders_)
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    for (const std::string& folder : unpackFolders_)
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    workingFolders_.clear();
    unpackFolders_.clear();
    const std::string product = tool_.GetOption("ProductName");
    const std::string abbreviation = tool_.GetOption("ProductAbbreviation");
    if (!product.empty() && !abbreviation.empty())
        Platform::Registry::RegistryKey::DeleteKeyTree(
            Platform::Registry::Hive::LocalMachine, DownloadRecordsKey(product, abbreviation));
}

}  // namespace UpdateEngine
