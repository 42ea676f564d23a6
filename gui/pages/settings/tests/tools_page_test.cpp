// The tools page from the sample skin with its four sub-pages, over a core service in process
// and the program's settings under a temporary root: the tab switch, the utilities' tools, the
// online feedback's send and status line on the driver's clock, and the page's picture.
// KORVELAV_UPDATE_REFERENCE=1 writes the picture anew.
#include <memory>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "fake_core.h"
#include "gui/controls/VSButton.h"
#include "gui/pages/settings/ToolsPage.h"
#include "gui/shell/AppSettings.h"
#include "gui/shell/ControlClassTable.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/tests/skin_dialog_fixture.h"
#include "platform/ui/testing/reference_picture.h"
#include "scoped_profile.h"

namespace {

using namespace KorvelAV;
using namespace skintest;
using Page = CPageMainAntiSpywareTools;

std::string S(UINT id)
{
    std::string text;
    CSkinScheme::Instance().LoadCStringA(id, text);
    return text;
}

class ToolsPageTest : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        Shell::InstallDialogControlTable();
        ASSERT_TRUE(host_.Create(271, nullptr));
        host_.SetWindowPos(nullptr, 0, 0, 640, 420, SWP_NOZORDER);
        ::SetWindowRgn(host_.m_hWnd, nullptr, TRUE);
        host_.ShowWindow(SW_SHOW);
        data_ = std::make_unique<Shell::CAppData>();
        served_.core->features = {{1, 1}, {2, 1}, {4, 1}, {5, 2}};
        served_.core->options = {{4, "1"}, {5, "1"}, {505, "2"}};
    }
    void TearDown() override
    {
        if (page_ && page_->m_hWnd)
            page_->DestroyWindow();
        page_.reset();
        data_.reset();
        host_.DestroyWindow();
        SkinDialogTest::TearDown();
    }
    Page& Open()
    {
        Page::Services services;
        services.core = &served_.proxy;
        services.featuresChanged = &featuresChanged_;
        services.schedule.tasks = &data_->TaskList();
        services.schedule.settings = &data_->Settings();
        services.schedule.schedulerWindow = [this] { return host_.m_hWnd; };
        services.schedule.mounts = [] { return std::vector<Platform::Devices::Mount>(); };
        services.tools.hasTaskManager = [this] {
            ++toolLooks_;
            return hasTaskManager_;
        };
        services.tools.hasAutorun = [this] { return hasAutorun_; };
        services.tools.launchTaskManager = [this] { launched_.push_back("task manager"); };
        services.tools.launchAutorun = [this] { launched_.push_back("autorun"); };
        services.feedback.settings = &data_->Settings();
        services.feedback.browse = [this](HWND, const std::string& title) {
            browseTitle_ = title;
            return browseAnswer_;
        };
        services.feedback.send = [this](HWND, const std::string& path) {
            sent_.push_back(path);
            return sendAnswer_;
        };
        page_ = std::make_unique<Page>(std::move(services));
        EXPECT_TRUE(page_->CreatePage(&host_));
        page_->ShowPage();
        driver.Pump();
        served_.core->Calls();
        toolLooks_ = 0;
        return *page_;
    }
    static HWND ItemOf(CWnd& w, UINT id) { return ::GetDlgItem(w.m_hWnd, static_cast<int>(id)); }
    bool TabEnabled(int tab) const { return ::IsWindowEnabled(ItemOf(*page_, Page::kTabButtons[tab])); }
    static std::string TextOf(CWnd& w, UINT id)
    {
        char text[256] = {};
        ::GetWindowText(ItemOf(w, id), text, sizeof text);
        return text;
    }
    void ClickTab(int tab)
    {
        const UINT id = Page::kTabButtons[tab];
        page_->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(ItemOf(*page_, id)));
        driver.Pump();
    }
    void Press(CWnd& w, UINT id)
    {
        w.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(ItemOf(w, id)));
        driver.Pump();
    }
    // Which of the four sub-pages are visible, as "0100".
    std::string Shown() const
    {
        std::string out;
        for (CWnd* w : {static_cast<CWnd*>(&page_->Features()), static_cast<CWnd*>(&page_->Utilities()),
                 static_cast<CWnd*>(&page_->Feedback()), static_cast<CWnd*>(&page_->Schedule())})
            out += ::IsWindowVisible(w->m_hWnd) ? '1' : '0';
        return out;
    }

    korvelav::testing::TempRoot root_ {"ktp"};
    settingstest::ScopedProfile profile_ {root_.path()};
    settingstest::ServedCore served_ {"settings-tools"};
    boost::signals2::signal<void()> featuresChanged_;
    std::unique_ptr<Shell::CAppData> data_;
    CVSSkinDialogT<CVSDialog> host_ {271, nullptr};
    std::unique_ptr<Page> page_;
    bool hasTaskManager_ = true, hasAutorun_ = true, sendAnswer_ = true;
    int toolLooks_ = 0;
    std::vector<std::string> launched_, sent_;
    std::string browseTitle_, browseAnswer_;
};

TEST_F(ToolsPageTest, TabsSwitchTheSubPagesAndTheCurrentTabOnlyRefreshes)
{
    Open();
    EXPECT_EQ(page_->CurrentTab(), 0);
    EXPECT_EQ(Shown(), "1000");
    EXPECT_FALSE(TabEnabled(0));
    EXPECT_TRUE(TabEnabled(1));
    auto* tab = dynamic_cast<CVSIconButton*>(page_->GetSkinControl(static_cast<int>(Page::kTabButtons[2])));
    ASSERT_NE(tab, nullptr) << "the control class table makes the tab buttons";
    EXPECT_EQ(tab->Icons().GetImageCount(), Page::kTabImages);

    ClickTab(1);
    EXPECT_EQ(Shown(), "0100");
    EXPECT_TRUE(TabEnabled(0));
    EXPECT_FALSE(TabEnabled(1));
    EXPECT_EQ(toolLooks_, 1) << "the utilities are refreshed first";
    EXPECT_EQ(served_.core->Calls(), "");

    SCOPED_TRACE("the current tab again only refreshes");
    page_->SelectTab(1);
    EXPECT_EQ(toolLooks_, 2);
    EXPECT_EQ(Shown(), "0100");
    EXPECT_FALSE(TabEnabled(1));
    EXPECT_TRUE(TabEnabled(0));

    ClickTab(3);
    EXPECT_EQ(Shown(), "0001");
    EXPECT_TRUE(TabEnabled(1));
    EXPECT_EQ(served_.core->Calls(), "") << "the schedule reads no service";
    ClickTab(2);
    EXPECT_EQ(Shown(), "0010");

    page_->SelectTab(0);
    EXPECT_EQ(Shown(), "1000");
    EXPECT_EQ(served_.core->Calls().rfind("GetFeatureStatus(1)", 0), 0u) << "the features are read on the way in";
    page_->Refresh();
    EXPECT_NE(served_.core->Calls(), "") << "the main window's refresh reads the current features again";
    featuresChanged_();
    EXPECT_NE(served_.core->Calls(), "");
}

TEST_F(ToolsPageTest, TheUtilitiesOfferOnlyTheToolsThatAreThere)
{
    struct Case {
        bool taskManager, autorun;
    };
    for (const Case c : {Case {true, false}, Case {false, true}, Case {false, false}}) {
        hasTaskManager_ = c.taskManager;
        hasAutorun_ = c.autorun;
        Open();
        CUtilsPage& utils = page_->Utilities();
        EXPECT_EQ(::IsWindowEnabled(ItemOf(utils, CUtilsPage::kTaskManager)) != FALSE, c.taskManager);
        EXPECT_EQ(::IsWindowEnabled(ItemOf(utils, CUtilsPage::kAutorun)) != FALSE, c.autorun);
        page_->DestroyWindow();
    }
    hasTaskManager_ = hasAutorun_ = false;
    Open();
    hasAutorun_ = true;
    ClickTab(1);
    EXPECT_TRUE(::IsWindowEnabled(ItemOf(page_->Utilities(), CUtilsPage::kAutorun))) << "a tool that came since";
    Press(page_->Utilities(), CUtilsPage::kAutorun);
    EXPECT_EQ(launched_, std::vector<std::string> {"autorun"});
}

TEST_F(ToolsPageTest, FeedbackSendsThePickedFileAndShowsTheOutcomeForSixSeconds)
{
    Open();
    ClickTab(2);
    COnlineFeedbackPage& feedback = page_->Feedback();
    const HWND status = ItemOf(feedback, COnlineFeedbackPage::kStatus);
    EXPECT_FALSE(::IsWindowVisible(status));

    Press(feedback, COnlineFeedbackPage::kSend);
    EXPECT_TRUE(sent_.empty()) << "no dialog without a path";
    EXPECT_TRUE(::IsWindowVisible(status));
    EXPECT_EQ(TextOf(feedback, COnlineFeedbackPage::kStatus), S(COnlineFeedbackPage::kNoFile));
    driver.Advance(5900);
    EXPECT_TRUE(::IsWindowVisible(status));
    driver.Advance(200);
    EXPECT_FALSE(::IsWindowVisible(status)) << "timer 10000 hides it";

    browseAnswer_ = "/home/ann/Downloads/odd.exe";
    Press(feedback, COnlineFeedbackPage::kBrowse);
    EXPECT_EQ(browseTitle_, S(COnlineFeedbackPage::kBrowseTitle));
    EXPECT_EQ(TextOf(feedback, COnlineFeedbackPage::kPath), browseAnswer_);
    Press(feedback, COnlineFeedbackPage::kSend);
    EXPECT_EQ(sent_, std::vector<std::string> {browseAnswer_});
    EXPECT_EQ(TextOf(feedback, COnlineFeedbackPage::kStatus), S(COnlineFeedbackPage::kSent));
    EXPECT_EQ(TextOf(feedback, COnlineFeedbackPage::kPath), "");

    sendAnswer_ = false;
    ::SetWindowText(ItemOf(feedback, COnlineFeedbackPage::kPath), "/tmp/other.bin");
    Press(feedback, COnlineFeedbackPage::kSend);
    EXPECT_EQ(TextOf(feedback, COnlineFeedbackPage::kStatus), S(COnlineFeedbackPage::kNotSent));

    SCOPED_TRACE("a cancelled browse keeps the path");
    ::SetWindowText(ItemOf(feedback, COnlineFeedbackPage::kPath), "/tmp/kept");
    browseAnswer_.clear();
    Press(feedback, COnlineFeedbackPage::kBrowse);
    EXPECT_EQ(TextOf(feedback, COnlineFeedbackPage::kPath), "/tmp/kept");
}

TEST_F(ToolsPageTest, TheStatisticsBoxIsWrittenAtOnce)
{
    Open();
    COnlineFeedbackPage& feedback = page_->Feedback();
    const HWND box = ItemOf(feedback, COnlineFeedbackPage::kStatistics);
    EXPECT_EQ(::SendMessage(box, BM_GETCHECK, 0, 0), BST_CHECKED) << "on by default";
    ::SendMessage(box, BM_SETCHECK, BST_UNCHECKED, 0);
    feedback.SendMessage(WM_VS_CONTROLNOTIFY, COnlineFeedbackPage::kStatistics, 0);
    EXPECT_FALSE(Shell::CAppSettings().GetEnableOnlineStatistics());
    ::SendMessage(box, BM_SETCHECK, BST_CHECKED, 0);
    feedback.SendMessage(WM_VS_CONTROLNOTIFY, COnlineFeedbackPage::kStatistics, 1);
    EXPECT_TRUE(Shell::CAppSettings().GetEnableOnlineStatistics());
}

TEST_F(ToolsPageTest, TheFeaturesTabMatchesItsReference)
{
    Open();
    driver.MoveTo(POINT {900, 700});  // no control under the pointer
    driver.Pump();
    EXPECT_TRUE(ui::testing::MatchesReference(
        Shot(page_->m_hWnd), std::string(KORVELAV_SETTINGS_TEST_DIR) + "/reference/tools_features.png"));
}

}  // namespace
