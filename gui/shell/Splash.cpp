#include "gui/shell/Splash.h"

#include <mutex>

#include "gui/controls/VSLabel.h"
#include "gui/shell/Folders.h"

namespace KorvelAV::Shell {

namespace {

std::mutex gMutex;
bool gShown = false;
// A close asked for before the splash window exists ends it as soon as it does.
bool gCloseAsked = false;
// A splash thread started whose splash is not shown yet.
bool gPending = false;
HWND gWindow = nullptr;

}  // namespace

CDLgSplash::CDLgSplash(CWnd* parent, std::string versionFile)
    : CVSSkinDialogT<CVSDialog>(kTemplate, parent), versionFile_(std::move(versionFile))
{
    if (versionFile_.empty())
        versionFile_ = GetAppFolderPath(reinterpret_cast<const void*>(&ShowSplash), "app.ver");
}

BOOL CDLgSplash::OnInitDialog()
{
    const BOOL result = CVSSkinDialogT<CVSDialog>::OnInitDialog();
    version_ = dynamic_cast<CVSLabel*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, kVersionLabel)));
    title_ = dynamic_cast<CVSLabel*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, kTitleLabel)));
    if (version_) {
        CString text;
        version_->GetWindowText(text);
        version_->SetText(std::string(text) + ReadFirstLineOfFile(versionFile_), true);
    }
    if (title_) {
        title_->ModifyStyle(SS_RIGHT, SS_CENTER);
        title_->SetOption(0x11);
    }
    CenterWindow();
    return result;
}

void CDLgSplash::OnOK()
{
    // The window runs its own loop on its thread: its end ends the loop.
    ::PostQuitMessage(0);
}

LRESULT CDLgSplash::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONUP) {
        OnOK();
        return 0;
    }
    return CVSSkinDialogT<CVSDialog>::WindowProc(message, wParam, lParam);
}

void ShowSplash(CWnd* parent, const std::string& versionFile)
{
    {
        std::lock_guard lock(gMutex);
        if (gShown)
            return;
        gShown = true;
    }
    {
        CDLgSplash dialog(parent, versionFile);
        if (dialog.Create(CDLgSplash::kTemplate, parent)) {
            bool closed = false;
            {
                std::lock_guard lock(gMutex);
                closed = gCloseAsked;
            }
            if (!closed) {
                dialog.ShowSkinnedWindow(SW_SHOW);
                // Made known once it shows; a close asked for meanwhile found no window to post to.
                std::lock_guard lock(gMutex);
                gWindow = dialog.m_hWnd;
                closed = gCloseAsked;
            }
            if (!closed) {
                MSG msg;
                while (::GetMessage(&msg, nullptr, 0, 0) > 0 && msg.message != WM_QUIT) {
                    if (!::IsDialogMessage(dialog.m_hWnd, &msg)) {
                        ::TranslateMessage(&msg);
                        ::DispatchMessage(&msg);
                    }
                }
            }
            {
                std::lock_guard lock(gMutex);
                gWindow = nullptr;
            }
            dialog.DestroyWindow();
        }
    }
    std::lock_guard lock(gMutex);
    gShown = false;
    gPending = false;
    gCloseAsked = false;
}

void CloseSplash()
{
    std::lock_guard lock(gMutex);
    if (!gShown && !gPending)
        return;
    gCloseAsked = true;
    if (gWindow)
        ::PostMessage(gWindow, WM_QUIT, 0, 0);
}

bool SplashShown()
{
    std::lock_guard lock(gMutex);
    return gShown;
}

HWND SplashWindow()
{
    std::lock_guard lock(gMutex);
    return gWindow;
}

void CSplashThread::Start(const std::string& versionFile)
{
    if (thread_.joinable())
        return;
    {
        std::lock_guard lock(gMutex);
        gCloseAsked = false;
        gPending = true;
    }
    thread_ = std::thread([versionFile] { ShowSplash(nullptr, versionFile); });
}

void CSplashThread::Close()
{
    if (!thread_.joinable())
        return;
    CloseSplash();
    thread_.join();
}

}  // namespace KorvelAV::Shell
