// The device question from the sample skin: the device line and its free share, the layout of
// each autorun state, the answers and the stop-asking box, the confirmation before the autorun
// target opens, and the target that opens only inside the device.
#include "gui/skin/tests/skin_dialog_fixture.h"
#include "gui/pages/alerts/tests/scripted_dialog.h"

#include <functional>
#include <vector>

#include "gui/controls/VSButton.h"
#include "gui/pages/alerts/DeviceAlerts.h"
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "platform/shell/execute.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing/reference_picture.h"

namespace {

using namespace skintest;

using alerttest::kStillOpen;
using alerttest::WM_RUN_SCRIPT;

using Question = alerttest::Scripted<CDlgAutorun>;

// The core service and the windows the answers reach, as a list of what happened.
class Recorder : public DeviceQuestionActions {
public:
    std::uint32_t mode = 1;
    std::int64_t task = 77;
    // The answer the replaced confirmation gives; false plays a user who cancels.
    bool confirm = true;
    // When true, OpenTarget also runs the base class's own code after recording, so the check of
    // the target is exercised.
    bool realOpen = false;
    std::vector<std::string> calls;

    std::uint32_t ProtectionMode() override { return mode; }
    // Recorded under the option's number, so switching to mode 2 reads "505=2".
    void SetProtectionMode(std::uint32_t m) override { calls.push_back("505=" + std::to_string(m)); }
    std::int64_t SetDeviceStatus(std::int32_t id, int status) override
    {
        calls.push_back("status " + std::to_string(id) + " " + std::to_string(status));
        // The task id handed back to the dialog; the cases use 0 for a device without a scan task.
        return task;
    }
    void StartDeviceScan(const std::string& name, std::int64_t taskId) override
    {
        calls.push_back("scan " + name + " " + std::to_string(taskId));
    }
    bool ConfirmOpenTarget(CWnd*) override
    {
        calls.push_back("confirm");
        return confirm;
    }
    void OpenTarget(const std::string& root, const std::string& target) override
    {
        calls.push_back("open " + root + " " + target);
        if (realOpen)
            DeviceQuestionActions::OpenTarget(root, target);
    }
};

// Builds device 3 with 2000 of 8000 MB free, which the device line shows as 25%. Only the autorun
// state varies; the target lies inside the device's own path.
KorvelAV::DevChangeInfo Device(int statusMode)
{
    KorvelAV::DevChangeInfo d;
    d.deviceId = 3;
    d.deviceName = "/media/user/USB-STICK-2027";
    d.deviceLabel = "Photos";
    d.size = 8000;
    d.available = 2000;
    d.statusMode = statusMode;
    d.alertStr = "/media/user/USB-STICK-2027/autorun.exe";
    return d;
}

std::string Text(HWND dialog, UINT id)
{
    char text[256] = "";
    // A missing control reads as an empty string, the same as a control without text.
    if (HWND w = ::GetDlgItem(dialog, static_cast<int>(id)))
        ::GetWindowText(w, text, sizeof text);
    return text;
}

// Gives the centre in screen coordinates, since GetWindowRect reports those; the driver clicks at
// that point.
POINT CentreOf(HWND w)
{
    RECT r {};
    ::GetWindowRect(w, &r);
    return POINT {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class DeviceAlerts : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        ui::SetScreenSize(1280, 1024);
    }
};

TEST(DeviceLine, FreeShareAndFormat)
{
    struct Case {
        std::int32_t size, available;
        int percent;
    };
    // Rows are size, available and expected percent. 1 of 3 gives 34 and not 33, so the free share
    // is rounded up here. A size of zero or below gives 0, and so does more free space than the
    // device holds (200 of 100).
    const Case cases[] = {{8000, 2000, 25}, {0, 0, 0}, {0, 500, 0}, {100, 200, 0}, {100, 100, 100}, {3, 1, 34},
        {100, 0, 0}, {-5, 1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(FreePercentage(c.size, c.available), c.percent) << c.size << " " << c.available;
    // The device name holds format signs of its own and must come out untouched: only the signs in
    // the pattern are replaced, and the doubled percent sign becomes one.
    EXPECT_EQ(FormatDeviceLine("%s, %d MB, %d%% free", "/media/%s%n", 10, 5), "/media/%s%n, 10 MB, 5% free");
    // Numbers may fill %s as well, and a fourth placeholder with no value left becomes nothing,
    // which leaves the trailing space.
    EXPECT_EQ(FormatDeviceLine("%s %s %s %s", "a", 1, 2), "a 1 2 ");
}

TEST_F(DeviceAlerts, TheLayoutFollowsTheAutorunState)
{
    struct Case {
        int statusMode;
        const char* state;
        bool scan, status2, open, status4, status5, stopAsking, alert;
    };
    // The flags follow the order of the control ids read in the script. State 7 is none of the
    // handled ones, so every control stays visible and the state line stays empty.
    const Case cases[] = {
        {0, "No autorun entry was found on the device.", true, false, false, false, true, true, false},
        {1, "The device starts a program when it is opened.", true, true, true, true, false, false, false},
        {2, "The device's autorun entry names a file:", true, true, false, true, false, false, true},
        {7, "", true, true, true, true, true, true, true},  // as in the template
    };
    for (const Case& c : cases) {
        Recorder actions;
        Question q(Device(c.statusMode), actions);
        std::vector<bool> shown;
        std::string state, line, alert;
        // The script runs while DoModal has the window open. It copies what it sees into locals,
        // because the controls are gone by the time the expectations run.
        q.script = [&](Question& self) {
            for (UINT id : {CDlgAutorun::kScan, CDlgAutorun::kStatus2, CDlgAutorun::kOpenTarget, CDlgAutorun::kStatus4,
                     CDlgAutorun::kStatus5, CDlgAutorun::kStopAsking, CDlgAutorun::kAlertText})
                shown.push_back(::IsWindowVisible(::GetDlgItem(self.m_hWnd, static_cast<int>(id))) != FALSE);
            state = Text(self.m_hWnd, CDlgAutorun::kStateLine);
            line = Text(self.m_hWnd, CDlgAutorun::kDeviceLine);
            alert = Text(self.m_hWnd, CDlgAutorun::kAlertText);
        };
        // kStillOpen shows that the script ended without any control having closed the question.
        EXPECT_EQ(q.DoModal(), kStillOpen);
        EXPECT_EQ(shown, (std::vector<bool> {c.scan, c.status2, c.open, c.status4, c.status5, c.stopAsking, c.alert}))
            << c.statusMode;
        EXPECT_EQ(state, c.state) << c.statusMode;
        EXPECT_EQ(line, "/media/user/USB-STICK-2027 (Photos), 8000 MB, 25% free");
        // In state 7 the alert control is visible but empty: only state 2 fills in the target's
        // path.
        EXPECT_EQ(alert, c.statusMode == 2 ? "/media/user/USB-STICK-2027/autorun.exe" : "");
        // Showing the question must not report a status or change the mode by itself.
        EXPECT_TRUE(actions.calls.empty());
    }
}

TEST_F(DeviceAlerts, EachButtonAnswersItsStatusAndTheBoxTurnsAskingOffOnlyFromOne)
{
    struct Case {
        const char* name;
        int statusMode;
        UINT button;
        bool box;
        std::uint32_t mode;
        std::int64_t task;
        bool confirm;
        INT_PTR result;
        std::vector<std::string> calls;
    };
    // Calls are compared in order. A scan starts only with a task id other than 0, and its name is
    // the device name cut to 15 characters. The box writes 505 only when the mode is 1, and before
    // the status is sent. Opening asks first: a confirmed answer sends status 3 and then opens,
    // while a cancelled one sends nothing and keeps the question open.
    const Case cases[] = {
        {"scan", 0, CDlgAutorun::kScan, false, 1, 77, true, IDOK, {"status 3 1", "scan /media/user/USB 77"}},
        {"scan without a task", 0, CDlgAutorun::kScan, false, 1, 0, true, IDOK, {"status 3 1"}},
        {"ignore, box, 505 at 1", 0, CDlgAutorun::kStatus5, true, 1, 0, true, IDOK, {"505=2", "status 3 5"}},
        {"ignore, box, 505 at 2", 0, CDlgAutorun::kStatus5, true, 2, 0, true, IDOK, {"status 3 5"}},
        {"block", 1, CDlgAutorun::kStatus2, false, 1, 0, true, IDOK, {"status 3 2"}},
        {"leave", 1, CDlgAutorun::kStatus4, false, 1, 0, true, IDOK, {"status 3 4"}},
        {"open, confirmed", 1, CDlgAutorun::kOpenTarget, false, 1, 0, true, IDOK,
            {"confirm", "status 3 3", "open /media/user/USB-STICK-2027 /media/user/USB-STICK-2027/autorun.exe"}},
        {"open, cancelled", 1, CDlgAutorun::kOpenTarget, false, 1, 0, false, kStillOpen, {"confirm"}},
    };
    for (const Case& c : cases) {
        Recorder actions;
        actions.mode = c.mode;
        actions.task = c.task;
        actions.confirm = c.confirm;
        Question q(Device(c.statusMode), actions);
        q.script = [&](Question& self) {
            driver.RouteThrough(self.m_hWnd);
            // The check state is set by message and not by a click, so the one click of each case
            // is the answer itself.
            if (c.box)
                ::SendDlgItemMessage(self.m_hWnd, CDlgAutorun::kStopAsking, BM_SETCHECK, BST_CHECKED, 0);
            driver.Click(CentreOf(::GetDlgItem(self.m_hWnd, static_cast<int>(c.button))));
            // Undone before the script returns, so the next case does not start with the driver
            // tied to this case's window.
            driver.RouteThrough(nullptr);
        };
        EXPECT_EQ(q.DoModal(), c.result) << c.name;
        EXPECT_EQ(actions.calls, c.calls) << c.name;
    }
}

// Swaps the desktop's opener for a script that leaves a record file when it runs, then answers
// open for targets that do not lie inside the device.
TEST_F(DeviceAlerts, TheAutorunTargetOpensOnlyInsideTheDevice)
{
    // A target outside the device's mount: the question is answered, nothing is opened.
    const std::string opener = ::testing::TempDir() + "/device-opener-" + std::to_string(::getpid());
    const std::string record = opener + ".record";
    {
        std::FILE* f = std::fopen(opener.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The script writes its first argument to the record, so the file's mere existence proves
        // that the opener was started.
        std::fprintf(f, "#!/bin/sh\necho \"$1\" > '%s'\n", record.c_str());
        std::fclose(f);
        ::chmod(opener.c_str(), 0755);
    }
    SetShellOpenerPath(opener);
    // The second target begins with the device's path but climbs three levels to /etc/passwd, so
    // comparing the start of the string would not be enough. The third is relative and names no
    // place inside the device.
    for (const char* target : {"/etc/passwd", "/media/user/USB-STICK-2027/../../../etc/passwd", "autorun.exe"}) {
        Recorder actions;
        actions.realOpen = true;
        KorvelAV::DevChangeInfo d = Device(1);
        d.alertStr = target;
        Question q(d, actions);
        q.script = [&](Question& self) {
            driver.Click(CentreOf(::GetDlgItem(self.m_hWnd, CDlgAutorun::kOpenTarget)));
        };
        EXPECT_EQ(q.DoModal(), IDOK) << target;
        // The three calls are confirm, status and open: the question is fully answered, and the
        // target is turned down only inside the base class's OpenTarget.
        EXPECT_EQ(actions.calls.size(), 3u) << target;
    }
    EXPECT_FALSE(std::filesystem::exists(record)) << "the opener never ran";
    // The opener's path is not tied to this test, so it is set again for the tests that follow.
    SetShellOpenerPath("/usr/bin/xdg-open");
    std::remove(opener.c_str());
}

TEST_F(DeviceAlerts, TheQuestionMatchesItsReference)
{
    Recorder actions;
    CDlgAutorun q(Device(1), actions);
    // Create returns at once, unlike DoModal, so the window can be pictured from here; the test
    // must then destroy it itself.
    ASSERT_TRUE(q.Create(CDlgAutorun::kTemplate));
    q.ShowSkinnedWindow(SW_SHOW);
    // Puts the window in the inactive state before the shot, so the picture does not depend on
    // whether it got activation.
    q.SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_TRUE(ui::testing::MatchesReference(
        Shot(q.m_hWnd), std::string(KORVELAV_ALERTS_TEST_DIR) + "/reference/device_question.png"));
    q.DestroyWindow();
}

}  // namespace
