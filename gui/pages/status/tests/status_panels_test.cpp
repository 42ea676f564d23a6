// The OK, danger and support panels from the sample skin in a plain frame, through the driver:
// the further-problems line, the working days, the repair button and the next link, the OK
// panel's timer while hidden, the support links, and the pictures of the OK and danger panels.
// KORVELAV_UPDATE_REFERENCE=1 writes the pictures anew.
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/pages/status/StatusPanels.h"
#include "gui/pages/status/tests/fake_environment.h"
#include "gui/skin/SkinScheme.h"
#include "gui/skin/tests/skin_dialog_fixture.h"
#include "platform/ui/testing/reference_picture.h"

namespace {

using namespace KorvelAV::Status;
using namespace skintest;
using statustest::FakeEnvironment;

// Shows the status panels in a plain frame and reads their controls back by id. The danger panel
// follows a CSSThreatManager filled from FakeEnvironment, while the OK and support panels take
// their data from a FakeSource that counts reads and records opened addresses. Expected texts are
// loaded from the same skin as the panels' own, so the tests check which string is chosen and what
// number goes into it. Time moves through the driver, and two panels are also compared with stored
// pictures.
std::string S(UINT id)
{
    std::string text;
    CSkinScheme::Instance().LoadCStringA(id, text);
    return text;
}

// Stands in for the environment's own string lookup, so that item titles come from the skin. An
// empty string counts as missing.
bool SkinText(unsigned id, std::string& text) { return CSkinScheme::Instance().LoadCStringA(id, text) > 0; }

// The read counters let a test tell a refresh that happened from one that was skipped, even when
// the labels would look the same.
class FakeSource : public IStatusPanelSource {
public:
    std::string ProgramVersion() override
    {
        ++versionReads;
        return version;
    }
    SYSTEMTIME LastBasesUpdate() override { return bases; }
    std::int32_t WorkDays() override { return days; }
    HistoryCounts HistoryStatistics() override
    {
        ++statisticsReads;
        return counts;
    }
    // Records the address in place of opening it.
    void Open(const std::string& address) override { opened.push_back(address); }

    std::string version = "1.4.2";
    // All fields zero means that the bases were never updated; the panel then keeps its "-".
    SYSTEMTIME bases {};
    std::int32_t days = 24;
    // Three different numbers, so that a mix-up between the labels shows: 3 goes to 7353, 2 to
    // 7354 and 7 to 7352.
    HistoryCounts counts {3, 2, 7};
    int versionReads = 0, statisticsReads = 0;
    std::vector<std::string> opened;
};

LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

class StatusPanels : public SkinDialogTest {
protected:
    // Sets the process to UTC before a panel exists, so that dates and pictures do not depend on
    // the machine's time zone.
    void SetUp() override
    {
        SkinDialogTest::SetUp();
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        ASSERT_EQ(LoadSkin(KORVELAV_SAMPLE_SKIN), S_OK);
        static const bool registered = [] {
            WNDCLASSEX wc {};
            wc.lpfnWndProc = FrameProc;
            wc.lpszClassName = "StatusPanelsFrame";
            wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
            return ::RegisterClassEx(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        frame_ = ::CreateWindowEx(0, "StatusPanelsFrame", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 640, 420,
            nullptr, nullptr, nullptr, nullptr);
        host_.SubclassWindow(frame_);
        source = std::make_shared<FakeSource>();
        // Has to be set before the list is built or a title is read, otherwise the items would use
        // the fake texts.
        env.strings = SkinText;
    }
    void TearDown() override
    {
        // The panels are children of the frame and go before it; the danger panel also refers to
        // list, which lives until the fixture itself ends.
        danger_.reset();
        ok_.reset();
        support_.reset();
        host_.UnsubclassWindow();
        ::DestroyWindow(frame_);
        driver.Pump();
        SkinDialogTest::TearDown();
    }
    // Features meant to be off from the start have to be set before this call. FireCurrent repeats
    // the current problem, because the panel was created after the items had taken their first
    // state.
    CPanelSystemStatusDanger& Danger()
    {
        BuildSystemStatusList(list, env);
        danger_ = std::make_unique<CPanelSystemStatusDanger>(list);
        EXPECT_TRUE(danger_->CreatePage(&host_));
        danger_->ShowPage();
        list.FireCurrent();
        driver.Pump();
        return *danger_;
    }
    // Leaves the panel hidden; a test that needs the full contents calls ShowPage itself.
    CPanelSystemStatusOk& Ok()
    {
        ok_ = std::make_unique<CPanelSystemStatusOk>(source);
        EXPECT_TRUE(ok_->CreatePage(&host_));
        driver.Pump();
        return *ok_;
    }
    static std::string TextOf(CVSSkinDialogT<CVSDialog>& panel, int id)
    {
        CWnd* item = panel.GetDlgItem(id);
        // A marker text keeps an absent control from passing as one with an empty text.
        if (!item)
            return "<missing>";
        CString text;
        item->GetWindowText(text);
        return text.GetString();
    }
    static bool Shown(CVSSkinDialogT<CVSDialog>& panel, int id)
    {
        CWnd* item = panel.GetDlgItem(id);
        // Reads the control's own style bit. IsWindowVisible would also depend on the panel and
        // the frame.
        return item && (::GetWindowLongPtr(item->GetSafeHwnd(), GWL_STYLE) & WS_VISIBLE) != 0;
    }
    // The control must exist, since its pointer is used unchecked. The click lands 8 pixels from
    // its left edge at half height.
    void ClickItem(CVSSkinDialogT<CVSDialog>& panel, int id)
    {
        RECT r {};
        ::GetWindowRect(panel.GetDlgItem(id)->GetSafeHwnd(), &r);
        driver.Click(POINT {r.left + 8, (r.top + r.bottom) / 2});
        driver.Pump();
    }

    HWND frame_ = nullptr;
    CWnd host_;
    FakeEnvironment env;
    CSSThreatManager list;
    std::shared_ptr<FakeSource> source;
    std::unique_ptr<CPanelSystemStatusDanger> danger_;
    std::unique_ptr<CPanelSystemStatusOk> ok_;
    std::unique_ptr<CPanelMainWndSupport> support_;
};

TEST_F(StatusPanels, TheFurtherProblemsLineCountsTheOtherProblems)
{
    struct Case {
        int problems;
        std::vector<unsigned> offFeatures;
        bool servicesDown;
        UINT string;
    };
    // The string depends on the number of further problems, one less than the total: 1 takes 7113,
    // 3 takes 7130 and 5 takes 7131. Six problems are four features and two services.
    const Case cases[] = {
        {1, {1}, false, 0},
        {2, {1, 2}, false, 7113},
        {4, {1, 2, 4, 5}, false, 7130},
        {6, {1, 2, 4, 5}, true, 7131},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.problems) + " problems");
        // A new environment and list for each case, hiding the fixture's, so that no problem
        // carries over from the case before.
        FakeEnvironment env;
        env.strings = SkinText;
        CSSThreatManager list;
        for (const unsigned feature : c.offFeatures)
            env.features[feature] = 2;
        env.core = env.aux = !c.servicesDown;
        BuildSystemStatusList(list, env);
        CPanelSystemStatusDanger panel(list);
        ASSERT_TRUE(panel.CreatePage(&host_));
        panel.ShowPage();
        list.FireCurrent();
        driver.Pump();
        // Makes sure that the script gave the intended number of problems before the panel is
        // judged by it.
        ASSERT_EQ(list.GetActiveCount(), c.problems);
        const int more = c.problems - 1;
        EXPECT_EQ(Shown(panel, 3488), more >= 1);
        EXPECT_EQ(Shown(panel, CPanelSystemStatusDanger::kNextLink), more >= 1);
        // With a single problem the line is hidden and its text does not matter.
        if (c.string != 0) {
            std::string expected = S(c.string);
            // The skin's string must contain %d: without it find returns npos and replace throws.
            expected.replace(expected.find("%d"), 2, std::to_string(more));
            EXPECT_EQ(TextOf(panel, 3488), expected);
        }
        EXPECT_TRUE(Shown(panel, CPanelSystemStatusDanger::kFixButton));
        EXPECT_TRUE(Shown(panel, 2548));
        EXPECT_FALSE(Shown(panel, 2547));
        EXPECT_FALSE(Shown(panel, 3489));
        EXPECT_EQ(TextOf(panel, 2548), list.GetCurrentThreat()->GetTitle());
        panel.DestroyWindow();
    }
}

TEST_F(StatusPanels, RepairWithoutAProblemDoesNothingAndWithOneRunsTheCurrentFix)
{
    auto& panel = Danger();
    EXPECT_FALSE(Shown(panel, CPanelSystemStatusDanger::kFixButton));
    EXPECT_TRUE(Shown(panel, 3489));
    // The button is hidden and cannot be clicked, so its command is sent straight to the panel.
    panel.SendMessage(WM_COMMAND, MAKEWPARAM(CPanelSystemStatusDanger::kFixButton, BN_CLICKED), 0);
    driver.Pump();
    EXPECT_TRUE(env.enabled.empty());
    EXPECT_TRUE(env.pages.empty());
    EXPECT_EQ(env.coreStarts + env.auxStarts, 0);

    env.features[1] = 2;
    // The signal reaches the panel through the item and the list; setting the field alone would
    // not bring the button up.
    env.featuresChanged();
    driver.Pump();
    ASSERT_TRUE(Shown(panel, CPanelSystemStatusDanger::kFixButton));
    ClickItem(panel, CPanelSystemStatusDanger::kFixButton);
    EXPECT_EQ(env.enabled, (std::vector<std::pair<unsigned, bool>> {{1, true}}));
}

TEST_F(StatusPanels, TheNextLinkShowsTheNextProblem)
{
    env.features[1] = 2;
    env.features[5] = 2;
    auto& panel = Danger();
    EXPECT_EQ(TextOf(panel, 2548), S(7111));
    ClickItem(panel, CPanelSystemStatusDanger::kNextLink);
    EXPECT_EQ(TextOf(panel, 2548), S(31028));
    EXPECT_EQ(TextOf(panel, 1673), S(31029));
    // Two problems, so the second click wraps round to the first.
    ClickItem(panel, CPanelSystemStatusDanger::kNextLink);
    EXPECT_EQ(TextOf(panel, 2548), S(7111));
}

TEST_F(StatusPanels, WorkingDaysTakeTheirCountedForm)
{
    // The shell's forms: 7370 for a last digit of 1 outside the teens, 7371 for 2 to 4, 7372
    // for the rest and the teens.
    const std::pair<int, UINT> cases[] = {{1, 7370}, {21, 7370}, {11, 7372}, {12, 7372}, {14, 7372}, {22, 7371},
        {24, 7371}, {25, 7372}, {0, 7372}};
    auto& panel = Ok();
    // A hidden panel refreshes its statistics and nothing else, so the days label needs a visible
    // one.
    panel.ShowPage();
    for (const auto& [days, string] : cases) {
        source->days = days;
        panel.UpdateInfo();
        std::string expected = S(string);
        expected.replace(expected.find("%d"), 2, std::to_string(days));
        EXPECT_EQ(TextOf(panel, 7351), expected) << days << " days";
    }
}

TEST_F(StatusPanels, TheHiddenOkPanelStillFetchesStatisticsButNothingElse)
{
    auto& panel = Ok();
    ASSERT_FALSE(panel.Visible());
    EXPECT_EQ(source->versionReads, 0);
    // Creating the panel already reads the statistics once, before any timer has run.
    EXPECT_EQ(source->statisticsReads, 1);
    EXPECT_EQ(TextOf(panel, 7352), "7");
    EXPECT_EQ(TextOf(panel, 7353), "3");
    EXPECT_EQ(TextOf(panel, 7354), "2");
    source->counts = {30, 20, 70};
    // Moves the driver's clock by one timer period, so the test does not wait in real time.
    driver.Advance(CPanelSystemStatusOk::kPeriod);
    driver.Pump();
    EXPECT_EQ(source->statisticsReads, 2);
    EXPECT_EQ(source->versionReads, 0);
    EXPECT_EQ(TextOf(panel, 7352), "70");
    EXPECT_EQ(TextOf(panel, 7339), "");

    panel.ShowPage();
    EXPECT_EQ(TextOf(panel, 7339), "1.4.2");
    EXPECT_EQ(TextOf(panel, 7340), "-") << "a bases date of never leaves the label";
    source->bases = SYSTEMTIME {2026, 12, 4, 30, 9, 15, 0, 0};
    // The argument is 0 but the label shows the date from the source: the call is a cue to read
    // again, and its value is not what gets displayed.
    panel.OnLastUpdateTime(0);
    EXPECT_EQ(TextOf(panel, 7340), "30.12.2026");
    const int reads = source->versionReads;
    panel.HidePage();
    panel.OnLastUpdateTime(0);
    // While hidden the panel ignores the notification; an unchanged count shows that no refresh
    // took place.
    EXPECT_EQ(source->versionReads, reads);
}

TEST_F(StatusPanels, TheSupportLinksTellTheSiteTheState)
{
    support_ = std::make_unique<CPanelMainWndSupport>(source);
    ASSERT_TRUE(support_->CreatePage(&host_));
    support_->ShowPage();
    driver.Pump();
    EXPECT_TRUE(Shown(*support_, CPanelMainWndSupport::kNormalLink));
    EXPECT_FALSE(Shown(*support_, CPanelMainWndSupport::kWarnLink));
    ClickItem(*support_, CPanelMainWndSupport::kNormalLink);
    // true swaps the normal link for the warning one, which sends another state to the site.
    support_->ShowState(true);
    driver.Pump();
    EXPECT_FALSE(Shown(*support_, CPanelMainWndSupport::kNormalLink));
    ClickItem(*support_, CPanelMainWndSupport::kWarnLink);
    EXPECT_EQ(source->opened,
        (std::vector<std::string> {S(8416) + "?from=KVS&state=norm", S(8416) + "?from=KVS&state=warn"}));
}

TEST_F(StatusPanels, TheOkAndDangerPanelsMatchTheirReferences)
{
    auto& ok = Ok();
    // A fixed date, together with the source's fixed numbers and UTC, makes the picture
    // repeatable.
    source->bases = SYSTEMTIME {2026, 12, 4, 30, 9, 15, 0, 0};
    ok.ShowPage();
    EXPECT_TRUE(ui::testing::MatchesReference(
        Shot(ok.GetSafeHwnd()), std::string(KORVELAV_STATUS_TEST_DIR) + "/reference/status_ok.png"));
    // Both panels are children of the same frame, so the first is hidden before the second is
    // shown.
    ok.HidePage();

    env.features[2] = 2;
    env.features[5] = 2;
    auto& danger = Danger();
    EXPECT_TRUE(ui::testing::MatchesReference(
        Shot(danger.GetSafeHwnd()), std::string(KORVELAV_STATUS_TEST_DIR) + "/reference/status_danger.png"));
}

}  // namespace
