/*
 * Drives the notification manager through single cycles and compares the exact order of what it
 * asks the core and what it shows. A mocked core behind a real RPC server and scripted alert
 * windows write into one shared journal. A test puts pending notifications into the mock, lets a
 * manual clock run one cycle, then takes the journal's lines. The last two tests pass no manual
 * clock and look at how destroying the manager ends its thread.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/testing/logcapture.h"
#include "common/testing/testkit.h"
#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "contract/tests/MockServiceRpc.h"
#include "gui/connections/NotificationManager.h"
#include "gui/connections/tests/ManualClock.h"

namespace {

using namespace KorvelAV;
using namespace KorvelAV::Gui;
using Gui::Testing::ManualClock;
using korvelav::testing::Eventually;
using ::testing::_;
using ::testing::NiceMock;

// The server and the proxy must use the same name to meet.
constexpr char kPipe[] = "test-notify";

// One list of what happened, in order, on the core service and in the windows.
class Journal {
public:
    // Lines come from the mocked core's handlers, the alert windows and posted tasks, while the
    // test's own thread takes them, hence the lock.
    void Add(std::string line)
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    // Empties the list as it returns it, so each comparison covers only what happened since the
    // last call.
    std::vector<std::string> Take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The alert windows: each writes a line; the question answers `answer`, or waits until closed.
class ScriptedPresenter : public AlertPresenter {
public:
    explicit ScriptedPresenter(Journal& journal) : journal_(journal) { }

    // Sets a flag and writes no line, so the expected lists need not mention it. Tests wait for
    // the flag to know that the manager's thread has begun.
    void ApplyThreadLanguage() override { languageSet = true; }
    void NotifyVirus(const std::string& path, const std::string& name, int kind) override
    {
        journal_.Add("NotifyVirus " + path + " " + name + " " + std::to_string(kind));
    }
    int AlertInfected(const ThreatEntry& threat) override
    {
        journal_.Add("AlertInfected " + threat.path);
        if (answer)
            return *answer;
        // open_ is set under the lock before the wait, so a test that sees Open() knows the
        // question is up. closed_ stays true once set: a close that comes before the wait is not
        // lost, and the wait then returns at once. The result is the same -1 as for a cancelled
        // question.
        std::unique_lock lock(mutex_);
        open_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return closed_; });
        return -1;
    }
    void NotifyInfectedMail(const MailNotification& mail) override
    {
        journal_.Add("NotifyInfectedMail " + mail.subject);
    }
    void ShowAutorun(const DevChangeInfo& device) override
    {
        journal_.Add("ShowAutorun " + std::to_string(device.deviceId));
    }
    void CloseOpenAlert() override
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    bool Open()
    {
        std::lock_guard lock(mutex_);
        return open_;
    }

    // An action number answers the question, -1 cancels it, and an empty value keeps it open until
    // CloseOpenAlert(). AlertInfected reads this without the mutex, so set it only while no cycle
    // runs.
    std::optional<int> answer = -1;
    std::atomic<bool> languageSet {false};

private:
    Journal& journal_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool closed_ = false;
};

// What the core service holds; each notification is handed out once.
struct Pending {
    // The sign selects the kind: a negative id is a notice to show, a positive one is a question
    // that wants an answer, and 0 means nothing is pending.
    std::int64_t threatId = 0;
    // Cast to ActionStatus for the notice. In the table below, 3 is shown as kind 4, 7 as kind 2
    // and 11 as kind 1, while 5 opens no window.
    int threatStatus = 0;
    bool mail = false;
    // 0 means no device. Only this id is cleared when the device is handed out; statusMode and the
    // options stay until the next Hold().
    std::int32_t deviceId = 0;
    std::int32_t statusMode = 0;
    std::string option503 = {};  // show infected mail
    std::string option505 = {};  // device protection mode
};

// Joins a mocked core, the RPC server, a proxy and the manager in one process. The mock answers
// from pending_, which a test replaces through Hold().
class NotificationTest : public ::testing::Test {
protected:
    // The mock's answers are installed before the server starts, and the server runs before the
    // proxy connects, so no call can meet a mock without its answers.
    NotificationTest()
    {
        ON_CALL(*core_, GetThreatNotification(_)).WillByDefault([this](ThreatNotification& n) {
            journal_.Add("GetThreatNotification");
            std::lock_guard lock(mutex_);
            // Taking the id leaves 0 behind, so the next cycle finds no threat. The other fields
            // are filled in even then; the manager has to go by the id alone.
            n.id = std::exchange(pending_.threatId, 0);
            n.threat.path = "/home/u/eicar.com";
            n.threat.name = "EICAR-Test";
            n.threat.status = static_cast<ActionStatus>(pending_.threatStatus);
        });
        ON_CALL(*core_, ReplyThreatNotification(_, _)).WillByDefault([this](std::int64_t id, Action action) {
            journal_.Add("ReplyThreatNotification " + std::to_string(id) + " " + std::to_string(action));
        });
        ON_CALL(*core_, GetMailNotification(_)).WillByDefault([this](MailNotification& m) {
            journal_.Add("GetMailNotification");
            std::lock_guard lock(mutex_);
            m.isValid = std::exchange(pending_.mail, false);
            m.subject = "invoice";
        });
        ON_CALL(*core_, GetDeviceListChanged(_)).WillByDefault([this](DevChangeInfo& d) {
            journal_.Add("GetDeviceListChanged");
            std::lock_guard lock(mutex_);
            d.deviceId = std::exchange(pending_.deviceId, 0);
            d.statusMode = pending_.statusMode;
        });
        // Options are read and not used up. An id other than the two held here gets an empty text.
        ON_CALL(*core_, GetOption(_, _)).WillByDefault([this](std::string& text, OptionID id) {
            journal_.Add("GetOption " + std::to_string(id));
            std::lock_guard lock(mutex_);
            text = id == OptionID::StoredFlag503       ? pending_.option503
                : id == OptionID::DeviceProtectionMode ? pending_.option505
                                                       : std::string();
        });
        ON_CALL(*core_, SetAutorunDeviceStatus(_, _)).WillByDefault([this](std::int32_t id, DevChangeRule rule) {
            journal_.Add("SetAutorunDeviceStatus " + std::to_string(id) + " " + std::to_string(rule));
            return std::int64_t {0};
        });
        server_.Start();
        proxy_.TryConnect();
    }
    // The flag lives outside the fixture, so a case that leaves it set would keep later tests from
    // fetching devices.
    ~NotificationTest() override { RemovableDeviceScanRunning() = false; }

    // Replaces the whole state, including what an earlier cycle left unfetched. The mutex is the
    // one the mock's handlers take when they read it.
    void Hold(const Pending& pending)
    {
        std::lock_guard lock(mutex_);
        pending_ = pending;
    }
    // Starts the manager on the manual clock; its thread waits for the first period.
    CNotificationManager& Manager()
    {
        manager_ = std::make_unique<CNotificationManager>(proxy_, presenter_, CNotificationManager::kPeriod, clock_);
        manager_->Start();
        return *manager_;
    }

    korvelav::testing::TempRoot root_ {"kgn"};
    std::shared_ptr<NiceMock<Contract::Testing::MockServiceRpc>> core_
        = std::make_shared<NiceMock<Contract::Testing::MockServiceRpc>>();
    Contract::RpcServer server_ {
        kPipe, std::make_shared<Contract::ContractProcessorFactory<ServiceRpcProcessor, ServiceRpcIf>>(core_)};
    // The proxy has a manual clock of its own that is not ticked in these tests. A tick of clock_
    // therefore drives only the manager.
    CRpcProxy proxy_ {kPipe, std::make_shared<ManualClock>()};
    Journal journal_;
    ScriptedPresenter presenter_ {journal_};
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::mutex mutex_;
    Pending pending_;
    std::unique_ptr<CNotificationManager> manager_;  // last: its thread ends before the rest goes
};

// The handlers run in the order threat, mail, device, and the first one that finds something ends
// the cycle, even if no window opens: a notice with status 5, or mail without option 503. A
// cancelled question is the exception and lets the next handlers run. For a device with id 7 and
// status mode 0, option 505 set to "2" gives "SetAutorunDeviceStatus 7 4" and no window; with "1"
// it gives "ShowAutorun 7".
TEST_F(NotificationTest, EachCycleDecidesOneNotificationAsTheCoreHoldsIt)
{
    const std::string threat = "GetThreatNotification", mail = "GetMailNotification", device = "GetDeviceListChanged";
    struct Case {
        const char* name;
        Pending pending;
        // Matters only for a positive threatId. ACTION_QUARANTINE appears in the journal as 4, so
        // threat 9 gives "ReplyThreatNotification 9 4".
        int answer;
        bool scanRunning;
        std::vector<std::string> expected;
    } cases[] = {
        {"nothing pending", {}, -1, false, {threat, mail, device}},
        {"notice of a disinfected threat", {.threatId = -4, .threatStatus = 3}, -1, false,
            {threat, "NotifyVirus /home/u/eicar.com EICAR-Test 4"}},
        {"notice of a deleted threat", {.threatId = -4, .threatStatus = 7}, -1, false,
            {threat, "NotifyVirus /home/u/eicar.com EICAR-Test 2"}},
        {"notice of a quarantined threat", {.threatId = -4, .threatStatus = 11}, -1, false,
            {threat, "NotifyVirus /home/u/eicar.com EICAR-Test 1"}},
        {"notice of another status: no window, nothing more fetched", {.threatId = -4, .threatStatus = 5}, -1, false,
            {threat}},
        {"question answered", {.threatId = 9, .mail = true}, ACTION_QUARANTINE, false,
            {threat, "AlertInfected /home/u/eicar.com", "ReplyThreatNotification 9 4"}},
        {"question cancelled: nothing sent, the next handler runs", {.threatId = 9}, -1, false,
            {threat, "AlertInfected /home/u/eicar.com", mail, device}},
        {"mail shown while option 503 is set", {.mail = true, .deviceId = 7, .option503 = "1"}, -1, false,
            {threat, mail, "GetOption 503", "NotifyInfectedMail invoice"}},
        {"mail not shown without option 503; no device fetched", {.mail = true, .deviceId = 7}, -1, false,
            {threat, mail, "GetOption 503"}},
        {"device asked in mode 1", {.deviceId = 7, .option505 = "1"}, -1, false,
            {threat, mail, device, "GetOption 505", "ShowAutorun 7"}},
        {"device with a status asked in mode 2", {.deviceId = 7, .statusMode = 3, .option505 = "2"}, -1, false,
            {threat, mail, device, "GetOption 505", "ShowAutorun 7"}},
        {"device without a status left in mode 2", {.deviceId = 7, .option505 = "2"}, -1, false,
            {threat, mail, device, "GetOption 505", "SetAutorunDeviceStatus 7 4"}},
        {"device left in mode 0", {.deviceId = 7, .statusMode = 3, .option505 = "0"}, -1, false,
            {threat, mail, device, "GetOption 505", "SetAutorunDeviceStatus 7 4"}},
        {"no device fetched while a removable scan runs", {.deviceId = 7, .option505 = "1"}, -1, true, {threat, mail}},
    };
    // One manager serves the whole table. Cases stay independent because Hold() drops leftovers,
    // such as the mail still pending after the answered question.
    Manager();
    ASSERT_TRUE(Eventually([&] { return presenter_.languageSet.load(); })) << "the thread's language comes first";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hold(c.pending);
        presenter_.answer = c.answer;
        RemovableDeviceScanRunning() = c.scanRunning;
        journal_.Take();
        // The journal is compared right after the tick, so this relies on the cycle being over
        // when Tick() returns.
        ASSERT_TRUE(clock_->Tick());
        EXPECT_EQ(journal_.Take(), c.expected);
    }
}

TEST_F(NotificationTest, AQuestionComesBeforeTheMailWhichFollowsOneCycleLater)
{
    // The first cycle ends with the reply and leaves the mail in pending_. Handing out the threat
    // cleared its id, so the second cycle finds none and goes on to the mail. Option 503 is still
    // "1" then, so the mail is shown.
    Hold({.threatId = 12, .mail = true, .option503 = "1"});
    presenter_.answer = ACTION_DELETE;
    Manager();
    ASSERT_TRUE(clock_->Tick());
    EXPECT_EQ(journal_.Take(),
        (std::vector<std::string> {
            "GetThreatNotification", "AlertInfected /home/u/eicar.com", "ReplyThreatNotification 12 2"}));
    ASSERT_TRUE(clock_->Tick());
    EXPECT_EQ(journal_.Take(),
        (std::vector<std::string> {
            "GetThreatNotification", "GetMailNotification", "GetOption 503", "NotifyInfectedMail invoice"}));
}

TEST_F(NotificationTest, PostedTasksRunOnePerCycleInOrderAndAFailingOneIsLogged)
{
    // Created before the manager, so that it is listening when the failing task is logged.
    korvelav::testing::LogCapture log(log4cplus::Logger::getRoot());
    CNotificationManager& manager = Manager();
    // All three are queued before the first tick, which fixes their cycles. The failing task uses
    // up cycle 0, A runs in cycle 1 and B in cycle 2. C is posted while B runs and has to wait for
    // cycle 3.
    manager.PostTask([] { throw std::runtime_error("boom"); });
    manager.PostTask([&] { journal_.Add("task A"); });
    manager.PostTask([&] {
        journal_.Add("task B");
        manager.PostTask([&] { journal_.Add("task C, posted by B"); });
    });
    std::vector<std::string> ran;
    // One cycle more than there are tasks, so a task that ran twice would show up in the last one.
    for (int cycle = 0; cycle < 5; ++cycle) {
        ASSERT_TRUE(clock_->Tick());
        // The cycles may also write lines for the core's calls. Only those that begin with "task"
        // are kept, each with its cycle number in front.
        for (const std::string& line : journal_.Take())
            if (line.rfind("task", 0) == 0)
                ran.push_back(std::to_string(cycle) + ": " + line);
    }
    EXPECT_EQ(ran, (std::vector<std::string> {"1: task A", "2: task B", "3: task C, posted by B"}));
    EXPECT_EQ(log.Count("CNotificationManager task failed: boom"), 1) << "the thread went on after the failure";
}

TEST_F(NotificationTest, DestructionEndsTheThreadWithoutWaitingForThePeriod)
{
    auto manager = std::make_unique<CNotificationManager>(proxy_, presenter_, std::chrono::hours(1));
    manager->Start();
    // Without this wait the manager could be destroyed before its thread had begun, and the test
    // would say nothing about ending a sleeping thread.
    ASSERT_TRUE(Eventually([&] { return presenter_.languageSet.load(); }));
    manager.reset();  // an hour-long sleep would hang the test
    EXPECT_TRUE(journal_.Take().empty()) << "no cycle ran";
}

TEST_F(NotificationTest, DestructionClosesAnOpenAlertUnanswered)
{
    Hold({.threatId = 9});
    presenter_.answer.reset();  // the question waits for the user
    // No manual clock here: the cycle cannot end while its question is open, so the test waits for
    // Open() and not for a tick.
    auto manager = std::make_unique<CNotificationManager>(proxy_, presenter_, std::chrono::milliseconds(1));
    manager->Start();
    ASSERT_TRUE(Eventually([&] { return presenter_.Open(); }));
    // Queued while the manager's thread is held in the alert. Destruction has to close the alert,
    // or the thread would never leave the wait. It must then stop without the reply, without the
    // mail fetch that follows an ordinary cancel, and without this task.
    manager->PostTask([&] { journal_.Add("task"); });
    manager.reset();
    EXPECT_EQ(journal_.Take(), (std::vector<std::string> {"GetThreatNotification", "AlertInfected /home/u/eicar.com"}))
        << "nothing is sent for the closed alert and no task runs after it";
}

}  // namespace
