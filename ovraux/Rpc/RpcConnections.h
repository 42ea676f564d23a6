#pragma once

// The auxiliary service's connections: back to the interface program that registered, and the
// core service connection object.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "contract/RpcConnection.h"
#include "contract/gen-cpp/GUIRpc.h"
#include "contract/gen-cpp/ServiceRpc.h"

// The GUIRpc socket of one user: <root>/run/user/<uid>/korvelav/<kGuiPipeName>, the interface
// program's pipe in that user's runtime folder (logind's when the root is "/").
std::filesystem::path GuiSocketPath(uid_t uid);

// Calls the interface program of one user, the one that registered last for that uid. Every call
// is fire and forget: it is lost while no client is held, and a transport error drops the client
// until the next Register.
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

// The interface programs registered with the service, one registration per uid: a registration
// reaches only the program of its own user, and callbacks go to the user they concern.
class GuiRegistrations {
public:
    explicit GuiRegistrations(std::filesystem::path programFolder);
    GuiRegistrations(const GuiRegistrations&) = delete;
    GuiRegistrations& operator=(const GuiRegistrations&) = delete;

    // Registers the interface program of uid (GUIRPCConnection::Register), replacing that user's
    // earlier registration only.
    bool Register(const std::string& connectInfo, uid_t uid);
    // The registration of uid; null while that user has none. It lives as long as this object.
    GUIRPCConnection* For(uid_t uid);
    // Where callbacks about what uid started go: its registration; for root, the service's own
    // uid and work of nobody's (none) the active local user's, else root's own.
    GUIRPCConnection* CallbackTarget(std::optional<uid_t> uid);

    // The user the update in progress concerns (its caller); what UpdateTarget answers. Returns
    // the one before.
    std::optional<uid_t> SetUpdateCaller(std::optional<uid_t> uid);
    // CallbackTarget of the update's caller, looked up at each callback.
    GUIRPCConnection* UpdateTarget();
    // Likewise for the banners: the user who asked for the last one.
    void SetBannerCaller(std::optional<uid_t> uid);
    GUIRPCConnection* BannerTarget();

private:
    const std::filesystem::path programFolder_;
    std::mutex lock_;
    std::map<uid_t, std::unique_ptr<GUIRPCConnection>> registrations_;  // guarded by lock_
    std::optional<uid_t> updateCaller_;  // guarded by lock_
    std::optional<uid_t> bannerCaller_;  // guarded by lock_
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
