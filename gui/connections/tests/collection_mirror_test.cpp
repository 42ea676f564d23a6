#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "contract/gen-cpp/KorvelAV_constants.h"
#include "gui/connections/CollectionMirror.h"

namespace {

using namespace KorvelAV;
using Gui::CCollectionMirror;
using Gui::CRpcProxy;
using Gui::CThreatCollectionMirror;

constexpr char kPipe[] = "mirror-core";
constexpr std::int64_t kActive = Gui::kActiveThreatsCollectionId;
constexpr std::int64_t kQuarantine = Gui::kQuarantineCollectionId;
constexpr std::int64_t kSettings = Gui::kSettingsCollectionId;
constexpr std::int64_t kFeatures = Gui::kFeaturesCollectionId;
constexpr std::int64_t kTask = 17;

OperationFailed Refusal()
{
    OperationFailed failure;
    failure.code = 2;
    return failure;
}

// A core service whose collections the test scripts. Each delta request takes the next of the
// answers given (none left: refused); every request is noted in `asked`.
class ScriptedCore : public ServiceRpcNull {
public:
    void GetCollectionDelta(CollectionDelta& delta, const std::int64_t, const std::int64_t from) override
    {
        std::lock_guard lock(mutex);
        Note("D" + std::to_string(from));
        if (answers.empty())
            throw Refusal();
        delta = answers.front();
        answers.pop_front();
    }
    void GetThreatEntry(ThreatEntry& entry, const std::int64_t, const std::int64_t id) override
    {
        entry = Entry(threats, "E", id);
    }
    void GetQuarantineEntry(QuarantineEntry& entry, const std::int64_t id) override
    {
        entry = Entry(quarantine, "Q", id);
    }
    FeatureStatus GetFeatureStatus(const FeatureID id) override { return Entry(features, "F", id); }
    void GetOption(std::string& text, const OptionID id) override { text = Entry(options, "O", id); }

    std::mutex mutex;
    std::deque<CollectionDelta> answers;
    std::map<std::int64_t, ThreatEntry> threats;
    std::map<std::int64_t, QuarantineEntry> quarantine;
    std::map<std::int64_t, FeatureStatus> features;
    std::map<std::int64_t, std::string> options;
    std::int64_t breakOn = 0;  // an entry whose read answers an exception message
    std::string asked;

private:
    void Note(const std::string& request) { asked += (asked.empty() ? "" : " ") + request; }

    template <class T>
    T Entry(const std::map<std::int64_t, T>& entries, const char* kind, std::int64_t id)
    {
        std::lock_guard lock(mutex);
        Note(kind + std::to_string(id));
        if (id == breakOn)
            throw std::runtime_error("the handler failed");
        const auto found = entries.find(id);
        if (found == entries.end())
            throw Refusal();
        return found->second;
    }
};

CollectionDelta Delta(std::int64_t snapshot, std::map<std::int64_t, bool> changes)
{
    CollectionDelta delta;
    delta.snapshot = snapshot;
    delta.changeList = std::move(changes);
    return delta;
}

struct ThreatFlags {
    bool suspected = false;
    bool container = false;
    bool hidden = false;
};

ThreatEntry Threat(std::int64_t id, const char* name, std::int32_t mask, ThreatFlags flags = {})
{
    ThreatEntry entry;
    entry.id = id;
    entry.name = name;
    entry.path = std::string("/home/u/") + name;
    entry.actionMask = mask;
    entry.isSuspected = flags.suspected;
    entry.isContainer = flags.container;
    entry.isHidden = flags.hidden;
    return entry;
}

QuarantineEntry Quarantined(std::int64_t id, const char* name, std::int32_t mask, bool suspected)
{
    QuarantineEntry entry;
    entry.id = id;
    entry.name = name;
    entry.path = std::string("/q/") + name;
    entry.originalPath = std::string("/home/u/") + name;
    entry.actionMask = mask;
    entry.isSuspected = suspected;
    entry.type = 3;
    entry.status = 7;
    return entry;
}

// "id:name/icon/choice" per item in `order`; a status other than 0 shows as "!", a container as
// "+", a path outside the quarantine folder of a quarantine row as "?".
std::string Describe(const CCollectionMirror<Gui::RThreatEntry>& mirror)
{
    std::ostringstream out;
    for (const std::int64_t id : mirror.order) {
        const auto found = mirror.items.find(id);
        if (found == mirror.items.end()) {
            out << id << ":missing ";
            continue;
        }
        const Gui::RThreatEntry& item = *found->second;
        out << id << ':' << item.threat.name << '/' << item.iconKind << '/' << item.chosenAction;
        if (item.threat.status != 0)
            out << '!';
        if (item.threat.isContainer)
            out << '+';
        if (mirror.CollectionId() == kQuarantine && item.threat.path.rfind("/q/", 0) != 0)
            out << '?';
        out << ' ';
    }
    if (mirror.items.size() != mirror.order.size())
        out << "| " << mirror.items.size() << " items";
    return out.str();
}

class MirrorTest : public ::testing::Test {
protected:
    MirrorTest()
    {
        server_ = std::make_unique<Contract::RpcServer>(
            kPipe, std::make_shared<Contract::ContractProcessorFactory<ServiceRpcProcessor, ServiceRpcIf>>(core_));
        server_->Start();
        proxy_.TryConnect();
    }

    // Takes what the core was asked since the last look.
    std::string Asked()
    {
        std::lock_guard lock(core_->mutex);
        return std::exchange(core_->asked, "");
    }

    korvelav::testing::TempRoot root_ {"kgm"};
    std::shared_ptr<ScriptedCore> core_ = std::make_shared<ScriptedCore>();
    std::unique_ptr<Contract::RpcServer> server_;
    CRpcProxy proxy_ {kPipe};
};

// One update of a scripted run: what the core holds and answers, then what the mirror shows.
struct Step {
    std::vector<CollectionDelta> answers;
    std::vector<ThreatEntry> threats;  // added to (or replacing those of) the core
    std::vector<std::int64_t> gone;  // entries the core no longer holds
    std::function<void(CCollectionMirror<Gui::RThreatEntry>&, CRpcProxy&)> before;  // runs first
    bool changed;
    std::string asked;
    std::string items;
    std::int64_t snapshot;
    std::int64_t breakOn = 0;
};

struct Script {
    const char* name;
    std::int64_t collection;
    bool showHidden;
    std::vector<Step> steps;
};

void Disconnect(CCollectionMirror<Gui::RThreatEntry>&, CRpcProxy& proxy) { proxy.Disconnect(); }
void Reconnect(CCollectionMirror<Gui::RThreatEntry>&, CRpcProxy& proxy) { proxy.TryConnect(); }

TEST_F(MirrorTest, ThreatMirrorsFollowScriptedDeltas)
{
    const ThreatFlags hidden {.hidden = true};
    const std::vector<Script> runs {
        {"a delta of the stored snapshot applies nothing", kTask, true,
            {{{Delta(5, {{1, true}})}, {Threat(1, "a", 2)}, {}, {}, true, "D0 E1", "1:a/5/2 ", 5},
                {{Delta(5, {{2, true}})}, {Threat(2, "b", 2)}, {}, {}, false, "D5", "1:a/5/2 ", 5}}},
        {"a newer snapshot without changes is stored and reported", kTask, true,
            {{{Delta(5, {})}, {}, {}, {}, true, "D0", "", 5}, {{Delta(6, {})}, {}, {}, {}, true, "D5", "", 6},
                {{Delta(6, {})}, {}, {}, {}, false, "D6", "", 6}}},
        {"{7, 3 removed, 5}: 3 goes, 5 and 7 are appended in id order", kTask, true,
            {{{Delta(1, {{3, true}, {9, true}})}, {Threat(3, "c", 2), Threat(9, "i", 2)}, {}, {}, true, "D0 E3 E9",
                 "3:c/5/2 9:i/5/2 ", 1},
                {{Delta(2, {{7, true}, {3, false}, {5, true}})}, {Threat(5, "e", 2), Threat(7, "g", 2)}, {3}, {}, true,
                    "D1 E5 E7", "9:i/5/2 5:e/5/2 7:g/5/2 ", 2}}},
        {"an id present twice keeps one place and the choice made in a view", kTask, true,
            {{{Delta(1, {{4, true}})}, {Threat(4, "d", 6)}, {}, {}, true, "D0 E4", "4:d/5/4 ", 1},
                {{Delta(2, {{4, true}})}, {Threat(4, "d2", 1, {.suspected = true})}, {},
                    [](auto& mirror, CRpcProxy&) { mirror.items.at(4)->chosenAction = 2; }, true, "D1 E4", "4:d2/1/2 ",
                    2}}},
        {"the chosen action is the first of disinfect, quarantine, delete allowed", kTask, true,
            {{{Delta(1, {{1, true}, {2, true}, {3, true}, {4, true}, {5, true}})},
                {Threat(1, "m6", 6), Threat(2, "m2", 2), Threat(3, "m0", 0), Threat(4, "m5", 5),
                    Threat(5, "box", 7, {.container = true})},
                {}, {}, true, "D0 E1 E2 E3 E4 E5", "1:m6/5/4 2:m2/5/2 3:m0/5/0 4:m5/5/1 5:box/3/1+ ", 1}}},
        {"hidden active threats are dropped without showHidden", kActive, false,
            {{{Delta(1, {{1, true}, {2, true}})}, {Threat(1, "h", 2, hidden), Threat(2, "v", 2)}, {}, {}, true,
                 "D0 E1 E2 E2", "2:v/5/2 ", 1},
                {{Delta(2, {{2, true}})}, {Threat(2, "v", 2, hidden)}, {}, {}, true, "D1 E2", "", 2}}},
        {"hidden active threats stay with showHidden, read once each", kActive, true,
            {{{Delta(1, {{1, true}, {2, true}})}, {Threat(1, "h", 2, hidden), Threat(2, "v", 2)}, {}, {}, true,
                "D0 E1 E2", "1:h/5/2 2:v/5/2 ", 1}}},
        {"an entry refused after the delta adds nothing and changes nothing", kTask, true,
            {{{Delta(1, {{3, true}})}, {Threat(3, "c", 2)}, {}, {}, true, "D0 E3", "3:c/5/2 ", 1},
                {{Delta(2, {{3, true}, {4, true}})}, {}, {3}, {}, true, "D1 E3 E4", "3:c/5/2 ", 2}}},
        {"a refused delta keeps everything", kTask, true,
            {{{Delta(4, {{3, true}})}, {Threat(3, "c", 2)}, {}, {}, true, "D0 E3", "3:c/5/2 ", 4},
                {{}, {}, {}, {}, false, "D4", "3:c/5/2 ", 4}}},
        {"without a connection one change is reported, items stay; a new connection reads from 0", kTask, true,
            {{{Delta(4, {{3, true}})}, {Threat(3, "c", 2)}, {}, {}, true, "D0 E3", "3:c/5/2 ", 4},
                {{}, {}, {}, Disconnect, true, "", "3:c/5/2 ", 4}, {{}, {}, {}, {}, false, "", "3:c/5/2 ", 4},
                {{Delta(6, {{8, true}})}, {Threat(8, "h", 2)}, {3}, Reconnect, true, "D0 E8", "8:h/5/2 ", 6}}},
        {"a snapshot below the stored one is a restart: read again from 0", kTask, true,
            {{{Delta(5, {{3, true}})}, {Threat(3, "c", 2)}, {}, {}, true, "D0 E3", "3:c/5/2 ", 5},
                {{Delta(2, {{1, true}}), Delta(2, {{1, true}})}, {Threat(1, "a", 2)}, {3}, {}, true, "D5 D0 E1",
                    "1:a/5/2 ", 2},
                {{Delta(3, {{2, true}})}, {Threat(2, "b", 2)}, {}, {}, true, "D2 E2", "1:a/5/2 2:b/5/2 ", 3}}},
        {"a task collection gone after a new connection empties the mirror", kTask, true,
            {{{Delta(5, {{3, true}})}, {Threat(3, "c", 2)}, {}, {}, true, "D0 E3", "3:c/5/2 ", 5},
                {{}, {}, {}, [](auto& m, CRpcProxy& p) { Disconnect(m, p), Reconnect(m, p); }, true, "D0", "", 0},
                {{}, {}, {}, {}, false, "D0", "", 0}}},
        {"a connection lost in mid-update keeps nothing of the delta", kTask, true,
            {{{Delta(1, {{3, true}})}, {Threat(3, "c", 2)}, {}, {}, true, "D0 E3", "3:c/5/2 ", 1},
                {{Delta(2, {{3, false}, {5, true}, {6, true}, {7, true}})},
                    {Threat(5, "e", 2), Threat(6, "f", 2), Threat(7, "g", 2)}, {}, {}, true, "D1 E5 E6", "3:c/5/2 ", 1,
                    6},
                {{}, {}, {}, {}, false, "", "3:c/5/2 ", 1},
                {{Delta(2, {{5, true}, {6, true}, {7, true}})}, {}, {3}, Reconnect, true, "D0 E5 E6 E7",
                    "5:e/5/2 6:f/5/2 7:g/5/2 ", 2}}},
    };

    for (const Script& run : runs) {
        SCOPED_TRACE(run.name);
        if (!proxy_.IsConnected())
            proxy_.TryConnect();
        CThreatCollectionMirror mirror(run.collection, run.showHidden);
        {
            std::lock_guard lock(core_->mutex);
            core_->threats.clear();
        }
        Asked();
        int number = 0;
        for (const Step& step : run.steps) {
            SCOPED_TRACE("update " + std::to_string(++number));
            {
                std::lock_guard lock(core_->mutex);
                core_->answers.assign(step.answers.begin(), step.answers.end());
                for (const ThreatEntry& threat : step.threats)
                    core_->threats[threat.id] = threat;
                for (const std::int64_t id : step.gone)
                    core_->threats.erase(id);
                core_->breakOn = step.breakOn;
            }
            if (step.before)
                step.before(mirror, proxy_);
            Asked();
            EXPECT_EQ(mirror.Update(proxy_), step.changed);
            EXPECT_EQ(Asked(), step.asked);
            EXPECT_EQ(Describe(mirror), step.items);
            EXPECT_EQ(mirror.StoredSnapshot(), step.snapshot);
            EXPECT_EQ(mirror.Connected(), proxy_.IsConnected());
        }
    }
}

// Each reported change counts, and names the first row whose item or place it touched: the old
// count for additions at the end, an updated item's row, 0 for a removal.
TEST_F(MirrorTest, EachChangeNamesTheFirstRowItTouched)
{
    CThreatCollectionMirror mirror(kTask, true);
    {
        std::lock_guard lock(core_->mutex);
        for (std::int64_t id = 1; id <= 4; ++id)
            core_->threats[id] = Threat(id, "t", 2);
        core_->answers = {Delta(1, {{1, true}, {2, true}}), Delta(2, {{3, true}}), Delta(3, {{2, true}, {4, true}}),
            Delta(3, {}), Delta(4, {{1, false}})};
    }
    struct Expect {
        bool changed;
        std::uint64_t changes;
        std::size_t firstRow;
    };
    for (const Expect& e : {Expect {true, 1, 0}, Expect {true, 2, 2}, Expect {true, 3, 1}, Expect {false, 3, 1},
             Expect {true, 4, 0}}) {
        EXPECT_EQ(mirror.Update(proxy_), e.changed);
        EXPECT_EQ(mirror.Changes(), e.changes);
        EXPECT_EQ(mirror.FirstChangedRow(), e.firstRow);
    }
    EXPECT_EQ(Describe(mirror), "2:t/5/2 3:t/5/2 4:t/5/2 ");
    EXPECT_EQ(mirror.Remove(4), 1u);
    EXPECT_EQ(mirror.Changes(), 5u) << "a removal outside Update counts too";
    EXPECT_EQ(mirror.FirstChangedRow(), 0u);
}

TEST(MirrorCollectionIds, AreTheContractConstants)
{
    const KorvelAVConstants& c = g_KorvelAV_constants;
    EXPECT_EQ(kActive, c.ACTIVE_THREATS_COLLECTION_ID);
    EXPECT_EQ(kQuarantine, c.QUARANTINE_COLLECTION_ID);
    EXPECT_EQ(kSettings, c.SETTINGS_COLLECTION_ID);
    EXPECT_EQ(kFeatures, c.FEATURES_COLLECTION_ID);
}

TEST_F(MirrorTest, QuarantineEntriesBecomeThreatRows)
{
    {
        std::lock_guard lock(core_->mutex);
        core_->quarantine = {{4, Quarantined(4, "s", 5, true)}, {6, Quarantined(6, "n", 2, false)}};
        core_->answers = {Delta(1, {{4, true}, {6, true}})};
    }
    CThreatCollectionMirror mirror(kQuarantine, true);
    EXPECT_TRUE(mirror.Update(proxy_));
    EXPECT_EQ(Asked(), "D0 Q4 Q6");
    // Not a container, status 0, the row's path is where the object lies in the quarantine.
    EXPECT_EQ(Describe(mirror), "4:s/1/1 6:n/5/2 ");
    const ThreatEntry& row = mirror.items.at(6)->threat;
    EXPECT_EQ(row.id, 6);
    EXPECT_EQ(row.type, 3);
    EXPECT_EQ(row.actionMask, 2);
    EXPECT_EQ(row.path, "/q/n");
}

TEST_F(MirrorTest, FeatureAndSettingMirrorsReadByTheLow32BitsOfTheEntryId)
{
    const std::int64_t high = std::int64_t {1} << 32;
    {
        std::lock_guard lock(core_->mutex);
        core_->features = {{FeatureID::FEATURE_FIREWALL, FeatureStatus::FEATURE_STATUS_OFF}};
        core_->options = {{7, "on"}};
        core_->answers
            = {Delta(3, {{high | FeatureID::FEATURE_FIREWALL, true}, {FeatureID::FEATURE_MAIL_MONITOR, true}}),
                Delta(2, {{7, true}, {8, true}})};
    }
    CCollectionMirror<std::int32_t> features(kFeatures);
    EXPECT_TRUE(features.Update(proxy_));
    EXPECT_EQ(Asked(), "D0 F2 F4");
    ASSERT_EQ(features.order, (std::vector<std::int64_t> {high | FeatureID::FEATURE_FIREWALL}))
        << "a refused feature is left out";
    EXPECT_EQ(*features.items.at(high | FeatureID::FEATURE_FIREWALL), FeatureStatus::FEATURE_STATUS_OFF);

    CCollectionMirror<std::string> settings(kSettings);
    EXPECT_TRUE(settings.Update(proxy_));
    EXPECT_EQ(Asked(), "D0 O7 O8");
    ASSERT_EQ(settings.items.size(), 1u);
    EXPECT_EQ(*settings.items.at(7), "on");
}

TEST_F(MirrorTest, ItemsStayWithTheirHoldersAndRemoveAndRefreshActAtOnce)
{
    {
        std::lock_guard lock(core_->mutex);
        core_->threats = {{1, Threat(1, "a", 2)}, {2, Threat(2, "b", 4)}};
        core_->answers = {Delta(1, {{1, true}, {2, true}})};
    }
    CThreatCollectionMirror mirror(kTask, true);
    ASSERT_TRUE(mirror.Update(proxy_));
    const std::shared_ptr<Gui::RThreatEntry> held = mirror.items.at(1);

    EXPECT_EQ(mirror.Remove(1), 1u);
    EXPECT_EQ(mirror.Remove(1), 0u);
    EXPECT_EQ(held->threat.name, "a") << "a view's item outlives the mirror's";
    EXPECT_EQ(Describe(mirror), "2:b/5/4 ");

    {
        std::lock_guard lock(core_->mutex);
        core_->threats[2] = Threat(2, "b2", 1);
    }
    const auto before = mirror.items.at(2);
    mirror.Refresh(proxy_, 2);
    mirror.Refresh(proxy_, 9);  // not held by the core: nothing added
    EXPECT_EQ(Describe(mirror), "2:b2/5/4 ");
    EXPECT_EQ(mirror.items.at(2), before) << "a refreshed item keeps its identity";
}

TEST_F(MirrorTest, TheServiceMirrorsSignalOnlyWhatChanged)
{
    Gui::ServiceCollectionMirrors mirrors;
    std::string fired;
    mirrors.ThreatsChanged.connect([&] { fired += "T"; });
    mirrors.QuarantineChanged.connect([&] { fired += "Q"; });
    mirrors.FeaturesChanged.connect([&] { fired += "F"; });
    EXPECT_EQ(mirrors.threats.CollectionId(), kActive);
    EXPECT_FALSE(mirrors.threats.ShowHidden());
    EXPECT_EQ(mirrors.quarantine.CollectionId(), kQuarantine);
    EXPECT_TRUE(mirrors.quarantine.ShowHidden());
    EXPECT_EQ(mirrors.features.CollectionId(), kFeatures);

    {
        std::lock_guard lock(core_->mutex);
        core_->threats = {{1, Threat(1, "a", 2, {.hidden = true})}};
        core_->quarantine = {{2, Quarantined(2, "q", 2, false)}};
        core_->answers = {Delta(1, {{1, true}}), Delta(1, {{2, true}}), Delta(0, {})};
    }
    mirrors.Update(proxy_);
    EXPECT_EQ(fired, "TQF") << "the first update while connected reports every mirror";
    EXPECT_EQ(Asked(), "D0 E1 D0 Q2 D0");
    EXPECT_TRUE(mirrors.threats.items.empty()) << "the main window's threats leave hidden ones out";
    EXPECT_EQ(mirrors.quarantine.items.size(), 1u);

    fired.clear();
    {
        std::lock_guard lock(core_->mutex);
        core_->answers = {Delta(1, {}), Delta(2, {{2, false}}), Delta(0, {})};
    }
    mirrors.Update(proxy_);
    EXPECT_EQ(fired, "Q");
    EXPECT_TRUE(mirrors.quarantine.items.empty());
}

}  // namespace
