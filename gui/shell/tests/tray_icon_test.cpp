// The tray icon on the headless tray host: which state shows, tips, ids, the animation on a
// virtual clock, the re-add after a host restart, the owner check and the mouse messages.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "gui/shell/TrayIcon.h"
#include "gui/skin/SkinResourceRedirect.h"
#include "gui/skin/SkinScheme.h"
#include "platform/shell/tray.h"
#include "platform/ui/clock.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"

namespace {

using korvelav::testing::Eventually;
using KorvelAV::Shell::CwapTrayIcon;

HICON AnyIcon(UINT) { return CopyIcon(LoadIcon(nullptr, IDI_APPLICATION)); }

// What the host shows of the tray's icon; null when it shows none.
std::unique_ptr<Platform::Shell::TrayIcon> Shown(const CwapTrayIcon& tray)
{
    for (const auto& icon : Platform::Shell::testing::TrayIcons())
        if (icon.hwnd == tray.Window() && icon.id == CwapTrayIcon::kIconId)
            return std::make_unique<Platform::Shell::TrayIcon>(icon);
    return nullptr;
}

std::string TipShown(const CwapTrayIcon& tray)
{
    auto icon = Shown(tray);
    return icon ? icon->tip : "<none>";
}

class TrayIconTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = ui::SetClock(clock_); }
    void TearDown() override { ui::SetClock(previous_); }

    std::shared_ptr<ui::VirtualClock> clock_ = std::make_shared<ui::VirtualClock>();
    std::shared_ptr<ui::Clock> previous_;
};

TEST_F(TrayIconTest, TheHighestSetShowsTheNewestAmongEquals)
{
    const std::string seventy(70, 'x');
    struct Case {
        const char* name;
        std::function<void(CwapTrayIcon&)> run;
    } cases[] = {
        {"a higher set shows at once; removing its states shows the base again",
            [](CwapTrayIcon& t) {
                const auto base = t.AddState(0, "base");
                EXPECT_EQ(TipShown(t), "base");
                t.AddState(2, "scan");
                EXPECT_EQ(TipShown(t), "scan");
                EXPECT_EQ(t.CurrentIconSet(), 2u);
                EXPECT_EQ(t.IconPosition(), 12u) << "set 2 starts at position 12";
                EXPECT_EQ(t.RemoveState(2, 0), base);
                EXPECT_EQ(TipShown(t), "base");
            }},
        {"equal sets: the newer shows; removing it by id shows the first",
            [](CwapTrayIcon& t) {
                const auto one = t.AddState(2, "one");
                const auto two = t.AddState(2, "two");
                EXPECT_EQ(t.CurrentStateId(), two);
                EXPECT_EQ(t.RemoveState(2, two), one);
                EXPECT_EQ(TipShown(t), "one");
            }},
        {"a lower set waits below; the newest of the highest remaining set follows",
            [](CwapTrayIcon& t) {
                t.AddState(2, "scan a");
                t.AddState(3, "start");
                const auto c = t.AddState(2, "scan c");
                t.AddState(0, "base");
                EXPECT_EQ(TipShown(t), "start");
                EXPECT_EQ(t.RemoveState(3, 0), c);
                EXPECT_EQ(TipShown(t), "scan c");
            }},
        {"removing a state that is not shown, or an unknown id, leaves the icon",
            [](CwapTrayIcon& t) {
                const auto base = t.AddState(0, "base");
                const auto scan = t.AddState(2, "scan");
                EXPECT_EQ(t.RemoveState(0, base), scan);
                EXPECT_EQ(t.RemoveState(1, 999), scan);
                EXPECT_EQ(t.RemoveState(3, 0), scan);
                EXPECT_EQ(TipShown(t), "scan");
                EXPECT_EQ(t.IconPosition(), 12u);
            }},
        {"the last state gone removes the icon; a new state adds it again",
            [](CwapTrayIcon& t) {
                const auto update = t.AddState(1, "update");
                EXPECT_EQ(t.RemoveState(1, update), 0u);
                EXPECT_FALSE(Shown(t));
                EXPECT_EQ(t.CurrentStateId(), 0u);
                t.AddState(1, "again");
                EXPECT_EQ(TipShown(t), "again");
                EXPECT_EQ(t.IconPosition(), 2u) << "set 1 starts at position 2";
            }},
        {"removal by owner takes that set's states of that owner only",
            [](CwapTrayIcon& t) {
                const auto base = t.AddState(0, "base");
                t.AddState(2, "x", 4242);
                const auto other = t.AddState(2, "other owner", 4343);
                t.AddState(2, "y", 4242);
                t.RemoveOwnerStates(2, 4242);
                EXPECT_EQ(t.CurrentStateId(), other);
                t.RemoveOwnerStates(2, 4343);
                EXPECT_EQ(t.CurrentStateId(), base);
            }},
        {"tips: 62 bytes when added, 63 when changed, shown or not",
            [&](CwapTrayIcon& t) {
                const auto low = t.AddState(0, seventy);
                EXPECT_EQ(TipShown(t), seventy.substr(0, 62));
                t.SetStateText(low, seventy);
                EXPECT_EQ(TipShown(t), seventy.substr(0, 63));
                const auto high = t.AddState(3, "start");
                t.SetStateText(low, std::string(70, 'y'));
                EXPECT_EQ(TipShown(t), "start");
                t.RemoveState(3, high);
                EXPECT_EQ(TipShown(t), std::string(63, 'y'));
            }},
        {"the id passes from 4294967295 to 1, never 0",
            [](CwapTrayIcon& t) {
                t.SetLastId(4294967294u);
                EXPECT_EQ(t.AddState(0, "a"), 4294967295u);
                EXPECT_EQ(t.AddState(0, "b"), 1u);
                EXPECT_EQ(t.AddState(0, "c"), 2u);
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CwapTrayIcon tray(AnyIcon);
        tray.Init();
        ASSERT_TRUE(tray.Window());
        c.run(tray);
    }
}

TEST_F(TrayIconTest, ABadIconTableThrows)
{
    CwapTrayIcon tray(AnyIcon, {{500, 2}, {421, 0}});
    try {
        tray.Init();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "CwapTrayIcon::Init - Internal error!");
    }
}

TEST_F(TrayIconTest, ASetOneStateCyclesTenIconsOnTheClock)
{
    CwapTrayIcon tray(AnyIcon);
    tray.Init();
    tray.AddState(1, "update");
    ASSERT_TRUE(Eventually([&] { return tray.AnimationTimerRunning(); }));
    ASSERT_EQ(tray.IconPosition(), 2u);
    for (std::size_t step = 1; step <= 12; ++step) {
        clock_->Advance(CwapTrayIcon::kAnimationMs);
        const std::size_t expected = 2 + step % 10;
        ASSERT_TRUE(Eventually([&] { return tray.IconPosition() == expected; })) << "step " << step;
    }
    // Set 0 shows its base variant.
    tray.SetBaseVariant(1);
    tray.RemoveState(1, 0);
    tray.AddState(0, "base");
    clock_->Advance(CwapTrayIcon::kAnimationMs);
    EXPECT_TRUE(Eventually([&] { return tray.IconPosition() == 1u; }));
}

TEST_F(TrayIconTest, AHostRestartAddsTheSameStateAgain)
{
    CwapTrayIcon tray(AnyIcon);
    tray.Init();
    tray.AddState(0, "base");
    const auto scan = tray.AddState(2, "scanning");
    Platform::Shell::testing::RestartTray();
    ASSERT_TRUE(Eventually([&] { return TipShown(tray) == "scanning"; }));
    EXPECT_EQ(tray.CurrentStateId(), scan);
    EXPECT_TRUE(Eventually([&] { return tray.AnimationTimerRunning(); }));
    clock_->Advance(CwapTrayIcon::kAnimationMs);
    EXPECT_TRUE(Eventually([&] { return tray.IconPosition() == 13u; })) << "the animation goes on";
}

TEST_F(TrayIconTest, AnEndedOwnersStateGoesWithinOneCheck)
{
    CwapTrayIcon tray(AnyIcon);
    tray.Init();
    const auto base = tray.AddState(0, "base");
    const pid_t owner = ::fork();
    if (owner == 0) {
        ::pause();
        ::_exit(0);
    }
    tray.AddState(2, "owned", owner);
    ASSERT_TRUE(Eventually([&] { return tray.OwnerTimerRunning(); }));
    EXPECT_EQ(TipShown(tray), "owned");
    // Ended, not yet reaped: the next check removes the state.
    ::kill(owner, SIGKILL);
    ASSERT_TRUE(Eventually([&] {
        siginfo_t info {};
        return ::waitid(P_PID, owner, &info, WEXITED | WNOWAIT | WNOHANG) == 0 && info.si_pid == owner;
    }));
    clock_->Advance(CwapTrayIcon::kOwnerCheckMs);
    EXPECT_TRUE(Eventually([&] { return tray.CurrentStateId() == base; }));
    EXPECT_EQ(TipShown(tray), "base");
    EXPECT_TRUE(Eventually([&] { return !tray.OwnerTimerRunning(); }));
    ::waitpid(owner, nullptr, 0);
}

TEST_F(TrayIconTest, MouseEventsReachTheTargetThreadOnlyOnceItIsSet)
{
    CwapTrayIcon tray(AnyIcon);
    tray.Init();
    tray.AddState(0, "base");
    const UINT notify = RegisterWindowMessage("wapShellNotify");
    MSG msg;
    // Handled on the tray thread before the send returns: with no target nothing is posted.
    SendMessage(tray.Window(), notify, CwapTrayIcon::kIconId, WM_LBUTTONDBLCLK);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0x658, 0x65A, PM_REMOVE));

    tray.SetNotifyTarget(GetCurrentThreadId());
    struct Case {
        UINT mouse;
        UINT expected;  // 0: nothing
    } cases[] = {
        {WM_LBUTTONDBLCLK, CwapTrayIcon::kDoubleClickMessage},
        {WM_RBUTTONUP, CwapTrayIcon::kRightButtonUpMessage},
        {NIN_BALLOONUSERCLICK, CwapTrayIcon::kBalloonClickMessage},
        {WM_LBUTTONDOWN, 0},
        {WM_MOUSEMOVE, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mouse);
        ASSERT_TRUE(Platform::Shell::testing::ClickTrayIcon(tray.Window(), CwapTrayIcon::kIconId, c.mouse));
        // An ignored event is followed by a right-button release: the next message must be that.
        if (!c.expected) {
            ASSERT_TRUE(Platform::Shell::testing::ClickTrayIcon(tray.Window(), CwapTrayIcon::kIconId, WM_RBUTTONUP));
        }
        ASSERT_TRUE(Eventually([&] { return PeekMessage(&msg, nullptr, 0x658, 0x65A, PM_REMOVE) != FALSE; }));
        EXPECT_EQ(msg.message, c.expected ? c.expected : CwapTrayIcon::kRightButtonUpMessage);
        EXPECT_EQ(msg.hwnd, nullptr) << "a thread message";
    }
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0x658, 0x65A, PM_REMOVE));
}

TEST(TrayIconSkin, TheSampleSkinHoldsEveryIconOfTheFourSets)
{
    ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
    InstallResourceHooks();
    std::size_t loaded = 0;
    for (const auto& set : CwapTrayIcon::DefaultIconSets()) {
        for (UINT k = 0; k < set.count; ++k) {
            HICON icon = CwapTrayIcon::LoadProgramIcon(set.firstIcon + k);
            EXPECT_TRUE(icon) << set.firstIcon + k;
            if (icon) {
                ++loaded;
                DestroyIcon(icon);
            }
        }
    }
    EXPECT_EQ(loaded, 29u);
    RemoveResourceHooks();
}

}  // namespace
