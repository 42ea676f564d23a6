// The system status model against a scripted environment (fake_environment.h).
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/pages/status/SystemStatusModel.h"
#include "gui/pages/status/tests/fake_environment.h"

namespace {

using namespace KorvelAV::Status;
using statustest::FakeEnvironment;

// Runs the status items and their list against FakeEnvironment, whose fields script the answers
// and whose signals stand for events from the services. A test sets fields, fires a signal and
// reads the result from the list, from an item or from what the environment recorded, such as
// pages, boxes and written options. Tests of the whole list call Build first; tests of one item
// construct it directly on an environment. Setting a field alone sends no signal, so a test can
// tell a state computed on request from one that was announced.
class StatusModel : public ::testing::Test {
protected:
    void Build()
    {
        BuildSystemStatusList(list, env, [this](bool outdated) { updateStates.push_back(outdated); });
        // Connected after the list is built, so fired holds no changes from the building itself.
        list.CurrentThreatChanged.connect([this](ISystemStatusThreat* item) { fired.push_back(item); });
    }
    ISystemStatusThreat& Item(unsigned id)
    {
        auto* item = list.FindById(id);
        EXPECT_NE(item, nullptr) << "no item " << id;
        return *item;
    }
    // env is declared before list and therefore destroyed after it, so the items can still
    // disconnect from its signals.
    FakeEnvironment env;
    CSSThreatManager list;
    std::vector<ISystemStatusThreat*> fired;
    std::vector<bool> updateStates;
};

TEST_F(StatusModel, ListHoldsTheNineItemsInDisplayOrder)
{
    Build();
    std::vector<unsigned> ids;
    // Next takes no argument: the list itself remembers the place of the walk, so two walks cannot
    // be interleaved. A null pointer ends it.
    for (auto* item = list.First(); item; item = list.Next())
        ids.push_back(item->GetId());
    // The order is not that of the ids: the update item has id 6 but index 8, and the mail monitor
    // has id 2 but index 3.
    EXPECT_EQ(ids, (std::vector<unsigned> {8, 9, 1, 2, 3, 4, 5, 7, 6}));
    EXPECT_EQ(list.FindById(42), nullptr);
    EXPECT_FALSE(list.FixById(42));
}

TEST_F(StatusModel, NoProblemGivesNullAndCountZero)
{
    Build();
    EXPECT_EQ(list.GetCurrentThreat(), nullptr);
    EXPECT_EQ(list.GetActiveCount(), 0);
}

TEST_F(StatusModel, OnlyTheUpdateItemActiveMovesCurrentToIt)
{
    Build();
    // The signal carries the time of the last update in seconds; five days is past the limit of
    // four.
    env.lastUpdateTimeChanged(env.now - 5 * 86400);
    ASSERT_EQ(list.GetActiveCount(), 1);
    auto* current = list.GetCurrentThreat();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->GetId(), kUpdateItem);
    EXPECT_EQ(list.CurrentIndex(), 8u);
    ASSERT_FALSE(fired.empty());
    // Just the last notification is compared, so the test does not depend on how many come before
    // it.
    EXPECT_EQ(fired.back(), current);
    EXPECT_EQ(updateStates, (std::vector<bool> {true}));
}

TEST_F(StatusModel, MoveNextWrapsAndARepeatedStateStillFires)
{
    // Set before Build, so the item is already a problem when the list is made and no signal is
    // needed.
    env.features[2] = 2;  // mail monitor off: index 3
    Build();
    env.lastUpdateTimeChanged(env.now - 10 * 86400);  // index 8
    ASSERT_EQ(list.GetActiveCount(), 2);
    // The update item became active later, yet the current item stays at index 3, ahead of index
    // 8.
    EXPECT_EQ(list.GetCurrentThreat()->GetId(), kMailMonitorItem);
    EXPECT_EQ(list.MoveNext()->GetId(), kUpdateItem);
    EXPECT_EQ(list.MoveNext()->GetId(), kMailMonitorItem);  // wrapped

    const auto before = fired.size();
    env.featuresChanged();  // every feature item fires its unchanged state
    EXPECT_EQ(list.GetActiveCount(), 2);
    // The list passes on one notification for each of the four feature items, although nothing
    // changed. The active count stays at 2, so a repeated true is not counted twice.
    EXPECT_EQ(fired.size(), before + 4);
}

TEST_F(StatusModel, UpdateAgeDecidesTheProblem)
{
    struct Case {
        const char* name;
        std::int64_t age;
        bool fires;
        bool active;
    };
    // The limit is inclusive: 4 days are 345600 seconds and count as a problem, while 3 days 23 h
    // are 342000 and do not. An unset time fires nothing at all, where a recent one fires false.
    const Case cases[] = {
        {"3 days 23 h", 3 * 86400 + 23 * 3600, true, false},
        {"4 days", 4 * 86400, true, true},
        {"unset (-1)", -1, false, false},
    };
    for (const auto& c : cases) {
        FakeEnvironment env;
        CSSThreatUpdate item(env);
        std::vector<bool> states;
        item.StateChanged.connect([&](bool s) { states.push_back(s); });
        // -1 is passed on as it is; subtracted from now it would become a time one second ahead.
        env.lastUpdateTimeChanged(c.age == -1 ? -1 : env.now - c.age);
        EXPECT_EQ(!states.empty(), c.fires) << c.name;
        // back() on an empty vector is undefined, and the unset case leaves it empty.
        if (!states.empty()) {
            EXPECT_EQ(states.back(), c.active) << c.name;
        }
        EXPECT_EQ(item.IsActive(), c.active) << c.name;
    }
    // The age is taken at the moment of the call: a day later the 3 days 23 h are 4 days 23 h.
    FakeEnvironment env;
    CSSThreatUpdate item(env);
    env.lastUpdateTimeChanged(env.now - (3 * 86400 + 23 * 3600));
    EXPECT_FALSE(item.IsActive());
    // Only the clock moves and no signal is fired, so IsActive has to work the age out anew.
    env.now += 86400;
    EXPECT_TRUE(item.IsActive());
}

TEST_F(StatusModel, DeviceScanOptionDecidesTheProblem)
{
    // The whole text has to be the number: "9x" starts with 9 but is no problem, and neither is
    // text that is no number.
    const std::pair<const char*, bool> cases[] = {
        {"9", true}, {"1", false}, {"0", false}, {"", false}, {"nine", false}, {"9x", false}};
    for (const auto& [text, active] : cases) {
        FakeEnvironment env;
        // The item exists before the option is set, so the first optionsChanged brings the change
        // from inactive to active. An inactive value changes nothing and fires nothing.
        CSSThreadUSBScan item(env);
        int fires = 0;
        item.StateChanged.connect([&](bool) { ++fires; });
        env.options[kDeviceScanOption] = text;
        env.optionsChanged();
        env.optionsChanged();  // unchanged: nothing more fires
        EXPECT_EQ(item.IsActive(), active) << '"' << text << '"';
        EXPECT_EQ(fires, active ? 1 : 0) << '"' << text << '"';
    }
    FakeEnvironment env;
    CSSThreadUSBScan item(env);
    EXPECT_TRUE(item.Fix());
    // Fix goes through the environment and writes "1", one of the inactive values above.
    EXPECT_EQ(env.written, (std::vector<std::pair<unsigned, std::string>> {{505, "1"}}));
}

TEST_F(StatusModel, FeatureStatusDecidesTheProblemAndFixEnablesOnlyWhileOff)
{
    for (const auto& [status, active] : {std::pair {0, false}, {1, false}, {2, true}}) {
        FakeEnvironment env;
        env.features[1] = status;
        CSSThreatFileMonitor item(env);
        EXPECT_EQ(item.IsActive(), active) << "status " << status;
    }
    FakeEnvironment env;
    env.features[2] = 2;
    CSSThreatMailMonitor item(env);
    ASSERT_TRUE(item.IsActive());
    // No signal is fired, so the item has not been told. Fix asks for the status again and enables
    // nothing.
    env.features[2] = 1;  // switched on meanwhile
    item.Fix();
    EXPECT_TRUE(env.enabled.empty());
    EXPECT_FALSE(item.IsActive());
    env.features[2] = 2;
    item.Fix();
    // One entry: the first Fix added none, the second switched the feature on.
    EXPECT_EQ(env.enabled, (std::vector<std::pair<unsigned, bool>> {{2, true}}));
}

TEST_F(StatusModel, ActiveThreatsWhileDisconnectedFireTrueButAreNotActive)
{
    env.core = false;
    env.threats = 21;
    CSSThreatActiveThreat item(env);
    std::vector<bool> states;
    item.StateChanged.connect([&](bool s) { states.push_back(s); });
    env.threatsChanged();
    // The signal follows the count alone, while IsActive also asks for the connection to the core.
    // A receiver of StateChanged can therefore see true for an item that is not active.
    EXPECT_EQ(states, (std::vector<bool> {true}));
    EXPECT_FALSE(item.IsActive());
    EXPECT_FALSE(item.Fix());
    EXPECT_TRUE(env.pages.empty());
    EXPECT_EQ(item.GetTitle(), "Active threats: 21");
    env.core = true;
    // Again without a signal: the connection is looked up when IsActive is called.
    EXPECT_TRUE(item.IsActive());
    EXPECT_TRUE(item.Fix());
    EXPECT_EQ(env.pages, (std::vector<int> {2}));
}

TEST_F(StatusModel, ServiceSignalsSetStateAndNotifyTheMainWindow)
{
    Build();
    env.core = false;
    env.coreDisconnected();
    EXPECT_EQ(list.GetCurrentThreat()->GetId(), kCoreServiceItem);
    env.aux = false;
    env.auxDisconnected();
    env.firewallDisconnected();
    env.core = true;
    env.coreConnected();
    EXPECT_EQ(list.GetCurrentThreat()->GetId(), kAuxServiceItem);
    // The first value tells the services apart and the second is true when one is lost. The
    // firewall sends a notice too, but the current item stays with the other services.
    EXPECT_EQ(env.notices, (std::vector<std::pair<int, bool>> {{1, true}, {2, true}, {3, true}, {1, false}}));
}

TEST_F(StatusModel, ServiceFixOutcomes)
{
    // durations scripts how long each successive wait takes and limits is what the item allowed
    // for it; a wait runs out when its duration is larger, as 60001 is against 60000. answer is
    // the reply to the question box: 6 is IDYES, 7 is IDNO.
    struct Case {
        const char* name;
        unsigned id;
        bool comesUp;
        bool online;
        int answer;
        bool repairFixes;
        int repairOutcome;
        std::deque<std::uint32_t> durations;
        bool result;
        std::vector<unsigned> boxTypes;
        std::vector<std::uint32_t> limits;
        int repairs;
    };
    const std::string coreError = "S7377", auxError = "S7378", question = "S7379";
    // Type 0x10 is an error box and 0x14 adds Yes and No buttons. The core item asks about a
    // repair only when online and when the start failed within its limit. A successful repair
    // leads to a second start, hence three limits in that row. Fix returns true even if the repair
    // is declined or fails, and false if it runs out.
    const Case cases[] = {
        {"core starts", kCoreServiceItem, true, true, 7, false, 0, {1000}, true, {}, {60000}, 0},
        {"core fails offline", kCoreServiceItem, false, false, 7, false, 0, {1000}, false, {0x10}, {60000}, 0},
        {"core start runs out", kCoreServiceItem, true, false, 7, false, 0, {60001}, false, {0x10}, {60000}, 0},
        {"repair declined", kCoreServiceItem, false, true, 7, false, 0, {1000}, true, {0x14}, {60000}, 0},
        {"repair fixes", kCoreServiceItem, false, true, 6, true, 0, {1000, 5000, 1000}, true, {0x14},
            {60000, 3600000, 60000}, 1},
        {"repair failed: no second start", kCoreServiceItem, false, true, 6, false, 2, {1000, 5000}, true, {0x14},
            {60000, 3600000}, 1},
        {"repair runs out", kCoreServiceItem, false, true, 6, false, 0, {1000, 3600001}, false, {0x14, 0x10},
            {60000, 3600000}, 0},
        {"aux starts", kAuxServiceItem, true, false, 7, false, 0, {100}, true, {}, {30000}, 0},
        {"aux fails", kAuxServiceItem, false, false, 7, false, 0, {100}, false, {0x10}, {30000}, 0},
        {"aux start runs out", kAuxServiceItem, true, false, 7, false, 0, {30001}, false, {0x10}, {30000}, 0},
    };
    for (const auto& c : cases) {
        FakeEnvironment env;
        env.core = env.aux = false;
        env.coreComesUp = env.auxComesUp = c.comesUp;
        env.online = c.online;
        env.answer = c.answer;
        env.repairFixes = c.repairFixes;
        env.repairOutcome = c.repairOutcome;
        env.durations = c.durations;
        CSSThreatManager list;
        BuildSystemStatusList(list, env);
        EXPECT_EQ(list.FixById(c.id), c.result) << c.name;
        std::vector<unsigned> types;
        for (const auto& [text, type] : env.boxes) {
            types.push_back(type);
            // The question has one text for the whole table; the error text depends on the service
            // being fixed.
            const std::string want = type == 0x14 ? question : c.id == kCoreServiceItem ? coreError : auxError;
            EXPECT_EQ(text, want) << c.name;
        }
        EXPECT_EQ(types, c.boxTypes) << c.name;
        EXPECT_EQ(env.limits, c.limits) << c.name;
        EXPECT_EQ(env.repairs, c.repairs) << c.name;
    }
}

TEST_F(StatusModel, MissingStartErrorStringShowsNoBox)
{
    env.core = false;
    // Without its text the box is left out, but Fix still reports the failure.
    env.missing.insert(7377);
    CSSThreatAVKernelSrv item(env);
    EXPECT_FALSE(item.Fix());
    EXPECT_TRUE(env.boxes.empty());
}

TEST_F(StatusModel, UpdateFixShowsTheUpdatesPage)
{
    CSSThreatUpdate item(env);
    env.aux = false;
    // The page is requested even with the auxiliary service down and although Fix returns false.
    EXPECT_FALSE(item.Fix());
    EXPECT_EQ(env.pages, (std::vector<int> {15}));
}

TEST_F(StatusModel, ItemsDropTheirConnectionsWhenTheListGoes)
{
    {
        // The inner scope destroys the list while env lives on. A connection left behind would let
        // a later signal call into a destroyed item.
        CSSThreatManager scoped;
        BuildSystemStatusList(scoped, env);
    }
    EXPECT_TRUE(env.coreConnected.empty());
    EXPECT_TRUE(env.featuresChanged.empty());
    EXPECT_TRUE(env.optionsChanged.empty());
    EXPECT_TRUE(env.threatsChanged.empty());
    EXPECT_TRUE(env.lastUpdateTimeChanged.empty());
    EXPECT_TRUE(env.firewallDisconnected.empty());
}

}  // namespace
