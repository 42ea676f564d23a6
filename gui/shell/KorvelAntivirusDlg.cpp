#include "gui/shell/KorvelAntivirusDlg.h"
#include "platform/paths/paths.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <malloc.h>
#include <unistd.h>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "gui/controls/VSButton.h"
#include "gui/controls/VSPopupMenu.h"
#include "gui/pages/alerts/FirewallAlerts.h"
#include "gui/pages/scan/PageMainScanProgress.h"
#include "gui/pages/status/AppStatusEnvironment.h"
#include "gui/pages/status/StatusPanels.h"
#include "gui/shell/CustomerSupportDlg.h"
#include "gui/shell/DlgBanner.h"
#include "gui/shell/KorvelAntivirus.h"
#include "gui/shell/AppSettings.h"
#include "gui/shell/OutsidePrograms.h"
#include "gui/shell/ServiceControl.h"
#include "gui/shell/Splash.h"
#include "gui/shell/UpdateRequests.h"
#include "gui/shell/UpdateScheduleStore.h"
#include "gui/shell/SingleInstance.h"
#include "gui/shell/TrayIcon.h"
#include "gui/shell/TrayMenu.h"
#include "gui/shell/Utilities.h"
#include "gui/skin/SkinScheme.h"
#include "gui/views/firewall/AppRuleEditor.h"
#include "gui/views/update/ClientQueue.h"
#include "gui/views/update/PageMainUpdates.h"
#include "gui/views/update/UpdateManager.h"
#include "platform/instance/instance.h"
#include "platform/shell/drop.h"
#include "platform/systime/systime.h"
#include "platform/ui/logout.h"
#include "platform/ui/ui.h"

namespace KorvelAV::Shell {

namespace {

log4cplus::Logger Log() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("common")); }

std::atomic<bool> gStartMinimised {false};

// Posted by the online-day thread when the internet answered: the signal fires on the window's
// thread.
constexpr UINT kOnlineDayReached = WM_APP + 0x192;
constexpr std::int64_t kFirstReminder = 10 * 60;  // seconds after start-up
constexpr std::int64_t kReminderPeriod = 12 * 3600;
constexpr UINT kIconEraseBackground = 0x0027;  // WM_ICONERASEBKGND
constexpr UINT kQueryDragIcon = 0x0037;  // WM_QUERYDRAGICON
constexpr UINT kScanTipString = 319;
constexpr UINT kScanRunningString = 2823;
constexpr UINT kScanPausedString = 7137;
constexpr std::uint32_t kScanIconSet = 2;

std::string SkinText(UINT id)
{
    std::string text;
    CSkinScheme::Instance().LoadCStringA(id, text);
    return text;
}

bool SameDay(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

std::string OwnProgramPath()
{
    std::error_code error;
    return Platform::Paths::ExecutablePath(error).string();
}

constexpr int kMenuButtons[] = {CVeridanDlg::kScanButton, CVeridanDlg::kThreatsButton, CVeridanDlg::kToolsButton,
    CVeridanDlg::kSettingsButton, CVeridanDlg::kUpdatesButton, CVeridanDlg::kFirewallButton};

int SkinInteger(const char* name, int fallback)
{
    const _variant_t value = CSkinScheme::Instance().GetVariant(name);
    if (value.vt == VT_EMPTY)
        return fallback;
    try {
        return static_cast<int>(value);
    } catch (...) {
        return fallback;
    }
}

}  // namespace

PageService ServiceOfPage(int index)
{
    if ((index >= 1 && index <= 4) || (index >= 9 && index <= 14))
        return PageService::Core;
    if (index >= 5 && index <= 8)
        return PageService::Firewall;
    if (index == 15)
        return PageService::Aux;
    return PageService::None;
}

MainWindowSwitches ParseMainWindowSwitches(const std::string& commandLine)
{
    std::size_t rest = 0;
    if (!commandLine.empty() && commandLine.front() == '"') {
        const auto close = commandLine.find('"', 1);
        rest = close == std::string::npos ? commandLine.size() : close + 1;
    } else {
        const auto blank = commandLine.find(' ');
        rest = blank == std::string::npos ? commandLine.size() : blank;
    }
    std::string tail = commandLine.substr(rest);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    MainWindowSwitches switches;
    if (tail.find("/min") != std::string::npos)
        switches.minimised = true;
    else if (tail.find("/quickscan") != std::string::npos)
        switches.quickScan = true;
    return switches;
}

bool StartMinimised() { return gStartMinimised; }

CVeridanDlg::CVeridanDlg(CVeridanApp& app, MainWindowParts parts)
    : CVSSkinDialogT<CVSDialog>(kMainDialogTemplate, nullptr), app_(app), parts_(std::move(parts)),
      watcher_(std::move(parts_.watcher)), statusEnvironment_(std::move(parts_.statusEnvironment))
{
    icon_ = ::LoadIcon(::GetModuleHandle(nullptr), MAKEINTRESOURCE(kIcon));
    if (!watcher_)
        watcher_ = std::make_unique<Gui::CScanTaskMonitor>(app_.GetRpcProxy(), app_.GetScanRequestQueue());
    if (!statusEnvironment_)
        statusEnvironment_ = std::make_unique<Status::CAppStatusEnvironment>(app_, *this);
    const MainPageContext context {&app_, &signals_, watcher_.get(), &status_, statusEnvironment_.get(), parts_.firewall};
    for (int i = 0; i < kPageCount; ++i) {
        const auto id = static_cast<PageId>(i);
        pages_[static_cast<std::size_t>(i)] = parts_.pages ? parts_.pages(id, context) : MakeMainPage(id, context);
    }
}

CVeridanDlg::~CVeridanDlg()
{
    if (parts_.updateClient && basesTimeSlot_)
        parts_.updateClient->DisconnectLastUpdateTimeChanged(basesTimeSlot_);
    StopServiceWatch();
    JoinOnlineDay();
    watcherLinks_.clear();
    for (const HBITMAP bitmap : sysMenuBitmaps_)
        ::DeleteObject(bitmap);
    for (auto* signal :
        {&signals_.onlineDay, &signals_.dayChanged, &signals_.pageChanged, &signals_.threeSecondTick, &signals_.pulse})
        signal->disconnect_all_slots();
    status_.CurrentThreatChanged.disconnect_all_slots();
    watcher_.reset();
    visiblePage_ = nullptr;
    for (auto page = pages_.rbegin(); page != pages_.rend(); ++page)
        page->reset();
}

bool CVeridanDlg::Connected(PageService service) const
{
    if (service == PageService::None)
        return true;
    if (parts_.connected)
        return parts_.connected(service);
    switch (service) {
    case PageService::Core:
        return app_.GetRpcProxy().IsConnected();
    case PageService::Firewall:
        return app_.GetFirewallRpcProxy().IsConnected();
    case PageService::Aux:
        return app_.GetAuxRpcProxy().IsConnected();
    default:
        return true;
    }
}

CStyledButton* CVeridanDlg::MenuButton(int id) const
{
    if (!m_hWnd)
        return nullptr;
    return dynamic_cast<CStyledButton*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, id)));
}

int CVeridanDlg::ActiveMenuButton() const { return activeButton_; }

bool CVeridanDlg::PageOf(int index, int& button, IMainPage*& page) const
{
    switch (index) {
    case 0:
        button = kScanButton;
        page = watcher_->TaskInProgress() && Connected(PageService::Core) ? Page(PageId::ScanProgress)
                                                                          : Page(PageId::SystemScan);
        return true;
    case 1:
        button = kThreatsButton;
        page = Page(PageId::Threats);
        return true;
    case 5:
        button = kFirewallButton;
        page = Page(PageId::Firewall);
        return true;
    case 9:
        button = kToolsButton;
        page = Page(PageId::AntiSpywareTools);
        return true;
    case 14:
        button = kSettingsButton;
        page = Page(PageId::Settings);
        return true;
    case 15:
        button = kUpdatesButton;
        page = Page(PageId::Updates);
        return true;
    default:
        return false;
    }
}

void CVeridanDlg::SelectPage(int index)
{
    // Tab indices select their main index first, then the tab.
    int main = index;
    int tab = -1;
    if (index >= 2 && index <= 4) {
        main = 1;
        tab = index - 2;
    } else if (index >= 6 && index <= 8) {
        static constexpr int kFirewallTabs[] = {1, 0, 2};
        main = 5;
        tab = kFirewallTabs[index - 6];
    } else if (index >= 10 && index <= 13) {
        main = 9;
        tab = index - 10;
    }
    const int oldIndex = currentIndex_;
    int button = 0;
    IMainPage* page = nullptr;
    if (!PageOf(main, button, page)) {
        currentIndex_ = index;
        signals_.pageChanged();
        return;
    }
    currentIndex_ = index;
    if (page != visiblePage_) {
        if (CStyledButton* old = activeButton_ ? MenuButton(activeButton_) : nullptr)
            old->EnableWindow(Connected(ServiceOfPage(oldIndex)));
        if (visiblePage_)
            visiblePage_->HidePage();
        if (CStyledButton* active = MenuButton(button))
            active->EnableWindow(FALSE);
        page->ShowPage();
        activeButton_ = button;
        visiblePage_ = page;
        ShowStatusPanels();
    }
    if (main == 1 || main == 9)
        page->Refresh();
    if (tab >= 0)
        page->SelectTab(tab);
    signals_.pageChanged();
}

void CVeridanDlg::ShowMainWindow()
{
    gStartMinimised = false;
    hiddenToTray_ = false;
    ShowSkinnedWindow(SW_SHOW);
    SetFocus();
    ::SetForegroundWindow(GetSafeHwnd());
}

void CVeridanDlg::CreatePages()
{
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        IMainPage& page = *pages_[i];
        if (!page.CreatePage(this)) {
            LOG4CPLUS_ERROR(Log(), "Page template " << PageTemplate(static_cast<PageId>(i)) << " could not be built");
            continue;
        }
        if (static_cast<PageId>(i) == PageId::MainWndSupport)
            page.ShowPage();
        else
            page.HidePage();
    }
}

void CVeridanDlg::OnCurrentThreatChanged(Status::ISystemStatusThreat* item)
{
    danger_ = item != nullptr;
    ShowStatusPanels();
    // The tray icon takes its warning variant while a problem stands.
    if (CwapTrayIcon* tray = app_.GetTrayIcon())
        tray->SetBaseVariant(item ? 1 : 0);
}

void CVeridanDlg::ShowStatusPanels()
{
    // The OK and the danger panel sit in the free lower part of the system-scan page; over any
    // other page they would cover its controls, so both stay hidden there.
    const bool home = visiblePage_ != nullptr && visiblePage_ == Page(PageId::SystemScan);
    IMainPage* ok = Page(PageId::SystemStatusOk);
    IMainPage* danger = Page(PageId::SystemStatusDanger);
    if (ok && ok->PageWindow()) {
        if (home && !danger_)
            ok->ShowPage();
        else
            ok->HidePage();
    }
    if (danger && danger->PageWindow()) {
        if (home && danger_)
            danger->ShowPage();
        else
            danger->HidePage();
    }
    // The support strip stays visible; its link names the state the user comes from.
    if (auto* support = dynamic_cast<Status::CPanelMainWndSupport*>(Page(PageId::MainWndSupport)))
        if (support->GetSafeHwnd())
            support->ShowState(danger_);
}

void CVeridanDlg::OnDropFiles(HDROP drop)
{
    std::vector<std::string> paths;
    const UINT count = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        std::string path(DragQueryFile(drop, i, nullptr, 0) + 1, '\0');
        DragQueryFile(drop, i, path.data(), static_cast<UINT>(path.size()));
        path.pop_back();
        if (!path.empty())
            paths.push_back(path);
    }
    DragFinish(drop);
    if (paths.empty())
        return;
    ShowMainWindow();
    LOG4CPLUS_INFO(Log(), "Handed-over scan of " << paths.front());
    app_.GetScanRequestQueue().Push(kCustomScan, &paths);
}

BOOL CVeridanDlg::OnInitDialog()
{
    const BOOL result = CVSSkinDialogT<CVSDialog>::OnInitDialog();
    SetMainWindow(GetSafeHwnd());
    // Another start of the program finds this window by its mark.
    mark_ = Platform::Instance::WindowMark::Create(GetSafeHwnd(), kMainWindowMark);
    app_.GetRpcProxy().SetAutoConnect(true);
    app_.GetAuxRpcProxy().SetAutoConnect(true);
    app_.GetFirewallRpcProxy().SetAutoConnect(true);
    if (icon_) {
        SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
        SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    }
    ModifyStyle(0, WS_MINIMIZEBOX);
    ModifyStyleEx(0, WS_EX_ACCEPTFILES);

    closeButton_ = dynamic_cast<CVSButton*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, kCloseButton)));
    minimiseButton_ = dynamic_cast<CVSButton*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, kMinimiseButton)));
    const int top = SkinInteger("MainMenuButtonsOffsetTop", 0);
    const int bottom = SkinInteger("MainMenuButtonsOffsetBottom", 0);
    for (const int id : kMenuButtons)
        if (CStyledButton* button = MenuButton(id))
            button->SetVertMargins(top, bottom);

    BuildSystemMenu();
    CreatePages();
    SelectPage(0);
    CenterWindow();

    const MainWindowSwitches switches = ParseMainWindowSwitches(app_.ProcessCommandLine());
    if (switches.minimised) {
        hiddenToTray_ = true;
        gStartMinimised = true;
    }
    if (CwapTrayIcon* tray = Tray()) {
        const int feature = static_cast<int>(app_.GetRpcProxy().GetFeatureStatus(static_cast<FeatureID>(1)));
        tray->SetBaseVariant(feature == 0 || feature == 2 ? 1 : 0);
        tray->SetNotifyTarget(GetCurrentThreadId());
        tray->RemoveState(3, 0);
    }
    app_.GetScanRequestQueue().SetTarget(GetSafeHwnd(), kScanRequestMessage);
    if (switches.quickScan) {
        LOG4CPLUS_INFO(Log(), "Quick scan asked on the command line");
        app_.GetScanRequestQueue().Push(kQuickScan);
    }

    ConnectWatcher();
    WatchConnections();
    StartServiceWatch();
    reminderTime_ = Platform::SysTime::Time64() + kFirstReminder;
    SetTimer(kUpdateEventsTimer, 300000);
    SetTimer(kPulseTimer, kPulsePeriod);
    SetTimer(kTickTimer, 3000);
    if (parts_.updateClient) {
        IMainPage* updates = Page(PageId::Updates);
        basesTimeSlot_ = parts_.updateClient->ConnectLastUpdateTimeChanged([updates](std::int64_t) {
            if (updates)
                updates->Refresh();
        });
    }
    SetTimer(kDayTimer, 5000);
    SetTimer(kOnlineDayTimer, 5000);
    Status::BuildSystemStatusList(status_, *statusEnvironment_, [this](bool outdated) { SetBasesOutdated(outdated); });
    status_.CurrentThreatChanged.connect([this](Status::ISystemStatusThreat* item) { OnCurrentThreatChanged(item); });
    status_.FireCurrent();
    SetTimer(kWatcherTimer, 50);
    if (app_.GetRpcProxy().IsConnected()) {
        std::vector<std::int64_t> tasks;
        app_.GetRpcProxy().GetRunningTasks(tasks);
        if (!tasks.empty())
            watcher_->Watch(tasks.front());
    }
    // The banner window waits hidden for records.
    banner_ = std::make_unique<CDlgBanner>(app_.GetAuxRpcProxy());
    if (!banner_->Create(CDlgBanner::kTemplate, CWnd::FromHandle(GetDesktopWindow()))) {
        LOG4CPLUS_WARN(Log(), "The banner window could not be created");
        banner_.reset();
    }
    ShowWindow(hiddenToTray_ ? SW_HIDE : SW_SHOW);
    return result;
}

void CVeridanDlg::StartServiceWatch()
{
    {
        std::lock_guard lock(watchMutex_);
        watchStop_ = false;
    }
    watchThread_ = std::thread([this] { ServiceWatch(); });
}

void CVeridanDlg::StopServiceWatch()
{
    {
        std::lock_guard lock(watchMutex_);
        watchStop_ = true;
    }
    watchWake_.notify_all();
    if (watchThread_.joinable())
        watchThread_.join();
}

void CVeridanDlg::ServiceWatch()
{
    const auto state
        = [this](const char* name) { return parts_.serviceState ? parts_.serviceState(name) : GetServiceState(name); };
    // False once the stop flag is set; the pauses end at once then.
    const auto pause = [this] {
        std::unique_lock lock(watchMutex_);
        return !watchWake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return watchStop_; });
    };
    while (pause()) {
        const std::uint32_t core = state(kCoreServiceName);
        app_.SetCoreServiceState(core);
        if (core == 1) {
            app_.GetRpcProxy().Disconnect();
            app_.GetFirewallRpcProxy().Disconnect();
        }
        if (!pause())
            break;
        if (state(kAuxServiceName) == 1)
            app_.GetAuxRpcProxy().Disconnect();
    }
}

BOOL CVeridanDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    static constexpr struct {
        int command;
        int page;
    } kPageCommands[] = {{kScanButton, 0}, {kThreatsButton, 1}, {kToolsButton, 9}, {kSettingsButton, 14},
        {kUpdatesButton, 15}, {kFirewallButton, 5}};
    // Only a click, a menu item or an accelerator is a command; a skinned button's other
    // notifications (the pointer entering or leaving it) go on to the base.
    if (HIWORD(wParam) > 1)
        return CVSSkinDialogT<CVSDialog>::OnCommand(wParam, lParam);
    const int command = LOWORD(wParam);
    for (const auto& entry : kPageCommands)
        if (entry.command == command) {
            SelectPage(entry.page);
            return TRUE;
        }
    switch (command) {
    case kCloseButton:
        OnCloseButton();
        return TRUE;
    case kMinimiseButton:
        MinimizeWindow();
        return TRUE;
    case kAboutCommand:
        ShowAbout();
        return TRUE;
    case kShowCommand:
        ShowMainWindow();
        return TRUE;
    case kExitCommand:
        ExitApplication(true);
        return TRUE;
    case kUpdateBasesCommand:
        SetUpdateBasesFlag();
        return TRUE;
    case kUpdateProgramCommand:
        SetUpdateApplicationFlag();
        return TRUE;
    case kManualCommand:
        OpenManual();
        return TRUE;
    case kAutorunCommand:
        LaunchAutorunProgram();
        return TRUE;
    case kTaskManagerCommand:
        LaunchTaskManagerProgram();
        return TRUE;
    case kSupportCommand:
        ShowSupportDialog();
        return TRUE;
    case kFeatureOnCommand:
    case kFeatureOffCommand:
        try {
            app_.GetRpcProxy().EnableFeature(static_cast<FeatureID>(1), command == kFeatureOnCommand);
        } catch (const std::exception& error) {
            LOG4CPLUS_WARN(Log(), "Protection could not be switched: " << error.what());
        }
        return TRUE;
    default:
        return CVSSkinDialogT<CVSDialog>::OnCommand(wParam, lParam);
    }
}

void CVeridanDlg::OnCloseButton()
{
    hiddenToTray_ = true;
    CAppData* data = AppData();
    const bool askFirst = data ? data->Settings().GetShowMainCloseDialog() : CAppSettings().GetShowMainCloseDialog();
    ShowWindow(SW_HIDE);
    if (askFirst && parts_.dialogs.mainClose)
        parts_.dialogs.mainClose(this);
    // Hidden to the tray, the program gives its unused heap back.
    if (data)
        ::malloc_trim(0);
}

void CVeridanDlg::MinimizeWindow()
{
    ModifyStyleEx(WS_EX_TOOLWINDOW, WS_EX_APPWINDOW);
    ShowWindow(SW_MINIMIZE);
    SetSystemMenuState(true);
}

void CVeridanDlg::BuildSystemMenu()
{
    const HMENU menu = ::GetSystemMenu(GetSafeHwnd(), FALSE);
    if (!menu)
        return;
    // Everything but the window's own close item gives way to the skin's items.
    for (int i = ::GetMenuItemCount(menu) - 1; i >= 0; --i)
        if (::GetMenuItemID(menu, i) != SC_CLOSE)
            ::DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
    const auto text = [](UINT id) {
        std::string out;
        CSkinScheme::Instance().LoadCStringA(id, out);
        return out;
    };
    static constexpr struct {
        UINT command;  // 0: a separator
        UINT text;
        UINT state;
    } kItems[] = {{kSysRestore, 0x115, MF_GRAYED}, {SC_MOVE, 0x123, 0}, {kSysSize, 0x116, MF_GRAYED},
        {kSysMinimise, 0x113, 0}, {kSysMaximise, 0x114, MF_GRAYED}, {0, 0, 0}, {kSysAbout, 0x65, 0}, {0, 0, 0}};
    UINT position = 0;
    for (const auto& item : kItems) {
        if (item.command == 0)
            ::InsertMenu(menu, position++, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
        else
            ::InsertMenu(menu, position++, MF_BYPOSITION | MF_STRING | item.state, item.command, text(item.text).c_str());
    }
    // The skin's images of restore, minimise and maximise.
    static constexpr struct {
        UINT command;
        UINT bitmap;
    } kImages[] = {{kSysRestore, 0xA7C}, {kSysMinimise, 0xA7B}, {kSysMaximise, 0xA7D}};
    for (const auto& image : kImages) {
        const HBITMAP bitmap = ::LoadBitmap(nullptr, MAKEINTRESOURCE(image.bitmap));
        if (!bitmap)
            continue;
        MENUITEMINFO info {};
        info.fMask = MIIM_BITMAP;
        info.hbmpItem = bitmap;
        ::SetMenuItemInfo(menu, image.command, FALSE, &info);
        sysMenuBitmaps_.push_back(bitmap);
    }
}

void CVeridanDlg::SetSystemMenuState(bool minimised)
{
    const HMENU menu = ::GetSystemMenu(GetSafeHwnd(), FALSE);
    if (!menu)
        return;
    const UINT shownItems = MF_BYCOMMAND | (minimised ? MF_GRAYED : MF_ENABLED);
    ::EnableMenuItem(menu, kSysMinimise, shownItems);
    ::EnableMenuItem(menu, SC_MOVE, shownItems);
    ::EnableMenuItem(menu, kSysRestore, MF_BYCOMMAND | (minimised ? MF_ENABLED : MF_GRAYED));
}

void CVeridanDlg::OnPulse()
{
    if (serviceStartOpen_)
        return;
    // The mirrored collections follow the core on the pulse, before the pages look.
    app_.GetCollectionMirrors().Update(app_.GetRpcProxy());
    statusEnvironment_->Poll();
    signals_.pulse();
    if (firstPulse_) {
        firstPulse_ = false;
        for (const PageService service : {PageService::Aux, PageService::Core, PageService::Firewall})
            OnConnectionChange(service, !Connected(service));
    }
    if (app_.CoreServiceState() == 2 && !::IsIconic(GetSafeHwnd()) && parts_.dialogs.serviceStart) {
        serviceStartOpen_ = true;
        parts_.dialogs.serviceStart(this);
        serviceStartOpen_ = false;
    }
}

bool CVeridanDlg::ExitApplication(bool ask)
{
    AutoRestartAnswer answer;
    CUpdateScheduleStore* store = UpdateScheduleStore();
    bool exit = true;
    const bool alreadyRequested = store && store->closeRequested;
    if (ask && !alreadyRequested) {
        if (parts_.dialogs.autoRestart)
            answer = parts_.dialogs.autoRestart(this);
        exit = answer.result == IDOK;
    }
    if (store)
        store->closeRequested = exit;
    if (!exit)
        return false;
    if (answer.restartLater) {
        const std::string program = parts_.programPath.empty() ? OwnProgramPath() : parts_.programPath;
        const std::string command = "\"" + program + "\" /min";
        LOG4CPLUS_INFO(Log(), "Restart asked in " << answer.delay << " s");
        app_.GetAuxRpcProxy().ExecuteDelayed(command, answer.delay);
    }
    LOG4CPLUS_INFO(Log(), "Exit");
    PostQuitMessage(0);
    return true;
}

void CVeridanDlg::ShowAbout()
{
    if (aboutOpen_)
        return;
    aboutOpen_ = true;
    if (parts_.dialogs.about)
        parts_.dialogs.about(this);
    else
        ShowSplash(this);
    aboutOpen_ = false;
}

bool CVeridanDlg::OnTrayMessage(UINT message)
{
    switch (message) {
    case CwapTrayIcon::kDoubleClickMessage:
        ShowMainWindow();
        return true;
    case CwapTrayIcon::kRightButtonUpMessage:
        ShowTrayMenu();
        return true;
    case CwapTrayIcon::kBalloonClickMessage:
        return true;
    default:
        return false;
    }
}

BOOL CVeridanDlg::PreTranslateMessage(MSG* msg)
{
    if (!msg->hwnd && OnTrayMessage(msg->message))
        return TRUE;
    if (msg->message == WM_SYSKEYDOWN && msg->wParam == VK_F4) {
        OnCloseButton();
        return TRUE;
    }
    return CVSSkinDialogT<CVSDialog>::PreTranslateMessage(msg);
}

void CVeridanDlg::ShowTrayMenu()
{
    TrayMenuState state;
    state.coreConnected = Connected(PageService::Core);
    state.auxConnected = Connected(PageService::Aux);
    try {
        state.featureOn = app_.GetRpcProxy().GetFeatureStatus(static_cast<FeatureID>(1)) == 1;
    } catch (const std::exception& error) {
        LOG4CPLUS_WARN(Log(), "The protection state could not be read: " << error.what());
    }
    TrayMenu menu(TrayMenuItems(state));
    POINT cursor {};
    ::GetCursorPos(&cursor);
    // In the foreground the menu closes when the user clicks elsewhere.
    ::SetForegroundWindow(GetSafeHwnd());
    menu.Main().TrackPopup(TPM_LEFTALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, GetSafeHwnd());
}

void CVeridanDlg::ShowSupportDialog()
{
    if (supportOpen_)
        return;
    supportOpen_ = true;
    if (parts_.dialogs.supportForm) {
        parts_.dialogs.supportForm(this);
    } else {
        CustomerSupportDlg form(app_.GetAuxRpcProxy(), this);
        form.DoModal();
    }
    supportOpen_ = false;
}

void CVeridanDlg::PublishCoreRepairWindow(HWND window)
{
    std::lock_guard lock(repairMutex_);
    repairWindow_ = window;
}

void CVeridanDlg::PublishFirewallRuleWindow(HWND window) { ruleWindow_ = window; }

LRESULT CVeridanDlg::OnFirewallRule(WPARAM wParam, LPARAM lParam)
{
    if (ruleWindow_ && ::IsWindow(ruleWindow_)) {
        ::ShowWindow(ruleWindow_, SW_RESTORE);
        ::SetFocus(ruleWindow_);
        ::SetForegroundWindow(ruleWindow_);
        // The open question decides whether it gives way to the new one.
        if (::SendMessage(ruleWindow_, kRuleDialogQueryMessage, 0, 0) == 0)
            return 2;
        ruleWindow_ = nullptr;
    }
    LRESULT result = IDCANCEL;  // 2, as a closed question
    if (parts_.dialogs.firewallRule) {
        result = parts_.dialogs.firewallRule(this, wParam, lParam);
    } else if (const auto* request = reinterpret_cast<const FirewallRuleEditRequest*>(lParam)) {
        // The firewall question's packet-rules link: the program's one application rule editor.
        if (parts_.dialogs.appRulesEditor) {
            result = parts_.dialogs.appRulesEditor(request->application, request->rule);
        } else if (parts_.firewall) {
            Gui::CFirewallSettings application(request->application, false);
            result = OpenAppRulesEditor(*parts_.firewall, &application, &request->rule);
        }
    }
    ruleWindow_ = nullptr;
    return result;
}

bool CVeridanDlg::OnCaptionButton(UINT message, WPARAM hit, LPARAM point)
{
    if (hit != static_cast<WPARAM>(HTCAPTION) && hit != static_cast<WPARAM>(HTSYSMENU))
        return false;
    POINT p {GET_X_LPARAM(point), GET_Y_LPARAM(point)};
    ScreenToClient(&p);
    const bool onIcon = p.x >= 7 && p.x < 23 && p.y >= 5 && p.y < 21;
    if (message == WM_NCLBUTTONDOWN && !onIcon)
        return false;
    if (onIcon)
        p = POINT {3, 26};
    ClientToScreen(&p);
    const UINT command = static_cast<UINT>(
        ::TrackPopupMenu(::GetSystemMenu(GetSafeHwnd(), FALSE), TPM_RETURNCMD, p.x, p.y, 0, GetSafeHwnd(), nullptr));
    if (command)
        SendMessage(WM_SYSCOMMAND, command, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
    return true;
}

void CVeridanDlg::ShowScanProgressPage()
{
    if (CStyledButton* current = activeButton_ ? MenuButton(activeButton_) : nullptr)
        current->EnableWindow(TRUE);
    if (visiblePage_)
        visiblePage_->HidePage();
    IMainPage* progress = Page(PageId::ScanProgress);
    activeButton_ = kScanButton;
    visiblePage_ = progress;
    ShowStatusPanels();
    if (CStyledButton* scan = MenuButton(kScanButton))
        scan->EnableWindow(FALSE);
    if (progress) {
        progress->ShowPage();
        progress->Activate();
    }
}

void CVeridanDlg::SetTitle(const std::string& title)
{
    SetCaption(title.c_str(), 40, CaptionColor(), InactiveCaptionColor(), CaptionShadowColor());
    SetWindowText(title.c_str());
    ::RedrawWindow(GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CVeridanDlg::ConnectWatcher()
{
    const auto tipText = [] { return FormatWithName(SkinText(kScanTipString), LoadProductName()); };
    watcherLinks_.emplace_back(watcher_->scanStarted.connect([this, tipText](std::int64_t, std::int32_t) {
        SelectPage(0);
        if (CwapTrayIcon* tray = Tray())
            scanTrayState_ = tray->AddState(kScanIconSet, tipText());
    }));
    watcherLinks_.emplace_back(watcher_->scanFinished.connect([this](std::int64_t, std::int32_t) {
        SetTitle(GetProductTitle());
        SelectPage(0);
        if (CwapTrayIcon* tray = Tray())
            tray->RemoveState(kScanIconSet, 0);
        scanTrayState_ = 0;
    }));
    watcherLinks_.emplace_back(watcher_->scanPaused.connect(
        [this] { SetTitle(SkinText(kScanPausedString) + " - " + GetProductTitle()); }));
    watcherLinks_.emplace_back(watcher_->progress.connect([this, tipText](std::int32_t) {
        SetTitle(FormatWithName(SkinText(kScanRunningString), GetProductTitle()));
        if (CwapTrayIcon* tray = Tray(); tray && scanTrayState_)
            tray->SetStateText(scanTrayState_, tipText());
    }));
}

void CVeridanDlg::WatchConnections()
{
    // The proxies change state on whichever thread found the pipe up or gone; the window hears
    // of it by a posted message and checks it against the connection when it arrives.
    const HWND window = GetSafeHwnd();
    const auto watch = [&](auto& proxy, UINT message) {
        watcherLinks_.emplace_back(proxy.Connected.connect([window, message] { ::PostMessage(window, message, 0, 0); }));
        watcherLinks_.emplace_back(
            proxy.Disconnected.connect([window, message] { ::PostMessage(window, message, 1, 0); }));
    };
    watch(app_.GetRpcProxy(), kCoreConnectionMessage);
    watch(app_.GetAuxRpcProxy(), kAuxConnectionMessage);
    watch(app_.GetFirewallRpcProxy(), kFirewallConnectionMessage);
}

CwapTrayIcon* CVeridanDlg::Tray() { return parts_.tray ? parts_.tray : app_.GetTrayIcon(); }

bool CVeridanDlg::PaintIconic()
{
    if (!::IsIconic(GetSafeHwnd()))
        return false;
    PAINTSTRUCT paint {};
    const HDC dc = ::BeginPaint(GetSafeHwnd(), &paint);
    SendMessage(kIconEraseBackground, reinterpret_cast<WPARAM>(dc), 0);
    RECT client {};
    GetClientRect(&client);
    const int cx = ::GetSystemMetrics(SM_CXICON);
    const int cy = ::GetSystemMetrics(SM_CYICON);
    if (icon_)
        ::DrawIcon(dc, (client.right - client.left - cx + 1) / 2, (client.bottom - client.top - cy + 1) / 2, icon_);
    ::EndPaint(GetSafeHwnd(), &paint);
    return true;
}

int CVeridanDlg::CoreRepairState() const
{
    std::lock_guard lock(repairMutex_);
    return repairState_;
}

void CVeridanDlg::OnCoreRepair(WPARAM wParam, LPARAM lParam)
{
    const auto state = static_cast<std::int32_t>(static_cast<std::uint32_t>(wParam));
    bool open = false;
    HWND repairWindow = nullptr;
    {
        std::lock_guard lock(repairMutex_);
        repairWindow = repairWindow_;
        if (state == 0)
            repairState_ = 0;
        else if (state == -2 && repairState_ == 0)
            repairState_ = 2;
        else if (state == -1 && repairState_ == 0)
            repairState_ = 1;
        open = repairOpen_;
        if (!open && state == 0)
            repairOpen_ = true;
    }
    if (open) {
        // Sent outside the lock: the dialog may ask for the state meanwhile.
        if (repairWindow)
            ::SendMessage(repairWindow, kCoreRepairStateMessage, wParam, lParam);
        return;
    }
    if (state != 0)
        return;
    if (parts_.dialogs.coreRepair)
        parts_.dialogs.coreRepair(this);
    std::lock_guard lock(repairMutex_);
    repairOpen_ = false;
    repairWindow_ = nullptr;
}

void CVeridanDlg::SetPageEnabled(PageId id, bool enabled)
{
    IMainPage* page = Page(id);
    const HWND window = page ? page->PageWindow() : nullptr;
    if (!window)
        return;
    ::EnableWindow(window, enabled);
    ::EnumChildWindows(
        window,
        [](HWND child, LPARAM enable) -> BOOL {
            ::EnableWindow(child, static_cast<BOOL>(enable));
            return TRUE;
        },
        enabled);
}

void CVeridanDlg::SetMenuButtonState(int id, bool connected)
{
    if (CStyledButton* button = MenuButton(id)) {
        button->SetStyle(connected ? 1 : 4);
        // The active button stays disabled while its page shows.
        button->EnableWindow(connected && id != activeButton_);
    }
}

void CVeridanDlg::OnConnectionChange(PageService service, bool lost)
{
    // A late message from a flapping connection must not disable a working page.
    if (lost == Connected(service))
        return;
    switch (service) {
    case PageService::Core:
        for (const int id : {kThreatsButton, kToolsButton, kSettingsButton})
            SetMenuButtonState(id, !lost);
        if (lost) {
            app_.GetScanRequestQueue().SetCurrentTask(0);
            if (IMainPage* progress = Page(PageId::ScanProgress); progress && visiblePage_ == progress) {
                progress->HidePage();
                visiblePage_ = nullptr;
            }
            SetPageEnabled(PageId::SystemScan, false);
            if (currentIndex_ != 0 && currentIndex_ != 15)
                SelectPage(0);
        } else {
            SetPageEnabled(PageId::SystemScan, true);
            // The settings page takes the service's values once the core is back.
            if (IMainPage* settings = Page(PageId::Settings); settings && settings->PageWindow())
                ::SendMessage(settings->PageWindow(), kCoreConnectionMessage, 0, 0);
        }
        break;
    case PageService::Aux:
        SetMenuButtonState(kUpdatesButton, !lost);
        SetPageEnabled(PageId::Updates, !lost);
        if (lost && currentIndex_ == 15)
            SelectPage(0);
        if (!lost) {
            try {
                const std::int64_t time = app_.GetAuxRpcProxy().GetLastUpdateTime();
                if (parts_.updateClient)
                    parts_.updateClient->SetLastUpdateTime(time);
                if (parts_.newBasesTime)
                    parts_.newBasesTime(time);
            } catch (const std::exception& error) {
                LOG4CPLUS_WARN(Log(), "The last update time could not be read: " << error.what());
            }
        }
        break;
    case PageService::Firewall:
        SetMenuButtonState(kFirewallButton, !lost);
        if (lost && currentIndex_ == 5)
            SelectPage(0);
        if (!lost && parts_.reloadFirewall)
            parts_.reloadFirewall();
        break;
    default:
        break;
    }
}

void CVeridanDlg::OnDayTimer()
{
    SYSTEMTIME today {};
    ::GetLocalTime(&today);
    if (SameDay(today, lastDay_))
        return;
    lastDay_ = today;
    signals_.dayChanged();
}

void CVeridanDlg::OnOnlineDayTimer()
{
    SYSTEMTIME today {};
    ::GetLocalTime(&today);
    {
        std::lock_guard lock(onlineMutex_);
        if (SameDay(today, onlineLastDay_))
            return;
    }
    // One look at a time: a slow answer is not stacked behind by the next tick.
    if (onlineRunning_.exchange(true))
        return;
    JoinOnlineDay();
    const HWND window = GetSafeHwnd();
    onlineThread_ = std::thread([this, window, today] {
        if (parts_.internetConnected ? parts_.internetConnected() : IsInternetConnected(app_.GetAuxRpcProxy())) {
            {
                std::lock_guard lock(onlineMutex_);
                onlineLastDay_ = today;
            }
            ::PostMessage(window, kOnlineDayReached, 0, 0);
        }
        onlineRunning_ = false;
    });
}

void CVeridanDlg::JoinOnlineDay()
{
    if (onlineThread_.joinable())
        onlineThread_.join();
}

void CVeridanDlg::OnReminderTick()
{
    if (!basesOutdated_)
        return;
    const std::int64_t now = Platform::SysTime::Time64();
    if (now < reminderTime_ && (reminderTime_ - now) / 3600 < 13)
        return;
    reminderTime_ = now + kReminderPeriod;
    if (parts_.dialogs.basesOutdated)
        parts_.dialogs.basesOutdated(this);
}

LRESULT CVeridanDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kScanRequestMessage: {
        CScanRequest request;
        while (app_.GetScanRequestQueue().Pop(request)) {
            lastScanTask_ = watcher_->Execute(request);
            LOG4CPLUS_INFO(Log(), "Scan request of kind " << request.kind << " started task " << lastScanTask_);
        }
        return 0;
    }
    case WM_TIMER:
        switch (wParam) {
        case kPulseTimer:
            OnPulse();
            return 0;
        case kTickTimer:
            signals_.threeSecondTick();
            OnReminderTick();
            return 0;
        case kUpdateEventsTimer: {
            KillTimer(kUpdateEventsTimer);
            CAppData* data = AppData();
            const CAppSettings fallback;
            const CAppSettings& settings = data ? data->Settings() : fallback;
            if (settings.GetEnableVirusbaseUpdates())
                SetUpdateBasesFlag();
            if (settings.GetEnableProgramUpdates())
                SetUpdateApplicationFlag();
            return 0;
        }
        case kDayTimer:
            OnDayTimer();
            return 0;
        case kOnlineDayTimer:
            OnOnlineDayTimer();
            return 0;
        case kWatcherTimer:
            watcher_->Poll();
            return 0;
        default:
            break;
        }
        break;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && visiblePage_)
            visiblePage_->Activate();
        break;
    case kBannerMessage: {
        std::unique_ptr<BannerInfo> info(reinterpret_cast<BannerInfo*>(wParam));
        if (info && banner_)
            banner_->ShowBanner(*info);
        return 0;
    }
    case WM_DROPFILES:
        OnDropFiles(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_SHOWWINDOW:
        if (wParam) {
            hiddenToTray_ = false;
            SetSystemMenuState(false);
        }
        break;
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMRESUMEAUTOMATIC) {
            app_.TouchActivityTime();
            if (parts_.dialogs.resumeAlert)
                parts_.dialogs.resumeAlert();
        }
        return TRUE;
    case WM_SYSCOMMAND:
        if (wParam == 0x10 || wParam == kSysAbout) {
            ShowAbout();
            return 0;
        }
        if (wParam == kSysMinimise) {
            MinimizeWindow();
            return 0;
        }
        if (wParam == kSysRestore) {
            PostMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
            return 0;
        }
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            OnCloseButton();
            return 0;
        }
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            MinimizeWindow();
            return 0;
        }
        if ((wParam & 0xFFF0) == SC_RESTORE) {
            LOG4CPLUS_INFO(Log(), "Restored by another start");
            hiddenToTray_ = false;
            ShowWindow(SW_RESTORE);
            SetSystemMenuState(false);
            ShowMainWindow();
            return 0;
        }
        break;
    case kCoreConnectionMessage:
        OnConnectionChange(PageService::Core, wParam == 1);
        return 0;
    case kAuxConnectionMessage:
        OnConnectionChange(PageService::Aux, wParam == 1);
        return 0;
    case kFirewallConnectionMessage:
        OnConnectionChange(PageService::Firewall, wParam == 1);
        return 0;
    case kCoreRepairMessage:
        OnCoreRepair(wParam, lParam);
        return 0;
    case kPageSwitchMessage:
        SelectPage(static_cast<int>(wParam));
        return 0;
    case kShowScanProgressMessage:
        ShowScanProgressPage();
        break;
    case kFirewallRuleMessage:
        return OnFirewallRule(wParam, lParam);
    case kLinkClickedMessage:
        if (wParam == kSupportLink)
            ShowSupportDialog();
        return 0;
    case 0x4C9:
    case 0x4CA:
        return 0;
    case WM_NCRBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
        // After the menu the button is up: the caption's own handling would start a move that
        // waits for the next release, so a left click that opened the menu ends here.
        if (OnCaptionButton(message, wParam, lParam) && message == WM_NCLBUTTONDOWN)
            return 0;
        break;
    case WM_PAINT:
        if (PaintIconic())
            return 0;
        break;
    case kQueryDragIcon:
        return reinterpret_cast<LRESULT>(icon_);
    case kNewBasesTimeMessage: {
        // Records owned by the receiver; a null one is nothing to do.
        if (wParam == 0)
            return 0;
        const std::int64_t time = Gui::TakeUpdateTimeBlock(static_cast<std::uintptr_t>(wParam));
        if (parts_.updateClient)
            parts_.updateClient->SetLastUpdateTime(time);
        return 0;
    }
    case Update::kMsgUpdateStarted:
    case Update::kMsgUpdateInstalled:
    case Update::kMsgUpdateProgress:
    case Update::kMsgUpdateFailed:
    case Update::kMsgUpdateNothing:
        Update::ForwardUpdateMessage(Page(PageId::Updates), message, wParam);
        return 0;
    case kOnlineDayReached:
        signals_.onlineDay();
        return 0;
    case WM_DESTROY:
        if (parts_.updateClient && basesTimeSlot_) {
            parts_.updateClient->DisconnectLastUpdateTimeChanged(basesTimeSlot_);
            basesTimeSlot_ = 0;
        }
        watcherLinks_.clear();
        StopServiceWatch();
        JoinOnlineDay();
        for (const UINT timer : {kPulseTimer, kTickTimer, kWatcherTimer, kUpdateEventsTimer, kDayTimer, kOnlineDayTimer})
            KillTimer(timer);
        mark_.reset();
        SetMainWindow(nullptr);
        break;
    case kCloseRequestMessage:
        LOG4CPLUS_INFO(Log(), "Close request");
        ExitApplication(false);
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        LOG4CPLUS_INFO(Log(), "The session ends");
        ExitApplication(false);
        return 0;
    case WM_CLOSE:
        OnCloseButton();
        return 0;
    default:
        break;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

}  // namespace KorvelAV::Shell
