// Addresses and fetching for the page view.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/ui/web/web.h"

namespace ui::web {
namespace {

// The cast to unsigned char matters because tolower is undefined for negative values, which bytes
// from 0x80 up would give where char is signed.
std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// State that Fetch hands to Write through libcurl's user pointer. It lives on Fetch's stack, and
// body points into the result being built, so both must outlive the transfer.
struct Sink {
    std::string* body;
    std::size_t max;
    bool tooLarge = false;
};

// Returning a count other than the one received makes libcurl stop with a write error. tooLarge
// lets Fetch tell that stop from a real write failure. A body of exactly max bytes is still taken.
std::size_t Write(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    if (sink->body->size() + n > sink->max) {
        sink->tooLarge = true;
        return 0;
    }
    sink->body->append(data, n);
    return n;
}

// A non-zero return aborts the transfer, which is how Stop in the page view ends a running fetch.
// A null flag means the fetch cannot be cancelled.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel && cancel->load() ? 1 : 0;
}

}  // namespace

Scheme SchemeOf(const std::string& url)
{
    const std::string l = Lower(url.substr(0, 8));
    if (l.rfind("http://", 0) == 0)
        return Scheme::Http;
    if (l.rfind("https://", 0) == 0)
        return Scheme::Https;
    if (l.rfind("file://", 0) == 0)
        return Scheme::File;
    return Scheme::None;
}

bool IsAcceptedAddress(const std::string& url)
{
    if (url.empty() || url.size() > kMaxAddressLength)
        return false;
    // Refuses control characters, the space and DEL. Bytes from 0x80 up pass.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F)
            return false;
    const Scheme s = SchemeOf(url);
    if (s == Scheme::None)
        return false;
    // http and https need a host.
    const std::size_t start = url.find("://") + 3;
    return s == Scheme::File || (start < url.size() && url[start] != '/');
}

std::string OriginOf(const std::string& url)
{
    const std::size_t sep = url.find("://");
    if (sep == std::string::npos || SchemeOf(url) == Scheme::None)
        return {};
    std::size_t end = url.find_first_of("/?#", sep + 3);
    if (end == std::string::npos)
        end = url.size();
    std::string authority = url.substr(sep + 3, end - sep - 3);
    // Credentials are not part of the host.
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    return Lower(url.substr(0, sep)) + "://" + Lower(authority);
}

std::string ResolveAddress(const std::string& base, const std::string& ref)
{
    if (ref.empty())
        return base;
    const std::size_t colon = ref.find(':');
    const std::size_t stop = ref.find_first_of("/?#");
    // A colon marks a scheme only when it comes before the first slash, question mark or hash:
    // "mailto:x" is returned as it is, "a/b:c" is relative.
    if (colon != std::string::npos && (stop == std::string::npos || colon < stop))
        return ref;  // has its own scheme
    const std::string origin = OriginOf(base);
    if (ref.rfind("//", 0) == 0)
        return base.substr(0, base.find(':') + 1) + ref;
    // ref is known to be non-empty here, so reading its first character is in range.
    if (ref[0] == '/')
        return origin + ref;
    std::string path = base;
    const std::size_t cut = path.find_first_of("?#", origin.size());
    if (cut != std::string::npos)
        path.resize(cut);
    if (ref[0] == '?' || ref[0] == '#')
        return path + ref;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash < origin.size())
        return origin + "/" + ref;
    return path.substr(0, slash + 1) + ref;
}

FetchResult Fetch(const std::string& url, const std::atomic<bool>* cancel, std::size_t maxBytes, long timeoutMs)
{
    static std::once_flag once;
    // Global set-up must be done once before the first handle is made, and fetches can start on
    // several threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    FetchResult result;
    if (!IsAcceptedAddress(url)) {
        result.error = "address refused";
        return result;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = "cannot start a transfer";
        return result;
    }
    Sink sink {&result.body, maxBytes};
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
    // Redirects leave out the file scheme, so a web server cannot send the transfer on to a local
    // file.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    // Keeps libcurl from using signals for timeouts, which does not work well in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Stops early when the server announces its size. Write enforces the same limit when the size
    // is not known beforehand.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    // The string belongs to the handle, so it is copied before the clean-up. "Text/HTML;
    // charset=utf-8" is kept as "text/html".
    if (type) {
        std::string t = Lower(type);
        const std::size_t semi = t.find(';');
        if (semi != std::string::npos)
            t.resize(semi);
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        result.contentType = t;
    }
    curl_easy_cleanup(curl);
    // The size test comes first because a stop by Write also shows up as a failed code, with a
    // less useful text.
    if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        result.error = "larger than " + std::to_string(maxBytes) + " bytes";
    else if (code != CURLE_OK)
        result.error = error[0] ? error : curl_easy_strerror(code);
    else if (SchemeOf(url) != Scheme::File && (status < 200 || status >= 300))
        result.error = "HTTP status " + std::to_string(status);
    else
        result.ok = true;
    // A failed transfer may have left part of a body; callers get either a whole one or none.
    if (!result.ok)
        result.body.clear();
    return result;
}

}  // namespace ui::web
