#include "platform/inet/inet.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace Platform::Inet {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// One part as text; false when the parser has none or refuses it.
bool Part(CURLU* url, CURLUPart which, unsigned flags, std::string& out)
{
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK)
        return false;
    out = text ? text : "";
    curl_free(text);
    return true;
}

}  // namespace

bool CrackUrl(std::string_view url, unsigned flags, UrlParts& parts)
{
    // The parser takes a terminated string: a text with a zero inside is no address.
    if (url.find('\0') != std::string_view::npos)
        return false;
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle)
        return false;
    const std::string text(url);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return false;

    const unsigned decode = (flags & kCrackUnescape) ? CURLU_URLDECODE : 0;
    UrlParts out;
    if (!Part(handle.get(), CURLUPART_SCHEME, 0, out.scheme))
        return false;
    if (!Part(handle.get(), CURLUPART_HOST, decode, out.host) || out.host.empty())
        return false;
    if (!Part(handle.get(), CURLUPART_PATH, decode, out.path))
        out.path.clear();
    if (!Part(handle.get(), CURLUPART_QUERY, decode, out.query))
        out.query.clear();
    std::string port;
    if (Part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT, port))
        out.port = std::atoi(port.c_str());
    if (out.host.size() >= kUrlPartBuffer || out.path.size() >= kUrlPartBuffer)
        return false;
    parts = std::move(out);
    return true;
}

}  // namespace Platform::Inet
