// The check of the HTTP requests and responses the network filter hands over, and the answers
// made in their place: the block page, the refusal of restricted content, the unblock reply.
#include <ctime>

#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/trim.hpp>

#include "ovrcorp/webfilter/WebFilterImpl.h"
#include "platform/netkit/ProtocolFilters.h"

namespace WebFilter {

namespace PF = ProtocolFilters;

namespace {

const std::string kForbidden = "HTTP/1.1 403 Forbidden\r\n";
const std::string kOk = "HTTP/1.1 200 OK\r\n";

// The second blank-separated piece of the request line.
std::string RequestUrl(const std::string& line)
{
    const std::size_t first = line.find(' ');
    if (first == std::string::npos)
        return {};
    const std::size_t second = line.find(' ', first + 1);
    return line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

std::string FieldOf(const PF::PFHeader& header, std::string_view name)
{
    const std::string* value = header.find(name);
    return value ? *value : std::string();
}

std::string TimeText(const char* format, const std::tm& now)
{
    char buffer[80];
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &now);
    return std::string(buffer, n);
}

}  // namespace

PF::PFObject* MakeHttpAnswer(const std::string& statusLine, const std::string& body)
{
    PF::PFObject* answer = PF::CreateObject(PF::HttpResponse, 3);
    if (answer == nullptr)
        return nullptr;
    answer->stream(PF::kFirstLine)->write(statusLine);
    PF::PFHeader header;
    header.add("Connection", "close");
    header.add("Content-Length", std::to_string(body.size()));
    header.add("Content-Type", "text/html");
    header.write(*answer->stream(PF::kHeaders));
    answer->stream(PF::kContent)->write(body);
    return answer;
}

PF::PFObject* CWebFilterImpl::FilterHttpObject(uint64_t connectionId, PF::PFObject* object)
{
    if (object == nullptr)
        return object;
    switch (object->type()) {
    case PF::HttpRequest:
        return FilterRequest(connectionId, object);
    case PF::HttpResponse:
        return FilterResponse(connectionId, object);
    default:
        return object;
    }
}

PF::PFObject* CWebFilterImpl::FilterRequest(uint64_t connectionId, PF::PFObject* request)
{
    const PF::PFStream* firstLine = request->stream(PF::kFirstLine);
    const std::string url = RequestUrl(firstLine ? firstLine->bytes() : std::string());

    std::string host;
    std::string fullUrl;
    std::string path;
    if (auto cracked = CrackUrl(url)) {
        host = std::move(cracked->host);
        path = std::move(cracked->path);
        fullUrl = url;
    } else {
        // Origin form: the host comes from "Host". The path is decoded here too, so an unblock
        // link whose domain the page percent-encoded reads back the same in either form.
        path = PercentDecode(!url.empty() && url.front() == '/' ? url : "/" + url);
        PF::PFHeader header;
        if (const PF::PFStream* headers = request->stream(PF::kHeaders))
            header.parse(*headers);
        host = FieldOf(header, "Host");
        fullUrl = host + url;
    }
    host = AsciiLower(host);

    if (CheckDomain(host) == static_cast<int32_t>(Category::Blocked)) {
        if (auto domain = unblock_.Parse(path)) {
            {
                std::unique_lock lock(dataLock_);
                unblocked_.insert(std::move(*domain));
            }
            return MakeHttpAnswer(kOk, {});
        }
        return MakeBlockPage(host, fullUrl);
    }
    std::unique_lock lock(dataLock_);
    pending_[connectionId] = {std::move(host), std::move(fullUrl)};
    return request;
}

PF::PFObject* CWebFilterImpl::FilterResponse(uint64_t connectionId, PF::PFObject* response)
{
    std::string contentType;
    std::string location;
    std::string host;
    const PF::PFStream* headers = response->stream(PF::kHeaders);
    if (headers != nullptr && headers->size() != 0) {
        PF::PFHeader header;
        header.parse(*headers);
        contentType = FieldOf(header, "Content-Type");
        contentType = boost::algorithm::trim_copy(contentType.substr(0, contentType.find(';')));
        location = FieldOf(header, "Location");
        if (auto cracked = CrackUrl(location))
            host = AsciiLower(cracked->host);
    }
    {
        std::unique_lock lock(dataLock_);
        if (auto it = pending_.find(connectionId); it != pending_.end()) {
            if (host.empty())
                host = it->second.first;
            if (location.empty())
                location = it->second.second;
            pending_.erase(it);
        }
    }
    const int32_t verdict = CheckDomain(host);
    if (verdict == static_cast<int32_t>(Category::Blocked))
        return MakeBlockPage(host, location);
    if (verdict == static_cast<int32_t>(Category::ContentRestricted) && IsContentTypeRestricted(contentType))
        return MakeHttpAnswer(kForbidden, {});
    return response;
}

PF::PFObject* CWebFilterImpl::MakeBlockPage(const std::string& domain, const std::string& url) const
{
    std::string page;
    {
        std::shared_lock lock(dataLock_);
        page = blockedText_;
        if (!page.empty()) {
            const std::time_t now = std::time(nullptr);
            std::tm local {};
            localtime_r(&now, &local);
            // What came from the request is escaped: the page is served in the blocked site's name.
            boost::algorithm::replace_all(page, "%UNLOCK_URL%", unblock_.MakeUrl(domain));
            boost::algorithm::replace_all(page, "%DOMAIN%", HtmlEscape(domain));
            boost::algorithm::replace_all(page, "%OVR_VER%", HtmlEscape(version_));
            boost::algorithm::replace_all(page, "%URL_OPENED%", HtmlEscape(url));
            boost::algorithm::replace_all(page, "%CUR_TIME%", TimeText("%X", local));
            boost::algorithm::replace_all(page, "%CUR_DATE%", TimeText("%x", local));
        }
    }
    return MakeHttpAnswer(kForbidden, page);
}

}  // namespace WebFilter
