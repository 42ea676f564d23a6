#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/logcapture.h"
#include "common/testing/testkit.h"
#include "platform/registry/registry.h"
#include "tools/setup/ovrdrv/DrvManager.h"

namespace {

using korvelav::testing::LogCapture;
using korvelav::testing::TempRoot;
using Ovrdrv::Job;
using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

TEST(OvrdrvCommandLine, Table)
{
    struct Case {
        const char* text;
        std::vector<Job> jobs;
    };
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"qscflt -i", {{"qscflt", 0}}},
        {"  qscflt -i", {{"qscflt", 0}}},
        {"a -i -u -c -ni -nu -nc", {{"a", 0}, {"a", 1}, {"a", 2}, {"a", 3}, {"a", 4}, {"a", 5}}},
        {"-i", {{"", 0}}},
        {"a  -i", {{"", 0}}},
        {"a -i ", {{"a", 0}}},
        {"a -i b", {{"a", 0}}},
        {"a b -c", {{"b", 2}}},
        {"a -I", {}},
        {"a -x -u", {{"-x", 1}}},
        {"a -i b -nu", {{"a", 0}, {"b", 4}}},
        {"a\t-i", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ovrdrv::ParseCommandLine(c.text), c.jobs) << "[" << c.text << "]";
    }
}

TEST(OvrdrvCommandLine, NameCheck)
{
    const std::pair<const char*, bool> cases[] = {
        {"qscflt", true},
        {"A_9", true},
        {"", false},
        {"../etc", false},
        {"a/b", false},
        {"..", false},
        {"a.b", false},
        {"a b", false},
        {"1234567890123456789012345678901", true},
        {"12345678901234567890123456789012", false},
    };
    for (const auto& [name, ok] : cases)
        EXPECT_EQ(Ovrdrv::IsValidDriverName(name), ok) << name;
}

class OvrdrvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto images = root_.path() / "opt" / "QSC" / "x64";
        std::filesystem::create_directories(images);
        std::ofstream(images / "qscflt.sys") << "# file-system filter\n";
        std::ofstream(images / "qscnet.sys") << "nf_tables ; rules\nnft_redir\n\n  nf_conntrack  \nbad/name\n";
    }

    int Run(const std::string& commandLine)
    {
        Ovrdrv::DrvManager manager(Ovrdrv::ParseCommandLine(commandLine), Ovrdrv::DriverImage(root_.path() / "opt"),
            Ovrdrv::DrvRegister([this](int kind, const std::vector<std::string>& modules) {
                starts_.push_back({kind, modules});
                return startOk_;
            }));
        return manager.Run();
    }

    std::filesystem::path Target(const std::string& name) const
    {
        return root_.path() / "etc" / "modules-load.d" / (name + ".conf");
    }
    static std::string Key(const std::string& name) { return std::string(Ovrdrv::kServicesKey) + "\\" + name; }

    TempRoot root_ {"kvd"};
    LogCapture log_ {"ovrdrv"};
    std::vector<std::pair<int, std::vector<std::string>>> starts_;
    bool startOk_ = true;
};

TEST_F(OvrdrvTest, EmptyCommandLineLogsOnlyTheStart)
{
    EXPECT_EQ(Run(""), 0);
    EXPECT_EQ(log_.Lines(), std::vector<std::string> {"ovrdrv started"});
}

TEST_F(OvrdrvTest, InstallFilterWritesRecordAndStarts)
{
    EXPECT_EQ(Run("qscflt -i"), 0);
    const std::string t = Target("qscflt").string();
    const std::vector<std::string> expected {
        "ovrdrv started",
        "Trying to install 'qscflt' driver...",
        "Begin instalation procedure qscflt",
        "Image test. " + t + " absent",
        t + " copied",
        "Checking driver registered qscflt...",
        "Tryig to check driver qscflt state: not registered",
        "Tryig to register driver qscflt...",
        "Driver registered",
        "End instalation procedure. processed",
    };
    EXPECT_EQ(log_.Lines(), expected);
    EXPECT_TRUE(std::filesystem::exists(Target("qscflt")));
    std::string text;
    std::uint32_t dword = 7;
    EXPECT_TRUE(RegistryKey::ReadString(Hive::LocalMachine, Key("qscflt"), "Group", text));
    EXPECT_EQ(text, "FSFilter Anti-Virus");
    EXPECT_TRUE(RegistryKey::ReadDword(Hive::LocalMachine, Key("qscflt"), "Type", dword));
    EXPECT_EQ(dword, 2u);
    EXPECT_TRUE(RegistryKey::ReadString(Hive::LocalMachine, Key("qscflt") + "\\Instances", "DefaultInstance", text));
    EXPECT_EQ(text, "QSC Filter Instance");
    const std::string instance = Key("qscflt") + "\\Instances\\QSC Filter Instance";
    EXPECT_TRUE(RegistryKey::ReadString(Hive::LocalMachine, instance, "Altitude", text));
    EXPECT_EQ(text, "320099");
    EXPECT_TRUE(RegistryKey::ReadDword(Hive::LocalMachine, instance, "Flags", dword));
    EXPECT_EQ(dword, 0u);
    ASSERT_EQ(starts_.size(), 1u);
    EXPECT_EQ(starts_[0].first, 0);
}

TEST_F(OvrdrvTest, InstallNetDriverLoadsItsModulesAndTakesAGroupTag)
{
    // Tdx holds tag 5 between 3 and 9: the driver's tag goes right after it.
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, Key("Tdx")));
    ASSERT_TRUE(RegistryKey::WriteDword(Hive::LocalMachine, Key("Tdx"), "Tag", 5));
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, Ovrdrv::kGroupOrderKey));
    const std::vector<std::uint8_t> list {3, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0};
    ASSERT_TRUE(RegistryKey::WriteBinary(Hive::LocalMachine, Ovrdrv::kGroupOrderKey, "PNP_TDI", list));

    EXPECT_EQ(Run("qscnet -ni"), 0);
    ASSERT_EQ(starts_.size(), 1u);
    EXPECT_EQ(starts_[0].first, 1);
    EXPECT_EQ(starts_[0].second, (std::vector<std::string> {"nf_tables", "nft_redir", "nf_conntrack"}));
    std::uint32_t tag = 0;
    ASSERT_TRUE(RegistryKey::ReadDword(Hive::LocalMachine, Key("qscnet"), "Tag", tag));
    EXPECT_EQ(tag, 10u);
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(RegistryKey::ReadBinary(Hive::LocalMachine, Ovrdrv::kGroupOrderKey, "PNP_TDI", data));
    EXPECT_EQ(data, (std::vector<std::uint8_t> {4, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 10, 0, 0, 0, 9, 0, 0, 0}));
    EXPECT_FALSE(RegistryKey::KeyExists(Hive::LocalMachine, Key("qscnet") + "\\Instances"));

    // Unregistration takes the tag out again and deletes the record and the module list.
    EXPECT_EQ(Run("qscnet -nu"), 0);
    EXPECT_FALSE(RegistryKey::KeyExists(Hive::LocalMachine, Key("qscnet")));
    ASSERT_TRUE(RegistryKey::ReadBinary(Hive::LocalMachine, Ovrdrv::kGroupOrderKey, "PNP_TDI", data));
    EXPECT_EQ(data, list);
    EXPECT_FALSE(std::filesystem::exists(Target("qscnet")));
    EXPECT_TRUE(log_.Contains("Driver unregistered"));
    EXPECT_TRUE(log_.Contains("Deleted driver file: " + Target("qscnet").string()));
}

TEST_F(OvrdrvTest, InstallOverExistingFileAndServiceTouchesNothing)
{
    std::filesystem::create_directories(Target("qscflt").parent_path());
    std::ofstream(Target("qscflt")) << "kept\n";
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, Key("qscflt")));
    EXPECT_EQ(Run("qscflt -i"), 0);
    EXPECT_TRUE(starts_.empty());
    EXPECT_FALSE(log_.Contains(" copied"));
    EXPECT_FALSE(log_.Contains("Tryig to register"));
    EXPECT_EQ(log_.Lines().back(), "End instalation procedure. processed");
    EXPECT_FALSE(RegistryKey::KeyExists(Hive::LocalMachine, Key("qscflt") + "\\Instances"));
    std::ifstream in(Target("qscflt"));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "kept");
}

TEST_F(OvrdrvTest, FailuresFailTheirJobOnly)
{
    struct Case {
        const char* commandLine;
        bool startOk;
        int failed;
        const char* lastLine;
    };
    const Case cases[] = {
        // No source image: the copy fails.
        {"missing -i", true, 1, "End instalation procedure. failed"},
        // The facility cannot be had: the record stays, the job fails.
        {"qscflt -i", false, 1, "End instalation procedure. failed"},
        // Nothing registered, nothing present.
        {"other -u", true, 0, "End uninstall procedure processed"},
        {"other -c", true, 1, "End checking registered procedure. One or More services are not registered."},
        // Names that would leave their folder or key never reach a path: the next job runs.
        {"../x -i qscflt -c", true, 2, "End checking registered procedure. One or More services are not registered."},
        {"a/b -u", true, 1, "Invalid driver name 'a/b': 1 to 31 of A-Z, a-z, 0-9 and _"},
        {"-u", true, 1, "Invalid driver name '': 1 to 31 of A-Z, a-z, 0-9 and _"},
        {"12345678901234567890123456789012 -c", true, 1,
            "Invalid driver name '12345678901234567890123456789012': 1 to 31 of A-Z, a-z, 0-9 and _"},
    };
    for (const Case& c : cases) {
        log_.Clear();
        startOk_ = c.startOk;
        EXPECT_EQ(Run(c.commandLine), c.failed) << c.commandLine;
        EXPECT_EQ(log_.Lines().back(), c.lastLine) << c.commandLine;
        EXPECT_FALSE(std::filesystem::exists(root_.path() / "etc" / "x.conf"));
        RegistryKey::DeleteKeyTree(Hive::LocalMachine, Key("qscflt"));
    }
}

TEST_F(OvrdrvTest, CheckOfInstalledDriverLogsNoVerdict)
{
    EXPECT_EQ(Run("qscflt -i"), 0);
    log_.Clear();
    EXPECT_EQ(Run("qscflt -c"), 0);
    EXPECT_FALSE(log_.Contains("One or More"));
    EXPECT_TRUE(log_.Contains("Image test. " + Target("qscflt").string() + " present"));
}

// The program itself: exit code 1 when a job failed or the log folder cannot be made.
TEST(OvrdrvProgram, ExitCodeFollowsJobsAndLogFolder)
{
    TempRoot root("kvp");
    struct Case {
        const char* arguments;
        bool blockLogFolder;
        int exitCode;
    };
    const Case cases[] = {
        {"", false, 0},
        {"nothere -u", false, 0},
        {"../x -u", false, 1},
        {"nothere -c", false, 1},
        {"nothere -u", true, 1},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(root.path() / "var");
        if (c.blockLogFolder) {
            std::filesystem::create_directories(root.path() / "var" / "log");
            std::ofstream(root.path() / "var" / "log" / "korvelav") << "a file\n";
        }
        const std::string command = std::string(OVRDRV_PROGRAM) + " " + c.arguments + " 2>/dev/null";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.arguments;
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.arguments;
        if (!c.blockLogFolder) {
            std::ifstream in(root.logs() / "ovrdrv.log");
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_NE(text.str().find("ovrdrv started\r\n"), std::string::npos) << c.arguments;
        }
    }
}

// The network filter's start runs the module loader once per module, by argument vector: a
// module name reaches it as one argument after "--", never through a shell.
TEST(OvrdrvStarter, ModprobeByArgumentVector)
{
    TempRoot root("kvm");
    const auto loader = root.path() / "modprobe";
    std::ofstream(loader)
        << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\" >> \"$(dirname \"$0\")/calls\"; done\n"
           "echo >> \"$(dirname \"$0\")/calls\"\n[ \"$2\" != fails ]\n";
    std::filesystem::permissions(loader, std::filesystem::perms::owner_all);
    const auto start = Ovrdrv::SystemDriverStarter(loader.string());
    EXPECT_TRUE(start(1, {"nf_tables", "nft_redir"}));
    EXPECT_FALSE(start(1, {"fails", "never_reached"}));
    EXPECT_TRUE(start(1, {}));
    std::ifstream in(root.path() / "calls");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "[--][nf_tables]\n[--][nft_redir]\n[--][fails]\n");
    EXPECT_FALSE(Ovrdrv::SystemDriverStarter((root.path() / "missing").string())(1, {"x"}));
}

}  // namespace
