// Quarantine store: add, restore and delete, the load of the disks with its progress and trace,
// and the protection of the quarantine folder.

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "ovrcorp/quarantine/Container.h"
#include "ovrcorp/quarantine/Quarantine.h"
#include "ovrcorp/quarantine/tests/TestSupport.h"

using namespace Quarantine;
using namespace QuarantineTest;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Turns the exception of a call into its text, so a test can compare the whole message at once. A
// call that throws nothing yields a marker text that matches no expected message, so a missing
// exception fails the comparison too. Something thrown that is not a std::exception passes
// through.
template <typename Fn>
std::string WhatOf(Fn&& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

// The two flags get different values, so an entry that swapped them on the way through a container
// would show up in the checks of the tests.
AvCore::Threat MakeThreat(
    const std::string& path, const std::string& name = "EICAR-Test-File", AvCore::ObjectType type = AvCore::OBJECT_FILE)
{
    AvCore::Threat t;
    t.path = path;
    t.name = name;
    t.type = type;
    t.isSuspected = true;
    t.canDisinfect = false;
    return t;
}

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception. An expected empty list therefore also holds when the folder was not made at all.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename());
    // Directory order is unspecified, so the names are sorted before tests compare them with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Three disks: d1 and d2 fixed, r1 known but not attached (removable).
class StoreTest : public ::testing::Test {
protected:
    // Makes the mount folders only. The OV.QUAR folder inside each is left to the store or to
    // PlantContainer, because several tests check how it comes into being.
    void SetUp() override
    {
        for (const auto& d : {D1(), D2(), R1()})
            fs::create_directories(d);
    }
    std::string D1() const { return tmp_ / "d1"; }
    std::string D2() const { return tmp_ / "d2"; }
    std::string R1() const { return tmp_ / "r1"; }
    static std::string Folder(const std::string& disk) { return disk + "/OV.QUAR"; }

    // The disks passed in are the ones the store attaches when it is constructed. R1 is in the
    // second list, so paths on it are recognised although it is not loaded.
    std::shared_ptr<CListedDisks> Table(std::vector<std::string> fixed) const
    {
        return std::make_shared<CListedDisks>(std::move(fixed), std::vector<std::string> {R1()});
    }

    // A store that attaches nothing by itself; the test attaches and waits.
    std::unique_ptr<CQuarantine> Empty() const
    {
        // All three disks are in the second list, so construction starts no load. A test can
        // connect its slots first and then attach, without racing a loader thread.
        return std::make_unique<CQuarantine>(
            std::make_shared<CListedDisks>(std::vector<std::string> {}, std::vector<std::string> {D1(), D2(), R1()}));
    }

    // Attaches one disk and blocks until the loading period ends. Call it while no other load
    // runs, since LoadingFinished does not say which disk it belongs to. A timeout fails the test
    // but returns only from this helper, not from the test body.
    static void AttachAndWait(CQuarantine& q, const std::string& disk)
    {
        // The slot shares ownership of the promise, as it may still be running on a loader thread
        // when this function returns.
        auto done = std::make_shared<std::promise<void>>();
        // Connected before the attach, or a quick load could finish unseen. The scoped connection
        // drops the slot on return; left connected, it would set the same promise again at the
        // next load, which throws.
        boost::signals2::scoped_connection c = q.LoadingFinished.connect([done] { done->set_value(); });
        q.AttachDisk(disk);
        ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready)
            << "load of " << disk << " did not finish";
    }

    // A container written straight into a disk's folder, as an earlier run would have left it.
    std::string PlantContainer(
        const std::string& disk, const std::string& name, const std::string& content, int32_t kind = 1)
    {
        fs::create_directories(Folder(disk));
        ::chmod(Folder(disk).c_str(), 0700);
        // The source lies beside the quarantine folder, not in it, so the loader never meets it as
        // a stray file. It carries the container's name, so planting many in a loop gives distinct
        // sources.
        const std::string source = disk + "/src-" + name;
        WriteFile(source, content);
        const std::string path = Folder(disk) + "/" + name;
        CContainerWriter writer(path, "Planted", 0);
        writer.AddFile(source, kind, false, false);
        fs::remove(source);
        return path;
    }

    // A member of the fixture outlives the locals of a test body, so the disk folders are still
    // there while each store is being destroyed.
    TempDir tmp_;
};

TEST_F(StoreTest, AddWritesPrivateContainerAndRestoreBringsTheFileBack)
{
    const std::string original = D1() + "/docs/evil.exe";
    WriteFile(original, "malicious bytes");
    // 0754 is neither of the common defaults 0644 and 0755, so finding it again after the restore
    // shows that the mode was carried over and not just produced by the umask.
    ASSERT_EQ(::chmod(original.c_str(), 0754), 0);

    CQuarantine q(Table({D1()}));
    std::vector<std::pair<int32_t, Entry>> added;
    // D1 has no quarantine folder yet, so the start-up load has nothing to announce and the single
    // signal expected below is the one from Add.
    q.EntryAdded.connect([&](int32_t id, const Entry& e) { added.emplace_back(id, e); });

    testing::internal::CaptureStdout();
    const int32_t id = q.Add(MakeThreat(original), 1);
    fs::remove(original);  // the caller deletes the original after a successful add
    q.Restore(id, original, false);
    const std::string trace = testing::internal::GetCapturedStdout();

    EXPECT_EQ(id, 1);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].first, 1);
    Entry e;
    ASSERT_TRUE(q.GetEntry(id, e));
    Entry unknown;
    EXPECT_FALSE(q.GetEntry(id + 1, unknown));
    EXPECT_EQ(e.originalPath, original);
    EXPECT_EQ(e.type, 1);
    EXPECT_EQ(e.threatName, "EICAR-Test-File");
    EXPECT_FALSE(e.canDisinfect);
    EXPECT_TRUE(e.isSuspected);
    EXPECT_EQ(e.origin, 1);
    EXPECT_NEAR(static_cast<double>(e.quarantineTime), static_cast<double>(::time(nullptr)), 5);
    // The dots of the folder path are wrapped as [.] to match literally. The file name must be a
    // lower-case version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(e.containerPath,
        std::regex(std::regex_replace(Folder(D1()), std::regex("[.]"), "[.]")
            + "/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}[.]ovqr")))
        << e.containerPath;
    EXPECT_EQ(added[0].second.containerPath, e.containerPath);

    EXPECT_EQ(ModeOf(Folder(D1())), 0700u);
    EXPECT_EQ(ModeOf(e.containerPath), 0600u);
    auto f = ToolRead(e.containerPath);
    // The container stores the path with "?" in place of its disk, so D1's /docs/evil.exe becomes
    // "?/docs/evil.exe". GetEntry still reports the full path, as checked above.
    EXPECT_EQ(f["obj0.path"], Hex("?/docs/evil.exe"));
    EXPECT_EQ(f["origin"], "1");
    EXPECT_EQ(f["obj0.flags"], "6");

    EXPECT_EQ(ReadFile(original), "malicious bytes");
    // The original was removed before the restore, so this mode can only have come from the
    // container.
    EXPECT_EQ(ModeOf(original), 0754u);
    EXPECT_TRUE(q.GetEntry(id, e)) << "restore keeps the entry";
    EXPECT_TRUE(fs::exists(e.containerPath)) << "restore keeps the container";

    EXPECT_THAT(trace, HasSubstr("[DEBUG] [Add]\n"));
    EXPECT_THAT(trace, HasSubstr("[DEBUG] [Restore] : id=1\n"));
}

TEST_F(StoreTest, RestoreOverwritesOnlyWhenAskedAndCreatesMissingFolders)
{
    const std::string original = D1() + "/file";
    WriteFile(original, "infected");
    CQuarantine q(Table({D1()}));
    const int32_t id = q.Add(MakeThreat(original), 0);

    // Add leaves the original in place, so this write replaces it and stands for a file the user
    // made after the quarantine.
    WriteFile(original, "the user's new file");
    // The message names a Windows call, but the number is an errno value: 17 is EEXIST on Linux.
    EXPECT_EQ(
        WhatOf([&] { q.Restore(id, original, false); }), "Quarantine error: CreateFileW failed [GetLastError() = 17]");
    EXPECT_EQ(ReadFile(original), "the user's new file");
    Entry e;
    // A failed restore must not use up the entry; the next call restores from the same id.
    EXPECT_TRUE(q.GetEntry(id, e));

    q.Restore(id, original, true);
    EXPECT_EQ(ReadFile(original), "infected");

    // None of the three folders exists. The fourth argument is left out here, and its default
    // allows them to be made.
    q.Restore(id, D2() + "/new/levels/here/file", false);
    EXPECT_EQ(ReadFile(D2() + "/new/levels/here/file"), "infected");

    // The original is a regular file, so no folder can be made beneath it and the restore fails
    // before it writes anything.
    EXPECT_EQ(WhatOf([&] { q.Restore(id, original + "/under/a/file", false); }),
        "Quarantine error: Failed to create destination folder");
    // Only one id has been handed out, so 42 is unknown. The second check pins the exception type,
    // which the text alone does not show.
    EXPECT_EQ(WhatOf([&] { q.Restore(42, original, true); }), "Quarantine error: Invalid identifier '42'");
    EXPECT_THROW(q.Restore(42, original, true), InvalidIdentifier);
}

TEST_F(StoreTest, RestoreMakesFoldersOnlyWhereAskedAndNeverThroughAnotherUsersLink)
{
    const std::string original = D1() + "/file";
    WriteFile(original, "infected");
    CQuarantine q(Table({D1()}));
    const int32_t id = q.Add(MakeThreat(original), 0);

    // The last argument forbids making folders, so a missing destination is an error instead of
    // being created.
    EXPECT_EQ(WhatOf([&] { q.Restore(id, D2() + "/absent/file", false, false); }),
        "Quarantine error: Destination folder does not exist");
    EXPECT_FALSE(fs::exists(D2() + "/absent")) << "a folder was made for a restore that may not make any";

    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another user needs root to make";
    // A link of another user in place of a folder on the way: nothing is made where it points.
    const std::string elsewhere = D2() + "/elsewhere";
    fs::create_directories(elsewhere);
    const std::string link = D1() + "/swapped";
    fs::create_directory_symlink(elsewhere, link);
    // lchown changes the link itself and not the folder it points to. Past the root check above,
    // the link then belongs to a user other than the one running the restore.
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    EXPECT_EQ(WhatOf([&] { q.Restore(id, link + "/made/file", false); }),
        "Quarantine error: Failed to create destination folder");
    EXPECT_FALSE(fs::exists(elsewhere + "/made"));
}

TEST_F(StoreTest, RestoreOntoSymlinkDoesNotWriteThroughIt)
{
    const std::string original = D1() + "/home/user/report.doc";
    WriteFile(original, "quarantined");
    CQuarantine q(Table({D1()}));
    const int32_t id = q.Add(MakeThreat(original), 0);

    // Meanwhile somebody put a link where the file was.
    const std::string victim = D2() + "/etc-shadow";
    WriteFile(victim, "secret");
    fs::remove(original);
    fs::create_symlink(victim, original);

    // Without overwrite, the link itself counts as something already there. It is neither followed
    // nor removed.
    EXPECT_THROW(q.Restore(id, original, false), IOError);
    EXPECT_EQ(ReadFile(victim), "secret");
    EXPECT_TRUE(fs::is_symlink(original));

    // With overwrite, the link must be replaced by a regular file. Opening the path and truncating
    // it would follow the link and put the quarantined bytes into the victim.
    q.Restore(id, original, true);
    EXPECT_EQ(ReadFile(victim), "secret");
    EXPECT_FALSE(fs::is_symlink(original));
    EXPECT_EQ(ReadFile(original), "quarantined");
}

TEST_F(StoreTest, RestoreRefusesWhatItCannotRestore)
{
    WriteFile(D1() + "/proc-image", "image");
    WriteFile(D1() + "/file", "data");
    CQuarantine q(Table({D1()}));
    // An object of the process type can be added from an ordinary file, but its type alone makes
    // the restore refuse it.
    const int32_t process = q.Add(MakeThreat(D1() + "/proc-image", "T", AvCore::OBJECT_PROCESS), 0);
    const int32_t file = q.Add(MakeThreat(D1() + "/file"), 0);

    EXPECT_EQ(WhatOf([&] { q.Restore(process, D1() + "/out1", false); }),
        "Quarantine error: Cannot restore object of this type");
    Entry e;
    ASSERT_TRUE(q.GetEntry(file, e));
    // Cutting the file to 148 bytes leaves a container that still opens but lists no objects. The
    // entry in memory is unaffected, so the failure comes from reading the container at the time
    // of the restore.
    fs::resize_file(e.containerPath, 148);
    EXPECT_EQ(WhatOf([&] { q.Restore(file, D1() + "/out2", false); }),
        "Quarantine error: Container has no objects to restore");
    // A refused restore must not leave an empty or partial file at the destination.
    EXPECT_FALSE(fs::exists(D1() + "/out1"));
    EXPECT_FALSE(fs::exists(D1() + "/out2"));
}

TEST_F(StoreTest, DeleteRemovesEntryAndContainerOnce)
{
    WriteFile(D1() + "/file", "data");
    CQuarantine q(Table({D1()}));
    const int32_t id = q.Add(MakeThreat(D1() + "/file"), 0);
    Entry e;
    ASSERT_TRUE(q.GetEntry(id, e));

    std::vector<int32_t> removed;
    q.EntryRemoved.connect([&](int32_t i) { removed.push_back(i); });
    testing::internal::CaptureStdout();
    q.Delete(id);
    // Deleting an id that is already gone does nothing: no exception and no second EntryRemoved,
    // unlike Restore, which throws for an unknown id. The call is still traced, so the trace line
    // is expected twice.
    q.Delete(id);
    const std::string trace = testing::internal::GetCapturedStdout();

    EXPECT_EQ(removed, std::vector<int32_t> {id});
    EXPECT_FALSE(fs::exists(e.containerPath));
    EXPECT_FALSE(q.GetEntry(id, e));
    std::map<int32_t, Entry> all;
    q.GetEntries(all);
    EXPECT_TRUE(all.empty());
    EXPECT_THAT(trace, HasSubstr("[DEBUG] [Delete] : id=1\n[DEBUG] [Delete] : id=1\n"));
}

TEST_F(StoreTest, AddChoosesTheDiskOfThePath)
{
    WriteFile(R1() + "/on-removable", "r");
    WriteFile(tmp_ / "nowhere/file", "n");
    WriteFile(D2() + "/on-d2", "2");
    {
        // The disks are given as D2, D1, yet the fallback below is D1, so "first" does not mean
        // the order of these arguments.
        CQuarantine q(Table({D2(), D1()}));
        Entry e;
        ASSERT_TRUE(q.GetEntry(q.Add(MakeThreat(R1() + "/on-removable"), 0), e));
        // R1 is known but not attached, and Add still uses the folder on it: the disk of the path
        // wins over the attached ones.
        EXPECT_EQ(fs::path(e.containerPath).parent_path(), Folder(R1()));
        ASSERT_TRUE(q.GetEntry(q.Add(MakeThreat(D2() + "/on-d2"), 0), e));
        EXPECT_EQ(fs::path(e.containerPath).parent_path(), Folder(D2()));
        // On no known disk: the first attached one.
        ASSERT_TRUE(q.GetEntry(q.Add(MakeThreat(tmp_ / "nowhere/file"), 0), e));
        EXPECT_EQ(fs::path(e.containerPath).parent_path(), Folder(D1()));
        // With no disk to replace by "?", the full path is stored.
        EXPECT_EQ(ToolRead(e.containerPath)["obj0.path"], Hex(tmp_ / "nowhere/file"));
    }
    // The next run loads the fixed disks only.
    auto q = Empty();
    AttachAndWait(*q, D1());
    AttachAndWait(*q, D2());
    std::map<int32_t, Entry> all;
    q->GetEntries(all);
    // Three objects were added, one to each disk. D1 holds the one from the unknown place and D2
    // its own; the one on R1 is not loaded.
    ASSERT_EQ(all.size(), 2u);
    for (const auto& [id, e] : all)
        EXPECT_NE(e.originalPath, R1() + "/on-removable");

    // With an empty table there is neither a disk for the path nor an attached one to fall back
    // on, so Add must fail.
    CQuarantine none(std::make_shared<CListedDisks>(std::vector<std::string> {}));
    EXPECT_EQ(WhatOf([&] { none.Add(MakeThreat(tmp_ / "nowhere/file"), 0); }), "Quarantine error: No disks attached");
}

TEST_F(StoreTest, FailedAddLeavesNoContainerAndNoEntry)
{
    CQuarantine q(Table({D1(), D2()}));
    std::map<int32_t, Entry> all;

    // The number is again an errno value: 2 is ENOENT, for a source that does not exist.
    EXPECT_EQ(WhatOf([&] { q.Add(MakeThreat(D1() + "/absent"), 0); }),
        "Quarantine error: CreateFileW failed [GetLastError() = 2]");
    EXPECT_EQ(Names(Folder(D1())), std::vector<std::string> {});

    WriteFile(D1() + "/file", "x");
    // The source exists this time, so the refusal comes from the 64-character threat name. The
    // folder must be left empty all the same.
    EXPECT_EQ(WhatOf([&] { q.Add(MakeThreat(D1() + "/file", std::string(64, 'n')), 0); }),
        "Quarantine error: 'ThreatName' is too long");
    EXPECT_EQ(Names(Folder(D1())), std::vector<std::string> {});

    // Something else holds the folder's name: a file, or a link to a folder.
    WriteFile(D2() + "/OV.QUAR", "not a folder");
    WriteFile(D2() + "/file", "x");
    EXPECT_EQ(WhatOf([&] { q.Add(MakeThreat(D2() + "/file"), 0); }),
        "Quarantine error: File exists with a name of quarantine folder");
    fs::remove(D2() + "/OV.QUAR");
    fs::create_directories(tmp_ / "elsewhere");
    // The link leads to a real folder, so a check that follows links would accept it and the
    // container would land in "elsewhere". The empty listing below shows that it did not.
    fs::create_symlink(tmp_ / "elsewhere", D2() + "/OV.QUAR");
    EXPECT_EQ(WhatOf([&] { q.Add(MakeThreat(D2() + "/file"), 0); }),
        "Quarantine error: File exists with a name of quarantine folder");
    EXPECT_EQ(Names(tmp_ / "elsewhere"), std::vector<std::string> {});

    q.GetEntries(all);
    EXPECT_TRUE(all.empty());

    // A disk whose mount folder has gone.
    CQuarantine gone(Table({tmp_ / "unmounted"}));
    // The missing mount folder is reported and not created. The source is missing too, but the
    // error names the directory call, so the quarantine folder is dealt with before the source is
    // opened.
    EXPECT_EQ(WhatOf([&] { gone.Add(MakeThreat(tmp_ / "unmounted/file"), 0); }),
        "Quarantine error: CreateDirectoryW failed [GetLastError() = 2]");
}

TEST_F(StoreTest, QuarantineFolderIsRepairedOrRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the folder to another user";
    WriteFile(D1() + "/file", "x");
    WriteFile(D2() + "/file", "x");
    fs::create_directories(Folder(D1()));
    // This folder has the right owner but too wide a mode, which Add repairs to 0700. The folder
    // on D2 gets another owner, which is not repaired: both the load and Add refuse it.
    ASSERT_EQ(::chmod(Folder(D1()).c_str(), 0755), 0);
    PlantContainer(D2(), "old.ovqr", "planted");
    ASSERT_EQ(::chown(Folder(D2()).c_str(), 1234, 1234), 0);

    testing::internal::CaptureStdout();
    {
        auto q = Empty();
        AttachAndWait(*q, D2());
        std::map<int32_t, Entry> all;
        q->GetEntries(all);
        EXPECT_TRUE(all.empty()) << "a folder of another user is not loaded";

        // Nothing has attached D1 in this store; being known in the table is enough for Add to use
        // it.
        q->Add(MakeThreat(D1() + "/file"), 0);
        EXPECT_EQ(ModeOf(Folder(D1())), 0700u);
        EXPECT_EQ(WhatOf([&] { q->Add(MakeThreat(D2() + "/file"), 0); }),
            "Quarantine error: Quarantine folder is not owned by the service");
    }
    const std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_THAT(trace,
        HasSubstr("[WARN] Quarantine folder refused : Quarantine error: Quarantine "
                  "folder is not owned by the service\n"));
    EXPECT_THAT(trace, HasSubstr("[WARN] Quarantine folder permissions repaired: " + Folder(D1()) + "\n"));
    // Refusing a folder means leaving its contents alone, so the planted container is still there.
    EXPECT_EQ(Names(Folder(D2())), std::vector<std::string> {"old.ovqr"});
}

TEST_F(StoreTest, LoadRebuildsEntriesAndCleansUp)
{
    WriteFile(D1() + "/a", "first");
    WriteFile(D2() + "/b", "second");
    std::map<int32_t, Entry> before;
    {
        CQuarantine q(Table({D1(), D2()}));
        q.Add(MakeThreat(D1() + "/a", "Trojan.A"), 1);
        // Quarantined for a caller: the uid stays with the container (root sets it).
        q.Add(MakeThreat(D2() + "/b", "Worm.B"), 0, ::geteuid() == 0 ? 4321 : 0);
        // The ids follow the order of the adds and start at 1, so before[1] is the object on D1
        // and before[2] the one on D2.
        q.GetEntries(before);
    }
    ASSERT_EQ(before.size(), 2u);
    // The container on d1 with its extension in capitals.
    const std::string upper = fs::path(before[1].containerPath).replace_extension(".OVQR");
    // The loader has to match the extension without regard to case, or this container would be
    // missing from the entries.
    fs::rename(before[1].containerPath, upper);
    before[1].containerPath = upper;

    const std::string folder = Folder(D1());
    // The files planted from here on are one case each: partial containers in either case,
    // garbage, a container cut down to no objects, an unrelated file and a link.
    WriteFile(folder + "/half.!ovqr", "partial");
    WriteFile(folder + "/HALF2.!OVQR", "partial");
    WriteFile(folder + "/bad.ovqr", std::string(300, 'x'));
    WriteFile(folder + "/empty.ovqr", std::string(ReadFile(upper).substr(0, 148)));
    WriteFile(folder + "/notes.txt", "not a container");
    // The link leads to a valid container in the same folder. Following it would list that
    // container twice and give three entries instead of two.
    fs::create_symlink(upper, folder + "/link.ovqr");
    const bool root = ::geteuid() == 0;
    if (root) {
        // The copy is valid in content, so only its owner can make the loader refuse it.
        fs::copy_file(upper, folder + "/foreign.ovqr");
        ASSERT_EQ(::chown((folder + "/foreign.ovqr").c_str(), 1234, 1234), 0);
    }

    testing::internal::CaptureStdout();
    std::map<int32_t, Entry> after;
    {
        auto q = Empty();
        AttachAndWait(*q, D1());
        AttachAndWait(*q, D2());
        q->GetEntries(after);
    }
    const std::string trace = testing::internal::GetCapturedStdout();

    ASSERT_EQ(after.size(), 2u) << trace;
    for (const auto& [id, e] : after) {
        // Entries are paired by original path, so the comparison does not depend on which id the
        // new store gave to which container.
        const auto& expected = e.originalPath == before[1].originalPath ? before[1] : before[2];
        EXPECT_EQ(e.originalPath, expected.originalPath);
        EXPECT_EQ(e.type, expected.type);
        EXPECT_EQ(e.threatName, expected.threatName);
        EXPECT_EQ(e.canDisinfect, expected.canDisinfect);
        EXPECT_EQ(e.isSuspected, expected.isSuspected);
        EXPECT_EQ(e.containerPath, expected.containerPath);
        EXPECT_EQ(e.quarantineTime, expected.quarantineTime);
        EXPECT_EQ(e.origin, expected.origin);
        EXPECT_EQ(e.quarantinedBy, expected.quarantinedBy);
    }
    // A new store numbers from 1 again, and the containers that fail to load use up no ids: the
    // two good ones get 1 and 2.
    EXPECT_EQ(after.begin()->first, 1);
    EXPECT_EQ(after.rbegin()->first, 2);

    std::vector<std::string> left = {"bad.ovqr", "empty.ovqr", "link.ovqr", "notes.txt", fs::path(upper).filename()};
    if (root)
        left.push_back("foreign.ovqr");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(Names(folder), left) << "partial files go, everything else stays";

    EXPECT_THAT(trace, HasSubstr("[DEBUG] CQuarantine::AttachDisk : disk='" + D1() + "'\n"));
    EXPECT_THAT(trace, HasSubstr("[DEBUG] Loading disk: " + D1() + "\n"));
    EXPECT_THAT(trace, HasSubstr("[DEBUG] Quarantine folder: " + folder + "\n"));
    EXPECT_THAT(trace,
        HasSubstr("[WARN] Partially created quarantine container found. Deleting. : " + folder + "/half.!ovqr\n"));
    EXPECT_THAT(trace, HasSubstr("[DEBUG] Loading container: " + upper + "\n"));
    EXPECT_THAT(trace, HasSubstr("[WARN] Failed to load container : Quarantine error: Validation error\n"));
    EXPECT_THAT(trace, HasSubstr("[WARN] Failed to load container : Quarantine error: Container has no objects\n"));
    // The link is passed over before any attempt to load it, so it gives no failure line either.
    EXPECT_THAT(trace, Not(HasSubstr("Loading container: " + folder + "/link.ovqr")));
    if (root) {
        EXPECT_THAT(trace,
            HasSubstr("[WARN] Failed to load container : Quarantine error: Container "
                      "is not owned by the service\n"));
    }
}

TEST_F(StoreTest, ProgressRunsFromMinusOneThroughPercentagesBackToMinusOne)
{
    for (int i = 0; i < 5; ++i)
        PlantContainer(D1(), "c" + std::to_string(i) + ".ovqr", "x");
    auto q = Empty();
    EXPECT_EQ(q->GetProgress(), -1);

    std::vector<int32_t> seen;
    // The slot calls back into the store while the signal is being emitted, so EntryAdded must be
    // raised in a state in which GetProgress can run. The vector needs no lock, because it is read
    // only after AttachAndWait has seen the load end.
    q->EntryAdded.connect([&](int32_t, const Entry&) { seen.push_back(q->GetProgress()); });
    int started = 0, finished = 0;
    q->LoadingStarted.connect([&] { ++started; });
    // Connected before the slot in AttachAndWait, so it runs first and the count is up to date
    // once the wait returns.
    q->LoadingFinished.connect([&] { ++finished; });
    AttachAndWait(*q, D1());

    // Each container is announced before it is counted as done: 0 of 5, 1 of 5, ...
    EXPECT_EQ(seen, (std::vector<int32_t> {0, 20, 40, 60, 80}));
    EXPECT_EQ(q->GetProgress(), -1);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(finished, 1);
}

TEST_F(StoreTest, DisksLoadInParallelWithinOneLoadingPeriod)
{
    PlantContainer(D1(), "one.ovqr", "1");
    PlantContainer(D2(), "two.ovqr", "2");
    auto q = Empty();

    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::vector<std::thread::id> threads;
    q->EntryAdded.connect([&](int32_t, const Entry& e) {
        // Both loader threads come through this slot. Waiting on the condition variable gives up
        // the mutex, so D2's thread can record itself while D1's is held. The wait has a time
        // limit, so a failure cannot block the load for good.
        std::unique_lock<std::mutex> hold(m);
        threads.push_back(std::this_thread::get_id());
        // Hold d1's load until d2 has been attached, so that both run at once.
        if (e.containerPath.find("/d1/") != std::string::npos)
            cv.wait_for(hold, std::chrono::seconds(20), [&] { return release; });
    });
    std::atomic<int> started {0}, finished {0};
    q->LoadingStarted.connect([&] { ++started; });
    auto done = std::make_shared<std::promise<void>>();
    q->LoadingFinished.connect([&, done] {
        // Setting the promise twice would throw. Only the first finish sets it, and any further
        // one is just counted.
        if (++finished == 1)
            done->set_value();
    });

    // Polls for up to 2000 times 5 ms, about 10 seconds, and returns without an error if the count
    // is not reached. That is shorter than the 20 seconds for which D1's load is held, so D2's
    // entry has to arrive while D1 is still loading.
    auto waitForLoaded = [&](size_t n) {
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard<std::mutex> hold(m);
                if (threads.size() >= n)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    q->AttachDisk(D1());
    waitForLoaded(1);
    q->AttachDisk(D2());
    waitForLoaded(2);
    {
        // The flag is set under the mutex, so D1's thread cannot miss the wake-up between testing
        // the flag and going to sleep.
        std::lock_guard<std::mutex> hold(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

    std::map<int32_t, Entry> all;
    q->GetEntries(all);
    EXPECT_EQ(all.size(), 2u);
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_NE(threads[0], threads[1]) << "one loader thread per disk";
    // Two overlapping loads form one period: it starts with the first disk and ends when the last
    // one is done.
    EXPECT_EQ(started.load(), 1);
    EXPECT_EQ(finished.load(), 1);
}

TEST_F(StoreTest, ConstructionAttachesEveryFixedDiskOnce)
{
    PlantContainer(D1(), "one.ovqr", "1");
    PlantContainer(D2(), "two.ovqr", "2");
    PlantContainer(R1(), "three.ovqr", "3");
    testing::internal::CaptureStdout();
    {
        CQuarantine q(Table({D1(), D2()}));
        std::map<int32_t, Entry> all;
        // The load starts inside the constructor, before a slot could be connected, so the test
        // polls the entries for up to about 10 seconds.
        for (int i = 0; i < 2000 && all.size() < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            q.GetEntries(all);
        }
        EXPECT_EQ(all.size(), 2u);
        // The trailing slash must not make this a different disk. The warning expected below names
        // it without the slash.
        q.AttachDisk(D1() + "/");
    }
    const std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_THAT(trace, HasSubstr("[WARN] Disk '" + D1() + "' is already attached\n"));
    EXPECT_THAT(trace, Not(HasSubstr("Loading disk: " + R1())));
}

TEST_F(StoreTest, AddsDuringTheStartUpLoadAreNeitherLostNorListedTwice)
{
    for (int i = 0; i < 200; ++i)
        PlantContainer(D1(), "c" + std::to_string(i) + ".ovqr", "x");
    for (int i = 0; i < 30; ++i)
        WriteFile(D1() + "/new" + std::to_string(i), "n");

    CQuarantine q(Table({D1()}));
    std::vector<int32_t> ids;
    // These adds run while the loader may be going through the same folder. A new container can
    // turn up in its listing although Add enters it as well, and it must still end up as one
    // entry.
    for (int i = 0; i < 30; ++i)
        ids.push_back(q.Add(MakeThreat(D1() + "/new" + std::to_string(i)), 0));

    std::map<int32_t, Entry> all;
    for (int i = 0; i < 4000 && all.size() < 230; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        q.GetEntries(all);
    }
    std::set<std::string> containers;
    for (const auto& [id, e] : all)
        containers.insert(e.containerPath);
    // 200 planted and 30 added make 230. A lost entry lowers this count, while a container listed
    // under two ids makes the set of paths smaller than the map.
    EXPECT_EQ(all.size(), 230u);
    EXPECT_EQ(containers.size(), all.size()) << "a container is listed under two ids";
    // The ids returned by Add must stay valid while the load runs and after it.
    for (int32_t id : ids) {
        Entry e;
        ASSERT_TRUE(q.GetEntry(id, e));
        EXPECT_TRUE(fs::exists(e.containerPath));
    }
}

TEST_F(StoreTest, DestructionStopsARunningLoad)
{
    for (int i = 0; i < 300; ++i)
        PlantContainer(D1(), "c" + std::to_string(i) + ".ovqr", "x");
    // The clock starts after the planting, so only construction and the destruction right after it
    // are timed.
    const auto start = std::chrono::steady_clock::now();
    {
        CQuarantine q(Table({D1()}));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace

namespace {

// Sets an environment variable for the length of a scope, or removes it when the value is null,
// and puts the earlier state back at the end.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // The old value is copied, since the pointer from getenv may become invalid once the
        // variable is changed. An empty optional means the variable was not set, which differs
        // from being set to an empty text.
        if (const char* old = ::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SystemDisksTest, DataRootIsTheOneDiskAndHoldsEveryObject)
{
    TempDir root;
    // Declared after the folder, so the variable is put back before the folder object is
    // destroyed.
    ScopedEnv env("KORVELAV_ROOT", root.Path().c_str());
    const auto disks = SystemDisks();
    EXPECT_EQ(disks->FixedDisks(), std::vector<std::string> {root.Path()});
    // This path lies outside the data root and still belongs to it: with the variable set, there
    // is no other disk to choose.
    EXPECT_EQ(disks->DiskOf("/etc/passwd"), root.Path());
    EXPECT_EQ(disks->DiskOf(root / "home/file"), root.Path());
}

TEST(SystemDisksTest, MountTableGivesFoldersThatHoldThePath)
{
    ScopedEnv env("KORVELAV_ROOT", nullptr);
    const auto disks = SystemDisks();
    const auto fixed = disks->FixedDisks();
    EXPECT_TRUE(std::is_sorted(fixed.begin(), fixed.end()));
    // This finds duplicates only between neighbours, so it relies on the sorted order checked just
    // before.
    EXPECT_EQ(std::adjacent_find(fixed.begin(), fixed.end()), fixed.end());
    for (const auto& d : fixed)
        EXPECT_TRUE(fs::is_directory(d)) << d;
    // "/" is always mounted, so every absolute path has a disk that is a prefix of it.
    const std::string disk = disks->DiskOf("/etc/passwd");
    ASSERT_FALSE(disk.empty());
    // The slash is added so that a disk such as "/et" would not pass as holding "/etc/passwd". The
    // root needs its own case, because "/" plus a slash is no prefix of the path.
    EXPECT_TRUE(disk == "/" || std::string("/etc/passwd").rfind(disk + "/", 0) == 0) << disk;
    // A relative path lies under no mount folder, and the answer is an empty string instead of a
    // default disk.
    EXPECT_EQ(disks->DiskOf("relative/path"), "");
}

}  // namespace
