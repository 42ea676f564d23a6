// The proxy session: settings read from and written to the service's HKCU, requests through the
// stored proxy with its user agent and credentials, 407 ending a request.

#include <gtest/gtest.h>

#include <stdlib.h>

#include "common/testing/testkit.h"
#include "ovraux/net/ProxySession.h"
#include "ovraux/net/tests/LoopbackFixture.h"
#include "platform/registry/registry.h"

namespace {

using aux_test::PyFixture;
using aux_test::RecordLines;
using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

class ProxySessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1);
        ASSERT_TRUE(RegistryKey::CreateKey(Hive::CurrentUser, AuxNet::kProxyKey));
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    void StoreProxy(
        std::uint32_t settingsFrom, int port, const std::string& login, const std::string& password, bool auth)
    {
        RegistryKey::WriteDword(Hive::CurrentUser, AuxNet::kProxyKey, "SettingsFrom", settingsFrom);
        RegistryKey::WriteString(Hive::CurrentUser, AuxNet::kProxyKey, "Proxy", "127.0.0.1");
        RegistryKey::WriteDword(Hive::CurrentUser, AuxNet::kProxyKey, "Port", static_cast<std::uint32_t>(port));
        RegistryKey::WriteString(Hive::CurrentUser, AuxNet::kProxyKey, "Login", login);
        RegistryKey::WriteString(Hive::CurrentUser, AuxNet::kProxyKey, "Pass",
            AuxNet::ScramblePassword(password, AuxNet::ProxyScrambleKey()));
        RegistryKey::WriteDword(Hive::CurrentUser, AuxNet::kProxyKey, "Auth", auth ? 1 : 0);
        RegistryKey::WriteString(Hive::CurrentUser, AuxNet::kProxyKey, "UserAgent", "KorvelTest/1.0");
    }

    std::string Text(const char* name)
    {
        std::string value;
        RegistryKey::ReadString(Hive::CurrentUser, AuxNet::kProxyKey, name, value);
        return value;
    }

    korvelav::testing::TempRoot root_ {"kvp"};
    std::filesystem::path record_ = root_.path() / "proxy.jsonl";
    std::filesystem::path serverRecord_ = root_.path() / "server.jsonl";
};

TEST(ProxyScramble, TurnsBackExactlyAndHoldsNoZero)
{
    const std::string key = AuxNet::ProxyScrambleKey();
    EXPECT_EQ(key.size(), 7u);
    for (const std::string& password : {std::string(""), std::string("p"), std::string("Kv7Prx4"),
             std::string("with\0zero", 9), std::string("\xff\xfe long one \x01")}) {
        const std::string stored = AuxNet::ScramblePassword(password, key);
        EXPECT_EQ(stored.find('\0'), std::string::npos);
        EXPECT_EQ(AuxNet::UnscramblePassword(stored, key), password);
        if (!password.empty()) {
            EXPECT_EQ(stored.find(password), std::string::npos) << "stored in the clear";
        }
    }
    EXPECT_EQ(AuxNet::UnscramblePassword("not hex", key), "");
}

TEST_F(ProxySessionTest, TheProxySeesTheStoredUserAgentAndCredentials)
{
    PyFixture proxy({"proxy", record_.string(), "alice:s3cret"});
    StoreProxy(4, proxy.port(), "alice", "s3cret", true);
    AuxNet::CProxySession session;
    AuxNet::ProxyRequest* request = session.OpenRequest("http://updates.example/status/204", "X-Test: 1");
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(AuxNet::CProxySession::IsSuccess(request));
    session.CloseRequest(request);
    const auto lines = RecordLines(record_);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"target\": \"http://updates.example/status/204\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"agent\": \"KorvelTest/1.0\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"credentials\": \"alice:s3cret\""), std::string::npos) << lines[0];
}

TEST_F(ProxySessionTest, A407WithoutCredentialsGivesNoRequestAndWritesNothing)
{
    PyFixture proxy({"proxy", record_.string(), "alice:s3cret"});
    StoreProxy(4, proxy.port(), "", "", false);
    const std::string passBefore = Text("Pass");
    AuxNet::CProxySession session;
    session.SetNoAuthDialog(false);  // no dialog either way: a service has no desktop
    EXPECT_EQ(session.OpenRequest("http://updates.example/page/x", ""), nullptr);
    const auto lines = RecordLines(record_);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("refused"), std::string::npos);
    std::uint32_t auth = 7;
    EXPECT_TRUE(RegistryKey::ReadDword(Hive::CurrentUser, AuxNet::kProxyKey, "Auth", auth));
    EXPECT_EQ(auth, 0u);
    EXPECT_EQ(Text("Login"), "");
    EXPECT_EQ(Text("Pass"), passBefore);
}

TEST_F(ProxySessionTest, SettingsFromDecidesWhetherTheProxyIsUsed)
{
    PyFixture proxy({"proxy", record_.string()});
    PyFixture server({"server", serverRecord_.string()});
    const std::string url = server.url("http", "/status/204");
    struct Case {
        const char* what;
        std::optional<std::uint32_t> settingsFrom;
        bool viaProxy;
    };
    for (const Case& c : {Case {"missing", std::nullopt, false}, Case {"zero", 0u, false}, Case {"one", 1u, true},
             Case {"four", 4u, true}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(record_);
        std::filesystem::remove(serverRecord_);
        StoreProxy(c.settingsFrom.value_or(0), proxy.port(), "bob", "pw", true);
        if (!c.settingsFrom)
            RegistryKey::DeleteValue(Hive::CurrentUser, AuxNet::kProxyKey, "SettingsFrom");
        AuxNet::CProxySession session;
        EXPECT_EQ(session.UsesProxy(), c.viaProxy);
        // Direct: the other values are not even read.
        EXPECT_EQ(session.ProxyHost(), c.viaProxy ? "127.0.0.1" : "");
        AuxNet::ProxyRequest* request = session.OpenRequest(url, "");
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->status, 204);
        EXPECT_EQ(RecordLines(record_).size(), c.viaProxy ? 1u : 0u);
        EXPECT_EQ(RecordLines(serverRecord_).size(), c.viaProxy ? 0u : 1u);
    }
}

TEST_F(ProxySessionTest, AnswersAreKeptWhateverTheirStatus)
{
    PyFixture server({"server", serverRecord_.string()});
    AuxNet::CProxySession session;
    AuxNet::ProxyRequest* failed = session.OpenRequest(server.url("http", "/status/500"), "");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->status, 500);
    EXPECT_FALSE(AuxNet::CProxySession::IsSuccess(failed));
    AuxNet::ProxyRequest* empty = session.OpenRequest(server.url("http", "/status/204"), "");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(AuxNet::CProxySession::IsSuccess(empty));
    session.CloseRequest(failed);
    session.CloseRequest(empty);
    EXPECT_FALSE(AuxNet::CProxySession::IsSuccess(nullptr));
    EXPECT_EQ(session.OpenRequest("not a url", ""), nullptr);
    EXPECT_EQ(session.OpenRequest("ftp://127.0.0.1/", ""), nullptr);
}

TEST_F(ProxySessionTest, SetProxyStoresAndSetDirectOnlyClearsSettingsFrom)
{
    AuxNet::CProxySession session;
    EXPECT_TRUE(session.SetProxy("proxy.lan", 3128, "carol", "pa ss", 0, true));
    std::uint32_t value = 0;
    EXPECT_TRUE(RegistryKey::ReadDword(Hive::CurrentUser, AuxNet::kProxyKey, "SettingsFrom", value));
    EXPECT_EQ(value, 4u);
    EXPECT_NE(Text("Pass"), "pa ss");
    EXPECT_EQ(AuxNet::UnscramblePassword(Text("Pass"), AuxNet::ProxyScrambleKey()), "pa ss");

    EXPECT_TRUE(session.SetDirect());
    EXPECT_TRUE(RegistryKey::ReadDword(Hive::CurrentUser, AuxNet::kProxyKey, "SettingsFrom", value));
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(Text("Proxy"), "proxy.lan");
    EXPECT_EQ(Text("Login"), "carol");
    EXPECT_TRUE(RegistryKey::ReadDword(Hive::CurrentUser, AuxNet::kProxyKey, "Port", value));
    EXPECT_EQ(value, 3128u);

    // The next run reads what was stored.
    session.SetProxy("proxy.lan", 3128, "carol", "pa ss", 0, true);
    AuxNet::CProxySession next;
    EXPECT_TRUE(next.UsesProxy());
    EXPECT_EQ(next.Login(), "carol");
    EXPECT_TRUE(next.Authentication());
}

}  // namespace
