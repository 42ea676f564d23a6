#include "gui/views/update/UpdateServices.h"

#include <cerrno>

#include "contract/ContractProtocol.h"
#include "contract/gen-cpp/ServiceRpc.h"
#include "gui/shell/AppSettings.h"
#include "platform/netstate/netstate.h"
#include "platform/registry/registry.h"

namespace KorvelAV::Update {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

std::string ReadUpdateServer()
{
    std::string server;
    if (!RegistryKey::ReadString(Hive::LocalMachine, kProductMachineKey, kUpdateServerValue, server)) {
        const int reason = Platform::Registry::LastError();
        return reason == EACCES || reason == EPERM ? std::string() : kDefaultUpdateServer;
    }
    if (server.empty())
        return kDefaultUpdateServer;
    for (unsigned char c : server)
        if (c <= 0x20 || c == '"' || c == 0x7f)
            return kDefaultUpdateServer;
    return server;
}

void ReloadCoreAfterUpdate(const std::string& pipeName)
{
    auto protocol = Contract::OpenPipeProtocol(pipeName, Contract::PipeScope::Machine, Contract::ProtocolLimits {});
    ServiceRpcClient client(protocol);
    client.ReloadCore();
    protocol->getTransport()->close();
}


CAppUpdateClientEnvironment::CAppUpdateClientEnvironment(
    CUpdateData& data, const Shell::CAppSettings& settings, Hooks hooks)
    : data_(data), settings_(settings), hooks_(std::move(hooks))
{
}

bool CAppUpdateClientEnvironment::HasInternetConnection()
{
    return hooks_.connectionTest ? hooks_.connectionTest() : Platform::NetState::HasInternetConnection();
}

void CAppUpdateClientEnvironment::ShowUpdateInTray(const std::string& title)
{
    if (hooks_.showTray)
        hooks_.showTray(title);
}

void CAppUpdateClientEnvironment::HideUpdateInTray()
{
    if (hooks_.hideTray)
        hooks_.hideTray();
}

void CAppUpdateClientEnvironment::SetLastProgramUpdateNow()
{
    data_.SetLastUpdateTimeBinNow();
    data_.SaveLastUpdateTimeBin();
}

void CAppUpdateClientEnvironment::SetLastBasesUpdateNow()
{
    data_.SetLastUpdateTimeDBOK(-1);
    data_.SaveLastUpdateTimeDBOK();
}

void CAppUpdateClientEnvironment::SetLastFailureNow() { data_.SetLastFailureTimeNow(); }

void CAppUpdateClientEnvironment::ReloadCore() { ReloadCoreAfterUpdate(hooks_.corePipe); }

bool CAppUpdateClientEnvironment::SetupProgramExists() { return data_.SetupProgramExists(); }

std::string CAppUpdateClientEnvironment::ReadTempVersion() { return data_.ReadTempVersion(); }

bool CAppUpdateClientEnvironment::NotInstalledReminderEnabled()
{
    return settings_.GetEnableNotInstalledUpdateReminder();
}

void CAppUpdateClientEnvironment::Dispatch(std::function<void()> call)
{
    if (hooks_.dispatch)
        hooks_.dispatch(std::move(call));
}

}  // namespace KorvelAV::Update
