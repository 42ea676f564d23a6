#include "gui/views/update/UpdateServices.h"

#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/testing/testkit.h"
#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "contract/tests/MockServiceRpc.h"
#include "gui/shell/AppSettings.h"
#include "gui/shell/UpdateScheduleStore.h"
#include "platform/registry/registry.h"
#include "platform/systime/systime.h"

namespace KorvelAV::Update {
namespace {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

TEST(UpdateServices, UpdateServerFromTheMachineValueOrTheDefault)
{
    korvelav::testing::TempRoot root("kus");
    const struct {
        const char* name;
        const char* value;  // null: absent
        std::string expected;
    } cases[] {
        {"absent", nullptr, kDefaultUpdateServer},
        {"set", "http://10.0.0.5:8080/", "http://10.0.0.5:8080/"},
        {"empty", "", kDefaultUpdateServer},
        {"with a blank", "http://a/ -proxy_use=1", kDefaultUpdateServer},
        {"with a quote", "http://a/\"", kDefaultUpdateServer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegistryKey::CreateKey(Hive::LocalMachine, kProductMachineKey);
        if (c.value)
            RegistryKey::WriteString(Hive::LocalMachine, kProductMachineKey, kUpdateServerValue, c.value);
        else
            RegistryKey::DeleteValue(Hive::LocalMachine, kProductMachineKey, kUpdateServerValue);
        EXPECT_EQ(ReadUpdateServer(), c.expected);
    }
}

TEST(UpdateServices, ReloadCoreCallsTheCoreOnItsOwnConnection)
{
    korvelav::testing::TempRoot root("kur");
    auto core = std::make_shared<::testing::NiceMock<Contract::Testing::MockServiceRpc>>();
    EXPECT_CALL(*core, ReloadCore()).WillOnce(::testing::Return(true));
    Contract::RpcServer server(
        "test-core", std::make_shared<Contract::ContractProcessorFactory<ServiceRpcProcessor, ServiceRpcIf>>(core));
    server.Start();
    ReloadCoreAfterUpdate("test-core");
    EXPECT_ANY_THROW(ReloadCoreAfterUpdate("no-such-core"));
}


TEST(UpdateServices, TheProgramEnvironmentStoresTimesAndReloadsTheCore)
{
    korvelav::testing::TempRoot root("kue");
    ::setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1);
    Shell::CAppSettings settings;
    Shell::CUpdateScheduleStore store(&settings);
    CUpdateData data(store, root.path().string());
    int reloads = 0;
    auto core = std::make_shared<::testing::NiceMock<Contract::Testing::MockServiceRpc>>();
    ON_CALL(*core, ReloadCore()).WillByDefault([&] {
        ++reloads;
        return true;
    });
    Contract::RpcServer server(
        "test-core2", std::make_shared<Contract::ContractProcessorFactory<ServiceRpcProcessor, ServiceRpcIf>>(core));
    server.Start();
    CAppUpdateClientEnvironment::Hooks hooks;
    hooks.corePipe = "test-core2";
    hooks.connectionTest = [] { return false; };
    CAppUpdateClientEnvironment env(data, settings, hooks);

    EXPECT_FALSE(env.HasInternetConnection());
    const std::int64_t before = Platform::SysTime::Time64();
    env.SetLastBasesUpdateNow();
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(RegistryKey::ReadBinary(Hive::CurrentUser, Shell::kSettingsKey, "LastUpdateTimeDBOK", bytes));
    ASSERT_EQ(bytes.size(), 16u);
    SYSTEMTIME stored;
    std::memcpy(&stored, bytes.data(), sizeof stored);
    EXPECT_GE(Platform::SysTime::LocalSystemTimeToTime(stored), before - 1);
    env.SetLastProgramUpdateNow();
    EXPECT_TRUE(RegistryKey::ReadBinary(Hive::CurrentUser, Shell::kSettingsKey, "LastUpdateTimeBin", bytes));
    env.ReloadCore();
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(env.NotInstalledReminderEnabled());
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace KorvelAV::Update
