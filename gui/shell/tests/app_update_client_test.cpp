// The update client's hand-over to the interface thread: calls queued from a worker run on the
// thread that owns the dispatcher, in order, only when it handles its messages; one that throws
// does not stop the next; calls still queued when the dispatcher goes are dropped. The client
// queue's poster reaches the main window only once there is one.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "gui/shell/AppUpdateClient.h"
#include "gui/shell/Utilities.h"
#include "platform/ui/driver.h"
#include "platform/ui/ui.h"

namespace {

using KorvelAV::Shell::CInterfaceDispatcher;
using KorvelAV::Shell::CMainWindowPoster;

TEST(InterfaceDispatcher, RunsWorkerCallsOnItsThreadInOrderWhenPumped)
{
    ui::testing::Driver driver;
    CInterfaceDispatcher dispatcher;
    const std::thread::id self = std::this_thread::get_id();
    std::vector<int> ran;
    bool elsewhere = false;
    std::thread worker([&] {
        for (int i = 1; i <= 3; ++i) {
            dispatcher.Post([&, i] {
                elsewhere = elsewhere || std::this_thread::get_id() != self;
                if (i == 2)
                    throw std::runtime_error("a failing call");
                ran.push_back(i);
            });
        }
    });
    worker.join();
    EXPECT_TRUE(ran.empty()) << "nothing runs before the thread handles its messages";
    driver.Pump();
    EXPECT_EQ(ran, (std::vector<int> {1, 3}));
    EXPECT_FALSE(elsewhere);
}

TEST(InterfaceDispatcher, DropsCallsStillQueuedWhenItGoes)
{
    ui::testing::Driver driver;
    bool ran = false;
    {
        CInterfaceDispatcher dispatcher;
        dispatcher.Post([&] { ran = true; });
    }
    driver.Pump();
    EXPECT_FALSE(ran);
}

TEST(MainWindowPoster, PostsToTheMainWindowOnlyOnceThereIsOne)
{
    ui::testing::Driver driver;
    CMainWindowPoster poster;
    KorvelAV::Shell::SetMainWindow(nullptr);
    EXPECT_FALSE(poster.Post(WM_APP + 7, 1, 2));

    static UINT seen = 0;
    static WPARAM seenW = 0;
    WNDCLASSEX wc;
    wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_APP + 7) {
            seen = message;
            seenW = wParam;
            return 0;
        }
        return ::DefWindowProc(hwnd, message, wParam, lParam);
    };
    wc.lpszClassName = "PosterTestWindow";
    ::RegisterClassEx(&wc);
    const HWND window = ::CreateWindowEx(0, "PosterTestWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    KorvelAV::Shell::SetMainWindow(window);
    EXPECT_TRUE(poster.Post(WM_APP + 7, 5, 0));
    driver.Pump();
    EXPECT_EQ(seen, WM_APP + 7u);
    EXPECT_EQ(seenW, 5u);
    KorvelAV::Shell::SetMainWindow(nullptr);
    ::DestroyWindow(window);
}

}  // namespace
