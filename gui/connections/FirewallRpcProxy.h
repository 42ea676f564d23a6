// The interface program's connection to the firewall service, and the channel on which the core
// service pushes the firewall events.
//
// CFirewallRpcProxy forwards 24 FireWallRpc methods (AddApplication on); EnableFirewall,
// IsFirewallEnabled, SetFirewallMode and GetFirewallMode keep the null bodies, since the state
// and mode reach the program through the core service and the events. While no answer comes
// (no connection, OperationFailed, a transport failure) a method with a result returns the
// default named beside it and out-parameters stay as the caller gave them.
//
// Each time the connection comes up the proxy opens the events pipe (its server must run as root
// or as this user), ends the previous run of the callback client and starts a new one on a thread
// of its own, then fires Connected. A run that ends on its own (the core closed the pipe, a
// malformed or oversized message) drops the connection, so the reconnect loop makes it again and
// the model is read whole once more; a run ended by Close changes nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <thrift/TProcessor.h>
#include <thrift/protocol/TProtocol.h>

#include "contract/ContractProtocol.h"
#include "contract/RpcConnection.h"
#include "contract/gen-cpp/FireWallEvents.h"
#include "contract/gen-cpp/FireWallRpc.h"

namespace KorvelAV::Gui {

inline constexpr char kFirewallPipe[] = "KorvelAV-FW-45EE6FE9-0BCC-4360-9BD6-5B2F9AB0FBAB";
inline constexpr char kFirewallEventsPipe[] = "SvllhzDS-ASTI-4YK84YES-19U4-712k-6IKW-M7554E7F402T";

// Reads one-way calls from a protocol and hands each to a processor, one run at a time. Nothing is
// ever written on the channel: an unknown method is logged and skipped.
class CCallbackClient {
public:
    explicit CCallbackClient(std::shared_ptr<apache::thrift::TProcessor> processor);

    // Makes `protocol` the current run's and clears the stop flag, so a Close from now on ends
    // this run even before Run reads. Run arms on its own a protocol not armed before.
    void Arm(const std::shared_ptr<apache::thrift::protocol::TProtocol>& protocol);
    // Processes messages until Close, the end of input or a protocol error (reported on the
    // standard error stream). True when Close ended it. Exceptions that are not Thrift's pass.
    bool Run(const std::shared_ptr<apache::thrift::protocol::TProtocol>& protocol);
    // Sets the stop flag and closes the current run's transport, which fails a blocked read at
    // once. Never waits.
    void Close();

private:
    const std::shared_ptr<apache::thrift::TProcessor> processor_;
    const std::shared_ptr<apache::thrift::protocol::TProtocol> output_;
    std::mutex mutex_;  // guards protocol_ against Arm and Close
    std::shared_ptr<apache::thrift::protocol::TProtocol> protocol_;
    std::atomic<bool> stop_ {false};
};

struct FirewallPipes {
    std::string service = kFirewallPipe;
    std::string events = kFirewallEventsPipe;
    // Limits of what one event may hold; a longer one ends the run.
    Contract::ProtocolLimits eventLimits;
};

class CFirewallRpcProxy : public Contract::AutoRPCConnection<FireWallRpcClient>, public FireWallRpcNull {
public:
    // `events` handles every event read (see CFirewallEventHandler).
    explicit CFirewallRpcProxy(std::shared_ptr<FireWallEventsIf> events, FirewallPipes pipes = {},
        std::shared_ptr<Contract::ReconnectClock> clock = std::make_shared<Contract::SteadyReconnectClock>());
    // Ends the reconnect loop, then the current run, and waits for its thread.
    ~CFirewallRpcProxy() override;

    int32_t AddApplication(const std::string& path, FwApplicationMode mode,
        const std::vector<FwRule>& customRules) override;  // -1
    void RemoveApplication(int32_t appId) override;
    void ModifyApplication(int32_t appId, FwApplicationMode mode, const std::vector<FwRule>& customRules) override;
    void SetApplicationMode(int32_t appId, FwApplicationMode mode) override;
    int32_t AddRule(int32_t appId, const FwRule& rule) override;  // -1
    void RemoveRule(int32_t appId, int32_t ruleId) override;
    void UpdateRule(int32_t appId, int32_t ruleId, const FwRule& newRule) override;
    void EnableRule(FwGroup group, int32_t appId, int32_t ruleId, bool enable) override;
    void GetApplicationList(std::vector<int32_t>& ids, FwGroup group, bool includeGlobal) override;
    void GetApplication(FwApplication& application, FwGroup group, int32_t appId) override;
    int32_t GetRulesCount(FwGroup group, int32_t appId) override;  // 0
    void GetRuleByPos(FwRule& rule, FwGroup group, int32_t appId, int32_t pos) override;
    void GetQueuedNotification(FwNotification& notification) override;
    bool ReplyNotification(int32_t id, const FwResponse& response) override;  // false
    void ReadAppDescription(std::string& description, const std::string& path) override;
    void ReadAppIcon(std::string& icon, const std::string& path) override;
    void GetSysGroups(std::vector<FwSysGroup>& groups) override;
    void EnableSysGroup(int32_t sysGroupId, bool enable) override;
    void SetSysGroupMode(int32_t sysGroupId, bool allow) override;
    int32_t WfGetRulesCount() override;  // 0
    void WfGetRule(WfRule& rule, int32_t index) override;
    int32_t WfAddRule(WfCategory category, const std::string& domain) override;  // -1
    void WfDeleteRule(int32_t id) override;
    void WfModifyRule(const WfRule& rule) override;

    // Runs counted so far (one per connection whose events pipe opened).
    std::uint64_t CallbackRuns() const { return runs_; }

protected:
    std::shared_ptr<FireWallRpcClient> Open() override;
    std::string FailurePrefix() const override { return "FireWallRpcClient failed: "; }
    void OnConnected() override;
    void OnDisconnected() override;

private:
    void CallbackThread(std::shared_ptr<apache::thrift::protocol::TProtocol> protocol, std::uint64_t serial);
    void EndRun();

    const FirewallPipes pipes_;
    std::mutex runMutex_;  // one OnConnected or destructor at a time handles the thread
    std::thread callbackThread_;
    std::shared_ptr<FireWallEventsIf> eventHandler_;
    std::shared_ptr<CCallbackClient> callbackClient_;
    std::atomic<std::uint64_t> runs_ {0};
};

}  // namespace KorvelAV::Gui
