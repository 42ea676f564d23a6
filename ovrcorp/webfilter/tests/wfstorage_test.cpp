// The rule store, looked at and seeded with the sqlite3 shell.
#include "ovrcorp/webfilter/tests/WebFilterFixture.h"

#include <vector>

namespace webfiltertest {
namespace {

using WebFilter::Category;
using WebFilter::CWFStorage;
using WebFilter::WfRule;

TEST_F(WebFilterTest, NewFileGetsVersionOneAndTheTable)
{
    {
        // The inner scope closes the store, so that the shell looks at a finished file.
        CWFStorage store(DbPath().string());
    }
    EXPECT_EQ(log_.Count("Creating internal structure"), 1);
    EXPECT_EQ(Sql(DbPath(), "PRAGMA user_version"), "1\n");
    EXPECT_EQ(
        Sql(DbPath(), ".schema"), "CREATE TABLE tblDomains(id INTEGER PRIMARY KEY, domain TEXT, category INTEGER);\n");
    {
        // Opening a second time must not build the table again, which would throw away stored
        // rules; the log count therefore stays at 1.
        CWFStorage again(DbPath().string());
    }
    EXPECT_EQ(log_.Count("Creating internal structure"), 1) << "a version-1 file is used as it is";
}

// The store itself takes an empty domain and writes NULL for it, but leaves that row out when
// reading, with a warning. Refusing empty domains is left to the filter above it.
TEST_F(WebFilterTest, IdsAreRowIdsAndAnEmptyDomainIsStoredAsNull)
{
    CWFStorage store(DbPath().string());
    // The id of -1 is only a placeholder: AddRule writes the row id into the rule it was given,
    // and the later calls use that.
    WfRule a {-1, "a.example", Category::Blocked};
    WfRule b {-1, "b.example", Category::ContentRestricted};
    WfRule empty {-1, "", Category::Blocked};
    ASSERT_TRUE(store.AddRule(a));
    ASSERT_TRUE(store.AddRule(b));
    ASSERT_TRUE(store.AddRule(empty));
    EXPECT_LT(a.id, b.id);
    EXPECT_LT(b.id, empty.id);
    EXPECT_EQ(Sql(DbPath(), "SELECT id, domain IS NULL, quote(domain), category FROM tblDomains ORDER BY id"),
        std::to_string(a.id) + "|0|'a.example'|1\n" + std::to_string(b.id) + "|0|'b.example'|2\n"
            + std::to_string(empty.id) + "|1|NULL|1\n");

    b.domain = "c.example";
    ASSERT_TRUE(store.ModifyRule(b));
    ASSERT_TRUE(store.DeleteRule(a.id));
    ASSERT_TRUE(store.DeleteRule(12345)) << "no such row is no failure";
    std::vector<WfRule> rules;
    ASSERT_TRUE(store.GetRules(rules));
    // Only b is left, under its new name: a was deleted and the empty rule is ignored.
    EXPECT_EQ(rules, (std::vector<WfRule> {b}));
    EXPECT_EQ(log_.Count("CWFStorage::GetRules : Rule #" + std::to_string(empty.id) + " is invalid. Rule ignored."), 1);
}

TEST_F(WebFilterTest, InvalidRowsAreSkippedWithAWarning)
{
    {
        CWFStorage store(DbPath().string());
    }
    // A row counts only with a category of 1 or 2, a domain that is not empty or NULL, and an id
    // other than 0. Rows 2 and 8 meet this; the second is lower-cased while loading.
    Sql(DbPath(),
        "INSERT INTO tblDomains VALUES(1,'zero.example',0);"
        "INSERT INTO tblDomains VALUES(2,'good.example',1);"
        "INSERT INTO tblDomains VALUES(3,'three.example',3);"
        "INSERT INTO tblDomains VALUES(4,'null.example',NULL);"
        "INSERT INTO tblDomains VALUES(5,'',1);"
        "INSERT INTO tblDomains VALUES(6,NULL,2);"
        "INSERT INTO tblDomains VALUES(0,'idzero.example',1);"
        "INSERT INTO tblDomains VALUES(8,'Kids.Example',2);");
    auto& filter = Open();
    ASSERT_EQ(filter.GetUserRulesCount(), 2);
    WfRule rule;
    ASSERT_TRUE(filter.GetUserRuleByPos(rule, 0));
    EXPECT_EQ(rule, (WfRule {2, "good.example", Category::Blocked}));
    ASSERT_TRUE(filter.GetUserRuleByPos(rule, 1));
    EXPECT_EQ(rule, (WfRule {8, "kids.example", Category::ContentRestricted}));
    // Each skipped row gets its own warning, so that a lost rule can be traced to its id.
    for (int id : {1, 3, 4, 5, 6, 0})
        EXPECT_EQ(log_.Count("CWFStorage::GetRules : Rule #" + std::to_string(id) + " is invalid. Rule ignored."), 1)
            << id;
}

TEST_F(WebFilterTest, OlderFilesAreBuiltAnew)
{
    // SQLite reports user_version 0 for a file that never set it. A table in such a file is not
    // kept: the old row is gone afterwards and the version is 1.
    Sql(DbPath(),
        "CREATE TABLE tblDomains(id INTEGER PRIMARY KEY, domain TEXT, category INTEGER, extra TEXT);"
        "INSERT INTO tblDomains VALUES(1,'old.example',1,'x');");
    {
        CWFStorage store(DbPath().string());
    }
    EXPECT_EQ(log_.Count("Creating internal structure"), 1);
    EXPECT_EQ(Sql(DbPath(), "SELECT count(*) FROM tblDomains; PRAGMA user_version"), "0\n1\n");

    // A negative version takes another path, logged as an update, and also ends at 1.
    Sql(DbPath(), "PRAGMA user_version=-3");
    {
        CWFStorage store(DbPath().string());
    }
    EXPECT_EQ(log_.Count("Updating storage to version 1"), 1);
    EXPECT_EQ(Sql(DbPath(), "PRAGMA user_version"), "1\n");
}

TEST_F(WebFilterTest, AStoreThatCannotOpenFailsEachOperation)
{
    // SQLite cannot open a folder as a database. The constructor logs this and does not throw, so
    // callers learn of it from each operation returning false.
    fs::create_directories(DbPath());  // a folder where the file should be
    CWFStorage store(DbPath().string());
    EXPECT_TRUE(log_.Contains("CWFStorage::CWFStorage failed : "));
    WfRule rule {-1, "a.example", Category::Blocked};
    std::vector<WfRule> rules;
    EXPECT_FALSE(store.AddRule(rule));
    EXPECT_FALSE(store.GetRules(rules));
    EXPECT_FALSE(store.ModifyRule(rule));
    EXPECT_FALSE(store.DeleteRule(1));
    for (const char* op : {"AddRule", "GetRules", "ModifyRule", "DeleteRule"})
        EXPECT_TRUE(log_.Contains(std::string("CWFStorage::") + op + " failed : ")) << op;

    // A filter over such a store can still be created, but it has no rules and takes none.
    WebFilter::CWebFilterImpl filter(DbPath().string());
    EXPECT_EQ(filter.GetUserRulesCount(), 0);
    EXPECT_EQ(filter.AddUserRule("a.example", Category::Blocked), -1);
}

}  // namespace
}  // namespace webfiltertest
