#include "gui/views/update/UpdateManager.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <filesystem>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "gui/scheduler/SkinScheduler.h"
#include "gui/shell/AppSettings.h"
#include "platform/registry/registry.h"
#include "platform/systime/systime.h"
#include "platform/ui/ui.h"

namespace KorvelAV::Update {

namespace Events = Platform::Events;
namespace SysTime = Platform::SysTime;
using Platform::Registry::Hive;
using Platform::Registry::RegistryKey;

namespace {

// Looked up once: the lookup takes the hierarchy's lock, and progress reports come by the thousand.
const log4cplus::Logger& Log()
{
    static const log4cplus::Logger logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("common"));
    return logger;
}

SYSTEMTIME LocalNow()
{
    SYSTEMTIME now {};
    ::GetLocalTime(&now);
    return now;
}

bool WriteTime(const char* name, const SYSTEMTIME& time)
{
    if (!RegistryKey::CreateKey(Hive::CurrentUser, Shell::kSettingsKey))
        return false;
    std::vector<std::uint8_t> bytes(sizeof time);
    std::memcpy(bytes.data(), &time, sizeof time);
    return RegistryKey::WriteBinary(Hive::CurrentUser, Shell::kSettingsKey, name, bytes);
}

std::int64_t Since(const SYSTEMTIME& time) { return SysTime::Time64() - SysTime::LocalSystemTimeToTime(time); }

// Text that may stand in double quotes on the updater's command line.
bool QuotableText(const std::string& text)
{
    for (unsigned char c : text)
        if (c == '"' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}

class ScopeTracer {
public:
    explicit ScopeTracer(const char* name) : name_(name) { LOG4CPLUS_DEBUG(Log(), name_ << " started"); }
    ~ScopeTracer() { LOG4CPLUS_DEBUG(Log(), name_ << " finished"); }

private:
    const char* name_;
};

}  // namespace

// ---- CUpdateData ----

CUpdateData::CUpdateData(Shell::CUpdateScheduleStore& store, std::string versionFolder)
    : store_(store), folder_(std::move(versionFolder))
{
}

SYSTEMTIME CUpdateData::GetLastUpdateTimeDBOK() { return store_.GetLastBasesUpdate(); }
SYSTEMTIME CUpdateData::GetLastUpdateTimeBin() { return store_.GetLastProgramUpdate(); }

void CUpdateData::SetLastUpdateTimeDBOK(std::int64_t time)
{
    SYSTEMTIME local {};
    if (time == -1)
        local = LocalNow();
    else if (!SysTime::TimeToLocalSystemTime(time, &local))
        local = SYSTEMTIME {};
    store_.SetLastBasesUpdate(local);
}

void CUpdateData::SetLastUpdateTimeBinNow() { store_.SetLastProgramUpdate(LocalNow()); }

void CUpdateData::SetLastFailureTimeNow()
{
    std::lock_guard lock(failureLock_);
    lastFailure_ = LocalNow();
}

void CUpdateData::SaveLastUpdateTimeDBOK()
{
    WriteTime("LastUpdateTimeDBOK", store_.GetLastBasesUpdate());
    store_.SaveSchedule(Shell::CUpdateScheduleStore::kBasesSlot);
}

void CUpdateData::SaveLastUpdateTimeBin()
{
    WriteTime("LastUpdateTimeBin", store_.GetLastProgramUpdate());
    store_.SaveSchedule(Shell::CUpdateScheduleStore::kProgramSlot);
}

std::int64_t CUpdateData::GetTimeSinceBasesUpdate() { return Since(store_.GetLastBasesUpdate()); }

std::int64_t CUpdateData::GetTimeSinceFailure()
{
    std::lock_guard lock(failureLock_);
    return Since(lastFailure_);
}

std::string CUpdateData::FormatTime(const SYSTEMTIME& time)
{
    if (time.wYear < 1601 || time.wMonth < 1 || time.wMonth > 12 || time.wDay < 1
        || time.wDay > SysTime::DaysInMonth(time.wYear, time.wMonth) || time.wHour > 23 || time.wMinute > 59
        || time.wSecond > 59)
        return "-";
    std::string out;
    ::FormatDateTime(time, out, true);
    return out.empty() ? "-" : out;
}

std::string CUpdateData::FormatNextAppUpdateTime()
{
    const std::string text = FormatTime(store_.GetSchedule(Shell::CUpdateScheduleStore::kProgramSlot).stNextRun);
    return text == "-" ? "" : text;
}

std::string CUpdateData::FormatNextBasesUpdateTime()
{
    const std::string text = FormatTime(store_.GetSchedule(Shell::CUpdateScheduleStore::kBasesSlot).stNextRun);
    return text == "-" ? " " : text;
}

std::string CUpdateData::VersionFile(const char* name) const
{
    return folder_.empty() ? std::string() : (std::filesystem::path(folder_) / name).string();
}

bool CUpdateData::SetupProgramExists()
{
    const std::string path = VersionFile("UlmaraAntivirusSetup.exe");
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

bool CUpdateData::WriteTempVersion(const std::string& text)
{
    const std::string path = VersionFile("temp.ver");
    if (path.empty())
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

std::string CUpdateData::ReadTempVersion()
{
    const std::string path = VersionFile("temp.ver");
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (path.empty() || !std::getline(in, line))
        return "";
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line.substr(0, 260);
}

bool CUpdateData::DeleteTempVersion()
{
    const std::string path = VersionFile("temp.ver");
    std::error_code ec;
    return !path.empty() && std::filesystem::remove(path, ec);
}

// ---- CBaseUpdate ----

CBaseUpdate::CBaseUpdate(Shell::CUpdateScheduleStore& store, CUpdateData& data,
    UpdateManagerEnvironment& environment, AuxServiceRpcIf& auxService, Gui::MainWindowSink* window,
    UpdateClientEnvironment& clientEnvironment, UpdateAlerts& alerts)
    : store_(store), data_(data), environment_(environment), queue_(auxService, window, clientEnvironment, alerts),
      startTime_(SysTime::Time64())
{
    ScopeTracer trace("CBaseUpdate::CBaseUpdate");
    const auto open = [](const char* name) {
        return Events::NamedEvent::Create(name, Events::ResetKind::Auto, false, nullptr, Events::Scope::User);
    };
    updateBases_ = open(Shell::kUpdateBasesEvent);
    manualUpdates_ = open(Shell::kUpdateManualBasesEvent);
    updateApplication_ = open(Shell::kUpdateApplicationEvent);
    checkUpdates_ = open(Shell::kCheckUpdatesEvent);
    const std::int64_t last = SysTime::LocalSystemTimeToTime(data_.GetLastUpdateTimeDBOK());
    lastBasesUpdate_ = last == 0 ? -1 : last;
}

CBaseUpdate::~CBaseUpdate()
{
    ScopeTracer trace("CBaseUpdate::~CBaseUpdate");
    Stop();
}

void CBaseUpdate::Start()
{
    std::lock_guard lock(threadLock_);
    if (thread_.joinable()) {
        LOG4CPLUS_DEBUG(Log(), "UpdateManager is already running");
        return;
    }
    LOG4CPLUS_DEBUG(Log(), "Starting UpdateManager");
    exit_.Reset();
    thread_ = std::thread([this] { CheckForUpdate(); });
}

void CBaseUpdate::Stop()
{
    std::lock_guard lock(threadLock_);
    if (!thread_.joinable())
        return;
    exit_.Set();
    thread_.join();
}

bool CBaseUpdate::IsRunning()
{
    std::lock_guard lock(threadLock_);
    return thread_.joinable();
}

std::int32_t CBaseUpdate::WaitTimeoutMs()
{
    const std::int32_t period = store_.GetWaitPeriod();
    if (period < 0)
        return 30000;
    // A zero period would make the thread spin.
    return period == 0 ? 1000 : period;
}

void CBaseUpdate::CheckForUpdate()
{
    ScopeTracer trace("UpdateManager thread");
    static const char* const kPrefix = "[CBaseUpdate::CheckForUpdate";
    // Named events change their file when set; one watch on each wakes the poll.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    for (const char* name : {Shell::kUpdateBasesEvent, Shell::kUpdateApplicationEvent, Shell::kCheckUpdatesEvent,
             Shell::kUpdateManualBasesEvent})
        if (watch >= 0)
            ::inotify_add_watch(watch, Events::NamedEvent::PathOf(name, Events::Scope::User).c_str(),
                IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE);
    const auto taken = [](const std::unique_ptr<Events::NamedEvent>& e) {
        return e && e->Wait(std::chrono::milliseconds(0));
    };
    for (;;) {
        const std::int32_t timeout = WaitTimeoutMs();
        LOG4CPLUS_DEBUG(Log(), kPrefix << "] Waiting for update event (timeout=" << timeout << ")");
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
        int which = -1;  // 0 bases, 1 application, 2 exit, 3 check, 4 manual, 5 input
        for (;;) {
            if (taken(updateBases_))
                which = 0;
            else if (taken(updateApplication_))
                which = 1;
            else if (exit_.TakeIfSet())
                which = 2;
            else if (taken(checkUpdates_))
                which = 3;
            else if (taken(manualUpdates_))
                which = 4;
            if (which >= 0)
                break;
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            const int fds[2] {exit_.Fd(), watch};
            const DWORD count = watch >= 0 ? 2 : 1;
            const DWORD got = MsgWaitForMultipleObjects(
                count, fds, FALSE, static_cast<DWORD>(left), QS_MOUSE | QS_MOUSEBUTTON | QS_TIMER);
            if (got == WAIT_OBJECT_0 + 1 && watch >= 0) {
                char buffer[4096];
                while (::read(watch, buffer, sizeof buffer) > 0) { }
            } else if (got == WAIT_OBJECT_0 + count) {
                which = 5;
                break;
            }
        }
        switch (which) {
        case -1:
            LOG4CPLUS_DEBUG(Log(), kPrefix << "] Waiting timed out");
            RunPeriodCheck();
            break;
        case 0:
            LOG4CPLUS_DEBUG(Log(), kPrefix << "] 'UpdateBases' event occured");
            CheckBaseUpdates(1, 0, 0);
            break;
        case 1:
            LOG4CPLUS_DEBUG(Log(), kPrefix << "] 'UpdateApplication' event occured");
            CheckBinUpdates(0);
            // One install per acceptance: the next program run only checks again.
            applicationCheckOnly_ = 1;
            break;
        case 2:
            LOG4CPLUS_DEBUG(Log(), kPrefix << "] 'ExitUpdater' event occured");
            queue_.Stop();
            if (watch >= 0)
                ::close(watch);
            return;
        case 3:
            LOG4CPLUS_DEBUG(Log(), kPrefix << "] 'CheckUpdates' event occured");
            CheckBaseUpdates(1, 1, 1);
            break;
        case 4:
            LOG4CPLUS_DEBUG(Log(), kPrefix << "] 'ManualUpdates' event occured");
            CheckBaseUpdates(1, 0, 1);
            break;
        default:
            break;
        }
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
}

void CBaseUpdate::RunPeriodCheck()
{
    if (environment_.VirusbaseUpdatesEnabled() && IsUpdateDue(false))
        CheckBaseUpdates(1, 0, 0);
    if (environment_.ProgramUpdatesEnabled() && IsUpdateDue(true))
        CheckBinUpdates(1);
}

bool CBaseUpdate::IsUpdateDue(bool application)
{
    const int slot = application ? Shell::CUpdateScheduleStore::kProgramSlot : Shell::CUpdateScheduleStore::kBasesSlot;
    SCHEDULE_DATA record = store_.GetSchedule(slot);
    CVSSched2 scheduler;
    scheduler.ExchangeSchedule(&record, FALSE);
    const DWORD kind = scheduler.GetKind();
    switch (kind) {
    case SCHED_NONE:
        return false;
    case SCHED_MINUTES: {
        std::atomic<std::int32_t>& served = application ? applicationPeriodServed_ : basesPeriodServed_;
        const std::int64_t minutes = (SysTime::Time64() - startTime_) / 60;
        if (served.load() != 0 || minutes < static_cast<std::int64_t>(scheduler.GetMinutesCount()))
            return false;
        if (served.exchange(1) != 0)
            return false;
        store_.SetSchedule(slot, record);
        return true;
    }
    case SCHED_ONCE:
    case SCHED_HOURLY:
    case SCHED_DAILY:
    case SCHED_WEEKLY:
    case SCHED_MONTHLY:
    case SCHED_COUNT: {
        if (scheduler.SecondsUntilNextRun() > 0 || environment_.SecondsSinceActivity() < 120)
            return false;
        if (kind == SCHED_ONCE) {
            // A one-time schedule that ran is not repeated.
            scheduler.SetNone();
            scheduler.SaveSchedule();
            scheduler.ExchangeSchedule(&record, TRUE);
        } else {
            scheduler.SetDefaultTime();
            scheduler.ExchangeSchedule(&record, TRUE);
        }
        store_.SetSchedule(slot, record);
        return true;
    }
    default:
        store_.ResetSchedule(slot);
        return false;
    }
}

void CBaseUpdate::AppendServerOption(std::string& cmd)
{
    // No server known (the machine's registry is root's): the auxiliary service adds its own.
    const std::string server = environment_.UpdateServer();
    if (!server.empty())
        cmd += " -Server=" + server;
}

void CBaseUpdate::AppendProxyOptions(std::string& cmd)
{
    std::string options = " -proxy_use=" + std::to_string(environment_.GetOptionNumber(8, 0));
    if (environment_.GetOptionBool(8, false)) {
        const std::string host = environment_.GetOptionString(10, "");
        const std::string user = environment_.GetOptionString(12, "");
        const std::string pass = environment_.GetOptionString(13, "");
        if (!QuotableText(host) || !QuotableText(user) || !QuotableText(pass)) {
            LOG4CPLUS_WARN(Log(), "CBaseUpdate: a proxy setting holds a quote or control character; "
                                  "the update runs without proxy options");
            return;
        }
        options += " -proxy_host=\"" + host + "\"";
        options += " -proxy_port=" + std::to_string(environment_.GetOptionNumber(11, 0));
        options += std::string(" -proxy_auth=") + (user.empty() ? "0" : "1");
        if (!user.empty()) {
            options += " -proxy_user=\"" + user + "\"";
            options += " -proxy_pass=\"" + pass + "\"";
        }
    }
    cmd += options;
}

std::string CBaseUpdate::BasesCommand(bool check)
{
    std::string cmd = std::string(check ? "check" : "update") + " -ProductVersion=\"" + environment_.BasesVersion()
        + "\" -ProductAbbreviation=ZURIZ -ProductName=\"" + kProductName + "\" -TargetDir=\""
        + environment_.TargetDir() + "\" -WriteVersion=1 -CheckUpdatesOnly=0";
    AppendServerOption(cmd);
    AppendProxyOptions(cmd);
    return cmd;
}

std::string CBaseUpdate::ApplicationCommand()
{
    const bool checkOnly = applicationCheckOnly_.load() != 0;
    std::string cmd = "update -ProductVersion=\"@" + data_.VersionFile("app.ver") + "\" -ProductAbbreviation="
        + environment_.Text(13668) + " -ProductName=\"" + kProductName + "\" -TargetDir=\"" + environment_.TargetDir()
        + "\" -WriteVersion=" + (checkOnly ? "0" : "1") + " -CheckUpdatesOnly=" + (checkOnly ? "1" : "0");
    AppendServerOption(cmd);
    AppendProxyOptions(cmd);
    return cmd;
}

void CBaseUpdate::CheckBaseUpdates(std::uint32_t kinds, std::uint8_t check, std::uint8_t manual)
{
    LOG4CPLUS_DEBUG(Log(), "CBaseUpdate::CheckBaseUpdates (" << kinds << ")");
    queue_.Run();
    if (kinds & 1) {
        IM_TASK2 task;
        task.cmd = BasesCommand(check != 0);
        task.title = environment_.Text(1863);
        task.type = kTaskBases;
        task.manual = manual;
        queue_.AddTask(task);
    }
}

void CBaseUpdate::CheckBinUpdates(std::uint8_t scheduled)
{
    LOG4CPLUS_DEBUG(Log(), "CBaseUpdate::CheckBinUpdates ()");
    queue_.Run();
    IM_TASK2 task;
    task.cmd = ApplicationCommand();
    task.title = environment_.Text(1866);
    task.type = kTaskProgram;
    task.scheduled = scheduled;
    queue_.AddTask(task);
}

void CBaseUpdate::AllowAppInstall() { applicationCheckOnly_ = 0; }

bool CBaseUpdate::IsCheckOnlyTask(const IM_TASK2& task)
{
    return task.cmd.find("-CheckUpdatesOnly=1") != std::string::npos;
}

int CBaseUpdate::ConnectLastUpdateTimeChanged(std::function<void(std::int64_t)> slot)
{
    std::lock_guard lock(signalLock_);
    slots_.emplace_back(nextSlot_, std::move(slot));
    return nextSlot_++;
}

void CBaseUpdate::DisconnectLastUpdateTimeChanged(int id)
{
    std::lock_guard lock(signalLock_);
    std::erase_if(slots_, [id](const auto& slot) { return slot.first == id; });
}

void CBaseUpdate::Fire(std::int64_t time)
{
    std::lock_guard lock(signalLock_);
    for (auto& slot : slots_)
        slot.second(time);
}

void CBaseUpdate::SetLastUpdateTime(std::int64_t time)
{
    if (time == -1 || lastBasesUpdate_.exchange(time) == time)
        return;
    data_.SetLastUpdateTimeDBOK(time);
    data_.SaveLastUpdateTimeDBOK();
    Fire(time);
}

void CBaseUpdate::ResendLastUpdateTime()
{
    const std::int64_t time = lastBasesUpdate_.load();
    if (time != -1)
        Fire(time);
}

}  // namespace KorvelAV::Update
