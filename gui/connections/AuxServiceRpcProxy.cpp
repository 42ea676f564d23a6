/*
 * Forwards the interface program's requests to the auxiliary service over a connection that its
 * base class reopens when needed. Requests with a result go through Invoke together with a
 * fallback value, the others through Call. When a connection comes up, OnConnected registers with
 * the service before letting the base announce it. The update start and the running check also
 * test the connection after the call, so that its loss reaches the caller as an exception.
 */
#include "gui/connections/AuxServiceRpcProxy.h"

#include <stdexcept>

#include "contract/ContractProtocol.h"

namespace KorvelAV::Gui {

CAuxServiceRpcProxy::CAuxServiceRpcProxy(std::string pipeName, std::shared_ptr<Contract::ReconnectClock> clock)
    : AutoRPCConnection(std::move(clock)), pipeName_(std::move(pipeName))
{ }

// The reconnect thread calls Open and OnConnected; it must end before the members go.
CAuxServiceRpcProxy::~CAuxServiceRpcProxy() { Stop(); }

// Builds a new client and protocol for each attempt, so nothing from a broken connection is
// carried into the next one.
std::shared_ptr<AuxServiceRpcClient> CAuxServiceRpcProxy::Open()
{
    return std::make_shared<AuxServiceRpcClient>(Contract::OpenPipeProtocol(pipeName_));
}

// Registration goes through this class's own RegisterConnection, whose fallback is false. A
// service that does not answer is therefore treated like one that refuses: the connection is
// dropped and the base's OnConnected is not run.
void CAuxServiceRpcProxy::OnConnected()
{
    AuxServiceRpcIf& service = *this;
    if (service.RegisterConnection(RPC_SERVER_GUI, kGuiRpcConnectInfo))
        AutoRPCConnection::OnConnected();
    else
        DropSilently();
}

// Looks at the state at the moment it runs, so it has to follow the request. With the connection
// still held it does nothing, even if the service failed the request.
void CAuxServiceRpcProxy::ThrowUnlessConnected() const
{
    if (!IsConnected())
        throw std::runtime_error(kNoAuxConnection);
}

bool CAuxServiceRpcProxy::RegisterConnection(RpcServers type, const std::string& connectInfo)
{
    return Invoke([&](auto& c) { return c.RegisterConnection(type, connectInfo); }, false);
}
bool CAuxServiceRpcProxy::StartAvKernelService()
{
    return Invoke([](auto& c) { return c.StartAvKernelService(); }, false);
}
void CAuxServiceRpcProxy::StopAvKernelService()
{
    Call([](auto& c) { c.StopAvKernelService(); });
}
bool CAuxServiceRpcProxy::StartAvFirewallService()
{
    return Invoke([](auto& c) { return c.StartAvFirewallService(); }, false);
}
void CAuxServiceRpcProxy::StopAvFirewallService()
{
    Call([](auto& c) { c.StopAvFirewallService(); });
}

void CAuxServiceRpcProxy::StartUpdate(const std::string& cmdLine, bool recvNotifies, bool manual)
{
    // Call hands back no result, so the check after it is the caller's only sign that the request
    // had no connection.
    Call([&](auto& c) { c.StartUpdate(cmdLine, recvNotifies, manual); });
    ThrowUnlessConnected();
}

void CAuxServiceRpcProxy::StopUpdate()
{
    Call([](auto& c) { c.StopUpdate(); });
}
void CAuxServiceRpcProxy::ContinueUpdate()
{
    Call([](auto& c) { c.ContinueUpdate(); });
}
std::int32_t CAuxServiceRpcProxy::GetLastUpdateSize()
{
    // A caller cannot tell this fallback from a real size of 0.
    return Invoke([](auto& c) { return c.GetLastUpdateSize(); }, std::int32_t {0});
}
void CAuxServiceRpcProxy::QueryUpdateStatus()
{
    Call([](auto& c) { c.QueryUpdateStatus(); });
}

bool CAuxServiceRpcProxy::IsUpdateRunning()
{
    // The answer is kept until the connection has been checked. Without that check, a lost
    // connection would look like "no update running". A false returned with the connection held
    // can still mean that the service failed the request.
    const bool running = Invoke([](auto& c) { return c.IsUpdateRunning(); }, false);
    ThrowUnlessConnected();
    return running;
}

bool CAuxServiceRpcProxy::RebootSystem()
{
    return Invoke([](auto& c) { return c.RebootSystem(); }, false);
}
bool CAuxServiceRpcProxy::ShutdowsSystem()
{
    return Invoke([](auto& c) { return c.ShutdowsSystem(); }, false);
}
void CAuxServiceRpcProxy::AutoRunEnable(bool isenable)
{
    Call([=](auto& c) { c.AutoRunEnable(isenable); });
}
bool CAuxServiceRpcProxy::StartRepair(std::int32_t params)
{
    return Invoke([=](auto& c) { return c.StartRepair(params); }, false);
}
void CAuxServiceRpcProxy::ExecuteDelayed(const std::string& cmdline, std::int32_t period)
{
    Call([&](auto& c) { c.ExecuteDelayed(cmdline, period); });
}
void CAuxServiceRpcProxy::DestroySender(std::int32_t sender)
{
    Call([=](auto& c) { c.DestroySender(sender); });
}
std::int32_t CAuxServiceRpcProxy::StartSendingFile(const std::string& file)
{
    // The fallback here is -1 and not 0, as it is for StartSendingFalse below.
    return Invoke([&](auto& c) { return c.StartSendingFile(file); }, std::int32_t {-1});
}
std::int32_t CAuxServiceRpcProxy::StartSendingFalse(const std::string& file, const std::string& threatName)
{
    return Invoke([&](auto& c) { return c.StartSendingFalse(file, threatName); }, std::int32_t {-1});
}
void CAuxServiceRpcProxy::StopSending(std::int32_t sender)
{
    Call([=](auto& c) { c.StopSending(sender); });
}

void CAuxServiceRpcProxy::GetSenderInfo(SenderInfo& info, std::int32_t sender)
{
    // Read into a copy: a reply that fails half-way must not leave the caller's record half-filled.
    Call([&](auto& c) {
        SenderInfo answer;
        c.GetSenderInfo(answer, sender);
        // Reached only when the request has returned without an exception. Otherwise info keeps
        // its earlier content, so a caller who needs to notice a missing answer must set it to a
        // known state first.
        info = answer;
    });
}

bool CAuxServiceRpcProxy::SendCustomerInfo(const CustomerSupportInfo& info)
{
    return Invoke([&](auto& c) { return c.SendCustomerInfo(info); }, false);
}
std::int32_t CAuxServiceRpcProxy::CheckInternetConnection()
{
    // No answer from the service gives 0, the same as a 0 sent by the service itself, so the
    // result alone does not show which side failed.
    return Invoke([](auto& c) { return c.CheckInternetConnection(); }, std::int32_t {0});
}
void CAuxServiceRpcProxy::GetNextBanner()
{
    Call([](auto& c) { c.GetNextBanner(); });
}
std::int64_t CAuxServiceRpcProxy::GetLastUpdateTime()
{
    // The fallback is -1, so a missing answer stays distinct from a time of 0.
    return Invoke([](auto& c) { return c.GetLastUpdateTime(); }, std::int64_t {-1});
}
void CAuxServiceRpcProxy::ReplyBanner(
    const std::string& packageId, const std::string& fileId, bool dontShow, bool wasClicked, std::int32_t showPeriod)
{
    Call([&](auto& c) { c.ReplyBanner(packageId, fileId, dontShow, wasClicked, showPeriod); });
}
void CAuxServiceRpcProxy::DownloadFile(const std::string& url, const std::string& path)
{
    Call([&](auto& c) { c.DownloadFile(url, path); });
}
std::int32_t CAuxServiceRpcProxy::GetDownloadedSize()
{
    return Invoke([](auto& c) { return c.GetDownloadedSize(); }, std::int32_t {-1});
}
std::int32_t CAuxServiceRpcProxy::GetPCID()
{
    // Unlike the download size above, a missing answer here is 0, so callers cannot use one common
    // test for failure across these getters.
    return Invoke([](auto& c) { return c.GetPCID(); }, std::int32_t {0});
}

}  // namespace KorvelAV::Gui
