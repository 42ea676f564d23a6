// The network settings of the auxiliary service, machine values under
// HKLM "Software\Ulmara Devive\Network". Every value is optional; the defaults stand here.
#pragma once

#include <string>

namespace AuxNet {

inline constexpr const char* kNetworkKey = "Software\\Ulmara Devive\\Network";

struct NetSettings {
    // "CAFile": a PEM file of certificates trusted besides the system store.
    std::string caFile;
    // "ConnectTimeout" (seconds): how long a connection may take to be made.
    long connectTimeout = 30;
    // "LowSpeedTime" (seconds): a transfer that moves less than one byte a second for this long
    // is given up.
    long lowSpeedTime = 60;
    // The maker's servers, "StatServer" (statistics and customer mail), "UploadServer",
    // "BannerServer": scheme, host and optional port, no path.
    std::string statServer = "https://stat.ulmara.com";
    std::string uploadServer = "https://upload.ulmara.com";
    std::string bannerServer = "https://banner.ulmara.com";
    // The pages that tell whether the internet is reachable: "ProbeSite" (the maker's web site),
    // "ProbeVendor", "ProbeSearch".
    std::string probeSite = "https://www.ulmara.com/";
    std::string probeVendor = "https://www.microsoft.com/";
    std::string probeSearch = "https://www.google.com/";
};

// The settings as they stand now in the machine registry.
NetSettings LoadNetSettings();

// server + path, with exactly one '/' between them.
std::string ServerUrl(const std::string& server, const std::string& path);

}  // namespace AuxNet
