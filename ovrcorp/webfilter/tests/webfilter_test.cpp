// Verdicts, user rules and category packages of the web filter.
#include "ovrcorp/webfilter/tests/WebFilterFixture.h"
#include "ovrcorp/webfilter/tests/PackageFixture.h"

#include <vector>

namespace webfiltertest {
namespace {

using WebFilter::Category;
using WebFilter::CWebFilter;
using WebFilter::WfRule;

// Collects the rules by position, so the order of the result is part of each comparison made with
// it.
std::vector<WfRule> Rules(const WebFilter::CWebFilterImpl& filter)
{
    std::vector<WfRule> out;
    for (int32_t i = 0; i < filter.GetUserRulesCount(); ++i) {
        WfRule rule;
        EXPECT_TRUE(filter.GetUserRuleByPos(rule, i));
        out.push_back(rule);
    }
    return out;
}

// A host matches a name equal to it or one of its parents, cut at the dots. User rules are tried
// for all parents before the package counts, so shop.example.com gets 2 from the rule for
// example.com although the package blocks exactly that name.
TEST_F(WebFilterTest, VerdictsOfUserRulesOverPackageAndParentDomains)
{
    auto& filter = Open();
    ASSERT_GT(filter.AddUserRule("example.com", Category::ContentRestricted), 0);
    ASSERT_GT(filter.AddUserRule("blocked.net", Category::Blocked), 0);
    filter.SetCategories({{"shop.example.com", Category::Blocked}, {"casino.test", Category::Blocked},
        {"kids.test", Category::ContentRestricted}});
    // Verdict 0 means no match, 1 Blocked and 2 ContentRestricted. badexample.com ends in a known
    // name but not at a dot, and com or test are only parents of known names, so they stay 0.
    const struct {
        const char* host;
        int32_t verdict;
    } cases[] = {
        {"example.com", 2},
        {"shop.example.com", 2},  // the user rule for the parent wins over the package entry
        {"a.b.example.com", 2},
        {"badexample.com", 0},
        {"com", 0},
        {"blocked.net", 1},
        {"www.blocked.net", 1},
        {"casino.test", 1},
        {"a.b.casino.test", 1},
        {"kids.test", 2},
        {"test", 0},
        {"example.com:8080", 0},  // looked up with its port
        {"Example.com", 0},  // keys are lower case; callers lower the host
        {"example.com.", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filter.CheckDomain(c.host), c.verdict) << c.host;
}

// The package table probes past taken slots: every name of a large package is found with its
// own category, and names next to them are not.
TEST_F(WebFilterTest, EveryNameOfALargePackageIsFoundAndNothingElse)
{
    auto& filter = Open();
    WebFilter::CategoryMap map;
    // Categories alternate with i % 3: n0 and n3 are restricted, n1 and n2 blocked. A lookup that
    // stopped at a wrong slot would often show the wrong verdict.
    for (int i = 0; i < 20000; ++i)
        map.emplace("n" + std::to_string(i) + ".test", i % 3 ? Category::Blocked : Category::ContentRestricted);
    filter.SetCategories(std::move(map));
    for (int i = 0; i < 20000; ++i) {
        const std::string name = "n" + std::to_string(i) + ".test";
        ASSERT_EQ(filter.CheckDomain("www." + name), i % 3 ? 1 : 2) << name;
        // Misses must end too: m5.test differs in the first letter, and n5.tes lacks the last one.
        ASSERT_EQ(filter.CheckDomain("m" + std::to_string(i) + ".test"), 0) << name;
        ASSERT_EQ(filter.CheckDomain(name.substr(0, name.size() - 1)), 0) << name;
    }
    filter.SetCategories({});
    EXPECT_EQ(filter.CheckDomain("n1.test"), 0) << "an empty package clears the table";
}

TEST_F(WebFilterTest, AddedRulesAreNormalisedAndDuplicatesInOtherCaseRefused)
{
    CWebFilter filter(DbPath().string());
    std::vector<WfRule> added;
    // Connected before the first rule is added, so the list holds each addition that was
    // announced.
    filter.RuleAdded.connect([&](const WfRule& rule) { added.push_back(rule); });

    const int32_t id = filter.AddUserRule("  Example.COM \t", Category::Blocked);
    ASSERT_GT(id, 0);
    // The signal carries the trimmed, lower-case domain and the id given by the store, not the
    // caller's text.
    ASSERT_EQ(added, (std::vector<WfRule> {{id, "example.com", Category::Blocked}}));
    WfRule rule;
    ASSERT_TRUE(filter.GetUserRuleByPos(rule, 0));
    EXPECT_EQ(rule, (WfRule {id, "example.com", Category::Blocked}));

    // The comparison is made after lower-casing, which is why the log shows the normalised name. A
    // different category does not make it a new rule.
    EXPECT_EQ(filter.AddUserRule("EXAMPLE.com", Category::ContentRestricted), -1);
    EXPECT_EQ(log_.Count("AddUserRule failed : Domain 'example.com' already exists"), 1);
    // A domain that is empty once trimmed would be dropped by the store at the next start.
    EXPECT_EQ(filter.AddUserRule(" \t ", Category::Blocked), -1);
    EXPECT_EQ(filter.GetUserRulesCount(), 1);
    // Refused additions announce nothing.
    EXPECT_EQ(added.size(), 1u);
    // The row in the file must hold the normalised domain as well, or the next start would read
    // something else than memory has now.
    EXPECT_EQ(Sql(DbPath(), "SELECT id, domain, category FROM tblDomains"), std::to_string(id) + "|example.com|1\n");
}

TEST_F(WebFilterTest, ModifyKeepsOrChangesTheDomainButNeverTakesAnothersOrAnEmptyOne)
{
    auto& filter = Open();
    const int32_t a = filter.AddUserRule("a.example", Category::Blocked);
    const int32_t b = filter.AddUserRule("b.example", Category::Blocked);
    std::vector<WfRule> updated;
    filter.RuleUpdated.connect([&](const WfRule& rule) { updated.push_back(rule); });

    // A rule's own domain in other case is no duplicate of itself; without that exception a change
    // of category alone would be refused.
    EXPECT_TRUE(filter.ModifyUserRule({a, "A.Example", Category::ContentRestricted})) << "same domain, new category";
    EXPECT_EQ(filter.CheckDomain("a.example"), 2);

    // The new domain is trimmed and lower-cased before the search for duplicates, so the leading
    // space and the capital do not hide b.example.
    EXPECT_FALSE(filter.ModifyUserRule({a, " B.example", Category::Blocked}));
    EXPECT_EQ(log_.Count("ModifyUserRule : Domain b.example already exists"), 1);
    EXPECT_FALSE(filter.ModifyUserRule({a, "  ", Category::Blocked}));
    EXPECT_FALSE(filter.ModifyUserRule({99, "c.example", Category::Blocked}));
    EXPECT_EQ(log_.Count("ModifyUserRule : Rule #99 not found"), 1);

    EXPECT_TRUE(filter.ModifyUserRule({b, "C.example", Category::ContentRestricted}));
    // The old name has to leave the lookup along with the rename, or it would go on being blocked.
    EXPECT_EQ(filter.CheckDomain("b.example"), 0);
    EXPECT_EQ(filter.CheckDomain("www.c.example"), 2);
    // Two successful changes, two signals: the three refused ones in between announced nothing.
    EXPECT_EQ(updated,
        (std::vector<WfRule> {
            {a, "a.example", Category::ContentRestricted}, {b, "c.example", Category::ContentRestricted}}));
    const std::vector<WfRule> expected {
        {a, "a.example", Category::ContentRestricted}, {b, "c.example", Category::ContentRestricted}};
    EXPECT_EQ(Rules(filter), expected);
    // Opening again takes the rules from the database file, so this compares what was written and
    // not what memory held.
    EXPECT_EQ(Rules(Open()), expected) << "as stored";
}

// Positions have no gaps: once a is deleted, b moves from position 1 to 0. Callers must not keep a
// position across a deletion; the id stays valid.
TEST_F(WebFilterTest, PositionsFollowIdsAfterDeletesAndOutOfRangeIsRefused)
{
    auto& filter = Open();
    const int32_t a = filter.AddUserRule("a.example", Category::Blocked);
    const int32_t b = filter.AddUserRule("b.example", Category::ContentRestricted);
    const int32_t c = filter.AddUserRule("c.example", Category::Blocked);
    std::vector<int32_t> deleted;
    filter.RuleDeleted.connect([&](int32_t id) { deleted.push_back(id); });

    filter.DeleteUserRule(a);
    WfRule rule;
    ASSERT_TRUE(filter.GetUserRuleByPos(rule, 0));
    EXPECT_EQ(rule, (WfRule {b, "b.example", Category::ContentRestricted}));
    // Deleting the same id again is logged and sends no second signal.
    filter.DeleteUserRule(a);
    EXPECT_EQ(log_.Count("DeleteUserRule : Rule #" + std::to_string(a) + " not found"), 1);
    EXPECT_EQ(deleted, std::vector<int32_t> {a});
    EXPECT_EQ(filter.CheckDomain("a.example"), 0);

    // SQLite gives a new row one more than the largest id present. As c still exists, the re-added
    // domain gets a higher id and comes last, not back in its old place.
    const int32_t d = filter.AddUserRule("a.example", Category::Blocked);
    EXPECT_GT(d, c);
    EXPECT_EQ(Rules(filter),
        (std::vector<WfRule> {{b, "b.example", Category::ContentRestricted}, {c, "c.example", Category::Blocked},
            {d, "a.example", Category::Blocked}}));

    // Recognisable values, so that a refused call which wrote to the rule would be noticed.
    const WfRule untouched {7, "untouched", Category::ContentRestricted};
    // Both edges: just below the first position, and the count itself, which is 3 here while the
    // last valid position is 2.
    for (int32_t index : {-1, filter.GetUserRulesCount()}) {
        rule = untouched;
        EXPECT_FALSE(filter.GetUserRuleByPos(rule, index));
        EXPECT_EQ(rule, untouched);
        EXPECT_EQ(log_.Count("GetUserRuleByPos failed : index " + std::to_string(index) + " is out of range"), 1);
    }
}

// A change must reach the store to count. When it fails there, the rule list, the lookup and the
// listeners must see nothing of it.
TEST_F(WebFilterTest, StoreRefusingAChangeLeavesMemoryAsItWas)
{
    auto& filter = Open();
    const int32_t a = filter.AddUserRule("a.example", Category::Blocked);
    int signals = 0;
    // Connected after the first addition, so a correct run leaves the counter at 0.
    filter.RuleAdded.connect([&](const WfRule&) { ++signals; });
    filter.RuleUpdated.connect([&](const WfRule&) { ++signals; });
    filter.RuleDeleted.connect([&](int32_t) { ++signals; });
    // Dropping the table from outside makes each later statement of the open store fail.
    Sql(DbPath(), "DROP TABLE tblDomains");

    EXPECT_EQ(filter.AddUserRule("b.example", Category::Blocked), -1);
    EXPECT_FALSE(filter.ModifyUserRule({a, "c.example", Category::ContentRestricted}));
    filter.DeleteUserRule(a);
    EXPECT_EQ(Rules(filter), (std::vector<WfRule> {{a, "a.example", Category::Blocked}}));
    EXPECT_EQ(filter.CheckDomain("b.example"), 0);
    EXPECT_EQ(signals, 0);
    EXPECT_TRUE(log_.Contains("CWFStorage::AddRule failed : "));
    EXPECT_TRUE(log_.Contains("CWFStorage::ModifyRule failed : "));
    EXPECT_TRUE(log_.Contains("CWFStorage::DeleteRule failed : "));
}

TEST_F(WebFilterTest, EnabledChangedFiresOncePerChangeThroughTheFacade)
{
    CWebFilter filter(DbPath().string());
    std::vector<bool> fired;
    // Setting the value it already has sends no signal. Of the four calls false, true, true,
    // false, the first and third change nothing, which leaves true and false.
    filter.EnabledChanged.connect([&](bool on) { fired.push_back(on); });
    EXPECT_FALSE(filter.IsEnabled());
    filter.SetEnabled(false);
    filter.SetEnabled(true);
    filter.SetEnabled(true);
    EXPECT_TRUE(filter.IsEnabled());
    filter.SetEnabled(false);
    EXPECT_EQ(fired, (std::vector<bool> {true, false}));
}

TEST_F(WebFilterTest, RepeatedDomainsInTheStoreKeepTheLowerIdAndDeleteSafely)
{
    // Opened once so that the table exists, then closed before the shell writes rows into it.
    Open();
    filter_.reset();
    // The higher id is inserted first, so keeping 3 shows that the id decides and not the order of
    // insertion. The names differ in case and collide only once lower-cased.
    Sql(DbPath(),
        "INSERT INTO tblDomains VALUES(5,'example.com',2); INSERT INTO tblDomains VALUES(3,'Example.COM',1);");
    auto& filter = Open();
    EXPECT_EQ(Rules(filter), (std::vector<WfRule> {{3, "example.com", Category::Blocked}}));
    EXPECT_EQ(log_.Count("CWFStorage::GetRules : Rule #5 repeats domain 'example.com'. Rule ignored."), 1);
    // Deleting the rule that was kept must also empty the lookup; the ignored repeat may not take
    // its place.
    filter.DeleteUserRule(3);
    EXPECT_EQ(filter.GetUserRulesCount(), 0);
    EXPECT_EQ(filter.CheckDomain("example.com"), 0);
}

// Category packages through the package reader: each good one replaces the categories whole, a
// bad one keeps them.
TEST(WebFilterPackage, CategoriesLoadAndSwapAndABadPackageKeepsThem)
{
    // Declared first so that it outlives the filter, whose database lies in the machine's folder.
    packagetest::Machine machine;
    korvelav::testing::LogCapture log("webfilter");
    WebFilter::CWebFilterImpl filter((machine.Root() / "WebFilter.db").string());
    const fs::path file = machine.Root() / "Bases/wf001.dat";

    machine.Pack(file,
        "<webfilter version=\"1\"><domains><domain category=\"1\">Casino.Test</domain>"
        "<domain category=\"2\">kids.test</domain></domains></webfilter>");
    ASSERT_TRUE(filter.LoadCategories(file.string()));
    EXPECT_EQ(filter.CheckDomain("www.casino.test"), 1);
    EXPECT_EQ(filter.CheckDomain("kids.test"), 2);

    machine.Pack(file,
        "<webfilter version=\"1\"><domains><domain category=\"2\">casino.test</domain>"
        "</domains></webfilter>");
    ASSERT_TRUE(filter.LoadCategories(file.string()));
    EXPECT_EQ(filter.CheckDomain("casino.test"), 2);
    EXPECT_EQ(filter.CheckDomain("kids.test"), 0) << "replaced whole";

    // Both are properly packed, so they get through the container checks and fail later: one on
    // its version, the other because the XML is broken off.
    for (const std::string& bad : {std::string("<webfilter version=\"2\"/>"), std::string("<webfilter")}) {
        machine.Pack(file, bad);
        EXPECT_FALSE(filter.LoadCategories(file.string())) << bad;
        EXPECT_EQ(filter.CheckDomain("casino.test"), 2) << bad;
    }
    // This one fails earlier, as its 12 bytes are shorter than the header. A missing file must
    // have the same effect: the last good categories stay in force.
    packagetest::WriteFile(file, "QPKG damaged");
    EXPECT_FALSE(filter.LoadCategories(file.string()));
    EXPECT_FALSE(filter.LoadCategories((machine.Root() / "Bases/missing.dat").string()));
    EXPECT_EQ(filter.CheckDomain("casino.test"), 2);
}

}  // namespace
}  // namespace webfiltertest
