/*
 * Sits between the network driver and the mail and web checks. Start chains the event handlers, so
 * that driver events pass the firewall, if there is one, then the protocol filters, which call
 * back into this class. On a new connection it chooses the filters; each object they deliver is
 * checked and then posted, replaced or withheld, and HTTP parts can be judged while still being
 * collected. Filtered bytes return to the driver through PostSend and PostReceive, which also keep
 * a waiting mail program alive with the times in keepAlive_, shared under keepAliveLock_.
 */
#include "ovrcorp/NetworkFilter/NetworkFilter.h"

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "ovrcorp/firewall/FirewallManager.h"
#include "ovrcorp/firewall/ProcessIdentity.h"
#include "ovrcorp/mailmon/MailMonitor.h"
#include "ovrcorp/webfilter/WebFilter.h"

namespace PF = ProtocolFilters;

namespace {

log4cplus::Logger Log() { return log4cplus::Logger::getInstance("netfilter"); }

// The kit's data folder: the temporary folder of the environment, else /tmp.
std::string TempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// Applied once to each excluded path, so that IsExcludedProcess can compare plain strings. Links
// and dots are resolved as far as the path exists; on an error the text is kept as given.
std::string Canonical(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical.string();
}

}  // namespace

CNetworkFilter::CNetworkFilter(Firewall::CFirewallManager* firewall, Mailmon::CMailMonitor* mailMonitor,
    WebFilter::CWebFilter* webFilter, NetworkFilterOptions options)
    : firewall_(firewall), mailMonitor_(mailMonitor), webFilter_(webFilter), options_(std::move(options))
{
    // Only absolute paths name one program; a bare file name would let any program of that name
    // through.
    for (const std::string& path : options_.httpExcludedPaths) {
        if (!path.empty() && path.front() == '/')
            excluded_.push_back(Canonical(path));
        else
            LOG4CPLUS_WARN(Log(), "Ignoring excluded program '" << path << "': not a full path");
    }
    // A failed start does not throw; Diverts tells whether it worked. firewall_ must outlive this
    // object, since Stop in the destructor still uses it.
    Start();
}

CNetworkFilter::~CNetworkFilter() { Stop(); }

bool CNetworkFilter::Start()
{
    if (started_)
        return true;
    LOG4CPLUS_INFO(Log(), "Starting NetworkFilter");
    if (!PF::Init(this, options_.dataFolder.empty() ? TempFolder() : options_.dataFolder)) {
        LOG4CPLUS_ERROR(Log(), "Failed to initialize ProtocolFilters");
        return false;
    }
    nfapi::NF_EventHandler* handler = PF::GetEventHandler();
    if (firewall_) {
        // The driver will talk to the firewall, which passes events on to the protocol filters;
        // both links are set before nfapi::Init hands the first handler to the driver.
        firewall_->SetNextEventHandler(handler);
        handler = firewall_->GetNetEventHandler();
    }
    const nfapi::Status status = nfapi::Init(options_.driverName, handler);
    if (status != nfapi::kSuccess) {
        LOG4CPLUS_ERROR(Log(), "Failed to init netfilter driver : " << static_cast<int>(status));
        if (firewall_)
            firewall_->SetNextEventHandler(nullptr);
        PF::Free();
        return false;
    }
    RegisterRules();
    started_ = true;
    LOG4CPLUS_INFO(Log(), "NetworkFilter started");
    return true;
}

void CNetworkFilter::Stop()
{
    if (!started_)
        return;
    LOG4CPLUS_INFO(Log(), "Stopping NetworkFilter");
    // Driver first, since it is the source of events; the handlers behind it are taken down after
    // it.
    nfapi::Free();
    PF::Free();
    if (firewall_)
        firewall_->SetNextEventHandler(nullptr);
    started_ = false;
    {
        std::lock_guard lock(keepAliveLock_);
        keepAlive_.clear();
    }
    LOG4CPLUS_INFO(Log(), "NetworkFilter stopped");
}

bool CNetworkFilter::Diverts() const { return started_; }

void CNetworkFilter::RegisterRules()
{
    if (firewall_ || mailMonitor_ || webFilter_) {
        LOG4CPLUS_DEBUG(Log(), "Registering TCP filters");
        nfapi::Rule tcp;
        tcp.protocol = nfapi::kTcp;
        tcp.direction = nfapi::kBoth;
        tcp.filteringFlag = nfapi::kFilter | nfapi::kIndicateConnectRequests;
        nfapi::AddRule(tcp);
    }
    if (firewall_) {
        LOG4CPLUS_DEBUG(Log(), "Registering UDP filters");
        nfapi::Rule udp;
        udp.protocol = nfapi::kUdp;
        udp.direction = nfapi::kBoth;
        udp.filteringFlag = nfapi::kFilter;
        nfapi::AddRule(udp);
    }
}

// Mode 1 selects POP3, 2 SMTP and 3 both. With both checkers, mode 3 and remote port 8080, a
// connection gets the proxy, POP3, SMTP and HTTP filters, the last unless its program is excluded;
// on port 465 or 995 the two mail filters are left out.
void CNetworkFilter::OnTcpConnected(PF::ConnectionId id, const nfapi::TcpConnInfo& info)
{
    if (webFilter_ || mailMonitor_)
        PF::AddFilter(id, PF::ProxyFilter);
    if (mailMonitor_) {
        const std::uint16_t port = nfapi::PortOf(info.remoteAddress);
        // Mail over TLS from the first byte carries nothing the filters can read.
        if (port != 465 && port != 995) {
            const int mode = mailMonitor_->GetMode();
            // On the POP3 port the mail filter takes the connection even when the client speaks
            // before the server's greeting.
            if ((mode == 1 || mode == 3) && port == 110) {
                PF::AddFilter(id, PF::POP3Filter, PF::kClaimAtOnce);
                // Ends the choice here: neither SMTP nor HTTP is added, even in mode 3.
                return;
            }
            if (mode == 1 || mode == 3)
                PF::AddFilter(id, PF::POP3Filter);
            if (mode == 2 || mode == 3)
                PF::AddFilter(id, PF::SMTPFilter);
        }
    }
    if (webFilter_ && !IsExcludedProcess(info))
        PF::AddFilter(id, PF::HTTPFilter);
}

bool CNetworkFilter::IsExcludedProcess(const nfapi::TcpConnInfo& info) const
{
    if (excluded_.empty())
        return false;
    std::string path;
    const bool found = options_.imagePath ? options_.imagePath(path, info.processId)
                                          : Firewall::GetProcessImagePath(path, info.processId);
    // A program that cannot be identified is not excluded, so its traffic gets filtered.
    if (!found || path.empty())
        return false;
    for (const std::string& excluded : excluded_) {
        if (excluded == path)
            return true;
    }
    return false;
}

bool CNetworkFilter::WebCheckOn() const
{
    // Read anew for each object, so a switch takes effect on open connections too. Without a
    // firewall the answer is false.
    return webFilter_ && webFilter_->IsEnabled() && firewall_ && firewall_->IsFirewallEnabled();
}

void CNetworkFilter::OnObject(PF::ConnectionId id, PF::PFObject* object)
{
    const PF::PFStream* first = object->stream(0);
    // 8 << 20 is 8388608 bytes: a stream of exactly that size is not large, one byte more is.
    // Measured here because object is not touched after the check.
    const bool large = first && (first->spooled() || first->size() > (8u << 20));
    OnObjectChecked(id, object);
    // The memory a large message took while it was checked and sent on goes back to the system,
    // now and once its connection has closed.
    if (large) {
        ::malloc_trim(0);
        trimAtClose_ = true;
    }
}

void CNetworkFilter::OnObjectChecked(PF::ConnectionId id, PF::PFObject* object)
{
    // result has three meanings below: the same object passes unchanged, another object is a
    // replacement that is posted and then freed here, and null withholds the message.
    PF::PFObject* result = object;
    const bool outgoingMail = object->type() == PF::OutgoingMail;
    if (mailMonitor_) {
        if (outgoingMail) {
            std::lock_guard lock(keepAliveLock_);
            // Entered before the check and the posting, so that PostSend already finds it; an
            // entry that is there keeps its start time.
            keepAlive_.try_emplace(id, KeepAlive {Now(), false});
        }
        result = mailMonitor_->CheckMail(object);
    }
    if (result == object && WebCheckOn())
        result = webFilter_->FilterHttpObject(id, object);
    if (result) {
        PF::PostObject(id, result);
        if (result != object)
            PF::FreeObject(result);
    }
    if (mailMonitor_ && outgoingMail) {
        // A withheld message is refused to the mail program at once: a continuation line before
        // that answer would break the reply. A posted one keeps the program waiting until the
        // server's answer reaches it.
        std::lock_guard lock(keepAliveLock_);
        if (!result)
            keepAlive_.erase(id);
        else if (const auto it = keepAlive_.find(id); it != keepAlive_.end())
            it->second.posted = true;
    }
}

PF::PartAnswer CNetworkFilter::OnObjectPart(PF::ConnectionId id, PF::PFObject* object)
{
    if (object->type() != PF::HttpRequest && object->type() != PF::HttpResponse)
        return PF::kBypass;
    if (!WebCheckOn())
        return PF::kBypass;
    const PF::PFStream* content = object->stream(PF::kContent);
    if (!content || content->size() == 0 || object->streamCount() <= 2)
        return PF::kKeepCollecting;
    PF::PFObject* result = webFilter_->FilterHttpObject(id, object);
    if (!result)
        return PF::kDropCollected;
    if (result == object)
        return PF::kReleaseCollected;
    // The replacement is sent from here, so the caller is told to drop what it collected instead
    // of sending both.
    PF::PostObject(id, result);
    PF::FreeObject(result);
    return PF::kDropCollected;
}

void CNetworkFilter::ReleaseUnfiltered(PF::ConnectionId id)
{
    if (PF::FilterCount(id) == 0)
        nfapi::TcpDisableFiltering(id);
}

nfapi::Status CNetworkFilter::PostSend(PF::ConnectionId id, const char* buffer, int length)
{
    ReleaseUnfiltered(id);
    bool line = false;
    {
        std::lock_guard lock(keepAliveLock_);
        const auto it = keepAlive_.find(id);
        if (it != keepAlive_.end()) {
            // Example: since 4294967000 and now 704 give 296 + 704 = 1000 ms, although now is the
            // smaller number.
            const std::uint32_t now = Now();
            // Unsigned difference: right across the wrap of the tick.
            if (static_cast<std::uint32_t>(now - it->second.since) > kKeepAliveMs) {
                // Restarts the interval, so a line goes out at most once in kKeepAliveMs, and just
                // when data is being sent: there is no timer.
                it->second.since = now;
                line = true;
            }
        }
    }
    // Goes to the mail program as if the server had sent it, while the buffer goes on to the
    // server. Posted outside the lock; the length leaves out the closing zero byte.
    if (line)
        nfapi::TcpPostReceive(id, kKeepAliveLine, static_cast<int>(sizeof kKeepAliveLine - 1));
    return nfapi::TcpPostSend(id, buffer, length);
}

nfapi::Status CNetworkFilter::PostReceive(PF::ConnectionId id, const char* buffer, int length)
{
    ReleaseUnfiltered(id);
    {
        // The server's answer to a posted message ends the wait: no line may come after it.
        std::lock_guard lock(keepAliveLock_);
        const auto it = keepAlive_.find(id);
        // Before the message is posted, server data leaves the entry in place.
        if (it != keepAlive_.end() && it->second.posted)
            keepAlive_.erase(it);
    }
    return nfapi::TcpPostReceive(id, buffer, length);
}

std::uint32_t CNetworkFilter::Now() const
{
    if (options_.tick)
        return options_.tick();
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    // The cut to 32 bits wraps after 4294967296 ms, about 49.7 days, so just differences between
    // two ticks have a meaning.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void CNetworkFilter::tcpConnected(PF::ConnectionId id, nfapi::TcpConnInfo* info)
{
    if (info)
        OnTcpConnected(id, *info);
}

void CNetworkFilter::tcpClosed(PF::ConnectionId id, nfapi::TcpConnInfo*)
{
    if (webFilter_)
        webFilter_->ConnectionClosed(id);
    {
        std::lock_guard lock(keepAliveLock_);
        keepAlive_.erase(id);
    }
    // One flag serves all connections: the first close after a large message trims, and exchange
    // lets no second close repeat it.
    if (trimAtClose_.exchange(false))
        ::malloc_trim(0);
}

void CNetworkFilter::dataAvailable(PF::ConnectionId id, PF::PFObject* object)
{
    if (object)
        OnObject(id, object);
}

PF::PartAnswer CNetworkFilter::dataPartAvailable(PF::ConnectionId id, PF::PFObject* object)
{
    return object ? OnObjectPart(id, object) : PF::kBypass;
}

nfapi::Status CNetworkFilter::tcpPostSend(PF::ConnectionId id, const char* buffer, int length)
{
    return PostSend(id, buffer, length);
}

nfapi::Status CNetworkFilter::tcpPostReceive(PF::ConnectionId id, const char* buffer, int length)
{
    return PostReceive(id, buffer, length);
}
