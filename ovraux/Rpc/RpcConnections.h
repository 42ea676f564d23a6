#pragma once

// The auxiliary service's connections: back to the interface program that registered, and the
// core service connection object.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "contract/RpcConnection.h"
#include "contract/gen-cpp/GUIRpc.h"
#include "contract/gen-cpp/ServiceRpc.h"

// The GUIRpc socket of one user: <root>/run/user/<uid>/korvelav/<kGuiPipeName>, the interface
// program's pipe in that user's runtime folder (logind's when the root is "/").
std::filesystem::path GuiSocketPath(uid_t uid);

// Calls the interface program that registered last. Every call is fire and forget: it is lost
// while no client is held, and a transport error drops the client until the next Register.
class GUIRPCConnection : public KorvelAV::Contract::RPCConnection<KorvelAV::GUIRpcClient> {
public:
    // programFolder: where "Pelbin" is started from by OnUpToDate.
    explicit GUIRPCConnection(std::filesystem::path programFolder);

    // Keeps connectInfo as a record only and opens the interface program's pipe of callerUid, the
    // uid the registering peer runs as; the server there must run as that uid. True when a client
    // is held afterwards.
    bool Register(const std::string& connectInfo, uid_t callerUid);
    std::string RegisteredName() const;

    void OnStartUpdate();
    void OnUpdateSize(std::int32_t totalSize);
    void OnStartDownload();
    void OnDownloadProgress(std::int32_t totalPercent);
    void OnFinishDownload();
    void OnFinishUpdate(std::int32_t retCode);
    void OnFailed(std::int32_t retCode);
    // Starts "Pelbin -b" from the program folder first.
    void OnUpToDate();
    void OnVersion(const std::string& version);
    void OnRepairProcess(std::int32_t repairProgress);
    void OnStartScript();
    void OnScriptProgress(std::int32_t totalPercent);
    void OnFinishScript();
    void OnExecuteError(std::int32_t lastError);
    void OnBanner(const KorvelAV::BannerInfo& bannerInfo);
    void OnNewAvUpdateTime(std::int64_t updateTime);

protected:
    std::shared_ptr<KorvelAV::GUIRpcClient> Open() override;

private:
    const std::filesystem::path programFolder_;
    std::string registeredName_;  // guarded by Mutex()
    std::optional<uid_t> callerUid_;  // guarded by Mutex()
};

// The core service connection object. The parts that call the core service open clients of their
// own, so this one never holds a client; its reconnect thread only waits.
class AVCoreRPCConnection final : public KorvelAV::Contract::AutoRPCConnection<KorvelAV::ServiceRpcClient> {
public:
    ~AVCoreRPCConnection() override { Stop(); }

protected:
    std::shared_ptr<KorvelAV::ServiceRpcClient> Open() override { return nullptr; }
};

// Starts a program with its arguments, without a shell and without waiting for it; the process
// is reaped. A program that is missing or cannot run is no error.
void StartDetachedProgram(const std::string& program, const std::vector<std::string>& arguments);
