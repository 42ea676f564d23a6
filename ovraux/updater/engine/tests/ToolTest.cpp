#include "EngineFixture.h"

#include "platform/registry/registry.h"

namespace UpdateEngine::testing {
namespace {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

class ToolTest : public EngineTest { };

struct CommandLineCase {
    const char* what;
    std::string commandLine;
    std::vector<std::string> verbs;
    std::vector<std::pair<std::string, std::string>> options;  // name, first value
    std::vector<std::pair<std::string, std::string>> variables;  // name, value
    std::vector<std::string> warnings;  // lines the log must hold
};

TEST_F(ToolTest, CommandLineEntries)
{
    WriteFile(EngineFolder() / "vars.ini", "[general]\nAppID=fromfile\n[Extra]\nColour=blue\n");
    const std::vector<CommandLineCase> cases {
        {"a verb, an option, a file, a late verb", "update -GetLanguage=en @vars.ini check", {"update"},
            {{"GetLanguage", "en"}, {"AppID", "fromfile"}}, {{"Colour", "blue"}},
            {"Processing variables file: " + (EngineFolder() / "vars.ini").string(),
                "Warning: misplaced verb: check, ignored."}},
        {"verbs compare without case", "UPDATE", {"update"}, {}, {}, {}},
        {"an option without a value", "check -Server -Flag", {"check"}, {}, {{"Flag", ""}},
            {"Warning: no value specified for: Server"}},
        {"an empty value is no value", "check -AppID=", {"check"}, {}, {}, {"Warning: no value specified for: AppID"}},
        {"words that are no verbs", "frobnicate update", {"update"}, {}, {},
            {"Warning: unknown verb: frobnicate, ignored."}},
        {"pairs without a prefix", "x=1 update=2 check y=3", {"check"}, {}, {},
            {"Warning: unknown verb: x, ignored.", "Warning: misused verb: update, ignored.",
                "Warning: misplaced verb: y, ignored."}},
        {"option names ignore case, variables keep theirs", "check /appid=A -MyVar=\" v \"", {"check"},
            {{"AppID", "A"}}, {{"MyVar", "v"}}, {}},
        {"a later value replaces", "check -AppID=1 -AppID=2", {"check"}, {{"AppID", "2"}}, {}, {}},
        {"a storage that can't be read drops the pair", "check -AppID=@missing.txt", {"check"}, {}, {},
            {"Warning: couldn't read AppID from @missing.txt"}},
        {"a variables file that is nowhere", "check @nowhere.ini", {"check"}, {}, {},
            {"Warning: variables file not found: nowhere.ini"}},
    };
    for (const CommandLineCase& c : cases) {
        ResetTool();
        log_.lines.clear();
        EXPECT_NO_THROW(tool_.ParseCommandLine(c.commandLine)) << c.what;
        EXPECT_EQ(tool_.ChosenVerbs(), c.verbs) << c.what;
        for (const auto& [name, value] : c.options)
            EXPECT_EQ(tool_.GetOption(name), value) << c.what << ": " << name;
        for (const auto& [name, value] : c.variables) {
            ASSERT_EQ(tool_.Variables().count(name), 1u) << c.what << ": " << name;
            EXPECT_EQ(tool_.GetVariable(name), value) << c.what;
        }
        for (const std::string& warning : c.warnings)
            EXPECT_TRUE(log_.Has(warning)) << c.what << "\n" << log_.All();
        if (c.commandLine.find('@') == std::string::npos) {
            EXPECT_TRUE(log_.Has("No variables file specified.")) << c.what;
        }
    }
}

TEST_F(ToolTest, VariablesFileSections)
{
    const fs::path vars = EngineFolder() / "update.ini";
    WriteFile(EngineFolder() / "server.txt", "http://up.example/  \r\nsecond line\r\n");
    WriteFile(vars,
        "AppID=before any header\r\n"
        "Colour=dropped\r\n"
        "[GENERAL] \r\n"
        "TaskID=7\r\n"
        "Server=@server.txt\r\n"
        "FreeName=x\r\n"
        "[Paths]\r\n"
        "Folder=/opt/x\r\n"
        "UserAgent=agent\r\n");
    ASSERT_TRUE(tool_.ReadVariablesFile(vars.string()));
    EXPECT_EQ(tool_.GetOption("TaskID"), "7");
    EXPECT_EQ(tool_.GetOptionStorage("TaskID"), "<" + vars.string()) << "a value of the file goes back there";
    EXPECT_EQ(tool_.GetOption("Server"), "http://up.example/");
    EXPECT_EQ(tool_.GetOptionStorage("Server"), "@" + (EngineFolder() / "server.txt").string());
    EXPECT_EQ(tool_.GetVariable("Folder"), "/opt/x");
    EXPECT_EQ(tool_.GetOption("UserAgent"), "") << "options live in [general] only";
    EXPECT_EQ(tool_.GetOption("AppID"), "");
    EXPECT_EQ(tool_.Variables().count("Colour"), 0u) << "pairs before the first header are dropped";
    EXPECT_EQ(tool_.Variables().count("FreeName"), 0u);
    for (const std::string& line :
        {"Warning! AppID=before any header encountered in  section of " + vars.string() + " file. Line ignored.",
            "Warning! FreeName=x encountered in [General] section of " + vars.string() + " file. Line ignored.",
            "Warning! UserAgent=agent encountered in [Paths] section of " + vars.string() + " file. Line ignored."}) {
        EXPECT_TRUE(log_.Has(line)) << line << "\n" << log_.All();
    }
    EXPECT_FALSE(tool_.ReadVariablesFile((EngineFolder() / "missing.ini").string()));
}

TEST_F(ToolTest, ScriptFileLinesAreExpandedWords)
{
    tool_.SetVariable("Target", "/opt/korvelav");
    const fs::path script = EngineFolder() / "update.script";
    WriteFile(script, "; a comment\r\ncopy new.bin %Target%new.bin rebootnone\r\n\r\nexec 'setup prog' wait\r\n");
    ASSERT_TRUE(tool_.ReadScriptFile(script.string()));
    const std::vector<CUETool::ScriptLine> expected {
        {"copy", "new.bin", "/opt/korvelav/new.bin", "rebootnone"}, {"exec", "setup prog", "wait"}};
    EXPECT_EQ(tool_.ScriptLines(), expected);

    EXPECT_FALSE(tool_.ReadScriptFile((EngineFolder() / "none.script").string()));
    EXPECT_TRUE(tool_.ScriptLines().empty());
    EXPECT_TRUE(log_.Has("Warning: script file not found: " + (EngineFolder() / "none.script").string()));
}

TEST_F(ToolTest, VariableExpansion)
{
    tool_.SetVariable("Dir", "/opt/app");
    tool_.SetVariable("Name", "file.bin");
    tool_.SetVariable("Empty", "");
    tool_.SetVariable("Self", "a%Self%");
    const std::vector<std::pair<std::string, std::string>> cases {
        {"%%", "%"}, {"100%", "100%"}, {"%Dir%%Name%", "/opt/app/file.bin"},  // the first variable takes the separator
        {"x%Name%-%Dir%", "xfile.bin/-/opt/app"},  // whichever comes first
        {"%Unknown%rest", "rest"}, {"%Unknown%%Dir%", "/opt/app"},  // an unknown first one: none gets it
        {"{Dir}bin", "/opt/app/bin"},  // braces name a folder when no "%" pair is there
        {"{Dir}%Name%", "{Dir}file.bin/"}, {"%Empty%x", "x"}, {"%dir%", "/opt/app/"},  // names ignore case
    };
    for (const auto& [word, expected] : cases) {
        std::string text = word;
        tool_.ExpandVariables(text);
        EXPECT_EQ(text, expected) << word;
    }

    std::string folder = "{Dir}x";
    tool_.ExpandFolderVariable(folder);
    EXPECT_EQ(folder, "/opt/app/x");

    std::string self = "%Self%";
    tool_.ExpandVariables(self);
    EXPECT_EQ(self, std::string(CUETool::kMaxSubstitutions + 1, 'a') + "%Self%/")
        << "a self-reference stops at the bound";
    EXPECT_TRUE(log_.Mentions("Warning: too many variable substitutions"));
}

TEST_F(ToolTest, StoragesLeadToFurtherStorages)
{
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, "Software\\Ulmara Devive"));
    ASSERT_TRUE(RegistryKey::WriteString(Hive::LocalMachine, "Software\\Ulmara Devive", "Where", "@ver.txt"));
    WriteFile(EngineFolder() / "ver.txt", "1.2.3\n");
    WriteFile(EngineFolder() / "start.txt", "#Software\\Ulmara Devive\\Where\n");
    std::string value = "@start.txt", storage;
    ASSERT_TRUE(tool_.ResolveValue(value, storage));
    EXPECT_EQ(value, "1.2.3");
    EXPECT_EQ(storage, "@" + (EngineFolder() / "ver.txt").string()) << "the last storage read goes with the value";

    WriteFile(EngineFolder() / "ring.txt", "@ring.txt\n");
    value = "@ring.txt";
    EXPECT_FALSE(tool_.ResolveValue(value, storage)) << "storages naming each other end";
}

}  // namespace
}  // namespace UpdateEngine::testing
