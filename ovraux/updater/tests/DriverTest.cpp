// The engine driver: every way a run ends, with its result code, log lines, clean-up and what the
// interface program is told.

#include <algorithm>
#include <functional>
#include <thread>

#include "ovraux/updater/tests/UpdaterFixture.h"
#include "platform/events/named_event.h"

namespace UpdaterTesting {
namespace {

using Platform::Events::NamedEvent;
using Platform::Events::ResetKind;

// The leading blank lets the options follow a verb directly: "update" + kProduct gives "update
// -ProductName=P ...". The event names in the test of a second run begin with the same P, so the
// two have to change together.
const std::string kProduct = " -ProductName=P -ProductAbbreviation=ZURIZ -ProductVersion=1.0";
const std::string kOneServer = " -Server=a.example";
// Servers are tried in the order given here, and each send takes the next entry of the scenario's
// `sends`.
const std::string kTwoServers = " -Server=a.example -Server=b.example";

// Compares whole lines, so an expected log line must match to the last full stop. A part of a line
// is not found.
bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const auto& l : lines)
        all += l + "\n";
    return all;
}

// Drives a CVSUpdater directly instead of through the handler's StartUpdate, so the tests see the
// result code of Run itself.
class DriverTest : public UpdaterTest {
protected:
    // Runs one update through the updater with the forwarding notifications.
    int RunUpdate(const std::string& commandLine, bool manual, const std::function<void(CVSUpdater&)>& during = {})
    {
        // A new updater for each run, so that no stop, size or manual setting reaches the next
        // one.
        CVSUpdater updater(LogPath().string(), 7, Parts());
        DownloadCallback download(Handler());
        ScriptCallback script(Handler());
        // The updater gets the addresses of two locals. They have to live until the run is over,
        // which the join below ensures.
        updater.SetNotifications(&download, &script);
        updater.SetManual(manual);
        int result = 0;
        // Run returns only when the update has ended. It gets its own thread so that `during` can
        // call Stop or Continue from the test's thread meanwhile.
        std::thread run([&] { result = updater.Run(commandLine); });
        if (during)
            during(updater);
        // `result` is written by the other thread and may be read only after this join. An ASSERT
        // that fails inside `during` leaves just that lambda, so the join is still reached.
        run.join();
        return result;
    }

    fs::path UnpackFolder() const { return root_.path() / "unpack"; }
};

TEST_F(DriverTest, EveryEndOfARun)
{
    ConnectGui();
    const std::string failedToOpen = "Error: failed to open URL. See updater's error code for details.";
    // `setup` changes a fresh scenario, and an empty one keeps the defaults. `cleaned` is compared
    // only in rows whose setup names an `unpackFile`.
    struct Row {
        const char* name;
        std::string commandLine;
        std::function<void(Scenario&)> setup;
        int code;
        std::vector<std::string> gui;  // after "OnStartUpdate"
        std::vector<std::string> logged;
        bool cleaned;
        bool manual = false;
    };
    // The calls to the interface program are compared as a whole list, so a repeated "OnFailed" is
    // meant: the count is part of the check. A sender that raises -11 gives three of them, an
    // answer without a return code gives one.
    const std::vector<Row> rows {
        {"no server", "update" + kProduct, {}, -1, {"OnFailed -1"}, {"Fatal error: no update servers specified."},
            false},
        {"last server unreachable", "update" + kProduct + kTwoServers,
            [](Scenario& s) {
                // One entry for each of the two servers. With both used up no server is left, and
                // the run ends with -11.
                s.sends = {Send::Unreachable, Send::Unreachable};
            },
            -11, {"OnFailed -11", "OnFailed -11"}, {failedToOpen}, false},
        {"the sender raises -11", "update" + kProduct + kOneServer,
            [](Scenario& s) { s.sends = {Send::RaisesNotReached}; }, -11,
            {"OnFailed -11", "OnFailed -11", "OnFailed -11"}, {}, false},
        {"first server unreachable, second answers", "check" + kProduct + kTwoServers,
            [](Scenario& s) {
                // One entry for two servers: the first send fails, the second finds no entry and
                // is answered normally. Return code "1" then ends the check with 24, while the log
                // keeps the line on the first server.
                s.sends = {Send::Unreachable};
                s.returnCode = "1";
            },
            24, {"OnUpToDate", "OnFinishUpdate 24"}, {failedToOpen}, true},
        {"answer without a return code", "update" + kProduct + kOneServer, [](Scenario& s) { s.returnCode.reset(); },
            -11, {"OnFailed -11"}, {"Fatal error: return code not found in response. Exiting."}, false},
        {"server return code 5", "update" + kProduct + kOneServer, [](Scenario& s) { s.returnCode = "5"; }, 5,
            {"OnFailed 5"}, {}, false},
        {"executescript without a script", "executescript" + kProduct + kOneServer, {}, -18, {"OnFailed -18"},
            {"Very strange situation: no script is given. Exiting."}, false},
        {"script not loaded", "update" + kProduct + kOneServer,
            [this](Scenario& s) {
                // A script that does not load is still reported as started and finished. Only the
                // "OnFailed -2" after them tells the failure.
                s.scriptPath = "update.script";
                s.scriptLoads = false;
                s.unpackFile = (UnpackFolder() / "f").string();
            },
            -2, {"OnStartScript", "OnFinishScript", "OnFailed -2"}, {}, false, true},
        {"invalid request type", "delayedlangreg" + kProduct + kOneServer, {}, -3, {"OnFailed -3", "OnFailed -3"},
            {"ERROR: Invalid request type: 5."}, false},
        {"second pass asks again", "update" + kProduct + kOneServer,
            [](Scenario& s) {
                // Both passes return 1, which asks for another pass. A second request of that kind
                // is refused with -21, whereas {1, 0} further down ends with 21.
                s.passes = {1, 1};
            },
            -21, {"OnFailed -21", "OnFailed -21"}, {}, false},
        {"other code from the update handling", "update" + kProduct + kOneServer,
            [this](Scenario& s) {
                // A code raised by the update handling comes out of Run unchanged, and the unpack
                // folder stays.
                s.passRaises = -7;
                s.unpackFile = (UnpackFolder() / "f").string();
            },
            -7, {"OnFailed -7", "OnFailed -7"}, {}, false},
        {"exception of another type while sending", "update" + kProduct + kOneServer,
            [](Scenario& s) { s.sends = {Send::ThrowsOther}; }, -18, {"OnFailed -18", "OnFailed -18"}, {}, false},
        {"exception of another type outside", "update" + kProduct + kOneServer, [](Scenario& s) { s.urlThrows = true; },
            -18, {"OnFailed -18"}, {"Fatal error: unhalted exception during update. Exiting."}, false},
        {"check with a new version", "check" + kProduct + kOneServer, [](Scenario& s) { s.returnCode = " 0 "; }, 25,
            {"OnVersion 7.7.7", "OnFinishUpdate 25"}, {}, true},
        {"update replaced files, second pass", "update" + kProduct + kOneServer,
            [this](Scenario& s) {
                // The first pass returns 1 and so causes a second, which returns 0. The run counts
                // as a success with 21 and the folder is removed.
                s.passes = {1, 0};
                s.unpackFile = (UnpackFolder() / "f").string();
            },
            21, {"OnFinishUpdate 21"}, {}, true},
        {"23 with a restart needed", "update" + kProduct + kOneServer,
            [](Scenario& s) {
                // The handling reports 23, but the needed restart turns it into 22, both in the
                // result and in the last notification.
                s.result = 23;
                s.rebootNeeded = true;
            },
            22, {"OnFinishUpdate 22"}, {}, true},
        {"321 cleans up", "update" + kProduct + kOneServer, [](Scenario& s) { s.result = 321; }, 321, {"OnFailed 321"},
            {}, true},
        {"20 does not", "update" + kProduct + kOneServer,
            [this](Scenario& s) {
                s.result = 20;
                s.unpackFile = (UnpackFolder() / "f").string();
            },
            20, {"OnFailed 20"}, {}, false},
        {"second variant without a size runs its script at once", "update" + kProduct + kOneServer,
            [this](Scenario& s) {
                // The file list is empty, so the size is 0 and a manual run has nothing to pause
                // for. This row passes no `during`, so a run that did pause would never be joined.
                s.scriptPath = "update.script";
                s.unpackFile = (UnpackFolder() / "f").string();
            },
            21, {"OnStartScript", "OnFinishScript", "OnFinishUpdate 21"}, {}, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Setups only change single fields, so without a new scenario the settings of the row
        // before would still apply.
        scenario_ = std::make_shared<Scenario>();
        if (row.setup)
            row.setup(*scenario_);
        // An earlier row may have removed the folder. If it were missing from the start, a row
        // that expects clean-up would pass without any.
        fs::create_directories(UnpackFolder());
        // The result is dropped on purpose: this moves past the lines logged so far, so that the
        // next call returns those of this run alone.
        NewLogLines();
        EXPECT_EQ(RunUpdate(row.commandLine, row.manual), row.code);
        // Each run announces itself first, even one that fails for want of a server, so the rows
        // leave that call out.
        std::vector<std::string> gui {"OnStartUpdate"};
        gui.insert(gui.end(), row.gui.begin(), row.gui.end());
        EXPECT_EQ(GuiCalls(), gui);
        const auto log = NewLogLines();
        // Only the presence of these lines is checked. Their order and further lines do not
        // matter.
        for (const std::string& line : row.logged)
            EXPECT_TRUE(Contains(log, line)) << line << "\n" << Joined(log);
        EXPECT_TRUE(Contains(log, "Engine is exiting with return code of " + std::to_string(row.code) + "."))
            << Joined(log);
        // Has to be an ASSERT: the slices below take four lines from the front and three from the
        // end, and iterators past a shorter log would be invalid.
        ASSERT_GE(log.size(), 8u);
        EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4),
            (std::vector<std::string> {
                "   ", "*******     Updater engine started     *******", "   ", "Command line is:"}));
        EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string> {"    ", "*******     Updater engine finished     *******", "    "}));
        // Without an unpacked file the scenario says nothing about clean-up, so the folder is not
        // looked at.
        if (!row.setup || scenario_->unpackFile.empty())
            continue;
        // Cleaned means that the folder itself is gone, not merely emptied.
        EXPECT_EQ(!fs::exists(UnpackFolder()), row.cleaned);
    }
}

TEST_F(DriverTest, AnotherRunOfTheProductEndsThisOneWithAFailure)
{
    ConnectGui();
    struct Case {
        const char* held;
        const char* logged;
    };
    for (const Case& c :
        {Case {"PResumeUpdaterEvent", "Error: another update of the product did not let this one go on. Exiting."},
            Case {"PUpdater", "Error: another update of the product is running. Exiting."}}) {
        SCOPED_TRACE(c.held);
        scenario_ = std::make_shared<Scenario>();
        // The event is created unset and held until the end of this round. It is released before
        // the next case, which would otherwise meet both events.
        auto held = NamedEvent::Create(c.held, ResetKind::Manual, false);
        ASSERT_TRUE(held);
        NewLogLines();
        EXPECT_EQ(RunUpdate("update" + kProduct + kOneServer, false), -19);
        EXPECT_EQ(GuiCalls(), (std::vector<std::string> {"OnStartUpdate", "OnFailed -19"}));
        const auto log = NewLogLines();
        EXPECT_TRUE(Contains(log, c.logged)) << Joined(log);
        // The run gives up before it contacts a server.
        EXPECT_EQ(scenario_->requests, 0);
    }
    // A resume event that is set lets the run go on.
    scenario_ = std::make_shared<Scenario>();
    // Manual reset keeps the event set after a wait has seen it. The default scenario then ends
    // the check with 25, as in the table of EveryEndOfARun.
    auto resume = NamedEvent::Create("PResumeUpdaterEvent", ResetKind::Manual, true);
    EXPECT_EQ(RunUpdate("check" + kProduct + kOneServer, false), 25);
    EXPECT_EQ(GuiCalls(), (std::vector<std::string> {"OnStartUpdate", "OnVersion 7.7.7", "OnFinishUpdate 25"}));
}

TEST_F(DriverTest, StopsEndWith26AndTheEndNotificationSaysSo)
{
    ConnectGui();
    // While the engine waits for a server.
    scenario_->sends = {Send::WaitsForStop};
    NewLogLines();
    EXPECT_EQ(RunUpdate("update" + kProduct + kOneServer, false,
                  [&](CVSUpdater& updater) {
                      // Stop must come while the engine is inside its send. Stopping without this
                      // wait could hit the run before it got there and test another path.
                      ASSERT_TRUE(korvelav::testing::Eventually([&] { return scenario_->waiting.load(); }));
                      EXPECT_TRUE(updater.IsRunning());
                      updater.Stop();
                  }),
        26);
    // A stop is reported through OnFinishUpdate with 26, not through OnFailed.
    EXPECT_EQ(GuiCalls(), (std::vector<std::string> {"OnStartUpdate", "OnFinishUpdate 26"}));
    EXPECT_TRUE(Contains(NewLogLines(), "Engine is exiting with return code of 26."));

    // The second variant pauses after its downloads: a Continue finishes the update, a Stop
    // ends it with 26 before its script.
    for (const bool resume : {true, false}) {
        SCOPED_TRACE(resume ? "continue" : "stop");
        scenario_ = std::make_shared<Scenario>();
        scenario_->scriptPath = "update.script";
        // The size is the sum of the second values of the lines with more than three values: 100 +
        // 23 = 123. "short" has three, so its 999 is left out.
        scenario_->fileList = {{"a.bin", "100", "x", "y"}, {"b.bin", "23", "x", "y"}, {"short", "999", "x"}};
        std::int32_t size = 0;
        const int code = RunUpdate("update" + kProduct + kOneServer, true, [&](CVSUpdater& updater) {
            // A size other than 0 shows that the file list has been evaluated. Only then is
            // Continue or Stop given.
            ASSERT_TRUE(korvelav::testing::Eventually([&] { return updater.LastUpdateSize() != 0; }));
            size = updater.LastUpdateSize();
            if (resume)
                updater.Continue();
            else
                updater.Stop();
        });
        EXPECT_EQ(size, 123) << "lines of more than three values";
        EXPECT_EQ(code, resume ? 21 : 26);
        // The switch comes after the pause: it happens once when the update goes on and not at all
        // when it is stopped.
        EXPECT_EQ(scenario_->switched, resume ? 1 : 0);
        EXPECT_EQ(GuiCalls(),
            resume
                ? (std::vector<std::string> {"OnStartUpdate", "OnStartScript", "OnFinishScript", "OnFinishUpdate 21"})
                : (std::vector<std::string> {"OnStartUpdate", "OnFinishUpdate 26"}));
    }
}

TEST_F(DriverTest, OptionsReachTheRequestSender)
{
    // `appearance` matters below only as 0 or not 0, where 0 stands for a value that has to cause
    // the warning.
    struct Case {
        std::string options;
        int appearance;
        bool ssl, fallback;
        std::string agent;
    };
    // AUTO turns on SSL and the fallback, "yes" SSL alone, "no" neither. UserAgent wins over
    // AppID, as the second case gives both and expects "ua". With neither the agent is "Updater".
    const std::vector<Case> cases {
        {" -Appearance=invisible -UseSSL=AUTO -AppID=app1", 1, true, true, "app1"},
        {" -Appearance=Stealth -UseSSL=yes -UserAgent=ua -AppID=app1", 2, true, false, "ua"},
        {" -Appearance=odd -UseSSL=no", 0, false, false, "Updater"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        scenario_ = std::make_shared<Scenario>();
        NewLogLines();
        // The result code is not looked at. The subject is what the scenario recorded of the
        // settings handed to the sender.
        RunUpdate("check" + kProduct + kOneServer + c.options
                + " -proxy_use=1 -proxy_host=p.lan -proxy_port=3128 -proxy_auth=0 -TargetDir=/etc -LookupDir=/etc",
            false);
        EXPECT_EQ(scenario_->settings.sslFallback, c.fallback);
        EXPECT_EQ(scenario_->settings.useSsl, c.ssl);
        EXPECT_EQ(scenario_->settings.userAgent, c.agent);
        EXPECT_TRUE(scenario_->settings.proxyUse);
        EXPECT_FALSE(scenario_->settings.proxyAuth);
        EXPECT_EQ(scenario_->settings.proxyPort, 3128);
        EXPECT_EQ(scenario_->targetDir, "") << "a caller cannot name the working folders";
        const auto log = NewLogLines();
        EXPECT_TRUE(Contains(log, "Warning: option TargetDir of the command line is ignored.")) << Joined(log);
        // Checked in both directions: the warning must appear for "odd" and must be absent for the
        // two known values.
        EXPECT_EQ(Contains(log, "Warning: unknown appearence option specified: odd"), c.appearance == 0);
    }
}

// The mask gives one digit and its place, and the code must have that digit there. 1200 has the 2
// of 200 in its hundreds, whatever its thousands are. 20 has a 2 in its tens and so fails 10, and
// 3 has the digit of 3000 in another place.
TEST(HasCodeDigitTest, DigitsAtTheSamePlace)
{
    struct Case {
        int code, mask;
        bool has;
    };
    for (const Case& c :
        {Case {321, 300, true}, Case {421, 400, true}, Case {20, 200, false}, Case {20, 10, false}, Case {10, 10, true},
            Case {2000, 2000, true}, Case {1200, 200, true}, Case {3, 3000, false}, Case {0, 10, false}})
        EXPECT_EQ(HasCodeDigit(c.code, c.mask), c.has) << c.code << " " << c.mask;
}

}  // namespace
}  // namespace UpdaterTesting
