// The small window that follows the core service's scan of a removable device: the device's
// name, the percentage and the object being scanned. It closes by itself when the task ends; a
// clean device then gets a message with the number of files scanned. Each window runs its modal
// loop on a thread of its own, which the application keeps and joins at exit.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "gui/connections/RpcProxy.h"
#include "gui/skin/SkinDialog.h"

namespace KorvelAV::Gui {

// The device name as the window keeps it: at most 15 bytes, cut at a UTF-8 character boundary.
std::string CutDeviceName(const std::string& label);

class DlgUSBScan : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kTemplate = 7363;
    static constexpr UINT kName = 7365, kProgress = 7366, kObject = 7367, kStop = 7368;
    static constexpr UINT kStopQuestion = 2839, kCleanString = 7136;
    static constexpr UINT_PTR kTimer = 2025;
    static constexpr UINT kTimerMs = 100;
    static constexpr UINT kEndMessage = 2057;
    using Asker = std::function<int(HWND owner, const std::string& text, const std::string& caption, UINT type)>;

    DlgUSBScan(CRpcProxy& core, const std::string& label, std::int64_t taskId, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override { }
    void OnCancel() override { }
    BOOL DestroyWindow() override;

    // One look at the task (timer 2025).
    void OnTick();
    void OnStop();
    void SetAsker(Asker asker) { asker_ = std::move(asker); }
    // Called with the window once it is set up, on the window's thread.
    void SetOpened(std::function<void(HWND)> opened) { opened_ = std::move(opened); }

    const std::string& DeviceName() const { return name_; }
    // Whether the task was seen to end; only then are the counts known.
    bool TaskEnded() const { return ended_; }
    std::int64_t ThreatCount() const { return threats_; }
    std::int64_t FilesScanned() const { return filesScanned_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    int Ask(const std::string& text, UINT type);

    CRpcProxy& core_;
    std::string name_;
    std::int64_t taskId_;
    std::int64_t threats_ = 0;
    std::int64_t filesScanned_ = 0;
    bool ended_ = false;
    Asker asker_;
    std::function<void(HWND)> opened_;
};

// The device-scan windows' threads of the application: each started one runs a window modally
// and, for a clean device, the message; at the end every window still open is sent 2057 and
// every thread joined.
class CUsbScanDialogs {
public:
    explicit CUsbScanDialogs(CRpcProxy& core, DlgUSBScan::Asker asker = {});
    ~CUsbScanDialogs();
    CUsbScanDialogs(const CUsbScanDialogs&) = delete;
    CUsbScanDialogs& operator=(const CUsbScanDialogs&) = delete;

    void Start(const std::string& label, std::int64_t taskId, HWND owner);
    // Ends the open windows and joins every thread.
    void StopAll();

private:
    void Run(const std::string& name, std::int64_t taskId, HWND owner, unsigned language);

    CRpcProxy& core_;
    DlgUSBScan::Asker asker_;
    std::mutex mutex_;
    std::list<HWND> open_;
    // Each window's thread with the flag it sets as its last step; ended ones are joined at the
    // next start.
    struct Runner {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::list<Runner> threads_;
    bool stopping_ = false;
};

// The application's windows, set while it runs; StartUsbScanDialog starts nothing without them.
void SetUsbScanDialogs(CUsbScanDialogs* dialogs);
void StartUsbScanDialog(const std::string& label, std::int64_t taskId, HWND owner);

}  // namespace KorvelAV::Gui
