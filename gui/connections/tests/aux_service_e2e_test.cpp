// The auxiliary service proxy against the real "ovraux /debug" under a temporary machine root.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/testing/logcapture.h"
#include "common/testing/testkit.h"
#include "gui/connections/AuxServiceRpcProxy.h"
#include "gui/connections/GuiRpc.h"

namespace {

namespace fs = std::filesystem;
using namespace KorvelAV::Gui;
using korvelav::testing::Eventually;

class AuxServiceRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the auxiliary service runs as root";
        const fs::path err = root_.path() / "ovraux.err";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(::open("/dev/null", O_WRONLY), 1);
            ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            ::execl(OVRAUX_PATH, OVRAUX_PATH, "/debug", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_TRUE(Eventually([&] { return fs::exists(root_.runtime() / kAuxServicePipe); }, std::chrono::seconds(30)))
            << Read(err);
    }
    void TearDown() override
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGINT);
        int status = 0;
        if (!Eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(30))) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            ADD_FAILURE() << "ovraux did not stop on SIGINT";
        }
    }
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    korvelav::testing::TempRoot root_ {"kae"};
    pid_t pid_ = -1;
};

class NoReports : public CDownloadNotifications {
public:
    void OnStartUpdate() override { }
    void OnUpdateSize(std::int32_t) override { }
    void OnStartDownload() override { }
    void OnDownloadProgress(std::int32_t) override { }
    void OnFinishDownload() override { }
    void OnFinishUpdate(std::int32_t) override { }
    void OnFailed(std::int32_t) override { }
    void OnUpToDate() override { }
    void OnVersion(const char*) override { }
};

TEST_F(AuxServiceRoad, TheProxyIsConnectedOnlyWhileTheGuiRpcServerListens)
{
    CAuxServiceRpcProxy proxy;
    std::atomic<int> connected {0}, disconnected {0};
    proxy.Connected.connect([&] { ++connected; });
    proxy.Disconnected.connect([&] { ++disconnected; });

    proxy.TryConnect();
    EXPECT_FALSE(proxy.IsConnected()) << "the service cannot reach the interface program yet";
    EXPECT_EQ(connected, 0);

    NoReports reports;
    auto gui = std::make_unique<CGUIRpc>(GuiRpcReceivers {&reports, nullptr, nullptr});
    gui->Start(3);
    proxy.TryConnect();
    ASSERT_TRUE(proxy.IsConnected());
    EXPECT_EQ(connected, 1);
    EXPECT_FALSE(proxy.IsUpdateRunning()) << "an ordinary call on the registered connection";

    gui.reset();
    proxy.Disconnect();
    EXPECT_EQ(disconnected, 1);
    proxy.TryConnect();
    EXPECT_FALSE(proxy.IsConnected()) << "no GUIRpc server, no connection";
    EXPECT_EQ(connected, 1);
}

}  // namespace
