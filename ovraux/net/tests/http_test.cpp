// The HTTP client: certificates checked against the system store and the configured CA file,
// environment proxies never used, stalled servers given up.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "common/testing/testkit.h"
#include "ovraux/net/Http.h"
#include "ovraux/net/tests/LoopbackFixture.h"

namespace {

using aux_test::PyFixture;

class HttpTest : public ::testing::Test {
protected:
    korvelav::testing::TempRoot root_ {"kvh"};
    std::filesystem::path record_ = root_.path() / "record.jsonl";
};

AuxNet::HttpResult Get(const std::string& url, const AuxNet::NetSettings& settings, std::string* body = nullptr)
{
    AuxNet::HttpRequest request;
    request.url = url;
    request.body = [body](const char* data, std::size_t size) {
        if (body)
            body->append(data, size);
        return true;
    };
    return AuxNet::Perform(request, settings);
}

TEST_F(HttpTest, TlsTrustsTheConfiguredCaAndNothingElse)
{
    aux_test::TestCa ca(root_.path());
    PyFixture good({"server", record_.string(), ca.serverCert.string(), ca.serverKey.string()});
    PyFixture rogue({"server", record_.string(), ca.rogueCert.string(), ca.rogueKey.string()});
    AuxNet::NetSettings settings;
    settings.caFile = ca.caCert.string();

    std::string body;
    AuxNet::HttpResult result = Get(good.url("https", "/page/hello"), settings, &body);
    EXPECT_TRUE(result.Success()) << result.error;
    EXPECT_NE(body.find("hello"), std::string::npos);

    result = Get(rogue.url("https", "/page/hello"), settings);
    EXPECT_FALSE(result.transferred);
    EXPECT_EQ(result.status, 0);

    // Without the CA file the system store alone does not know the test CA.
    result = Get(good.url("https", "/page/hello"), AuxNet::NetSettings {});
    EXPECT_FALSE(result.transferred);
}

TEST_F(HttpTest, EnvironmentProxiesAreNotUsed)
{
    PyFixture server({"server", record_.string()});
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
    const AuxNet::HttpResult result = Get(server.url("http", "/status/204"), AuxNet::NetSettings {});
    ::unsetenv("http_proxy");
    ::unsetenv("ALL_PROXY");
    EXPECT_TRUE(result.Success()) << result.error;
    EXPECT_EQ(result.status, 204);
}

TEST_F(HttpTest, AServerThatStopsSendingIsGivenUp)
{
    // A listener that accepts (the kernel does) and never answers.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    AuxNet::NetSettings settings;
    settings.lowSpeedTime = 1;
    const AuxNet::HttpResult result
        = Get("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", settings);
    ::close(listener);
    EXPECT_FALSE(result.transferred);
}

TEST_F(HttpTest, OnlyHttpAndHttpsAreSpoken)
{
    std::ofstream(root_.path() / "local.txt") << "local";
    EXPECT_FALSE(Get("file://" + (root_.path() / "local.txt").string(), AuxNet::NetSettings {}).transferred);
}

}  // namespace
