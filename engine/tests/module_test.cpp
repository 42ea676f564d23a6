// The engine module through its exported entry points, as the binding uses it.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "engine/tamrel_abi.h"
#include "engine/tests/testkit.h"

namespace {

// Loads the engine library and looks up its entry points by name. A name that is not exported
// leaves a null pointer, which is why the descriptor test checks dscan before calling it.
struct Module {
    Module()
    {
        // RTLD_NOW resolves the library's function references here, so an unresolved one fails the
        // load instead of a later call. RTLD_LOCAL keeps its symbols from satisfying references in
        // libraries loaded afterwards.
        lib = dlopen(TAMREL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            throw std::runtime_error(dlerror());
        init = reinterpret_cast<TamrelCoreInitFn>(dlsym(lib, "CoreInit"));
        merge = reinterpret_cast<TamrelCoreInitMergeFn>(dlsym(lib, "CoreInitMerge"));
        free = reinterpret_cast<TamrelCoreFreeFn>(dlsym(lib, "CoreFree"));
        fscan = reinterpret_cast<TamrelCoreFScanFn>(dlsym(lib, "CoreFScan"));
        mscan = reinterpret_cast<TamrelCoreMScanFn>(dlsym(lib, "CoreMScan"));
        stop = reinterpret_cast<TamrelCoreStopScanFn>(dlsym(lib, "CoreStopScan"));
        dscan = reinterpret_cast<TamrelCoreDScanFn>(dlsym(lib, "CoreDScan"));
    }
    ~Module() { dlclose(lib); }
    void* lib;
    TamrelCoreInitFn init;
    TamrelCoreInitMergeFn merge;
    TamrelCoreFreeFn free;
    TamrelCoreFScanFn fscan;
    TamrelCoreMScanFn mscan;
    TamrelCoreStopScanFn stop;
    TamrelCoreDScanFn dscan;
};

// Loaded on first use and shared by all threads. Initialisation of a local static is thread-safe,
// and the destructor unloads the library at program exit.
Module& M()
{
    static Module m;
    return m;
}

struct Reported {
    std::string object;
    int verdict;
    std::string name;
};
// Per thread, so a report is recorded only when the callback runs on the thread that set the
// pointer. While it is null, reports are dropped, which is how most scans here run.
thread_local std::vector<Reported>* t_reports = nullptr;
thread_local bool t_stopAtFirst = false;

int32_t OnObject(int32_t handle, const char* object, int32_t verdict, const char* name)
{
    // Only the low byte is kept as the verdict, so higher bits do not disturb the comparisons in
    // the tests.
    if (t_reports)
        t_reports->push_back({object, verdict & 0xFF, name});
    // Stops through the handle the callback was given, while the scan that made the call is still
    // in progress.
    if (t_stopAtFirst)
        M().stop(handle);
    return 0;
}
int32_t OnQuery(int32_t, int32_t) { return 0; }

// Starts an engine on a bases folder, without callbacks. The tests take a result of 1 or more as
// success and 0 as refusal. The version pointer is never null: without a caller's variable it
// points at a local one.
int32_t StartEngine(const std::string& folder, int32_t flags, uint64_t* version = nullptr)
{
    uint64_t v = 0;
    TamrelInitRequest req {folder.c_str(), folder.c_str(), flags, nullptr, nullptr, 0, version ? version : &v};
    return M().init(&req);
}

// Uses the same init entry as StartEngine, but with empty folder strings and the callbacks set.
// That asks for a scanning handle on the engine already running, and gives 0 when there is none.
int32_t OpenHandle(int32_t flags = 0)
{
    uint64_t v = 0;
    TamrelInitRequest req {"", "", flags, OnObject, OnQuery, 0, &v};
    return M().init(&req);
}

struct ScanResult {
    int verdict;
    std::string name;
    TamrelResult result;
};

ScanResult Scan(int32_t h, const std::string& path, uint32_t mask = 0xFFFFFFFFu, int mode = TAMREL_MODE_SCAN)
{
    TamrelOptions opts {};
    char name[TAMREL_THREAT_NAME_SIZE];
    // Filled with a non-zero byte so that the engine has to write the terminator itself. A clean
    // scan must therefore store an empty string, not merely leave the buffer alone.
    std::memset(name, 'x', sizeof name);
    ScanResult r {};
    TamrelScanRequest req {path.c_str(), static_cast<uint64_t>(mode), mask, &opts, name, &r.result};
    r.verdict = M().fscan(h, &req);
    r.name = name;
    return r;
}

// Gives each test its own bases folder, a running engine and one handle. The main list holds one
// pattern of each class used here (detected, suspected, disinfectable), and the extra list holds
// one more.
class EngineModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The empty last argument leaves Tamrel.DLL out of the folder; these tests load the module
        // from TAMREL_MODULE_PATH instead.
        testkit::MakeBasesFolder(bases.path(),
            testkit::EicarSignature()
                + "pattern suspected * 73757370656374656421 Suspect.Gen\n"
                  "pattern disinfectable * 5649525553424f4459 Virus.Body\n",
            "pattern detected * 4558545241534947 Extra.Sig\n", "1.0.0.1", "");
        engine = StartEngine(bases.path(), 0);
        ASSERT_GE(engine, 1);
        handle = OpenHandle();
        ASSERT_GE(handle, 1);
    }
    void TearDown() override
    {
        // The handle goes before the engine it was opened on. A test that replaces either one must
        // store the new value in the member, so that it is the one freed here.
        M().free(handle);
        M().free(engine);
    }
    testkit::TempDir bases, files;
    int32_t engine = 0, handle = 0;
};

TEST_F(EngineModule, DetectsEicarWithItsName)
{
    testkit::WriteFile(files / "eicar.com", testkit::Eicar());
    const ScanResult r = Scan(handle, files / "eicar.com");
    EXPECT_EQ(r.verdict, TAMREL_VERDICT_DETECTED);
    EXPECT_EQ(r.result.canDisinfect, 0);

    testkit::WriteFile(files / "clean.txt", "nothing to see here");
    const ScanResult c = Scan(handle, files / "clean.txt");
    EXPECT_EQ(c.verdict, TAMREL_VERDICT_CLEAN);
    EXPECT_EQ(c.name, "");
}

TEST_F(EngineModule, SuspectedClassFollowsTheEngineMask)
{
    testkit::WriteFile(files / "s.bin", "header suspected! trailer");
    // The same bytes are scanned twice and only the mask differs. With the upper sixteen bits
    // cleared, the suspected pattern no longer counts and the verdict is clean.
    EXPECT_EQ(Scan(handle, files / "s.bin", 0xFFFFFFFFu).verdict, TAMREL_VERDICT_SUSPECTED);
    EXPECT_EQ(Scan(handle, files / "s.bin", 0x0000FFFFu).verdict, TAMREL_VERDICT_CLEAN);
}

TEST_F(EngineModule, ZipEntriesAreReportedThroughTheCallback)
{
    testkit::MakeZip(files / "a.zip", {{"readme.txt", "hello"}, {"dir/eicar.com", testkit::Eicar()}});
    std::vector<Reported> reports;
    t_reports = &reports;
    const ScanResult r = Scan(handle, files / "a.zip");
    t_reports = nullptr;
    EXPECT_EQ(r.verdict, TAMREL_VERDICT_DETECTED);
    EXPECT_EQ(r.name, "EICAR-Test-File");
    // Two entries give two reports: the archive gets none of its own, and the clean entry is
    // reported too. The archive's verdict and name come from the infected entry.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].object, files / "a.zip/readme.txt");
    EXPECT_EQ(reports[0].verdict, 0);
    EXPECT_EQ(reports[1].object, files / "a.zip/dir/eicar.com");
    EXPECT_EQ(reports[1].verdict, TAMREL_VERDICT_DETECTED);
    EXPECT_EQ(reports[1].name, "EICAR-Test-File");
}

// An open file is scanned as it is, whatever its name now points to; entries are named below the
// given name, the descriptor's offset stays where it was, and only plain scans are taken.
TEST_F(EngineModule, DescriptorScanReadsTheOpenFile)
{
    ASSERT_NE(M().dscan, nullptr);
    testkit::MakeZip(files / "a.zip", {{"readme.txt", "hello"}, {"dir/eicar.com", testkit::Eicar()}});
    testkit::WriteFile(files / "clean.txt", "nothing here");
    const int zip = ::open((files / "a.zip").c_str(), O_RDONLY | O_CLOEXEC);
    const int clean = ::open((files / "clean.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(zip, 0);
    ASSERT_GE(clean, 0);
    // A non-zero offset makes a moved position visible: the scan has to leave it at 7, which is
    // checked further down.
    ASSERT_EQ(::lseek(zip, 7, SEEK_SET), 7);
    // The name now leads to EICAR; the descriptor still holds the clean file.
    testkit::WriteFile(files / "clean.txt.new", testkit::Eicar());
    // Renaming swaps the directory entry and leaves the opened file intact. Writing to clean.txt
    // directly would truncate that same file, and the descriptor would then see EICAR as well.
    ASSERT_EQ(::rename((files / "clean.txt.new").c_str(), (files / "clean.txt").c_str()), 0);

    // The name passed here serves for reporting only: /shown/a.zip need not exist, since the
    // content comes from fd.
    auto dscan = [&](int fd, const std::string& name, int mode = TAMREL_MODE_SCAN) {
        TamrelOptions opts {};
        char threat[TAMREL_THREAT_NAME_SIZE] = {};
        TamrelResult result {};
        TamrelScanRequest req {name.c_str(), static_cast<uint64_t>(mode), 0xFFFFFFFFu, &opts, threat, &result};
        const int32_t verdict = M().dscan(handle, &req, fd);
        return std::make_pair(verdict, std::string(threat));
    };
    std::vector<Reported> reports;
    t_reports = &reports;
    const auto z = dscan(zip, "/shown/a.zip");
    t_reports = nullptr;
    EXPECT_EQ(z.first, TAMREL_VERDICT_DETECTED);
    EXPECT_EQ(z.second, "EICAR-Test-File");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].object, "/shown/a.zip/dir/eicar.com");
    EXPECT_EQ(::lseek(zip, 0, SEEK_CUR), 7);
    EXPECT_EQ(dscan(clean, "clean.txt").first, TAMREL_VERDICT_CLEAN);
    // The archive does hold EICAR, but a delete request through a descriptor is not carried out
    // and answers clean, with the file left in place. A descriptor of -1 also answers clean.
    EXPECT_EQ(dscan(zip, "/shown/a.zip", TAMREL_MODE_DELETE).first, TAMREL_VERDICT_CLEAN);
    EXPECT_TRUE(std::filesystem::exists(files / "a.zip"));
    EXPECT_EQ(dscan(-1, "none").first, TAMREL_VERDICT_CLEAN);
    ::close(zip);
    ::close(clean);
}

TEST_F(EngineModule, StopFromTheCallbackAbandonsTheArchive)
{
    // The infected entry comes after twenty clean ones, so a scan stopped at the first report
    // cannot have reached it. One report and a clean verdict show that the rest was abandoned.
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 20; ++i)
        entries.push_back({"f" + std::to_string(i), "clean " + std::to_string(i)});
    entries.push_back({"last.com", testkit::Eicar()});
    testkit::MakeZip(files / "many.zip", entries);
    std::vector<Reported> reports;
    t_reports = &reports;
    t_stopAtFirst = true;
    const ScanResult r = Scan(handle, files / "many.zip");
    t_stopAtFirst = false;
    t_reports = nullptr;
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(r.verdict, TAMREL_VERDICT_CLEAN);
    // The stop holds only for the scan it interrupted.
    EXPECT_EQ(Scan(handle, files / "many.zip").verdict, TAMREL_VERDICT_DETECTED);
}

TEST_F(EngineModule, ExtraBasesArriveWithTheMerge)
{
    // The fixture's engine was started without the deferred flag and has its extra bases already,
    // so both are released, handle first, before a new start.
    M().free(handle);
    M().free(engine);
    uint64_t v0 = 0, v1 = 0;
    engine = StartEngine(bases.path(), TAMREL_FLAG_DEFERRED_MERGE, &v0);
    ASSERT_GE(engine, 1);
    handle = OpenHandle(TAMREL_FLAG_DEFERRED_MERGE);
    // This content matches only the extra list. The clean verdict shows that a deferred start
    // leaves that list out.
    testkit::WriteFile(files / "x.bin", "..EXTRASIG..");
    EXPECT_EQ(Scan(handle, files / "x.bin").verdict, TAMREL_VERDICT_CLEAN);

    const std::string folder = bases.path();
    TamrelInitRequest req {folder.c_str(), folder.c_str(), TAMREL_FLAG_DEFERRED_MERGE, OnObject, OnQuery, 0, &v1};
    // The merge loads the extra bases into the running engine and raises the version. The handle
    // opened before it finds the new pattern without being reopened.
    EXPECT_EQ(M().merge(&req), 0);
    EXPECT_GT(v1, v0);
    EXPECT_EQ(Scan(handle, files / "x.bin").verdict, TAMREL_VERDICT_DETECTED);
    EXPECT_EQ(Scan(handle, files / "x.bin").name, "Extra.Sig");
}

TEST_F(EngineModule, DisinfectionCutsTheBodyOutAndDeletionRemoves)
{
    // The mode differs from WriteFile's default of 0644, so the check below shows that
    // disinfection keeps the file's permissions.
    testkit::WriteFile(files / "host.bin", "HEAD-VIRUSBODY-TAIL", 0640);
    ScanResult r = Scan(handle, files / "host.bin");
    EXPECT_EQ(r.verdict, TAMREL_VERDICT_DETECTED);
    EXPECT_EQ(r.result.canDisinfect, 1);
    // Nine matched bytes are cut from the 19-byte file and the remaining ten close up, with both
    // hyphens kept: HEAD--TAIL.
    r = Scan(handle, files / "host.bin", 0xFFFFFFFFu, TAMREL_MODE_DISINFECT);
    EXPECT_EQ(r.result.actionDone, TAMREL_MODE_DISINFECT);
    EXPECT_EQ(testkit::ReadFile(files / "host.bin"), "HEAD--TAIL");
    struct stat st;
    ASSERT_EQ(stat((files / "host.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    testkit::WriteFile(files / "eicar.com", testkit::Eicar());
    // The EICAR pattern is of the detected class, not disinfectable, so the request does nothing:
    // actionDone stays 0 and the bytes are unchanged. Deletion needs no such class.
    r = Scan(handle, files / "eicar.com", 0xFFFFFFFFu, TAMREL_MODE_DISINFECT);
    EXPECT_EQ(r.result.actionDone, 0) << "EICAR is not disinfectable";
    EXPECT_EQ(testkit::ReadFile(files / "eicar.com"), testkit::Eicar());
    r = Scan(handle, files / "eicar.com", 0xFFFFFFFFu, TAMREL_MODE_DELETE);
    EXPECT_EQ(r.result.actionDone, TAMREL_MODE_DELETE);
    EXPECT_FALSE(std::filesystem::exists(files / "eicar.com"));
}

TEST_F(EngineModule, MemoryScan)
{
    const std::string buf = "mail part " + testkit::Eicar();
    char name[TAMREL_THREAT_NAME_SIZE] = {};
    TamrelOptions opts {};
    TamrelResult res {};
    // For a memory scan the first field is the buffer and modeOrLength is its length, not a mode.
    TamrelScanRequest req {buf.data(), buf.size(), 0xFFFFFFFFu, &opts, name, &res};
    EXPECT_EQ(M().mscan(handle, &req), TAMREL_VERDICT_DETECTED);
    EXPECT_STREQ(name, "EICAR-Test-File");
    // The prefix is exactly ten characters, so EICAR starts at offset 10, just past the end of the
    // scanned range. A match would mean the engine read beyond the given length.
    req.modeOrLength = 10;  // only "mail part "
    EXPECT_EQ(M().mscan(handle, &req), TAMREL_VERDICT_CLEAN);
}

TEST_F(EngineModule, EightHandlesOnEightThreadsAgreeWithOne)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) {
        const std::string p = files / ("f" + std::to_string(i));
        // Sizes run from 20000 to 50303 bytes. EICAR overwrites as many bytes as it has, so it
        // does not change the size. The conditions overlap: file 0 gets EICAR, the suspected text
        // and a zip around both, while file 1 gets none.
        std::string body(20000 + i * 777, char('a' + i % 26));
        if (i % 3 == 0)
            body.replace(1000 + i, testkit::Eicar().size(), testkit::Eicar());
        if (i % 5 == 0)
            body += "suspected!";
        if (i % 7 == 0)
            testkit::MakeZip(p, {{"inner", body}});
        else
            testkit::WriteFile(p, body);
        paths.push_back(p);
    }
    // Filled by one thread before the workers start. They only read it, through at(), which never
    // inserts, so the map needs no lock.
    std::map<std::string, int> expected;
    for (const auto& p : paths)
        expected[p] = Scan(handle, p).verdict;

    std::atomic<int> mismatches {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread scans with its own handle. A failed open is counted like a wrong
            // verdict, and the main thread judges the total after joining.
            const int32_t h = OpenHandle();
            if (h < 1) {
                ++mismatches;
                return;
            }
            for (int round = 0; round < 5; ++round)
                for (std::size_t i = t; i < paths.size() + t; ++i) {
                    const std::string& p = paths[i % paths.size()];
                    if (Scan(h, p).verdict != expected.at(p))
                        ++mismatches;
                }
            M().free(h);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(EngineModuleStart, RefusesDamagedOrMissingBases)
{
    testkit::TempDir dir;
    EXPECT_EQ(StartEngine(dir.path(), 0), 0) << "no bases file at all";
    testkit::MakeBasesFolder(dir.path(), testkit::EicarSignature(), "", "1.0.0.1", "");
    std::string data = testkit::ReadFile(dir / "main.kvb");
    // Flipping one bit keeps the file's length, so the damage can be noticed only from the
    // content.
    data[data.size() / 2] ^= 1;
    testkit::WriteFile(dir / "main.kvb", data);
    EXPECT_EQ(StartEngine(dir.path(), 0), 0) << "damaged bases file";
    // Both starts above were refused, so no engine runs. This also relies on earlier tests having
    // freed theirs, as the fixture's TearDown does.
    EXPECT_EQ(OpenHandle(), 0) << "a handle needs a running engine";
}

}  // namespace
