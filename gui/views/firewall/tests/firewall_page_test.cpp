// The firewall page and its three tabs through the driver, against the firewall settings model on
// a mock of the firewall service, over the sample skin: the mode table, the application list's
// fixed row, modes chosen in place, removals and toggles that wait for the service's event, the
// web rules' buttons, the tab switching, events from another thread while the user acts, and the
// reference pictures of the tabs.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/testkit.h"
#include "contract/ContractProcessor.h"
#include "contract/EventChannel.h"
#include "contract/RpcServer.h"
#include "contract/tests/MockFireWallRpc.h"
#include "gui/connections/FirewallRpcProxy.h"
#include "gui/connections/FirewallRuleHandler.h"
#include "gui/controls/VSButton.h"
#include "gui/shell/ControlClassTable.h"
#include "gui/skin/tests/skin_dialog_fixture.h"
#include "gui/views/firewall/FirewallPage.h"
#include "gui/views/firewall/IconListCtrlEx.h"
#include "gui/views/firewall/RuleEditors.h"
#include "gui/views/firewall/RuleListCtrl.h"
#include "platform/ui/testing/reference_picture.h"

namespace {

using namespace skintest;
using namespace KorvelAV;
using Gui::CFirewallRuleHandler;
using Gui::CFirewallSettings;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgReferee;

// Exercises the firewall page from both ends: tests push service events into the model or click on
// the page, then compare rows, button states and the calls that reached the mocked service.
// FirewallPageTest sets up skin, callbacks, model, host window and page for each test, and keeps a
// record of what the callbacks were given. The page applies model events on the interface thread,
// so an event has to be followed by a pump before the rows are looked at. FirewallPagePipes puts a
// real RPC server, event broadcaster and proxy between the mock and the model, for the test that
// sends events from a second thread.
class NoCore : public Gui::FirewallCoreSettings {
public:
    FeatureStatus GetFeatureStatus(FeatureID) override { return FeatureStatus {}; }
    std::string GetOption(OptionID) override { return {}; }
    void SetOption(OptionID, const std::string&) override { }
};

class NoAlerts : public Gui::FirewallAlertPresenter {
public:
    FwApplicationMode AlertFirewall(const FwNotification&) override { return FW_APP_ALLOW_ALL; }
    void AlertFirewallRule(const CFirewallSettings&) override { }
};

class Host : public CVSSkinDialogT<CVSDialog> {
public:
    Host() : CVSSkinDialogT<CVSDialog>(271, nullptr) { }
};

// Builds an application with distinct defaults: App(5, 1) is "app5" at /usr/bin/app5. An empty
// name or path counts as not given, so App(0, 3, "", "") is still called "app0". The mode is cast
// unchecked, which lets tests pass values such as 5 or 7 that the page has to refuse.
FwApplication App(int id, int mode, const std::string& name = "", const std::string& path = "")
{
    FwApplication app;
    app.id = id;
    app.mode = static_cast<FwApplicationMode>(mode);
    app.friendlyName = name.empty() ? "app" + std::to_string(id) : name;
    app.path = path.empty() ? "/usr/bin/app" + std::to_string(id) : path;
    return app;
}

// Category 1 is the blocked one that the page gives to new rules; the tests use 2 where a row has
// to show the other text.
WfRule Web(int id, const std::string& domain, int category = 1)
{
    WfRule rule;
    rule.id = id;
    rule.domain = domain;
    rule.category = static_cast<WfCategory>(category);
    return rule;
}

TEST(FirewallModeTable, SelectorIndexesAndModesMapBothWays)
{
    // The selector lists mode 4 second, between 1 and 2, so index and mode agree only for 3. Code
    // that mixes up the two would pass with mode 3 and fail with the rest.
    struct Case {
        int mode, index;
    } const cases[] = {{1, 0}, {4, 1}, {2, 2}, {3, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(FirewallPage::ModeToIndex(c.mode), c.index) << c.mode;
        EXPECT_EQ(FirewallPage::IndexToMode(c.index), c.mode) << c.index;
    }
    // The two directions treat bad input differently. An unknown mode has no index, so a caller
    // can tell and leave it out, while an unknown index falls back to mode 2, which blocks.
    for (const int mode : {0, 5, -1})
        EXPECT_EQ(FirewallPage::ModeToIndex(mode), -1) << "mode " << mode << " is not listed";
    for (const int index : {-1, 4, 100})
        EXPECT_EQ(FirewallPage::IndexToMode(index), 2) << "index " << index << " blocks";
}

class FirewallPageTest : public SkinDialogTest {
protected:
    // The skin, the control table and the icons come before the windows that use them, and the
    // callbacks before the page that may call them. The host window must exist when CreatePage is
    // given it as parent.
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        KorvelAV::Shell::InstallDialogControlTable();
        CVSButton::SetHaloMode(0);
        FirewallPage::InstallFirewallIcons();
        // The model asks this function whether the service is there. A test plays a lost service
        // by clearing the flag, without a pipe being involved.
        model.AttachService(*service, [this] { return connected.load(); });
        FirewallEditors::SetMessageSink([this](CWnd*, const std::string& text, UINT) {
            messages.push_back(text);
            return IDOK;
        });
        FirewallPage::SetAppEditorRunner([this](CFirewallRuleHandler&, CFirewallSettings* application) {
            // Keeps a copy of the plain application part, so a test can look at it after the run
            // when the page's own object may be gone. A run without an application is noted as a
            // default one.
            editorRuns.push_back(application ? static_cast<FwApplication>(*application) : FwApplication {});
            return editorAnswer;
        });
        FirewallPage::SetWebRuleRunner([this](WfRule& rule, CWnd*) {
            // Noted before webEdit changes the rule, so webRuns shows what the page passed in and
            // not what the pretended user typed.
            webRuns.push_back(rule);
            if (webEdit)
                webEdit(rule);
            return webAnswer;
        });
        FirewallPage::SetFileBrowser([this](CWnd*) { return browsed; });
        page = std::make_unique<CPageFirewall>(model);
        ASSERT_TRUE(host.Create(271, nullptr));
        host.SetWindowPos(nullptr, 0, 0, 660, 440, SWP_NOZORDER);
        ::SetWindowRgn(host.m_hWnd, nullptr, TRUE);
        ASSERT_TRUE(page->CreatePage(&host));
        host.ShowWindow(SW_SHOW);
        page->ShowPage();
        driver.Pump();
    }
    // The page's window goes before its host, and the page object before the model it refers to.
    // The callbacks are static and capture this fixture, so they must be cleared or the next user
    // of the page would call into a destroyed test.
    void TearDown() override
    {
        if (page->m_hWnd)
            page->DestroyWindow();
        host.DestroyWindow();
        page.reset();
        FirewallEditors::SetMessageSink(nullptr);
        FirewallPage::SetAppEditorRunner(nullptr);
        FirewallPage::SetWebRuleRunner(nullptr);
        FirewallPage::SetFileBrowser(nullptr);
        Gui::SetFirewallResources(nullptr);
        SkinDialogTest::TearDown();
    }

    CFirewallAppRulesDlg& Apps() { return page->Applications(); }
    CIconListCtrlEx& AppList() { return *Apps().List(); }
    CFirewallSystemRulesDlg& System() { return page->SystemRules(); }
    CFirewallWebRulesDlg& WebTab() { return page->WebRules(); }
    static HWND Item(CWnd& dialog, UINT id) { return ::GetDlgItem(dialog.m_hWnd, static_cast<int>(id)); }
    static bool Enabled(CWnd& dialog, UINT id) { return ::IsWindowEnabled(Item(dialog, id)) != FALSE; }

    void ClickAt(HWND window, POINT client)
    {
        ::ClientToScreen(window, &client);
        driver.Click(client);
        driver.Advance(600);
        driver.Pump();
    }
    // The button's rectangle is already in screen coordinates, so unlike ClickAt nothing is
    // converted. A disabled button is clicked in the same way, which lets tests show that the
    // click has no effect.
    void ClickButton(CWnd& dialog, UINT id)
    {
        RECT r;
        ::GetWindowRect(Item(dialog, id), &r);
        driver.Click({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        driver.Advance(600);
        driver.Pump();
    }
    // Clicks the mode cell, which opens the selector over it where the row has one.
    void ClickMode(int row)
    {
        const RECT r = AppList().ComboRect(row);
        ClickAt(AppList().m_hWnd, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    // Clicks the first cell, which selects the row without opening the selector.
    void ClickName(int row)
    {
        const RECT r = AppList().CellRect(row, 0);
        ClickAt(AppList().m_hWnd, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    // The user's choice in the open mode selector.
    void ChooseMode(int index)
    {
        CComboBox& combo = *Apps().Selector();
        combo.ShowDropDown(FALSE);
        // Setting the selection from code sends no notification, so the CBN_SELCHANGE of a real
        // choice is sent to the selector's parent next. The selection has to be in place first,
        // because the handler reads it.
        combo.SetCurSel(index);
        combo.GetParent()->SendMessage(
            WM_COMMAND, MAKEWPARAM(CFirewallAppRulesDlg::kSelector, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo.m_hWnd));
        driver.Pump();
    }
    // The ids in row order, so comparing with a list checks order, count and duplicates at once.
    std::vector<int> AppIds()
    {
        std::vector<int> ids;
        for (int row = 0; row < AppList().RecordCount(); ++row)
            ids.push_back(AppList().GetItem(row)->id);
        return ids;
    }

    // A nice mock lets calls without an expectation pass quietly. A test that wants to rule out a
    // call must say so with Times(0).
    std::shared_ptr<NiceMock<Contract::Testing::MockFireWallRpc>> service
        = std::make_shared<NiceMock<Contract::Testing::MockFireWallRpc>>();
    NoCore core;
    NoAlerts alerts;
    std::atomic<bool> connected {true};
    // Declared after the settings and alert objects it refers to and before the page that refers
    // to it, so destruction runs in the right order.
    CFirewallRuleHandler model {core, nullptr, alerts};
    Host host;
    std::unique_ptr<CPageFirewall> page;
    std::vector<std::string> messages;
    std::vector<FwApplication> editorRuns;
    // Cancels unless a test says otherwise, so choosing mode 3 sends nothing by default. The web
    // rule answer below starts the other way round, as IDOK.
    INT_PTR editorAnswer = IDCANCEL;
    std::vector<WfRule> webRuns;
    std::function<void(WfRule&)> webEdit;
    INT_PTR webAnswer = IDOK;
    std::optional<std::string> browsed;
};

TEST_F(FirewallPageTest, AfterInitialisationTheApplicationsShowAndOnlyTheirTabIsDisabled)
{
    EXPECT_EQ(page->CurrentTab(), 0);
    EXPECT_TRUE(::IsWindowVisible(Apps().m_hWnd));
    EXPECT_FALSE(::IsWindowVisible(System().m_hWnd));
    EXPECT_FALSE(::IsWindowVisible(WebTab().m_hWnd));
    // The button of the shown tab is the disabled one, so exactly one of the three is disabled at
    // a time.
    EXPECT_FALSE(Enabled(*page, CPageFirewall::kAppsTab));
    EXPECT_TRUE(Enabled(*page, CPageFirewall::kSystemTab));
    EXPECT_TRUE(Enabled(*page, CPageFirewall::kWebTab));

    // The buttons switch the tabs; the shown tab again and an index out of range change nothing.
    ClickButton(*page, CPageFirewall::kWebTab);
    EXPECT_EQ(page->CurrentTab(), 2);
    EXPECT_TRUE(::IsWindowVisible(WebTab().m_hWnd));
    EXPECT_FALSE(::IsWindowVisible(Apps().m_hWnd));
    EXPECT_TRUE(Enabled(*page, CPageFirewall::kAppsTab));
    EXPECT_FALSE(Enabled(*page, CPageFirewall::kWebTab));
    // Index 2 is the tab already shown; 3 and -1 lie outside 0..2. The button states are checked
    // as well, because a careless switch could disable or enable one without changing the tab.
    for (const int index : {2, 3, -1}) {
        page->SelectTab(index);
        EXPECT_EQ(page->CurrentTab(), 2) << index;
        EXPECT_TRUE(::IsWindowVisible(WebTab().m_hWnd)) << index;
        EXPECT_FALSE(Enabled(*page, CPageFirewall::kWebTab)) << index;
        EXPECT_TRUE(Enabled(*page, CPageFirewall::kSystemTab)) << index;
        EXPECT_TRUE(Enabled(*page, CPageFirewall::kAppsTab)) << index;
    }
    page->SelectTab(1);
    EXPECT_TRUE(::IsWindowVisible(System().m_hWnd));
    EXPECT_FALSE(::IsWindowVisible(WebTab().m_hWnd));
    EXPECT_FALSE(Enabled(*page, CPageFirewall::kSystemTab));
    EXPECT_TRUE(Enabled(*page, CPageFirewall::kWebTab));
}

TEST_F(FirewallPageTest, RowZeroIsTheGlobalEntryWithoutSelectorOrRemoval)
{
    model.ApplicationAdded(App(0, 3, "", ""), false);
    model.ApplicationAdded(App(5, 1), false);
    // Mode 7 has no selector index, so this application gets no row and id 7 follows directly
    // after id 5.
    model.ApplicationAdded(App(6, 7), false);  // no mode of the selector's
    model.ApplicationAdded(App(7, 3), false);
    driver.Pump();
    ASSERT_EQ(AppIds(), (std::vector<int> {0, 5, 7})) << "a mode outside 1..4 is not listed";
    const ListItem::ItemInfo& global = *AppList().GetItem(0);
    // The helper named this application "app0", so finding the resource text here shows that the
    // list replaces the name and path of id 0.
    EXPECT_EQ(global.line1, FirewallString(35017));
    EXPECT_EQ(global.line2, FirewallString(35018));
    EXPECT_NE(global.icon, nullptr) << "the global entry's built-in icon";
    EXPECT_EQ(AppList().GetItem(1)->line1, "app5");
    EXPECT_EQ(AppList().GetItem(1)->line2, "/usr/bin/app5");
    // Mode 3 is index 3, the one case where the two numbers are the same.
    EXPECT_EQ(AppList().GetItem(2)->modeIndex, 3);

    // Row 0: no selector, rules can be edited (mode 3), never removed.
    ClickMode(0);
    EXPECT_EQ(AppList().ComboRow(), -1);
    EXPECT_FALSE(::IsWindowVisible(Apps().Selector()->m_hWnd));
    EXPECT_TRUE(Enabled(Apps(), CFirewallAppRulesDlg::kEdit));
    EXPECT_FALSE(Enabled(Apps(), CFirewallAppRulesDlg::kRemove));
    // Clicking the disabled button must not reach the service. With a nice mock the call would go
    // unnoticed without this expectation.
    EXPECT_CALL(*service, RemoveApplication(_)).Times(0);
    ClickButton(Apps(), CFirewallAppRulesDlg::kRemove);

    // Row 1 (mode 1): the selector opens over its mode cell; no rules to edit; removable.
    ClickMode(1);
    EXPECT_EQ(AppList().ComboRow(), 1);
    EXPECT_TRUE(::IsWindowVisible(Apps().Selector()->m_hWnd));
    EXPECT_EQ(Apps().Selector()->GetCurSel(), 0);
    EXPECT_FALSE(Enabled(Apps(), CFirewallAppRulesDlg::kEdit));
    EXPECT_TRUE(Enabled(Apps(), CFirewallAppRulesDlg::kRemove));
    // The message answers with the row whose selector it closed, here row 1, and with -1 the
    // second time because none is open any more.
    EXPECT_EQ(AppList().SendMessage(CIconListCtrlEx::kMsgHideCombo), 1);
    EXPECT_EQ(AppList().SendMessage(CIconListCtrlEx::kMsgHideCombo), -1);

    // Out of range.
    EXPECT_EQ(AppList().GetItem(3), nullptr);
    EXPECT_EQ(AppList().GetItem(-1), nullptr);
    EXPECT_EQ(AppList().RowOfId(99), -1);
    EXPECT_EQ(AppList().FindItemById(99), nullptr);
    // There are three rows, 0 to 2, so row 3 does not exist and is treated like a cancelled
    // editor.
    EXPECT_EQ(Apps().OpenRules(3, true), IDCANCEL);
    EXPECT_EQ(Apps().OpenRules(1, false), IDCANCEL) << "mode 1 has no rules to open";
    EXPECT_TRUE(editorRuns.empty());
    // The refusal must come before the record is touched: deleting a row that does not exist
    // returns 0 and leaves all three records with their icons.
    EXPECT_EQ(AppList().DeleteItem(7), 0) << "a row the list refuses";
    EXPECT_EQ(AppList().RecordCount(), 3);
    EXPECT_NE(AppList().GetItem(2)->icon, nullptr) << "its record keeps its icon";
    // Row 2 is the application with id 7 in mode 3. The result is IDCANCEL because that is what
    // the callback answers by default, so the recorded run is the proof that the editor was
    // opened.
    EXPECT_EQ(Apps().SendMessage(CFirewallAppRulesDlg::kMsgOpenRules, 2), IDCANCEL);
    ASSERT_EQ(editorRuns.size(), 1u) << "message 1242 opens the rules of a mode 3 row";
    EXPECT_EQ(editorRuns[0].id, 7);
}

TEST_F(FirewallPageTest, ModesChosenInPlaceGoToTheServiceAndShowWhenItsEventComes)
{
    model.ApplicationAdded(App(0, 1), false);
    model.ApplicationAdded(App(5, 1), false);
    driver.Pump();

    // Mode 3 with the editor cancelled keeps the mode; confirmed, it is sent.
    EXPECT_CALL(*service, SetApplicationMode(_, _)).Times(0);
    ClickMode(1);
    // Index 3 is mode 3, "by rules", which opens the editor before anything is sent. The default
    // answer cancels it, so the service hears nothing, the row keeps index 0 and the selector
    // closes.
    ChooseMode(3);
    ASSERT_EQ(editorRuns.size(), 1u);
    EXPECT_EQ(editorRuns[0].id, 5);
    EXPECT_EQ(AppList().GetItem(1)->modeIndex, 0);
    EXPECT_FALSE(::IsWindowVisible(Apps().Selector()->m_hWnd));
    ::testing::Mock::VerifyAndClearExpectations(service.get());

    // Index 1 stands for mode 4, which is the value the service must receive. Passing the index on
    // unconverted would send 1.
    EXPECT_CALL(*service, SetApplicationMode(5, FW_APP_ALLOW_OUTGOING));
    ClickMode(1);
    ChooseMode(1);
    ::testing::Mock::VerifyAndClearExpectations(service.get());
    EXPECT_EQ(AppList().GetItem(1)->modeIndex, 0) << "nothing changes before the event";
    // Plays the service's event. Mode 4 comes back as index 1, and the new name shows that the
    // whole row is refreshed and not just its mode.
    model.ApplicationUpdated(App(5, 4, "renamed"));
    driver.Pump();
    EXPECT_EQ(AppList().GetItem(1)->modeIndex, 1);
    EXPECT_EQ(AppList().GetItem(1)->line1, "renamed");

    // With the editor confirmed the same choice is sent. No event follows here, so the row still
    // has the mode and name of the update above.
    editorAnswer = IDOK;
    EXPECT_CALL(*service, SetApplicationMode(5, FW_APP_BY_RULES));
    ClickMode(1);
    ChooseMode(3);
    ::testing::Mock::VerifyAndClearExpectations(service.get());

    // An update to a mode outside 1..4 leaves the row as it is.
    model.ApplicationUpdated(App(5, 5, "other"));
    driver.Pump();
    EXPECT_EQ(AppList().GetItem(1)->line1, "renamed");
}

TEST_F(FirewallPageTest, ARemovalWaitsForTheEventAndWithTheServiceGoneTheRowStays)
{
    model.ApplicationAdded(App(0, 1), false);
    model.ApplicationAdded(App(5, 1), false);
    model.ApplicationAdded(App(6, 2), false);
    driver.Pump();
    ClickName(1);
    // The mock answers the request with the event the service would send, from inside the call.
    // The row goes because of that event, not because of the click.
    EXPECT_CALL(*service, RemoveApplication(5)).WillOnce([this](int32_t id) { model.ApplicationRemoved(id); });
    ClickButton(Apps(), CFirewallAppRulesDlg::kRemove);
    EXPECT_EQ(AppIds(), (std::vector<int> {0, 6})) << "removed with the service's event";
    EXPECT_FALSE(Enabled(Apps(), CFirewallAppRulesDlg::kRemove)) << "no selection after a removal";

    // Row 1 is now the application with id 6. The request is still made, but no event follows, and
    // the page must not take the row away on its own.
    connected = false;
    ClickName(1);
    EXPECT_CALL(*service, RemoveApplication(6));  // no event comes back
    ClickButton(Apps(), CFirewallAppRulesDlg::kRemove);
    EXPECT_EQ(AppIds(), (std::vector<int> {0, 6}));
}

TEST_F(FirewallPageTest, AddingReadsTheDescriptionAndOpensTheEditorOnlyWhenThereIsOne)
{
    // An empty answer is a cancelled browser: nothing is read and no editor opens.
    browsed = std::nullopt;
    ClickButton(Apps(), CFirewallAppRulesDlg::kAdd);
    EXPECT_TRUE(editorRuns.empty()) << "cancelled browser";

    browsed = "/usr/bin/curl";
    // The description comes back through the first parameter, which the action fills. When it is
    // empty the page stops there: no icon is read, no editor opens and no message appears.
    EXPECT_CALL(*service, ReadAppDescription(_, "/usr/bin/curl")).WillOnce(SetArgReferee<0>(std::string()));
    EXPECT_CALL(*service, ReadAppIcon(_, _)).Times(0);
    ClickButton(Apps(), CFirewallAppRulesDlg::kAdd);
    EXPECT_TRUE(editorRuns.empty()) << "an empty description adds nothing";
    EXPECT_TRUE(messages.empty()) << "and says nothing";
    EXPECT_EQ(AppList().RecordCount(), 0);
    ::testing::Mock::VerifyAndClearExpectations(service.get());

    EXPECT_CALL(*service, ReadAppDescription(_, "/usr/bin/curl")).WillOnce(SetArgReferee<0>(std::string("curl")));
    EXPECT_CALL(*service, ReadAppIcon(_, "/usr/bin/curl"));
    ClickButton(Apps(), CFirewallAppRulesDlg::kAdd);
    ASSERT_EQ(editorRuns.size(), 1u);
    // An application the service has not listed yet carries the id -1. Its path is the browser's
    // answer and its name the description just read.
    EXPECT_EQ(editorRuns[0].id, -1);
    EXPECT_EQ(editorRuns[0].path, "/usr/bin/curl");
    EXPECT_EQ(editorRuns[0].friendlyName, "curl");
    EXPECT_EQ(AppList().RecordCount(), 0) << "listed only when the service reports it";
}

TEST_F(FirewallPageTest, AnIconThatDoesNotDecodeShowsTheBuiltInOne)
{
    FwApplication app = App(5, 1);
    // The length is given because the text starts with a zero byte, at which the constructor for
    // plain C strings would stop. The two leading bytes and the twelve characters after them make
    // 14.
    app.icon = std::string("\x00\x01 not an icon", 14);
    model.ApplicationAdded(app, false);
    driver.Pump();
    ASSERT_EQ(AppList().RecordCount(), 1);
    EXPECT_NE(AppList().GetItem(0)->icon, nullptr);
}

TEST_F(FirewallPageTest, SystemGroupsToggleOnlyInTheirBoxAndFollowTheirUpdates)
{
    page->SelectTab(1);
    FwSysGroup first, second;
    first.id = 10, first.isEnabled = false, first.allow = true;
    second.id = 11, second.isEnabled = true, second.allow = false;
    EXPECT_CALL(*service, GetSysGroups(_)).WillOnce(SetArgReferee<0>(std::vector<FwSysGroup> {first, second}));
    model.ReloadSysGroups();
    ::testing::Mock::VerifyAndClearExpectations(service.get());
    // The model reports group 10 a second time: it is listed twice.
    model.sysGroupAdded(model.FindSysGroup(10));
    driver.Pump();
    CSystemRulesListCtrl& list = *System().List();
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetRule(0)->id, 10);
    EXPECT_EQ(list.GetRule(1)->id, 11);
    EXPECT_EQ(list.GetRule(2)->id, 10);
    EXPECT_FALSE(list.GetCheck(0));
    EXPECT_TRUE(list.GetRule(0)->allow);
    EXPECT_FALSE(list.GetRule(1)->allow);

    const RECT cell = list.CellRect(0, 0);
    // The box is a square as wide as the row is high. With a height of 20 the box ends 20 from the
    // left edge, so a click at 40 hits the name and one at 10 hits the box.
    const int side = cell.bottom - cell.top;
    EXPECT_CALL(*service, EnableSysGroup(_, _)).Times(0);
    ClickAt(list.m_hWnd, {cell.left + side + 20, (cell.top + cell.bottom) / 2});  // the name, not the box
    ::testing::Mock::VerifyAndClearExpectations(service.get());

    EXPECT_CALL(*service, EnableSysGroup(10, true));
    // The box is off, so the click asks for the group to be enabled. The mock sends no update,
    // which is why the box still has to be off afterwards.
    ClickAt(list.m_hWnd, {cell.left + side / 2, (cell.top + cell.bottom) / 2});
    ::testing::Mock::VerifyAndClearExpectations(service.get());
    EXPECT_FALSE(list.GetCheck(0)) << "the box waits for the update";

    // One update refreshes both rows of the group.
    model.SysGroupUpdated(10, true, false);
    driver.Pump();
    // Rows 0 and 2 both belong to group 10. Refreshing only the first match would leave row 2 with
    // its old state.
    for (const int row : {0, 2}) {
        EXPECT_TRUE(list.GetCheck(row)) << row;
        EXPECT_FALSE(list.GetRule(row)->allow) << row;
    }

    // With the service gone the box stays.
    connected = false;
    // The group is enabled by now, so the click asks for the opposite. Without an update the box
    // keeps its check mark.
    EXPECT_CALL(*service, EnableSysGroup(10, false));
    ClickAt(list.m_hWnd, {cell.left + side / 2, (cell.top + cell.bottom) / 2});
    EXPECT_TRUE(list.GetCheck(0));

    // The action selector sets the group's mode.
    connected = true;
    const RECT action = list.ComboRect(1, 1);
    ClickAt(list.m_hWnd, {(action.left + action.right) / 2, (action.top + action.bottom) / 2});
    ASSERT_EQ(list.ComboRow(), 1);
    EXPECT_CALL(*service, SetSysGroupMode(11, true));
    CComboBox& combo = *System().Selector();
    combo.ShowDropDown(FALSE);
    // Index 0 is "allow", so group 11, which began as blocking, is sent as true. The selector
    // closes with the choice, without waiting for an update.
    combo.SetCurSel(0);
    list.SendMessage(WM_COMMAND, MAKEWPARAM(CFirewallSystemRulesDlg::kSelector, CBN_SELCHANGE),
        reinterpret_cast<LPARAM>(combo.m_hWnd));
    driver.Pump();
    EXPECT_EQ(list.ComboRow(), -1);
}

TEST_F(FirewallPageTest, WebRulesButtonsAddingAndRefusals)
{
    page->SelectTab(2);
    CFirewallWebRulesDlg& web = WebTab();
    EXPECT_FALSE(Enabled(web, CFirewallWebRulesDlg::kRemove));
    EXPECT_FALSE(Enabled(web, CFirewallWebRulesDlg::kEdit));
    EXPECT_TRUE(Enabled(web, CFirewallWebRulesDlg::kAdd));

    // A refused add shows 35039 and adds no row.
    webEdit = [](WfRule& rule) { rule.domain = "example.com"; };
    // A result of -1 is the service's refusal, which the page has to turn into a message.
    EXPECT_CALL(*service, WfAddRule(WF_CATEGORY_BLOCKED, "example.com")).WillOnce(Return(-1));
    ClickButton(web, CFirewallWebRulesDlg::kAdd);
    EXPECT_EQ(messages, std::vector<std::string> {FirewallString(35039)});
    EXPECT_EQ(web.List()->GetItemCount(), 0);
    ASSERT_EQ(webRuns.size(), 1u);
    // The page hands the editor a rule that has no id yet and is already in the blocked category.
    EXPECT_EQ(webRuns[0].id, -1);
    EXPECT_EQ(webRuns[0].category, WF_CATEGORY_BLOCKED);

    // After an addition both buttons are enabled without a selection, and do nothing then.
    model.WfRuleAdded(Web(3, "example.com"));
    // The domain has 300 + 4 = 304 characters, more than the 260 that the cell shows. The category
    // 2 gives this row the other type text.
    model.WfRuleAdded(Web(4, std::string(300, 'a') + ".org", 2));
    WfRule again = Web(3, "again.example");
    // The signal is raised directly, so the page itself has to recognise the id. The rule must
    // neither add a row nor overwrite row 0, which keeps "example.com".
    model.webRuleAdded(&again);  // an event for an id already listed
    web.ApplyPosted();
    driver.Pump();
    ASSERT_EQ(web.List()->GetItemCount(), 2) << "a duplicate id adds no row";
    EXPECT_EQ(std::string(web.List()->GetItemText(0, 0)), "example.com");
    EXPECT_EQ(std::string(web.List()->GetItemText(1, 0)).size(), 260u) << "a long domain shows cut";
    EXPECT_EQ(std::string(web.List()->GetItemText(0, 1)), FirewallString(35035));
    EXPECT_EQ(std::string(web.List()->GetItemText(1, 1)), FirewallString(35036));
    EXPECT_TRUE(Enabled(web, CFirewallWebRulesDlg::kRemove));
    EXPECT_TRUE(Enabled(web, CFirewallWebRulesDlg::kEdit));
    EXPECT_CALL(*service, WfDeleteRule(_)).Times(0);
    // Emptied so that the check below sees only runs caused by the next two clicks. The buttons
    // are enabled but no row is selected, so no rule may reach the editor or the service.
    webRuns.clear();
    ClickButton(web, CFirewallWebRulesDlg::kRemove);
    ClickButton(web, CFirewallWebRulesDlg::kEdit);
    EXPECT_TRUE(webRuns.empty());
    ::testing::Mock::VerifyAndClearExpectations(service.get());

    // Edit goes as a modification; the row changes with the event.
    RECT r;
    web.List()->GetItemRect(0, &r, LVIR_BOUNDS);
    ClickAt(web.List()->m_hWnd, {r.left + 30, (r.top + r.bottom) / 2});
    webEdit = [](WfRule& rule) { rule.domain = "changed.example"; };
    WfRule sent;
    EXPECT_CALL(*service, WfModifyRule(_)).WillOnce(::testing::SaveArg<0>(&sent));
    ClickButton(web, CFirewallWebRulesDlg::kEdit);
    // The id must survive the editing, since it tells the service which rule to change. The
    // callback changed the domain alone.
    EXPECT_EQ(sent.id, 3);
    EXPECT_EQ(sent.domain, "changed.example");
    EXPECT_EQ(std::string(web.List()->GetItemText(0, 0)), "example.com") << "until the event";
    // Both domain and category change here, so both columns of the row are checked against the
    // event.
    model.WfRuleUpdated(Web(3, "changed.example", 2));
    driver.Pump();
    EXPECT_EQ(std::string(web.List()->GetItemText(0, 0)), "changed.example");
    EXPECT_EQ(std::string(web.List()->GetItemText(0, 1)), FirewallString(35036));

    // A deletion waits for the event; then both buttons are disabled though a row remains.
    EXPECT_CALL(*service, WfDeleteRule(3));
    // The rectangle read earlier still fits, because row 0 was changed in place and has not moved.
    ClickAt(web.List()->m_hWnd, {r.left + 30, (r.top + r.bottom) / 2});
    ClickButton(web, CFirewallWebRulesDlg::kRemove);
    EXPECT_EQ(web.List()->GetItemCount(), 2);
    model.WfRuleDeleted(3);
    driver.Pump();
    EXPECT_EQ(web.List()->GetItemCount(), 1);
    // The remaining rule has moved up to row 0, so rules have to be looked up by row after a
    // removal and not remembered by position.
    EXPECT_EQ(web.RuleOf(0)->id, 4);
    EXPECT_FALSE(Enabled(web, CFirewallWebRulesDlg::kRemove));
    EXPECT_FALSE(Enabled(web, CFirewallWebRulesDlg::kEdit));
}

// The model on a fake core in process: the service's mock behind an RPC server on the firewall
// pipe, the events sent on the events pipe, read by the proxy's own thread.
class FirewallPagePipes : public FirewallPageTest {
protected:
    // The base class first attaches the model to the mock directly. Once server, broadcaster and
    // proxy are up, the last line attaches it to the proxy instead, so its requests travel through
    // the pipe to the same mock.
    void SetUp() override
    {
        FirewallPageTest::SetUp();
        server = std::make_unique<Contract::RpcServer>(kServicePipe,
            std::make_shared<Contract::ContractProcessorFactory<FireWallRpcProcessor, FireWallRpcIf>>(service));
        server->Start();
        // Room for every event of a test: the sender here outpaces any reader.
        Contract::BroadcastOptions options;
        // The stress test posts 10,001 events, so this limit holds them all even if none has been
        // read yet.
        options.queueLimit = 20000;
        events = std::make_unique<Contract::OnewayBroadcaster>(kEventsPipe, options);
        events->Start();
        proxy = std::make_unique<Gui::CFirewallRpcProxy>(
            std::make_shared<Gui::CFirewallEventHandler>(model), Gui::FirewallPipes {kServicePipe, kEventsPipe, {}});
        proxy->TryConnect();
        ASSERT_TRUE(proxy->IsConnected());
        // Connecting the service pipe does not mean that the events pipe has its reader. Waiting
        // for the count keeps the first event of a test from being posted with nobody connected.
        ASSERT_TRUE(korvelav::testing::Eventually([&] { return events->ConnectionCount() == 1; }));
        model.AttachService(*proxy, [this] { return proxy->IsConnected(); });
    }
    void TearDown() override
    {
        // The proxy goes first: no event reaches a model or a page already gone.
        proxy.reset();
        events.reset();
        server.reset();
        FirewallPageTest::TearDown();
    }
    template <class Call>
    void Send(Call call)
    {
        // The call is queued and runs later against the events client, so it must own what it
        // uses: callers capture ids, modes and counters by value.
        events->Post(Contract::ClientCall<FireWallEventsClient>(std::move(call)));
    }

    static constexpr char kServicePipe[] = "test-fwpage";
    static constexpr char kEventsPipe[] = "test-fwpagecb";
    // Declared ahead of the server, the broadcaster and the proxy, so it is destroyed after them.
    korvelav::testing::TempRoot root {"kfwp"};
    std::unique_ptr<Contract::RpcServer> server;
    std::unique_ptr<Contract::OnewayBroadcaster> events;
    std::unique_ptr<Gui::CFirewallRpcProxy> proxy;
};

// 10,000 events from the events thread, reloads included, while the user clicks, removes and
// opens the selector: at the end the rows are the model's applications in the model's modes.
TEST_F(FirewallPagePipes, TenThousandEventsFromTheEventsThreadLeaveTheRowsEqualToTheModel)
{
    constexpr int kApps = 40;
    constexpr int kEvents = 10000;
    // The list of ids is written by the sending thread and read when the server answers a request,
    // so both sides take this lock.
    std::mutex serviceMutex;
    std::vector<int32_t> serviceIds;
    ON_CALL(*service, GetApplicationList(_, _, _)).WillByDefault([&](std::vector<int32_t>& ids, auto, auto) {
        std::lock_guard lock(serviceMutex);
        ids = serviceIds;
    });
    ON_CALL(*service, GetApplication(_, _, _)).WillByDefault([](FwApplication& out, auto, int32_t id) {
        // The mode follows from the id, so repeated reads agree with each other: id 5 is in mode 1
        // + 5 % 4 = 2.
        out = App(id, 1 + id % 4);
    });
    std::atomic<bool> sent {false};
    std::thread sender([&] {
        // A fixed seed gives the same sequence of events in each run; only the interleaving with
        // the clicks differs.
        std::mt19937 random(77);
        for (int i = 0; i < kEvents; ++i) {
            const int id = 1 + static_cast<int>(random() % kApps);
            const int mode = 1 + static_cast<int>(random() % 4);
            // Of ten equally likely values three add, two remove and the rest update. Ids run from
            // 1 to 40, so events soon hit applications that are already listed, already gone or
            // never added.
            switch (random() % 10) {
            case 0:
            case 1:
            case 2:
                Send([id, mode](auto& c) { c.ApplicationAdded(FW_GROUP_USER, App(id, mode), false); });
                break;
            case 3:
            case 4:
                Send([id](auto& c) { c.ApplicationRemoved(FW_GROUP_USER, id); });
                break;
            case 9:
                // Only values of i divisible by 50 can cause a reload, which is 200 of the 10,000,
                // and about a tenth of those draw a 9. In the other cases the event becomes an
                // update.
                if (i % 50 == 0) {
                    {
                        std::lock_guard lock(serviceMutex);
                        serviceIds.clear();
                        // Takes every third id from a start that varies with i. For i = 50 the
                        // start is 1 + 2 = 3, which gives 3, 6 and so on up to 39, so a reload
                        // both drops and adds applications.
                        for (int k = 1 + i % 3; k <= kApps; k += 3)
                            serviceIds.push_back(k);
                    }
                    // Sent after the new list is in place, because the reload makes the model ask
                    // the service for it.
                    Send([](auto& c) { c.GroupReloaded(FW_GROUP_USER); });
                    break;
                }
                [[fallthrough]];
            default:
                Send([id, mode, i](auto& c) {
                    c.ApplicationUpdated(FW_GROUP_USER, App(id, mode, "n" + std::to_string(i)));
                });
                break;
            }
        }
        // The last event: once the model has it, every event before it was handled.
        Send([](auto& c) { c.FirewallModeChanged(static_cast<FwMode>(1)); });
        sent = true;
    });
    // The user's clicks, removals and selector openings meanwhile.
    int step = 0;
    // Both conditions are needed: the flag says that everything was posted, the mode says that the
    // model has worked through it, as the mode change is the last event.
    while (!sent || model.GetFirewallMode() != 1) {
        driver.Pump();
        const int rows = AppList().RecordCount();
        if (rows > 1) {
            // Skips row 0 and walks over the others: with five rows the result runs from 1 to 4.
            // Pumping may change the rows, so the count is taken anew in each round.
            const int row = 1 + step % (rows - 1);
            if (step % 3 == 0)
                ClickName(row);
            else if (step % 3 == 1)
                ClickButton(Apps(), CFirewallAppRulesDlg::kRemove);
            else
                ClickMode(row);
        }
        ++step;
        // Ends the loop if the last event never arrives, so the test fails at the check below
        // instead of hanging.
        if (step > 200000)
            break;
    }
    sender.join();
    ASSERT_TRUE(korvelav::testing::Eventually([&] { return model.GetFirewallMode() == 1; }));
    // Everything the slots posted is applied on this thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The model may be ahead of the page, since its changes are queued for this thread. Equal
    // counts end the wait; whether the contents agree is checked afterwards.
    do {
        driver.Pump();
        Apps().ApplyPosted();
    } while (AppList().RecordCount() != static_cast<int>(model.ApplicationCount())
        && std::chrono::steady_clock::now() < deadline);

    std::vector<std::pair<int, int>> expected, shown;
    model.ForEachApplication([&](CFirewallSettings& app) { expected.emplace_back(app.id, app.GetMode()); });
    // The row's index is converted back to a mode, so both sides are pairs of id and mode. A row
    // listed twice or left behind makes the vectors differ.
    for (int row = 0; row < AppList().RecordCount(); ++row)
        shown.emplace_back(AppList().GetItem(row)->id, FirewallPage::IndexToMode(AppList().GetItem(row)->modeIndex));
    // Rows stand in the order in which they were added, so they are sorted by id here. The other
    // side is left as visited, which requires the model to go through its applications by rising
    // id.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, expected);
    EXPECT_GT(step, 1) << "the user acted while the events came";
}

TEST_F(FirewallPageTest, EachTabMatchesItsReference)
{
    model.ApplicationAdded(App(0, 3), false);
    model.ApplicationAdded(App(5, 1, "curl", "/usr/bin/curl"), false);
    model.ApplicationAdded(App(6, 2, "wget", "/usr/bin/wget"), false);
    model.ApplicationAdded(App(7, 4, "ssh", "/usr/bin/ssh"), false);
    // The name and the path are long on purpose, so the picture covers how both lines of a row are
    // cut.
    model.ApplicationAdded(App(8, 3, "a browser with a long name to show how the line is cut",
                               "/opt/browser/lib/a/long/path/to/the/browser/program/binary"),
        false);
    FwSysGroup allowed, blocked;
    // One group is enabled and allowing, the other disabled and blocking, so one picture shows
    // both states of the box and of the action.
    allowed.id = 10, allowed.isEnabled = true, allowed.allow = true;
    blocked.id = 11, blocked.isEnabled = false, blocked.allow = false;
    EXPECT_CALL(*service, GetSysGroups(_)).WillOnce(SetArgReferee<0>(std::vector<FwSysGroup> {allowed, blocked}));
    model.ReloadSysGroups();
    model.WfRuleAdded(Web(1, "ads.example.com"));
    model.WfRuleAdded(Web(2, "games.example.org", 2));
    driver.Pump();
    const char* names[] = {"firewall_apps", "firewall_system", "firewall_web"};
    for (int tab = 0; tab < 3; ++tab) {
        page->SelectTab(tab);
        // The switch has to be drawn before the picture is taken, or it could still show the tab
        // before. The names above are in tab order, so index 1 is compared with the system groups'
        // picture.
        driver.Pump();
        EXPECT_TRUE(ui::testing::MatchesReference(Shot(page->m_hWnd),
            std::string(KORVELAV_FIREWALL_TEST_DIR) + "/reference/" + names[tab] + ".png",
            ui::testing::Channels::Colour))
            << names[tab];
    }
}

}  // namespace
