// The main window in process over the sample skin: its pages and panels, page selection with its
// menu buttons, the command line's switches, and the service watch.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <deque>
#include <map>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "gui/controls/ControlSkinning.h"
#include "gui/controls/SubclassWnd.h"
#include "gui/controls/VSButton.h"
#include "gui/pages/status/StatusPanels.h"
#include "gui/pages/status/tests/fake_environment.h"
#include "gui/shell/TrayIcon.h"
#include "gui/shell/TrayMenu.h"
#include "gui/shell/CustomerSupportDlg.h"
#include "contract/ContractProtocol.h"
#include "gui/shell/KorvelAntivirus.h"
#include "gui/shell/KorvelAntivirusDlg.h"
#include "gui/shell/ServiceControl.h"
#include "gui/shell/tests/FakeCore.h"
#include "gui/pages/alerts/FirewallAlerts.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/SkinStore.h"
#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "contract/gen-cpp/AuxServiceRpc.h"
#include "gui/shell/OutsidePrograms.h"
#include "gui/shell/ProgramDialogs.h"
#include "gui/pages/alerts/ServiceWindows.h"
#include "gui/shell/AppSettings.h"
#include "gui/shell/SingleInstance.h"
#include "gui/shell/Utilities.h"
#include "gui/shell/UpdateScheduleStore.h"
#include "platform/scm/service_control.h"
#include "gui/shell/UpdateRequests.h"
#include "platform/events/named_event.h"
#include "platform/shell/drop.h"
#include "platform/registry/registry.h"
#include "platform/shell/execute.h"
#include "platform/systime/systime.h"
#include "platform/ui/logout.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"
#include "platform/ui/testing/reference_picture.h"

namespace {

using namespace KorvelAV::Shell;
using korvelav::testing::Eventually;

// A template page that notes what the main window asks of it.
class NotingPage : public CTemplatePage {
public:
    NotingPage(PageId id, std::vector<std::string>& notes)
        : CTemplatePage(PageTemplate(id)), id_(static_cast<int>(id)), notes_(notes)
    { }
    void SelectTab(int tab) override { Note("tab " + std::to_string(tab)); }
    void Refresh() override { Note("refresh"); }

private:
    void Note(const std::string& what) { notes_.push_back(std::to_string(id_) + " " + what); }
    int id_;
    std::vector<std::string>& notes_;
};

class FakeWatcher : public IScanTaskWatcher {
public:
    std::int64_t Execute(const CScanRequest& request) override
    {
        kinds.push_back(request.kind);
        return 7;
    }
    void Watch(std::int64_t) override { }
    bool TaskInProgress() const override { return inProgress; }
    void Poll() override { }

    bool inProgress = false;
    std::vector<std::int32_t> kinds;
};

// What the status panels show, fixed so that the home view's picture does not depend on the host.
class FixedPanelSource : public KorvelAV::Status::IStatusPanelSource {
public:
    std::string ProgramVersion() override { return "1.0.4.12"; }
    SYSTEMTIME LastBasesUpdate() override
    {
        SYSTEMTIME time {};
        time.wYear = 2026;
        time.wMonth = 12;
        time.wDay = 30;
        time.wHour = 9;
        return time;
    }
    std::int32_t WorkDays() override { return 12; }
    KorvelAV::Status::HistoryCounts HistoryStatistics() override { return {3, 1, 2}; }
    void Open(const std::string&) override { }
};

class MainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
        RegisterControlKit();
    }
    void SetUp() override
    {
        ResetSkinStore();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
    }
    void TearDown() override
    {
        if (dialog_) {
            dialog_->DestroyWindow();
            dialog_.reset();
        }
        app_.reset();
        UnloadSkin();
    }
    // Builds the application object (without its start-up) and the main window.
    void Open(std::vector<std::string> args = {"/usr/bin/ulmara"})
    {
        AppOptions options;
        options.args = std::move(args);
        app_ = std::make_unique<CVeridanApp>(std::move(options));
        MainWindowParts parts;
        parts.pages = [this](PageId id, const MainPageContext& context) -> std::unique_ptr<IMainPage> {
            if (realPanels_) {
                if (id == PageId::SystemStatusOk)
                    return std::make_unique<KorvelAV::Status::CPanelSystemStatusOk>(std::make_shared<FixedPanelSource>());
                if (id == PageId::SystemStatusDanger)
                    return std::make_unique<KorvelAV::Status::CPanelSystemStatusDanger>(*context.status);
                if (id == PageId::MainWndSupport)
                    return std::make_unique<KorvelAV::Status::CPanelMainWndSupport>(std::make_shared<FixedPanelSource>());
            }
            return std::make_unique<NotingPage>(id, notes_);
        };
        if (statusEnv_)
            parts.statusEnvironment = std::move(statusEnv_);
        parts.connected = [this](PageService service) { return up_[static_cast<std::size_t>(service)].load(); };
        parts.serviceState = [this](const std::string& name) {
            ++stateReads_;
            if (realServiceStates_)
                return GetServiceState(name);
            return name == kCoreServiceName ? coreState_.load() : 4u;
        };
        auto watcher = std::make_unique<FakeWatcher>();
        watcher_ = watcher.get();
        parts.watcher = std::move(watcher);
        parts.dialogs = dialogs_;
        parts.programPath = "/opt/ulmara/ulmara";
        parts.tray = tray_;
        parts.internetConnected = [this] {
            ++internetAsks_;
            return internet_.load();
        };
        dialog_ = std::make_unique<CVeridanDlg>(*app_, std::move(parts));
        ASSERT_TRUE(dialog_->Create(kMainDialogTemplate, nullptr));
        driver_.Pump();
    }
    bool Visible(PageId id) { return ::IsWindowVisible(dialog_->Page(id)->PageWindow()) != FALSE; }
    // The home view's status panels over a scripted status environment (no problem at first).
    statustest::FakeEnvironment& UseStatusPanels()
    {
        realPanels_ = true;
        statusEnv_ = std::make_unique<statustest::FakeEnvironment>();
        statusEnv_->strings = [](unsigned id, std::string& text) {
            return CSkinScheme::Instance().LoadCStringA(id, text) > 0;
        };
        return *statusEnv_;
    }
    std::atomic<bool>& Up(PageService service) { return up_[static_cast<std::size_t>(service)]; }
    bool Enabled(int button) { return dialog_->MenuButton(button)->IsWindowEnabled() != FALSE; }

    korvelav::testing::TempRoot root_ {"umw"};
    ui::testing::Driver driver_;
    // Whether each service is up, by PageService.
    std::array<std::atomic<bool>, 4> up_ {true, true, true, true};
    std::atomic<std::uint32_t> coreState_ {4};
    std::atomic<int> stateReads_ {0};
    bool realServiceStates_ = false;  // the service layer's states instead of coreState_ (both counted)
    std::vector<std::string> notes_;
    MainWindowDialogs dialogs_;
    FakeWatcher* watcher_ = nullptr;
    CwapTrayIcon* tray_ = nullptr;  // the window's tray icon; null: the application's
    std::atomic<bool> internet_ {true};
    std::atomic<int> internetAsks_ {0};
    bool realPanels_ = false;  // the three status panels are the real ones
    std::unique_ptr<statustest::FakeEnvironment> statusEnv_;  // moved into the window by Open
    std::unique_ptr<CVeridanApp> app_;
    std::unique_ptr<CVeridanDlg> dialog_;
};

TEST_F(MainWindow, EveryPageIsAChildFromItsTemplateAndTheFirstPageShowsWithTheSupportAndOneStatusPanel)
{
    Open();
    // Without services the core item stands as a problem, so the danger panel is the one shown.
    const PageId statusPanel = dialog_->SystemStatus().GetCurrentThreat() ? PageId::SystemStatusDanger
                                                                          : PageId::SystemStatusOk;
    EXPECT_EQ(dialog_->CurrentPageIndex(), 0);
    EXPECT_EQ(dialog_->ActiveMenuButton(), CVeridanDlg::kScanButton);
    EXPECT_FALSE(Enabled(CVeridanDlg::kScanButton)) << "the active button is disabled";
    for (int i = 0; i < kPageCount; ++i) {
        const auto id = static_cast<PageId>(i);
        SCOPED_TRACE("template " + std::to_string(PageTemplate(id)));
        const HWND page = dialog_->Page(id)->PageWindow();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(::GetParent(page), dialog_->m_hWnd);
        EXPECT_EQ(Visible(id), id == PageId::MainWndSupport || id == PageId::SystemScan || id == statusPanel);
    }
    EXPECT_EQ(dialog_->GetExStyle() & WS_EX_ACCEPTFILES, static_cast<DWORD>(WS_EX_ACCEPTFILES));
    EXPECT_EQ(dialog_->GetStyle() & WS_MINIMIZEBOX, static_cast<DWORD>(WS_MINIMIZEBOX));
    for (const WPARAM size : {ICON_SMALL, ICON_BIG}) {
        EXPECT_NE(dialog_->SendMessage(WM_GETICON, size, 0), 0) << "icon 360 from the skin";
    }
    EXPECT_TRUE(dialog_->IsWindowVisible());
}

TEST_F(MainWindow, SelectPageFollowsItsTable)
{
    const struct {
        int index;
        int button;
        PageId page;
        std::vector<std::string> notes;  // of the page, after its selection
    } cases[] = {
        {0, CVeridanDlg::kScanButton, PageId::SystemScan, {}},
        {1, CVeridanDlg::kThreatsButton, PageId::Threats, {"3 refresh"}},
        {2, CVeridanDlg::kThreatsButton, PageId::Threats, {"3 refresh", "3 tab 0"}},
        {3, CVeridanDlg::kThreatsButton, PageId::Threats, {"3 refresh", "3 tab 1"}},
        {4, CVeridanDlg::kThreatsButton, PageId::Threats, {"3 refresh", "3 tab 2"}},
        {5, CVeridanDlg::kFirewallButton, PageId::Firewall, {}},
        {6, CVeridanDlg::kFirewallButton, PageId::Firewall, {"6 tab 1"}},
        {7, CVeridanDlg::kFirewallButton, PageId::Firewall, {"6 tab 0"}},
        {8, CVeridanDlg::kFirewallButton, PageId::Firewall, {"6 tab 2"}},
        {9, CVeridanDlg::kToolsButton, PageId::AntiSpywareTools, {"2 refresh"}},
        {10, CVeridanDlg::kToolsButton, PageId::AntiSpywareTools, {"2 refresh", "2 tab 0"}},
        {13, CVeridanDlg::kToolsButton, PageId::AntiSpywareTools, {"2 refresh", "2 tab 3"}},
        {14, CVeridanDlg::kSettingsButton, PageId::Settings, {}},
        {15, CVeridanDlg::kUpdatesButton, PageId::Updates, {}},
    };
    Open();
    int changes = 0;
    dialog_->Signals().pageChanged.connect([&] { ++changes; });
    for (const auto& c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.index));
        dialog_->SelectPage(c.index == 14 ? 15 : 14);
        notes_.clear();
        changes = 0;
        dialog_->SelectPage(c.index);
        EXPECT_EQ(dialog_->CurrentPageIndex(), c.index);
        EXPECT_EQ(dialog_->ActiveMenuButton(), c.button);
        EXPECT_EQ(dialog_->VisiblePage(), dialog_->Page(c.page));
        EXPECT_EQ(notes_, c.notes);
        EXPECT_EQ(changes, 1);
        int visible = 0;
        for (int i = 0; i < kPageCount; ++i) {
            const auto id = static_cast<PageId>(i);
            visible += id != PageId::MainWndSupport && id != PageId::SystemStatusOk &&
                       id != PageId::SystemStatusDanger && Visible(id);
        }
        EXPECT_EQ(visible, 1) << "one page at a time";
        EXPECT_EQ(Visible(PageId::SystemStatusOk) || Visible(PageId::SystemStatusDanger), c.page == PageId::SystemScan)
            << "a status panel only over the system-scan page";
        EXPECT_TRUE(Visible(c.page));
        EXPECT_FALSE(Enabled(c.button));
    }
}

TEST_F(MainWindow, AnIndexWithoutAPageIsOnlyRecorded)
{
    Open();
    dialog_->SelectPage(9);
    dialog_->SelectPage(20);
    EXPECT_EQ(dialog_->CurrentPageIndex(), 20);
    EXPECT_EQ(dialog_->ActiveMenuButton(), CVeridanDlg::kToolsButton);
    EXPECT_EQ(dialog_->VisiblePage(), dialog_->Page(PageId::AntiSpywareTools));
    EXPECT_TRUE(Visible(PageId::AntiSpywareTools));
}

TEST_F(MainWindow, TheFirstIndexShowsScanProgressOnlyForARunningTaskWithTheCoreConnected)
{
    const struct {
        bool inProgress, coreUp;
        PageId expected;
    } cases[] = {
        {true, true, PageId::ScanProgress},
        {true, false, PageId::SystemScan},
        {false, true, PageId::SystemScan},
        {false, false, PageId::SystemScan},
    };
    Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.inProgress ? "running" : "idle") + (c.coreUp ? ", core up" : ", core down"));
        dialog_->SelectPage(14);
        watcher_->inProgress = c.inProgress;
        Up(PageService::Core) = c.coreUp;
        dialog_->SelectPage(0);
        EXPECT_EQ(dialog_->VisiblePage(), dialog_->Page(c.expected));
        EXPECT_TRUE(Visible(c.expected));
        EXPECT_FALSE(Enabled(CVeridanDlg::kScanButton));
    }
}

// Leaving a page enables its button again only while the service behind it is connected.
TEST_F(MainWindow, TheButtonOfALeftPageIsEnabledOnlyWithItsServiceUp)
{
    Open();
    for (const bool up : {false, true}) {
        SCOPED_TRACE(up ? "firewall up" : "firewall down");
        Up(PageService::Firewall) = up;
        dialog_->SelectPage(5);
        EXPECT_FALSE(Enabled(CVeridanDlg::kFirewallButton));
        dialog_->SelectPage(0);
        EXPECT_EQ(Enabled(CVeridanDlg::kFirewallButton), up);
    }
    // The updates button follows the auxiliary service, the scan button needs none.
    Up(PageService::Aux) = false;
    dialog_->SelectPage(15);
    dialog_->SelectPage(1);
    EXPECT_FALSE(Enabled(CVeridanDlg::kUpdatesButton));
    Up(PageService::Core) = false;
    dialog_->SelectPage(0);
    dialog_->SelectPage(14);
    EXPECT_TRUE(Enabled(CVeridanDlg::kScanButton));
}

// A skin without the firewall button: the firewall page is still reached through its index.
TEST_F(MainWindow, WithoutTheFirewallButtonItsPageIsReachedByIndex)
{
    Open();
    ::DestroyWindow(::GetDlgItem(dialog_->m_hWnd, CVeridanDlg::kFirewallButton));
    EXPECT_EQ(dialog_->MenuButton(CVeridanDlg::kFirewallButton), nullptr);
    dialog_->SelectPage(6);
    EXPECT_EQ(dialog_->VisiblePage(), dialog_->Page(PageId::Firewall));
    dialog_->SelectPage(0);
    EXPECT_EQ(dialog_->VisiblePage(), dialog_->Page(PageId::SystemScan));
    EXPECT_TRUE(Enabled(CVeridanDlg::kThreatsButton));
}

// The window as the program opens it, and the home view following the status list: the OK panel
// without a problem, the danger panel with one, the support strip in its matching state; other
// pages hide both status panels.
TEST_F(MainWindow, TheHomeViewShowsTheOkOrTheDangerPanelByTheCurrentProblem)
{
    statustest::FakeEnvironment& env = UseStatusPanels();
    Open();
    dialog_->SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    auto* support = dynamic_cast<KorvelAV::Status::CPanelMainWndSupport*>(dialog_->Page(PageId::MainWndSupport));
    ASSERT_NE(support, nullptr);
    const auto warnShown = [&] {
        return ::IsWindowVisible(support->GetDlgItem(KorvelAV::Status::CPanelMainWndSupport::kWarnLink)->m_hWnd) !=
               FALSE;
    };
    const auto expectState = [&](bool danger, const std::string& reference) {
        SCOPED_TRACE(danger ? "danger" : "no problem");
        EXPECT_EQ(dialog_->SystemStatus().GetCurrentThreat() != nullptr, danger);
        EXPECT_EQ(Visible(PageId::SystemStatusOk), !danger);
        EXPECT_EQ(Visible(PageId::SystemStatusDanger), danger);
        EXPECT_TRUE(Visible(PageId::MainWndSupport));
        EXPECT_EQ(warnShown(), danger);
        ::RedrawWindow(dialog_->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        driver_.Pump();
        ui::Image shot;
        ASSERT_TRUE(ui::CaptureWindow(dialog_->m_hWnd, &shot));
        EXPECT_TRUE(ui::testing::MatchesReference(shot, std::string(ULMARA_TEST_DIR) + "/reference/" + reference));
    };
    expectState(false, "main_home.png");

    env.core = false;
    env.coreDisconnected();
    driver_.Pump();
    expectState(true, "main_home_danger.png");

    for (const bool progressPage : {false, true}) {
        SCOPED_TRACE(progressPage ? "the scan-progress page" : "the settings page");
        if (progressPage)
            dialog_->SendMessage(kShowScanProgressMessage, 0, 0);
        else
            dialog_->SelectPage(14);
        EXPECT_FALSE(Visible(PageId::SystemStatusOk));
        EXPECT_FALSE(Visible(PageId::SystemStatusDanger));
        EXPECT_TRUE(warnShown()) << "the support strip keeps its state on every page";
        dialog_->SelectPage(0);
        EXPECT_TRUE(Visible(PageId::SystemStatusDanger));
        EXPECT_FALSE(Visible(PageId::SystemStatusOk));
    }

    env.core = true;
    env.coreConnected();
    driver_.Pump();
    expectState(false, "main_home.png");
}

// The pulse brings each mirrored collection up to date from the core.
TEST_F(MainWindow, ThePulseUpdatesTheMirroredCollections)
{
    shelltest::ServedCore served(KorvelAV::Gui::kCoreServicePipe);
    Open();
    app_->GetRpcProxy().SetAutoConnect(false);
    app_->GetRpcProxy().TryConnect();
    ASSERT_TRUE(app_->GetRpcProxy().IsConnected());
    served.core->Calls();
    driver_.Advance(CVeridanDlg::kPulsePeriod);
    driver_.Pump();
    const std::string calls = served.core->Calls();
    for (const std::int64_t collection : {KorvelAV::Gui::kActiveThreatsCollectionId,
             KorvelAV::Gui::kQuarantineCollectionId, KorvelAV::Gui::kFeaturesCollectionId}) {
        EXPECT_NE(calls.find("GetCollectionDelta(" + std::to_string(collection) + ",0)"), std::string::npos) << calls;
    }
}

// Through the service layer: a core service that cannot be read (not registered) leaves the
// connection alone; once its record says stopped, the connection is dropped.
TEST_F(MainWindow, TheServiceWatchReadsTheServiceLayer)
{
    shelltest::ServedCore served(KorvelAV::Gui::kCoreServicePipe);
    realServiceStates_ = true;
    Open();
    app_->GetRpcProxy().SetAutoConnect(false);
    app_->GetRpcProxy().TryConnect();
    ASSERT_TRUE(app_->GetRpcProxy().IsConnected());
    // Two passes of the watch (each reads both services) with the state unreadable.
    const int reads = stateReads_;
    ASSERT_TRUE(Eventually([&] { return stateReads_ >= reads + 4; }, std::chrono::seconds(20)));
    EXPECT_EQ(app_->CoreServiceState(), 0u);
    EXPECT_TRUE(app_->GetRpcProxy().IsConnected()) << "an unreadable state leaves the connection alone";

    Platform::Scm::ServiceConfig config;
    config.name = kCoreServiceName;
    config.displayName = "Core";
    config.binaryPath = "/bin/true";
    ASSERT_EQ(Platform::Scm::CreateService(config), 0u);
    EXPECT_TRUE(Eventually([&] { return !app_->GetRpcProxy().IsConnected(); }, std::chrono::seconds(20)));
    EXPECT_EQ(app_->CoreServiceState(), 1u);
}

TEST(MainWindowSwitches, TheProgramPathIsSkippedAndMinWinsOverQuickScan)
{
    const struct {
        const char* line;
        bool minimised, quickScan;
    } cases[] = {
        {"/usr/bin/ulmara", false, false},
        {"/usr/bin/ulmara /min", true, false},
        {"/usr/bin/ulmara /QuickScan", false, true},
        {"/usr/bin/ulmara /quickscan /MIN", true, false},
        {"/opt/min/ulmara", false, false},
        {"\"/opt/my /min tools/ulmara\" /quickscan", false, true},
        {"\"/opt/my /quickscan/ulmara\"", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const MainWindowSwitches switches = ParseMainWindowSwitches(c.line);
        EXPECT_EQ(switches.minimised, c.minimised);
        EXPECT_EQ(switches.quickScan, c.quickScan);
    }
}

TEST_F(MainWindow, MinStartsHiddenAndWinsOverQuickScan)
{
    const struct {
        std::vector<std::string> args;
        bool hidden;
        std::vector<std::int32_t> scans;
    } cases[] = {
        {{"/usr/bin/ulmara"}, false, {}},
        {{"/usr/bin/ulmara", "/quickscan"}, false, {kQuickScan}},
        {{"/usr/bin/ulmara", "/min"}, true, {}},
        {{"/usr/bin/ulmara", "/min", "/quickscan"}, true, {}},
        {{"/opt/with blank/ulmara", "/QUICKSCAN"}, false, {kQuickScan}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        Open(c.args);
        driver_.Pump();
        EXPECT_EQ(dialog_->HiddenToTray(), c.hidden);
        EXPECT_EQ(StartMinimised(), c.hidden);
        EXPECT_EQ(dialog_->IsWindowVisible() != FALSE, !c.hidden);
        EXPECT_EQ(watcher_->kinds, c.scans);
        if (c.hidden) {
            dialog_->ShowMainWindow();
            EXPECT_FALSE(StartMinimised());
            EXPECT_TRUE(dialog_->IsWindowVisible());
        }
        dialog_->DestroyWindow();
        dialog_.reset();
        app_.reset();
    }
}

// The watch reads the core's state into the application and drops the core and firewall
// connections while it is stopped; the window's destruction ends the watch.
TEST_F(MainWindow, TheServiceWatchDropsTheCoreConnectionWhileTheCoreIsStopped)
{
    shelltest::ServedCore served(KorvelAV::Gui::kCoreServicePipe);
    Open();
    app_->GetRpcProxy().SetAutoConnect(false);
    app_->GetRpcProxy().TryConnect();
    ASSERT_TRUE(app_->GetRpcProxy().IsConnected());
    ASSERT_TRUE(Eventually([&] { return app_->CoreServiceState() == 4u; }, std::chrono::seconds(20)));
    EXPECT_TRUE(app_->GetRpcProxy().IsConnected()) << "a running core is left alone";
    coreState_ = 1;
    EXPECT_TRUE(Eventually([&] { return !app_->GetRpcProxy().IsConnected(); }, std::chrono::seconds(20)));
    EXPECT_EQ(app_->CoreServiceState(), 1u);

    dialog_->DestroyWindow();
    dialog_.reset();
    const int reads = stateReads_;
    for (int i = 0; i < 50; ++i)
        driver_.Pump();
    EXPECT_EQ(stateReads_, reads) << "no read after the window is gone";
}

}  // namespace

// Whether the window asked the thread's loop to end; the request is taken off the queue.
bool QuitPosted()
{
    MSG msg;
    return ::PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

// Connection changes: the menu buttons follow the message only when it agrees with the
// connection; a late duplicate of a past state changes nothing.
TEST_F(MainWindow, ConnectionChangesFollowTheConnectionAndIgnoreLateMessages)
{
    const struct {
        const char* what;
        PageService service;
        bool up;  // the connection's present state
        WPARAM lost;  // the message's word parameter
        int startIndex;
        std::vector<int> buttons;
        bool enabled;  // the buttons afterwards
        int index;  // the page index afterwards
    } cases[] = {
        {"core lost", PageService::Core, false, 1, 14, {7002, 7004}, false, 0},
        {"core lost on the updates page", PageService::Core, false, 1, 15, {7002, 7004, 7006}, false, 15},
        {"core lost, late connected message", PageService::Core, false, 0, 14, {7002, 7004}, true, 14},
        {"core up, late lost message", PageService::Core, true, 1, 14, {7002, 7004}, true, 14},
        {"auxiliary lost on its page", PageService::Aux, false, 1, 15, {}, false, 0},
        {"auxiliary lost elsewhere", PageService::Aux, false, 1, 1, {7008}, false, 1},
        {"auxiliary up, late lost message", PageService::Aux, true, 1, 1, {7008}, true, 1},
        {"firewall lost on its page", PageService::Firewall, false, 1, 5, {}, false, 0},
        {"firewall up, late lost message", PageService::Firewall, true, 1, 1, {7012}, true, 1},
    };
    Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto& up : up_)
            up = true;
        for (const UINT message : {kCoreConnectionMessage, kAuxConnectionMessage, kFirewallConnectionMessage})
            dialog_->SendMessage(message, 0, 0);
        dialog_->SelectPage(c.startIndex);
        Up(c.service) = c.up;
        const UINT message = c.service == PageService::Core  ? kCoreConnectionMessage
                           : c.service == PageService::Aux ? kAuxConnectionMessage
                                                            : kFirewallConnectionMessage;
        dialog_->SendMessage(message, c.lost, 0);
        EXPECT_EQ(dialog_->CurrentPageIndex(), c.index);
        for (const int button : c.buttons) {
            if (dialog_->MenuButton(button)) {
                EXPECT_EQ(Enabled(button), c.enabled) << button;
            }
        }
    }
}

TEST_F(MainWindow, RegainingTheCoreEnablesItsButtonsAndTheScanPageAgain)
{
    Open();
    dialog_->SelectPage(1);
    Up(PageService::Core) = false;
    dialog_->SendMessage(kCoreConnectionMessage, 1, 0);
    EXPECT_EQ(dialog_->CurrentPageIndex(), 0);
    const HWND scan = dialog_->Page(PageId::SystemScan)->PageWindow();
    EXPECT_FALSE(::IsWindowEnabled(scan));
    for (const int button : {7002, 7004, 7006})
        EXPECT_FALSE(Enabled(button)) << button;
    Up(PageService::Core) = true;
    dialog_->SendMessage(kCoreConnectionMessage, 0, 0);
    EXPECT_TRUE(::IsWindowEnabled(scan));
    for (const int button : {7002, 7004, 7006})
        EXPECT_TRUE(Enabled(button)) << button;
}

TEST_F(MainWindow, CoreRepairStatesFollowTheirRules)
{
    int dialogs = 0;
    dialogs_.coreRepair = [&](CWnd*) { ++dialogs; };
    Open();
    const struct {
        std::int32_t message;
        int state;
        int dialogs;  // shown so far
    } steps[] = {
        {-1, 1, 0},
        {-2, 1, 0},  // 1 and 2 never replace each other
        {0, 0, 1},
        {-2, 2, 1},
        {-1, 2, 1},
        {0, 0, 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.message);
        dialog_->SendMessage(kCoreRepairMessage, static_cast<WPARAM>(static_cast<std::uint32_t>(step.message)), 0);
        EXPECT_EQ(dialog_->CoreRepairState(), step.state);
        EXPECT_EQ(dialogs, step.dialogs);
    }
}

TEST_F(MainWindow, CommandsAndMessagesReachTheirHandlers)
{
    Open();
    const struct {
        int command;
        int index;
    } pages[] = {{7002, 1}, {7004, 9}, {7006, 14}, {7008, 15}, {7012, 5}, {7000, 0}};
    for (const auto& page : pages) {
        dialog_->SendMessage(WM_COMMAND, static_cast<WPARAM>(page.command), 0);
        EXPECT_EQ(dialog_->CurrentPageIndex(), page.index) << page.command;
    }
    dialog_->PostMessage(kPageSwitchMessage, 9, 0);
    driver_.Pump();
    EXPECT_EQ(dialog_->CurrentPageIndex(), 9);

    EXPECT_EQ(dialog_->SendMessage(kBannerMessage, 0, 0), 0) << "a null record does nothing";
    EXPECT_EQ(dialog_->SendMessage(kNewBasesTimeMessage, 0, 0), 0);

    dialog_->SendMessage(WM_COMMAND, CVeridanDlg::kCloseButton, 0);
    EXPECT_FALSE(dialog_->IsWindowVisible());
    EXPECT_TRUE(dialog_->HiddenToTray());
    dialog_->SendMessage(WM_COMMAND, CVeridanDlg::kShowCommand, 0);
    EXPECT_TRUE(dialog_->IsWindowVisible());
    EXPECT_FALSE(dialog_->HiddenToTray());
    dialog_->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(dialog_->HiddenToTray());
    EXPECT_FALSE(QuitPosted()) << "closing only hides the window";
}

TEST_F(MainWindow, TwoAboutRequestsShowOneBox)
{
    int boxes = 0;
    dialogs_.about = [&](CWnd* parent) {
        ++boxes;
        // A second request while the box is open.
        parent->SendMessage(WM_COMMAND, CVeridanDlg::kAboutCommand, 0);
    };
    Open();
    dialog_->SendMessage(WM_COMMAND, CVeridanDlg::kAboutCommand, 0);
    EXPECT_EQ(boxes, 1);
    dialog_->SendMessage(WM_COMMAND, CVeridanDlg::kAboutCommand, 0);
    EXPECT_EQ(boxes, 2) << "a new request after the box closed";
}

// An auxiliary service that notes the delayed commands it is asked to run.
class RecordingAux : public KorvelAV::AuxServiceRpcNull {
public:
    bool RegisterConnection(const KorvelAV::RpcServers, const std::string&) override { return true; }
    void ExecuteDelayed(const std::string& cmdline, const std::int32_t period) override
    {
        std::lock_guard lock(mutex);
        calls.emplace_back(cmdline, period);
    }
    std::vector<std::pair<std::string, std::int32_t>> Calls()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, std::int32_t>> calls;
};

TEST_F(MainWindow, ExitAsksTheAutoRestartQuestionAndHonoursItsAnswer)
{
    auto aux = std::make_shared<RecordingAux>();
    KorvelAV::Contract::RpcServer server(KorvelAV::Gui::kAuxServicePipe,
        std::make_shared<KorvelAV::Contract::ContractProcessorFactory<KorvelAV::AuxServiceRpcProcessor,
            KorvelAV::AuxServiceRpcIf>>(aux));
    server.Start();
    CUpdateScheduleStore store;
    SetUpdateScheduleStore(&store);
    AutoRestartAnswer answer;
    int questions = 0;
    dialogs_.autoRestart = [&](CWnd*) {
        ++questions;
        return answer;
    };
    Open();
    app_->GetAuxRpcProxy().SetAutoConnect(false);
    app_->GetAuxRpcProxy().TryConnect();
    ASSERT_TRUE(app_->GetAuxRpcProxy().IsConnected());

    answer.result = IDCANCEL;
    dialog_->SendMessage(WM_COMMAND, CVeridanDlg::kExitCommand, 0);
    EXPECT_EQ(questions, 1);
    EXPECT_FALSE(store.closeRequested);
    EXPECT_FALSE(QuitPosted()) << "a cancelled exit leaves the program running";

    answer = {IDOK, true, 300};
    dialog_->SendMessage(WM_COMMAND, CVeridanDlg::kExitCommand, 0);
    EXPECT_EQ(questions, 2);
    EXPECT_TRUE(store.closeRequested);
    EXPECT_TRUE(QuitPosted());
    EXPECT_TRUE(Eventually([&] { return !aux->Calls().empty(); }));
    const auto calls = aux->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "\"/opt/ulmara/ulmara\" /min");
    EXPECT_EQ(calls[0].second, 300);

    // The session's end and the close watcher leave without asking.
    store.closeRequested = false;
    for (const UINT message : {static_cast<UINT>(WM_ENDSESSION), kCloseRequestMessage}) {
        dialog_->SendMessage(message, 0, 0);
        EXPECT_TRUE(QuitPosted()) << message;
        EXPECT_TRUE(store.closeRequested);
    }
    EXPECT_EQ(questions, 2);
    SetUpdateScheduleStore(nullptr);
    server.Stop();
}

TEST_F(MainWindow, WithoutItsDialogTheAutoRestartQuestionExitsWithoutARestart)
{
    Open();
    EXPECT_TRUE(dialog_->ExitApplication(true));
    EXPECT_TRUE(QuitPosted());
}

// Timers on the layer's virtual clocks.
class MainWindowTimers : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        // Noon, 2 March 2026 UTC.
        wall_ = std::make_shared<Platform::SysTime::VirtualWallClock>(1772452800);
        previousWall_ = Platform::SysTime::SetWallClock(wall_);
    }
    void TearDown() override
    {
        MainWindow::TearDown();
        Platform::SysTime::SetWallClock(previousWall_);
    }
    std::shared_ptr<Platform::SysTime::VirtualWallClock> wall_;
    std::shared_ptr<Platform::SysTime::WallClock> previousWall_;
};

TEST_F(MainWindowTimers, TheDayChangesOnTheFirstTickAndThenOncePerDay)
{
    Open();
    int changes = 0;
    dialog_->Signals().dayChanged.connect([&] { ++changes; });
    driver_.Advance(5000);
    EXPECT_EQ(changes, 1) << "the stored day is before today";
    driver_.Advance(10000);
    EXPECT_EQ(changes, 1);
    wall_->Advance(24 * 3600 * 1000LL);
    driver_.Advance(5000);
    EXPECT_EQ(changes, 2);
}

// Without the internet every tick asks again and the online day waits; once it answers, the
// signal fires once for the day.
TEST_F(MainWindowTimers, TheOnlineDayWaitsForTheInternetThenFiresOncePerDay)
{
    internet_ = false;
    Open();
    int online = 0;
    dialog_->Signals().onlineDay.connect([&] { ++online; });
    // A tick that finds the last look still running lets it be, so each step ticks until asked.
    for (int asked = 1; asked <= 3; ++asked) {
        EXPECT_TRUE(Eventually([&] {
            driver_.Advance(5000);
            return internetAsks_ >= asked;
        })) << asked;
    }
    driver_.Pump();
    EXPECT_EQ(online, 0);
    internet_ = true;
    EXPECT_TRUE(Eventually([&] {
        driver_.Advance(5000);
        return online == 1;
    }));
    const int asks = internetAsks_;
    driver_.Advance(15000);
    driver_.Pump();
    EXPECT_EQ(online, 1);
    EXPECT_EQ(internetAsks_, asks) << "the day is reached; nobody asks again";
}

TEST_F(MainWindowTimers, TheBasesOutdatedReminderWaitsTenMinutesThenTwelveHoursOrAClockSetBack)
{
    int reminders = 0;
    dialogs_.basesOutdated = [&](CWnd*) { ++reminders; };
    Open();
    dialog_->SetBasesOutdated(true);
    const auto tick = [&](std::int64_t wallSeconds) {
        wall_->Advance(wallSeconds * 1000);
        driver_.Advance(3000);
    };
    tick(9 * 60);
    EXPECT_EQ(reminders, 0) << "not before ten minutes";
    tick(60);
    EXPECT_EQ(reminders, 1);
    tick(11 * 3600);
    EXPECT_EQ(reminders, 1) << "at most every twelve hours";
    tick(3600);
    EXPECT_EQ(reminders, 2);
    wall_->Set(wall_->Now().tv_sec - 13 * 3600);
    driver_.Advance(3000);
    EXPECT_EQ(reminders, 3) << "a clock set back by 13 hours";
    dialog_->SetBasesOutdated(false);
    tick(13 * 3600);
    EXPECT_EQ(reminders, 3) << "no reminder with current bases";
}

TEST_F(MainWindow, TheSystemMenuFollowsMinimiseAndRestore)
{
    Open();
    const HMENU menu = ::GetSystemMenu(dialog_->m_hWnd, FALSE);
    ASSERT_NE(menu, nullptr);
    const UINT order[] = {CVeridanDlg::kSysRestore, SC_MOVE, CVeridanDlg::kSysSize, CVeridanDlg::kSysMinimise,
        CVeridanDlg::kSysMaximise, 0, CVeridanDlg::kSysAbout, 0, SC_CLOSE};
    ASSERT_EQ(::GetMenuItemCount(menu), static_cast<int>(std::size(order)));
    for (std::size_t i = 0; i < std::size(order); ++i)
        EXPECT_EQ(::GetMenuItemID(menu, static_cast<int>(i)), order[i]) << i;
    char text[64] = {};
    ::GetMenuString(menu, CVeridanDlg::kSysAbout, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "About") << "the skin's string";
    const auto greyed
        = [&](UINT command) { return (::GetMenuState(menu, command, MF_BYCOMMAND) & MF_GRAYED) != 0; };
    const auto expect = [&](bool minimised) {
        EXPECT_EQ(greyed(CVeridanDlg::kSysRestore), !minimised);
        EXPECT_EQ(greyed(SC_MOVE), minimised);
        EXPECT_EQ(greyed(CVeridanDlg::kSysMinimise), minimised);
        EXPECT_TRUE(greyed(CVeridanDlg::kSysSize));
        EXPECT_TRUE(greyed(CVeridanDlg::kSysMaximise));
    };
    {
        SCOPED_TRACE("shown");
        expect(false);
    }
    dialog_->SendMessage(WM_SYSCOMMAND, CVeridanDlg::kSysMinimise, 0);
    EXPECT_TRUE(::IsIconic(dialog_->m_hWnd));
    EXPECT_EQ(dialog_->GetExStyle() & (WS_EX_APPWINDOW | WS_EX_TOOLWINDOW), static_cast<DWORD>(WS_EX_APPWINDOW));
    {
        SCOPED_TRACE("minimised");
        expect(true);
    }
    dialog_->SendMessage(WM_SYSCOMMAND, CVeridanDlg::kSysRestore, 0);
    driver_.Pump();
    EXPECT_FALSE(::IsIconic(dialog_->m_hWnd));
    {
        SCOPED_TRACE("restored");
        expect(false);
    }
}

TEST_F(MainWindow, TheFirstPulseAppliesEachConnectionsStateOnce)
{
    Up(PageService::Core) = false;
    Open();
    EXPECT_TRUE(Enabled(CVeridanDlg::kThreatsButton)) << "before the first pulse";
    driver_.Advance(CVeridanDlg::kPulsePeriod);
    EXPECT_FALSE(Enabled(CVeridanDlg::kThreatsButton));
    EXPECT_FALSE(::IsWindowEnabled(dialog_->Page(PageId::SystemScan)->PageWindow()));
}

TEST_F(MainWindow, AStartPendingCoreShowsOneServiceStartDialogAndStopsThePulseMeanwhile)
{
    int dialogs = 0;
    int pulses = 0;
    dialogs_.serviceStart = [&](CWnd*) {
        ++dialogs;
        // The pulse goes on ticking while the dialog runs; it neither polls nor opens another.
        driver_.Advance(2 * CVeridanDlg::kPulsePeriod);
    };
    Open();
    dialog_->Signals().pulse.connect([&] { ++pulses; });
    app_->SetCoreServiceState(2);
    driver_.Advance(CVeridanDlg::kPulsePeriod);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(pulses, 1) << "no poll while the dialog runs";
    app_->SetCoreServiceState(4);
    driver_.Advance(CVeridanDlg::kPulsePeriod);
    EXPECT_EQ(dialogs, 1);
}

TEST_F(MainWindow, AResumeTouchesTheActivityTimeAndRepaintsTheAlert)
{
    int repaints = 0;
    dialogs_.resumeAlert = [&] { ++repaints; };
    Open();
    dialog_->SendMessage(WM_POWERBROADCAST, 4, 0);
    EXPECT_EQ(repaints, 0) << "suspend";
    dialog_->SendMessage(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    EXPECT_EQ(repaints, 1);
    EXPECT_LE(app_->SecondsSinceActivity(), 1);
}

TEST_F(MainWindow, ADroppedBlockShowsTheWindowAndPushesOneCustomScan)
{
    Open();
    dialog_->SendMessage(WM_COMMAND, CVeridanDlg::kCloseButton, 0);
    const HDROP drop = Platform::Shell::MakeDropBlock({"/home/u/a", "/home/u/b c"}, POINT {1, 1});
    dialog_->PostMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    driver_.Pump();
    EXPECT_TRUE(dialog_->IsWindowVisible());
    EXPECT_EQ(watcher_->kinds, std::vector<std::int32_t> {kCustomScan});
}

TEST_F(MainWindow, TheUpdateEventsAreSetOnceFiveMinutesAfterStart)
{
    namespace Events = Platform::Events;
    auto bases = Events::NamedEvent::Create(kUpdateBasesEvent, Events::ResetKind::Auto, false, nullptr, Events::Scope::User);
    auto program
        = Events::NamedEvent::Create(kUpdateApplicationEvent, Events::ResetKind::Auto, false, nullptr, Events::Scope::User);
    Open();
    driver_.Advance(299000);
    EXPECT_FALSE(bases->Wait(std::chrono::milliseconds(0)));
    driver_.Advance(1000);
    EXPECT_TRUE(bases->Wait(std::chrono::milliseconds(0)));
    EXPECT_TRUE(program->Wait(std::chrono::milliseconds(0)));
    driver_.Advance(300000);
    EXPECT_FALSE(bases->Wait(std::chrono::milliseconds(0))) << "one shot";
    EXPECT_FALSE(program->Wait(std::chrono::milliseconds(0)));
}

// The manual and the tools, with a recording script as the desktop's opener.
class OutsidePrograms : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        folder_ = root_.path() / "program";
        std::filesystem::create_directories(folder_);
        opener_ = root_.path() / "opener.sh";
        record_ = root_.path() / "record";
        std::ofstream(opener_) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record_.string() << "'\n";
        ::chmod(opener_.c_str(), 0755);
        SetShellOpenerPath(opener_.string());
    }
    void TearDown() override
    {
        SetShellOpenerPath("/usr/bin/xdg-open");
        MainWindow::TearDown();
    }
    std::string Recorded()
    {
        std::ifstream in(record_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path folder_, opener_, record_;
};

TEST_F(OutsidePrograms, TheManualGoesToTheOpenerAndAMissingOneShowsTheWarning)
{
    const OutsideFolders folders {folder_.string(), folder_.string()};
    std::vector<std::string> warnings;
    const ManualWarning warn = [&](const std::string& text, const std::string& caption) {
        warnings.push_back(text + "|" + caption);
    };
    EXPECT_FALSE(OpenManual(folders, warn));
    ASSERT_EQ(warnings.size(), 1u);
    std::string text;
    CSkinScheme::Instance().LoadCStringA(kManualMissingString, text);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(warnings[0], text + "|" + LoadProductName());
    EXPECT_FALSE(std::filesystem::exists(record_));

    std::ofstream(folder_ / kManualFile) << "%PDF";
    EXPECT_TRUE(OpenManual(folders, warn));
    EXPECT_EQ(Recorded(), (folder_ / kManualFile).string());
    EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(MainWindow, RequestsFromAnywhereReachTheMainWindow)
{
    Open();
    ASSERT_TRUE(PostToMainWindow(7));
    driver_.Pump();
    EXPECT_EQ(dialog_->CurrentPageIndex(), 7);
    EXPECT_EQ(dialog_->VisiblePage(), dialog_->Page(PageId::Firewall));
    EXPECT_EQ(notes_.back(), "6 tab 0") << "the firewall page on its first tab";
    dialog_->SendMessage(WM_COMMAND, CVeridanDlg::kCloseButton, 0);
    ShowMainWindowFromAnywhere();
    EXPECT_TRUE(dialog_->IsWindowVisible());
    dialog_->DestroyWindow();
    dialog_.reset();
    EXPECT_FALSE(PostToMainWindow(1)) << "dropped without a main window";
    ShowMainWindowFromAnywhere();
}

TEST_F(OutsidePrograms, AToolIsThereOnlyAsAFile)
{
    const OutsideFolders folders {folder_.string(), {}};
    EXPECT_FALSE(HasTaskManagerProgram(folders));
    std::filesystem::create_directories(folder_ / kTaskManagerTool);
    EXPECT_FALSE(HasTaskManagerProgram(folders)) << "a folder of the tool's name";
    std::ofstream(folder_ / kAutorunTool) << "#!/bin/sh\n";
    EXPECT_TRUE(HasAutorunProgram(folders));
}

TEST_F(OutsidePrograms, OpenUrlHandsOnlyWebAddressesToTheOpener)
{
    OpenUrl("https://example.org/x");
    EXPECT_EQ(Recorded(), "https://example.org/x");
    std::filesystem::remove(record_);
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "/etc/passwd"}) {
        OpenUrl(address);
        EXPECT_FALSE(std::filesystem::exists(record_)) << address;
    }
}

TEST_F(OutsidePrograms, TheOpenerAndTheOfflineBasesHostComeFromMachineValues)
{
    using Platform::Registry::Hive;
    using Platform::Registry::RegistryKey;
    EXPECT_EQ(OfflineBasesAddress(), std::string(kDefaultOfflineBasesServer) + kOfflineBasesPath);
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, "Software\\Ulmara Devive\\Network"));
    ASSERT_TRUE(RegistryKey::WriteString(
        Hive::LocalMachine, "Software\\Ulmara Devive\\Network", kOfflineBasesServerValue, "https://mirror.example:8443/"));
    EXPECT_EQ(OfflineBasesAddress(), "https://mirror.example:8443/bases2/UlmaraAntivirusBases.exe");
    OpenOfflineBasesDownload();
    EXPECT_EQ(Recorded(), "https://mirror.example:8443/bases2/UlmaraAntivirusBases.exe");

    LoadOpenProgramSetting();
    EXPECT_EQ(ShellOpenerPath(), kDefaultOpenProgram);
    ASSERT_TRUE(RegistryKey::WriteString(Hive::LocalMachine, "Software\\Ulmara Devive", kOpenProgramValue, "opener.sh"));
    LoadOpenProgramSetting();
    EXPECT_EQ(ShellOpenerPath(), kDefaultOpenProgram) << "a relative path is not taken";
    ASSERT_TRUE(
        RegistryKey::WriteString(Hive::LocalMachine, "Software\\Ulmara Devive", kOpenProgramValue, opener_.string()));
    LoadOpenProgramSetting();
    EXPECT_EQ(ShellOpenerPath(), opener_.string());
}

// The tray menu's table over the sample skin: texts from string 0x72 and the protection strings,
// the images and greying of each state, one default item.
TEST_F(MainWindow, TheTrayMenuTableFollowsProtectionAndConnections)
{
    const std::string product = LoadProductName();
    const struct {
        const char* what;
        TrayMenuState state;
        const char* protection;
        UINT protectionImage;
        UINT onImage, offImage;  // of 2919 and 2920
    } cases[] = {
        {"on, all up", {true, true, true}, "Real-time protection on", 0xB6F, 0xA8F, 0x1BCE},
        {"off, all up", {false, true, true}, "Real-time protection off", 0xB70, 0x1BCE, 0xA8F},
        {"core down", {false, false, true}, "Real-time protection off", 0xB70, 0x1BCE, 0xA8F},
        {"auxiliary down", {true, true, false}, "Real-time protection on", 0xB6F, 0xA8F, 0x1BCE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto items = TrayMenuItems(c.state);
        std::map<UINT, TrayMenuItem> byCommand;
        std::vector<UINT> mainOrder;
        for (const auto& item : items) {
            if (item.menu == TrayMenuLevel::Main)
                mainOrder.push_back(item.command);
            if (item.command)
                byCommand.emplace(item.command, item);
        }
        EXPECT_EQ(mainOrder, (std::vector<UINT> {107, 3005, 0, 0xB5D, 0, 0x88, 0, 0x87, 0, 138, 0, 139}));
        EXPECT_EQ(byCommand.at(107).text, "About " + product);
        EXPECT_EQ(byCommand.at(138).text, "Open " + product);
        EXPECT_EQ(byCommand.at(3005).text, "Customer support");
        EXPECT_EQ(byCommand.at(139).text, "Exit");
        EXPECT_EQ(byCommand.at(2612).text, "Update the virus bases");
        EXPECT_EQ(byCommand.at(2613).text, "Update the program");
        EXPECT_EQ(byCommand.at(140).text, "Autorun manager");
        EXPECT_EQ(byCommand.at(141).text, "Task manager");
        EXPECT_EQ(byCommand.at(0xB5D).text, c.protection);
        EXPECT_EQ(byCommand.at(0xB5D).image, c.protectionImage);
        EXPECT_EQ(byCommand.at(2919).text, "Turn on Real-time protection");
        EXPECT_EQ(byCommand.at(2919).image, c.onImage);
        EXPECT_EQ(byCommand.at(2920).image, c.offImage);
        EXPECT_EQ(byCommand.at(0xB5D).greyed, !c.state.coreConnected);
        EXPECT_EQ(byCommand.at(0x87).greyed, !c.state.auxConnected);
        for (const auto& [command, item] : byCommand) {
            EXPECT_EQ(item.isDefault, command == 138) << command;
            if (command != 0xB5D && command != 0x87) {
                EXPECT_FALSE(item.greyed) << command;
            }
        }
    }
    EXPECT_EQ(FormatWithName("%s %d %% %s %s", "N"), "N %d % N %s") << "two names, nothing else read";
}

namespace {

// Runs one step of a script each time the main window's menu loop goes idle, and ends the menu
// when the script runs out; notes the commands the window receives.
class MenuScript : public CSubclassWnd {
public:
    explicit MenuScript(HWND owner) : owner_(owner) { HookWindow(owner); }
    ~MenuScript() override { HookWindow(nullptr); }
    LRESULT WindowProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_ENTERIDLE && wParam == MSGF_MENU) {
            menuWindow = reinterpret_cast<HWND>(lParam);
            if (steps.empty()) {
                ::EndMenu();
            } else {
                auto step = std::move(steps.front());
                steps.pop_front();
                step();
                ::PostMessage(owner_, WM_NULL, 0, 0);
            }
            return 0;
        }
        if (msg == WM_COMMAND && lParam == 0)
            commands.push_back(LOWORD(wParam));
        return CSubclassWnd::WindowProc(h, msg, wParam, lParam);
    }
    HMENU Menu() const { return reinterpret_cast<HMENU>(::SendMessage(menuWindow, MN_GETHMENU, 0, 0)); }
    // The centre of an item of an open menu.
    POINT ItemCentre(HMENU menu, int position) const
    {
        RECT item {};
        EXPECT_TRUE(::GetMenuItemRect(owner_, menu, static_cast<UINT>(position), &item));
        return POINT {(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    }
    void MoveTo(HMENU menu, int position) const { ui::InjectMouseMove(ItemCentre(menu, position)); }
    void Click(HMENU menu, int position) const
    {
        const POINT p = ItemCentre(menu, position);
        ui::InjectMouseMove(p);
        ui::InjectMouseButton(WM_LBUTTONDOWN, p);
        ui::InjectMouseButton(WM_LBUTTONUP, p);
    }

    std::deque<std::function<void()>> steps;
    std::vector<UINT> commands;
    HWND menuWindow = nullptr;

private:
    HWND owner_;
};

// The tray's right-button message as the program's loop hands it to the main window.
bool SendTrayMessage(CVeridanDlg& dialog, UINT message)
{
    MSG msg {};
    msg.message = message;
    return dialog.PreTranslateMessage(&msg) != FALSE;
}

}  // namespace

// The live menu: the tray's message opens it; greying and the default item as the connections
// and the protection state are; every command arrives by a click and reaches its handler.
TEST_F(MainWindow, TheTrayMenuOpensOnItsMessageAndEachClickedItemRunsItsCommand)
{
    shelltest::ServedCore core(KorvelAV::Gui::kCoreServicePipe);
    core.core->features[static_cast<KorvelAV::FeatureID>(1)] = KorvelAV::FEATURE_STATUS_ON;
    int abouts = 0, supports = 0;
    dialogs_.about = [&](CWnd*) { ++abouts; };
    dialogs_.supportForm = [&](CWnd*) { ++supports; };
    Open();
    app_->GetRpcProxy().SetAutoConnect(false);
    app_->GetRpcProxy().TryConnect();
    ASSERT_TRUE(app_->GetRpcProxy().IsConnected());
    MenuScript script(dialog_->m_hWnd);

    // Greying and the default item, for the protection state and each service down.
    const struct {
        const char* what;
        bool core, aux;
    } states[] = {{"all up", true, true}, {"core down", false, true}, {"auxiliary down", true, false}};
    for (const auto& s : states) {
        SCOPED_TRACE(s.what);
        Up(PageService::Core) = s.core;
        Up(PageService::Aux) = s.aux;
        UINT protectionState = 0, updateState = 0, defaultItem = 0;
        int items = 0;
        script.steps = {[&] {
            const HMENU menu = script.Menu();
            items = ::GetMenuItemCount(menu);
            protectionState = ::GetMenuState(menu, 3, MF_BYPOSITION);
            updateState = ::GetMenuState(menu, 7, MF_BYPOSITION);
            defaultItem = ::GetMenuDefaultItem(menu, FALSE, 0);
        }};
        EXPECT_TRUE(SendTrayMessage(*dialog_, CwapTrayIcon::kRightButtonUpMessage));
        EXPECT_EQ(items, 12);
        EXPECT_EQ((protectionState & MF_GRAYED) != 0, !s.core);
        EXPECT_EQ((updateState & MF_GRAYED) != 0, !s.aux);
        EXPECT_EQ(defaultItem, 138u);
    }
    Up(PageService::Core) = true;
    Up(PageService::Aux) = true;
    EXPECT_NE(core.core->Calls().find("GetFeatureStatus(1)"), std::string::npos);

    // Each command by a click: a path of positions, the last one clicked.
    namespace Events = Platform::Events;
    auto bases = Events::NamedEvent::Create(kUpdateBasesEvent, Events::ResetKind::Auto, false, nullptr, Events::Scope::User);
    auto program
        = Events::NamedEvent::Create(kUpdateApplicationEvent, Events::ResetKind::Auto, false, nullptr, Events::Scope::User);
    const struct {
        std::vector<int> path;
        UINT command;
    } clicks[] = {{{0}, 107}, {{1}, 3005}, {{3, 0}, 2919}, {{3, 1}, 2920}, {{5, 0}, 140}, {{5, 1}, 141},
        {{7, 0}, 2612}, {{7, 1}, 2613}, {{9}, 138}, {{11}, 139}};
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.command);
        script.commands.clear();
        if (c.path.size() == 1) {
            script.steps = {[&] { script.Click(script.Menu(), c.path[0]); }};
        } else {
            script.steps = {[&] { script.MoveTo(script.Menu(), c.path[0]); },
                [&] { script.Click(::GetSubMenu(script.Menu(), c.path[0]), c.path[1]); }};
        }
        if (c.command == 138)
            dialog_->ShowWindow(SW_HIDE);
        SendTrayMessage(*dialog_, CwapTrayIcon::kRightButtonUpMessage);
        driver_.Pump();
        EXPECT_EQ(script.commands, std::vector<UINT> {c.command});
    }
    EXPECT_EQ(abouts, 1);
    EXPECT_EQ(supports, 1);
    const std::string calls = core.core->Calls();
    const auto on = calls.find("EnableFeature(1,1)");
    EXPECT_NE(on, std::string::npos) << calls;
    EXPECT_NE(calls.find("EnableFeature(1,0)", on), std::string::npos) << calls;
    EXPECT_TRUE(bases->Wait(std::chrono::milliseconds(0)));
    EXPECT_TRUE(program->Wait(std::chrono::milliseconds(0)));
    EXPECT_TRUE(dialog_->IsWindowVisible()) << "138 shows the window";
    EXPECT_TRUE(QuitPosted()) << "139 exits";

    // A double click shows the window; a balloon click is taken and does nothing.
    dialog_->ShowWindow(SW_HIDE);
    EXPECT_TRUE(SendTrayMessage(*dialog_, CwapTrayIcon::kBalloonClickMessage));
    EXPECT_FALSE(dialog_->IsWindowVisible());
    EXPECT_TRUE(SendTrayMessage(*dialog_, CwapTrayIcon::kDoubleClickMessage));
    EXPECT_TRUE(dialog_->IsWindowVisible());
}

// The tray menu as the user sees it, protection on, with the selection on the default item.
TEST_F(MainWindow, TheTrayMenuMatchesItsReference)
{
    shelltest::ServedCore core(KorvelAV::Gui::kCoreServicePipe);
    core.core->features[static_cast<KorvelAV::FeatureID>(1)] = KorvelAV::FEATURE_STATUS_ON;
    Open();
    app_->GetRpcProxy().SetAutoConnect(false);
    app_->GetRpcProxy().TryConnect();
    MenuScript script(dialog_->m_hWnd);
    ui::Image shot;
    script.steps = {[&] { script.MoveTo(script.Menu(), 9); },
        [&] {
            ::RedrawWindow(script.menuWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
            ASSERT_TRUE(ui::CaptureWindow(script.menuWindow, &shot));
        }};
    dialog_->ShowTrayMenu();
    ASSERT_GT(shot.width, 0);
    EXPECT_TRUE(ui::testing::MatchesReference(
        shot, std::string(ULMARA_TEST_DIR) + "/reference/tray_menu.png", ui::testing::Channels::Colour));
}

// Caption clicks: a right click anywhere on the caption opens the system menu at the click, on the
// icon square at client (3, 26); a left click only on the icon square. The chosen item comes back
// as the system command.
TEST_F(MainWindow, CaptionClicksOpenTheSystemMenuWhereThePointerIs)
{
    int abouts = 0;
    dialogs_.about = [&](CWnd*) { ++abouts; };
    Open();
    MenuScript script(dialog_->m_hWnd);
    // The caption's own left-button handling moves the window until the button is up; the test
    // has no button held, so the move is refused.
    const HHOOK noMove = ::SetWindowsHookEx(
        WH_CBT, [](int code, WPARAM, LPARAM) -> LRESULT { return code == HCBT_MOVESIZE ? 1 : 0; }, nullptr,
        ::GetCurrentThreadId());
    const auto screen = [&](int x, int y) {
        POINT p {x, y};
        dialog_->ClientToScreen(&p);
        return p;
    };
    const struct {
        const char* what;
        UINT message;
        POINT click;  // client
        bool opens;
        POINT at;  // client, where the menu opens
    } cases[] = {
        {"right on the caption", WM_NCRBUTTONDOWN, {120, 12}, true, {120, 12}},
        {"right on the icon", WM_NCRBUTTONDOWN, {10, 8}, true, {3, 26}},
        {"left on the icon", WM_NCLBUTTONDOWN, {22, 20}, true, {3, 26}},
        {"left beside the icon", WM_NCLBUTTONDOWN, {23, 12}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        script.menuWindow = nullptr;
        RECT menu {};
        script.steps = {[&] { ::GetWindowRect(script.menuWindow, &menu); }};
        const POINT p = screen(c.click.x, c.click.y);
        dialog_->SendMessage(c.message, HTCAPTION, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
        driver_.Pump();
        ASSERT_EQ(script.menuWindow != nullptr, c.opens);
        if (c.opens) {
            const POINT at = screen(c.at.x, c.at.y);
            EXPECT_EQ(menu.left, at.x);
            EXPECT_EQ(menu.top, at.y);
        }
    }
    const HMENU system = ::GetSystemMenu(dialog_->m_hWnd, FALSE);
    script.steps = {[&] { script.Click(script.Menu(), 6); }};
    const POINT p = screen(120, 12);
    dialog_->SendMessage(WM_NCRBUTTONDOWN, HTCAPTION, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
    EXPECT_EQ(script.Menu(), nullptr) << "the menu is closed";
    EXPECT_EQ(::GetMenuItemID(system, 6), CVeridanDlg::kSysAbout);
    EXPECT_EQ(abouts, 1) << "the chosen about item";
    ::UnhookWindowsHookEx(noMove);
}

// The scan task's events: the page, the tray's scan state and its tip, and the window title.
TEST_F(MainWindow, ScanTaskEventsSetThePageTheTrayStateAndTheTitle)
{
    CwapTrayIcon tray([](UINT) { return static_cast<HICON>(nullptr); });
    tray_ = &tray;
    Open();
    const std::string product = LoadProductName();
    dialog_->SelectPage(14);
    watcher_->scanStarted(7, kCustomScan);
    EXPECT_EQ(dialog_->CurrentPageIndex(), 0);
    EXPECT_EQ(tray.CurrentIconSet(), 2u);
    watcher_->progress(40);
    char title[256] = {};
    ::GetWindowText(dialog_->m_hWnd, title, sizeof title);
    EXPECT_EQ(std::string(title), "Scanning - " + product);
    watcher_->scanPaused();
    ::GetWindowText(dialog_->m_hWnd, title, sizeof title);
    EXPECT_EQ(std::string(title), "Scan paused - " + product);
    EXPECT_EQ(std::string(dialog_->CaptionText()), "Scan paused - " + product);
    dialog_->SelectPage(14);
    watcher_->scanFinished(7, 0);
    EXPECT_EQ(dialog_->CurrentPageIndex(), 0);
    EXPECT_EQ(tray.CurrentStateId(), 0u) << "no scan state left";
    ::GetWindowText(dialog_->m_hWnd, title, sizeof title);
    EXPECT_EQ(std::string(title), product);
    dialog_->DestroyWindow();
    dialog_.reset();
}

// A window that answers the main window's later messages as an open dialog would.
class OpenDialogWindow : public CSubclassWnd {
public:
    OpenDialogWindow() : hwnd(::CreateWindowEx(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr))
    {
        HookWindow(hwnd);
    }
    ~OpenDialogWindow() override
    {
        HookWindow(nullptr);
        ::DestroyWindow(hwnd);
    }
    static constexpr UINT kProbe = WM_APP + 77;
    LRESULT WindowProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == kProbe) {
            if (onProbe)
                onProbe();
            return 0;
        }
        if (msg == kCoreRepairStateMessage || msg == kRuleDialogQueryMessage) {
            received.emplace_back(msg, wParam);
            return answer;
        }
        return CSubclassWnd::WindowProc(h, msg, wParam, lParam);
    }
    HWND hwnd;
    LRESULT answer = 0;
    std::vector<std::pair<UINT, WPARAM>> received;
    std::function<void()> onProbe;  // on kProbe
};

// The scan progress request, the firewall rule question, the repair state forwarding, the
// support link and the consumed messages.
TEST_F(MainWindow, MessagesOfOtherPartsReachTheirTargets)
{
    OpenDialogWindow repair, rule;
    int questions = 0, supports = 0;
    CVeridanDlg* window = nullptr;
    dialogs_.firewallRule = [&](CWnd*, WPARAM w, LPARAM l) -> LRESULT {
        ++questions;
        window->PublishFirewallRuleWindow(rule.hwnd);
        return static_cast<LRESULT>(w + l);
    };
    dialogs_.coreRepair = [&](CWnd*) {
        window->PublishCoreRepairWindow(repair.hwnd);
        // A later state while the dialog is open goes to it.
        window->SendMessage(kCoreRepairMessage, static_cast<WPARAM>(static_cast<std::uint32_t>(-1)), 5);
    };
    dialogs_.supportForm = [&](CWnd* parent) {
        ++supports;
        parent->SendMessage(kLinkClickedMessage, CVeridanDlg::kSupportLink, 0);  // one form at a time
    };
    Open();
    window = dialog_.get();

    dialog_->SelectPage(14);
    dialog_->SendMessage(kShowScanProgressMessage, 0, 0);
    EXPECT_EQ(dialog_->VisiblePage(), dialog_->Page(PageId::ScanProgress));
    EXPECT_TRUE(Visible(PageId::ScanProgress));
    EXPECT_FALSE(Visible(PageId::Settings));
    EXPECT_EQ(dialog_->CurrentPageIndex(), 14) << "the index stays";
    EXPECT_FALSE(Enabled(CVeridanDlg::kScanButton));
    EXPECT_TRUE(Enabled(CVeridanDlg::kSettingsButton));

    EXPECT_EQ(dialog_->SendMessage(kFirewallRuleMessage, 3, 4), 7) << "the question's result";
    EXPECT_EQ(questions, 1);
    // A question while one is open: the open one keeps its place when it answers 0.
    window->PublishFirewallRuleWindow(rule.hwnd);
    EXPECT_EQ(dialog_->SendMessage(kFirewallRuleMessage, 1, 1), 2);
    EXPECT_EQ(questions, 1);
    rule.answer = 1;
    EXPECT_EQ(dialog_->SendMessage(kFirewallRuleMessage, 1, 1), 2);
    EXPECT_EQ(questions, 2) << "the open one gave way";
    EXPECT_EQ(rule.received.size(), 2u);

    dialog_->SendMessage(kCoreRepairMessage, 0, 0);
    EXPECT_EQ(repair.received, (std::vector<std::pair<UINT, WPARAM>> {
                                   {kCoreRepairStateMessage, static_cast<WPARAM>(static_cast<std::uint32_t>(-1))}}));
    EXPECT_EQ(dialog_->CoreRepairState(), 1);
    dialog_->SendMessage(kCoreRepairMessage, static_cast<WPARAM>(static_cast<std::uint32_t>(-2)), 0);
    EXPECT_EQ(repair.received.size(), 1u) << "nothing reaches a closed dialog";

    dialog_->SendMessage(kLinkClickedMessage, 3851, 0);
    EXPECT_EQ(supports, 0);
    dialog_->SendMessage(kLinkClickedMessage, CVeridanDlg::kSupportLink, 0);
    dialog_->SendMessage(WM_COMMAND, CVeridanDlg::kSupportCommand, 0);
    EXPECT_EQ(supports, 2);
    EXPECT_EQ(dialog_->SendMessage(0x4C9, 0, 0), 0);
}

// A regained auxiliary connection reads the last update time for the update client; a regained
// firewall connection reloads the firewall model.
TEST_F(MainWindow, RegainedConnectionsRefreshTheirModels)
{
    class TimedAux : public RecordingAux {
    public:
        std::int64_t GetLastUpdateTime() override { return 1767225600; }
    };
    auto aux = std::make_shared<TimedAux>();
    KorvelAV::Contract::RpcServer server(KorvelAV::Gui::kAuxServicePipe,
        std::make_shared<KorvelAV::Contract::ContractProcessorFactory<KorvelAV::AuxServiceRpcProcessor,
            KorvelAV::AuxServiceRpcIf>>(aux));
    server.Start();
    std::vector<std::int64_t> times;
    int reloads = 0;
    // The window of this test is built with the two model hooks.
    Open();
    app_->GetAuxRpcProxy().SetAutoConnect(false);
    app_->GetAuxRpcProxy().TryConnect();
    dialog_->DestroyWindow();
    dialog_.reset();
    MainWindowParts parts;
    parts.pages = [this](PageId id, const MainPageContext&) { return std::make_unique<NotingPage>(id, notes_); };
    parts.connected = [this](PageService service) { return up_[static_cast<std::size_t>(service)].load(); };
    parts.serviceState = [](const std::string&) { return 4u; };
    parts.newBasesTime = [&](std::int64_t time) { times.push_back(time); };
    parts.reloadFirewall = [&] { ++reloads; };
    dialog_ = std::make_unique<CVeridanDlg>(*app_, std::move(parts));
    ASSERT_TRUE(dialog_->Create(kMainDialogTemplate, nullptr));
    for (const PageService service : {PageService::Aux, PageService::Firewall}) {
        Up(service) = false;
        dialog_->SendMessage(service == PageService::Aux ? kAuxConnectionMessage : kFirewallConnectionMessage, 1, 0);
        Up(service) = true;
        dialog_->SendMessage(service == PageService::Aux ? kAuxConnectionMessage : kFirewallConnectionMessage, 0, 0);
        // A late message of the lost state changes nothing.
        dialog_->SendMessage(service == PageService::Aux ? kAuxConnectionMessage : kFirewallConnectionMessage, 1, 0);
    }
    EXPECT_EQ(times, std::vector<std::int64_t> {1767225600});
    EXPECT_EQ(reloads, 1);
    server.Stop();
}

// The support form's address check, as the form's pattern reads it.
TEST(SupportForm, TheAddressCheckTakesWholeAddressesOfAnyLetterCase)
{
    const struct {
        const char* address;
        bool valid;
    } cases[] = {
        {"user@example.org", true},
        {"USER.NAME@EXAMPLE.ORG", true},
        {"a+b!c@mail-1.example.co", true},
        {"user@localhost", false},  // no dot after the at sign
        {"user.@example.org", false},  // the part before the at sign ends with a dot
        {".user@example.org", false},
        {"us er@example.org", false},
        {"user@example.org ", false},
        {" user@example.org", false},
        {"user@-example.org", false},
        {"user@example-.org", false},
        {"user@@example.org", false},
        {"", false},
        {"user@example.org\nx@y.z", false},  // the whole text, not a line of it
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidSupportEmail(c.address), c.valid) << c.address;
    EXPECT_FALSE(IsValidSupportForm({"", "L", "a@b.c", "text"})) << "no first name";
    EXPECT_FALSE(IsValidSupportForm({"F", "L", "a@b.c", ""})) << "no description";
    EXPECT_TRUE(IsValidSupportForm({"F", "", "a@b.c", "text"})) << "the last name may be empty";
}

TEST(SupportForm, EachTextIsCutToTheContractsLimitAtACharacterBoundary)
{
    const auto limit = static_cast<std::size_t>(KorvelAV::Contract::ProtocolLimits {}.maxStringBytes);
    SupportForm form {"F", "L", "a@b.c", std::string(limit - 1, 'x') + "\xC3\xA9" + "tail", 77};
    const KorvelAV::CustomerSupportInfo info = MakeCustomerSupportInfo(form);
    EXPECT_EQ(info.Description.size(), limit - 1) << "the two-byte character that crosses the limit goes whole";
    EXPECT_EQ(info.FirstName, "F");
    EXPECT_EQ(info.license, 77);
    EXPECT_EQ(info.ProductId, kProductEdition);
}

// An auxiliary service that answers a computer identifier and notes the support requests.
class SupportAux : public RecordingAux {
public:
    std::int32_t GetPCID() override { return 4242; }
    bool SendCustomerInfo(const KorvelAV::CustomerSupportInfo& info) override
    {
        std::lock_guard lock(mutex);
        requests.push_back(info);
        return true;
    }
    std::vector<KorvelAV::CustomerSupportInfo> Requests()
    {
        std::lock_guard lock(mutex);
        return requests;
    }
    std::vector<KorvelAV::CustomerSupportInfo> requests;
};

TEST_F(MainWindow, TheSupportFormSendsAValidFormWithTheComputerIdentifierAndClosesEitherWay)
{
    auto aux = std::make_shared<SupportAux>();
    KorvelAV::Contract::RpcServer server(KorvelAV::Gui::kAuxServicePipe,
        std::make_shared<KorvelAV::Contract::ContractProcessorFactory<KorvelAV::AuxServiceRpcProcessor,
            KorvelAV::AuxServiceRpcIf>>(aux));
    server.Start();
    Open();
    app_->GetAuxRpcProxy().SetAutoConnect(false);
    app_->GetAuxRpcProxy().TryConnect();
    ASSERT_TRUE(app_->GetAuxRpcProxy().IsConnected());
    const struct {
        const char* what;
        const char *first, *last, *email, *description;
        bool sent;
    } cases[] = {
        {"all four", "Anna", "Berg", "Anna.Berg@Example.org", "The scan stops.", true},
        {"empty last name", "Anna", "", "anna@example.org", "Question", true},
        {"empty description", "Anna", "Berg", "anna@example.org", "", false},
        {"bad address", "Anna", "Berg", "anna@example", "Question", false},
    };
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CustomerSupportDlg form(app_->GetAuxRpcProxy(), dialog_.get());
        ASSERT_TRUE(form.Create(CustomerSupportDlg::kTemplate, dialog_.get()));
        const std::pair<int, const char*> fields[] = {{CustomerSupportDlg::kFirstName, c.first},
            {CustomerSupportDlg::kLastName, c.last}, {CustomerSupportDlg::kEmail, c.email},
            {CustomerSupportDlg::kDescription, c.description}};
        for (const auto& [id, text] : fields)
            ::SetWindowText(::GetDlgItem(form.m_hWnd, id), text);
        EXPECT_NE(form.EditFont(), nullptr);
        EXPECT_EQ(::SendMessage(::GetDlgItem(form.m_hWnd, CustomerSupportDlg::kEmail), WM_GETFONT, 0, 0),
            reinterpret_cast<LRESULT>(form.EditFont()));
        form.SendMessage(WM_COMMAND, CustomerSupportDlg::kSend, 0);
        EXPECT_FALSE(form.IsWindowVisible()) << "the form closed";
        if (c.sent)
            ++sent;
        EXPECT_EQ(aux->Requests().size(), sent);
        if (c.sent) {
            const auto request = aux->Requests().back();
            EXPECT_EQ(request.FirstName, c.first);
            EXPECT_EQ(request.LastName, c.last);
            EXPECT_EQ(request.Email, c.email);
            EXPECT_EQ(request.Description, c.description);
            EXPECT_EQ(request.license, 4242) << "the computer identifier";
        }
        form.DestroyWindow();
    }
    server.Stop();
}

// The form as the user sees it, filled in.
TEST_F(MainWindow, TheSupportFormMatchesItsReference)
{
    Open();
    CustomerSupportDlg form(app_->GetAuxRpcProxy(), nullptr);
    ASSERT_TRUE(form.Create(CustomerSupportDlg::kTemplate, nullptr));
    ::SetWindowText(::GetDlgItem(form.m_hWnd, CustomerSupportDlg::kFirstName), "Anna");
    ::SetWindowText(::GetDlgItem(form.m_hWnd, CustomerSupportDlg::kEmail), "anna@example.org");
    ::SetWindowText(::GetDlgItem(form.m_hWnd, CustomerSupportDlg::kDescription), "The scan of my home folder stops.");
    form.ShowWindow(SW_SHOW);
    driver_.Pump();
    ::RedrawWindow(form.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ui::Image shot;
    ASSERT_TRUE(ui::CaptureWindow(form.m_hWnd, &shot));
    EXPECT_TRUE(ui::testing::MatchesReference(
        shot, std::string(ULMARA_TEST_DIR) + "/reference/support_form.png", ui::testing::Channels::Colour));
    form.DestroyWindow();
}

// The program's core-repair window over the main window: it makes itself known, the progress
// the main window forwards reaches its bar, the end closes it, and it matches its reference.
TEST_F(MainWindow, TheProgramsRepairWindowTakesTheForwardedProgressAndClosesAtTheEnd)
{
    CAppSettings settings;
    std::uint32_t coreState = 1;
    AddProgramDialogs(dialogs_, settings, [&] { return coreState; });
    Open();
    // The thread's windows that carry the repair bar.
    const auto repairWindow = [] {
        HWND found = nullptr;
        ::EnumThreadWindows(::GetCurrentThreadId(),
            [](HWND w, LPARAM out) {
                if (::GetDlgItem(w, static_cast<int>(CDlgCoreRepair::kProgress)) && ::IsWindowVisible(w))
                    *reinterpret_cast<HWND*>(out) = w;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found;
    };
    OpenDialogWindow probe;
    int shownAt = -1;
    ui::Image shot;
    probe.onProbe = [&] {
        if (HWND repair = repairWindow()) {
            shownAt = static_cast<int>(::SendDlgItemMessage(repair, CDlgCoreRepair::kProgress, PBM_GETPOS, 0, 0));
            ::RedrawWindow(repair, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            ui::CaptureWindow(repair, &shot);
        }
    };
    // Queued before the repair starts, they arrive while its window is up.
    dialog_->PostMessage(kCoreRepairMessage, 40, 0);
    ::PostMessage(probe.hwnd, OpenDialogWindow::kProbe, 0, 0);
    dialog_->PostMessage(kCoreRepairMessage, static_cast<WPARAM>(static_cast<std::uint32_t>(-1)), 0);
    dialog_->SendMessage(kCoreRepairMessage, 0, 0);
    EXPECT_EQ(shownAt, 40) << "the forwarded progress reached the bar";
    EXPECT_EQ(repairWindow(), nullptr) << "the end closed the window";
    EXPECT_EQ(dialog_->CoreRepairState(), 1);
    ASSERT_GT(shot.width, 0);
    EXPECT_TRUE(ui::testing::MatchesReference(
        shot, std::string(ULMARA_TEST_DIR) + "/reference/core_repair.png", ui::testing::Channels::Colour));

    // A core service running again closes the next repair on its tick.
    dialog_->PostMessage(kCoreRepairMessage, 10, 0);
    ::PostMessage(probe.hwnd, OpenDialogWindow::kProbe, 0, 0);
    probe.onProbe = [&] {
        coreState = 2;
        driver_.Advance(CDlgCoreRepair::kTickMs);
    };
    dialog_->SendMessage(kCoreRepairMessage, 0, 0);
    EXPECT_EQ(repairWindow(), nullptr);
    EXPECT_EQ(dialog_->CoreRepairState(), 0);
}

TEST_F(MainWindow, MessageThreeThreeSevenTwoRunsTheRuleEditorOnTheRequest)
{
    std::vector<std::pair<KorvelAV::FwApplication, KorvelAV::FwRule>> runs;
    dialogs_.appRulesEditor = [&runs](const KorvelAV::FwApplication& application, const KorvelAV::FwRule& rule) {
        runs.emplace_back(application, rule);
        return static_cast<INT_PTR>(IDOK);
    };
    Open();
    FirewallRuleEditRequest request;
    request.application.id = -1;
    request.application.path = "/usr/bin/curl";
    request.rule.ports = "8080";
    EXPECT_EQ(dialog_->SendMessage(WM_MAIN_EDIT_APPLICATION_RULES, 0, reinterpret_cast<LPARAM>(&request)), IDOK);
    EXPECT_EQ(dialog_->SendMessage(WM_MAIN_EDIT_APPLICATION_RULES, 0, 0), IDCANCEL) << "no request";
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first.path, "/usr/bin/curl");
    EXPECT_EQ(runs[0].second.ports, "8080");
    dialogs_.appRulesEditor = nullptr;
    dialog_->DestroyWindow();
    dialog_.reset();
    Open();
    EXPECT_EQ(dialog_->SendMessage(WM_MAIN_EDIT_APPLICATION_RULES, 0, reinterpret_cast<LPARAM>(&request)), IDCANCEL)
        << "without a firewall model there is no editor";
}
