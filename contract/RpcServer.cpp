#include "contract/RpcServer.h"

#include <future>
#include <mutex>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <thrift/concurrency/ThreadFactory.h>
#include <thrift/concurrency/ThreadManager.h>
#include <thrift/server/TThreadPoolServer.h>

namespace KorvelAV::Contract {

namespace {

// Tells the starting thread that the server has begun to accept.
class ServingSignal : public apache::thrift::server::TServerEventHandler {
public:
    std::future<void> Serving() { return serving_.get_future(); }
    void preServe() override { Release(); }
    // Also called when serving ends without having begun.
    void Release() {
        std::call_once(once_, [this] { serving_.set_value(); });
    }

private:
    std::once_flag once_;
    std::promise<void> serving_;
};

void LogThriftOutput(const char* message) {
    LOG4CPLUS_WARN(log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("rpc")), message);
}

}  // namespace

void RouteThriftOutputToLog() { apache::thrift::GlobalOutput.setOutputFunction(LogThriftOutput); }

RpcServer::RpcServer(std::string pipeName, std::shared_ptr<apache::thrift::TProcessorFactory> processors,
                     RpcServerOptions options)
    : pipeName_(std::move(pipeName)),
      processors_(std::move(processors)),
      options_(options),
      transport_(std::make_shared<apache::thrift::transport::TWin32PipeServer>(pipeName_, options_.scope)) {}

RpcServer::~RpcServer() { Stop(); }

const std::string& RpcServer::SocketPath() const { return transport_->socketPath(); }

void RpcServer::Start() {
    if (server_) return;
    transport_->listen();  // reports a refused name or a live server here, not on the serving thread
    auto threads = apache::thrift::concurrency::ThreadManager::newSimpleThreadManager(options_.workers);
    threads->threadFactory(std::make_shared<apache::thrift::concurrency::ThreadFactory>());
    threads->start();
    server_ = std::make_shared<apache::thrift::server::TThreadPoolServer>(
        processors_, transport_, std::make_shared<ContractTransportFactory>(options_.limits),
        std::make_shared<ContractProtocolFactory>(ProtocolRole::Server, options_.limits), threads);
    auto signal = std::make_shared<ServingSignal>();
    std::future<void> serving = signal->Serving();
    server_->setServerEventHandler(signal);
    thread_ = std::thread([server = server_, signal] {
        try {
            server->serve();
        } catch (const std::exception& e) {
            LOG4CPLUS_ERROR(log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("rpc")),
                            "RpcServer serve() failed: " << e.what());
        }
        signal->Release();
    });
    serving.wait();
}

void RpcServer::Stop() {
    if (!server_) return;
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

}  // namespace KorvelAV::Contract
