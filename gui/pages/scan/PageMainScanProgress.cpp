/*
 * Drives the page that shows a running scan, lets the user pause or stop it, and applies the
 * actions chosen for the threats it found. The monitor's signals bring in start, progress and end,
 * while the buttons send requests to queue_ and leave the page's look to the signals that follow.
 * Applying actions pushes a further run of kind kActionRun, which comes back through the same
 * handlers, so they tell the two apart by kind. OnScanStarted must set the kind and the cache
 * before the later handlers can work, and OnScanFinished chooses between shutdown, summary and
 * leaving the page.
 */
#include "gui/pages/scan/PageMainScanProgress.h"

#include <algorithm>
#include <ctime>

#include "gui/controls/PictureEx.h"
#include "gui/controls/VSMessageBox.h"
#include "gui/controls/VSProgress.h"
#include "gui/controls/XhtmlToRtf.h"
#include "gui/pages/base/ShutdownReturnTimerDlg.h"
#include "gui/pages/base/SkinLookups.h"
#include "gui/pages/scan/CustomActionsDlg.h"
#include "gui/pages/scan/ScanSummary.h"
#include "gui/pages/threats/ThreatsListCtrl.h"
#include "gui/shell/KorvelAntivirusDlg.h"
#include "gui/shell/Utilities.h"
#include "gui/skin/SkinScheme.h"

namespace KorvelAV::Gui {

namespace {

std::string Text(UINT id)
{
    std::string text;
    CSkinScheme::Instance().LoadCStringA(id, text);
    return text;
}

enum class Plural { One, Few, Many };

// The East-Slavic plural class of a count.
Plural SlavicPlural(std::int64_t n)
{
    // The numbers from 11 to 14 are the exception: 21 gives One and 22 gives Few, but 11 and 12
    // both give Many.
    const std::int64_t tens = n % 100, units = n % 10;
    if (units == 1 && tens != 11)
        return Plural::One;
    if (units >= 2 && units <= 4 && (tens < 12 || tens > 14))
        return Plural::Few;
    return Plural::Many;
}

void ReplaceAll(std::string& text, const std::string& marker, const std::string& ending)
{
    // The search goes on behind the inserted ending, so inserted text is not searched again. The
    // marker must not be empty, since that would match at every position.
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + ending.size()))
        text.replace(at, marker.size(), ending);
}

}  // namespace

// Each marker is replaced by the ending that fits n, and markers the text does not contain change
// nothing. For n = 2, #end_ru1# becomes "ы" and #end_en1# becomes "s"; for n = 5 the first
// vanishes and the second is still "s"; for n = 21 they become "а" and "s".
std::string ReplaceCountEndings(std::string text, std::int64_t n)
{
    const Plural slavic = SlavicPlural(n);
    const auto pick = [slavic](const char* one, const char* few, const char* many) {
        return std::string(slavic == Plural::One ? one : slavic == Plural::Few ? few : many);
    };
    ReplaceAll(text, "#end_ru1#", pick("а", "ы", ""));
    ReplaceAll(text, "#end_ua1#", pick("а", "и", ""));
    ReplaceAll(text, "#end_ru2#", pick("е", "ах", "ах"));
    ReplaceAll(text, "#end_ua2#", pick("i", "ах", "ах"));
    ReplaceAll(text, "#end_en1#", n == 1 ? "" : "s");
    ReplaceAll(text, "#end_br1#", "");
    return text;
}

CPageMainScanProgress::CPageMainScanProgress(CScanTaskMonitor& monitor, Shell::CScanRequestQueue& queue,
    CRpcProxy& core, CAuxServiceRpcProxy* aux, ScanProgressHooks hooks)
    : CVSSkinDialogT<CVSDialog>(kTemplate, nullptr),
      monitor_(monitor),
      queue_(queue),
      core_(core),
      aux_(aux),
      hooks_(std::move(hooks))
{
    // The handlers capture this, so the connections must not outlive the page; they are kept in
    // connections_ for the destructor to drop.
    connections_.emplace_back(monitor_.Started.connect(
        [this](const Shell::CScanRequest& task, std::shared_ptr<CThreatsCache> cache) { OnScanStarted(task, cache); }));
    connections_.emplace_back(monitor_.Finished.connect(
        [this](const Shell::CScanRequest& task, std::int32_t result) { OnScanFinished(task, result); }));
    connections_.emplace_back(monitor_.Paused.connect([this] { OnScanPaused(); }));
    connections_.emplace_back(monitor_.Resumed.connect([this] { OnScanResumed(); }));
    connections_.emplace_back(monitor_.TaskInfoChanged.connect([this](const TaskInfo& info) { OnTaskInfo(info); }));
    connections_.emplace_back(monitor_.ThreatsChanged.connect([this] { OnThreatsChanged(); }));
    connections_.emplace_back(monitor_.ActiveChanged.connect([](bool) { }));
}

CPageMainScanProgress::~CPageMainScanProgress()
{
    // Dropped first, so that no signal reaches the page while its picture and list are being taken
    // down.
    connections_.clear();
    // The picture's window is a child of the page: it goes before the picture does.
    if (gif_) {
        gif_->Stop();
        if (gif_->Window())
            ::DestroyWindow(gif_->Window());
        gif_.reset();
    }
    if (list_)
        list_->SetCollection(nullptr, false);
}

// Creates the page as a modeless child and leaves it hidden; returns false if the window could not
// be made.
bool CPageMainScanProgress::CreatePage(CWnd* parent)
{
    if (!Create(kTemplate, parent))
        return false;
    ShowWindow(SW_HIDE);
    return true;
}

BOOL CPageMainScanProgress::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    ShowItem(kResume, false);
    CVSProgressCtrl* progress = nullptr;
    if (GetSkinControlAs(this, static_cast<int>(kProgress), &progress)) {
        ProgressCtrlSetRange(progress, 0, 100);
        ProgressCtrlSetPos(progress, 0);
        progress->ModifyStyle(WS_BORDER, 0);
        progress->ModifyStyleEx(WS_EX_STATICEDGE, WS_EX_TRANSPARENT);
        progress->ShowWindow(SW_SHOW);
    }
    gif_ = std::make_unique<Controls::CPictureEx>();
    if (gif_->CreatePictureWindow(5, 10, 80, 16, 0, m_hWnd, ::GetModuleHandle(nullptr)))
        gif_->LoadFromResource(MAKEINTRESOURCE(kGif), "GIF");
    if (gif_->Window())
        ::ShowWindow(gif_->Window(), SW_HIDE);
    ShowItem(kCount, false);

    GetSkinThreatsList(this, static_cast<int>(kList), &list_);
    if (list_) {
        list_->SetExtendedStyle(list_->GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
        list_->EnableToolTips(TRUE);
        // As in other report lists, the height of the small images, here 26, sets the height of
        // the rows. The member keeps them alive for as long as the list draws with them.
        rows_.Create(1, 26, ILC_COLORDDB | ILC_MASK, 3, 0);
        CBitmap strip;
        if (strip.LoadBitmap(kRowBitmap))
            rows_.Add(&strip, RGB(255, 0, 255));
        list_->SetImageList(&rows_, LVSIL_STATE);
        list_->SetImageList(&rows_, LVSIL_SMALL);
        std::pair<UINT, int> columns[] = {{128, 125}, {129, 60}, {130, 220}, {126, 90}};
        // The path column gives way when the list is narrower than the four columns.
        RECT client {};
        list_->GetClientRect(&client);
        // Excess is how far the four columns and a scroll bar overrun the list. With a 17-pixel
        // scroll bar and a client width of 460 it is 495 + 17 - 460 = 52, and the path column
        // shrinks to 168. At a width of 380 it is 132, which would leave 88, so the lower bound of
        // 120 applies.
        const int excess = 125 + 60 + 220 + 90 + ::GetSystemMetrics(SM_CXVSCROLL) - (client.right - client.left);
        if (excess > 0)
            columns[2].second = std::max(120, 220 - excess);
        for (int c = 0; c < 4; ++c)
            list_->InsertColumn(c, ThreatsSkinString(columns[c].first).c_str(), LVCFMT_LEFT, columns[c].second);
        list_->SetColumnFlags(0, CVSListCtrl::kColumnMinWidth);
        list_->SetColumnFlags(1, CVSListCtrl::kColumnFixed);
        list_->SetColumnFlags(2, CVSListCtrl::kColumnMinWidth);
        list_->SetColumnFlags(3, CVSListCtrl::kColumnFixed);
        list_->SetColumnMinWidth(0, 125);
        // The minimum follows the width worked out above, so that a narrowed column is not held at
        // its full 220.
        list_->SetColumnMinWidth(2, columns[2].second);
        list_->SetRpcProxy(&core_);
        list_->Init();
    }
    // Nothing is running yet, so the page starts in its finished state, with the run controls
    // disabled.
    UpdateButtons(true, false, false);
    return TRUE;
}

// Gives an empty string for a missing control and cuts the text after 1023 bytes.
std::string CPageMainScanProgress::ItemText(UINT id) const
{
    HWND item = Item(id);
    if (!item)
        return {};
    char text[1024] = "";
    ::GetWindowText(item, text, sizeof text);
    return text;
}

bool CPageMainScanProgress::ItemVisible(UINT id) const
{
    HWND item = Item(id);
    // Reads the control's own style bit. IsWindowVisible would also answer false while the page
    // itself is hidden, as it is after CreatePage.
    return item && (::GetWindowLong(item, GWL_STYLE) & WS_VISIBLE) != 0;
}

bool CPageMainScanProgress::ItemEnabled(UINT id) const
{
    HWND item = Item(id);
    return item && ::IsWindowEnabled(item);
}

void CPageMainScanProgress::SetText(UINT id, const std::string& text)
{
    if (HWND item = Item(id)) {
        ::SetWindowText(item, text.c_str());
        ::InvalidateRect(item, nullptr, TRUE);
    }
}

void CPageMainScanProgress::ShowItem(UINT id, bool show)
{
    if (HWND item = Item(id))
        ::ShowWindow(item, show ? SW_SHOW : SW_HIDE);
}

void CPageMainScanProgress::EnableItem(UINT id, bool enable)
{
    if (HWND item = Item(id))
        ::EnableWindow(item, enable ? TRUE : FALSE);
}

// Called with three states: running (neither finished nor paused), paused and finished. One of the
// pause and resume buttons is shown at a time, and both are disabled once the run is over.
void CPageMainScanProgress::UpdateButtons(bool finished, bool paused, bool actionsAllowed)
{
    ShowItem(kPause, !paused);
    ShowItem(kResume, paused);
    ShowItem(kElapsed, !finished);
    ShowItem(kRunning, !finished);
    for (const UINT id : {kPause, kResume, kStop, kShutdownBox})
        EnableItem(id, !finished);
    // Actions can be applied when a run is over and the list has rows. After an action run
    // OnScanFinished passes false for actionsAllowed, so the same rows are not offered again.
    const bool apply = finished && list_ && list_->GetItemCount() > 0 && actionsAllowed;
    EnableItem(kApply, apply);
    EnableItem(kCustomLink, apply);
}

void CPageMainScanProgress::OnScanStarted(const Shell::CScanRequest& task, std::shared_ptr<CThreatsCache> cache)
{
    if (gif_) {
        // OnScanFinished leaves the picture paused, so it has to be set going again for the next
        // run.
        if (gif_->IsPaused())
            gif_->TogglePause();
        gif_->Draw();
        if (gif_->Window())
            ::ShowWindow(gif_->Window(), SW_SHOW);
    }
    kind_ = task.kind;
    cache_ = std::move(cache);
    if (list_) {
        // A scan shows the action chosen for each object, while an action run shows the status
        // text instead.
        list_->SetActionColumnMode(kind_ == Shell::kActionRun ? kStatusText : kActionText);
        list_->SetCollection(cache_, false);
    }
    // An action run keeps the kind of the scan before it, because the summary shown afterwards is
    // about that scan.
    if (kind_ != Shell::kActionRun)
        lastScanKind_ = kind_;
    UpdateButtons(false, false, false);
    if (kind_ != Shell::kActionRun) {
        // Indexed by the kind, 0 to 2; any other kind gets an empty description. An action run
        // does not come here and keeps the scan's text.
        static constexpr UINT kDescriptions[] = {7050, 7051, 7052};
        descriptionRtf_ = kind_ >= 0 && kind_ <= 2 ? XhtmlToRtf(Text(kDescriptions[kind_])) : std::string();
        if (HWND description = Item(kDescription)) {
            ::SetWindowText(description, "");
            if (!descriptionRtf_.empty())
                StreamRtfInto(description, descriptionRtf_);
            ::InvalidateRect(description, nullptr, TRUE);
        }
    }
    // Brings the count in line with the new cache; without it the number from the previous run
    // would remain.
    OnThreatsChanged();
    // Cleared at each start, action runs included, so a request to shut down holds for one run.
    if (HWND box = Item(kShutdownBox))
        ::SendMessage(box, BM_SETCHECK, BST_UNCHECKED, 0);
}

void CPageMainScanProgress::OnTaskInfo(const TaskInfo& info)
{
    // An update may carry just some of the fields. The __isset flags tell which, and the controls
    // for the others keep what they show.
    if (info.__isset.nowProcessing)
        SetText(kObject, info.nowProcessing);
    if (info.__isset.progress) {
        CVSProgressCtrl* progress = nullptr;
        if (GetSkinControlAs(this, static_cast<int>(kProgress), &progress))
            ProgressCtrlSetPos(progress, info.progress);
    }
    // Hours, minutes and seconds hold less than a day, so the time wraps: 90061 seconds become
    // 3661, that is 01:01:01. A negative time is shown as zero.
    if (info.__isset.timeElapsed)
        SetText(kElapsed, FormatTimeSpan("%H:%M:%S", info.timeElapsed < 0 ? 0 : info.timeElapsed % 86400));
    // Kept for the summary. The figures of an action run, or of an update without a start time, do
    // not replace those of the scan.
    if (kind_ != Shell::kActionRun && info.startTime != 0)
        lastInfo_ = info;
}

void CPageMainScanProgress::OnScanPaused()
{
    // TogglePause flips the state, so it is tested first; otherwise a repeated signal would set
    // the picture moving again.
    if (gif_ && !gif_->IsPaused())
        gif_->TogglePause();
    UpdateButtons(false, true, false);
    SetText(kObject, Text(kPausedString));
}

void CPageMainScanProgress::OnScanResumed()
{
    if (gif_ && gif_->IsPaused())
        gif_->TogglePause();
    // The paused text stays in kObject until the next update names an object.
    UpdateButtons(false, false, false);
}

void CPageMainScanProgress::OnThreatsChanged()
{
    if (!list_)
        return;
    // The list has to take up the new number of rows before GetItemCount is asked for it.
    list_->ResetItemCount();
    const int n = list_->GetItemCount();
    if (n == 0) {
        ShowItem(kCount, false);
        return;
    }
    const std::string count = std::to_string(n);
    SetText(kCount, ReplaceCountEndings(FormatText(Text(kCountString), {count, count}), n));
    ShowItem(kCount, true);
}

void CPageMainScanProgress::ShowPageZero()
{
    // Posted rather than sent, so that the handler now running finishes before the page is
    // switched.
    if (CWnd* parent = GetParent())
        ::PostMessage(parent->GetSafeHwnd(), Shell::kPageSwitchMessage, 0, 0);
}

int CPageMainScanProgress::Ask(const std::string& text, UINT type)
{
    const std::string caption = Shell::LoadProductName();
    if (hooks_.ask)
        return hooks_.ask(m_hWnd, text, caption, type);
    return static_cast<int>(VSMessageBoxHwnd(m_hWnd, text.c_str(), caption.c_str(), type));
}

void CPageMainScanProgress::OnScanFinished(const Shell::CScanRequest& task, std::int32_t result)
{
    // While the application is exiting, no dialog may open and no page switch is wanted.
    if (hooks_.exiting && hooks_.exiting())
        return;
    // Results 2 and 3 count as stopped, all others as completed. This chooses the text below and
    // decides whether the shutdown box is honoured.
    completed_ = result != 2 && result != 3;
    if (gif_) {
        if (!gif_->IsPaused())
            gif_->TogglePause();
        gif_->Stop();
        if (gif_->Window())
            ::ShowWindow(gif_->Window(), SW_HIDE);
    }
    SetText(kObject, Text(completed_ ? kCompletedString : kStoppedString));
    UpdateButtons(true, false, task.kind != Shell::kActionRun);

    HWND box = Item(kShutdownBox);
    if (box && completed_ && ::SendMessage(box, BM_GETCHECK, 0, 0) == BST_CHECKED) {
        int answer = CShutdownReturnTimerDlg::kCancelled;
        if (hooks_.countdown) {
            answer = hooks_.countdown(this);
        } else {
            CShutdownReturnTimerDlg countdown(this);
            answer = static_cast<int>(countdown.DoModal());
        }
        ShowPageZero();
        // Shutdown follows only if the countdown ran out. With any other answer the method goes on
        // to the summary as if the box had not been checked.
        if (answer == CShutdownReturnTimerDlg::kRanOut) {
            if (hooks_.shutdown)
                hooks_.shutdown();
            else if (aux_ && aux_->IsConnected())
                aux_->ShutdowsSystem();
            return;
        }
    }
    const bool summary = CScanTaskMonitor::ShowSummary(task);
    // A scan that found threats gets no summary yet, provided the service is connected to carry
    // out actions. If the task is one that shows a summary, the page stays open for the user to
    // choose actions; otherwise it gives way to page zero. The action run that may follow does not
    // enter this branch and can reach the summary below.
    if (task.kind != Shell::kActionRun && cache_ && cache_->GetCount() > 0 && core_.IsConnected()) {
        if (!summary)
            ShowPageZero();
        return;
    }
    if (summary) {
        if (hooks_.summary) {
            hooks_.summary(this, cache_, lastInfo_, lastScanKind_);
        } else {
            // Uses the figures and the kind saved from the last scan, since the task that has just
            // ended may be an action run.
            CScanSummary dialog(cache_, lastInfo_, lastScanKind_, 0, this);
            dialog.DoModal();
        }
    }
    ShowPageZero();
}

void CPageMainScanProgress::OnStop()
{
    // The run is held while the question is open; any answer but Yes lets it go on.
    queue_.PauseCurrent();
    if (Ask(Text(kStopQuestion), MB_YESNO | MB_ICONEXCLAMATION) == IDYES)
        queue_.StopCurrent();
    else
        queue_.ResumeCurrent();
}

// The buttons do not change here but in OnScanPaused, when the monitor reports the pause.
void CPageMainScanProgress::OnPause() { queue_.PauseCurrent(); }

void CPageMainScanProgress::OnResume() { queue_.ResumeCurrent(); }

void CPageMainScanProgress::OnApplyActions()
{
    // Collects the chosen action of each threat, keyed by its id, so entries with the same id
    // leave one action, the last. Rows that yield no entry are skipped, and without a cache the
    // map stays empty.
    std::map<std::int64_t, Action> actions;
    if (cache_)
        for (int n = 0; n < cache_->GetCount(); ++n)
            if (const auto entry = cache_->GetAt(n))
                actions[entry->threat.id] = static_cast<Action>(entry->chosenAction);
    queue_.Push(Shell::kActionRun, nullptr, &actions);
}

void CPageMainScanProgress::OnCustomActions()
{
    if (!list_)
        return;
    int answer = 0;
    if (hooks_.customActions) {
        answer = hooks_.customActions(this, cache_);
    } else {
        CCustomActionsDlg dialog(cache_, this);
        answer = static_cast<int>(dialog.DoModal());
    }
    // The dialog edits the same cache, so the rows are repainted whichever way it was closed.
    // Accepting it then applies the actions at once, as kApply does.
    if (list_)
        list_->Invalidate();
    if (answer == CCustomActionsDlg::kAccepted)
        OnApplyActions();
}

BOOL CPageMainScanProgress::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case kStop:
            OnStop();
            return TRUE;
        case kPause:
            OnPause();
            return TRUE;
        case kResume:
            OnResume();
            return TRUE;
        case kApply:
            OnApplyActions();
            return TRUE;
        case kCustomButton:
            OnCustomActions();
            return TRUE;
        default:
            break;
        }
    }
    return CVSSkinDialogT<CVSDialog>::OnCommand(wParam, lParam);
}

LRESULT CPageMainScanProgress::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kLinkMessage) {
        // Link clicks arrive with the control's id in wParam. Those of other links are taken here
        // without effect.
        if (wParam == kCustomLink)
            OnCustomActions();
        return 0;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

}  // namespace KorvelAV::Gui
