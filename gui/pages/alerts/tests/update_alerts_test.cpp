// The update alerts from the sample skin: the bases-outdated alert stays until a link, its
// updates link asks the main window for the updates page, a second report while one is open
// opens no second one and reports are paced to one in 12 hours; the update-complete notice shows
// the update and the bases' information; the update-information alert's two layouts, its links
// and its box.
#include "gui/skin/tests/skin_dialog_fixture.h"
#include "gui/pages/alerts/tests/scripted_dialog.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "common/testing/testkit.h"
#include "gui/pages/alerts/UpdateAlerts.h"
#include "gui/shell/Utilities.h"
#include "platform/ui/resources.h"

namespace {

using namespace skintest;
using korvelav::testing::Eventually;

// Neither IDOK nor -1, the results these alerts give by themselves.
constexpr INT_PTR kStillOpen = -99;

// Runs the real alert modally and plays a script from its message loop. The alert has no time
// limit of its own, so the message after the script is what ends it when no link was clicked.
class Outdated : public CDlgAlertAVBasesOutdated {
public:
    std::function<void(Outdated&)> script;
    BOOL OnInitDialog() override
    {
        const BOOL r = CDlgAlertAVBasesOutdated::OnInitDialog();
        // Posted, so the script starts only after the initialisation has returned.
        PostMessage(WM_APP + 1);
        return r;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP + 1) {
            if (script)
                script(*this);
            // Comes after the script's own posted messages, so a link's effects are handled before
            // the alert is ended.
            PostMessage(WM_APP + 2);
            return 0;
        }
        if (message == WM_APP + 2) {
            // Reached when the script has not already closed the alert; a link's IDOK must win
            // over this value.
            EndDialog(static_cast<int>(kStillOpen));
            return 0;
        }
        return CDlgAlertAVBasesOutdated::WindowProc(message, wParam, lParam);
    }
};

// Screen coordinates, which the driver's clicks expect.
POINT CentreOf(HWND w)
{
    RECT r {};
    ::GetWindowRect(w, &r);
    return POINT {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class UpdateAlerts : public SkinDialogTest {
protected:
    // The skin is loaded before any alert is built, and a failure to load it stops the test there.
    // The fixed screen size keeps positions the same from run to run.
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
    // Static because the window procedure cannot capture, hence emptied at the start for a
    // repeated run.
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
    // The updates link finds its target through this global setting, which has to be taken back at
    // the end.
    KorvelAV::Shell::SetMainWindow(main);
    {
        Outdated alert;
        alert.script = [&](Outdated& self) {
            RECT r {};
            ::GetWindowRect(self.m_hWnd, &r);
            // Six pixels from the right edge and 36 below the top, a place on the alert without a
            // link.
            driver.Click(POINT {r.right - 6, r.top + 36});
            driver.Advance(60000);
            // Fully opaque after a minute: no fade has begun, which the result alone would not
            // show.
            EXPECT_EQ(self.Alpha(), 255);
        };
        EXPECT_EQ(alert.DoModal(), kStillOpen) << "no click or time closes it";
    }
    // Both links close the alert with IDOK; only the first one also asks for a page, so the two
    // rounds together must leave a single request.
    for (UINT link : {CDlgAlertAVBasesOutdated::kUpdatesLink, 2806u}) {
        Outdated alert;
        alert.script = [&](Outdated& self) {
            driver.RouteThrough(self.m_hWnd);
            driver.Click(CentreOf(::GetDlgItem(self.m_hWnd, static_cast<int>(link))));
            driver.RouteThrough(nullptr);
        };
        EXPECT_EQ(alert.DoModal(), IDOK) << link;
        // Delivers a request that is still queued for the main window once the alert's own loop
        // has ended.
        driver.Pump();
    }
    EXPECT_EQ(pages, std::vector<WPARAM> {15}) << "only the updates link asks for the page";
    // The window was created without WS_VISIBLE, so it can be visible only because the link showed
    // it.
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
        // Must come back at once with -1: a second modal loop here would keep the first alert's
        // script from finishing.
        second = other.DoModal();
        // Through the raiser: its thread sees the open alert and shows nothing.
        CBasesOutdatedRaiser raiser([&] { ++shows; });
        // True tells that a thread was started, not that an alert was shown; the thread finds the
        // open alert and leaves the count at 0.
        EXPECT_TRUE(raiser.Raise());
        // Waits for the thread while the first alert is still open, so that it meets that alert
        // and is done before the raiser goes.
        EXPECT_TRUE(Eventually([&] { return !raiser.Running(); }));
    };
    EXPECT_EQ(first.DoModal(), kStillOpen);
    EXPECT_EQ(second, -1);
    // The first alert must take itself off on closing, or the raiser below would find it and show
    // nothing.
    EXPECT_EQ(CDlgAlertAVBasesOutdated::Open().load(), nullptr);

    // With none open the raiser's thread shows; a raise while its thread runs starts nothing.
    std::atomic<bool> release {false};
    // The callback spins until it is released, which holds the thread in a known state while the
    // second raise is tried.
    CBasesOutdatedRaiser raiser([&] {
        ++shows;
        while (!release)
            std::this_thread::yield();
    });
    EXPECT_TRUE(raiser.Raise());
    EXPECT_FALSE(raiser.Raise());
    release = true;
    EXPECT_TRUE(Eventually([&] { return !raiser.Running(); }));
    // One in all: the raise under the open alert added nothing, and of the two here only the first
    // ran the callback.
    EXPECT_EQ(shows.load(), 1);
}

TEST_F(UpdateAlerts, OutdatedReportsArePacedToOneIn12Hours)
{
    // A clock moved by hand, starting 100 hours after zero, so a last report at time zero would
    // lie far outside the 12 hours.
    auto now = std::chrono::steady_clock::time_point {} + std::chrono::hours(100);
    std::atomic<int> shows {0};
    CBasesOutdatedRaiser raiser([&] { ++shows; }, [&] { return now; });
    // A raise is refused while the thread runs. Waiting after each check makes sure that a false
    // comes from the pacing and not from a thread still at work.
    const auto settle = [&] { ASSERT_TRUE(Eventually([&] { return !raiser.Running(); })); };
    EXPECT_TRUE(raiser.CheckBasesOutdated());
    settle();
    now += std::chrono::hours(11) + std::chrono::minutes(59);
    EXPECT_FALSE(raiser.CheckBasesOutdated()) << "within 12 hours of the last";
    settle();
    // Exactly 12 hours after the first report, so the limit itself is enough. The refused check a
    // minute earlier must not have restarted the period, or this one would be refused too.
    now += std::chrono::minutes(1);
    EXPECT_TRUE(raiser.CheckBasesOutdated()) << "12 hours after the last";
    settle();
    EXPECT_EQ(shows.load(), 2);

    // A report while the thread still runs starts nothing and does not count as the last one.
    std::atomic<bool> release {false};
    // A second raiser with a period of its own, so the reports above do not hold it back.
    CBasesOutdatedRaiser busy([&] {
        while (!release)
            std::this_thread::yield();
    }, [&] { return now; });
    EXPECT_TRUE(busy.Raise());
    EXPECT_FALSE(busy.CheckBasesOutdated());
    release = true;
    ASSERT_TRUE(Eventually([&] { return !busy.Running(); }));
    // The time has not moved since Raise() and the refused check, so true here shows that neither
    // of them began the 12 hours. The release flag is still set, which lets this thread end at
    // once.
    EXPECT_TRUE(busy.CheckBasesOutdated());
}

// The update manager, the settings and the services as a list of what happened (the install-now
// work runs on a thread of its own).
class RecordingActions : public UpdateAlertActions {
public:
    // What BasesInformation() returns; each test sets it before the alert opens.
    std::string information;
    std::mutex lock;
    std::vector<std::string> calls;

    // Takes the lock because calls come from the dialog's thread and from the install worker. The
    // tests read the list without it, so a worker must be joined first.
    void Record(const std::string& call)
    {
        std::lock_guard guard(lock);
        calls.push_back(call);
    }
    bool IsCheckOnlyTask(const KorvelAV::Update::IM_TASK2& task) override
    {
        // Recognised by the command text alone: "check -app -CheckUpdatesOnly=1" is an offer,
        // "update -app" is not.
        return task.cmd.find("-CheckUpdatesOnly=1") != std::string::npos;
    }
    void AllowAppInstall() override { Record("allow install"); }
    bool DeleteTempVersion() override
    {
        Record("delete version");
        return true;
    }
    bool WriteTempVersion(const std::string& text) override
    {
        // The text is part of the entry, so a test sees which version text was stored and not just
        // that one was.
        Record("write version " + text);
        return true;
    }
    void SetNotInstalledReminder(bool on) override { Record(on ? "reminder 1" : "reminder 0"); }
    void UpdateApplication() override { Record("update application"); }
    void RebootSystem() override { Record("reboot"); }
    // Only a query, so it leaves no entry and the complete notice can be expected to record
    // nothing.
    std::string BasesInformation() override { return information; }
    void OpenAddress(const std::string& address, int show) override
    {
        Record("open " + address + " " + std::to_string(show));
    }
};

// Gives "" both for a missing control and for an empty one, so an expected space cannot be met by
// a missing label.
std::string Text(HWND dialog, UINT id)
{
    char text[256] = "";
    if (HWND w = ::GetDlgItem(dialog, static_cast<int>(id)))
        ::GetWindowText(w, text, sizeof text);
    return text;
}

bool Shown(HWND dialog, UINT id) { return ::IsWindowVisible(::GetDlgItem(dialog, static_cast<int>(id))) != FALSE; }

// Type 2 is the bases' update, and any other type gets the program's title. The version is the
// text the information alert shows when it is given no other.
KorvelAV::Update::IM_TASK2 Record(std::int32_t type, const std::string& cmd)
{
    KorvelAV::Update::IM_TASK2 r;
    r.type = type;
    r.title = type == 2 ? "Virus bases update" : "Program update";
    r.cmd = cmd;
    r.version = "5.2.1";
    return r;
}

using Complete = alerttest::Scripted<CDlgAlertUpdateComplete>;
using Info = alerttest::Scripted<CDlgAlertUpdateInfo>;

TEST_F(UpdateAlerts, TheCompleteNoticeShowsTheUpdateAndTheInformationOrASpaceAndFades)
{
    // The second round has no information; the label then holds a single space in place of an
    // empty text.
    for (const char* information : {"Bases of 01.01.2027, 4211 records", ""}) {
        RecordingActions actions;
        actions.information = information;
        Complete notice(Record(2, "update -bases"), actions);
        std::string message, shown;
        notice.script = [&](Complete& self) {
            message = Text(self.m_hWnd, CDlgAlertUpdateComplete::kMessage);
            shown = Text(self.m_hWnd, CDlgAlertUpdateComplete::kInformation);
            // The full display time plus twenty fade steps, all inside the script, so the notice
            // has ended with IDOK before the script's own end could close it.
            driver.Advance(CDlgNotify::kShowMs + 20 * CDlgNotify::kFadeStepMs);
        };
        EXPECT_EQ(notice.DoModal(), IDOK) << "it fades and closes by itself";
        EXPECT_EQ(notice.Kind(), 2);
        EXPECT_EQ(message, "Virus bases update");
        EXPECT_EQ(shown, *information ? information : " ");
        EXPECT_TRUE(actions.calls.empty());
    }
}

TEST_F(UpdateAlerts, TheInfoAlertOffersACheckedUpdateAndAsksForARestartAfterAnInstalledOne)
{
    struct Case {
        const char* cmd;
        bool restart;
        const char* headline;
    };
    // The command decides the layout: the check-only one offers the install links, while the
    // finished update offers the restart links.
    const Case cases[] = {
        {"check -app -CheckUpdatesOnly=1", false, "A program update is ready to install."},
        {"update -app", true, "Restart the computer to finish the update."},
    };
    for (const Case& c : cases) {
        RecordingActions actions;
        Info alert(Record(0, c.cmd), actions);
        std::vector<bool> shown;
        std::string headline, message;
        bool pictureHidden = false;
        std::size_t frames = 0;
        alert.script = [&](Info& self) {
            // The order must match the expected list below: three install controls, two restart
            // links, then the link to what is new, which both layouts show.
            for (UINT id : {CDlgAlertUpdateInfo::kInstallNow, CDlgAlertUpdateInfo::kInstallLater,
                     CDlgAlertUpdateInfo::kDoNotRemind, CDlgAlertUpdateInfo::kRestartNow,
                     CDlgAlertUpdateInfo::kRestartLater, CDlgAlertUpdateInfo::kWhatsNew})
                shown.push_back(Shown(self.m_hWnd, id));
            headline = Text(self.m_hWnd, CDlgAlertUpdateInfo::kHeadline);
            message = Text(self.m_hWnd, CDlgAlertUpdateInfo::kMessage);
            // The picture's window must exist and be hidden, so a picture that was not created at
            // all does not pass as hidden.
            pictureHidden = self.Picture().Window() && !::IsWindowVisible(self.Picture().Window());
            frames = self.Picture().FrameCount();
        };
        EXPECT_EQ(alert.DoModal(), alerttest::kStillOpen);
        EXPECT_EQ(alert.RestartLayout(), c.restart);
        EXPECT_EQ(shown, (std::vector<bool> {!c.restart, !c.restart, !c.restart, c.restart, c.restart, true})) << c.cmd;
        EXPECT_EQ(headline, c.headline);
        EXPECT_EQ(message, "5.2.1") << "the record's version unless the creator sets the text";
        EXPECT_TRUE(pictureHidden);
        EXPECT_GT(frames, 0u) << "the animation of GIF 7133 is loaded";
        // Nothing else may be recorded, so opening the alert neither stores nor deletes a version
        // and installs nothing.
        EXPECT_EQ(actions.calls, std::vector<std::string> {"reminder 1"}) << "opening turns the reminder on";
    }
}

TEST_F(UpdateAlerts, TheInfoAlertsLinksAndBox)
{
    struct Case {
        const char* name;
        const char* cmd;
        std::vector<UINT> clicks;
        INT_PTR result;
        std::vector<std::string> calls;  // after the opening's "reminder 1"
    };
    const char* offer = "check -app -CheckUpdatesOnly=1";
    const UINT box = CDlgAlertUpdateInfo::kDoNotRemind;
    // The box reports at once: checking it gives "reminder 0", clearing it "reminder 1". Closing
    // with later then acts on its last state: checked stores the version text, clear turns the
    // reminder on again and deletes the stored version. That is why checking and clearing gives
    // "reminder 1" twice.
    const Case cases[] = {
        {"later with the box", offer, {box, CDlgAlertUpdateInfo::kInstallLater}, 2,
            {"reminder 0", "write version Version 5.2.1 is ready"}},
        {"later without the box", offer, {CDlgAlertUpdateInfo::kInstallLater}, 2, {"reminder 1", "delete version"}},
        {"the box checked and cleared, then later", offer, {box, box, CDlgAlertUpdateInfo::kInstallLater}, 2,
            {"reminder 0", "reminder 1", "reminder 1", "delete version"}},
        {"install now", offer, {CDlgAlertUpdateInfo::kInstallNow}, 1,
            {"reminder 1", "delete version", "allow install", "update application"}},
        {"restart now", "update -app", {CDlgAlertUpdateInfo::kRestartNow}, 1, {"reboot"}},
        {"restart later", "update -app", {CDlgAlertUpdateInfo::kRestartLater}, 2, {}},
        {"what is new stays open", offer, {CDlgAlertUpdateInfo::kWhatsNew}, alerttest::kStillOpen,
            {"open https://www.korvelav.local/whatsnew 10"}},
    };
    for (const Case& c : cases) {
        RecordingActions actions;
        Info alert(Record(0, c.cmd), actions);
        // Set before the alert opens; it replaces the record's "5.2.1" and is the text that "write
        // version" must carry.
        alert.SetText("Version 5.2.1 is ready");
        alert.script = [&](Info& self) {
            driver.RouteThrough(self.m_hWnd);
            // Only the last click may close the alert, since each one looks up its control in the
            // open window.
            for (UINT id : c.clicks) {
                HWND control = ::GetDlgItem(self.m_hWnd, static_cast<int>(id));
                if (id == box)  // the skinned box is transparent to the pointer: its button's report
                    ::SendMessage(self.m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
                else
                    driver.Click(CentreOf(control));
                // Handles the effects of this click before the next, so the calls are recorded in
                // the order of the clicks.
                driver.Pump();
            }
            driver.RouteThrough(nullptr);
        };
        EXPECT_EQ(alert.DoModal(), c.result) << c.name;
        // Install now works on its own thread, which may still be recording after DoModal has
        // returned; without the join the list could be short.
        alert.JoinWorker();
        // The opening's own entry is put in front here, so the table lists only what the clicks
        // cause.
        std::vector<std::string> expected {"reminder 1"};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(actions.calls, expected) << c.name;
    }
}

}  // namespace
