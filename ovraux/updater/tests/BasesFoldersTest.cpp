// The bases folders: numbering, the folder of a version, and the switch to a new folder.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "common/testing/testkit.h"
#include "ovraux/updater/BasesFolders.h"

namespace {

namespace fs = std::filesystem;
using namespace BasesFolders;

// Builds small bases folders on disk and checks how they are numbered, found by version and
// switched. A set consists of the engine Tamrel.DLL, avbd.ver with the version, and data files;
// delivered files wait in tmp, and avbd.cur holds the path of the set in use. A switch combines
// the old set with tmp in the next base-N folder and then avbd.cur names that folder. Each test
// works in a temporary root of its own.
class BasesFoldersTest : public ::testing::Test {
protected:
    static void Write(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Each file's text contains the version, so a read after a switch shows which set the file
    // came from.
    void MakeBases(const fs::path& folder, const std::string& version)
    {
        Write(folder / "Tamrel.DLL", "engine of " + version);
        Write(folder / "avbd.ver", version + "\n");
        Write(folder / "daily.cvd", "signatures of " + version);
    }
    static unsigned Mode(const fs::path& path)
    {
        // Zeroed first, so a failed stat gives mode 0, which matches none of the expected modes.
        struct stat st { };
        ::stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

    korvelav::testing::TempRoot temp_ {"kbf"};
    // Must stay declared after temp_, since members are initialised in that order and this one
    // uses its path.
    fs::path root_ = temp_.path() / "Bases";
};

TEST_F(BasesFoldersTest, NextFolderIsOneAboveTheHighestNumber)
{
    // The prefix matches in any letter case and the number ends at the first non-digit: BASE-12abc
    // counts as 12, so base-13 follows. Names without a number, or with another prefix such as
    // basex-9, do not count. Gaps are not filled: 1, 3 and 7 lead to 8.
    struct Case {
        std::vector<std::string> folders;
        std::string next;
    } cases[] = {
        {{}, "base-1"},
        {{"base-1", "base-7", "Base-3"}, "base-8"},
        {{"base-x", "base-", "tmp", "basex-9"}, "base-1"},
        {{"BASE-12abc"}, "base-13"},
    };
    for (const Case& c : cases) {
        fs::remove_all(root_);
        for (const std::string& folder : c.folders)
            fs::create_directories(root_ / folder);
        // If plain files counted, each case would yield base-100.
        Write(root_ / "base-99", "a file, not a folder");
        const std::string next = NextBasesFolder(root_.string());
        EXPECT_EQ(next, (root_ / c.next).string());
        EXPECT_TRUE(fs::is_directory(next));
        EXPECT_EQ(Mode(next), 0755u);
    }
}

TEST_F(BasesFoldersTest, TheFolderOfAVersion)
{
    MakeBases(root_, "1.0.0.5");
    MakeBases(root_ / "base-3", "1.0.0.7");
    MakeBases(root_ / "base-0", "1.0.0.9");  // no number above 0
    MakeBases(root_ / "base-2", "1.0.0.8");
    fs::remove(root_ / "base-2/Tamrel.DLL");  // no bases folder without the engine
    struct Case {
        std::string version;
        fs::path folder;
    } cases[] = {
        {"1.0.0.5", root_},
        {"1,0,0,7", root_ / "base-3"},
        {"1.0.0.9", {}},
        {"1.0.0.8", {}},
        {"1.0.0", {}},
        {"1.0.0.5.1", {}},
        {"256.0.0.0", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindBasesFolderByVersion(root_.string(), c.version), c.folder.string()) << c.version;
}

TEST_F(BasesFoldersTest, FirstSwitchBuildsBase1FromTheOldSetAndTheDeliveredFiles)
{
    MakeBases(root_, "1.0.0.5");
    Write(root_ / "extra.dat", "old extra");
    Write(root_ / "tmp/daily.cvd", "new signatures");
    Write(root_ / "tmp/fresh.dat", "fresh");
    // Delivered with a narrow mode, so the 0644 check below shows that the switch sets the mode
    // itself.
    fs::permissions(root_ / "tmp/fresh.dat", fs::perms(0600));
    // Before the first switch the set in use lies in the root itself, so no numbered folder exists
    // yet and the new one becomes base-1.
    Write(root_ / "avbd.cur", (root_).string());
    SwitchBasesFolder(root_.string(), "1.0.0.5", "1.0.0.6");
    const fs::path made = root_ / "base-1";
    EXPECT_EQ(Read(made / "daily.cvd"), "new signatures");
    EXPECT_EQ(Read(made / "fresh.dat"), "fresh");
    EXPECT_EQ(Read(made / "extra.dat"), "old extra");
    EXPECT_EQ(Read(made / "Tamrel.DLL"), "engine of 1.0.0.5");
    EXPECT_EQ(Read(made / "avbd.ver"), "1.0.0.6\n");
    EXPECT_EQ(Read(root_ / "avbd.cur"), made.string() + "\n");
    EXPECT_FALSE(fs::exists(root_ / "tmp"));
    // The old set stays as it was.
    EXPECT_EQ(Read(root_ / "daily.cvd"), "signatures of 1.0.0.5");
    EXPECT_EQ(Mode(made), 0755u);
    for (const auto& entry : fs::directory_iterator(made)) {
        EXPECT_EQ(Mode(entry.path()), 0644u) << entry.path();
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    }

    // The next switch starts from base-1.
    Write(root_ / "tmp/daily.cvd", "newer signatures");
    SwitchBasesFolder(root_.string(), "1.0.0.6", "1.0.0.7");
    EXPECT_EQ(Read(root_ / "base-2/daily.cvd"), "newer signatures");
    EXPECT_EQ(Read(root_ / "base-2/fresh.dat"), "fresh");
    EXPECT_EQ(Read(root_ / "avbd.cur"), (root_ / "base-2").string() + "\n");
}

TEST_F(BasesFoldersTest, ASwitchKeepsOnlyTheNewSetAndTheOnesBeforeIt)
{
    MakeBases(root_ / "base-1", "1.0.0.1");
    MakeBases(root_ / "base-2", "1.0.0.2");
    MakeBases(root_ / "base-3", "1.0.0.3");
    Write(root_ / "base-3/main.kvb", "signatures of 3");
    // Written without a line end, while a switch writes one. Both forms must be readable: the
    // first pass below reads this one, the second reads what the first switch wrote.
    Write(root_ / "avbd.cur", (root_ / "base-3").string());
    fs::create_directories(root_ / "unrelated");
    // The first pass makes base-4 from base-3, the second base-5 from base-4. main.kvb is never
    // delivered, so it reaches base-5 only by being carried over twice.
    for (const char* version : {"1.0.0.4", "1.0.0.5"}) {
        SCOPED_TRACE(version);
        Write(root_ / "tmp/daily.cvd", std::string("daily of ") + version);
        const std::optional<std::string> installed = InstalledBasesVersion(root_.string());
        ASSERT_TRUE(installed);
        SwitchBasesFolder(root_.string(), *installed, version);
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(root_))
        left.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before comparing.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string> {"avbd.cur", "base-4", "base-5", "unrelated"}));
    // The set in use before the last switch is whole, and the new one holds its files too.
    EXPECT_EQ(Read(root_ / "base-4/daily.cvd"), "daily of 1.0.0.4");
    EXPECT_EQ(Read(root_ / "base-5/main.kvb"), "signatures of 3");
    EXPECT_EQ(Read(root_ / "base-5/daily.cvd"), "daily of 1.0.0.5");
    EXPECT_EQ(Read(root_ / "base-4/avbd.ver"), "1.0.0.4\n");
    EXPECT_EQ(Read(root_ / "base-5/avbd.ver"), "1.0.0.5\n");
}

TEST_F(BasesFoldersTest, AKilledSwitchLeavesAWholeSetAndTheNextSwitchCompletes)
{
    // Each set holds the engine, its version and 24 files whose contents name the set.
    constexpr int kFiles = 24;
    // File sizes run from about 20000 to 43000 bytes. The fill letter repeats after 26 sets, so
    // the set number is appended to keep contents distinct.
    const auto deliver = [&](int set) {
        for (int i = 0; i < kFiles; ++i)
            Write(root_ / "tmp" / ("f" + std::to_string(i) + ".kvb"),
                std::string(20000 + i * 1000, static_cast<char>('a' + set % 26)) + std::to_string(set));
        Write(root_ / "tmp/Tamrel.DLL", "engine of set " + std::to_string(set));
    };
    const auto version = [](int set) { return "1.0." + std::to_string(set / 1000) + "." + std::to_string(set % 1000); };
    // The set "avbd.cur" names: whole, with every file of one set.
    const auto whole = [&](int& set) {
        const std::optional<std::string> installed = InstalledBasesVersion(root_.string());
        if (!installed)
            return false;
        const std::string folder = Read(root_ / "avbd.cur");
        const fs::path named(folder.substr(0, folder.find('\n')));
        set = std::stoi(installed->substr(installed->rfind('.') + 1)) + 1000 * std::stoi(installed->substr(4));
        for (int i = 0; i < kFiles; ++i) {
            const std::string expected
                = std::string(20000 + i * 1000, static_cast<char>('a' + set % 26)) + std::to_string(set);
            if (Read(named / ("f" + std::to_string(i) + ".kvb")) != expected)
                return false;
        }
        return Read(named / "Tamrel.DLL") == "engine of set " + std::to_string(set);
    };
    deliver(1);
    // There is no old set yet, so the first one comes from tmp alone, which is why the engine is
    // delivered as well.
    SwitchBasesFolder(root_.string(), "", version(1));
    std::mt19937 random(20261231);
    int set = 1;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(whole(set));
        // A killed switch may have left part of its delivery here, so the folder is cleared to
        // hold files of one set only.
        fs::remove_all(root_ / "tmp");
        deliver(set + 1);
        // The child leaves by _exit in both branches. A normal return would carry on with the test
        // in a second process and run the fixture's cleanup on folders the parent still uses.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                SwitchBasesFolder(root_.string(), version(set), version(set + 1));
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        // The kill lands somewhere in the switch (or after it): a random point, not a wait.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 6000));
        ::kill(child, SIGKILL);
        int status = 0;
        // The child must be gone before the disk is read, or it could still be writing. Its status
        // is not judged, as being killed is an expected end.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        int now = 0;
        ASSERT_TRUE(whole(now)) << "a killed switch left a mixed or broken set";
        EXPECT_TRUE(now == set || now == set + 1) << now;
        // The next round starts from the set that survived, whichever side of the switch the kill
        // fell on.
        set = now;
    }
    // After all that the next switch completes.
    fs::remove_all(root_ / "tmp");
    deliver(set + 1);
    SwitchBasesFolder(root_.string(), version(set), version(set + 1));
    int last = 0;
    ASSERT_TRUE(whole(last));
    EXPECT_EQ(last, set + 1);
}

TEST_F(BasesFoldersTest, ANewFolderThatIsNoBasesFolderIsRefused)
{
    struct Case {
        const char* name;
        std::string oldVersion, newVersion;
    } cases[] = {
        {"no old set, no engine delivered", "9.9.9.9", "1.0.0.6"},
        {"a new version that is no version", "1.0.0.5", "1.0.0"},
    };
    for (const Case& c : cases) {
        fs::remove_all(root_);
        MakeBases(root_ / "base-1", "1.0.0.5");
        Write(root_ / "avbd.cur", (root_ / "base-1").string());
        Write(root_ / "tmp/daily.cvd", "new signatures");
        EXPECT_THROW(SwitchBasesFolder(root_.string(), c.oldVersion, c.newVersion), refused_error) << c.name;
        // Still without a line end, so the file was not even rewritten with the same path.
        EXPECT_EQ(Read(root_ / "avbd.cur"), (root_ / "base-1").string()) << c.name;
        EXPECT_FALSE(fs::exists(root_ / "base-2")) << c.name;
        EXPECT_FALSE(fs::exists(root_ / "tmp")) << c.name;
    }
}

}  // namespace
