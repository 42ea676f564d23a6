// The XML update script: sections, paths held to the product's folders, files taken from the
// archive, files in use staged for the next start, and nothing mixed when a replacement fails.
#include "ovraux/net/Zipper.h"
#include "ovraux/updater/engine/PendingRenames.h"
#include "ovraux/updater/engine/tests/ScriptFixture.h"

namespace UpdateEngine::testing {
namespace {

// Runs XML update scripts through Load and Run against a temporary program folder, then checks the
// files, the log and the queued renames. The fixture gives its engine the path variables and
// writes update.zip and update.xml to the working folder, while small string helpers assemble the
// script text. Load must succeed before Run: it judges the file and its sections, and paths,
// version and archive are judged in Run. The restart test builds a second engine, whose requests
// answer with a product version, and sets it up by itself.
class VersionAnswer : public IUpdateRequests {
public:
    void Configure(const RequestSettings&) override { }
    std::string RequestUrl(CUpdaterEngine&, std::size_t) override { return {}; }
    bool Send(CUpdaterEngine&, const std::string&, bool) override { return false; }
    std::optional<std::string> ResponseValue(const std::string& keyword) override
    {
        return keyword == "ProductVersion" ? std::optional<std::string>("2.0.0.1") : std::nullopt;
    }
    int HandleUpdate(CUpdaterEngine&, int) override { return 0; }
};

class VersionedEngine : public TestEngine {
public:
    // The base class is already constructed here, so this assignment replaces whatever request
    // object it may have set.
    VersionedEngine() { requests_ = std::make_unique<VersionAnswer>(); }
};

class XmlScriptTest : public ScriptTest {
protected:
    XmlScriptTest()
    {
        fs::create_directories(App(""));
        // App("") ends in a slash because the path is joined with an empty name. The scripts rely
        // on that: they write %KORVEL_APP_DIR%ulmara with no separator of their own.
        engine_.Tool().SetVariable("KORVEL_APP_DIR", App("").string());
        engine_.Tool().SetVariable("KORVEL_DATA_DIR", (root_.data() / "UpdaterData/").string());
        engine_.Tool().SetVariable("app", App("Bases/tmp/").string());
    }
    fs::path App(const std::string& name) const { return root_.path() / "opt/korvelav" / name; }

    // "update.zip" in the working folder with these entries and contents.
    void MakeArchive(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        const fs::path staging = root_.path() / "staging";
        // A test can build several archives, so files from the previous one are cleared first.
        fs::remove_all(staging);
        for (const auto& [name, content] : entries)
            WriteFile(staging / name, content);
        AuxZip::CZipper zipper;
        // The staging folder is given as the second argument and the files by full path below it;
        // scripts then name an entry relative to that folder, as in lib/libnew.so. A failed ASSERT
        // returns from this helper only, so the calling test still runs on with the failure
        // recorded.
        ASSERT_TRUE(zipper.Open((work_ / "update.zip").c_str(), staging.c_str()));
        for (const auto& entry : entries)
            ASSERT_TRUE(zipper.AddFile((staging / entry.first).c_str()));
        ASSERT_TRUE(zipper.Close());
    }

    bool Load(XmlScriptEngine& script, const std::string& text)
    {
        WriteFile(work_ / "update.xml", text);
        return script.Load(engine_, (work_ / "update.xml").string());
    }

    // The defaults form a complete script, so a test spells out only the part it is about. The
    // second argument is attribute text for the general element; the third must hold registry,
    // runs and restarts, since a missing one fails the load.
    static std::string Script(const std::string& files,
        const std::string& general = "version=\"2.0.0.1\" archive=\"update.zip\"",
        const std::string& tail = "<registry/><runs/><restarts/>")
    {
        return "<update><general " + general + "/><files>" + files + "</files>" + tail + "</update>";
    }
    // Deletion is marked by the presence of the remove attribute, whose value is empty. The
    // arguments are inserted unescaped, so they must not contain quotes or other XML special
    // characters.
    static std::string File(const std::string& source, const std::string& destination, bool remove = false)
    {
        return "<file source=\"" + source + "\" destination=\"" + destination + "\"" + (remove ? " remove=\"\"" : "")
            + "/>";
    }
};

TEST_F(XmlScriptTest, EachMissingSectionFailsTheLoad)
{
    // Each section case leaves out one section and keeps the others, so its message can have one
    // cause only. In the last case the padding alone has kMaxScriptBytes characters and the update
    // tags push the file over that size; it must fail like an empty file, not with a missing
    // section.
    struct Case {
        std::string text, message;
    } cases[] = {
        {"<other/>", "No 'update' section in XML-script!"},
        {"<update><files/><registry/><runs/><restarts/></update>", "No 'general' section in XML-script!"},
        {"<update><general version=\"1\"/><registry/><runs/><restarts/></update>", "No 'files' section in XML-script!"},
        {"<update><general version=\"1\"/><files/><runs/><restarts/></update>", "No 'registry' section in XML-script!"},
        {"<update><general version=\"1\"/><files/><registry/><restarts/></update>", "No 'run' section in XML-script!"},
        {"<update><general version=\"1\"/><files/><registry/><runs/></update>", "No 'restart' section in XML-script!"},
        {"", "Unable to load XML-script file!"},
        {"<update><general", "Update failed! "},
        {"<update>" + std::string(XmlScriptEngine::kMaxScriptBytes, ' ') + "</update>",
            "Unable to load XML-script file!"},
    };
    for (const Case& c : cases) {
        XmlScriptEngine script;
        EXPECT_FALSE(Load(script, c.text)) << c.message;
        EXPECT_TRUE(engine_.Mentions(c.message)) << c.message << "\n" << engine_.Lines();
        // After a failed load Run must refuse as well, so a caller that ignores Load's result
        // still updates nothing.
        EXPECT_FALSE(script.Run(engine_));
    }
    XmlScriptEngine script;
    // The archive test loads this same text as update.xml, so the refusal here comes from the file
    // name.
    WriteFile(work_ / "other.xml", Script(""));
    EXPECT_FALSE(script.Load(engine_, (work_ / "other.xml").string()));
}

TEST_F(XmlScriptTest, NewFilesArePlacedExistingOnesStagedRemovedOnesDeleted)
{
    WriteFile(App("ulmara"), "old program", fs::perms(0755));
    WriteFile(App("obsolete.txt"), "obsolete");
    MakeArchive({{"ulmara", "new program"}, {"lib/libnew.so", "new library"}});
    XmlScriptEngine script;
    // One script covers three outcomes: ulmara exists, so its new content is put beside it;
    // libnew.so is new and goes straight into lib/deep, a folder that has to be created;
    // obsolete.txt is deleted, and its source need not be in the archive.
    ASSERT_TRUE(Load(script,
        Script(File("ulmara", "%KORVEL_APP_DIR%ulmara") + File("lib/libnew.so", "%KORVEL_APP_DIR%lib/deep/libnew.so")
            + File("gone", "%KORVEL_APP_DIR%obsolete.txt", true))));
    ASSERT_TRUE(script.Run(engine_)) << engine_.Lines();
    EXPECT_EQ(ReadFile(App("ulmara")), "old program");
    EXPECT_EQ(ReadFile(App("ulmara.zaf")), "new program");
    EXPECT_EQ(ReadFile(App("lib/deep/libnew.so")), "new library");
    EXPECT_FALSE(fs::exists(App("obsolete.txt")));
    EXPECT_FALSE(fs::exists(App("obsolete.txt.zbk")));
    // Only the file that already existed waits for a rename. The new library and the deletion are
    // finished at once and queue nothing.
    const auto pending = PendingRenames();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].second, App("ulmara").string());
    EXPECT_TRUE(engine_.RebootNeeded());
}

TEST_F(XmlScriptTest, ABadPathFailsBeforeAnyFileIsTouched)
{
    WriteFile(App("ulmara"), "old program");
    MakeArchive({{"ulmara", "new program"}, {"x", "x"}});
    // The list covers an unset variable, a relative path, an absolute path outside the product, a
    // climb out by "..", the folder itself without a file name, and a percent sign without a
    // partner.
    const std::string bad[]
        = {"%NOT_SET%x", "relative/x", "/etc/korvel-x", "%KORVEL_APP_DIR%../escape", "%KORVEL_APP_DIR%", "100%"};
    for (const std::string& destination : bad) {
        // Good file entries stand before the bad path, so a run that checked paths one by one
        // while copying would leave new.txt or ulmara.zaf behind. With run and restart the bad
        // path comes after the whole files section, which shows that those sections are checked
        // before the first file is placed.
        for (const char* section : {"file", "run", "restart"}) {
            std::string text;
            if (std::string(section) == "file")
                text = Script(File("x", "%KORVEL_APP_DIR%new.txt") + File("ulmara", "%KORVEL_APP_DIR%ulmara")
                    + File("x", destination));
            else if (std::string(section) == "run")
                text = Script(File("x", "%KORVEL_APP_DIR%new.txt"), "version=\"1\" archive=\"update.zip\"",
                    "<registry/><runs><run path=\"" + destination + "\"/></runs><restarts/>");
            else
                text = Script(File("x", "%KORVEL_APP_DIR%new.txt"), "version=\"1\" archive=\"update.zip\"",
                    "<registry/><runs/><restarts><restart path=\"" + destination + "\"/></restarts>");
            // An engine deletes its archive when it goes.
            MakeArchive({{"ulmara", "new program"}, {"x", "x"}});
            XmlScriptEngine script;
            // A bad path is no load error: the script loads, and Run is what refuses it.
            ASSERT_TRUE(Load(script, text));
            EXPECT_FALSE(script.Run(engine_)) << section << " " << destination;
            EXPECT_FALSE(fs::exists(App("new.txt"))) << section << " " << destination;
            EXPECT_FALSE(fs::exists(App("ulmara.zaf"))) << section << " " << destination;
            EXPECT_FALSE(fs::exists(work_ / "x")) << section << " " << destination;
        }
    }
    EXPECT_TRUE(engine_.Mentions("Bad system variable in path! '%NOT_SET%x'"));
    EXPECT_TRUE(engine_.Mentions("ERROR reading 'restarts' section of XML-script!"));
    EXPECT_EQ(ReadFile(App("ulmara")), "old program");
    EXPECT_TRUE(PendingRenames().empty());
}

TEST_F(XmlScriptTest, TheEngineDeletesItsArchiveAndScriptWhenItGoes)
{
    MakeArchive({{"a", "a"}});
    {
        // The inner block ends the script engine's life, so the checks after it see the disk as
        // its destructor left it.
        XmlScriptEngine script;
        ASSERT_TRUE(Load(script, Script(File("a", "%KORVEL_APP_DIR%a"))));
        ASSERT_TRUE(script.Run(engine_)) << engine_.Lines();
    }
    EXPECT_EQ(ReadFile(App("a")), "a");
    EXPECT_FALSE(fs::exists(work_ / "update.zip"));
    EXPECT_FALSE(fs::exists(work_ / "update.xml"));
}

// The steps run into the failure with one change of each kind behind them: new.txt placed, ulmara
// staged, old.txt removed. Undoing them means deleting the first, dropping ulmara.zaf and bringing
// old.txt back with its content.
TEST_F(XmlScriptTest, AFailedReplacementPutsBackEveryFileAlreadyReplaced)
{
    WriteFile(App("ulmara"), "old program");
    WriteFile(App("old.txt"), "old text");
    MakeArchive({{"new.txt", "n"}, {"ulmara", "new program"}, {"x", "x"}});
    XmlScriptEngine script;
    // The last destination lies below a file, where no folder can be made.
    ASSERT_TRUE(Load(script,
        Script(File("new.txt", "%KORVEL_APP_DIR%new.txt") + File("ulmara", "%KORVEL_APP_DIR%ulmara")
            + File("gone", "%KORVEL_APP_DIR%old.txt", true) + File("x", "%KORVEL_APP_DIR%ulmara/sub/x"))));
    EXPECT_FALSE(script.Run(engine_));
    EXPECT_TRUE(engine_.Mentions("Unable to create folder for file"));
    EXPECT_TRUE(engine_.Mentions("ERROR performing file update operation!"));
    EXPECT_FALSE(fs::exists(App("new.txt")));
    EXPECT_FALSE(fs::exists(App("ulmara.zaf")));
    EXPECT_EQ(ReadFile(App("ulmara")), "old program");
    EXPECT_EQ(ReadFile(App("old.txt")), "old text");
    // The queued rename must be withdrawn too, or the queue would name an ulmara.zaf that is gone.
    EXPECT_TRUE(PendingRenames().empty());
}

TEST_F(XmlScriptTest, GeneralStepAndArchiveChecks)
{
    // Each case spoils one thing: no version, an archive that does not exist, a source the archive
    // lacks, and an empty file list while the default attributes still name update.zip.
    struct Case {
        std::string text, message;
    } cases[] = {
        {Script(File("a", "%KORVEL_APP_DIR%a"), "archive=\"update.zip\""), "ERROR obtaining update version!"},
        {Script(File("a", "%KORVEL_APP_DIR%a"), "version=\"1\" archive=\"absent.zip\""),
            "ERROR opening update archive!"},
        {Script(File("missing", "%KORVEL_APP_DIR%a")), "File 'missing' is missing in update archive!"},
        {Script(""), "Update archive specified but no files listed for update!.."},
    };
    for (const Case& c : cases) {
        // Built anew for each case, because the engine of the case before may have deleted it; a
        // later case would then stop at opening the archive instead of at its own check.
        MakeArchive({{"a", "a"}});
        XmlScriptEngine script;
        ASSERT_TRUE(Load(script, c.text));
        EXPECT_FALSE(script.Run(engine_)) << c.message;
        EXPECT_TRUE(engine_.Mentions(c.message)) << c.message << "\n" << engine_.Lines();
        EXPECT_FALSE(fs::exists(App("a")));
    }
}

TEST_F(XmlScriptTest, RestartsStopAndStartAndTheVersionWaitsForTheRestart)
{
    // The shell script appends its first argument to svc.log beside itself, so the log shows which
    // calls came and in what order. Without the final exit 0 a start call would end with status 1,
    // from the comparison with stop.
    WriteFile(App("svc.sh"),
        "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/svc.log\"\n[ \"$1\" = stop ] && sleep 0.3\nexit 0\n",
        fs::perms(0755));
    WriteFile(App("app.ver"), "1.0.0.0\n");
    VersionedEngine engine;
    engine.SetWorkingDirectory(work_.string());
    engine.Tool().SetVariable("KORVEL_APP_DIR", App("").string());
    // The third argument ties the option to app.ver, by "@" and the file's path; the checks on
    // StoreNewVersion look at that file.
    engine.Tool().SetOption("ProductVersion", "1.0.0.0", "@" + App("app.ver").string());
    // No archive is named here, so the empty file list is accepted, unlike in the archive test.
    WriteFile(work_ / "update.xml",
        Script("", "version=\"2.0.0.1\" need_reboot=\"1\"",
            "<registry/><runs/><restarts><restart path=\"%KORVEL_APP_DIR%svc.sh\" unload_params=\"stop\" "
            "load_params=\"start\"/></restarts>"));
    XmlScriptEngine script;
    ASSERT_TRUE(script.Load(engine, (work_ / "update.xml").string()));
    ASSERT_TRUE(script.Run(engine)) << engine.Lines();
    // The stopping call was waited for: its line comes first.
    EXPECT_TRUE(korvelav::testing::Eventually([&] { return ReadFile(App("svc.log")) == "stop\nstart\n"; }))
        << ReadFile(App("svc.log"));
    EXPECT_TRUE(engine.RebootNeeded());
    script.StoreNewVersion(engine);
    EXPECT_EQ(ReadFile(App("app.ver")), "1.0.0.0\n");
    EXPECT_EQ(ReadFile(App("app.ver.zaf")), "2.0.0.1\n");
    const auto pending = PendingRenames();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0], std::make_pair(App("app.ver.zaf").string(), App("app.ver").string()));
}

}  // namespace
}  // namespace UpdateEngine::testing
