/*
 * Sits between the network kit and the next handler in line, deciding TCP connections and passing
 * UDP events on undecided. A connection is decided at its connect request, or at tcpConnected when
 * it had none; whatever the core cannot settle at once is suspended and queued to the core's
 * worker. AnswerPendingConnection later releases or closes it. waiting_ holds the ids held at the
 * connect request and held_ the connection data kept for a later answer, both guarded by
 * heldLock_. The next handler hears of a TCP connection being opened only once it is allowed.
 */
#include "ovrcorp/firewall/FwNetEventHandler.h"

#include <cstring>
#include <optional>
#include <sstream>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

namespace Firewall {
namespace {

// Looked up once: each lookup takes the logging library's global lock.
const log4cplus::Logger& Log()
{
    static const log4cplus::Logger logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("firewall"));
    return logger;
}

// Writes the BEGIN and END lines of one event around its work.
class EventTrace {
public:
    EventTrace(const char* name, const std::string& suffix = {}, const std::string& beginExtra = {})
        : name_(name), suffix_(suffix)
    {
        LOG4CPLUS_DEBUG(Log(), "NetEvent '" << name_ << "' BEGIN" << suffix_ << beginExtra);
    }
    ~EventTrace() { LOG4CPLUS_DEBUG(Log(), "NetEvent '" << name_ << "' END" << suffix_); }

private:
    // Only the pointer is kept, so the name must outlive the trace; the callers pass string
    // literals.
    const char* name_;
    std::string suffix_;
};

// The leading space lets the result follow BEGIN directly: id 7 with 120 bytes logs "BEGIN ID=7
// Len=120".
std::string Id(nfapi::ConnectionId id) { return " ID=" + std::to_string(id); }

// 28 bytes of an IPv6 address, 16 of any other; the rest zero.
SocketAddress CopyAddress(const nfapi::SocketAddress& address)
{
    SocketAddress out {};
    std::memcpy(out.data(), &address, address.any.sa_family == AF_INET6 ? 28 : 16);
    return out;
}

const char* DirectionName(Direction d)
{
    switch (d) {
    case Direction::Incoming:
        return "IN";
    case Direction::Outgoing:
        return "OUT";
    default:
        return "UNKNOWN_DIRECTION";
    }
}

const char* ProtocolName(uint8_t p)
{
    switch (p) {
    case kProtocolTcp:
        return "TCP";
    case kProtocolUdp:
        return "UDP";
    default:
        return "UNKNOWN_PROTOCOL";
    }
}

}  // namespace

// False means the firewall takes no part in this connection, and request is left untouched.
// Otherwise request is rebuilt from scratch, so nothing of an earlier use survives.
bool CFwNetEventHandler::MakeRequest(
    ConnectionRequest& request, nfapi::ConnectionId id, const nfapi::TcpConnInfo& info) const
{
    if (!core_.IsFirewallEnabled() || info.processId == core_.OwnProcessId() || info.processId == 0)
        return false;
    request = ConnectionRequest {};
    request.connectionId = id;
    request.direction = info.direction == nfapi::kIn ? Direction::Incoming : Direction::Outgoing;
    request.protocol = kProtocolTcp;
    request.local = CopyAddress(info.localAddress);
    request.remote = CopyAddress(info.remoteAddress);
    request.processId = info.processId;
    return true;
}

// Carries out the verdict on a held connection. Taking the entry out of held_ means that a second
// answer, or one arriving after tcpClosed, finds nothing and does not announce the connection to
// the next handler.
void CFwNetEventHandler::AnswerPendingConnection(uint64_t id, uint8_t, bool verdict)
{
    std::optional<nfapi::TcpConnInfo> held;
    {
        // The lock covers the lookup only; the next handler and the kit are called after it is
        // released.
        std::lock_guard lock(heldLock_);
        if (const auto it = held_.find(id); it != held_.end()) {
            held = it->second;
            held_.erase(it);
        }
    }
    // The next handler learns of the connection before it is resumed, so it knows the id before
    // any held data starts to flow.
    if (verdict && held) {
        if (auto* next = Next())
            next->tcpConnected(id, &*held);
    }
    if (verdict)
        nfapi::TcpSetConnectionState(id, false);
    else
        nfapi::TcpClose(id);
    LOG4CPLUS_DEBUG(Log(), "{" << id << "} Pending connection " << (verdict ? "ALLOWED" : "BLOCKED"));
}

void CFwNetEventHandler::LogDecision(uint64_t id, const ConnectionRequest& request, uint32_t processId,
    const std::string& imagePath, const char* verdict)
{
    // Tested first to spare the address conversion and formatting when debug lines are off.
    if (!Log().isEnabledFor(log4cplus::DEBUG_LOG_LEVEL))
        return;
    std::string address;
    AddressToText(address, request.remote, true);
    if (address.size() > 64)
        address.resize(64);
    std::ostringstream line;
    // The protocol is cast to int because a uint8_t streams as a character: 80 would print as P.
    line << "{" << id << "} [" << verdict << "] " << DirectionName(request.direction) << "("
         << static_cast<int32_t>(request.direction) << ") - " << ProtocolName(request.protocol) << "("
         << static_cast<int>(request.protocol) << ") - IP=" << address << " - PID=" << processId << " - Path=\""
         << (imagePath.empty() ? "Unknown" : imagePath) << "\"";
    LOG4CPLUS_DEBUG(Log(), line.str());
}

// Gives the immediate outcome for both connect events. When MakeRequest declines, decided is false
// and the outcome is Allow, with no decision logged.
CFwNetEventHandler::Outcome CFwNetEventHandler::Decide(
    nfapi::ConnectionId id, const nfapi::TcpConnInfo& info, ConnectionRequest& request, bool& decided)
{
    decided = MakeRequest(request, id, info);
    if (!decided)
        return Outcome::Allow;
    // A connection whose process the kit could not find cannot be decided: it is blocked, never
    // passed as if it were the system's.
    if (info.processId == nfapi::kUnknownProcess) {
        std::string address;
        AddressToText(address, request.remote, true);
        if (address.size() > 64)
            address.resize(64);
        LOG4CPLUS_WARN(Log(),
            "{" << id << "} The process of the connection " << (request.direction == Direction::Incoming ? "from " : "to ")
                << address << " could not be found: it is blocked");
        // Process id 0 is logged in place of the kit's marker for an unknown process, and the
        // empty path prints as Unknown.
        LogDecision(id, request, 0, std::string(), "BLOCK");
        return Outcome::Block;
    }
    bool verdict = false;
    ProcessInfoPtr record;
    const bool known = core_.CheckConnection(verdict, request, info.processId, record);
    // The path serves the log line only; the core is asked for it when there is no record or the
    // record has no path.
    std::string path = record ? record->imagePath : std::string();
    if (path.empty())
        path = core_.ImagePathOf(info.processId);
    // The verdict counts only when CheckConnection returned true; with known false the outcome is
    // Wait, whatever verdict holds.
    const Outcome outcome = !known ? Outcome::Wait : verdict ? Outcome::Allow : Outcome::Block;
    LogDecision(id, request, info.processId, path,
        outcome == Outcome::Allow       ? "ALLOW"
            : outcome == Outcome::Block ? "BLOCK"
                                        : "WAIT");
    return outcome;
}

void CFwNetEventHandler::threadStart()
{
    EventTrace trace("threadStart");
    // Next() is read once into a local and tested; when it gives null the event ends here. The
    // other events follow the same pattern.
    if (auto* next = Next())
        next->threadStart();
}

void CFwNetEventHandler::threadEnd()
{
    EventTrace trace("threadEnd");
    if (auto* next = Next())
        next->threadEnd();
}

void CFwNetEventHandler::tcpConnectRequest(nfapi::ConnectionId id, nfapi::TcpConnInfo* info)
{
    EventTrace trace("tcpConnectRequest", Id(id));
    ConnectionRequest request;
    bool decided = false;
    switch (Decide(id, *info, request, decided)) {
    case Outcome::Allow:
        if (auto* next = Next())
            next->tcpConnectRequest(id, info);
        break;
    case Outcome::Block:
        info->filteringFlag = nfapi::kBlock;
        break;
    case Outcome::Wait:
        // Added to the flags rather than assigned, so the others survive. The id is also noted in
        // waiting_, so tcpConnected recognises the hold even if the flag is no longer set by then.
        info->filteringFlag |= nfapi::kSuspended;
        {
            std::lock_guard lock(heldLock_);
            waiting_.insert(id);
        }
        break;
    }
}

void CFwNetEventHandler::tcpConnected(nfapi::ConnectionId id, nfapi::TcpConnInfo* info)
{
    EventTrace trace("tcpConnected", Id(id));
    ConnectionRequest request;
    bool decided = false;
    // A connection is decided once. One held at its connect request goes to the worker: a second
    // decision here that now allowed would pass it on while the kit still holds it, and nothing
    // would ever resume it. One allowed at its connect request is passed on as it was.
    bool heldAtRequest = (info->filteringFlag & nfapi::kSuspended) != 0;
    {
        std::lock_guard lock(heldLock_);
        // The erase must stand first: with the operands swapped, a set flag would short-circuit it
        // and leave the id in waiting_.
        heldAtRequest = waiting_.erase(id) > 0 || heldAtRequest;
    }
    const bool allowedAtRequest = !heldAtRequest && (info->filteringFlag & nfapi::kIndicateConnectRequests) != 0;
    Outcome outcome;
    if (allowedAtRequest)
        outcome = Outcome::Allow;
    else if (heldAtRequest && MakeRequest(request, id, *info))
        outcome = Outcome::Wait;
    else if (heldAtRequest)
        outcome = Outcome::Allow;  // the firewall was switched off meanwhile
    else
        outcome = Decide(id, *info, request, decided);
    // Nothing will be queued for this connection, so it has to be resumed here. The return keeps
    // the switch below from announcing it to the next handler a second time.
    if (heldAtRequest && outcome == Outcome::Allow) {
        if (auto* next = Next())
            next->tcpConnected(id, info);
        nfapi::TcpSetConnectionState(id, false);
        return;
    }
    switch (outcome) {
    case Outcome::Allow:
        if (auto* next = Next())
            next->tcpConnected(id, info);
        break;
    case Outcome::Block:
        // The connection is already established at this point, so it is closed rather than flagged
        // as blocked.
        nfapi::TcpClose(id);
        break;
    case Outcome::Wait:
        // The order matters: suspend, store, then queue. Once queued, the worker may answer at any
        // moment. An answer before the suspension would be undone by it and leave the connection
        // stuck; one before the entry in held_ would resume it without the next handler ever
        // getting tcpConnected.
        nfapi::TcpSetConnectionState(id, true);
        {
            std::lock_guard lock(heldLock_);
            // Stored as a copy, so the later answer does not depend on the kit's pointer staying
            // valid after this call.
            held_[id] = *info;
        }
        core_.QueueConnection(request, info->processId);
        break;
    }
}

// Both entries are dropped before the close is passed on, so ended connections do not pile up. The
// close is forwarded whatever was decided, so the next handler can get one for an id it was never
// told about.
void CFwNetEventHandler::tcpClosed(nfapi::ConnectionId id, nfapi::TcpConnInfo* info)
{
    EventTrace trace("tcpClosed", Id(id));
    {
        std::lock_guard lock(heldLock_);
        held_.erase(id);
        waiting_.erase(id);
    }
    if (auto* next = Next())
        next->tcpClosed(id, info);
}

void CFwNetEventHandler::tcpReceive(nfapi::ConnectionId id, const char* buffer, int length)
{
    // The length is passed as the extra text, so it appears on the BEGIN line only.
    EventTrace trace("tcpReceive", Id(id), " Len=" + std::to_string(length));
    if (auto* next = Next())
        next->tcpReceive(id, buffer, length);
}

void CFwNetEventHandler::tcpSend(nfapi::ConnectionId id, const char* buffer, int length)
{
    EventTrace trace("tcpSend", Id(id), " Len=" + std::to_string(length));
    if (auto* next = Next())
        next->tcpSend(id, buffer, length);
}

void CFwNetEventHandler::tcpCanReceive(nfapi::ConnectionId id)
{
    EventTrace trace("tcpCanReceive", Id(id));
    if (auto* next = Next())
        next->tcpCanReceive(id);
}

void CFwNetEventHandler::tcpCanSend(nfapi::ConnectionId id)
{
    EventTrace trace("tcpCanSend", Id(id));
    if (auto* next = Next())
        next->tcpCanSend(id);
}

void CFwNetEventHandler::udpCreated(nfapi::ConnectionId id, nfapi::UdpConnInfo* info)
{
    EventTrace trace("udpCreated", Id(id));
    if (auto* next = Next())
        next->udpCreated(id, info);
}

void CFwNetEventHandler::udpConnectRequest(nfapi::ConnectionId id, nfapi::UdpConnRequest* request)
{
    EventTrace trace("udpConnectRequest", Id(id));
    if (auto* next = Next())
        next->udpConnectRequest(id, request);
}

void CFwNetEventHandler::udpClosed(nfapi::ConnectionId id, nfapi::UdpConnInfo* info)
{
    EventTrace trace("udpClosed", Id(id));
    if (auto* next = Next())
        next->udpClosed(id, info);
}

// Datagrams and the two UDP readiness events below are forwarded without trace lines.
void CFwNetEventHandler::udpReceive(nfapi::ConnectionId id, const nfapi::SocketAddress* remote, const char* buffer,
    int length, nfapi::UdpOptions* options)
{
    if (auto* next = Next())
        next->udpReceive(id, remote, buffer, length, options);
}

void CFwNetEventHandler::udpSend(nfapi::ConnectionId id, const nfapi::SocketAddress* remote, const char* buffer,
    int length, nfapi::UdpOptions* options)
{
    if (auto* next = Next())
        next->udpSend(id, remote, buffer, length, options);
}

void CFwNetEventHandler::udpCanReceive(nfapi::ConnectionId id)
{
    if (auto* next = Next())
        next->udpCanReceive(id);
}

void CFwNetEventHandler::udpCanSend(nfapi::ConnectionId id)
{
    if (auto* next = Next())
        next->udpCanSend(id);
}

}  // namespace Firewall
