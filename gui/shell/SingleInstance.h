// One interface program per user session, its command line, and the requests between copies of
// it: a second start restores the running program's main window and hands it a "/scan" path as
// a dropped-file block; the uninstaller's sweep asks every running copy to close through the
// close-request event. The objects live in the user's runtime folder (platform/instance,
// platform/events).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/events/named_event.h"
#include "platform/instance/instance.h"
#include "platform/shell/drop.h"
#include "platform/ui/types.h"

namespace KorvelAV::Shell {

class CUpdateScheduleStore;

inline constexpr char kInstanceMutexName[] = "{7B8C5A8E-A633-4723-A77D-1DCD60870BC7}";
inline constexpr char kStartedMutexName[] = "389426C4-B768-4b45-9E8B-60714325A4C2";
inline constexpr char kCloseRequestEventBase[] = "88C90D51-FC6A-443a-9E40-2E354AA71EC5";
inline constexpr char kMainWindowMark[] = "UlmaraHWND";
// Posted to the main window when a close request arrives.
inline constexpr UINT kCloseRequestMessage = 0x7F5;
// The first path of the block handed over starts here (the header and four zero bytes).
inline constexpr DWORD kDropBlockFirstPath = 24;

// The close-request event's name: "Global\" and the base on systems of major version 4 to 7
// (this one answers 6), the base alone otherwise. With the prefix, root's request reaches every
// user's programs.
std::string CloseRequestEventName();

// The switches of a command line (tested with a plain substring search of the lower-cased
// line) and the "/scan" path of the arguments.
struct CommandLine {
    bool empty = false;  // "/empty"
    bool installDate = false;  // "/installdate"
    bool uninstall = false;  // "/uninstall" (searched in the tail after the program, as given)
    bool autoStart = false;  // "/auto"
    std::string scanPath;
};
// `args` is the whole argument vector, the program first.
CommandLine ParseCommandLine(const std::vector<std::string>& args);
// With more than two arguments and the first one "/scan" in any letter case, the second
// argument as it stands; otherwise empty.
std::string GetScanPathArgument(const std::vector<std::string>& args);

// The running program's main window, found by its mark; null when none listens.
std::unique_ptr<Platform::Instance::MarkedWindow> FindRunningMainWindow();
// The dropped-file block for one path: n + 26 bytes, ending with two zero bytes.
HDROP MakeScanPathBlock(const std::string& path);
// Hands `path` to the running main window: up to `attempts` looks for it, `pause` apart; the
// block is posted once one is found. False when none was found or it would not take the block.
bool ForwardScanPath(
    const std::string& path, int attempts = 10, std::chrono::milliseconds pause = std::chrono::milliseconds(500));
// The second start: finds the running main window once; when there is one, restores it and
// forwards `scanPath` (when not empty). True when a window was found.
bool HandOverToRunningInstance(const std::string& scanPath);

// The program's instance objects (held by the application object).
class SingleInstance {
public:
    SingleInstance() = default;
    // Stops the close watcher and waits for it.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Creates the instance mutex, owned; true when another instance already holds it (the
    // mutex is then let go again).
    bool TestSingleInstance();
    // The main window is up: the instance mutex is released (it stays held), `closeSplash`
    // runs when given, and the heap's unused pages go back to the system.
    void OnMainWindowReady(const std::function<void()>& closeSplash = {});
    // Start-up is complete: the started mutex is created, owned.
    bool CreateStartedMutex();

    // Creates (or opens) the close-request event and starts the watcher. When the event is
    // set and `mainWindow` names a window, the watcher sets the store's close-request flag
    // (when there is a store) and posts kCloseRequestMessage to the window; then it ends.
    bool StartCloseWatcher(std::function<HWND()> mainWindow, CUpdateScheduleStore* store = nullptr);
    // Whether the watcher has seen the close request (or was stopped) and ended its work.
    bool CloseWatcherDone() const { return watcherDone_; }

    // The uninstall sweep: ends the tools "Gemmar" and "Hollet" of the program folder (exactly
    // those programs; only this user's processes unless run as root), counts the other running
    // copies of this program (this user's, or everyone's for root) and, when there are any,
    // sets the close-request event (for root, every user's that holds it). Returns the count.
    std::size_t RunUninstallSweep();

private:
    std::unique_ptr<Platform::Instance::NamedMutex> instanceMutex_;
    std::unique_ptr<Platform::Instance::NamedMutex> startedMutex_;
    std::unique_ptr<Platform::Events::NamedEvent> closeEvent_;
    int stopFd_ = -1;
    std::atomic<bool> watcherDone_ {false};
    std::thread watcher_;
};

// "/installdate": the value "InstallDate" (16-byte local SYSTEMTIME, binary) under HKLM
// "Software\Ulmara Devive" when that key exists and may be written; nothing otherwise.
void WriteInstallDate();

// A reinstallation is pending when HKLM's RunOnce key holds "Nurvo_reinstall". Then `ask` gets
// string 3311 with the product name, caption 2680 and the type 0x34 (Yes/No, warning); when it
// answers IDYES, `reboot` runs (it asks the auxiliary service when connected). True whatever
// the answer; false when nothing is pending. The texts are the skin's unless `strings` is given.
using AskFunction = std::function<int(const std::string& text, const std::string& caption, UINT type)>;
bool CheckPendingReinstall(const AskFunction& ask, const std::function<void()>& reboot,
    const std::function<bool(unsigned id, std::string& text)>& strings = {});

}  // namespace KorvelAV::Shell
