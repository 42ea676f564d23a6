/*
 * Tests the SQLite store of applications, rules, system group states and signature cache on real
 * files in a temporary directory. Several tests write through one store object, let it go out of
 * scope and read through a second, so the values checked come from the file and not from memory.
 * The sqlite3 shell works on the same file from outside, to change the version number, plant rows
 * that do not parse or install triggers that make a statement fail. The captured log shows which
 * failure the store reported.
 */
#include "ovrcorp/firewall/FwStorage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "common/testing/testkit.h"
#include "ovrcorp/firewall/tests/fw_testkit.h"

namespace fs = std::filesystem;
using namespace Firewall;
using fwtest::MakeApp;
using fwtest::MakeRule;
using fwtest::Sql;

namespace {

// gtest builds a new fixture for each test, so each starts with an empty directory and log. Stores
// are locals of the test bodies and close before the directory member is destroyed.
class FwStorageTest : public ::testing::Test {
protected:
    std::string Db() const { return (root.path() / CFwStorage::kFileName).string(); }
    // Uses EXPECT because ASSERT needs a function returning void. After a failed load the caller
    // still gets the map and goes on.
    std::map<int32_t, Application> Load(CFwStorage& store)
    {
        std::map<int32_t, Application> apps;
        EXPECT_TRUE(store.Load(apps));
        return apps;
    }
    // Keeps the order of the rules, so comparing the result also checks their sequence.
    static std::vector<int32_t> Ids(const std::vector<Rule>& rules)
    {
        std::vector<int32_t> ids;
        for (const auto& r : rules)
            ids.push_back(r.id);
        return ids;
    }
    korvelav::testing::TempRoot root {"kfs"};
    fwtest::LogCapture log;
};

TEST_F(FwStorageTest, NewFileHasVersionSixAndFourEmptyTables)
{
    {
        CFwStorage store(Db());
        const auto apps = Load(store);
        // Application 0 appears in the loaded map without a row in tblApps, as the zero row count
        // below confirms. It holds the global rules.
        ASSERT_EQ(apps.size(), 1u);
        EXPECT_EQ(apps.at(0).mode, ApplicationMode::ByRules);
        EXPECT_TRUE(apps.at(0).rules.empty());
    }
    EXPECT_EQ(Sql(Db(), "PRAGMA user_version;"), "6\n");
    const std::string schema = Sql(Db(), ".schema");
    for (const char* table : {"tblApps", "tblRules", "tblSysGroupStates", "tblSignCache"})
        EXPECT_NE(schema.find(std::string("CREATE TABLE ") + table), std::string::npos) << table << " in\n" << schema;
    EXPECT_NE(schema.find("tblSignCache (path TEXT UNIQUE, hash TEXT, signed INTEGER)"), std::string::npos);
    // The sum is zero only when all four counts are zero, so one query covers the four tables.
    EXPECT_EQ(Sql(Db(),
                  "SELECT (SELECT count(*) FROM tblApps) + (SELECT count(*) FROM tblRules) + "
                  "(SELECT count(*) FROM tblSysGroupStates) + (SELECT count(*) FROM tblSignCache);"),
        "0\n");
    struct stat st { };
    ASSERT_EQ(::stat(Db().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(log.Has("Creating internal structure"));
}

TEST_F(FwStorageTest, OlderVersionsAreEmptiedAndVersionSixKeepsItsRows)
{
    // Version 0 is left out, since that is what SQLite reports for a file whose version was never
    // set.
    for (int version = 1; version <= 6; ++version) {
        SCOPED_TRACE(version);
        fs::remove(Db());
        {
            CFwStorage store(Db());
            Application app = MakeApp("/usr/bin/tool", ApplicationMode::ByRules, {MakeRule(true, "80")});
            ASSERT_TRUE(store.AddApplication(app));
            ASSERT_TRUE(store.SetSysGroupState(7, true, false));
            ASSERT_TRUE(store.AddToSignCache("/usr/bin/tool", "ab", true));
        }
        // The tables and rows are the same in each round and only the number changes, so the
        // number alone must decide whether the store empties the file.
        Sql(Db(), "PRAGMA user_version=" + std::to_string(version) + ";");
        log.Clear();
        CFwStorage store(Db());
        std::map<int32_t, SysGroupState> states;
        std::map<std::string, SignCacheEntry> cache;
        ASSERT_TRUE(store.LoadSysGroupStates(states));
        ASSERT_TRUE(store.LoadSignCache(cache));
        // At version 6 the load gives application 0 and the tool, which makes 2. At versions 1 to
        // 5 the tool is gone and only application 0 is left.
        const bool kept = version == 6;
        EXPECT_EQ(Load(store).size(), kept ? 2u : 1u);
        EXPECT_EQ(states.size(), kept ? 1u : 0u);
        EXPECT_EQ(cache.size(), kept ? 1u : 0u);
        EXPECT_EQ(log.Has("Updating storage to version 6"), !kept);
        EXPECT_EQ(Sql(Db(), "PRAGMA user_version;"), "6\n");
    }
}

TEST_F(FwStorageTest, RowsWhoseListsNoLongerParseAreSkippedWithTheirId)
{
    {
        // Opening and closing a store creates the tables that the shell then fills.
        CFwStorage store(Db());
    }
    // Rule 12 has an address part above 255 and rule 14 a port above 65535. The other rules of
    // application 5 have orderby 0, 2 and 3, which gives the order 15, 13, 11 although they were
    // inserted differently.
    Sql(Db(),
        "INSERT INTO tblApps(id, path, rulemode, appName) VALUES(5, '/usr/bin/tool', 2, 'tool');"
        "INSERT INTO tblRules(id, idApp, enabled, allow, direction, protocol, ips, ports, orderby) VALUES"
        " (11, 5, 1, 1, 3, 3, '10.0.0.0/8', '80', 3),"
        " (12, 5, 1, 0, 3, 3, '10.0.0.300', '', 1),"
        " (13, 5, 1, 1, 3, 3, '', '', 2),"
        " (14, 5, 1, 1, 3, 3, NULL, '70000', 4),"
        " (15, 5, 0, 1, 2, 1, '::1', '1-2', 0),"
        " (16, 0, 1, 0, 3, 3, '', '25', 1);");
    CFwStorage store(Db());
    const auto apps = Load(store);
    ASSERT_EQ(apps.size(), 2u);
    const auto& rules = apps.at(5).rules;
    EXPECT_EQ(Ids(rules), (std::vector<int32_t> {15, 13, 11})) << "ordered by orderby, bad rows left out";
    EXPECT_FALSE(rules[1].addresses) << "empty text: any address, not an empty list";
    EXPECT_FALSE(rules[1].ports);
    ASSERT_TRUE(rules[2].addresses);
    EXPECT_EQ(FormatAddressFilter(rules[2].addresses), "10.0.0.0/8");
    EXPECT_EQ(rules[0].direction, Direction::Outgoing);
    EXPECT_FALSE(rules[0].enabled);
    EXPECT_EQ(rules[0].groupId, -1);
    EXPECT_EQ(Ids(apps.at(0).rules), (std::vector<int32_t> {16})) << "global rules have no tblApps row";
    EXPECT_TRUE(log.Has("Failed to parse address filter \"10.0.0.300\". Rule #12 skipped", log4cplus::WARN_LOG_LEVEL));
    EXPECT_TRUE(log.Has("Failed to parse port filter \"70000\". Rule #14 skipped", log4cplus::WARN_LOG_LEVEL));
    EXPECT_EQ(Sql(Db(), "SELECT count(*) FROM tblRules;"), "6\n") << "skipped rows stay stored";
}

TEST_F(FwStorageTest, ChangesRoundTripAndReplacedRulesGetNewIds)
{
    // Declared outside the block so that the ids outlive the first store and can be compared with
    // what the second one reads.
    int32_t appId = 0;
    std::vector<int32_t> firstIds;
    {
        CFwStorage store(Db());
        Application app = MakeApp(
            "/usr/bin/tool", ApplicationMode::ByRules, {MakeRule(true, "80,443", "10.0.0.1"), MakeRule(false)});
        app.icon = {1, 2, 3};
        ASSERT_TRUE(store.AddApplication(app));
        appId = app.id;
        EXPECT_GT(appId, 0);
        firstIds = Ids(app.rules);
        // AddApplication writes the new ids back into the passed application and its rules, in
        // rising order.
        EXPECT_TRUE(firstIds[0] > 0 && firstIds[1] > firstIds[0]);
        ASSERT_TRUE(store.EnableRule(firstIds[1], false));
    }
    CFwStorage store(Db());
    auto apps = Load(store);
    ASSERT_EQ(apps.count(appId), 1u);
    const Application& loaded = apps.at(appId);
    EXPECT_EQ(loaded.path, "/usr/bin/tool");
    EXPECT_EQ(loaded.name, "tool");
    EXPECT_EQ(loaded.icon, (std::vector<uint8_t> {1, 2, 3}));
    EXPECT_EQ(Ids(loaded.rules), firstIds);
    EXPECT_EQ(FormatPortFilter(loaded.rules[0].ports), "80,443");
    EXPECT_FALSE(loaded.rules[1].enabled);

    // A copy is needed: ModifyApplication writes new ids into it, and "loaded" refers into "apps",
    // which is assigned again below. After that, reads must go through apps.at.
    std::vector<Rule> replacement = loaded.rules;
    ASSERT_TRUE(store.ModifyApplication(appId, ApplicationMode::AllowAll, &replacement));
    for (std::size_t i = 0; i < replacement.size(); ++i)
        EXPECT_NE(replacement[i].id, firstIds[i]) << "an unchanged rule gets a new id too";
    apps = Load(store);
    EXPECT_EQ(apps.at(appId).mode, ApplicationMode::AllowAll);
    EXPECT_EQ(Ids(apps.at(appId).rules), Ids(replacement));

    // With neither a mode nor rules given, the stored rules stay. Once the first is deleted, the
    // second is still found under the id it got from the replacement.
    ASSERT_TRUE(store.ModifyApplication(appId, std::nullopt, nullptr));
    ASSERT_TRUE(store.DeleteRule(replacement[0].id));
    EXPECT_EQ(Ids(Load(store).at(appId).rules), (std::vector<int32_t> {replacement[1].id}));

    ASSERT_TRUE(store.DeleteApplication(appId));
    EXPECT_EQ(Load(store).size(), 1u);
    EXPECT_EQ(Sql(Db(), "SELECT count(*) FROM tblRules;"), "0\n") << "the application's rules went with it";

    // The entry for 99 must vanish, which shows that loading replaces the map's content instead of
    // adding to it. The second write for group 3 likewise overwrites the first, leaving {false,
    // true}.
    std::map<int32_t, SysGroupState> states {{99, {}}};
    ASSERT_TRUE(store.SetSysGroupState(3, true, false));
    ASSERT_TRUE(store.SetSysGroupState(3, false, true));
    ASSERT_TRUE(store.LoadSysGroupStates(states));
    EXPECT_EQ(states, (std::map<int32_t, SysGroupState> {{3, {false, true}}}));
}

TEST_F(FwStorageTest, SignCacheRowsAreReplacedAndSurviveAReopen)
{
    {
        CFwStorage store(Db());
        // The path column is unique, so the second write for the same path replaces the row and
        // the entry ends as "22", false. The "stale" key below checks that loading clears the map.
        ASSERT_TRUE(store.AddToSignCache("/usr/bin/a", "11", true));
        ASSERT_TRUE(store.AddToSignCache("/usr/bin/a", "22", false));
        ASSERT_TRUE(store.AddToSignCache("/usr/bin/b", "33", true));
    }
    CFwStorage store(Db());
    std::map<std::string, SignCacheEntry> cache {{"stale", {}}};
    ASSERT_TRUE(store.LoadSignCache(cache));
    EXPECT_EQ(
        cache, (std::map<std::string, SignCacheEntry> {{"/usr/bin/a", {"22", false}}, {"/usr/bin/b", {"33", true}}}));
}

// A trigger that raises stands for a statement failing in the middle of a change.
TEST_F(FwStorageTest, AStatementFailingMidwayLeavesNoHalfWrittenApplication)
{
    CFwStorage store(Db());
    Application app = MakeApp("/usr/bin/tool", ApplicationMode::ByRules, {MakeRule(true, "80"), MakeRule(false, "81")});
    ASSERT_TRUE(store.AddApplication(app));
    const auto before = Sql(Db(), "SELECT * FROM tblApps; SELECT * FROM tblRules;");
    // Each trigger fires for one port text only, so rule "1" goes in before rule "99" fails. ABORT
    // undoes just the failing statement, so the earlier ones vanish only if the store rolls back
    // the whole change. The open store sees the triggers because SQLite rereads a changed schema.
    Sql(Db(),
        "CREATE TRIGGER boom BEFORE INSERT ON tblRules WHEN NEW.ports = '99'"
        " BEGIN SELECT RAISE(ABORT, 'injected'); END;"
        "CREATE TRIGGER noDelete BEFORE DELETE ON tblRules WHEN OLD.ports = '81'"
        " BEGIN SELECT RAISE(ABORT, 'injected'); END;");

    Application added
        = MakeApp("/usr/bin/other", ApplicationMode::ByRules, {MakeRule(true, "1"), MakeRule(true, "99")});
    EXPECT_FALSE(store.AddApplication(added));
    EXPECT_EQ(added.id, 0) << "a failed add gives no id";
    EXPECT_TRUE(log.Has("CFwStorage::AddApplication failed : ", log4cplus::ERROR_LOG_LEVEL));

    std::vector<Rule> rules {MakeRule(true, "1"), MakeRule(true, "99")};
    const auto given = rules;
    // Either trigger can stop this change: the stored rules include "81", which cannot be deleted,
    // and the new ones include "99", which cannot be inserted.
    EXPECT_FALSE(store.ModifyApplication(app.id, ApplicationMode::AllowAll, &rules));
    EXPECT_EQ(Ids(rules), Ids(given)) << "the caller's rules keep their ids";
    EXPECT_TRUE(log.Has("CFwStorage::ModifyApplication failed : ", log4cplus::ERROR_LOG_LEVEL));

    EXPECT_FALSE(store.DeleteApplication(app.id));
    EXPECT_TRUE(log.Has("CFwStorage::DeleteApplication failed : ", log4cplus::ERROR_LOG_LEVEL));

    // The dump must match the one taken before the three failed changes, so the mode, the rules
    // and their ids are all as they were.
    EXPECT_EQ(Sql(Db(), "SELECT * FROM tblApps; SELECT * FROM tblRules;"), before);
}

// The signature cache writes from threads that do not hold the rule manager's lock: a row it
// reports written must never be rolled back with a failing change of an application.
TEST_F(FwStorageTest, CacheRowsWrittenDuringAFailingChangeAreKept)
{
    CFwStorage store(Db());
    Sql(Db(),
        "CREATE TRIGGER boom AFTER INSERT ON tblRules WHEN NEW.ports = '99'"
        " BEGIN SELECT RAISE(ABORT, 'injected'); END;");
    std::atomic<int> written {0};
    // Each write uses its own path, from /p/0 to /p/299, so the number of rows must equal the
    // number of writes reported as successful.
    std::thread cache([&] {
        for (int i = 0; i < 300; ++i)
            if (store.AddToSignCache("/p/" + std::to_string(i), "h", true))
                ++written;
    });
    // The two good rules go in before the failing one, so each change has work to roll back while
    // the other thread is writing.
    for (int i = 0; i < 100; ++i) {
        Application app = MakeApp(
            "/usr/bin/x", ApplicationMode::ByRules, {MakeRule(true, "1"), MakeRule(true, "2"), MakeRule(true, "99")});
        EXPECT_FALSE(store.AddApplication(app));
    }
    // The thread must have finished before the rows are loaded, or the two counts could differ
    // merely because writing was still going on.
    cache.join();
    std::map<std::string, SignCacheEntry> rows;
    ASSERT_TRUE(store.LoadSignCache(rows));
    EXPECT_EQ(static_cast<int>(rows.size()), written.load());
    EXPECT_EQ(written.load(), 300);
}

TEST_F(FwStorageTest, AStoreThatCannotOpenFailsEveryOperation)
{
    // SQLite cannot open a directory as a database, which gives a failure to open without touching
    // permissions. The constructor logs it and does not throw, and each later call returns false.
    fs::create_directories(root.path() / "dir");
    CFwStorage store((root.path() / "dir").string());
    EXPECT_TRUE(log.Has("CFwStorage::CFwStorage failed : ", log4cplus::ERROR_LOG_LEVEL));
    std::map<int32_t, Application> apps;
    Application app = MakeApp("/x", ApplicationMode::AllowAll);
    std::map<std::string, SignCacheEntry> cache;
    EXPECT_FALSE(store.Load(apps));
    EXPECT_FALSE(store.AddApplication(app));
    EXPECT_FALSE(store.EnableRule(1, true));
    EXPECT_FALSE(store.AddToSignCache("/x", "1", true));
    EXPECT_FALSE(store.LoadSignCache(cache));
    EXPECT_TRUE(log.Has("CFwStorage::Load failed : ", log4cplus::ERROR_LOG_LEVEL));
}

}  // namespace
