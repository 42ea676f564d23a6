#include "ovraux/updater/UpdateHandler.h"

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "common/qcl/StopSignals.h"
#include "ovraux/folders/ProductFolders.h"
#include "ovraux/Rpc/CoreClient.h"
#include "ovraux/Rpc/AuxRpcServer.h"
#include "ovraux/updater/engine/UpdateLog.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"

namespace {

using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

constexpr const char* kProductKey = "Software\\Ulmara Devive";
constexpr const char* kSessionManagerKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
// The command line of a bases update holds this text; any other is a program update.
constexpr const char* kBasesMark = "ZURIZ";

bool IsExecuteScript(const std::string& commandLine)
{
    UpdateEngine::CUETool tool;
    tool.Reset(UpdateEngine::UpdaterOptionNames(), UpdateEngine::RequestTypes(), UpdateEngine::RepeatableOptions());
    tool.ParseCommandLine(commandLine);
    if (tool.ChosenVerbs().empty())
        return false;
    std::string verb = tool.ChosenVerbs().front();
    for (char& c : verb)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return verb == "executescript";
}

std::string WithSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

void ReloadCore()
{
    try {
        const bool reloaded = AuxNet::OpenCoreServiceClient()->ReloadCore();
        UpdateEngine::GetUpdateLog().Write(std::string("The core service was asked to reload its bases: ")
            + (reloaded ? "reloaded." : "nothing could be loaded."));
    } catch (const std::exception& e) {
        UpdateEngine::GetUpdateLog().Write(
            std::string("The core service could not be asked to reload its bases: ") + e.what());
    }
}

}  // namespace

std::string CUpdateHandler::CoreFolderPath(const std::string& name)
{
    // Without a record of the core service (run under /debug, say) its folder is the program
    // folder of the platform's paths.
    const std::string recorded = ProductFolders::GetCoreServiceFolderPath(name);
    return recorded.empty() ? (Platform::Paths::ProgramFolder() / name).string() : recorded;
}

CUpdateHandler::CUpdateHandler() : CUpdateHandler(Settings {}) { }

CUpdateHandler::CUpdateHandler(Settings settings) : settings_(std::move(settings))
{
    if (settings_.logPath.empty())
        settings_.logPath = ProductFolders::GetLogsFilePath("update.log");
    if (!settings_.machineId)
        settings_.machineId = ProductFolders::GetPcId;
    if (!settings_.coreServiceFolder)
        settings_.coreServiceFolder = CoreFolderPath;
    if (!settings_.reloadCore)
        settings_.reloadCore = ReloadCore;
    updater_ = std::make_shared<CVSUpdater>(settings_.logPath, settings_.machineId(), settings_.parts);
    CheckRebootPending();
    lastUpdateTime_ = ReadLastUpdateTime();
    watcher_ = QCL::StartWithStopSignalsBlocked([this] { WatchBasesDate(); });
}

CUpdateHandler::~CUpdateHandler()
{
    Shutdown();
    JoinUpdateThread();
}

void CUpdateHandler::CheckRebootPending()
{
    const std::string marker = settings_.coreServiceFolder("app.ver.zaf");
    std::error_code ignored;
    rebootPending_ = !marker.empty() && std::filesystem::exists(marker, ignored) && IsApplicationUpdatePending();
}

GUIRPCConnection* CUpdateHandler::Gui() const { return settings_.gui ? settings_.gui : CAuxRpcServer::GuiConnection(); }

bool CUpdateHandler::IsApplicationUpdatePending()
{
    std::vector<std::string> renames;
    if (RegistryKey::ReadMultiString(Hive::LocalMachine, kSessionManagerKey, "PendingFileRenameOperations", renames))
        for (const std::string& entry : renames)
            if (entry.find("app.ver.zaf") != std::string::npos)
                return true;
    // No rename will bring the program update in: its files are left overs.
    const std::string folder = settings_.coreServiceFolder("");
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return true;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zaf") == 0)
            std::remove((folder + name).c_str());
    }
    ::closedir(dir);
    return false;
}

std::int64_t CUpdateHandler::ReadLastUpdateTime()
{
    std::uint64_t value = 0;
    if (!RegistryKey::ReadQword(Hive::LocalMachine, kProductKey, "AVUpdateTime", value))
        return -1;
    return static_cast<std::int64_t>(value);
}

bool CUpdateHandler::SetLastUpdateTime(std::int64_t time)
{
    lastUpdateTime_ = time;
    if (GUIRPCConnection* gui = Gui())
        gui->OnNewAvUpdateTime(time);
    return RegistryKey::CreateKey(Hive::LocalMachine, kProductKey)
        && RegistryKey::WriteQword(Hive::LocalMachine, kProductKey, "AVUpdateTime", static_cast<std::uint64_t>(time));
}

void CUpdateHandler::ReportRebootPending()
{
    if (GUIRPCConnection* gui = Gui()) {
        gui->OnStartUpdate();
        gui->OnUpToDate();
        gui->OnFinishUpdate(24);
    }
}

void CUpdateHandler::JoinUpdateThread()
{
    if (updateThread_.joinable())
        updateThread_.join();
}

bool CUpdateHandler::StartUpdate(const std::string& commandLine, bool receiveNotifications, bool manual)
{
    {
        // Checking and starting under one lock: two calls at once start one update.
        std::lock_guard<std::mutex> start(startLock_);
        {
            std::lock_guard<std::mutex> state(stateLock_);
            if (updateActive_ || updater_->IsRunning())
                return false;
        }
        // A caller's command line runs as root: it may not run a script of its choosing.
        if (IsExecuteScript(commandLine)) {
            UpdateEngine::GetUpdateLog().Write("Error: a script run is not accepted from a caller.");
            return false;
        }
        const bool applicationUpdate = commandLine.find(kBasesMark) == std::string::npos;
        if (rebootPending_ && applicationUpdate) {
            ReportRebootPending();
            return false;
        }
        JoinUpdateThread();
        commandLine_ = commandLine;
        if (receiveNotifications)
            updater_->SetNotifications(&download_, &script_);
        else
            updater_->SetNotifications(&silentDownload_, &silentScript_);
        updater_->SetSystemVariables(&systemVariables_);
        updater_->SetApplicationUpdate(applicationUpdate);
        updater_->SetManual(manual);
        {
            std::lock_guard<std::mutex> state(stateLock_);
            updateActive_ = true;
        }
        updateThread_
            = QCL::StartWithStopSignalsBlocked([this, applicationUpdate] { UpdateThread(applicationUpdate); });
    }
    // Lets the updater take hold of its engine thread before the caller asks about it.
    UpdateEngine::SleepOnClock(kStartPauseMs);
    return true;
}

void CUpdateHandler::UpdateThread(bool applicationUpdate)
{
    history_.Begin(commandLine_);
    const std::shared_ptr<CVSUpdater> updater = updater_;
    // Only the files of this run's answer may reach a new bases set: the delivery folder starts
    // empty, and what a run leaves there (a failed script's files) goes with it.
    const std::string delivery = ProductFolders::GetCommonFilesProductPath("Bases") + "/tmp";
    std::error_code ignored;
    std::filesystem::remove_all(delivery, ignored);
    const int result = updater->Run(commandLine_);
    std::filesystem::remove_all(delivery, ignored);
    if ((result == 21 || result == 22 || result == 24) && !applicationUpdate)
        SetLastUpdateTime(static_cast<std::int64_t>(std::time(nullptr)));
    // New bases were switched to: the core moves to them now, or at its next start when stopped.
    if ((result == 21 || result == 22) && !applicationUpdate)
        settings_.reloadCore();
    std::lock_guard<std::mutex> state(stateLock_);
    updateActive_ = false;
    stateChanged_.notify_all();
}

void CUpdateHandler::StopWatcher()
{
    {
        std::lock_guard<std::mutex> state(stateLock_);
        stopWatcher_ = true;
        stateChanged_.notify_all();
    }
    if (watcher_.joinable())
        watcher_.join();
}

void CUpdateHandler::StopUpdate()
{
    updater_->Stop(100);
    StopWatcher();
    // A stop that came before the updater took hold of its engine is repeated while the answer
    // may wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopAnswerMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> state(stateLock_);
            if (!updateActive_ || std::chrono::steady_clock::now() >= deadline)
                return;
        }
        updater_->Stop(100);
    }
}

void CUpdateHandler::Shutdown()
{
    updater_->Stop();
    StopWatcher();
    // A stop that came before the updater took hold of its engine is repeated until the update
    // thread has ended.
    std::unique_lock<std::mutex> state(stateLock_);
    while (updateActive_) {
        state.unlock();
        updater_->Stop();
        state.lock();
        UpdateEngine::WaitOnClock(stateChanged_, state, 100, [&] { return !updateActive_; });
    }
}

bool CUpdateHandler::ContinueUpdate() { return updater_->Continue(); }
std::int32_t CUpdateHandler::GetLastUpdateSize() { return updater_->LastUpdateSize(); }
bool CUpdateHandler::IsUpdateRunning()
{
    // Until the update thread has done everything after the engine's end too.
    {
        std::lock_guard<std::mutex> state(stateLock_);
        if (updateActive_)
            return true;
    }
    return updater_->IsRunning();
}

bool CUpdateHandler::GetUpdaterHistoryEntry(std::int32_t index, UpdateHistoryEntry& entry)
{
    return history_.GetEntry(index, entry);
}

void CUpdateHandler::WatchBasesDate()
{
    std::unique_lock<std::mutex> state(stateLock_);
    for (;;) {
        if (UpdateEngine::WaitOnClock(stateChanged_, state, kWatcherRoundMs, [&] { return stopWatcher_; }))
            return;
        state.unlock();
        TakeBasesDate();
        state.lock();
    }
}

bool CUpdateHandler::TakeBasesDate()
{
    const std::string folder = ProductFolders::ReadFirstLine(ProductFolders::GetBasesFilePath("avbd.cur"));
    if (folder.empty())
        return false;
    const std::string dateFile = WithSlash(folder) + "avbddata.ver";
    const std::string line = ProductFolders::ReadFirstLine(dateFile);
    if (line.empty())
        return false;
    int year = 0, month = 0, day = 0;
    std::sscanf(line.c_str(), "%d.%d.%d", &year, &month, &day);
    if (year == 0 || month == 0 || day == 0)
        return false;
    // A date that names no day stays for a later pass.
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    // The bases date at the current time of day, both in UTC.
    std::time_t now = std::time(nullptr);
    std::tm utc {};
    ::gmtime_r(&now, &utc);
    std::int64_t time = 0;
    if (year >= 1900) {
        utc.tm_year = year - 1900;
        utc.tm_mon = month - 1;
        utc.tm_mday = day;
        time = static_cast<std::int64_t>(::timegm(&utc));
    }
    if (!SetLastUpdateTime(time))
        return false;
    std::remove(dateFile.c_str());
    return true;
}

void CUpdateHandler::KorvelSysVarHandler::SetVariables(UpdateEngine::CUETool& tool)
{
    tool.SetVariable("KORVEL_APP_DIR", WithSlash(handler_.settings_.coreServiceFolder("")));
    tool.SetVariable("KORVEL_COMMON_DIR", WithSlash(ProductFolders::GetCommonFilesProductPath("")));
    tool.SetVariable("KORVEL_DATA_DIR", WithSlash(ProductFolders::GetProductDataPath("UpdaterData")));
    const std::string bases = ProductFolders::GetCommonFilesProductPath("Bases");
    std::error_code ignored;
    std::filesystem::create_directories(bases + "/tmp", ignored);
    tool.SetVariable("app", bases + "/tmp/");
    // A 64-bit system has one program files folder and one system folder: the 64-bit names
    // are the plain ones.
    for (const char* plain : {"CSIDL_PROGRAM_FILES", "CSIDL_PROGRAM_FILES_COMMON", "CSIDL_SYSTEM"}) {
        const std::string value = tool.GetVariable(plain);
        if (!value.empty())
            tool.SetVariable(std::string(plain) + "_X64", value);
    }
}
