/*
 * Sends one-way calls to many peers and serves the calls that arrive on a single connection. Post
 * puts one shared event on the queue of each open connection, and that connection's writer thread
 * runs it against the protocol. A full queue or a failed write closes the connection, which stays
 * in the list until its writer is done and ReapFinished or Stop joins it. mutex_ guards the list
 * and Connection::mutex guards a queue and its closing flag; where both are held, mutex_ is taken
 * first.
 */
#include "contract/EventChannel.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TProtocolDecorator.h>
#include <thrift/transport/TTransportUtils.h>

namespace KorvelAV::Contract {

using apache::thrift::TException;
using apache::thrift::protocol::TProtocol;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;

namespace {

log4cplus::Logger RpcLog() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("rpc")); }

// The output of a receive-only connection: whatever a processor would answer
// (an unknown method, a message of a type that is not served) goes nowhere and
// is logged instead.
class DiscardedAnswers : public apache::thrift::protocol::TProtocolDecorator {
public:
    explicit DiscardedAnswers(std::string channel)
        : TProtocolDecorator(std::make_shared<apache::thrift::protocol::TBinaryProtocol>(
            std::make_shared<apache::thrift::transport::TNullTransport>())),
          channel_(std::move(channel))
    { }

    uint32_t writeMessageBegin_virt(
        const std::string& name, const apache::thrift::protocol::TMessageType type, const int32_t seqid) override
    {
        // Every answer begins with this call, so there is one warning per answer. The write then
        // goes on into the null transport, and the processor runs as if it had replied.
        LOG4CPLUS_WARN(
            RpcLog(), channel_ << ": skipped a message for \"" << name << "\" that this receiver does not serve");
        return TProtocolDecorator::writeMessageBegin_virt(name, type, seqid);
    }

private:
    std::string channel_;
};

bool EndOfConnection(const TTransportException& e)
{
    // Both types count as an ordinary end, which Run does not log.
    return e.getType() == TTransportException::END_OF_FILE || e.getType() == TTransportException::INTERRUPTED;
}

}  // namespace

// ---------------------------------------------------------------------------

struct OnewayBroadcaster::Connection {
    // The raw transport under `protocol`; Close() acts on it directly, past the buffer the writer
    // may be using.
    std::shared_ptr<TTransport> transport;
    std::shared_ptr<TProtocol> protocol;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<const Event>> queue;
    bool closing = false;
    // Set by the writer as its last act. `closing` only says that no more events are taken, while
    // the thread may still be running.
    std::atomic<bool> finished {false};
    std::thread writer;

    // Called with `mutex` held.
    void Close()
    {
        closing = true;
        transport->close();  // wakes a write that waits for the peer
        wake.notify_all();
    }
};

OnewayBroadcaster::OnewayBroadcaster(std::string pipeName, BroadcastOptions options)
    : options_(options), server_(std::make_shared<apache::thrift::transport::TWin32PipeServer>(pipeName, options.scope))
{ }

OnewayBroadcaster::~OnewayBroadcaster() { Stop(); }

void OnewayBroadcaster::Start()
{
    // A second Start while the acceptor exists does nothing.
    if (acceptor_.joinable())
        return;
    stopping_ = false;
    // Listens before the thread is made: a failure is thrown to the caller and leaves no acceptor
    // behind.
    server_->listen();
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

void OnewayBroadcaster::Stop()
{
    if (!acceptor_.joinable())
        return;
    // Set before the interrupt, so that the acceptor finds it when accept() throws. Once it is
    // joined, no connection can be added behind the swap below.
    stopping_ = true;
    server_->interrupt();
    acceptor_.join();
    server_->close();
    std::list<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard lock(mutex_);
        // Whoever takes a connection out of the list joins its writer, so Stop and ReapFinished
        // never join the same one.
        connections.swap(connections_);
    }
    for (auto& connection : connections) {
        {
            std::lock_guard lock(connection->mutex);
            connection->Close();
        }
        // Joined after the lock is released, because the writer needs that mutex to wake up and
        // leave.
        connection->writer.join();
    }
}

void OnewayBroadcaster::Post(Event event)
{
    auto shared = std::make_shared<const Event>(std::move(event));
    // Must run before the lock below: it takes mutex_ itself, and a std::mutex cannot be locked
    // twice by one thread.
    ReapFinished();
    std::lock_guard lock(mutex_);
    for (auto& connection : connections_) {
        std::lock_guard connectionLock(connection->mutex);
        if (connection->closing)
            continue;
        // With a limit of 1024 the event that finds 1024 waiting closes the connection. The one
        // being written has left the queue and does not count.
        if (connection->queue.size() >= options_.queueLimit) {
            LOG4CPLUS_WARN(
                RpcLog(), "OnewayBroadcaster: dropped a connection on " << SocketPath() << " that stopped reading");
            connection->Close();
            continue;
        }
        connection->queue.push_back(shared);
        connection->wake.notify_one();
    }
}

std::size_t OnewayBroadcaster::ConnectionCount() const
{
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& connection : connections_) {
        std::lock_guard connectionLock(connection->mutex);
        // A dropped connection can still be in the list until it is reaped, so the list's size
        // would be too high.
        if (!connection->closing)
            ++count;
    }
    return count;
}

void OnewayBroadcaster::AcceptLoop()
{
    while (!stopping_) {
        std::shared_ptr<TTransport> accepted;
        try {
            accepted = server_->accept();
        } catch (const TTransportException& e) {
            if (stopping_ || e.getType() == TTransportException::INTERRUPTED)
                break;
            LOG4CPLUS_ERROR(RpcLog(), "OnewayBroadcaster: accepting on " << SocketPath() << " failed: " << e.what());
            // Keeps a lasting accept error from spinning the loop and flooding the log.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->transport = accepted;
        // Client, although this end accepted the connection: the calls are made from here.
        connection->protocol = MakeProtocol(accepted, ProtocolRole::Client, options_.limits);
        ReapFinished();
        // Held until `writer` is assigned. A writer that fails at once may set `finished` straight
        // away, and ReapFinished must not see the connection before there is a thread to join.
        std::lock_guard lock(mutex_);
        connections_.push_back(connection);
        connection->writer = std::thread([this, connection] { WriteLoop(connection); });
    }
}

// One writer takes events from the front, which keeps them in the order they were posted. Its
// thread holds a share of the connection, so the connection outlives its removal from the list.
void OnewayBroadcaster::WriteLoop(const std::shared_ptr<Connection>& connection)
{
    for (;;) {
        std::shared_ptr<const Event> event;
        {
            std::unique_lock lock(connection->mutex);
            connection->wake.wait(lock, [&] { return connection->closing || !connection->queue.empty(); });
            // Closing wins over a filled queue: events still waiting are given up.
            if (connection->closing)
                break;
            event = connection->queue.front();
            connection->queue.pop_front();
        }
        // Runs without the mutex, so a slow peer does not hold up Post, which locks it while
        // holding mutex_.
        try {
            (*event)(connection->protocol);
        } catch (const TException& e) {
            LOG4CPLUS_INFO(RpcLog(), "OnewayBroadcaster: a connection on " << SocketPath() << " ended: " << e.what());
            std::lock_guard lock(connection->mutex);
            connection->Close();
            break;
        }
    }
    connection->finished = true;
}

void OnewayBroadcaster::ReapFinished()
{
    std::list<std::shared_ptr<Connection>> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->finished) {
                finished.push_back(*it);
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joins outside mutex_; these writers have left their loops and have only to return.
    for (auto& connection : finished)
        connection->writer.join();
}

// ---------------------------------------------------------------------------

std::shared_ptr<TProtocol> DiscardingOutput(std::string channel)
{
    return std::make_shared<DiscardedAnswers>(std::move(channel));
}

IncomingCallLoop::IncomingCallLoop(std::shared_ptr<TTransport> connection,
    std::shared_ptr<apache::thrift::TProcessor> processor, IncomingCallOptions options)
    : connection_(std::move(connection)), processor_(std::move(processor)), options_(std::move(options))
{ }

IncomingCallLoop::~IncomingCallLoop() { Stop(); }

void IncomingCallLoop::Run()
{
    std::shared_ptr<TProtocol> in = MakeProtocol(connection_, ProtocolRole::Server, options_.limits);
    // With replies allowed, both directions share one protocol object and its buffers.
    std::shared_ptr<TProtocol> out = options_.repliesAllowed ? in : DiscardingOutput(options_.name);
    try {
        // Goes on while the processor answers true; the end of the connection normally arrives as
        // an exception. TTransportException derives from TException and so has to be caught first.
        while (processor_->process(in, out, nullptr)) { }
    } catch (const TTransportException& e) {
        if (!EndOfConnection(e))
            LOG4CPLUS_WARN(RpcLog(), options_.name << ": the connection failed: " << e.what());
    } catch (const TException& e) {
        // The stream may be anywhere inside a message now: it cannot go on.
        LOG4CPLUS_WARN(RpcLog(), options_.name << ": dropped the connection after a malformed message: " << e.what());
    }
    finished_ = true;
}

void IncomingCallLoop::Start()
{
    if (thread_.joinable())
        return;
    thread_ = std::thread([this] { Run(); });
}

void IncomingCallLoop::Stop()
{
    // Closing comes before the join, since it is what ends a read the loop is waiting in. A Run()
    // on the caller's own thread is ended too but not waited for.
    connection_->close();
    if (thread_.joinable())
        thread_.join();
}

}  // namespace KorvelAV::Contract
