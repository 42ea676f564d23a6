// The interface program's application object: InitInstance runs the start-up in its fixed order
// (crash handling, logging, command line and single instance, skin, tray icon, settings, the
// companion objects, the three service connections, the main window) and ExitInstance tears it
// down in its own order. The object owns the three service proxies, the scan request queue and
// the option mirror and the update client, and offers them through its accessors.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/connections/AuxServiceRpcProxy.h"
#include "gui/connections/FirewallRpcProxy.h"
#include "gui/connections/FirewallRuleHandler.h"  // the program's firewall settings model
#include "gui/connections/CollectionMirror.h"
#include "gui/connections/GuiRpc.h"
#include "gui/connections/NotificationManager.h"
#include "gui/connections/RpcProxy.h"
#include "gui/shell/ScanRequestQueue.h"
#include "platform/ui/mfc/afxwin.h"

class CBasesOutdatedRaiser;
class CDlgExpTaskPrompt;

namespace KorvelAV::Gui {
class CUsbScanDialogs;
}

namespace ui {
class LogOutWatch;
}
namespace Platform::Power {
class ResumeWatch;
}

namespace KorvelAV::Shell {

class CAppData;
class CAppUpdateClient;
class COptionMirror;
class CrashReports;
class CUpdateScheduleStore;
class CVeridanDlg;
class CSplashThread;
class CwapTrayIcon;
class SingleInstance;

// Service names of the service layer.
inline constexpr char kAuxServiceName[] = "UlmaraDORidSvc";
inline constexpr char kCoreServiceName[] = "UlmaraAVCoreSvc";
// The firewall pipe is served by the core service.
inline constexpr char kFirewallServiceName[] = "UlmaraAVCoreSvc";
inline constexpr char kFullLogKey[] = "Software\\Ulmara Devive";
inline constexpr char kFullLogValue[] = "EnableFullLog";
inline constexpr UINT kMainDialogTemplate = 30001;

// What the program is started with; the defaults are the installed program's.
struct AppOptions {
    std::vector<std::string> args;  // the argument vector, the program first
    std::string skinPath;  // empty: "ui.xml" in the program folder
    std::chrono::milliseconds startPause {1000};  // after the interface server starts
    // Starts a service by name through the service layer; empty: the real one.
    std::function<bool(const std::string&)> startService;
};

// The record SendServerDataParams builds: the interface language code.
struct ServerDataParams {
    std::string language;
};

class CVeridanApp : public CWinApp {
public:
    explicit CVeridanApp(AppOptions options = {});
    ~CVeridanApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL PreTranslateMessage(MSG* msg) override;

    Gui::CRpcProxy& GetRpcProxy() { return core_; }
    Gui::CAuxServiceRpcProxy& GetAuxRpcProxy() { return aux_; }
    Gui::CFirewallRpcProxy& GetFirewallRpcProxy() { return *firewall_; }
    Gui::CFirewallRuleHandler& GetFirewallModel() { return *firewallModel_; }
    CScanRequestQueue& GetScanRequestQueue() { return scans_; }
    COptionMirror* GetOptionMirror() { return optionMirror_.get(); }
    // The mirrored collections of the core service, brought up to date by the main window.
    Gui::ServiceCollectionMirrors& GetCollectionMirrors() { return mirrors_; }
    Gui::CNotificationManager* GetNotificationManager() { return notifications_.get(); }
    CwapTrayIcon* GetTrayIcon() { return tray_.get(); }
    // Null before start-up made it and after exit.
    CAppUpdateClient* GetUpdateClient() { return updateClient_.get(); }
    CVeridanDlg* GetMainDialog() const;

    void TouchActivityTime();
    std::int64_t SecondsSinceActivity() const;

    bool EnsureAuxServiceConnection();
    bool EnsureCoreServiceConnection();
    bool EnsureFirewallServiceConnection();
    bool RequestRepairIfCoreDown();
    // Builds the record; the contract has no call that takes it, so nothing is sent.
    ServerDataParams SendServerDataParams();

    bool Started() const { return started_; }
    // Whether the splash thread was started (it is not with "/auto" or DisableSplashScreen).
    bool SplashStarted() const { return splashStarted_; }
    const std::string& LowerCommandLine() const { return commandLine_; }
    // The process command line as given: the arguments joined by blanks, one with a blank quoted.
    const std::string& ProcessCommandLine() const { return rawCommandLine_; }
    // The core service's state as the main window's service watch last read it.
    void SetCoreServiceState(std::uint32_t state) { coreServiceState_ = state; }
    std::uint32_t CoreServiceState() const { return coreServiceState_; }

private:
    bool StartService(const std::string& name);
    void SetUpLogging();

    AppOptions options_;
    bool started_ = false;
    bool splashStarted_ = false;
    std::time_t startTime_;
    std::time_t activityTime_;
    std::string commandLine_;
    std::string rawCommandLine_;
    std::atomic<std::uint32_t> coreServiceState_ {0};
    std::unique_ptr<ui::LogOutWatch> logOut_;
    std::unique_ptr<Platform::Power::ResumeWatch> power_;
    std::unique_ptr<CrashReports> crash_;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<CSplashThread> splash_;
    bool skinLoaded_ = false;
    Gui::CRpcProxy core_;
    Gui::CAuxServiceRpcProxy aux_;
    // The firewall settings model of the firewall page and the rule editor: built before the
    // firewall proxy, whose events it handles, and destroyed after it.
    std::mutex firewallPostMutex_;  // guards the notification thread the model posts to
    Gui::CNotificationManager* firewallPostTarget_ = nullptr;
    Gui::CoreProxyFirewallSettings firewallCore_ {core_};
    std::unique_ptr<Gui::FirewallAlertPresenter> firewallAlerts_;
    std::unique_ptr<Gui::CFirewallRuleHandler> firewallModel_;
    std::unique_ptr<Gui::CFirewallRpcProxy> firewall_;
    std::unique_ptr<Gui::CGUIRpc> guiServer_;
    CScanRequestQueue scans_;
    std::unique_ptr<COptionMirror> optionMirror_;
    Gui::ServiceCollectionMirrors mirrors_;
    std::unique_ptr<Gui::AlertPresenter> alerts_;
    std::unique_ptr<Gui::CNotificationManager> notifications_;
    // The removable-device scan windows' threads, joined at exit.
    std::unique_ptr<Gui::CUsbScanDialogs> usbScans_;
    std::unique_ptr<CwapTrayIcon> tray_;
    std::unique_ptr<CAppData> appData_;
    std::unique_ptr<CUpdateScheduleStore> scheduleStore_;
    // The update manager on the proxies; stopped and joined at exit before they disconnect.
    std::unique_ptr<CAppUpdateClient> updateClient_;
    // Shows the outdated-bases alert on its own thread when the main window's reminder asks.
    std::unique_ptr<CBasesOutdatedRaiser> basesRaiser_;
    std::unique_ptr<CDlgExpTaskPrompt> missedPrompt_;
};

CVeridanApp* VeridanApp();

}  // namespace KorvelAV::Shell
