#include "EngineFixture.h"

#include <sqlite3.h>

#include "ovraux/updater/engine/CallerRule.h"
#include "platform/registry/registry.h"

namespace UpdateEngine::testing {
namespace {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

class CallerRuleTest : public EngineTest {
protected:
    // The core service's store with the given options.
    void CoreOptions(const std::vector<std::pair<int, std::string>>& options)
    {
        fs::create_directories(DataFolder());
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((DataFolder() / "settings.db").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE settings(id INTEGER PRIMARY KEY, data TEXT)", nullptr, nullptr, nullptr),
            SQLITE_OK);
        for (const auto& [id, value] : options) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO settings(id, data) VALUES(?, ?)", -1, &statement, nullptr);
            sqlite3_bind_int(statement, 1, id);
            sqlite3_bind_text(statement, 2, value.c_str(), -1, SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
    }
};

TEST_F(CallerRuleTest, OnlyTheMachinesOwnServerAndProxyPass)
{
    ASSERT_TRUE(RegistryKey::CreateKey(Hive::LocalMachine, "Software\\Ulmara Devive"));
    ASSERT_TRUE(RegistryKey::WriteString(
        Hive::LocalMachine, "Software\\Ulmara Devive", "UpdateServer", "https://up.example/ ; https://up2.example"));
    CoreOptions({{8, "1"}, {10, "proxy.lan"}, {11, "3128"}, {12, "bob"}, {13, "pw s3cret"}, {14, "0"}});
    const UpdateCallers::MachineUpdateSource machine = UpdateCallers::LoadMachineUpdateSource();
    EXPECT_EQ(machine.servers, (std::vector<std::string> {"https://up.example", "https://up2.example"}));

    struct Case {
        std::string commandLine;
        bool accepted;
    };
    const std::vector<Case> cases {
        {"update -ProductName=P -ProductAbbreviation=ZURIZ", true},
        {"update -Server=https://up.example -SERVER=https://up2.example/", true},
        {"update -proxy_use=1 -proxy_host=proxy.lan -Proxy_Port=3128 -proxy_user=bob \"-proxy_pass=pw s3cret\"", true},
        {"update -proxy_auth=0 -proxy_use=yes", true},
        {"update -Server=http://127.0.0.1:9/", false},
        {"update -Server=https://up.example -Server=https://evil.example", false},
        {"update /server=https://up.example.evil", false},
        {"update -Server=@/tmp/servers.txt", false},
        {"update -proxy_use=0", false},
        {"update -proxy_host=evil.lan", false},
        {"update -proxy_port=8080", false},
        {"update -proxy_user=mallory", false},
        {"update -proxy_pass=guess", false},
        {"update -proxy_pass:guess", false},
        {"update -proxy_auth=1", false},
        {"update -Server=\"open", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        const std::string refusal = UpdateCallers::RefusalForCaller(c.commandLine, machine);
        EXPECT_EQ(refusal.empty(), c.accepted) << refusal;
        if (!refusal.empty()) {
            EXPECT_EQ(refusal.rfind("Access denied: ", 0), 0u);
            EXPECT_EQ(refusal.find("guess"), std::string::npos) << "a password is never shown";
        }
    }
}

TEST_F(CallerRuleTest, ALineWithoutAServerGetsTheMachinesOwn)
{
    UpdateCallers::MachineUpdateSource machine;
    machine.servers = {"https://up.example", "https://up2.example"};
    const struct {
        std::string line, expected;
        bool accepted;
    } cases[] {
        {"update -ProductName=P", "update -ProductName=P -Server=https://up.example -Server=https://up2.example",
            true},
        {"update -Server=https://up.example", "update -Server=https://up.example", true},
        {"update /SERVER=http://127.0.0.1:9/", "update /SERVER=http://127.0.0.1:9/", false},
        {"update -Server=\"open", "update -Server=\"open", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string line = UpdateCallers::WithMachineServers(c.line, machine);
        EXPECT_EQ(line, c.expected);
        EXPECT_EQ(UpdateCallers::RefusalForCaller(line, machine).empty(), c.accepted);
    }
    EXPECT_EQ(UpdateCallers::WithMachineServers("update -ProductName=P", {}), "update -ProductName=P");
}

TEST_F(CallerRuleTest, AMachineWithoutItsOwnValuesLetsACallerNameNone)
{
    const UpdateCallers::MachineUpdateSource machine = UpdateCallers::LoadMachineUpdateSource();
    EXPECT_TRUE(machine.servers.empty());
    EXPECT_FALSE(machine.proxyUse);
    EXPECT_FALSE(fs::exists(DataFolder() / "settings.db")) << "reading creates no store";
    EXPECT_TRUE(UpdateCallers::RefusalForCaller("update -ProductVersion=1 -proxy_use=0", machine).empty());
    EXPECT_FALSE(UpdateCallers::RefusalForCaller("update -Server=https://up.example", machine).empty());
}

}  // namespace
}  // namespace UpdateEngine::testing
