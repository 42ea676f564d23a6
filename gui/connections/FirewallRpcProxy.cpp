#include "gui/connections/FirewallRpcProxy.h"

#include <iostream>
#include <optional>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>

#include "contract/ContractProcessor.h"
#include "contract/EventChannel.h"
#include "contract/PipeTransport.h"

namespace KorvelAV::Gui {

using apache::thrift::TException;
using apache::thrift::protocol::TProtocol;
using apache::thrift::transport::TTransportException;

CCallbackClient::CCallbackClient(std::shared_ptr<apache::thrift::TProcessor> processor)
    : processor_(std::move(processor)), output_(Contract::DiscardingOutput("CCallbackClient"))
{ }

void CCallbackClient::Arm(const std::shared_ptr<TProtocol>& protocol)
{
    std::lock_guard lock(mutex_);
    if (protocol_ == protocol)
        return;
    protocol_ = protocol;
    stop_ = false;
}

bool CCallbackClient::Run(const std::shared_ptr<TProtocol>& protocol)
{
    Arm(protocol);
    const auto transport = protocol->getTransport();
    try {
        while (!stop_) {
            if (!processor_->process(protocol, output_, nullptr))
                break;
            // The wait for the next event: the buffered transport reads when its buffer is empty.
            if (!transport->peek())
                break;
        }
    } catch (const TTransportException& e) {
        if (!stop_)
            std::cerr << "CCallbackClient server died: " << e.what() << std::endl;
    } catch (const TException& e) {
        if (!stop_)
            std::cerr << "CCallbackClient exception: " << e.what() << std::endl;
    }
    return stop_;
}

void CCallbackClient::Close()
{
    std::lock_guard lock(mutex_);
    stop_ = true;
    if (!protocol_)
        return;
    try {
        // The pipe itself: closing the buffered transport would flush first, and a failed flush
        // on a dead pipe would leave it open.
        auto transport = protocol_->getTransport();
        if (auto buffered = std::dynamic_pointer_cast<apache::thrift::transport::TBufferedTransport>(transport))
            transport = buffered->getUnderlyingTransport();
        transport->close();
    } catch (const TException& e) {
        std::cerr << "CCallbackClient exception when closing transport: " << e.what() << std::endl;
    }
}

// ---------------------------------------------------------------------------

CFirewallRpcProxy::CFirewallRpcProxy(
    std::shared_ptr<FireWallEventsIf> events, FirewallPipes pipes, std::shared_ptr<Contract::ReconnectClock> clock)
    : AutoRPCConnection(std::move(clock)), pipes_(std::move(pipes)), eventHandler_(std::move(events)),
      callbackClient_(std::make_shared<CCallbackClient>(
          std::make_shared<Contract::ContractProcessor<FireWallEventsProcessor>>(std::nullopt, eventHandler_)))
{ }

CFirewallRpcProxy::~CFirewallRpcProxy()
{
    Stop();
    EndRun();
}

std::shared_ptr<FireWallRpcClient> CFirewallRpcProxy::Open()
{
    return std::make_shared<FireWallRpcClient>(Contract::OpenPipeProtocol(pipes_.service));
}

void CFirewallRpcProxy::EndRun()
{
    std::lock_guard lock(runMutex_);
    callbackClient_->Close();
    if (callbackThread_.joinable())
        callbackThread_.join();
}

void CFirewallRpcProxy::OnConnected()
{
    const std::uint64_t serial = ConnectionSerial();
    try {
        // The client transport checks that the events pipe is served by root or by this user.
        auto pipe = std::make_shared<apache::thrift::transport::TWin32PipeClient>(pipes_.events);
        std::shared_ptr<TProtocol> protocol
            = Contract::MakeProtocol(pipe, Contract::ProtocolRole::Server, pipes_.eventLimits);
        std::lock_guard lock(runMutex_);
        callbackClient_->Close();
        if (callbackThread_.joinable())
            callbackThread_.join();
        // Armed before the thread starts: a Close from here on ends this run.
        callbackClient_->Arm(protocol);
        callbackThread_ = std::thread([this, protocol, serial] { CallbackThread(protocol, serial); });
        ++runs_;
    } catch (const TException&) {
        Disconnect();
        return;
    } catch (const std::exception&) {
        Disconnect();
        return;
    }
    AutoRPCConnection::OnConnected();
}

void CFirewallRpcProxy::OnDisconnected()
{
    callbackClient_->Close();
    AutoRPCConnection::OnDisconnected();
}

void CFirewallRpcProxy::CallbackThread(std::shared_ptr<TProtocol> protocol, std::uint64_t serial)
{
    try {
        if (callbackClient_->Run(protocol))
            return;
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(log4cplus::Logger::getRoot(), "FireWallRpcClient callback handler failed: " << e.what());
    }
    // Only this run's connection: a newer one stays.
    DisconnectSerial(serial);
}

// ---------------------------------------------------------------------------

int32_t CFirewallRpcProxy::AddApplication(
    const std::string& path, FwApplicationMode mode, const std::vector<FwRule>& customRules)
{
    return Invoke([&](auto& c) { return c.AddApplication(path, mode, customRules); }, int32_t {-1});
}
void CFirewallRpcProxy::RemoveApplication(int32_t appId)
{
    Call([&](auto& c) { c.RemoveApplication(appId); });
}
void CFirewallRpcProxy::ModifyApplication(int32_t appId, FwApplicationMode mode, const std::vector<FwRule>& customRules)
{
    Call([&](auto& c) { c.ModifyApplication(appId, mode, customRules); });
}
void CFirewallRpcProxy::SetApplicationMode(int32_t appId, FwApplicationMode mode)
{
    Call([&](auto& c) { c.SetApplicationMode(appId, mode); });
}
int32_t CFirewallRpcProxy::AddRule(int32_t appId, const FwRule& rule)
{
    return Invoke([&](auto& c) { return c.AddRule(appId, rule); }, int32_t {-1});
}
void CFirewallRpcProxy::RemoveRule(int32_t appId, int32_t ruleId)
{
    Call([&](auto& c) { c.RemoveRule(appId, ruleId); });
}
void CFirewallRpcProxy::UpdateRule(int32_t appId, int32_t ruleId, const FwRule& newRule)
{
    Call([&](auto& c) { c.UpdateRule(appId, ruleId, newRule); });
}
void CFirewallRpcProxy::EnableRule(FwGroup group, int32_t appId, int32_t ruleId, bool enable)
{
    Call([&](auto& c) { c.EnableRule(group, appId, ruleId, enable); });
}
void CFirewallRpcProxy::GetApplicationList(std::vector<int32_t>& ids, FwGroup group, bool includeGlobal)
{
    Call([&](auto& c) { c.GetApplicationList(ids, group, includeGlobal); });
}
void CFirewallRpcProxy::GetApplication(FwApplication& application, FwGroup group, int32_t appId)
{
    Call([&](auto& c) { c.GetApplication(application, group, appId); });
}
int32_t CFirewallRpcProxy::GetRulesCount(FwGroup group, int32_t appId)
{
    return Invoke([&](auto& c) { return c.GetRulesCount(group, appId); }, int32_t {0});
}
void CFirewallRpcProxy::GetRuleByPos(FwRule& rule, FwGroup group, int32_t appId, int32_t pos)
{
    Call([&](auto& c) { c.GetRuleByPos(rule, group, appId, pos); });
}
void CFirewallRpcProxy::GetQueuedNotification(FwNotification& notification)
{
    Call([&](auto& c) { c.GetQueuedNotification(notification); });
}
bool CFirewallRpcProxy::ReplyNotification(int32_t id, const FwResponse& response)
{
    return Invoke([&](auto& c) { return c.ReplyNotification(id, response); }, false);
}
void CFirewallRpcProxy::ReadAppDescription(std::string& description, const std::string& path)
{
    Call([&](auto& c) { c.ReadAppDescription(description, path); });
}
void CFirewallRpcProxy::ReadAppIcon(std::string& icon, const std::string& path)
{
    Call([&](auto& c) { c.ReadAppIcon(icon, path); });
}
void CFirewallRpcProxy::GetSysGroups(std::vector<FwSysGroup>& groups)
{
    Call([&](auto& c) { c.GetSysGroups(groups); });
}
void CFirewallRpcProxy::EnableSysGroup(int32_t sysGroupId, bool enable)
{
    Call([&](auto& c) { c.EnableSysGroup(sysGroupId, enable); });
}
void CFirewallRpcProxy::SetSysGroupMode(int32_t sysGroupId, bool allow)
{
    Call([&](auto& c) { c.SetSysGroupMode(sysGroupId, allow); });
}
int32_t CFirewallRpcProxy::WfGetRulesCount()
{
    return Invoke([](auto& c) { return c.WfGetRulesCount(); }, int32_t {0});
}
void CFirewallRpcProxy::WfGetRule(WfRule& rule, int32_t index)
{
    Call([&](auto& c) { c.WfGetRule(rule, index); });
}
int32_t CFirewallRpcProxy::WfAddRule(WfCategory category, const std::string& domain)
{
    return Invoke([&](auto& c) { return c.WfAddRule(category, domain); }, int32_t {-1});
}
void CFirewallRpcProxy::WfDeleteRule(int32_t id)
{
    Call([&](auto& c) { c.WfDeleteRule(id); });
}
void CFirewallRpcProxy::WfModifyRule(const WfRule& rule)
{
    Call([&](auto& c) { c.WfModifyRule(rule); });
}

}  // namespace KorvelAV::Gui
