// A stand-in interface program for the tests and the benchmark of the instance objects: it takes
// the program's command line and runs the start-up steps that decide between the first and a
// second start, then records in a log what its main window receives.
//
// Environment: INSTANCE_LOG names the log (one line per event: "window", "ready", "restore",
// "drop <block size> <path>...", "close", "second found|none", "swept <count>");
// INSTANCE_MARK_AFTER names a file that must exist before the main window is marked;
// INSTANCE_STAY=1 skips the single-instance test (a copy that only waits for a close request).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gui/shell/SingleInstance.h"
#include "platform/shell/drop.h"
#include "platform/ui/ui.h"

namespace {

using namespace KorvelAV::Shell;

void Record(const std::string& line)
{
    const char* path = std::getenv("INSTANCE_LOG");
    if (!path)
        return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

LRESULT MainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_SYSCOMMAND:
        if (wParam == SC_RESTORE) {
            Record("restore");
            return 0;
        }
        break;
    case WM_DROPFILES: {
        auto drop = reinterpret_cast<HDROP>(wParam);
        std::string line = "drop " + std::to_string(GlobalSize(reinterpret_cast<HGLOBAL>(drop)));
        const UINT count = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            std::string path(DragQueryFile(drop, i, nullptr, 0) + 1, '\0');
            DragQueryFile(drop, i, path.data(), static_cast<UINT>(path.size()));
            path.pop_back();
            line += " " + path;
        }
        DragFinish(drop);
        Record(line);
        return 0;
    }
    case kCloseRequestMessage:
        Record("close");
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv, argv + argc);
    const CommandLine commandLine = ParseCommandLine(args);
    if (commandLine.empty)
        return 0;
    std::atomic<HWND> mainWindow {nullptr};
    SingleInstance instance;
    instance.StartCloseWatcher([&] { return mainWindow.load(); });
    if (commandLine.uninstall) {
        Record("swept " + std::to_string(instance.RunUninstallSweep()));
        return 0;
    }
    const bool stay = std::getenv("INSTANCE_STAY") != nullptr;
    if (!stay && instance.TestSingleInstance()) {
        Record(HandOverToRunningInstance(commandLine.scanPath) ? "second found" : "second none");
        return 0;
    }

    WNDCLASSEX wc;
    wc.lpfnWndProc = MainWindowProc;
    wc.lpszClassName = "InstanceMainWindow";
    RegisterClassEx(&wc);
    HWND hwnd = CreateWindowEx(0, "InstanceMainWindow", "main", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    if (!hwnd)
        return 2;
    mainWindow = hwnd;
    Record("window");
    std::unique_ptr<Platform::Instance::WindowMark> mark;
    if (!stay) {
        if (const char* after = std::getenv("INSTANCE_MARK_AFTER")) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!std::filesystem::exists(after) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        mark = Platform::Instance::WindowMark::Create(hwnd, kMainWindowMark);
        if (!mark)
            return 3;
        instance.OnMainWindowReady();
    }
    Record("ready");
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0)
        DispatchMessage(&msg);
    mark.reset();
    DestroyWindow(hwnd);
    return 0;
}
