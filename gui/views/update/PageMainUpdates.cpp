#include "gui/views/update/PageMainUpdates.h"

#include <cstdio>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "gui/controls/VSCheckBox.h"
#include "gui/controls/VSLabel.h"
#include "gui/controls/VSProgress.h"
#include "gui/controls/VSRichLabel.h"
#include "gui/controls/XhtmlToRtf.h"
#include "gui/skin/SkinScheme.h"
#include "gui/views/update/ClientQueue.h"

namespace KorvelAV::Update {

namespace {

constexpr UINT kCheckedCaption = 1714, kUncheckedCaption = 1715, kInformationFormat = 7610;
constexpr UINT kNoConnectionMessage = 7030, kNothingInstalledMessage = 7031;
// Posted to the page by a refresh that fired off the user-interface thread.
constexpr UINT kRefreshMessage = WM_APP + 75;

std::string LoadString(UINT id)
{
    std::string text;
    CSkinScheme::Instance().LoadCStringA(id, text);
    return text;
}

}  // namespace

std::string UpdateTimeText(const SYSTEMTIME& t)
{
    if (t.wYear < 1601 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wDay > 31 || t.wHour > 23 ||
        t.wMinute > 59 || t.wSecond > 59)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
    return text;
}

// ---- the progress panel ----

BOOL CUpdaterDlg::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    if (auto* progress = dynamic_cast<CVSProgressCtrl*>(GetSkinControl(static_cast<int>(kProgress)))) {
        ProgressCtrlSetRange(progress, 0, 100);
        ProgressCtrlSetPos(progress, 0);
        HWND h = progress->m_hWnd;
        ::ShowWindow(h, SW_SHOW);
        ::SetWindowLong(h, GWL_STYLE, ::GetWindowLong(h, GWL_STYLE) & ~static_cast<LONG>(WS_BORDER));
        ::SetWindowLong(h, GWL_EXSTYLE,
            (::GetWindowLong(h, GWL_EXSTYLE) & ~static_cast<LONG>(WS_EX_STATICEDGE)) | WS_EX_TRANSPARENT);
    }
    return FALSE;
}

void CUpdaterDlg::ShowItem(UINT id, bool show)
{
    if (HWND item = ::GetDlgItem(m_hWnd, static_cast<int>(id)))
        ::ShowWindow(item, show ? SW_SHOW : SW_HIDE);
}

void CUpdaterDlg::SetProgress(int percent)
{
    if (auto* progress = dynamic_cast<CVSProgressCtrl*>(GetSkinControl(static_cast<int>(kProgress))))
        ProgressCtrlSetPos(progress, percent);
}

int CUpdaterDlg::Position() const
{
    HWND item = ::GetDlgItem(m_hWnd, static_cast<int>(kProgress));
    return item ? static_cast<int>(::SendMessage(item, PBM_GETPOS, 0, 0)) : 0;
}

void CUpdaterDlg::ProgressMode()
{
    ShowItem(kCaption, true);
    ShowItem(kProgress, true);
    ShowItem(kMessage, false);
    KillTimer(kHideTimer);
    SetProgress(-1);
}

void CUpdaterDlg::MessageMode(UINT stringId)
{
    SetProgress(-1);
    ShowItem(kMessage, true);
    ShowItem(kCaption, false);
    ShowItem(kProgress, false);
    KillTimer(kHideTimer);
    const std::string text = LoadString(stringId);
    rtf_ = text.empty() ? std::string() : XhtmlToRtf(text);
    if (HWND label = ::GetDlgItem(m_hWnd, static_cast<int>(kMessage)))
        StreamRtfInto(label, rtf_);
    SetTimer(kHideTimer, kHideAfterMs, nullptr);
}

LRESULT CUpdaterDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == kHideTimer) {
            ShowSkinnedWindow(SW_HIDE);
            KillTimer(kHideTimer);
            return 0;
        }
        break;
    case WM_VS_RICHLINK:
        model_.RunProxySettings(this);
        break;
    case WM_DESTROY:
        KillTimer(kHideTimer);
        ::ShowWindow(m_hWnd, SW_HIDE);
        break;
    default:
        break;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

// ---- the page ----

CPageMainUpdates::CPageMainUpdates(
    std::unique_ptr<IUpdatesPageModel> model, boost::signals2::signal<void()>* protectionStatus)
    : CVSSkinDialogT<CVSDialog>(kTemplate, nullptr),
      model_(std::move(model)),
      protectionStatus_(protectionStatus),
      panel_(*model_)
{ }

bool CPageMainUpdates::CreatePage(CWnd* parent)
{
    if (!Create(kTemplate, parent))
        return false;
    ShowWindow(SW_HIDE);
    return true;
}

BOOL CPageMainUpdates::OnInitDialog()
{
    CVSSkinDialogT<CVSDialog>::OnInitDialog();
    uiThread_ = ::GetCurrentThreadId();
    HWND bases = ::GetDlgItem(m_hWnd, static_cast<int>(kBasesPicture));
    HWND program = ::GetDlgItem(m_hWnd, static_cast<int>(kProgramPicture));
    if (bases && program) {
        for (std::size_t i = 0; i < bitmaps_.size(); ++i)
            bitmaps_[i].LoadBitmap(kFirstBitmap + static_cast<UINT>(i));
        ::SendMessage(bases, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(static_cast<HBITMAP>(bitmaps_[0])));
        ::SendMessage(program, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(static_cast<HBITMAP>(bitmaps_[2])));
    }
    if (panel_.Create(CUpdaterDlg::kTemplate, this))
        panel_.ShowSkinnedWindow(SW_HIDE);
    return TRUE;
}

void CPageMainUpdates::SetText(UINT id, const std::string& text)
{
    if (HWND item = ::GetDlgItem(m_hWnd, static_cast<int>(id)))
        ::SetWindowText(item, text.c_str());
}

void CPageMainUpdates::SetBoxState(UINT id, bool on)
{
    auto* box = dynamic_cast<CVSCheckBox*>(GetSkinControl(static_cast<int>(id)));
    if (!box)
        return;
    ::SetWindowText(box->m_hWnd, LoadString(on ? kCheckedCaption : kUncheckedCaption).c_str());
    box->SetTextColor(CSkinScheme::Instance().GetColor(on ? "TEXT_GREEN" : "TEXT_RED"), false);
    box->SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
}

void CPageMainUpdates::FullRefresh()
{
    if (!m_hWnd)
        return;
    if (::GetCurrentThreadId() != uiThread_) {
        ::PostMessage(m_hWnd, kRefreshMessage, 0, 0);
        return;
    }
    SetBoxState(kBasesBox, model_->BasesUpdatesOn());
    SetBoxState(kProgramBox, model_->ProgramUpdatesOn());
    RefreshTexts();
}

void CPageMainUpdates::RefreshTexts()
{
    const std::string information = model_->InformationText();
    if (information.empty()) {
        SetText(kInformation, "???");
    } else {
        const std::string format = LoadString(kInformationFormat);
        const std::size_t at = format.find("%s");
        SetText(kInformation, at == std::string::npos ? format : format.substr(0, at) + information + format.substr(at + 2));
    }
    std::string version = model_->AppVersion();
    SetText(kProgramVersion, version.empty() ? " " : version);
    std::string bases = model_->BasesVersion();
    SetText(kBasesVersion, bases.empty() ? " " : bases);
    SetText(kNextProgram,
        model_->ProgramUpdatesOn() ? UpdateTimeText(model_->NextRun(IUpdatesPageModel::kProgramSlot)) : "-");
    SetText(kNextBases, model_->BasesUpdatesOn() ? UpdateTimeText(model_->NextRun(IUpdatesPageModel::kBasesSlot)) : "-");
    SetText(kLastBases, UpdateTimeText(model_->LastBasesUpdate()));
    SetText(kLastProgram, UpdateTimeText(model_->LastProgramUpdate()));
}

void CPageMainUpdates::EnableLinkOf(int kind, bool enable)
{
    const UINT id = kind == kKindApplication ? kUpdateApplication : kind == kKindBases ? kUpdateBases : 0;
    if (HWND link = id ? ::GetDlgItem(m_hWnd, static_cast<int>(id)) : nullptr)
        ::EnableWindow(link, enable);
}

void CPageMainUpdates::OnUpdateStarted(int kind)
{
    EnableLinkOf(kind, false);
    panel_.ShowSkinnedWindow(SW_SHOW);
    panel_.ProgressMode();
}

void CPageMainUpdates::OnUpdateFinished(int kind)
{
    EnableLinkOf(kind, true);
    panel_.ShowSkinnedWindow(SW_HIDE);
    RefreshTexts();
}

void CPageMainUpdates::OnUpdateProgress(int percent) { panel_.SetProgress(percent); }

void CPageMainUpdates::OnUpdateEndedWithMessage(int kind, UINT stringId)
{
    panel_.MessageMode(stringId);
    EnableLinkOf(kind, true);
}

void CPageMainUpdates::OnSkinControlNotify(UINT id, LPARAM)
{
    if (id != kBasesBox && id != kProgramBox)
        return;
    HWND box = ::GetDlgItem(m_hWnd, static_cast<int>(id));
    const bool on = box && ::SendMessage(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
    SetBoxState(id, on);
    if (id == kBasesBox) {
        model_->SetBasesUpdatesOn(on);
        if (on)
            model_->ResetSchedule(IUpdatesPageModel::kBasesSlot);
        if (protectionStatus_)
            (*protectionStatus_)();
    } else {
        model_->SetProgramUpdatesOn(on);
        if (on)
            model_->ResetSchedule(IUpdatesPageModel::kProgramSlot);
    }
    RefreshTexts();
}

LRESULT CPageMainUpdates::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SHOWWINDOW:
        if (wParam)
            FullRefresh();
        break;
    case kRefreshMessage:
        FullRefresh();
        return 0;
    case WM_VS_LINKCLICKED: {
        const auto logger = log4cplus::Logger::getInstance("PageMainUpdates");
        if (wParam == kUpdateBases) {
            LOG4CPLUS_DEBUG(logger, "Link clicked --- update bases");
            EnableLinkOf(kKindBases, false);
            model_->RequestBasesUpdate();
        } else if (wParam == kUpdateApplication) {
            LOG4CPLUS_DEBUG(logger, "Link clicked --- update application");
            EnableLinkOf(kKindApplication, false);
            model_->RequestApplicationUpdate();
        } else if (wParam == kOfflineBases) {
            model_->OpenOfflineBasesDownload();
        }
        return 0;
    }
    default:
        break;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

bool ForwardUpdateMessage(Shell::IMainPage* page, UINT message, WPARAM wParam)
{
    auto* updates = dynamic_cast<CPageMainUpdates*>(page);
    if (!updates || !updates->GetSafeHwnd())
        return false;
    const int value = static_cast<int>(wParam);
    switch (message) {
    case kMsgUpdateStarted:
        updates->OnUpdateStarted(value);
        return true;
    case kMsgUpdateInstalled:
        updates->OnUpdateFinished(value);
        return true;
    case kMsgUpdateProgress:
        updates->OnUpdateProgress(value);
        return true;
    case kMsgUpdateFailed:
        updates->OnUpdateEndedWithMessage(value, kNoConnectionMessage);
        return true;
    case kMsgUpdateNothing:
        updates->OnUpdateEndedWithMessage(value, kNothingInstalledMessage);
        return true;
    default:
        return false;
    }
}

}  // namespace KorvelAV::Update
