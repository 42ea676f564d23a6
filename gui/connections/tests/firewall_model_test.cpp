/*
 * Drives CFirewallRuleHandler with a mocked service, core and presenter. Events are called on the
 * model directly, or the mocks supply what it reads; the fixture turns signals into lines of text,
 * and a test compares TakeLog() and the held records with what it expects. Work the model posts
 * waits in tasks_ until RunNextTask() runs it on the test's own thread. The mocks are strict, so a
 * call without an expectation fails the test, which is how sending nothing is checked. Populate()
 * gives the usual starting picture and empties the log. The last test works on CFirewallSettings
 * alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contract/tests/MockFireWallRpc.h"
#include "gui/connections/FirewallRuleHandler.h"

namespace {

using namespace KorvelAV;
using Gui::CFirewallRuleHandler;
using Gui::CFirewallSettings;
using ::testing::_;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgReferee;
using ::testing::StrictMock;

class MockCore : public Gui::FirewallCoreSettings {
public:
    MOCK_METHOD(FeatureStatus, GetFeatureStatus, (FeatureID id), (override));
    MOCK_METHOD(std::string, GetOption, (OptionID id), (override));
    MOCK_METHOD(void, SetOption, (OptionID id, const std::string& value), (override));
};

class MockPresenter : public Gui::FirewallAlertPresenter {
public:
    MOCK_METHOD(FwApplicationMode, AlertFirewall, (const FwNotification& notification), (override));
    MOCK_METHOD(void, AlertFirewallRule, (const CFirewallSettings& application), (override));
};

// Two rules made with the same arguments compare equal, which the expectations on sent rule lists
// and the RemoveRule() checks rely on. Different ports make rules with one id unequal.
FwRule Rule(int id, std::string ports = "80")
{
    FwRule rule;
    rule.id = id;
    rule.direction = 1;
    rule.ports = std::move(ports);
    return rule;
}

FwApplication App(int id, std::string name = "App", std::string icon = {})
{
    FwApplication app;
    app.id = id;
    app.path = "/usr/bin/app" + std::to_string(id);
    app.friendlyName = std::move(name);
    app.mode = FW_APP_BY_RULES;
    app.icon = std::move(icon);
    return app;
}

// The fields are assigned directly, which leaves the __isset flags as the constructor made them;
// the check on an updated web rule compares against that.
WfRule Web(int id, std::string domain)
{
    WfRule rule;
    rule.id = id;
    rule.category = WF_CATEGORY_BLOCKED;
    rule.domain = std::move(domain);
    return rule;
}

FwSysGroup Group(int id, bool enabled, bool allow)
{
    FwSysGroup group;
    group.id = id;
    group.isEnabled = enabled;
    group.allow = allow;
    return group;
}

std::vector<int> RuleIds(const CFirewallSettings& record)
{
    std::vector<int> ids;
    for (const FwRule& rule : record.rules)
        ids.push_back(rule.id);
    return ids;
}

// Icons: "good" bytes decode, anything else does not.
class TestResources : public Gui::FirewallResources {
public:
    // A test that finds built-in id 0 on a record takes it as the sign that the icon bytes were
    // decoded here.
    std::shared_ptr<const Gui::FirewallIcon> DecodeIcon(const std::string& bytes) const override
    {
        return bytes == "good" ? std::make_shared<Gui::FirewallIcon>(0) : nullptr;
    }
};

class FirewallModelTest : public ::testing::Test {
protected:
    FirewallModelTest()
    {
        Gui::SetFirewallResources(std::make_shared<TestResources>());
        // The lambda reads connected_ at each call, so a test can drop or restore the connection
        // by setting the member, even in the middle of a service call.
        model_.AttachService(*service_, [this] { return connected_; });
        Record();
    }
    // The resources are not part of the model but set through a free function, so they are taken
    // back here before the next test.
    ~FirewallModelTest() override { Gui::SetFirewallResources(nullptr); }

    // Every signal as a line, in the order emitted; pointers are checked to be held by the model.
    void Record()
    {
        // name is a local, so the slots that use it capture it by copy; they go on running after
        // Record() has returned.
        auto name = [](CFirewallSettings* r) { return std::to_string(r->id); };
        model_.ruleAdded.connect(
            [this](int app, const FwRule& r) { Log("ruleAdded " + std::to_string(app) + " " + std::to_string(r.id)); });
        model_.ruleRemoved.connect(
            [this](int app, int rule) { Log("ruleRemoved " + std::to_string(app) + " " + std::to_string(rule)); });
        model_.ruleUpdated.connect([=, this](CFirewallSettings* r, const FwRule& rule) {
            Log("ruleUpdated " + name(r) + " " + std::to_string(rule.id));
        });
        model_.applicationAdded.connect([=, this](CFirewallSettings* r) {
            // The lookup runs inside the slot, so it fails unless the record was inserted before
            // the signal went out, and unless the pointer passed is the held record itself.
            EXPECT_EQ(model_.FindApplication(r->id), r);
            Log("applicationAdded " + name(r));
        });
        model_.applicationRemoved.connect([this](int id) {
            EXPECT_NE(model_.FindApplication(id), nullptr) << "the record still exists while its removal is told";
            Log("applicationRemoved " + std::to_string(id));
        });
        model_.applicationUpdated.connect([=, this](CFirewallSettings* r) { Log("applicationUpdated " + name(r)); });
        model_.applicationsCleared.connect([this] { Log("applicationsCleared"); });
        model_.sysGroupAdded.connect([=, this](CFirewallSettings* r) { Log("sysGroupAdded " + name(r)); });
        model_.sysGroupUpdated.connect([=, this](CFirewallSettings* r) { Log("sysGroupUpdated " + name(r)); });
        model_.sysGroupRuleUpdated.connect([=, this](CFirewallSettings* r, const FwRule& rule) {
            Log("sysGroupRuleUpdated " + name(r) + " " + std::to_string(rule.id));
        });
        model_.sysGroupsCleared.connect([this] { Log("sysGroupsCleared"); });
        model_.firewallModeChanged.connect([this](int mode) { Log("firewallModeChanged " + std::to_string(mode)); });
        model_.firewallEnabledChanged.connect(
            [this](bool on) { Log(on ? "firewallEnabledChanged 1" : "firewallEnabledChanged 0"); });
        model_.webRulesCleared.connect([this] { Log("webRulesCleared"); });
        model_.webRuleAdded.connect([this](WfRule* r) { Log("webRuleAdded " + std::to_string(r->id)); });
        model_.webRuleUpdated.connect([this](WfRule* r) { Log("webRuleUpdated " + std::to_string(r->id)); });
        model_.webRuleDeleted.connect([this](int id) {
            // As with applications, the rule must still be found while its deletion is told; it is
            // erased after the slots have run.
            EXPECT_NE(model_.FindWebRule(id), nullptr);
            Log("webRuleDeleted " + std::to_string(id));
        });
    }
    void Log(std::string line) { log_.push_back(std::move(line)); }
    std::vector<std::string> TakeLog() { return std::exchange(log_, {}); }

    // Applications 1 (rules 1, 2) and 2 (no rules); system groups 10 and 11.
    void Populate()
    {
        // Applications come before their rules, because a rule for an unknown id is dropped. A
        // known id keeps its held record, so on a model already changed the old applications must
        // be cleared first.
        model_.ApplicationAdded(App(1), false);
        model_.ApplicationAdded(App(2), false);
        model_.RuleAdded(1, Rule(1));
        model_.RuleAdded(1, Rule(2));
        model_.WfRuleAdded(Web(5, "a.example"));
        EXPECT_CALL(*service_, GetSysGroups(_))
            .WillOnce(SetArgReferee<0>(std::vector<FwSysGroup> {Group(10, true, true), Group(11, false, false)}));
        model_.ReloadSysGroups();
        ::testing::Mock::VerifyAndClearExpectations(service_.get());
        TakeLog();
    }
    bool RunNextTask()
    {
        if (tasks_.empty())
            return false;
        // The task is moved out and popped before it runs, since it may post the next one to the
        // same deque, as the queued questions do.
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        task();
        return true;
    }

    std::shared_ptr<StrictMock<Contract::Testing::MockFireWallRpc>> service_
        = std::make_shared<StrictMock<Contract::Testing::MockFireWallRpc>>();
    StrictMock<MockCore> core_;
    StrictMock<MockPresenter> presenter_;
    std::deque<std::function<void()>> tasks_;
    bool connected_ = true;
    // Posted tasks are kept here instead of being run, so a test can change the model between
    // posting and running.
    CFirewallRuleHandler model_ {
        core_, [this](std::function<void()> task) { tasks_.push_back(std::move(task)); }, presenter_};
    std::vector<std::string> log_;
};

// signals is the whole log expected, in order, and an empty list means that nothing may be told.
// check looks at the model afterwards and may be null.
struct EventCase {
    const char* name;
    std::function<void(CFirewallRuleHandler&)> event;
    std::vector<std::string> signals;
    std::function<void(CFirewallRuleHandler&)> check;
};

TEST_F(FirewallModelTest, EventsPatchThePictureAndTellWhatChanged)
{
    const std::vector<EventCase> cases = {
        {"a new application, without rules", [](auto& m) { m.ApplicationAdded(App(3), false); }, {"applicationAdded 3"},
            [](auto& m) { EXPECT_EQ(m.FindApplication(3)->GetRuleCount(), 0); }},
        {"a known application id keeps the held record", [](auto& m) { m.ApplicationAdded(App(1, "Other"), false); },
            {}, [](auto& m) { EXPECT_EQ(m.FindApplication(1)->friendlyName, "App"); }},
        {"a negative application id", [](auto& m) { m.ApplicationAdded(App(-4), false); }, {},
            [](auto& m) { EXPECT_EQ(m.FindApplication(-4), nullptr); }},
        {"a rule for an unknown application", [](auto& m) { m.RuleAdded(9, Rule(1)); }, {}, nullptr},
        {"a new rule is appended", [](auto& m) { m.RuleAdded(1, Rule(7)); }, {"ruleAdded 1 7"},
            [](auto& m) {
                EXPECT_EQ(RuleIds(*m.FindApplication(1)), (std::vector<int> {1, 2, 7}));
            }},
        {"a known rule id is replaced in place", [](auto& m) { m.RuleAdded(1, Rule(1, "443")); }, {"ruleAdded 1 1"},
            [](auto& m) {
                // The replacement keeps position 0 and the count of 2, yet the signal is
                // ruleAdded, so a view must be ready for ruleAdded with an id it already shows.
                EXPECT_EQ(RuleIds(*m.FindApplication(1)), (std::vector<int> {1, 2}));
                EXPECT_EQ(m.FindApplication(1)->rules.front().ports, "443");
            }},
        {"a rule added to a system group id goes nowhere", [](auto& m) { m.RuleAdded(10, Rule(1)); }, {},
            [](auto& m) { EXPECT_EQ(m.FindSysGroup(10)->GetRuleCount(), 0); }},
        {"a rule removed by id, whatever the count",
            [](auto& m) {
                // Application 1 then holds three rules, so 40 lies far beyond any position: a
                // removal that took the number for an index would not find the rule.
                m.RuleAdded(1, Rule(40));
                m.RuleRemoved(1, 40);
            },
            {"ruleAdded 1 40", "ruleRemoved 1 40"},
            [](auto& m) {
                EXPECT_EQ(RuleIds(*m.FindApplication(1)), (std::vector<int> {1, 2}));
            }},
        {"an unknown rule id still tells", [](auto& m) { m.RuleRemoved(1, 9); }, {"ruleRemoved 1 9"},
            [](auto& m) { EXPECT_EQ(m.FindApplication(1)->GetRuleCount(), 2); }},
        {"a rule removed from an unknown application", [](auto& m) { m.RuleRemoved(8, 1); }, {}, nullptr},
        {"a rule updated in an application", [](auto& m) { m.RuleUpdated(FW_GROUP_USER, 2, Rule(3)); },
            {"ruleUpdated 2 3"}, [](auto& m) { EXPECT_EQ(RuleIds(*m.FindApplication(2)), (std::vector<int> {3})); }},
        {"a rule updated in a system group", [](auto& m) { m.RuleUpdated(FW_GROUP_SYSTEM, 10, Rule(3)); },
            {"sysGroupRuleUpdated 10 3"}, [](auto& m) { EXPECT_EQ(m.FindSysGroup(10)->GetRuleCount(), 1); }},
        {"group 0 looks only at system groups", [](auto& m) { m.RuleUpdated(FW_GROUP_SYSTEM, 1, Rule(3)); }, {},
            [](auto& m) { EXPECT_EQ(m.FindApplication(1)->GetRuleCount(), 2); }},
        {"an application removed", [](auto& m) { m.ApplicationRemoved(2); }, {"applicationRemoved 2"},
            [](auto& m) { EXPECT_EQ(m.FindApplication(2), nullptr); }},
        {"an unknown application removed", [](auto& m) { m.ApplicationRemoved(7); }, {}, nullptr},
        {"an application updated", [](auto& m) { m.ApplicationUpdated(App(2, "Renamed", "good")); },
            {"applicationUpdated 2"},
            [](auto& m) {
                EXPECT_EQ(m.FindApplication(2)->friendlyName, "Renamed");
                EXPECT_EQ(m.FindApplication(2)->GetIcon()->BuiltInId(), 0) << "the new icon was decoded";
            }},
        {"an unknown or negative application updated",
            [](auto& m) {
                m.ApplicationUpdated(App(7));
                m.ApplicationUpdated(App(-1));
            },
            {}, nullptr},
        {"the firewall state, changed and unchanged",
            [](auto& m) {
                // The loop has just set the state to off, so the first call changes nothing, the
                // second tells and the third repeats the state: three calls, one signal.
                m.FirewallEnabled(false);
                m.FirewallEnabled(true);
                m.FirewallEnabled(true);
            },
            {"firewallEnabledChanged 1"}, [](auto& m) { EXPECT_TRUE(m.IsFirewallEnabled()); }},
        {"the mode, changed and unchanged",
            [](auto& m) {
                m.FirewallModeChanged(0);
                m.FirewallModeChanged(1);
                m.FirewallModeChanged(1);
            },
            {"firewallModeChanged 1"}, nullptr},
        {"a system group that allows", [](auto& m) { m.SysGroupUpdated(11, true, true); }, {"sysGroupUpdated 11"},
            [](auto& m) {
                // Group 11 starts disabled and blocking. The two flags arrive together but land
                // apart: allow becomes the mode, enabled stays a separate state.
                EXPECT_EQ(m.FindSysGroup(11)->GetMode(), FW_APP_ALLOW_ALL);
                EXPECT_TRUE(m.FindSysGroup(11)->IsEnabled());
            }},
        {"a system group that blocks", [](auto& m) { m.SysGroupUpdated(10, false, false); }, {"sysGroupUpdated 10"},
            [](auto& m) {
                EXPECT_EQ(m.FindSysGroup(10)->GetMode(), FW_APP_BLOCK_ALL);
                EXPECT_FALSE(m.FindSysGroup(10)->IsEnabled());
            }},
        {"an unknown system group", [](auto& m) { m.SysGroupUpdated(1, true, true); }, {}, nullptr},
        {"a web rule added twice",
            [](auto& m) {
                m.WfRuleAdded(Web(6, "b.example"));
                // Unlike an application's rule, a web rule with a known id does not replace the
                // held one: b.example stays and the second add is silent.
                m.WfRuleAdded(Web(6, "c.example"));
            },
            {"webRuleAdded 6"}, [](auto& m) { EXPECT_EQ(m.FindWebRule(6)->domain, "b.example"); }},
        {"a web rule updated: category and domain, not the flags",
            [](auto& m) {
                WfRule update;
                update.id = 5;
                update.category = WF_CATEGORY_CONTENT_RESTRICTED;
                update.domain = "z.example";
                m.WfRuleUpdated(update);
            },
            {"webRuleUpdated 5"},
            [](auto& m) {
                const WfRule* held = m.FindWebRule(5);
                EXPECT_EQ(held->category, WF_CATEGORY_CONTENT_RESTRICTED);
                EXPECT_EQ(held->domain, "z.example");
                // The held flag must equal that of a rule built by Web(), so the update may copy
                // the domain but has to leave the flag as it was.
                EXPECT_EQ(held->__isset.domain, Web(5, "").__isset.domain);
            }},
        {"an unknown web rule updated or deleted",
            [](auto& m) {
                m.WfRuleUpdated(Web(9, "x"));
                m.WfRuleDeleted(9);
            },
            {}, nullptr},
        {"a web rule deleted", [](auto& m) { m.WfRuleDeleted(5); }, {"webRuleDeleted 5"},
            [](auto& m) { EXPECT_EQ(m.FindWebRule(5), nullptr); }},
    };
    // All cases share one model, so each pass has to undo what the case before left behind.
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFirewallRuleHandler& m = model_;
        // A fresh picture for every case.
        EXPECT_CALL(*service_, GetApplicationList(_, FW_GROUP_USER, true)).WillOnce(Return());
        // The service leaves the list empty, which clears the applications. Without this,
        // application 2, renamed by one case, would keep that name in the next, because Populate()
        // does not overwrite known ids.
        m.ReloadApplications();
        EXPECT_CALL(*service_, WfGetRulesCount()).WillOnce(Return(0));
        m.ReloadWebRules();
        m.FirewallEnabled(false);
        m.FirewallModeChanged(0);
        Populate();
        c.event(m);
        EXPECT_EQ(TakeLog(), c.signals);
        if (c.check)
            c.check(m);
        EXPECT_TRUE(tasks_.empty());
    }
}

TEST_F(FirewallModelTest, AnAutomaticallyAddedApplicationQueuesItsAlertOnceAndOnlyWhileItExists)
{
    Populate();
    model_.ApplicationAdded(App(3, "Auto"), true);
    model_.ApplicationAdded(App(3, "Auto"), true);  // already known: no second alert
    model_.ApplicationAdded(App(4, "Gone"), true);
    // Three calls, two tasks: one for application 3 and one for 4. The presenter has not been
    // called yet, as the alert waits for its task.
    ASSERT_EQ(tasks_.size(), 2u);
    EXPECT_CALL(presenter_, AlertFirewallRule(::testing::Field(&FwApplication::friendlyName, "Auto")));
    EXPECT_TRUE(RunNextTask());
    // The removal falls between posting and running, so the task has to look the application up
    // when it runs; a pointer kept from the time of posting would be dangling.
    model_.ApplicationRemoved(4);
    EXPECT_TRUE(RunNextTask()) << "the removed application shows nothing";
}

TEST_F(FirewallModelTest, GroupReloadedReadsTheGroupItNamesWhole)
{
    Populate();
    {
        // The list names 5 twice, and the service is asked for it twice: first with rules 8 and 9,
        // then as "Second" without rules. The first reading wins.
        InSequence order;
        EXPECT_CALL(*service_, GetApplicationList(_, FW_GROUP_USER, true))
            .WillOnce(SetArgReferee<0>(std::vector<int32_t> {0, 5, 5}));
        EXPECT_CALL(*service_, GetApplication(_, FW_GROUP_USER, 0)).WillOnce(SetArgReferee<0>(App(0, "")));
        EXPECT_CALL(*service_, GetRulesCount(FW_GROUP_USER, 0)).WillOnce(Return(0));
        EXPECT_CALL(*service_, GetApplication(_, FW_GROUP_USER, 5)).WillOnce(SetArgReferee<0>(App(5)));
        EXPECT_CALL(*service_, GetRulesCount(FW_GROUP_USER, 5)).WillOnce(Return(2));
        // A count of 2 means reading positions 0 and 1. The position is unrelated to the rule id,
        // here 8 and 9.
        EXPECT_CALL(*service_, GetRuleByPos(_, FW_GROUP_USER, 5, 0)).WillOnce(SetArgReferee<0>(Rule(8)));
        EXPECT_CALL(*service_, GetRuleByPos(_, FW_GROUP_USER, 5, 1)).WillOnce(SetArgReferee<0>(Rule(9)));
        EXPECT_CALL(*service_, GetApplication(_, FW_GROUP_USER, 5)).WillOnce(SetArgReferee<0>(App(5, "Second")));
        EXPECT_CALL(*service_, GetRulesCount(FW_GROUP_USER, 5)).WillOnce(Return(0));
    }
    model_.GroupReloaded(FW_GROUP_USER);
    // Rules read along with an application are not told one by one, so no ruleAdded appears; a
    // view takes them from the record.
    EXPECT_EQ(
        TakeLog(), (std::vector<std::string> {"applicationsCleared", "applicationAdded 0", "applicationAdded 5"}));
    // Application 1 came from Populate() and is not in the list, so it goes with the clearing,
    // without an applicationRemoved of its own.
    EXPECT_EQ(model_.FindApplication(1), nullptr);
    EXPECT_EQ(RuleIds(*model_.FindApplication(5)), (std::vector<int> {8, 9}));
    EXPECT_EQ(model_.FindApplication(5)->friendlyName, "App") << "a repeated id keeps the record already told";
    // With id 0 and an empty name the record shows fixed texts in place of its own fields: App(0,
    // "") does have the path /usr/bin/app0.
    const CFirewallSettings& global = *model_.FindApplication(0);
    EXPECT_EQ(global.GetDisplayName(), "Global rules");
    EXPECT_EQ(global.GetPath(), "All applications");
    EXPECT_EQ(global.GetIcon()->BuiltInId(), Gui::kGlobalRulesIcon);
    EXPECT_EQ(model_.FindApplication(5)->GetIcon()->BuiltInId(), Gui::kDefaultApplicationIcon) << "no icon bytes";

    EXPECT_CALL(*service_, GetSysGroups(_))
        .WillOnce(SetArgReferee<0>(std::vector<FwSysGroup> {Group(12, false, true)}));
    model_.GroupReloaded(FW_GROUP_SYSTEM);
    EXPECT_EQ(TakeLog(), (std::vector<std::string> {"sysGroupsCleared", "sysGroupAdded 12"}));
    const CFirewallSettings& group = *model_.FindSysGroup(12);
    EXPECT_TRUE(group.IsSystem());
    EXPECT_FALSE(group.IsEnabled());
    EXPECT_EQ(group.GetMode(), FW_APP_ALLOW_ALL);
    EXPECT_EQ(group.GetIcon(), nullptr) << "system groups keep no icon";
    EXPECT_EQ(model_.FindSysGroup(10), nullptr);
}

// ReadAll() goes through state, system groups, applications, web rules and mode, and InSequence
// fails the test if two of them swap places.
TEST_F(FirewallModelTest, TheReadingAtConnectionMakesItsCallsInOrder)
{
    {
        InSequence order;
        EXPECT_CALL(core_, GetFeatureStatus(FEATURE_FIREWALL)).WillOnce(Return(FEATURE_STATUS_ON));
        EXPECT_CALL(*service_, GetSysGroups(_))
            .WillOnce(SetArgReferee<0>(std::vector<FwSysGroup> {Group(10, true, false)}));
        EXPECT_CALL(*service_, GetApplicationList(_, FW_GROUP_USER, true))
            .WillOnce(SetArgReferee<0>(std::vector<int32_t> {3}));
        EXPECT_CALL(*service_, GetApplication(_, FW_GROUP_USER, 3)).WillOnce(SetArgReferee<0>(App(3, "Three", "good")));
        EXPECT_CALL(*service_, GetRulesCount(FW_GROUP_USER, 3)).WillOnce(Return(1));
        EXPECT_CALL(*service_, GetRuleByPos(_, FW_GROUP_USER, 3, 0)).WillOnce(SetArgReferee<0>(Rule(4)));
        // A count of 3 gives positions 0 to 2; the gap at 1 does not end the loop, so web rules 1
        // and 2 are both held.
        EXPECT_CALL(*service_, WfGetRulesCount()).WillOnce(Return(3));
        EXPECT_CALL(*service_, WfGetRule(_, 0)).WillOnce(SetArgReferee<0>(Web(1, "a")));
        EXPECT_CALL(*service_, WfGetRule(_, 1)).WillOnce(Return());  // left at -1: skipped
        EXPECT_CALL(*service_, WfGetRule(_, 2)).WillOnce(SetArgReferee<0>(Web(2, "b")));
        EXPECT_CALL(core_, GetOption(FirewallMode)).WillOnce(Return("1"));
    }
    model_.ReadAll();
    EXPECT_EQ(TakeLog(),
        (std::vector<std::string> {"firewallEnabledChanged 1", "sysGroupsCleared", "sysGroupAdded 10",
            "applicationsCleared", "applicationAdded 3", "webRulesCleared", "webRuleAdded 1", "webRuleAdded 2",
            "firewallModeChanged 1"}));
    EXPECT_EQ(model_.FindApplication(3)->GetIcon()->BuiltInId(), 0);
    EXPECT_EQ(model_.FindWebRule(-1), nullptr);
    ASSERT_EQ(tasks_.size(), 1u) << "the queued question is looked at on the notification thread";
    EXPECT_CALL(*service_, GetQueuedNotification(_)).WillOnce(Return());
    EXPECT_TRUE(RunNextTask());
    EXPECT_TRUE(tasks_.empty()) << "an empty queue shows nothing and posts nothing";
}

TEST_F(FirewallModelTest, TheStateAndModeReadsEmitEvenUnchangedAndAnUnreadableModeIsKept)
{
    struct Case {
        std::string text;
        int mode;
    };
    // The cases run on one model, so each starts from the mode before. "", "abc" and "2x" are not
    // whole numbers and keep the 1. "4294967297" is 2^32 + 1 and comes out as 1, its low 32 bits,
    // after "0" had set 0. "-1" passes through as it is.
    const std::vector<Case> cases
        = {{"1", 1}, {"1", 1}, {"", 1}, {"abc", 1}, {"2x", 1}, {"0", 0}, {"4294967297", 1}, {"-1", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_CALL(core_, GetOption(FirewallMode)).WillOnce(Return(c.text));
        model_.ReadFirewallMode();
        EXPECT_EQ(model_.GetFirewallMode(), c.mode);
        EXPECT_EQ(TakeLog(), std::vector<std::string> {"firewallModeChanged " + std::to_string(c.mode)});
    }
    // Unlike the FirewallEnabled() event, a read tells the state even when it repeats, as with the
    // second OFF. NONE after ON counts as off.
    for (FeatureStatus status : {FEATURE_STATUS_OFF, FEATURE_STATUS_OFF, FEATURE_STATUS_ON, FEATURE_STATUS_NONE}) {
        EXPECT_CALL(core_, GetFeatureStatus(FEATURE_FIREWALL)).WillOnce(Return(status));
        model_.ReadFirewallEnabled();
        EXPECT_EQ(TakeLog(),
            std::vector<std::string> {
                status == FEATURE_STATUS_ON ? "firewallEnabledChanged 1" : "firewallEnabledChanged 0"});
    }
}

TEST_F(FirewallModelTest, TheViewsOperationsSendTheirCallsAndTellWhetherOneReachedTheService)
{
    Populate();
    // The references point into the model and stay good for the whole test, because the operations
    // only send calls and remove no record.
    CFirewallSettings& app = *model_.FindApplication(1);
    CFirewallSettings& group = *model_.FindSysGroup(10);
    CFirewallSettings global(App(0, ""), false);

    EXPECT_CALL(core_, SetOption(FirewallMode, "1"));
    model_.SetFirewallMode(1);

    // Modes 1 and 3, by whether the new application brings rules of its own.
    EXPECT_CALL(*service_, AddApplication(app.path, FW_APP_ALLOW_ALL, std::vector<FwRule> {})).WillOnce(Return(20));
    EXPECT_TRUE(model_.AddApplication(&app, {}));
    EXPECT_CALL(*service_, AddApplication(app.path, FW_APP_BY_RULES, (std::vector<FwRule> {Rule(2), Rule(1)})))
        .WillOnce(Return(-1));
    // The rules argument is sent in the order given, 2 before 1, and not the list app itself
    // holds, which is 1 then 2.
    EXPECT_FALSE(model_.AddApplication(&app, {Rule(2), Rule(1)}));
    // An empty name or path is turned down before the service is asked, so neither call has an
    // expectation.
    CFirewallSettings nameless(App(6, ""), false);
    CFirewallSettings pathless(App(6), false);
    pathless.path.clear();
    EXPECT_FALSE(model_.AddApplication(&nameless, {}));
    EXPECT_FALSE(model_.AddApplication(&pathless, {}));

    EXPECT_TRUE(model_.SetApplicationMode(&global, 2)) << "the global entry sends nothing";
    EXPECT_CALL(*service_, SetApplicationMode(1, FW_APP_BLOCK_ALL));
    EXPECT_TRUE(model_.SetApplicationMode(&app, 2));
    EXPECT_CALL(*service_, SetSysGroupMode(10, true));
    // For a system group the mode shrinks to a flag: 1 becomes allow = true, sent by
    // SetSysGroupMode() in place of SetApplicationMode().
    EXPECT_TRUE(model_.SetApplicationMode(&group, 1));
    EXPECT_CALL(*service_, EnableSysGroup(10, false));
    EXPECT_TRUE(model_.EnableSysGroup(&group, false));
    EXPECT_CALL(*service_, ModifyApplication(1, FW_APP_BY_RULES, (std::vector<FwRule> {Rule(1), Rule(2)})));
    EXPECT_TRUE(model_.ModifyApplication(&app));

    EXPECT_CALL(*service_, RemoveApplication(1));
    // Of the three removals just the first is sent: 0 stands for the global rules, and 99 is not
    // held.
    model_.RemoveApplication(1);
    model_.RemoveApplication(0);
    model_.RemoveApplication(99);

    EXPECT_CALL(*service_, WfAddRule(WF_CATEGORY_BLOCKED, "n.example")).WillOnce(Return(8)).WillOnce(Return(-1));
    EXPECT_TRUE(model_.AddWebRule(Web(0, "n.example")));
    EXPECT_FALSE(model_.AddWebRule(Web(0, "n.example")));
    EXPECT_CALL(*service_, WfModifyRule(Web(5, "m.example")));
    EXPECT_TRUE(model_.ModifyWebRule(Web(5, "m.example")));
    EXPECT_FALSE(model_.ModifyWebRule(Web(9, "m.example")));
    EXPECT_CALL(*service_, WfDeleteRule(5));
    model_.DeleteWebRule(Web(5, ""));
    model_.DeleteWebRule(Web(9, ""));

    {
        InSequence order;
        // LoadRules() asks for no count; it reads positions 0, 1 and 2 and stops at the first
        // negative id, here -2. Two rules were read, so it returns 2, but both have id 3, so the
        // record holds one.
        EXPECT_CALL(*service_, GetRuleByPos(_, FW_GROUP_USER, 2, 0)).WillOnce(SetArgReferee<0>(Rule(3)));
        EXPECT_CALL(*service_, GetRuleByPos(_, FW_GROUP_USER, 2, 1)).WillOnce(SetArgReferee<0>(Rule(3, "22")));
        EXPECT_CALL(*service_, GetRuleByPos(_, FW_GROUP_USER, 2, 2)).WillOnce(SetArgReferee<0>(Rule(-2)));
    }
    EXPECT_EQ(model_.LoadRules(model_.FindApplication(2)), 2);
    EXPECT_EQ(RuleIds(*model_.FindApplication(2)), (std::vector<int> {3}));

    CFirewallSettings probe(App(7), false);
    EXPECT_CALL(*service_, ReadAppDescription(_, "/opt/x"))
        .WillOnce(Return())
        .WillOnce(SetArgReferee<0>(std::string("X")));
    EXPECT_FALSE(model_.ReadApplicationInfo("/opt/x", &probe));
    EXPECT_CALL(*service_, ReadAppIcon(_, "/opt/x")).WillOnce(SetArgReferee<0>(std::string("icon")));
    EXPECT_TRUE(model_.ReadApplicationInfo("/opt/x", &probe));
    EXPECT_EQ(probe.path, "/opt/x");
    EXPECT_EQ(probe.icon, "icon");
    EXPECT_TRUE(TakeLog().empty()) << "operations change nothing: the event that follows does";
}

TEST_F(FirewallModelTest, WithoutAConnectionTheOperationsThatReachNoServiceSaySo)
{
    Populate();
    connected_ = false;
    CFirewallSettings& app = *model_.FindApplication(1);
    // The call is still made on the service without a connection; the return value alone tells
    // that it reached nobody.
    EXPECT_CALL(*service_, EnableSysGroup(10, true));
    EXPECT_FALSE(model_.EnableSysGroup(model_.FindSysGroup(10), true));
    EXPECT_CALL(*service_, SetApplicationMode(1, FW_APP_ALLOW_ALL));
    EXPECT_FALSE(model_.SetApplicationMode(&app, 1));
    EXPECT_CALL(*service_, ModifyApplication(1, _, _));
    EXPECT_FALSE(model_.ModifyApplication(&app));
    CFirewallSettings global(App(0, ""), false);
    EXPECT_TRUE(model_.SetApplicationMode(&global, 1));

    // A connection lost during the call counts as none.
    connected_ = true;
    // The expectation flips connected_ while the call runs, so this passes just when the model
    // looks at the connection after the call; a check beforehand would still see it up.
    EXPECT_CALL(*service_, ModifyApplication(1, _, _)).WillOnce([this] { connected_ = false; });
    EXPECT_FALSE(model_.ModifyApplication(&app));
}

TEST_F(FirewallModelTest, QueuedQuestionsAreAnsweredOneAfterAnother)
{
    FwNotification first;
    first.id = 5;
    first.processPath = "/usr/bin/curl";
    {
        InSequence order;
        EXPECT_CALL(*service_, GetQueuedNotification(_)).WillOnce(SetArgReferee<0>(first));
        EXPECT_CALL(presenter_, AlertFirewall(::testing::Field(&FwNotification::processPath, "/usr/bin/curl")))
            .WillOnce(Return(FW_APP_BLOCK_ALL));
        FwResponse response;
        response.mode = FW_APP_BLOCK_ALL;
        // The reply is refused with false, and the next question is fetched all the same, so one
        // failed answer does not block the queue.
        EXPECT_CALL(*service_, ReplyNotification(5, response)).WillOnce(Return(false));
        EXPECT_CALL(*service_, GetQueuedNotification(_)).WillOnce(Return());
    }
    Gui::CFirewallEventHandler events(model_);
    events.NotificationQueued();
    ASSERT_EQ(tasks_.size(), 1u);
    // This task covers one question: fetch, ask, reply, then post the next task. The second finds
    // the queue empty and posts nothing.
    EXPECT_TRUE(RunNextTask());
    ASSERT_EQ(tasks_.size(), 1u) << "the next question follows";
    EXPECT_TRUE(RunNextTask());
    EXPECT_TRUE(tasks_.empty());
}

TEST(FirewallSettingsTest, RulesAreFoundFromTheEndAndRemovedByIdWithTheirCopies)
{
    CFirewallSettings record(App(1), false);
    record.rules = {Rule(1), Rule(2), Rule(1, "22"), Rule(2)};
    EXPECT_EQ(record.FindRule(1)->ports, "22") << "the last rule of the id";
    // The last Rule(2) is found and the rules equal to it go, so both copies leave and 1, 1
    // remains.
    record.RemoveRule(2);
    EXPECT_EQ(RuleIds(record), (std::vector<int> {1, 1})) << "every rule equal to the one found goes";
    // Now the last rule 1 is the one with ports 22. The other differs in its ports, so it is not a
    // copy and stays.
    record.RemoveRule(1);
    EXPECT_EQ(RuleIds(record), (std::vector<int> {1}));
    EXPECT_EQ(record.rules.front().ports, "80");
    // App(1) starts in FW_APP_BY_RULES, and modes outside the accepted range leave it as it is,
    // without an error.
    for (int mode : {0, 5, -1})
        record.SetMode(mode);
    EXPECT_EQ(record.GetMode(), FW_APP_BY_RULES);
    record.SetMode(4);
    EXPECT_EQ(record.GetMode(), FW_APP_ALLOW_OUTGOING);
    record.Assign(App(2, "Another"));
    EXPECT_EQ(record.friendlyName, "App") << "another id changes nothing";
}

}  // namespace
