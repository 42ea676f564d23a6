#include "ovraux/net/ProxySession.h"

#include <curl/curl.h>

#include <algorithm>

#include "ovraux/net/Http.h"
#include "platform/registry/registry.h"

namespace AuxNet {

namespace {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

constexpr const char* kScrambleKeyDefault = "Kv7Prx4";
constexpr std::size_t kTextLimit = 1023;  // texts are read into 1024 bytes

std::string ReadText(const char* name)
{
    std::string text;
    if (!RegistryKey::ReadString(Hive::CurrentUser, kProxyKey, name, text))
        return {};
    return text.substr(0, std::min(text.find('\0'), kTextLimit));
}

std::uint32_t ReadNumber(const char* name)
{
    std::uint32_t value = 0;
    return RegistryKey::ReadDword(Hive::CurrentUser, kProxyKey, name, value) ? value : 0;
}

// An http or https URL with a host.
bool Splits(const std::string& url)
{
    CURLU* parts = curl_url();
    if (!parts)
        return false;
    bool ok = curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* scheme = nullptr;
    char* host = nullptr;
    ok = ok && curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK
        && curl_url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    ok = ok && (std::string(scheme) == "http" || std::string(scheme) == "https") && *host;
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parts);
    return ok;
}

}  // namespace

std::string ProxyScrambleKey()
{
    std::string key;
    if (RegistryKey::ReadString(Hive::LocalMachine, "Software\\Ulmara Devive", "ProxyKey", key) && !key.empty())
        return key;
    return kScrambleKeyDefault;
}

std::string ScramblePassword(const std::string& password, const std::string& key)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < password.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(password[i])
            ^ (key.empty() ? 0 : static_cast<unsigned char>(key[i % key.size()]));
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

std::string UnscramblePassword(const std::string& stored, const std::string& key)
{
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    if (stored.size() % 2 != 0)
        return {};
    std::string out;
    for (std::size_t i = 0; i < stored.size(); i += 2) {
        const int high = value(stored[i]);
        const int low = value(stored[i + 1]);
        if (high < 0 || low < 0)
            return {};
        const std::size_t n = i / 2;
        out += static_cast<char>(
            (high << 4 | low) ^ (key.empty() ? 0 : static_cast<unsigned char>(key[n % key.size()])));
    }
    return out;
}

CProxySession::CProxySession() { Load(); }

CProxySession::~CProxySession()
{
    std::lock_guard guard(lock_);
    open_.clear();
}

void CProxySession::Load()
{
    std::lock_guard guard(lock_);
    // The machine's network settings hold for the session's requests.
    netSettings_ = LoadNetSettings();
    RegistryKey::CreateKey(Hive::CurrentUser, kProxyKey);
    settingsFrom_ = static_cast<std::int32_t>(ReadNumber("SettingsFrom"));
    if (settingsFrom_ == 0)
        return;
    userAgent_ = ReadText("UserAgent");
    proxyType_ = static_cast<std::int32_t>(ReadNumber("ProxyType"));
    host_ = ReadText("Proxy");
    port_ = static_cast<std::int32_t>(ReadNumber("Port"));
    login_ = ReadText("Login");
    password_ = UnscramblePassword(ReadText("Pass"), ProxyScrambleKey());
    authentication_ = ReadNumber("Auth") != 0;
}

void CProxySession::SetUserAgent(const std::string& userAgent)
{
    std::lock_guard guard(lock_);
    userAgent_ = userAgent;
}

void CProxySession::SetNoAuthDialog(bool noDialog)
{
    std::lock_guard guard(lock_);
    noAuthDialog_ = noDialog;
}

bool CProxySession::SetProxy(const std::string& host, std::int32_t port, const std::string& login,
    const std::string& password, std::int32_t proxyType, bool authentication)
{
    std::lock_guard guard(lock_);
    host_ = host;
    port_ = port;
    login_ = login;
    password_ = password;
    proxyType_ = proxyType;
    authentication_ = authentication;
    settingsFrom_ = 4;
    if (RegistryKey::CreateKey(Hive::CurrentUser, kProxyKey)) {
        RegistryKey::WriteDword(Hive::CurrentUser, kProxyKey, "SettingsFrom", 4);
        RegistryKey::WriteString(Hive::CurrentUser, kProxyKey, "Proxy", host);
        RegistryKey::WriteDword(Hive::CurrentUser, kProxyKey, "Port", static_cast<std::uint32_t>(port));
        RegistryKey::WriteString(Hive::CurrentUser, kProxyKey, "Login", login);
        RegistryKey::WriteString(Hive::CurrentUser, kProxyKey, "Pass", ScramblePassword(password, ProxyScrambleKey()));
        RegistryKey::WriteDword(Hive::CurrentUser, kProxyKey, "ProxyType", static_cast<std::uint32_t>(proxyType));
        RegistryKey::WriteDword(Hive::CurrentUser, kProxyKey, "Auth", authentication ? 1 : 0);
    }
    return true;
}

bool CProxySession::SetDirect()
{
    std::lock_guard guard(lock_);
    settingsFrom_ = 0;
    if (RegistryKey::CreateKey(Hive::CurrentUser, kProxyKey))
        RegistryKey::WriteDword(Hive::CurrentUser, kProxyKey, "SettingsFrom", 0);
    return true;
}

ProxyRequest* CProxySession::OpenRequest(const std::string& url, const std::string& headers)
{
    HttpRequest request;
    request.url = url;
    std::size_t start = 0;
    while (start < headers.size()) {
        std::size_t end = headers.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = headers.size();
        if (end > start)
            request.headers.push_back(headers.substr(start, end - start));
        start = end + 1;
    }
    auto answer = std::make_unique<ProxyRequest>();
    request.body = [&answer](const char* data, std::size_t size) {
        answer->body.append(data, size);
        return true;
    };
    std::lock_guard guard(lock_);
    const std::optional<HttpResult> result = Transfer(std::move(request));
    if (!result || !result->transferred || result->status == 407)
        return nullptr;
    answer->status = static_cast<std::int32_t>(result->status);
    open_.push_back(std::move(answer));
    return open_.back().get();
}

std::optional<HttpResult> CProxySession::Transfer(HttpRequest request)
{
    if (!Splits(request.url))
        return std::nullopt;
    std::lock_guard guard(lock_);
    request.userAgent = userAgent_;
    if (settingsFrom_ != 0) {
        request.proxy = host_ + ":" + std::to_string(port_);
        if (authentication_) {
            request.proxyUser = login_;
            request.proxyPassword = password_;
        }
    }
    return Perform(request, netSettings_);
}

void CProxySession::CloseRequest(ProxyRequest* request)
{
    if (!request)
        return;
    std::lock_guard guard(lock_);
    open_.remove_if([request](const std::unique_ptr<ProxyRequest>& r) { return r.get() == request; });
}

bool CProxySession::IsSuccess(const ProxyRequest* request)
{
    return request && request->status >= 100 && request->status <= 299;
}

bool CProxySession::UsesProxy() const
{
    std::lock_guard guard(lock_);
    return settingsFrom_ != 0;
}
std::string CProxySession::ProxyHost() const
{
    std::lock_guard guard(lock_);
    return host_;
}
std::int32_t CProxySession::ProxyPort() const
{
    std::lock_guard guard(lock_);
    return port_;
}
std::string CProxySession::Login() const
{
    std::lock_guard guard(lock_);
    return login_;
}
bool CProxySession::Authentication() const
{
    std::lock_guard guard(lock_);
    return authentication_;
}
std::string CProxySession::UserAgent() const
{
    std::lock_guard guard(lock_);
    return userAgent_;
}

}  // namespace AuxNet
