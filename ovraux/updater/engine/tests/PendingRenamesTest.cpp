// Replacements waiting for the next start: staged beside their targets, carried out all or none.
#include "ovraux/updater/engine/PendingRenames.h"
#include "ovraux/updater/engine/tests/ScriptFixture.h"

namespace UpdateEngine::testing {
namespace {

class PendingRenamesTest : public ScriptTest {
protected:
    fs::path App(const std::string& name) const { return root_.path() / "opt/korvelav" / name; }
    std::vector<std::string> logged_;
    std::function<void(const std::string&)> log_ = [this](const std::string& line) { logged_.push_back(line); };
};

TEST_F(PendingRenamesTest, StagedFilesReplaceTheirTargetsAndTheListIsCleared)
{
    WriteFile(App("prog"), "old prog", fs::perms(0755));
    WriteFile(work_ / "prog", "new prog");
    WriteFile(work_ / "lib.so", "new lib");
    ASSERT_TRUE(StageReplacement((work_ / "prog").string(), App("prog").string()));
    ASSERT_TRUE(StageReplacement((work_ / "lib.so").string(), App("lib.so").string()));
    ASSERT_TRUE(StageText("2.0.0.1\n", App("app.ver").string()));
    // Staged again for the same target: the later one is the one that waits.
    WriteFile(work_ / "prog", "newer prog");
    ASSERT_TRUE(StageReplacement((work_ / "prog").string(), App("prog").string()));
    EXPECT_EQ(PendingRenames().size(), 3u);
    EXPECT_EQ(ReadFile(App("prog")), "old prog");

    const RenameOutcome outcome = ApplyPendingRenames(log_);
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(outcome.replaced, 3u);
    EXPECT_EQ(ReadFile(App("prog")), "newer prog");
    // The target's mode goes with the new content.
    EXPECT_EQ(fs::status(App("prog")).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(ReadFile(App("lib.so")), "new lib");
    EXPECT_EQ(ReadFile(App("app.ver")), "2.0.0.1\n");
    EXPECT_TRUE(PendingRenames().empty());
    for (const auto& entry : fs::directory_iterator(App(""))) {
        EXPECT_NE(entry.path().extension(), ".zaf") << entry.path();
        EXPECT_NE(entry.path().extension(), ".zbk") << entry.path();
    }
    ASSERT_EQ(logged_.size(), 1u);
    // Nothing waits: nothing happens, nothing is logged.
    EXPECT_EQ(ApplyPendingRenames(log_).replaced, 0u);
    EXPECT_EQ(logged_.size(), 1u);
}

TEST_F(PendingRenamesTest, OneFailedRenamePutsEveryTargetBack)
{
    WriteFile(App("a"), "old a");
    WriteFile(App("b"), "old b");
    WriteFile(work_ / "a", "new a");
    WriteFile(work_ / "b", "new b");
    WriteFile(work_ / "c", "new c");
    ASSERT_TRUE(StageReplacement((work_ / "a").string(), App("a").string()));
    ASSERT_TRUE(StageReplacement((work_ / "c").string(), App("c").string()));  // no old file
    ASSERT_TRUE(StageReplacement((work_ / "b").string(), App("b").string()));
    ASSERT_TRUE(ScheduleRename(App("d.zaf").string(), App("d").string()));  // staged file gone
    const RenameOutcome outcome = ApplyPendingRenames(log_);
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(ReadFile(App("a")), "old a");
    EXPECT_EQ(ReadFile(App("b")), "old b");
    EXPECT_FALSE(fs::exists(App("c")));
    for (const char* left : {"a.zaf", "b.zaf", "c.zaf", "a.zbk", "b.zbk"})
        EXPECT_FALSE(fs::exists(App(left))) << left;
    EXPECT_TRUE(PendingRenames().empty());
    ASSERT_EQ(logged_.size(), 1u);
    EXPECT_NE(logged_[0].find("every file put back"), std::string::npos) << logged_[0];
    EXPECT_NE(logged_[0].find(App("d.zaf").string()), std::string::npos) << logged_[0];
}

}  // namespace
}  // namespace UpdateEngine::testing
