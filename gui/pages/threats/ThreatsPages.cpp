#include "gui/pages/threats/ThreatsPages.h"

#include <algorithm>

#include "gui/controls/VSButton.h"
#include "gui/controls/VSComboBox.h"
#include "gui/controls/VSLabel.h"
#include "gui/controls/VSListCtrl.h"
#include "gui/pages/base/SkinLookups.h"
#include "gui/pages/scan/ScanSummary.h"
#include "gui/pages/threats/ThreatsListCtrl.h"

using namespace KorvelAV;

namespace KorvelAV::Gui {

namespace {
std::int32_t gLastQuarantineProgress = 0;
}  // namespace

std::int32_t LastQuarantineProgress() { return gLastQuarantineProgress; }
void SetLastQuarantineProgress(std::int32_t progress) { gLastQuarantineProgress = progress; }

}  // namespace KorvelAV::Gui

// ---- CThreatListPage -------------------------------------------------------------------------

CThreatListPage::CThreatListPage(UINT templateId, UINT listId, std::int64_t collectionId, int summaryMode)
    : CVSSkinDialogT<CVSDialog>(templateId, nullptr), listId_(listId), collectionId_(collectionId),
      summaryMode_(summaryMode)
{ }

CThreatListPage::~CThreatListPage() = default;

Gui::CRpcProxy* CThreatListPage::Proxy() const { return proxy_ ? proxy_ : Gui::DefaultThreatsProxy(); }

BOOL CThreatListPage::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    GetSkinButton(this, static_cast<int>(kApply), &apply_);
    GetSkinThreatsList(this, static_cast<int>(listId_), &list_);
    GetSkinControlAs(this, static_cast<int>(kCombo), &combo_);
    if (!list_)
        return TRUE;
    if (proxy_)
        list_->SetRpcProxy(proxy_);
    list_->SetExtendedStyle(list_->GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
    list_->EnableToolTips(TRUE);
    rows_.Create(1, 26, ILC_COLORDDB | ILC_MASK, 3, 0);
    CBitmap strip;
    if (strip.LoadBitmap(kRowImages))
        rows_.Add(&strip, RGB(255, 0, 255));
    list_->SetImageList(&rows_, LVSIL_STATE);
    list_->SetImageList(&rows_, LVSIL_SMALL);
    list_->Init();
    list_->SetActionCombo(combo_);
    const std::pair<UINT, int> columns[] = {{128, 138}, {129, 57}, {130, 190}, {126, 110}};
    for (int c = 0; c < 4; ++c)
        list_->InsertColumn(c, Gui::ThreatsSkinString(columns[c].first).c_str(), LVCFMT_LEFT, columns[c].second);
    list_->SetColumnFlags(1, CVSListCtrl::kColumnFixed);
    list_->SetColumnFlags(3, CVSListCtrl::kColumnFixed);
    list_->SetColumnFlags(0, CVSListCtrl::kColumnMinWidth);
    list_->SetColumnMinWidth(0, 138);
    list_->SetColumnFlags(2, CVSListCtrl::kColumnMinWidth);
    list_->SetColumnMinWidth(2, 110);
    // A list narrower than the four columns takes the difference from the path, down to its least
    // width, so the action cell stays in view.
    RECT client {};
    list_->GetClientRect(&client);
    const int spare = (client.right - client.left) - (138 + 57 + 190 + 110);
    if (spare < 0)
        list_->SetColumnWidth(2, std::max(110, 190 + spare));
    // The combo opens over a cell of the list, so it lives in the list.
    if (combo_)
        ::SetParent(combo_->m_hWnd, list_->m_hWnd);
    return TRUE;
}

void CThreatListPage::MakeOwnCollection(bool showHidden)
{
    own_ = std::make_shared<Gui::CThreatsCache>(collectionId_, showHidden);
    ShowOwnCollection();
}

void CThreatListPage::ShowOwnCollection()
{
    if (list_)
        list_->SetCollection(own_, true);
}

bool CThreatListPage::Applicable() const { return own_ && own_->GetCount() > 0 && task_ == 0; }

void CThreatListPage::ActionChosen()
{
    if (!combo_ || !list_)
        return;
    const int selection = combo_->GetCurSel();
    if (selection == CB_ERR)
        return;
    list_->SetSelectedAction(static_cast<std::int32_t>(combo_->GetItemData(selection)));
    combo_->ShowWindow(SW_HIDE);
    list_->Invalidate(TRUE);
}

void CThreatListPage::Apply()
{
    std::map<std::int64_t, Action> targets;
    for (int n = 0; own_ && n < own_->GetCount(); ++n)
        if (const auto entry = own_->GetAt(n))
            targets[entry->threat.id] = static_cast<Action>(entry->chosenAction);
    task_ = CreatePerformer(targets);
    if (list_)
        list_->SetCollection(std::make_shared<Gui::CThreatsCache>(task_, true), true);
    // A failed performer has no task to start.
    if (task_ > 0)
        if (Gui::CRpcProxy* proxy = Proxy())
            proxy->StartTask(task_);
    AfterApply();
}

void CThreatListPage::PollTask()
{
    Gui::CRpcProxy* proxy = Proxy();
    if (task_ <= 0 || !proxy)
        return;
    TaskInfo info;
    info.state = -1;
    const bool answered = Gui::Answered(*proxy, [&](ServiceRpcClient& c) { c.GetTaskInfo(info, task_); });
    // No answer while disconnected keeps the task running; no answer while connected means the
    // service no longer knows the task, which ends it as state 0 does.
    if (!answered && !proxy->IsConnected())
        return;
    if (answered && info.state != 0)
        return;
    // Cleared first: the summary's modal loop keeps dispatching this page's timer.
    task_ = 0;
    std::shared_ptr<Gui::CThreatsCache> shown = list_ ? list_->GetCollection() : nullptr;
    if (summary_)
        summary_(this, shown, info, summaryMode_);
    else {
        CScanSummary summary(shown, info, CScanSummary::kActions, summaryMode_, this);
        summary.DoModal();
    }
    ShowOwnCollection();
    AfterTask();
}

LRESULT CThreatListPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        Tick();
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == kApply && HIWORD(wParam) == BN_CLICKED) {
            Apply();
            return 0;
        }
        if (LOWORD(wParam) == kCombo && (HIWORD(wParam) == CBN_SELENDOK || HIWORD(wParam) == CBN_CLOSEUP)) {
            ActionChosen();
            return 0;
        }
        break;
    case WM_VS_LINKCLICKED:
        OnLink(static_cast<UINT>(wParam));
        return 0;
    default:
        break;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

// ---- CActiveThreatsPage ----------------------------------------------------------------------

CActiveThreatsPage::CActiveThreatsPage() : CThreatListPage(kTemplate, kList, Gui::kActiveThreatsCollectionId, 1) { }

BOOL CActiveThreatsPage::OnInitDialog()
{
    CThreatListPage::OnInitDialog();
    GetSkinLinkButton(this, static_cast<int>(kShowHidden), &link_);
    if (link_)
        link_->SetText(Gui::ThreatsSkinString(kShowHiddenText), true);
    MakeOwnCollection(showHidden_);
    UpdateButtons();
    SetTimer(kTimer, kTimerPeriod, nullptr);
    return TRUE;
}

void CActiveThreatsPage::UpdateButtons()
{
    if (!link_ || !apply_ || !list_)
        return;
    const bool applicable = Applicable();
    apply_->EnableWindow(applicable);
    list_->SetActionColumnMode(applicable ? Gui::kActionSelector : Gui::kStatusText);
    link_->EnableWindow(task_ == 0);
}

void CActiveThreatsPage::ShowHidden()
{
    showHidden_ = !showHidden_;
    if (link_)
        link_->SetText(Gui::ThreatsSkinString(showHidden_ ? kHideHiddenText : kShowHiddenText), true);
    MakeOwnCollection(showHidden_);
    UpdateButtons();
}

void CActiveThreatsPage::OnLink(UINT id)
{
    if (id == kShowHidden)
        ShowHidden();
}

std::int64_t CActiveThreatsPage::CreatePerformer(const std::map<std::int64_t, Action>& targets)
{
    Gui::CRpcProxy* proxy = Proxy();
    return proxy ? proxy->CreateActionPerformer(targets, Gui::kActiveThreatsCollectionId) : -1;
}

void CActiveThreatsPage::ResetFailedTask()
{
    if (task_ >= 0)
        return;
    ShowOwnCollection();
    task_ = 0;
    UpdateButtons();
}

void CActiveThreatsPage::Tick()
{
    if (list_ && list_->Refresh(false))
        UpdateButtons();
    PollTask();
}

// ---- CQuarantinePage -------------------------------------------------------------------------

CQuarantinePage::CQuarantinePage() : CThreatListPage(kTemplate, kList, Gui::kQuarantineCollectionId, 2) { }

BOOL CQuarantinePage::OnInitDialog()
{
    CThreatListPage::OnInitDialog();
    MakeOwnCollection(true);
    Gui::CRpcProxy* proxy = Proxy();
    UpdateButtons((proxy ? proxy->GetQuarantineProgress() : -1) >= 0);
    SetTimer(kTimer, kTimerPeriod, nullptr);
    return TRUE;
}

void CQuarantinePage::UpdateButtons(bool busy)
{
    if (!apply_ || !list_)
        return;
    const bool applicable = Applicable();
    apply_->EnableWindow(applicable && !busy);
    list_->SetActionColumnMode(applicable ? Gui::kActionSelector : Gui::kStatusText);
}

std::int64_t CQuarantinePage::CreatePerformer(const std::map<std::int64_t, Action>& targets)
{
    Gui::CRpcProxy* proxy = Proxy();
    return proxy ? proxy->CreateQuarantinePerformer(targets) : -1;
}

void CQuarantinePage::ResetFailedTask()
{
    if (task_ >= 0)
        return;
    ShowOwnCollection();
    task_ = 0;
    Gui::CRpcProxy* proxy = Proxy();
    UpdateButtons((proxy ? proxy->GetQuarantineProgress() : -1) >= 0);
}

void CQuarantinePage::Tick()
{
    const std::int32_t last = Gui::LastQuarantineProgress();
    Gui::CRpcProxy* proxy = Proxy();
    const std::int32_t progress = proxy ? proxy->GetQuarantineProgress() : -1;
    Gui::SetLastQuarantineProgress(progress);
    if (list_)
        list_->SetOverlayCount(progress);
    if (progress >= 0) {
        UpdateButtons(true);
        return;
    }
    if (last >= 0)
        UpdateButtons(false);
    if (list_ && list_->Refresh(false))
        UpdateButtons(false);
    PollTask();
}

LRESULT CQuarantinePage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY)
        KillTimer(kTimer);
    return CThreatListPage::WindowProc(message, wParam, lParam);
}

// ---- CPageMainThreats ------------------------------------------------------------------------

CPageMainThreats::CPageMainThreats(CWnd* parent) : CVSSkinDialogT<CVSDialog>(kTemplate, parent) { }

CPageMainThreats::~CPageMainThreats() = default;

bool CPageMainThreats::CreatePage(CWnd* parent)
{
    if (!Create(kTemplate, parent))
        return false;
    ShowWindow(SW_HIDE);
    return true;
}

CWnd* CPageMainThreats::Button(UINT id) const { return GetSkinControl(static_cast<int>(id)); }

BOOL CPageMainThreats::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    const std::pair<UINT, UINT> buttons[]
        = {{kActiveButton, kActiveIcons}, {kQuarantineButton, kQuarantineIcons}, {kSkipButton, kSkipIcons}};
    for (const auto& [id, icons] : buttons) {
        CVSIconButton* button = nullptr;
        if (GetSkinControlAs(this, static_cast<int>(id), &button)) {
            button->CreateImageList(icons, 5, true);
            if (id == kActiveButton)
                button->EnableWindow(FALSE);
        }
    }
    if (active_.Create(CActiveThreatsPage::kTemplate, this))
        active_.ShowSkinnedWindow(SW_SHOW);
    if (quarantine_.Create(CQuarantinePage::kTemplate, this))
        quarantine_.ShowSkinnedWindow(SW_HIDE);
    if (skip_.Create(CSkipListPage::kTemplate, this))
        skip_.ShowSkinnedWindow(SW_HIDE);
    ShowChildPage(0);
    return TRUE;
}

void CPageMainThreats::ShowChildPage(int index)
{
    const UINT oldButton = button_;
    CWnd* oldPage = page_;
    switch (index) {
    case 0:
        button_ = kActiveButton;
        page_ = &active_;
        active_.ResetFailedTask();
        break;
    case 1:
        button_ = kQuarantineButton;
        page_ = &quarantine_;
        quarantine_.ResetFailedTask();
        break;
    case 2:
        button_ = kSkipButton;
        page_ = &skip_;
        break;
    default:
        return;
    }
    if (page_ == oldPage)
        return;
    if (CWnd* old = oldButton ? Button(oldButton) : nullptr)
        old->EnableWindow(TRUE);
    if (oldPage && oldPage->m_hWnd)
        oldPage->ShowWindow(SW_HIDE);
    if (CWnd* now = Button(button_))
        now->EnableWindow(FALSE);
    if (page_->m_hWnd)
        page_->ShowWindow(SW_SHOW);
}

void CPageMainThreats::RefreshChildPage()
{
    if (page_ == &active_)
        active_.ResetFailedTask();
    else if (page_ == &quarantine_)
        quarantine_.ResetFailedTask();
}

LRESULT CPageMainThreats::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case kActiveButton:
            ShowChildPage(0);
            return 0;
        case kQuarantineButton:
            ShowChildPage(1);
            return 0;
        case kSkipButton:
            ShowChildPage(2);
            return 0;
        default:
            break;
        }
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}
