#include "platform/netkit/ProtocolFilters.h"
#include "platform/netkit/pf_filter.h"

#include <log4cplus/loggingmacros.h>

#include <map>
#include <mutex>
#include <optional>

namespace ProtocolFilters {
namespace {

using detail::Claim;
using detail::Filter;
using detail::Side;

struct Library;
Library& TheLibrary();

// One TCP connection: the filters that may still claim it, the one that did, and the bytes held
// while they decide.
class Connection : public detail::FilterHost {
public:
    Connection(ConnectionId id, PFEvents* events, const Limits& limits, std::string folder)
        : id_(id), events_(events), limits_(limits), folder_(std::move(folder))
    { }

    std::recursive_mutex mutex;

    ConnectionId id() const override { return id_; }
    const Limits& limits() const override { return limits_; }
    const std::string& folder() const override { return folder_; }

    void ToRemote(std::string_view bytes) override
    {
        if (!bytes.empty())
            events_->tcpPostSend(id_, bytes.data(), static_cast<int>(bytes.size()));
    }
    void ToLocal(std::string_view bytes) override
    {
        if (!bytes.empty())
            events_->tcpPostReceive(id_, bytes.data(), static_cast<int>(bytes.size()));
    }
    bool Deliver(PFObject& object) override
    {
        const unsigned before = posts_;
        events_->dataAvailable(id_, &object);
        return posts_ != before;
    }
    PartAnswer DeliverPart(PFObject& object) override { return events_->dataPartAvailable(id_, &object); }
    void Leave() override { left_ = true; }

    bool AddFilter(FilterType type, bool claimAtOnce)
    {
        if (decided_)
            return false;
        std::unique_ptr<Filter> filter;
        switch (type) {
        case HTTPFilter:
            filter = detail::MakeHttpFilter(*this);
            break;
        case POP3Filter:
            filter = detail::MakePop3Filter(*this);
            break;
        case SMTPFilter:
            filter = detail::MakeSmtpFilter(*this);
            break;
        case ProxyFilter:
            filter = detail::MakeProxyFilter(*this);
            break;
        }
        if (!filter)
            return false;
        if (claimAtOnce) {
            // The connection is this filter's whoever speaks first, and whatever the others say.
            candidates_.clear();
            active_ = std::move(filter);
            decided_ = true;
            FlushHeld();
            return true;
        }
        candidates_.push_back(std::move(filter));
        return true;
    }

    int FilterCount() const
    {
        if (!decided_)
            return static_cast<int>(candidates_.size());
        return active_ ? 1 : 0;
    }

    bool Post(const PFObject& object)
    {
        ++posts_;
        return active_ && active_->Post(object);
    }

    void Data(Side from, std::string_view bytes)
    {
        if (active_) {
            Feed(from, bytes);
            return;
        }
        if (decided_ || candidates_.empty()) {
            decided_ = true;
            Relay(from, bytes);
            return;
        }
        if (!first_)
            first_ = from;
        held_.emplace_back(from, std::string(bytes));
        heldSize_ += bytes.size();
        Decide();
    }

    void Closed()
    {
        if (active_)
            active_->OnClosed();
        if (!decided_) {
            // Nothing claimed the stream before it ended: what it held goes on unchanged.
            decided_ = true;
            candidates_.clear();
            FlushHeld();
        }
    }

private:
    void Relay(Side from, std::string_view bytes)
    {
        if (from == Side::Local)
            ToRemote(bytes);
        else
            ToLocal(bytes);
    }

    void Feed(Side from, std::string_view bytes)
    {
        if (!active_) {
            Relay(from, bytes);
            return;
        }
        active_->OnData(from, bytes);
        if (left_)
            active_.reset();
    }

    void FlushHeld()
    {
        auto held = std::move(held_);
        held_.clear();
        heldSize_ = 0;
        for (auto& [side, bytes] : held)
            Feed(side, bytes);
    }

    void Decide()
    {
        std::string firstBytes;
        for (const auto& [side, bytes] : held_)
            if (side == *first_)
                firstBytes += bytes;
        const bool overLimit = firstBytes.size() > limits_.line || heldSize_ > limits_.headerBlock;
        for (auto it = candidates_.begin(); it != candidates_.end();) {
            const Claim claim = (*it)->Detect(*first_, firstBytes);
            if (claim == Claim::Mine) {
                active_ = std::move(*it);
                break;
            }
            if (claim == Claim::NeedMore && !overLimit)
                return;
            if (claim == Claim::NeedMore)
                LOG4CPLUS_WARN(detail::KitLogger(),
                    "Connection " << id_ << ": the first " << firstBytes.size()
                                  << " bytes name no protocol; relayed unfiltered");
            it = candidates_.erase(it);
        }
        decided_ = true;
        candidates_.clear();
        FlushHeld();
    }

    const ConnectionId id_;
    PFEvents* const events_;
    const Limits limits_;
    const std::string folder_;
    std::vector<std::unique_ptr<Filter>> candidates_;
    std::unique_ptr<Filter> active_;
    bool decided_ = false;
    bool left_ = false;
    std::optional<Side> first_;
    std::vector<std::pair<Side, std::string>> held_;
    std::size_t heldSize_ = 0;
    unsigned posts_ = 0;
};

class LibraryHandler : public nfapi::NF_EventHandler {
public:
    void threadStart() override;
    void threadEnd() override;
    void tcpConnectRequest(ConnectionId id, nfapi::TcpConnInfo* info) override;
    void tcpConnected(ConnectionId id, nfapi::TcpConnInfo* info) override;
    void tcpClosed(ConnectionId id, nfapi::TcpConnInfo* info) override;
    void tcpReceive(ConnectionId id, const char* buffer, int length) override;
    void tcpSend(ConnectionId id, const char* buffer, int length) override;
    void tcpCanReceive(ConnectionId) override { }
    void tcpCanSend(ConnectionId) override { }
    void udpCreated(ConnectionId id, nfapi::UdpConnInfo* info) override;
    void udpConnectRequest(ConnectionId id, nfapi::UdpConnRequest* request) override;
    void udpClosed(ConnectionId id, nfapi::UdpConnInfo* info) override;
    void udpReceive(ConnectionId id, const nfapi::SocketAddress* remote, const char* buffer, int length,
        nfapi::UdpOptions* options) override;
    void udpSend(ConnectionId id, const nfapi::SocketAddress* remote, const char* buffer, int length,
        nfapi::UdpOptions* options) override;
    void udpCanReceive(ConnectionId) override { }
    void udpCanSend(ConnectionId) override { }
};

struct Library {
    std::mutex mutex;
    PFEvents* events = nullptr;
    std::string folder;
    Limits limits;
    std::map<ConnectionId, std::shared_ptr<Connection>> connections;
    LibraryHandler handler;
};

Library& TheLibrary()
{
    static Library library;
    return library;
}

PFEvents* Events()
{
    Library& l = TheLibrary();
    std::lock_guard lock(l.mutex);
    return l.events;
}

std::shared_ptr<Connection> FindConnection(ConnectionId id)
{
    Library& l = TheLibrary();
    std::lock_guard lock(l.mutex);
    auto it = l.connections.find(id);
    return it == l.connections.end() ? nullptr : it->second;
}

void LibraryHandler::threadStart()
{
    if (PFEvents* events = Events())
        events->threadStart();
}

void LibraryHandler::threadEnd()
{
    if (PFEvents* events = Events())
        events->threadEnd();
}

void LibraryHandler::tcpConnectRequest(ConnectionId id, nfapi::TcpConnInfo* info)
{
    if (PFEvents* events = Events())
        events->tcpConnectRequest(id, info);
}

void LibraryHandler::tcpConnected(ConnectionId id, nfapi::TcpConnInfo* info)
{
    Library& l = TheLibrary();
    PFEvents* events;
    {
        std::lock_guard lock(l.mutex);
        events = l.events;
        if (events == nullptr)
            return;
        l.connections[id] = std::make_shared<Connection>(id, events, l.limits, l.folder);
    }
    events->tcpConnected(id, info);
}

void LibraryHandler::tcpClosed(ConnectionId id, nfapi::TcpConnInfo* info)
{
    PFEvents* events = Events();
    if (events == nullptr)
        return;
    if (auto connection = FindConnection(id)) {
        std::lock_guard lock(connection->mutex);
        connection->Closed();
    }
    events->tcpClosed(id, info);
    Library& l = TheLibrary();
    std::lock_guard lock(l.mutex);
    l.connections.erase(id);
}

void LibraryHandler::tcpReceive(ConnectionId id, const char* buffer, int length)
{
    PFEvents* events = Events();
    if (events == nullptr || length <= 0)
        return;
    if (auto connection = FindConnection(id)) {
        std::lock_guard lock(connection->mutex);
        connection->Data(Side::Remote, std::string_view(buffer, static_cast<std::size_t>(length)));
    } else {
        events->tcpPostReceive(id, buffer, length);
    }
}

void LibraryHandler::tcpSend(ConnectionId id, const char* buffer, int length)
{
    PFEvents* events = Events();
    if (events == nullptr || length <= 0)
        return;
    if (auto connection = FindConnection(id)) {
        std::lock_guard lock(connection->mutex);
        connection->Data(Side::Local, std::string_view(buffer, static_cast<std::size_t>(length)));
    } else {
        events->tcpPostSend(id, buffer, length);
    }
}

void LibraryHandler::udpCreated(ConnectionId id, nfapi::UdpConnInfo* info)
{
    if (PFEvents* events = Events())
        events->udpCreated(id, info);
}

void LibraryHandler::udpConnectRequest(ConnectionId id, nfapi::UdpConnRequest* request)
{
    if (PFEvents* events = Events())
        events->udpConnectRequest(id, request);
}

void LibraryHandler::udpClosed(ConnectionId id, nfapi::UdpConnInfo* info)
{
    if (PFEvents* events = Events())
        events->udpClosed(id, info);
}

void LibraryHandler::udpReceive(
    ConnectionId id, const nfapi::SocketAddress* remote, const char* buffer, int length, nfapi::UdpOptions* options)
{
    if (PFEvents* events = Events())
        events->udpPostReceive(id, remote, buffer, length, options);
}

void LibraryHandler::udpSend(
    ConnectionId id, const nfapi::SocketAddress* remote, const char* buffer, int length, nfapi::UdpOptions* options)
{
    if (PFEvents* events = Events())
        events->udpPostSend(id, remote, buffer, length, options);
}

}  // namespace

void PFEventsDefault::dataAvailable(ConnectionId id, PFObject* object) { PostObject(id, object); }

nfapi::Status PFEventsDefault::tcpPostSend(ConnectionId id, const char* buffer, int length)
{
    return nfapi::TcpPostSend(id, buffer, length);
}

nfapi::Status PFEventsDefault::tcpPostReceive(ConnectionId id, const char* buffer, int length)
{
    return nfapi::TcpPostReceive(id, buffer, length);
}

nfapi::Status PFEventsDefault::tcpSetConnectionState(ConnectionId id, int suspended)
{
    return nfapi::TcpSetConnectionState(id, suspended != 0);
}

nfapi::Status PFEventsDefault::udpPostSend(ConnectionId id, const nfapi::SocketAddress* remote, const char* buffer,
    int length, const nfapi::UdpOptions* options)
{
    return nfapi::UdpPostSend(id, remote, buffer, length, options);
}

nfapi::Status PFEventsDefault::udpPostReceive(ConnectionId id, const nfapi::SocketAddress* remote, const char* buffer,
    int length, const nfapi::UdpOptions* options)
{
    return nfapi::UdpPostReceive(id, remote, buffer, length, options);
}

nfapi::Status PFEventsDefault::udpSetConnectionState(ConnectionId id, int suspended)
{
    return nfapi::UdpSetConnectionState(id, suspended != 0);
}

bool Init(PFEvents* events, const std::string& dataFolder)
{
    Library& l = TheLibrary();
    std::lock_guard lock(l.mutex);
    if (events == nullptr || l.events != nullptr)
        return false;
    l.events = events;
    l.folder = dataFolder;
    return true;
}

void Free()
{
    Library& l = TheLibrary();
    std::lock_guard lock(l.mutex);
    l.events = nullptr;
    l.folder.clear();
    l.connections.clear();
}

void SetLimits(const Limits& limits)
{
    Library& l = TheLibrary();
    std::lock_guard lock(l.mutex);
    l.limits = limits;
}

Limits GetLimits()
{
    Library& l = TheLibrary();
    std::lock_guard lock(l.mutex);
    return l.limits;
}

nfapi::NF_EventHandler* GetEventHandler() { return &TheLibrary().handler; }

bool AddFilter(ConnectionId id, FilterType type, std::uint32_t flags, Position)
{
    auto connection = FindConnection(id);
    if (!connection)
        return false;
    std::lock_guard lock(connection->mutex);
    return connection->AddFilter(type, (flags & kClaimAtOnce) != 0);
}

int FilterCount(ConnectionId id)
{
    auto connection = FindConnection(id);
    if (!connection)
        return 0;
    std::lock_guard lock(connection->mutex);
    return connection->FilterCount();
}

bool PostObject(ConnectionId id, PFObject* object)
{
    if (object == nullptr)
        return false;
    auto connection = FindConnection(id);
    if (!connection)
        return false;
    std::lock_guard lock(connection->mutex);
    return connection->Post(*object);
}

}  // namespace ProtocolFilters
