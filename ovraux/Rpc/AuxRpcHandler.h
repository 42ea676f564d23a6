// The request handler of one aux pipe connection. Most methods forward to a component shared by
// every connection; the autorun entry, power, the repair tool, the customer message, the
// internet check and the file download are done here. Failures show in the result or not at all;
// only the machine-wide switches (the core service's start and stop, its start at boot, the repair
// tool) raise OperationFailed "Access denied: ..." for a caller other than root and the user of the
// active local login.
#pragma once

#include <memory>
#include <mutex>

#include "contract/gen-cpp/AuxServiceRpc.h"
#include "ovraux/net/BannerManager.h"
#include "ovraux/net/NetSettings.h"
#include "ovraux/service/DelayedExecutor.h"
#include "ovraux/service/Downloader.h"
#include "ovraux/service/SenderController.h"
#include "ovraux/service/VirusStatSender.h"
#include "ovraux/updater/IUpdateHandler.h"

class GUIRPCConnection;
class GuiRegistrations;

// What every connection's handler shares.
struct AuxComponents {
    std::shared_ptr<CDelayedExecutor> delayedExecutor = std::make_shared<CDelayedExecutor>();
    std::shared_ptr<CDownloader> downloader = std::make_shared<CDownloader>();
    std::shared_ptr<CSenderManager> senders = std::make_shared<CSenderManager>();
    // The process's update handler; while none is set the update methods answer as the null
    // implementation does.
    std::shared_ptr<IUpdateHandler> updates;
    // The virus statistics and the banners; while none is set their methods do nothing.
    std::shared_ptr<CVirusStatSender> virusStats;
    std::shared_ptr<AuxNet::CBannerManager> banners;
    // The network settings as they stand at each request.
    std::function<AuxNet::NetSettings()> netSettings = AuxNet::LoadNetSettings;
    // Where "Pelbin" and "Lomrix" are started from; empty: the running program's folder.
    std::string programFolder;
    // Serialises the update starts, so that the update's caller is set only for a start that
    // takes place.
    std::mutex updateStart;
};

// The autorun entry of the interface program in both "Run" keys.
inline constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kRunValue = "Ulmara Devive";

class AuxRpcHandler : public KorvelAV::AuxServiceRpcIf {
public:
    // gui: the registrations RegisterConnection adds to and the update and banner callbacks are
    // aimed through; null: CAuxRpcServer::Registrations().
    explicit AuxRpcHandler(std::shared_ptr<AuxComponents> components, GuiRegistrations* gui = nullptr);
    // Tests: RegisterConnection registers every caller with this one connection.
    AuxRpcHandler(std::shared_ptr<AuxComponents> components, GUIRPCConnection* single);

    const std::shared_ptr<AuxComponents>& Components() const { return components_; }

    bool RegisterConnection(const KorvelAV::RpcServers type, const std::string& connectInfo) override;
    bool StartAvKernelService() override;
    void StopAvKernelService() override;
    bool StartAvFirewallService() override;
    void StopAvFirewallService() override;
    void StartUpdate(const std::string& cmdLine, const bool recvNotifies, const bool manual) override;
    void StopUpdate() override;
    void ContinueUpdate() override;
    int32_t GetLastUpdateSize() override;
    void QueryUpdateStatus() override;
    bool IsUpdateRunning() override;
    bool RebootSystem() override;
    bool ShutdowsSystem() override;
    void AutoRunEnable(const bool isenable) override;
    bool StartRepair(const int32_t params) override;
    void ExecuteDelayed(const std::string& cmdline, const int32_t period) override;
    void AddVirusStat(const std::string& threatName) override;
    void DestroySender(const int32_t sender) override;
    int32_t StartSendingFile(const std::string& file) override;
    int32_t StartSendingFalse(const std::string& file, const std::string& threatName) override;
    void StopSending(const int32_t sender) override;
    void GetSenderInfo(KorvelAV::SenderInfo& _return, const int32_t sender) override;
    void GetUpdaterHistoryEntry(KorvelAV::UpdaterHistoryEntry& _return, const int32_t num) override;
    int32_t GetUpdaterHistorySize() override;
    bool SendCustomerInfo(const KorvelAV::CustomerSupportInfo& info) override;
    int32_t CheckInternetConnection() override;
    void GetNextBanner() override;
    int64_t GetLastUpdateTime() override;
    void ReplyBanner(const std::string& packageId, const std::string& fileId, const bool dontShow,
        const bool wasClicked, const int32_t showPeriod) override;
    void DownloadFile(const std::string& url, const std::string& path) override;
    int32_t GetDownloadedSize() override;
    int32_t GetPCID() override;

private:
    std::string ToolPath(const std::string& name) const;
    GuiRegistrations* Registrations() const;

    std::shared_ptr<AuxComponents> components_;
    GuiRegistrations* gui_ = nullptr;
    GUIRPCConnection* single_ = nullptr;
};
