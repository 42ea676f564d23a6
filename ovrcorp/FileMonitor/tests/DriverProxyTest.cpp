// The driver connection over the simulated driver.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "ovrcorp/FileMonitor/DriverProxy.h"
#include "ovrcorp/FileMonitor/tests/TestKit.h"
#include "platform/qsc/qsc_sim.h"

namespace {

using namespace fmtest;
using Filemon::CDriverProxy;
using QscSim::Verdict;

// One detection as the callback received it, copied so that the test thread can read it later.
struct Report {
    AvCore::Threat threat;
    std::string path;
};

// Gives each test a freshly reset simulator and collects the detections in reports_. The callback
// runs on worker threads, so reports_ is touched only under mutex_.
class DriverProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QscSim::Reset();
        QscSim::Enable(true);
    }
    void TearDown() override
    {
        // Closed here and not left to the fixture's destructor: members are destroyed in reverse
        // order, so mutex_ and reports_ would go while workers could still use them. The check for
        // open drivers also needs the connection gone.
        proxy_.reset();
        EXPECT_EQ(QscSim::OpenDrivers(), 0) << "the connection left a driver open";
        QscSim::Enable(false);
    }

    // scannerLimit caps the scanners the factory hands out: with 4 workers and a limit of 2, two
    // workers get one. The default of -1 sets no cap.
    void Connect(uint32_t workers = 4, int scannerLimit = -1)
    {
        proxy_ = std::make_unique<CDriverProxy>(Factory(script_, scannerLimit), 0xFFFFu, workers,
            [this](const AvCore::Threat& threat, const std::string& path) {
                std::lock_guard lock(mutex_);
                reports_.push_back({threat, path});
            });
    }

    std::vector<Report> Reports()
    {
        std::lock_guard lock(mutex_);
        return reports_;
    }

    Verdict Open(const std::string& path, uint8_t kind = QSC_KIND_OPEN)
    {
        return QscSim::WaitVerdict(QscSim::Inject(kind, path), 2s);
    }

    std::shared_ptr<Script> script_ = std::make_shared<Script>();
    std::unique_ptr<CDriverProxy> proxy_;
    std::mutex mutex_;
    std::vector<Report> reports_;
};

TEST_F(DriverProxyTest, FourWorkersScanAtTheSameTime)
{
    // The closed gate holds each scan inside the scanner, so the wait for four succeeds only when
    // four workers are scanning together; a serial connection would stop at one.
    script_->CloseGate();
    Connect(4);
    EXPECT_EQ(proxy_->WorkerCount(), 4u);
    std::vector<uint64_t> tickets;
    for (int i = 0; i < 4; ++i)
        tickets.push_back(QscSim::Inject(QSC_KIND_OPEN, "/f" + std::to_string(i)));
    EXPECT_TRUE(script_->WaitForWaiting(4)) << "four requests should be in scan at once";
    script_->OpenGate();
    for (auto ticket : tickets)
        EXPECT_EQ(QscSim::WaitVerdict(ticket, 2s), Verdict::Allowed);
    EXPECT_EQ(script_->lastMask.load(), 0xFFFFu) << "scanners are made with the engine mask";
}

TEST_F(DriverProxyTest, ClosingStopsTheScanInProgressAndAnswersItsOpener)
{
    script_->CloseGate();
    Connect(2);
    const uint64_t ticket = QscSim::Inject(QSC_KIND_OPEN, "/huge");
    ASSERT_TRUE(script_->WaitForWaiting(1));
    // Closes on another thread so that the test can time it. The future's destructor waits for the
    // task, so after a timeout the gate has to be opened before the test can be left.
    auto closing = std::async(std::launch::async, [this] { proxy_.reset(); });
    if (closing.wait_for(5s) != std::future_status::ready) {
        script_->OpenGate();  // lets the close end, so the test fails instead of hanging
        FAIL() << "closing waited for the scan to end by itself";
    }
    EXPECT_GE(script_->stops.load(), 1) << "the scan in progress was not stopped";
    EXPECT_EQ(QscSim::WaitVerdict(ticket, 2s), Verdict::Allowed);
}

TEST_F(DriverProxyTest, OtherKindsAreAnsweredWithoutAScan)
{
    Connect(1);
    // Includes both ends of the byte range, 0 and 255. The empty scan list below shows that these
    // verdicts did not come from a scan.
    for (uint8_t kind : {0, 3, 9, 255})
        EXPECT_EQ(Open("/k", kind), Verdict::Allowed) << "kind " << int(kind);
    EXPECT_TRUE(script_->Scanned().empty());
    script_->Infect("/k");
    EXPECT_EQ(Open("/k"), Verdict::Denied) << "the worker must go on reading after such a request";
}

TEST_F(DriverProxyTest, VerdictsOfScans)
{
    script_->Infect("/bad", "Test.Virus");
    // The script's verdicts are written with their namespace because plain Verdict means the
    // simulated driver's verdict here.
    script_->Set("/fails", {fmtest::Verdict::Fail, "", false});
    script_->Set("/throws", {fmtest::Verdict::Throw, "", false});
    Connect(1);  // one worker: every request sees the same threat record

    EXPECT_EQ(Open("/bad"), Verdict::Denied);
    EXPECT_EQ(Open("/clean"), Verdict::Allowed);
    EXPECT_EQ(Open("/fails"), Verdict::Denied);
    EXPECT_EQ(Open("/throws"), Verdict::Denied);

    // No polling is needed: the single worker has gone on to three more requests since it scanned
    // /bad, so that report is already in.
    auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u) << "only the infected file is a detection, never with an earlier threat";
    EXPECT_EQ(reports[0].threat.name, "Test.Virus");
    EXPECT_EQ(reports[0].threat.path, "/bad");
    EXPECT_EQ(reports[0].path, "/bad");

    // A failed scan denies only that open; the infected file stays held.
    EXPECT_EQ(Open("/fails"), Verdict::Denied);
    EXPECT_EQ(Open("/bad"), Verdict::Denied);
    // Both opens of /fails reach the scanner, so it is counted twice. The second open of /bad is
    // denied without a scan, so /bad is counted once.
    auto scanned = script_->Scanned();
    EXPECT_EQ(std::count(scanned.begin(), scanned.end(), "/fails"), 2);
    EXPECT_EQ(std::count(scanned.begin(), scanned.end(), "/bad"), 1);
}

TEST_F(DriverProxyTest, DevicePathsAreScannedAndReportedInTheirUsualForm)
{
    // Only volume 2 gets a drive name, so its file is reported as C:\dir\d.exe although it is
    // scanned by its device path. Volume 9 has no name and keeps the device path in the report
    // too.
    QscSim::SetDosName("\\Device\\HarddiskVolume2", "C:");
    struct Case {
        std::string sent, scanned, reported;
    } cases[] = {
        {"\\Device\\Mup\\srv\\share\\a.exe", "\\\\srv\\share\\a.exe", "\\\\srv\\share\\a.exe"},
        {"\\Device\\LanmanRedirector\\srv\\s\\b", "\\\\srv\\s\\b", "\\\\srv\\s\\b"},
        {"\\??\\C:\\x\\c.exe", "\\\\?\\C:\\x\\c.exe", "\\??\\C:\\x\\c.exe"},
        {"\\Device\\HarddiskVolume2\\dir\\d.exe", "\\Device\\HarddiskVolume2\\dir\\d.exe", "C:\\dir\\d.exe"},
        {"\\Device\\HarddiskVolume9\\dir\\e.exe", "\\Device\\HarddiskVolume9\\dir\\e.exe",
            "\\Device\\HarddiskVolume9\\dir\\e.exe"},
        {"/srv/data/f.bin", "/srv/data/f.bin", "/srv/data/f.bin"},
        // Names may hold backslashes: only a leading device prefix is rewritten.
        {"/tmp/a\\Device\\Mup\\g", "/tmp/a\\Device\\Mup\\g", "/tmp/a\\Device\\Mup\\g"},
    };
    // Infected under the form the scanner should receive: a wrongly converted path would miss the
    // script's entry and the open would not be denied.
    for (const auto& c : cases)
        script_->Infect(c.scanned);
    Connect(2);
    for (const auto& c : cases) {
        EXPECT_EQ(Open(c.sent), Verdict::Denied) << c.sent;
        // Open waits for the verdict only, so the report is polled for in case it arrives later.
        ASSERT_TRUE(Eventually([&] { return !Reports().empty(); })) << c.sent;
        EXPECT_EQ(Reports().back().path, c.reported) << c.sent;
        EXPECT_EQ(Reports().back().threat.path, c.reported) << c.sent;
        // Taken after the checks because Reports locks the same non-recursive mutex. Clearing the
        // list keeps this report from satisfying the wait of the next case.
        std::lock_guard lock(mutex_);
        reports_.clear();
    }
}

TEST_F(DriverProxyTest, DriveFormNeverExceedsItsBuffer)
{
    // Replacing \Device\V by 100 characters would give 100 + 1 + 40000 = 40101 characters, and the
    // result is expected to be exactly kDriveFormMax long.
    QscSim::SetDosName("\\Device\\V", std::string(100, 'D'));
    std::string longPath = "\\Device\\V\\" + std::string(40000, 'x');
    EXPECT_EQ(CDriverProxy::DriveForm(longPath).size(), CDriverProxy::kDriveFormMax);
}

TEST_F(DriverProxyTest, RunsWithTheWorkersThatGotAScanner)
{
    // Set up before connecting, because the workers that get no scanner log their failure while
    // the connection is being built.
    LogCapture log("filemon");
    Connect(4, 2);
    EXPECT_EQ(proxy_->WorkerCount(), 2u);
    EXPECT_EQ(log.Count("Failed to start worker: Core scanner creation failed"), 2);
    EXPECT_EQ(Open("/x"), Verdict::Allowed);
}

TEST_F(DriverProxyTest, ConnectionFailuresUndoEveryStep)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string message;
    } cases[] = {
        {"open", [] { QscSim::FailNext(QscSim::Call::DriverOpen); }, "Filemon: Driver init failed"},
        {"port", [] { QscSim::FailNext(QscSim::Call::PortCreate); }, "Filemon: Driver init failed"},
        {"attach", [] { QscSim::FailNext(QscSim::Call::ScannerAttach); }, "Filemon: Driver init failed"},
        {"no scanner", [] {}, "Filemon: Failed to start workers"},
    };
    for (const auto& c : cases) {
        c.arrange();
        try {
            // Only the last message contains "workers", so that case alone gets a factory with a
            // limit of 0; the others get -1 and fail at the simulated driver call.
            CDriverProxy proxy(Factory(script_, c.message.find("workers") != std::string::npos ? 0 : -1), 0, 4, {});
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const Filemon::FilemonException& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
        // No destructor runs for an object whose constructor threw, so the constructor itself has
        // to close the driver it opened.
        EXPECT_EQ(QscSim::OpenDrivers(), 0) << c.what;
    }
}

TEST_F(DriverProxyTest, ClosingReleasesEveryWaitingOpenerAndLogsInOrder)
{
    script_->CloseGate();
    Connect(4);
    std::vector<uint64_t> tickets;
    // Six requests for four workers: four are held in scans and two are still waiting for a
    // worker, and closing must answer both sorts.
    for (int i = 0; i < 6; ++i)
        tickets.push_back(QscSim::Inject(QSC_KIND_OPEN, "/w" + std::to_string(i)));
    ASSERT_TRUE(script_->WaitForWaiting(4));
    LogCapture log("filemon");
    std::thread closer([&] { proxy_.reset(); });
    // Answered by the closing driver while the workers are still in their scans.
    for (auto ticket : tickets)
        EXPECT_EQ(QscSim::WaitVerdict(ticket, 2s), Verdict::Allowed);
    script_->OpenGate();
    closer.join();
    std::vector<std::string> expected
        = {"Closing connection to driver", "Connection to driver closed", "Waiting for workers to stop",
            "All workers were stopped", "Unloading filemonitor driver", "Filemonitor driver unloaded"};
    std::vector<std::string> lines;
    // Other log lines are ignored, but a missing, repeated or swapped line among the six still
    // fails the comparison.
    for (const auto& line : log.Lines())
        if (std::find(expected.begin(), expected.end(), line) != expected.end())
            lines.push_back(line);
    EXPECT_EQ(lines, expected);
}

TEST_F(DriverProxyTest, ExtensionFilterLengthLimitAndResult)
{
    Connect(1);
    LogCapture log("filemon");
    EXPECT_TRUE(proxy_->SetExtFilter("", ';', 0));
    EXPECT_TRUE(log.Contains("Changing ext filter. Mode: 0 List:  -> OK"));
    EXPECT_TRUE(proxy_->SetExtFilter(std::string(65533, 'e'), ';', 0));
    // 65533 characters is the longest list accepted, and one more raises. A refusal by the driver,
    // as simulated next, is returned as false instead.
    EXPECT_THROW(proxy_->SetExtFilter(std::string(65534, 'e'), ';', 0), Filemon::InvalidParameter);
    QscSim::FailNext(QscSim::Call::ExtFilterSet);
    EXPECT_FALSE(proxy_->SetExtFilter("exe", ';', 0));
    EXPECT_TRUE(log.Contains(" -> FAILED"));
}

TEST_F(DriverProxyTest, ReleasedFileIsCheckedAgainAndThreadsRegister)
{
    script_->Infect("/held");
    Connect(1);
    EXPECT_EQ(Open("/held"), Verdict::Denied);
    EXPECT_FALSE(proxy_->ReleaseBlockedFile("/other", 0));
    EXPECT_TRUE(proxy_->ReleaseBlockedFile("/held", 1));
    EXPECT_EQ(QscSim::LastReleaseFlag(), 1);
    // The script now calls the file clean, so an allowed open shows that the release led to a new
    // verdict and the old denial was dropped.
    script_->Set("/held", {});
    EXPECT_EQ(Open("/held"), Verdict::Allowed);

    script_->Infect("/bad");
    EXPECT_TRUE(proxy_->RegisterThread(555));
    // The last argument is the opening thread: the infected file is allowed because thread 555 is
    // registered.
    EXPECT_EQ(QscSim::WaitVerdict(QscSim::Inject(QSC_KIND_OPEN, "/bad", 9, 555), 2s), Verdict::Allowed);
    EXPECT_TRUE(proxy_->UnregisterThread(555));
    // The first call removed the id, so a second removal finds nothing and reports false.
    EXPECT_FALSE(proxy_->UnregisterThread(555));
}

}  // namespace
