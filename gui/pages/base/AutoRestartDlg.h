// The question, on closing the program, whether it should start again by itself after a chosen
// delay; and the restart signal the main window gives at start-up.
#pragma once

#include "gui/skin/SkinDialog.h"

class CAutoRestartDlg : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kTemplate = 2952;
    static constexpr UINT kLabel = 2953;
    static constexpr UINT kRestart = 2957;  // check box: start again automatically
    static constexpr UINT kDelays = 2955;   // combo box of the delay choices
    static constexpr UINT kCancel = 2956;
    static constexpr UINT kFirstDelayString = 2958;
    static constexpr int kChoices = 6;
    // The delay of each choice, in the combo box's order.
    static constexpr int kDelaySeconds[kChoices] = {300, 1800, 3600, 21600, 43200, 86400};

    explicit CAutoRestartDlg(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override { Close(IDCANCEL); }

    bool RestartWanted() const { return restartWanted_; }
    // The chosen delay when the box was checked at OK, else 0.
    int RestartDelay() const { return restartWanted_ ? delay_ : 0; }
    // The code the dialog closed with; 0 while open.
    int Closed() const { return closed_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Close(int code);

    int delay_ = 0;
    bool restartWanted_ = false;
    int closed_ = 0;
};

// Sets the user-scope event "Restart.ExitEvent" when some process holds it, waits 10 ms and lets it go, so
// that a restart waiting on it goes ahead. False when no process holds it (no error).
bool SignalRestartExit();
