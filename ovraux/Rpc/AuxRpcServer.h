#pragma once

// The auxiliary service's RPC server: the thread-pool server on the aux pipe, one request handler
// per connection from the session factory, and the connections to the interface program and the
// core service.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>

#include <thrift/TProcessor.h>

#include "contract/RpcServer.h"
#include "contract/gen-cpp/AuxServiceRpc.h"
#include "ovraux/Rpc/AuxRpcHandler.h"
#include "ovraux/Rpc/RpcConnections.h"

// Builds the shared components once and one handler per connection; each handler's processor
// knows the caller (KorvelAV::Contract::CurrentPeer()).
class CAuxRpcSessionFactory : public apache::thrift::TProcessorFactory {
public:
    // programFolder: where the handlers start the outside tools from.
    explicit CAuxRpcSessionFactory(const std::filesystem::path& programFolder = {});

    std::shared_ptr<AuxRpcHandler> CreateHandler();
    // What every handler shares; set its members before the server starts.
    AuxComponents& Components() { return *components_; }
    std::shared_ptr<apache::thrift::TProcessor> getProcessor(
        const apache::thrift::TConnectionInfo& connection) override;

private:
    std::shared_ptr<AuxComponents> components_;
};

class CAuxRpcServer {
public:
    // programFolder: where the GUI connections start their tools from.
    explicit CAuxRpcServer(const std::filesystem::path& programFolder);
    // Stops the server and waits for its thread and connections, then releases the sessions and
    // the two connections.
    ~CAuxRpcServer();
    CAuxRpcServer(const CAuxRpcServer&) = delete;
    CAuxRpcServer& operator=(const CAuxRpcServer&) = delete;

    // Serves the aux pipe with `threads` workers: that many connections at once, others wait.
    // Once only; a second call does nothing. Throws TTransportException when the pipe cannot be
    // served (a live server holds it, the folder cannot be made).
    void Start(std::size_t threads);

    // The registration the update in progress reports to (GuiRegistrations::UpdateTarget) of the
    // process's server; null while there is none.
    static GUIRPCConnection* GuiConnection();
    // The interface programs registered with the process's server; null while there is none.
    static GuiRegistrations* Registrations();

    GuiRegistrations& Gui() { return gui_; }
    AVCoreRPCConnection& Core() { return core_; }
    CAuxRpcSessionFactory& Sessions() { return *sessions_; }

private:
    GuiRegistrations gui_;
    AVCoreRPCConnection core_;
    std::shared_ptr<CAuxRpcSessionFactory> sessions_;
    std::mutex startMutex_;
    std::unique_ptr<KorvelAV::Contract::RpcServer> server_;  // last: goes first
};
