/*
 * Serves a Thrift processor on a local pipe, with one thread accepting and one worker thread for
 * each connection being served. RpcServer::Start() runs FairPoolServer::serve() on a thread of its
 * own; Accept() wraps a new connection and Admit() gives it a worker or queues it with its uid. A
 * worker whose connection ends looks in that queue before it finishes, and the accepting thread
 * joins finished workers between accepts. Seat counts, queue and thread tables share one mutex.
 * Stop() interrupts the pipe, which ends the accept loop, and waits for the threads.
 */
#include "contract/RpcServer.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <vector>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <thrift/server/TConnectedClient.h>
#include <thrift/server/TServer.h>

namespace KorvelAV::Contract {

namespace {

log4cplus::Logger RpcLog() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("rpc")); }

// Tells the starting thread that the server has begun to accept.
class ServingSignal : public apache::thrift::server::TServerEventHandler {
public:
    std::future<void> Serving() { return serving_.get_future(); }
    void preServe() override { Release(); }
    // Also called when serving ends without having begun.
    void Release()
    {
        // Reached from preServe() and again when the serving thread ends; a second set_value() on
        // the promise would throw.
        std::call_once(once_, [this] { serving_.set_value(); });
    }

private:
    std::once_flag once_;
    std::promise<void> serving_;
};

void LogThriftOutput(const char* message) { LOG4CPLUS_WARN(RpcLog(), message); }

}  // namespace

void RouteThriftOutputToLog() { apache::thrift::GlobalOutput.setOutputFunction(LogThriftOutput); }

// Accepts on the calling thread and runs each connection on a worker thread.
// At most `workers` connections are served at once, except that a connection
// of a uid holding no worker is always served at once; the others wait in
// order of arrival. A worker whose connection ends takes the next waiting one
// it may serve, or ends.
class FairPoolServer : public apache::thrift::server::TServer {
public:
    using TConnectedClient = apache::thrift::server::TConnectedClient;

    FairPoolServer(std::shared_ptr<apache::thrift::TProcessorFactory> processors,
        std::shared_ptr<apache::thrift::transport::TWin32PipeServer> pipe,
        std::shared_ptr<apache::thrift::transport::TTransportFactory> transports,
        std::shared_ptr<apache::thrift::protocol::TProtocolFactory> protocols, std::size_t workers)
        : TServer(processors, pipe, transports, protocols), pipe_(std::move(pipe)),
          workers_(std::max<std::size_t>(workers, 1))
    { }

    // Matters when serve() was left by an exception: destroying a std::thread that is still
    // joinable ends the program. After a normal end the table is already empty.
    ~FairPoolServer() override { JoinAll(); }

    void serve() override
    {
        pipe_->listen();
        if (eventHandler_)
            eventHandler_->preServe();
        while (Accept())
            JoinFinished();
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            waiting_.clear();
        }
        // The loop can also end without stop(), when the pipe is no longer open; workers blocked
        // in a read must be woken then too, or JoinAll() would wait on idle clients.
        pipe_->interruptChildren();
        JoinAll();
        pipe_->close();
    }

    void stop() override
    {
        pipe_->interrupt();
        pipe_->interruptChildren();
    }

private:
    struct Waiting {
        uid_t uid;
        std::shared_ptr<TConnectedClient> client;
    };

    // One connection handed on; false when the server was interrupted.
    bool Accept()
    {
        std::shared_ptr<apache::thrift::transport::TTransport> raw;
        try {
            raw = pipe_->accept();
        } catch (const apache::thrift::transport::TTransportException& e) {
            using Type = apache::thrift::transport::TTransportException;
            if (e.getType() == Type::INTERRUPTED || e.getType() == Type::NOT_OPEN || e.getType() == Type::END_OF_FILE)
                return false;
            LOG4CPLUS_ERROR(RpcLog(), "RpcServer accept() failed: " << e.what());
            // Out of descriptors and the like: give the system a moment instead of spinning.
            std::unique_lock lock(mutex_);
            // A worker that ends notifies changed_ and cuts the pause short, since its closed
            // connection may have freed a descriptor.
            changed_.wait_for(lock, std::chrono::milliseconds(100));
            return true;
        }
        try {
            auto input = inputProtocolFactory_->getProtocol(inputTransportFactory_->getTransport(raw));
            auto output = outputProtocolFactory_->getProtocol(outputTransportFactory_->getTransport(raw));
            auto client = std::make_shared<TConnectedClient>(
                getProcessor(input, output, raw), input, output, eventHandler_, raw);
            const std::optional<PeerCredentials> peer = PeerCredentialsOf(raw);
            Admit(peer ? peer->uid : static_cast<uid_t>(-1), std::move(client));
        } catch (const std::exception& e) {
            LOG4CPLUS_ERROR(RpcLog(), "RpcServer could not serve a connection: " << e.what());
        }
        return true;
    }

    // Called with mutex_ held. With workers_ = 2 and uid 1000 holding both, a third connection of
    // 1000 waits, while a first one of uid 1001 is seated and busy_ becomes 3. When one of 1000's
    // ends, busy_ is 2 and its third still waits; the next end brings busy_ to 1 and it is served.
    bool MayServe(uid_t uid) const { return busy_ < workers_ || busyByUid_.count(uid) == 0; }

    void Admit(uid_t uid, std::shared_ptr<TConnectedClient> client)
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        if (!MayServe(uid)) {
            waiting_.push_back({uid, std::move(client)});
            return;
        }
        Seat(uid);
        // The lock is held until the thread is in threads_: a worker needs mutex_ to report itself
        // finished, so its id cannot reach finished_ first.
        std::thread worker(&FairPoolServer::Work, this, uid, std::move(client));
        const auto id = worker.get_id();
        threads_.emplace(id, std::move(worker));
    }

    void Seat(uid_t uid)
    {
        ++busy_;
        ++busyByUid_[uid];
    }

    void Work(uid_t uid, std::shared_ptr<TConnectedClient> client)
    {
        for (;;) {
            try {
                client->run();
            } catch (const std::exception& e) {
                LOG4CPLUS_ERROR(RpcLog(), "RpcServer connection failed: " << e.what());
            }
            client.reset();  // the connection and its seat go before the next one is taken
            std::lock_guard lock(mutex_);
            --busy_;
            // MayServe() only asks whether the key exists, so a count of 0 left behind would make
            // an idle uid look busy.
            if (--busyByUid_[uid] == 0)
                busyByUid_.erase(uid);
            // Picks the oldest connection that may be served now, not simply the front: one whose
            // uid has just lost its last worker can pass earlier ones of a busy uid.
            auto next = stopping_
                ? waiting_.end()
                : std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return MayServe(w.uid); });
            if (next == waiting_.end()) {
                finished_.push_back(std::this_thread::get_id());
                changed_.notify_all();
                return;
            }
            uid = next->uid;
            client = std::move(next->client);
            waiting_.erase(next);
            Seat(uid);
        }
    }

    void JoinFinished()
    {
        std::vector<std::thread> done;
        {
            std::lock_guard lock(mutex_);
            for (const auto& id : finished_) {
                auto it = threads_.find(id);
                if (it == threads_.end())
                    continue;
                done.push_back(std::move(it->second));
                threads_.erase(it);
            }
            finished_.clear();
        }
        for (auto& thread : done)
            thread.join();
    }

    void JoinAll()
    {
        std::map<std::thread::id, std::thread> all;
        {
            std::lock_guard lock(mutex_);
            // Taken out under the lock but joined without it, because a worker must lock mutex_ to
            // finish and would otherwise deadlock with this join.
            all.swap(threads_);
            finished_.clear();
        }
        for (auto& [id, thread] : all)
            thread.join();
    }

    const std::shared_ptr<apache::thrift::transport::TWin32PipeServer> pipe_;
    const std::size_t workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::size_t busy_ = 0;
    std::map<uid_t, std::size_t> busyByUid_;
    std::deque<Waiting> waiting_;
    std::map<std::thread::id, std::thread> threads_;
    std::vector<std::thread::id> finished_;
};

// The transport is built from the members, as the pipeName parameter has been moved from by then;
// this relies on pipeName_ and options_ being declared before transport_.
RpcServer::RpcServer(
    std::string pipeName, std::shared_ptr<apache::thrift::TProcessorFactory> processors, RpcServerOptions options)
    : pipeName_(std::move(pipeName)), processors_(std::move(processors)), options_(options),
      transport_(std::make_shared<apache::thrift::transport::TWin32PipeServer>(
          pipeName_, options_.scope, options_.connections))
{ }

RpcServer::~RpcServer() { Stop(); }

const std::string& RpcServer::SocketPath() const { return transport_->socketPath(); }

void RpcServer::Start()
{
    if (server_)
        return;
    transport_->listen();  // reports a refused name or a live server here, not on the serving thread
    server_ = std::make_shared<FairPoolServer>(processors_, transport_,
        std::make_shared<ContractTransportFactory>(options_.limits),
        std::make_shared<ContractProtocolFactory>(ProtocolRole::Server, options_.limits), options_.workers);
    auto signal = std::make_shared<ServingSignal>();
    std::future<void> serving = signal->Serving();
    server_->setServerEventHandler(signal);
    thread_ = std::thread([server = server_, signal] {
        try {
            server->serve();
        } catch (const std::exception& e) {
            LOG4CPLUS_ERROR(RpcLog(), "RpcServer serve() failed: " << e.what());
        }
        // When serve() throws before preServe(), this is the only release, and without it Start()
        // would wait forever.
        signal->Release();
    });
    serving.wait();
}

void RpcServer::Stop()
{
    if (!server_)
        return;
    server_->stop();
    // The join must come before any later Start(), which assigns to thread_: assigning over a
    // joinable std::thread ends the program.
    if (thread_.joinable())
        thread_.join();
    server_.reset();
}

}  // namespace KorvelAV::Contract
