// Queues across threads, sends and posts, message order of window operations, hooks and
// subclassing.
#include <atomic>
#include <condition_variable>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "platform/ui/tests/ui_testkit.h"
#include "platform/ui/ui.h"

using uitest::PumpUntil;
using uitest::Recorder;

namespace {

using Log = std::vector<std::string>;

// WM_APP posts are filed under wParam as the sender, with lParam as its sequence number. WM_APP +
// 1 is a stateless question answered with twice wParam, so windows that have no Sink attached can
// still be sent it.
struct Sink {
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg == WM_APP) {
            // GWLP_USERDATA must hold the Sink before a WM_APP is delivered. Tests that never set
            // it send their live windows only WM_APP + 1.
            auto* self = reinterpret_cast<Sink*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
            std::lock_guard lock(self->mutex);
            self->received[static_cast<int>(wParam)].push_back(static_cast<int>(lParam));
            // The count goes up after the value is stored, so once the full total is seen, every
            // value is in the map.
            ++self->count;
            return 0;
        }
        if (msg == WM_APP + 1)
            return static_cast<LRESULT>(wParam) * 2;
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    static const char* Class()
    {
        // The static initializer registers the class once, even when several threads make their
        // first call together. This matters because some tests create Sink windows on their own
        // threads.
        static const bool registered = [] {
            WNDCLASSEX wc;
            wc.lpfnWndProc = &Proc;
            wc.lpszClassName = "Sink";
            return RegisterClassEx(&wc) != 0;
        }();
        (void)registered;
        return "Sink";
    }
    std::mutex mutex;
    std::map<int, std::vector<int>> received;
    // Atomic, so a wait condition can poll it without taking the mutex.
    std::atomic<int> count {0};
};

TEST(Queues, EightPostersArriveCompleteAndInOrderPerSender)
{
    Sink sink;
    HWND hwnd = CreateWindowEx(0, Sink::Class(), "sink", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    // Must happen before the posters start, since the first WM_APP already goes through this
    // pointer.
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&sink));
    constexpr int kSenders = 8, kEach = 2000;
    std::vector<std::thread> posters;
    for (int s = 0; s < kSenders; ++s)
        posters.emplace_back([&, s] {
            // A failed ASSERT inside the lambda returns from that poster only, not from the test.
            for (int i = 0; i < kEach; ++i)
                ASSERT_TRUE(PostMessage(hwnd, WM_APP, static_cast<WPARAM>(s), i));
        });
    // This thread owns the window, so it has to pump for the posts to be delivered. It does so
    // while the posters are still running, until 8 * 2000 = 16000 messages have arrived.
    EXPECT_TRUE(PumpUntil([&] { return sink.count == kSenders * kEach; }));
    for (auto& t : posters)
        t.join();
    // Order is checked only within one sender; how the eight streams interleave is left open.
    for (int s = 0; s < kSenders; ++s) {
        const auto& got = sink.received[s];
        ASSERT_EQ(got.size(), static_cast<std::size_t>(kEach)) << "sender " << s;
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(got[static_cast<std::size_t>(i)], i) << "sender " << s << " out of order";
    }
    DestroyWindow(hwnd);
}

TEST(Queues, PostAndSendToADestroyedWindowFailAndAStaleHandleNeverReachesItsSuccessor)
{
    HWND first = CreateWindowEx(0, Sink::Class(), "a", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(DestroyWindow(first));
    // Clears the error code, so the value checked below can only come from the failed post.
    SetLastError(0);
    EXPECT_FALSE(PostMessage(first, WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // A live Sink would answer 42 here, so 0 shows that the procedure was not reached.
    EXPECT_EQ(SendMessage(first, WM_APP + 1, 21, 0), 0);
    EXPECT_FALSE(IsWindow(first));
    // The freed slot is reused with a new generation.
    HWND second = CreateWindowEx(0, Sink::Class(), "b", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    // Even if the slot is the same, the handle values must differ, or the old handle would name
    // the new window.
    EXPECT_NE(first, second);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(SendMessage(second, WM_APP + 1, 21, 0), 42);
    EXPECT_FALSE(SetWindowText(first, "x"));
    // A handle value made up from a plain number must also be turned down with 0 rather than
    // followed as a pointer.
    EXPECT_EQ(GetWindowLongPtr(reinterpret_cast<HWND>(0x12345678), GWL_STYLE), 0);
    DestroyWindow(second);
}

TEST(Queues, SendToAWindowOfAThreadThatEndsReturns)
{
    // Guards hwnd and sending, the two values handed between the threads.
    std::mutex m;
    std::condition_variable cv;
    HWND hwnd = nullptr;
    bool sending = false;
    std::thread owner([&] {
        // A window belongs to the thread that creates it, so it has to be made here to lose its
        // owner when this thread ends.
        HWND h = CreateWindowEx(0, Sink::Class(), "doomed", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        // Held from before hwnd is published until the wait below releases it, so the change of
        // sending cannot slip in unnoticed between the two.
        std::unique_lock lock(m);
        hwnd = h;
        cv.notify_all();
        // Ends without ever handling its queue.
        cv.wait(lock, [&] { return sending; });
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return hwnd != nullptr; });
    }
    std::atomic<bool> returned {false};
    std::thread sender([&] {
        {
            // The inner scope frees the mutex before the send. If it were still held there, the
            // owner could not come back from its wait and end while the send was pending.
            std::lock_guard lock(m);
            sending = true;
            cv.notify_all();
        }
        // The owner may already be gone or may still be on its way out when this runs. In both
        // cases the send has to return; if it did not, the join of this thread would hang.
        SendMessage(hwnd, WM_APP + 1, 1, 0);
        returned = true;
    });
    owner.join();
    sender.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(IsWindow(hwnd)) << "windows of an ended thread are gone";
}

TEST(Queues, SendAcrossThreadsIsAnsweredWhileTheOwnerWaitsInItsOwnSend)
{
    // The owner of A sends to B's thread while B's thread sends to A: each is answered inside
    // the other's wait, so neither deadlocks.
    HWND a = CreateWindowEx(0, Sink::Class(), "a", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // Written by the other thread and polled by this one, hence atomic. Non-null means B exists
    // and can be sent to.
    std::atomic<HWND> b {nullptr};
    std::atomic<bool> stop {false};
    LRESULT fromA = 0;
    std::thread other([&] {
        b = CreateWindowEx(0, Sink::Class(), "b", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        // Blocks until the main thread runs A's procedure, either in its pump or inside its own
        // send to B. The answer is 5 * 2 = 10.
        fromA = SendMessage(a, WM_APP + 1, 5, 0);
        PumpUntil([&] { return stop.load(); });
        DestroyWindow(b);
    });
    ASSERT_TRUE(PumpUntil([&] { return b.load() != nullptr; }));
    // B's thread may still be waiting for A's answer at this point, and must serve this request
    // from within that wait: 7 * 2 = 14.
    EXPECT_EQ(SendMessage(b, WM_APP + 1, 7, 0), 14);
    // Zero stands for "not answered yet", which works because the expected reply is not zero.
    ASSERT_TRUE(PumpUntil([&] { return fromA != 0; }));
    EXPECT_EQ(fromA, 10);
    stop = true;
    // Posted after stop is set, so a pump that is waiting for messages wakes up and looks at its
    // condition again.
    PostMessage(b, WM_NULL, 0, 0);
    other.join();
    DestroyWindow(a);
}

TEST(Queues, SendMessageTimeoutGivesUpOnAThreadThatDoesNotListen)
{
    std::mutex m;
    std::condition_variable cv;
    HWND hwnd = nullptr;
    bool release = false;
    // This thread owns a window but blocks on a condition variable, which does not serve sent
    // messages. It destroys the window itself, because only the owning thread may do that.
    std::thread deaf([&] {
        HWND h = CreateWindowEx(0, Sink::Class(), "deaf", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        std::unique_lock lock(m);
        hwnd = h;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        DestroyWindow(h);
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return hwnd != nullptr; });
    }
    // A marker that is not a possible reply: an answered call would store 3 * 2 = 6, and a
    // timed-out one must leave 99 alone.
    DWORD_PTR result = 99;
    EXPECT_EQ(SendMessageTimeout(hwnd, WM_APP + 1, 3, 0, SMTO_NORMAL, 50, &result), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(result, 99u);
    {
        // The thread is released only after the timeout has been checked; any earlier and it could
        // leave its wait during the 50 ms.
        std::lock_guard lock(m);
        release = true;
        cv.notify_all();
    }
    deaf.join();
}

TEST(Queues, QuitComesAfterPostedMessagesAndEndsGetMessage)
{
    HWND hwnd = CreateWindowEx(0, Sink::Class(), "q", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // Quit is requested before the post, yet must be retrieved after it: the first GetMessage
    // yields WM_APP + 1, the second WM_QUIT.
    PostQuitMessage(3);
    PostMessage(hwnd, WM_APP + 1, 0, 0);
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_APP + 1u);
    // GetMessage returns 0 for WM_QUIT, which is what ends a normal message loop. The exit code 3
    // travels in wParam.
    EXPECT_FALSE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    DestroyWindow(hwnd);
}

// Recorder is one shared instance, so each test starts with no handler and an empty log, and
// leaves no handler behind.
class MessageOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        Recorder::ClassName();
        Recorder::Instance().handler = nullptr;
        Recorder::Instance().Clear();
    }
    void TearDown() override
    {
        Recorder::Instance().handler = nullptr;
        // Destroying a parent takes its children along, and a test may have destroyed windows
        // itself, so each handle is checked before use.
        for (HWND h : made_)
            if (IsWindow(h))
                DestroyWindow(h);
    }
    // The rectangle is the same for all windows: position 10, 20 and size 200 by 100. For a child
    // window the menu parameter carries the control id, which is why id is cast to HMENU.
    HWND Make(const char* name, DWORD style, HWND parent = nullptr, int id = 0)
    {
        HWND h = CreateWindowEx(0, Recorder::ClassName(), name, style, 10, 20, 200, 100, parent,
            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
        made_.push_back(h);
        return h;
    }
    std::vector<HWND> made_;
};

TEST_F(MessageOrder, CreationOfAVisibleTopLevelWindowAndAChild)
{
    HWND top = Make("top", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // Size and position are reported before the window is shown. Activation and focus fall between
    // WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED of the showing step.
    EXPECT_EQ(Recorder::Instance().Take(),
        (Log {"top:WM_NCCREATE", "top:WM_NCCALCSIZE", "top:WM_CREATE", "top:WM_SIZE", "top:WM_MOVE",
            "top:WM_SHOWWINDOW", "top:WM_WINDOWPOSCHANGING", "top:WM_ACTIVATEAPP", "top:WM_NCACTIVATE",
            "top:WM_ACTIVATE", "top:WM_SETFOCUS", "top:WM_WINDOWPOSCHANGED"}));
    EXPECT_EQ(GetActiveWindow(), top);
    EXPECT_EQ(GetFocus(), top);

    // A child is shown without any activation or focus messages. Its parent hears of it through
    // WM_PARENTNOTIFY, after the child's WM_MOVE and before it is shown.
    Make("kid", WS_CHILD | WS_VISIBLE, top, 7);
    EXPECT_EQ(Recorder::Instance().Take(),
        (Log {"kid:WM_NCCREATE", "kid:WM_NCCALCSIZE", "kid:WM_CREATE", "kid:WM_SIZE", "kid:WM_MOVE",
            "top:WM_PARENTNOTIFY", "kid:WM_SHOWWINDOW", "kid:WM_WINDOWPOSCHANGING", "kid:WM_WINDOWPOSCHANGED"}));
}

TEST_F(MessageOrder, DestructionGoesParentFirstForDestroyAndChildrenFirstForNcDestroy)
{
    HWND top = Make("top", WS_POPUP | WS_VISIBLE);
    HWND a = Make("a", WS_CHILD | WS_VISIBLE, top, 1);
    Make("a1", WS_CHILD, a, 2);
    Make("b", WS_CHILD, top, 3);
    // Puts the focus on a child, so that the log shows where its loss falls during destruction.
    SetFocus(a);
    Recorder::Instance().Clear();
    ASSERT_TRUE(DestroyWindow(top));
    // The window is hidden first, then focus and activation are given up, and only then does
    // destruction start. WM_DESTROY walks top, a, a1, b; WM_NCDESTROY walks a1, a, b, top, so a
    // parent outlives its children.
    EXPECT_EQ(Recorder::Instance().Take(),
        (Log {"top:WM_WINDOWPOSCHANGING", "top:WM_WINDOWPOSCHANGED", "a:WM_KILLFOCUS", "top:WM_NCACTIVATE",
            "top:WM_ACTIVATE", "top:WM_ACTIVATEAPP", "top:WM_DESTROY", "a:WM_DESTROY", "a1:WM_DESTROY", "b:WM_DESTROY",
            "a1:WM_NCDESTROY", "a:WM_NCDESTROY", "b:WM_NCDESTROY", "top:WM_NCDESTROY"}));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(MessageOrder, MovingAndSizing)
{
    HWND top = Make("top", WS_POPUP | WS_VISIBLE);
    Recorder::Instance().Clear();
    MoveWindow(top, 50, 60, 300, 200, TRUE);
    EXPECT_EQ(Recorder::Instance().Take({WM_NCHITTEST, WM_PAINT, WM_ERASEBKGND, WM_NCPAINT}),
        (Log {
            "top:WM_WINDOWPOSCHANGING", "top:WM_NCCALCSIZE", "top:WM_WINDOWPOSCHANGED", "top:WM_MOVE", "top:WM_SIZE"}));
    RECT r;
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, 50);
    // Top 60 plus height 200 gives 260; MoveWindow takes a size, while the rectangle holds edges.
    EXPECT_EQ(r.bottom, 260);
    // A move of the same size: no WM_SIZE.
    MoveWindow(top, 70, 60, 300, 200, TRUE);
    // Only the left edge changed, from 50 to 70. WM_NCCALCSIZE is still expected although the size
    // stayed the same.
    EXPECT_EQ(Recorder::Instance().Take({WM_NCHITTEST, WM_PAINT, WM_ERASEBKGND, WM_NCPAINT}),
        (Log {"top:WM_WINDOWPOSCHANGING", "top:WM_NCCALCSIZE", "top:WM_WINDOWPOSCHANGED", "top:WM_MOVE"}));
}

// An immediate update of a whole tree paints only what is on screen: a visible window under a
// hidden parent is not painted.
TEST_F(MessageOrder, AnImmediateUpdatePaintsNothingUnderAHiddenParent)
{
    HWND top = Make("top", WS_POPUP | WS_VISIBLE);
    // Created without WS_VISIBLE. The button below has the style itself but is still off screen
    // because of this parent.
    HWND page = Make("page", WS_CHILD, top, 1);
    HWND button = Make("button", WS_CHILD | WS_VISIBLE, page, 2);
    Make("shown", WS_CHILD | WS_VISIBLE, top, 3);
    // The button asks for its paint itself, as a control does when its state changes.
    InvalidateRect(button, nullptr, TRUE);
    Recorder::Instance().Clear();
    // RDW_UPDATENOW paints before the call returns, so the log can be read right away without
    // pumping.
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Log paints;
    for (const std::string& line : Recorder::Instance().Take())
        if (line.size() > 9 && line.compare(line.size() - 9, 9, ":WM_PAINT") == 0)
            paints.push_back(line);
    EXPECT_EQ(paints, (Log {"top:WM_PAINT", "shown:WM_PAINT"}));
}

TEST_F(MessageOrder, ActivationAndFocusMoveBetweenTwoWindows)
{
    HWND one = Make("one", WS_POPUP | WS_VISIBLE);
    HWND edit = Make("edit", WS_CHILD | WS_VISIBLE, one, 5);
    HWND two = Make("two", WS_POPUP | WS_VISIBLE);
    // Also makes "one" the active window again, so the switch to "two" below is a real change.
    SetFocus(edit);
    Recorder::Instance().Clear();
    SetActiveWindow(two);
    // The old window is deactivated first, then the new one is raised and activated, and the focus
    // moves last. It goes to "two" itself, as nothing in it had been focused.
    EXPECT_EQ(Recorder::Instance().Take(),
        (Log {"one:WM_NCACTIVATE", "one:WM_ACTIVATE", "two:WM_WINDOWPOSCHANGING", "two:WM_WINDOWPOSCHANGED",
            "two:WM_NCACTIVATE", "two:WM_ACTIVATE", "edit:WM_KILLFOCUS", "two:WM_SETFOCUS"}));
    EXPECT_EQ(GetFocus(), two);
    EXPECT_EQ(GetTopWindow(nullptr), two);
    // Giving the focus to a control of the other window activates that window first.
    SetFocus(edit);
    const Log log = Recorder::Instance().Take();
    // Only the two ends of the sequence are fixed here: it starts with "two" losing activation and
    // finishes with the control gaining the focus.
    EXPECT_EQ(log.front(), "two:WM_NCACTIVATE");
    EXPECT_EQ(log.back(), "edit:WM_SETFOCUS");
    EXPECT_EQ(GetActiveWindow(), one);
}

// Hook procedures are plain functions with no parameter for user data, so the handles, switches
// and results they share with the tests live in this single instance.
struct HookLog {
    static HookLog& I()
    {
        static HookLog h;
        return h;
    }
    Log lines;
    HHOOK cbt = nullptr, call = nullptr, keyboard = nullptr;
    bool refuseCreate = false;
    bool swallowKeys = false;
    // The raw lParam of each keystroke the hook saw, in order; its size also tells the test how
    // many keys have been handled.
    std::vector<LPARAM> keyBits;
};

// Logs the event before deciding, so a refused creation is logged too. A non-zero result for
// HCBT_CREATEWND refuses the window; everything else goes on to the next hook.
LRESULT CbtHook(int code, WPARAM wParam, LPARAM lParam)
{
    char cls[64] = "";
    if (code == HCBT_CREATEWND) {
        auto* cbt = reinterpret_cast<CBT_CREATEWND*>(lParam);
        HookLog::I().lines.push_back(std::string("cbt:create ") + cbt->lpcs->lpszClass);
        if (HookLog::I().refuseCreate)
            return 1;
    } else if (code == HCBT_DESTROYWND) {
        // The window still exists while this hook runs, so its class name can be read.
        GetClassName(reinterpret_cast<HWND>(wParam), cls, sizeof cls);
        HookLog::I().lines.push_back(std::string("cbt:destroy ") + cls);
    } else if (code == HCBT_ACTIVATE) {
        HookLog::I().lines.push_back("cbt:activate");
    } else if (code == HCBT_SETFOCUS) {
        HookLog::I().lines.push_back("cbt:focus");
    }
    return CallNextHookEx(HookLog::I().cbt, code, wParam, lParam);
}

// Notes a chosen few messages before the window procedure gets them. Others, such as WM_NCCREATE,
// pass unlogged, which is why the expected list has gaps.
LRESULT CallWndHook(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* cwp = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION)
        switch (cwp->message) {
        case WM_CREATE:
        case WM_DESTROY:
        case WM_NCDESTROY:
        case WM_SHOWWINDOW:
            HookLog::I().lines.push_back("call:" + uitest::MessageName(cwp->message));
            break;
        case WM_WINDOWPOSCHANGING: {
            const auto* pos = reinterpret_cast<const WINDOWPOS*>(cwp->lParam);
            // Tells showing and hiding apart by the flags; a plain move or resize gets no suffix.
            HookLog::I().lines.push_back(std::string("call:WM_WINDOWPOSCHANGING")
                + ((pos->flags & SWP_SHOWWINDOW)        ? " show"
                        : (pos->flags & SWP_HIDEWINDOW) ? " hide"
                                                        : ""));
            break;
        }
        default:
            break;
        }
    return CallNextHookEx(HookLog::I().call, code, wParam, lParam);
}

// The key is recorded before the swallow switch is looked at, so a test can wait for a swallowed
// key by counting keyBits.
LRESULT KeyboardHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION) {
        HookLog::I().keyBits.push_back(lParam);
        HookLog::I().lines.push_back("key:" + std::to_string(wParam));
        if (HookLog::I().swallowKeys)
            return 1;
    }
    return CallNextHookEx(HookLog::I().keyboard, code, wParam, lParam);
}

}  // namespace

// Key injection lives with the driver; declared here to keep this test about hooks.
namespace ui {
// Declared outside the unnamed namespace; inside it, this would name a different function with
// internal linkage.
void InjectKey(UINT vk, bool down);
}

TEST(Hooks, CbtAndCallWndProcSeeWhatMenuSkinningWatches)
{
    auto& h = HookLog::I();
    // Drops all state of an earlier test, including hook handles, so each test has to unhook
    // before it ends.
    h = HookLog {};
    h.cbt = SetWindowsHookEx(WH_CBT, &CbtHook, nullptr, GetCurrentThreadId());
    h.call = SetWindowsHookEx(WH_CALLWNDPROC, &CallWndHook, nullptr, GetCurrentThreadId());
    ASSERT_NE(h.cbt, nullptr);
    ASSERT_NE(h.call, nullptr);
    HWND w
        = CreateWindowEx(0, Recorder::ClassName(), "menu", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    // SW_SHOWNA shows without activating, so no "cbt:activate" or "cbt:focus" is expected below.
    ShowWindow(w, SW_SHOWNA);
    ShowWindow(w, SW_HIDE);
    DestroyWindow(w);
    EXPECT_EQ(h.lines,
        (Log {"cbt:create Recorder", "call:WM_CREATE", "call:WM_SHOWWINDOW", "call:WM_WINDOWPOSCHANGING show",
            "call:WM_SHOWWINDOW", "call:WM_WINDOWPOSCHANGING hide", "cbt:destroy Recorder", "call:WM_DESTROY",
            "call:WM_NCDESTROY"}));
    // A CBT hook that refuses the creation makes it fail.
    h.lines.clear();
    h.refuseCreate = true;
    EXPECT_EQ(CreateWindowEx(0, Recorder::ClassName(), "no", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    // Reset before unhooking, so that no later window creation is refused.
    h.refuseCreate = false;
    EXPECT_TRUE(UnhookWindowsHookEx(h.cbt));
    EXPECT_TRUE(UnhookWindowsHookEx(h.call));
    // The second removal must fail, because the handle stopped being valid with the first.
    EXPECT_FALSE(UnhookWindowsHookEx(h.call));
}

TEST(Hooks, KeyboardHookGetsTheKeystrokeBitsAndCanSwallowTheKey)
{
    auto& h = HookLog::I();
    h = HookLog {};
    HWND w = CreateWindowEx(
        0, Recorder::ClassName(), "keys", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    // Keystrokes go to the focused window, so this one must have the focus before keys are
    // injected.
    SetFocus(w);
    h.keyboard = SetWindowsHookEx(WH_KEYBOARD, &KeyboardHook, nullptr, GetCurrentThreadId());
    Recorder::Instance().Clear();
    ui::InjectKey('A', true);
    ui::InjectKey('A', true);  // auto-repeat
    ui::InjectKey('A', false);
    ui::InjectKey(VK_MENU, true);
    ui::InjectKey('F', true);
    ui::InjectKey('F', false);
    ui::InjectKey(VK_MENU, false);
    // Three events for A, two for Alt and two for F make 7. The hook runs as the messages are
    // retrieved, so the wait has to pump.
    PumpUntil([&] { return h.keyBits.size() >= 7; }, std::chrono::seconds(5));
    ASSERT_EQ(h.keyBits.size(), 7u);
    // Narrowed to 32 unsigned bits, so that shifting a release, which has bit 31 set, does not
    // drag the sign along.
    const auto bits = [&](std::size_t i) { return static_cast<std::uint32_t>(h.keyBits[i]); };
    EXPECT_EQ(bits(0) & 0xFFFF, 1u) << "repeat count";
    EXPECT_EQ((bits(0) >> 16) & 0xFF, 0x1Eu) << "scan code of A";
    // One shift checks three flags together: bit 29 context, bit 30 previous state, bit 31
    // transition.
    EXPECT_EQ(bits(0) >> 29, 0u) << "no context, up before, going down";
    EXPECT_EQ((bits(1) >> 30) & 1, 1u) << "auto-repeat: was down before";
    // The top two bits are both set on a release, giving binary 11, which is 3.
    EXPECT_EQ(bits(2) >> 30, 3u) << "release: previous state and transition set";
    // Index 4 is the press of F: two presses and a release of A and the press of Alt come before
    // it.
    EXPECT_EQ((bits(4) >> 29) & 1, 1u) << "F with Alt held has the context bit";
    // A hook returning non-zero throws the key away: the window never sees it.
    h.swallowKeys = true;
    Recorder::Instance().Clear();
    ui::InjectKey('B', true);
    PumpUntil([&] { return h.keyBits.size() >= 8; }, std::chrono::seconds(5));
    MSG msg;
    // Drains the queue, so a WM_KEYDOWN that got past the hook would have reached the recorder by
    // the time its log is read.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
    for (const auto& line : Recorder::Instance().Take())
        EXPECT_EQ(line.find("WM_KEYDOWN"), std::string::npos) << line;
    UnhookWindowsHookEx(h.keyboard);
    // Releases B so that it does not count as held down afterwards. The hook is already gone, so
    // this one is not swallowed.
    ui::InjectKey('B', false);
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
    DestroyWindow(w);
}

namespace {
std::vector<std::string> gChain;
// The end of the chain: it answers WM_APP itself and calls nothing further for it.
LRESULT Base(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_APP) {
        gChain.push_back("base");
        return 1;
    }
    return DefWindowProc(h, m, w, l);
}
// DefSubclassProc hands the message to the next subclass and finally to the original procedure.
// Without that call the chain would stop here.
LRESULT Named(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR id, DWORD_PTR)
{
    if (m == WM_APP)
        gChain.push_back("sub" + std::to_string(id));
    return DefSubclassProc(h, m, w, l);
}
}  // namespace

TEST(Subclassing, SubclassersComeOffInAnyOrderAndTheChainStaysWhole)
{
    WNDCLASSEX wc;
    wc.lpfnWndProc = &Base;
    wc.lpszClassName = "SubBase";
    RegisterClassEx(&wc);
    HWND w = CreateWindowEx(0, "SubBase", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    const auto original = GetWindowLongPtr(w, GWLP_WNDPROC);
    // The same function is installed three times; the id is what keeps the entries apart.
    for (UINT_PTR id : {1, 2, 3})
        ASSERT_TRUE(SetWindowSubclass(w, &Named, id, 0));
    // A send within one thread returns after the whole chain has run, so gChain is complete when
    // it is copied out.
    const auto chain = [&] {
        gChain.clear();
        SendMessage(w, WM_APP, 0, 0);
        return gChain;
    };
    // The subclass installed last is called first.
    EXPECT_EQ(chain(), (Log {"sub3", "sub2", "sub1", "base"}));
    // Taking out the middle entry must leave 3 linked to 1.
    ASSERT_TRUE(RemoveWindowSubclass(w, &Named, 2));
    EXPECT_EQ(chain(), (Log {"sub3", "sub1", "base"}));
    ASSERT_TRUE(RemoveWindowSubclass(w, &Named, 3));
    EXPECT_EQ(chain(), (Log {"sub1", "base"}));
    ASSERT_TRUE(RemoveWindowSubclass(w, &Named, 1));
    EXPECT_EQ(chain(), (Log {"base"}));
    // With the last subclass gone, the procedure pointer must equal the one saved before the first
    // was installed.
    EXPECT_EQ(GetWindowLongPtr(w, GWLP_WNDPROC), original) << "the window procedure is the class's again";
    EXPECT_FALSE(RemoveWindowSubclass(w, &Named, 1));
    // Plain window-procedure replacement chains through CallWindowProc.
    static WNDPROC previous = nullptr;
    // SetWindowLongPtr returns the procedure it replaces. The lambda may not capture, or it could
    // not become a plain function pointer, so it reaches that value through the static variable.
    previous = reinterpret_cast<WNDPROC>(SetWindowLongPtr(
        w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            if (m == WM_APP)
                gChain.push_back("raw");
            return CallWindowProc(previous, h, m, wp, lp);
        })));
    EXPECT_EQ(chain(), (Log {"raw", "base"}));
    DestroyWindow(w);
}
