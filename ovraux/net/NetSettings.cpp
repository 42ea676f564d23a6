#include "ovraux/net/NetSettings.h"

#include <cstdint>

#include "platform/registry/registry.h"

namespace AuxNet {

namespace {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

void ReadText(const char* name, std::string& value)
{
    std::string text;
    if (RegistryKey::ReadString(Hive::LocalMachine, kNetworkKey, name, text) && !text.empty())
        value = text;
}

void ReadSeconds(const char* name, long& value)
{
    std::uint32_t number = 0;
    if (RegistryKey::ReadDword(Hive::LocalMachine, kNetworkKey, name, number) && number > 0)
        value = static_cast<long>(number);
}

}  // namespace

NetSettings LoadNetSettings()
{
    NetSettings settings;
    ReadText("CAFile", settings.caFile);
    ReadSeconds("ConnectTimeout", settings.connectTimeout);
    ReadSeconds("LowSpeedTime", settings.lowSpeedTime);
    ReadText("StatServer", settings.statServer);
    ReadText("UploadServer", settings.uploadServer);
    ReadText("BannerServer", settings.bannerServer);
    ReadText("ProbeSite", settings.probeSite);
    ReadText("ProbeVendor", settings.probeVendor);
    ReadText("ProbeSearch", settings.probeSearch);
    return settings;
}

std::string ServerUrl(const std::string& server, const std::string& path)
{
    std::string url = server;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    if (path.empty() || path.front() != '/')
        url += '/';
    return url + path;
}

}  // namespace AuxNet
