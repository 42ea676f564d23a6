// The HTTP client: certificates checked against the system store and the configured CA file,
// environment proxies never used, stalled servers given up.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <poll.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

// An HTTP/1.0 request goes over a connection of its own: a server may close the connection after
// its answer even though the answer says HTTP/1.1 and does not say so, and a later request sent
// into that connection fails. This server answers each request and leaves its connection open,
// so that a kept connection shows as a second request on the first one.
TEST_F(HttpTest, EveryHttp10RequestOpensItsOwnConnection)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

    struct Connection {
        int fd;
        std::string text;
        int requests = 0;
        bool open = true;
    };
    std::vector<Connection> connections;
    // The server's thread answers three requests in all, or gives up after a minute.
    std::thread server([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int answered = 0;
        while (answered < 3 && std::chrono::steady_clock::now() < deadline) {
            std::vector<pollfd> fds {{listener, POLLIN, 0}};
            for (const Connection& c : connections)
                fds.push_back({c.open ? c.fd : -1, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 100) <= 0)
                continue;
            if (fds[0].revents & POLLIN)
                connections.push_back({::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC), {}});
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                Connection& c = connections[i - 1];
                char buffer[4096];
                const ssize_t n = ::read(c.fd, buffer, sizeof buffer);
                if (n <= 0) {
                    c.open = false;
                    continue;
                }
                c.text.append(buffer, static_cast<std::size_t>(n));
                if (c.text.find("\r\n\r\n") == std::string::npos)
                    continue;
                c.text.clear();
                ++c.requests;
                ++answered;
                const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
                ASSERT_EQ(::write(c.fd, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
            }
        }
    });

    // One thread, as a service's worker sends its posts one after the other.
    for (int i = 1; i <= 3; ++i) {
        AuxNet::HttpRequest request;
        request.url = url;
        request.http10 = true;
        std::string body;
        request.body = [&](const char* data, std::size_t size) {
            body.append(data, size);
            return true;
        };
        const AuxNet::HttpResult result = AuxNet::Perform(request, AuxNet::NetSettings {});
        EXPECT_TRUE(result.Success()) << "request " << i << ": " << result.error;
        EXPECT_EQ(body, "ok") << "request " << i;
    }
    server.join();
    std::vector<int> perConnection;
    for (const Connection& c : connections) {
        perConnection.push_back(c.requests);
        ::close(c.fd);
    }
    ::close(listener);
    EXPECT_EQ(perConnection, (std::vector<int> {1, 1, 1}));
}

TEST_F(HttpTest, OnlyHttpAndHttpsAreSpoken)
{
    std::ofstream(root_.path() / "local.txt") << "local";
    EXPECT_FALSE(Get("file://" + (root_.path() / "local.txt").string(), AuxNet::NetSettings {}).transferred);
}

}  // namespace
