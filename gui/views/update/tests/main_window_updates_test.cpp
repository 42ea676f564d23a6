// The updates page in the program's main window over the sample skin, with the update client on
// fakes of its services: the five update messages reach the page, a new bases time (0x6BD) goes
// to the update client and its bases-time signal refreshes the page, box 254 fires the main
// window's update notification, and page 15 is the updates page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/testing/testkit.h"
#include "gui/connections/AuxServiceRpcProxy.h"
#include "gui/connections/GuiRpc.h"
#include "gui/controls/ControlSkinning.h"
#include "gui/controls/VSButton.h"
#include "gui/shell/KorvelAntivirus.h"
#include "gui/shell/KorvelAntivirusDlg.h"
#include "gui/shell/UpdateScheduleStore.h"
#include "gui/skin/SkinStore.h"
#include "gui/views/update/ClientQueue.h"
#include "gui/views/update/PageMainUpdates.h"
#include "gui/views/update/UpdateManager.h"
#include "platform/systime/systime.h"
#include "platform/ui/driver.h"
#include "platform/ui/screen.h"

namespace {

using namespace KorvelAV;
using Update::CPageMainUpdates;
using Update::CUpdaterDlg;

// The update client's reach into the program, none of it used by these tests but the texts.
class QuietEnvironment : public Update::UpdateManagerEnvironment,
                         public Update::UpdateClientEnvironment,
                         public Update::UpdateAlerts {
public:
    bool VirusbaseUpdatesEnabled() override { return false; }
    bool ProgramUpdatesEnabled() override { return false; }
    std::int64_t SecondsSinceActivity() override { return 1000; }
    // The option getters return the caller's own fallback, so the client sees its defaults for
    // every option it asks about.
    std::int32_t GetOptionNumber(int, std::int32_t fallback) override { return fallback; }
    bool GetOptionBool(int, bool fallback) override { return fallback; }
    std::string GetOptionString(int, const std::string& fallback) override { return fallback; }
    std::string BasesVersion() override { return "1.0.0.0"; }
    std::string UpdateServer() override { return {}; }
    std::string TargetDir() override { return "/tmp"; }
    // The text is the id in decimal, so Text(7030) gives "7030": non-empty, and it shows which
    // text was asked for.
    std::string Text(unsigned id) override { return std::to_string(id); }
    bool HasInternetConnection() override { return false; }
    void ShowUpdateInTray(const std::string&) override { }
    void HideUpdateInTray() override { }
    void SetLastProgramUpdateNow() override { }
    void SetLastBasesUpdateNow() override { }
    void SetLastFailureNow() override { }
    void ReloadCore() override { }
    bool SetupProgramExists() override { return false; }
    std::string ReadTempVersion() override { return {}; }
    bool NotInstalledReminderEnabled() override { return false; }
    // Drops the function it is given, so work handed over here does not run in these tests.
    void Dispatch(std::function<void()>) override { }
    bool IsFullScreenAppActive() override { return false; }
    bool UpdateNotificationsEnabled() override { return false; }
    void ShowUpdateInfoAlert(const Update::IM_TASK2&, const std::string&) override { }
    void ShowUpdateCompleteAlert(const Update::IM_TASK2&) override { }
};

// SetUp builds the store, the update data and the client, but no window. Each test calls Open
// itself, because it has to choose whether the main window gets the client.
class MainWindowUpdates : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ui::UseFontDirectories({"/usr/share/fonts/truetype/dejavu"});
        RegisterControlKit();
    }
    // Runs before SetUp, so the schedule store and the skin store already find the per-user
    // configuration folder inside the temporary root when they start.
    MainWindowUpdates() { ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1); }
    ~MainWindowUpdates() override { ::unsetenv("XDG_CONFIG_HOME"); }
    void SetUp() override
    {
        ResetSkinStore();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        // The program reaches this store through a global raw pointer, while the fixture keeps
        // ownership. TearDown has to clear that pointer before the member is destroyed.
        store_ = std::make_unique<Shell::CUpdateScheduleStore>();
        Shell::SetUpdateScheduleStore(store_.get());
        data_ = std::make_unique<Update::CUpdateData>(*store_, "");
        // The one environment object is passed three times, once for each of the three interfaces
        // it implements. The store and the data go in by reference, so both must exist first.
        client_ = std::make_unique<Update::CBaseUpdate>(
            *store_, *data_, environment_, aux_, nullptr, environment_, environment_);
    }
    void TearDown() override
    {
        // A test may have dropped the window already, or not have opened one. The window goes
        // first because it was built on the application and was handed a raw pointer to the
        // client. The application and the client follow.
        if (dialog_) {
            dialog_->DestroyWindow();
            dialog_.reset();
        }
        app_.reset();
        client_.reset();
        Shell::SetUpdateScheduleStore(nullptr);
        UnloadSkin();
    }
    // Builds the application, then the window on top of it, and finds the page. It returns void
    // because the ASSERT macros need that.
    void Open(bool withClient = true)
    {
        Shell::AppOptions options;
        options.args = {"/usr/bin/ulmara"};
        app_ = std::make_unique<Shell::CVeridanApp>(std::move(options));
        Shell::MainWindowParts parts;
        // Both answers are constant: every page service counts as connected, and any service name
        // gets state 4, so no real service is consulted.
        parts.connected = [](Shell::PageService) { return true; };
        parts.serviceState = [](const std::string&) { return 4u; };
        parts.programPath = "/opt/ulmara/ulmara";
        // A borrowed pointer: client_ keeps ownership and has to outlive the window. Null opens
        // the window with no update client.
        parts.updateClient = withClient ? client_.get() : nullptr;
        dialog_ = std::make_unique<Shell::CVeridanDlg>(*app_, std::move(parts));
        ASSERT_TRUE(dialog_->Create(Shell::kMainDialogTemplate, nullptr));
        driver_.Pump();
        // The cast gives null both for a missing page and for a page of another class, so the one
        // assertion below covers the two cases.
        page_ = dynamic_cast<CPageMainUpdates*>(dialog_->Page(Shell::PageId::Updates));
        ASSERT_NE(page_, nullptr) << "the program's page for template 1315";
    }
    HWND Item(UINT id) const { return ::GetDlgItem(page_->m_hWnd, static_cast<int>(id)); }
    std::string Text(UINT id) const
    {
        char text[256] = {};
        ::GetWindowText(Item(id), text, sizeof text);
        return text;
    }
    bool Enabled(UINT id) const { return ::IsWindowEnabled(Item(id)) != FALSE; }
    bool PanelShown() const { return ::IsWindowVisible(page_->Panel().m_hWnd) != FALSE; }
    // The message goes through the queue, as one from another thread would, so Pump has to run to
    // deliver it. When Post returns, the handlers have run and the result can be checked.
    void Post(UINT message, WPARAM wParam)
    {
        dialog_->PostMessage(message, wParam, 0);
        driver_.Pump();
    }
    // Sends the page the notification a clicked button sends its parent: id in the low word,
    // BN_CLICKED in the high word, the box's window in the other parameter. No mouse position is
    // involved.
    void ToggleBox(UINT id)
    {
        page_->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
        driver_.Pump();
    }

    korvelav::testing::TempRoot root_ {"umu"};
    ui::testing::Driver driver_;
    QuietEnvironment environment_;
    Gui::CAuxServiceRpcProxy aux_;
    // Declared before data_, which is built on it: members are destroyed in reverse order, so the
    // data goes first.
    std::unique_ptr<Shell::CUpdateScheduleStore> store_;
    std::unique_ptr<Update::CUpdateData> data_;
    std::unique_ptr<Update::CBaseUpdate> client_;
    std::unique_ptr<Shell::CVeridanApp> app_;
    std::unique_ptr<Shell::CVeridanDlg> dialog_;
    // Borrowed from dialog_, and not to be used once the dialog is reset.
    CPageMainUpdates* page_ = nullptr;
};

TEST_F(MainWindowUpdates, PageFifteenIsTheUpdatesPage)
{
    Open();
    dialog_->SelectPage(15);
    EXPECT_EQ(dialog_->VisiblePage(), page_);
    EXPECT_TRUE(::IsWindowVisible(page_->m_hWnd));
    EXPECT_EQ(::GetParent(page_->m_hWnd), dialog_->m_hWnd);
    EXPECT_EQ(dialog_->ActiveMenuButton(), Shell::CVeridanDlg::kUpdatesButton);
}

// The rows form one sequence, each starting from the state the row before left. Value 2 is the
// kind that governs the bases link: a start disables it, and installed, failed or nothing enables
// it again. Installed also hides the panel, while the other two endings leave it up with a
// message.
TEST_F(MainWindowUpdates, TheUpdateClientsMessagesReachThePage)
{
    Open();
    dialog_->SelectPage(15);
    const struct {
        UINT message;
        WPARAM value;
        bool basesLink, panel;
        int position;  // -1: not checked
    } steps[] = {
        {Update::kMsgUpdateStarted, 2, false, true, -1},
        {Update::kMsgUpdateProgress, 40, false, true, 40},
        {Update::kMsgUpdateInstalled, 2, true, false, -1},
        {Update::kMsgUpdateStarted, 2, false, true, -1},
        {Update::kMsgUpdateFailed, 2, true, true, -1},
        {Update::kMsgUpdateStarted, 2, false, true, -1},
        {Update::kMsgUpdateNothing, 2, true, true, -1},
        {Update::kMsgCheckStarted, 0, true, true, -1},  // no update event: the page is left alone
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.message) + " " + std::to_string(step.value));
        Post(step.message, step.value);
        EXPECT_EQ(Enabled(CPageMainUpdates::kUpdateBases), step.basesLink);
        EXPECT_EQ(PanelShown(), step.panel);
        if (step.position >= 0) {
            EXPECT_EQ(page_->Panel().Position(), step.position);
        }
    }
    // The panel is still up from the loop, so these two messages change its text without a new
    // start.
    Post(Update::kMsgUpdateFailed, 2);
    EXPECT_NE(page_->Panel().MessageRtf().find("HYPERLINK"), std::string::npos) << "1512 shows message 7030";
    Post(Update::kMsgUpdateNothing, 2);
    EXPECT_EQ(page_->Panel().MessageRtf().find("HYPERLINK"), std::string::npos) << "1523 shows message 7031";
    EXPECT_FALSE(page_->Panel().MessageRtf().empty());
}

TEST_F(MainWindowUpdates, ANewBasesTimeGoesToTheUpdateClientWhoseSignalRefreshesThePage)
{
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    Open();
    EXPECT_EQ(Text(CPageMainUpdates::kLastBases), "-");
    SYSTEMTIME at {};
    at.wYear = 2026, at.wMonth = 12, at.wDay = 30, at.wHour = 8, at.wMinute = 45;
    const std::int64_t time = Platform::SysTime::LocalSystemTimeToTime(at);
    // Read before the block below is allocated, so a block the window failed to free would show as
    // held + 1.
    const long held = Gui::UpdateTimeBlocksHeld();
    Post(Gui::kMsgNewAvUpdateTime, Gui::NewUpdateTimeBlock(time));
    EXPECT_EQ(Gui::UpdateTimeBlocksHeld(), held) << "the window frees the record";
    EXPECT_EQ(Text(CPageMainUpdates::kLastBases), "2026-12-30 08:45") << "refreshed by the bases-time signal";
    EXPECT_EQ(Update::UpdateTimeText(store_->GetLastBasesUpdate()), "2026-12-30 08:45");

    // Once the window is gone, the client's signal reaches no page.
    dialog_->DestroyWindow();
    dialog_.reset();
    // An hour later would read 09:45. There is no text left to compare: the test passes if the
    // signal runs without touching the destroyed page, so page_ must not be used from here on.
    client_->SetLastUpdateTime(time + 3600);
    client_->ResendLastUpdateTime();
    ::unsetenv("TZ");
    ::tzset();
}

// Ownership of the block passes to the window with the message, whether or not there is a client
// to tell. The last time therefore stays "-" while the count returns to its old value.
TEST_F(MainWindowUpdates, WithoutAnUpdateClientANewBasesTimeIsOnlyFreed)
{
    Open(false);
    const long held = Gui::UpdateTimeBlocksHeld();
    Post(Gui::kMsgNewAvUpdateTime, Gui::NewUpdateTimeBlock(1000000));
    EXPECT_EQ(Gui::UpdateTimeBlocksHeld(), held);
    EXPECT_EQ(Text(CPageMainUpdates::kLastBases), "-");
}

TEST_F(MainWindowUpdates, OnlyTheBasesBoxFiresTheUpdateNotification)
{
    Open();
    dialog_->SelectPage(15);
    int notified = 0;
    dialog_->Signals().updateNotification.connect([&] { ++notified; });
    // Toggled twice to cover both directions, on and off, and to leave the setting as it was.
    ToggleBox(CPageMainUpdates::kProgramBox);
    ToggleBox(CPageMainUpdates::kProgramBox);
    EXPECT_EQ(notified, 0);
    ToggleBox(CPageMainUpdates::kBasesBox);
    EXPECT_EQ(notified, 1);
}

}  // namespace
