// The action and quarantine performers over real files, the real engine, quarantine, active
// threats and skip list in a temporary root.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "contract/PipeTransport.h"
#include "engine/tests/testkit.h"
#include "common/access/CallerAccess.h"
#include "ovrcorp/Tasks/Performers/Performers.h"
#include "ovrcorp/pendingdelete/PendingDeletes.h"
#include "ovrcorp/activethreats/ActiveThreats.h"
#include "ovrcorp/quarantine/Disks.h"
#include "ovrcorp/quarantine/Quarantine.h"
#include "ovrcorp/skiplist/SkipList.h"

namespace fs = std::filesystem;

namespace {

// Marker text that the second line of Signatures() detects as disinfectable. The tests wrap it as
// "head ... tail" whenever a disinfection has to succeed, whereas the EICAR text stands for an
// object that cannot be cleaned.
const std::string kCleanable = "KV-DISINFECTABLE-TEST-PATTERN-01";

// The base holds two records: the EICAR one, for which disinfection fails in these tests, and one
// for kCleanable, written in hex and marked disinfectable. Failing and succeeding disinfection can
// both be reached from this one base.
std::string Signatures()
{
    return testkit::EicarSignature() + "pattern disinfectable * " + testkit::Hex(kCleanable) + " Test.Cleanable\n";
}

// Runs a task on this thread and collects the status of each action.
std::vector<AvCore::ActionStatus> RunTask(CTask& task, TaskResult expected = TASK_RESULT_FINISHED)
{
    std::vector<AvCore::ActionStatus> statuses;
    // The slot writes into a local vector by reference, so the connection is scoped: it is cut
    // when the function returns and a later run of the same task cannot write into a dead vector.
    boost::signals2::scoped_connection c = task.ActionDone.connect(
        [&](const AvCore::Threat&, AvCore::Action, AvCore::ActionStatus s) { statuses.push_back(s); });
    EXPECT_EQ(task.Run(), expected);
    return statuses;
}

// A caller with uid and gid 65534 and that single group, so its access to root's files comes from
// the "other" mode bits. Tests that pass it as a live caller skip unless they run as root.
RpcAccess::Caller Nobody() { return RpcAccess::Caller {65534, 65534, {65534}, 0}; }

// Builds a private engine, active threats list, skip list and quarantine in a temporary root for
// each test. Act() drives an action on a file and OnEntry() an action on a quarantined object;
// both reduce the task's signals to one status that a test can compare.
class PerformersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: the bases must be on disk before the engine is given their folder,
        // and the skip list takes the active threats manager, so that one is made first.
        testkit::MakeBasesFolder(root / "bases", Signatures());
        engine = std::make_shared<AvCore::CAvCore>(root / "bases", 0, true);
        activeThreats
            = std::make_shared<CActiveThreatsManager>(root / "athreats.db", [](const std::string&) { return false; });
        skipList = std::make_shared<CSkipList>(root / "skiplist.db", activeThreats);
        // The quarantine is told of one disk, the temporary root, so its containers land under
        // root and not in a quarantine folder of the machine.
        quarantine = std::make_shared<Quarantine::CQuarantine>(
            std::make_shared<Quarantine::CListedDisks>(std::vector<std::string> {root.path()}));
        fs::create_directories(files());
    }

    std::string files() const { return root / "files"; }

    // Writes a file below files() and returns its full path. The chmod afterwards sets the exact
    // mode, because the umask can take bits away at creation: 0666 under umask 022 would become
    // 0644. A folder within the name must exist already, as with "private/secret".
    std::string Put(const std::string& name, const std::string& content, mode_t mode = 0644)
    {
        const std::string path = files() + "/" + name;
        testkit::WriteFile(path, content, mode);
        ::chmod(path.c_str(), mode);
        return path;
    }

    // Makes a new performer over the shared engine and quarantine, with the real releaser that
    // frees a file from the processes using it. The callback holds a pointer to the test object,
    // so the performer must not outlive it.
    std::shared_ptr<CActionPerformer> Performer()
    {
        return std::make_shared<CActionPerformer>(
            quarantine, engine, AvCore::kEngineMaskAll, Filemon::ProcessFileReleaser(), [this](int32_t item) {
                // Calls with any other item number are not counted, so `neutralised` speaks for
                // calls with 0 alone.
                if (item == 0)
                    ++neutralised;
            });
    }

    // The name is the EICAR one even for files that hold kCleanable, so the outcomes in the tests
    // come from what is on disk and not from this label. The id matters when the threat stands for
    // a quarantine entry or an active threat.
    AvCore::Threat ThreatAt(const std::string& path, int32_t id = 1)
    {
        AvCore::Threat threat;
        threat.id = id;
        threat.path = path;
        threat.name = "EICAR-Test-File";
        threat.type = AvCore::OBJECT_FILE;
        return threat;
    }

    // Runs one action on one file through a whole CActionTask. Without a caller the task acts with
    // the service's own rights. The null second argument means that no active threats list takes
    // part; tests that need the list build the task themselves.
    AvCore::ActionStatus Act(
        const std::string& path, int32_t action, std::optional<RpcAccess::Caller> caller = std::nullopt)
    {
        CActionTask task(Performer(), nullptr, skipList, caller);
        task.AddTarget(ThreatAt(path), action);
        const auto statuses = RunTask(task);
        // Anything but exactly one report becomes ACTION_STATUS_NONE, which no test expects, so a
        // missing or doubled report fails the comparison.
        return statuses.size() == 1 ? statuses[0] : AvCore::ACTION_STATUS_NONE;
    }

    // Returns the id of the single quarantine entry. EXPECT does not stop the function, so an
    // empty map is handled explicitly and gives -1 instead of reading begin() of an empty map.
    int32_t OnlyEntry()
    {
        std::map<int32_t, Quarantine::Entry> entries;
        quarantine->GetEntries(entries);
        EXPECT_EQ(entries.size(), 1u);
        return entries.empty() ? -1 : entries.begin()->first;
    }

    size_t EntryCount()
    {
        std::map<int32_t, Quarantine::Entry> entries;
        quarantine->GetEntries(entries);
        return entries.size();
    }

    // The counterpart of Act() for quarantined objects. The threat's id carries the entry number
    // and its path says where a restored or disinfected object is to go, which lets a test name a
    // different destination than the original one.
    AvCore::ActionStatus OnEntry(int32_t entry, const std::string& originalPath, int32_t action,
        std::optional<RpcAccess::Caller> caller = std::nullopt)
    {
        CQuarantineTask task(quarantine, engine, AvCore::kEngineMaskAll, caller);
        task.AddTarget(ThreatAt(originalPath, entry), action);
        const auto statuses = RunTask(task);
        return statuses.size() == 1 ? statuses[0] : AvCore::ACTION_STATUS_NONE;
    }

    // ScanFile returns false when it finds a threat, hence the negation. A new scanner is made for
    // each call, so no scanner state carries over from an earlier check.
    bool Detected(const std::string& path)
    {
        auto scanner = engine->CreateScanner(AvCore::kEngineMaskAll, AvCore::kAllScanOptions);
        AvCore::Threat found;
        return !scanner->ScanFile(path, &found);
    }

    // Declared first and therefore destroyed last: the databases, the engine and the quarantine
    // let go of their files before the folder is removed.
    testkit::TempDir root;
    std::shared_ptr<AvCore::CAvCore> engine;
    std::shared_ptr<CActiveThreatsManager> activeThreats;
    std::shared_ptr<CSkipList> skipList;
    std::shared_ptr<Quarantine::CQuarantine> quarantine;
    // Counts callbacks with item 0. Tests that run several cases in one body set it back to 0
    // between them.
    int neutralised = 0;
};

// The actions are bits: 1 disinfects, 2 deletes, 4 quarantines and 128 adds to the skip list.
// Combined bits are a fallback chain. For 1 | 2 on an EICAR file the disinfection fails, the
// deletion follows, the status is DELETED, the file is gone and the counter is 1. Failures,
// skipping and doing nothing leave the counter at 0.
TEST_F(PerformersTest, EveryActionReportsItsStatusAndLeavesTheFileAsItSays)
{
    const std::string infected = "x" + testkit::Eicar() + "x";
    const std::string cleanable = "head " + kCleanable + " tail";
    struct Case {
        const char* what;
        std::string content;  // empty: no file at the path
        int32_t action;
        AvCore::ActionStatus status;
        bool fileRemains;
        int neutralised;
    } cases[] = {
        {"nothing asked", infected, 0, AvCore::ACTION_STATUS_IGNORED, true, 0},
        {"delete", infected, 2, AvCore::ACTION_STATUS_DELETED, false, 1},
        {"quarantine", infected, 4, AvCore::ACTION_STATUS_QUARANTINED, false, 1},
        {"quarantine of a missing file", "", 4, AvCore::ACTION_STATUS_QUARANTINE_FAILED, false, 0},
        {"disinfect", cleanable, 1, AvCore::ACTION_STATUS_DISINFECTED, true, 1},
        {"disinfect of what cannot be cleaned", infected, 1, AvCore::ACTION_STATUS_DISINFECT_FAILED, true, 0},
        {"disinfect, else delete", infected, 1 | 2, AvCore::ACTION_STATUS_DELETED, false, 1},
        {"disinfect, else quarantine", infected, 1 | 4, AvCore::ACTION_STATUS_QUARANTINED, false, 1},
        {"add to the skip list", infected, 128, AvCore::ACTION_STATUS_SKIPPED, true, 0},
    };
    // Numbers the files case0, case1 and so on. Some cases leave their file or a skip list item
    // behind, and a shared path would let that change the result of the next case.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = files() + "/case" + std::to_string(n++);
        if (!c.content.empty())
            Put(fs::path(path).filename(), c.content);
        neutralised = 0;
        EXPECT_EQ(Act(path, c.action), c.status);
        EXPECT_EQ(fs::exists(path), c.fileRemains);
        EXPECT_EQ(neutralised, c.neutralised);
        // A status alone would not prove the cleaning, so the file that stayed is scanned again.
        if (c.status == AvCore::ACTION_STATUS_DISINFECTED) {
            EXPECT_FALSE(Detected(path));
        }
    }
}

// The first call puts the path on the skip list and the second asks for deletion. The second must
// answer SKIPPED and keep the file, which shows that the list is consulted before the action is
// carried out.
TEST_F(PerformersTest, AnObjectOnTheSkipListIsLeftAlone)
{
    const std::string path = Put("listed", testkit::Eicar());
    EXPECT_EQ(Act(path, 128), AvCore::ACTION_STATUS_SKIPPED);
    std::vector<CSkipList::SkipItem> items;
    skipList->GetItems(items);
    ASSERT_EQ(items.size(), 1u);
    // The item covers this one file. A recursive or folder item would exempt more than the user
    // asked for.
    EXPECT_FALSE(items[0].isrecursive);
    EXPECT_FALSE(items[0].isfolder);

    EXPECT_EQ(Act(path, 2), AvCore::ACTION_STATUS_SKIPPED);
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(PerformersTest, HidingAnnouncesTargetsAndReportsNothingDoneWhenItFails)
{
    const std::string path = Put("active", testkit::Eicar());
    // The list assigns its own id, so the entry is read back and that copy becomes the target; the
    // id 1 set by ThreatAt() need not match.
    const int32_t id = activeThreats->Add(ThreatAt(path));
    ASSERT_GT(id, 0);
    CActiveThreatsManager::Entry entry;
    ASSERT_TRUE(activeThreats->GetEntry(id, entry));

    // Here the active threats manager is passed in, because action 64 changes an entry of that
    // list and not the file.
    CActionTask task(Performer(), activeThreats, skipList, std::nullopt);
    task.AddTarget(entry, 64);
    AvCore::Threat gone = entry;
    gone.id = id + 100;  // hidden by nobody: not in the list
    task.AddTarget(gone, 64);
    int announced = 0;
    boost::signals2::scoped_connection c = task.ThreatFound.connect([&](const AvCore::Threat&) { ++announced; });
    // Statuses come in the order in which the targets were added: HIDDEN for the listed id,
    // IGNORED for id + 100. Both targets are still announced through ThreatFound, so the counter
    // ends at 2.
    EXPECT_EQ(RunTask(task),
        (std::vector<AvCore::ActionStatus> {AvCore::ACTION_STATUS_HIDDEN, AvCore::ACTION_STATUS_IGNORED}));
    EXPECT_EQ(announced, 2);
    // `entry` is a copy taken before the task ran; it has to be fetched again to show the hidden
    // flag.
    ASSERT_TRUE(activeThreats->GetEntry(id, entry));
    EXPECT_TRUE(entry.isHidden);
}

TEST_F(PerformersTest, ActiveThreatOfARemovedFileLeavesTheList)
{
    const std::string path = Put("removed", testkit::Eicar());
    const int32_t id = activeThreats->Add(ThreatAt(path));
    CActiveThreatsManager::Entry entry;
    ASSERT_TRUE(activeThreats->GetEntry(id, entry));
    // With the manager given to the task, a successful deletion also removes the threat from the
    // list, so the later GetEntry() must return false.
    CActionTask task(Performer(), activeThreats, skipList, std::nullopt);
    task.AddTarget(entry, 2);
    EXPECT_EQ(RunTask(task), std::vector<AvCore::ActionStatus> {AvCore::ACTION_STATUS_DELETED});
    EXPECT_FALSE(activeThreats->GetEntry(id, entry));
}

TEST_F(PerformersTest, DeletingAFileThatAChildProcessMapsEndsTheChildFirst)
{
    // The 4096 extra bytes make the file longer than the one 4096-byte range that the child maps,
    // so the whole mapping is backed by file content.
    const std::string path = Put("mapped", testkit::Eicar() + std::string(4096, 'x'), 0755);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child maps the file as executable and reports over the pipe only afterwards, so the
    // parent cannot start the deletion before the mapping exists. MAP_FAILED also stands for a
    // failed open.
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        void* map = fd >= 0 ? ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0) : MAP_FAILED;
        const char answer = map == MAP_FAILED ? 'n' : 'y';
        (void)!::write(ready[1], &answer, 1);
        // The child must not return into the test framework, or the remaining tests would run
        // twice. It waits here until a signal ends it.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    // The parent has closed its copy of the write end, so if the child dies before answering,
    // read() returns 0 and the assertion fails instead of blocking.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    // A file system mounted noexec refuses PROT_EXEC mappings. GTEST_SKIP returns at once, so the
    // child is killed and reaped first.
    if (answer != 'y') {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        GTEST_SKIP() << "executable mappings are not permitted here";
    }

    EXPECT_EQ(Act(path, 2), AvCore::ACTION_STATUS_DELETED);
    EXPECT_FALSE(fs::exists(path));
    int status = 0;
    // The test is the child's parent, so a killed child stays a zombie until this call collects
    // it. WIFSIGNALED then tells an end by signal from a normal exit.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the process that ran the file was not ended";
}

// A file a holder keeps in use is recorded for deletion at the next start (status 9); without a
// store for that, or for a file that is not there, the deletion fails (status 8).
TEST_F(PerformersTest, AFileInUseIsDeletedAtTheNextStart)
{
    auto pending = std::make_shared<CPendingDeletes>(root / CPendingDeletes::kFileName);
    // Builds a performer whose releaser reports failure, so the file counts as still in use.
    // Performers made from the same store share its records; a null store means that nothing can
    // be recorded.
    auto performerWith = [&](std::shared_ptr<CPendingDeletes> store) {
        // Every holder resists being ended: the file stays in use.
        auto performer = std::make_shared<CActionPerformer>(
            quarantine, engine, AvCore::kEngineMaskAll, [](const std::string&) { return false; },
            [this](int32_t item) {
                if (item == 0)
                    ++neutralised;
            });
        performer->SetPendingDeletes(std::move(store));
        return performer;
    };
    const std::string kept = Put("busy-kept", testkit::Eicar());
    const std::string replaced = Put("busy-replaced", testkit::Eicar());
    // PerformAction is called directly, without a task, so no skip list or caller check takes
    // part.
    EXPECT_EQ(performerWith(pending)->PerformAction(ThreatAt(kept), 2), AvCore::ACTION_STATUS_DELETE_ON_REBOOT);
    EXPECT_EQ(performerWith(pending)->PerformAction(ThreatAt(replaced), 2), AvCore::ACTION_STATUS_DELETE_ON_REBOOT);
    // A deletion that is recorded for the next start already counts as neutralised, although both
    // files are still there.
    EXPECT_EQ(neutralised, 2);
    EXPECT_TRUE(fs::exists(kept)) << "nothing is deleted before the next start";
    EXPECT_EQ(
        performerWith(pending)->PerformAction(ThreatAt(files() + "/absent"), 2), AvCore::ACTION_STATUS_DELETE_FAILED);
    EXPECT_EQ(performerWith(nullptr)->PerformAction(ThreatAt(Put("busy-nowhere", "x")), 2),
        AvCore::ACTION_STATUS_DELETE_FAILED);
    // The missing file and the one without a store left no record, so two items remain.
    ASSERT_EQ(pending->Items().size(), 2u);

    // Another file takes one name before the next start; only the recorded file goes.
    Put("busy-replaced.new", "the user's new file");
    // The new content is written under another name and renamed over the old one, which puts a
    // different file under the recorded name. Writing into the existing file could have kept its
    // inode, and the case would not arise.
    fs::rename(replaced + ".new", replaced);
    // Stands for the next start. "busy-kept" goes, while "busy-replaced" stays because the file
    // now under that name is not the recorded one; a match by path alone would delete the user's
    // new file.
    pending->DeleteRecorded();
    EXPECT_FALSE(fs::exists(kept));
    ASSERT_TRUE(fs::exists(replaced));
    EXPECT_EQ(testkit::ReadFile(replaced), "the user's new file");
}

TEST_F(PerformersTest, QuarantineThenRestoreGivesBackTheSameBytesAndMode)
{
    const std::string content = "y" + testkit::Eicar() + std::string(70000, 'z');
    // Mode 0751 is not what a newly created file would normally get, so finding it after the
    // restore shows that the quarantine kept the mode.
    const std::string path = Put("restored", content, 0751);
    ASSERT_EQ(Act(path, 4), AvCore::ACTION_STATUS_QUARANTINED);
    ASSERT_FALSE(fs::exists(path));
    const int32_t entry = OnlyEntry();

    EXPECT_EQ(OnEntry(entry, path, 8), AvCore::ACTION_STATUS_RESTORED);
    EXPECT_EQ(testkit::ReadFile(path), content);
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that stat() also returns and keeps the permission, setuid,
    // setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    // A successful restore also removes the entry; otherwise the same object could be put back
    // twice.
    EXPECT_EQ(EntryCount(), 0u);
}

TEST_F(PerformersTest, RestoreAndDisinfectNeverReplaceAFileNowAtThePath)
{
    // Restoring (8) and disinfecting an entry (1) both write the object back to its path, so both
    // must refuse when a file is there. The content is cleanable, so the disinfection does not
    // fail for want of a cure.
    for (int32_t action : {8, 1}) {
        SCOPED_TRACE(action);
        const std::string path = Put("taken", "head " + kCleanable + " tail");
        ASSERT_EQ(Act(path, 4), AvCore::ACTION_STATUS_QUARANTINED);
        const int32_t entry = OnlyEntry();
        Put("taken", "the user's new file");

        const auto failed = action == 8 ? AvCore::ACTION_STATUS_RESTORE_FAILED : AvCore::ACTION_STATUS_DISINFECT_FAILED;
        EXPECT_EQ(OnEntry(entry, path, action), failed);
        EXPECT_EQ(testkit::ReadFile(path), "the user's new file");
        EXPECT_EQ(EntryCount(), 1u) << "the entry must stay when nothing was put back";
        // Both rounds use the name "taken", and OnlyEntry() expects a single entry, so the entry
        // and the file are removed before the second round.
        quarantine->Delete(entry);
        fs::remove(path);
    }
}

TEST_F(PerformersTest, DisinfectingAnEntryPutsBackOnlyACleanObject)
{
    const std::string cleanable = Put("cleanable", "head " + kCleanable + " tail", 0640);
    ASSERT_EQ(Act(cleanable, 4), AvCore::ACTION_STATUS_QUARANTINED);
    // Disinfecting an entry cleans the object, puts it at the path and drops the entry, all under
    // one status.
    EXPECT_EQ(OnEntry(OnlyEntry(), cleanable, 1), AvCore::ACTION_STATUS_DISINFECTED);
    ASSERT_TRUE(fs::exists(cleanable));
    EXPECT_FALSE(Detected(cleanable));
    EXPECT_EQ(EntryCount(), 0u);

    const std::string infected = Put("infected", testkit::Eicar());
    ASSERT_EQ(Act(infected, 4), AvCore::ACTION_STATUS_QUARANTINED);
    const int32_t entry = OnlyEntry();
    // The object cannot be cleaned, so nothing may appear at the path and the entry must stay: it
    // is the last copy of the user's file.
    EXPECT_EQ(OnEntry(entry, infected, 1), AvCore::ACTION_STATUS_DISINFECT_FAILED);
    EXPECT_FALSE(fs::exists(infected));
    EXPECT_EQ(EntryCount(), 1u);
    // Nothing of the work is left beside the containers.
    for (const auto& item : fs::directory_iterator(root / Quarantine::kFolderName))
        EXPECT_NE(item.path().filename().string().rfind(".ovdis-", 0), 0u) << item.path();

    // On an entry, action 2 drops the quarantined object itself; there is no file at the path at
    // this point.
    EXPECT_EQ(OnEntry(entry, infected, 2), AvCore::ACTION_STATUS_DELETED);
    EXPECT_EQ(EntryCount(), 0u);
}

TEST_F(PerformersTest, QuarantineTaskWithoutAnEngineFailsToRun)
{
    CQuarantineTask task(quarantine, nullptr, AvCore::kEngineMaskAll, std::nullopt);
    task.AddTarget(ThreatAt("/nowhere", 1), 8);
    // The run fails as a whole before any target is handled, so no status is reported, not even a
    // failed one for the target that was added.
    EXPECT_TRUE(RunTask(task, TASK_RESULT_FAILED).empty());
}

TEST_F(PerformersTest, ACallerActsOnlyOnWhatItCouldReachItself)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "taking another uid needs root";
    fs::create_directories(files() + "/private");
    ::chmod((files() + "/private").c_str(), 0700);
    const std::string hidden = Put("private/secret", testkit::Eicar());
    const std::string open = Put("open", testkit::Eicar());

    // The folder has mode 0700 and belongs to root, so the caller cannot reach the file in it. The
    // refusal is reported as IGNORED and not as a failed deletion.
    EXPECT_EQ(Act(hidden, 2, Nobody()), AvCore::ACTION_STATUS_IGNORED);
    EXPECT_TRUE(fs::exists(hidden));
    // Reading a file is not the right to remove it from root's folder.
    EXPECT_EQ(Act(open, 2, Nobody()), AvCore::ACTION_STATUS_IGNORED);
    EXPECT_TRUE(fs::exists(open));

    // Restoring into a folder the caller cannot write is refused; the entry stays.
    ASSERT_EQ(Act(hidden, 4), AvCore::ACTION_STATUS_QUARANTINED);
    const int32_t entry = OnlyEntry();
    EXPECT_EQ(OnEntry(entry, hidden, 8, Nobody()), AvCore::ACTION_STATUS_IGNORED);
    EXPECT_FALSE(fs::exists(hidden));
    EXPECT_EQ(EntryCount(), 1u);
    // The same entry and path succeed without a caller, so the refusal before came from the
    // caller's rights and not from a damaged entry.
    EXPECT_EQ(OnEntry(entry, hidden, 8), AvCore::ACTION_STATUS_RESTORED);
}

// A caller does to a file what it could do itself: disinfection needs write access to the file,
// quarantine and deletion what removing it needs (write and search on its folder; in a sticky
// folder, owning the file or the folder).
TEST_F(PerformersTest, TheActionRuleTable)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "taking another uid needs root";
    const std::string mine = files() + "/mine", sticky = files() + "/sticky";
    // Three folders give three sets of rights: `mine` belongs to the caller, files() belongs to
    // root with mode 0755, and `sticky` is open to everyone with the sticky bit (01777).
    fs::create_directories(mine);
    fs::create_directories(sticky);
    ASSERT_EQ(::chown(mine.c_str(), 65534, 65534), 0);
    ::chmod(files().c_str(), 0755);
    ::chmod(sticky.c_str(), 01777);
    const std::string cleanable = "head " + kCleanable + " tail";
    // Owner and mode of the file are set apart from its folder to show which of them decides. Case
    // b is root's file with mode 0600, which the caller cannot even read, yet it may be
    // quarantined because the folder is the caller's. Case d is the caller's own file with mode
    // 0666 and is refused because the folder is root's. In case i the disinfection is not
    // permitted, but the deletion that follows is.
    struct Case {
        const char* what;
        std::string path;
        uid_t owner;
        mode_t mode;
        std::string content;
        int32_t action;
        AvCore::ActionStatus status;
    } cases[] = {
        {"delete in the caller's folder", mine + "/a", 0, 0644, testkit::Eicar(), 2, AvCore::ACTION_STATUS_DELETED},
        {"quarantine in the caller's folder", mine + "/b", 0, 0600, testkit::Eicar(), 4,
            AvCore::ACTION_STATUS_QUARANTINED},
        {"delete in root's folder", files() + "/c", 65534, 0666, testkit::Eicar(), 2, AvCore::ACTION_STATUS_IGNORED},
        {"quarantine in root's folder", files() + "/d", 65534, 0666, testkit::Eicar(), 4,
            AvCore::ACTION_STATUS_IGNORED},
        {"delete of root's file in a sticky folder", sticky + "/e", 0, 0666, testkit::Eicar(), 2,
            AvCore::ACTION_STATUS_IGNORED},
        {"delete of the caller's file in a sticky folder", sticky + "/f", 65534, 0600, testkit::Eicar(), 2,
            AvCore::ACTION_STATUS_DELETED},
        {"disinfect of a file it may write", files() + "/g", 0, 0666, cleanable, 1, AvCore::ACTION_STATUS_DISINFECTED},
        {"disinfect of a file it may only read", mine + "/h", 0, 0644, cleanable, 1, AvCore::ACTION_STATUS_IGNORED},
        {"disinfect, else delete, with the right to remove only", mine + "/i", 0, 0644, testkit::Eicar(), 1 | 2,
            AvCore::ACTION_STATUS_DELETED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::WriteFile(c.path, c.content, c.mode);
        ::chmod(c.path.c_str(), c.mode);
        ASSERT_EQ(::chown(c.path.c_str(), c.owner, c.owner), 0);
        const AvCore::ActionStatus status = Act(c.path, c.action, Nobody());
        EXPECT_EQ(status, c.status);
        // IGNORED must also mean untouched: the content is compared, since a file changed halfway
        // would still exist.
        if (status == AvCore::ACTION_STATUS_IGNORED) {
            EXPECT_EQ(testkit::ReadFile(c.path), c.content) << "a refused action changed the file";
        }
    }

    // A quarantined object is dropped or put back only for the uid it was quarantined for.
    std::map<int32_t, Quarantine::Entry> entries;
    quarantine->GetEntries(entries);
    // Of all the cases only b ends in the quarantine; the others delete, disinfect or are refused.
    ASSERT_EQ(entries.size(), 1u);
    const int32_t ofCaller = entries.begin()->first;
    EXPECT_EQ(entries.begin()->second.quarantinedBy, 65534u);
    const std::string rootsFile = Put("roots", testkit::Eicar());
    ASSERT_EQ(Act(rootsFile, 4), AvCore::ACTION_STATUS_QUARANTINED);
    quarantine->GetEntries(entries);
    int32_t ofRoot = -1;
    // Two entries are expected now, and the one that is not the caller's is the one made by the
    // service. If none is found, the id stays -1.
    for (const auto& [id, e] : entries)
        if (id != ofCaller)
            ofRoot = id;
    // The destination is the caller's own folder, where it may write, so the refusal rests on who
    // the entry was quarantined for.
    EXPECT_EQ(OnEntry(ofRoot, mine + "/roots", 8, Nobody()), AvCore::ACTION_STATUS_IGNORED);
    EXPECT_EQ(OnEntry(ofRoot, rootsFile, 2, Nobody()), AvCore::ACTION_STATUS_IGNORED);
    EXPECT_EQ(EntryCount(), 2u);
    EXPECT_EQ(OnEntry(ofCaller, mine + "/b", 8, Nobody()), AvCore::ACTION_STATUS_RESTORED);
    EXPECT_TRUE(fs::exists(mine + "/b"));
    EXPECT_EQ(OnEntry(ofRoot, rootsFile, 2), AvCore::ACTION_STATUS_DELETED) << "root keeps every right";
}

// The program folder (bases) and the data folder (stores) are never acted on, for root too.
TEST_F(PerformersTest, NoActionTouchesTheServicesOwnFolders)
{
    const char* before = std::getenv("KORVELAV_ROOT");
    // The value is copied before setenv() runs, because the pointer from getenv() may no longer be
    // valid afterwards. `before` is later compared with null only, to tell an unset variable from
    // an empty one.
    const std::string saved = before ? before : "";
    ::setenv("KORVELAV_ROOT", root.path().c_str(), 1);
    // KORVELAV_ROOT moves the service's folders below the temporary root, so these two paths count
    // as its program folder and its data folder.
    const std::string bases = root / "opt/korvelav/Bases/base-1/main.kvb";
    const std::string store = root / "var/lib/korvelav/history.db";
    testkit::WriteFile(bases, testkit::Eicar());
    testkit::WriteFile(store, testkit::Eicar());
    // A second way to the same file: the path begins in an ordinary folder and arrives in the
    // program folder through a link. It must be refused as well, so comparing the start of the
    // text is not enough.
    fs::create_directory_symlink(root / "opt/korvelav", files() + "/via-link");
    for (const std::string& path : {bases, store, files() + "/via-link/Bases/base-1/main.kvb"})
        for (int32_t action : {1, 2, 4, 1 | 2 | 4}) {
            SCOPED_TRACE(path + " action " + std::to_string(action));
            EXPECT_EQ(Act(path, action), AvCore::ACTION_STATUS_IGNORED);
        }
    EXPECT_EQ(testkit::ReadFile(bases), testkit::Eicar());
    EXPECT_EQ(testkit::ReadFile(store), testkit::Eicar());
    // Three paths with four actions each make twelve refusals, and none of them may leave a
    // container behind.
    EXPECT_EQ(EntryCount(), 0u);
    if (before)
        ::setenv("KORVELAV_ROOT", saved.c_str(), 1);
    else
        ::unsetenv("KORVELAV_ROOT");
}

TEST_F(PerformersTest, NeverFollowsALinkOfAnotherUserPutIntoTheThreatsPath)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "links of another user need root to make";
    // The user's folder turned into a link to a place of root's after the threat was found.
    const std::string system = root / "system";
    fs::create_directories(system);
    testkit::WriteFile(system + "/passwd", testkit::Eicar());
    const std::string link = files() + "/home";
    fs::create_directory_symlink(system, link);
    // lchown changes the owner of the link itself. chown would follow it and give root's folder
    // away, which would spoil the case.
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    for (int32_t action : {1, 2, 4, 1 | 2 | 4}) {
        SCOPED_TRACE(action);
        EXPECT_EQ(Act(link + "/passwd", action), AvCore::ACTION_STATUS_IGNORED);
        EXPECT_TRUE(fs::exists(system + "/passwd"));
    }
    // Named directly, the file can be acted on, so the refusals above came from the link in the
    // path. The entry made here serves the two restores below.
    ASSERT_EQ(Act(system + "/passwd", 4), AvCore::ACTION_STATUS_QUARANTINED);
    EXPECT_EQ(OnEntry(OnlyEntry(), link + "/passwd", 8), AvCore::ACTION_STATUS_IGNORED);
    EXPECT_FALSE(fs::exists(system + "/passwd"));

    // A link that only root could have made is followed as before.
    ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0);
    // The entry survived the refused restore. With the link now owned by root, the same path is
    // accepted, and the object lands in the folder the link leads to.
    EXPECT_EQ(OnEntry(OnlyEntry(), link + "/passwd", 8), AvCore::ACTION_STATUS_RESTORED);
    EXPECT_EQ(Act(link + "/passwd", 2), AvCore::ACTION_STATUS_DELETED);
}

TEST(CallerAccessTest, AnswersWhatTheCallersOwnOpenWouldMeet)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "taking another uid needs root";
    testkit::TempDir root;
    // `open` can be read but not written by others, `closed` has mode 0700, and `shared` ends as
    // 01777. The explicit chmod calls keep the umask from changing the modes that the table relies
    // on.
    const std::string open = root / "open", closed = root / "closed", shared = root / "shared";
    fs::create_directories(open);
    fs::create_directories(closed);
    fs::create_directories(shared);
    ::chmod(closed.c_str(), 0700);
    ::chmod(shared.c_str(), 0777);
    testkit::WriteFile(open + "/public", "x", 0644);
    testkit::WriteFile(open + "/mine", "x", 0600);
    testkit::WriteFile(open + "/group", "x", 0640);
    ::chmod((open + "/mine").c_str(), 0600);
    ::chmod((open + "/group").c_str(), 0640);
    ::chown((open + "/group").c_str(), 0, 4242);
    testkit::WriteFile(closed + "/inside", "x", 0644);
    ::chmod(shared.c_str(), 01777);
    testkit::WriteFile(shared + "/writable", "x", 0666);
    ::chmod((shared + "/writable").c_str(), 0666);
    testkit::WriteFile(shared + "/nobodys", "x", 0600);
    ::chown((shared + "/nobodys").c_str(), 65534, 65534);

    using RpcAccess::Need;
    // Differs from Nobody() by the extra group 4242 alone, the group of the 0640 file. The two
    // rows for that file thus show that supplementary groups count.
    const RpcAccess::Caller member {65534, 65534, {65534, 4242}, 0};
    // The expected value is 0 or the errno the caller would meet. Reach looks at the folders on
    // the way and not at the file, so the 0600 file gives 0 for Reach and EACCES for Read.
    // CreateIn for shared/a/b/new gives 0 although a and b do not exist, since the caller could
    // make them in `shared`. Remove gives EACCES without write access to the folder, but EPERM
    // where the sticky bit forbids it.
    struct Case {
        std::string path;
        Need need;
        RpcAccess::Caller caller;
        int expected;
    } cases[] = {
        {open + "/public", Need::Read, Nobody(), 0},
        {open, Need::Read, Nobody(), 0},
        {open + "/mine", Need::Read, Nobody(), EACCES},
        {open + "/group", Need::Read, Nobody(), EACCES},
        {open + "/group", Need::Read, member, 0},
        {closed + "/inside", Need::Read, Nobody(), EACCES},
        {closed, Need::Read, Nobody(), EACCES},
        {open + "/missing", Need::Read, Nobody(), ENOENT},
        {closed + "/inside", Need::Reach, Nobody(), EACCES},
        {open + "/mine", Need::Reach, Nobody(), 0},
        {open + "/new", Need::CreateIn, Nobody(), EACCES},
        {shared + "/new", Need::CreateIn, Nobody(), 0},
        {shared + "/a/b/new", Need::CreateIn, Nobody(), 0},
        {closed + "/inside", Need::Read, RpcAccess::Caller {0, 0, {}, 0}, 0},
        {open + "/public", Need::Write, Nobody(), EACCES},
        {shared + "/writable", Need::Write, Nobody(), 0},
        {open + "/public", Need::Remove, Nobody(), EACCES},
        {shared + "/writable", Need::Remove, Nobody(), EPERM},  // root's file in a sticky folder
        {shared + "/nobodys", Need::Remove, Nobody(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(RpcAccess::Check(c.caller, c.path, c.need), c.expected);
    }
    // The checks ran on a thread of their own: this one is still root for the file system.
    EXPECT_EQ(::access((closed + "/inside").c_str(), R_OK), 0);

    // Opening as the caller meets every folder on the way; a check on a descriptor judges the
    // open file itself, whatever its name leads to now.
    EXPECT_EQ(RpcAccess::OpenAs(Nobody(), closed + "/inside", O_RDONLY), -EACCES);
    // OpenAs returns a descriptor on success and a negated errno on failure, so a result of 0 or
    // more is to be closed by the test.
    const int fd = RpcAccess::OpenAs(Nobody(), open + "/public", O_RDONLY);
    ASSERT_GE(fd, 0);
    // The name now leads to the 0600 file, while fd still refers to the former 0644 file. Reading
    // must therefore be allowed, and writing refused because others have no write bit.
    fs::rename(open + "/mine", open + "/public");
    EXPECT_EQ(RpcAccess::CheckOpen(Nobody(), fd, R_OK), 0) << "judged by the name instead of the file";
    EXPECT_EQ(RpcAccess::CheckOpen(Nobody(), fd, W_OK), EACCES);
    ::close(fd);
    // Opened with the test's own root rights, so having a descriptor proves nothing about the
    // caller; CheckOpen must still look at the file's owner and mode.
    const int mine = ::open((open + "/public").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(mine, 0);
    EXPECT_EQ(RpcAccess::CheckOpen(Nobody(), mine, R_OK), EACCES) << "a 0600 file of root's";
    ::close(mine);
}

TEST(CallerAccessTest, TakesTheGroupsOfThePeerProcess)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing ids needs root";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const gid_t groups[] = {4242, 4343};
        // The order is required: setting the groups and the gid needs privileges that are lost
        // once the uid has changed.
        const bool ok = ::setgroups(2, groups) == 0 && ::setresgid(65534, 65534, 65534) == 0
            && ::setresuid(65534, 65534, 65534) == 0;
        (void)!::write(ready[1], ok ? "y" : "n", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    // The ids are read from the running child, so the parent waits until they have been changed.
    // Too early a look would find root's groups.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');

    KorvelAV::Contract::PeerCredentials peer {65534, 65534, child};
    // The supplementary groups come from the process itself; the peer credentials carry just one
    // gid.
    EXPECT_EQ(RpcAccess::CallerOf(peer).groups, (std::vector<gid_t> {4242, 4343}));
    // A pid that no longer runs as the connection's uid gives only the primary group.
    KorvelAV::Contract::PeerCredentials other {1000, 1000, child};
    EXPECT_EQ(RpcAccess::CallerOf(other).groups, (std::vector<gid_t> {1000}));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// The text of a path may not pass by a link that the kernel then follows: "l/.." names the folder
// above the link's target, not above "l".
TEST_F(PerformersTest, APathWithDotDotIsNotActedOn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a link to another user";
    const std::string victim = root / "victim";
    fs::create_directories(victim + "/sub");
    testkit::WriteFile(victim + "/precious", "precious data", 0644);
    const std::string link = files() + "/l";
    ASSERT_EQ(::symlink((victim + "/sub").c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    // The kernel resolves this to victim/precious, because ".." is taken from the link's target.
    // Shortened as text it would be files()/precious, with the other user's link gone from sight,
    // so a check on that text would judge a different path from the one opened.
    EXPECT_EQ(Act(link + "/../precious", AvCore::ACTION_DELETE), AvCore::ACTION_STATUS_IGNORED);
    EXPECT_TRUE(fs::exists(victim + "/precious"));
}

// A folder of the threat's path swapped for another user's link while the file is being freed:
// neither the deletion nor the quarantine reaches the file the link leads to.
TEST_F(PerformersTest, AFolderSwappedForALinkWhileTheFileIsFreedIsNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a link to another user";
    const std::string att = files() + "/att";
    const std::string victimDir = root / "victim";
    fs::create_directories(victimDir);
    // The releaser is called after the action has started and before the file is removed, so it is
    // used here to change the folder at that moment. Returning true says that the file is free,
    // and the action goes on.
    Filemon::FileReleaser swap = [&](const std::string&) {
        fs::rename(att, att + ".old");
        ::symlink(victimDir.c_str(), att.c_str());
        ::lchown(att.c_str(), 65534, 65534);
        return true;
    };
    for (int action : {AvCore::ACTION_DELETE, AvCore::ACTION_QUARANTINE}) {
        SCOPED_TRACE(action);
        // The second round starts with the link left by the first. remove_all deletes a link
        // itself and not the folder behind it, so victimDir survives.
        fs::remove_all(att);
        fs::remove_all(att + ".old");
        fs::create_directories(att);
        const std::string threat = Put("att/precious", testkit::Eicar());
        // The same file name exists behind the link, so an action that resolved the path again
        // would hit this file.
        testkit::WriteFile(victimDir + "/precious", "precious data", 0644);
        auto performer = std::make_shared<CActionPerformer>(quarantine, engine, AvCore::kEngineMaskAll, swap, nullptr);
        CActionTask task(performer, nullptr, skipList, std::nullopt);
        task.AddTarget(ThreatAt(threat), action);
        const auto statuses = RunTask(task);
        ASSERT_EQ(statuses.size(), 1u);
        // The folder change must end in an error status and not in success; which of the two
        // depends on the action of the round.
        EXPECT_TRUE(statuses[0] == AvCore::ACTION_STATUS_DELETE_FAILED
            || statuses[0] == AvCore::ACTION_STATUS_QUARANTINE_FAILED)
            << statuses[0];
        EXPECT_EQ(testkit::ReadFile(victimDir + "/precious"), "precious data");
        std::map<int32_t, Quarantine::Entry> entries;
        quarantine->GetEntries(entries);
        for (const auto& [id, e] : entries)
            EXPECT_NE(e.originalPath, threat) << "a container of the swapped path stayed";
    }
}

// A folder that held a private file and is gone now is not made again by the service for a
// caller, with modes that would open the file to everyone.
TEST_F(PerformersTest, ACallerRestoresOnlyIntoFoldersThatAreThere)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act for another user";
    ::chmod(files().c_str(), 01777);
    // The parent is open to everyone, so the caller could make a folder of this name itself,
    // though not with alice as its owner. The file has mode 0644 and was shielded by the 0700
    // folder alone.
    fs::create_directories(files() + "/alice");
    ::chmod((files() + "/alice").c_str(), 0700);
    const std::string path = Put("alice/secret", testkit::Eicar(), 0644);
    ASSERT_EQ(Act(path, AvCore::ACTION_QUARANTINE), AvCore::ACTION_STATUS_QUARANTINED);
    const int32_t entry = OnlyEntry();
    fs::remove_all(files() + "/alice");
    EXPECT_EQ(OnEntry(entry, path, AvCore::ACTION_RESTORE, Nobody()), AvCore::ACTION_STATUS_IGNORED);
    // The folder is checked and not just the file, since a restore that created missing parents
    // would leave it behind even if it stopped later.
    EXPECT_FALSE(fs::exists(files() + "/alice"));
}

}  // namespace
