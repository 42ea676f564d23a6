// The settings page from the sample skin against a core service and an auxiliary service in
// process, with the program's settings under a temporary root: what showing loads, the order
// Apply writes in, the reset with its two boxes, the proxy link, a page first shown while the
// core was down, and the page's picture. KORVELAV_UPDATE_REFERENCE=1 writes the picture anew.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "fake_core.h"
#include "gui/connections/AuxServiceRpcProxy.h"
#include "gui/controls/VSButton.h"
#include "gui/controls/VSMessageBox.h"
#include "gui/pages/settings/SettingsPage.h"
#include "gui/shell/AppSettings.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/tests/skin_dialog_fixture.h"
#include "platform/ui/testing/reference_picture.h"
#include "scoped_profile.h"

namespace {

using namespace KorvelAV;
using namespace skintest;
using Page = CPageMainSettings;

std::string S(UINT id)
{
    std::string text;
    CSkinScheme::Instance().LoadCStringA(id, text);
    return text;
}

class RecordingAux : public AuxServiceRpcNull {
public:
    bool RegisterConnection(const RpcServers, const std::string&) override { return true; }
    void AutoRunEnable(const bool on) override
    {
        std::lock_guard lock(mutex);
        calls.push_back(on);
    }
    std::mutex mutex;
    std::vector<bool> calls;
};

// Every option of the page as the service holds them.
const std::map<std::int32_t, std::string> kStored = {{502, "1"}, {7, "0"}, {9, "1"}, {3, "1"}, {503, "0"}, {504, "1"},
    {21, "1"}, {16, "2"}, {19, "1"}};

class SettingsPageTest : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        auxServer_ = std::make_unique<Contract::RpcServer>("settings-aux",
            std::make_shared<Contract::ContractProcessorFactory<AuxServiceRpcProcessor, AuxServiceRpcIf>>(aux_));
        auxServer_->Start();
        auxProxy_.TryConnect();
        ASSERT_TRUE(host_.Create(271, nullptr));
        host_.SetWindowPos(nullptr, 0, 0, 640, 420, SWP_NOZORDER);
        ::SetWindowRgn(host_.m_hWnd, nullptr, TRUE);
        host_.ShowWindow(SW_SHOW);
        settings_ = std::make_unique<Shell::CAppSettings>();
        served_.core->options = kStored;
        served_.core->defaults = {{502, "1"}, {7, "0"}, {9, "0"}, {3, "0"}, {503, "1"}, {504, "0"}, {21, "0"},
            {16, "128"}, {19, "0"}};
    }
    void TearDown() override
    {
        if (page_ && page_->m_hWnd)
            page_->DestroyWindow();
        page_.reset();
        host_.DestroyWindow();
        auxProxy_.Disconnect();
        auxServer_->Stop();
        SkinDialogTest::TearDown();
    }
    Page& Open(bool show = true)
    {
        Page::Services services;
        services.core = &served_.proxy;
        services.aux = &auxProxy_;
        services.settings = settings_.get();
        services.proxySettings = [this](HWND owner) { proxyOwners_.push_back(owner); };
        services.messageBox = [this](HWND, const std::string& text, UINT type) {
            boxes_.push_back(text + "|" + std::to_string(type));
            return answer_;
        };
        page_ = std::make_unique<Page>(std::move(services));
        EXPECT_TRUE(page_->CreatePage(&host_));
        if (show)
            page_->ShowPage();
        driver.Pump();
        served_.core->Calls();
        return *page_;
    }
    HWND Item(UINT id) const { return ::GetDlgItem(page_->m_hWnd, static_cast<int>(id)); }
    bool Checked(UINT id) const { return ::SendMessage(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    int Data(UINT combo) const
    {
        const auto at = ::SendMessage(Item(combo), CB_GETCURSEL, 0, 0);
        return at < 0 ? -1 : static_cast<int>(::SendMessage(Item(combo), CB_GETITEMDATA, at, 0));
    }
    // The page's values as "502=1 235=0 ...".
    std::string Shown() const
    {
        std::string out;
        for (const auto& [name, id] : std::vector<std::pair<const char*, UINT>> {{"502", Page::kStartWithComputer},
                 {"splash", Page::kNoSplash}, {"7", Page::kOption7}, {"9", Page::kOption9}, {"3", Page::kOption3},
                 {"503", Page::kOption503}, {"504", Page::kOption504}, {"21", Page::kOption21}})
            out += std::string(name) + "=" + (Checked(id) ? "1" : "0") + " ";
        return out + "16=" + std::to_string(Data(Page::kDefaultAction)) + " 19=" + std::to_string(Data(Page::kFirewallMode));
    }
    void Toggle(UINT id)
    {
        ::SendMessage(Item(id), BM_SETCHECK, Checked(id) ? BST_UNCHECKED : BST_CHECKED, 0);
        page_->SendMessage(WM_VS_CONTROLNOTIFY, id, Checked(id) ? 1 : 0);
        driver.Pump();
    }
    void Pick(UINT combo, int index)
    {
        ::SendMessage(Item(combo), CB_SETCURSEL, index, 0);
        page_->SendMessage(WM_COMMAND, MAKEWPARAM(combo, CBN_SELENDOK), reinterpret_cast<LPARAM>(Item(combo)));
        driver.Pump();
    }
    void Press(UINT id)
    {
        page_->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
        driver.Pump();
    }
    void Link(UINT id)
    {
        page_->SendMessage(WM_USER + 140, id, 0);
        driver.Pump();
    }
    std::vector<bool> AutoRuns()
    {
        std::lock_guard lock(aux_->mutex);
        return aux_->calls;
    }

    korvelav::testing::TempRoot root_ {"kst"};
    settingstest::ScopedProfile profile_ {root_.path()};
    settingstest::ServedCore served_ {"settings-core"};
    std::shared_ptr<RecordingAux> aux_ = std::make_shared<RecordingAux>();
    std::unique_ptr<Contract::RpcServer> auxServer_;
    Gui::CAuxServiceRpcProxy auxProxy_ {"settings-aux"};
    std::unique_ptr<Shell::CAppSettings> settings_;
    CVSSkinDialogT<CVSDialog> host_ {271, nullptr};
    std::unique_ptr<Page> page_;
    std::vector<HWND> proxyOwners_;
    std::vector<std::string> boxes_;
    INT_PTR answer_ = IDYES;
};

TEST_F(SettingsPageTest, ShowingLoadsTheStoredValuesAndDropsUnsavedChanges)
{
    Open();
    const std::string stored = "502=1 splash=1 7=0 9=1 3=1 503=0 504=1 21=1 16=2 19=1";
    EXPECT_EQ(Shown(), stored);
    EXPECT_FALSE(page_->ApplyEnabled());

    Toggle(Page::kOption7);
    EXPECT_TRUE(page_->ApplyEnabled()) << "any change enables Apply";
    Pick(Page::kDefaultAction, 0);
    page_->HidePage();
    page_->ShowPage();
    driver.Pump();
    EXPECT_EQ(Shown(), stored) << "hiding and showing without Apply";
    EXPECT_FALSE(page_->ApplyEnabled());
    EXPECT_EQ(served_.core->Calls().find("SetOption"), std::string::npos);

    struct Case {
        const char* value;
        int shown;
    };
    for (const Case c : {Case {"0", 0}, Case {"1", 1}, Case {"7", 1}, Case {"", 0}}) {
        SCOPED_TRACE(c.value);
        served_.core->options[19] = c.value;
        page_->HidePage();
        page_->ShowPage();
        EXPECT_EQ(Data(Page::kFirewallMode), c.shown) << "option 19 other than 0 selects the second item";
    }
}

TEST_F(SettingsPageTest, ApplyWritesTheValuesInOrder)
{
    Open();
    Toggle(Page::kStartWithComputer);
    Toggle(Page::kNoSplash);
    Toggle(Page::kOption503);
    Pick(Page::kDefaultAction, 4);
    Pick(Page::kFirewallMode, 0);
    Press(Page::kApply);
    EXPECT_EQ(served_.core->Calls(),
        "SetOption(502,0) SetOption(7,0) SetOption(9,1) SetOption(3,1) SetOption(503,1) SetOption(504,1) "
        "SetOption(16,4) SetOption(19,0) SetOption(21,1)");
    EXPECT_EQ(AutoRuns(), std::vector<bool> {false}) << "the auxiliary service between 16 and 19";
    EXPECT_FALSE(Shell::CAppSettings().GetDisableSplashScreen()) << "written at once";
    EXPECT_FALSE(page_->ApplyEnabled());
}

TEST_F(SettingsPageTest, AResetAsksThenGivesEveryOptionItsDefaultAndClearsTheSplashSetting)
{
    Open();
    answer_ = IDNO;
    Link(Page::kReset);
    EXPECT_EQ(boxes_, std::vector<std::string> {S(Page::kResetQuestion) + "|" + std::to_string(MB_YESNO | MB_ICONQUESTION)});
    EXPECT_EQ(served_.core->Calls(), "") << "no is no";

    boxes_.clear();
    answer_ = IDYES;
    Toggle(Page::kOption9);
    Link(Page::kReset);
    const std::string calls = served_.core->Calls();
    EXPECT_EQ(calls.substr(0, calls.find(" GetOption")),
        "ResetOption(502) ResetOption(7) ResetOption(9) ResetOption(3) ResetOption(503) ResetOption(504) "
        "ResetOption(16) ResetOption(19) ResetOption(21)");
    EXPECT_EQ(Shown(), "502=1 splash=0 7=0 9=0 3=0 503=1 504=0 21=0 16=128 19=0");
    EXPECT_FALSE(Shell::CAppSettings().GetDisableSplashScreen()) << "the reset clears DisableSplashScreen too";
    EXPECT_FALSE(page_->ApplyEnabled());
    EXPECT_EQ(boxes_.back(), S(Page::kResetDone) + "|" + std::to_string(MB_ICONINFORMATION));
}

TEST_F(SettingsPageTest, ThePageShownWhileTheCoreWasDownTakesTheServicesValuesWhenItComesUp)
{
    served_.proxy.Disconnect();
    Open();
    EXPECT_EQ(Shown(), "502=0 splash=1 7=0 9=0 3=0 503=0 504=0 21=0 16=0 19=0") << "the defaults";

    served_.proxy.TryConnect();
    page_->SendMessage(Page::kCoreConnectionMessage, 0, 0);
    EXPECT_EQ(Shown(), "502=1 splash=1 7=0 9=1 3=1 503=0 504=1 21=1 16=2 19=1");

    SCOPED_TRACE("changes waiting for Apply stay");
    Toggle(Page::kOption504);
    page_->SendMessage(Page::kCoreConnectionMessage, 1, 0);
    page_->SendMessage(Page::kCoreConnectionMessage, 0, 0);
    EXPECT_FALSE(Checked(Page::kOption504));
    Press(Page::kApply);
    EXPECT_NE(served_.core->Calls().find("SetOption(504,0)"), std::string::npos);
    EXPECT_EQ(served_.core->options[9], "1") << "the other values stay the service's";
}

TEST_F(SettingsPageTest, TheProxyLinkRunsTheDialogOverThePage)
{
    Open();
    Link(Page::kProxy);
    EXPECT_EQ(proxyOwners_, std::vector<HWND> {page_->m_hWnd});
}

TEST_F(SettingsPageTest, ThePageMatchesItsReference)
{
    Open();
    driver.MoveTo(POINT {900, 700});  // no control under the pointer
    driver.Pump();
    EXPECT_TRUE(ui::testing::MatchesReference(
        Shot(page_->m_hWnd), std::string(KORVELAV_SETTINGS_TEST_DIR) + "/reference/settings_page.png"));
}

}  // namespace
