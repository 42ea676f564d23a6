// The request handler over a real kernel in a temporary machine root: the call frame's log lines
// and error mapping, the secret option, and what a caller of another uid may scan.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include "contract/ContractProcessor.h"
#include "contract/ContractProtocol.h"
#include "engine/tests/testkit.h"
#include "ovrcorp/Autorun/DeviceEvent.h"
#include "ovrcorp/Autorun/EngineAdapters.h"
#include "ovrcorp/Rpc/RpcServer.h"
#include "ovrcorp/Rpc/ServiceRpcHandler.h"
#include "ovrcorp/kernel/Kernel.h"
#include "ovrcorp/settings/Settings.h"
#include "platform/devices/devices.h"
#include "platform/paths/paths.h"
#include "common/access/MachineSwitch.h"
#include "common/testing/testkit.h"

namespace fs = std::filesystem;

namespace {

// Keeps the messages of the "rpc" logger.
class CaptureAppender : public log4cplus::Appender {
public:
    // log4cplus asks a derived appender to call destructorImpl in its own destructor, because the
    // base destructor can no longer reach the override of close().
    ~CaptureAppender() override { destructorImpl(); }
    void close() override { }
    // Hands out a copy made under the lock, so a test can walk the lines while other threads go on
    // logging.
    std::vector<std::string> Lines()
    {
        std::lock_guard guard(lock_);
        return lines_;
    }
    // Finds the text anywhere inside a line. The search runs on the copy from Lines() and must not
    // take lock_ itself, as std::mutex cannot be locked twice by one thread.
    bool Has(const std::string& text)
    {
        for (const auto& line : Lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    void Clear()
    {
        std::lock_guard guard(lock_);
        lines_.clear();
    }

protected:
    // Runs on whichever thread logs. It keeps the bare message, without level or logger name, so
    // tests compare against the exact text.
    void append(const log4cplus::spi::InternalLoggingEvent& event) override
    {
        std::lock_guard guard(lock_);
        lines_.push_back(event.getMessage());
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

// Builds a fresh machine root, kernel and handler for each test and calls the handler directly,
// with no pipe between. The caller's identity then comes from a ScopedCurrentPeer where a test
// sets one; without it the calls count as the service's own.
class HandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the first path is asked for, so that the bases, the settings and the kernel
        // below land in the temporary root.
        setenv("KORVELAV_ROOT", root.path().c_str(), 1);
        testkit::MakeBasesFolder(root / "opt/korvelav/Bases/base-1", testkit::EicarSignature(), ExtraSignatures());
        Platform::Paths::CreateFolders(Platform::Paths::ProductDataFolder(), 0750);
        // A temporary settings object that is gone at the end of the statement. The value is thus
        // stored before the kernel is built and reads it at its start.
        CSettings(CSettings::DefaultDatabasePath()).SetOption(15, "0");  // no on-access monitor
        kernel = std::make_shared<CKernel>(KernelPaths::Machine());
        // Connected after the kernel's own listeners, so it runs once they are done with a task.
        taskEnded = kernel->taskManager->TaskFinished.connect([this](int64_t id, TaskResult) {
            // The listener runs on the thread that reports the task's end, while the test's thread
            // may be reading the set in WaitEnded.
            std::lock_guard guard(endedLock);
            ended.insert(id);
            endedChanged.notify_all();
        });
        // There is no connection behind this handler, hence the null transport.
        handler = std::make_unique<CServiceRpcHandler>(kernel, nullptr);
        capture = log4cplus::SharedAppenderPtr(new CaptureAppender);
        rpcLog = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("rpc"));
        // Successful calls are logged at DEBUG, so a higher level would hide the STARTED and
        // FINISHED lines the tests look for.
        rpcLog.setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
        // Attached after the kernel and the handler are built, so what their constructors log is
        // not in the capture.
        rpcLog.addAppender(capture);
    }

    void TearDown() override
    {
        // The listener writes to members of this fixture, so it is cut off before the kernel is
        // taken down.
        taskEnded.disconnect();
        // The logger is shared by the whole process under its name. Left attached, this appender
        // would go on collecting the lines of later tests.
        rpcLog.removeAppender(capture);
        // The handler shares ownership of the kernel, so the kernel can go only after the handler
        // has let go of it.
        handler.reset();
        kernel.reset();
        unsetenv("KORVELAV_ROOT");
    }

    // The extra bases of the machine's bases folder (none unless a test names some).
    virtual std::string ExtraSignatures() const { return ""; }

    // The cast holds because SetUp puts a CaptureAppender into capture.
    CaptureAppender& Log() { return static_cast<CaptureAppender&>(*capture); }

    // Returns the failure a call raises, for the test to check its code and text. A call that
    // succeeds marks the test as failed but lets it run on with an empty failure; an exception of
    // another type passes through to gtest.
    template <typename Call>
    KorvelAV::OperationFailed Failure(Call&& call)
    {
        try {
            call();
        } catch (const KorvelAV::OperationFailed& e) {
            return e;
        }
        ADD_FAILURE() << "the call did not fail";
        return {};
    }

    // Waits until the task's end has reached every listener of the kernel.
    void WaitEnded(int64_t task)
    {
        // The predicate looks at the set of ended ids, not at the wake-up, so a task that ended
        // before this call returns at once. Ids stay in the set, so waiting for the same task
        // twice works too.
        std::unique_lock guard(endedLock);
        EXPECT_TRUE(endedChanged.wait_for(guard, std::chrono::seconds(60), [&] { return ended.count(task) > 0; }))
            << "task " << task << " did not end";
    }

    // Starts the task, waits for its end and reads its final state. Both handler calls are made as
    // the current peer, so a task made under a ScopedCurrentPeer has to be run inside that same
    // scope.
    KorvelAV::TaskInfo RunToEnd(int64_t task)
    {
        handler->StartTask(task);
        WaitEnded(task);
        KorvelAV::TaskInfo info;
        handler->GetTaskInfo(info, task);
        return info;
    }

    // Declared first and therefore destroyed last, after the members that work inside this folder.
    testkit::TempDir root;
    std::shared_ptr<CKernel> kernel;
    std::unique_ptr<CServiceRpcHandler> handler;
    log4cplus::SharedAppenderPtr capture;
    log4cplus::Logger rpcLog;
    std::mutex endedLock;
    std::condition_variable endedChanged;
    // Ids of the tasks whose end was signalled, guarded by endedLock.
    std::set<int64_t> ended;
    boost::signals2::connection taskEnded;
};

TEST_F(HandlerTest, FrameLogsEachCallAndMapsEveryFailure)
{
    auto notFound = Failure([&] { handler->StartTask(42); });
    EXPECT_EQ(notFound.code, 2);
    EXPECT_EQ(notFound.description, "Task not found");
    EXPECT_TRUE(Log().Has("[StartTask] STARTED: { task=42 }"));
    EXPECT_TRUE(Log().Has("[StartTask] FAILED: code=2 text=Task not found"));

    // A failure of the settings store (a standard exception) becomes code 0 with its text.
    std::string value;
    auto invalid = Failure([&] { handler->GetOption(value, static_cast<KorvelAV::OptionID>(1)); });
    EXPECT_EQ(invalid.code, 0);
    EXPECT_EQ(invalid.description, "Settings error: Invalid identifier #ZZZ");
    EXPECT_TRUE(Log().Has("[GetOption] FAILED: Settings error: Invalid identifier #ZZZ"));

    // An unknown parent task is answered with -1 and logged as a finished call, not raised as a
    // failure.
    EXPECT_EQ(handler->CreateActionPerformer({{1, KorvelAV::ACTION_DELETE}}, 987654), -1);
    EXPECT_TRUE(Log().Has("[CreateActionPerformer] STARTED: { targets.size()=1 parentTask=987654 }"));
    EXPECT_TRUE(Log().Has("[CreateActionPerformer] FINISHED { RET=-1 }"));

    std::vector<int64_t> running;
    handler->GetRunningTasks(running);
    EXPECT_TRUE(Log().Has("[GetRunningTasks] STARTED: {  }"));
    EXPECT_TRUE(Log().Has("[GetRunningTasks] FINISHED"));
    KorvelAV::DevChangeInfo device;
    handler->GetDeviceListChanged(device);
    EXPECT_TRUE(Log().Has("[GetDeviceListChenged] FINISHED"));

    // Emptied first, so that the check below shows that GetIncompatibleApplications writes no line
    // at all, not even at DEBUG.
    Log().Clear();
    std::vector<std::string> none;
    handler->GetIncompatibleApplications(none);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(Log().Lines().empty());

    // Above DEBUG, success writes nothing and failures still do.
    rpcLog.setLogLevel(log4cplus::INFO_LOG_LEVEL);
    handler->GetRunningTasks(running);
    // The capture has been empty since the Clear() above, so a single line from GetRunningTasks
    // would show here.
    EXPECT_TRUE(Log().Lines().empty());
    Failure([&] { handler->StopTask(7); });
    EXPECT_TRUE(Log().Has("[StopTask] FAILED: code=2 text=Task not found"));
}

TEST_F(HandlerTest, ProxyPasswordIsNeverShownNorLogged)
{
    const std::string secret = "p4ss-w0rd";
    handler->SetOption(KorvelAV::ProxyPassword, secret);
    EXPECT_TRUE(handler->ValidateOption(KorvelAV::ProxyPassword, secret));
    std::string shown;
    handler->GetOption(shown, KorvelAV::ProxyPassword);
    EXPECT_EQ(shown, CServiceRpcHandler::kPasswordPlaceholder);
    // Sends back what was shown, as a settings page does when it saves a field nobody edited.
    handler->SetOption(KorvelAV::ProxyPassword, shown);
    // Reads option 13 from the settings store beneath the handler, where the real password is
    // kept; through the handler the placeholder would come back.
    EXPECT_EQ(kernel->settings->GetString(13), secret) << "the placeholder must leave the password as it is";
    // Covers the arguments logged by SetOption and ValidateOption as well as the answer of
    // GetOption.
    for (const auto& line : Log().Lines())
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
    EXPECT_TRUE(Log().Has("[SetOption] STARTED: { id=13 value=********"));

    struct stat st { };
    ASSERT_EQ(::stat(CSettings::DefaultDatabasePath().c_str(), &st), 0);
    // The mask 077 picks the bits of group and others: a mode of 0600 gives 0, while 0640 would
    // leave 040 and fail.
    EXPECT_EQ(st.st_mode & 077, 0u) << "the settings file must be the service's only";
}

TEST_F(HandlerTest, FirewallModeOutsideZeroAndOneIsRefusedBeforeItIsStored)
{
    int signalled = 0;
    // The comparison adds 1 for option 19 and 0 for other ids, so signals of unrelated options do
    // not disturb the count.
    boost::signals2::scoped_connection c
        = kernel->settings->SettingsChanged().connect([&](int32_t id, const std::string&) { signalled += id == 19; });
    // One value above the range, one below it, a valid digit with text after it, and an empty
    // text. The third fails if the parser stops at the first character that is no digit.
    for (const char* text : {"2", "-1", "1x", ""}) {
        SCOPED_TRACE(text);
        auto refused = Failure([&] { handler->SetOption(KorvelAV::FirewallMode, text); });
        EXPECT_EQ(refused.code, 2);
        EXPECT_EQ(refused.description, "Invalid firewall mode");
    }
    // A refusal has to come before the store is touched: no change was signalled and the mode
    // still has its starting value 0.
    EXPECT_EQ(signalled, 0);
    EXPECT_EQ(kernel->settings->GetInt(19), 0);
    handler->SetOption(KorvelAV::FirewallMode, "1");
    EXPECT_EQ(kernel->settings->GetInt(19), 1);
    EXPECT_EQ(signalled, 1);
}

TEST_F(HandlerTest, SwitchingTheMachinesProtectionIsRootsAndTheLocalUsers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another uid needs root";
    static constexpr uid_t kMember = 65534;
    const std::string own = root / "members-own";
    const std::string roots = root / "roots";
    fs::create_directories(own);
    fs::create_directories(roots);
    ASSERT_EQ(::chown(own.c_str(), kMember, kMember), 0);
    // One call made as the member, and whether it must be refused.
    struct Row {
        const char* what;
        std::function<void()> call;
        bool refused;
    };
    // The rows pair a real change with a write of the value already held: the firewall is on and
    // the mail mode is 3, so writing "1" and "3" passes while "0" and "1" are refused. The skip
    // items turn on who owns the path, after any ".." in it has been followed.
    const Row rows[] = {
        {"the firewall's value as it is", [&] { handler->SetOption(KorvelAV::FirewallEnabled, "1"); }, false},
        {"the firewall off", [&] { handler->SetOption(KorvelAV::FirewallEnabled, "0"); }, true},
        {"the web filter off", [&] { handler->SetOption(KorvelAV::WebFilterEnabled, "0"); }, true},
        {"the mail check off", [&] { handler->SetOption(KorvelAV::MailMonitorEnabled, "0"); }, true},
        {"another mail mode", [&] { handler->SetOption(KorvelAV::MailCheckMode, "1"); }, true},
        {"the mail mode as it is", [&] { handler->SetOption(KorvelAV::MailCheckMode, "3"); }, false},
        {"another firewall mode", [&] { handler->SetOption(KorvelAV::FirewallMode, "1"); }, true},
        {"another proxy", [&] { handler->SetOption(KorvelAV::ProxyHost, "proxy.example"); }, true},
        {"an option reset", [&] { handler->ResetOption(KorvelAV::FileMonitorEnabled); }, true},
        {"a feature off", [&] { handler->EnableFeature(KorvelAV::FEATURE_FIREWALL, false); }, true},
        {"the skip names", [&] { handler->SetSkipItemsNames({"*.exe"}); }, true},
        {"a skip item of its own folder", [&] { handler->AddSkipItem(own, true, true); }, false},
        {"a skip item of a file still to come in it", [&] { handler->AddSkipItem(own + "/new/x.bin", false, false); },
            false},
        {"a skip item climbing out of it", [&] { handler->AddSkipItem(own + "/../roots", true, true); }, true},
        {"a skip item of root's folder", [&] { handler->AddSkipItem(roots, true, true); }, true},
        {"a skip item of the whole tree", [&] { handler->AddSkipItem("/", true, true); }, true},
        {"a relative skip item", [&] { handler->AddSkipItem("members-own", true, true); }, true},
    };
    const KorvelAV::Contract::PeerCredentials member {kMember, kMember, 0};
    // Two rounds with the same expected results: nobody logged in locally, then a login of uid
    // 1000. Neither is the member's uid 65534, so somebody else's login must not help it.
    for (const std::optional<uid_t> active : {std::optional<uid_t>(), std::optional<uid_t>(1000)}) {
        RpcAccess::SetActiveLoginSourceForTesting([active] { return active; });
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            KorvelAV::Contract::ScopedCurrentPeer peer(&member);
            bool refused = false;
            try {
                row.call();
            } catch (const KorvelAV::OperationFailed& e) {
                refused = true;
                EXPECT_EQ(e.code, 2);
                // rfind with position 0 can match at the start alone, which makes this a test for
                // the prefix.
                EXPECT_EQ(e.description.rfind("Access denied: ", 0), 0u) << e.description;
            }
            EXPECT_EQ(refused, row.refused);
        }
    }
    // After both rounds the refused calls have left no trace: the firewall is still on, the mail
    // mode is still 3 and there is no proxy.
    EXPECT_TRUE(kernel->settings->GetBool(KorvelAV::FirewallEnabled));
    EXPECT_EQ(kernel->settings->GetInt(KorvelAV::MailCheckMode), 3);
    EXPECT_EQ(kernel->settings->GetString(KorvelAV::ProxyHost), "");
    std::vector<KorvelAV::SkipItem> items;
    handler->GetSkipList(items);
    // The accepted rows name paths under the member's own folder, so a stored item that starts
    // elsewhere came from a refused one.
    for (const auto& item : items)
        EXPECT_EQ(item.filename_path.rfind(own, 0), 0u) << item.filename_path;

    // The user at the machine switches as root does.
    RpcAccess::SetActiveLoginSourceForTesting([] { return std::optional<uid_t>(kMember); });
    {
        KorvelAV::Contract::ScopedCurrentPeer peer(&member);
        handler->SetOption(KorvelAV::FirewallEnabled, "0");
        handler->AddSkipItem(roots, true, true);
    }
    // Takes the test's login source away again, so that it does not reach later tests and the last
    // step below does not lean on the member being the active user.
    RpcAccess::SetActiveLoginSourceForTesting(nullptr);
    EXPECT_FALSE(kernel->settings->GetBool(KorvelAV::FirewallEnabled));
    // Turning protection on again is every member's.
    {
        KorvelAV::Contract::ScopedCurrentPeer peer(&member);
        handler->SetOption(KorvelAV::FirewallEnabled, "1");
    }
    EXPECT_TRUE(kernel->settings->GetBool(KorvelAV::FirewallEnabled));
}

TEST_F(HandlerTest, ACallerScansOnlyWhatItCouldOpenItself)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "taking another uid needs root";
    const std::string tree = root / "tree";
    // The test runs as root, so this folder belongs to root and mode 0700 shuts the other uid out
    // of it and of the file inside.
    fs::create_directories(tree + "/private");
    ::chmod((tree + "/private").c_str(), 0700);
    testkit::WriteFile(tree + "/open.com", testkit::Eicar());
    testkit::WriteFile(tree + "/private/hidden.com", testkit::Eicar());
    // The file lies in a folder the caller can list but is itself closed to it, a different case
    // from the file hidden behind a closed folder.
    testkit::WriteFile(tree + "/unreadable.com", testkit::Eicar(), 0600);
    ::chmod((tree + "/unreadable.com").c_str(), 0600);

    const KorvelAV::Contract::PeerCredentials nobody {65534, 65534, 0};
    {
        KorvelAV::Contract::ScopedCurrentPeer peer(&nobody);
        // A path the caller cannot open fails the creation itself. Below, the same folder met
        // inside an open tree is passed over and the scan still finishes.
        auto refused = Failure([&] { handler->CreateCustomScanner({tree + "/private"}); });
        EXPECT_EQ(refused.code, 2);
        const int64_t task = handler->CreateCustomScanner({tree});
        const KorvelAV::TaskInfo info = RunToEnd(task);
        EXPECT_EQ(info.result, KorvelAV::TASK_RESULT_FINISHED);
        EXPECT_EQ(info.statistics.filesFound, 1) << "only the file the caller can read may be reported";
        EXPECT_EQ(handler->GetTaskThreatsCount(task), 1);
    }
    // The service's own callers (root) see everything.
    const int64_t task = handler->CreateCustomScanner({tree});
    // All three infected files count here: open.com, private/hidden.com and unreadable.com.
    EXPECT_EQ(RunToEnd(task).statistics.filesFound, 3);
}

TEST_F(HandlerTest, ThreatNotificationsWaitAtTheFrontUntilAnsweredOrGone)
{
    ASSERT_TRUE(kernel->fileMonitor);
    // Hands a threat to the file monitor as if it had just been found on access. The file has to
    // exist, because a notification whose file is gone is dropped at the next poll.
    auto queue = [&](const std::string& path) {
        testkit::WriteFile(path, testkit::Eicar());
        AvCore::Threat threat;
        threat.path = path;
        threat.name = "EICAR-Test-File";
        kernel->fileMonitor->HandleThreatFound(threat, std::string());
    };
    auto poll = [&] {
        KorvelAV::ThreatNotification n;
        handler->GetThreatNotification(n);
        return n;
    };
    // A notification may reach the queue some time after it was handed in, so this polls until an
    // id other than 0 comes back. If none does, the result keeps id 0 and the caller's check
    // fails.
    auto waitFor = [&] {
        KorvelAV::ThreatNotification n;
        korvelav::testing::Eventually([&] { return (n = poll()).id != 0; });
        return n;
    };
    EXPECT_EQ(poll().id, 0);
    const std::string first = root / "first.com", second = root / "second.com";
    queue(first);  // the default action (128) asks the user
    const KorvelAV::ThreatNotification n = waitFor();
    ASSERT_GT(n.id, 0);
    EXPECT_EQ(n.threat.path, first);
    EXPECT_EQ(n.threat.type, 1);
    EXPECT_EQ(n.threat.actionMask, 6);
    EXPECT_EQ(poll().id, n.id) << "a notification stays until it is answered";

    queue(second);
    // An answer that does not carry the id at the front is ignored without a failure, so a late or
    // doubled reply cannot settle the wrong notification.
    handler->ReplyThreatNotification(n.id + 1, KorvelAV::ACTION_IGNORE);  // not the front: nothing
    EXPECT_EQ(poll().id, n.id);
    handler->ReplyThreatNotification(n.id, KorvelAV::ACTION_IGNORE);
    // The answer took the first notification off the queue; had it stayed at the front, this would
    // return its path instead of the second one.
    const KorvelAV::ThreatNotification next = waitFor();
    EXPECT_EQ(next.threat.path, second);

    fs::remove(second);  // gone: the next poll drops it
    EXPECT_EQ(poll().id, 0);
}

// A marker only the extra bases know, built at run time so no file of the tree holds it whole.
std::string ExtraMarker() { return std::string("korvelav-extra") + "-bases-only-marker"; }

// The same fixture with one more signature in the extra bases, matching ExtraMarker().
class FullScanTest : public HandlerTest {
protected:
    std::string ExtraSignatures() const override
    {
        std::string hex;
        // The signature takes its bytes as hex, high half first: 'k' is 0x6b and becomes "6b". The
        // unsigned type keeps the shift from giving a negative index for bytes above 0x7f.
        for (unsigned char ch : ExtraMarker()) {
            static const char digits[] = "0123456789abcdef";
            hex += digits[ch >> 4];
            hex += digits[ch & 15];
        }
        return "pattern detected * " + hex + " Extra.Only.Test\n";
    }
};

// The engine starts with the extra bases deferred; the first full scan must still use them.
TEST_F(FullScanTest, TheFirstFullScanFindsAFileOnlyTheExtraBasesKnow)
{
    const std::string disk = root / "disk";
    testkit::WriteFile(disk + "/docs/extra-only.bin", "head " + ExtraMarker() + " tail");
    // Replaces the factory so that the full scan walks this one folder as its disk and has no
    // quick scan folders. The folder's path is captured by value, since the kernel keeps the
    // factory after this function's locals are gone.
    kernel->taskFactory = std::make_shared<CTaskFactory>(
        kernel->Engine(), kernel->skipList.get(), kernel->taskManager, [](int32_t) { return true; },
        TaskSources {
            [] { return std::vector<QuickScanFolder> {}; }, [disk] { return std::vector<std::string> {disk}; }});
    // Has to follow the swap, so that it works with the new factory and not the one it replaced.
    kernel->InstallPerformers();

    const int64_t task = handler->CreateFullScanner();
    const KorvelAV::TaskInfo info = RunToEnd(task);
    EXPECT_EQ(info.result, KorvelAV::TASK_RESULT_FINISHED);
    // The process scan covers the whole machine and may meet threats of its own; the disk's file
    // must be among the finds.
    std::vector<TaskThreat> threats;
    kernel->taskManager->FindTask(task)->GetThreats(threats);
    EXPECT_TRUE(std::any_of(threats.begin(), threats.end(), [&](const TaskThreat& t) {
        return t.threat.name == "Extra.Only.Test" && t.threat.path == disk + "/docs/extra-only.bin";
    }));
}

// A quarantine job acts on stored objects, not on threats it found: nothing is reported as found,
// logged as found or counted by the history as deleted.
TEST_F(HandlerTest, QuarantineJobsReportNoThreatsFound)
{
    log4cplus::SharedAppenderPtr report(new CaptureAppender);
    log4cplus::Logger reportLog = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("taskReport"));
    reportLog.setLogLevel(log4cplus::INFO_LOG_LEVEL);
    reportLog.addAppender(report);
    // Takes the appender off the shared logger on every way out, including a failed ASSERT, which
    // returns early. It holds references, so it is declared after the logger and the appender it
    // names.
    struct Detach {
        log4cplus::Logger& log;
        log4cplus::SharedAppenderPtr& appender;
        ~Detach() { log.removeAppender(appender); }
    } detach {reportLog, report};

    // Puts an infected file into quarantine and answers the entry's id. The original is removed
    // afterwards, so that its presence later can only come from a restore.
    auto quarantineOne = [&](const std::string& name) {
        const std::string path = root / ("docs/" + name);
        testkit::WriteFile(path, testkit::Eicar());
        AvCore::Threat threat;
        threat.path = path;
        threat.name = "EICAR-Test-File";
        threat.type = AvCore::OBJECT_FILE;
        const int32_t entry = kernel->quarantine->Add(threat, 0);
        std::filesystem::remove(path);
        return entry;
    };
    const int32_t restored = quarantineOne("restored.com");
    const int32_t dropped = quarantineOne("dropped.com");
    ASSERT_GT(restored, 0);
    ASSERT_GT(dropped, 0);
    KorvelAV::HistoryStatistics before;
    // Taken after both files were quarantined, so the comparison at the end covers the job alone.
    handler->GetHistoryStatistics(before);

    const int64_t task = handler->CreateQuarantinePerformer(
        {{restored, KorvelAV::ACTION_RESTORE}, {dropped, KorvelAV::ACTION_DELETE}});
    const KorvelAV::TaskInfo info = RunToEnd(task);
    EXPECT_EQ(info.result, KorvelAV::TASK_RESULT_FINISHED);
    EXPECT_EQ(info.statistics.filesFound, 0);
    // Shows that the job really did its work, so the zero counts around this line are not those of
    // a job that did nothing.
    EXPECT_TRUE(std::filesystem::exists(root / "docs/restored.com"));
    EXPECT_EQ(kernel->taskManager->FindTask(task)->GetThreatsCount(), 0);
    for (const auto& line : static_cast<CaptureAppender&>(*report).Lines())
        EXPECT_EQ(line.find("Threat found"), std::string::npos) << line;
    KorvelAV::HistoryStatistics after;
    handler->GetHistoryStatistics(after);
    EXPECT_EQ(after.totalDeleted, before.totalDeleted);
    EXPECT_EQ(after.totalQuarantined, before.totalQuarantined);
}

TEST_F(HandlerTest, ServerGivesEachConnectionAHandlerOfItsOwn)
{
    Log().Clear();
    {
        CRpcServer server(kernel, 5);
        for (int i = 0; i < 2; ++i) {
            auto socket = std::make_shared<apache::thrift::transport::TWin32PipeClient>(CRpcServer::kPipeName);
            socket->close();
        }
        // The server notices a closed connection in its own time, so the handlers' end is waited
        // for. The outcome is judged by the exact counts below.
        korvelav::testing::Eventually([&] {
            const auto lines = Log().Lines();
            return std::count(lines.begin(), lines.end(), "CServiceRpcHandler destroyed") >= 2;
        });
    }
    // Read after the server is gone. The fixture's own handler is still alive and was made before
    // the capture, so the two connections account for the lines.
    const auto lines = Log().Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "CServiceRpcHandler created"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "CServiceRpcHandler destroyed"), 2);
}

// A request past the pipe's 65,536 entries is answered with an error and the connection serves the
// next call; one at the limit is served.
TEST_F(HandlerTest, AnOverLimitRequestIsRefusedAndTheConnectionStays)
{
    CRpcServer server(kernel, 5);
    KorvelAV::ServiceRpcClient client(KorvelAV::Contract::OpenPipeProtocol(CRpcServer::kPipeName));
    const std::string path = root / "nothing-here";
    const std::size_t limit = CRpcServer::kMaxRequestEntries;
    std::map<int64_t, KorvelAV::Action> actions;
    // Runs up to and including the limit, which gives limit + 1 entries with the ids 1 to 65,537.
    for (std::size_t i = 0; i <= limit; ++i)
        actions.emplace(static_cast<int64_t>(i) + 1, KorvelAV::ACTION_DELETE);
    const std::vector<std::function<void()>> overLimit = {
        [&] { client.CreateCustomScanner(std::vector<std::string>(limit + 1, path)); },
        [&] { client.CreateActionPerformer(actions, 0); },
        [&] { client.CreateQuarantinePerformer(actions); },
        [&] { client.SetSkipItemsNames(std::vector<std::string>(limit + 1, "name")); },
    };
    for (std::size_t i = 0; i < overLimit.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        // The refusal must arrive as the contract's own failure. A dropped connection would raise
        // a transport exception, which is not caught here and fails the test.
        try {
            overLimit[i]();
            ADD_FAILURE() << "the request was served";
        } catch (const KorvelAV::OperationFailed& e) {
            EXPECT_NE(e.description.find("65536"), std::string::npos) << e.description;
        }
        std::vector<int64_t> running;
        client.GetRunningTasks(running);  // the same connection answers the next call
    }
    // Exactly 65,536 entries pass. The path does not exist and is repeated throughout, and neither
    // keeps the scan from being created.
    EXPECT_GT(client.CreateCustomScanner(std::vector<std::string>(limit, path)), 0);
}

TEST_F(HandlerTest, ASixthClientIsServedOnceOneOfFiveLeaves)
{
    CRpcServer server(kernel, 5);
    auto client = [] {
        return std::make_shared<KorvelAV::ServiceRpcClient>(
            KorvelAV::Contract::OpenPipeProtocol(CRpcServer::kPipeName));
    };
    std::vector<std::shared_ptr<KorvelAV::ServiceRpcClient>> five;
    for (int i = 0; i < 5; ++i) {
        five.push_back(client());
        std::vector<int64_t> running;
        // A completed call proves that a worker has taken the connection, which opening it alone
        // would not.
        five.back()->GetRunningTasks(running);  // each now holds a worker
    }
    std::atomic<bool> answered {false};
    // Needs a thread of its own, as the call blocks until a worker is free.
    auto sixth = std::async(std::launch::async, [&] {
        auto c = client();
        std::vector<int64_t> running;
        c->GetRunningTasks(running);
        answered = true;
    });
    EXPECT_EQ(sixth.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_FALSE(answered);
    // Closing the transport ends the connection and frees its worker for the waiting client.
    five.front()->getInputProtocol()->getTransport()->close();
    five.erase(five.begin());
    ASSERT_EQ(sixth.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Passes on an exception from the sixth client's thread, which would otherwise go unnoticed.
    sixth.get();
    EXPECT_TRUE(answered);
}

// The device dialogue as the interface program holds it: a removable volume arrives (the
// system's device event, over a stand-in mount table), the record is fetched once, and the
// answer starts a scan of the volume or cleans its autorun file.
TEST_F(HandlerTest, DeviceDialogueFromArrivalToAnswer)
{
    const std::string volume = root / "stick";
    fs::create_directories(volume);
    testkit::WriteFile(volume + "/Autorun.inf", "[autorun]\r\nopen=setup.exe\r\n");
    testkit::WriteFile(volume + "/setup.exe", testkit::Eicar());
    Autorun::VolumeSystem volumes;
    volumes.mounts = [volume] {
        Platform::Devices::Mount mount;
        mount.major = 8;
        mount.minor = 1;
        mount.root = "/";
        mount.mountPoint = volume;
        mount.kind = Platform::Devices::MountKind::Removable;
        return std::vector<Platform::Devices::Mount> {mount};
    };
    volumes.information = [](const std::string&, Autorun::VolumeInformation& info) {
        info = Autorun::VolumeInformation {0x1234ABCDu, "STICK"};
        return true;
    };
    volumes.space = [](const std::string&, Autorun::VolumeSpace& space) {
        space = Autorun::VolumeSpace {uint64_t(64) << 20, uint64_t(32) << 20};
        return true;
    };
    auto devices = std::make_shared<Autorun::DevNotifyWrapper>(Autorun::EngineScanners(kernel->Engine()),
        Autorun::AutorunModeSetting {[] { return 1; }, nullptr}, nullptr, volumes);
    // The wrapper itself only asks for a scan; this connection lets the kernel make the task,
    // whose id then comes back as the answer of SetAutorunDeviceStatus.
    boost::signals2::scoped_connection scan
        = devices->ScanRequested.connect([this](const std::string& path) { return kernel->ScanDevice(path); });
    // The handler was built earlier but reaches the wrapper through the kernel, so its calls see
    // this one from here on.
    kernel->devNotify = devices;

    KorvelAV::DevChangeInfo change;
    handler->GetDeviceListChanged(change);
    EXPECT_EQ(change.deviceId, 0) << "nothing has arrived yet";
    const auto event = Autorun::MakeVolumeInterfaceEvent("8:1");
    devices->OnServiceControl(Autorun::kControlDeviceEvent, Autorun::kDeviceArrival, event.data(), event.size());
    // The arrival is checked in the background; without this wait the next poll could still find
    // nothing.
    devices->WaitForChecks();

    handler->GetDeviceListChanged(change);
    // The volume's serial number serves as the device id. 0x1234ABCD has its top bit clear, so as
    // a signed 32-bit value it stays positive, 305441741.
    EXPECT_EQ(change.deviceId, static_cast<int32_t>(0x1234ABCDu));
    EXPECT_EQ(change.deviceName, volume + "/");
    EXPECT_EQ(change.deviceLabel, "STICK");
    EXPECT_EQ(change.statusMode, 2) << "the autorun file starts an infected program";
    KorvelAV::DevChangeInfo again;
    handler->GetDeviceListChanged(again);
    EXPECT_EQ(again.deviceId, 0) << "each record is handed out once";

    // The scan rule answers with the id of a task that is already started, so there is no
    // StartTask here.
    const int64_t task = handler->SetAutorunDeviceStatus(change.deviceId, KorvelAV::DEV_RULE_SCAN);
    ASSERT_GT(task, 0);
    KorvelAV::TaskInfo info;
    handler->GetTaskInfo(info, task);
    EXPECT_EQ(info.taskType, TASK_TYPE_CUSTOM_SCAN);
    EXPECT_EQ(handler->SetAutorunDeviceStatus(change.deviceId, KorvelAV::DEV_RULE_SCAN), 0) << "answered already";

    // The first answer used the device up, so a second arrival is needed before another rule can
    // be given.
    devices->OnServiceControl(Autorun::kControlDeviceEvent, Autorun::kDeviceArrival, event.data(), event.size());
    devices->WaitForChecks();
    handler->GetDeviceListChanged(change);
    // Cleaning makes no task and answers 0. An already answered device gives 0 as well, so it is
    // the missing file below that shows the work was done.
    EXPECT_EQ(handler->SetAutorunDeviceStatus(change.deviceId, KorvelAV::DEV_RULE_TREAT_AUTORUN), 0);
    EXPECT_FALSE(fs::exists(volume + "/setup.exe")) << "the program the autorun file starts is cleaned away";
    // The scan from the first answer may still be running, so it is waited for before the
    // connection and the kernel are taken down.
    WaitEnded(task);
}

}  // namespace
