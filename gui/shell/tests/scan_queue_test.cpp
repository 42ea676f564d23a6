/*
 * Checks the queue that carries scan requests to the main window and turns them into tasks of the
 * core. A push from any thread stores a request and posts a notice; the window procedure answers
 * each notice with one Pop, and no service is called on this way. Execute is tested separately: it
 * creates a task for the request's kind, starts it and remembers it as the current one, which the
 * pause, resume, stop and state calls then use. The fake core records the calls, and reading them
 * empties the record.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "FakeCore.h"
#include "common/testing/testkit.h"
#include "gui/shell/ScanRequestQueue.h"
#include "platform/ui/ui.h"

namespace {

using namespace KorvelAV;
using namespace KorvelAV::Shell;

// The window procedure gets no pointer to the test, so it reaches the queue through these globals.
// g_queue must be set before messages are dispatched.
CScanRequestQueue* g_queue = nullptr;
std::vector<std::string> g_popped;
int g_notices = 0;

// The main window's handler: one pop per notice.
LRESULT QueueProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kScanRequestMessage) {
        ++g_notices;
        CScanRequest request;
        if (g_queue->Pop(request)) {
            std::string text = std::to_string(request.kind) + "/" + std::to_string(request.flag);
            for (const auto& path : request.paths)
                text += ":" + path;
            g_popped.push_back(text);
        }
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

class ScanQueueTest : public ::testing::Test {
protected:
    std::string Calls() { return served_.core->Calls(); }

    korvelav::testing::TempRoot root_ {"ksq"};
    shelltest::ServedCore served_ {"shell-queue"};
    CScanRequestQueue queue_ {served_.proxy};
};

TEST_F(ScanQueueTest, EveryPushPostsOneNoticeAndEachNoticePopsOneRequestInOrder)
{
    WNDCLASSEX wc {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = QueueProc;
    wc.lpszClassName = "ShellQueueTest";
    RegisterClassEx(&wc);
    HWND window = CreateWindowEx(0, "ShellQueueTest", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    g_queue = &queue_;
    queue_.SetTarget(window, kScanRequestMessage);

    // Pushes from the interface thread and from another thread before the window handles any.
    const std::vector<std::string> paths {"/home/u/a", "/home/u/b"};
    queue_.Push(kCustomScan, &paths);
    std::thread scheduler([&] {
        queue_.PushKind(kQuickScan);
        queue_.PushKind(kFullScan);
    });
    // Joining before the last push fixes the order of the four requests, which the expected list
    // relies on.
    scheduler.join();
    queue_.Push(kQuickScan);
    MSG msg {};
    // PeekMessage returns at once when no message is left, which ends the loop; GetMessage would
    // wait.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
    EXPECT_EQ(g_notices, 4);
    // Each text is kind/flag, then the paths. Push gives flag 1 and PushKind flag 0, so the quick
    // scan appears once as "0/0" from the thread and once as "0/1" from here.
    EXPECT_EQ(g_popped, (std::vector<std::string> {"2/1:/home/u/a:/home/u/b", "0/0", "1/0", "0/1"}));
    CScanRequest none;
    EXPECT_FALSE(queue_.Pop(none));
    g_queue = nullptr;
    DestroyWindow(window);
    EXPECT_EQ(Calls(), "") << "queueing calls no service";
}

TEST_F(ScanQueueTest, ExecuteCreatesAndStartsByKindAndTheCurrentTaskFollows)
{
    auto& core = *served_.core;
    struct Case {
        CScanRequest request;
        std::int64_t task;
        std::string calls;
    };
    // The order matters: the fake core numbers tasks from 100, and the action request passes on
    // the current task, which is 102 from the custom scan before it. Kind 9 makes no call and
    // returns 0.
    const Case cases[] = {
        {{kQuickScan, {}, {}, 0}, 100, "CreateQuickScanner() StartTask(100)"},
        {{kFullScan, {}, {}, 1}, 101, "CreateFullScanner() StartTask(101)"},
        {{kCustomScan, {"/x", "/y"}, {}, 1}, 102, "CreateCustomScanner(/x,/y) StartTask(102)"},
        {{kActionRun, {}, {{7, KorvelAV::ACTION_QUARANTINE}}, 1}, 103,
            "CreateActionPerformer(7:" + std::to_string(KorvelAV::ACTION_QUARANTINE) + ",102) StartTask(103)"},
        {{9, {}, {}, 1}, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(queue_.Execute(c.request), c.task) << c.calls;
        EXPECT_EQ(Calls(), c.calls);
    }
    EXPECT_EQ(queue_.GetCurrentTask(), 103) << "an unknown kind keeps the current task";

    core.taskStates[103] = 1;
    EXPECT_TRUE(queue_.IsCurrentRunning());
    core.taskStates[103] = 0;
    EXPECT_FALSE(queue_.IsCurrentRunning());
    queue_.PauseCurrent();
    queue_.ResumeCurrent();
    queue_.StopCurrent();
    EXPECT_EQ(Calls(), "GetTaskInfo(103) GetTaskInfo(103) PauseTask(103) ResumeTask(103) StopTask(103)");

    core.refuseTasks = true;
    queue_.StopCurrent();
    EXPECT_FALSE(queue_.IsCurrentRunning()) << "a refusal reads as not running";
    EXPECT_EQ(queue_.Execute({kQuickScan, {}, {}, 1}), 0);
    EXPECT_EQ(queue_.GetCurrentTask(), 103);
    EXPECT_TRUE(served_.proxy.IsConnected()) << "a refusal keeps the connection";
}

TEST_F(ScanQueueTest, WithoutATaskOrWithoutTheCoreNothingIsCalledAndTheCurrentTaskStays)
{
    queue_.StopCurrent();
    queue_.PauseCurrent();
    queue_.ResumeCurrent();
    EXPECT_FALSE(queue_.IsCurrentRunning());
    EXPECT_EQ(Calls(), "") << "no task started yet";

    // No task has this number in the core, so any later change of the current task is easy to see.
    queue_.SetCurrentTask(55);
    served_.Stop();
    served_.proxy.Disconnect();
    EXPECT_EQ(queue_.Execute({kFullScan, {}, {}, 1}), 0);
    EXPECT_EQ(queue_.GetCurrentTask(), 55);
    EXPECT_FALSE(queue_.IsCurrentRunning());
    // A task the service created but refused to start is no current task either.
    served_.Start();
    ASSERT_TRUE(served_.proxy.IsConnected());
    served_.core->refuseStart = true;
    EXPECT_EQ(queue_.Execute({kQuickScan, {}, {}, 1}), 0);
    EXPECT_EQ(queue_.GetCurrentTask(), 55);
    served_.core->refuseStart = false;
    // The number is 101 because the refused start had already used up 100 for the task it created.
    EXPECT_EQ(queue_.Execute({kQuickScan, {}, {}, 1}), 101);
    EXPECT_EQ(queue_.GetCurrentTask(), 101);
    EXPECT_EQ(Calls(), "CreateQuickScanner() StartTask(100) CreateQuickScanner() StartTask(101)");
}

}  // namespace
