/*
 * Follows removable-device scans in modal windows, each on its own thread, and reports a clean
 * result afterwards. CUsbScanDialogs::Start launches the thread, Run builds the dialog on it, and
 * the dialog polls the service by timer until the task ends, the service fails to answer or an end
 * message arrives. The starting thread, the window threads and StopAll share the list of open
 * windows, the list of threads and the stopping flag, all guarded by mutex_.
 */
#include "gui/pages/scan/DlgUSBScan.h"

#include <algorithm>

#include "gui/connections/CollectionMirror.h"
#include "gui/connections/NotificationManager.h"
#include "gui/controls/VSLabel.h"
#include "gui/controls/VSMessageBox.h"
#include "gui/controls/VSProgress.h"
#include "gui/controls/XhtmlToRtf.h"
#include "gui/pages/base/SkinLookups.h"
#include "gui/pages/scan/ScanSummary.h"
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

// Not owned. The atomic makes the pointer readable from different threads but does not keep the
// object alive, so it has to be cleared before the object goes.
std::atomic<CUsbScanDialogs*> gDialogs {nullptr};

}  // namespace

std::string CutDeviceName(const std::string& label)
{
    constexpr std::size_t kMax = 15;
    if (label.size() <= kMax)
        return label;
    // label[end] is the first byte to be dropped. If a three-byte character occupies bytes 14 to
    // 16, byte 15 is a continuation byte, end steps back to 14, and the whole character is left
    // out.
    std::size_t end = kMax;
    // Back off over continuation bytes so that no character is split.
    while (end > 0 && (static_cast<unsigned char>(label[end]) & 0xC0) == 0x80)
        --end;
    return label.substr(0, end);
}

DlgUSBScan::DlgUSBScan(CRpcProxy& core, const std::string& label, std::int64_t taskId, CWnd* parent)
    : CVSSkinDialogT<CVSDialog>(kTemplate, parent), core_(core), name_(CutDeviceName(label)), taskId_(taskId)
{ }

BOOL DlgUSBScan::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    SetTimer(kTimer, kTimerMs, nullptr);
    CVSLabel* name = nullptr;
    if (GetSkinLabel(this, static_cast<int>(kName), &name)) {
        name->ModifyStyle(SS_RIGHT, SS_CENTER);
        name->SetOption(17);
        name->SetText(name_, true);
    }
    CVSProgressCtrl* progress = nullptr;
    if (GetSkinControlAs(this, static_cast<int>(kProgress), &progress)) {
        ProgressCtrlSetRange(progress, 0, 100);
        ProgressCtrlSetPos(progress, 0);
    }
    ShowWindow(SW_SHOW);
    CenterWindow();
    // Comes last, because once the handle is given out other threads may post the end message to
    // the window.
    if (opened_)
        opened_(m_hWnd);
    return TRUE;
}

BOOL DlgUSBScan::DestroyWindow()
{
    if (m_hWnd)
        KillTimer(kTimer);
    return CVSSkinDialogT<CVSDialog>::DestroyWindow();
}

// State 1 refreshes the window and state 0 ends it; any other state changes nothing, and the next
// tick asks again.
void DlgUSBScan::OnTick()
{
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    TaskInfo info;
    if (!Answered(core_, [&](ServiceRpcClient& c) { c.GetTaskInfo(info, taskId_); })) {
        // The service went away or forgot the task: the window closes without a verdict.
        KillTimer(kTimer);
        EndDialog(IDCANCEL);
        return;
    }
    if (info.state == 1) {
        CVSProgressCtrl* progress = nullptr;
        if (GetSkinControlAs(this, static_cast<int>(kProgress), &progress))
            ProgressCtrlSetPos(progress, info.progress);
        if (HWND object = ::GetDlgItem(m_hWnd, static_cast<int>(kObject)))
            ::SetWindowText(object, info.nowProcessing.c_str());
    } else if (info.state == 0) {
        KillTimer(kTimer);
        // The results are stored before the dialog ends, since Run reads them once DoModal has
        // returned. Setting ended_ here alone is what tells a finished task from the other ways of
        // closing.
        threats_ = core_.GetTaskThreatsCount(taskId_);
        filesScanned_ = info.statistics.filesScanned;
        ended_ = true;
        EndDialog(IDOK);
    }
}

int DlgUSBScan::Ask(const std::string& text, UINT type)
{
    const std::string caption = Shell::LoadProductName();
    if (asker_)
        return asker_(m_hWnd, text, caption, type);
    return static_cast<int>(VSMessageBoxHwnd(m_hWnd, text.c_str(), caption.c_str(), type));
}

// The task is paused while the question is open, so that it does not run on behind it. Any answer
// but Yes resumes it.
void DlgUSBScan::OnStop()
{
    core_.PauseTask(taskId_);
    if (Ask(Text(kStopQuestion), MB_YESNO | MB_ICONEXCLAMATION) == IDYES)
        core_.StopTask(taskId_);
    else
        core_.ResumeTask(taskId_);
}

BOOL DlgUSBScan::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kStop) {
        OnStop();
        return TRUE;
    }
    return CVSSkinDialogT<CVSDialog>::OnCommand(wParam, lParam);
}

LRESULT DlgUSBScan::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == kTimer) {
            OnTick();
            return 0;
        }
        break;
    case WM_SHOWWINDOW:
        if (wParam) {
            const LRESULT result = CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
            ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            return result;
        }
        break;
    // Other threads post this to close the window. ended_ stays false, so no result is reported.
    case kEndMessage:
        EndDialog(IDOK);
        return 0;
    default:
        break;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

CUsbScanDialogs::CUsbScanDialogs(CRpcProxy& core, DlgUSBScan::Asker asker) : core_(core), asker_(std::move(asker)) { }

// The threads use this object's members, so they must be joined before it is destroyed.
CUsbScanDialogs::~CUsbScanDialogs() { StopAll(); }

void CUsbScanDialogs::Start(const std::string& label, std::int64_t taskId, HWND owner)
{
    std::list<Runner> ended;
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        // Threads that have finished are moved out under the lock and joined after it is released.
        // They must be joined, because destroying a joinable std::thread terminates the program.
        // The it++ steps on before splice moves the node, as the old iterator would then point
        // into the other list.
        for (auto it = threads_.begin(); it != threads_.end();)
            if (it->ended->load())
                ended.splice(ended.end(), threads_, it++);
            else
                ++it;
        // The language belongs to the thread, so it is read here, on the caller's thread, and set
        // again in Run.
        const unsigned language = ThreadLanguage();
        auto flag = std::make_shared<std::atomic<bool>>(false);
        // The name is captured by value because label may be gone before the thread gets to it.
        // The flag is shared, so it lives as long as either the thread or its Runner needs it.
        threads_.push_back({std::thread([this, name = CutDeviceName(label), taskId, owner, language, flag] {
            Run(name, taskId, owner, language);
            flag->store(true);
        }),
            flag});
    }
    for (Runner& runner : ended)
        runner.thread.join();
}

void CUsbScanDialogs::Run(const std::string& name, std::int64_t taskId, HWND owner, unsigned language)
{
    RemovableDeviceScanRunning().exchange(true);
    SetThreadLanguage(language);
    DlgUSBScan dialog(core_, name, taskId, owner ? CWnd::FromHandle(owner) : nullptr);
    dialog.SetAsker(asker_);
    HWND window = nullptr;
    // Runs on this thread inside DoModal. If StopAll came before the window existed, its loop over
    // open_ missed this one, so the window is told to end here instead.
    dialog.SetOpened([this, &window](HWND opened) {
        std::lock_guard lock(mutex_);
        window = opened;
        open_.push_back(opened);
        if (stopping_)
            ::PostMessage(opened, DlgUSBScan::kEndMessage, 0, 0);
    });
    dialog.DoModal();
    {
        std::lock_guard lock(mutex_);
        if (window)
            open_.remove(window);
        // StopAll is waiting for this thread by now; a message box would hold it up until the user
        // answered.
        if (stopping_) {
            RemovableDeviceScanRunning().exchange(false);
            return;
        }
    }
    // Both tests are needed: the threat count starts at 0, so without TaskEnded a window closed
    // because the service was lost would report a clean device.
    if (dialog.TaskEnded() && dialog.ThreatCount() == 0) {
        const std::string text = FormatText(Text(DlgUSBScan::kCleanString), {std::to_string(dialog.FilesScanned())});
        const std::string caption = Shell::LoadProductName();
        if (asker_)
            asker_(nullptr, text, caption, MB_ICONINFORMATION);
        else
            VSMessageBoxHwnd(nullptr, text.c_str(), caption.c_str(), MB_ICONINFORMATION);
    }
    RemovableDeviceScanRunning().exchange(false);
}

void CUsbScanDialogs::StopAll()
{
    std::list<Runner> threads;
    {
        // The lock covers the posting but not the joining: window threads take mutex_ on their way
        // out of Run, and joining them with it held would deadlock. Swapping the list out leaves
        // nothing for a second call, so the destructor may follow an explicit one.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (HWND window : open_)
            ::PostMessage(window, DlgUSBScan::kEndMessage, 0, 0);
        threads.swap(threads_);
    }
    for (Runner& runner : threads)
        if (runner.thread.joinable())
            runner.thread.join();
}

void SetUsbScanDialogs(CUsbScanDialogs* dialogs) { gDialogs = dialogs; }

void StartUsbScanDialog(const std::string& label, std::int64_t taskId, HWND owner)
{
    if (CUsbScanDialogs* dialogs = gDialogs.load())
        dialogs->Start(label, taskId, owner);
}

}  // namespace KorvelAV::Gui
