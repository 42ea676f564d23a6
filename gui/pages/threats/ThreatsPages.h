// The main window's threats page and its two list pages. The page holds three child pages chosen
// by icon buttons: active threats, quarantine and the skip list. A list page shows its core-service
// collection with an action selector per object and runs every choice as one action task; while the
// task runs the list shows the task's own collection in status mode, and when it ends the scan
// summary reports it and the list returns to the page's collection.
//
// A list page is idle (task id 0), running (above 0) or failed (negative: the service made no
// task; the list shows that id's empty collection until ResetFailedTask). The quarantine page is
// also busy while a quarantine operation runs: the list carries the progress overlay, apply is
// disabled, and neither the list nor the task is polled.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "gui/connections/CollectionMirror.h"
#include "gui/pages/threats/SkipListPage.h"
#include "gui/shell/MainPages.h"
#include "gui/skin/SkinDialog.h"

class CThreatsListCtrl;
class CVSButton;
class CVSComboBox;
class CVSIconButton;
class CVSLinkButton;

namespace KorvelAV::Gui {

// The program-wide last answer of GetQuarantineProgress (0 at start).
std::int32_t LastQuarantineProgress();
void SetLastQuarantineProgress(std::int32_t progress);

}  // namespace KorvelAV::Gui

// What the two list pages share: the list set-up, the combo, apply, the task poll and the reset.
class CThreatListPage : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kApply = 3004, kCombo = 2542, kTimer = 1, kTimerPeriod = 300, kRowImages = 1763;
    // Runs the scan summary for an ended task; the default runs it modally.
    using SummaryRunner = std::function<void(
        CWnd* parent, std::shared_ptr<KorvelAV::Gui::CThreatsCache> collection, const KorvelAV::TaskInfo& info, int mode)>;

    CThreatListPage(UINT templateId, UINT listId, std::int64_t collectionId, int summaryMode);
    ~CThreatListPage() override;

    void SetRpcProxy(KorvelAV::Gui::CRpcProxy* proxy) { proxy_ = proxy; }
    void SetSummaryRunner(SummaryRunner runner) { summary_ = std::move(runner); }

    BOOL OnInitDialog() override;
    void OnOK() override { }
    void OnCancel() override { }

    void Apply();
    // The combo's choice (or its entry when closed without one) on every selected row.
    void ActionChosen();
    virtual void ResetFailedTask() = 0;
    virtual void Tick() = 0;

    std::int64_t TaskId() const { return task_; }
    CThreatsListCtrl* List() const { return list_; }
    CVSComboBox* Combo() const { return combo_; }
    const std::shared_ptr<KorvelAV::Gui::CThreatsCache>& OwnCollection() const { return own_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual std::int64_t CreatePerformer(const std::map<std::int64_t, KorvelAV::Action>& targets) = 0;
    virtual void AfterApply() = 0;
    virtual void AfterTask() = 0;
    virtual void OnLink(UINT) { }

    KorvelAV::Gui::CRpcProxy* Proxy() const;
    // The own collection of the page, attached to the list with a refresh.
    void MakeOwnCollection(bool showHidden);
    void ShowOwnCollection();
    bool Applicable() const;
    // Asks for the task's record; when it has ended, reports it and returns to the own collection.
    void PollTask();

    CThreatsListCtrl* list_ = nullptr;
    CVSButton* apply_ = nullptr;
    CVSComboBox* combo_ = nullptr;
    std::shared_ptr<KorvelAV::Gui::CThreatsCache> own_;
    std::int64_t task_ = 0;

private:
    const UINT listId_;
    const std::int64_t collectionId_;
    const int summaryMode_;
    CImageList rows_;
    KorvelAV::Gui::CRpcProxy* proxy_ = nullptr;
    SummaryRunner summary_;
};

class CActiveThreatsPage : public CThreatListPage {
public:
    static constexpr UINT kTemplate = 7183, kList = 1644, kShowHidden = 7174;
    static constexpr UINT kShowHiddenText = 7176, kHideHiddenText = 7177;

    CActiveThreatsPage();

    BOOL OnInitDialog() override;
    void UpdateButtons();
    void ShowHidden();
    void ResetFailedTask() override;
    void Tick() override;
    bool ShowsHidden() const { return showHidden_; }

protected:
    std::int64_t CreatePerformer(const std::map<std::int64_t, KorvelAV::Action>& targets) override;
    void AfterApply() override { UpdateButtons(); }
    void AfterTask() override { UpdateButtons(); }
    void OnLink(UINT id) override;

private:
    CVSLinkButton* link_ = nullptr;
    bool showHidden_ = false;
};

class CQuarantinePage : public CThreatListPage {
public:
    static constexpr UINT kTemplate = 7184, kList = 3144;

    CQuarantinePage();

    BOOL OnInitDialog() override;
    void UpdateButtons(bool busy);
    void ResetFailedTask() override;
    void Tick() override;

protected:
    std::int64_t CreatePerformer(const std::map<std::int64_t, KorvelAV::Action>& targets) override;
    void AfterApply() override { UpdateButtons(false); }
    void AfterTask() override { UpdateButtons(false); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CPageMainThreats : public CVSSkinDialogT<CVSDialog>, public KorvelAV::Shell::IMainPage {
public:
    static constexpr UINT kTemplate = 129;
    static constexpr UINT kActiveButton = 3000, kQuarantineButton = 3001, kSkipButton = 3003;
    static constexpr UINT kActiveIcons = 7201, kQuarantineIcons = 7202, kSkipIcons = 7203;

    explicit CPageMainThreats(CWnd* parent = nullptr);
    ~CPageMainThreats() override;

    BOOL OnInitDialog() override;
    void OnOK() override { }
    void OnCancel() override { }

    // 0 active threats, 1 quarantine, 2 skip list; any other index does nothing.
    void ShowChildPage(int index);
    void RefreshChildPage();

    CActiveThreatsPage& ActivePage() { return active_; }
    CQuarantinePage& QuarantinePage() { return quarantine_; }
    CSkipListPage& SkipPage() { return skip_; }
    // The child page shown; null before the first one.
    CWnd* ShownPage() const { return page_; }

    // What the main window asks of it: tabs 0 to 2 choose a child page, Refresh resets a failed
    // task of the one shown.
    bool CreatePage(CWnd* parent) override;
    void ShowPage() override { ShowWindow(SW_SHOW); }
    void HidePage() override { ShowWindow(SW_HIDE); }
    void SelectTab(int tab) override { ShowChildPage(tab); }
    void Refresh() override { RefreshChildPage(); }
    void Activate() override { }
    HWND PageWindow() const override { return GetSafeHwnd(); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CWnd* Button(UINT id) const;

    CActiveThreatsPage active_;
    CQuarantinePage quarantine_;
    CSkipListPage skip_;
    UINT button_ = 0;
    CWnd* page_ = nullptr;
};
