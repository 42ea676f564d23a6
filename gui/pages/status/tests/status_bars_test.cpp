// The protection status bars: the pass geometry as a table, then bars and bodies from the sample
// skin in a plain frame, through the driver: the header's icon frames, selecting bodies, the
// immediate and automatic expands, unknown keys, clicks and a list destroyed mid-animation.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gui/pages/status/ProtectionStatusBars.h"
#include "gui/skin/tests/skin_dialog_fixture.h"

namespace {

using namespace KorvelAV::Status;
using namespace skintest;

// Checks the bar animation at two levels. The first test runs AnimationPass on plain BarFrame
// values, with no window. The others put a CProtectionStatusBarList into a real frame window,
// drive it through its keys or with clicks, wait for the animation to end and then compare window
// rectangles, visibility and pass counts. Keys returned by AddBar and AddBody link the calls: a
// bar comes first, then its bodies, then selecting or expanding. Clicks on controls in a body come
// back through the callback into clicks.
BarFrame Frame(int y, bool expanded, int height, int full = 100, int headerHeight = 26)
{
    BarFrame f;
    f.startX = f.headerX = 4;
    f.startY = f.headerY = y;
    f.headerWidth = 458;
    f.headerHeight = headerHeight;
    f.expanded = expanded;
    f.hasBody = true;
    f.fullWidth = 458;
    f.fullHeight = full;
    f.bodyWidth = 458;
    f.bodyHeight = height;
    f.bodyX = 4;
    // The body starts on the header's last pixel row: y 35 with a header of 26 gives 60.
    f.bodyY = y + headerHeight - 1;
    return f;
}

TEST(StatusBarPass, GeometryTable)
{
    // heights, headerYs and hidden hold one entry per bar, in the order of bars. The check loop
    // indexes them by the bar's position, so a shorter vector would be read past its end.
    struct Case {
        const char* name;
        std::vector<BarFrame> bars;
        int step;
        bool moved;
        std::vector<int> heights, headerYs;
        std::vector<bool> hidden;
    };
    // A step of 0 takes a tenth of fullHeight, here 10 pixels, while 1000 finishes in one pass. A
    // collapsing body of 30 goes to 20 and one of 5 stops at 0, where it is hidden. The header
    // below moves by the same growth: 62 + 10 = 72.
    const Case cases[] = {
        {"step 1000 fills a body at once", {Frame(35, true, 0)}, 1000, true, {100}, {35}, {false}},
        {"automatic step: a tenth of the full height", {Frame(35, true, 0)}, 0, true, {10}, {35}, {false}},
        {"a full body moves nothing", {Frame(35, true, 100)}, 0, false, {100}, {35}, {false}},
        {"a collapsing body shrinks", {Frame(35, false, 30)}, 0, true, {20}, {35}, {false}},
        {"a collapsed body is hidden", {Frame(35, false, 5)}, 0, true, {0}, {35}, {true}},
        {"the bar below follows the growth", {Frame(35, true, 0), Frame(62, false, 0)}, 0, true, {10, 0}, {35, 72},
            {false, true}},
        {"a header never rises above its start", {Frame(35, false, 40), Frame(62, false, 0)}, 1000, true, {0, 0},
            {35, 62}, {true, true}},
    };
    for (const auto& c : cases) {
        auto bars = c.bars;
        // AnimationPass changes the frames in place and returns whether anything moved, so it runs
        // on a copy of the constant table's bars.
        EXPECT_EQ(AnimationPass(bars, c.step), c.moved) << c.name;
        for (std::size_t i = 0; i < bars.size(); ++i) {
            EXPECT_EQ(bars[i].bodyHeight, c.heights[i]) << c.name << ", bar " << i;
            EXPECT_EQ(bars[i].headerY, c.headerYs[i]) << c.name << ", bar " << i;
            EXPECT_EQ(bars[i].hideBody, c.hidden[i]) << c.name << ", bar " << i;
            // 25 is the default header height of 26 less the shared row; the body keeps that
            // distance when its header moves.
            EXPECT_EQ(bars[i].bodyY, bars[i].headerY + 25) << c.name << ", bar " << i;
        }
    }
    // An automatic expand of a 100-pixel body takes ten moving passes.
    std::vector<BarFrame> bars {Frame(35, true, 0)};
    int passes = 0;
    // The pass that finds the body full returns false and ends the loop uncounted, so the count
    // covers the heights 10, 20 and so on up to 100.
    while (AnimationPass(bars, 0))
        ++passes;
    EXPECT_EQ(passes, 10);
}

LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

class StatusBars : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        // SetUp runs for each test, but a window class name can be registered just once in a
        // process; the static keeps the first result for the later tests.
        static const bool registered = [] {
            WNDCLASSEX wc {};
            wc.lpfnWndProc = FrameProc;
            wc.lpszClassName = "StatusBarsFrame";
            // A class background may be a system colour index plus one in place of a brush handle.
            wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
            return ::RegisterClassEx(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        frame_ = ::CreateWindowEx(0, "StatusBarsFrame", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 40, 40, 470, 400,
            nullptr, nullptr, nullptr, nullptr);
        host_.SubclassWindow(frame_);
        // The callback writes into this fixture, so the list must not outlive it.
        list_ = std::make_unique<CProtectionStatusBarList>(
            &host_, [this](unsigned bar, int control) { clicks.push_back({bar, control}); });
        driver.Pump();
    }
    // The list goes first because it was built on host_; the frame is destroyed once host_ has let
    // go of it.
    void TearDown() override
    {
        list_.reset();
        host_.UnsubclassWindow();
        ::DestroyWindow(frame_);
        driver.Pump();
        SkinDialogTest::TearDown();
    }
    // Waits up to ten seconds for the animation, then handles the messages still queued, so that
    // rectangles read afterwards are final. A failed assertion here leaves this helper but not the
    // calling test.
    void Settle()
    {
        ASSERT_TRUE(list_->WaitForAnimations(10000)) << "the animation did not end";
        driver.Pump();
    }
    // Gives a window's rectangle in the frame's client coordinates, the ones AddBar takes. The
    // frame stands at 40, 40 without a border, so a header at screen y 75 reads as 35.
    RECT Rect(CWnd* window)
    {
        RECT r {};
        ::GetWindowRect(window->GetSafeHwnd(), &r);
        POINT p {r.left, r.top};
        ::ScreenToClient(frame_, &p);
        return RECT {p.x, p.y, p.x + r.right - r.left, p.y + r.bottom - r.top};
    }
    // IsWindowVisible also needs the parents to be visible, which is why the frame is created with
    // WS_VISIBLE.
    bool Visible(CWnd* window) { return ::IsWindowVisible(window->GetSafeHwnd()) != FALSE; }

    HWND frame_ = nullptr;
    CWnd host_;
    std::unique_ptr<CProtectionStatusBarList> list_;
    std::vector<std::pair<unsigned, int>> clicks;
};

TEST_F(StatusBars, AnIconIndexOfFourOrMorePaintsTheFirstFrame)
{
    const unsigned bar = list_->AddBar(4, 35, "Threats");
    auto* header = list_->Header(bar);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->Title(), "Threats");
    const auto centre = [&](int icon) {
        list_->SetState(bar, icon);
        return Rgb(Shot(header->GetSafeHwnd()), 8, 8);
    };
    // A braced list is evaluated from left to right, so each picture is taken right after its own
    // SetState.
    const std::uint32_t frames[4] = {centre(0), centre(1), centre(2), centre(3)};
    EXPECT_NE(frames[0], frames[1]);
    EXPECT_NE(frames[1], frames[2]);
    EXPECT_NE(frames[2], frames[3]);
    // 5 tells a fallback to the first frame from a wrap: 5 modulo 4 would give frame 1, whose
    // pixel differs. 4 alone would pass either way.
    EXPECT_EQ(centre(5), frames[0]);
    EXPECT_EQ(centre(4), frames[0]);
}

TEST_F(StatusBars, ABodySelectedInACollapsedBarChangesOnlyTheIcon)
{
    const unsigned bar = list_->AddBar(4, 35, "Threats");
    const unsigned none = list_->AddBody(bar, 0, 9380);
    const unsigned some = list_->AddBody(bar, 1, 9381);
    ASSERT_NE(none, 0u);
    ASSERT_NE(some, 0u);
    // The first body added to a bar becomes its current one without a SelectBody call.
    EXPECT_EQ(list_->CurrentBody(bar), none);
    const RECT before = Rect(list_->Header(bar));
    list_->SelectBody(bar, some);
    driver.Pump();
    // The icon is the second argument the selected body was added with.
    EXPECT_EQ(list_->Header(bar)->Icon(), 1);
    EXPECT_EQ(list_->CurrentBody(bar), some);
    EXPECT_FALSE(list_->IsExpanded(bar));
    EXPECT_FALSE(list_->Animating());
    EXPECT_FALSE(Visible(list_->GetBodyWindow(bar, some)));
    EXPECT_FALSE(Visible(list_->GetBodyWindow(bar, none)));
    const RECT after = Rect(list_->Header(bar));
    EXPECT_EQ(after.top, before.top);
    // The body shows, whole, when the bar next expands.
    list_->ExpandNow(bar);
    Settle();
    CWnd* body = list_->GetBodyWindow(bar, some);
    EXPECT_TRUE(Visible(body));
    EXPECT_EQ(Rect(body).bottom - Rect(body).top, 48);
    EXPECT_EQ(Rect(body).top, 35 + 26 - 1);
}

TEST_F(StatusBars, AStepOf1000ExpandsInOnePassAndTheNextBarFollows)
{
    const unsigned first = list_->AddBar(4, 35, "Statistics");
    const unsigned statistics = list_->AddBody(first, 0, 9330);
    const unsigned second = list_->AddBar(4, 62, "Threats");
    list_->AddBody(second, 0, 9380);
    list_->ExpandNow(first);
    Settle();
    // One pass that moves, one that finds nothing left to move.
    EXPECT_EQ(list_->PassCount(), 2);
    EXPECT_TRUE(list_->IsExpanded(first));
    EXPECT_TRUE(list_->Header(first)->IsExpanded());
    EXPECT_FALSE(list_->Header(second)->IsExpanded());
    CWnd* body = list_->GetBodyWindow(first, statistics);
    EXPECT_TRUE(Visible(body));
    EXPECT_EQ(Rect(body).bottom - Rect(body).top, 64);
    // The second header keeps its start of 62 and is pushed down by the whole body: 62 + 64 = 126.
    EXPECT_EQ(Rect(list_->Header(second)).top, 62 + 64);

    // Expanding the other bar collapses the first and brings the second header back up.
    list_->ExpandNow(second);
    Settle();
    EXPECT_FALSE(list_->IsExpanded(first));
    EXPECT_FALSE(Visible(body));
    EXPECT_EQ(Rect(list_->Header(second)).top, 62);
    EXPECT_EQ(list_->CurrentBar(), second);
}

TEST_F(StatusBars, TheToggleExpandsStepByStepAndALinkReachesTheCallback)
{
    const unsigned bar = list_->AddBar(4, 35, "Threats");
    const unsigned threats = list_->AddBody(bar, 1, 9381);
    list_->SelectBody(bar, threats);
    CWnd* toggle = list_->Header(bar)->GetSkinControl(CProtectionStatusBarHeader::kToggle);
    ASSERT_NE(toggle, nullptr);
    RECT r {};
    ::GetWindowRect(toggle->GetSafeHwnd(), &r);
    // The rectangle is in screen coordinates, and so is the point the driver clicks.
    driver.Click(POINT {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    driver.Pump();
    Settle();
    EXPECT_TRUE(list_->IsExpanded(bar));
    // Four pixels (a tenth of 48) a pass: twelve moving passes and one more.
    EXPECT_EQ(list_->PassCount(), 13);
    CWnd* body = list_->GetBodyWindow(bar, threats);
    EXPECT_EQ(Rect(body).bottom - Rect(body).top, 48);

    CWnd* link = body->GetDlgItem(9385);
    ASSERT_NE(link, nullptr);
    ::GetWindowRect(link->GetSafeHwnd(), &r);
    driver.Click(POINT {r.left + 20, (r.top + r.bottom) / 2});
    driver.Pump();
    // The callback gets the bar's key and the control's id. The single entry also shows that the
    // click on the toggle did not reach it.
    EXPECT_EQ(clicks, (std::vector<std::pair<unsigned, int>> {{bar, 9385}}));
}

TEST_F(StatusBars, UnknownKeysDoNothing)
{
    const unsigned bar = list_->AddBar(4, 35, "Threats");
    const unsigned body = list_->AddBody(bar, 0, 9381);
    // 0 is the key that stands for failure, so real keys are never 0 in these tests.
    EXPECT_EQ(list_->AddBody(99, 1, 9380), 0u);
    list_->SelectBody(bar, 42);
    // The body key is valid but belongs to another bar: both keys have to match.
    list_->SelectBody(99, body);
    list_->SetTitle(99, "x");
    list_->SetState(99, 1);
    list_->SetBodyText(bar, 42, 9382, "x");
    list_->ShowBodyControl(99, body, 9382, false);
    list_->CenterBodyText(99, body, 9382);
    list_->Expand(99);
    list_->Collapse(99);
    list_->ExpandNow(99);
    EXPECT_EQ(list_->GetBodyWindow(99, body), nullptr);
    EXPECT_EQ(list_->GetBodyWindow(bar, 42), nullptr);
    EXPECT_EQ(list_->GetBodyText(bar, 42, 9382), "");
    EXPECT_EQ(list_->Header(99), nullptr);
    EXPECT_FALSE(list_->Animating());
    EXPECT_EQ(list_->CurrentBody(bar), body);
    EXPECT_EQ(list_->Header(bar)->Icon(), 0);
    EXPECT_EQ(list_->Header(bar)->Title(), "Threats");
    EXPECT_EQ(list_->GetBodyText(bar, body, 9382), "The computer holds %s");
    // The same setter with valid keys does change the text, so the unchanged text above comes from
    // the unknown key.
    list_->SetBodyText(bar, body, 9382, "21 threats");
    EXPECT_EQ(list_->GetBodyText(bar, body, 9382), "21 threats");
}

TEST_F(StatusBars, DestroyingTheListMidAnimationJoinsItsThread)
{
    const unsigned bar = list_->AddBar(4, 35, "Statistics");
    list_->AddBody(bar, 0, 9330);
    // At a tenth a pass the 64-pixel body moves 6 pixels at a time and needs eleven passes, which
    // leaves the animation unfinished after the first.
    list_->Expand(bar);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // PeekMessage with PM_NOREMOVE delivers messages sent from other threads but leaves posted
    // ones queued, so this thread can serve the animation while it waits. The deadline turns a
    // stuck animation into a failure instead of a hang.
    while (list_->PassCount() == 0 && std::chrono::steady_clock::now() < deadline) {
        MSG msg;
        ::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
        std::this_thread::yield();
    }
    ASSERT_GT(list_->PassCount(), 0) << "the animation never ran a pass";
    list_.reset();
    // The counter is static, so it can still be asked after the list is gone.
    EXPECT_EQ(CProtectionStatusBarList::RunningAnimations(), 0);
}

}  // namespace
