// The threat question shown by the notification thread through the real alert windows, against
// a core service in process: the link the user clicks is the reply, and a question the program's
// end closes is answered with nothing.
#include "gui/skin/tests/skin_dialog_fixture.h"

#include <gmock/gmock.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "contract/tests/MockServiceRpc.h"
#include "gui/connections/NotificationManager.h"
#include "gui/pages/alerts/AlertWindows.h"
#include "gui/pages/alerts/ThreatAlerts.h"
#include "platform/ui/resources.h"

namespace {

using namespace KorvelAV;
using korvelav::testing::Eventually;
using ::testing::_;
using ::testing::NiceMock;

constexpr char kPipe[] = "test-alerts-core";

// Runs a real pipe server and proxy over a mocked service. The test sets the pending question with
// Hold and reads what came back with Replies; both go through mutex_, as do the mock's callbacks.
class AlertsAgainstCore : public skintest::SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        ui::SetScreenSize(1280, 1024);
        ON_CALL(*core_, GetThreatNotification(_)).WillByDefault([this](ThreatNotification& n) {
            std::lock_guard lock(mutex_);
            // Each held question is handed out once: the exchange leaves 0 behind, so later calls
            // get id 0 until Hold sets another.
            n.id = std::exchange(pendingId_, 0);
            n.threat.path = "/home/u/eicar.com";
            n.threat.name = "EICAR-Test";
            n.threat.actionMask = 7;
        });
        ON_CALL(*core_, ReplyThreatNotification(_, _)).WillByDefault([this](std::int64_t id, Action action) {
            std::lock_guard lock(mutex_);
            // A reply is stored as id and action, so question 41 answered with action 4 becomes
            // "41 4".
            replies_.push_back(std::to_string(id) + " " + std::to_string(action));
        });
        // The server must be listening before the proxy tries to connect.
        server_.Start();
        proxy_.TryConnect();
    }
    std::vector<std::string> Replies()
    {
        std::lock_guard lock(mutex_);
        return replies_;
    }
    void Hold(std::int64_t id)
    {
        std::lock_guard lock(mutex_);
        pendingId_ = id;
    }
    // The open alert, once the notification thread shows one.
    HWND OpenAlert()
    {
        HWND open = nullptr;
        // The window belongs to another thread's alert, so it is polled for. On a timeout the
        // expectation fails and null is returned, which callers must check.
        EXPECT_TRUE(Eventually([&] { return (open = CurrentAlertWindow().load()) != nullptr; }));
        return open;
    }

    korvelav::testing::TempRoot root_ {"kga"};
    // Shared with the processor factory inside server_, so the mock lives as long as either
    // holder.
    std::shared_ptr<NiceMock<Contract::Testing::MockServiceRpc>> core_
        = std::make_shared<NiceMock<Contract::Testing::MockServiceRpc>>();
    Contract::RpcServer server_ {
        kPipe, std::make_shared<Contract::ContractProcessorFactory<ServiceRpcProcessor, ServiceRpcIf>>(core_)};
    Gui::CRpcProxy proxy_ {kPipe};
    Gui::CAlertWindows windows_ {1033};
    std::mutex mutex_;
    std::int64_t pendingId_ = 0;
    std::vector<std::string> replies_;
};

TEST_F(AlertsAgainstCore, TheQuarantineLinkRepliesFourAndTheProgramsEndRepliesNothing)
{
    {
        // The inner scope is the program's lifetime: leaving it destroys the manager while
        // question 42 is still open.
        Gui::CNotificationManager manager(proxy_, windows_, std::chrono::milliseconds(1));
        Hold(41);
        manager.Start();
        HWND question = OpenAlert();
        ASSERT_NE(question, nullptr);
        ::PostMessage(question, WM_COMMAND, MAKEWPARAM(CDlgAlertInfected::kQuarantine, BN_CLICKED), 0);
        EXPECT_TRUE(Eventually([&] { return Replies() == std::vector<std::string> {"41 4"}; }));
        // The first window must be gone before 42 is held, or OpenAlert could return the old
        // window and the test would end without a second question.
        EXPECT_TRUE(Eventually([&] { return CurrentAlertWindow().load() == nullptr; }));

        // The next question stays open until the program ends.
        Hold(42);
        ASSERT_NE(OpenAlert(), nullptr);
    }
    EXPECT_EQ(CurrentAlertWindow().load(), nullptr);
    // The list must still hold the first answer alone, which shows that closing question 42 added
    // no reply.
    EXPECT_EQ(Replies(), std::vector<std::string> {"41 4"}) << "the closed question sends nothing";
}

}  // namespace
