#pragma once

// Serves the firewall pipe's FireWallRpc methods for one connection: checks and converts the
// arguments, calls the firewall facade, the web filter or the settings, and converts the answer.
// Every method but the web-filter ones logs its call on "rpc" and answers a failure with the
// contract's OperationFailed.
//
// The handlers that exist decide the firewall mode: while any does (an interface program is
// connected) the stored mode (option 19) is in force; when the last goes, automatic mode.

#include <memory>
#include <string>
#include <vector>

#include "contract/gen-cpp/FireWallRpc.h"

class CKernel;

namespace apache::thrift::transport {
class TTransport;
}

class CFwServiceRpcHandler : virtual public KorvelAV::FireWallRpcIf {
public:
    // Applies the stored mode when it is the first handler; a stored mode other than 0 or 1
    // fails the creation ("Invalid firewall mode") and the handler is not counted.
    CFwServiceRpcHandler(
        std::shared_ptr<CKernel> kernel, std::shared_ptr<apache::thrift::transport::TTransport> transport);
    ~CFwServiceRpcHandler() override;
    CFwServiceRpcHandler(const CFwServiceRpcHandler&) = delete;
    CFwServiceRpcHandler& operator=(const CFwServiceRpcHandler&) = delete;

    // Handlers alive in this process.
    static int LiveHandlers();

    void EnableFirewall(bool enable) override;
    bool IsFirewallEnabled() override;
    void SetFirewallMode(KorvelAV::FwMode mode) override;
    KorvelAV::FwMode GetFirewallMode() override;
    int32_t AddApplication(const std::string& path, KorvelAV::FwApplicationMode mode,
        const std::vector<KorvelAV::FwRule>& customRules) override;
    void RemoveApplication(int32_t appId) override;
    void ModifyApplication(
        int32_t appId, KorvelAV::FwApplicationMode mode, const std::vector<KorvelAV::FwRule>& customRules) override;
    void SetApplicationMode(int32_t appId, KorvelAV::FwApplicationMode mode) override;
    int32_t AddRule(int32_t appId, const KorvelAV::FwRule& rule) override;
    void RemoveRule(int32_t appId, int32_t ruleId) override;
    void UpdateRule(int32_t appId, int32_t ruleId, const KorvelAV::FwRule& newRule) override;
    void EnableRule(KorvelAV::FwGroup group, int32_t appId, int32_t ruleId, bool enable) override;
    void GetApplicationList(std::vector<int32_t>& _return, KorvelAV::FwGroup group, bool includeGlobal) override;
    void GetApplication(KorvelAV::FwApplication& _return, KorvelAV::FwGroup group, int32_t appId) override;
    int32_t GetRulesCount(KorvelAV::FwGroup group, int32_t appId) override;
    void GetRuleByPos(KorvelAV::FwRule& _return, KorvelAV::FwGroup group, int32_t appId, int32_t pos) override;
    void GetQueuedNotification(KorvelAV::FwNotification& _return) override;
    bool ReplyNotification(int32_t id, const KorvelAV::FwResponse& response) override;
    void ReadAppDescription(std::string& _return, const std::string& path) override;
    void ReadAppIcon(std::string& _return, const std::string& path) override;
    void GetSysGroups(std::vector<KorvelAV::FwSysGroup>& _return) override;
    void EnableSysGroup(int32_t sysGroupId, bool enable) override;
    void SetSysGroupMode(int32_t sysGroupId, bool allow) override;
    int32_t WfGetRulesCount() override;
    void WfGetRule(KorvelAV::WfRule& _return, int32_t index) override;
    int32_t WfAddRule(KorvelAV::WfCategory category, const std::string& domain) override;
    void WfDeleteRule(int32_t id) override;
    void WfModifyRule(const KorvelAV::WfRule& rule) override;

private:
    std::shared_ptr<CKernel> kernel_;
};
