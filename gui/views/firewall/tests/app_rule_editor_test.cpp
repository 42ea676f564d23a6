// The application rule editor against the firewall settings model on a mock of the firewall
// service: loading an application's rules, the edge cases of moving, toggling, adding with the
// packet rule editor, saving with the right mode, a refused save, closing with and without
// changes, the one open editor, and the reference picture of an editor with three rules.
#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

#include "contract/tests/MockFireWallRpc.h"
#include "gui/connections/FirewallRuleHandler.h"
#include "gui/shell/ControlClassTable.h"
#include "gui/skin/tests/skin_dialog_fixture.h"
#include "gui/views/firewall/AppRuleEditor.h"
#include "gui/views/firewall/RuleEditors.h"
#include "gui/views/firewall/RuleListCtrl.h"
#include "platform/ui/testing/reference_picture.h"

namespace {

using namespace skintest;
using namespace KorvelAV;
using Gui::CFirewallRuleHandler;
using Gui::CFirewallSettings;
using ::testing::_;
using ::testing::DoAll;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SaveArg;
using ::testing::SetArgReferee;

// Settings that know nothing: every option reads as empty and writes are dropped, so the model's
// answers can only come from the mocked service.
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

// Builds a rule for both the service's answers and the initial rule. The protocol is 1 unless
// given, and the direction is fixed at 2.
FwRule Rule(int id, const std::string& addresses, const std::string& ports, bool enabled, bool allow, int protocol = 1)
{
    FwRule rule;
    rule.id = id;
    rule.direction = 2;
    rule.protocol = protocol;
    rule.addresses = addresses;
    rule.ports = ports;
    rule.isEnabled = enabled;
    rule.allow = allow;
    return rule;
}

// An id of -1 makes an application the service does not know yet, which the editor adds; any other
// id used here is an existing one, which it modifies. The mode always starts as FW_APP_BY_RULES.
FwApplication App(int id)
{
    FwApplication app;
    app.id = id;
    app.path = "/usr/bin/curl";
    app.friendlyName = "curl";
    app.mode = FW_APP_BY_RULES;
    return app;
}

// Each test drives a real editor window with simulated mouse and keyboard input. The service is a
// mock, and message boxes and the packet rule editor are replaced by hooks that record the call
// and give the answer the test has set.
class AppRuleEditor : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        KorvelAV::Shell::InstallDialogControlTable();
        // The connection is read through the fixture's flag at each query, so a test can drop it
        // in the middle of a call.
        model.AttachService(*service, [this] { return connected; });
        FirewallEditors::SetMessageSink([this](CWnd*, const std::string& text, UINT) {
            messages.push_back(text);
            return answer;
        });
        CDlgAddFirewallRule::SetRuleItemRunner([this](FwRule& rule, bool fill, CWnd*) {
            // The rule is copied before edit changes it, so runs shows what the packet rule editor
            // was handed and not what it gave back.
            runs.push_back({rule, fill});
            if (edit)
                edit(rule);
            return editAnswer;
        });
    }
    void TearDown() override
    {
        // The hooks outlive a single test and capture this fixture, so they are removed before it
        // goes away.
        FirewallEditors::SetMessageSink(nullptr);
        CDlgAddFirewallRule::SetRuleItemRunner(nullptr);
        driver.RouteThrough(nullptr);
        SkinDialogTest::TearDown();
    }
    // The service holds these rules for application `id`.
    void ServiceRules(int id, const std::vector<FwRule>& rules)
    {
        // Runs one position past the end, where the answer has id -1 to mark the end of the list.
        // Three rules thus give four expected calls, positions 0 to 3, each exactly once; an empty
        // list still gives one.
        for (int pos = 0; pos <= static_cast<int>(rules.size()); ++pos) {
            FwRule answerRule;
            answerRule.id = -1;
            if (pos < static_cast<int>(rules.size()))
                answerRule = rules[static_cast<std::size_t>(pos)];
            EXPECT_CALL(*service, GetRuleByPos(_, FW_GROUP_USER, id, pos)).WillOnce(SetArgReferee<0>(answerRule));
        }
    }
    void Open(CDlgAddFirewallRule& editor)
    {
        // Create makes the editor modeless, so the test keeps control and pumps the messages
        // itself.
        ASSERT_TRUE(editor.Create(CDlgAddFirewallRule::kTemplate, nullptr));
        editor.ShowWindow(SW_SHOW);
        driver.RouteThrough(editor.m_hWnd);
        driver.Pump();
    }
    static HWND Item(CWnd& dialog, UINT id) { return ::GetDlgItem(dialog.m_hWnd, static_cast<int>(id)); }
    static std::string Text(CWnd& dialog, UINT id)
    {
        char text[256] = {};
        ::GetWindowText(Item(dialog, id), text, sizeof text);
        return text;
    }
    // Presses a button through its place on the screen, so a disabled or covered button would not
    // react, just as for a user.
    void ClickButton(CWnd& dialog, UINT id)
    {
        RECT r;
        ::GetWindowRect(Item(dialog, id), &r);
        driver.Click({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        driver.Advance(600);
        driver.Pump();
    }
    void ClickRow(CAppRuleListCtrl& list, int row, int column)
    {
        // CellRect answers client coordinates while the driver clicks at screen coordinates, hence
        // the conversion below. Column 0 holds the check box, so tests that only want to select a
        // row click column 2.
        RECT cell = list.CellRect(row, column);
        POINT p {(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
        ::ClientToScreen(list.m_hWnd, &p);
        driver.Click(p);
        driver.Advance(600);
        driver.Pump();
    }
    // The ports serve as names for the rules, so comparing this list checks both the content and
    // the order of the rows.
    static std::vector<std::string> Ports(CAppRuleListCtrl& list)
    {
        std::vector<std::string> out;
        for (FwRule* rule : list.CollectRules())
            out.push_back(rule->ports);
        return out;
    }

    std::shared_ptr<NiceMock<Contract::Testing::MockFireWallRpc>> service
        = std::make_shared<NiceMock<Contract::Testing::MockFireWallRpc>>();
    // The model is built from these two objects, so they have to stay declared before it.
    NoCore core;
    NoAlerts alerts;
    bool connected = true;
    CFirewallRuleHandler model {core, nullptr, alerts};
    std::vector<std::string> messages;
    // The reply to each question the editor asks; tests set IDNO where the user is to refuse.
    INT_PTR answer = IDYES;
    struct Run {
        FwRule rule;
        bool fill;
    };
    std::vector<Run> runs;
    // Stands for what the user types into the packet rule editor. While it is empty, the rule
    // comes back unchanged and is still accepted through editAnswer.
    std::function<void(FwRule&)> edit;
    INT_PTR editAnswer = IDOK;
};

TEST_F(AppRuleEditor, LoadsTheRulesAndSavesTheEditedListWithTheApplicationsMode)
{
    CFirewallSettings app(App(5), false);
    // The three rules differ in ports, so their order can be followed: 11 has "80", 12 has none
    // and is disabled, 13 has "443".
    ServiceRules(5, {Rule(11, "", "80", true, true), Rule(12, "10.0.0.0/255.0.0.0", "", false, false),
                        Rule(13, "::1", "443", true, true, 2)});
    CDlgAddFirewallRule editor(model, &app, nullptr, nullptr);
    Open(editor);
    CAppRuleListCtrl& list = *editor.RuleList();
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(Ports(list), (std::vector<std::string> {"80", "", "443"}));
    EXPECT_FALSE(list.GetCheck(1)) << "a disabled rule shows an empty box";
    // The records have changed hands: after loading they live in the list's rows and no longer in
    // the application.
    EXPECT_TRUE(app.rules.empty()) << "the list holds the rules now";
    EXPECT_FALSE(editor.Modified());
    EXPECT_EQ(Text(editor, CDlgAddFirewallRule::kClose), FirewallString(214));
    EXPECT_FALSE(::IsWindowEnabled(Item(editor, CDlgAddFirewallRule::kSave)));
    EXPECT_EQ(Text(editor, CDlgAddFirewallRule::kName), "curl");

    // The first rule up and the last rule down change nothing.
    ClickRow(list, 0, 2);
    // Both moves are refused at the ends of the list, and a refused move must not count as a
    // change.
    ClickButton(editor, CDlgAddFirewallRule::kUp);
    ClickRow(list, 2, 2);
    ClickButton(editor, CDlgAddFirewallRule::kDown);
    EXPECT_FALSE(editor.Modified());
    EXPECT_TRUE(runs.empty());

    // Enter does nothing until something changed.
    list.SetFocus();
    driver.Key(VK_RETURN);
    driver.Pump();
    // A result of 0 means the editor has not been closed.
    EXPECT_EQ(editor.Result(), 0);

    // A click on a rule's box toggles it; the last rule moves up.
    ClickRow(list, 1, 0);
    EXPECT_TRUE(list.GetCheck(1));
    EXPECT_TRUE(editor.Modified());
    // The same button carries another caption once there are changes to lose: string 187 instead
    // of 214.
    EXPECT_EQ(Text(editor, CDlgAddFirewallRule::kClose), FirewallString(187));
    ClickRow(list, 2, 2);
    ClickButton(editor, CDlgAddFirewallRule::kUp);
    EXPECT_EQ(Ports(list), (std::vector<std::string> {"80", "443", ""}));

    std::vector<FwRule> sent;
    FwApplicationMode mode {};
    // Set before Enter is pressed, since saving happens while the key is being processed. The
    // arguments after the id are the mode and the rules.
    EXPECT_CALL(*service, ModifyApplication(5, _, _)).WillOnce(DoAll(SaveArg<1>(&mode), SaveArg<2>(&sent)));
    list.SetFocus();  // Enter on a focused button would press that button
    driver.Key(VK_RETURN);
    driver.Pump();
    EXPECT_EQ(editor.Result(), IDOK);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(mode, FW_APP_BY_RULES);
    // The rules go out in row order, now 11, 13, 12, as 13 was moved above 12.
    EXPECT_EQ(sent[1].id, 13);
    EXPECT_EQ(sent[2].id, 12);
    EXPECT_TRUE(sent[2].isEnabled) << "the toggled box is sent";
    EXPECT_TRUE(messages.empty());
    // The editor is a local object, so a window that is still there is destroyed before it goes
    // out of scope.
    if (editor.m_hWnd)
        editor.DestroyWindow();
}

TEST_F(AppRuleEditor, ANewApplicationIsAddedWithModeOneWithoutRulesAndThreeWithThem)
{
    for (const bool withRule : {false, true}) {
        // The application starts with FW_APP_BY_RULES in both rounds, so the FW_APP_ALLOW_ALL
        // expected for the empty list must come from the save itself.
        FwApplication info = App(-1);
        CFirewallSettings app(info, false);
        CDlgAddFirewallRule editor(model, &app, nullptr, nullptr);
        Open(editor);
        EXPECT_FALSE(editor.Existing());
        if (withRule) {
            edit = [](FwRule& rule) { rule.ports = "8080"; };
            ClickButton(editor, CDlgAddFirewallRule::kAdd);
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_FALSE(runs[0].fill) << "a new rule starts at the defaults";
            // A rule not yet stored by the service carries the id -1.
            EXPECT_EQ(runs[0].rule.id, -1);
            ASSERT_EQ(editor.RuleList()->GetItemCount(), 1);
            EXPECT_TRUE(editor.RuleList()->GetCheck(0));
        } else {
            // Something must change before Save is enabled: a rule added and deleted.
            ClickButton(editor, CDlgAddFirewallRule::kAdd);
            // Delete needs a row to act on, so the new one is selected directly.
            editor.RuleList()->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
            ClickButton(editor, CDlgAddFirewallRule::kDelete);
            EXPECT_EQ(editor.RuleList()->GetItemCount(), 0);
        }
        FwApplicationMode mode {};
        std::vector<FwRule> sent;
        // The service answers with the new application's id; 8 is accepted, whereas the next test
        // uses -1 as a refusal.
        EXPECT_CALL(*service, AddApplication("/usr/bin/curl", _, _))
            .WillOnce(DoAll(SaveArg<1>(&mode), SaveArg<2>(&sent), Return(8)));
        ClickButton(editor, CDlgAddFirewallRule::kSave);
        EXPECT_EQ(editor.Result(), IDOK);
        EXPECT_EQ(mode, withRule ? FW_APP_BY_RULES : FW_APP_ALLOW_ALL);
        EXPECT_EQ(sent.size(), withRule ? 1u : 0u);
        if (withRule) {
            EXPECT_EQ(sent[0].ports, "8080");
            EXPECT_TRUE(sent[0].isEnabled);
        }
        if (editor.m_hWnd)
            editor.DestroyWindow();
        // The second round expects exactly one run, so the one from the first round has to be
        // forgotten.
        runs.clear();
        edit = nullptr;
        ::testing::Mock::VerifyAndClearExpectations(service.get());
    }
}

TEST_F(AppRuleEditor, ARefusedSaveShowsItsMessageAndKeepsTheChanges)
{
    // Two ways to fail, each with its own message: an application to be added, and an existing one
    // to be modified.
    struct Case {
        int id;
        std::string message;
    } const cases[] = {{-1, FirewallString(35025)}, {6, FirewallString(35026)}};
    for (const auto& c : cases) {
        // The closing question of the previous round was recorded too and would spoil the
        // comparison below.
        messages.clear();
        CFirewallSettings app(App(c.id), false);
        // Only an existing application has stored rules to read; this one has none, so a single
        // call answers the end marker.
        if (c.id >= 0)
            ServiceRules(c.id, {});
        CDlgAddFirewallRule editor(model, &app, nullptr, nullptr);
        Open(editor);
        ClickButton(editor, CDlgAddFirewallRule::kAdd);
        if (c.id < 0) {
            EXPECT_CALL(*service, AddApplication(_, _, _)).WillOnce(Return(-1));
        } else {
            // ModifyApplication returns nothing, so the failure shows only in the connection,
            // which is lost during the call and found missing afterwards.
            EXPECT_CALL(*service, ModifyApplication(c.id, _, _)).WillOnce([this](auto, auto, auto) { connected = false; });
        }
        ClickButton(editor, CDlgAddFirewallRule::kSave);
        EXPECT_EQ(messages, std::vector<std::string> {c.message}) << c.id;
        EXPECT_EQ(editor.Result(), 0) << "the editor stays open";
        EXPECT_EQ(editor.RuleList()->GetItemCount(), 1) << "and keeps its rules";
        EXPECT_TRUE(editor.Modified());
        // The connection is restored for the next round, and the unsaved changes are given up by
        // answering yes to the closing question.
        connected = true;
        answer = IDYES;
        editor.SendMessage(CDlgAddFirewallRule::kMsgCloseRequest);
        if (editor.m_hWnd)
            editor.DestroyWindow();
        ::testing::Mock::VerifyAndClearExpectations(service.get());
    }
}

TEST_F(AppRuleEditor, TheInitialRuleIsOfferedForAddingAtOnce)
{
    CFirewallSettings app(App(-1), false);
    // The initial rule is disabled on purpose: the row it ends up in must be enabled all the same.
    const FwRule initial = Rule(-1, "192.168.1.7", "22", false, false);
    CDlgAddFirewallRule editor(model, &app, &initial, nullptr);
    Open(editor);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].fill) << "the controls start from the initial rule";
    EXPECT_EQ(runs[0].rule.addresses, "192.168.1.7");
    ASSERT_EQ(editor.RuleList()->GetItemCount(), 1);
    EXPECT_TRUE(editor.RuleList()->GetRule(0)->isEnabled);
    EXPECT_TRUE(editor.Modified());
    answer = IDYES;
    driver.Key(VK_ESCAPE);
    driver.Pump();
    // Escape takes the same way as the close button: with changes pending it asks first, and the
    // yes set above lets the editor go.
    EXPECT_EQ(editor.Result(), IDCANCEL);
    EXPECT_EQ(messages, std::vector<std::string> {FirewallString(35027)});
    if (editor.m_hWnd)
        editor.DestroyWindow();
}

TEST_F(AppRuleEditor, ClosingAsksOnlyAfterChangesAndASecondEditorWaitsForTheFirst)
{
    {
        CFirewallSettings app(App(-1), false);
        CDlgAddFirewallRule editor(model, &app, nullptr, nullptr);
        Open(editor);
        ClickButton(editor, CDlgAddFirewallRule::kClose);
        EXPECT_EQ(editor.Result(), IDCANCEL);
        EXPECT_TRUE(messages.empty()) << "closing without changes asks nothing";
        // Closing also has to release the place of the one open editor, or the next one could not
        // take it.
        EXPECT_EQ(CDlgAddFirewallRule::OpenEditor(), nullptr);
        if (editor.m_hWnd)
            editor.DestroyWindow();
    }
    CFirewallSettings app(App(-1), false);
    CDlgAddFirewallRule editor(model, &app, nullptr, nullptr);
    Open(editor);
    ASSERT_EQ(CDlgAddFirewallRule::OpenEditor(), &editor);
    // The added rule counts as a change, without which the second editor would have nothing to ask
    // about.
    ClickButton(editor, CDlgAddFirewallRule::kAdd);
    answer = IDNO;
    CFirewallSettings other(App(-1), false);
    // Opening another editor first asks the open one to close. With the answer no, the new one is
    // never shown and the old one keeps its rule.
    EXPECT_EQ(OpenAppRulesEditor(model, &other, nullptr), IDCANCEL) << "the user kept the open editor";
    EXPECT_EQ(messages, std::vector<std::string> {FirewallString(35027)});
    EXPECT_EQ(editor.Result(), 0);
    EXPECT_EQ(CDlgAddFirewallRule::OpenEditor(), &editor);
    EXPECT_EQ(editor.RuleList()->GetItemCount(), 1);
    answer = IDYES;
    // The close request answers 1 when the editor has agreed to close.
    EXPECT_EQ(editor.SendMessage(CDlgAddFirewallRule::kMsgCloseRequest), 1);
    EXPECT_EQ(CDlgAddFirewallRule::OpenEditor(), nullptr);
    if (editor.m_hWnd)
        editor.DestroyWindow();
}

TEST_F(AppRuleEditor, AnEditorWithThreeRulesMatchesItsReference)
{
    CFirewallSettings app(App(5), false);
    // Together the rows cover the different looks of a cell: empty and filled addresses and ports,
    // a mask and a range, checked and unchecked boxes, allow and block, and a protocol of 3, which
    // is neither TCP nor UDP.
    ServiceRules(5, {Rule(11, "", "80, 443", true, true), Rule(12, "10.0.0.0/255.0.0.0", "", false, false),
                        Rule(13, "192.168.1.10-192.168.1.20", "22", true, false, 3)});
    CDlgAddFirewallRule editor(model, &app, nullptr, nullptr);
    Open(editor);
    ASSERT_EQ(editor.RuleList()->GetItemCount(), 3);
    const ui::Image shot = Shot(editor.m_hWnd);
    EXPECT_TRUE(ui::testing::MatchesReference(
        shot, std::string(KORVELAV_FIREWALL_TEST_DIR) + "/reference/app_rule_editor.png", ui::testing::Channels::Colour));
    if (editor.m_hWnd)
        editor.DestroyWindow();
}

}  // namespace
