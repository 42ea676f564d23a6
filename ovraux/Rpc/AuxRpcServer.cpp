#include "ovraux/Rpc/AuxRpcServer.h"

#include "ovraux/Rpc/AuxRecords.h"

#include <atomic>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "contract/ContractProcessor.h"
#include "ovraux/folders/ProductFolders.h"
#include "ovraux/service/AuxNames.h"

namespace {
std::atomic<CAuxRpcServer*> g_server {nullptr};
}  // namespace

CAuxRpcSessionFactory::CAuxRpcSessionFactory(const std::filesystem::path& programFolder)
    : components_(std::make_shared<AuxComponents>())
{
    components_->programFolder = programFolder.string();
    // Built in this order after the delayed executor: the virus statistics over their cache in
    // the product data folder, then the banners, which load their set from the core service.
    components_->virusStats
        = std::make_shared<CVirusStatSender>("/virus_stats/", ProductFolders::GetProductDataPath("stats_cache.db"));
    AuxNet::BannerManagerOptions banners;
    banners.showBanner = [](const AuxNet::Banner& banner) {
        // To the user who asked for banners last (the active local user's when root asked).
        if (GuiRegistrations* registrations = CAuxRpcServer::Registrations())
            if (GUIRPCConnection* gui = registrations->BannerTarget())
                gui->OnBanner(AuxRecords::ToContract(banner));
    };
    components_->banners = std::make_shared<AuxNet::CBannerManager>(std::move(banners));
}

std::shared_ptr<AuxRpcHandler> CAuxRpcSessionFactory::CreateHandler()
{
    return std::make_shared<AuxRpcHandler>(components_);
}

std::shared_ptr<apache::thrift::TProcessor> CAuxRpcSessionFactory::getProcessor(
    const apache::thrift::TConnectionInfo& connection)
{
    return std::make_shared<KorvelAV::Contract::ContractProcessor<KorvelAV::AuxServiceRpcProcessor>>(
        KorvelAV::Contract::PeerCredentialsOf(connection.transport), CreateHandler());
}

CAuxRpcServer::CAuxRpcServer(const std::filesystem::path& programFolder)
    : gui_(programFolder), sessions_(std::make_shared<CAuxRpcSessionFactory>(programFolder))
{
    g_server = this;
}

CAuxRpcServer::~CAuxRpcServer()
{
    CAuxRpcServer* self = this;
    g_server.compare_exchange_strong(self, nullptr);
    if (server_) {
        try {
            server_->Stop();
        } catch (const std::exception& e) {
            LOG4CPLUS_WARN(log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("rpc")),
                "CAuxRpcServer: stopping the server failed: " << e.what());
        }
        server_.reset();
    }
}

void CAuxRpcServer::Start(std::size_t threads)
{
    std::lock_guard lock(startMutex_);
    if (server_)
        return;
    KorvelAV::Contract::RpcServerOptions options;
    options.workers = threads;
    auto server = std::make_unique<KorvelAV::Contract::RpcServer>(kAuxServicePipeName, sessions_, options);
    server->Start();
    server_ = std::move(server);
}

GUIRPCConnection* CAuxRpcServer::GuiConnection()
{
    CAuxRpcServer* server = g_server;
    return server ? server->gui_.UpdateTarget() : nullptr;
}

GuiRegistrations* CAuxRpcServer::Registrations()
{
    CAuxRpcServer* server = g_server;
    return server ? &server->gui_ : nullptr;
}
