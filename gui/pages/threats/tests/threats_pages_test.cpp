// The threats page with its active-threats and quarantine pages from the sample skin, over a core
// service in process: the states of a list page (idle, running, failed, busy), apply, the combo,
// show-hidden, the child-page choice and the summary after a task.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/controls/VSComboBox.h"
#include "gui/controls/VSLabel.h"
#include "gui/pages/threats/ThreatsListCtrl.h"
#include "gui/pages/threats/ThreatsPages.h"
#include "gui/pages/threats/tests/fake_services.h"
#include "platform/ui/testing/reference_picture.h"

namespace {

using namespace KorvelAV;
using namespace threatstest;
using Gui::kActiveThreatsCollectionId;
using Gui::kQuarantineCollectionId;
using Strings = std::vector<std::string>;

const std::string kActive = std::to_string(kActiveThreatsCollectionId);

class ThreatsPagesTest : public SampleSkinTest {
protected:
    void SetUp() override
    {
        SampleSkinTest::SetUp();
        Gui::SetDefaultThreatsProxy(&core.proxy);
        Gui::SetLastQuarantineProgress(0);
        ASSERT_TRUE(main_.Create(30001, nullptr));
        main_.ShowSkinnedWindow(SW_SHOW);
    }
    void TearDown() override
    {
        Close();
        main_.DestroyWindow();
        driver.Pump();
        Gui::SetDefaultThreatsProxy(nullptr);
        SampleSkinTest::TearDown();
    }
    void Close()
    {
        if (page_)
            page_->DestroyWindow();
        page_.reset();
        driver.Pump();
    }
    // A new threats page in the main window, its summaries recorded.
    CPageMainThreats& Open()
    {
        Close();
        summaries.clear();
        page_ = std::make_unique<CPageMainThreats>();
        for (CThreatListPage* list : {static_cast<CThreatListPage*>(&page_->ActivePage()),
                 static_cast<CThreatListPage*>(&page_->QuarantinePage())})
            list->SetSummaryRunner([this, list](CWnd*, std::shared_ptr<Gui::CThreatsCache> shown, const TaskInfo& info,
                                       int mode) {
                summaries.push_back("mode " + std::to_string(mode) + " collection "
                    + std::to_string(shown ? shown->CollectionId() : 0) + " found "
                    + std::to_string(info.statistics.filesFound));
                // The modal loop of the summary keeps the page's timer going.
                list->Tick();
                list->Tick();
            });
        EXPECT_TRUE(page_->CreatePage(&main_));
        page_->ShowPage();
        driver.Pump();
        return *page_;
    }
    static bool Enabled(CWnd& page, UINT id)
    {
        return ::IsWindowEnabled(::GetDlgItem(page.m_hWnd, static_cast<int>(id))) != FALSE;
    }
    static std::vector<std::int32_t> Actions(CThreatListPage& page)
    {
        std::vector<std::int32_t> out;
        const auto& shown = page.List()->GetCollection();
        for (int n = 0; shown && n < shown->GetCount(); ++n)
            out.push_back(shown->GetAt(n)->chosenAction);
        return out;
    }
    void FillActive(std::vector<ThreatEntry> entries)
    {
        for (const ThreatEntry& e : entries)
            core.fake->Put(kActiveThreatsCollectionId, e);
    }
    void SelectRows(CThreatListPage& page, std::vector<int> rows)
    {
        page.List()->SetItemState(-1, 0, LVIS_SELECTED);
        for (const int row : rows)
            page.List()->SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    }

    CoreInProcess<ThreatsCore> core {"threats-pages-core"};
    CVSSkinDialogT<CVSDialog> main_ {30001, nullptr};
    std::unique_ptr<CPageMainThreats> page_;
    Strings summaries;
};

TEST_F(ThreatsPagesTest, AnEmptyOwnCollectionKeepsApplyDisabledInStatusMode)
{
    CPageMainThreats& page = Open();
    for (CThreatListPage* list : {static_cast<CThreatListPage*>(&page.ActivePage()),
             static_cast<CThreatListPage*>(&page.QuarantinePage())}) {
        SCOPED_TRACE(list->OwnCollection()->CollectionId());
        ASSERT_NE(list->List(), nullptr) << "the control class table makes the threat list";
        EXPECT_EQ(list->List()->GetItemCount(), 0);
        EXPECT_FALSE(Enabled(*list, CThreatListPage::kApply));
        EXPECT_EQ(list->List()->ActionColumnMode(), Gui::kStatusText);
        EXPECT_EQ(::GetParent(list->Combo()->m_hWnd), list->List()->m_hWnd) << "the combo lives in the list";
    }
    EXPECT_TRUE(Enabled(page.ActivePage(), CActiveThreatsPage::kShowHidden));
}

TEST_F(ThreatsPagesTest, ApplySendsEveryRecordWithItsActionAndTheSummaryOpensOnceWhenTheTaskEnds)
{
    struct Case {
        const char* name;
        bool quarantine;
        std::string performer;
        std::string summary;
    };
    const Case cases[] = {
        {"active threats", false, "actions " + kActive + " 1:0 2:4 3:2", "mode 1 collection 50 found 2"},
        {"quarantine", true, "quarantine 1:0 2:4 3:2", "mode 2 collection 50 found 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t own = c.quarantine ? kQuarantineCollectionId : kActiveThreatsCollectionId;
        for (const ThreatEntry& e : {Threat(1, 7), Threat(2, 6), Threat(3, 2)})
            core.fake->Put(own, e);
        CPageMainThreats& page = Open();
        if (c.quarantine)
            page.ShowChildPage(1);
        CThreatListPage& list = c.quarantine ? static_cast<CThreatListPage&>(page.QuarantinePage())
                                             : static_cast<CThreatListPage&>(page.ActivePage());
        ASSERT_EQ(list.List()->GetItemCount(), 3);
        EXPECT_TRUE(Enabled(list, CThreatListPage::kApply));
        EXPECT_EQ(list.List()->ActionColumnMode(), Gui::kActionSelector);
        // Row 0 set to ignore; rows 1 and 2 keep their presets (quarantine, delete).
        SelectRows(list, {0});
        list.List()->SetSelectedAction(0);
        EXPECT_EQ(Actions(list), (std::vector<std::int32_t> {0, 4, 2}));

        list.SendMessage(WM_COMMAND, MAKEWPARAM(CThreatListPage::kApply, BN_CLICKED),
            reinterpret_cast<LPARAM>(::GetDlgItem(list.m_hWnd, CThreatListPage::kApply)));
        EXPECT_EQ(core.fake->Calls(), (Strings {c.performer, "start 50"}));
        EXPECT_EQ(list.TaskId(), 50);
        EXPECT_EQ(list.List()->GetCollection()->CollectionId(), 50) << "the list shows the task's collection";
        EXPECT_EQ(list.List()->ActionColumnMode(), Gui::kStatusText);
        EXPECT_FALSE(Enabled(list, CThreatListPage::kApply));
        if (!c.quarantine) {
            EXPECT_FALSE(Enabled(list, CActiveThreatsPage::kShowHidden));
        }

        core.fake->SetTaskState(50, 1);
        driver.Advance(CThreatListPage::kTimerPeriod);
        EXPECT_TRUE(summaries.empty()) << "a running task keeps the page running";
        core.fake->SetTaskState(50, 0);
        driver.Advance(CThreatListPage::kTimerPeriod);
        EXPECT_EQ(summaries, (Strings {c.summary})) << "ticks inside the summary open no second one";
        EXPECT_EQ(list.TaskId(), 0);
        EXPECT_EQ(list.List()->GetCollection(), list.OwnCollection());
        EXPECT_EQ(list.List()->ActionColumnMode(), Gui::kActionSelector);
        EXPECT_TRUE(Enabled(list, CThreatListPage::kApply));

        std::lock_guard lock(core.fake->mutex);
        core.fake->calls.clear();
        core.fake->nextTask = 50;
    }
}

TEST_F(ThreatsPagesTest, ClosingTheComboWithoutAChoiceAppliesItsEntryAndAChoiceGivesTheSameTwice)
{
    FillActive({Threat(1, 7), Threat(2, 7), Threat(3, 7)});
    CActiveThreatsPage& list = Open().ActivePage();
    SelectRows(list, {0, 2});
    CVSComboBox* combo = list.Combo();
    auto notify = [&](UINT code) {
        // The combo tells its parent, the list, which hands it to the page.
        ::SendMessage(::GetParent(combo->m_hWnd), WM_COMMAND, MAKEWPARAM(CThreatListPage::kCombo, code),
            reinterpret_cast<LPARAM>(combo->m_hWnd));
    };
    auto entryOf = [&](std::int32_t action) {
        for (int n = 0; n < combo->GetCount(); ++n)
            if (static_cast<std::int32_t>(combo->GetItemData(n)) == action)
                return n;
        return -1;
    };

    // No current selection: nothing happens.
    combo->SetCurSel(-1);
    notify(CBN_CLOSEUP);
    EXPECT_EQ(Actions(list), (std::vector<std::int32_t> {1, 1, 1}));

    // Opened over a cell it presets the row's action; closing without a choice applies that.
    list.List()->ShowActionCombo(RECT {300, 30, 410, 56});
    ASSERT_GT(combo->GetCount(), 1);
    combo->SetCurSel(entryOf(2));
    notify(CBN_CLOSEUP);
    EXPECT_EQ(Actions(list), (std::vector<std::int32_t> {2, 1, 2}));
    EXPECT_FALSE(combo->IsWindowVisible()) << "the combo is hidden after a choice";

    // A choice arrives as selection and close-up: the same result both times.
    combo->SetCurSel(entryOf(4));
    notify(CBN_SELENDOK);
    notify(CBN_CLOSEUP);
    EXPECT_EQ(Actions(list), (std::vector<std::int32_t> {4, 1, 4}));
}

TEST_F(ThreatsPagesTest, ShowHiddenMakesANewCollectionThatPresetsEveryActionAgain)
{
    FillActive({Threat(1, 7), Threat(2, 6, true), Threat(3, 2)});
    CActiveThreatsPage& list = Open().ActivePage();
    auto linkText = [&] {
        auto* link = dynamic_cast<CVSLabel*>(list.GetSkinControl(CActiveThreatsPage::kShowHidden));
        return link ? link->GetText() : "<no link>";
    };
    EXPECT_EQ(linkText(), "Show hidden objects");
    EXPECT_EQ(Actions(list), (std::vector<std::int32_t> {1, 2})) << "the hidden entry is left out";
    SelectRows(list, {0, 1});
    list.List()->SetSelectedAction(0);
    EXPECT_EQ(Actions(list), (std::vector<std::int32_t> {0, 0}));

    const auto before = list.OwnCollection();
    list.SendMessage(WM_VS_LINKCLICKED, CActiveThreatsPage::kShowHidden, 0);
    EXPECT_NE(list.OwnCollection(), before);
    EXPECT_EQ(list.List()->GetCollection(), list.OwnCollection());
    EXPECT_EQ(linkText(), "Hide hidden objects");
    EXPECT_EQ(Actions(list), (std::vector<std::int32_t> {1, 4, 2})) << "the choices are not kept";

    list.SendMessage(WM_VS_LINKCLICKED, CActiveThreatsPage::kShowHidden, 0);
    EXPECT_EQ(linkText(), "Show hidden objects");
    EXPECT_EQ(Actions(list), (std::vector<std::int32_t> {1, 2}));
}

TEST_F(ThreatsPagesTest, TheChildPagesFollowTheButtonsAndChoosingTheShownOneStillResetsAFailedTask)
{
    FillActive({Threat(1, 7)});
    CPageMainThreats& page = Open();
    auto buttons = [&] {
        std::string out;
        for (UINT id : {CPageMainThreats::kActiveButton, CPageMainThreats::kQuarantineButton,
                 CPageMainThreats::kSkipButton})
            out += Enabled(page, id) ? "1" : "0";
        return out;
    };
    auto shown = [&] {
        std::string out;
        for (CWnd* child : {static_cast<CWnd*>(&page.ActivePage()), static_cast<CWnd*>(&page.QuarantinePage()),
                 static_cast<CWnd*>(&page.SkipPage())})
            out += child->IsWindowVisible() ? "1" : "0";
        return out;
    };
    EXPECT_EQ(buttons(), "011");
    EXPECT_EQ(shown(), "100");

    struct Step {
        int index;
        const char* buttons;
        const char* shown;
    };
    const Step steps[] = {{2, "110", "001"}, {3, "110", "001"}, {-1, "110", "001"}, {1, "101", "010"},
        {1, "101", "010"}, {0, "011", "100"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.index);
        page.ShowChildPage(step.index);
        EXPECT_EQ(buttons(), step.buttons);
        EXPECT_EQ(shown(), step.shown);
    }
    // A click on a selector button goes the same way.
    page.SendMessage(WM_COMMAND, MAKEWPARAM(CPageMainThreats::kSkipButton, BN_CLICKED),
        reinterpret_cast<LPARAM>(::GetDlgItem(page.m_hWnd, CPageMainThreats::kSkipButton)));
    EXPECT_EQ(shown(), "001");
    page.SelectTab(0);
    EXPECT_EQ(shown(), "100");

    // A failed task: the service makes no performer.
    core.fake->refusePerformers = true;
    CActiveThreatsPage& list = page.ActivePage();
    list.Apply();
    EXPECT_EQ(list.TaskId(), -1);
    EXPECT_EQ(list.List()->GetItemCount(), 0) << "the failed task's collection is empty";
    EXPECT_FALSE(Enabled(list, CThreatListPage::kApply));
    EXPECT_FALSE(Enabled(list, CActiveThreatsPage::kShowHidden));
    EXPECT_EQ(core.fake->Calls(), (Strings {"actions " + kActive + " 1:1"})) << "no task is started";
    const int reads = core.fake->TaskReads();
    driver.Advance(CThreatListPage::kTimerPeriod * 3);
    EXPECT_EQ(core.fake->TaskReads(), reads) << "a failed task is not polled";
    EXPECT_EQ(list.TaskId(), -1);

    // Choosing the page already shown hides nothing but resets the task.
    page.ShowChildPage(0);
    EXPECT_EQ(shown(), "100");
    EXPECT_EQ(list.TaskId(), 0);
    EXPECT_EQ(list.List()->GetItemCount(), 1);
    EXPECT_TRUE(Enabled(list, CThreatListPage::kApply));
    EXPECT_TRUE(summaries.empty());
}

TEST_F(ThreatsPagesTest, ApplyWhileDisconnectedFailsUntilThePageIsShownAgain)
{
    FillActive({Threat(1, 7), Threat(2, 7)});
    CPageMainThreats& page = Open();
    CActiveThreatsPage& list = page.ActivePage();
    ASSERT_EQ(list.List()->GetItemCount(), 2);
    core.server.Stop();
    core.proxy.Disconnect();
    list.Apply();
    EXPECT_EQ(list.TaskId(), -1);
    EXPECT_EQ(list.List()->GetItemCount(), 0);
    EXPECT_FALSE(Enabled(list, CThreatListPage::kApply));
    driver.Advance(CThreatListPage::kTimerPeriod);
    EXPECT_EQ(list.TaskId(), -1) << "the ticks leave a failed task alone";

    // The main window shows the threats page again: its Refresh resets the shown page's task. The
    // rows kept while disconnected come back.
    page.Refresh();
    EXPECT_EQ(list.TaskId(), 0);
    EXPECT_EQ(list.List()->GetCollection(), list.OwnCollection());
    EXPECT_EQ(list.List()->GetItemCount(), 2);
    EXPECT_TRUE(Enabled(list, CThreatListPage::kApply));
}

TEST_F(ThreatsPagesTest, ATaskWithoutAnAnswerRunsOnWhileDisconnectedAndEndsWhenTheServiceNoLongerKnowsIt)
{
    FillActive({Threat(1, 7)});
    CActiveThreatsPage& list = Open().ActivePage();
    list.Apply();
    ASSERT_EQ(list.TaskId(), 50);
    core.fake->SetTaskState(50, 1);
    list.Tick();
    EXPECT_EQ(list.TaskId(), 50);

    // Disconnected: no answer keeps it running, also across many ticks.
    core.proxy.Disconnect();
    for (int n = 0; n < 5; ++n)
        list.Tick();
    EXPECT_EQ(list.TaskId(), 50);
    EXPECT_TRUE(summaries.empty());

    // Connected again, but the service no longer knows the task: it ends, reported once.
    core.proxy.TryConnect();
    core.fake->SetTaskState(50, ThreatsCore::kUnknownTask);
    list.Tick();
    EXPECT_EQ(list.TaskId(), 0);
    EXPECT_EQ(summaries, (Strings {"mode 1 collection 50 found 0"}));
}

TEST_F(ThreatsPagesTest, AQuarantineTaskThatEndsDuringAQuarantineOperationIsReportedAfterTheProgressIsNegative)
{
    core.fake->Put(kQuarantineCollectionId, Threat(1, 8));
    CPageMainThreats& page = Open();
    page.ShowChildPage(1);
    CQuarantinePage& list = page.QuarantinePage();
    ASSERT_EQ(list.List()->GetItemCount(), 1);
    list.Apply();
    ASSERT_EQ(list.TaskId(), 50);

    core.fake->SetTaskState(50, 0);
    core.fake->quarantineProgress = 40;
    const int reads = core.fake->TaskReads();
    list.Tick();
    list.Tick();
    EXPECT_EQ(Gui::LastQuarantineProgress(), 40);
    EXPECT_EQ(list.List()->OverlayCount(), 40) << "the overlay shows the operation's progress";
    EXPECT_FALSE(Enabled(list, CThreatListPage::kApply));
    EXPECT_EQ(core.fake->TaskReads(), reads) << "the task is not polled while busy";
    EXPECT_TRUE(summaries.empty());

    core.fake->quarantineProgress = -1;
    list.Tick();
    EXPECT_EQ(list.List()->OverlayCount(), -1);
    EXPECT_EQ(summaries, (Strings {"mode 2 collection 50 found 2"}));
    EXPECT_EQ(list.TaskId(), 0);
    EXPECT_TRUE(Enabled(list, CThreatListPage::kApply));

    // Busy with the own collection shown: apply disabled, the selector kept.
    core.fake->quarantineProgress = 0;
    list.Tick();
    EXPECT_FALSE(Enabled(list, CThreatListPage::kApply));
    core.fake->quarantineProgress = -1;
    list.Tick();
    EXPECT_TRUE(Enabled(list, CThreatListPage::kApply)) << "the end of the operation enables apply again";
}

TEST_F(ThreatsPagesTest, TheSelectorModeAndTheQuarantineOverlayMatchTheirReferences)
{
    FillActive({Threat(1, 7), Threat(2, 6), Threat(3, 2), Threat(4, 0)});
    core.fake->Put(kQuarantineCollectionId, Threat(5, 8));
    CPageMainThreats& page = Open();
    SelectRows(page.ActivePage(), {1});
    main_.SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_TRUE(ui::testing::MatchesReference(
        Shot(page.m_hWnd), std::string(KORVELAV_THREATS_TEST_DIR) + "/reference/threats_page_selector.png"));

    page.ShowChildPage(1);
    core.fake->quarantineProgress = 40;
    page.QuarantinePage().Tick();
    EXPECT_TRUE(ui::testing::MatchesReference(
        Shot(page.m_hWnd), std::string(KORVELAV_THREATS_TEST_DIR) + "/reference/quarantine_overlay.png"));
}

}  // namespace
