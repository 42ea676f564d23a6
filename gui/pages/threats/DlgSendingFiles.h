// The modal popup that sends files to the analysis service through the auxiliary service, one
// sender at a time, polling each for its progress: a bar over the whole list, the current file's
// name and its kilobytes. In false-detection mode each file goes with its threat name. It ends
// with 1 once the last file is done, with 2 when a file cannot be started or is stopped.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gui/connections/AuxServiceRpcProxy.h"
#include "gui/pages/base/VSCommonPopupDlgResizingTest.h"

class CVSLabel;
class CVSProgressCtrl;

class CDlgSendingFiles : public CVSCommonPopupDlgResizingTest {
public:
    static constexpr UINT kTemplate = 7361;
    static constexpr UINT kProgress = 7403, kSizeLabel = 7404, kFileLabel = 7405, kStop = 7149;
    static constexpr UINT kTimer = 1001, kTimerPeriod = 200, kSizeString = 7407;
    enum Result { kDone = 1, kFailed = 2 };

    CDlgSendingFiles(bool falseDetection, CWnd* parent);
    ~CDlgSendingFiles() override;

    void AddFile(const std::string& path, const std::string& threatName);
    bool AllSucceeded() const { return allSucceeded_; }
    const std::vector<std::pair<std::string, std::string>>& Files() const { return files_; }
    // The service the files go through; the program's auxiliary proxy unless set.
    void SetAuxService(KorvelAV::AuxServiceRpcIf* aux) { aux_ = aux; }

    BOOL OnInitDialog() override;
    void OnOK() override { }
    // Escape, Alt+F4 and the caption's close button stop the current file.
    void OnCancel() override { Stop(); }
    void Stop();

    // The code the dialog ended with; 0 while it runs.
    int Ended() const { return ended_; }
    std::int32_t SenderId() const { return sender_; }
    std::uint32_t CurrentIndex() const { return index_; }
    // The bar position for `sent` of `total` bytes of the current file.
    int PositionFor(std::uint32_t sent, std::uint32_t total) const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    KorvelAV::AuxServiceRpcIf* Aux() const;
    void StartFile(const std::string& path, const std::string& threatName);
    void Poll();
    void ShowProgress(std::uint32_t sent, std::uint32_t total);
    void End(int code);

    std::vector<std::pair<std::string, std::string>> files_;
    std::int32_t sender_ = -1;
    std::uint32_t index_ = 0;
    const bool falseDetection_;
    bool allSucceeded_ = true;
    int ended_ = 0;
    KorvelAV::AuxServiceRpcIf* aux_ = nullptr;
    CVSProgressCtrl* progress_ = nullptr;
    CVSLabel* size_ = nullptr;
    CVSLabel* file_ = nullptr;
};
