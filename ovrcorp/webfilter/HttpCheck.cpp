// The check of the HTTP requests and responses the network filter hands over, and the answers
// made in their place: the block page, the refusal of restricted content, the unblock reply.
#include <algorithm>
#include <ctime>
#include <vector>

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

// A host as a rule names it: no blanks, no port, no trailing dots, in lower case.
std::string HostName(std::string_view host)
{
    while (!host.empty() && (host.front() == ' ' || host.front() == '\t'))
        host.remove_prefix(1);
    while (!host.empty() && (host.back() == ' ' || host.back() == '\t' || host.back() == '\r'))
        host.remove_suffix(1);
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        host = host.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    } else if (const std::size_t colon = host.find(':');
               colon != std::string_view::npos && host.find(':', colon + 1) == std::string_view::npos) {
        host = host.substr(0, colon);
    }
    while (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    return AsciiLower(host);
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
    PF::PFHeader header;
    if (const PF::PFStream* headers = request->stream(PF::kHeaders))
        header.parse(*headers);

    // Every name the request carries is checked: the host of an absolute URL and each "Host"
    // field, since a server may go by any one of them.
    std::vector<std::string> names;
    std::string fullUrl;
    std::string path;
    if (auto cracked = CrackUrl(url)) {
        names.push_back(HostName(cracked->host));
        path = std::move(cracked->path);
        fullUrl = url;
    } else {
        // Origin form: the host comes from "Host". The path is decoded here too, so an unblock
        // link whose domain the page percent-encoded reads back the same in either form.
        path = PercentDecode(!url.empty() && url.front() == '/' ? url : "/" + url);
    }
    std::string firstHost;
    for (const auto& [name, value] : header.fields()) {
        if (name.size() != 4 || AsciiLower(name) != "host")
            continue;
        if (firstHost.empty())
            firstHost = value;
        std::string host = HostName(value);
        if (std::find(names.begin(), names.end(), host) == names.end())
            names.push_back(std::move(host));
    }
    if (fullUrl.empty())
        fullUrl = firstHost + url;
    if (names.empty())
        names.emplace_back();

    for (const std::string& host : names) {
        if (CheckDomain(host) != static_cast<int32_t>(Category::Blocked))
            continue;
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
    // One entry per request passed on, answered in order by the responses of the connection.
    auto& queue = pending_[connectionId];
    if (queue.size() >= kMaxPendingRequests)
        queue.pop_front();
    queue.push_back({std::move(names), std::move(fullUrl)});
    return request;
}

PF::PFObject* CWebFilterImpl::FilterResponse(uint64_t connectionId, PF::PFObject* response)
{
    std::string contentType;
    std::string location;
    std::vector<std::string> hosts;
    const PF::PFStream* headers = response->stream(PF::kHeaders);
    if (headers != nullptr && headers->size() != 0) {
        PF::PFHeader header;
        header.parse(*headers);
        contentType = FieldOf(header, "Content-Type");
        contentType = boost::algorithm::trim_copy(contentType.substr(0, contentType.find(';')));
        location = FieldOf(header, "Location");
        if (auto cracked = CrackUrl(location))
            hosts.push_back(HostName(cracked->host));
    }
    // An interim answer (1xx but 101) is followed by the final one of the same request.
    const PF::PFStream* firstLine = response->stream(PF::kFirstLine);
    const std::string status = firstLine ? RequestUrl(firstLine->bytes()) : std::string();
    const bool interim = status.size() == 3 && status[0] == '1' && status != "101";
    {
        std::unique_lock lock(dataLock_);
        if (auto it = pending_.find(connectionId); it != pending_.end() && !it->second.empty()) {
            PendingRequest& request = it->second.front();
            if (hosts.empty())
                hosts = request.hosts;
            if (location.empty())
                location = request.url;
            if (!interim) {
                it->second.pop_front();
                if (it->second.empty())
                    pending_.erase(it);
            }
        }
    }
    if (hosts.empty())
        hosts.emplace_back();
    bool restricted = false;
    for (const std::string& host : hosts) {
        const int32_t verdict = CheckDomain(host);
        if (verdict == static_cast<int32_t>(Category::Blocked))
            return MakeBlockPage(host, location);
        restricted = restricted || verdict == static_cast<int32_t>(Category::ContentRestricted);
    }
    if (restricted && IsContentTypeRestricted(contentType))
        return MakeHttpAnswer(kForbidden, {});
    return response;
}

void CWebFilterImpl::ConnectionClosed(uint64_t connectionId)
{
    std::unique_lock lock(dataLock_);
    pending_.erase(connectionId);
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
