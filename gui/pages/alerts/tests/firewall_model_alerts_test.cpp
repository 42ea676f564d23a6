// The firewall question shown by the firewall model's worker through the real alert windows,
// against a fake firewall service on its pipes: the queued-notification event comes through the
// one-way broadcaster and the program's firewall connection, the user's block goes back as mode 2
// over the connection, and the next queued question shows after it.
#include "gui/skin/tests/skin_dialog_fixture.h"

#include <gmock/gmock.h>

#include <deque>
#include <functional>
#include <mutex>

#include "common/testing/testkit.h"
#include "contract/ContractProcessor.h"
#include "contract/EventChannel.h"
#include "contract/RpcServer.h"
#include "contract/tests/MockFireWallRpc.h"
#include "gui/connections/FirewallRpcProxy.h"
#include "gui/connections/FirewallRuleHandler.h"
#include "gui/pages/alerts/AlertWindows.h"
#include "gui/pages/alerts/FirewallAlerts.h"
#include "platform/ui/resources.h"

namespace {

using namespace KorvelAV;
using korvelav::testing::Eventually;
using ::testing::_;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgReferee;

// Stands in for the core settings the model's constructor asks for: each query gives a default
// value and writes are dropped, so no stored option takes part in the test.
class NoCore : public Gui::FirewallCoreSettings {
public:
    FeatureStatus GetFeatureStatus(FeatureID) override { return FeatureStatus {}; }
    std::string GetOption(OptionID) override { return {}; }
    void SetOption(OptionID, const std::string&) override { }
};

// Runs `step` once the modal loop of the question that is about to open dispatches it.
class InLoop {
public:
    // The window belongs to the thread that creates it, and a message posted to it waits in that
    // thread's queue until some loop there dispatches it. The object must therefore be made on the
    // thread that will run the question.
    InLoop()
    {
        WNDCLASSEX wc {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            // The step arrives as a pointer in lp and runs inside the dispatch, that is, while the
            // question's modal loop is on the stack.
            if (m == WM_APP + 7) {
                (*reinterpret_cast<std::function<void()>*>(lp))();
                return 0;
            }
            return ::DefWindowProc(w, m, wp, lp);
        };
        wc.lpszClassName = "FirewallModelAlertsLoop";
        ::RegisterClassEx(&wc);
        hwnd_ = ::CreateWindowEx(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    }
    ~InLoop() { ::DestroyWindow(hwnd_); }
    // Only the address of the step is posted, so the function object must live until the message
    // is dispatched. The non-const reference keeps a temporary from being passed.
    void Post(std::function<void()>& step) { ::PostMessage(hwnd_, WM_APP + 7, 0, reinterpret_cast<LPARAM>(&step)); }

private:
    HWND hwnd_ = nullptr;
};

POINT CentreOf(HWND w)
{
    RECT r {};
    ::GetWindowRect(w, &r);
    return POINT {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The server and the broadcaster listen on these names and the proxy connects to them, so both
// sides must use the same pair.
constexpr char kServicePipe[] = "test-fw-alerts";
constexpr char kEventsPipe[] = "test-fw-alerts-events";

// Builds the whole path of a question: an event from the broadcaster reaches the proxy's event
// handler, which tells the model; the model queues a task, and the test runs that task on its own
// thread, where the windows open. Calls to the service go back over the other pipe to the mock.
class FirewallModelAlerts : public skintest::SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        ui::SetScreenSize(1280, 1024);
        // The fake firewall on its two pipes (under the fixture's machine root).
        server_ = std::make_unique<Contract::RpcServer>(kServicePipe,
            std::make_shared<Contract::ContractProcessorFactory<FireWallRpcProcessor, FireWallRpcIf>>(service_));
        // Both ends of the service are started before the proxy tries to connect to them.
        server_->Start();
        broadcaster_ = std::make_unique<Contract::OnewayBroadcaster>(kEventsPipe);
        broadcaster_->Start();
        proxy_ = std::make_unique<Gui::CFirewallRpcProxy>(events_, Gui::FirewallPipes {kServicePipe, kEventsPipe, {}});
        // The model gets the proxy as its service, and a callback through which it can ask at any
        // time whether the connection stands.
        model_.AttachService(*proxy_, [this] { return proxy_->IsConnected(); });
        proxy_->TryConnect();
        ASSERT_TRUE(proxy_->IsConnected());
        // A connected proxy doesn't show that the broadcaster has counted its listener yet. An
        // event posted before that would have nobody to reach, so SetUp waits for the one
        // connection.
        ASSERT_TRUE(Eventually([&] { return broadcaster_->ConnectionCount() == 1; }));
    }
    void TearDown() override
    {
        // The connection and its event thread go before the model they reach.
        proxy_.reset();
        // The broadcaster and the server go after the client that was connected to them.
        broadcaster_.reset();
        server_.reset();
        SkinDialogTest::TearDown();
    }
    // The model's next task, once one was posted (from the connection's event thread or a worker).
    bool RunNextTask()
    {
        // The task is moved out under the lock and run after the lock is released. A running task
        // may post the next one, which takes the same mutex, and std::mutex can't be locked twice
        // by one thread.
        std::function<void()> task;
        // Tasks come from other threads, so the queue is polled under its lock for up to five
        // seconds; false means that none came.
        if (!Eventually([&] {
                std::lock_guard lock(tasksMutex_);
                return !tasks_.empty();
            }, std::chrono::seconds(5)))
            return false;
        {
            std::lock_guard lock(tasksMutex_);
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs on the test's thread and returns only when a question opened by the task has been
        // answered.
        task();
        return true;
    }
    // Looks once and doesn't wait, so it speaks only for tasks already posted at this moment.
    bool NoTaskWaits()
    {
        std::lock_guard lock(tasksMutex_);
        return tasks_.empty();
    }

    std::shared_ptr<NiceMock<Contract::Testing::MockFireWallRpc>> service_
        = std::make_shared<NiceMock<Contract::Testing::MockFireWallRpc>>();
    NoCore core_;
    Gui::CFirewallAlertWindows windows_;
    // The mutex and the queue are declared before the model, whose callback uses them; they are
    // thus built before it and destroyed after it.
    std::mutex tasksMutex_;
    std::deque<std::function<void()>> tasks_;
    // The callback only stores the task. The test decides when it runs, which lets it place a
    // click in the message queue first.
    Gui::CFirewallRuleHandler model_ {core_,
        [this](std::function<void()> task) {
            std::lock_guard lock(tasksMutex_);
            tasks_.push_back(std::move(task));
        },
        windows_};
    std::shared_ptr<Gui::CFirewallEventHandler> events_ = std::make_shared<Gui::CFirewallEventHandler>(model_);
    std::unique_ptr<Contract::RpcServer> server_;
    std::unique_ptr<Contract::OnewayBroadcaster> broadcaster_;
    std::unique_ptr<Gui::CFirewallRpcProxy> proxy_;
};

// Three queued tasks are expected for three fetches: the first two show a question and send its
// answer, and the third finds nothing and ends the chain.
TEST_F(FirewallModelAlerts, ABlockClickRepliesModeTwoAndTheNextQuestionShows)
{
    FwNotification first, second;
    first.id = 5;
    first.processPath = "/usr/bin/curl";
    second.id = 6;
    second.processPath = "/usr/bin/wget";
    FwNotification none;
    none.id = -1;  // nothing queued
    // The mock compares whole responses, so apart from the mode the reply must equal a default
    // one.
    FwResponse blocked;
    blocked.mode = static_cast<FwApplicationMode>(2);
    FwResponse allowed;
    allowed.mode = static_cast<FwApplicationMode>(1);
    {
        // The order is part of the test: the second notification may be fetched only after the
        // reply to the first. The id in each reply also ties the answer to its question.
        InSequence order;
        // The service hands the notification back through its reference parameter, which this
        // action fills in.
        EXPECT_CALL(*service_, GetQueuedNotification(_)).WillOnce(SetArgReferee<0>(first));
        EXPECT_CALL(*service_, ReplyNotification(5, blocked)).WillOnce(Return(true));
        EXPECT_CALL(*service_, GetQueuedNotification(_)).WillOnce(SetArgReferee<0>(second));
        EXPECT_CALL(*service_, ReplyNotification(6, allowed)).WillOnce(Return(true));
        EXPECT_CALL(*service_, GetQueuedNotification(_)).WillOnce(SetArgReferee<0>(none));
    }
    InLoop loop;
    std::vector<std::string> shown;
    // Builds a step that finds the open question, notes the path it shows and clicks one link. The
    // link is captured by value because the step runs long after this call has returned; the rest
    // is captured by reference and lives until the test ends.
    const auto answer = [&](UINT link) {
        return std::function<void()>([&, link] {
            HWND question = CurrentAlertWindow().load();
            // A failure leaves only this step, not the test.
            ASSERT_NE(question, nullptr);
            char path[128] = "";
            ::GetDlgItemText(question, CDlgAlertFirewall::kPath, path, sizeof path);
            // The path is read before the click, which closes the window.
            shown.push_back(path);
            driver.RouteThrough(question);
            driver.Click(CentreOf(::GetDlgItem(question, static_cast<int>(link))));
            driver.RouteThrough(nullptr);
        });
    };
    // Kept in named variables because Post passes on only their addresses.
    std::function<void()> block = answer(CDlgAlertFirewall::kBlock), allow = answer(CDlgAlertFirewall::kAllow);
    broadcaster_->Post(Contract::ClientCall<FireWallEventsClient>([](auto& c) { c.NotificationQueued(); }));
    // Posted before the task runs, because RunNextTask then blocks in the question's loop and the
    // test couldn't click any more. The waiting message is dispatched once that loop starts.
    loop.Post(block);
    ASSERT_TRUE(RunNextTask()) << "the event starts the worker";
    loop.Post(allow);
    ASSERT_TRUE(RunNextTask()) << "the next question follows the answer";
    // This task receives the id -1 and must return without a question; no click has been posted
    // for it.
    EXPECT_TRUE(RunNextTask());
    EXPECT_TRUE(NoTaskWaits());
    // Compares content and order, so a question shown twice or in the wrong order fails too.
    EXPECT_EQ(shown, (std::vector<std::string> {"/usr/bin/curl", "/usr/bin/wget"}));
}

}  // namespace
