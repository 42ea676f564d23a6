#include "tools/setup/ovrdrv/DriverImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>
#include <utility>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "platform/paths/paths.h"

namespace Ovrdrv {
namespace {

log4cplus::Logger Log() { return log4cplus::Logger::getInstance("ovrdrv"); }

bool IsModuleName(const std::string& name)
{
    if (name.empty() || name.size() > 55)
        return false;
    for (char c : name) {
        const bool ok
            = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace

DriverImage::DriverImage(std::filesystem::path sourceFolder) : sourceFolder_(std::move(sourceFolder)) { }

std::filesystem::path DriverImage::SourcePath(const std::string& name) const
{
    return sourceFolder_ / "QSC" / "x64" / (name + ".sys");
}

std::filesystem::path DriverImage::TargetPath(const std::string& name)
{
    return Platform::Paths::Root() / "etc" / "modules-load.d" / (name + ".conf");
}

bool DriverImage::Copy(const std::string& name) const
{
    const std::filesystem::path target = TargetPath(name);
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    if (!error) {
        std::filesystem::copy_file(SourcePath(name), target, std::filesystem::copy_options::overwrite_existing, error);
    }
    if (error) {
        LOG4CPLUS_INFO(Log(), target.string() << " not copied. error=" << error.value());
        return false;
    }
    ::chmod(target.c_str(), 0644);
    LOG4CPLUS_INFO(Log(), target.string() << " copied");
    return true;
}

bool DriverImage::Test(const std::string& name)
{
    const std::filesystem::path target = TargetPath(name);
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const bool present = fd >= 0;
    if (present)
        ::close(fd);
    LOG4CPLUS_INFO(Log(), "Image test. " << target.string() << (present ? " present" : " absent"));
    return present;
}

bool DriverImage::Delete(const std::string& name)
{
    const std::filesystem::path target = TargetPath(name);
    const bool deleted = ::unlink(target.c_str()) == 0;
    LOG4CPLUS_INFO(Log(), (deleted ? "Deleted driver file: " : "Cannot delete driver file: ") << target.string());
    return deleted;
}

std::vector<std::string> DriverImage::ReadModules(const std::filesystem::path& file)
{
    std::vector<std::string> modules;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto cut = line.find_first_of("#;");
        if (cut != std::string::npos)
            line.erase(cut);
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        const auto last = line.find_last_not_of(" \t\r");
        std::string module = line.substr(first, last - first + 1);
        if (IsModuleName(module))
            modules.push_back(module);
    }
    return modules;
}

}  // namespace Ovrdrv
