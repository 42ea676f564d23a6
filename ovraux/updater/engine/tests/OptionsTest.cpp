#include "EngineFixture.h"

#include "ovraux/updater/engine/UpdateLog.h"
#include "platform/registry/registry.h"

namespace UpdateEngine::testing {
namespace {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

class OptionsTest : public EngineTest {
protected:
    void ProductFiles(const std::string& server, const std::string& version)
    {
        WriteFile(EngineFolder() / "up.dat", server + "\r\n");
        WriteFile(EngineFolder() / "pv.dat", version + "\r\n");
    }
};

TEST_F(OptionsTest, ProductDefaultsFillWhatTheCommandLineLeaves)
{
    ProductFiles("upd.example/base", "4.5.6");
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, "Software\\Ulmara Devive"));
    ASSERT_TRUE(RegistryKey::WriteString(Hive::LocalMachine, "Software\\Ulmara Devive", "Abbr", "ZURIZ"));

    ReadCommandLine("update -ProductName=\"Ulmara Devive\"");
    EXPECT_EQ(options_.ProductName(), "Ulmara Devive");
    EXPECT_EQ(options_.ProductDataFolder(), EngineFolder().string() + "/");
    EXPECT_EQ(tool_.GetOptionValues("Server"), std::vector<std::string> {"http://upd.example/base/"});
    EXPECT_EQ(tool_.GetOptionStorage("Server"), "@" + (EngineFolder() / "up.dat").string());
    EXPECT_EQ(tool_.GetOption("ProductVersion"), "4.5.6");
    EXPECT_EQ(tool_.GetOptionStorage("ProductVersion"), "@" + (EngineFolder() / "pv.dat").string());
    EXPECT_EQ(tool_.GetOption("ProductAbbreviation"), "ZURIZ") << "read from the product's own key";
    EXPECT_EQ(tool_.GetOptionStorage("ProductAbbreviation"), "#HKLM\\Software\\Ulmara Devive\\Abbr");
    EXPECT_EQ(tool_.GetOption("UseSSL"), "no");
    EXPECT_EQ(tool_.GetOption("Appearance"), "Normal");
    EXPECT_EQ(tool_.GetOption("DefaultScript"), "update.script");
    EXPECT_EQ(tool_.GetOption("VersionFile"), "pv.dat");
    EXPECT_EQ(options_.ProductFamily(), 0);

    // A script name that is a source is read; an option the command line set is kept.
    WriteFile(EngineFolder() / "script.txt", "custom.script\n");
    options_.SetCommandLine("x");
    ResetTool();
    tool_.ParseCommandLine("update -Appearance=Stealth -Server=a.example -Server=http://b.example/");
    options_.ApplyProductDefaults("@script.txt");
    EXPECT_EQ(tool_.GetOption("Appearance"), "Stealth");
    EXPECT_EQ(tool_.GetOptionValues("Server"), (std::vector<std::string> {"http://a.example/", "http://b.example/"}));
    EXPECT_EQ(tool_.GetOption("DefaultScript"), "custom.script");
    EXPECT_EQ(tool_.GetOption("ProductAbbreviation"), "") << "no product name: no registry default";
}

TEST_F(OptionsTest, WithoutAProductNameTheDataFolderEndsInTwoSeparators)
{
    ReadCommandLine("check -Server=s.example");
    EXPECT_EQ(options_.ProductName(), "");
    EXPECT_EQ(options_.ProductDataFolder(), DataFolder().string() + "//");
    EXPECT_EQ(tool_.GetOption("ProductVersion"), "") << "no pv.dat there";

    for (const char* name : {"../..", "..", "a/b"}) {
        options_.SetCommandLine(std::string("check -ProductName=\"") + name + "\"");
        EXPECT_EQ(options_.ProductDataFolder(), DataFolder().string() + "//") << "no way out of the data folder";
    }
}

TEST_F(OptionsTest, ProductFamily)
{
    const std::vector<std::pair<std::string, int>> cases {
        {"", 0}, {"007", 7}, {" 12 ", 12}, {"12a", -1}, {"-1", -1}, {"99999999999", -1}};
    for (const auto& [text, family] : cases)
        EXPECT_EQ(ParseProductFamily(text), family) << text;

    for (const auto& [given, family] : std::vector<std::pair<std::string, int>> {{"12a", 0}, {"007", 7}}) {
        log_.lines.clear();
        ReadCommandLine("check -Server=s -ProductFamily=" + given);
        EXPECT_EQ(options_.ProductFamily(), family) << given;
        EXPECT_EQ(log_.Has("Warning: incorrect value for ProductFamily option, defaulting to 0."), given == "12a");
    }
}

// The command lines the interface program builds for its updates.
TEST_F(OptionsTest, InterfaceProgramCommandLinesRunOnTheirOptions)
{
    WriteFile(ProgramFolder() / "app.ver", "1.1.3433.0\r\n");
    const std::string target = " -ProductName=\"Ulmara Devive\" -TargetDir=\"/root/AppData/Local/Temp/Ulmara Devive\"";
    const std::string server = " -Server=http://update.korvelav.example/";
    const std::string bases = "update -ProductVersion=\"2026.12.31.1\" -ProductAbbreviation=ZURIZ" + target
        + " -WriteVersion=1 -CheckUpdatesOnly=0" + server + " -proxy_use=0";
    const std::string check = "check -ProductVersion=\"2026.12.31.1\" -ProductAbbreviation=ZURIZ" + target
        + " -WriteVersion=1 -CheckUpdatesOnly=0" + server
        + " -proxy_use=1 -proxy_host=proxy.lan -proxy_port=3128 -proxy_auth=0";
    const std::string program = "update -ProductVersion=\"@" + (ProgramFolder() / "app.ver").string()
        + "\" -ProductAbbreviation=ULMAPP" + target + " -WriteVersion=0 -CheckUpdatesOnly=1" + server
        + " -proxy_use=1 -proxy_host=proxy.lan -proxy_port=8080 -proxy_auth=1" + " -proxy_user=bob -proxy_pass=s3cret";
    struct Case {
        std::string commandLine, verb, version, versionStorage, abbreviation, writeVersion;
    };
    const std::vector<Case> cases {
        {bases, "update", "2026.12.31.1", "", "ZURIZ", "1"},
        {check, "check", "2026.12.31.1", "", "ZURIZ", "1"},
        {program, "update", "1.1.3433.0", "@" + (ProgramFolder() / "app.ver").string(), "ULMAPP", "0"},
    };
    for (const Case& c : cases) {
        log_.lines.clear();
        ASSERT_NO_THROW(ReadCommandLine(c.commandLine)) << c.commandLine;
        EXPECT_EQ(tool_.ChosenVerbs(), std::vector<std::string> {c.verb});
        EXPECT_EQ(tool_.GetOption("ProductVersion"), c.version);
        EXPECT_EQ(tool_.GetOptionStorage("ProductVersion"), c.versionStorage);
        EXPECT_EQ(tool_.GetOption("ProductAbbreviation"), c.abbreviation);
        EXPECT_EQ(tool_.GetOption("ProductName"), "Ulmara Devive");
        EXPECT_EQ(tool_.GetOption("TargetDir"), "/root/AppData/Local/Temp/Ulmara Devive");
        EXPECT_EQ(tool_.GetOption("WriteVersion"), c.writeVersion);
        EXPECT_EQ(tool_.GetOptionValues("Server"), std::vector<std::string> {"http://update.korvelav.example/"});
        EXPECT_FALSE(tool_.GetOption("proxy_use").empty());
        // The run goes on: the missing variables file is only a warning.
        EXPECT_TRUE(log_.Has("No variables file specified."));
        EXPECT_FALSE(log_.Mentions("Warning: ")) << log_.All();
    }
    EXPECT_EQ(tool_.GetOption("proxy_pass"), "s3cret");
    EXPECT_EQ(tool_.GetOption("proxy_port"), "8080");
}

TEST(MaskProxyPasswordTest, EveryPasswordItemIsMasked)
{
    const std::vector<std::pair<std::string, std::string>> cases {
        {"update -proxy_pass=secret -x=1", "update -proxy_pass=****** -x=1"},
        {"update -proxy_pass=\"a b\" -x=1", "update -proxy_pass=***** -x=1"},
        {"update -Proxy_Pass=secret /PROXY_PASS='p q r' -x=1", "update -Proxy_Pass=****** /PROXY_PASS=******* -x=1"},
        {"update -proxy_pass=\"open", "update -proxy_pass=*****"},
        {"update \"-proxy_pass=a b\"", "update \"-proxy_pass=****"},
        {"update -proxy_password=x -proxy_user=bob", "update -proxy_password=x -proxy_user=bob"},
        {"update proxy_pass=x", "update proxy_pass=x"},
        {"update -proxy_pass=", "update -proxy_pass="},
        {"update -proxy_pass:secret -x=1", "update -proxy_pass:****** -x=1"},
        {"update -PROXY_PASS secret -x=1", "update -PROXY_PASS ****** -x=1"},
        {"update /proxy_pass \"a b\" -x=1", "update /proxy_pass ***** -x=1"},
        {"update -proxy_pass= secret", "update -proxy_pass= ******"},
        {"update \"-Proxy_Pass:a b\" -x=1", "update \"-Proxy_Pass:**** -x=1"},
        {"update \"-proxy_pass\" 'p w'", "update \"-proxy_pass\" *****"},
        {"update -proxy_passage=x", "update -proxy_passage=x"},
    };
    for (const auto& [line, masked] : cases)
        EXPECT_EQ(MaskProxyPassword(line), masked) << line;
}

// The update log as the engine writes it: every tool message one line.
class UpdateLogSink : public CLogNotifications {
public:
    void OnLog(const std::string& text) override { GetUpdateLog().Write(text); }
};

TEST_F(OptionsTest, PasswordsReachTheLogNowhere)
{
    const fs::path logFile = root_.logs() / "update.log";
    fs::create_directories(logFile.parent_path());
    GetUpdateLog().Open(logFile.string());
    UpdateLogSink sink;
    for (const std::string& line :
        {std::string("update -Proxy_Pass=secret -DetailedLog=YES -Server=s.example -proxy_pass=@nofile"),
            std::string("update /proxy_pass=\"a b\" -DetailedLog=yes -Server=s.example extra \"-proxy_pass=c d\""),
            std::string("update -proxy_pass:colonpw -DetailedLog=yes -PROXY_PASS blankpw -Server=s.example"),
            std::string("update -DetailedLog=yes -proxy_pass -dashpw \"-Proxy_Pass:q u\" -proxy_pass= eqpw")}) {
        options_.SetCommandLine(line);
        ResetTool();
        tool_.SetLogSink(&sink);
        tool_.ParseCommandLine(line);
        options_.LogCommandLine();
        options_.ApplyProductDefaults("update.script");
        options_.ListOptionsAndVariables();
    }
    GetUpdateLog().Flush();
    const std::string text = ReadFile(logFile);
    EXPECT_NE(text.find("Command line is:"), std::string::npos);
    EXPECT_NE(text.find("List of updater options:"), std::string::npos) << "DetailedLog in capitals lists";
    EXPECT_NE(text.find("proxy_pass = *****"), std::string::npos) << text;
    for (const char* secret : {"secret", "a b", "c d", "nofile", "colonpw", "blankpw", "dashpw", "q u", "eqpw"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
    }
    GetUpdateLog().Open(std::string());
}

TEST_F(OptionsTest, ListingOnlyWithDetailedLog)
{
    ReadCommandLine("check -Server=s.example -Colour=blue -proxy_pass=pw");
    options_.ListOptionsAndVariables();
    EXPECT_FALSE(log_.Mentions("List of updater options:"));

    ReadCommandLine("check -Server=s.example -Colour=blue -beta=2 -DetailedLog=yes -proxy_pass=pw");
    log_.lines.clear();
    options_.ListOptionsAndVariables();
    ASSERT_EQ(log_.lines.size(), 2 + UpdaterOptionNames().size() + 2);
    EXPECT_EQ(log_.lines[0], "List of updater options:\r\n");
    EXPECT_EQ(log_.lines[1], "ProductVersion = \r\n");
    EXPECT_EQ(log_.lines[4], "Server = http://s.example/\r\n");
    EXPECT_TRUE(log_.Has("proxy_pass = **\r\n"));
    EXPECT_EQ(log_.lines[1 + UpdaterOptionNames().size()], "List of updater variables:\r\n");
    EXPECT_EQ(log_.lines[2 + UpdaterOptionNames().size()], "beta = 2\r\n") << "sorted without regard to case";
    EXPECT_EQ(log_.lines.back(), "Colour = blue\r\n");
}

TEST_F(OptionsTest, StoreOptionWritesBackWhereTheValueCameFrom)
{
    ProductFiles("s.example", "1.0");
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::CurrentUser, "Software\\Ulmara Devive"));
    ASSERT_TRUE(RegistryKey::WriteString(Hive::CurrentUser, "Software\\Ulmara Devive", "Abbr", "OLD"));
    ReadCommandLine("update -ProductName=\"Ulmara Devive\" -AppID=given");
    options_.StoreOption("ProductVersion", "2.0");
    options_.StoreOption("ProductAbbreviation", "NEW");
    options_.StoreOption("AppID", "ignored");
    EXPECT_EQ(ReadFile(EngineFolder() / "pv.dat"), "2.0");
    std::string abbreviation;
    ASSERT_TRUE(RegistryKey::ReadString(Hive::CurrentUser, "Software\\Ulmara Devive", "Abbr", abbreviation));
    EXPECT_EQ(abbreviation, "NEW") << "back into the root that served";
    EXPECT_FALSE(RegistryKey::KeyExists(Hive::LocalMachine, "Software\\Ulmara Devive"));
}

}  // namespace
}  // namespace UpdateEngine::testing
