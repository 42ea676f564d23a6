// The update handler: starting and stopping updates, the program update that waits for the
// restart, the silent notifications, the bases-date watcher and the update history.

#include <chrono>
#include <cstdio>
#include <ctime>

#include "ovraux/Rpc/AuxRpcHandler.h"
#include "ovraux/updater/tests/UpdaterFixture.h"
#include "platform/registry/registry.h"

namespace UpdaterTesting {
namespace {

using korvelav::testing::Eventually;
using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

// The two command lines differ only in the abbreviation, and that decides the handling: ULMAPP is
// held back while a restart is pending, ZURIZ is not and renews the last update time.
const std::string kBases = "update -ProductName=P -ProductAbbreviation=ZURIZ -Server=a.example";
const std::string kProgram = "update -ProductName=P -ProductAbbreviation=ULMAPP -Server=a.example";

class HandlerTest : public UpdaterTest {
protected:
    // The next `n` calls the receiver gets, as they come.
    std::vector<std::string> NextCalls(std::size_t n)
    {
        std::vector<std::string> calls;
        // Ends early when the receiver has no further line, so the list can be shorter than `n`.
        // Callers compare the whole list or check its size before they index it.
        while (calls.size() < n)
            if (auto line = receiver_->ReadLine())
                calls.push_back(*line);
            else
                break;
        return calls;
    }

    // Waits until the update that was started has ended.
    bool UpdateEnded()
    {
        // Both halves are needed: a request proves that the run got going, the second that it is
        // over. An update that ends without a request would never satisfy this.
        return Eventually([&] { return scenario_->requests > 0 && !Handler().IsUpdateRunning(); });
    }

    static std::string ReadText(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(HandlerTest, OneUpdateAtATimeAndStartReturnsAfterItsPause)
{
    // The start pause on the real clock.
    SetUpdateClock(nullptr);
    ConnectGui();
    // Keeps the first update open, so that the second start is sure to meet a running one.
    scenario_->sends = {Send::WaitsForStop};
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(Handler().StartUpdate(kBases, true, false));
    // Only the lower limit is checked, since a busy machine may take longer than the pause.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
    ASSERT_TRUE(Eventually([&] { return scenario_->waiting.load(); }));
    EXPECT_TRUE(Handler().IsUpdateRunning());
    EXPECT_FALSE(Handler().StartUpdate(kBases, true, false)) << "one runs already";
    Handler().StopUpdate();
    // Asked at once and without polling: StopUpdate has to return only after the run has ended.
    EXPECT_FALSE(Handler().IsUpdateRunning());
    EXPECT_EQ(scenario_->requests, 1);
    EXPECT_EQ(GuiCalls(), (std::vector<std::string> {"OnStartUpdate", "OnFinishUpdate 26"}))
        << "a stopped update ends with its code";
    UpdateHistoryEntry entry;
    ASSERT_TRUE(Handler().GetUpdaterHistoryEntry(0, entry));
    EXPECT_FALSE(entry.succeeded) << "a stopped update is no success";
    // -1 stands for no update time on record.
    EXPECT_EQ(Handler().GetLastUpdateTime(), -1) << "a stopped update renews nothing";
}

TEST_F(HandlerTest, ConcurrentStartsStartOneUpdate)
{
    ConnectGui();
    // The update that wins must still be running when the slowest caller arrives. If it ended
    // early, a second start could rightly succeed.
    scenario_->sends = {Send::WaitsForStop};
    // Fetched once on the test's thread, so that the callers share the handler and do not go
    // through the fixture.
    CUpdateHandler& handler = Handler();
    std::atomic<int> started {0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] { started += handler.StartUpdate(kBases, false, false) ? 1 : 0; });
    for (auto& t : callers)
        t.join();
    // Each caller adds 1 for a start that succeeded and 0 for a refused one, so the sum is the
    // number of updates started.
    EXPECT_EQ(started, 1);
    ASSERT_TRUE(Eventually([&] { return scenario_->waiting.load(); }));
    Handler().StopUpdate();
    EXPECT_EQ(scenario_->requests, 1);
}

TEST_F(HandlerTest, ACallerCannotRunAScript)
{
    ConnectGui();
    // The second spelling shows that the verb is refused regardless of case.
    for (const char* verb : {"executescript", "ExecuteScript"})
        EXPECT_FALSE(Handler().StartUpdate(std::string(verb) + " -ProductName=P -Server=a /tmp/x.script", true, false));
    // Refused before any notification, unlike a program update that waits for a restart, which
    // still sends its calls.
    EXPECT_EQ(GuiCalls(), std::vector<std::string> {});
    EXPECT_EQ(scenario_->requests, 0);
}

TEST_F(HandlerTest, AProgramUpdateWaitsForTheRestart)
{
    const fs::path core = ProgramFolder();
    // A restart counts as pending when there is a .zaf file and also a rename entry for it. The
    // file alone is a leftover, as a later test shows.
    std::ofstream(core / "app.ver.zaf") << "1";
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager"));
    // The entry in the program folder comes last, behind a foreign path and an empty string, so
    // the search must not stop at either.
    ASSERT_TRUE(RegistryKey::WriteMultiString(Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
        "PendingFileRenameOperations", {"/opt/x/other.bin", "", (core / "app.ver.zaf.old").string()}));
    ConnectGui();
    EXPECT_TRUE(Handler().RebootPending());
    // The start is refused, yet the interface program gets a complete run that ends with 24, so it
    // is not left waiting.
    EXPECT_FALSE(Handler().StartUpdate(kProgram, true, false));
    EXPECT_EQ(GuiCalls(), (std::vector<std::string> {"OnStartUpdate", "OnUpToDate", "OnFinishUpdate 24"}));
    EXPECT_EQ(scenario_->requests, 0);

    // A bases update runs as usual and renews the last update time.
    const std::int64_t before = std::time(nullptr);
    ASSERT_TRUE(Handler().StartUpdate(kBases, true, false));
    // The new update time is announced after the end of the update, so three calls are awaited and
    // not two.
    const auto calls = NextCalls(3);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "OnStartUpdate");
    EXPECT_EQ(calls[1], "OnFinishUpdate 21");
    EXPECT_EQ(calls[2].rfind("OnNewAvUpdateTime ", 0), 0u) << calls[2];
    EXPECT_GE(Handler().GetLastUpdateTime(), before);
    // The variables the handler gives every script, each a folder with "/".
    EXPECT_EQ(scenario_->appDir, ProgramFolder().string() + "/");
    EXPECT_EQ(scenario_->newBasesDir, (ProgramFolder() / "Bases" / "tmp").string() + "/");
    EXPECT_TRUE(scenario_->newBasesDirMade) << "made for the run's script";
    EXPECT_FALSE(fs::exists(ProgramFolder() / "Bases" / "tmp")) << "a run leaves no delivered files behind";
    EXPECT_EQ(scenario_->dataDir, (root_.data() / "UpdaterData").string() + "/");
    EXPECT_EQ(calls[2], "OnNewAvUpdateTime " + std::to_string(Handler().GetLastUpdateTime()));
}

TEST_F(HandlerTest, WithoutARecordOfTheCoreServiceItsFolderIsTheProgramFolder)
{
    // The temporary machine root has no service records (a core run under /debug).
    EXPECT_EQ(CUpdateHandler::CoreFolderPath("app.ver"), (ProgramFolder() / "app.ver").string());
    // Appending an empty path adds a separator, so the expected value is the folder with a "/" at
    // its end.
    EXPECT_EQ(CUpdateHandler::CoreFolderPath(""), (ProgramFolder() / "").string());
}

TEST_F(HandlerTest, ProgramUpdateFilesWithoutAPendingRenameAreLeftOvers)
{
    const fs::path core = ProgramFolder();
    std::ofstream(core / "app.ver.zaf") << "1";
    std::ofstream(core / "other.zaf") << "1";
    std::ofstream(core / "keep.dat") << "1";
    // The leftovers are gone by the time this has returned false. The question is therefore no
    // mere query: without a pending rename, files ending in .zaf do not outlast it.
    EXPECT_FALSE(Handler().RebootPending());
    EXPECT_FALSE(fs::exists(core / "app.ver.zaf"));
    EXPECT_FALSE(fs::exists(core / "other.zaf"));
    EXPECT_TRUE(fs::exists(core / "keep.dat"));
}

TEST_F(HandlerTest, RestartNeededByTheEndOfAnUpdateAndTheSilentPair)
{
    ConnectGui();
    scenario_->result = 22;
    // Silent: nobody is called, nothing is kept, the restart is not noted.
    ASSERT_TRUE(Handler().StartUpdate(kProgram, false, false));
    // A silent update sends no call that could be awaited, so its end is polled.
    ASSERT_TRUE(UpdateEnded());
    EXPECT_EQ(GuiCalls(), std::vector<std::string> {});
    EXPECT_EQ(Handler().GetUpdaterHistorySize(), 0);
    EXPECT_FALSE(Handler().RebootPending());

    // A new scenario also starts its request count at 0. With the old count UpdateEnded could be
    // satisfied before the second run had sent anything.
    scenario_ = std::make_shared<Scenario>();
    scenario_->result = 22;
    ASSERT_TRUE(Handler().StartUpdate(kProgram, true, false));
    EXPECT_EQ(NextCalls(2), (std::vector<std::string> {"OnStartUpdate", "OnFinishUpdate 22"}));
    // The finish call may be read while the update still counts as running, so the state is
    // checked only after its end.
    ASSERT_TRUE(UpdateEnded());
    EXPECT_TRUE(Handler().RebootPending());
    // The one entry belongs to the second run, as the silent one left none.
    EXPECT_EQ(Handler().GetUpdaterHistorySize(), 1);
    EXPECT_EQ(Handler().GetLastUpdateTime(), -1) << "a program update renews nothing";
}

TEST_F(HandlerTest, TheWatcherTakesEachBasesDateOnce)
{
    ConnectGui();
    const fs::path bases = ProgramFolder() / "Bases" / "base-1";
    fs::create_directories(bases);
    // avbd.cur names the folder in use, and the date file is looked for there. Both files end
    // their line with "\r\n", which must not become part of the path or date.
    std::ofstream(ProgramFolder() / "Bases" / "avbd.cur") << bases.string() << "\r\n";
    std::ofstream(bases / "avbddata.ver") << "2011.5.0\r\n";
    // Called for its effect: the handler and its watcher have to be there before the rounds below
    // are counted.
    Handler();
    // Several rounds pass: a date with a 0 part stays.
    const std::uint64_t start = clock_->NowMs();
    // Counted on the fixture's clock. Four rounds give the watcher ample chance to take the file
    // if it were going to.
    ASSERT_TRUE(Eventually([&] { return clock_->NowMs() >= start + 4 * CUpdateHandler::kWatcherRoundMs; }));
    EXPECT_TRUE(fs::exists(bases / "avbddata.ver"));
    EXPECT_EQ(Handler().GetLastUpdateTime(), -1);

    std::ofstream(bases / "avbddata.ver") << "2011.5.7\r\n";
    // The watcher deletes the file once it has taken the date, which is why a date is announced a
    // single time.
    ASSERT_TRUE(Eventually([&] { return !fs::exists(bases / "avbddata.ver"); }));
    const auto calls = NextCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    const std::int64_t time = Handler().GetLastUpdateTime();
    EXPECT_EQ(calls[0], "OnNewAvUpdateTime " + std::to_string(time));
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm utc {};
    ::gmtime_r(&t, &utc);
    // std::tm counts years from 1900 and months from 0, hence the two additions.
    EXPECT_EQ(utc.tm_year + 1900, 2011);
    EXPECT_EQ(utc.tm_mon + 1, 5);
    EXPECT_EQ(utc.tm_mday, 7) << "the date is a UTC date";

    // The registry value as the sqlite3 shell finds it: a QWORD holding the time.
    const std::string command = "sqlite3 '" + (root_.path() / "etc/korvelav/registry.db").string()
        + "' \"SELECT type, data FROM reg_values WHERE name = 'AVUpdateTime'\"";
    std::string row;
    // If the shell cannot be run, `row` stays empty and the comparison below fails.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            row += buffer;
        ::pclose(pipe);
    }
    // The sqlite3 shell puts "|" between columns. 11 is the registry's type number for a QWORD.
    EXPECT_EQ(row, "11|" + std::to_string(time) + "\n");

    // After a stop the watcher is gone.
    Handler().StopUpdate();
    std::ofstream(bases / "avbddata.ver") << "2012.1.1\r\n";
    // No update is running here, so StopUpdate has to end the watcher as well. The same four
    // rounds as before would have been enough to take this valid date.
    SleepOnClock(4 * CUpdateHandler::kWatcherRoundMs);
    EXPECT_TRUE(fs::exists(bases / "avbddata.ver"));
}

TEST_F(HandlerTest, HistoryEntriesOfTheCommandLines)
{
    ConnectGui();
    const fs::path productFile = root_.data() / "P" / "pv.dat";
    std::ofstream(productFile) << "4.5.6\r\nsecond\r\n";
    // A readable file outside the data folder. Its text must not get into the history, so the case
    // that names it expects an empty old version.
    const fs::path outside = root_.path() / "outside.txt";
    std::ofstream(outside) << "secret\n";
    struct Case {
        std::string commandLine, abbr, oldVersion;
    };
    // An unquoted abbreviation counts only if something follows it: the second line ends in ZURIZ
    // and expects "", while the quoted "ULM APP" is read at the end too. A version given as @file
    // is the file's first line without its line end, here 4.5.6.
    const std::vector<Case> cases {
        {"update -ProductVersion=\"1.2 beta\" -ProductAbbreviation=ZURIZ -Server=a", "ZURIZ", "1.2 beta"},
        {"update -Server=a -ProductVersion=3.0 -ProductAbbreviation=ZURIZ", "", "3.0"},
        {"update -ProductVersion=@" + productFile.string() + " -ProductAbbreviation=\"ULM APP\"", "ULM APP", "4.5.6"},
        {"update -ProductVersion=@" + outside.string() + " -Server=a", "", ""},
        {"update -Server=a", "", ""},
    };
    auto components = std::make_shared<AuxComponents>();
    // The fixture owns the handler, so the deleter does nothing. A normal one would destroy it a
    // second time.
    components->updates = std::shared_ptr<IUpdateHandler>(&Handler(), [](IUpdateHandler*) {});
    AuxRpcHandler rpc(components, &gui_);
    DownloadCallback download(Handler());
    for (const Case& c : cases) {
        // Begin opens the entry from the command line, and the notifications fill and close it. Of
        // the four calls only OnFailed adds an entry, so each case leaves exactly one.
        Handler().History().Begin(c.commandLine);
        download.OnVersion("9.0");
        download.OnFinishUpdate(24);  // nothing to do: no entry
        download.OnFailed(5);
        download.OnFinishUpdate(21);  // the update has its entry already
    }
    ASSERT_EQ(rpc.GetUpdaterHistorySize(), static_cast<std::int32_t>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].commandLine);
        KorvelAV::UpdaterHistoryEntry entry;
        rpc.GetUpdaterHistoryEntry(entry, static_cast<std::int32_t>(i));
        EXPECT_EQ(entry.abbr, cases[i].abbr);
        EXPECT_EQ(entry.oldVersion, cases[i].oldVersion);
        EXPECT_EQ(entry.newVersion, "9.0");
        EXPECT_FALSE(entry.succeeded);
        EXPECT_LE(entry.startTime, entry.endTime);
    }
    // The two indexes just outside the valid range of 0 to size - 1.
    for (const std::int32_t index : {-1, rpc.GetUpdaterHistorySize()}) {
        KorvelAV::UpdaterHistoryEntry entry;
        // Filled beforehand to show that a bad index resets the caller's entry and does not leave
        // it as it was.
        entry.abbr = "stale";
        rpc.GetUpdaterHistoryEntry(entry, index);
        EXPECT_EQ(entry, KorvelAV::UpdaterHistoryEntry()) << index;
    }
    // A finished update's entry.
    Handler().History().Begin("update -ProductAbbreviation=ZURIZ -X");
    download.OnFinishUpdate(21);
    UpdateHistoryEntry last;
    // Entries are kept in the order they were added, so the new one follows those of the cases.
    ASSERT_TRUE(Handler().GetUpdaterHistoryEntry(static_cast<std::int32_t>(cases.size()), last));
    EXPECT_TRUE(last.succeeded);
    EXPECT_EQ(last.abbr, "ZURIZ");
    // No OnVersion came after this Begin, and the "9.0" of the update before must not carry over.
    EXPECT_EQ(last.newVersion, "");
}

}  // namespace
}  // namespace UpdaterTesting
