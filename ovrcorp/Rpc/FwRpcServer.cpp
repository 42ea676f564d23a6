/*
 * Joins a session factory to a contract server and ties their run to one object's lifetime. The
 * constructor turns the worker count and the configured limits into options, then starts the
 * server. For a connection the factory builds a handler and wraps it in a processor given the
 * peer's credentials. The kernel pointer passes from constructor to factory to handlers, so
 * sessions share one kernel.
 */
#include "ovrcorp/Rpc/FwRpcServer.h"

#include <chrono>
#include <exception>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <thrift/TProcessor.h>
#include <thrift/Thrift.h>

#include "common/qcl/Limits.h"
#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "contract/gen-cpp/FireWallRpc.h"
#include "ovrcorp/Rpc/FwServiceRpcHandler.h"

namespace {

log4cplus::Logger RootLog() { return log4cplus::Logger::getRoot(); }
log4cplus::Logger FirewallLog() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("firewall")); }

// A handler of its own for every accepted connection. A handler that cannot be made (the stored
// firewall mode is not valid) leaves from here: the server closes that connection only.
class CFwSessionFactory final : public apache::thrift::TProcessorFactory {
public:
    explicit CFwSessionFactory(std::shared_ptr<CKernel> kernel) : kernel_(std::move(kernel)) { }

    std::shared_ptr<apache::thrift::TProcessor> getProcessor(const apache::thrift::TConnectionInfo& connection) override
    {
        auto handler = std::make_shared<CFwServiceRpcHandler>(kernel_, connection.transport);
        return std::make_shared<KorvelAV::Contract::ContractProcessor<KorvelAV::FireWallRpcProcessor>>(
            KorvelAV::Contract::PeerCredentialsOf(connection.transport), handler);
    }

private:
    const std::shared_ptr<CKernel> kernel_;
};

}  // namespace

CFwRpcServer::CFwRpcServer(std::shared_ptr<CKernel> kernel, int32_t workerCount)
{
    LOG4CPLUS_INFO(RootLog(), "Starting Firewall RPC server");
    KorvelAV::Contract::RpcServerOptions options;
    // Tested before the cast, since a negative count would turn into a huge unsigned one: 4 stays
    // 4, while 0 and -3 give 1.
    options.workers = workerCount > 0 ? static_cast<std::size_t>(workerCount) : 1;
    options.connections.maxPerUid = QCL::Limits::Read(QCL::Limits::kMaxConnectionsPerUser);
    options.connections.frameTime = std::chrono::seconds(QCL::Limits::Read(QCL::Limits::kFrameTimeSeconds));
    server_ = std::make_unique<KorvelAV::Contract::RpcServer>(
        kPipeName, std::make_shared<CFwSessionFactory>(std::move(kernel)), options);
    // If this throws, the destructor does not run; server_ as a finished member is still freed.
    server_->Start();
}

CFwRpcServer::~CFwRpcServer()
{
    LOG4CPLUS_INFO(RootLog(), "Stopping Firewall RPC server");
    if (server_) {
        // An exception leaving a destructor would end the process, so a failed stop is only logged
        // and the release below still happens.
        try {
            server_->Stop();
        } catch (const std::exception& e) {
            LOG4CPLUS_ERROR(FirewallLog(), "FwRpcServer : " << e.what());
        } catch (...) {
            LOG4CPLUS_ERROR(FirewallLog(), "FwRpcServer : Unhandled exception");
        }
        server_.reset();
    }
    LOG4CPLUS_INFO(RootLog(), "Firewall RPC server stopped");
}
