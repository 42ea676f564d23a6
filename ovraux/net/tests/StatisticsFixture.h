#pragma once

// The loopback world of the statistics tests: a machine root, the HTTP(S) server of
// stat_fixture.py for the banner list and the posts, and its python3-thrift stand-in of the
// core service on the core pipe.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "ovraux/Rpc/CoreClient.h"
#include "ovraux/net/NetSettings.h"
#include "ovraux/net/tests/LoopbackFixture.h"
#include "ovraux/service/tests/PythonPeer.h"

namespace stat_test {

namespace fs = std::filesystem;

class StatisticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Root())
            GTEST_SKIP() << "the core pipe's server must run as root";
        fs::permissions(root_.path(), fs::perms(0755));
        fs::create_directories(web_ / "files");
        fs::create_directories(root_.runtime());
        WriteState("{\"options\": {\"102\": \"\"}}");
    }

    // The HTTP server; with TLS its certificate is signed by the test CA, or with rogue by none.
    void StartServer(bool tls = false, bool rogue = false)
    {
        fs::remove(web_ / "record");
        std::vector<std::string> arguments {"server", web_.string()};
        if (tls) {
            ca_ = std::make_unique<aux_test::TestCa>(root_.path());
            arguments.push_back((rogue ? ca_->rogueCert : ca_->serverCert).string());
            arguments.push_back((rogue ? ca_->rogueKey : ca_->serverKey).string());
        }
        server_ = std::make_unique<aux_test::PyFixture>(arguments);
        const std::string base = server_->url(tls ? "https" : "http", "");
        settings_.statServer = base;
        settings_.bannerServer = base;
        if (ca_)
            settings_.caFile = ca_->caCert.string();
    }

    // The core stand-in on the core pipe, as `uid` (default: this process's).
    void StartCore(std::optional<uid_t> uid = std::nullopt)
    {
        if (uid)
            fs::permissions(root_.runtime(), fs::perms(0777));
        core_ = std::make_unique<PythonPeer>(
            "core", CorePipe().string(), uid, std::vector<std::string> {StatePath().string()});
        ASSERT_EQ(core_->ReadLine(), "ready") << "the core stand-in did not start";
    }
    void StopCore()
    {
        core_.reset();
        fs::remove(CorePipe());
    }
    // The next `count` calls the stand-in prints, waiting up to 10 s for each.
    std::vector<std::string> CoreCalls(std::size_t count)
    {
        std::vector<std::string> calls;
        while (calls.size() < count) {
            auto line = core_->ReadLine(std::chrono::seconds(10));
            if (!line)
                break;
            calls.push_back(*line);
        }
        return calls;
    }

    fs::path CorePipe() const { return root_.runtime() / AuxNet::kCoreServicePipeName; }
    fs::path StatePath() const { return root_.path() / "core-state.json"; }
    void WriteState(const std::string& json) { std::ofstream(StatePath()) << json; }
    std::string State() const
    {
        std::ifstream in(StatePath());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Serves `text` at `path` of the HTTP server.
    void Publish(const std::string& path, const std::string& text)
    {
        const fs::path file = web_ / "files" / path.substr(1);
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    // The status the server answers posts with.
    void AnswerPostsWith(int status) { std::ofstream(web_ / "status", std::ios::trunc) << status; }

    // The requests the server got: one JSON text each.
    std::vector<std::string> Requests() const { return aux_test::RecordLines(web_ / "record"); }
    std::vector<std::string> Requests(const std::string& method) const
    {
        std::vector<std::string> found;
        for (const std::string& line : Requests())
            if (line.find("\"method\": \"" + method + "\"") != std::string::npos)
                found.push_back(line);
        return found;
    }

    // The record line of a POST to `path` with these form fields, as the fixture writes it.
    static std::string PostRecord(
        const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields)
    {
        std::string line
            = "{\"method\": \"POST\", \"path\": \"" + path + "\", \"version\": \"HTTP/1.0\", \"fields\": [";
        for (std::size_t i = 0; i < fields.size(); ++i)
            line += (i ? ", [\"" : "[\"") + fields[i].first + "\", \"" + fields[i].second + "\"]";
        return line + "]}";
    }

    static bool Root() { return ::geteuid() == 0; }

    korvelav::testing::TempRoot root_ {"kvb"};
    const fs::path web_ = root_.path() / "web";
    AuxNet::NetSettings settings_;
    std::unique_ptr<aux_test::TestCa> ca_;
    std::unique_ptr<aux_test::PyFixture> server_;
    std::unique_ptr<PythonPeer> core_;
};

}  // namespace stat_test
