/*
 * Checks that AutorunPolicy writes its protective values, backs up what was there before, brings
 * it back and leaves missing keys alone. The bool parameter runs each case twice, over the
 * in-memory FakeRegistry and over MachinePolicyRegistry on a temporary root. SetUp creates the
 * keys of kValues before it builds the policy, and the cases then reach single values by their row
 * in that table through Value and Set. Save has to run before Apply, since it must see the values
 * that Apply replaces.
 */
#include "ovrcorp/Autorun/AutorunPolicy.h"

#include <gtest/gtest.h>

#include <optional>

#include <stdlib.h>

#include <filesystem>

#include "ovrcorp/Autorun/MachinePolicyRegistry.h"
#include "ovrcorp/Autorun/tests/FakeRegistry.h"

using namespace Autorun;

namespace {

RegistryValue Dword(uint32_t v)
{
    RegistryValue value;
    value.type = ValueType::Dword;
    value.dword = v;
    return value;
}
RegistryValue Text(const std::string& t, ValueType type = ValueType::Sz)
{
    RegistryValue value;
    value.type = type;
    value.text = t;
    return value;
}

// The same cases over the test's registry in memory and over the machine hive of the registry
// layer, kept in a temporary root.
class Policy : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam()) {
            char templ[] = "/tmp/kap.XXXXXX";
            ASSERT_NE(::mkdtemp(templ), nullptr);
            root_ = templ;
            ::setenv("KORVELAV_ROOT", root_.c_str(), 1);
            // The root variable is set first, so it is in place whenever the registry layer reads
            // it.
            registry_ = std::make_shared<MachinePolicyRegistry>();
        } else {
            registry_ = std::make_shared<AutorunTest::FakeRegistry>();
        }
        // Apply writes only into keys that exist, so without these keys there would be nothing for
        // it to protect.
        for (const auto& v : AutorunPolicy::kValues)
            ASSERT_TRUE(registry_->CreateKey(v.key));
        policy_ = std::make_unique<AutorunPolicy>(registry_);
    }
    void TearDown() override
    {
        // root_ stays empty for the in-memory registry and when mkdtemp fails, and then there is
        // no folder to remove.
        if (!root_.empty()) {
            ::unsetenv("KORVELAV_ROOT");
            std::filesystem::remove_all(root_);
        }
    }
    // An empty result covers a missing value and a missing key alike, so a case that cares about
    // the key asks KeyExists as well.
    std::optional<RegistryValue> Value(int row)
    {
        RegistryValue value;
        if (!registry_->ReadValue(AutorunPolicy::kValues[row].key, AutorunPolicy::kValues[row].name, value))
            return std::nullopt;
        return value;
    }
    void Set(int row, const RegistryValue& value)
    {
        ASSERT_TRUE(registry_->WriteValue(AutorunPolicy::kValues[row].key, AutorunPolicy::kValues[row].name, value));
    }

    std::string root_;
    std::shared_ptr<IPolicyRegistry> registry_;
    std::unique_ptr<AutorunPolicy> policy_;
};

INSTANTIATE_TEST_SUITE_P(Registries, Policy, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? "MachineHive" : "InMemory"; });

TEST_P(Policy, ApplyWritesTheProtectiveValues)
{
    policy_->Apply();
    // Stops the case before the dereferences below, which are undefined on an empty optional.
    ASSERT_TRUE(Value(0) && Value(1) && Value(2) && Value(3));
    EXPECT_EQ(Value(0)->type, ValueType::Dword);
    EXPECT_EQ(Value(0)->dword, 0xFFu);
    EXPECT_EQ(Value(1)->dword, 0x3FFFFFFFu);
    EXPECT_EQ(Value(2)->type, ValueType::Sz);
    EXPECT_EQ(Value(2)->text, "");
    EXPECT_EQ(Value(3)->text, "@SYS:DoesNotExist");
    EXPECT_EQ(AutorunPolicy::kValues[3].name, std::string("@"));
}

TEST_P(Policy, ApplyWritesNothingIntoAMissingKey)
{
    ASSERT_TRUE(registry_->DeleteKeyTree(AutorunPolicy::kValues[3].key));
    policy_->Apply();
    EXPECT_TRUE(Value(0).has_value());
    EXPECT_FALSE(Value(3).has_value());
    EXPECT_FALSE(registry_->KeyExists(AutorunPolicy::kValues[3].key));
}

TEST_P(Policy, RestoreBringsBackWhatSaveFound)
{
    Set(0, Dword(0x91));
    // Stored as ExpandSz to show what Restore does with it: the text comes back unexpanded, but
    // the type becomes Sz.
    Set(2, Text("%SystemRoot%\\x", ValueType::ExpandSz));
    RegistryValue binary;
    binary.type = ValueType::Binary;
    binary.binary = {1, 2, 3};
    Set(3, binary);
    // Row 1 is absent before protection.

    policy_->Save();
    RegistryValue saved;
    ASSERT_TRUE(
        registry_->ReadValue(AutorunPolicy::kBackupKey, AutorunPolicy::BackupName(AutorunPolicy::kValues[0]), saved));
    // The backup name joins hive, key and value name, so the values of different keys can lie side
    // by side in kBackupKey.
    EXPECT_EQ(AutorunPolicy::BackupName(AutorunPolicy::kValues[0]),
        "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\NoDriveTypeAutoRun");
    EXPECT_EQ(saved.dword, 0x91u);

    policy_->Apply();
    policy_->Save();  // a second save keeps the first backup, not the protective values
    policy_->Apply();
    policy_->Restore();

    ASSERT_TRUE(Value(0));
    EXPECT_EQ(Value(0)->type, ValueType::Dword);
    EXPECT_EQ(Value(0)->dword, 0x91u);
    EXPECT_FALSE(Value(1)) << "a value absent before protection is absent again";
    ASSERT_TRUE(Value(2));
    EXPECT_EQ(Value(2)->type, ValueType::Sz) << "strings come back as plain strings";
    EXPECT_EQ(Value(2)->text, "%SystemRoot%\\x");
    ASSERT_TRUE(Value(3)) << "a value of another type is kept too";
    EXPECT_EQ(Value(3)->type, ValueType::Binary);
    EXPECT_EQ(Value(3)->binary, binary.binary);
    EXPECT_FALSE(registry_->KeyExists(AutorunPolicy::kBackupKey)) << "the backup is removed";
}

TEST_P(Policy, RestoreWithoutBackupChangesNothing)
{
    policy_->Apply();
    // With no backup, Restore must not take the rows for values that were absent before, or it
    // would delete what Apply has just written.
    policy_->Restore();
    ASSERT_TRUE(Value(0));
    EXPECT_EQ(Value(0)->dword, 0xFFu);
    EXPECT_EQ(Value(3)->text, "@SYS:DoesNotExist");
}

}  // namespace
