#include "EngineFixture.h"

#include "platform/registry/registry.h"

#include <sys/stat.h>

#include <cstdio>

namespace UpdateEngine::testing {
namespace {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;
using Platform::Registry::ValueType;

constexpr const char* kKey = "Software\\Ulmara Devive";

class StoragesTest : public EngineTest {
protected:
    // What the sqlite3 shell finds for a value in a hive file: "type|data".
    static std::string HiveRow(const fs::path& hive, const std::string& name)
    {
        const std::string command
            = "sqlite3 '" + hive.string() + "' \"SELECT type, data FROM reg_values WHERE name = '" + name + "'\"";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            while (fgets(buffer, sizeof buffer, pipe))
                out += buffer;
            pclose(pipe);
        }
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
};

TEST(StorageTextTest, RegistryStorageTexts)
{
    struct Case {
        std::string text;
        std::optional<Hive> root;
        std::string key, value;
    };
    const std::vector<Case> cases {
        {"#HKLM\\Software\\X\\V", Hive::LocalMachine, "Software\\X", "V"},
        {"#hkcu\\Software\\X\\V", Hive::CurrentUser, "Software\\X", "V"},
        {"#HKU\\1000\\Software\\X\\V", Hive::Users, "1000\\Software\\X", "V"},
        {"#Software\\X\\V", std::nullopt, "Software\\X", "V"},
        {"#HKLM\\V", Hive::LocalMachine, "", "V"},
        {"#HKLM\\", std::nullopt, "HKLM", ""},  // too short to have a root
        {"#HKU\\", std::nullopt, "HKU", ""},
    };
    for (const Case& c : cases) {
        const std::optional<RegistryStorage> parsed = ParseRegistryStorage(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->root, c.root) << c.text;
        EXPECT_EQ(parsed->key, c.key) << c.text;
        EXPECT_EQ(parsed->valueName, c.value) << c.text;
    }
    EXPECT_FALSE(ParseRegistryStorage("#NoBackslash"));
    EXPECT_FALSE(ParseRegistryStorage("@file\\x"));
}

TEST_F(StoragesTest, RegistryValuesFromMachineThenUser)
{
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, kKey));
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::CurrentUser, kKey));
    ASSERT_TRUE(RegistryKey::WriteString(Hive::CurrentUser, kKey, "Both", "user"));
    ASSERT_TRUE(RegistryKey::WriteString(Hive::LocalMachine, kKey, "Both", "machine"));
    ASSERT_TRUE(RegistryKey::WriteString(Hive::CurrentUser, kKey, "UserOnly", "u"));
    ASSERT_TRUE(RegistryKey::WriteDword(Hive::LocalMachine, kKey, "Number", 10));
    ASSERT_TRUE(RegistryKey::WriteBinary(Hive::LocalMachine, kKey, "Blob", {1, 2}));
    ASSERT_TRUE(RegistryKey::WriteExpandString(Hive::LocalMachine, kKey, "Expand", "x"));
    const std::string uid = std::to_string(geteuid());

    struct Case {
        std::string text;
        bool ok;
        std::string value, storage;
    };
    const std::vector<Case> cases {
        {"#Software\\Ulmara Devive\\Both", true, "machine", "#HKLM\\Software\\Ulmara Devive\\Both"},
        {"#Software\\Ulmara Devive\\UserOnly", true, "u", "#HKCU\\Software\\Ulmara Devive\\UserOnly"},
        {"#HKCU\\Software\\Ulmara Devive\\Both", true, "user", "#HKCU\\Software\\Ulmara Devive\\Both"},
        {"#HKU\\" + uid + "\\Software\\Ulmara Devive\\Both", true, "user",
            "#HKU\\" + uid + "\\Software\\Ulmara Devive\\Both"},
        {"#HKLM\\Software\\Ulmara Devive\\Number", true, "10", "#HKLM\\Software\\Ulmara Devive\\Number"},
        {"#HKLM\\Software\\Ulmara Devive\\Blob", false, "", ""},  // unsupported type
        {"#HKLM\\Software\\Ulmara Devive\\Expand", false, "", ""},  // only strings and numbers
        {"#HKLM\\Software\\Ulmara Devive\\Missing", false, "", ""},
        {"#HKLM\\Software\\Ulmara Devive\\Sub\\Missing", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string value, storage;
        log_.lines.clear();
        EXPECT_EQ(tool_.ReadRegistryValue(c.text, value, storage), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(storage, c.storage) << c.text;
        } else {
            EXPECT_TRUE(log_.Has("Warning: unable to read from registry: " + c.text)) << c.text;
        }
    }
}

TEST_F(StoragesTest, RegistryWritesSeenInTheHiveFiles)
{
    tool_.WriteRegistryStorage("#Software\\Ulmara Devive\\Update\\Ver", "2.0");
    EXPECT_EQ(HiveRow(root_.path() / "etc/korvelav/registry.db", "Ver"), "1|2.0") << "no root: the machine's hive";
    tool_.WriteRegistryStorage("#HKCU\\Software\\Ulmara Devive\\Abbr", "ZURIZ");
    EXPECT_EQ(HiveRow(root_.path() / "home/.config/korvelav/registry.db", "Abbr"), "1|ZURIZ");
    tool_.WriteRegistryStorage("#HKLM\\Software\\Ulmara Devive\\Update\\Ver", "2.1");
    EXPECT_EQ(HiveRow(root_.path() / "etc/korvelav/registry.db", "Ver"), "1|2.1") << "replaced, not added";

    std::string value, storage;
    ASSERT_TRUE(tool_.ReadRegistryValue("#Software\\Ulmara Devive\\Update\\Ver", value, storage));
    EXPECT_EQ(value, "2.1");
}

TEST_F(StoragesTest, FileStorages)
{
    WriteFile(EngineFolder() / "pv.dat", "1.0.3  \t\r\nnext\r\n");
    WriteFile(EngineFolder() / "empty.dat", " \r\n");
    WriteFile(EngineFolder() / "long.dat", std::string(2000, 'x'));
    struct Case {
        std::string text;
        bool ok;
        std::string value;
    };
    const std::string folder = EngineFolder().string();
    const std::vector<Case> cases {
        {"@pv.dat", true, "1.0.3"},
        {"@" + folder + "/pv.dat", true, "1.0.3"},
        {"@empty.dat", false, "file error."},
        {"@missing.dat", false, folder + "/missing.dat"},
        {"@long.dat", true, std::string(1023, 'x')},
    };
    for (const Case& c : cases) {
        std::string value, storage;
        EXPECT_EQ(tool_.ReadFileValue(c.text, value, storage), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        if (c.ok) {
            EXPECT_EQ(storage.substr(0, 2), "@/") << "the storage names the full path";
        }
    }

    // Written without a line end, into a folder made for it, and read back.
    const std::string target = "@" + (ProgramFolder() / "Bases/new/avbd.ver").string();
    tool_.WriteFileStorage(target, "7.7");
    EXPECT_EQ(ReadFile(ProgramFolder() / "Bases/new/avbd.ver"), "7.7");
    tool_.WriteFileStorage(target, "7.8");
    std::string value, storage;
    ASSERT_TRUE(tool_.ReadFileValue(target, value, storage));
    EXPECT_EQ(value, "7.8");
    EXPECT_EQ(storage, target);
}

TEST_F(StoragesTest, VariablesFileWrites)
{
    const fs::path file = EngineFolder() / "update.ini";
    const std::string storage = "<" + file.string();
    struct Case {
        const char* what;
        std::string before, name, value, after, warning;
    };
    const std::vector<Case> cases {
        {"its line in [general]", "; c\r\n[General]\r\nTaskID = 1\r\nAppID=a\r\n", "TaskID", "2",
            "; c\r\n[General]\r\nTaskID =2\r\nAppID=a\r\n", ""},
        {"a comment line is not it", "[general]\r\n;AppID=x\r\nAppID=a", "AppID", "b",
            "[general]\r\n;AppID=x\r\nAppID=b", ""},
        {"a longer name is another option", "[general]\r\nAppIDOld=1\r\nAppID=2\r\n", "AppID", "3",
            "[general]\r\nAppIDOld=1\r\nAppID=3\r\n", ""},
        {"missing: a [Variables] section", "[general]\r\nAppID=a\r\n", "TaskID", "9",
            "[general]\r\nAppID=a\r\n\r\n[Variables]\r\nTaskID=9\r\n", ""},
        {"before [general] is not it", "TaskID=1\r\n", "TaskID", "9", "TaskID=1\r\n\r\n[Variables]\r\nTaskID=9\r\n",
            ""},
        {"a header without end", "[general\r\nAppID=a\r\n", "AppID", "b", "[general\r\nAppID=a\r\n",
            "Warning: file has invalid format: " + file.string() + "."},
        {"no = behind the name", "[general]\r\nAppID x\r\n", "AppID", "b", "[general]\r\nAppID x\r\n",
            "Warning: file has invalid format: " + file.string() + "."},
        {"the text ends at the name", "[general]\r\nAppID  ", "AppID", "b", "[general]\r\nAppID  ",
            "Warning: unexpected end of file while trying to write value to file " + file.string()
                + ", variable: AppID, value: b"},
        {"a line break in the value", "[general]\r\nAppID=a\r\n", "AppID", "b\r\nServer=evil",
            "[general]\r\nAppID=a\r\n", "Warning: can't write \"AppID\" variable into file " + file.string()},
    };
    for (const Case& c : cases) {
        WriteFile(file, c.before);
        log_.lines.clear();
        tool_.WriteVariablesFileStorage(storage, c.name, c.value);
        EXPECT_EQ(ReadFile(file), c.after) << c.what;
        if (!c.warning.empty()) {
            EXPECT_TRUE(log_.Mentions(c.warning)) << c.what << "\n" << log_.All();
        }
    }

    tool_.WriteVariablesFileStorage("@" + file.string(), "AppID", "x");
    EXPECT_TRUE(log_.Has(
        "Warning: can't write value to file, storage name: \"@" + file.string() + "\", variable name: \"AppID\""));
}

TEST_F(StoragesTest, AppendedSectionRoundTrip)
{
    const fs::path file = EngineFolder() / "update.ini";
    WriteFile(file, "[general]\r\nAppID=a\r\n");
    ASSERT_TRUE(tool_.ReadVariablesFile(file.string()));
    ASSERT_EQ(tool_.GetOptionStorage("AppID"), "<" + file.string());
    options_.StoreOption("AppID", "b");
    tool_.WriteVariablesFileStorage("<" + file.string(), "TaskID", "5");
    tool_.WriteVariablesFileStorage("<" + file.string(), "TaskID", "6");
    EXPECT_EQ(ReadFile(file), "[general]\r\nAppID=b\r\n\r\n[Variables]\r\nTaskID=6\r\n")
        << "the appended line is found and changed the second time";

    ResetTool();
    ASSERT_TRUE(tool_.ReadVariablesFile(file.string()));
    EXPECT_EQ(tool_.GetOption("AppID"), "b");
    EXPECT_EQ(tool_.GetOption("TaskID"), "") << "options are read from [general] only";
    EXPECT_TRUE(
        log_.Has("Warning! TaskID=6 encountered in [Variables] section of " + file.string() + " file. Line ignored."));
}

TEST_F(StoragesTest, StoragesOutsideTheProductAreRefused)
{
    const fs::path outside = root_.path() / "outside.txt";
    WriteFile(outside, "secret\n");
    WriteFile(EngineFolder() / "pv.dat", "1\n");
    fs::create_symlink(outside, EngineFolder() / "link.dat");
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, "Software\\Other"));
    ASSERT_TRUE(RegistryKey::WriteString(Hive::LocalMachine, "Software\\Other", "V", "secret"));
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::CurrentUser, "Software\\Other"));

    for (const std::string& text :
        {"@" + outside.string(), std::string("@../../../../outside.txt"), std::string("@link.dat"),
            std::string("@/etc/hostname"), std::string("#HKLM\\Software\\Other\\V"), std::string("#Software\\Other\\V"),
            "#HKU\\" + std::to_string(geteuid()) + "\\Software\\Other\\V", std::string("#HKLM\\Software\\Ulmara\\V")}) {
        std::string value = text, storage;
        EXPECT_FALSE(tool_.ResolveValue(value, storage)) << text;
        EXPECT_NE(value, "secret") << text;
    }

    log_.lines.clear();
    tool_.WriteFileStorage("@" + outside.string(), "changed");
    tool_.WriteFileStorage("@link.dat", "changed");
    tool_.WriteFileStorage("@../../../../outside.txt", "changed");
    EXPECT_EQ(ReadFile(outside), "secret\n");
    EXPECT_TRUE(log_.Mentions("Warning: can't open storage @" + outside.string() + " for writing changed"));

    tool_.WriteRegistryStorage("#HKCU\\Software\\Other\\V", "changed");
    EXPECT_EQ(RegistryKey::GetValueType(Hive::CurrentUser, "Software\\Other", "V"), ValueType::None);
    EXPECT_TRUE(log_.Mentions("Warning: can't open storage #HKCU\\Software\\Other\\V for writing changed"));

    WriteFile(outside, "[general]\r\nAppID=a\r\n");
    tool_.WriteVariablesFileStorage("<" + outside.string(), "AppID", "b");
    EXPECT_EQ(ReadFile(outside), "[general]\r\nAppID=a\r\n");
    EXPECT_TRUE(log_.Mentions("Warning: can't write \"AppID\" variable into file " + outside.string()));

    // A caller's variables file is read only from the product's folders.
    log_.lines.clear();
    tool_.ParseCommandLine("check @" + outside.string());
    EXPECT_EQ(tool_.GetOption("AppID"), "");
    EXPECT_TRUE(log_.Has("Warning: variables file not found: " + outside.string()));
}

TEST_F(StoragesTest, CopyWithoutZoneKeepsTheSourceUntilTheCopyIsWhole)
{
    const fs::path source = EngineFolder() / "download.bin";
    const fs::path target = EngineFolder() / "placed.bin";
    WriteFile(source, "payload");
    WriteFile(target, "old");
    EXPECT_FALSE(CopyWithoutZone(source.string(), target.string(), true));
    EXPECT_EQ(ReadFile(source), "payload") << "a failed copy must not lose the source";
    EXPECT_EQ(ReadFile(target), "old");

    fs::remove(target);
    ASSERT_TRUE(CopyWithoutZone(source.string(), target.string(), false));
    EXPECT_EQ(ReadFile(target), "payload");
    EXPECT_TRUE(fs::exists(source));
    fs::remove(target);
    ASSERT_TRUE(CopyWithoutZone(source.string(), target.string(), true));
    EXPECT_EQ(ReadFile(target), "payload");
    EXPECT_FALSE(fs::exists(source));
    EXPECT_FALSE(CopyWithoutZone(source.string(), (EngineFolder() / "x").string(), false));
}

class RecordingLauncher : public IProgramLauncher {
public:
    bool Launch(const std::vector<std::string>& argv, bool show) override
    {
        calls.push_back(argv);
        shown = show;
        return result;
    }
    std::vector<std::vector<std::string>> calls;
    bool shown = false;
    bool result = true;
};

TEST(ShellOpenTest, StartsByArgumentVectorThroughTheLauncher)
{
    EXPECT_FALSE(ShellOpen("/opt/korvelav/tool", "-r", true)) << "no launcher: nothing starts";
    RecordingLauncher launcher;
    SetProgramLauncher(&launcher);
    EXPECT_TRUE(ShellOpen("/opt/korvelav/tool", "-r \"a b\"  c;rm -rf x", false));
    ASSERT_EQ(launcher.calls.size(), 1u);
    EXPECT_EQ(launcher.calls[0], (std::vector<std::string> {"/opt/korvelav/tool", "-r", "a b", "c;rm", "-rf", "x"}))
        << "parameters are arguments, never shell text";
    EXPECT_FALSE(launcher.shown);
    launcher.result = false;
    EXPECT_FALSE(ShellOpen("/opt/korvelav/tool", "", true));
    EXPECT_EQ(launcher.calls[1], std::vector<std::string> {"/opt/korvelav/tool"});
    SetProgramLauncher(nullptr);

    EXPECT_EQ(SplitParameters("  x\"y z\"w  \"\" "), (std::vector<std::string> {"xy zw", ""}));
}

}  // namespace
}  // namespace UpdateEngine::testing
