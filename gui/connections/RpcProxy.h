// The interface program's connection to the core service: one member per ServiceRpc method the
// program uses. While the service gives no answer (no connection, a transport failure, or
// OperationFailed), a member without a result leaves its out-parameter as the caller passed it
// and a member with a result returns the default named beside it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "contract/RpcConnection.h"
#include "contract/gen-cpp/ServiceRpc.h"

namespace KorvelAV::Gui {

inline constexpr char kCoreServicePipe[] = "KorvelAV-Core-780863D5-5ABD-4b1a-AAF3-427AF74D4ECE";

class CRpcProxy : public Contract::AutoRPCConnection<ServiceRpcClient> {
public:
    explicit CRpcProxy(std::string pipeName = kCoreServicePipe,
        std::shared_ptr<Contract::ReconnectClock> clock = std::make_shared<Contract::SteadyReconnectClock>());
    ~CRpcProxy() override;

    void QueryInformation(std::string& text, InformationID id);
    void SetOption(OptionID id, const std::string& value);
    void GetOption(std::string& text, OptionID id);
    bool ValidateOption(OptionID id, const std::string& value);  // false
    void ResetOption(OptionID id);
    void StartTask(std::int64_t task);
    void StopTask(std::int64_t task);
    void PauseTask(std::int64_t task);
    void ResumeTask(std::int64_t task);
    void GetTaskInfo(TaskInfo& info, std::int64_t task);
    void GetRunningTasks(std::vector<std::int64_t>& tasks);
    std::int64_t GetTaskThreatsCount(std::int64_t task);  // 0
    std::int64_t CreateQuickScanner();  // -1
    std::int64_t CreateFullScanner();  // -1
    std::int64_t CreateCustomScanner(const std::vector<std::string>& paths);  // -1
    std::int64_t CreateActionPerformer(const std::map<std::int64_t, Action>& targets, std::int64_t parentTask);  // -1
    std::int64_t CreateQuarantinePerformer(const std::map<std::int64_t, Action>& targets);  // -1
    void GetCollectionDelta(CollectionDelta& delta, std::int64_t collectionId, std::int64_t snapshot);
    void GetQuarantineEntry(QuarantineEntry& entry, std::int64_t id);
    void GetThreatEntry(ThreatEntry& entry, std::int64_t collectionId, std::int64_t id);
    void GetThreatNotification(ThreatNotification& notification);
    void ReplyThreatNotification(std::int64_t id, Action action);
    void GetMailNotification(MailNotification& notification);
    void GetDeviceListChanged(DevChangeInfo& info);
    std::int64_t SetAutorunDeviceStatus(std::int32_t deviceId, DevChangeRule rule);  // 0
    void EnableFeature(FeatureID id, bool enable);
    FeatureStatus GetFeatureStatus(FeatureID id);  // the status 0
    void GetHistoryStatistics(HistoryStatistics& statistics);
    std::int32_t GetQuarantineProgress();  // -1
    void GetSkipList(std::vector<SkipItem>& items);
    std::int64_t AddSkipItem(const std::string& path, bool recursive, bool folder);  // 0
    void RemoveSkipItem(std::int64_t id);
    void IncrementStatItem(StatItems id);
    void SetStatValue(StatItems id, std::int32_t value);

protected:
    std::shared_ptr<ServiceRpcClient> Open() override;
    std::string FailurePrefix() const override { return "CRpcProxy failed: "; }

private:
    const std::string pipeName_;
};

// An option's text: the service's answer while connected, else empty.
std::string ReadOptionText(CRpcProxy& proxy, OptionID id);
// The option as 0 or 1 filling the whole text; `fallback` for anything else.
bool GetSettingBool(CRpcProxy& proxy, OptionID id, bool fallback);
// The option as a 32-bit unsigned number filling the whole text; `fallback` for anything else.
std::uint32_t GetSettingDword(CRpcProxy& proxy, OptionID id, const std::uint32_t& fallback);

}  // namespace KorvelAV::Gui
