// The bases loader: candidates, versions, "avbd.cur", clean-up, reload and the "TFound" mark.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "engine/tests/testkit.h"
#include "ovrcorp/avcore/CoreLoader.h"
#include "platform/registry/registry.h"

namespace {

namespace fs = std::filesystem;
using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

const std::string kSigs = testkit::EicarSignature();
const std::string kExtra = "pattern detected * 4558545241534947 Extra.Sig\n";

TEST(BasesVersion, ParsesFourBoundedFields)
{
    struct Case {
        const char* line;
        bool ok;
        uint64_t value;
    } cases[] = {
        {"1.2.3.4", true, (1ull << 56) | (2ull << 48) | (3ull << 24) | 4},
        {"1,2,3,4", true, (1ull << 56) | (2ull << 48) | (3ull << 24) | 4},
        {"0.0.0.0", true, 0},
        {"255.255.16777215.16777215", true, 0xFFFFFFFFFFFFFFFFull},
        {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},
        {"256.0.0.0", false, 0},
        {"0.256.0.0", false, 0},
        {"0.0.16777216.0", false, 0},
        {"1..3.4", false, 0},
        {"1.2.3.x", false, 0},
        {"", false, 0},
        {"1.2.3.-4", false, 0},
    };
    for (const auto& c : cases) {
        const auto v = ParseBasesVersion(c.line);
        EXPECT_EQ(v.has_value(), c.ok) << c.line;
        // An unexpected result is already reported above; the test on v keeps an empty one from
        // being read.
        if (v && c.ok) {
            EXPECT_EQ(*v, c.value) << c.line;
        }
    }
}

// Works on a Bases folder of its own but with the real registry store, so the mark outlives a test
// unless it is removed.
class CoreLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = cwd();
        fs::create_directories(root);
        fs::permissions(root, fs::perms(0755));  // modules load only from folders others cannot write
        // A mark left by an earlier test would turn a deferred start into a full one.
        Platform::Registry::RegistryKey::DeleteValue(Hive::LocalMachine, "Software\\Ulmara Devive", "TFound");
    }
    void TearDown() override
    {
        if (chdir(saved.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << saved;
    }
    static std::string cwd()
    {
        char b[4096];
        // The fallback is a folder that exists, so TearDown has somewhere to go back to.
        return getcwd(b, sizeof b) ? b : "/";
    }
    void Folder(const std::string& name, const std::string& version, const std::string& extra = "")
    {
        testkit::MakeBasesFolder(root + "/" + name, kSigs, extra, version);
    }
    // Gives the file's raw text, so that a stray line end would make the comparisons fail.
    std::string Cur() { return testkit::ReadFile(root + "/avbd.cur"); }

    testkit::TempDir dir;
    // Built from dir, which therefore has to be declared before it.
    const std::string root = dir / "Bases";
    std::string saved;
};

TEST_F(CoreLoaderTest, TheVersionDecidesNotTheFolderNumber)
{
    // The higher folder number has the lower version, so choosing by number would pick base-4.
    Folder("base-3", "1.0.0.5");
    Folder("base-4", "1.0.0.4");
    std::string loaded;
    CCoreLoader loader(root, true);
    EXPECT_EQ(loader.GetBasesFolder(), root + "/base-3");
    EXPECT_EQ(loader.GetBasesVersion(), "1.0.0.5");
    EXPECT_EQ(Cur(), root + "/base-3") << "no line end";
    EXPECT_TRUE(loader.GetCore());
}

TEST_F(CoreLoaderTest, WhichFoldersAreCandidates)
{
    Folder("Base-2", "1.0.0.2");
    // Version 9 would beat Base-2 at once, so each folder that has it must have been passed over:
    // for the number 0, no number, another prefix, and further down a missing module and a version
    // of three fields.
    Folder("base-0", "9.0.0.0");
    Folder("base-", "9.0.0.1");
    Folder("basex-1", "9.0.0.2");
    Folder("base-7x", "1.0.0.1");
    Folder("base-9", "9.0.0.3");
    fs::remove(root + "/base-9/Tamrel.DLL");
    Folder("base-8", "9.0.0.4");
    testkit::WriteFile(root + "/base-8/avbd.ver", "9.0.0\n");
    CCoreLoader loader(root, true);
    // The capital B does not matter in the name of a candidate.
    EXPECT_EQ(loader.GetBasesFolder(), root + "/Base-2");
}

TEST_F(CoreLoaderTest, TheRootItselfIsACandidate)
{
    testkit::MakeBasesFolder(root, kSigs, "", "2.0.0.0");
    Folder("base-1", "1.0.0.0");
    CCoreLoader loader(root, true);
    EXPECT_EQ(loader.GetBasesFolder(), root);
    EXPECT_EQ(Cur(), root) << "a folder named Bases keeps its own avbd.cur";
}

TEST_F(CoreLoaderTest, FallsBackWhenTheNewestCannotStart)
{
    Folder("base-1", "1.0.0.1");
    Folder("base-2", "1.0.0.2");
    testkit::WriteFile(root + "/base-2/main.kvb", "damaged");
    CCoreLoader loader(root, true);
    EXPECT_EQ(loader.GetBasesFolder(), root + "/base-1");
}

TEST_F(CoreLoaderTest, NothingLoadable)
{
    Folder("base-1", "1.0.0.1");
    // The only candidate cannot start and there is none to fall back on.
    testkit::WriteFile(root + "/base-1/main.kvb", "damaged");
    try {
        CCoreLoader loader(root, true);
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No core can be loaded");
    }
}

TEST_F(CoreLoaderTest, CleanUpKeepsTheTwoNewestAndTheOneInUse)
{
    Folder("base-1", "1.0.0.1");
    Folder("base-2", "1.0.0.2");
    Folder("base-3", "1.0.0.3");
    Folder("base-4", "1.0.0.4");
    // The two newest are 4 and 3, and 3 is also the one in use, so just those two stay. A folder
    // that cannot start still counts as one of the newest.
    testkit::WriteFile(root + "/base-4/main.kvb", "damaged");  // newest, cannot start
    fs::create_directories(root + "/junk");
    testkit::WriteFile(root + "/loose.txt", "x");
    fs::create_directory_symlink(dir / "outside", root + "/link");
    fs::create_directories(dir / "outside");
    testkit::WriteFile(dir / "outside/keep.txt", "x");
    CCoreLoader loader(root, true);
    EXPECT_EQ(loader.GetBasesFolder(), root + "/base-3");
    EXPECT_TRUE(fs::exists(root + "/base-4"));
    EXPECT_TRUE(fs::exists(root + "/base-3"));
    EXPECT_FALSE(fs::exists(root + "/base-2"));
    EXPECT_FALSE(fs::exists(root + "/base-1"));
    EXPECT_FALSE(fs::exists(root + "/junk"));
    EXPECT_FALSE(fs::exists(root + "/loose.txt")) << "the root is not kept, so loose files go";
    // is_symlink looks at the link itself, where exists would look at its target.
    EXPECT_FALSE(fs::is_symlink(root + "/link"));
    EXPECT_TRUE(fs::exists(dir / "outside/keep.txt")) << "links are not followed";
    EXPECT_TRUE(fs::exists(root + "/avbd.cur"));
}

TEST_F(CoreLoaderTest, LooseFilesStayWhileTheRootIsKept)
{
    // The root has the newest version and is in use, so files lying in it may belong to its bases
    // and are not cleared; base-1 stays as the second newest.
    testkit::MakeBasesFolder(root, kSigs, "", "2.0.0.0");
    Folder("base-1", "1.0.0.0");
    testkit::WriteFile(root + "/loose.txt", "x");
    CCoreLoader loader(root, true);
    EXPECT_TRUE(fs::exists(root + "/loose.txt"));
    EXPECT_TRUE(fs::exists(root + "/main.kvb"));
    EXPECT_TRUE(fs::exists(root + "/base-1"));
}

TEST_F(CoreLoaderTest, ReloadMovesToNewerBases)
{
    Folder("base-1", "1.0.0.1");
    CCoreLoader loader(root, true);
    int loads = 0;
    // Connected after the constructor, so the first load is not counted.
    auto conn = loader.BasesLoaded.connect([&](const std::string&) { ++loads; });
    // True means that the best bases are in use, not that something was loaded; BasesLoaded stays
    // silent.
    EXPECT_TRUE(loader.Reload()) << "the folder in use is already loaded";
    EXPECT_EQ(loads, 0);

    testkit::MakeBasesFolder(root + "/base-2", kSigs + "pattern detected * 4e45574f4e4c59 New.Only\n", "", "1.0.0.2");
    EXPECT_TRUE(loader.Reload());
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(loader.GetBasesFolder(), root + "/base-2");
    EXPECT_EQ(loader.GetBasesVersion(), "1.0.0.2");
    EXPECT_EQ(Cur(), root + "/base-2");
    testkit::WriteFile(dir / "n.bin", "NEWONLY");
    // The new signature is found only if GetCore now works with the engine of base-2.
    EXPECT_FALSE(
        loader.GetCore()->CreateScanner(AvCore::kEngineMaskAll, AvCore::kAllScanOptions)->ScanFile(dir / "n.bin"));
}

TEST_F(CoreLoaderTest, FailedReloadLeavesEverythingInPlace)
{
    Folder("base-1", "1.0.0.1");
    CCoreLoader loader(root, true);
    // The folder in use can no longer be loaded and the newer one is damaged.
    fs::remove(root + "/base-1/Tamrel.DLL");
    Folder("base-2", "1.0.0.2");
    testkit::WriteFile(root + "/base-2/main.kvb", "damaged");
    EXPECT_FALSE(loader.Reload());
    EXPECT_EQ(loader.GetBasesFolder(), root + "/base-1");
    EXPECT_EQ(loader.GetBasesVersion(), "1.0.0.1");
    EXPECT_EQ(Cur(), root + "/base-1");
    EXPECT_FALSE(fs::exists(root + "/avbd.cur.tmp"));
    testkit::WriteFile(dir / "e.com", testkit::Eicar());
    EXPECT_FALSE(
        loader.GetCore()->CreateScanner(AvCore::kEngineMaskAll, AvCore::kAllScanOptions)->ScanFile(dir / "e.com"));
}

TEST_F(CoreLoaderTest, TFoundAtStartMeansFullStartAndIsConsumed)
{
    Folder("base-1", "1.0.0.1", kExtra);
    testkit::WriteFile(dir / "x.bin", "EXTRASIG");
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, "Software\\Ulmara Devive"));
    {
        // First round, no mark: the extra bases wait for a merge and x.bin looks clean.
        CCoreLoader deferred(root, false);
        EXPECT_TRUE(deferred.GetCore()
                        ->CreateScanner(AvCore::kEngineMaskAll, AvCore::kAllScanOptions)
                        ->ScanFile(dir / "x.bin"));
    }
    ASSERT_TRUE(RegistryKey::WriteDword(Hive::LocalMachine, "Software\\Ulmara Devive", "TFound", 1));
    {
        CCoreLoader loader(root, false);
        // The constructor has already removed the mark, so one detection leads to one full start
        // and not to one at each start.
        EXPECT_EQ(RegistryKey::GetValueType(Hive::LocalMachine, "Software\\Ulmara Devive", "TFound"),
            Platform::Registry::ValueType::None);
        EXPECT_FALSE(
            loader.GetCore()->CreateScanner(AvCore::kEngineMaskAll, AvCore::kAllScanOptions)->ScanFile(dir / "x.bin"));
    }
    ASSERT_TRUE(RegistryKey::DeleteValue(Hive::LocalMachine, "Software\\Ulmara Devive", "TFound"));
    // A string is there but is no DWORD, so the store reads it as Other. That must neither cause a
    // full start nor be deleted.
    ASSERT_TRUE(RegistryKey::WriteString(Hive::LocalMachine, "Software\\Ulmara Devive", "TFound", "1"));
    {
        CCoreLoader loader(root, false);
        // The clean answer shows a deferred start, and with no detection nothing writes over the
        // string before its type is checked.
        EXPECT_TRUE(
            loader.GetCore()->CreateScanner(AvCore::kEngineMaskAll, AvCore::kAllScanOptions)->ScanFile(dir / "x.bin"));
        EXPECT_EQ(RegistryKey::GetValueType(Hive::LocalMachine, "Software\\Ulmara Devive", "TFound"),
            Platform::Registry::ValueType::Sz)
            << "a value of another type is left alone";
    }
}

TEST_F(CoreLoaderTest, FirstDetectionSetsTFound)
{
    Folder("base-1", "1.0.0.1");
    testkit::WriteFile(dir / "e.com", testkit::Eicar());
    // Started without the mark, which SetUp removed, so the 1 read below can only come from the
    // scan.
    CCoreLoader loader(root, false);
    auto s = loader.GetCore()->CreateScanner(AvCore::kEngineMaskAll, AvCore::kAllScanOptions);
    EXPECT_FALSE(s->ScanFile(dir / "e.com"));
    uint32_t v = 0;
    // Reads the registry directly and so covers the default store, which the counting one replaces
    // in the binding's tests.
    EXPECT_TRUE(RegistryKey::ReadDword(Hive::LocalMachine, "Software\\Ulmara Devive", "TFound", v));
    EXPECT_EQ(v, 1u);
}

}  // namespace
