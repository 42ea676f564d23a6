#include "platform/netkit/injection.h"

namespace nfapi {

InjectionBackend::InjectionBackend(unsigned threads) : threadCount_(threads) { }

InjectionBackend::~InjectionBackend() { Stop(); }

Status InjectionBackend::Start(NF_EventHandler* handler)
{
    std::lock_guard lock(mutex_);
    if (handler_ != nullptr)
        return kAlreadyRunning;
    handler_ = handler;
    stopping_ = false;
    workers_ = std::vector<Worker>(threadCount_);
    for (std::size_t i = 0; i < workers_.size(); ++i)
        workers_[i].thread = std::thread([this, i] { WorkerLoop(i); });
    return kSuccess;
}

void InjectionBackend::Stop()
{
    std::vector<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        workers.swap(workers_);
    }
    workAvailable_.notify_all();
    for (Worker& worker : workers)
        worker.thread.join();
    std::lock_guard lock(mutex_);
    handler_ = nullptr;
}

Status InjectionBackend::AddRule(const Rule& rule)
{
    std::lock_guard lock(mutex_);
    rules_.push_back(rule);
    return kSuccess;
}

ConnectionId InjectionBackend::Open(std::shared_ptr<Connection> connection)
{
    const ConnectionId id = NextConnectionId();
    {
        std::lock_guard lock(mutex_);
        const std::int32_t protocol = connection->tcp ? kTcp : kUdp;
        const SocketAddress& local = connection->tcp ? connection->info.localAddress : connection->udpInfo.localAddress;
        const SocketAddress remote = connection->tcp ? connection->info.remoteAddress : SocketAddress {};
        const std::uint32_t pid = connection->tcp ? connection->info.processId : connection->udpInfo.processId;
        const std::uint8_t direction = connection->tcp ? connection->info.direction : std::uint8_t {kBoth};
        for (const Rule& rule : rules_) {
            if (RuleMatches(rule, protocol, pid, direction, local, remote)) {
                connection->ruleFlags = rule.filteringFlag;
                connection->diverted = handler_ != nullptr && (rule.filteringFlag & kFilter) != 0;
                break;
            }
        }
        connections_[id] = connection;
    }
    Enqueue(id, Event {connection->tcp ? Event::Kind::Connect : Event::Kind::UdpCreated, {}, {}});
    return id;
}

ConnectionId InjectionBackend::OpenTcp(
    std::uint32_t processId, std::uint8_t direction, const SocketAddress& local, const SocketAddress& remote)
{
    auto connection = std::make_shared<Connection>();
    connection->info.processId = processId;
    connection->info.direction = direction;
    connection->info.ipFamily = remote.any.sa_family;
    connection->info.localAddress = local;
    connection->info.remoteAddress = remote;
    return Open(std::move(connection));
}

ConnectionId InjectionBackend::OpenUdp(std::uint32_t processId, const SocketAddress& local)
{
    auto connection = std::make_shared<Connection>();
    connection->tcp = false;
    connection->udpInfo.processId = processId;
    connection->udpInfo.ipFamily = local.any.sa_family;
    connection->udpInfo.localAddress = local;
    return Open(std::move(connection));
}

void InjectionBackend::FromLocal(ConnectionId id, std::string_view bytes)
{
    Enqueue(id, Event {Event::Kind::Send, std::string(bytes), {}});
}

void InjectionBackend::FromRemote(ConnectionId id, std::string_view bytes)
{
    Enqueue(id, Event {Event::Kind::Receive, std::string(bytes), {}});
}

void InjectionBackend::CloseTcp(ConnectionId id) { Enqueue(id, Event {Event::Kind::Closed, {}, {}}); }

void InjectionBackend::UdpConnect(ConnectionId id, const SocketAddress& remote)
{
    Enqueue(id, Event {Event::Kind::UdpRequest, {}, remote});
}

void InjectionBackend::UdpFromLocal(ConnectionId id, const SocketAddress& remote, std::string_view bytes)
{
    Enqueue(id, Event {Event::Kind::UdpSend, std::string(bytes), remote});
}

void InjectionBackend::UdpFromRemote(ConnectionId id, const SocketAddress& remote, std::string_view bytes)
{
    Enqueue(id, Event {Event::Kind::UdpReceive, std::string(bytes), remote});
}

void InjectionBackend::CloseUdp(ConnectionId id) { Enqueue(id, Event {Event::Kind::UdpClosed, {}, {}}); }

void InjectionBackend::Enqueue(ConnectionId id, Event event)
{
    {
        std::lock_guard lock(mutex_);
        auto connection = Find(id);
        if (!connection || connection->gone)
            return;
        connection->queue.push_back(std::move(event));
        Schedule(id);
    }
    if (threadCount_ == 0)
        RunReady();
}

void InjectionBackend::Schedule(ConnectionId id)
{
    if (workers_.empty())
        return;
    workers_[id % workers_.size()].ready.push_back(id);
    workAvailable_.notify_all();
}

void InjectionBackend::RunConnection(ConnectionId id)
{
    std::unique_lock lock(mutex_);
    auto connection = Find(id);
    if (!connection || connection->running)
        return;
    while (!connection->queue.empty() && !connection->suspended) {
        Event event = std::move(connection->queue.front());
        connection->queue.pop_front();
        connection->running = true;
        lock.unlock();
        Deliver(id, *connection, event);
        lock.lock();
        connection->running = false;
    }
    progress_.notify_all();
}

void InjectionBackend::Deliver(ConnectionId id, Connection& c, Event& event)
{
    // The fields read here change only under the lock, by the calls of this very handler thread
    // or by the driver calls; a stale read costs at most one event on the slower path.
    NF_EventHandler* handler;
    bool diverted, filtering, dropped;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
        diverted = c.diverted && handler != nullptr;
        filtering = c.filtering;
        dropped = c.closeRequested;
    }
    const int length = static_cast<int>(event.data.size());
    switch (event.kind) {
    case Event::Kind::Connect: {
        if (!diverted)
            return;
        TcpConnInfo info = c.info;
        info.filteringFlag = c.ruleFlags;
        if ((c.ruleFlags & kIndicateConnectRequests) != 0) {
            handler->tcpConnectRequest(id, &info);
            std::lock_guard lock(mutex_);
            Record(Call {Call::Kind::ConnectRequest, id, info.filteringFlag, {}, {}});
            if ((info.filteringFlag & kBlock) != 0) {
                c.closeRequested = true;
                c.gone = true;
                c.queue.clear();
                return;
            }
            if ((info.filteringFlag & kSuspended) != 0)
                c.suspended = true;
        }
        handler->tcpConnected(id, &info);
        return;
    }
    case Event::Kind::Send:
    case Event::Kind::Receive: {
        const bool send = event.kind == Event::Kind::Send;
        if (dropped)
            return;
        if (!diverted || !filtering) {
            std::lock_guard lock(mutex_);
            (send ? c.toRemote : c.toLocal) += event.data;
            return;
        }
        if (send)
            handler->tcpSend(id, event.data.data(), length);
        else
            handler->tcpReceive(id, event.data.data(), length);
        return;
    }
    case Event::Kind::Closed: {
        if (diverted) {
            TcpConnInfo info = c.info;
            handler->tcpClosed(id, &info);
        }
        std::lock_guard lock(mutex_);
        c.gone = true;
        c.queue.clear();
        return;
    }
    case Event::Kind::UdpCreated:
        if (diverted) {
            UdpConnInfo info = c.udpInfo;
            handler->udpCreated(id, &info);
        }
        return;
    case Event::Kind::UdpRequest:
        if (diverted) {
            UdpConnRequest request;
            request.processId = c.udpInfo.processId;
            request.ipFamily = c.udpInfo.ipFamily;
            request.localAddress = c.udpInfo.localAddress;
            request.remoteAddress = event.remote;
            handler->udpConnectRequest(id, &request);
        }
        return;
    case Event::Kind::UdpSend:
    case Event::Kind::UdpReceive: {
        if (!diverted)
            return;
        UdpOptions options;
        if (event.kind == Event::Kind::UdpSend)
            handler->udpSend(id, &event.remote, event.data.data(), length, &options);
        else
            handler->udpReceive(id, &event.remote, event.data.data(), length, &options);
        return;
    }
    case Event::Kind::UdpClosed: {
        if (diverted) {
            UdpConnInfo info = c.udpInfo;
            handler->udpClosed(id, &info);
        }
        std::lock_guard lock(mutex_);
        c.gone = true;
        return;
    }
    }
}

void InjectionBackend::RunReady()
{
    for (;;) {
        std::vector<ConnectionId> ready;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [id, connection] : connections_)
                if (!connection->queue.empty() && !connection->suspended && !connection->running)
                    ready.push_back(id);
        }
        if (ready.empty())
            return;
        for (ConnectionId id : ready)
            RunConnection(id);
    }
}

bool InjectionBackend::Idle() const
{
    for (const auto& [id, connection] : connections_)
        if (connection->running || (!connection->queue.empty() && !connection->suspended))
            return false;
    for (const Worker& worker : workers_)
        if (!worker.ready.empty())
            return false;
    return true;
}

bool InjectionBackend::Drain(std::chrono::milliseconds timeout)
{
    if (threadCount_ == 0) {
        RunReady();
        return true;
    }
    std::unique_lock lock(mutex_);
    return progress_.wait_for(lock, timeout, [this] { return Idle(); });
}

void InjectionBackend::WorkerLoop(std::size_t index)
{
    NF_EventHandler* handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    handler->threadStart();
    std::unique_lock lock(mutex_);
    for (;;) {
        workAvailable_.wait(lock, [&] { return stopping_ || !workers_[index].ready.empty(); });
        if (stopping_)
            break;
        const ConnectionId id = workers_[index].ready.front();
        workers_[index].ready.pop_front();
        lock.unlock();
        RunConnection(id);
        lock.lock();
        progress_.notify_all();
    }
    lock.unlock();
    handler->threadEnd();
}

std::shared_ptr<InjectionBackend::Connection> InjectionBackend::Find(ConnectionId id) const
{
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second;
}

void InjectionBackend::Record(Call call) { calls_.push_back(std::move(call)); }

Status InjectionBackend::TcpSetConnectionState(ConnectionId id, bool suspended)
{
    // Without a pool, events held by a suspension run at the next injection or Drain.
    std::lock_guard lock(mutex_);
    auto connection = Find(id);
    if (!connection || connection->gone || !connection->tcp)
        return kInvalidId;
    Record(Call {Call::Kind::SetState, id, suspended ? 1u : 0u, {}, {}});
    connection->suspended = suspended;
    if (!suspended)
        Schedule(id);
    return kSuccess;
}

Status InjectionBackend::TcpClose(ConnectionId id)
{
    std::lock_guard lock(mutex_);
    auto connection = Find(id);
    if (!connection || connection->gone || !connection->tcp)
        return kInvalidId;
    Record(Call {Call::Kind::Close, id, 0, {}, {}});
    if (!connection->closeRequested) {
        connection->closeRequested = true;
        connection->suspended = false;
        connection->queue.push_back(Event {Event::Kind::Closed, {}, {}});
        Schedule(id);
    }
    return kSuccess;
}

Status InjectionBackend::TcpDisableFiltering(ConnectionId id)
{
    std::lock_guard lock(mutex_);
    auto connection = Find(id);
    if (!connection || connection->gone || !connection->tcp)
        return kInvalidId;
    Record(Call {Call::Kind::DisableFiltering, id, 0, {}, {}});
    connection->filtering = false;
    return kSuccess;
}

Status InjectionBackend::TcpPostSend(ConnectionId id, const char* buffer, int length)
{
    std::lock_guard lock(mutex_);
    auto connection = Find(id);
    if (!connection || connection->gone || connection->closeRequested || !connection->tcp || length < 0)
        return kInvalidId;
    connection->toRemote.append(buffer, static_cast<std::size_t>(length));
    Record(Call {Call::Kind::PostSend, id, 0, std::string(buffer, static_cast<std::size_t>(length)), {}});
    return kSuccess;
}

Status InjectionBackend::TcpPostReceive(ConnectionId id, const char* buffer, int length)
{
    std::lock_guard lock(mutex_);
    auto connection = Find(id);
    if (!connection || connection->gone || connection->closeRequested || !connection->tcp || length < 0)
        return kInvalidId;
    connection->toLocal.append(buffer, static_cast<std::size_t>(length));
    Record(Call {Call::Kind::PostReceive, id, 0, std::string(buffer, static_cast<std::size_t>(length)), {}});
    return kSuccess;
}

Status InjectionBackend::UdpPostSend(
    ConnectionId id, const SocketAddress* remote, const char* buffer, int length, const UdpOptions*)
{
    std::lock_guard lock(mutex_);
    auto connection = Find(id);
    if (!connection || connection->gone || connection->tcp || length < 0 || remote == nullptr)
        return kInvalidId;
    Record(Call {Call::Kind::UdpPostSend, id, 0, std::string(buffer, static_cast<std::size_t>(length)), *remote});
    return kSuccess;
}

Status InjectionBackend::UdpPostReceive(
    ConnectionId id, const SocketAddress* remote, const char* buffer, int length, const UdpOptions*)
{
    std::lock_guard lock(mutex_);
    auto connection = Find(id);
    if (!connection || connection->gone || connection->tcp || length < 0 || remote == nullptr)
        return kInvalidId;
    Record(Call {Call::Kind::UdpPostReceive, id, 0, std::string(buffer, static_cast<std::size_t>(length)), *remote});
    return kSuccess;
}

Status InjectionBackend::UdpSetConnectionState(ConnectionId id, bool suspended)
{
    std::lock_guard lock(mutex_);
    auto connection = Find(id);
    if (!connection || connection->gone || connection->tcp)
        return kInvalidId;
    Record(Call {Call::Kind::UdpSetState, id, suspended ? 1u : 0u, {}, {}});
    connection->suspended = suspended;
    if (!suspended)
        Schedule(id);
    return kSuccess;
}

std::string InjectionBackend::ToRemote(ConnectionId id) const
{
    std::lock_guard lock(mutex_);
    auto connection = Find(id);
    return connection ? connection->toRemote : std::string();
}

std::string InjectionBackend::ToLocal(ConnectionId id) const
{
    std::lock_guard lock(mutex_);
    auto connection = Find(id);
    return connection ? connection->toLocal : std::string();
}

bool InjectionBackend::Closed(ConnectionId id) const
{
    std::lock_guard lock(mutex_);
    auto connection = Find(id);
    return connection && connection->gone;
}

std::vector<InjectionBackend::Call> InjectionBackend::Calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<InjectionBackend::Call> InjectionBackend::CallsFor(ConnectionId id) const
{
    std::lock_guard lock(mutex_);
    std::vector<Call> out;
    for (const Call& call : calls_)
        if (call.id == id)
            out.push_back(call);
    return out;
}

std::vector<Rule> InjectionBackend::Rules() const
{
    std::lock_guard lock(mutex_);
    return rules_;
}

}  // namespace nfapi
