#include "ovraux/net/Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

namespace AuxNet {

namespace {

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Context {
    const HttpRequest* request = nullptr;
    CURL* easy = nullptr;
    bool aborted = false;
    bool tooSlow = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// Whether the transfer has fallen below its mean rate once its grace time is over.
bool BelowMeanRate(const Context& context, curl_off_t downloaded, curl_off_t uploaded)
{
    const HttpRequest& request = *context.request;
    if (request.minMeanBytesPerSecond <= 0)
        return false;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - context.start).count();
    if (seconds < static_cast<double>(std::max(request.rateGraceSeconds, 1L)))
        return false;
    const double moved = static_cast<double>(downloaded) + static_cast<double>(uploaded);
    return moved / seconds < static_cast<double>(request.minMeanBytesPerSecond);
}

// The blank line that ends a header block: the final answer's status is known then (1xx blocks
// come before it and are passed over).
size_t HeaderLine(char* data, size_t size, size_t count, void* user)
{
    auto* context = static_cast<Context*>(user);
    const size_t bytes = size * count;
    const bool blank = (bytes == 2 && data[0] == '\r' && data[1] == '\n') || (bytes == 1 && data[0] == '\n');
    if (blank && context->request->answered) {
        long status = 0;
        curl_easy_getinfo(context->easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && !context->request->answered(status))
            return 0;
    }
    return bytes;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* context = static_cast<Context*>(user);
    const size_t bytes = size * count;
    if (context->request->body && !context->request->body(data, bytes))
        return CURL_WRITEFUNC_ERROR;
    return bytes;
}

int Progress(void* user, curl_off_t, curl_off_t downloadNow, curl_off_t uploadTotal, curl_off_t uploadNow)
{
    auto* context = static_cast<Context*>(user);
    if (context->request->stop && context->request->stop->load())
        return 1;
    if (BelowMeanRate(*context, downloadNow, uploadNow)) {
        context->tooSlow = true;
        return 1;
    }
    if (context->request->uploadProgress && !context->request->uploadProgress(uploadTotal, uploadNow)) {
        context->aborted = true;
        return 1;
    }
    return 0;
}

// One libcurl handle per thread, reset before each transfer: its connection cache keeps a
// connection to a server alive from one request to the next (a whole update run's files go
// over one connection), and TLS sessions are taken up again.
CURL* ThreadEasy()
{
    struct Holder {
        CURL* easy = nullptr;
        ~Holder()
        {
            if (easy)
                curl_easy_cleanup(easy);
        }
    };
    thread_local Holder holder;
    if (holder.easy)
        curl_easy_reset(holder.easy);
    else
        holder.easy = curl_easy_init();
    return holder.easy;
}
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

HttpResult Perform(const HttpRequest& request, const NetSettings& settings)
{
    InitCurlOnce();
    HttpResult result;
    CURL* e = ThreadEasy();
    if (!e) {
        result.error = "curl_easy_init failed";
        return result;
    }
    Context context {&request, e};
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Large blocks: fewer calls of the body callback on a fast link.
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (request.http10) {
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
        // An HTTP/1.0 request asks for no kept connection, and the server closes it after the
        // answer even when the answer says HTTP/1.1: a later request sent into it would fail.
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    }

    // Certificates: always checked, against the system store and the extra file.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_CAPATH, "/etc/ssl/certs");
    if (!settings.caFile.empty())
        curl_easy_setopt(e, CURLOPT_CAINFO, settings.caFile.c_str());

    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, settings.connectTimeout);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, settings.lowSpeedTime);
    if (request.totalSeconds > 0)
        curl_easy_setopt(e, CURLOPT_TIMEOUT, request.totalSeconds);

    // An empty proxy text makes libcurl ignore the proxy environment variables.
    curl_easy_setopt(e, CURLOPT_PROXY, request.proxy.c_str());
    if (!request.proxy.empty()) {
        curl_easy_setopt(e, CURLOPT_PROXYTYPE, CURLPROXY_HTTP);
        // The header callback sees only the server's answers, never a proxy's CONNECT reply.
        curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!request.proxyUser.empty()) {
            curl_easy_setopt(e, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
            curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
            curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
        }
    }
    if (!request.userAgent.empty())
        curl_easy_setopt(e, CURLOPT_USERAGENT, request.userAgent.c_str());

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const std::string& line : request.headers) {
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (!next) {
            result.error = "out of memory";
            return result;
        }
        headers.release();
        headers.reset(next);
    }
    if (headers)
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

    std::unique_ptr<curl_mime, MimeDeleter> mime;
    if (request.postBody) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.postBody->size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.postBody->data());
    } else if (!request.form.empty()) {
        mime.reset(curl_mime_init(e));
        for (const FormPart& field : request.form) {
            curl_mimepart* part = curl_mime_addpart(mime.get());
            curl_mime_name(part, field.name.c_str());
            const CURLcode added = field.file.empty() ? curl_mime_data(part, field.value.data(), field.value.size())
                                                      : curl_mime_filedata(part, field.file.c_str());
            if (added != CURLE_OK) {
                result.error = curl_easy_strerror(added);
                return result;
            }
        }
        curl_easy_setopt(e, CURLOPT_MIMEPOST, mime.get());
    }

    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, HeaderLine);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &context);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &context);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &context);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(e);
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &result.status);
    // Nothing of this call (form, header list, buffers) stays set on the kept handle.
    curl_easy_reset(e);
    result.transferred = code == CURLE_OK;
    result.aborted = code == CURLE_ABORTED_BY_CALLBACK && context.aborted;
    result.tooSlow = (code == CURLE_ABORTED_BY_CALLBACK && context.tooSlow) || code == CURLE_OPERATION_TIMEDOUT;
    if (!result.transferred)
        result.error = errorText[0] ? errorText : curl_easy_strerror(code);
    if (code == CURLE_ABORTED_BY_CALLBACK && context.tooSlow)
        result.error = "the transfer stayed below " + std::to_string(request.minMeanBytesPerSecond)
            + " bytes a second on average";
    return result;
}

}  // namespace AuxNet
