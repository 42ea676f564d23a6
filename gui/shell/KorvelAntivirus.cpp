#include "gui/shell/KorvelAntivirus.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include <log4cplus/fileappender.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "gui/controls/ControlSkinning.h"
#include "gui/controls/VSStartupImages.h"
#include "gui/pages/alerts/AlertWindows.h"
#include "gui/pages/alerts/ServiceWindows.h"
#include "gui/pages/alerts/UpdateAlerts.h"
#include "gui/pages/base/VSCommonPopupDlgResizingTest.h"
#include "gui/scheduler/DlgExpTask.h"
#include "gui/scheduler/ScheduledTaskList.h"
#include "gui/scheduler/SkinScheduler.h"
#include "gui/pages/scan/ScanSummary.h"
#include "gui/pages/threats/ThreatsListCtrl.h"
#include "gui/pages/scan/DlgUSBScan.h"
#include "gui/shell/AppSettings.h"
#include "gui/shell/AppUpdateClient.h"
#include "gui/shell/ControlClassTable.h"
#include "gui/shell/CrashReports.h"
#include "gui/shell/Folders.h"
#include "gui/shell/KorvelAntivirusDlg.h"
#include "gui/shell/OptionMirror.h"
#include "gui/shell/ServiceControl.h"
#include "gui/shell/SingleInstance.h"
#include "gui/shell/Splash.h"
#include "gui/shell/TrayIcon.h"
#include "gui/shell/OutsidePrograms.h"
#include "gui/shell/ProgramDialogs.h"
#include "gui/shell/UpdateScheduleStore.h"
#include "gui/shell/Utilities.h"
#include "gui/skin/SkinScheme.h"
#include "platform/power/power.h"
#include "platform/registry/registry.h"
#include "platform/ui/logout.h"

namespace KorvelAV::Shell {

namespace {

CVeridanApp* gApp = nullptr;

log4cplus::Logger Log() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("common")); }

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string FormatWithProduct(unsigned id, const char* fallback)
{
    std::string pattern;
    if (!SkinStrings()(id, pattern))
        pattern = fallback;
    const std::string product = LoadProductName();
    const auto at = pattern.find("%s");
    if (at != std::string::npos)
        pattern.replace(at, 2, product);
    return pattern;
}

// Suspends a proxy's automatic reconnection for its scope, so an explicit attempt inside it
// never races the reconnect thread.
template <class Proxy>
class ReconnectGuard {
public:
    explicit ReconnectGuard(Proxy& proxy) : proxy_(proxy), was_(proxy.AutoConnect()) { proxy_.SetAutoConnect(false); }
    ~ReconnectGuard() { proxy_.SetAutoConnect(was_); }
    ReconnectGuard(const ReconnectGuard&) = delete;
    ReconnectGuard& operator=(const ReconnectGuard&) = delete;

private:
    Proxy& proxy_;
    const bool was_;
};

}  // namespace

CVeridanApp* VeridanApp() { return gApp; }

CVeridanApp::CVeridanApp(AppOptions options)
    : CWinApp("ulmara"), options_(std::move(options)), startTime_(std::time(nullptr)), activityTime_(startTime_),
      firewallAlerts_(std::make_unique<Gui::CFirewallAlertWindows>()),
      firewallModel_(std::make_unique<Gui::CFirewallRuleHandler>(
          firewallCore_,
          [this](std::function<void()> task) {
              // The firewall's questions are shown on the notification thread, while it runs.
              std::lock_guard lock(firewallPostMutex_);
              if (firewallPostTarget_)
                  firewallPostTarget_->PostTask(std::move(task));
          },
          *firewallAlerts_)),
      firewall_(std::make_unique<Gui::CFirewallRpcProxy>(std::make_shared<Gui::CFirewallEventHandler>(*firewallModel_))),
      scans_(core_)
{
    gApp = this;
    // The model is read whole each time the firewall connection comes up.
    firewallModel_->AttachService(*firewall_, [this] { return firewall_->IsConnected(); });
    firewall_->Connected.connect([this] { firewallModel_->ReadAll(); });
    for (const std::string& arg : options_.args) {
        const bool quote = arg.find(' ') != std::string::npos;
        rawCommandLine_ += (rawCommandLine_.empty() ? "" : " ") + (quote ? "\"" + arg + "\"" : arg);
    }
    // The threat lists read their collections through the core-service proxy.
    Gui::SetDefaultThreatsProxy(&core_);
    // The scan summary asks for a restart through the auxiliary service.
    Gui::SetSummaryAuxProxy(&aux_);
    usbScans_ = std::make_unique<Gui::CUsbScanDialogs>(core_);
    Gui::SetUsbScanDialogs(usbScans_.get());
    // Before any dialog is built: the program's own classes for the controls of its table.
    InstallDialogControlTable();
}

CVeridanApp::~CVeridanApp()
{
    updateClient_.reset();  // its tray state goes before the tray
    if (tray_)
        tray_->RemoveState(0, 0);
    tray_.reset();
    instance_.reset();  // stops the close watcher and waits for it
    Gui::SetUsbScanDialogs(nullptr);
    usbScans_.reset();
    if (Gui::SummaryAuxProxy() == &aux_)
        Gui::SetSummaryAuxProxy(nullptr);
    if (Gui::DefaultThreatsProxy() == &core_)
        Gui::SetDefaultThreatsProxy(nullptr);
    if (gApp == this)
        gApp = nullptr;
}

CVeridanDlg* CVeridanApp::GetMainDialog() const { return static_cast<CVeridanDlg*>(m_pMainWnd); }

void CVeridanApp::SetUpLogging()
{
    log4cplus::Logger log = Log();
    const std::string path = GetLogsFolderPath("application.log");
    log4cplus::SharedAppenderPtr appender(
        new log4cplus::RollingFileAppender(LOG4CPLUS_STRING_TO_TSTRING(path), 0x100000, 5, true, true));
    appender->setLayout(std::make_unique<log4cplus::TTCCLayout>(false));
    // On the root, so that the lines of the program's other loggers land in the same file.
    log4cplus::Logger::getRoot().addAppender(appender);
    std::uint32_t full = 0;
    const bool read = Platform::Registry::RegistryKey::ReadDword(
        Platform::Registry::Hive::LocalMachine, kFullLogKey, kFullLogValue, full);
    log.setLogLevel(read && full != 0 ? log4cplus::DEBUG_LOG_LEVEL : log4cplus::INFO_LOG_LEVEL);
}

BOOL CVeridanApp::InitInstance()
{
    // Signals end the session through the loop; blocked before any other thread starts.
    logOut_ = std::make_unique<ui::LogOutWatch>(
        [](int signal) { LOG4CPLUS_INFO(Log(), "Session end (signal " << signal << ")"); });
    // A resume of the machine reaches the main window as the power broadcast.
    power_ = std::make_unique<Platform::Power::ResumeWatch>([] {
        if (const HWND window = GetMainWindow())
            ::PostMessage(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    });
    crash_ = std::make_unique<CrashReports>();
    SetUpLogging();
    LOG4CPLUS_INFO(Log(), "~~~~~~~~~~~~~ Application started ~~~~~~~~~~~~~");
    LoadOpenProgramSetting();
    utsname name {};
    if (::uname(&name) == 0)
        LOG4CPLUS_INFO(Log(), "OS: " << name.sysname << " " << name.release);
    LOG4CPLUS_DEBUG(Log(), "Full log on");
    StartReportSender();

    std::string line;
    for (const std::string& arg : options_.args)
        line += (line.empty() ? "" : " ") + arg;
    commandLine_ = Lower(line);
    const CommandLine switches = ParseCommandLine(options_.args);

    instance_ = std::make_unique<SingleInstance>();
    if (switches.empty) {
        LOG4CPLUS_INFO(Log(), "Started with /empty");
        return FALSE;
    }
    const std::string skin = options_.skinPath.empty()
        ? GetAppFolderPath(reinterpret_cast<const void*>(&VeridanApp), "ui.xml")
        : options_.skinPath;
    if (LoadSkin(skin.c_str()) != S_OK) {
        LOG4CPLUS_ERROR(Log(), "The skin " << skin << " could not be loaded");
        return FALSE;
    }
    skinLoaded_ = true;
    // The images the kit's windows share, then the popups' skin set.
    InitControlImages();
    InitPopupDialogImages();
    InitMessageBoxImages();
    SetUpPopupSkins();
    instance_->StartCloseWatcher([this] { return m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr; });

    if (switches.installDate)
        WriteInstallDate();
    if (switches.uninstall) {
        instance_->RunUninstallSweep();
        return FALSE;
    }
    if (instance_->TestSingleInstance()) {
        HandOverToRunningInstance(switches.scanPath);
        LOG4CPLUS_INFO(Log(), "Another instance runs; handed over");
        return FALSE;
    }

    tray_ = std::make_unique<CwapTrayIcon>();
    tray_->Init();
    tray_->SetNotifyTarget(GetCurrentThreadId());
    tray_->AddState(3, FormatWithProduct(2779, "%s is starting"));
    tray_->AddState(0, FormatWithProduct(2781, "%s"));

    RegisterControlKit();
    RegisterScheduleEditorClasses();

    if (CheckPendingReinstall(
            [](const std::string& text, const std::string& caption, UINT) {
                // No message box yet: the question is logged and answered No (no restart).
                LOG4CPLUS_WARN(Log(), caption << ": " << text);
                return 7;  // IDNO
            },
            [this] { aux_.RebootSystem(); }))
        return FALSE;

    appData_ = std::make_unique<CAppData>(&scans_);
    SetAppData(appData_.get());
    if (!switches.autoStart && !appData_->Settings().GetDisableSplashScreen()) {
        splash_ = std::make_unique<CSplashThread>();
        splash_->Start();
        splashStarted_ = true;
        LOG4CPLUS_INFO(Log(), "Splash shown");
    }
    appData_->LoadLastScanned();
    scheduleStore_ = std::make_unique<CUpdateScheduleStore>(&appData_->Settings());
    SetUpdateScheduleStore(scheduleStore_.get());
    appData_->OnStartup();

    optionMirror_ = std::make_unique<COptionMirror>(core_);
    // The notification thread's alerts are shown as the alert windows, modally on that thread.
    auto alerts = std::make_unique<Gui::CAlertWindows>(0);
    // A device scan the question started is followed in the device-scan window, owned by the
    // main window (the question runs on the notification thread).
    alerts->SetDeviceAnswers(&core_, [](const std::string& device, std::int64_t task) {
        LOG4CPLUS_INFO(Log(), "Device " << device << " is scanned by task " << task);
        Gui::StartUsbScanDialog(device, task, GetMainWindow());
    });
    alerts_ = std::move(alerts);
    notifications_ = std::make_unique<Gui::CNotificationManager>(core_, *alerts_, std::chrono::milliseconds(500));
    {
        std::lock_guard lock(firewallPostMutex_);
        firewallPostTarget_ = notifications_.get();
    }
    // The update manager, its alerts and its queued calls belong to this (the interface) thread.
    updateClient_ = std::make_unique<CAppUpdateClient>(*scheduleStore_, appData_->Settings(), core_, aux_, tray_.get(),
        [this] { return SecondsSinceActivity(); });
    guiServer_ = std::make_unique<Gui::CGUIRpc>(updateClient_->Receivers());
    try {
        guiServer_->Start(3);
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(Log(), "The interface server did not start: " << e.what());
    }
    std::this_thread::sleep_for(options_.startPause);

    aux_.TryConnect();
    core_.TryConnect();
    firewall_->TryConnect();
    EnsureCoreServiceConnection();
    EnsureFirewallServiceConnection();
    aux_.TryConnect();
    core_.TryConnect();
    firewall_->TryConnect();
    if (aux_.IsConnected())
        SendServerDataParams();
    LOG4CPLUS_INFO(Log(),
        "Connections: core " << core_.IsConnected() << ", auxiliary " << aux_.IsConnected() << ", firewall "
                             << firewall_->IsConnected());

    MainWindowParts parts;
    parts.firewall = firewallModel_.get();
    parts.updateClient = &updateClient_->Manager();
    // While the core service starts, the start window waits for it with the tray's start-up state.
    basesRaiser_ = std::make_unique<CBasesOutdatedRaiser>();
    parts.dialogs.basesOutdated = [this](CWnd*) { basesRaiser_->Raise(); };
    parts.dialogs.serviceStart = [this](CWnd* parent) {
        CTrayStartState tray(tray_.get());
        CDlgServiceStart window([this] { return static_cast<int>(CoreServiceState()); }, tray, parent);
        window.DoModal();
    };
    AddProgramDialogs(parts.dialogs, appData_->Settings(), [this] { return CoreServiceState(); });
    auto* dialog = new CVeridanDlg(*this, std::move(parts));
    m_pMainWnd = dialog;
    if (!dialog->Create(kMainDialogTemplate, nullptr)) {
        LOG4CPLUS_ERROR(Log(), "The main window could not be created");
        return FALSE;
    }
    instance_->OnMainWindowReady([this] {
        if (splash_ && !appData_->Settings().GetDisableSplashScreen())
            splash_->Close();
    });

    // The firewall page fills from the model's signals: the model is read again for it.
    if (firewall_->IsConnected())
        firewallModel_->ReadAll();
    scans_.SetTarget(dialog->GetSafeHwnd(), kScanRequestMessage);
    // Scheduled scans fire on the main window's timer while the scheduler is switched on.
    missedPrompt_ = std::make_unique<CDlgExpTaskPrompt>(dialog);
    appData_->TaskList().StartFiring(missedPrompt_.get());
    if (appData_->Settings().GetSchedulerEnabled())
        appData_->TaskList().SetOwnerWindow(dialog->GetSafeHwnd());
    notifications_->Start();
    // The day-changed signal runs the update client's daily check; the window drops the slot.
    dialog->Signals().dayChanged.connect([client = &updateClient_->Manager()] { client->RunPeriodCheck(); });
    updateClient_->Start();
    if (!switches.scanPath.empty()) {
        const std::vector<std::string> paths {switches.scanPath};
        scans_.Push(kCustomScan, &paths);
    }

    started_ = true;
    instance_->CreateStartedMutex();
    LOG4CPLUS_INFO(Log(), "Start-up complete");
    return TRUE;
}

int CVeridanApp::ExitInstance()
{
    if (appData_)
        appData_->TaskList().StopTimer();
    splash_.reset();  // closes a splash still up and waits for its thread
    if (m_pMainWnd) {
        m_pMainWnd->DestroyWindow();
        delete m_pMainWnd;
        m_pMainWnd = nullptr;
    }
    // The update manager's thread is joined while the proxies and the interface server still
    // serve it.
    if (updateClient_)
        updateClient_->Stop();
    // Device-scan windows still open end now; their threads are joined.
    Gui::SetUsbScanDialogs(nullptr);
    usbScans_.reset();
    aux_.StopAvKernelService();
    aux_.StopAvFirewallService();
    core_.SetAutoConnect(false);
    aux_.SetAutoConnect(false);
    firewall_->SetAutoConnect(false);
    core_.Disconnect();
    aux_.Disconnect();
    firewall_->Disconnect();
    {
        std::lock_guard lock(firewallPostMutex_);
        firewallPostTarget_ = nullptr;
    }
    if (auto* firewallAlerts = dynamic_cast<Gui::CFirewallAlertWindows*>(firewallAlerts_.get()))
        firewallAlerts->CloseOpenAlert();  // an open firewall question ends as blocked
    notifications_.reset();  // closes an open alert and stops the thread
    basesRaiser_.reset();  // closes an open outdated-bases alert and joins its thread
    guiServer_.reset();
    updateClient_.reset();
    if (appData_)
        appData_->OnExit();
    SetUpdateScheduleStore(nullptr);
    scheduleStore_.reset();
    SetAppData(nullptr);
    appData_.reset();
    if (skinLoaded_) {
        UnloadSkin();
        skinLoaded_ = false;
    }
    const int code = CWinApp::ExitInstance();
    LOG4CPLUS_INFO(Log(), "~~~~~~~~~~~~~ Application exited (" << code << ") ~~~~~~~~~~~~~");
    power_.reset();
    logOut_.reset();
    return code;
}

BOOL CVeridanApp::PreTranslateMessage(MSG* msg)
{
    // The tray icon's thread messages go to the main window before dispatch.
    if (msg->hwnd == nullptr && m_pMainWnd && GetMainDialog()->OnTrayMessage(msg->message))
        return TRUE;
    return CWinApp::PreTranslateMessage(msg);
}

void CVeridanApp::TouchActivityTime() { activityTime_ = std::time(nullptr); }

std::int64_t CVeridanApp::SecondsSinceActivity() const
{
    return static_cast<std::int64_t>(std::time(nullptr) - activityTime_);
}

bool CVeridanApp::StartService(const std::string& name)
{
    LOG4CPLUS_INFO(Log(), "Starting service " << name);
    if (options_.startService)
        return options_.startService(name);
    return StartServiceByName(name, stderr);
}

bool CVeridanApp::EnsureAuxServiceConnection()
{
    if (aux_.IsConnected())
        return true;
    ReconnectGuard guard(aux_);
    if (!StartService(kAuxServiceName))
        return false;
    aux_.TryConnect();
    if (aux_.IsConnected())
        SendServerDataParams();
    return aux_.IsConnected();
}

bool CVeridanApp::EnsureCoreServiceConnection()
{
    if (core_.IsConnected())
        return true;
    ReconnectGuard guard(core_);
    if (EnsureAuxServiceConnection())
        aux_.StartAvKernelService();
    else if (!StartService(kCoreServiceName))
        return false;
    core_.TryConnect();
    return core_.IsConnected();
}

bool CVeridanApp::EnsureFirewallServiceConnection()
{
    if (firewall_->IsConnected())
        return true;
    ReconnectGuard guard(*firewall_);
    if (EnsureAuxServiceConnection())
        aux_.StartAvFirewallService();
    else if (!StartService(kFirewallServiceName))
        return false;
    firewall_->TryConnect();
    return firewall_->IsConnected();
}

bool CVeridanApp::RequestRepairIfCoreDown()
{
    if (core_.IsConnected())
        return true;
    ReconnectGuard guard(core_);
    return aux_.StartRepair(0);
}

ServerDataParams CVeridanApp::SendServerDataParams()
{
    ServerDataParams params;
    if (!SkinStrings()(9997, params.language))
        params.language.clear();
    return params;
}

}  // namespace KorvelAV::Shell
