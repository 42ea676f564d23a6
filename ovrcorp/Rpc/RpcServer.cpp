#include "ovrcorp/Rpc/RpcServer.h"

#include <chrono>
#include <exception>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <thrift/TProcessor.h>
#include <thrift/Thrift.h>

#include "common/qcl/Limits.h"
#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "contract/gen-cpp/ServiceRpc.h"
#include "ovrcorp/Rpc/ServiceRpcHandler.h"
#include "ovrcorp/kernel/Kernel.h"

namespace {

log4cplus::Logger MainLog() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("main")); }

// A handler of its own for every accepted connection, with that connection's peer.
class CSessionFactory final : public apache::thrift::TProcessorFactory {
public:
    explicit CSessionFactory(std::shared_ptr<CKernel> kernel) : kernel_(std::move(kernel)) { }

    std::shared_ptr<apache::thrift::TProcessor> getProcessor(const apache::thrift::TConnectionInfo& connection) override
    {
        auto handler = std::make_shared<CServiceRpcHandler>(kernel_, connection.transport);
        return std::make_shared<KorvelAV::Contract::ContractProcessor<KorvelAV::ServiceRpcProcessor>>(
            KorvelAV::Contract::PeerCredentialsOf(connection.transport), handler);
    }

private:
    const std::shared_ptr<CKernel> kernel_;
};

}  // namespace

CRpcServer::CRpcServer(std::shared_ptr<CKernel> kernel, int32_t workerCount)
{
    LOG4CPLUS_INFO(MainLog(), "Starting RPC server");
    KorvelAV::Contract::RpcServerOptions options;
    options.workers = workerCount > 0 ? static_cast<std::size_t>(workerCount) : 1;
    // A request of the core pipe holds at most 65,536 entries in a list or map; a longer one (up
    // to the protocol's own limit) is read and answered with an error on the same connection,
    // and its entries never reach the generated code.
    options.limits.requestContainerEntries = kMaxRequestEntries;
    options.connections.maxPerUid = QCL::Limits::Read(QCL::Limits::kMaxConnectionsPerUser);
    options.connections.frameTime = std::chrono::seconds(QCL::Limits::Read(QCL::Limits::kFrameTimeSeconds));
    server_ = std::make_unique<KorvelAV::Contract::RpcServer>(
        kPipeName, std::make_shared<CSessionFactory>(std::move(kernel)), options);
    server_->Start();
}

CRpcServer::~CRpcServer()
{
    LOG4CPLUS_INFO(MainLog(), "Stopping RPC server");
    if (server_) {
        try {
            server_->Stop();
        } catch (const apache::thrift::TException& e) {
            LOG4CPLUS_ERROR(MainLog(), "RpcServer : " << e.what());
        } catch (const std::exception& e) {
            LOG4CPLUS_ERROR(MainLog(), "RpcServer : " << e.what());
        } catch (...) {
            LOG4CPLUS_ERROR(MainLog(), "RpcServer : Unhandled exception");
        }
        server_.reset();
    }
    LOG4CPLUS_INFO(MainLog(), "RPC server stopped");
}
