// The interface settings against the user's registry hive under a temporary folder; what is
// written is read back with the sqlite3 shell.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/testing/testkit.h"
#include "gui/shell/AppSettings.h"
#include "platform/registry/registry.h"

namespace {

using namespace KorvelAV::Shell;
using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;
namespace fs = std::filesystem;

std::string Shell(const std::string& command)
{
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

class SettingsTest : public ::testing::Test {
protected:
    SettingsTest() { ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1); }
    ~SettingsTest() override { ::unsetenv("XDG_CONFIG_HOME"); }

    fs::path Hive() const { return root_.path() / "config/korvelav/registry.db"; }

    // "name=type:data" for every value of the settings key, in name order, as the file holds it.
    std::string Stored() const
    {
        if (!fs::exists(Hive()))
            return "";
        const std::string sql = "SELECT v.name || '=' || v.type || ':' || quote(v.data) FROM reg_values v"
                                " JOIN reg_keys k ON v.key_id = k.id WHERE k.name = 'Settings' ORDER BY v.name;";
        std::string out = Shell("sqlite3 '" + Hive().string() + "' \"" + sql + "\"");
        for (char& c : out)
            if (c == '\n')
                c = ' ';
        return out;
    }

    // Puts raw data into a value as another writer could, bypassing the layer's types.
    void RawValue(const std::string& name, int type, const std::string& sqlData)
    {
        RegistryKey::CreateKey(Hive::CurrentUser, kSettingsKey);
        const std::string sql = "INSERT OR REPLACE INTO reg_values(key_id, name, type, data) SELECT id, '" + name
            + "', " + std::to_string(type) + ", " + sqlData + " FROM reg_keys WHERE name = 'Settings';";
        Shell("sqlite3 '" + Hive().string() + "' \"" + sql + "\"");
    }

    korvelav::testing::TempRoot root_ {"kss"};
};

TEST_F(SettingsTest, AFreshProfileRunsOnDefaultsAndTheFirstRunWritesOnlyAtExit)
{
    {
        CAppData data;
        CAppSettings& s = data.Settings();
        EXPECT_TRUE(s.HasKey());
        EXPECT_EQ(s.GetComboCountry(), 221);
        EXPECT_EQ(s.GetDBUNA(), 256);
        EXPECT_EQ(s.GetLetterSize(), 500);
        EXPECT_EQ(s.GetUserCountry(), -1);
        EXPECT_EQ(s.GetEnableHomepageChangedAlert(), 2);
        EXPECT_TRUE(s.GetDisableSplashScreen());
        EXPECT_TRUE(s.GetFirstRun());
        EXPECT_EQ(s.GetISScanMask(), "");
        data.LoadLastScanned();
        EXPECT_EQ(data.LastScanned(), "");
        data.OnStartup();
        EXPECT_TRUE(RegistryKey::KeyExists(Hive::CurrentUser, kSettingsKey)) << "the key is created";
        EXPECT_EQ(Stored(), "") << "nothing is written at start-up";
        data.OnExit();
    }
    EXPECT_EQ(Stored(), "FirstRun=4:0 ");
    CAppData next;
    next.OnStartup();
    EXPECT_FALSE(next.Settings().GetFirstRun());
    EXPECT_EQ(Stored(), "FirstRun=4:0 ") << "the next run is no first run";
}

TEST_F(SettingsTest, StoredValuesLoadByTheirTypeAndBadOnesAreTheDefault)
{
    struct Case {
        const char* what;
        const char* name;
        int type;  // 4 DWORD, 1 SZ, 2 EXPAND_SZ, 3 BINARY
        std::string sqlData;
    };
    const std::string text259(259, 'x');
    const std::string text260(260, 'y');
    const Case cases[] = {
        {"an int keeps its number", "EnableOnPopup", 4, "7"},
        {"a bool of 2 reads as 1", "SchedulerEnabled", 4, "2"},
        {"a bool stored as the string 1 is the default", "ScanMode", 1, "'1'"},
        {"a DWORD of the wrong size is the default", "LetterSize", 4, "X'0102'"},
        {"a DWORD out of range is the default", "DBUNA", 4, "4294967296"},
        {"a negative int is stored as its 32 bits", "MaxLetterSize", 4, "4294967294"},
        {"259 characters load", "DontShowPopupDomainNames", 1, "'" + text259 + "'"},
        {"260 characters are the empty string", "DontShowPopupProcessNames", 1, "'" + text260 + "'"},
        {"an expandable string is taken literally", "ISScanMask", 2, "'%HOME%/x'"},
        {"a string without its terminator (bytes) is empty", "LastScanned", 1, "X'2F746D70'"},
        {"a binary is no bool", "EnableOnVirus", 3, "X'01000000'"},
    };
    for (const Case& c : cases)
        RawValue(c.name, c.type, c.sqlData);
    CAppData data;
    data.LoadLastScanned();
    const CAppSettings& s = data.Settings();
    EXPECT_EQ(s.GetEnableOnPopup(), 7);
    EXPECT_TRUE(s.GetSchedulerEnabled());
    EXPECT_FALSE(s.GetScanMode());
    EXPECT_EQ(s.GetLetterSize(), 500);
    EXPECT_EQ(s.GetDBUNA(), 256);
    EXPECT_EQ(s.GetMaxLetterSize(), -2);
    EXPECT_EQ(s.GetDontShowPopupDomainNames(), text259);
    EXPECT_EQ(s.GetDontShowPopupProcessNames(), "");
    EXPECT_EQ(s.GetISScanMask(), "%HOME%/x");
    EXPECT_EQ(data.LastScanned(), "");
    EXPECT_TRUE(s.GetEnableOnVirus());
}

TEST_F(SettingsTest, ASetterWritesItsOneValueOnlyWhenItChanges)
{
    RawValue("SchedulerEnabled", 4, "2");
    RawValue("LastScanned", 1, "'/home/u/docs'");
    CAppData data;
    data.LoadLastScanned();
    EXPECT_EQ(data.LastScanned(), "/home/u/docs");
    const std::string before = Stored();
    data.Settings().SetSchedulerEnabled(true);
    data.Settings().SetDisableSplashScreen(true);
    EXPECT_EQ(Stored(), before) << "setting the held value writes nothing";
    data.Settings().SetSchedulerEnabled(false);
    data.Settings().SetNeedResetISActive(true);
    EXPECT_EQ(Stored(), "LastScanned=1:'/home/u/docs' NeedResetISActive=4:1 SchedulerEnabled=4:0 ");
    data.Settings().SetSchedulerEnabled(true);
    EXPECT_EQ(Stored(), "LastScanned=1:'/home/u/docs' NeedResetISActive=4:1 SchedulerEnabled=4:1 ");
}

}  // namespace
