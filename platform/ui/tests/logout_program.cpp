// A program of the windowing layer that takes a session-end signal while the loop named by its
// argument runs inside its own: "outer" (none), "dialog" (a modal dialog), "menu" (a popup
// menu) or "pump" (a wait that pumps the waiting messages). Exit code 0 when its window was told
// WM_ENDSESSION, the watch heard SIGTERM and the thread's own loop got WM_QUIT; 1 otherwise.
#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/ui/logout.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_pump.h"
#include "platform/ui/ui.h"

namespace {

bool gEnded = false;

LRESULT ProbeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_ENDSESSION)
        gEnded = wParam != 0;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

INT_PTR QuietDialog(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

// The signal comes from a thread timer, whose procedure runs in whichever loop dispatches it.
void SendSignal(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    ::kill(::getpid(), SIGTERM);
}

bool QuitWaiting()
{
    MSG msg;
    return PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

}  // namespace

int main(int argc, char** argv)
{
    ui::BlockLogOutSignals();
    const std::string loop = argc > 1 ? argv[1] : "outer";
    int heard = 0;
    ui::LogOutWatch watch([&heard](int signal) { heard = signal; });
    WNDCLASSEX wc;
    wc.lpfnWndProc = ProbeProc;
    wc.lpszClassName = "LogOutProbe";
    RegisterClassEx(&wc);
    HWND window = CreateWindowEx(0, "LogOutProbe", "probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetTimer(nullptr, 0, 10, &SendSignal);
    if (loop == "dialog") {
        DialogBoxParam(nullptr, "PLAIN", window, &QuietDialog, 0);
    } else if (loop == "menu") {
        HMENU menu = CreatePopupMenu();
        AppendMenu(menu, MF_STRING, 1, "Item");
        TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, window, nullptr);
        DestroyMenu(menu);
    } else if (loop == "pump") {
        // Like a wait for a worker that keeps the window's messages flowing meanwhile.
        while (!QuitWaiting()) {
            PumpWaitingMessages();
            MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
        }
    }
    bool quit = false;
    MSG msg;
    for (;;) {
        const BOOL got = GetMessage(&msg, nullptr, 0, 0);
        if (got == 0) {
            quit = true;
            break;
        }
        if (got < 0)
            break;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    DestroyWindow(window);
    return gEnded && heard == SIGTERM && quit && watch.LastSignal() == SIGTERM ? 0 : 1;
}
