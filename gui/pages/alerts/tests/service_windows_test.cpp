// The repair progress window from the sample skin: the bar follows the forwarded progress
// (modulo 100 above 100), a failure is told before it closes, the end closes it, and so does the
// core service running again. The start window animates and shows the tray's start-up state
// while the service starts, and takes both away when it closes.
#include "gui/skin/tests/skin_dialog_fixture.h"
#include "gui/pages/alerts/tests/scripted_dialog.h"

#include <functional>
#include <string>
#include <vector>

#include "gui/pages/alerts/ServiceWindows.h"
#include "platform/ui/resources.h"

namespace {

using namespace skintest;

// The cases expect 1 when the window ends by itself, so this value in a result can mean only that
// the script left it open.
constexpr INT_PTR kStillOpen = -99;
constexpr UINT WM_RUN_SCRIPT = WM_APP + 1;
constexpr UINT WM_AFTER_SCRIPT = WM_APP + 2;

// Runs the real repair window modally with two changes: a script plays from inside its message
// loop, and a reported failure is counted.
class Repair : public CDlgCoreRepair {
public:
    using CDlgCoreRepair::CDlgCoreRepair;
    std::function<void(Repair&)> script;
    int failures = 0;
    BOOL OnInitDialog() override
    {
        const BOOL r = CDlgCoreRepair::OnInitDialog();
        // Posted, not sent, so the script waits until OnInitDialog has returned and the modal loop
        // handles messages.
        PostMessage(WM_RUN_SCRIPT);
        return r;
    }

protected:
    // Replaces the base's report without calling it, so nothing has to be dismissed while a case
    // runs.
    void ShowRepairFailed() override { ++failures; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_RUN_SCRIPT) {
            if (script)
                script(*this);
            // Queued behind whatever the script itself posted, which is therefore handled before
            // the window is ended from outside.
            PostMessage(WM_AFTER_SCRIPT);
            return 0;
        }
        if (message == WM_AFTER_SCRIPT) {
            EndDialog(static_cast<int>(kStillOpen));
            return 0;
        }
        return CDlgCoreRepair::WindowProc(message, wParam, lParam);
    }
};

// Asks the control itself, so the cases can compare what is on screen with what the window's
// Position() says.
int BarPosition(HWND dialog)
{
    return static_cast<int>(::SendDlgItemMessage(dialog, CDlgCoreRepair::kProgress, PBM_GETPOS, 0, 0));
}

class ServiceWindows : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        // A fatal failure here also keeps the test body from running, so no case works on a window
        // without its skin.
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        ui::SetScreenSize(1280, 1024);
    }
};

TEST_F(ServiceWindows, TheRepairBarFollowsTheProgressAndTheEndsCloseIt)
{
    struct Case {
        std::vector<int> progress;
        int position;
        INT_PTR result;
        int failures;
    };
    // 250 leaves 250 % 100 = 50, while 100 itself stays 100. The negative codes end the window
    // with 1 and leave the bar at 30; -2 also counts one failure, -1 counts none.
    const Case cases[] = {
        {{0, 40}, 40, kStillOpen, 0},
        {{250}, 50, kStillOpen, 0},
        {{100}, 100, kStillOpen, 0},
        {{30, -2}, 30, 1, 1},
        {{30, -1}, 30, 1, 0},
    };
    for (const Case& c : cases) {
        // The state stays 1 throughout, so the service's state does not close the window here;
        // only the progress codes can.
        Repair repair([] { return 1; });
        int shown = -1;
        repair.script = [&](Repair& self) {
            // WPARAM is unsigned; widening with the sign lets -2 read as -2 again once it is cast
            // back.
            for (int p : c.progress)
                self.SendMessage(WM_CORE_REPAIR_PROGRESS, static_cast<WPARAM>(static_cast<INT_PTR>(p)));
            // The ending cases expect 30 here as well, so the window must still exist after -1 or
            // -2: ending it takes effect only when the script gives control back to the loop.
            if (::IsWindow(self.m_hWnd))
                shown = BarPosition(self.m_hWnd);
        };
        EXPECT_EQ(repair.DoModal(), c.result) << c.progress.back();
        EXPECT_EQ(repair.Position(), c.position) << c.progress.back();
        EXPECT_EQ(shown, c.position) << c.progress.back();
        EXPECT_EQ(repair.failures, c.failures) << c.progress.back();
    }
}

// With a tick every 500 ms, the one at 500 still reads state 1. The state changes just after it,
// so nothing happens up to 999, and the tick at 1000 reads 2 and closes the window with 1.
TEST_F(ServiceWindows, TheRepairWindowClosesOnTheTickAfterTheServiceRunsAgain)
{
    int state = 1;
    Repair repair([&] { return state; });
    repair.script = [&](Repair&) {
        driver.Advance(500);
        state = 2;
        driver.Advance(499);
        EXPECT_TRUE(::IsWindowVisible(repair.m_hWnd));
        driver.Advance(1);
    };
    EXPECT_EQ(repair.DoModal(), 1);
}

TEST_F(ServiceWindows, TheCompatibilityNoticeShowsItsTextAndFades)
{
    CDlgAlertCompatibility notice;
    notice.SetText("Another real-time scanner is installed.");
    ASSERT_TRUE(notice.Create(CDlgAlertCompatibility::kTemplate));
    char text[128] = "";
    ::GetDlgItemText(notice.m_hWnd, CDlgAlertCompatibility::kText, text, sizeof text);
    EXPECT_STREQ(text, "Another real-time scanner is installed.");
    // Ten seconds on show and eleven steps of 200 ms, 12200 ms in all, bring the notice to its
    // end. It was created without a modal loop, so Closed() gives the result and the window is
    // destroyed by hand.
    driver.Advance(10000 + 11 * 200);
    EXPECT_EQ(notice.Closed(), IDOK);
    notice.DestroyWindow();
}

class RecordingTray : public ServiceStartTray {
public:
    std::vector<std::string> calls;
    std::uint32_t AddStartState(const std::string& tip) override
    {
        calls.push_back("add " + tip);
        // A fixed id, so "remove 41" in the calls proves that the window hands back the very id it
        // was given.
        return 41;
    }
    void RemoveStartState(std::uint32_t id) override { calls.push_back("remove " + std::to_string(id)); }
};

using Start = alerttest::Scripted<CDlgServiceStart>;

TEST_F(ServiceWindows, TheStartWindowAnimatesWhileTheServiceStartsAndClearsTheTrayStateWhenItCloses)
{
    struct Case {
        const char* name;
        bool forward;  // message 2057 instead of the service's state
        INT_PTR result;
    };
    const Case cases[] = {{"the service leaves the starting state", false, 1}, {"the main window ends it", true, 1}};
    for (const Case& c : cases) {
        RecordingTray tray;
        int state = 2;
        Start start([&] { return state; }, tray);
        bool animating = false, centred = false;
        std::vector<std::string> trayWhileOpen;
        start.script = [&](Start& self) {
            // Copied while the window is open: the state must be added by now and not yet removed.
            trayWhileOpen = tray.calls;
            const HWND picture = self.Picture().Window();
            animating = picture && ::IsWindowVisible(picture) && self.Picture().FrameCount() > 1 && self.Picture().Animating();
            RECT w {}, p {};
            ::GetWindowRect(self.m_hWnd, &w);
            ::GetWindowRect(picture, &p);
            // Centred means equal gaps left and right: a picture from 50 to 150 in a window from 0
            // to 200 leaves 50 on both sides.
            centred = (p.left - w.left) == (w.right - p.right) && p.top - w.top == CDlgServiceStart::kAnimationTop;
            // A whole tick with the state still 2 must leave the window open.
            driver.Advance(CDlgServiceStart::kTickMs);
            EXPECT_TRUE(::IsWindowVisible(self.m_hWnd)) << "still starting";
            if (c.forward) {
                self.SendMessage(WM_CORE_REPAIR_PROGRESS, 0);
            } else {
                // The window polls the state, so the change shows only at the next tick.
                state = 1;
                driver.Advance(CDlgServiceStart::kTickMs);
            }
        };
        EXPECT_EQ(start.DoModal(), c.result) << c.name;
        EXPECT_EQ(trayWhileOpen, std::vector<std::string> {"add Ulmara Devive is starting"}) << c.name;
        EXPECT_EQ(tray.calls, (std::vector<std::string> {"add Ulmara Devive is starting", "remove 41"})) << c.name;
        EXPECT_TRUE(animating) << c.name;
        EXPECT_TRUE(centred) << c.name;
        // The dialog object outlives its window, so its picture can still be asked after DoModal.
        EXPECT_FALSE(start.Picture().Animating()) << "the animation stops with the window";
    }
}

}  // namespace
