// Whole update runs against a loopback update server: the request, the return codes, the
// server loop, downloads with their checks and tries, resumed downloads, TLS, a proxy, tool
// modules and what is left behind.

#include "ovraux/updater/engine/tests/UpdateServerFixture.h"

#include "ovraux/updater/engine/ProductFolders.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"

namespace UpdateEngine::testing {
namespace {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const auto& l : lines)
        all += l + "\n";
    return all;
}

// The bytes step by 7 modulo 251 and repeat after 251 positions. A piece that is lost, doubled or
// put in the wrong place thus shows in a comparison: 70000 is no multiple of 251. With the seeds
// used here NUL, CR and LF occur too, so the content also passes through everything that treats
// text specially.
std::string Pattern(std::size_t size, char seed)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>(seed + i * 7 % 251);
    return text;
}

// The server runs before a test's body starts, so BaseUrl() and FileLines() can be used from its
// first line.
class ServerRunTest : public UpdateServerTest {
protected:
    ServerRunTest() { StartServer(); }
    // `extra` is appended directly after the address and has to begin with a space.
    std::string Command(const std::string& verb, const std::string& extra = "")
    {
        return verb + Product() + " -Server=" + BaseUrl() + extra;
    }
    // The request that the options in the test below must give. The operating system's part comes
    // from OsVersionText(), so the expectation does not depend on the machine, and the text of
    // -AdditionalParams stands at the end as it was given.
    std::string RequestPath() const
    {
        return "/?proto=3&v=1.0.5.3&abbr=ZURIZ&platform=nt&os_version=" + OsVersionText()
            + "&appid=App&pcid=12.34.7&x=1";
    }
};

TEST_F(ServerRunTest, TheRequestAndWhatItsReturnCodeMakesOfTheRun)
{
    struct Row {
        const char* name;
        const char* verb;
        std::string answer;
        int code;
        std::vector<std::string> calls;
    };
    // A return code of 1 becomes 24, and 0 on a check becomes 25. Other codes of the server pass
    // through, as 7 does, and an answer without one gives -11. The blanks around the 0 in the
    // second row must not matter.
    const std::vector<Row> rows {
        {"nothing new", "check", "ReturnCode:1\r\n", 24, {"OnStartUpdate", "OnUpToDate", "OnFinishUpdate 24"}},
        {"updates available", "check", "ReturnCode: 0 \r\nProductVersion:1.0.5.4\r\n", 25,
            {"OnStartUpdate", "OnVersion 1.0.5.4", "OnFinishUpdate 25"}},
        {"a code of the server's", "update", "ReturnCode:7\r\n", 7, {"OnStartUpdate", "OnFailed 7"}},
        {"no return code", "update", "Text:hello\r\n", -11, {"OnStartUpdate", "OnFailed -11"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Serve(row.answer);
        EXPECT_EQ(Run(Command(row.verb, " -AppID=App -pizdata=12.34. -AdditionalParams=&x=1")), row.code);
        EXPECT_EQ(Calls(), row.calls);
        // "-" in the second column means that no range was asked for. A single line for each row
        // also shows that neither 7 nor a missing code makes the engine ask again.
        EXPECT_EQ(Requests(), std::vector<std::string> {RequestPath() + "\t-"});
    }
}

TEST_F(ServerRunTest, ADeadFirstServerIsPassedOverForTheNextOne)
{
    Serve("ReturnCode:1\r\n");
    // Port 1 of loopback takes no connection.
    EXPECT_EQ(Run("check" + Product() + " -Server=http://127.0.0.1:1/ -Server=" + BaseUrl()), 24);
    // One error line and one recorded request: the dead server was tried once, and the live one
    // answered for it.
    EXPECT_EQ(CountLogged("Error: failed to open URL. See updater's error code for details."), 1u);
    EXPECT_EQ(Requests().size(), 1u);

    // A product version that is no version ends the run before anything is sent.
    EXPECT_EQ(Run("check -ProductName=P -ProductVersion=1.0.5 -Server=" + BaseUrl()), -5);
    // Requests() above has already taken the first run's line, so anything found here would come
    // from the run with the three-part version.
    EXPECT_TRUE(Requests().empty());
}

TEST_F(ServerRunTest, AnUpdateDownloadsChecksAndCleansUp)
{
    const std::string script = "script text\n";
    const std::string big = Pattern(300000, 'a');
    // The answer carries "Expire" three times, so the second and the third each bring the warning
    // counted further down.
    Serve("ReturnCode:0\r\nProductVersion:1.0.5.4\r\nExpire:60\r\nExpire:1\r\nExpire:2\r\n"
        + FileLines({{"update.script", script}, {"data.bin", big}, {"pv.dat", "1.0.5.4"}}));
    EXPECT_EQ(Run(Command("update")), 21);
    // The answer and every file came over one connection.
    EXPECT_EQ(ReadAll(ServerRoot() / "connections"), "1\n");
    // The bases switched to a new folder with the offered version.
    EXPECT_EQ(ReadAll(BasesRoot() / "base-1/avbd.ver"), "1.0.5.4\n");
    // The engine file came from the old bases, as the update set has no such file. Of the set only
    // pv.dat gives a version, and base-1 must show it in avbd.ver.
    EXPECT_EQ(ReadAll(BasesRoot() / "base-1/Tamrel.DLL"), "engine");
    EXPECT_EQ(ReadAll(BasesRoot() / "avbd.cur"), (BasesRoot() / "base-1").string() + "\n");
    // The announced size is the sum of the three files: 12 + 300000 + 7 = 300019.
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(calls,
        (std::vector<std::string> {"OnStartUpdate", "OnVersion 1.0.5.4", "OnUpdateSize 300019", "OnStartDownload",
            "OnFinishDownload", "OnStartScript", "OnFinishScript", "OnFinishUpdate 21"}))
        << Joined(calls);
    // data.bin is 147 reads of 2048 bytes: progress after the 50th and the 100th, and 100 at
    // the end of the downloads.
    ASSERT_EQ(notes_->progress.size(), 3u);
    // 50 reads are 102400 bytes, 34 percent of 300019 once rounded down, and 100 reads are 204800
    // bytes, 68 percent. The 12 bytes of the script change neither number.
    EXPECT_EQ(notes_->progress[0], 34);
    EXPECT_EQ(notes_->progress[1], 68);
    EXPECT_EQ(notes_->progress[2], 100);
    EXPECT_EQ(CountLogged("more than one \"Expire\" keyword"), 2u);
    ASSERT_EQ(seen_scripts_->loads.size(), 1u);
    // These are the bytes seen when the script was loaded; the file itself is gone with its
    // folder.
    EXPECT_EQ(seen_scripts_->loads[0].second, script);
    // The folder it ran in was the run's own, and is gone with its records.
    EXPECT_EQ(fs::path(seen_scripts_->loads[0].first).parent_path().parent_path(), fs::path(DownloadFolder()));
    EXPECT_TRUE(WorkingFolders().empty());
    // The download records are what a later run would resume from, so a finished run must leave
    // none.
    EXPECT_FALSE(RegistryKey::KeyExists(Hive::LocalMachine, DownloadRecordsKey("P", "ZURIZ")));
}

TEST_F(ServerRunTest, WhatTheServerDidNotSignIsNeverUsed)
{
    // Its public half is not put into the keys folder.
    const std::string other = MakeKey("other");
    const std::string good = "ReturnCode:0\r\nProductVersion:1.0.5.4\r\n";
    struct Row {
        const char* name;
        std::function<void()> serve;
        int code;
    };
    // -22 stands for content that cannot be verified and -13 for a name that is not allowed. In
    // most rows update.script itself is intact and would run if the engine looked at it alone.
    const std::vector<Row> rows {
        {"a byte changed in a file",
            [&] {
                // The script comes first and is good, yet it must not run because a later file is
                // bad. The changed byte breaks both the CRC and the hash, and the result is -22,
                // not the -21 of a wrong CRC beside a right hash.
                Serve(good + FileLines({{"update.script", "run me"}, SetFile("tool.bin", "abcdef").ServedChanged()}));
            },
            -22},
        {"a byte changed in the answer",
            [&] {
                const std::string body = good + FileLines({{"update.script", "run me"}});
                std::string signedText = body + SignatureLine(body, key_);
                signedText[signedText.find("1.0.5.4")] = '2';
                WriteAll(ServerRoot() / "answer", signedText);
            },
            -22},
        {"no signature",
            [&] {
                ServeUnsigned(good + FileLines({{"update.script", "run me"}}));
            },
            -22},
        {"a signature of another key",
            [&] {
                const std::string body = good + FileLines({{"update.script", "run me"}});
                WriteAll(ServerRoot() / "answer", body + SignatureLine(body, other));
            },
            -22},
        {"a file shorter than announced",
            [&] {
                // The order matters: FileLines() writes the full file to the server's folder, and
                // the next line cuts it to 3 of the 6 bytes announced.
                Serve(good + FileLines({{"update.script", "run me"}}));
                WriteAll(ServerRoot() / "files/update.script", "run");
            },
            -22},
        {"a file without its hash",
            [&] {
                // The signature is valid and size and CRC are given; the "Sha256:" line is what
                // the answer lacks.
                Serve(good + "File:update.script,6," + std::to_string(Crc32("run me")) + "," + FileUrl("update.script")
                    + "\r\n");
            },
            -22},
        {"an answer past its bound",
            [&] {
                // The filler alone is as long as the bound, so the body goes past it. It is signed
                // properly, which leaves the length as the reason to refuse.
                Serve(good + FileLines({{"update.script", "run me"}}) + std::string(kAnswerBytes, 'x') + "\r\n");
            },
            -22},
        {"a name leading out of the folder",
            [&] {
                // The signature does not excuse the name: a signed answer with a path in it is
                // refused as well.
                Serve(good + FileLines({{"../update.script", "run me"}}));
            },
            -13},
        {"a name with a folder",
            [&] {
                Serve(good + FileLines({{"sub/update.script", "run me"}}));
            },
            -13},
        {"a module named ..", [&] { Serve(good + FileLines({SetFile("..", "x").AsModule("..01")})); }, -13},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this a row whose set-up wrote nothing would be judged by the answer of the row
        // before.
        fs::remove(ServerRoot() / "answer");
        row.serve();
        EXPECT_EQ(Run(Command("update")), row.code);
        // The records are not cleared between rows, so one script run or one program started by
        // mistake fails its own row and those after it.
        EXPECT_TRUE(seen_scripts_->loads.empty());
        EXPECT_TRUE(launcher_.starts.empty());
        EXPECT_TRUE(WorkingFolders().empty());
        const std::vector<std::string> calls = Calls();
        EXPECT_EQ(calls.back(), "OnFailed " + std::to_string(row.code)) << Joined(calls);
    }
}

// The announced CRC is off by one bit while the hash is right, so no download can ever match. The
// log counts the tries left down from 2 to 0: three retries after the first try make four.
TEST_F(ServerRunTest, ACrcThatNeverMatchesIsTriedFourTimes)
{
    const std::string content = "the file";
    Serve("ReturnCode:0\r\nProductVersion:1.0.5.4\r\n"
        + FileLines({SetFile("data.bin", content).WithCrc(Crc32(content) ^ 1)}));
    Requests();
    EXPECT_EQ(Run(Command("update")), -21);
    const std::vector<std::string> requests = Requests();
    // The comparison takes in the "-", so each of the four tries asked for the whole file again
    // and did not resume.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/files/data.bin\t-"), 4) << Joined(requests);
    for (const char* tryLine : {"Try=2", "Try=1", "Try=0"})
        EXPECT_EQ(CountLogged(tryLine), 1u) << tryLine;
    EXPECT_TRUE(seen_scripts_->loads.empty());
}

// The file is answered with 404 and the offer has no "Expire", so the engine asks the server for a
// new offer once. Whether that second answer is usable decides between -21 and -11.
TEST_F(ServerRunTest, AnExpiredOfferIsAskedForOnceMore)
{
    Behaviour(R"({"update.script": {"status": 404}})");
    struct Row {
        const char* name;
        bool secondAnswerHasACode;
        int code;
        std::size_t foldersLeft;
    };
    for (const Row& row :
        {Row {"asked again twice", true, -21, 2}, Row {"the second answer has no code", false, -11, 2}}) {
        SCOPED_TRACE(row.name);
        // Folders left by the row before would be counted in foldersLeft.
        for (const auto& folder : WorkingFolders())
            fs::remove_all(folder);
        // Each row starts a server of its own, which counts its answers from 0.
        server_.reset();
        StartServer();
        // Built after StartServer(), because the lines hold the port of the new server.
        const std::string files = FileLines({{"update.script", "run me"}});
        // Numbered answers, 0 for the first request and 1 for the second. A plain "answer" file
        // would serve every request, so none may be left beside them.
        Serve("ReturnCode:0\r\nProductVersion:1.0.5.4\r\n" + files, 0);
        Serve(row.secondAnswerHasACode ? "ReturnCode:0\r\nProductVersion:1.0.5.4\r\n" + files : "Text:x\r\n", 1);
        fs::remove(ServerRoot() / "answer");
        Requests();
        EXPECT_EQ(Run(Command("update")), row.code);
        const std::vector<std::string> requests = Requests();
        // Requests for an answer begin with "/?" and those for files with "/files/", so this
        // counts how often the offer was asked for.
        EXPECT_EQ(
            std::count_if(requests.begin(), requests.end(), [](const std::string& r) { return r.rfind("/?", 0) == 0; }),
            2)
            << Joined(requests);
        // No clean-up after -21 or -11: the working folders stay for the next run.
        EXPECT_EQ(WorkingFolders().size(), row.foldersLeft);
    }
}

TEST_F(ServerRunTest, ARunThatBrokeOffInAFileIsResumedByTheNext)
{
    const std::string content = Pattern(200000, 'q');
    const std::string answer = "ReturnCode:0\r\nProductVersion:1.0.5.4\r\n" + FileLines({{"update.script", content}});
    struct Row {
        const char* name;
        const char* behaviour;
        std::string fileRequest;
    };
    // Both rows expect the same request for the bytes from 70000 on; they differ in what comes
    // back. With "norange" the whole file arrives, and adding it to the 70000 bytes already there
    // would spoil the content.
    const std::vector<Row> rows {
        {"the server sends the rest", "{}", "/files/update.script\tbytes=70000-"},
        {"the server sends it all again", R"({"update.script": {"norange": true}})",
            "/files/update.script\tbytes=70000-"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The record collects over runs, and each row checks for exactly one load.
        seen_scripts_->loads.clear();
        Serve(answer);
        // The transfer breaks off after 70000 bytes, and the run ends with -18 instead of resuming
        // on its own until it succeeds.
        Behaviour(R"({"update.script": {"drop": 70000}})");
        Requests();
        EXPECT_EQ(Run(Command("update")), -18);
        std::vector<std::uint8_t> record;
        // The record has the name of the file it belongs to. With the working folder it is what
        // the next run needs to go on, so both must outlast the failed run.
        ASSERT_TRUE(
            RegistryKey::ReadBinary(Hive::LocalMachine, DownloadRecordsKey("P", "ZURIZ"), "update.script", record));
        EXPECT_EQ(record.size(), 264u);
        ASSERT_EQ(WorkingFolders().size(), 1u);

        Behaviour(row.behaviour);
        Requests();
        EXPECT_EQ(Run(Command("update")), 21) << ReadAll(LogPath());
        // One request for the file: its bytes were put together right the first time.
        const std::vector<std::string> requests = Requests();
        // One request for the answer and one for the file.
        ASSERT_EQ(requests.size(), 2u) << Joined(requests);
        EXPECT_EQ(requests.back(), row.fileRequest);
        ASSERT_EQ(seen_scripts_->loads.size(), 1u);
        // A plain comparison keeps 200000 bytes of pattern out of the failure message.
        EXPECT_TRUE(seen_scripts_->loads[0].second == content) << "the script was not the whole file";
        EXPECT_TRUE(WorkingFolders().empty());
    }
}

TEST_F(ServerRunTest, AStopEndsADownloadWhoseServerSendsNothingMore)
{
    // Without the stop a stalled transfer would go on for an hour.
    const std::string networkKey = "Software\\Ulmara Devive\\Network";
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, networkKey));
    // Raised to 3600 seconds so that the stall rule cannot end the transfer first; the run must
    // end because of Stop().
    ASSERT_TRUE(RegistryKey::WriteDword(Hive::LocalMachine, networkKey, "LowSpeedTime", 3600));
    Serve("ReturnCode:0\r\nProductVersion:1.0.5.4\r\n" + FileLines({{"update.script", Pattern(100000, 's')}}));
    Behaviour(R"({"update.script": {"stall": 10000}})");
    const int code = Run(Command("update"), [&](CVSUpdater& updater) {
        // Waits until exactly 10000 bytes are on disk, as the resumed request below depends on
        // that number. While the file does not exist, file_size() gives the largest value of its
        // type and no match, and the error code keeps it from throwing.
        EXPECT_TRUE(korvelav::testing::Eventually(
            [&] {
                for (const auto& folder : WorkingFolders()) {
                    std::error_code ignored;
                    if (fs::file_size(folder / "update.script", ignored) == 10000)
                        return true;
                }
                return false;
            },
            std::chrono::seconds(60)));
        updater.Stop();
    });
    // A stop has its own code, 26, and is reported through OnFinishUpdate. The list of calls below
    // has neither OnFailed nor OnFinishDownload.
    EXPECT_EQ(code, 26);
    EXPECT_TRUE(Logged("Update canceled by user while downloading files."));
    EXPECT_TRUE(Logged("Engine is exiting with return code of 26."));
    EXPECT_TRUE(seen_scripts_->loads.empty());
    EXPECT_EQ(WorkingFolders().size(), 1u) << "the partial download is kept";
    EXPECT_EQ(Calls(),
        (std::vector<std::string> {"OnStartUpdate", "OnVersion 1.0.5.4", "OnUpdateSize 100000", "OnStartDownload",
            "OnFinishUpdate 26"}));

    // The next run asks for the rest only and finishes.
    Behaviour("{}");
    Requests();
    EXPECT_EQ(Run(Command("update")), 21);
    const std::vector<std::string> requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The range starts at the 10000 bytes kept from the stopped run.
    EXPECT_EQ(requests[1], "/files/update.script\tbytes=10000-");
    ASSERT_EQ(seen_scripts_->loads.size(), 1u);
    EXPECT_TRUE(seen_scripts_->loads[0].second == Pattern(100000, 's'));
    ASSERT_FALSE(notes_->progress.empty());
    // The run fetched only 90000 bytes itself, but progress must still reach 100 percent of the
    // set.
    EXPECT_EQ(notes_->progress.back(), 100);
}

// "dropfirst" breaks off one transfer, and the engine goes on within the same run. That makes
// three requests: the answer, the whole file, and the rest from 120000.
TEST_F(ServerRunTest, ATransferThatBreaksOffGoesOnFromWhereItStoppedAndProgressEndsAt100)
{
    const std::string content = Pattern(300000, 'r');
    Serve("ReturnCode:0\r\nProductVersion:1.0.5.4\r\n" + FileLines({{"update.script", content}}));
    Behaviour(R"({"update.script": {"dropfirst": 120000}})");
    EXPECT_EQ(Run(Command("update")), 21);
    const std::vector<std::string> requests = Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1], "/files/update.script\t-");
    EXPECT_EQ(requests[2], "/files/update.script\tbytes=120000-");
    ASSERT_EQ(seen_scripts_->loads.size(), 1u);
    EXPECT_TRUE(seen_scripts_->loads[0].second == content);
    ASSERT_FALSE(notes_->progress.empty());
    // If the first 120000 bytes were counted on top of a full 300000, progress would reach 140.
    // The maximum is checked as well as the last value, because an overshoot could be followed by
    // a proper 100.
    EXPECT_EQ(*std::max_element(notes_->progress.begin(), notes_->progress.end()), 100) << "a retry counts once";
    EXPECT_EQ(notes_->progress.back(), 100);
}

TEST_F(ServerRunTest, ATricklingServerEndsTheRunAndAStopEndsItsRequestAtOnce)
{
    // A byte a second: far below the mean rate, yet enough for any per-second stall rule.
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, "Software\\Ulmara Devive"));
    // Two seconds of grace, so the rule on the mean rate ends the first two cases soon.
    ASSERT_TRUE(RegistryKey::WriteDword(Hive::LocalMachine, "Software\\Ulmara Devive", "UpdateRateGraceSeconds", 2));
    struct Case {
        const char* what;
        const char* behaviour;
        bool stop;
        int code;
        const char* logged;
    };
    // The same slow rate gives -11 while the answer is being read and -18 while a file is. In the
    // last case the stop has to win, so its code is 26.
    const std::vector<Case> cases {
        {"answer trickled", R"({"answer": {"trickle": true}})", false, -11, "bytes a second on average"},
        {"file trickled", R"({"update.script": {"trickle": true}})", false, -18, "bytes a second on average"},
        {"stop while the answer trickles", R"({"answer": {"trickle": true}})", true, 26, "return code of 26."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 600 bytes at one a second are the ten minutes that the time limit below is measured
        // against.
        Serve("ReturnCode:0\r\nProductVersion:1.0.5.4\r\n" + FileLines({{"update.script", Pattern(600, 's')}}));
        Behaviour(c.behaviour);
        const auto start = std::chrono::steady_clock::now();
        const int code = Run(Command("update"), [&](CVSUpdater& updater) {
            if (!c.stop)
                return;
            // The stop must meet a request that is under way, so the test waits until the server
            // has recorded one. Each poll takes the lines it finds, so they will not come up
            // again. If the wait fails, only this lambda is left, and Run() still joins its
            // thread.
            ASSERT_TRUE(korvelav::testing::Eventually([&] { return !Requests().empty(); }));
            updater.Stop();
        });
        // The trickle alone would last ten minutes.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(300));
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(Logged(c.logged));
        EXPECT_TRUE(seen_scripts_->loads.empty());
        // Leaves no old request that the next case could take for its own.
        Requests();
    }
}

TEST_F(ServerRunTest, AnAnswerThatWouldRollBackIsRefusedBeforeAnyDownload)
{
    const fs::path bases = BasesRoot();
    WriteAll(bases / "base-1" / "avbd.ver", "1.0.5.5\r\n");
    WriteAll(bases / "avbd.cur", (bases / "base-1").string() + "\r\n");
    WriteAll(Platform::Paths::ProgramFolder() / "app.ver", "2.0.0.1\r\n");
    const std::string program = " -ProductName=P -ProductAbbreviation=KVAPP -ProductVersion=2.0.0.1 -Server=" + BaseUrl();
    struct Case {
        const char* what;
        std::string commandLine;
        std::string version;
        // Empty means that the answer has no "Sequence" line. `kept` is the number stored after
        // the case, empty if there is none.
        std::optional<std::string> sequence;
        bool refused;
        std::optional<std::uint64_t> kept;
    };
    // The cases build on each other and must keep their order. The first is refused, so its 10 is
    // not stored; the second is accepted and stores 10. From then on 9, a missing number and "1x"
    // are refused, while 10 itself may come again. The program's answers leave the stored number
    // alone.
    const std::vector<Case> cases {
        // The caller's -ProductVersion says 1.0.5.3; the set in use says 1.0.5.5.
        {"an older bases set", Command("update"), "1.0.5.4", "10", true, std::nullopt},
        {"a newer one", Command("update"), "1.0.5.6", "10", false, 10},
        {"an earlier answer replayed", Command("update"), "1.0.5.7", "9", true, 10},
        {"an answer without its sequence", Command("update"), "1.0.5.7", std::nullopt, true, 10},
        {"a sequence that is no number", Command("update"), "1.0.5.7", "1x", true, 10},
        {"the same answer again", Command("update"), "1.0.5.6", "10", false, 10},
        {"an older program", "update" + program, "0.5.0.0", std::nullopt, true, 10},
        {"a newer program", "update" + program, "2.0.0.2", std::nullopt, false, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Serve("ReturnCode:0\r\nProductVersion:" + c.version + "\r\n"
            + (c.sequence ? "Sequence:" + *c.sequence + "\r\n" : std::string())
            + FileLines({{"update.script", "script"}}));
        Requests();
        const int code = Run(c.commandLine);
        const std::vector<std::string> requests = Requests();
        if (c.refused) {
            // Refused means -23 after a single request: the answer was fetched, but none of its
            // files.
            EXPECT_EQ(code, -23);
            EXPECT_TRUE(Logged("Fatal error: the server")) << ReadAll(LogPath());
            EXPECT_EQ(requests.size(), 1u) << "nothing downloaded";
            EXPECT_TRUE(std::find(Calls().begin(), Calls().end(), "OnFailed -23") != Calls().end());
        } else {
            // Accepted is judged only by the code not being -23 and by at least one request after
            // the answer.
            EXPECT_NE(code, -23);
            EXPECT_GT(requests.size(), 1u);
        }
        // Read after refused cases too, since a refused answer must not move the number.
        std::uint64_t kept = 0;
        const bool found = RegistryKey::ReadQword(Hive::LocalMachine, "Software\\Ulmara Devive",
            "UpdateAnswerSequence", kept);
        EXPECT_EQ(found ? std::optional<std::uint64_t>(kept) : std::nullopt, c.kept);
    }
}

// The values contain "&", "=", "/" and a blank, characters that would end or split a parameter if
// sent as they are. The quotes on the command line keep the blank inside one option.
TEST_F(ServerRunTest, CallerTextsReachTheServerAsOneEncodedValueEach)
{
    Serve("ReturnCode:1\r\n");
    Requests();
    EXPECT_EQ(Run("update -ProductName=P -ProductAbbreviation=\"A&B/C d\" -ProductVersion=1.0.5.3 -AppID=\"x=1&y\""
                  " -Server="
            + BaseUrl()),
        24);
    const std::vector<std::string> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    // "A&B/C d" becomes A%26B%2FC%20d, followed by the "&" of the next parameter.
    EXPECT_NE(requests[0].find("&abbr=A%26B%2FC%20d&"), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("&appid=x%3D1%26y&"), std::string::npos) << requests[0];
    // An unencoded "&" in the AppID would make "y" a parameter of its own.
    EXPECT_EQ(requests[0].find("&y&"), std::string::npos);
}

TEST_F(ServerRunTest, AScriptKeptByAnEarlierRunStillRuns)
{
    const std::string script = "complete script";
    // The script is listed before late.bin, so it has been downloaded in full when the 404 ends
    // the run.
    Serve("ReturnCode:0\r\nProductVersion:1.0.5.4\r\n" + FileLines({{"update.script", script}, {"late.bin", "late"}}));
    Behaviour(R"({"late.bin": {"status": 404}})");
    // The offer has no "Expire": asked again twice, the run ends with -21 and keeps its files.
    EXPECT_EQ(Run(Command("update")), -21);
    // The script is complete but must wait for the rest of the set.
    EXPECT_TRUE(seen_scripts_->loads.empty());

    Behaviour("{}");
    Requests();
    EXPECT_EQ(Run(Command("update")), 21) << ReadAll(LogPath());
    // The second run finds the script in the kept folder and takes it from there, and only
    // late.bin is still needed.
    EXPECT_TRUE(Logged("already exists and will not be downloaded"));
    const std::vector<std::string> requests = Requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/files/update.script\t-"), 0) << Joined(requests);
    ASSERT_EQ(seen_scripts_->loads.size(), 1u);
    EXPECT_EQ(seen_scripts_->loads[0].second, script);
}

// The tools string is made of groups of four characters, two for the tool and two for its version.
// CD13 replaces CD12 where it stands, giving "AB03CD13"; XY01 has no group yet and is added at the
// end.
TEST_F(ServerRunTest, ToolModulesNewerThanTheToolsStringAreStartedAndRecorded)
{
    const fs::path tools = fs::path(ProductFolders::ProductDataFolder()) / "P/ToolsVersion.dat";
    struct Row {
        const char* name;
        std::string installed;
        SetFile module;
        bool started;
        std::string written;
        std::string logged;
    };
    const std::vector<Row> rows {
        {"a newer tool in the middle", "AB03CD12", SetFile("CD13", "#!/bin/sh\n").AsModule("CD13"), true, "AB03CD13",
            ""},
        {"a tool not there yet", "AB03", SetFile("XY01", "#!/bin/sh\n").AsModule("XY01"), true, "AB03XY01", ""},
        {"an older tool", "AB03", SetFile("AB02", "#!/bin/sh\n").AsModule("AB02"), false, "AB03",
            "Warning. Server send older tools than exists now"},
        {"a name of five characters", "AB03", SetFile("AB044", "#!/bin/sh\n").AsModule("AB04"), false, "AB03",
            "Incorrect tool version: AB044"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row counts its own starts, so the list is emptied first; the tools file is set anew
        // for the same reason.
        launcher_.starts.clear();
        WriteAll(tools, row.installed);
        Serve("ReturnCode:0\r\n" + FileLines({row.module}));
        Requests();
        // A tool that is older or has a bad name does not fail the update. Those rows end with 21
        // as well and differ in the log and the tools file.
        EXPECT_EQ(Run(Command("update")), 21) << ReadAll(LogPath());
        EXPECT_EQ(ReadAll(tools), row.written);
        const std::vector<std::string> requests = Requests();
        // A module that is turned down is not even downloaded, so only the request for the answer
        // is left.
        EXPECT_EQ(requests.size(), row.started ? 2u : 1u) << Joined(requests);
        if (!row.logged.empty()) {
            EXPECT_TRUE(Logged(row.logged));
        }
        ASSERT_EQ(launcher_.starts.size(), row.started ? 1u : 0u);
        if (row.started) {
            EXPECT_EQ(fs::path(launcher_.starts[0].path).filename(), "upd_" + row.module.name);
            // Readable, writable and executable for the owner and for nobody else at the moment of
            // the start.
            EXPECT_EQ(launcher_.starts[0].mode, 0700u);
            EXPECT_EQ(launcher_.starts[0].content, row.module.content);
        }
    }
}

TEST_F(ServerRunTest, AVersionFileThatDoesNotFitStopsTheUpdate)
{
    Serve("ReturnCode:0\r\nProductVersion:1.0.5.4\r\n" + FileLines({{"pv.dat", "1.0.5.3"}, {"update.script", "s"}}));
    EXPECT_EQ(Run(Command("update")), -17);
    EXPECT_TRUE(Logged("Version check failure: original version is 1.0.5.3, version in server response is 1.0.5.4, "
                       "version in downloaded pv.dat is 1.0.5.3"));
    EXPECT_TRUE(seen_scripts_->loads.empty());
    EXPECT_TRUE(WorkingFolders().empty());
}

// Starts no server by itself, as its tests need servers with different certificates or a proxy in
// front.
class SessionRunTest : public UpdateServerTest { };

TEST_F(SessionRunTest, TlsIsVerifiedAndNeverGivenUpForPlainHttp)
{
    const aux_test::TestCa ca(root_.path());
    const std::string networkKey = "Software\\Ulmara Devive\\Network";
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, networkKey));
    // Names the test's own authority as the one to trust; the certificate of the first server is
    // checked against it.
    ASSERT_TRUE(RegistryKey::WriteString(Hive::LocalMachine, networkKey, "CAFile", ca.caCert.string()));
    Serve("ReturnCode:1\r\n");

    StartServer({ca.serverCert.string(), ca.serverKey.string()});
    // Written out here because BaseUrl() gives an http address.
    const std::string good = "https://127.0.0.1:" + std::to_string(server_->port()) + "/";
    EXPECT_EQ(Run("check" + Product() + " -Server=" + good), 24);
    EXPECT_EQ(Requests().size(), 1u);

    StartServer({ca.rogueCert.string(), ca.rogueKey.string()});
    const std::string rogue = "https://127.0.0.1:" + std::to_string(server_->port()) + "/";
    EXPECT_EQ(Run("check" + Product() + " -UseSSL=auto -Server=" + rogue), -11);
    // The rogue certificate has to stop the connection before the request is sent, so nothing may
    // have reached the server's record, neither over TLS nor as a second attempt in plain HTTP.
    EXPECT_TRUE(Requests().empty());

    // "auto" asks for TLS of a plain server, and asks nothing else of it.
    StartServer();
    EXPECT_EQ(Run("check" + Product() + " -UseSSL=auto -Server=" + BaseUrl()), -11);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(SessionRunTest, AProxyCarriesTheRequestAndTheFiles)
{
    StartServer();
    const fs::path proxyRecord = root_.path() / "proxy.jsonl";
    // The proxy keeps a record of its own, which shows that the traffic went through it and not
    // straight to the server.
    aux_test::PyFixture proxy(AUX_HTTP_FIXTURE, {"forward", proxyRecord.string()});
    Serve("ReturnCode:0\r\nProductVersion:1.0.5.4\r\n" + FileLines({{"update.script", "through the proxy"}}));
    EXPECT_EQ(Run("update" + Product() + " -Server=" + BaseUrl()
                  + " -proxy_use=1 -proxy_host=127.0.0.1 -proxy_port=" + std::to_string(proxy.port())),
        21);
    const std::vector<std::string> proxied = aux_test::RecordLines(proxyRecord);
    // The request for the answer and the one for the file both took the proxy.
    ASSERT_EQ(proxied.size(), 2u);
    EXPECT_NE(proxied[0].find("/?proto=3"), std::string::npos);
    EXPECT_NE(proxied[1].find("/files/update.script"), std::string::npos);
    ASSERT_EQ(seen_scripts_->loads.size(), 1u);
    EXPECT_EQ(seen_scripts_->loads[0].second, "through the proxy");
}

}  // namespace
}  // namespace UpdateEngine::testing
