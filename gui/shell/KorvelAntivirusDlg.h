// The interface program's main window: the skinned dialog 30001 with its column of menu buttons
// and one visible page beside it. It builds every page and panel as its child, selects them by
// page index, offers its signals, scan-task watcher and system-status model to the pages, watches
// the two services' states on a thread of its own, takes the scan requests the queue posts to it
// and the paths another start hands over, and ends the program on a close request.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/connections/FirewallRuleHandler.h"  // the firewall model of the page and the rule editor
#include "gui/shell/MainPages.h"
#include "gui/skin/SkinDialog.h"
#include "platform/shell/drop.h"

class CDlgBanner;

namespace Platform::Instance {
class WindowMark;
}

namespace KorvelAV::Update {
class CBaseUpdate;
}

class CStyledButton;
class CVSButton;

namespace KorvelAV::Shell {

class CVeridanApp;
class CwapTrayIcon;

// The service a page index needs before its menu button is enabled.
enum class PageService { None, Core, Firewall, Aux };
PageService ServiceOfPage(int index);

// The main window's switches of the process command line: the program path is skipped (up to
// its closing quote when quoted, else up to the first blank), the rest searched without regard
// to letter case; "/min" wins over "/quickscan".
struct MainWindowSwitches {
    bool minimised = false;
    bool quickScan = false;
};
MainWindowSwitches ParseMainWindowSwitches(const std::string& commandLine);

// Whether the program was started to live in the notification area ("/min"); cleared when the
// main window is shown.
bool StartMinimised();

// The auto-restart question's answer: IDOK to exit, and whether to start again after `delay`
// seconds.
struct AutoRestartAnswer {
    int result = IDOK;
    bool restartLater = false;
    std::int32_t delay = 0;
};

// The dialogs the main window's handlers run, modally. An empty member answers as the user
// closing that dialog would; the auto-restart question answers exit without a restart.
struct MainWindowDialogs {
    std::function<void(CWnd* parent)> mainClose;
    std::function<AutoRestartAnswer(CWnd* parent)> autoRestart;
    std::function<void(CWnd* parent)> basesOutdated;
    // The core-repair dialog for a repair that begins (state 0).
    std::function<void(CWnd* parent)> coreRepair;
    // The about box; empty: the splash dialog.
    std::function<void(CWnd* parent)> about;
    // The service-start dialog while the core service is start pending.
    std::function<void(CWnd* parent)> serviceStart;
    // Repaints the open alert window after the machine resumed.
    std::function<void()> resumeAlert;
    // The customer support form.
    std::function<void(CWnd* parent)> supportForm;
    // The firewall rule question of a request (wParam, lParam): its result. The dialog makes
    // itself known through PublishFirewallRuleWindow. Empty: the application rule editor below.
    std::function<LRESULT(CWnd* parent, WPARAM, LPARAM)> firewallRule;
    // The application rule editor of message 3372 (application, initial rule): IDOK when saved.
    // Empty: the program's one editor over the parts' firewall model (IDCANCEL without one).
    std::function<INT_PTR(const KorvelAV::FwApplication&, const KorvelAV::FwRule&)> appRulesEditor;
};

// What the window is built with; the defaults are the program's own.
struct MainWindowParts {
    MainPageFactory pages;  // empty: MakeMainPage
    // Whether a service's connection is up; empty: the application's proxies.
    std::function<bool(PageService)> connected;
    // A service's state (1 stopped ... 4 running, 0 unreadable); empty: the service layer.
    std::function<std::uint32_t(const std::string&)> serviceState;
    std::unique_ptr<IScanTaskWatcher> watcher;  // empty: the scan task monitor
    // What the system-status items watch; empty: the application's connections and mirrors.
    std::unique_ptr<Status::IStatusEnvironment> statusEnvironment;
    MainWindowDialogs dialogs;
    // The program's full path for the restart command line; empty: this process's executable.
    std::string programPath;
    // The update client: new bases times go to it, its bases-time signal refreshes the updates
    // page. Null: none runs; the times are dropped.
    Update::CBaseUpdate* updateClient = nullptr;
    // Reloads the firewall settings model (applications, rules, system groups, web rules) when
    // the firewall connection is regained; empty: nothing to reload.
    std::function<void()> reloadFirewall;
    // The update client's new-bases-time operation, given the auxiliary service's last update
    // time when its connection is regained; empty: the time is only read.
    std::function<void(std::int64_t)> newBasesTime;
    // The tray icon the window shows its states in; null: the application's.
    CwapTrayIcon* tray = nullptr;
    // Whether the internet is reachable, asked on the online-day thread; empty:
    // IsInternetConnected with the auxiliary service.
    std::function<bool()> internetConnected;
    // The firewall settings model the firewall page and the rule editor show; null: the page is
    // its template's plain dialog.
    Gui::CFirewallRuleHandler* firewall = nullptr;
};

// Messages of the program to the main window.
inline constexpr UINT kCoreConnectionMessage = 0x69B;  // wParam 1 lost, 0 connected
inline constexpr UINT kAuxConnectionMessage = 0x69C;
inline constexpr UINT kFirewallConnectionMessage = 0x69D;
inline constexpr UINT kBannerMessage = 0x6BC;  // wParam: heap BannerInfo record, freed once the banner has it
inline constexpr UINT kNewBasesTimeMessage = 0x6BD;  // wParam: heap record of two 32-bit words
inline constexpr UINT kCoreRepairMessage = 0x6BF;  // wParam: repair state
inline constexpr UINT kPageSwitchMessage = 0x65D;  // wParam: page index
inline constexpr UINT kShowScanProgressMessage = 0x7E8;
inline constexpr UINT kFirewallRuleMessage = 0xD2C;  // wParam, lParam: the rule request
inline constexpr UINT kCoreRepairStateMessage = 0x809;  // to the open core-repair dialog
inline constexpr UINT kRuleDialogQueryMessage = 0x6CA;  // to the open rule question: 0 keeps it
inline constexpr UINT kLinkClickedMessage = 0x48C;  // wParam: the link button's id

class CVeridanDlg : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr int kCloseButton = 200;
    static constexpr int kMinimiseButton = 205;
    // Menu buttons.
    static constexpr int kScanButton = 7000;
    static constexpr int kThreatsButton = 7002;
    static constexpr int kToolsButton = 7004;
    static constexpr int kSettingsButton = 7006;
    static constexpr int kUpdatesButton = 7008;
    static constexpr int kFirewallButton = 7012;
    static constexpr UINT kIcon = 360;
    static constexpr UINT kPulseTimer = 4325;
    static constexpr UINT kPulsePeriod = 200;  // ms
    static constexpr UINT kWatcherTimer = 4380;
    static constexpr UINT kTickTimer = 4390;
    static constexpr UINT kUpdateEventsTimer = 4320;  // one shot, 300000 ms
    static constexpr UINT kDayTimer = 4391;  // 5000 ms
    static constexpr UINT kOnlineDayTimer = 4392;  // 5000 ms
    // Commands.
    static constexpr int kAboutCommand = 107;
    static constexpr int kShowCommand = 138;
    static constexpr int kExitCommand = 139;
    static constexpr int kUpdateBasesCommand = 2612;
    static constexpr int kUpdateProgramCommand = 2613;
    static constexpr int kManualCommand = 101;
    static constexpr int kAutorunCommand = 140;
    static constexpr int kTaskManagerCommand = 141;
    static constexpr int kFeatureOnCommand = 2919;
    static constexpr int kFeatureOffCommand = 2920;
    static constexpr int kSupportCommand = 3005;
    static constexpr int kSupportLink = 3850;
    // System menu items.
    static constexpr UINT kSysRestore = 0xA7F;
    static constexpr UINT kSysSize = 0xA80;
    static constexpr UINT kSysMinimise = 0xA7A;
    static constexpr UINT kSysMaximise = 0xA7E;
    static constexpr UINT kSysAbout = 0xA34;

    explicit CVeridanDlg(CVeridanApp& app, MainWindowParts parts = {});
    ~CVeridanDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override { }

    // Shows the page of an index; an index without a page is only recorded.
    void SelectPage(int index);
    int CurrentPageIndex() const { return currentIndex_; }
    // The visible page, null before the first selection.
    IMainPage* VisiblePage() const { return visiblePage_; }
    IMainPage* Page(PageId page) const { return pages_[static_cast<std::size_t>(page)].get(); }
    // The active menu button's control id, 0 for none.
    int ActiveMenuButton() const;
    CStyledButton* MenuButton(int id) const;
    void ShowMainWindow();
    bool HiddenToTray() const { return hiddenToTray_; }

    MainWindowSignals& Signals() { return signals_; }
    IScanTaskWatcher& ScanTaskWatcher() { return *watcher_; }
    Status::CSSThreatManager& SystemStatus() { return status_; }
    Status::IStatusEnvironment& StatusEnvironment() { return *statusEnvironment_; }
    // Hides the window to the notification area, after the close dialog when that is wanted.
    void OnCloseButton();
    void MinimizeWindow();
    void SetSystemMenuState(bool minimised);
    // Builds the tray menu for the present connections and protection state and tracks it at the
    // cursor; the chosen command comes back as WM_COMMAND.
    void ShowTrayMenu();
    // The tray icon's thread messages: true for the three it takes (show, menu, balloon click).
    bool OnTrayMessage(UINT message);
    BOOL PreTranslateMessage(MSG* msg) override;
    // The customer support form, one at a time.
    void ShowSupportDialog();
    // The open core-repair dialog and the open firewall rule question (null: none), so later
    // messages reach them.
    void PublishCoreRepairWindow(HWND window);
    void PublishFirewallRuleWindow(HWND window);
    // Ends the program, after the auto-restart question when `ask`; false when it goes on.
    bool ExitApplication(bool ask);
    void SetBasesOutdated(bool outdated) { basesOutdated_ = outdated; }
    // 0 none, 1 repair running, 2 repair failed.
    int CoreRepairState() const;

    // The scan task of the last request taken from the queue, 0 for none.
    std::int64_t LastScanTask() const { return lastScanTask_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    // A path block another start of the program handed over: a custom scan of its paths.
    void OnDropFiles(HDROP drop);
    void OnConnectionChange(PageService service, bool lost);
    void SetPageEnabled(PageId page, bool enabled);
    void SetMenuButtonState(int id, bool connected);
    void OnCoreRepair(WPARAM state, LPARAM lParam);
    void OnDayTimer();
    void OnOnlineDayTimer();
    void OnReminderTick();
    // True when the system menu was shown.
    bool OnCaptionButton(UINT message, WPARAM hit, LPARAM point);
    void ShowScanProgressPage();
    LRESULT OnFirewallRule(WPARAM wParam, LPARAM lParam);
    void SetTitle(const std::string& title);
    void ConnectWatcher();
    void WatchConnections();
    bool PaintIconic();
    CwapTrayIcon* Tray();
    void ShowAbout();
    void BuildSystemMenu();
    void OnPulse();
    void JoinOnlineDay();
    bool Connected(PageService service) const;
    bool PageOf(int index, int& button, IMainPage*& page) const;
    void CreatePages();
    void OnCurrentThreatChanged(Status::ISystemStatusThreat* item);
    // Shows the OK or the danger panel by the danger state while the system-scan page shows.
    void ShowStatusPanels();
    void StartServiceWatch();
    void StopServiceWatch();
    void ServiceWatch();

    CVeridanApp& app_;
    MainWindowParts parts_;
    // In construction order; destroyed in reverse.
    std::array<std::unique_ptr<IMainPage>, kPageCount> pages_;
    std::unique_ptr<Platform::Instance::WindowMark> mark_;
    HICON icon_ = nullptr;
    bool hiddenToTray_ = false;
    CVSButton* closeButton_ = nullptr;
    CVSButton* minimiseButton_ = nullptr;
    int activeButton_ = 0;
    IMainPage* visiblePage_ = nullptr;
    int currentIndex_ = 0;
    MainWindowSignals signals_;
    std::unique_ptr<IScanTaskWatcher> watcher_;
    // The environment outlives the list, whose items watch it.
    std::unique_ptr<Status::IStatusEnvironment> statusEnvironment_;
    Status::CSSThreatManager status_;
    std::unique_ptr<CDlgBanner> banner_;
    int basesTimeSlot_ = 0;  // the updates page's slot on the update client's bases-time signal
    std::int64_t lastScanTask_ = 0;
    bool aboutOpen_ = false;
    bool supportOpen_ = false;
    bool danger_ = false;  // a problem of the status list stands
    std::uint32_t scanTrayState_ = 0;
    HWND ruleWindow_ = nullptr;
    HWND repairWindow_ = nullptr;  // under repairMutex_
    std::vector<boost::signals2::scoped_connection> watcherLinks_;
    std::vector<HBITMAP> sysMenuBitmaps_;
    bool firstPulse_ = true;
    bool serviceStartOpen_ = false;
    bool basesOutdated_ = false;
    // Wall-clock second of the next bases-outdated reminder.
    std::int64_t reminderTime_ = 0;
    SYSTEMTIME lastDay_ {};
    mutable std::mutex repairMutex_;
    int repairState_ = 0;
    bool repairOpen_ = false;
    std::mutex onlineMutex_;
    SYSTEMTIME onlineLastDay_ {};
    std::thread onlineThread_;
    std::atomic<bool> onlineRunning_ {false};

    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    bool watchStop_ = false;
    std::thread watchThread_;
};

}  // namespace KorvelAV::Shell
