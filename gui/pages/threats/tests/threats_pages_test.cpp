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

}  // namespace
