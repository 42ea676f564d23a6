#include "tools/setup/ovrwsc/Wsc.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <system_error>

#include "platform/paths/paths.h"

namespace Ovrwsc {

using namespace Platform::Wmi;

bool WantsUnregister(const std::string& commandLine)
{
    std::string lower = commandLine;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("-u") != std::string::npos;
}

std::string ReadVersion()
{
    const std::filesystem::path folder = Platform::Paths::ProductDataFolder() / "Ulmara Antivirus";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::ifstream in(folder / "app.ver");
    std::string line;
    if (!in || !std::getline(in, line))
        return {};
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

HRESULT Register()
{
    const std::string version = ReadVersion();
    std::unique_ptr<Services> services;
    HRESULT hr = Services::ConnectServer(kNamespace, services);
    if (hr != kOk)
        return hr;
    ClassObject cls, instance;
    if ((hr = services->GetObject(kClass, cls)) != kOk || (hr = cls.SpawnInstance(instance)) != kOk)
        return hr;
    const std::pair<const char*, Variant> properties[] = {
        {"companyName", Variant::Text(kCompanyName)},
        {"displayName", Variant::Text(kDisplayName)},
        {"instanceGuid", Variant::Text(kInstanceGuid)},
        {"productUptoDate", Variant::Bool(true)},
        {"onAccessScanningEnabled", Variant::Bool(true)},
        {"versionNumber", Variant::Text(version)},
    };
    for (const auto& [name, value] : properties) {
        if ((hr = instance.Put(name, value)) != kOk)
            return hr;
    }
    return services->PutInstance(instance);
}

HRESULT Unregister()
{
    std::unique_ptr<Services> services;
    const HRESULT hr = Services::ConnectServer(kNamespace, services);
    return hr != kOk ? hr : services->DeleteInstance(kObjectPath);
}

}  // namespace Ovrwsc
