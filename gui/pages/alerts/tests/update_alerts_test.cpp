// The bases-outdated alert from the sample skin: it stays until a link, the updates link asks the
// main window for the updates page, and a second report while one is open opens no second one.
#include "gui/skin/tests/skin_dialog_fixture.h"

#include <atomic>
#include <thread>
#include <vector>

#include "common/testing/testkit.h"
#include "gui/pages/alerts/UpdateAlerts.h"
#include "gui/shell/Utilities.h"
#include "platform/ui/resources.h"

namespace {

using namespace skintest;
using korvelav::testing::Eventually;

constexpr INT_PTR kStillOpen = -99;

class Outdated : public CDlgAlertAVBasesOutdated {
public:
    std::function<void(Outdated&)> script;
    BOOL OnInitDialog() override
    {
        const BOOL r = CDlgAlertAVBasesOutdated::OnInitDialog();
        PostMessage(WM_APP + 1);
        return r;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP + 1) {
            if (script)
                script(*this);
            PostMessage(WM_APP + 2);
            return 0;
        }
        if (message == WM_APP + 2) {
            EndDialog(static_cast<int>(kStillOpen));
            return 0;
        }
        return CDlgAlertAVBasesOutdated::WindowProc(message, wParam, lParam);
    }
};

POINT CentreOf(HWND w)
{
    RECT r {};
    ::GetWindowRect(w, &r);
    return POINT {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class UpdateAlerts : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        ui::SetScreenSize(1280, 1024);
    }
};

TEST_F(UpdateAlerts, TheOutdatedAlertStaysUntilALinkAndTheUpdatesLinkAsksForTheUpdatesPage)
{
    static std::vector<WPARAM> pages;
    pages.clear();
    WNDCLASSEX wc {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_MAIN_SHOW_PAGE)
            pages.push_back(wp);
        return ::DefWindowProc(w, m, wp, lp);
    };
    wc.lpszClassName = "OutdatedTestMain";
    ::RegisterClassEx(&wc);
    HWND main = ::CreateWindowEx(0, wc.lpszClassName, "main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    KorvelAV::Shell::SetMainWindow(main);
    {
        Outdated alert;
        alert.script = [&](Outdated& self) {
            RECT r {};
            ::GetWindowRect(self.m_hWnd, &r);
            driver.Click(POINT {r.right - 6, r.top + 36});
            driver.Advance(60000);
            EXPECT_EQ(self.Alpha(), 255);
        };
        EXPECT_EQ(alert.DoModal(), kStillOpen) << "no click or time closes it";
    }
    for (UINT link : {CDlgAlertAVBasesOutdated::kUpdatesLink, 2806u}) {
        Outdated alert;
        alert.script = [&](Outdated& self) {
            driver.RouteThrough(self.m_hWnd);
            driver.Click(CentreOf(::GetDlgItem(self.m_hWnd, static_cast<int>(link))));
            driver.RouteThrough(nullptr);
        };
        EXPECT_EQ(alert.DoModal(), IDOK) << link;
        driver.Pump();
    }
    EXPECT_EQ(pages, std::vector<WPARAM> {15}) << "only the updates link asks for the page";
    EXPECT_TRUE(::IsWindowVisible(main)) << "and shows the main window";
    KorvelAV::Shell::SetMainWindow(nullptr);
    ::DestroyWindow(main);
}

TEST_F(UpdateAlerts, ASecondOutdatedReportOpensNoSecondAlert)
{
    Outdated first;
    INT_PTR second = 0;
    std::atomic<int> shows {0};
    first.script = [&](Outdated&) {
        // Straight: DoModal of another alert while this one is open.
        CDlgAlertAVBasesOutdated other;
        second = other.DoModal();
        // Through the raiser: its thread sees the open alert and shows nothing.
        CBasesOutdatedRaiser raiser([&] { ++shows; });
        EXPECT_TRUE(raiser.Raise());
        EXPECT_TRUE(Eventually([&] { return !raiser.Running(); }));
    };
    EXPECT_EQ(first.DoModal(), kStillOpen);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(CDlgAlertAVBasesOutdated::Open().load(), nullptr);

    // With none open the raiser's thread shows; a raise while its thread runs starts nothing.
    std::atomic<bool> release {false};
    CBasesOutdatedRaiser raiser([&] {
        ++shows;
        while (!release)
            std::this_thread::yield();
    });
    EXPECT_TRUE(raiser.Raise());
    EXPECT_FALSE(raiser.Raise());
    release = true;
    EXPECT_TRUE(Eventually([&] { return !raiser.Running(); }));
    EXPECT_EQ(shows.load(), 1);
}

}  // namespace
