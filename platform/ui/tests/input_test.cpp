// Input through the driver: caption drags, window regions, see-through children, capture,
// double clicks, leave and hover, timers on the virtual clock, painting order.
#include <gtest/gtest.h>

#include "platform/ui/driver.h"
#include "platform/ui/tests/ui_testkit.h"

using uitest::Recorder;
using Log = std::vector<std::string>;

namespace {

class Input : public ::testing::Test {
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
        for (HWND h : made_)
            if (IsWindow(h))
                DestroyWindow(h);
        driver_.Pump();
        ReleaseCapture();
    }
    HWND Make(const char* name, DWORD style, int x, int y, int w, int h, HWND parent = nullptr, bool dbl = false)
    {
        HWND hwnd
            = CreateWindowEx(0, Recorder::ClassName(dbl), name, style, x, y, w, h, parent, nullptr, nullptr, nullptr);
        made_.push_back(hwnd);
        return hwnd;
    }
    Log Only(std::initializer_list<UINT> keep)
    {
        Log out;
        for (const auto& line : Recorder::Instance().Take({}))
            for (UINT m : keep)
                if (line.size() > uitest::MessageName(m).size()
                    && line.compare(
                           line.size() - uitest::MessageName(m).size(), std::string::npos, uitest::MessageName(m))
                        == 0
                    && line[line.size() - uitest::MessageName(m).size() - 1] == ':')
                    out.push_back(line);
        return out;
    }
    ui::testing::Driver driver_;
    std::vector<HWND> made_;
};

TEST_F(Input, DraggingTheCaptionMovesTheWindow)
{
    HWND w = Make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
    RECT before;
    GetWindowRect(w, &before);
    const POINT grab {before.left + 100, before.top + 8 + 10};  // inside the caption band
    ASSERT_EQ(SendMessage(w, WM_NCHITTEST, 0, MAKELPARAM(grab.x, grab.y)), HTCAPTION);
    Recorder::Instance().Clear();
    driver_.Drag(grab, POINT {grab.x + 40, grab.y + 25});
    RECT after;
    GetWindowRect(w, &after);
    EXPECT_EQ(after.left, before.left + 40);
    EXPECT_EQ(after.top, before.top + 25);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    const Log log = Only({WM_SYSCOMMAND, WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE, WM_CAPTURECHANGED});
    EXPECT_EQ(log, (Log {"w:WM_SYSCOMMAND", "w:WM_ENTERSIZEMOVE", "w:WM_CAPTURECHANGED", "w:WM_EXITSIZEMOVE"}));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Input, AWindowRegionKeepsAPointOutOfHitTestsAndClicksReachTheWindowBelow)
{
    HWND below = Make("below", WS_POPUP | WS_VISIBLE, 0, 0, 400, 400);
    HWND round = Make("round", WS_POPUP | WS_VISIBLE, 100, 100, 100, 100);
    // Only the middle of the window belongs to it.
    ASSERT_TRUE(SetWindowRgn(round, CreateRectRgn(25, 25, 75, 75), TRUE));
    EXPECT_EQ(WindowFromPoint(POINT {150, 150}), round);
    EXPECT_EQ(WindowFromPoint(POINT {105, 105}), below);
    EXPECT_EQ(SendMessage(round, WM_NCHITTEST, 0, MAKELPARAM(105, 105)), HTNOWHERE);
    Recorder::Instance().Clear();
    driver_.Click(POINT {150, 150});
    EXPECT_EQ(Only({WM_LBUTTONDOWN, WM_LBUTTONUP}), (Log {"round:WM_LBUTTONDOWN", "round:WM_LBUTTONUP"}));
    driver_.Click(POINT {105, 105});
    EXPECT_EQ(Only({WM_LBUTTONDOWN, WM_LBUTTONUP}), (Log {"below:WM_LBUTTONDOWN", "below:WM_LBUTTONUP"}));
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(round, copy), SIMPLEREGION);
    RECT box;
    GetRgnBox(copy, &box);
    EXPECT_EQ(box.left, 25);
    DeleteObject(copy);
}

TEST_F(Input, ASeeThroughChildGivesWayToASiblingBelowAndElseTakesTheClick)
{
    HWND parent = Make("parent", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
    HWND over = Make("over", WS_CHILD | WS_VISIBLE, 10, 10, 200, 40, parent);
    HWND under = Make("under", WS_CHILD | WS_VISIBLE, 100, 10, 50, 40, parent);
    SetWindowLongPtr(over, GWL_EXSTYLE, WS_EX_TRANSPARENT);
    EXPECT_EQ(WindowFromPoint(POINT {120, 30}), under) << "a sibling below at the point";
    EXPECT_EQ(WindowFromPoint(POINT {30, 30}), over) << "nothing below but the parent";
    Recorder::Instance().Clear();
    driver_.Click(POINT {30, 30});
    EXPECT_EQ(Only({WM_LBUTTONDOWN, WM_LBUTTONUP}), (Log {"over:WM_LBUTTONDOWN", "over:WM_LBUTTONUP"}));
    // A see-through top-level window lets the point through to the window below.
    HWND top = Make("top", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    SetWindowLongPtr(top, GWL_EXSTYLE, WS_EX_TRANSPARENT | WS_EX_TOPMOST);
    SetWindowPos(top, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(WindowFromPoint(POINT {30, 30}), over);
}

TEST_F(Input, CaptureGetsTheMouseOutsideTheWindowInClientCoordinates)
{
    HWND a = Make("a", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    Make("b", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    POINT seen {-1, -1};
    Recorder::Instance().handler = [&](HWND h, UINT m, WPARAM, LPARAM l, LRESULT*) {
        if (h == a && m == WM_LBUTTONDOWN)
            SetCapture(a);
        if (h == a && m == WM_MOUSEMOVE)
            seen = POINT {GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        if (h == a && m == WM_LBUTTONUP)
            ReleaseCapture();
        return false;
    };
    driver_.Press(POINT {50, 50});
    Recorder::Instance().Clear();
    driver_.MoveTo(POINT {250, 30});
    EXPECT_EQ(seen.x, 250);
    EXPECT_EQ(seen.y, 30);
    driver_.Release(POINT {250, 30});
    EXPECT_EQ(Only({WM_MOUSEMOVE, WM_LBUTTONUP, WM_CAPTURECHANGED}),
        (Log {"a:WM_MOUSEMOVE", "a:WM_MOUSEMOVE", "a:WM_LBUTTONUP", "a:WM_CAPTURECHANGED"}));
    // Without capture the same point belongs to b.
    driver_.Click(POINT {250, 30});
    EXPECT_EQ(Only({WM_LBUTTONDOWN}), (Log {"b:WM_LBUTTONDOWN"}));
}

struct ClickCase {
    const char* name;
    bool dblclks;
    std::uint64_t gapMs;
    int dx;
    Log expected;
};

class DoubleClicks : public Input, public ::testing::WithParamInterface<ClickCase> { };

TEST_P(DoubleClicks, FollowTheClassStyleTimeAndDistance)
{
    const ClickCase& c = GetParam();
    Make("w", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, c.dblclks);
    driver_.Click(POINT {20, 20});
    driver_.Advance(c.gapMs);
    Recorder::Instance().Clear();
    driver_.Click(POINT {20 + c.dx, 20});
    EXPECT_EQ(Only({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DoubleClicks,
    ::testing::Values(ClickCase {"Quick", true, 100, 0, {"w:WM_LBUTTONDBLCLK"}},
        ClickCase {"ClassWithoutDblClks", false, 100, 0, {"w:WM_LBUTTONDOWN"}},
        ClickCase {"TooSlow", true, 600, 0, {"w:WM_LBUTTONDOWN"}},
        ClickCase {"TooFar", true, 100, 5, {"w:WM_LBUTTONDOWN"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Input, LeaveAndHoverArriveOnceEachOnTheVirtualClock)
{
    HWND a = Make("a", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    Make("b", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    driver_.MoveTo(POINT {10, 10});
    TRACKMOUSEEVENT t;
    t.dwFlags = TME_LEAVE | TME_HOVER;
    t.hwndTrack = a;
    t.dwHoverTime = 300;
    ASSERT_TRUE(TrackMouseEvent(&t));
    Recorder::Instance().Clear();
    driver_.Advance(200);
    EXPECT_TRUE(Only({WM_MOUSEHOVER}).empty());
    driver_.Advance(150);
    EXPECT_EQ(Only({WM_MOUSEHOVER}), (Log {"a:WM_MOUSEHOVER"}));
    driver_.Advance(1000);
    EXPECT_TRUE(Only({WM_MOUSEHOVER}).empty()) << "hover comes once per request";
    driver_.MoveTo(POINT {250, 10});
    driver_.MoveTo(POINT {260, 10});
    EXPECT_EQ(Only({WM_MOUSELEAVE}), (Log {"a:WM_MOUSELEAVE"}));
}

TEST_F(Input, TimersFollowTheVirtualClock)
{
    HWND w = Make("w", WS_POPUP, 0, 0, 10, 10);
    ASSERT_EQ(SetTimer(w, 7, 100, nullptr), 7u);
    static int procCalls = 0;
    procCalls = 0;
    const UINT_PTR threadTimer = SetTimer(nullptr, 0, 250, [](HWND, UINT, UINT_PTR, DWORD) { ++procCalls; });
    ASSERT_NE(threadTimer, 0u);
    Recorder::Instance().Clear();
    driver_.Advance(99);
    EXPECT_TRUE(Only({WM_TIMER}).empty());
    driver_.Advance(1);
    EXPECT_EQ(Only({WM_TIMER}).size(), 1u);
    driver_.Advance(400);
    EXPECT_EQ(Only({WM_TIMER}).size(), 4u);
    EXPECT_EQ(procCalls, 2);
    EXPECT_TRUE(KillTimer(w, 7));
    EXPECT_FALSE(KillTimer(w, 7));
    driver_.Advance(300);
    EXPECT_TRUE(Only({WM_TIMER}).empty());
    KillTimer(nullptr, threadTimer);
}

TEST_F(Input, PaintComesAfterOtherMessagesParentsFirstAndClipsChildren)
{
    HWND parent = Make("parent", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 200, 200);
    HWND child = Make("child", WS_CHILD | WS_VISIBLE, 50, 50, 50, 50, parent);
    driver_.Pump();
    Recorder::Instance().Clear();
    HRGN clip = nullptr;
    Recorder::Instance().handler = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (m != WM_PAINT)
            return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        if (h == parent) {
            RECT box;
            EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION) << "the child's area is cut out of the parent's";
            clip = reinterpret_cast<HRGN>(1);
        }
        EndPaint(h, &ps);
        *r = 0;
        return true;
    };
    RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    PostMessage(child, WM_APP, 0, 0);
    driver_.Pump();
    EXPECT_EQ(Only({WM_APP, WM_PAINT, WM_ERASEBKGND}),
        (Log {"child:0x8000", "parent:WM_PAINT", "parent:WM_ERASEBKGND", "child:WM_PAINT", "child:WM_ERASEBKGND"}));
    (void)child;
    EXPECT_NE(clip, nullptr);
    RECT update;
    EXPECT_FALSE(GetUpdateRect(parent, &update, FALSE)) << "painting validated the window";
}

}  // namespace
