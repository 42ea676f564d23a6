// The protection features sub-page from the sample skin against a core service in process: the
// state looks it gives the feature boxes, what a feature's status enables, the options it reads,
// the calls each change makes, and the refresh on the two change signals.
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "common/testing/testkit.h"
#include "fake_core.h"
#include "gui/controls/VSButton.h"
#include "gui/controls/VSCheckBox.h"
#include "gui/pages/settings/FeaturesPage.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/tests/skin_dialog_fixture.h"

namespace {

using namespace KorvelAV;
using namespace skintest;
using Page = CFeaturesPage;

// Gives each test a served fake core, the two change signals and a host dialog. A test sets the
// fake's features and options first and then calls Open, since the page reads them while it is
// being created.
class FeaturesPageTest : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        ASSERT_TRUE(host_.Create(271, nullptr));
        host_.SetWindowPos(nullptr, 0, 0, 500, 400, SWP_NOZORDER);
        host_.ShowWindow(SW_SHOW);
    }
    // Also runs when an assertion in SetUp failed or a test has already dropped its page, hence
    // the null test. The page goes before the host, which is its parent window.
    void TearDown() override
    {
        if (page_ && page_->m_hWnd)
            page_->DestroyWindow();
        page_.reset();
        host_.DestroyWindow();
        SkinDialogTest::TearDown();
    }
    // Can be called repeatedly: the old page is destroyed first, so each table case starts with
    // fresh controls.
    Page& Open()
    {
        if (page_ && page_->m_hWnd)
            page_->DestroyWindow();
        page_ = std::make_unique<Page>(served_.proxy, &featuresChanged_, &optionsChanged_, &host_);
        EXPECT_TRUE(page_->Create(Page::kTemplate, &host_));
        page_->ShowWindow(SW_SHOW);
        driver.Pump();
        // Drops the calls made while opening, so a test's next look at the log holds only what its
        // own action caused.
        served_.core->Calls();
        return *page_;
    }
    HWND Item(UINT id) const { return ::GetDlgItem(page_->m_hWnd, static_cast<int>(id)); }
    bool Enabled(UINT id) const { return ::IsWindowEnabled(Item(id)); }
    bool Checked(UINT id) const { return ::SendMessage(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    std::string Text(UINT id) const
    {
        char text[256] = {};
        ::GetWindowText(Item(id), text, sizeof text);
        return text;
    }
    static std::string S(UINT id)
    {
        std::string text;
        CSkinScheme::Instance().LoadCStringA(id, text);
        return text;
    }
    // A skinned control's change as the control reports it, after setting its check mark.
    void Toggle(UINT id, bool on)
    {
        ::SendMessage(Item(id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        // BM_SETCHECK alone does not tell the page anything here, so the notification is sent by
        // hand with the new state.
        page_->SendMessage(WM_VS_CONTROLNOTIFY, id, on ? 1 : 0);
        driver.Pump();
    }
    // Returns the selected item's data, not its index; -1 means no selection and stays distinct
    // from an item whose data is 0.
    int DeviceData() const
    {
        const auto at = ::SendMessage(Item(Page::kDeviceMode), CB_GETCURSEL, 0, 0);
        return at < 0 ? -1 : static_cast<int>(::SendMessage(Item(Page::kDeviceMode), CB_GETITEMDATA, at, 0));
    }

    // Members are built in this order and destroyed in reverse. The root comes before the core
    // whose pipe lies under it, and the signals outlive the page that connects to them.
    korvelav::testing::TempRoot root_ {"kfp"};
    settingstest::ServedCore served_ {"settings-features"};
    boost::signals2::signal<void()> featuresChanged_, optionsChanged_;
    CVSSkinDialogT<CVSDialog> host_ {271, nullptr};
    std::unique_ptr<Page> page_;
};

// Feature 1 is the file monitor, 2 the mail monitor, 4 the firewall and 5 the web filter. Statuses
// 1 and 2 are on and off; for mail, 0 also disables the box.
TEST_F(FeaturesPageTest, FeatureStatusesGiveTheBoxesTheirLookAndEnabling)
{
    struct Case {
        const char* what;
        std::map<std::int32_t, int> features;
        bool fileOn, mailOn, mailEnabled, mailGroupEnabled, firewallOn, webChecked, webEnabled;
    };
    // In the second case mail has status 2: its box is unchecked but can be used, while the
    // controls below it are disabled. The web filter is off there yet enabled, because the
    // firewall has status 1.
    const Case cases[] = {
        {"all on", {{1, 1}, {2, 1}, {4, 1}, {5, 1}}, true, true, true, true, true, true, true},
        {"status 2 shows off and keeps the box enabled", {{1, 2}, {2, 2}, {4, 1}, {5, 2}}, false, false, true, false,
            true, false, true},
        {"mail status 0 disables its whole group", {{1, 1}, {2, 0}, {4, 1}, {5, 1}}, true, false, false, false, true,
            true, true},
        {"the firewall off disables the web filter and keeps its mark", {{1, 1}, {2, 1}, {4, 2}, {5, 1}}, true, true,
            true, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        served_.core->features = c.features;
        Open();
        EXPECT_EQ(Checked(Page::kFileMonitor), c.fileOn);
        EXPECT_EQ(Text(Page::kFileMonitor), S(c.fileOn ? Page::kOnText : Page::kOffText));
        EXPECT_EQ(Checked(Page::kMailMonitor), c.mailOn);
        EXPECT_EQ(Text(Page::kMailMonitor), S(c.mailOn ? Page::kOnText : Page::kOffText));
        EXPECT_TRUE(Enabled(Page::kFileMonitor));
        EXPECT_EQ(Enabled(Page::kMailMonitor), c.mailEnabled);
        // These four follow the mail monitor being on, not merely its box being enabled.
        for (const UINT id : {Page::kMailMode1, Page::kMailMode2, Page::kMailMode3, Page::kMarkClean})
            EXPECT_EQ(Enabled(id), c.mailGroupEnabled) << id;
        EXPECT_EQ(Checked(Page::kFirewall), c.firewallOn);
        EXPECT_EQ(Checked(Page::kWebFilter), c.webChecked);
        EXPECT_EQ(Enabled(Page::kWebFilter), c.webEnabled);
    }
    // The page of the last case is still open, with the firewall at status 2, so its box must have
    // the red text colour.
    auto* box = dynamic_cast<CVSCheckBox*>(page_->GetSkinControl(Page::kFirewall));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->TextColor(), CSkinScheme::Instance().GetColor("TEXT_RED"));
}

// Option 4 picks the mail radio, 5 the mark box and 505 the device item by its data. The fake
// throws for an option that is not in the map, which stands for an unreadable one.
TEST_F(FeaturesPageTest, OptionsShowWhenReadableAndTheDeviceModeFallsBackToTheFirstItem)
{
    served_.core->features = {{2, 1}};
    struct Case {
        const char* what;
        std::map<std::int32_t, std::string> options;
        int radio;  // 0: none checked
        bool markClean;
        int device;
    };
    // Device 5 matches no item, so the first one, with data 0, is selected. In the last case
    // options 4 and 5 are missing and "x" is not a number: no radio is checked, and the device
    // falls back in the same way.
    const Case cases[] = {
        {"mode 2, marked, device 9", {{4, "2"}, {5, "1"}, {505, "9"}}, 2, true, 9},
        {"mode 3, device 1", {{4, "3"}, {5, "0"}, {505, "1"}}, 3, false, 1},
        {"device 5 is no item", {{4, "1"}, {505, "5"}}, 1, false, 0},
        {"nothing readable", {{505, "x"}}, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        served_.core->options = c.options;
        Open();
        const UINT radios[] = {Page::kMailMode1, Page::kMailMode2, Page::kMailMode3};
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ(Checked(radios[n]), c.radio == n + 1) << n;
        EXPECT_EQ(Checked(Page::kMarkClean), c.markClean);
        EXPECT_EQ(DeviceData(), c.device);
    }

    SCOPED_TRACE("an unreadable mode leaves the radios as they are");
    served_.core->options = {{4, "2"}};
    Open();
    served_.core->options = {{4, "7"}};
    // Refreshes the same page instead of opening a new one, whose radios would start cleared. Mode
    // 7 has no radio, so the mark set by mode 2 has to survive.
    page_->Refresh();
    EXPECT_TRUE(Checked(Page::kMailMode2));
}

TEST_F(FeaturesPageTest, EachChangeGoesToTheServiceAndTheStateIsReadBack)
{
    served_.core->features = {{1, 1}, {2, 1}, {4, 1}, {5, 1}};
    Open();
    // The full read-back in its exact order: four statuses, then three options. It must follow
    // each feature change once, so an added or reordered read in the page fails this test.
    const std::string refresh = "GetFeatureStatus(1) GetFeatureStatus(2) GetFeatureStatus(4) GetFeatureStatus(5) "
                                "GetOption(4) GetOption(5) GetOption(505)";

    // The fake stores 2 for a feature switched off, and the read-back then disables the web
    // filter. Feature 5 is still 1, so its mark stays.
    Toggle(Page::kFirewall, false);
    EXPECT_EQ(served_.core->Calls(), "EnableFeature(4,0) " + refresh);
    EXPECT_FALSE(Enabled(Page::kWebFilter));
    EXPECT_TRUE(Checked(Page::kWebFilter));
    EXPECT_EQ(Text(Page::kFirewall), S(Page::kOffText));

    Toggle(Page::kMailMonitor, false);
    EXPECT_EQ(served_.core->Calls(), "EnableFeature(2,0) " + refresh);
    Toggle(Page::kFileMonitor, true);
    EXPECT_EQ(served_.core->Calls(), "EnableFeature(1,1) " + refresh);
    Toggle(Page::kWebFilter, false);
    EXPECT_EQ(served_.core->Calls(), "EnableFeature(5,0) " + refresh);

    // Option changes are only written: no status or option is read back after them, unlike the
    // feature changes above.
    Toggle(Page::kMailMode3, true);
    EXPECT_EQ(served_.core->Calls(), "SetOption(4,3)");
    // Choosing another radio also clears the old one; only the newly checked one may write the
    // mode.
    Toggle(Page::kMailMode1, false);
    EXPECT_EQ(served_.core->Calls(), "") << "a radio that was cleared sets nothing";
    Toggle(Page::kMarkClean, true);
    EXPECT_EQ(served_.core->Calls(), "SetOption(5,1)");

    ::SendMessage(Item(Page::kDeviceMode), CB_SETCURSEL, 3, 0);
    // CB_SETCURSEL sends no notification, so the user's choice is imitated with this message. The
    // item at index 3 carries 9, and that value is written, not the index.
    page_->SendMessage(WM_COMMAND, MAKEWPARAM(Page::kDeviceMode, CBN_SELENDOK),
        reinterpret_cast<LPARAM>(Item(Page::kDeviceMode)));
    EXPECT_EQ(served_.core->Calls(), "SetOption(505,9)");
}

// A signal raised on the page's own thread refreshes before the call returns, so the first two
// checks need no pumping.
TEST_F(FeaturesPageTest, BothSignalsRefreshThePageAndAWorkersSignalIsPosted)
{
    served_.core->features = {{1, 1}};
    Open();
    served_.core->features = {{1, 2}};
    optionsChanged_();
    EXPECT_FALSE(Checked(Page::kFileMonitor)) << "the options' signal";
    served_.core->features = {{1, 1}};
    featuresChanged_();
    EXPECT_TRUE(Checked(Page::kFileMonitor)) << "the feature signal";

    served_.core->features = {{1, 2}};
    // The thread is joined before the check, so the signal has surely been raised and the page
    // still shows the old state. Only pumping the messages lets the refresh run on the window's
    // thread.
    std::thread([&] { featuresChanged_(); }).join();
    EXPECT_TRUE(Checked(Page::kFileMonitor)) << "not read on the worker";
    driver.Pump();
    EXPECT_FALSE(Checked(Page::kFileMonitor));

    page_->DestroyWindow();
    page_.reset();
    // Raising both signals after the page is gone must not reach the deleted object, and the
    // checks below show that no slot was left connected.
    featuresChanged_();
    optionsChanged_();
    EXPECT_TRUE(featuresChanged_.empty());
    EXPECT_TRUE(optionsChanged_.empty());
}

}  // namespace
