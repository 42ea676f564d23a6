#include "ovraux/Rpc/AuxRpcHandler.h"

#include "ovraux/Rpc/AuxRecords.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "common/access/CallerAccess.h"
#include "common/access/MachineSwitch.h"
#include "common/rpcerrors/ThrowOperationFailed.h"
#include "ovraux/folders/ProductFolders.h"
#include "ovraux/service/FileSenders.h"
#include "ovraux/net/Http.h"
#include "ovraux/Rpc/AuxRpcServer.h"
#include "ovraux/service/Power.h"
#include "ovraux/Rpc/RpcConnections.h"
#include "ovraux/servicecontrol/ServiceControl.h"
#include "ovraux/updater/engine/CallerRule.h"
#include "platform/registry/registry.h"
#include "platform/scm/service_control.h"

namespace {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

constexpr const char* kCoreServiceName = "UlmaraAVCoreSvc";

// The file to send is opened with the caller's rights, once, without following a link; a call
// without a known caller reads nothing.
SendFileOpener CallerOpener()
{
    const std::optional<RpcAccess::Caller> caller = RpcAccess::CurrentCaller();
    if (!caller)
        return [](const std::string&) { return -EACCES; };
    return [caller = *caller](const std::string& path) {
        return RpcAccess::OpenAs(caller, path, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    };
}

// Sends running at once per user: the machine value "MaxSendsPerUser".
std::size_t SendsPerUser()
{
    std::uint32_t limit = CSenderManager::kDefaultRunningLimit;
    RegistryKey::ReadDword(Hive::LocalMachine, "Software\\Ulmara Devive", "MaxSendsPerUser", limit);
    return limit;
}

// Numbers the send for its caller and starts it; the number whatever the start gave.
int32_t StartSend(CSenderManager& senders, std::shared_ptr<ISender> sender)
{
    const std::optional<RpcAccess::Caller> caller = RpcAccess::CurrentCaller();
    senders.SetRunningLimit(SendsPerUser());
    const int32_t id = senders.AddSender(std::move(sender), caller ? caller->uid : 0);
    senders.StartSending(id);
    return id;
}

}  // namespace

AuxRpcHandler::AuxRpcHandler(std::shared_ptr<AuxComponents> components, GuiRegistrations* gui)
    : components_(std::move(components)), gui_(gui)
{ }

AuxRpcHandler::AuxRpcHandler(std::shared_ptr<AuxComponents> components, GUIRPCConnection* single)
    : components_(std::move(components)), single_(single)
{ }

GuiRegistrations* AuxRpcHandler::Registrations() const { return gui_ ? gui_ : CAuxRpcServer::Registrations(); }

std::string AuxRpcHandler::ToolPath(const std::string& name) const
{
    if (!components_->programFolder.empty())
        return components_->programFolder + "/" + name;
    return ProductFolders::GetAppFolderPath(nullptr, name);
}

bool AuxRpcHandler::RegisterConnection(const KorvelAV::RpcServers type, const std::string& connectInfo)
{
    if (type != KorvelAV::RPC_SERVER_GUI)
        return false;
    const std::optional<RpcAccess::Caller> caller = RpcAccess::CurrentCaller();
    if (single_ && caller)
        return single_->Register(connectInfo, caller->uid);
    GuiRegistrations* gui = Registrations();
    if (!gui || !caller)
        return false;
    // One registration per user: a member's registration never takes another user's callbacks.
    return gui->Register(connectInfo, caller->uid);
}

// Starting and stopping the core service, its start at boot and the repair tool are the machine's:
// root's and the active local user's (common/access); others get OperationFailed.
bool AuxRpcHandler::StartAvKernelService()
{
    RpcAccess::RequireMachineSwitch("StartAvKernelService");
    return AuxServiceControl::StartServiceAndWait(kCoreServiceName);
}
void AuxRpcHandler::StopAvKernelService()
{
    RpcAccess::RequireMachineSwitch("StopAvKernelService");
    AuxServiceControl::StopServiceAndWait(kCoreServiceName);
}
// The firewall runs inside the core service.
bool AuxRpcHandler::StartAvFirewallService()
{
    RpcAccess::RequireMachineSwitch("StartAvFirewallService");
    return AuxServiceControl::StartServiceAndWait(kCoreServiceName);
}
void AuxRpcHandler::StopAvFirewallService()
{
    RpcAccess::RequireMachineSwitch("StopAvFirewallService");
    AuxServiceControl::StopServiceAndWait(kCoreServiceName);
}

void AuxRpcHandler::StartUpdate(const std::string& cmdLine, const bool recvNotifies, const bool manual)
{
    // Only root chooses where the machine's updates come from.
    const std::optional<RpcAccess::Caller> caller = RpcAccess::CurrentCaller();
    std::string line = cmdLine;
    if (!caller || caller->uid != 0) {
        const UpdateCallers::MachineUpdateSource machine = UpdateCallers::LoadMachineUpdateSource();
        const std::string refused = UpdateCallers::RefusalForCaller(cmdLine, machine);
        if (!refused.empty())
            ThrowOperationFailed(2, refused);
        // Such a caller cannot read the machine's server, and leaves it to the service.
        line = UpdateCallers::WithMachineServers(cmdLine, machine);
    }
    if (components_->virusStats)
        components_->virusStats->StartSending();
    if (components_->updates) {
        // The update reports to the registration of its caller (root's: the active local user's).
        // The caller is set before the start, as the start itself may report, and put back when
        // no update started, so a running update keeps reporting to its own caller.
        std::lock_guard start(components_->updateStart);
        GuiRegistrations* gui = Registrations();
        const std::optional<RpcAccess::Caller> caller = RpcAccess::CurrentCaller();
        if (gui && components_->updates->IsUpdateRunning()) {
            components_->updates->StartUpdate(line, recvNotifies, manual);
        } else {
            const std::optional<uid_t> before
                = gui ? gui->SetUpdateCaller(caller ? std::optional<uid_t>(caller->uid) : std::nullopt) : std::nullopt;
            if (!components_->updates->StartUpdate(line, recvNotifies, manual) && gui)
                gui->SetUpdateCaller(before);
        }
    }
    StartDetachedProgram(ToolPath("Lomrix"), {"--send"});
}

void AuxRpcHandler::StopUpdate()
{
    if (components_->updates)
        components_->updates->StopUpdate();
}
void AuxRpcHandler::ContinueUpdate()
{
    if (components_->updates)
        components_->updates->ContinueUpdate();
}
int32_t AuxRpcHandler::GetLastUpdateSize()
{
    return components_->updates ? components_->updates->GetLastUpdateSize() : 0;
}
void AuxRpcHandler::QueryUpdateStatus() { }
bool AuxRpcHandler::IsUpdateRunning() { return components_->updates && components_->updates->IsUpdateRunning(); }

bool AuxRpcHandler::RebootSystem() { return AuxPower::PowerActionForCurrentCaller(AuxPower::Action::Reboot); }
bool AuxRpcHandler::ShutdowsSystem() { return AuxPower::PowerActionForCurrentCaller(AuxPower::Action::PowerOff); }

void AuxRpcHandler::AutoRunEnable(const bool isenable)
{
    RpcAccess::RequireMachineSwitch("AutoRunEnable");
    RegistryKey::DeleteValue(Hive::CurrentUser, kRunKey, kRunValue);
    RegistryKey::DeleteValue(Hive::LocalMachine, kRunKey, kRunValue);
    if (isenable && RegistryKey::CreateKey(Hive::LocalMachine, kRunKey))
        RegistryKey::WriteString(
            Hive::LocalMachine, kRunKey, kRunValue, ProductFolders::GetCoreServiceFolderPath("ulmara") + " /min");
    AuxServiceControl::SetServiceStartType(
        kCoreServiceName, isenable ? Platform::Scm::kStartAuto : Platform::Scm::kStartDemand);
}

bool AuxRpcHandler::StartRepair(const int32_t)
{
    RpcAccess::RequireMachineSwitch("StartRepair");
    StartDetachedProgram(ToolPath("Pelbin"), {"-r"});
    return true;
}

void AuxRpcHandler::ExecuteDelayed(const std::string& cmdline, const int32_t period)
{
    // The command runs as the caller that asked for it; a call without a known caller is dropped.
    // A caller past its bounds of pending commands is told so.
    if (const std::optional<RpcAccess::Caller> caller = RpcAccess::CurrentCaller()) {
        const std::string refused = components_->delayedExecutor->Add(cmdline, period, *caller);
        if (!refused.empty())
            ThrowOperationFailed(2, refused);
    }
}

void AuxRpcHandler::AddVirusStat(const std::string& threatName)
{
    if (components_->virusStats)
        components_->virusStats->AddVirus(threatName);
}
void AuxRpcHandler::DestroySender(const int32_t sender) { components_->senders->DestroySender(sender); }

int32_t AuxRpcHandler::StartSendingFile(const std::string& file)
{
    return StartSend(
        *components_->senders, std::make_shared<CSimpleSender>(file, CallerOpener(), components_->netSettings()));
}
int32_t AuxRpcHandler::StartSendingFalse(const std::string& file, const std::string& threatName)
{
    return StartSend(*components_->senders,
        std::make_shared<CSmartSender>(file, threatName, true, std::to_string(ProductFolders::GetPcId()),
            CallerOpener(), components_->netSettings()));
}
void AuxRpcHandler::StopSending(const int32_t sender) { components_->senders->StopSending(sender); }
void AuxRpcHandler::GetSenderInfo(KorvelAV::SenderInfo& _return, const int32_t sender)
{
    SendProgress progress;
    components_->senders->GetSenderInfo(sender, progress);
    _return = AuxRecords::ToContract(progress);
}
void AuxRpcHandler::GetUpdaterHistoryEntry(KorvelAV::UpdaterHistoryEntry& _return, const int32_t num)
{
    // An index outside the history answers an empty record.
    UpdateHistoryEntry entry;
    if (components_->updates)
        components_->updates->GetUpdaterHistoryEntry(num, entry);
    _return = AuxRecords::ToContract(entry);
}
int32_t AuxRpcHandler::GetUpdaterHistorySize()
{
    return components_->updates ? components_->updates->GetUpdaterHistorySize() : 0;
}

bool AuxRpcHandler::SendCustomerInfo(const KorvelAV::CustomerSupportInfo& info)
{
    const AuxNet::NetSettings settings = components_->netSettings();
    AuxNet::HttpRequest request;
    request.url = AuxNet::ServerUrl(settings.statServer, "/pmail/");
    request.http10 = true;
    request.form = {{"firstname", info.FirstName}, {"lastname", info.LastName}, {"email", info.Email},
        {"description", info.Description}, {"productid", std::to_string(static_cast<std::uint32_t>(info.ProductId))}};
    // Sent only when the server took it: an error answer is no delivery.
    return AuxNet::Perform(request, settings).Success();
}

int32_t AuxRpcHandler::CheckInternetConnection()
{
    const AuxNet::NetSettings settings = components_->netSettings();
    std::vector<std::pair<std::string, std::string>> probes = {
        {settings.probeSite, "<title>Ulmara"},
        {settings.probeVendor, "<title>Microsoft Corporation</title>"},
        {settings.probeSearch, "<title>Google</title>"},
    };
    std::sort(probes.begin(), probes.end());
    // A probe page is small; a body past this cannot be one and is not kept.
    constexpr std::size_t kPageLimit = 1 << 20;
    for (const auto& [url, title] : probes) {
        std::string page;
        AuxNet::HttpRequest request;
        request.url = url;
        request.http10 = true;
        request.body = [&page](const char* data, std::size_t size) {
            if (page.size() + size > kPageLimit)
                return false;
            page.append(data, size);
            return true;
        };
        if (AuxNet::Perform(request, settings).transferred && page.find(title) != std::string::npos)
            return 1;
    }
    return 0;
}

void AuxRpcHandler::GetNextBanner()
{
    if (GuiRegistrations* gui = Registrations()) {
        const std::optional<RpcAccess::Caller> caller = RpcAccess::CurrentCaller();
        gui->SetBannerCaller(caller ? std::optional<uid_t>(caller->uid) : std::nullopt);
    }
    if (components_->banners)
        components_->banners->RequestBanner();
}
int64_t AuxRpcHandler::GetLastUpdateTime()
{
    return components_->updates ? components_->updates->GetLastUpdateTime() : -1;
}
void AuxRpcHandler::ReplyBanner(const std::string& packageId, const std::string& fileId, const bool dontShow,
    const bool wasClicked, const int32_t showPeriod)
{
    if (components_->banners)
        components_->banners->ReplyBanner(packageId, fileId, dontShow, wasClicked, showPeriod);
}

void AuxRpcHandler::DownloadFile(const std::string& url, const std::string& path)
{
    if (const std::optional<RpcAccess::Caller> caller = RpcAccess::CurrentCaller())
        components_->downloader->Start(url, path, *caller);
}

int32_t AuxRpcHandler::GetDownloadedSize()
{
    // The caller's own last download.
    const std::optional<RpcAccess::Caller> caller = RpcAccess::CurrentCaller();
    return caller ? components_->downloader->DownloadedSize(caller->uid) : 0;
}
int32_t AuxRpcHandler::GetPCID() { return static_cast<int32_t>(ProductFolders::GetPcId()); }
