/*
 * Exercises the rule manager against a real SQLite store in a temporary directory and a made-up
 * process table that stands in for /proc. The fixture turns each signal into a line of text and
 * can print the manager's applications, rules and groups as one string, so tests compare whole
 * states and signal sequences. Store failures are injected with database triggers, and slow
 * process reads with a gate that holds one pid. On top of these the tests check the order of
 * decisions, that memory, store and signals change together, how process records are linked to
 * applications, and that readers and writers do not block or mix.
 */
#include "ovrcorp/firewall/FwRuleManager.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <sstream>
#include <thread>

#include "common/testing/testkit.h"
#include "ovrcorp/firewall/FwStorage.h"
#include "ovrcorp/firewall/tests/fw_testkit.h"

using namespace Firewall;
using fwtest::MakeApp;
using fwtest::MakeRule;
using fwtest::Sql;
using fwtest::Tcp;

namespace {

// Processes the manager sees: pid to (start time, image path; empty: unreadable).
class FakeProcesses {
public:
    // Running a pid that is already in the table replaces its entry, which is how a test hands a
    // pid to a new process: same number, other start time.
    void Run(uint32_t pid, uint64_t start, const std::string& path)
    {
        std::lock_guard lock(lock_);
        table_[pid] = {start, path};
    }
    void End(uint32_t pid)
    {
        std::lock_guard lock(lock_);
        table_.erase(pid);
    }
    // Reads of the process with this pid wait until Release.
    void Hold(uint32_t pid)
    {
        std::lock_guard lock(lock_);
        held_ = pid;
    }
    // Zero means that no pid is held. The waiters are notified after the lock is dropped, so a
    // woken reader can take it at once.
    void Release()
    {
        {
            std::lock_guard lock(lock_);
            held_ = 0;
        }
        released_.notify_all();
    }
    // Counts readers inside the gate, including those just passing through, so it proves a blocked
    // reader only when no other read is going on.
    bool Waiting() const { return waiting_.load() > 0; }
    // Gives the manager two separate reads: the image and the start time. Both capture this, so
    // the table must outlive the manager.
    CFwRuleManager::ProcessSource Source()
    {
        return {[this](uint32_t pid) -> std::optional<ProcessImage> {
                    std::unique_lock lock(lock_);
                    Gate(lock, pid);
                    const auto it = table_.find(pid);
                    // An ended process and an unreadable image look the same here. The start time
                    // read below tells them apart, as it still answers for a process whose path is
                    // empty.
                    if (it == table_.end() || it->second.second.empty())
                        return std::nullopt;
                    return ProcessImage {it->second.second, it->second.second, it->second.first, true};
                },
            [this](uint32_t pid) -> std::optional<uint64_t> {
                std::unique_lock lock(lock_);
                Gate(lock, pid);
                // Looked up after the gate, so a reader that was held sees the table as it is on
                // release and not as it was when it arrived.
                const auto it = table_.find(pid);
                if (it == table_.end())
                    return std::nullopt;
                return it->second.first;
            }};
    }

private:
    void Gate(std::unique_lock<std::mutex>& lock, uint32_t pid)
    {
        ++waiting_;
        // The wait gives up the lock, so the table can change and other pids can be read
        // meanwhile. With 20 held, a read of 21 passes straight through and a read of 20 stays.
        released_.wait(lock, [&] { return held_ == 0 || held_ != pid; });
        --waiting_;
    }
    std::condition_variable released_;
    uint32_t held_ = 0;
    std::atomic<int> waiting_ {0};
    std::mutex lock_;
    std::map<uint32_t, std::pair<uint64_t, std::string>> table_;
};

// Short form used in the expected strings: rule 7, enabled and blocking, is "7+b"; disabled and
// allowing, it is "7-a".
std::string Text(const Rule& r) { return std::to_string(r.id) + (r.enabled ? "+" : "-") + (r.allow ? "a" : "b"); }

class RuleManagerTest : public ::testing::Test {
protected:
    RuleManagerTest() { Connect(); }

    // Subscribes to the manager that exists now. A test that replaces the manager gets no recorded
    // signals from the new one unless it calls this again.
    void Connect()
    {
        auto& m = *manager;
        m.RuleAdded.connect(
            [this](int32_t app, const Rule& r) { Record("RuleAdded " + std::to_string(app) + " " + Text(r)); });
        m.RuleRemoved.connect([this](int32_t app, int32_t rule) {
            Record("RuleRemoved " + std::to_string(app) + " " + std::to_string(rule));
        });
        // The group is printed as its number: 1 for the user list and 0 for the system list, here
        // and in State.
        m.RuleUpdated.connect([this](RuleGroup g, int32_t app, const Rule& r) {
            Record("RuleUpdated " + std::to_string(int(g)) + " " + std::to_string(app) + " " + Text(r));
        });
        m.ApplicationAdded.connect([this](const Application& a, bool automatic) {
            Record("ApplicationAdded " + std::to_string(a.id) + " " + a.path + " " + std::to_string(a.rules.size())
                + (automatic ? " auto" : ""));
        });
        m.ApplicationRemoved.connect([this](int32_t app) { Record("ApplicationRemoved " + std::to_string(app)); });
        m.ApplicationUpdated.connect([this](const Application& a) {
            Record("ApplicationUpdated " + std::to_string(a.id) + " mode " + std::to_string(int(a.mode)) + " rules "
                + std::to_string(a.rules.size()));
        });
        m.SysGroupUpdated.connect([this](int32_t id, bool e, bool a) {
            Record("SysGroupUpdated " + std::to_string(id) + " " + std::to_string(e) + std::to_string(a));
        });
    }
    void Record(const std::string& s)
    {
        // Signals arrive on the thread that made the change, and the concurrency test changes
        // things from two threads at once.
        std::lock_guard lock(signalLock);
        signals.push_back(s);
    }
    std::vector<std::string> Signals()
    {
        std::lock_guard lock(signalLock);
        // Hands over the recorded lines and starts afresh, so each expectation covers only what
        // happened since the last call. Called for its effect alone, it discards the signals of a
        // test's setup.
        auto out = std::move(signals);
        signals.clear();
        return out;
    }
    std::string Db() const { return (root.path() / CFwStorage::kFileName).string(); }
    // Every statement of the given kind on the table fails from now on.
    void FailStore(const std::string& when)
    {
        // Trigger names must be unique within a database, so each call takes the next number.
        static int n = 0;
        // The trigger becomes part of the database file's schema, so it also hits the statements
        // of the store's own connection. ABORT undoes the failing statement and returns an error
        // to its caller.
        Sql(Db(),
            "CREATE TRIGGER fail" + std::to_string(++n) + " " + when + " BEGIN SELECT RAISE(ABORT, 'injected'); END;");
    }
    // Folds the two results into one: nullopt when nothing decided, otherwise true for allow and
    // false for block. An undecided check can then not pass for a block.
    std::optional<bool> Check(const ProcessInfo& p, const Connection& c)
    {
        bool verdict = false;
        if (!manager->CheckConnection(verdict, c, p))
            return std::nullopt;
        return verdict;
    }
    // Builds a process that is linked directly to the given application ids, without any lookup by
    // path; -1 stands for no application in that list.
    ProcessInfo Record(int32_t user, int32_t system)
    {
        ProcessInfo p;
        p.userApplicationId = user;
        p.systemApplicationId = system;
        return p;
    }
    // Snapshot of the user and system lists as text.
    std::string State()
    {
        std::ostringstream out;
        // Each line reads group, application id, path and mode, then the rules. "0:1:/t:2 2+b" is
        // system application 1 at /t, deciding by rules, with rule 2 enabled and blocking. The
        // global application has id 0 and an empty path.
        for (RuleGroup g : {RuleGroup::User, RuleGroup::System}) {
            std::vector<int32_t> ids;
            manager->GetApplicationList(ids, g);
            for (int32_t id : ids) {
                Application a;
                manager->GetApplication(a, g, id, true);
                out << int(g) << ":" << id << ":" << a.path << ":" << int(a.mode);
                for (const auto& r : a.rules)
                    out << " " << Text(r);
                out << "\n";
            }
        }
        std::vector<SysGroup> groups;
        manager->GetSysGroups(groups);
        for (const auto& g : groups)
            out << "group " << g.id << " " << g.enabled << g.allow << "\n";
        return out.str();
    }
    // Numbers applications as a rules file would hold them: an empty path becomes the global
    // application with id 0, the others get 1, 2 and so on in the order given.
    static ApplicationMap SystemApps(std::vector<Application> apps)
    {
        ApplicationMap map;
        int32_t next = 1;
        for (auto& a : apps) {
            if (a.path.empty())
                a.id = 0;
            else
                a.id = next++;
            // The move is only a cast until the assignment happens, so the id is still readable as
            // the key.
            map[a.id] = std::move(a);
        }
        return map;
    }

    // Declaration order matters from here on: the store's path comes from the directory, and the
    // manager uses both the process table and the store, so it is built after them and destroyed
    // before them.
    korvelav::testing::TempRoot root {"krm"};
    fwtest::LogCapture log;
    FakeProcesses processes;
    CFwStorage store {Db()};
    std::unique_ptr<CFwRuleManager> manager = std::make_unique<CFwRuleManager>(store, processes.Source());
    std::mutex signalLock;
    std::vector<std::string> signals;
};

TEST_F(RuleManagerTest, ChecksGlobalRulesFirstThenTheProgramUserBeforeSystem)
{
    std::vector<Rule> global {MakeRule(false, "25")};
    // Application 0 of the user list is the global one. It exists without being added, so its
    // rules are set by an update.
    ASSERT_TRUE(manager->UpdateApplication(0, ApplicationMode::ByRules, &global));
    const int32_t userOwn
        = manager->AddApplication(MakeApp("/bin/own", ApplicationMode::ByRules, {MakeRule(true, "80")}), false, false);
    const int32_t userAll = manager->AddApplication(MakeApp("/bin/all", ApplicationMode::AllowAll), false, false);
    ASSERT_GT(userOwn, 0);
    ASSERT_GT(userAll, 0);
    manager->SetSystemLists(
        SystemApps({MakeApp("", ApplicationMode::ByRules, {MakeRule(false, "23")}),
            MakeApp("/bin/sys", ApplicationMode::BlockAll), MakeApp("/bin/own", ApplicationMode::AllowAll)}),
        {});
    // The ids SystemApps gives: the empty path takes 0, /bin/sys gets 1 and /bin/own gets 2.
    const int32_t sysBlock = 1, sysOwn = 2;

    const struct {
        const char* what;
        ProcessInfo process;
        uint16_t port;
        std::optional<bool> verdict;
    } cases[] = {
        {"no application: global user rule", Record(-1, -1), 25, false},
        {"no application: global system rule", Record(-1, -1), 23, false},
        {"no application, no global rule: no decision", Record(-1, -1), 99, std::nullopt},
        {"a matching global rule overrides the program's mode", Record(userAll, -1), 25, false},
        {"the program's user application", Record(userAll, -1), 99, true},
        {"user rule decides before the system application", Record(userOwn, sysOwn), 80, true},
        {"user rules silent: global system rule", Record(userOwn, sysOwn), 23, false},
        {"then the system application", Record(userOwn, sysOwn), 99, true},
        {"system application alone", Record(-1, sysBlock), 99, false},
        {"ids naming nothing skip their steps", Record(777, 778), 99, std::nullopt},
    };
    // Example: port 25 is blocked for userAll even though its mode allows everything, because the
    // global rule comes first. For userOwn with sysOwn, port 80 is allowed by the user rule, 23
    // falls to the global system rule, and only 99 gets as far as sysOwn.
    for (const auto& c : cases)
        EXPECT_EQ(Check(c.process, Tcp(c.port)), c.verdict) << c.what;
}

TEST_F(RuleManagerTest, EachChangeSignalsWithItsArguments)
{
    const int32_t app = manager->AddApplication(
        MakeApp("/bin/a", ApplicationMode::ByRules, {MakeRule(true, "1"), MakeRule(false, "2")}), false, true);
    Application held;
    // The store assigned the rule ids, so they are read back before the rules can be addressed.
    ASSERT_TRUE(manager->GetApplication(held, RuleGroup::User, app, true));
    const int32_t r1 = held.rules[0].id, r2 = held.rules[1].id;
    const std::string a = std::to_string(app);
    EXPECT_EQ(Signals(), (std::vector<std::string> {"ApplicationAdded " + a + " /bin/a 2 auto"}));

    EXPECT_TRUE(manager->EnableRule(RuleGroup::User, app, r2, true));
    EXPECT_EQ(Signals(), (std::vector<std::string> {"RuleUpdated 1 " + a + " " + std::to_string(r2) + "+b"}));

    EXPECT_TRUE(manager->RemoveRule(app, r1));
    EXPECT_EQ(Signals(), (std::vector<std::string> {"RuleRemoved " + a + " " + std::to_string(r1)}));
    EXPECT_EQ(manager->GetRulesCount(RuleGroup::User, app), 1u);

    // A null rule list changes the mode alone; the one rule left after the removal stays, as the
    // signal's count shows.
    EXPECT_TRUE(manager->UpdateApplication(app, ApplicationMode::BlockAll, nullptr));
    EXPECT_EQ(Signals(), (std::vector<std::string> {"ApplicationUpdated " + a + " mode 1 rules 1"}));

    // The second argument decides what happens to a path already known: without it the add is
    // refused with -1, with it the existing application is updated and its id returned.
    EXPECT_EQ(manager->AddApplication(MakeApp("/bin/a", ApplicationMode::AllowAll), false, false), -1) << "known path";
    EXPECT_EQ(
        manager->AddApplication(
            MakeApp("/bin/a", ApplicationMode::ByRules, {MakeRule(true), MakeRule(true), MakeRule(true)}), true, false),
        app);
    EXPECT_EQ(Signals(), (std::vector<std::string> {"ApplicationUpdated " + a + " mode 2 rules 3"}));
    // One rule is passed, yet the count stays 3: an update to a mode other than ByRules ignores
    // the given rules, so they are there again if the mode is switched back.
    EXPECT_EQ(
        manager->AddApplication(MakeApp("/bin/a", ApplicationMode::AllowAll, {MakeRule(true)}), true, false), app);
    EXPECT_EQ(Signals(), (std::vector<std::string> {"ApplicationUpdated " + a + " mode 0 rules 3"}))
        << "rules kept unless ByRules";

    const int32_t other = manager->AddApplication(MakeApp("/bin/A", ApplicationMode::AllowAll), false, false);
    EXPECT_GT(other, app) << "a path in another case is another program";
    EXPECT_EQ(Signals(), (std::vector<std::string> {"ApplicationAdded " + std::to_string(other) + " /bin/A 0"}));

    EXPECT_TRUE(manager->RemoveApplication(app));
    EXPECT_EQ(Signals(), (std::vector<std::string> {"ApplicationRemoved " + a}));

    manager->SetSystemLists({}, {{4, SysGroup {4, false, false}}});
    EXPECT_TRUE(Signals().empty()) << "a rules-file load is announced by the facade";
    // The state is printed as enabled, then allow. A nullopt leaves that half as it was, so 00
    // becomes 10 and then 11.
    EXPECT_TRUE(manager->SetSysGroupState(4, true, std::nullopt));
    EXPECT_EQ(Signals(), (std::vector<std::string> {"SysGroupUpdated 4 10"}));
    EXPECT_TRUE(manager->SetSysGroupState(4, std::nullopt, true));
    EXPECT_EQ(Signals(), (std::vector<std::string> {"SysGroupUpdated 4 11"}));
}

TEST_F(RuleManagerTest, NoDecisionAndNotFoundCases)
{
    std::vector<Rule> global {MakeRule(true, "53")};
    // Refused as a whole: the rules passed along are not taken over either, and no signal is sent,
    // which the count at the end of the test relies on.
    EXPECT_FALSE(manager->UpdateApplication(0, ApplicationMode::AllowAll, &global))
        << "the global application decides by rules only";
    ASSERT_TRUE(manager->UpdateApplication(0, ApplicationMode::ByRules, &global));
    EXPECT_EQ(Check(Record(-1, -1), Tcp(53)), true) << "global rules replaced";
    EXPECT_EQ(manager->GetRulesCount(RuleGroup::User, 0), 1u);

    log.Clear();
    EXPECT_FALSE(manager->RemoveApplication(0));
    EXPECT_TRUE(log.Lines().empty()) << "removing the global application fails without a line";

    Rule rule;
    // The global application has one rule, so position 0 is the only valid one.
    EXPECT_FALSE(manager->GetRuleByPos(rule, RuleGroup::User, 0, 1));
    EXPECT_TRUE(log.Has("GetRuleByPos : Rule pos 1 is out of range", log4cplus::WARN_LOG_LEVEL));
    EXPECT_TRUE(manager->GetRuleByPos(rule, RuleGroup::User, 0, 0));
    // Every call returns false and must also log a warning that names the operation and the
    // missing id. GetRulesCount has no failure result, so it is compared with 0.
    const struct {
        std::function<bool()> call;
        const char* line;
    } notFound[] = {
        {[&] { return manager->GetRulesCount(RuleGroup::User, 42) != 0; }, "GetRulesCount : Application #42 not found"},
        {[&] { return manager->GetRuleByPos(rule, RuleGroup::System, 42, 0); },
            "GetRuleByPos : Application #42 not found"},
        {[&] {
             Application a;
             return manager->GetApplication(a, RuleGroup::User, 42, true);
         },
            "GetApplication : Application #42 not found"},
        {[&] { return manager->UpdateApplication(42, ApplicationMode::BlockAll, nullptr); },
            "UpdateApplication : Application #42 not found"},
        {[&] { return manager->RemoveApplication(42); }, "RemoveApplication : Application #42 not found"},
        {[&] { return manager->RemoveRule(42, 1); }, "RemoveRule : Application #42 not found"},
        {[&] { return manager->RemoveRule(0, 999); }, "RemoveRule : Rule #999 not found"},
        {[&] { return manager->EnableRule(RuleGroup::User, 42, 1, true); }, "EnableRule : Application #42 not found"},
        {[&] { return manager->EnableRule(RuleGroup::User, 0, 999, true); }, "EnableRule : Rule #999 not found"},
    };
    for (const auto& c : notFound) {
        log.Clear();
        EXPECT_FALSE(c.call()) << c.line;
        EXPECT_TRUE(log.Has(c.line, log4cplus::WARN_LOG_LEVEL)) << c.line;
    }
    log.Clear();
    EXPECT_FALSE(manager->SetSysGroupState(9, true, true));
    EXPECT_TRUE(log.Has("EnableSysGroup : Sys group #9 not found", log4cplus::ERROR_LOG_LEVEL));
    EXPECT_EQ(manager->AddApplication(MakeApp("", ApplicationMode::AllowAll), false, false), -1);
    ApplicationMode mode;
    // The user list has its global application from the start, but the system list is empty until
    // SetSystemLists fills it.
    EXPECT_FALSE(manager->GetApplicationMode(mode, RuleGroup::System, 0)) << "no system list before a rules file";
    EXPECT_TRUE(Signals().size() == 1) << "only the global rules' update signalled";
}

TEST_F(RuleManagerTest, AStoreFailureLeavesMemoryUnchangedAndSignalsNothing)
{
    const int32_t app
        = manager->AddApplication(MakeApp("/bin/a", ApplicationMode::ByRules, {MakeRule(true, "1")}), false, false);
    Rule rule;
    ASSERT_TRUE(manager->GetRuleByPos(rule, RuleGroup::User, app, 0));
    manager->SetSystemLists({}, {{3, SysGroup {3, false, false}}});
    // Discards the setup's signals, so that the final check sees only what the failing calls might
    // send.
    Signals();
    const std::string before = State();
    // The triggers come after the setup, which needs its own writes to succeed. Together they
    // cover each kind of write the calls below depend on.
    for (const char* when : {"BEFORE INSERT ON tblApps", "BEFORE INSERT ON tblRules", "BEFORE UPDATE ON tblApps",
             "BEFORE UPDATE ON tblRules", "BEFORE DELETE ON tblApps", "BEFORE DELETE ON tblRules",
             "BEFORE INSERT ON tblSysGroupStates"})
        FailStore(when);
    std::vector<Rule> rules {MakeRule(false)};
    EXPECT_EQ(manager->AddApplication(MakeApp("/bin/b", ApplicationMode::AllowAll), false, false), -1);
    EXPECT_EQ(manager->AddApplication(MakeApp("/bin/a", ApplicationMode::ByRules, rules), true, false), -1);
    EXPECT_FALSE(manager->UpdateApplication(app, ApplicationMode::BlockAll, nullptr));
    EXPECT_FALSE(manager->UpdateApplication(0, std::nullopt, &rules));
    EXPECT_FALSE(manager->RemoveApplication(app));
    EXPECT_FALSE(manager->RemoveRule(app, rule.id));
    EXPECT_FALSE(manager->EnableRule(RuleGroup::User, app, rule.id, false));
    EXPECT_FALSE(manager->SetSysGroupState(3, true, true));
    // Comparing the whole state catches partial changes too, such as a mode already switched in
    // memory when the write of the rules failed.
    EXPECT_EQ(State(), before);
    EXPECT_TRUE(Signals().empty());
}

TEST_F(RuleManagerTest, SavedGroupStatesRuleOverFileValues)
{
    // Saved before the lists arrive: group 1 enabled and blocking, the opposite of the file's
    // disabled and allowing.
    ASSERT_TRUE(store.SetSysGroupState(1, true, false));
    ::setenv("KVT_PROGRAMS", "/opt/programs", 1);
    ::setenv("KVT_LONG", std::string(2100, 'x').c_str(), 1);
    Rule g1 = MakeRule(true), g2 = MakeRule(true), g9 = MakeRule(false), none = MakeRule(false);
    g1.id = 1, g1.groupId = 1, g1.enabled = false, g1.allow = true;
    g2.id = 2, g2.groupId = 2;  // file: enabled, allow; its group's file values differ
    g9.id = 3, g9.groupId = 9;  // a group the file does not list
    none.id = 4;
    // Names between percent signs are replaced from the environment. A variable that is unset, or
    // whose value is 2100 characters long, leaves the path as written.
    manager->SetSystemLists(SystemApps({MakeApp("%KVT_PROGRAMS%/tool", ApplicationMode::ByRules, {g1, g2, g9, none}),
                                MakeApp("%KVT_LONG%/tool", ApplicationMode::AllowAll),
                                MakeApp("%KVT_UNSET%/tool", ApplicationMode::AllowAll)}),
        {{1, SysGroup {1, false, true}}, {2, SysGroup {2, false, false}}});
    ::unsetenv("KVT_PROGRAMS");
    ::unsetenv("KVT_LONG");
    // Rule 1 turns from disabled and allowing into 1+b. Rule 2 stays 2+a although its group says
    // 00, because no state was saved for group 2; rule 3, whose group is not listed, and rule 4,
    // which has none, keep their own values.
    EXPECT_EQ(State(),
        "1:0::2\n"
        "0:1:/opt/programs/tool:2 1+b 2+a 3+b 4+b\n"
        "0:2:%KVT_LONG%/tool:0\n"
        "0:3:%KVT_UNSET%/tool:0\n"
        "group 1 10\ngroup 2 00\n")
        << "rule 1 and group 1 follow the saved state; rule 2 keeps the file's values";

    const auto rows = Sql(Db(), "SELECT * FROM tblSysGroupStates;");
    EXPECT_TRUE(manager->SetSysGroupState(1, true, false)) << "current values";
    // Group 2 is already disabled, so this changes nothing either. Such calls succeed without a
    // write or a signal.
    EXPECT_TRUE(manager->SetSysGroupState(2, false, std::nullopt));
    EXPECT_EQ(Sql(Db(), "SELECT * FROM tblSysGroupStates;"), rows) << "nothing written";
    EXPECT_TRUE(Signals().empty());

    // The whole state of the group is pushed to its rules, not just the half that was passed: the
    // group becomes 10, so rule 2 also turns from allowing to blocking.
    EXPECT_TRUE(manager->SetSysGroupState(2, true, std::nullopt));
    EXPECT_EQ(State(),
        "1:0::2\n"
        "0:1:/opt/programs/tool:2 1+b 2+b 3+b 4+b\n"
        "0:2:%KVT_LONG%/tool:0\n"
        "0:3:%KVT_UNSET%/tool:0\n"
        "group 1 10\ngroup 2 10\n")
        << "a changed group sets its rules";
    EXPECT_FALSE(manager->EnableRule(RuleGroup::System, 1, 1, true)) << "system rules switch through groups only";
    EXPECT_TRUE(Signals().size() == 1);

    // A new manager over the same store, the same file: the saved states hold.
    manager = std::make_unique<CFwRuleManager>(store, processes.Source());
    // The file again says 00 for group 2 and an allowing rule, but the state saved by the earlier
    // manager wins, giving 2+b and group 10.
    manager->SetSystemLists(
        SystemApps({MakeApp("/t", ApplicationMode::ByRules, {g2})}), {{2, SysGroup {2, false, false}}});
    EXPECT_EQ(State(), "1:0::2\n0:1:/t:2 2+b\ngroup 2 10\n");
}

TEST_F(RuleManagerTest, ProcessRecordsAreSharedCopiedAndRelinked)
{
    processes.Run(10, 1000, "/bin/app");
    processes.Run(11, 1001, "/bin/app");
    processes.Run(12, 1002, "");  // image cannot be read
    manager->SetSystemLists(SystemApps({MakeApp("/bin/app", ApplicationMode::AllowAll)}), {});

    // The process is readable, but no record with its image exists to copy from, so the result is
    // null and the caller has to supply one.
    EXPECT_EQ(manager->GetProcessInfo(10), nullptr) << "unknown image: the caller builds the record";
    auto built = std::make_shared<ProcessInfo>();
    built->processId = 10;
    built->startTime = 1000;
    built->imagePath = "/bin/app";
    built->isSigned = true;
    // Adding links the record to applications by path: system application 1 matches, and -1 marks
    // that no user application does.
    const ProcessInfoPtr first = manager->AddProcessInfo(10, built);
    EXPECT_EQ(first->systemApplicationId, 1);
    EXPECT_EQ(first->userApplicationId, -1);
    EXPECT_EQ(manager->AddProcessInfo(10, std::make_shared<ProcessInfo>()), first) << "the held record stays";
    EXPECT_EQ(manager->GetProcessInfo(10), first);

    // Nobody built a record for pid 11. It is derived from that of pid 10: the signature result is
    // carried over, while pid and start time are its own.
    const ProcessInfoPtr second = manager->GetProcessInfo(11);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->processId, 11u);
    EXPECT_EQ(second->startTime, 1001u);
    EXPECT_TRUE(second->isSigned);
    EXPECT_EQ(second->systemApplicationId, 1) << "copied from the live process with the same image";

    // An unreadable image gives a record with an empty path and no applications instead of null,
    // so the caller is not asked to build one, and the same object is returned next time.
    const ProcessInfoPtr unreadable = manager->GetProcessInfo(12);
    ASSERT_TRUE(unreadable);
    EXPECT_TRUE(unreadable->imagePath.empty());
    EXPECT_EQ(unreadable->userApplicationId, -1);
    EXPECT_EQ(unreadable->systemApplicationId, -1);
    EXPECT_EQ(manager->GetProcessInfo(12), unreadable);
    auto nameless = std::make_shared<ProcessInfo>();
    nameless->processId = 14;
    // The global application also has an empty path, so a plain lookup by path would link the
    // process to id 0.
    EXPECT_EQ(manager->AddProcessInfo(14, nameless)->userApplicationId, -1)
        << "an empty path is not the global application's";

    const int32_t app = manager->AddApplication(MakeApp("/bin/app", ApplicationMode::BlockAll), false, false);
    const ProcessInfoPtr relinked = manager->GetProcessInfo(10);
    EXPECT_EQ(relinked->userApplicationId, app) << "re-linked after the add";
    // Changes to applications put new records in place of old ones, so code still holding a
    // pointer keeps a consistent view without a lock, but must fetch the record again to see new
    // links.
    EXPECT_EQ(first->userApplicationId, -1) << "a held record is replaced, never changed";
    EXPECT_EQ(Check(*relinked, Tcp(80)), false);
    ASSERT_TRUE(manager->RemoveApplication(app));
    EXPECT_EQ(manager->GetProcessInfo(11)->userApplicationId, -1) << "re-linked after the removal";
    manager->SetSystemLists({}, {});
    EXPECT_EQ(manager->GetProcessInfo(10)->systemApplicationId, -1) << "re-linked to the new system list";

    // Process 10 ends and its pid goes to a new process of another program.
    processes.Run(10, 5000, "/bin/other");
    EXPECT_EQ(manager->GetProcessInfo(10), nullptr) << "the old record is not the new process's";
    processes.End(11);
    processes.Run(13, 1003, "/bin/app");
    // Records for /bin/app were made for pids 10 and 11, but one pid now runs another program and
    // the other has ended, so neither may serve as a source for the copy.
    EXPECT_EQ(manager->GetProcessInfo(13), nullptr) << "no live process with that image is left";
}

// Reading /proc for a process not yet known holds no lock that checks and changes need.
TEST_F(RuleManagerTest, ProcessLookupsReadProcWithoutHoldingOthersUp)
{
    processes.Run(20, 2000, "/bin/slow");
    processes.Run(21, 2100, "/bin/fast");
    auto record = std::make_shared<ProcessInfo>();
    record->processId = 21;
    record->startTime = 2100;
    record->imagePath = "/bin/fast";
    // Pid 21 is made known beforehand, so that its lookup below can succeed while the read of pid
    // 20 is stuck.
    manager->AddProcessInfo(21, record);
    processes.Hold(20);
    // Returns null once released, since no record for /bin/slow exists to copy from.
    std::thread slow([&] { EXPECT_EQ(manager->GetProcessInfo(20), nullptr); });
    using korvelav::testing::Eventually;
    // Waiting counts the reads inside the gate: the one for pid 20 stays there.
    const bool blocked = Eventually([&] { return processes.Waiting(); });
    EXPECT_TRUE(blocked);
    // Meanwhile a change takes the exclusive lock and a known process is looked up.
    std::atomic<bool> done {false};
    std::thread other([&] {
        manager->AddApplication(MakeApp("/bin/other", ApplicationMode::AllowAll), false, false);
        EXPECT_NE(manager->GetProcessInfo(21), nullptr);
        done = true;
    });
    // EXPECT instead of ASSERT, because the release and the joins below must still run: leaving
    // the test with a joinable thread would end the program.
    EXPECT_TRUE(Eventually([&] { return done.load(); })) << "the change waited for a /proc read";
    // Must come before the joins, or the slow thread would stay in the gate and never finish.
    processes.Release();
    slow.join();
    other.join();
}

TEST_F(RuleManagerTest, EqualListsAreSharedAsOneObject)
{
    const int32_t a = manager->AddApplication(
        MakeApp("/bin/a", ApplicationMode::ByRules, {MakeRule(true, "80,443", "10.0.0.0/8")}), false, false);
    const int32_t b = manager->AddApplication(
        MakeApp("/bin/b", ApplicationMode::ByRules, {MakeRule(false, "80,443", "10.0.0.0/8"), MakeRule(true, "80")}),
        false, false);
    manager->SetSystemLists(
        SystemApps({MakeApp("/bin/s", ApplicationMode::ByRules, {MakeRule(true, "80,443", "10.0.0.0/8")})}), {});
    Rule ra, rb, rb2, rs;
    ASSERT_TRUE(manager->GetRuleByPos(ra, RuleGroup::User, a, 0));
    ASSERT_TRUE(manager->GetRuleByPos(rb, RuleGroup::User, b, 0));
    ASSERT_TRUE(manager->GetRuleByPos(rb2, RuleGroup::User, b, 1));
    ASSERT_TRUE(manager->GetRuleByPos(rs, RuleGroup::System, 1, 0));
    // Pointers are compared, not contents: the same port list is one object across applications,
    // across the user and system lists, and whatever the rule's verdict. The list "80" of rb2
    // differs and is its own object.
    EXPECT_EQ(ra.ports.get(), rb.ports.get());
    EXPECT_EQ(ra.ports.get(), rs.ports.get());
    EXPECT_EQ(ra.addresses.get(), rb.addresses.get());
    EXPECT_EQ(ra.addresses.get(), rs.addresses.get());
    EXPECT_NE(ra.ports.get(), rb2.ports.get());
    EXPECT_EQ(FormatPortFilter(rb2.ports), "80");
}

// Checks run on many threads while rules change: each check sees the rules before or after a
// change, never a mixture, and nothing deadlocks.
TEST_F(RuleManagerTest, ChecksWhileRulesChange)
{
    // Either set decides every connection: port 80 one way, every other port the other way.
    const std::vector<Rule> allow80 {MakeRule(true, "80"), MakeRule(false)};
    const std::vector<Rule> block80 {MakeRule(false, "80"), MakeRule(true)};
    const int32_t app = manager->AddApplication(MakeApp("/bin/app", ApplicationMode::ByRules, allow80), false, false);
    manager->SetSystemLists({}, {{1, SysGroup {1, false, false}}});
    ProcessInfo process = Record(app, -1);
    // A subscriber may read while a change signals: the data lock is free then.
    manager->ApplicationUpdated.connect([this](const Application& a) {
        // If the manager held its data lock while signalling, this read would block the writer on
        // itself, and the time limit below would report it.
        Application copy;
        manager->GetApplication(copy, RuleGroup::User, a.id, true);
    });

    std::atomic<bool> writersDone {false};
    std::atomic<int> mixed {0}, undecided {0}, checks {0}, finished {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            while (!writersDone.load()) {
                bool verdict = false;
                // Both rule sets end with a rule for every connection, so a check that decides
                // nothing must have met a half-changed list.
                if (!manager->CheckConnection(verdict, Tcp(80), process))
                    ++undecided;
                Application copy;
                // The sets are allow, block and block, allow. Taking one rule from each could give
                // two equal verdicts, and a change caught halfway could show another number of
                // rules.
                if (!manager->GetApplication(copy, RuleGroup::User, app, true) || copy.rules.size() != 2
                    || copy.rules[0].allow == copy.rules[1].allow)
                    ++mixed;  // the two rules of one set always differ; a mixture could agree
                ++checks;
            }
            ++finished;
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i) {
            // Starts with block80, as the application holds allow80, so every round really swaps
            // the rules.
            const auto& rules = i % 2 ? allow80 : block80;
            manager->UpdateApplication(app, ApplicationMode::ByRules, &rules);
        }
        ++finished;
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i) {
            // The group starts disabled and the value alternates from true, so each call is a real
            // change with a write and a signal.
            manager->SetSysGroupState(1, i % 2 == 0, std::nullopt);
            const int32_t other
                = manager->AddApplication(MakeApp("/bin/other", ApplicationMode::AllowAll), false, false);
            // Removed in the same round, or the next add would be refused as a known path.
            manager->RemoveApplication(other);
        }
        ++finished;
    });
    // Readers run until writersDone is set, so a count of 2 can only mean that both writers are
    // through. With the eight readers it then reaches 10.
    const bool writersFinished
        = korvelav::testing::Eventually([&] { return finished.load() == 2; }, std::chrono::seconds(120));
    writersDone = true;
    const bool allFinished
        = korvelav::testing::Eventually([&] { return finished.load() == 10; }, std::chrono::seconds(60));
    if (!writersFinished || !allFinished) {
        ADD_FAILURE() << "deadlock: " << finished.load() << " of 10 threads finished";
        std::abort();  // threads that hang cannot be joined
    }
    for (auto& t : threads)
        t.join();
    EXPECT_GT(checks.load(), 0);
    EXPECT_EQ(undecided.load(), 0);
    EXPECT_EQ(mixed.load(), 0);
}

}  // namespace
