/*
 * Shows the update alerts as skinned dialogs and turns their clicks into calls on
 * UpdateAlertActions. The bases-outdated alert keeps one process-wide slot and window handle, so a
 * raiser can run it on its own thread and close it from another. The presenter runs the other two
 * alerts modally on the caller's thread, each filling its labels when the dialog is initialised.
 * Choosing to install now closes the alert at once and leaves the work to a worker thread, which
 * must be joined before the alert object goes.
 */
#include "gui/pages/alerts/UpdateAlerts.h"

#include "gui/controls/VSCheckBox.h"
#include "gui/controls/VSMessages.h"
#include "gui/pages/base/SkinLookups.h"
#include "gui/shell/Utilities.h"
#include "gui/skin/SkinScheme.h"

namespace {

std::string SkinText(UINT id)
{
    std::string text;
    CSkinScheme::Instance().LoadCStringA(id, text);
    return text;
}

void SetLabel(const CVSSkinDialogT<CVSDialog>* dialog, UINT id, const std::string& text)
{
    // A skin without this label is tolerated: the text is then dropped.
    if (CVSLabel* label = nullptr; GetSkinLabel(dialog, static_cast<int>(id), &label))
        label->SetText(text, true);
}

void Show(CWnd* dialog, UINT id, bool shown)
{
    if (HWND w = ::GetDlgItem(dialog->m_hWnd, static_cast<int>(id)))
        ::ShowWindow(w, shown ? SW_SHOW : SW_HIDE);
}

}  // namespace

CDlgAlertAVBasesOutdated::CDlgAlertAVBasesOutdated(CWnd* parent) : CDlgNotify(kTemplate, parent) { }

// The slot is a function-local static, so it is created on first use and shared by all threads.
std::atomic<CDlgAlertAVBasesOutdated*>& CDlgAlertAVBasesOutdated::Open()
{
    static std::atomic<CDlgAlertAVBasesOutdated*> open {nullptr};
    return open;
}

std::atomic<HWND>& CDlgAlertAVBasesOutdated::OpenWindow()
{
    static std::atomic<HWND> open {nullptr};
    return open;
}

INT_PTR CDlgAlertAVBasesOutdated::DoModal()
{
    CDlgAlertAVBasesOutdated* expected = nullptr;
    // The slot is claimed in one atomic step, so of two threads that arrive together exactly one
    // shows its alert. The loser returns before any window is created and leaves the slot alone.
    if (!Open().compare_exchange_strong(expected, this))
        return -1;  // another one is open
    const INT_PTR result = CDlgNotify::DoModal();
    // The window is cleared before the slot is freed. In the opposite order another thread could
    // claim the slot and publish its own window, which this store would then wipe out.
    OpenWindow().store(nullptr);
    Open().store(nullptr);
    return result;
}

BOOL CDlgAlertAVBasesOutdated::OnInitDialog()
{
    const BOOL result = CDlgNotify::OnInitDialog();
    CVSLabel* header = nullptr;
    if (GetSkinLabel(this, ALERT_HEADER_ID, &header))
        header->SetText(FitHeaderText(header), true);
    // Only the alert that holds the slot publishes its window; one created without DoModal stays
    // unknown to the closing thread.
    if (Open().load() == this)
        OpenWindow().store(m_hWnd);
    return result;
}

LRESULT CDlgAlertAVBasesOutdated::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Posted by the raiser's destructor from another thread, so that EndDialog runs on the thread
    // that owns the dialog.
    if (message == WM_ALERT_CLOSE_UNANSWERED) {
        EndDialog(IDCANCEL);
        return 0;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        // A click on any link button closes the alert; only the updates link also brings up the
        // main window and posts the page change. Clicks on other controls fall through to the base
        // class.
        if (CVSLinkButton* link = nullptr; GetSkinLinkButton(this, LOWORD(wParam), &link)) {
            if (LOWORD(wParam) == kUpdatesLink)
                if (HWND main = KorvelAV::Shell::GetMainWindow()) {
                    ::ShowWindow(main, SW_SHOW);
                    ::PostMessage(main, WM_MAIN_SHOW_PAGE, kUpdatesPage, 0);
                }
            CDlgNotify::OnOK();
            return 0;
        }
    }
    return CDlgNotify::WindowProc(message, wParam, lParam);
}

CBasesOutdatedRaiser::CBasesOutdatedRaiser(std::function<void()> show, Clock clock)
    : show_(std::move(show)), clock_(std::move(clock))
{
    // An empty function selects the default, so both members can be called without a check from
    // here on.
    if (!clock_)
        clock_ = [] { return std::chrono::steady_clock::now(); };
    if (!show_)
        show_ = [] {
            CDlgAlertAVBasesOutdated alert;
            alert.DoModal();
        };
}

CBasesOutdatedRaiser::~CBasesOutdatedRaiser()
{
    // The program ends: an alert the thread shows is closed, never waited for.
    if (HWND open = CDlgAlertAVBasesOutdated::OpenWindow().load(); open && running_)
        ::PostMessage(open, WM_ALERT_CLOSE_UNANSWERED, 0, 0);
    // Destroying a std::thread that is still joinable ends the process, so even a thread that has
    // finished its work is joined.
    if (thread_.joinable())
        thread_.join();
}

bool CBasesOutdatedRaiser::Raise()
{
    bool expected = false;
    // The flag goes from false to true in one step, so concurrent callers cannot both start a
    // thread or touch thread_ together.
    if (!running_.compare_exchange_strong(expected, true))
        return false;
    // Assigning to a joinable std::thread would end the process. The wait is short, because
    // clearing the flag is the last thing the old thread does.
    if (thread_.joinable())
        thread_.join();  // the last one has ended: it cleared the flag
    thread_ = std::thread([this] {
        // An alert opened elsewhere makes this thread end without showing anything, yet Raise has
        // already returned true: its answer means that a thread started, not that an alert
        // appeared.
        if (!CDlgAlertAVBasesOutdated::Open().load())
            show_();
        running_ = false;
    });
    return true;
}

bool CBasesOutdatedRaiser::CheckBasesOutdated()
{
    // Held through Raise as well, so two callers cannot both pass the pace check before lastRaise_
    // is set.
    std::lock_guard lock(paceLock_);
    const auto now = clock_();
    // After a raise at 08:00 a call at 19:59 is refused, while one at 20:00 passes, as exactly 12
    // hours is not less than kPace. The first call has no earlier raise and passes.
    if (lastRaise_ && now - *lastRaise_ < kPace)
        return false;
    // A refused raise leaves lastRaise_ as it was, so the next call may try again at once. A
    // direct call of Raise does not count towards the pace either.
    if (!Raise())
        return false;
    lastRaise_ = now;
    return true;
}

// ---- CDlgAlertUpdateComplete ----

CDlgAlertUpdateComplete::CDlgAlertUpdateComplete(
    const KorvelAV::Update::IM_TASK2& record, UpdateAlertActions& actions, CWnd* parent)
    : CDlgNotify(kTemplate, parent), kind_(record.type), message_(record.title), actions_(actions)
{ }

BOOL CDlgAlertUpdateComplete::OnInitDialog()
{
    const BOOL result = CDlgNotify::OnInitDialog();
    if (CVSLabel* header = nullptr; GetSkinLabel(this, ALERT_HEADER_ID, &header))
        header->SetText(FitHeaderText(header), true);
    SetLabel(this, kMessage, message_);
    const std::string information = actions_.BasesInformation();
    SetLabel(this, kInformation, information.empty() ? std::string(" ") : information);
    return result;
}

// ---- CDlgAlertUpdateInfo ----

CDlgAlertUpdateInfo::CDlgAlertUpdateInfo(
    const KorvelAV::Update::IM_TASK2& record, UpdateAlertActions& actions, CWnd* parent)
    : CDlgAlert(kTemplate, parent), record_(record), actions_(actions), text_(record.version)
{ }

CDlgAlertUpdateInfo::~CDlgAlertUpdateInfo() { JoinWorker(); }

void CDlgAlertUpdateInfo::JoinWorker()
{
    if (worker_.joinable())
        worker_.join();
}

BOOL CDlgAlertUpdateInfo::OnInitDialog()
{
    const BOOL result = CDlgAlert::OnInitDialog();
    // The reminder is switched on and the box cleared together, so setting and box agree each time
    // the alert opens, whatever was chosen before.
    actions_.SetNotInstalledReminder(true);
    CVSCheckBox* box = nullptr;
    if (GetSkinControlAs(this, static_cast<int>(kDoNotRemind), &box))
        box->SetCheck(BST_UNCHECKED);
    SetLabel(this, kMessage, text_.empty() ? std::string(" ") : text_);
    if (CVSLabel* header = nullptr; GetSkinLabel(this, ALERT_HEADER_ID, &header))
        header->SetText(FitHeaderText(header), true);

    if (picture_.CreatePictureWindow(kPicturePlace.x, kPicturePlace.y, 0, 0, kPicture, m_hWnd, nullptr))
        picture_.LoadFromResource(MAKEINTRESOURCE(kPicture), "GIF");
    if (HWND picture = picture_.Window())
        ::ShowWindow(picture, SW_HIDE);

    // A check-only task means the update is still to be installed and keeps the template's install
    // layout. For other tasks the install controls and the reminder box give way to the two
    // restart buttons.
    restart_ = !actions_.IsCheckOnlyTask(record_);
    if (restart_) {
        for (UINT id : {kInstallNow, kInstallLater, kDoNotRemind})
            Show(this, id, false);
        SetLabel(this, kHeadline, SkinText(kRestartHeadline));
        for (UINT id : {kRestartNow, kRestartLater})
            Show(this, id, true);
    }
    return result;
}

bool CDlgAlertUpdateInfo::BoxChecked()
{
    CVSCheckBox* box = nullptr;
    return GetSkinControlAs(this, static_cast<int>(kDoNotRemind), &box) && box->GetCheck() == BST_CHECKED;
}

LRESULT CDlgAlertUpdateInfo::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case kInstallNow:
            // The assignment below needs a thread object that is not joinable, so an earlier
            // worker is waited for first.
            JoinWorker();
            // The work runs beside the alert so that it closes at once; the destructor waits.
            worker_ = std::thread([&actions = actions_] {
                // The lambda holds the actions object and not the dialog. The permission to
                // install is given before the main window is asked to update.
                actions.SetNotInstalledReminder(true);
                actions.DeleteTempVersion();
                actions.AllowAppInstall();
                actions.UpdateApplication();
            });
            EndDialog(1);
            return 0;
        case kInstallLater:
            if (BoxChecked()) {
                // The reminder setting is not touched here: the box's own change message has
                // already switched it off. With the box clear, the other branch switches it on and
                // forgets the remembered version.
                actions_.WriteTempVersion(text_);
            } else {
                actions_.SetNotInstalledReminder(true);
                actions_.DeleteTempVersion();
            }
            EndDialog(2);
            return 0;
        case kRestartNow:
            actions_.RebootSystem();
            EndDialog(1);
            return 0;
        case kRestartLater:
            EndDialog(2);
            return 0;
        case kWhatsNew:
            actions_.OpenAddress(SkinText(kWhatsNewAddress), SW_SHOWDEFAULT);
            return 0;
        default:
            break;
        }
    }
    // The box reports its new state once it has changed.
    if (message == WM_VS_CHECKCHANGED && LOWORD(wParam) == kDoNotRemind) {
        // The high word is the box's new state: 0 (clear) turns the reminder on, anything else
        // turns it off.
        actions_.SetNotInstalledReminder(HIWORD(wParam) == 0);
        return 0;
    }
    // Stops the picture while its parent window still exists, then lets the base class handle the
    // message too.
    if (message == WM_DESTROY)
        picture_.Stop();
    return CDlgAlert::WindowProc(message, wParam, lParam);
}

// ---- CUpdateAlertsPresenter ----

bool CUpdateAlertsPresenter::IsFullScreenAppActive() { return ::IsFullScreenAppActive(); }

void CUpdateAlertsPresenter::ShowUpdateInfoAlert(const KorvelAV::Update::IM_TASK2& task, const std::string& version)
{
    CDlgAlertUpdateInfo alert(task, actions_);
    // Must come before DoModal, because OnInitDialog copies the text into the label. It replaces
    // the record's own version, and it is also what gets remembered when the box is checked.
    alert.SetText(version);
    // The window closes at once after install now, but this method returns only when the alert's
    // destructor has joined the worker.
    alert.DoModal();
}

void CUpdateAlertsPresenter::ShowUpdateCompleteAlert(const KorvelAV::Update::IM_TASK2& task)
{
    CDlgAlertUpdateComplete notice(task, actions_);
    notice.DoModal();
}
