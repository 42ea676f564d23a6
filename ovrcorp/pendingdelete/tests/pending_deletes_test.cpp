/*
 * Runs the store against real files in a temporary folder. One test records a file per case,
 * alters the files, opens the database again as a new start would, and compares the outcomes and
 * what is left on disk. The other checks which paths yield an identity at all.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "common/testing/testkit.h"
#include "ovrcorp/pendingdelete/PendingDeletes.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class PendingDeletesTest : public ::testing::Test {
protected:
    korvelav::testing::TempRoot root;
    fs::path files = root.path() / "files";
    std::string db = (root.path() / CPendingDeletes::kFileName).string();
};

// Each recorded file is deleted at the start pass only if it is still the file recorded.
TEST_F(PendingDeletesTest, StartPassDeletesOnlyTheFilesRecorded)
{
    // name doubles as the file name, so it must be unique among the cases; remains says whether
    // anything, a link included, is at the path afterwards.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> between;  // what happens to the file before the start
        CPendingDeletes::Outcome outcome;
        bool remains;
    };
    const std::vector<Case> cases = {
        {"same", [](const fs::path&) {}, CPendingDeletes::Outcome::Deleted, false},
        {"replaced",
            [](const fs::path& p) {
                // The new file exists beside the old one before the rename, so it is sure to have
                // a different inode.
                Write(p.string() + ".new", "other content");
                fs::rename(p.string() + ".new", p);
            },
            CPendingDeletes::Outcome::Changed, true},
        {"rewritten in place", [](const fs::path& p) { Write(p, "longer content than before"); },
            CPendingDeletes::Outcome::Changed, true},
        {"removed", [](const fs::path& p) { fs::remove(p); }, CPendingDeletes::Outcome::Gone, false},
        {"a link in its place",
            [this](const fs::path& p) {
                // The link leads to a regular file, yet the outcome is Gone because the link
                // itself is what gets examined; it stays in place, hence remains is true.
                Write(files / "elsewhere", "x");
                fs::remove(p);
                fs::create_symlink(files / "elsewhere", p);
            },
            CPendingDeletes::Outcome::Gone, true},
    };
    {
        // The scope closes this store before the files change, so the pass below can rely only on
        // what reached the database.
        CPendingDeletes store(db);
        for (const auto& c : cases) {
            const fs::path p = files / c.name;
            Write(p, "busy content");
            const auto identity = CPendingDeletes::IdentityOf(p.string());
            ASSERT_TRUE(identity) << c.name;
            ASSERT_TRUE(store.Add(*identity));
        }
    }
    for (const auto& c : cases)
        c.between(files / c.name);

    CPendingDeletes store(db);  // the next start
    const auto results = store.DeleteRecorded();
    ASSERT_EQ(results.size(), cases.size());
    // Results come in the order of recording, which is the order of the cases, so one index serves
    // both.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(results[i].item.path, (files / cases[i].name).string());
        EXPECT_EQ(results[i].outcome, cases[i].outcome);
        std::error_code ec;
        // symlink_status does not follow links, so the link left by the last case counts as
        // present.
        EXPECT_EQ(fs::symlink_status(files / cases[i].name, ec).type() != fs::file_type::not_found, cases[i].remains);
    }
    EXPECT_TRUE(store.Items().empty()) << "the records are cleared";
    EXPECT_TRUE(CPendingDeletes(db).DeleteRecorded().empty()) << "and stay cleared";
}

TEST_F(PendingDeletesTest, IdentityIsOnlyForAPlainRegularFile)
{
    Write(files / "plain", "x");
    // The target is a valid plain file, so a refusal can only be due to the link.
    fs::create_symlink(files / "plain", files / "link");
    EXPECT_TRUE(CPendingDeletes::IdentityOf((files / "plain").string()));
    EXPECT_FALSE(CPendingDeletes::IdentityOf((files / "link").string()));
    EXPECT_FALSE(CPendingDeletes::IdentityOf(files.string()));
    // This names the plain file once normalized, but is refused for not being in normal form
    // already.
    EXPECT_FALSE(CPendingDeletes::IdentityOf((files / "x/../plain").string()));
    EXPECT_FALSE(CPendingDeletes::IdentityOf("relative/plain"));
}

}  // namespace
