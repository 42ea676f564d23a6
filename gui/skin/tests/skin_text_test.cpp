/*
 * Checks the skin's text templates, the language index and the two registry switches that control
 * logging and on-demand reading. The template and parsing tests are plain tables of input and
 * expected result. The tests that need files or a registry work in temporary folders and put back
 * the process-wide state they change, namely the language index and XDG_CONFIG_HOME.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/testing/testkit.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/SkinSettings.h"
#include "gui/skin/SkinText.h"
#include "platform/registry/registry.h"

namespace {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

TEST(SkinTemplate, FillsNamedValues)
{
    // "count" appears twice to show that the first entry wins, and the entry with an empty name
    // shows that "%%" is never looked up as a name.
    const std::vector<std::pair<std::string, std::string>> values
        = {{"count", "3"}, {"name", "eicar.com"}, {"count", "never used"}, {"pct", "%count%"}, {"", "empty name"}};
    const struct {
        const char* pattern;
        const char* text;
    } cases[] = {
        {"#%count% threats in %name%", "3 threats in eicar.com"},
        {"%count% threats", "%count% threats"},  // no '#': unchanged
        {"", ""},
        {"#", ""},
        {"##%count%", "#3"},  // only the first '#' is dropped
        {"#100%%", "100%"},
        {"#%%count%%", "%count%"},  // "%%" is a percent sign, not a name's edge
        {"#50% of %count% files", "50% of 3 files"},  // a '%' that opens no name stays
        {"#%unknown% and %count%", "%unknown% and 3"},
        {"#%count", "%count"},  // no closing '%'
        {"#%count%%name%", "3eicar.com"},
        {"#%pct%", "%count%"},  // a value is not scanned again
        {"#%COUNT%", "%COUNT%"},  // names are case-sensitive
        {"#a%b", "a%b"},
        {"#%", "%"},
    };
    // In "#50% of %count% files" the first '%' pairs with the next one around " of ", which is no
    // known name. Only that first '%' is copied and the scan goes on right behind it; skipping to
    // the second one would lose %count%.
    for (const auto& c : cases)
        EXPECT_EQ(FormatSkinTemplate(c.pattern, values), c.text) << c.pattern;
    // With no values at all the pattern still loses its '#', and the name stays as written.
    EXPECT_EQ(FormatSkinTemplate("#%count%", {}), "%count%");
}

TEST(SkinLanguageIndex, FromTheTextOfItsString)
{
    // The whole text, apart from spaces around it, must be a decimal number that fits 32 signed
    // bits. Anything else gives 1, so 2147483647 is kept and 2147483648 falls back.
    const struct {
        const char* text;  // nullptr: the string is missing
        int index;
    } cases[] = {
        {nullptr, 1},
        {"", 1},
        {"0", 0},
        {"2", 2},
        {" 7 ", 7},
        {"-3", -3},
        {"+4", 4},
        {"12abc", 1},
        {"abc", 1},
        {"2147483647", 2147483647},
        {"2147483648", 1},
        {"-2147483649", 1},
        {"0x10", 1},
    };
    for (const auto& c : cases) {
        // The local copy gives the pointer passed below something to point at; a missing string is
        // passed as null, not as empty text.
        const std::string text = c.text ? c.text : "";
        EXPECT_EQ(SkinLanguageIndexFromText(c.text ? &text : nullptr), c.index) << (c.text ? c.text : "(missing)");
    }
}

TEST(SkinLanguageIndex, StoredInTheSchemeAndKeptOverAReload)
{
    korvelav::testing::TempRoot dir {"kvskinlang"};
    const std::string path = (dir.path() / "ui.xml").string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before LoadSkin opens it.
    std::ofstream(path) << "<ui><strings><s id='9999'>5</s></strings></ui>";
    CSkinScheme& scheme = CSkinScheme::Instance();
    ASSERT_EQ(LoadSkin(path.c_str()), S_OK);
    std::string text;
    // Above 0 rules out both a missing string (-1) and an empty one (0).
    ASSERT_GT(scheme.LoadCStringA(9999, text), 0);
    SetSkinLanguageIndex(SkinLanguageIndexFromText(&text));
    EXPECT_EQ(GetSkinLanguageIndex(), 5);
    ASSERT_EQ(LoadSkin(path.c_str()), S_OK);
    EXPECT_EQ(GetSkinLanguageIndex(), 5) << "reading the skin again leaves the index";
    // The index outlives the skin, so it goes back to 1, the fallback value, for whatever test
    // runs next.
    SetSkinLanguageIndex(1);
    UnloadSkin();
}

// A user registry of its own under a temporary folder.
class SkinSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            saved_ = old;
        // Kept apart from the text because a variable set to nothing and one not set at all must
        // be restored differently.
        hadValue_ = std::getenv("XDG_CONFIG_HOME") != nullptr;
        ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1);
        // Comes after the variable is changed, so the key is made under the temporary folder and
        // not in the user's own settings.
        ASSERT_TRUE(RegistryKey::CreateKey(Hive::CurrentUser, kSkinSettingsKey));
    }
    void TearDown() override
    {
        if (hadValue_)
            ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    // A log that does not exist reads as empty text.
    std::string LogText() const
    {
        std::ifstream in(root_.path() / kSkinLogFileName);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    korvelav::testing::TempRoot root_ {"kvskinset"};
    std::string saved_;
    bool hadValue_ = false;
};

TEST_F(SkinSettingsTest, ReadsTheTwoSwitches)
{
    enum Kind { Absent, Dword, Text };
    const struct {
        const char* what;
        Kind kind;
        std::uint32_t value;
        bool on;
    } cases[] = {
        {"absent", Absent, 0, false},
        {"zero", Dword, 0, false},
        {"one", Dword, 1, true},
        {"any non-zero", Dword, 7, true},
        {"a text value", Text, 1, false},
    };
    for (const auto& c : cases) {
        for (const char* name : {kSkinLogValue, kSkinOnDemandValue}) {
            // Both values are removed in every round, so a switch left on by the previous round
            // cannot pass for the one under test.
            RegistryKey::DeleteValue(Hive::CurrentUser, kSkinSettingsKey, kSkinLogValue);
            RegistryKey::DeleteValue(Hive::CurrentUser, kSkinSettingsKey, kSkinOnDemandValue);
            if (c.kind == Dword) {
                ASSERT_TRUE(RegistryKey::WriteDword(Hive::CurrentUser, kSkinSettingsKey, name, c.value));
            } else if (c.kind == Text) {
                ASSERT_TRUE(RegistryKey::WriteString(Hive::CurrentUser, kSkinSettingsKey, name, "1"));
            }
            // Only a DWORD other than zero turns a switch on; the text "1" does not count.
            const SkinSettings s = ReadSkinSettings();
            const bool isLog = std::string(name) == kSkinLogValue;
            EXPECT_EQ(isLog ? s.log : s.onDemand, c.on) << c.what << " " << name;
            EXPECT_FALSE(isLog ? s.onDemand : s.log) << c.what << " " << name << " switches only itself";
        }
    }
}

TEST_F(SkinSettingsTest, LogSwitchDecidesWhetherMissingResourcesAreWritten)
{
    CSkinScheme scheme;
    // The braces hold the log switch first and the on-demand switch second.
    ASSERT_TRUE(ApplySkinSettings(scheme, {false, false}, root_.path()));
    // Asking for an icon that no skin has is what should produce a log entry; the same request is
    // repeated below with the log on.
    EXPECT_EQ(scheme.LoadIcon(reinterpret_cast<LPCSTR>(std::uintptr_t {4242}), 16, 16, 0), nullptr);
    EXPECT_FALSE(std::filesystem::exists(root_.path() / kSkinLogFileName)) << "no log without the switch";

    ASSERT_TRUE(ApplySkinSettings(scheme, {true, true}, root_.path()));
    EXPECT_TRUE(scheme.IsLogging());
    EXPECT_TRUE(scheme.OnDemandOption());
    EXPECT_EQ(scheme.LoadIcon(reinterpret_cast<LPCSTR>(std::uintptr_t {4242}), 16, 16, 0), nullptr);
    EXPECT_NE(LogText().find("4242"), std::string::npos) << LogText();

    // Applying the settings again also turns switches off, so they follow the latest call and do
    // not add up.
    ASSERT_TRUE(ApplySkinSettings(scheme, {false, false}, root_.path()));
    EXPECT_FALSE(scheme.IsLogging());
    EXPECT_FALSE(scheme.OnDemandOption());

    EXPECT_FALSE(ApplySkinSettings(scheme, {true, false}, root_.path() / "no such folder"));
    EXPECT_FALSE(scheme.IsLogging()) << "a log that cannot be opened leaves logging off";
}

}  // namespace
