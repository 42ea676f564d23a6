// The engine binding over the real engine module and over small stand-in modules.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <set>
#include <map>
#include <mutex>
#include <thread>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include "engine/tests/testkit.h"
#include "ovrcorp/avcore/AvCore.h"
#include "engine/tamrel_abi.h"
#include "ovrcorp/avcore/TFoundFlag.h"

namespace {

using AvCore::CAvCore;
using AvCore::CAvCoreScanner;
using AvCore::Threat;
using namespace std::chrono_literals;

// ThreatRecordsOfFilesAndMemory relies on these lines giving, in turn, a plain detection, a
// suspected one and one that can be disinfected.
const std::string kSigs = testkit::EicarSignature()
    + "pattern suspected * 73757370656374656421 Suspect.Gen\n"
      "pattern disinfectable * 5649525553424f4459 Virus.Body\n";
// Goes into the extra bases, which a core started with false as its last argument sees only after
// a merge.
const std::string kExtra = "pattern detected * 4558545241534947 Extra.Sig\n";

// Keeps the mark in memory, so these tests leave the registry alone and can count how often it is
// set. The count is atomic because scans on several threads may report to one store.
class CountingTFound : public AvCore::ITFoundStore {
public:
    State Read() override { return sets > 0 ? State::One : State::Absent; }
    void Set() override { ++sets; }
    void Delete() override { }
    std::atomic<int> sets {0};
};

// Empty means getcwd failed, as it does once the current folder has been removed.
std::string Cwd()
{
    char b[4096];
    return getcwd(b, sizeof b) ? b : "";
}

// Restores the current directory, which starting an engine changes.
struct CwdGuard {
    CwdGuard() : saved(Cwd()) { }
    ~CwdGuard()
    {
        if (chdir(saved.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << saved;
    }
    std::string saved;
};

// The slots hold this, so a collector must stay where it was built. The connections are declared
// last and so go first, before the vectors their slots fill. Nothing is locked: scan on one thread
// only.
struct Collector {
    explicit Collector(CAvCoreScanner& s)
    {
        c1 = s.ThreatFound.connect([this](const Threat& t) { threats.push_back(t); });
        c2 = s.ObjectScanned.connect([this](const char* n, AvCore::ObjectType, bool) { objects.push_back(n); });
    }
    std::vector<Threat> threats;
    std::vector<std::string> objects;
    boost::signals2::scoped_connection c1, c2;
};

// Each test gets its own bases folder and a counting store in place of the registry one. The store
// must be set before a core runs, since the first detection writes to it.
class AvCoreBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        tfound = std::make_shared<CountingTFound>();
        AvCore::SetTFoundStore(tfound);
        testkit::MakeBasesFolder(bases.path(), kSigs, kExtra);
    }
    // With nullptr in place, the next call of TFoundStore builds a registry store again.
    void TearDown() override { AvCore::SetTFoundStore(nullptr); }

    // The result is null when the engine gives no usable scanner handle, so tests that depend on
    // it check it first.
    std::shared_ptr<CAvCoreScanner> Scanner(CAvCore& core, uint32_t mask = AvCore::kEngineMaskAll)
    {
        return core.CreateScanner(mask, AvCore::kAllScanOptions);
    }

    // Declared first, so it notes the directory before any engine starts and restores it last,
    // after the temporary folders are gone.
    CwdGuard cwd;
    std::shared_ptr<CountingTFound> tfound;
    testkit::TempDir bases, files;
};

// ---- loading the module ---------------------------------------------------------------------

TEST_F(AvCoreBinding, StartFailuresCarryTheirTexts)
{
    struct Case {
        const char* what;
        std::string module;  // "" = no module in the folder
        std::string cfg;
        std::string text;
    } cases[] = {
        {"no module", "", "", "Failed to load Tamrel.DLL"},
        {"missing CoreRScan", FAKE_NORSCAN, "", "Tamrel.DLL has invalid format"},
        {"CoreInit 0", FAKE_FULL, "0", "Failed to init avcore"},
        {"CoreInit past the handle range", FAKE_FULL, std::to_string(TAMREL_MAX_HANDLE + 1), "Failed to init avcore"},
        {"not a module", "", "", "Failed to load Tamrel.DLL"},
    };
    for (const Case& c : cases) {
        testkit::TempDir dir;
        testkit::MakeBasesFolder(dir.path(), kSigs, "", "1.0.0.1", c.module);
        if (!c.cfg.empty())
            testkit::WriteFile(dir / "fake.cfg", c.cfg);
        // The std::string makes this a comparison of text; two const char pointers would be
        // compared by address. Mode 0755 gets the file past the check on who may write it, so the
        // failure comes from loading it.
        if (std::string(c.what) == "not a module")
            testkit::WriteFile(dir / "Tamrel.DLL", "not an ELF file", 0755);
        const std::string before = Cwd();
        try {
            CAvCore core(dir.path(), 0, true);
            // Reached only if the constructor did not throw.
            ADD_FAILURE() << c.what << ": started";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.text) << c.what;
        }
        EXPECT_EQ(Cwd(), before) << c.what << ": the current directory must be restored";
        // /proc/self/maps names the file behind each mapping, so a module that stayed loaded would
        // show up with this folder's path.
        EXPECT_EQ(testkit::ReadFile("/proc/self/maps").find(dir.path()), std::string::npos)
            << c.what << ": the module must be unloaded again";
    }
}

TEST_F(AvCoreBinding, HandleRangeAndCurrentDirectoryAfterStart)
{
    const std::string top = std::to_string(TAMREL_MAX_HANDLE), past = std::to_string(TAMREL_MAX_HANDLE + 1);
    // The first number is the core's handle, the second the one given to a scanner. All four cores
    // start, but "1 0" and "1 " + past give a scanner handle outside the range, and CreateScanner
    // must then return null.
    for (const std::string& cfg : {std::string("1 1"), top + " " + top, std::string("1 0"), "1 " + past}) {
        testkit::TempDir dir;
        testkit::MakeBasesFolder(dir.path(), kSigs, "", "1.0.0.1", FAKE_FULL);
        testkit::WriteFile(dir / "fake.cfg", cfg);
        CAvCore core(dir.path(), 0, true);
        // getcwd gives a path with its links resolved, so the folder's path is made canonical
        // before the two are compared.
        EXPECT_EQ(Cwd(), std::filesystem::canonical(dir.path()).string()) << cfg;
        EXPECT_EQ(core.GetVersion(), 7u);
        const bool handleOk = cfg == "1 1" || cfg == top + " " + top;
        EXPECT_EQ(static_cast<bool>(Scanner(core)), handleOk) << cfg;
        // The folder of this round is about to be removed, so the process leaves it before the
        // next core starts.
        ASSERT_EQ(chdir(cwd.saved.c_str()), 0);
    }
    // A current folder that was removed meanwhile does not stop the next start.
    {
        // The folder is removed at the end of this block while the process still stands in it, so
        // the start below finds no current directory to remember.
        testkit::TempDir gone;
        ASSERT_EQ(chdir(gone.path().c_str()), 0);
    }
    CAvCore core(bases.path(), 0, true);
    EXPECT_EQ(Cwd(), std::filesystem::canonical(bases.path()).string());
}

TEST_F(AvCoreBinding, ModuleWithoutMergeIsAcceptedAndNeverMerges)
{
    testkit::TempDir dir;
    testkit::MakeBasesFolder(dir.path(), kSigs, "", "1.0.0.1", FAKE_NOMERGE);
    CAvCore core(dir.path(), 0, false);
    std::promise<unsigned long> changed;
    // A promise takes one value, so a second CoreChanged would make set_value throw instead of
    // passing unnoticed.
    auto conn = core.CoreChanged.connect([&](unsigned long v) { changed.set_value(v); });
    auto s = Scanner(core);
    ASSERT_TRUE(s);
    core.StartMerge();
    // Taking the future after StartMerge loses nothing, because the promise keeps a value that was
    // set earlier.
    auto f = changed.get_future();
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(f.get(), 7u) << "no merge happened, the version stays";
}

TEST_F(AvCoreBinding, MergeEndingAfterTheBindingIsGoneCallsNoOne)
{
    testkit::TempDir dir;
    testkit::MakeBasesFolder(dir.path(), kSigs, "", "1.0.0.1", FAKE_FULL);
    // The fourth number makes the merge last 300 ms. The block is left at about 100 ms, the merge
    // would end at about 300 ms, and the count is checked no earlier than 500 ms, when a late call
    // would have arrived.
    testkit::WriteFile(dir / "fake.cfg", "1 2 0 300");
    // Lives outside the block, since a call that came too late would still write to it after the
    // core is gone.
    std::atomic<int> calls {0};
    {
        CAvCore core(dir.path(), 0, false);
        auto conn = core.CoreChanged.connect([&](unsigned long) { ++calls; });
        auto s = Scanner(core);
        core.StartMerge();
        std::this_thread::sleep_for(100ms);  // the merge is now inside the engine
    }
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(calls.load(), 0);
}

class CapturingAppender : public log4cplus::Appender {
public:
    // log4cplus needs this call in the destructor of the derived class, because close is virtual
    // and can no longer be reached from the base destructor.
    ~CapturingAppender() override { destructorImpl(); }
    void close() override { }
    std::vector<std::string> lines;

protected:
    // The logger calls this with the appender's own lock held, so lines needs no other. The test
    // reads it after the appender is removed.
    void append(const log4cplus::spi::InternalLoggingEvent& e) override { lines.push_back(e.getMessage()); }
};

TEST_F(AvCoreBinding, RefusesModulesOthersCanReplace)
{
    auto* capture = new CapturingAppender;
    // Owns the appender by reference count. It keeps capture valid after removeAppender drops the
    // logger's reference, which the checks at the end need.
    log4cplus::SharedAppenderPtr keep(capture);
    log4cplus::Logger::getInstance("main").addAppender(keep);
    testkit::TempDir dir;
    testkit::MakeBasesFolder(dir.path(), kSigs);
    // Only the write bit for others is added here, and the folder still has its normal mode, so
    // the file's mode alone must cause the refusal.
    chmod((dir / "Tamrel.DLL").c_str(), 0757);
    EXPECT_THROW(CAvCore(dir.path(), 0, true), std::runtime_error);
    chmod((dir / "Tamrel.DLL").c_str(), 0755);
    // Whoever can write to the folder can swap the module in it, however strict the file's own
    // mode is, so the folder has to be checked too.
    chmod(dir.path().c_str(), 0777);
    EXPECT_THROW(CAvCore(dir.path(), 0, true), std::runtime_error);
    chmod(dir.path().c_str(), 0755);
    EXPECT_NO_THROW(CAvCore(dir.path(), 0, true));
    log4cplus::Logger::getInstance("main").removeAppender(keep);
    // One line for each refusal and none from the start that succeeds.
    ASSERT_EQ(capture->lines.size(), 2u);
    EXPECT_NE(capture->lines[0].find("refusing to load engine module " + dir.path() + "/Tamrel.DLL"), std::string::npos)
        << capture->lines[0];
    EXPECT_NE(capture->lines[1].find(dir.path() + " is writable by group or others"), std::string::npos)
        << capture->lines[1];
}

// ---- scanning -------------------------------------------------------------------------------

TEST_F(AvCoreBinding, ThreatRecordsOfFilesAndMemory)
{
    CAvCore core(bases.path(), 0, true);
    auto s = Scanner(core);
    ASSERT_TRUE(s);
    Collector c(*s);
    testkit::WriteFile(files / "eicar.com", testkit::Eicar());
    testkit::WriteFile(files / "sus.bin", "xx suspected! xx");
    testkit::WriteFile(files / "host.bin", "HEAD-VIRUSBODY-TAIL");
    testkit::WriteFile(files / "clean.txt", "clean");

    EXPECT_TRUE(s->ScanFile(files / "clean.txt"));
    EXPECT_FALSE(s->ScanFile(files / "eicar.com"));
    EXPECT_FALSE(s->ScanFile(files / "sus.bin"));
    EXPECT_FALSE(s->ScanFile(files / "host.bin"));
    // Three of the four files hold a threat, and each gives one signal; the clean one gives none.
    ASSERT_EQ(c.threats.size(), 3u);
    EXPECT_EQ(c.threats[0].name, "EICAR-Test-File");
    EXPECT_EQ(c.threats[0].path, files / "eicar.com");
    EXPECT_EQ(c.threats[0].type, AvCore::OBJECT_FILE);
    EXPECT_FALSE(c.threats[0].isContainer);
    EXPECT_FALSE(c.threats[0].isSuspected);
    EXPECT_FALSE(c.threats[0].canDisinfect);
    EXPECT_TRUE(c.threats[1].isSuspected);
    EXPECT_TRUE(c.threats[2].canDisinfect);
    EXPECT_LT(c.threats[0].id, c.threats[1].id);
    EXPECT_LT(c.threats[1].id, c.threats[2].id);

    // With a result record the file's own threat goes there and not to the signal.
    Threat r;
    EXPECT_FALSE(s->ScanFile(files / "eicar.com", &r));
    EXPECT_EQ(r.name, "EICAR-Test-File");
    // Ids come from the same count whether a threat goes to the signal or to a result record.
    EXPECT_GT(r.id, c.threats[2].id);
    EXPECT_EQ(c.threats.size(), 3u);

    const std::string mem = "part " + testkit::Eicar();
    EXPECT_FALSE(s->ScanMemory(mem.data(), mem.size()));
    ASSERT_EQ(c.threats.size(), 4u);
    EXPECT_EQ(c.threats[3].type, AvCore::OBJECT_MEMORY);
    EXPECT_EQ(c.threats[3].path, "");
    // The first 5 bytes are just "part ", so a scan that keeps to the given length finds nothing.
    EXPECT_TRUE(s->ScanMemory(mem.data(), 5));
}

TEST_F(AvCoreBinding, SuspectedClassGoesWithTheShortMask)
{
    CAvCore core(bases.path(), 0, true);
    testkit::WriteFile(files / "sus.bin", "xx suspected! xx");
    EXPECT_FALSE(Scanner(core, AvCore::kEngineMaskAll)->ScanFile(files / "sus.bin"));
    // Without the suspected class the same match is not reported, and the scan answers true as for
    // a clean file.
    EXPECT_TRUE(Scanner(core, AvCore::kEngineMaskNoSuspected)->ScanFile(files / "sus.bin"));
}

TEST_F(AvCoreBinding, ThreatIdsStartAtTwo)
{
    // In this style the child process starts the test program afresh rather than continuing from a
    // fork, so detections of earlier tests have not moved the ids.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child hands the id back as its exit code. Had nothing been found, r.id would still be 0
    // and the test would fail.
    EXPECT_EXIT(
        {
            CAvCore core(bases.path(), 0, true);
            auto s = Scanner(core);
            testkit::WriteFile(files / "eicar.com", testkit::Eicar());
            Threat r;
            s->ScanFile(files / "eicar.com", &r);
            // The child has its own fixture folders and root, and ends without tearing them down.
            std::error_code ec;
            std::filesystem::remove_all(getenv("KORVELAV_ROOT"), ec);
            std::filesystem::remove_all(bases.path(), ec);
            std::filesystem::remove_all(files.path(), ec);
            std::_Exit(r.id);
        },
        ::testing::ExitedWithCode(2), "");
}

TEST_F(AvCoreBinding, ArchiveEntriesAreContainerThreats)
{
    CAvCore core(bases.path(), 0, true);
    auto s = Scanner(core);
    Collector c(*s);
    testkit::MakeZip(files / "a.zip", {{"readme.txt", "hello"}, {"bad/eicar.com", testkit::Eicar()}});
    EXPECT_FALSE(s->ScanFile(files / "a.zip"));
    // Only the entries are announced as scanned objects, each named by the archive's path followed
    // by the entry's own, in archive order.
    EXPECT_EQ(c.objects, (std::vector<std::string> {files / "a.zip/readme.txt", files / "a.zip/bad/eicar.com"}));
    // The infected entry comes first and the archive that holds it second, so one bad entry counts
    // as two threats.
    ASSERT_EQ(c.threats.size(), 2u);
    EXPECT_TRUE(c.threats[0].isContainer);
    EXPECT_EQ(c.threats[0].path, files / "a.zip/bad/eicar.com");
    EXPECT_EQ(c.threats[0].name, "EICAR-Test-File");
    EXPECT_FALSE(c.threats[0].canDisinfect);
    EXPECT_FALSE(c.threats[1].isContainer) << "the archive itself is reported too";
    EXPECT_EQ(c.threats[1].path, files / "a.zip");
}

TEST_F(AvCoreBinding, StopAbandonsTheScanInProgressOnly)
{
    CAvCore core(bases.path(), 0, true);
    auto s = Scanner(core);
    std::vector<std::pair<std::string, std::string>> entries;
    // Ten clean entries stand before the infected one, so a stop at the second object ends the
    // scan long before z.com.
    for (int i = 0; i < 10; ++i)
        entries.push_back({"f" + std::to_string(i), "clean"});
    entries.push_back({"z.com", testkit::Eicar()});
    testkit::MakeZip(files / "many.zip", entries);

    int seen = 0;
    auto conn = s->ObjectScanned.connect([&](const char*, AvCore::ObjectType, bool) {
        // Stop is called from inside a slot, while the scan that raised the signal is still
        // running on this thread, so it must not wait for that scan to end.
        if (++seen == 2)
            s->Stop();
    });
    // An abandoned scan answers true just as a clean one does, so true after a Stop is no verdict
    // on the file.
    EXPECT_TRUE(s->ScanFile(files / "many.zip"));
    EXPECT_EQ(seen, 2);

    conn.disconnect();
    s->Stop();  // between scans: no effect on the next one
    // The full scan now reaches z.com, which shows that the idle Stop was not remembered.
    EXPECT_FALSE(s->ScanFile(files / "many.zip"));
}

// ---- skip list and actions ------------------------------------------------------------------

class FakeSkipList : public AvCore::ISkipList {
public:
    // A null name asks about the path as a whole, before the engine is called. With a name, the
    // pair "path|name" counts too, but an entry in paths is enough on its own, whatever the
    // threat.
    bool IsSkipped(const std::string& path, const char* name) override
    {
        std::lock_guard<std::mutex> l(m);
        calls.push_back(path + "|" + (name ? name : "<none>"));
        return paths.count(path) || (name && pairs.count(path + "|" + name));
    }
    // Guards a question asked during a scan. The tests fill and read the sets without it, so they
    // may do that only while no scan runs.
    std::mutex m;
    std::set<std::string> paths, pairs;
    std::vector<std::string> calls;
};

TEST_F(AvCoreBinding, SkipListByPathAndByThreat)
{
    CAvCore core(bases.path(), 0, true);
    FakeSkipList skip;
    core.SetSkipList(&skip);
    auto s = Scanner(core);
    Collector c(*s);
    testkit::WriteFile(files / "a.com", testkit::Eicar());
    testkit::WriteFile(files / "b.com", testkit::Eicar());
    skip.paths.insert(files / "a.com");
    // The key has to be built just as IsSkipped builds it: path, a bar, then the threat's name.
    skip.pairs.insert(files / "b.com|EICAR-Test-File");

    EXPECT_TRUE(s->ScanFile(files / "a.com"));
    EXPECT_EQ(skip.calls, (std::vector<std::string> {files / "a.com|<none>"}))
        << "no second question: engine not called";
    // Here the engine does run and finds the threat, but the pair excludes it: the file counts as
    // clean and no signal is raised.
    EXPECT_TRUE(s->ScanFile(files / "b.com"));
    EXPECT_TRUE(c.threats.empty());

    // Scanners made before the skip list was set keep what they had.
    CAvCore other(bases.path(), 0, true);
    auto before = Scanner(other);
    other.SetSkipList(&skip);
    EXPECT_FALSE(before->ScanFile(files / "a.com"));
}

TEST_F(AvCoreBinding, ActionsReportWhatReallyHappened)
{
    CAvCore core(bases.path(), 0, true);
    FakeSkipList skip;
    core.SetSkipList(&skip);
    auto s = Scanner(core);
    testkit::WriteFile(files / "host.bin", "HEAD-VIRUSBODY-TAIL");
    testkit::WriteFile(files / "eicar.com", testkit::Eicar());
    testkit::WriteFile(files / "clean.txt", "clean");

    // Actions work on files only. A memory object is refused even though its path names a real
    // file, and that file stays as it was.
    EXPECT_FALSE(s->Disinfect(files / "host.bin", AvCore::OBJECT_MEMORY));
    EXPECT_FALSE(s->Delete(files / "host.bin", AvCore::OBJECT_MEMORY));
    EXPECT_TRUE(std::filesystem::exists(files / "host.bin"));

    EXPECT_TRUE(s->Disinfect(files / "host.bin", AvCore::OBJECT_FILE));
    // The 9 matched bytes are cut out with nothing put in their place, so 19 bytes become 10 and
    // both dashes remain.
    EXPECT_EQ(testkit::ReadFile(files / "host.bin"), "HEAD--TAIL");

    // An excluded (path, threat) pair does not turn a failed disinfection into a success.
    skip.pairs.insert(files / "eicar.com|EICAR-Test-File");
    // In a scan this pair would make the file count as clean. Disinfect must not take that for a
    // cure, since the content is unchanged.
    EXPECT_FALSE(s->Disinfect(files / "eicar.com", AvCore::OBJECT_FILE));
    EXPECT_EQ(testkit::ReadFile(files / "eicar.com"), testkit::Eicar());

    EXPECT_TRUE(s->Delete(files / "eicar.com", AvCore::OBJECT_FILE));
    EXPECT_FALSE(std::filesystem::exists(files / "eicar.com"));
    // The engine leaves a clean file alone; the binding removes it itself, skip list or not.
    skip.paths.insert(files / "clean.txt");
    EXPECT_TRUE(s->Delete(files / "clean.txt", AvCore::OBJECT_FILE));
    EXPECT_FALSE(std::filesystem::exists(files / "clean.txt"));
}

// ---- first threat, merge, reload ------------------------------------------------------------

TEST_F(AvCoreBinding, FirstThreatMarksTheMachineAndMergesTheExtraBases)
{
    CAvCore core(bases.path(), 0, false);
    std::mutex m;
    std::condition_variable cv;
    int changes = 0;
    auto conn = core.CoreChanged.connect([&](unsigned long) {
        // The signal comes from the merge thread, so the counter is shared with the test's thread
        // and needs the lock.
        std::lock_guard<std::mutex> l(m);
        ++changes;
        cv.notify_all();
    });
    auto s = Scanner(core);
    testkit::WriteFile(files / "x.bin", "..EXTRASIG..");
    testkit::WriteFile(files / "eicar.com", testkit::Eicar());
    EXPECT_TRUE(s->ScanFile(files / "x.bin")) << "extra bases wait for the merge";
    EXPECT_EQ(tfound->sets.load(), 0);

    Threat r;
    EXPECT_FALSE(s->ScanFile(files / "eicar.com", &r));
    // The threat went to the result record and not to the signal, yet it still sets the mark.
    EXPECT_EQ(tfound->sets.load(), 1);
    std::unique_lock<std::mutex> l(m);
    // Nothing here calls StartMerge: the detection itself must have started the merge.
    ASSERT_TRUE(cv.wait_for(l, 5s, [&] { return changes == 1; }));
    // Released before the next scans, so that an unwanted second CoreChanged could get in and be
    // counted instead of blocking on m.
    l.unlock();
    EXPECT_FALSE(s->ScanFile(files / "x.bin")) << "found after the merge";
    EXPECT_FALSE(s->ScanFile(files / "eicar.com"));
    EXPECT_EQ(tfound->sets.load(), 1) << "the hook runs once";
    // Gives a wrong second merge time to report before the count is read.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(changes, 1);
}

TEST_F(AvCoreBinding, MergeWithoutScannersStillEndsThePendingMerge)
{
    CAvCore core(bases.path(), 0, false);
    std::promise<void> changed;
    auto conn = core.CoreChanged.connect([&](unsigned long) { changed.set_value(); });
    // No scanner is open, yet CoreChanged must still fire, or whoever waits for the end of the
    // merge would wait for ever.
    core.StartMerge();
    ASSERT_EQ(changed.get_future().wait_for(5s), std::future_status::ready);
    // Scanners made now start without the deferred flag, but this engine never merged.
    testkit::WriteFile(files / "x.bin", "..EXTRASIG..");
    EXPECT_TRUE(Scanner(core)->ScanFile(files / "x.bin"));
}

TEST_F(AvCoreBinding, FullStartSeesEveryBaseAtOnce)
{
    // With true the extra bases are in use from the start, so the file that
    // FirstThreatMarksTheMachineAndMergesTheExtraBases first sees as clean is found without a
    // merge.
    CAvCore core(bases.path(), 0, true);
    testkit::WriteFile(files / "x.bin", "..EXTRASIG..");
    EXPECT_FALSE(Scanner(core)->ScanFile(files / "x.bin"));
}

TEST_F(AvCoreBinding, ReloadWhileScansRun)
{
    // Declared before the core, so the folder is still there for as long as the core uses it.
    testkit::TempDir next;
    // The new bases contain the old signatures too. The EICAR file is therefore infected before,
    // during and after the reload, and a single clean answer is an error.
    testkit::MakeBasesFolder(next.path(), kSigs + "pattern detected * 4e45574f4e4c59 New.Only\n", "", "1.0.0.2");
    CAvCore core(bases.path(), 0, true);
    testkit::WriteFile(files / "eicar.com", testkit::Eicar());
    testkit::WriteFile(files / "new.bin", "..NEWONLY..");

    std::atomic<bool> done {false};
    std::atomic<int> wrong {0}, scans {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            auto s = Scanner(core);
            if (!s) {
                ++wrong;
                return;
            }
            while (!done) {
                if (s->ScanFile(files / "eicar.com"))
                    ++wrong;
                ++scans;
            }
        });
    // The deadline lets the test go on if scans stall; otherwise it would spin here for ever.
    auto waitForScans = [&](int n) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (scans < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    };
    // Reload starts only once 20 scans are done, so it falls among running scans and not before
    // the threads have begun.
    waitForScans(20);
    EXPECT_TRUE(core.Reload(next.path()));
    // The target is fixed when the call is made: with 137 scans done it waits for 157, which
    // proves that scanning goes on after the reload.
    waitForScans(scans + 20);
    done = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_FALSE(Scanner(core)->ScanFile(files / "new.bin")) << "new scanners use the new bases";

    // A folder that cannot start leaves the engine where it was.
    testkit::TempDir broken;
    // The folder is empty, so no engine can start from it. New.Only is still found afterwards, so
    // the engine of the last good reload stays in use.
    EXPECT_FALSE(core.Reload(broken.path()));
    EXPECT_FALSE(Scanner(core)->ScanFile(files / "new.bin"));
}

TEST_F(AvCoreBinding, ExistingScannersMoveWithTheReload)
{
    testkit::TempDir next;
    // These bases leave out the old signatures, and only New.Only can match after the reload.
    testkit::MakeBasesFolder(next.path(), "pattern detected * 4e45574f4e4c59 New.Only\n", "", "1.0.0.2");
    CAvCore core(bases.path(), 0, true);
    auto s = Scanner(core);
    testkit::WriteFile(files / "new.bin", "..NEWONLY..");
    EXPECT_TRUE(s->ScanFile(files / "new.bin"));
    ASSERT_TRUE(core.Reload(next.path()));
    // The same scanner object changes its answer: it follows the core to the new engine and is not
    // tied to the one it was made on.
    EXPECT_FALSE(s->ScanFile(files / "new.bin"));
}

TEST_F(AvCoreBinding, ScannerMadeDuringAReloadEndsOnTheNewEngine)
{
    testkit::TempDir slow;
    testkit::MakeBasesFolder(slow.path(), kSigs, "", "1.0.0.1", FAKE_FULL);
    testkit::WriteFile(slow / "fake.cfg", "1 2 0 0 300");  // opening a scanner handle takes 300 ms
    testkit::WriteFile(files / "eicar.com", testkit::Eicar());
    CAvCore core(slow.path(), 0, true);
    std::shared_ptr<CAvCoreScanner> s;
    std::thread maker([&] { s = Scanner(core); });
    // At 100 ms the maker is still inside the 300 ms opening on the old engine, so the reload
    // overtakes it and the finished scanner has to be moved afterwards. The test reads s only
    // after join.
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(core.Reload(bases.path()));
    maker.join();
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->ScanFile(files / "eicar.com")) << "the stand-in engine would call it clean";
}

TEST_F(AvCoreBinding, SecondReloadWhileOneRunsIsRefused)
{
    testkit::TempDir slow;
    testkit::MakeBasesFolder(slow.path(), kSigs, "", "1.0.0.2", FAKE_FULL);
    // The third number makes this engine take 400 ms to start, so the second Reload, at 100 ms,
    // meets the first one still at work.
    testkit::WriteFile(slow / "fake.cfg", "1 2 400");
    CAvCore core(bases.path(), 0, true);
    std::thread first([&] { EXPECT_TRUE(core.Reload(slow.path())); });
    std::this_thread::sleep_for(100ms);
    // The answer is false although the folder is good: a reload is turned away while another runs.
    EXPECT_FALSE(core.Reload(bases.path()));
    first.join();
}

TEST_F(AvCoreBinding, EightScannersOnEightThreadsAgreeWithOne)
{
    CAvCore core(bases.path(), 0, true);
    std::vector<std::string> paths;
    for (int i = 0; i < 32; ++i) {
        // Lengths run from 10000 to 19703 bytes and the fill letter changes with i, so the files
        // differ even where their threats are the same.
        std::string body(10000 + 313 * i, char('a' + i % 26));
        // Multiples of 3 get EICAR, of 4 the suspected text, and of 5 are zipped. File 12 thus
        // carries two threats, file 15 has EICAR inside an archive, and file 0 has all three
        // traits.
        if (i % 3 == 0)
            body.insert(100, testkit::Eicar());
        if (i % 4 == 0)
            body += "suspected!";
        const std::string p = files / ("f" + std::to_string(i));
        if (i % 5 == 0)
            testkit::MakeZip(p, {{"in", body}});
        else
            testkit::WriteFile(p, body);
        paths.push_back(p);
    }
    // One scanner on one thread sets the answers that the eight must repeat, so the test compares
    // runs and needs no list of expected names.
    auto one = Scanner(core);
    std::map<std::string, std::pair<bool, std::string>> expected;
    for (const auto& p : paths) {
        Threat t;
        const bool clean = one->ScanFile(p, &t);
        expected[p] = {clean, clean ? "" : t.name};
    }
    std::atomic<int> mismatches {0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&, k] {
            auto s = Scanner(core);
            for (int round = 0; round < 4; ++round)
                for (std::size_t i = 0; i < paths.size(); ++i) {
                    // Each thread starts at another file and wraps round: thread 3 begins with
                    // file 3 and ends with file 2. At any moment they tend to be on different
                    // files, 1024 scans in all.
                    const auto& p = paths[(i + k) % paths.size()];
                    Threat t;
                    const bool clean = s->ScanFile(p, &t);
                    // Each path already has its entry, so these lookups add nothing to the map
                    // that eight threads read at once.
                    if (clean != expected[p].first || (!clean && t.name != expected[p].second))
                        ++mismatches;
                }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
