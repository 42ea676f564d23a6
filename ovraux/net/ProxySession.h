// The proxy settings of the update components and the requests made through them.
//
// The settings are the values under HKCU "Software\Ulmara Antivirus\Proxy" of the account that
// runs the service: "SettingsFrom" (0 direct, else through the proxy), "Proxy", "Port", "Login",
// "Pass" (scrambled, see ScramblePassword), "ProxyType" (kept, not used), "Auth" and "UserAgent".
// A proxy that answers 407 ends the request: a service has no desktop to ask for credentials on,
// and nothing is written to the registry then.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ovraux/net/Http.h"

namespace AuxNet {

inline constexpr const char* kProxyKey = "Software\\Ulmara Antivirus\\Proxy";

// The scrambling key shared with the interface program: the machine value "ProxyKey" under
// HKLM "Software\Ulmara Devive", 7 characters by default.
std::string ProxyScrambleKey();
// The stored form: each byte XOR the key's byte, written as upper-case hexadecimal, so it holds
// no zero character; UnscramblePassword turns it back exactly ("" for a text that is not such a
// form).
std::string ScramblePassword(const std::string& password, const std::string& key);
std::string UnscramblePassword(const std::string& stored, const std::string& key);

// One answered request.
struct ProxyRequest {
    std::int32_t status = 0;  // HTTP status of the answer
    std::string body;
};

class CProxySession {
public:
    CProxySession();
    ~CProxySession();
    CProxySession(const CProxySession&) = delete;
    CProxySession& operator=(const CProxySession&) = delete;

    void Load();
    void SetUserAgent(const std::string& userAgent);
    // Kept for the engine's "no_auth_dialog" option; a 407 ends the request either way.
    void SetNoAuthDialog(bool noDialog);
    bool SetProxy(const std::string& host, std::int32_t port, const std::string& login, const std::string& password,
        std::int32_t proxyType, bool authentication);
    bool SetDirect();

    // A GET of url with the extra header lines (separated by CR LF); the answer, owned here until
    // CloseRequest, or null when the URL is not http or https, the transfer failed or the proxy
    // asked for credentials (407).
    ProxyRequest* OpenRequest(const std::string& url, const std::string& headers);
    void CloseRequest(ProxyRequest* request);
    // Performs `request` (its url and callbacks; headers added) with the session's user agent
    // and proxy; nothing when the URL is not http or https. A 407 is the caller's to judge.
    std::optional<HttpResult> Transfer(HttpRequest request);
    static bool IsSuccess(const ProxyRequest* request);

    // What Load read (tests and the engine's log; the password is not among them).
    bool UsesProxy() const;
    std::string ProxyHost() const;
    std::int32_t ProxyPort() const;
    std::string Login() const;
    bool Authentication() const;
    std::string UserAgent() const;

private:
    mutable std::recursive_mutex lock_;
    std::string userAgent_;
    std::string host_;
    std::int32_t port_ = 0;
    std::string login_;
    std::string password_;
    bool authentication_ = false;
    std::int32_t settingsFrom_ = 0;
    std::int32_t proxyType_ = 0;
    bool noAuthDialog_ = false;
    std::list<std::unique_ptr<ProxyRequest>> open_;
    NetSettings netSettings_;  // as Load read them
};

}  // namespace AuxNet
