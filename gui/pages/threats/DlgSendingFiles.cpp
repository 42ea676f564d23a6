#include "gui/pages/threats/DlgSendingFiles.h"

#include "gui/controls/VSLabel.h"
#include "gui/controls/VSProgress.h"
#include "gui/pages/base/SkinLookups.h"
#include "gui/pages/scan/ScanSummary.h"
#include "gui/pages/threats/ThreatsListCtrl.h"

using namespace KorvelAV;

CDlgSendingFiles::CDlgSendingFiles(bool falseDetection, CWnd* parent)
    : CVSCommonPopupDlgResizingTest(kTemplate, parent), falseDetection_(falseDetection)
{ }

CDlgSendingFiles::~CDlgSendingFiles() = default;

void CDlgSendingFiles::AddFile(const std::string& path, const std::string& threatName)
{
    files_.emplace_back(path, threatName);
}

KorvelAV::AuxServiceRpcIf* CDlgSendingFiles::Aux() const { return aux_ ? aux_ : Gui::SummaryAuxProxy(); }

BOOL CDlgSendingFiles::OnInitDialog()
{
    CVSCommonPopupDlgResizingTest::OnInitDialog();
    AddCaptionButton(kClose);
    GetSkinControlAs(this, static_cast<int>(kProgress), &progress_);
    GetSkinLabel(this, static_cast<int>(kSizeLabel), &size_);
    GetSkinLabel(this, static_cast<int>(kFileLabel), &file_);
    if (size_)
        size_->SetDrawTextFlags(DT_CENTER);
    if (file_)
        file_->SetDrawTextFlags(DT_END_ELLIPSIS);
    if (progress_)
        progress_->SetRange32(0, 100);
    ShowProgress(0, 0);
    SetTimer(kTimer, kTimerPeriod, nullptr);
    if (!files_.empty())
        StartFile(files_[0].first, files_[0].second);
    else
        End(kDone);
    CenterWindow(GetParent());
    return TRUE;
}

void CDlgSendingFiles::StartFile(const std::string& path, const std::string& threatName)
{
    AuxServiceRpcIf* aux = Aux();
    if (sender_ >= 0 && aux)
        aux->DestroySender(sender_);
    sender_ = -1;
    if (aux)
        sender_ = falseDetection_ ? aux->StartSendingFalse(path, threatName) : aux->StartSendingFile(path);
    if (sender_ < 0) {
        End(kFailed);
        return;
    }
    if (file_) {
        const std::size_t slash = path.find_last_of('/');
        file_->SetText(slash == std::string::npos ? path : path.substr(slash + 1), true);
    }
}

void CDlgSendingFiles::Poll()
{
    AuxServiceRpcIf* aux = Aux();
    // Id 0 is a valid sender too: polling only above 0 would leave such a send open for ever.
    if (ended_ || sender_ < 0 || !aux)
        return;
    SenderInfo info;
    info.state = 0;
    info.result = 0;
    aux->GetSenderInfo(info, sender_);
    ShowProgress(static_cast<std::uint32_t>(info.bytesSent), static_cast<std::uint32_t>(info.bytesTotal));
    if (info.state != 0 || info.result == 0)
        return;
    if (info.result != 1)
        allSucceeded_ = false;
    if (info.result == 2) {
        End(kFailed);
        return;
    }
    ++index_;
    if (index_ >= files_.size()) {
        End(kDone);
        return;
    }
    StartFile(files_[index_].first, files_[index_].second);
}

int CDlgSendingFiles::PositionFor(std::uint32_t sent, std::uint32_t total) const
{
    if (files_.empty())
        return 0;
    const double count = static_cast<double>(files_.size());
    double position = static_cast<double>(index_) * 100.0 / count;
    if (total > 0)
        position += (static_cast<double>(sent) / static_cast<double>(total) * 100.0) / count;
    return static_cast<int>(position);
}

void CDlgSendingFiles::ShowProgress(std::uint32_t sent, std::uint32_t total)
{
    if (size_) {
        if (total != 0) {
            size_->SetText(Gui::FormatText(Gui::ThreatsSkinString(kSizeString),
                               {std::to_string(sent / 1024), std::to_string(total / 1024)}),
                true);
            size_->ShowWindow(SW_SHOW);
        } else
            size_->ShowWindow(SW_HIDE);
    }
    if (progress_)
        progress_->SetPos(PositionFor(sent, total));
}

void CDlgSendingFiles::Stop()
{
    if (sender_ >= 0)
        if (AuxServiceRpcIf* aux = Aux())
            aux->StopSending(sender_);
}

void CDlgSendingFiles::End(int code)
{
    if (ended_)
        return;
    ended_ = code;
    EndDialog(code);
}

LRESULT CDlgSendingFiles::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == kTimer) {
            Poll();
            return 0;
        }
        break;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kStop) {
            Stop();
            return 0;
        }
        break;
    case WM_DESTROY:
        KillTimer(kTimer);
        if (sender_ >= 0)
            if (AuxServiceRpcIf* aux = Aux())
                aux->DestroySender(sender_);
        sender_ = -1;
        break;
    default:
        break;
    }
    return CVSCommonPopupDlgResizingTest::WindowProc(message, wParam, lParam);
}
