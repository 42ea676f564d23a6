// The generic file monitor over the simulated driver.
#include <gtest/gtest.h>

#include <thread>

#include "ovrcorp/FileMonitor/FileMonitor.h"
#include "ovrcorp/FileMonitor/tests/TestKit.h"
#include "platform/qsc/qsc.h"
#include "platform/qsc/qsc_sim.h"

namespace {

using namespace fmtest;
using Filemon::CFileMonitor;

// The monitors are local to the tests, so each is destroyed before TearDown runs. The check for
// open drivers thus also covers tests that leave without calling Stop.
class FileMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QscSim::Reset();
        QscSim::Enable(true);
    }
    void TearDown() override
    {
        EXPECT_EQ(QscSim::OpenDrivers(), 0);
        QscSim::Enable(false);
    }
    std::shared_ptr<Script> script_ = std::make_shared<Script>();
};

TEST_F(FileMonitorTest, ZeroWorkersIsAnInvalidParameter)
{
    try {
        // The exception has to come from the constructor, before Start; getting past this line
        // fails the test.
        CFileMonitor monitor(Factory(script_), 0xFFFFFFFFu, 0);
        FAIL() << "no exception";
    } catch (const Filemon::InvalidParameter& e) {
        EXPECT_STREQ(e.what(), "Filemon: Invalid parameter");
    }
}

TEST_F(FileMonitorTest, StartingTwiceOpensOneConnectionAndSendsTheFilterOnce)
{
    LogCapture log("filemon");
    LogCapture setup("ovrdrv");
    CFileMonitor monitor(Factory(script_), 0x0000FFFFu, 4);
    monitor.Start();
    monitor.Start();
    EXPECT_TRUE(monitor.IsStarted());
    EXPECT_EQ(QscSim::OpenDrivers(), 1);
    EXPECT_EQ(log.Count("Changing ext filter. Mode: 0 List:  -> OK"), 1);
    // The second Start goes through the driver set-up again, hence two start and two end lines. It
    // finds both drivers installed and the connection open, so the install lines, the filter and
    // the connection itself stay at one.
    EXPECT_EQ(setup.Count("ovrdrv started"), 2) << "each start builds the driver set-up";
    EXPECT_EQ(setup.Count("Trying to install 'qsc' driver..."), 1);
    EXPECT_EQ(setup.Count("Trying to install 'qnf' driver..."), 1);
    EXPECT_EQ(setup.Count("End instalation procedure. processed"), 2);
    EXPECT_EQ(script_->lastMask.load(), 0x0000FFFFu);
}

TEST_F(FileMonitorTest, StoppingAMonitorNeverStartedOnlyLogs)
{
    LogCapture log("filemon");
    CFileMonitor monitor(Factory(script_), 0, 1);
    monitor.Stop();
    // The whole log is compared, so any extra line, such as one about closing a connection, would
    // fail the test.
    EXPECT_EQ(log.Lines(), (std::vector<std::string> {"Stopping file monitor", "File monitor stopped"}));
}

TEST_F(FileMonitorTest, FailedStartLeavesTheMonitorStopped)
{
    // With 0 as the second argument of the factory, Start throws. The calls that are passed on to
    // the driver must then answer false instead of throwing or using a connection that is not
    // there.
    CFileMonitor monitor(Factory(script_, 0), 0, 4);
    EXPECT_THROW(monitor.Start(), Filemon::FilemonException);
    EXPECT_FALSE(monitor.IsStarted());
    EXPECT_FALSE(monitor.AddSkipThread(12));
    EXPECT_FALSE(monitor.ReleaseBlockedFile("/x", 0));
    EXPECT_FALSE(monitor.FlushScanCache());
}

TEST_F(FileMonitorTest, DetectionIsSignalledAndTheMonitorStartsAgainAfterStop)
{
    script_->Infect("/v", "Bad.One");
    CFileMonitor monitor(Factory(script_), 0, 4);
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> found;
    monitor.ThreatFound.connect([&](const AvCore::Threat& threat, const std::string& path) {
        std::lock_guard lock(mutex);
        found.emplace_back(threat.name, path);
    });
    // The handler is connected once, before the first round, and must outlive Stop: two rounds
    // give two equal entries. The forwarded calls succeed here because they are made between Start
    // and Stop.
    for (int round = 0; round < 2; ++round) {
        monitor.Start();
        EXPECT_EQ(QscSim::WaitVerdict(QscSim::Inject(QSC_KIND_EXEC, "/v"), 2s), QscSim::Verdict::Denied);
        EXPECT_TRUE(monitor.AddSkipThread(77));
        EXPECT_TRUE(monitor.RemoveSkipThread(77));
        EXPECT_TRUE(monitor.ReleaseBlockedFile("/v", 0));
        monitor.Stop();
        EXPECT_FALSE(monitor.IsStarted());
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>> {{"Bad.One", "/v"}, {"Bad.One", "/v"}}));
}

// Three threads keep calling while the monitor is started and stopped 30 times. Their results are
// ignored, since true and false are both right depending on the moment; what counts is that no
// call crashes or hangs.
TEST_F(FileMonitorTest, ForwardingCallsStaySafeWhileStopRuns)
{
    CFileMonitor monitor(Factory(script_), 0, 4);
    std::atomic<bool> done {false};
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i) {
        callers.emplace_back([&, i] {
            while (!done.load()) {
                monitor.AddSkipThread(1000 + i);
                monitor.ReleaseBlockedFile("/p", 1);
                monitor.RemoveSkipThread(1000 + i);
            }
        });
    }
    for (int round = 0; round < 30; ++round) {
        monitor.Start();
        monitor.Stop();
    }
    // Must be set before the joins, as the callers loop until they see it.
    done = true;
    for (auto& caller : callers)
        caller.join();
    EXPECT_FALSE(monitor.IsStarted());
}

}  // namespace
