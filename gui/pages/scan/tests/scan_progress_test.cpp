// The scan progress page from the sample skin, fed by the scan task monitor over a core service
// in process: the buttons through a task's states, the stop question, the threat count with its
// endings, apply and custom actions, the shutdown after a completed scan and the summary.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/testing/testkit.h"
#include "gui/controls/PictureEx.h"
#include "gui/controls/VSButton.h"
#include "gui/controls/VSMessageBox.h"
#include "gui/pages/base/ShutdownReturnTimerDlg.h"
#include "gui/pages/scan/PageMainScanProgress.h"
#include "gui/pages/threats/ThreatsListCtrl.h"
#include "gui/shell/ControlClassTable.h"
#include "gui/shell/KorvelAntivirusDlg.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/tests/skin_dialog_fixture.h"
#include "platform/ui/testing/reference_picture.h"
#include "scan_core.h"

namespace {

using namespace KorvelAV;
using namespace KorvelAV::Gui;
using namespace skintest;
using P = CPageMainScanProgress;

// Expected texts are read from the loaded skin by id, so rewording a skin string does not break a
// test. The skin must be loaded before the first call.
std::string S(UINT id)
{
    std::string text;
    CSkinScheme::Instance().LoadCStringA(id, text);
    return text;
}

// Counts the page switch messages with wParam 0 that reach the parent window. It is a global
// because a window procedure has no fixture to write to. SetUp clears it, and tests that loop over
// cases clear it again for each one.
int g_pageZero = 0;

LRESULT ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Switches to a page other than zero are left uncounted, so the tallies below speak only of
    // leaving the progress page for page zero.
    if (msg == Shell::kPageSwitchMessage && wParam == 0)
        ++g_pageZero;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Russian and Ukrainian endings go by the last digits of the number, while the English one only
// tells 1 from the rest.
TEST(ScanCountEndings, EachMarkerFollowsTheRuleOfItsLanguage)
{
    // The bars stay in the result as separators, so a marker that yields nothing still shows as an
    // empty place between two bars.
    const std::string markers = "#end_ru1#|#end_ua1#|#end_en1#|#end_br1#|#end_ru2#|#end_ua2#";
    struct Case {
        std::int64_t n;
        const char* endings;
    };
    // 21 and 101 end in 1 and take the same Russian ending as 1, but 11 and 111 do not and fall in
    // with 5. In the same way 22 goes with 2 while 12 goes with 5. English adds its s for 21 too,
    // since only exactly 1 is singular there.
    for (const Case c : {Case {1, "а|а|||е|i"}, Case {2, "ы|и|s||ах|ах"}, Case {4, "ы|и|s||ах|ах"},
             Case {5, "||s||ах|ах"}, Case {11, "||s||ах|ах"}, Case {12, "||s||ах|ах"}, Case {21, "а|а|s||е|i"},
             Case {22, "ы|и|s||ах|ах"}, Case {25, "||s||ах|ах"}, Case {111, "||s||ах|ах"}, Case {101, "а|а|s||е|i"}}) {
        EXPECT_EQ(ReplaceCountEndings(markers, c.n), c.endings) << c.n;
    }
    EXPECT_EQ(ReplaceCountEndings("#end_en1# and #end_en1#", 3), "s and s") << "every marker is replaced";
}

// Hosts the real page in a bare parent window and replaces whatever would wait for a user or touch
// the machine with hooks that record the call. A test edits the task in the core, then polls the
// monitor, and only after that poll looks at the page.
class ScanProgressTest : public SkinDialogTest {
protected:
    void SetUp() override
    {
        // A failed ASSERT in here skips the test body, yet TearDown still runs, so TearDown has to
        // cope with a half-built fixture.
        SkinDialogTest::SetUp();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        CVSButton::SetHaloMode(0);
        Shell::InstallDialogControlTable();
        WNDCLASSEX wc {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = "ScanProgressParent";
        // The result is not checked, because a later test in the same process registers the same
        // class name again. The window creation below is what proves the class usable.
        RegisterClassEx(&wc);
        parent_ = CreateWindowEx(0, "ScanProgressParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 440, nullptr, nullptr,
            nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        g_pageZero = 0;
        ScanProgressHooks hooks;
        // The state is read from the core at the very moment of the question. Reading it
        // afterwards would show only the outcome of the answer, not that the pause came first.
        hooks.ask = [this](HWND, const std::string& text, const std::string&, UINT type) {
            asked_.push_back(text);
            askedType_ = type;
            stateWhileAsked_ = Core().StateOf(monitor_.TaskId());
            return answer_;
        };
        // Answers at once in place of the timer dialog, so no test waits for a real countdown.
        hooks.countdown = [this](CWnd*) {
            ++countdowns_;
            return countdownAnswer_;
        };
        hooks.shutdown = [this] { ++shutdowns_; };
        // Recorded as kind, slash, row count: "0/1" is kind 0 with one threat. A missing cache
        // gives -1, which keeps it apart from an empty one, which gives 0.
        hooks.summary = [this](CWnd*, std::shared_ptr<CThreatsCache> cache, const TaskInfo&, int kind) {
            summaries_.push_back(std::to_string(kind) + "/" + std::to_string(cache ? cache->GetCount() : -1));
        };
        hooks.customActions = [this](CWnd*, std::shared_ptr<CThreatsCache>) { return customAnswer_; };
        page_ = std::make_unique<P>(monitor_, queue_, served_.proxy, nullptr, hooks);
        ASSERT_TRUE(page_->CreatePage(CWnd::FromHandle(parent_)));
        page_->ShowPage();
        driver.Pump();
    }
    void TearDown() override
    {
        // The page goes first, while its parent window still exists. The parent is null if SetUp
        // stopped before creating it.
        page_.reset();
        if (parent_)
            DestroyWindow(parent_);
        SkinDialogTest::TearDown();
    }
    scantest::ScanCore& Core() { return *served_.core; }
    // Starts a scan and polls once, so the page already shows the running task when the id is
    // returned. Only a custom scan is given a path. The summary argument travels in the request's
    // flag and decides later whether the end of the scan may open a summary.
    std::int64_t StartScan(std::int32_t kind, bool summary = true)
    {
        Shell::CScanRequest request;
        request.kind = kind;
        request.flag = summary ? 1 : 0;
        if (kind == Shell::kCustomScan)
            request.paths = {"/home/u/Downloads"};
        monitor_.Start(request);
        monitor_.Poll();
        return monitor_.TaskId();
    }
    // Plays the core's part at the end of a task. Result 1 counts as completed; the tests also use
    // 2 and 3, which the page treats as stopped.
    void End(std::int64_t task, std::int32_t result)
    {
        // State and result are both written before the poll, so the page does not meet an ended
        // task that still carries its old result.
        Core().Task(task, [&](TaskInfo& info) {
            info.state = 0;
            info.result = static_cast<TaskResult>(result);
        });
        monitor_.Poll();
        driver.Pump();
    }
    // Ids are the task id times 100 plus a running number: for task 5 the first two threats are
    // 500 and 501. The ranges of two tasks stay apart while that number is below 100. With n of
    // zero nothing is added, but the monitor is still polled.
    void AddThreats(std::int64_t task, int n)
    {
        for (int k = 0; k < n; ++k, ++added_)
            Core().AddThreat(task, task * 100 + added_, "/home/u/Downloads/eicar" + std::to_string(added_) + ".com", 7);
        monitor_.Poll();
    }

    korvelav::testing::TempRoot root_ {"ksp"};
    // Declaration order matters here: the queue and the monitor are built from this object's
    // proxy, and the monitor also takes the queue. Members are destroyed in reverse, so the core
    // outlives both.
    scantest::ServedScanCore served_ {"scan-progress"};
    Shell::CScanRequestQueue queue_ {served_.proxy};
    CScanTaskMonitor monitor_ {served_.proxy, queue_};
    HWND parent_ = nullptr;
    std::unique_ptr<P> page_;
    std::vector<std::string> asked_;
    UINT askedType_ = 0;
    // Holds -1 until a question has been asked, so it cannot be mistaken for one of the task
    // states 0, 1 and 2 used here.
    std::int32_t stateWhileAsked_ = -1;
    int answer_ = IDNO;
    int countdowns_ = 0;
    int countdownAnswer_ = CShutdownReturnTimerDlg::kRanOut;
    int shutdowns_ = 0;
    std::vector<std::string> summaries_;
    int customAnswer_ = 2;
    // Keeps counting across calls so that ids and paths do not repeat. A test that predicts ids
    // sets it back to 0 first.
    int added_ = 0;
};

TEST_F(ScanProgressTest, TheButtonsFollowTheTaskThroughItsStates)
{
    // commandsOn covers stop, the shutdown box and whichever of pause and resume is showing.
    struct Row {
        const char* state;
        bool pauseShown, resumeShown, elapsedShown, commandsOn;
    };
    const auto check = [this](const Row& r) {
        SCOPED_TRACE(r.state);
        EXPECT_EQ(page_->ItemVisible(P::kPause), r.pauseShown);
        EXPECT_EQ(page_->ItemVisible(P::kResume), r.resumeShown);
        EXPECT_EQ(page_->ItemVisible(P::kElapsed), r.elapsedShown);
        EXPECT_EQ(page_->ItemVisible(P::kRunning), r.elapsedShown);
        for (const UINT id : {P::kStop, P::kShutdownBox})
            EXPECT_EQ(page_->ItemEnabled(id), r.commandsOn) << id;
        EXPECT_EQ(page_->ItemEnabled(r.resumeShown ? P::kResume : P::kPause), r.commandsOn);
        // This holds in every row, the finished one included, because the test adds no threats.
        EXPECT_FALSE(page_->ItemEnabled(P::kApply));
        EXPECT_FALSE(page_->ItemVisible(P::kCount));
    };
    // Before any scan the pause button is visible but disabled, which is also how the page must
    // look once the scan has ended.
    check({"idle", true, false, false, false});

    const std::int64_t task = StartScan(Shell::kFullScan);
    ASSERT_GT(task, 0);
    check({"running", true, false, true, true});
    ASSERT_NE(page_->Animation(), nullptr);
    EXPECT_GT(page_->Animation()->FrameCount(), 1u) << "GIF 7053";
    EXPECT_TRUE(::IsWindowVisible(page_->Animation()->Window()));
    EXPECT_NE(page_->DescriptionRtf().find("Full scan"), std::string::npos) << "7051 as RTF";
    Core().Task(task, [](TaskInfo& info) {
        info.nowProcessing = "/usr/bin/env";
        info.progress = 42;
        // One day plus 1 hour, 2 minutes and 3 seconds. The page is expected to drop the day and
        // show 01:02:03, not 25:02:03.
        info.timeElapsed = 86400 + 3723;
        info.startTime = 1798761600;
    });
    monitor_.Poll();
    EXPECT_EQ(page_->ItemText(P::kObject), "/usr/bin/env");
    EXPECT_EQ(page_->ItemText(P::kElapsed), "01:02:03") << "the hours of the span's last day";
    EXPECT_EQ(::SendDlgItemMessage(page_->m_hWnd, P::kProgress, PBM_GETPOS, 0, 0), 42);
    EXPECT_EQ(page_->LastInfo().progress, 42);

    // In the core, state 2 is paused, 1 is running and 0 is ended.
    Core().Task(task, [](TaskInfo& info) { info.state = 2; });
    monitor_.Poll();
    check({"paused", false, true, true, true});
    // The core still holds /usr/bin/env as the object, so the paused text only covers it on the
    // page and must give way when the task resumes.
    EXPECT_EQ(page_->ItemText(P::kObject), S(P::kPausedString));
    Core().Task(task, [](TaskInfo& info) { info.state = 1; });
    monitor_.Poll();
    check({"resumed", true, false, true, true});
    EXPECT_EQ(page_->ItemText(P::kObject), "/usr/bin/env") << "the forced information puts the object back";

    End(task, 1);
    check({"finished", true, false, false, false});
    EXPECT_FALSE(::IsWindowVisible(page_->Animation()->Window()));
    EXPECT_EQ(page_->ItemText(P::kObject), S(P::kCompletedString));
}

// Both answers go through the same pause, so the recorded order of core calls is what tells them
// apart.
TEST_F(ScanProgressTest, StopPausesTheTaskWhileItAsksThenResumesOnNoAndStopsOnYes)
{
    struct Case {
        int answer;
        std::int32_t stateAfter;
        const char* last;
    };
    for (const Case c : {Case {IDNO, 1, "ResumeTask"}, Case {IDYES, 0, "StopTask"}}) {
        SCOPED_TRACE(c.last);
        const std::int64_t task = StartScan(Shell::kQuickScan);
        // The return value is dropped on purpose: reading the log empties it, so the exact
        // comparison below sees only what the stop click caused.
        Core().Calls();
        answer_ = c.answer;
        asked_.clear();
        ::SendMessage(page_->m_hWnd, WM_COMMAND, MAKEWPARAM(P::kStop, BN_CLICKED), 0);
        ASSERT_EQ(asked_.size(), 1u);
        EXPECT_EQ(asked_[0], S(P::kStopQuestion));
        EXPECT_EQ(askedType_, static_cast<UINT>(MB_YESNO | MB_ICONEXCLAMATION));
        EXPECT_EQ(stateWhileAsked_, 2) << "the task is paused while the question is open";
        const std::string id = std::to_string(task);
        EXPECT_EQ(Core().Calls(), "PauseTask(" + id + ") " + c.last + "(" + id + ")");
        EXPECT_EQ(Core().StateOf(task), c.stateAfter);
        monitor_.Poll();
        monitor_.Poll();
        // After No the task is still running, so it is ended here to give the next case a fresh
        // start.
        End(task, 2);
    }
}

TEST_F(ScanProgressTest, TheCountShowsTheEndingsOfTheNumberOfThreats)
{
    const std::int64_t task = StartScan(Shell::kCustomScan);
    AddThreats(task, 1);
    EXPECT_TRUE(page_->ItemVisible(P::kCount));
    // The endings sit in the skin's string and are filled in from the number: 1 leaves both nouns
    // singular, 2 puts an s on each.
    EXPECT_EQ(page_->ItemText(P::kCount), "Threat found: 1 (object to act on: 1)");
    AddThreats(task, 1);
    EXPECT_EQ(page_->ItemText(P::kCount), "Threats found: 2 (objects to act on: 2)");
    EXPECT_EQ(page_->List()->GetItemCount(), 2);
}

TEST_F(ScanProgressTest, ApplyIsOfferedOnlyAfterAScanWithThreatsAndQueuesTheChosenActions)
{
    std::int64_t task = StartScan(Shell::kQuickScan);
    // The preset below expects the ids task * 100 and task * 100 + 1, which holds only if
    // numbering starts at 0.
    added_ = 0;
    AddThreats(task, 2);
    End(task, 1);
    EXPECT_TRUE(page_->ItemEnabled(P::kApply));
    EXPECT_TRUE(page_->ItemEnabled(P::kCustomLink));
    EXPECT_TRUE(summaries_.empty()) << "threats keep the page";
    EXPECT_EQ(g_pageZero, 0);
    // The mode stays 1 while the finished scan's threats wait for a decision, becomes 2 for the
    // action task and returns to 0 after it.
    EXPECT_EQ(monitor_.GetMode(), 1);

    // Custom actions cancelled queue nothing; accepted they apply.
    customAnswer_ = 2;
    ::SendMessage(page_->m_hWnd, P::kLinkMessage, P::kCustomLink, 0);
    Shell::CScanRequest request;
    EXPECT_FALSE(queue_.Pop(request));
    customAnswer_ = 1;
    ::SendMessage(page_->m_hWnd, P::kLinkMessage, P::kCustomLink, 0);
    ASSERT_TRUE(queue_.Pop(request));
    EXPECT_EQ(request.kind, Shell::kActionRun);
    EXPECT_EQ(request.flag, 1);
    // Keyed by threat id, so an action attached to the wrong threat fails as surely as a missing
    // one.
    const std::map<std::int64_t, Action> preset {{task * 100, static_cast<Action>(1)}, {task * 100 + 1, static_cast<Action>(1)}};
    EXPECT_EQ(request.actions, preset) << "each threat with the action chosen for it";

    // The action task: its end leaves apply disabled and opens the summary.
    monitor_.Start(request);
    EXPECT_EQ(monitor_.GetMode(), 2);
    EXPECT_EQ(page_->List()->ActionColumnMode(), kStatusText);
    const std::int64_t actions = monitor_.TaskId();
    // Numbering restarts, and the action task's own id keeps its row apart from the scan's two
    // threats.
    added_ = 0;
    // The core logs the actions as id, colon, action, comma. For a scan task 5 the text searched
    // for would be "CreateActionPerformer(500:1,".
    EXPECT_NE(Core().Calls().find("CreateActionPerformer(" + std::to_string(task * 100) + ":1,"), std::string::npos);
    AddThreats(actions, 1);
    End(actions, 1);
    EXPECT_FALSE(page_->ItemEnabled(P::kApply));
    EXPECT_FALSE(page_->ItemEnabled(P::kCustomLink));
    EXPECT_EQ(summaries_, (std::vector<std::string> {"0/1"})) << "the last scan's kind with the action task's rows";
    EXPECT_EQ(g_pageZero, 1);
    EXPECT_EQ(monitor_.GetMode(), 0);
}

TEST_F(ScanProgressTest, ACompletedScanWithTheBoxCheckedShutsDownAndAStoppedOneNeverAsks)
{
    // The countdown field is the answer the hook gives; the three after it are the expected
    // tallies.
    struct Case {
        std::int32_t result;
        int countdown;
        int countdowns, shutdowns;
        std::size_t summaries;
    };
    // A countdown that runs out shuts down and opens no summary; a cancelled one opens the summary
    // instead. Results 2 and 3 skip the countdown though the box is checked, and go straight to
    // the summary.
    for (const Case c : {Case {1, CShutdownReturnTimerDlg::kRanOut, 1, 1, 0}, Case {1, CShutdownReturnTimerDlg::kCancelled, 1, 0, 1},
             Case {2, CShutdownReturnTimerDlg::kRanOut, 0, 0, 1}, Case {3, CShutdownReturnTimerDlg::kRanOut, 0, 0, 1}}) {
        SCOPED_TRACE(std::to_string(c.result) + "/" + std::to_string(c.countdown));
        countdowns_ = shutdowns_ = g_pageZero = 0;
        summaries_.clear();
        countdownAnswer_ = c.countdown;
        const std::int64_t task = StartScan(Shell::kQuickScan);
        // The previous case left the box checked, so this shows that a new scan clears it.
        // Otherwise an old choice could shut the machine down after a later scan.
        EXPECT_EQ(::SendDlgItemMessage(page_->m_hWnd, P::kShutdownBox, BM_GETCHECK, 0, 0), BST_UNCHECKED);
        ::SendDlgItemMessage(page_->m_hWnd, P::kShutdownBox, BM_SETCHECK, BST_CHECKED, 0);
        End(task, c.result);
        EXPECT_EQ(countdowns_, c.countdowns);
        EXPECT_EQ(shutdowns_, c.shutdowns);
        EXPECT_EQ(summaries_.size(), c.summaries);
        // The countdown and the summary each switch to page zero once: run out gives 1 + 0,
        // cancelled gives 1 + 1 and a stopped scan 0 + 1.
        EXPECT_EQ(g_pageZero, c.countdowns + static_cast<int>(c.summaries));
        EXPECT_EQ(page_->Completed(), c.result == 1);
        EXPECT_EQ(page_->ItemText(P::kObject), S(c.result == 1 ? P::kCompletedString : P::kStoppedString));
    }
}

TEST_F(ScanProgressTest, AScanWithoutThreatsOpensTheSummaryUnlessItAskedForNone)
{
    struct Case {
        bool summary;
        int threats;
        std::size_t summaries;
        int pageZero;
    };
    // Threats hold the page open only when a summary was wanted. With the flag off, even one
    // threat leads to page zero without a summary.
    for (const Case c : {Case {true, 0, 1, 1}, Case {false, 0, 0, 1}, Case {false, 1, 0, 1}, Case {true, 1, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.summary) + "/" + std::to_string(c.threats));
        summaries_.clear();
        g_pageZero = 0;
        const std::int64_t task = StartScan(Shell::kFullScan, c.summary);
        AddThreats(task, c.threats);
        End(task, 1);
        EXPECT_EQ(summaries_.size(), c.summaries);
        if (c.summaries) {
            // Kind 1 with 0 rows. The zero also shows that the summary receives an empty cache and
            // not a null one.
            EXPECT_EQ(summaries_[0], "1/0");
        }
        EXPECT_EQ(g_pageZero, c.pageZero);
    }
}

TEST_F(ScanProgressTest, ARunningScanWithTwoThreatsMatchesItsReference)
{
    const std::int64_t task = StartScan(Shell::kCustomScan);
    // Object, progress and times are pinned because they are drawn into the picture that is
    // compared.
    Core().Task(task, [](TaskInfo& info) {
        info.nowProcessing = "/home/u/Downloads/setup.exe";
        info.progress = 42;
        info.timeElapsed = 3723;
        info.startTime = 1798761600;
    });
    AddThreats(task, 2);
    // The animation's worker draws its first frame on its own; the clock stands still after it.
    ASSERT_TRUE(korvelav::testing::Eventually([this] { return page_->Animation()->FramesShown() >= 1; }));
    EXPECT_TRUE(ui::testing::MatchesReference(
        Shot(page_->m_hWnd), std::string(KORVELAV_SCAN_TEST_DIR) + "/reference/scan_progress.png"));
}

}  // namespace
