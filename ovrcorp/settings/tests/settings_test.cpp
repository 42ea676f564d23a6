/*
 * Exercises CSettings from two sides. The SettingsStore tests run it on a real SQLite file and use
 * Shell to inspect or edit that file independently. The SettingsOps tests pass it an in-memory
 * storage that counts writes and deletes, which shows what was persisted and not only what is read
 * back. The constructor loads stored rows, so tests about loading prepare them before creating the
 * settings object.
 */
#include "ovrcorp/settings/Settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "ovrcorp/statistics/tests/StoreTestKit.h"

namespace {

using StoreTestKit::Shell;

// Records what reaches the storage, to see which changes are written.
class RecordingStorage : public Settings::ISettingsStorage {
public:
    bool Get(int32_t id, std::string& out) override
    {
        const auto it = rows.find(id);
        if (it == rows.end())
            return false;
        out = it->second;
        return true;
    }
    bool Set(int32_t id, const std::string& data) override
    {
        ++sets;
        rows[id] = data;
        return true;
    }
    bool Delete(int32_t id) override
    {
        ++deletes;
        rows.erase(id);
        return true;
    }

    // Open to the tests, which fill it before construction and inspect it afterwards.
    std::map<int32_t, std::string> rows;
    int sets = 0;
    int deletes = 0;
};

class SettingsStore : public StoreTestKit::TempRoot {
protected:
    std::string Db() const { return File("settings.db"); }
};

TEST_F(SettingsStore, FreshFileHasSchemaDefaultsAndOwnerOnlyMode)
{
    {
        CSettings settings(Db());
        const std::pair<int32_t, const char*> defaults[] = {
            {15, "1"},
            {6, "1"},
            {16, "128"},
            {4, "3"},
            {5, "1"},
            {7, "1"},
            {9, "1"},
            {3, "1"},
            {8, "0"},
            {10, ""},
            {11, "0"},
            {12, ""},
            {13, ""},
            {14, "0"},
            {17, ""},
            {18, "1"},
            {19, "0"},
            {20, "1"},
            {501, "1"},
            {502, "1"},
            {503, "1"},
            {504, "1"},
            {505, "1"},
            {506, "1"},
            {507, "1"},
            {102, ""},
            {21, "0"},
        };
        for (const auto& [id, text] : defaults)
            EXPECT_EQ(settings.GetOption(id), text) << "option " << id;
        // These ids lie in the gaps around the registered ones: 22 follows 21, 101 precedes 102,
        // and 500 and 508 enclose 501 to 507.
        for (int32_t id : {0, 1, 2, 22, 100, 101, 500, 508})
            EXPECT_THROW(settings.GetOption(id), Settings::InvalidIdentifier) << "option " << id;
    }
    EXPECT_EQ(Shell(Db(), ".schema"), "CREATE TABLE settings(id INTEGER PRIMARY KEY, data TEXT);\n");
    EXPECT_EQ(Shell(Db(), "PRAGMA user_version"), "1\n");
    // Defaults live in memory only, so an option nobody has set has no row.
    EXPECT_EQ(Shell(Db(), "SELECT COUNT(*) FROM settings"), "0\n") << "defaults were stored";
    struct stat st { };
    ASSERT_EQ(stat(Db().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holding the proxy password is readable by others";
}

TEST_F(SettingsStore, WiderModeOfAnExistingFileIsTightened)
{
    {
        std::ofstream(Db()).flush();
    }
    // An explicit chmod gives 0644 whatever the umask was when the stream created the file. The
    // file is empty, which SQLite accepts as a new database, so start-up succeeds and only the
    // mode is at issue.
    ASSERT_EQ(chmod(Db().c_str(), 0644), 0);
    CSettings settings(Db());
    struct stat st { };
    ASSERT_EQ(stat(Db().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsStore, ReopenKeepsValuesAndRows)
{
    {
        CSettings settings(Db());
        settings.SetOption(11, "8080");
        settings.SetOption(10, "proxy.local");
        // The leading zero tells text from value: the row must keep "0129" while the option reads
        // 129. Octal parsing would not get there, as 9 is not an octal digit.
        settings.SetOption(16, "0129");
        settings.SetBool(8, true);
    }
    EXPECT_EQ(Shell(Db(), "SELECT id, data FROM settings ORDER BY id"), "8|1\n10|proxy.local\n11|8080\n16|0129\n");
    CSettings settings(Db());
    EXPECT_EQ(settings.GetInt(11), 8080);
    EXPECT_EQ(settings.GetString(10), "proxy.local");
    EXPECT_EQ(settings.GetInt(16), 129);
    EXPECT_TRUE(settings.GetBool(8));
}

TEST_F(SettingsStore, BadRowsHealAtLoad)
{
    {
        // Creating the storage alone builds the table without loading any options, so the bad rows
        // can be inserted before CSettings first sees them.
        Settings::CSqliteStorage storage(Db());
    }
    // Each registered id except 8 gets a text that must be refused: 'abc', 'yes' and ' 7' (leading
    // space) do not convert, while 70000 and 2 convert but fail the validators of 11 and 19.
    Shell(Db(),
        "INSERT INTO settings VALUES(16, 'abc'); INSERT INTO settings VALUES(11, '70000');"
        "INSERT INTO settings VALUES(19, '2'); INSERT INTO settings VALUES(15, 'yes');"
        "INSERT INTO settings VALUES(8, '1'); INSERT INTO settings VALUES(4, ' 7');"
        "INSERT INTO settings VALUES(999, 'unknown');");
    CSettings settings(Db());
    EXPECT_EQ(settings.GetInt(16), 128);
    EXPECT_EQ(settings.GetInt(11), 0);
    EXPECT_EQ(settings.GetInt(19), 0);
    EXPECT_TRUE(settings.GetBool(15));
    EXPECT_TRUE(settings.GetBool(8));
    EXPECT_EQ(settings.GetInt(4), 3);
    // Refused rows are gone from the file, so the next start does not meet them again. The good
    // row of 8 stays, and so does 999, which belongs to no registered option.
    EXPECT_EQ(Shell(Db(), "SELECT id, data FROM settings ORDER BY id"), "8|1\n999|unknown\n");
}

TEST_F(SettingsStore, OlderVersionLosesTableAndNewerIsKept)
{
    // A database made by the shell has user version 0, which is below 1, so the table is dropped
    // together with its row and its extra column.
    Shell(Db(),
        "CREATE TABLE settings(id INTEGER PRIMARY KEY, data TEXT, extra TEXT);"
        "INSERT INTO settings VALUES(11, '8080', 'x');");
    {
        CSettings settings(Db());
        EXPECT_EQ(settings.GetInt(11), 0) << "a row of a version 0 file was carried over";
    }
    EXPECT_EQ(Shell(Db(), "PRAGMA user_version"), "1\n");
    EXPECT_EQ(Shell(Db(), ".schema"), "CREATE TABLE settings(id INTEGER PRIMARY KEY, data TEXT);\n");

    // Version 7 is not below 1, so the table is left alone and its row is loaded.
    Shell(Db(), "INSERT INTO settings VALUES(11, '21'); PRAGMA user_version=7;");
    CSettings settings(Db());
    EXPECT_EQ(settings.GetInt(11), 21);
}

TEST_F(SettingsStore, UnusableFileFailsStartUp)
{
    {
        std::ofstream out(Db());
        out << "this is not a database file, just text that fills the header and more of it";
    }
    // SQLite may notice a bad header only at the first read and not at the open, so the version
    // query has to be covered by the same error translation.
    try {
        CSettings settings(Db());
        FAIL() << "settings started on a damaged file";
    } catch (const Settings::SettingsError& e) {
        EXPECT_STREQ(e.what(), "Settings error: Storage init failed");
    }
    // SQLite creates a missing file but not a missing folder, so this open fails.
    EXPECT_THROW(CSettings(File("missing-folder/settings.db")), Settings::SettingsError);
}

class SettingsOps : public ::testing::Test {
protected:
    // The test keeps its own reference, so rows and counters stay readable after CSettings has
    // been given the storage. GoogleTest builds a new fixture for each test, so the counters start
    // at zero.
    std::shared_ptr<RecordingStorage> storage = std::make_shared<RecordingStorage>();
};

TEST_F(SettingsOps, RefusedValuesAreNeitherStoredNorSignalled)
{
    CSettings settings(storage);
    // One counter serves the collection signal and the options' own signals, so a single stray
    // emission of either kind shows up.
    int signals = 0;
    settings.SettingsChanged().connect([&](int32_t, const std::string&) { ++signals; });
    for (int32_t id : {11, 14, 16, 19})
        settings.IntChanged(id).connect([&](int32_t) { ++signals; });

    // Covers both ways to be refused: texts that do not convert, such as "80 80", "" or
    // 99999999999 (beyond the int32 maximum of 2147483647), and numbers that convert but lie
    // outside the option's range, such as 70000 for option 11.
    const std::pair<int32_t, const char*> refused[] = {
        {11, "70000"},
        {11, "-1"},
        {11, "80 80"},
        {14, "2"},
        {16, "abc"},
        {16, ""},
        {16, "99999999999"},
        {19, "2"},
        {19, "-1"},
        {8, "yes"},
        {8, "2"},
    };
    for (const auto& [id, text] : refused) {
        const std::string before = settings.GetOption(id);
        try {
            settings.SetOption(id, text);
            // ADD_FAILURE records the problem and lets the loop go on, whereas FAIL would return
            // and hide the remaining cases.
            ADD_FAILURE() << "option " << id << " took '" << text << "'";
        } catch (const Settings::ValidationError& e) {
            EXPECT_STREQ(e.what(), "Settings error: Value #ZZZ validation failed");
            EXPECT_EQ(e.Id(), id);
        }
        EXPECT_EQ(settings.GetOption(id), before) << "option " << id;
    }
    // The typed setter has no text to convert, but its value must still pass the validator.
    EXPECT_THROW(settings.SetInt(19, 2), Settings::ValidationError);
    EXPECT_EQ(storage->sets, 0);
    EXPECT_EQ(signals, 0);
}

TEST_F(SettingsOps, UnknownIdsAndWrongTypesAreInvalidIdentifiers)
{
    CSettings settings(storage);
    try {
        settings.SetOption(1, "1");
        FAIL() << "option 1 exists";
    } catch (const Settings::InvalidIdentifier& e) {
        EXPECT_STREQ(e.what(), "Settings error: Invalid identifier #ZZZ");
        EXPECT_EQ(e.Id(), 1);
    }
    // From here on the ids mostly exist but hold another type: 16 is an int and 15 a bool. A wrong
    // type is reported like an unknown id, never converted.
    EXPECT_THROW(settings.GetBool(16), Settings::InvalidIdentifier);
    EXPECT_THROW(settings.GetInt(15), Settings::InvalidIdentifier);
    EXPECT_THROW(settings.GetString(16), Settings::InvalidIdentifier);
    EXPECT_THROW(settings.SetBool(16, true), Settings::InvalidIdentifier);
    EXPECT_THROW(settings.SetInt(15, 1), Settings::InvalidIdentifier);
    EXPECT_THROW(settings.ResetOption(500), Settings::InvalidIdentifier);
    EXPECT_THROW(settings.ValidateOption(22, "1"), Settings::InvalidIdentifier);
    EXPECT_THROW(settings.IntChanged(15), Settings::InvalidIdentifier);
}

TEST_F(SettingsOps, ValidateConvertsAndChecks)
{
    CSettings settings(storage);
    const std::tuple<int32_t, const char*, bool> cases[] = {
        {16, "abc", false},
        {16, "129", true},
        {14, "2", false},
        {14, "x", false},
        {14, "1", true},
        {11, "65535", true},
        {11, "65536", false},
        {19, "1", true},
        {19, "2", false},
        {8, "1", true},
        {8, "yes", false},
        {10, "anything at all", true},
        {10, "", true},
    };
    for (const auto& [id, text, valid] : cases)
        EXPECT_EQ(settings.ValidateOption(id, text), valid) << "option " << id << " '" << text << "'";
    // Accepted texts must not be written either: validating is a pure query.
    EXPECT_EQ(storage->sets, 0);
}

TEST_F(SettingsOps, SetStoresTheGivenTextAndSignalsOnce)
{
    CSettings settings(storage);
    std::vector<std::string> changed;
    std::vector<int32_t> port;
    settings.SettingsChanged().connect(
        [&](int32_t id, const std::string& text) { changed.push_back(std::to_string(id) + "=" + text); });
    settings.IntChanged(11).connect([&](int32_t v) { port.push_back(v); });

    settings.SetOption(11, "8080");
    settings.SetOption(11, "8080");  // same value: nothing
    // Equality is judged on the converted value: "+8080" is 8080 again, so nothing is written or
    // signalled and the row keeps "8080". "0129" becomes 129, which differs from the default 128,
    // so it is stored; that makes two writes in all.
    settings.SetOption(11, "+8080");
    settings.SetOption(16, "0129");
    EXPECT_EQ(settings.GetInt(16), 129);
    EXPECT_EQ(storage->rows[16], "0129");
    EXPECT_EQ(storage->sets, 2);
    EXPECT_EQ(port, std::vector<int32_t> {8080});
    EXPECT_EQ(changed, (std::vector<std::string> {"11=8080", "16=0129"}));

    settings.SetOption(10, "host");
    // The empty text is the default of option 10, yet setting it leaves a row behind. Only
    // ResetOption removes the row.
    settings.SetOption(10, "");
    EXPECT_EQ(settings.GetString(10), "");
    // The count has to be checked first, because operator[] on the next line would insert an empty
    // entry and make that comparison pass by itself.
    ASSERT_EQ(storage->rows.count(10), 1u) << "the empty text was not stored";
    EXPECT_EQ(storage->rows[10], "");

    settings.SetBool(15, false);
    EXPECT_EQ(storage->rows[15], "0");
    settings.SetInt(19, 1);
    EXPECT_EQ(storage->rows[19], "1");
}

TEST_F(SettingsOps, ResetRestoresDefaultWithoutTheCollectionSignal)
{
    CSettings settings(storage);
    // Set before the slots are connected, so what they record comes from the resets alone.
    settings.SetOption(16, "1");
    int collection = 0;
    std::vector<int32_t> values;
    settings.SettingsChanged().connect([&](int32_t, const std::string&) { ++collection; });
    settings.IntChanged(16).connect([&](int32_t v) { values.push_back(v); });

    settings.ResetOption(16);
    EXPECT_EQ(settings.GetInt(16), 128);
    EXPECT_EQ(storage->rows.count(16), 0u);
    EXPECT_EQ(values, std::vector<int32_t> {128});
    EXPECT_EQ(collection, 0);

    const int deletes = storage->deletes;
    settings.ResetOption(16);
    // Option 10 was never changed, and 16 is already back at 128, so neither reset may reach the
    // storage or emit a signal.
    settings.ResetOption(10);
    EXPECT_EQ(storage->deletes, deletes) << "reset of a default value touched the storage";
    EXPECT_EQ(values.size(), 1u);
}

TEST_F(SettingsOps, SlotsMayCallBackIntoTheSettings)
{
    CSettings settings(storage);
    int seen = 0;
    // GetInt takes the value lock, which is not recursive, so this read would hang if the signal
    // were emitted with that lock held.
    settings.IntChanged(16).connect([&](int32_t v) {
        seen = settings.GetInt(16);
        EXPECT_EQ(seen, v);
        settings.SetBool(8, true);  // a slot setting another option must not deadlock
    });
    settings.SetOption(16, "4");
    EXPECT_EQ(seen, 4);
    EXPECT_TRUE(settings.GetBool(8));
}

TEST_F(SettingsOps, FailingSlotLeavesTheNewValueInPlace)
{
    CSettings settings(storage);
    // Value and row are committed before the signal is emitted, so the exception reaches the
    // caller of SetOption but undoes neither.
    settings.IntChanged(505).connect([](int32_t) { throw std::runtime_error("device protection refused"); });
    EXPECT_THROW(settings.SetOption(505, "2"), std::runtime_error);
    EXPECT_EQ(settings.GetInt(505), 2);
    EXPECT_EQ(storage->rows[505], "2");
}

TEST_F(SettingsOps, ListenersSeeConcurrentChangesInTheOrderMade)
{
    CSettings settings(storage);
    // Atomic because the slot runs on whichever thread made the change.
    std::atomic<int32_t> last {-1};
    settings.IntChanged(16).connect([&](int32_t v) { last = v; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Every call uses a different value, since i stays below 1000 (thread 3 at step 12
                // sets 3012). No call is therefore skipped as unchanged, and each one emits a
                // signal.
                settings.SetInt(16, t * 1000 + i);
                (void)settings.GetOption(16);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // This holds only if signals go out in commit order. Otherwise a thread could commit first, be
    // overtaken, and deliver its older value last.
    EXPECT_EQ(last.load(), settings.GetInt(16)) << "a listener was left with an older value";
    EXPECT_EQ(storage->rows[16], std::to_string(settings.GetInt(16)));
}

TEST_F(SettingsOps, LoadingFiresNoSignalAndKeepsGoodRows)
{
    storage->rows = {{8, "1"}, {10, "h"}, {16, "7"}, {19, "1"}};
    CSettings settings(storage);
    EXPECT_TRUE(settings.GetBool(8));
    EXPECT_EQ(settings.GetString(10), "h");
    EXPECT_EQ(settings.GetInt(16), 7);
    EXPECT_EQ(settings.GetInt(19), 1);
    // Accepted rows are neither deleted nor written back, so loading valid data leaves the storage
    // untouched.
    EXPECT_EQ(storage->deletes, 0);
    EXPECT_EQ(storage->sets, 0);
}

TEST_F(SettingsOps, OptionIdsAreTheRegisteredOnes)
{
    CSettings settings(storage);
    // Ids come out in numeric order across the types: 15, a bool, stands between the ints 14 and
    // 16.
    EXPECT_EQ(settings.GetOptionIds(),
        (std::vector<int32_t> {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 102, 501, 502, 503,
            504, 505, 506, 507}));
}

TEST(SettingsPaths, DatabaseLiesInTheProductDataFolder)
{
    setenv("KORVELAV_ROOT", "/tmp/kvroot-test", 1);
    // EXPECT and not ASSERT, so a mismatch still reaches the unsetenv and the variable does not
    // leak into later tests of the process.
    EXPECT_EQ(CSettings::DefaultDatabasePath(), "/tmp/kvroot-test/var/lib/korvelav/settings.db");
    unsetenv("KORVELAV_ROOT");
}

}  // namespace
