// The update client's reach into the machine: the update server's address and the reload of the
// core service after new bases.
#pragma once

#include <functional>
#include <string>

#include "gui/connections/RpcProxy.h"
#include "gui/views/update/ClientQueue.h"
#include "gui/views/update/UpdateManager.h"

namespace KorvelAV::Shell {
class CAppSettings;
}

namespace KorvelAV::Update {

// The machine key of the product and the value that names the update server.
inline constexpr char kProductMachineKey[] = "Software\\Ulmara Devive";
inline constexpr char kUpdateServerValue[] = "UpdateServer";
inline constexpr char kDefaultUpdateServer[] = "http://update.korvelav.local/";

// The REG_SZ "UpdateServer" under the machine key; the built-in address when it is missing, empty
// or holds a blank, a quote or a control character (it goes on the updater's command line as is).
// Empty when this user may not read the machine's registry (only root may): the command line then
// names no server, and the auxiliary service runs the update on the machine's own.
std::string ReadUpdateServer();

// One ReloadCore call on a connection of its own to the core service's pipe (the server must run
// as root or as this user). Throws on a failed connection or call.
void ReloadCoreAfterUpdate(const std::string& pipeName);

// The client queue's environment in the program: the system's connection test, the update-data
// store's times and version files, the program's settings, the core reload, and the tray and the
// dispatcher of the interface thread as the application hands them in.
class CAppUpdateClientEnvironment : public UpdateClientEnvironment {
public:
    struct Hooks {
        std::function<void(const std::string& title)> showTray;
        std::function<void()> hideTray;
        std::function<void(std::function<void()>)> dispatch;
        std::function<bool()> connectionTest;  // null: the system's
        std::string corePipe = Gui::kCoreServicePipe;
    };
    CAppUpdateClientEnvironment(CUpdateData& data, const Shell::CAppSettings& settings, Hooks hooks);

    bool HasInternetConnection() override;
    void ShowUpdateInTray(const std::string& title) override;
    void HideUpdateInTray() override;
    void SetLastProgramUpdateNow() override;
    void SetLastBasesUpdateNow() override;
    void SetLastFailureNow() override;
    void ReloadCore() override;
    bool SetupProgramExists() override;
    std::string ReadTempVersion() override;
    bool NotInstalledReminderEnabled() override;
    void Dispatch(std::function<void()> call) override;

private:
    CUpdateData& data_;
    const Shell::CAppSettings& settings_;
    const Hooks hooks_;
};

}  // namespace KorvelAV::Update
