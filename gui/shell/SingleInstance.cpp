#include "gui/shell/SingleInstance.h"

#include <dirent.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "gui/shell/UpdateRequests.h"
#include "gui/shell/UpdateScheduleStore.h"
#include "gui/shell/Utilities.h"
#include "platform/paths/paths.h"
#include "platform/proc/processes.h"
#include "platform/registry/registry.h"
#include "platform/shell/drop.h"
#include "platform/systime/systime.h"
#include "platform/ui/ui.h"

namespace KorvelAV::Shell {
namespace {

using Platform::Events::NamedEvent;
using Platform::Events::ResetKind;
using Platform::Events::Scope;
using Platform::Instance::MarkedWindow;
using Platform::Instance::NamedMutex;
using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;
using Platform::Registry::ValueType;

log4cplus::Logger Log() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("common")); }

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Joined(const std::vector<std::string>& args, std::size_t from)
{
    std::string line;
    for (std::size_t i = from; i < args.size(); ++i) {
        if (i > from)
            line += ' ';
        line += args[i];
    }
    return line;
}

constexpr char kInstallKey[] = "Software\\Ulmara Devive";
constexpr char kReinstallValue[] = "Nurvo_reinstall";

}  // namespace

std::string CloseRequestEventName()
{
    OSVERSIONINFOEX version;
    const bool known = GetVersionEx(&version) != FALSE;
    const bool global = known && version.dwMajorVersion >= 4 && version.dwMajorVersion <= 7;
    return global ? std::string("Global\\") + kCloseRequestEventBase : std::string(kCloseRequestEventBase);
}

CommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine result;
    const std::string line = Lower(Joined(args, 0));
    result.empty = line.find("/empty") != std::string::npos;
    result.installDate = line.find("/installdate") != std::string::npos;
    result.uninstall = Joined(args, 1).find("/uninstall") != std::string::npos;
    result.autoStart = line.find("/auto") != std::string::npos;
    result.scanPath = GetScanPathArgument(args);
    return result;
}

std::string GetScanPathArgument(const std::vector<std::string>& args)
{
    if (args.size() > 2 && Lower(args[1]) == "/scan")
        return args[2];
    return {};
}

std::unique_ptr<MarkedWindow> FindRunningMainWindow() { return MarkedWindow::Find(kMainWindowMark); }

HDROP MakeScanPathBlock(const std::string& path)
{
    return Platform::Shell::MakeDropBlock({path}, POINT {0, 0}, false, kDropBlockFirstPath);
}

bool ForwardScanPath(const std::string& path, int attempts, std::chrono::milliseconds pause)
{
    std::unique_ptr<MarkedWindow> window;
    for (int i = 0; i < attempts; ++i) {
        window = FindRunningMainWindow();
        if (window && window->IsWindow())
            break;
        window.reset();
        if (i + 1 < attempts)
            std::this_thread::sleep_for(pause);
    }
    if (!window)
        return false;
    HDROP block = MakeScanPathBlock(path);
    if (!block)
        return false;
    if (window->PostMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0))
        return true;
    DragFinish(block);
    return false;
}

bool HandOverToRunningInstance(const std::string& scanPath)
{
    auto window = FindRunningMainWindow();
    if (!window)
        return false;
    window->PostMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    if (!scanPath.empty())
        ForwardScanPath(scanPath);
    return true;
}

// ---- the instance objects ----

SingleInstance::~SingleInstance()
{
    if (watcher_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(stopFd_, &one, sizeof one);
        watcher_.join();
    }
    if (stopFd_ >= 0)
        ::close(stopFd_);
}

bool SingleInstance::TestSingleInstance()
{
    bool existed = false;
    auto mutex = NamedMutex::Create(kInstanceMutexName, true, &existed);
    if (!mutex) {
        LOG4CPLUS_ERROR(Log(), "The instance mutex cannot be made in " << Platform::Instance::Folder().c_str());
        return false;
    }
    if (existed)
        return true;
    instanceMutex_ = std::move(mutex);
    return false;
}

void SingleInstance::OnMainWindowReady(const std::function<void()>& closeSplash)
{
    if (instanceMutex_)
        instanceMutex_->Release();
    if (closeSplash)
        closeSplash();
    ::malloc_trim(0);
}

bool SingleInstance::CreateStartedMutex()
{
    startedMutex_ = NamedMutex::Create(kStartedMutexName, true);
    return startedMutex_ != nullptr;
}

bool SingleInstance::StartCloseWatcher(std::function<HWND()> mainWindow, CUpdateScheduleStore* store)
{
    if (watcher_.joinable())
        return false;
    closeEvent_ = NamedEvent::Create(CloseRequestEventName(), ResetKind::Manual, false, nullptr, Scope::User);
    if (!closeEvent_)
        return false;
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0)
        return false;
    watcher_ = std::thread([this, mainWindow = std::move(mainWindow), store] {
        // No time-out: the wait ends with the close request or the stop.
        bool requested = false;
        for (;;) {
            if (closeEvent_->Wait(std::chrono::hours(24), stopFd_)) {
                requested = true;
                break;
            }
            pollfd p {stopFd_, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0)
                break;
        }
        if (requested) {
            const HWND window = mainWindow ? mainWindow() : nullptr;
            if (window && IsWindow(window)) {
                if (store)
                    store->closeRequested = true;
                LOG4CPLUS_INFO(Log(), "A close request arrived: the program closes");
                PostMessage(window, kCloseRequestMessage, 0, 0);
            }
        }
        watcherDone_ = true;
    });
    return true;
}

std::size_t SingleInstance::RunUninstallSweep()
{
    namespace proc = platform::proc;
    const bool root = ::geteuid() == 0;
    const auto folder = Platform::Paths::ProgramFolder();
    const std::string tools[] = {(folder / "Gemmar").string(), (folder / "Hollet").string()};
    std::error_code ignored;
    const std::string self = Platform::Paths::ExecutablePath(ignored).string();
    const auto me = proc::CurrentProcess();
    std::vector<int> handles;
    std::vector<proc::ProcessKey> processes;
    try {
        processes = proc::ListProcesses();
    } catch (const std::exception& e) {
        LOG4CPLUS_WARN(Log(), "Uninstall sweep: the processes cannot be listed: " << e.what());
    }
    for (const auto& process : processes) {
        if (process.pid == me.pid)
            continue;
        if (!root && proc::ProcessRealUid(process.pid) != ::geteuid())
            continue;
        std::optional<proc::Module> image;
        try {
            image = proc::ProcessImage(process);
        } catch (const std::exception&) {
            continue;  // gone, or not ours to read
        }
        if (!image || image->deleted)
            continue;
        const bool tool = image->path == tools[0] || image->path == tools[1];
        const bool copy = !self.empty() && image->path == self;
        if (!tool && !copy)
            continue;
        const int fd = proc::OpenProcessFd(process);
        if (fd < 0)
            continue;
        if (tool) {
            LOG4CPLUS_INFO(Log(), "Uninstall sweep: ends " << image->path.c_str() << " (pid " << process.pid << ")");
            proc::SignalProcessFd(fd, SIGKILL);
            ::close(fd);
        } else {
            handles.push_back(fd);
        }
    }
    const std::size_t count = handles.size();
    if (count > 0) {
        const std::string name = CloseRequestEventName();
        const bool everyone = root && name.rfind("Global\\", 0) == 0;
        if (everyone) {
            // Root reaches the programs of every user whose folder holds the event.
            const auto users = Platform::Paths::Root() / "run/user";
            if (DIR* dir = ::opendir(users.c_str())) {
                while (const dirent* entry = ::readdir(dir)) {
                    char* end = nullptr;
                    const unsigned long uid = std::strtoul(entry->d_name, &end, 10);
                    if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9' && end && *end == '\0')
                        NamedEvent::SetForUser(name, static_cast<uid_t>(uid));
                }
                ::closedir(dir);
            }
        }
        if (closeEvent_)
            closeEvent_->Set();
        else if (auto event = NamedEvent::Open(name, Scope::User))
            event->Set();
    }
    for (int fd : handles)
        ::close(fd);
    return count;
}

// ---- install date and pending reinstallation ----

void WriteInstallDate()
{
    if (!RegistryKey::KeyExists(Hive::LocalMachine, kInstallKey))
        return;
    SYSTEMTIME now {};
    GetLocalTime(&now);
    std::vector<std::uint8_t> data(sizeof now);
    std::memcpy(data.data(), &now, sizeof now);
    RegistryKey::WriteBinary(Hive::LocalMachine, kInstallKey, "InstallDate", data);
}

bool CheckPendingReinstall(const AskFunction& ask, const std::function<void()>& reboot,
    const std::function<bool(unsigned id, std::string& text)>& given)
{
    if (RegistryKey::GetValueType(Hive::LocalMachine, kMachineRunOnceKey, kReinstallValue) == ValueType::None)
        return false;
    const StringSource strings = given ? StringSource(given) : SkinStrings();
    std::string text, caption;
    strings(3311, text);
    strings(2680, caption);
    const auto at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, LoadProductName(strings));
    if (ask && ask(text, caption, 0x34) == IDYES && reboot)
        reboot();
    return true;
}

}  // namespace KorvelAV::Shell
