// The interface program's connection to the auxiliary service. Callers hold it as an
// AuxServiceRpcIf. While the service gives no answer (no connection, a transport failure, or
// OperationFailed) a method with a result returns the default named beside it and an out-record
// stays as the caller gave it; StartUpdate and IsUpdateRunning raise instead when no connection
// is held after the call. AddVirusStat, GetUpdaterHistoryEntry and GetUpdaterHistorySize never
// reach the service.
//
// A new connection counts as up only once the service has accepted the interface program's
// GUIRpc pipe: the registration is its first call, and a refused one drops the connection
// silently (no Connected, no Disconnected) for the reconnect loop to try again.
#pragma once

#include <memory>
#include <string>

#include "contract/RpcConnection.h"
#include "contract/gen-cpp/AuxServiceRpc.h"

namespace KorvelAV::Gui {

inline constexpr char kAuxServicePipe[] = "KorvelAV-Aux-CE897A7D-C088-436e-BA58-2BFCCB13EC4F";
// What the registration names; the service finds the pipe from the caller's uid.
inline constexpr char kGuiRpcConnectInfo[] = "\\\\.\\pipe\\KorvelAV-NF-06370D04-BE6A-4c59-89E8-4C35F416A2D5";
inline constexpr char kNoAuxConnection[] = "no QauxSvc connection";

class CAuxServiceRpcProxy : public Contract::AutoRPCConnection<AuxServiceRpcClient>, public AuxServiceRpcNull {
public:
    explicit CAuxServiceRpcProxy(std::string pipeName = kAuxServicePipe,
        std::shared_ptr<Contract::ReconnectClock> clock = std::make_shared<Contract::SteadyReconnectClock>());
    ~CAuxServiceRpcProxy() override;

    bool RegisterConnection(RpcServers type, const std::string& connectInfo) override;  // false
    bool StartAvKernelService() override;  // false
    void StopAvKernelService() override;
    bool StartAvFirewallService() override;  // false
    void StopAvFirewallService() override;
    void StartUpdate(const std::string& cmdLine, bool recvNotifies, bool manual) override;  // raises
    void StopUpdate() override;
    void ContinueUpdate() override;
    std::int32_t GetLastUpdateSize() override;  // 0
    void QueryUpdateStatus() override;
    bool IsUpdateRunning() override;  // false; raises
    bool RebootSystem() override;  // false
    bool ShutdowsSystem() override;  // false
    void AutoRunEnable(bool isenable) override;
    bool StartRepair(std::int32_t params) override;  // false
    void ExecuteDelayed(const std::string& cmdline, std::int32_t period) override;
    void DestroySender(std::int32_t sender) override;
    std::int32_t StartSendingFile(const std::string& file) override;  // -1
    std::int32_t StartSendingFalse(const std::string& file, const std::string& threatName) override;  // -1
    void StopSending(std::int32_t sender) override;
    void GetSenderInfo(SenderInfo& info, std::int32_t sender) override;
    bool SendCustomerInfo(const CustomerSupportInfo& info) override;  // false
    std::int32_t CheckInternetConnection() override;  // 0
    void GetNextBanner() override;
    std::int64_t GetLastUpdateTime() override;  // -1
    void ReplyBanner(const std::string& packageId, const std::string& fileId, bool dontShow, bool wasClicked,
        std::int32_t showPeriod) override;
    void DownloadFile(const std::string& url, const std::string& path) override;
    std::int32_t GetDownloadedSize() override;  // -1
    std::int32_t GetPCID() override;  // 0

protected:
    std::shared_ptr<AuxServiceRpcClient> Open() override;
    std::string FailurePrefix() const override { return "CAuxServiceRpcProxy failed: "; }
    void OnConnected() override;

private:
    void ThrowUnlessConnected() const;

    const std::string pipeName_;
};

}  // namespace KorvelAV::Gui
