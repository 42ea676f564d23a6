#pragma once

// The core service's ServiceRpc handler: one object per connection, all of them over the one
// kernel. Every method logs its call on the "rpc" logger and answers every failure as
// KorvelAV::OperationFailed (code 0 with the failure's text unless a method raises its own code).
//
// Who may do what: the pipe lets in root, the service's uid and members of the product group
// only. Beyond that, a custom scan, an action on threats and a quarantine job reach only what the
// calling peer could open itself (RpcAccess), and a peer exempts only its own threads from the
// on-access checks. Turning protection off or widening it for everyone (the protection switches
// and features, the modes of the mail check and the firewall, the proxy, the skip names, skip
// items of paths the caller does not own) belongs to root and the user of the active local login
// (common/access/MachineSwitch.h); others get OperationFailed "Access denied: ...".

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <thrift/transport/TTransport.h>

#include "contract/gen-cpp/ServiceRpc.h"

class CKernel;
class CTaskWrapper;

class CServiceRpcHandler : virtual public KorvelAV::ServiceRpcIf {
public:
    // What GetOption(13) answers in place of a stored proxy password; SetOption(13) with it keeps
    // the password as it is.
    static constexpr const char* kPasswordPlaceholder = "********";

    CServiceRpcHandler(
        std::shared_ptr<CKernel> kernel, std::shared_ptr<apache::thrift::transport::TTransport> transport);
    ~CServiceRpcHandler() override;

    void QueryInformation(std::string& _return, const KorvelAV::InformationID id) override;
    void SetOption(const KorvelAV::OptionID id, const std::string& value) override;
    void GetOption(std::string& _return, const KorvelAV::OptionID id) override;
    bool ValidateOption(const KorvelAV::OptionID id, const std::string& value) override;
    void ResetOption(const KorvelAV::OptionID id) override;
    void StartTask(const int64_t task) override;
    void StopTask(const int64_t task) override;
    void PauseTask(const int64_t task) override;
    void ResumeTask(const int64_t task) override;
    void GetTaskInfo(KorvelAV::TaskInfo& _return, const int64_t task) override;
    void GetRunningTasks(std::vector<int64_t>& _return) override;
    int64_t GetTaskThreatsCount(const int64_t task) override;
    int64_t CreateQuickScanner() override;
    int64_t CreateFullScanner() override;
    int64_t CreateCustomScanner(const std::vector<std::string>& pathList) override;
    int64_t CreateActionPerformer(
        const std::map<int64_t, KorvelAV::Action>& targets, const int64_t parentTask) override;
    int64_t CreateQuarantinePerformer(const std::map<int64_t, KorvelAV::Action>& targets) override;
    void GetCollectionDelta(
        KorvelAV::CollectionDelta& _return, const int64_t collectionId, const int64_t snapshotId) override;
    void GetQuarantineEntry(KorvelAV::QuarantineEntry& _return, const int64_t id) override;
    void GetDomainEntry(KorvelAV::DomainEntry& _return, const int64_t id) override;
    void GetThreatEntry(KorvelAV::ThreatEntry& _return, const int64_t collectionId, const int64_t id) override;
    void BlockDomain(const std::string& domain, const bool block) override;
    void SetDefaultAction(const int32_t type, const KorvelAV::Action action) override;
    KorvelAV::Action GetDefaultAction(const int32_t type) override;
    void GetThreatNotification(KorvelAV::ThreatNotification& _return) override;
    void ReplyThreatNotification(const int64_t id, const KorvelAV::Action action) override;
    void GetMailNotification(KorvelAV::MailNotification& _return) override;
    void GetIncompatibleApplications(std::vector<std::string>& _return) override;
    void EnableFeature(const KorvelAV::FeatureID id, const bool enable) override;
    KorvelAV::FeatureStatus GetFeatureStatus(const KorvelAV::FeatureID id) override;
    void GetHistoryStatistics(KorvelAV::HistoryStatistics& _return) override;
    bool UpdateCore(const std::string& diffPath, const std::string& oldVersion, const std::string& newVersion) override;
    bool ReloadCore() override;
    int32_t GetQuarantineProgress() override;
    void GetSkipList(std::vector<KorvelAV::SkipItem>& _return) override;
    int64_t AddSkipItem(const std::string& filename_path, const bool isrecursive, const bool isfolder) override;
    void RemoveSkipItem(const int64_t id) override;
    void SetSkipItemsNames(const std::vector<std::string>& names) override;
    void IncrementStatItem(const KorvelAV::StatItems id) override;
    int32_t GetStatValue(const KorvelAV::StatItems id) override;
    void SetStatValue(const KorvelAV::StatItems id, const int32_t value) override;
    void FilemonAddSkipThread(const int32_t threadId) override;
    void FilemonRemoveSkipThread(const int32_t threadId) override;
    void GetDeviceListChanged(KorvelAV::DevChangeInfo& _return) override;
    int64_t SetAutorunDeviceStatus(const int32_t deviceId, const KorvelAV::DevChangeRule devRule) override;

private:
    // The task, when the caller may see it (drive: also start, stop, pause and resume it); a task
    // of another member reads as unknown.
    std::shared_ptr<CTaskWrapper> FindTask(int64_t id, bool drive = false) const;
    // Starts, stops, pauses or resumes a task the caller drives.
    void DriveTask(const char* method, int64_t task, void (CTaskWrapper::*step)());
    // False for the threats of a task the caller may not see; every other id passes.
    bool CollectionVisible(int64_t collectionId) const;
    // Gives a task made in this call to its caller and registers it; answers its id.
    int64_t AddCallersTask(const std::shared_ptr<CTaskWrapper>& wrapper) const;
    std::shared_ptr<CTaskWrapper> BuildCustomScan(const std::vector<std::string>& paths) const;
    bool CallerOwnsThread(int32_t threadId) const;

    std::shared_ptr<CKernel> kernel_;
};
