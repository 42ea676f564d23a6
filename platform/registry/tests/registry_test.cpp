/*
 * Runs the registry's calls against real SQLite hive files and checks their results, LastError()
 * and the files left on disk. The fixture points KORVELAV_ROOT and XDG_CONFIG_HOME into a new
 * temporary folder, so HKLM and HKCU both resolve there and a test starts with no hive at all.
 * Since writes do not create keys, a test creates its key before it expects a write to succeed.
 * LastError() holds the reason of the thread's latest operation, so it has to be read before the
 * next registry call. The last two tests write one hive from several threads and then from several
 * processes, and count what arrived.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace Platform::Registry;

namespace {

constexpr Hive HKLM = Hive::LocalMachine;
constexpr Hive HKCU = Hive::CurrentUser;
constexpr const char* kKey = "Software\\Ulmara Devive";

// Both hives in a fresh temporary tree.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kreg.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        Save("KORVELAV_ROOT", root_.c_str());
        // Neither hive's folder is made here, so the first CreateKey in a test has to create the
        // folders as well as the file.
        Save("XDG_CONFIG_HOME", (root_ / "home/.config").c_str());
    }
    void TearDown() override
    {
        for (auto& [name, value] : saved_) {
            // An empty optional means the variable was not set before the test. It is then unset
            // again, because a variable set to "" is not the same as a missing one.
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        fs::remove_all(root_);
    }
    // Sets a variable for the test and remembers its former value for TearDown. Call it once per
    // name: TearDown restores from front to back, so a second entry for a name, which holds the
    // test's own value, would win over the real one.
    void Save(const std::string& name, const char* value)
    {
        const char* old = std::getenv(name.c_str());
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer be valid once the variable changes.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value, 1);
    }

    fs::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST_F(RegistryTest, ValuesOfEveryTypeRoundTrip)
{
    ASSERT_TRUE(RegistryKey::CreateKey(HKLM, kKey)) << LastError();

    for (std::uint32_t v : {0u, 1u, 0x3FFFFFFFu, 0xFFFFFFFFu}) {
        ASSERT_TRUE(RegistryKey::WriteDword(HKLM, kKey, "D", v));
        // 7 is not among the values written, so a read that returns true without filling the
        // output is caught by the comparison. The Qword loop below does the same.
        std::uint32_t out = 7;
        ASSERT_TRUE(RegistryKey::ReadDword(HKLM, kKey, "D", out));
        EXPECT_EQ(out, v);
    }
    // The last two values lie above 0x7FFFFFFFFFFFFFFF, the largest integer SQLite can hold as a
    // signed 64-bit number. They must still come back as the same unsigned values.
    for (std::uint64_t v : {0ull, 0x8000000000000000ull, ~0ull}) {
        ASSERT_TRUE(RegistryKey::WriteQword(HKLM, kKey, "Q", v));
        std::uint64_t out = 7;
        ASSERT_TRUE(RegistryKey::ReadQword(HKLM, kKey, "Q", out));
        EXPECT_EQ(out, v);
    }
    // Covers the empty string, bytes that are not valid UTF-8, an embedded zero and a long text.
    // The length 9 counts 4 + 1 + 4 bytes; without it the constructor would stop at the zero and
    // the case would test only "with".
    for (std::string v : {std::string(), std::string("@SYS:DoesNotExist"), std::string("Zürich \xff\xfe bytes"),
             std::string("with\0zero", 9), std::string(100000, 'x')}) {
        ASSERT_TRUE(RegistryKey::WriteString(HKLM, kKey, "S", v));
        std::string out = "old";
        ASSERT_TRUE(RegistryKey::ReadString(HKLM, kKey, "S", out));
        EXPECT_EQ(out, v);
        ASSERT_TRUE(RegistryKey::WriteExpandString(HKLM, kKey, "E", v));
        ASSERT_TRUE(RegistryKey::ReadString(HKLM, kKey, "E", out));
        EXPECT_EQ(out, v);
    }
    // An empty list and a list holding one empty string must stay distinct, and an empty item
    // between two others must not end the list early. The output starts with "old" to show that a
    // read replaces the contents and does not append.
    for (std::vector<std::string> v : {std::vector<std::string> {}, {""}, {"a", "", "b"}, {"one"}}) {
        ASSERT_TRUE(RegistryKey::WriteMultiString(HKLM, kKey, "M", v));
        std::vector<std::string> out {"old"};
        ASSERT_TRUE(RegistryKey::ReadMultiString(HKLM, kKey, "M", out));
        EXPECT_EQ(out, v);
    }
    // Empty data is a valid value and reads back as success with no bytes. Zero bytes at the start
    // and in the middle must not shorten the data.
    for (std::vector<std::uint8_t> v : {std::vector<std::uint8_t> {}, {0}, {0, 255, 0, 1}}) {
        ASSERT_TRUE(RegistryKey::WriteBinary(HKLM, kKey, "B", v));
        std::vector<std::uint8_t> out {9};
        ASSERT_TRUE(RegistryKey::ReadBinary(HKLM, kKey, "B", out));
        EXPECT_EQ(out, v);
    }

    // S and E were given the same texts and are both read by ReadString, so it is this table that
    // shows their types were stored apart. A missing value gives None, as does the missing key
    // checked after the loop.
    struct {
        const char* name;
        ValueType type;
    } types[] = {
        {"D", ValueType::Dword},
        {"Q", ValueType::Qword},
        {"S", ValueType::Sz},
        {"E", ValueType::ExpandSz},
        {"M", ValueType::MultiSz},
        {"B", ValueType::Binary},
        {"missing", ValueType::None},
    };
    for (auto& t : types)
        EXPECT_EQ(RegistryKey::GetValueType(HKLM, kKey, t.name), t.type) << t.name;
    EXPECT_EQ(RegistryKey::GetValueType(HKLM, "No\\Such", "D"), ValueType::None);
}

TEST_F(RegistryTest, ReadsRefuseOtherTypesAndMissingValues)
{
    ASSERT_TRUE(RegistryKey::CreateKey(HKLM, kKey));
    ASSERT_TRUE(RegistryKey::WriteString(HKLM, kKey, "DebugLog", "1"));
    ASSERT_TRUE(RegistryKey::WriteDword(HKLM, kKey, "Num", 5));
    std::uint32_t dword = 42;
    std::string text = "kept";
    std::vector<std::string> items;
    EXPECT_FALSE(RegistryKey::ReadDword(HKLM, kKey, "DebugLog", dword));
    EXPECT_EQ(LastError(), ENOMSG);
    // Callers may preset a default and ignore a failed read, which works only while failure leaves
    // the output untouched.
    EXPECT_EQ(dword, 42u) << "a failed read must leave the output alone";
    EXPECT_FALSE(RegistryKey::ReadString(HKLM, kKey, "Num", text));
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(RegistryKey::ReadMultiString(HKLM, kKey, "DebugLog", items));
    EXPECT_FALSE(RegistryKey::ReadDword(HKLM, kKey, "absent", dword));
    EXPECT_EQ(LastError(), ENOENT);
    EXPECT_FALSE(RegistryKey::ReadDword(HKLM, "Software\\Absent", "Num", dword));
    // A missing key gives the same reason as a missing value. A caller that must tell them apart
    // needs KeyExists.
    EXPECT_EQ(LastError(), ENOENT);
    EXPECT_TRUE(RegistryKey::ReadDword(HKLM, kKey, "Num", dword));
    // A success resets the reason, so the ENOENT of the call before does not linger.
    EXPECT_EQ(LastError(), 0);
}

// Data put in by another writer (the sqlite3 shell) in another storage class than the type
// says is refused, never read in part.
TEST_F(RegistryTest, ReadsRefuseDataOfAnotherStorageClass)
{
    ASSERT_TRUE(RegistryKey::CreateKey(HKLM, kKey));
    ASSERT_TRUE(RegistryKey::WriteDword(HKLM, kKey, "Short", 1));
    ASSERT_TRUE(RegistryKey::WriteDword(HKLM, kKey, "Wide", 1));
    ASSERT_TRUE(RegistryKey::WriteString(HKLM, kKey, "Bytes", "x"));
    ASSERT_TRUE(RegistryKey::WriteQword(HKLM, kKey, "Text", 1));
    const std::string file = HiveFile(HKLM).string();
    // Each statement keeps the row's type and changes only its data. 4294967296 is 2^32, one more
    // than a Dword can hold: cut to 32 bits it would read as 0. 'seven' would also become 0 under
    // SQLite's own text-to-integer conversion, so both have to be refused by a check and not
    // converted.
    const std::string sql = "UPDATE reg_values SET data = X'0102' WHERE name = 'Short';"
                            "UPDATE reg_values SET data = 4294967296 WHERE name = 'Wide';"
                            "UPDATE reg_values SET data = X'2F746D70' WHERE name = 'Bytes';"
                            "UPDATE reg_values SET data = 'seven' WHERE name = 'Text';";
    // Needs the sqlite3 shell on the PATH. The SQL stands in double quotes so that the single
    // quotes of its literals reach SQLite. The hive file exists by now because CreateKey above
    // made it.
    ASSERT_EQ(std::system(("sqlite3 '" + file + "' \"" + sql + "\"").c_str()), 0);
    std::uint32_t dword = 42;
    std::uint64_t qword = 42;
    std::string text = "kept";
    EXPECT_FALSE(RegistryKey::ReadDword(HKLM, kKey, "Short", dword));
    EXPECT_EQ(LastError(), ENOMSG);
    EXPECT_FALSE(RegistryKey::ReadDword(HKLM, kKey, "Wide", dword));
    EXPECT_EQ(dword, 42u);
    EXPECT_FALSE(RegistryKey::ReadString(HKLM, kKey, "Bytes", text));
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(RegistryKey::ReadQword(HKLM, kKey, "Text", qword));
    EXPECT_EQ(qword, 42u);
}

// A hive that has no file behaves like an empty one for readers: ENOENT, and no file or error of
// another kind as a side effect.
TEST_F(RegistryTest, ReadsOfAHiveNeverWrittenMissWithoutCreatingIt)
{
    std::uint32_t value = 0;
    EXPECT_FALSE(RegistryKey::ReadDword(HKLM, kKey, "DebugLog", value));
    EXPECT_EQ(LastError(), ENOENT);
    EXPECT_FALSE(RegistryKey::KeyExists(HKCU, kKey));
    EXPECT_FALSE(fs::exists(HiveFile(HKLM)));
    EXPECT_FALSE(fs::exists(HiveFile(HKCU)));
}

TEST_F(RegistryTest, WritesNeedAnExistingKey)
{
    // At this point even the hive file is missing, and the write still reports ENOENT instead of
    // creating anything.
    EXPECT_FALSE(RegistryKey::WriteDword(HKLM, kKey, "v", 1));
    EXPECT_EQ(LastError(), ENOENT);
    EXPECT_FALSE(RegistryKey::KeyExists(HKLM, kKey)) << "a write must not create its key";
    ASSERT_TRUE(RegistryKey::CreateKey(HKLM, kKey));
    // Only the two-part path was created, so "Software" exists because CreateKey fills in the
    // missing keys above its target.
    EXPECT_TRUE(RegistryKey::KeyExists(HKLM, "Software"));
    EXPECT_TRUE(RegistryKey::KeyExists(HKLM, ""));
    EXPECT_TRUE(RegistryKey::WriteDword(HKLM, kKey, "v", 1));
    EXPECT_TRUE(RegistryKey::CreateKey(HKLM, kKey)) << "creating an existing key opens it";
}

TEST_F(RegistryTest, NamesIgnoreAsciiCaseAndKeepTheirSpelling)
{
    ASSERT_TRUE(RegistryKey::CreateKey(HKLM, "Software\\Ulmara Devive"));
    // The first two parts match existing keys in another case, so only Sub is new. Were they
    // compared exactly, the enumerations below would find a second "SOFTWARE" beside "Software".
    ASSERT_TRUE(RegistryKey::CreateKey(HKLM, "SOFTWARE\\ulmara devive\\Sub"));
    ASSERT_TRUE(RegistryKey::WriteDword(HKLM, "software\\ULMARA DEVIVE", "DebugLog", 1));
    std::uint32_t value = 0;
    EXPECT_TRUE(RegistryKey::ReadDword(HKLM, kKey, "debuglog", value));
    EXPECT_EQ(value, 1u);
    // Overwrites the value written as "DebugLog". The single entry expected below proves that no
    // second value was added, and its name that the first spelling stays.
    ASSERT_TRUE(RegistryKey::WriteDword(HKLM, kKey, "DEBUGLOG", 2));
    std::vector<std::string> keys;
    ASSERT_TRUE(RegistryKey::EnumSubKeys(HKLM, "", keys));
    EXPECT_EQ(keys, std::vector<std::string> {"Software"});
    // keys still holds "Software" from the call before, so the comparison also shows that the list
    // is replaced and not extended.
    ASSERT_TRUE(RegistryKey::EnumSubKeys(HKLM, "Software", keys));
    EXPECT_EQ(keys, std::vector<std::string> {"Ulmara Devive"});
    std::vector<ValueInfo> values;
    ASSERT_TRUE(RegistryKey::EnumValues(HKLM, kKey, values));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "DebugLog");
}

TEST_F(RegistryTest, EnumerationOrder)
{
    ASSERT_TRUE(RegistryKey::CreateKey(HKCU, kKey));
    for (const char* sub : {"beta", "Alpha", "gamma"}) {
        ASSERT_TRUE(RegistryKey::CreateKey(HKCU, std::string(kKey) + "\\" + sub));
    }
    for (const char* name : {"z", "a", "m"})
        ASSERT_TRUE(RegistryKey::WriteDword(HKCU, kKey, name, 1));
    // Changes both data and type of the value written first. Deleting and inserting it again would
    // move "z" behind "m", which the order check below would notice.
    ASSERT_TRUE(RegistryKey::WriteString(HKCU, kKey, "z", "rewritten"));

    std::vector<std::string> keys;
    ASSERT_TRUE(RegistryKey::EnumSubKeys(HKCU, kKey, keys));
    EXPECT_EQ(keys, (std::vector<std::string> {"Alpha", "beta", "gamma"}));
    std::vector<ValueInfo> values;
    ASSERT_TRUE(RegistryKey::EnumValues(HKCU, kKey, values));
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].name, "z") << "rewriting a value keeps its place";
    EXPECT_EQ(values[0].type, ValueType::Sz);
    EXPECT_EQ(values[1].name, "a");
    EXPECT_EQ(values[2].name, "m");
    EXPECT_FALSE(RegistryKey::EnumValues(HKCU, "Software\\None", values));
    EXPECT_EQ(LastError(), ENOENT);
}

TEST_F(RegistryTest, BadNamesAreRefused)
{
    // Each path has an empty part: at the start, at the end and in the middle. Only the wholly
    // empty path is valid, as the root.
    const char* badKeys[] = {"\\Software", "Software\\", "Software\\\\X"};
    for (const char* key : badKeys) {
        EXPECT_FALSE(RegistryKey::CreateKey(HKLM, key)) << key;
        EXPECT_EQ(LastError(), EINVAL) << key;
    }
    // The explicit length keeps the zero byte in the string; built from the literal alone, the
    // name would be the valid "A".
    EXPECT_FALSE(RegistryKey::CreateKey(HKLM, std::string("A\0B", 3)));
    EXPECT_FALSE(RegistryKey::CreateKey(HKLM, std::string(256, 'k')));
    EXPECT_EQ(LastError(), EINVAL);
    // Names have to be checked before the hive is opened for writing, or a refused call would
    // leave a new file behind.
    EXPECT_FALSE(fs::exists(HiveFile(HKLM))) << "refused names must not create the hive";
    ASSERT_TRUE(RegistryKey::CreateKey(HKLM, kKey));
    EXPECT_FALSE(RegistryKey::WriteDword(HKLM, kKey, std::string("a\0b", 3), 1));
    EXPECT_EQ(LastError(), EINVAL);
    EXPECT_FALSE(RegistryKey::WriteMultiString(HKLM, kKey, "m", {std::string("a\0b", 3)}));
    EXPECT_EQ(LastError(), EINVAL);
    // Value names may hold backslashes: the backup names are built that way.
    EXPECT_TRUE(RegistryKey::WriteDword(HKLM, kKey, "HKLM\\Software\\X\\Name", 1));
}

TEST_F(RegistryTest, CopyValueConvertsStringsAndSkipsOtherTypes)
{
    const std::string src = "Software\\Policies";
    ASSERT_TRUE(RegistryKey::CreateKey(HKLM, src));
    ASSERT_TRUE(RegistryKey::CreateBackupKey());
    ASSERT_TRUE(RegistryKey::KeyExists(HKLM, RegistryKey::kBackupKey));
    ASSERT_TRUE(RegistryKey::WriteDword(HKLM, src, "dw", 0xFF));
    // The text must be copied as it stands. The copy loses the ExpandSz type and becomes Sz, and
    // "%WINDIR%" is not expanded on the way.
    ASSERT_TRUE(RegistryKey::WriteExpandString(HKLM, src, "ex", "%WINDIR%"));
    ASSERT_TRUE(RegistryKey::WriteBinary(HKLM, src, "bin", {1, 2}));
    ASSERT_TRUE(RegistryKey::WriteQword(HKLM, src, "qw", 1));

    const char* bk = RegistryKey::kBackupKey;
    EXPECT_TRUE(RegistryKey::CopyValue(HKLM, src, "dw", HKLM, bk, "HKLM\\Software\\Policies\\dw"));
    EXPECT_EQ(RegistryKey::GetValueType(HKLM, bk, "HKLM\\Software\\Policies\\dw"), ValueType::Dword);
    EXPECT_TRUE(RegistryKey::CopyValue(HKLM, src, "ex", HKLM, bk, "ex"));
    EXPECT_EQ(RegistryKey::GetValueType(HKLM, bk, "ex"), ValueType::Sz);
    std::string text;
    EXPECT_TRUE(RegistryKey::ReadString(HKLM, bk, "ex", text));
    EXPECT_EQ(text, "%WINDIR%");
    EXPECT_FALSE(RegistryKey::CopyValue(HKLM, src, "bin", HKLM, bk, "bin"));
    EXPECT_FALSE(RegistryKey::CopyValue(HKLM, src, "qw", HKLM, bk, "qw"));
    EXPECT_FALSE(RegistryKey::CopyValue(HKLM, src, "absent", HKLM, bk, "absent"));
    // The source can be read here, so the failure comes from the target key, which CopyValue must
    // not create.
    EXPECT_FALSE(RegistryKey::CopyValue(HKLM, src, "dw", HKLM, "Software\\NoTarget", "dw"));
    EXPECT_FALSE(RegistryKey::KeyExists(HKLM, "Software\\NoTarget"));
    // Across hives.
    ASSERT_TRUE(RegistryKey::CreateKey(HKCU, kKey));
    EXPECT_TRUE(RegistryKey::CopyValue(HKLM, src, "dw", HKCU, kKey, "dw"));
    std::uint32_t value = 0;
    EXPECT_TRUE(RegistryKey::ReadDword(HKCU, kKey, "dw", value));
    EXPECT_EQ(value, 0xFFu);
}

TEST_F(RegistryTest, DeleteValueAndKeyTree)
{
    const std::string top = "Software\\Ulmara Devive\\Autorun";
    ASSERT_TRUE(RegistryKey::CreateKey(HKLM, top + "\\a\\b\\c"));
    ASSERT_TRUE(RegistryKey::CreateKey(HKLM, top + "\\d"));
    // Shares its beginning with the key to be deleted. A delete that matched plain text prefixes,
    // without regard to the backslash between parts, would remove it too.
    ASSERT_TRUE(RegistryKey::CreateKey(HKLM, "Software\\Ulmara Devive\\Autorunner"));
    ASSERT_TRUE(RegistryKey::WriteDword(HKLM, top + "\\a\\b\\c", "deep", 1));
    ASSERT_TRUE(RegistryKey::WriteDword(HKLM, top, "top", 1));
    ASSERT_TRUE(RegistryKey::WriteDword(HKLM, kKey, "DebugLog", 1));

    EXPECT_TRUE(RegistryKey::DeleteValue(HKLM, top, "top"));
    // Deleting is not idempotent: the second call fails with ENOENT because the value is already
    // gone.
    EXPECT_FALSE(RegistryKey::DeleteValue(HKLM, top, "top"));
    EXPECT_EQ(LastError(), ENOENT);

    EXPECT_EQ(RegistryKey::DeleteKeyTree(HKLM, top), 0);
    EXPECT_FALSE(RegistryKey::KeyExists(HKLM, top));
    EXPECT_FALSE(RegistryKey::KeyExists(HKLM, top + "\\a\\b\\c"));
    EXPECT_TRUE(RegistryKey::KeyExists(HKLM, "Software\\Ulmara Devive\\Autorunner"));
    std::uint32_t value = 0;
    // The value belongs to the parent of the deleted key, so the delete must reach downwards only.
    EXPECT_TRUE(RegistryKey::ReadDword(HKLM, kKey, "DebugLog", value));
    EXPECT_EQ(RegistryKey::DeleteKeyTree(HKLM, top), ENOENT);
    EXPECT_EQ(RegistryKey::DeleteKeyTree(HKLM, ""), EINVAL);

    // A key created again after the delete starts empty.
    ASSERT_TRUE(RegistryKey::CreateKey(HKLM, top));
    // Starts with an entry to show that an empty result clears the list. The sub-keys "a" and "d"
    // of the deleted tree must not reappear under the new key.
    std::vector<std::string> keys {"x"};
    ASSERT_TRUE(RegistryKey::EnumSubKeys(HKLM, top, keys));
    EXPECT_TRUE(keys.empty());
}

TEST_F(RegistryTest, HiveFilesAreOwnerOnlyAndSeparate)
{
    // With a zero umask the mode asked for at creation is not reduced, so 0600 can come only from
    // the registry itself and not from a strict umask of whoever runs the tests.
    mode_t old = umask(0);
    ASSERT_TRUE(RegistryKey::CreateKey(HKLM, kKey));
    ASSERT_TRUE(RegistryKey::CreateKey(HKCU, "Software\\Ulmara Antivirus\\Proxy"));
    umask(old);
    EXPECT_EQ(HiveFile(HKLM), root_ / "etc/korvelav/registry.db");
    EXPECT_EQ(HiveFile(HKCU), root_ / "home/.config/korvelav/registry.db");
    for (Hive hive : {HKLM, HKCU}) {
        struct stat st { };
        ASSERT_EQ(stat(HiveFile(hive).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << RootKeyName(hive);
    }
    EXPECT_FALSE(RegistryKey::KeyExists(HKCU, kKey));
    EXPECT_FALSE(RegistryKey::KeyExists(HKLM, "Software\\Ulmara Antivirus"));
}

TEST_F(RegistryTest, SymlinkedHiveFileIsRefused)
{
    fs::create_directories(root_ / "etc/korvelav");
    fs::path elsewhere = root_ / "elsewhere.db";
    // The link dangles: its target does not exist. An open that followed it would create
    // elsewhere.db, which the last check rules out. The reason is tested only for being non-zero,
    // so its exact value is not fixed here.
    fs::create_symlink(elsewhere, HiveFile(HKLM));
    EXPECT_FALSE(RegistryKey::CreateKey(HKLM, kKey));
    EXPECT_NE(LastError(), 0);
    EXPECT_FALSE(fs::exists(elsewhere));
}

TEST_F(RegistryTest, UsersHiveReachesAUsersOwnHiveByNameOrUid)
{
    const fs::path hive = HiveFile(HKCU);
    // Nothing is created through HKU: a user without a hive has nothing to write into.
    const std::string uid = std::to_string(geteuid());
    EXPECT_FALSE(RegistryKey::CreateKey(Hive::Users, uid + "\\" + kKey));
    EXPECT_EQ(LastError(), ENOENT);
    EXPECT_FALSE(fs::exists(hive));

    // The hive has to come into being through HKCU. From here on the same file is reached in three
    // ways: HKCU, HKU with the uid and HKU with the account name.
    ASSERT_TRUE(RegistryKey::CreateKey(HKCU, kKey));
    ASSERT_TRUE(RegistryKey::WriteString(HKCU, kKey, "Abbr", "ZURIZ"));
    std::string text;
    ASSERT_TRUE(RegistryKey::ReadString(Hive::Users, uid + "\\" + kKey, "Abbr", text)) << LastError();
    EXPECT_EQ(text, "ZURIZ");
    const passwd* self = getpwuid(geteuid());
    ASSERT_NE(self, nullptr);
    // pw_name points into storage that a later account lookup may overwrite. Copying it into a
    // string before the call keeps the key path intact.
    ASSERT_TRUE(RegistryKey::WriteDword(Hive::Users, std::string(self->pw_name) + "\\" + kKey, "N", 10));
    std::uint32_t n = 0;
    ASSERT_TRUE(RegistryKey::ReadDword(HKCU, kKey, "N", n));
    EXPECT_EQ(n, 10u);

    struct Case {
        std::string key;
        int error;
    };
    // 4000000000 fits in 32 bits but is expected to have no account. 4294967296 is 2^32 and would
    // become 0, the uid of root, if cut to 32 bits, so it must be refused as unknown. The empty
    // key names no user at all, which makes it a bad argument and not a missing key.
    for (const Case& c : std::vector<Case> {{"no-such-account-korvelav\\Software", ENOENT},
             {"4000000000\\Software", ENOENT}, {"4294967296\\Software", ENOENT},  // no wrap to uid 0
             {"", EINVAL}}) {
        EXPECT_FALSE(RegistryKey::KeyExists(Hive::Users, c.key)) << c.key;
        EXPECT_EQ(LastError(), c.error) << c.key;
    }
    // With nothing after the user, the key is the root of that user's hive, and the rule that a
    // root cannot be deleted applies to it as well.
    EXPECT_EQ(RegistryKey::DeleteKeyTree(Hive::Users, uid), EINVAL) << "a user's hive root stays";
    EXPECT_TRUE(RegistryKey::KeyExists(HKCU, kKey));
    EXPECT_STREQ(RootKeyName(Hive::Users), "HKU");
}

TEST_F(RegistryTest, UsersHiveBehindALinkIsRefused)
{
    // The user's config folder is a link to a real hive: a privileged reader must not follow it.
    const fs::path real = root_ / "real";
    fs::create_directories(real);
    // Set directly and not through Save, which already holds the original value from SetUp.
    setenv("XDG_CONFIG_HOME", real.c_str(), 1);  // the fixture restores it
    ASSERT_TRUE(RegistryKey::CreateKey(HKCU, kKey));
    const fs::path link = root_ / "linked";
    fs::create_symlink(real, link);
    setenv("XDG_CONFIG_HOME", link.c_str(), 1);
    // The hive and the key do exist behind the link, so a false result with a reason set can come
    // only from refusing the path.
    EXPECT_FALSE(RegistryKey::KeyExists(Hive::Users, std::to_string(geteuid()) + "\\" + kKey));
    EXPECT_NE(LastError(), 0);
}

TEST_F(RegistryTest, ThreadsWritingOneHiveLoseNothing)
{
    ASSERT_TRUE(RegistryKey::CreateKey(HKLM, kKey));
    constexpr int kThreads = 8, kValues = 25;
    std::vector<std::thread> threads;
    std::atomic<int> failures {0};
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; failures is shared by
        // reference and outlives the threads, which are joined below. They only count failures,
        // and the main thread checks the sum.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kValues; ++i) {
                // Each pass creates the thread's own sub-key again, so all but the first must find
                // the existing one while other threads write to the same hive.
                std::string sub = std::string(kKey) + "\\T" + std::to_string(t);
                if (!RegistryKey::CreateKey(HKLM, sub)
                    || !RegistryKey::WriteDword(
                        HKLM, kKey, "t" + std::to_string(t) + "_" + std::to_string(i), static_cast<std::uint32_t>(i))) {
                    ++failures;
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    std::vector<ValueInfo> values;
    ASSERT_TRUE(RegistryKey::EnumValues(HKLM, kKey, values));
    // 8 threads with 25 distinct names each give 200 values; a smaller number means that a write
    // reported success and was lost.
    EXPECT_EQ(values.size(), static_cast<size_t>(kThreads * kValues));
}

TEST_F(RegistryTest, TwoProcessesWritingTheSameHiveLoseNothing)
{
    // Neither process has the hive open before the fork; both start at once.
    constexpr int kChildren = 4, kValues = 40;
    // The pipe is a starting gate and carries no data. Children block on reading it until no
    // process holds its write end any more.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::vector<pid_t> children;
    for (int c = 0; c < kChildren; ++c) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Without this the child would itself keep the write end open, and its read would
            // never see the end of the pipe.
            close(ready[1]);
            char go;
            // read returns 0 at the end of the pipe. Anything else means the gate failed, and exit
            // code 3 tells that apart from failed writes, which give 1.
            if (read(ready[0], &go, 1) != 0)
                _exit(3);  // wait until the parent closes the pipe
            int failed = 0;
            std::string own = std::string(kKey) + "\\Child" + std::to_string(c);
            for (int i = 0; i < kValues; ++i) {
                // Each pass creates keys on the shared path and adds values to one shared key.
                if (!RegistryKey::CreateKey(HKLM, own))
                    ++failed;
                std::string name = "c" + std::to_string(c) + "_" + std::to_string(i);
                // c * 1000 + i is different for each child and pass, for example 2005 for child 2
                // in pass 5, so a value stored under the wrong name shows up when read back.
                if (!RegistryKey::WriteDword(HKLM, kKey, name, static_cast<std::uint32_t>(c * 1000 + i)))
                    ++failed;
                if (!RegistryKey::WriteString(HKLM, own, name, name))
                    ++failed;
            }
            // _exit ends the child here. Returning would run TearDown in the child and delete the
            // folder the other processes are still using.
            _exit(failed == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(ready[0]);
    // Creates the hive while the children start their writes.
    bool created = RegistryKey::CreateKey(HKLM, kKey);
    // The parent's copy of the write end is the last thing holding the gate shut, so the children
    // begin their writes only after CreateKey above has returned.
    close(ready[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The exit status has a meaning only after a normal exit, so WIFEXITED comes first; a
        // child killed by a signal fails the check too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "a child failed to write (status " << status << ")";
    }
    // Checked only after the gate was opened and the children were reaped. A failed assertion
    // leaves the function at once, and before that point it would leave the children blocked on
    // the pipe.
    ASSERT_TRUE(created);

    std::vector<ValueInfo> values;
    ASSERT_TRUE(RegistryKey::EnumValues(HKLM, kKey, values));
    // The set drops repeated names, so its size counts distinct values: 4 children times 40
    // passes, 160 in all.
    std::set<std::string> names;
    for (auto& v : values)
        names.insert(v.name);
    EXPECT_EQ(names.size(), static_cast<size_t>(kChildren * kValues));
    // The count alone would miss damaged data, so each Dword in the shared key and each string in
    // the child's own key is compared with what was written.
    for (int c = 0; c < kChildren; ++c) {
        for (int i = 0; i < kValues; ++i) {
            std::string name = "c" + std::to_string(c) + "_" + std::to_string(i);
            std::uint32_t value = 0;
            EXPECT_TRUE(RegistryKey::ReadDword(HKLM, kKey, name, value)) << name;
            EXPECT_EQ(value, static_cast<std::uint32_t>(c * 1000 + i));
            std::string text;
            EXPECT_TRUE(RegistryKey::ReadString(HKLM, std::string(kKey) + "\\Child" + std::to_string(c), name, text));
            EXPECT_EQ(text, name);
        }
    }
    std::vector<std::string> keys;
    ASSERT_TRUE(RegistryKey::EnumSubKeys(HKLM, kKey, keys));
    // Each child created its key 40 times, yet one key per child must remain.
    EXPECT_EQ(keys.size(), static_cast<size_t>(kChildren));
}
