// The splash window: the product and its version on a thread of its own while the program
// starts. It closes when the main window is ready or when the user clicks it. One splash at a
// time: a second show while one is up does nothing.
#pragma once

#include <string>
#include <thread>

#include "gui/skin/SkinDialog.h"

class CVSLabel;

namespace KorvelAV::Shell {

class CDLgSplash : public CVSSkinDialogT<CVSDialog> {
public:
    static constexpr UINT kTemplate = 2576;
    static constexpr int kVersionLabel = 2539;
    static constexpr int kTitleLabel = 2540;

    // `versionFile` empty: "app.ver" in the program folder.
    explicit CDLgSplash(CWnd* parent = nullptr, std::string versionFile = {});

    BOOL OnInitDialog() override;
    // A click closes the window.
    void OnOK() override;

    CVSLabel* VersionLabel() const { return version_; }
    CVSLabel* TitleLabel() const { return title_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::string versionFile_;
    CVSLabel* version_ = nullptr;
    CVSLabel* title_ = nullptr;
};

// Shows the splash and runs its loop until it closes; nothing when one is shown already.
void ShowSplash(CWnd* parent = nullptr, const std::string& versionFile = {});
// Ends the splash shown now, or one that is about to show.
void CloseSplash();
// Whether a splash is shown, and its window (null while none is up).
bool SplashShown();
HWND SplashWindow();

// The thread that runs the splash during start-up; it ends when the splash closes and is
// waited for by Close and by the destructor.
class CSplashThread {
public:
    CSplashThread() = default;
    ~CSplashThread() { Close(); }
    CSplashThread(const CSplashThread&) = delete;
    CSplashThread& operator=(const CSplashThread&) = delete;

    void Start(const std::string& versionFile = {});
    bool Started() const { return thread_.joinable(); }
    // Closes the splash and waits for its thread.
    void Close();

private:
    std::thread thread_;
};

}  // namespace KorvelAV::Shell
