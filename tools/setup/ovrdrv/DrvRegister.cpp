#include "tools/setup/ovrdrv/DrvRegister.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "platform/qsc/qsc.h"
#include "platform/registry/registry.h"
#include "tools/setup/ovrdrv/DriverImage.h"

extern char** environ;

namespace Ovrdrv {
namespace {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

constexpr const char* kNetGroup = "PNP_TDI";

log4cplus::Logger Log() { return log4cplus::Logger::getInstance("ovrdrv"); }

std::string ServiceKey(const std::string& name) { return std::string(kServicesKey) + "\\" + name; }

std::string ImagePath(const std::string& name) { return "etc/modules-load.d/" + name + ".conf"; }

bool RunModprobe(const std::string& program, const std::string& module)
{
    std::vector<char*> argv {
        const_cast<char*>(program.c_str()), const_cast<char*>("--"), const_cast<char*>(module.c_str()), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The group order list value: a DWORD count followed by that many DWORD tags.
std::vector<std::uint32_t> ReadGroupOrder()
{
    std::vector<std::uint8_t> data;
    std::vector<std::uint32_t> tags;
    if (!RegistryKey::ReadBinary(Hive::LocalMachine, kGroupOrderKey, kNetGroup, data) || data.size() < 4)
        return tags;
    std::uint32_t count = 0;
    std::memcpy(&count, data.data(), 4);
    for (std::size_t i = 0; i < count && 4 + (i + 1) * 4 <= data.size(); ++i) {
        std::uint32_t tag = 0;
        std::memcpy(&tag, data.data() + 4 + i * 4, 4);
        tags.push_back(tag);
    }
    return tags;
}

bool WriteGroupOrder(const std::vector<std::uint32_t>& tags)
{
    std::vector<std::uint8_t> data(4 + tags.size() * 4);
    const auto count = static_cast<std::uint32_t>(tags.size());
    std::memcpy(data.data(), &count, 4);
    if (!tags.empty())
        std::memcpy(data.data() + 4, tags.data(), tags.size() * 4);
    return RegistryKey::CreateKey(Hive::LocalMachine, kGroupOrderKey)
        && RegistryKey::WriteBinary(Hive::LocalMachine, kGroupOrderKey, kNetGroup, data);
}

// Gives the driver a tag not in the list and places it right after the tag of "Tdx" (or of
// "Tcpip"); at the end when neither has a tag in the list.
bool PlaceTag(const std::string& name)
{
    std::vector<std::uint32_t> tags = ReadGroupOrder();
    std::uint32_t tag = 0;
    if (RegistryKey::ReadDword(Hive::LocalMachine, ServiceKey(name), "Tag", tag)
        && std::find(tags.begin(), tags.end(), tag) != tags.end()) {
        return true;
    }
    tag = 1;
    for (std::uint32_t t : tags)
        tag = std::max(tag, t + 1);
    auto at = tags.end();
    for (const char* after : {"Tdx", "Tcpip"}) {
        std::uint32_t afterTag = 0;
        if (RegistryKey::ReadDword(Hive::LocalMachine, ServiceKey(after), "Tag", afterTag)) {
            auto found = std::find(tags.begin(), tags.end(), afterTag);
            if (found != tags.end()) {
                at = found + 1;
                break;
            }
        }
    }
    tags.insert(at, tag);
    return WriteGroupOrder(tags) && RegistryKey::WriteDword(Hive::LocalMachine, ServiceKey(name), "Tag", tag);
}

bool WriteFilterRecord(const std::string& name)
{
    const std::string key = ServiceKey(name);
    const std::string instances = key + "\\Instances";
    const std::string instance = instances + "\\QSC Filter Instance";
    return RegistryKey::CreateKey(Hive::LocalMachine, key)
        && RegistryKey::WriteString(Hive::LocalMachine, key, "DisplayName", name)
        && RegistryKey::WriteDword(Hive::LocalMachine, key, "Type", 2)
        && RegistryKey::WriteDword(Hive::LocalMachine, key, "Start", 3)
        && RegistryKey::WriteDword(Hive::LocalMachine, key, "ErrorControl", 1)
        && RegistryKey::WriteExpandString(Hive::LocalMachine, key, "ImagePath", ImagePath(name))
        && RegistryKey::WriteString(Hive::LocalMachine, key, "Group", "FSFilter Anti-Virus")
        && RegistryKey::WriteMultiString(Hive::LocalMachine, key, "DependOnService", {"FltMgr"})
        && RegistryKey::CreateKey(Hive::LocalMachine, instances)
        && RegistryKey::WriteString(Hive::LocalMachine, instances, "DefaultInstance", "QSC Filter Instance")
        && RegistryKey::CreateKey(Hive::LocalMachine, instance)
        && RegistryKey::WriteString(Hive::LocalMachine, instance, "Altitude", "320099")
        && RegistryKey::WriteDword(Hive::LocalMachine, instance, "Flags", 0);
}

bool WriteNetRecord(const std::string& name)
{
    const std::string key = ServiceKey(name);
    return RegistryKey::CreateKey(Hive::LocalMachine, key)
        && RegistryKey::WriteString(Hive::LocalMachine, key, "DisplayName", name)
        && RegistryKey::WriteDword(Hive::LocalMachine, key, "Type", 1)
        && RegistryKey::WriteDword(Hive::LocalMachine, key, "Start", 1)
        && RegistryKey::WriteDword(Hive::LocalMachine, key, "ErrorControl", 1)
        && RegistryKey::WriteExpandString(Hive::LocalMachine, key, "ImagePath", ImagePath(name))
        && RegistryKey::WriteString(Hive::LocalMachine, key, "Group", kNetGroup);
}

}  // namespace

DriverStarter SystemDriverStarter(std::string modprobe)
{
    return [modprobe = std::move(modprobe)](int kind, const std::vector<std::string>& modules) {
        if (kind == 0)
            return QscLib_PermissionEventsAvailable(nullptr);
        for (const std::string& module : modules) {
            if (!RunModprobe(modprobe, module))
                return false;
        }
        return true;
    };
}

DrvRegister::DrvRegister(DriverStarter starter) : starter_(std::move(starter)) { }

bool DrvRegister::IsRegistered(const std::string& name) const
{
    return RegistryKey::KeyExists(Hive::LocalMachine, ServiceKey(name));
}

bool DrvRegister::Start(const std::string& name, int kind) const
{
    return starter_ && starter_(kind, DriverImage::ReadModules(DriverImage::TargetPath(name)));
}

bool DrvRegister::Register(const std::string& name, int kind) const
{
    LOG4CPLUS_INFO(Log(), "Tryig to register driver " << name << "...");
    bool ok = false;
    if (kind == 0) {
        // A record that exists is only started, never rewritten.
        if (IsRegistered(name))
            ok = Start(name, kind);
        else
            ok = WriteFilterRecord(name) && Start(name, kind);
    } else {
        const bool created = IsRegistered(name) || WriteNetRecord(name);
        ok = created && PlaceTag(name) && Start(name, kind);
    }
    if (ok)
        LOG4CPLUS_INFO(Log(), "Driver registered");
    return ok;
}

bool DrvRegister::Unregister(const std::string& name) const
{
    LOG4CPLUS_INFO(Log(), "Tryig to unregister driver " << name << "...");
    std::uint32_t tag = 0;
    if (RegistryKey::ReadDword(Hive::LocalMachine, ServiceKey(name), "Tag", tag)) {
        std::vector<std::uint32_t> tags = ReadGroupOrder();
        const auto end = std::remove(tags.begin(), tags.end(), tag);
        if (end != tags.end()) {
            tags.erase(end, tags.end());
            WriteGroupOrder(tags);
        }
    }
    const bool ok = RegistryKey::DeleteKeyTree(Hive::LocalMachine, ServiceKey(name)) == 0;
    if (ok)
        LOG4CPLUS_INFO(Log(), "Driver unregistered");
    return ok;
}

}  // namespace Ovrdrv
