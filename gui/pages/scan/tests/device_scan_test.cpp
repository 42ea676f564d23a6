// The removable-device scan window over a core service in process: the name cut at a character
// boundary, the window following its task, the stop question, and on its own thread the message
// of a clean device (none for a device with threats, none when the program ends meanwhile).
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "gui/connections/NotificationManager.h"
#include "gui/controls/VSButton.h"
#include "gui/controls/VSMessageBox.h"
#include "gui/pages/scan/DlgUSBScan.h"
#include "gui/pages/scan/ScanSummary.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/tests/skin_dialog_fixture.h"
#include "scan_core.h"

namespace {

using namespace KorvelAV;
using namespace KorvelAV::Gui;
using namespace skintest;

// Takes the expected wording from the loaded skin, so a test compares with the skin's own text
// instead of a copy of it. A skin must be loaded before the call.
std::string S(UINT id)
{
    std::string text;
    CSkinScheme::Instance().LoadCStringA(id, text);
    return text;
}

TEST(DeviceScanName, IsCutToFifteenBytesWithoutSplittingACharacter)
{
    struct Case {
        const char* label;
        const char* kept;
    };
    // The limit counts bytes, not characters. Six Cyrillic letters take 12 bytes, the hyphen makes
    // 13 and the next letter 15, so that name is cut after eight characters. In the last case 14
    // letters are followed by a two-byte character ending at byte 16; a cut at 15 would split it,
    // so 14 bytes are kept.
    for (const Case c : {Case {"USB", "USB"}, Case {"EXACTLY15BYTES!", "EXACTLY15BYTES!"},
             Case {"KINGSTON DATATRAVELER", "KINGSTON DATATR"}, Case {"ФЛЕШКА-ДИСК", "ФЛЕШКА-Д"}, Case {"ФЛЕШКА-ДДИСК", "ФЛЕШКА-Д"},
             Case {"abcdefghijklmnü", "abcdefghijklmn"}}) {
        EXPECT_EQ(CutDeviceName(c.label), c.kept) << c.label;
    }
}

class DeviceScanTest : public SkinDialogTest {
protected:
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
    }
    void TearDown() override
    {
        // The running flag is shared by the whole process and outlives the fixture. A test that
        // failed halfway would otherwise leave it set, and the next test's wait for a window would
        // succeed before its window is open.
        RemovableDeviceScanRunning() = false;
        SkinDialogTest::TearDown();
    }
    scantest::ScanCore& Core() { return *served_.core; }
    // Registers a task directly in the fake core, without a create call, and gives it the next id:
    // 500, then 501. The 1234 scanned files are what the tests later look for in the window and in
    // the message.
    std::int64_t Task(std::int32_t state)
    {
        const std::int64_t task = 500 + next_++;
        Core().Task(task, [&](TaskInfo& info) {
            info.state = state;
            info.statistics.filesScanned = 1234;
        });
        return task;
    }
    // Returns a copy made under the lock, because a window started by CUsbScanDialogs asks on its
    // own thread while the test reads here.
    std::vector<std::string> Asked()
    {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    // Stands in for the message box: notes "text|type" and returns the fixed answer at once, so no
    // box waits for a user. The function keeps a pointer to the fixture, so the windows using it
    // must be gone before the fixture is.
    DlgUSBScan::Asker Recorder(int answer)
    {
        return [this, answer](HWND, const std::string& text, const std::string&, UINT type) {
            std::lock_guard lock(mutex_);
            asked_.push_back(text + "|" + std::to_string(type));
            return answer;
        };
    }

    // The root is declared before the served core because the pipe lies under it: it is made first
    // and removed last.
    korvelav::testing::TempRoot root_ {"kds"};
    scantest::ServedScanCore served_ {"device-scan"};
    std::mutex mutex_;
    std::vector<std::string> asked_;
    int next_ = 0;
};

TEST_F(DeviceScanTest, TheWindowFollowsItsTaskAndStopAsksWhileTheTaskIsPaused)
{
    const std::int64_t task = Task(1);
    Core().Task(task, [](TaskInfo& info) {
        info.progress = 37;
        info.nowProcessing = "/media/u/USB/setup.exe";
    });
    DlgUSBScan dialog(served_.proxy, "KINGSTON DATATRAVELER", task);
    // No task state is -1, so the value also shows whether the question was asked at all.
    std::int32_t stateWhileAsked = -1;
    // Captured by reference, so the test can change the reply between the two clicks on the same
    // dialog.
    int answer = IDNO;
    dialog.SetAsker([&](HWND, const std::string& text, const std::string&, UINT type) {
        EXPECT_EQ(text, S(DlgUSBScan::kStopQuestion));
        EXPECT_EQ(type, static_cast<UINT>(MB_YESNO | MB_ICONEXCLAMATION));
        // Read inside the question, since the pause is over by the time the click returns and
        // could not be seen afterwards.
        stateWhileAsked = Core().StateOf(task);
        return answer;
    });
    ASSERT_TRUE(dialog.Create(DlgUSBScan::kTemplate, nullptr));
    driver.Pump();
    char name[64] = "";
    ::GetDlgItemText(dialog.m_hWnd, DlgUSBScan::kName, name, sizeof name);
    EXPECT_STREQ(name, "KINGSTON DATATR");
    // The tick is called directly, so the test neither waits for the timer nor depends on its
    // interval.
    dialog.OnTick();
    char object[256] = "";
    ::GetDlgItemText(dialog.m_hWnd, DlgUSBScan::kObject, object, sizeof object);
    EXPECT_STREQ(object, "/media/u/USB/setup.exe");
    EXPECT_EQ(::SendDlgItemMessage(dialog.m_hWnd, DlgUSBScan::kProgress, PBM_GETPOS, 0, 0), 37);

    ::SendMessage(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(DlgUSBScan::kStop, BN_CLICKED), 0);
    // State 2 is set by PauseTask, so the pause came before the question. After No the state is
    // back to 1, which ResumeTask sets.
    EXPECT_EQ(stateWhileAsked, 2);
    EXPECT_EQ(Core().StateOf(task), 1) << "No resumes";
    answer = IDYES;
    ::SendMessage(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(DlgUSBScan::kStop, BN_CLICKED), 0);
    EXPECT_EQ(Core().StateOf(task), 0) << "Yes stops";
    // Stopping the task in the core does not yet end it for the dialog; the next tick reads the
    // new state and marks the end.
    EXPECT_FALSE(dialog.TaskEnded());
    dialog.OnTick();
    EXPECT_TRUE(dialog.TaskEnded());
    EXPECT_EQ(dialog.FilesScanned(), 1234);
    // The asker refers to locals declared after the dialog, which are destroyed before it.
    // Destroying the window here closes it while they still exist.
    dialog.DestroyWindow();
}

TEST_F(DeviceScanTest, ACleanDeviceGetsTheCountOfFilesAndOneWithThreatsNoMessage)
{
    struct Case {
        int threats;
        bool message;
    };
    // One owner for both windows: the second start joins the ended first thread.
    CUsbScanDialogs dialogs(served_.proxy, Recorder(IDOK));
    for (const Case c : {Case {0, true}, Case {2, false}}) {
        SCOPED_TRACE(c.threats);
        {
            std::lock_guard lock(mutex_);
            asked_.clear();
        }
        // A new id on every pass keeps the threats of one case out of the other, as the core
        // stores them by task.
        const std::int64_t task = Task(1);
        for (int n = 0; n < c.threats; ++n)
            Core().AddThreat(task, task * 10 + n, "/media/u/USB/eicar.com");
        dialogs.Start("USB", task, nullptr);
        // The flag must be seen set before the task is ended. Otherwise the wait below could find
        // it still clear and pass before the window had opened.
        ASSERT_TRUE(korvelav::testing::Eventually([] { return RemovableDeviceScanRunning().load(); },
            std::chrono::seconds(20)));
        Core().Task(task, [](TaskInfo& info) { info.state = 0; });
        // The window's timer runs on the layer's virtual clock.
        ASSERT_TRUE(korvelav::testing::Eventually(
            [this] {
                // Moves the virtual clock on by one timer interval per attempt; real waiting alone
                // would not fire the tick that notices the end.
                driver.Clock().Advance(DlgUSBScan::kTimerMs);
                return !RemovableDeviceScanRunning().load();
            },
            std::chrono::seconds(20)));
        // The thread clears the flag after its message, so the message is in by now.
        const std::string clean = FormatText(S(DlgUSBScan::kCleanString), {"1234"});
        // 64 is MB_ICONINFORMATION with a plain OK button. With threats the list must stay empty.
        EXPECT_EQ(Asked(), c.message ? std::vector<std::string> {clean + "|64"} : std::vector<std::string> {});
    }
    dialogs.StopAll();
}

TEST_F(DeviceScanTest, AWindowStillOpenAtTheEndIsClosedWithoutAMessage)
{
    const std::int64_t task = Task(1);
    {
        CUsbScanDialogs dialogs(served_.proxy, Recorder(IDOK));
        dialogs.Start("USB", task, nullptr);
        ASSERT_TRUE(korvelav::testing::Eventually([] { return RemovableDeviceScanRunning().load(); },
            std::chrono::seconds(20)));
    }
    // Checked without waiting: the owner's destructor has to close the window and finish with its
    // thread before it returns. The task is still in state 1 here, so the close cannot come from
    // the scan ending.
    EXPECT_FALSE(RemovableDeviceScanRunning().load());
    EXPECT_TRUE(Asked().empty());
}

}  // namespace
