/*
 * Runs update tasks through the auxiliary service and turns the reports about them into window
 * messages, tray state, stored times and alerts. RunTask copies its task into current_, starts the
 * updater and then only polls for its end; the On... reports arrive meanwhile and read or change
 * the same current_ under currentLock_. Kinds that finished or failed are kept under finishedLock_
 * and refused by CanAddTask until Run finds the queue empty. Alerts take a separate path: a copy
 * of current_ is stored, and a dispatched call shows the oldest one. The two locks are never held
 * together here, so they need no order.
 */
#include "gui/views/update/ClientQueue.h"

#include "contract/gen-cpp/AuxServiceRpc.h"

#include <algorithm>
#include <exception>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

namespace KorvelAV::Update {

namespace {

// Looked up once: the lookup takes the hierarchy's lock, and progress reports come by the thousand.
const log4cplus::Logger& Log()
{
    static const log4cplus::Logger logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("common"));
    return logger;
}

}  // namespace

void CUpdateCompleteAlertsQueue::Add(const IM_TASK2& task)
{
    std::lock_guard lock(mutex_);
    // A duplicate leaves before the dispatch, so each stored record brings exactly one call.
    if (std::find(records_.begin(), records_.end(), task) != records_.end())
        return;
    records_.push_back(task);
    CIMClientQueue* owner = owner_;
    // Dispatch is called with mutex_ held and therefore has to defer the call. Run in place, it
    // would reach Peek and lock the same mutex again.
    environment_.Dispatch([owner] { owner->ShowNextCompletionAlert(); });
}

// Copies the oldest record and leaves it in the queue; RemoveOldest is the separate second step.
// When the queue is empty, task is left untouched.
bool CUpdateCompleteAlertsQueue::Peek(IM_TASK2& task)
{
    std::lock_guard lock(mutex_);
    if (records_.empty())
        return false;
    task = records_.front();
    return true;
}

void CUpdateCompleteAlertsQueue::RemoveOldest()
{
    std::lock_guard lock(mutex_);
    if (!records_.empty())
        records_.erase(records_.begin());
}

std::size_t CUpdateCompleteAlertsQueue::Size()
{
    std::lock_guard lock(mutex_);
    return records_.size();
}

// The alert queue receives this before construction has ended, which works because its constructor
// only stores the pointer.
CIMClientQueue::CIMClientQueue(AuxServiceRpcIf& auxService, Gui::MainWindowSink* window,
    UpdateClientEnvironment& environment, UpdateAlerts& alerts, std::chrono::milliseconds pollPeriod,
    std::chrono::milliseconds connectionWait)
    : CTasksQueue(true), aux_(auxService), window_(window), environment_(environment), alerts_(alerts),
      pollPeriod_(pollPeriod), connectionWait_(connectionWait),
      alertsQueue_(std::make_shared<CUpdateCompleteAlertsQueue>(this, environment))
{
}

CIMClientQueue::~CIMClientQueue()
{
    // Both events are set first so that a RunTask inside either wait can leave it at once. The
    // stop is called here, not left to the base destructor, because the worker uses members and
    // overrides of this class.
    stopPolling_.Set();
    wake_.Set();
    StopBeforeDestruction();
}

void CIMClientQueue::Post(unsigned message, std::uintptr_t wParam)
{
    if (window_)
        window_->Post(message, wParam, 0);
}

// Returns a copy, so callers work on a consistent task without holding the lock. It must not be
// called with currentLock_ held, as the mutex is not recursive.
IM_TASK2 CIMClientQueue::CurrentTask()
{
    std::lock_guard lock(currentLock_);
    return current_;
}

bool CIMClientQueue::CanAddTask(const IM_TASK2& task)
{
    if (!CTasksQueue::CanAddTask(task))
        return false;
    std::lock_guard lock(finishedLock_);
    // After a bases run has finished, for example, another task of type 2 is refused until Run
    // clears the list. A check run is recorded only when it fails.
    return std::find(finishedKinds_.begin(), finishedKinds_.end(), task.type) == finishedKinds_.end();
}

bool CIMClientQueue::Run()
{
    LOG4CPLUS_DEBUG(Log(), "CIMClientQueue::Run()");
    // Only an empty queue begins a new round; with tasks still waiting, the kinds already done
    // stay refused.
    if (IsEmpty()) {
        std::lock_guard lock(finishedLock_);
        finishedKinds_.clear();
    }
    // Stop leaves this event set. If it were still set when processing starts, the first poll wait
    // would end the task at once.
    stopPolling_.Reset();
    wake_.TakeIfSet();  // a wake-up left by Stop is no connection
    StartProcessing();
    return true;
}

void CIMClientQueue::Stop()
{
    LOG4CPLUS_DEBUG(Log(), "CIMClientQueue::Stop()");
    try {
        aux_.StopUpdate();
    } catch (...) {
        // A failed call changes nothing here: the run ends with the worker below.
    }
    // The events come before StopProcessing, so that a worker in the connection wait or the poll
    // wait is released first.
    stopPolling_.Set();
    wake_.Set();
    StopProcessing();
    ClearAllTasks();
    environment_.HideUpdateInTray();
}

void CIMClientQueue::SetProgress(std::int32_t percent)
{
    {
        std::lock_guard lock(currentLock_);
        current_.progress = percent;
    }
    // Posted after the lock is released, so the window is never called under currentLock_.
    Post(kMsgUpdateProgress, static_cast<std::uintptr_t>(percent));
}

bool CIMClientQueue::IsCheckRun()
{
    std::lock_guard lock(currentLock_);
    // Searching from position 0 makes this a prefix test: "check bases" matches, "recheck bases"
    // and a bare "check" do not.
    return current_.cmd.rfind("check ", 0) == 0;
}

void CIMClientQueue::RunTask(IM_TASK2 task)
{
    LOG4CPLUS_DEBUG(Log(), "CIMClientQueue::RunTask(" << LoggableCommand(task.cmd) << ")");
    {
        std::lock_guard lock(currentLock_);
        // Replaces the whole record before the updater starts, so status, version and progress of
        // the previous task cannot leak into this one.
        current_ = task;
    }
    LOG4CPLUS_DEBUG(Log(), "[CIMClientQueue::RunTask] Checking for internet connection");
    if (!environment_.HasInternetConnection()) {
        LOG4CPLUS_DEBUG(Log(), "[CIMClientQueue::RunTask] No internet connection");
        Post(kMsgUpdateFailed, 0);
        // The wait is bounded and its outcome is not tested: the update is started afterwards
        // whether or not a connection appeared.
        WaitForConnectedState();
    }
    environment_.ShowUpdateInTray(task.title);
    LOG4CPLUS_DEBUG(Log(), "[CIMClientQueue::RunTask] Run updater core");
    try {
        aux_.StartUpdate(task.cmd, true, task.manual != 0);
        for (;;) {
            // The stop event is the only one waited for, so index 0 means stop and ends the loop
            // without another call to the service. Otherwise the period has passed and the service
            // is asked, which means an end is noticed up to one period late.
            if (PumpingWait({&stopPolling_}, pollPeriod_) == 0)
                break;
            if (!aux_.IsUpdateRunning())
                break;
        }
    } catch (const std::exception& e) {
        // The auxiliary service is unreachable: the task ends here, without reports.
        LOG4CPLUS_ERROR(Log(), "[CIMClientQueue::RunTask] Auxiliary service unreachable: " << e.what());
    }
}

void CIMClientQueue::WaitForConnectedState()
{
    LOG4CPLUS_DEBUG(Log(), "CIMClientQueue::WaitForConnectedState ()");
    PumpingWait({&wake_}, connectionWait_);
    if (environment_.HasInternetConnection())
        LOG4CPLUS_DEBUG(Log(), "[CIMClientQueue::WaitForConnectedState] Internet connection is now available");
}

// Also clears the indication after a run that ended without OnFinishUpdate, such as one whose
// service was unreachable.
void CIMClientQueue::OnTaskQueueIdle() { environment_.HideUpdateInTray(); }

void CIMClientQueue::OnStartUpdate()
{
    LOG4CPLUS_DEBUG(Log(), "CIMClientQueue::OnStartUpdate()");
    if (IsCheckRun()) {
        Post(kMsgCheckStarted, 0);
        return;
    }
    Post(kMsgUpdateStarted, static_cast<std::uintptr_t>(CurrentTask().type));
}

void CIMClientQueue::OnUpdateSize(std::int32_t size)
{
    LOG4CPLUS_DEBUG(Log(), "CIMClientQueue::OnUpdateSize(" << size << ")");
}

void CIMClientQueue::OnStartDownload()
{
    LOG4CPLUS_DEBUG(Log(), "CIMClientQueue::OnStartDownload()");
    SetProgress(0);
}

void CIMClientQueue::OnDownloadProgress(std::int32_t percent)
{
    LOG4CPLUS_TRACE(Log(), "CIMClientQueue::OnDownloadProgress(" << percent << ")");
    SetProgress(percent);
}

void CIMClientQueue::OnFinishDownload()
{
    LOG4CPLUS_DEBUG(Log(), "CIMClientQueue::OnFinishDownload()");
    SetProgress(100);
    Post(kMsgDownloadFinished, static_cast<std::uintptr_t>(CurrentTask().type));
}

void CIMClientQueue::OnStartScript()
{
    LOG4CPLUS_DEBUG(Log(), "CIMClientQueue::OnStartScript()");
    SetProgress(90);
}

void CIMClientQueue::OnScriptProgress(std::int32_t percent)
{
    LOG4CPLUS_TRACE(Log(), "CIMClientQueue::OnScriptProgress(" << percent << ")");
    // Maps the script's 0 to 100 onto the last tenth of the bar with integer division: 55 gives 90
    // + 5 = 95, and 9 still gives 90.
    SetProgress(90 + percent / 10);
}

void CIMClientQueue::OnFinishScript()
{
    LOG4CPLUS_DEBUG(Log(), "CIMClientQueue::OnFinishScript()");
    SetProgress(100);
    // Read once, so the reload and the message concern the same task even if current_ changes
    // during the reload.
    const std::int32_t type = CurrentTask().type;
    // Only new bases need the core reloaded. A failed reload is logged and the message is still
    // posted.
    if (type == kTaskBases) {
        try {
            environment_.ReloadCore();
        } catch (const std::exception& e) {
            LOG4CPLUS_ERROR(Log(), "CRpcProxy failed: " << e.what());
        } catch (...) {
            LOG4CPLUS_ERROR(Log(), "CRpcProxy failed: Unhandled exception");
        }
    }
    Post(kMsgUpdateInstalled, static_cast<std::uintptr_t>(type));
}

void CIMClientQueue::OnExecuteError(std::int32_t code)
{
    LOG4CPLUS_DEBUG(Log(), "CIMClientQueue::OnExecuteError(" << code << ")");
}

void CIMClientQueue::OnVersion(const char* version)
{
    LOG4CPLUS_DEBUG(Log(), "CIMClientQueue::OnVersion(" << (version ? version : "") << ")");
    std::lock_guard lock(currentLock_);
    // A std::string must not be assigned a null pointer, so a missing version is stored as empty.
    current_.version = version ? version : "";
}

void CIMClientQueue::OnUpToDate()
{
    LOG4CPLUS_DEBUG(Log(), "CIMClientQueue::OnUpToDate()");
    {
        std::lock_guard lock(currentLock_);
        // OnFinishUpdate reads this status later, and then posts kMsgUpdateNothing and queues no
        // alert of its own.
        current_.status = kStatusUpToDate;
    }
    if (environment_.SetupProgramExists() && environment_.NotInstalledReminderEnabled()) {
        // Read before the lock is taken, so other reports do not wait for it. The version has to
        // be in current_ before QueueCompletionAlert, which copies the record.
        const std::string version = environment_.ReadTempVersion();
        {
            std::lock_guard lock(currentLock_);
            current_.version = version;
        }
        QueueCompletionAlert();
    }
}

void CIMClientQueue::OnFinishUpdate(std::int32_t result)
{
    LOG4CPLUS_DEBUG(Log(), "CIMClientQueue::OnFinishUpdate(" << result << ")");
    // A finished check installs nothing, so it leaves before the stored times, the alert and the
    // list of finished kinds are touched.
    if (IsCheckRun()) {
        Post(kMsgCheckFinished, 0);
        return;
    }
    const IM_TASK2 task = CurrentTask();
    if (task.type == kTaskProgram)
        environment_.SetLastProgramUpdateNow();
    else if (task.type == kTaskBases)
        environment_.SetLastBasesUpdateNow();
    SetProgress(100);
    if (task.status == kStatusUpToDate) {
        Post(kMsgUpdateNothing, static_cast<std::uintptr_t>(task.type));
    } else {
        QueueCompletionAlert();
        Post(kMsgUpdateInstalled, 0);
    }
    {
        std::lock_guard lock(finishedLock_);
        finishedKinds_.push_back(task.type);
    }
    // With more tasks counted the indication stays, so it does not vanish between two runs.
    if (Count() == 1)
        environment_.HideUpdateInTray();
}

void CIMClientQueue::OnFailed(std::int32_t code)
{
    LOG4CPLUS_DEBUG(Log(), "CIMClientQueue::OnFailed(" << code << ")");
    std::int32_t type;
    {
        // Status and type are handled under one lock, so the failure is reported for the very task
        // that was marked.
        std::lock_guard lock(currentLock_);
        current_.status = kStatusFailed;
        type = current_.type;
    }
    {
        std::lock_guard lock(finishedLock_);
        finishedKinds_.push_back(type);
    }
    Post(kMsgUpdateFailed, static_cast<std::uintptr_t>(type));
    // One failure drops the tasks still queued as well.
    ClearAllTasks();
    environment_.SetLastFailureNow();
}

void CIMClientQueue::QueueCompletionAlert() { alertsQueue_->Add(CurrentTask()); }

void CIMClientQueue::ShowNextCompletionAlert()
{
    // The record stays queued when alerts are held back, and nothing is dispatched again for it
    // here. A later call shows the oldest record, so each call works off at most one.
    if (alerts_.IsFullScreenAppActive() || !alerts_.UpdateNotificationsEnabled())
        return;
    IM_TASK2 record;
    if (!alertsQueue_->Peek(record))
        return;
    if (record.type == kTaskProgram)
        alerts_.ShowUpdateInfoAlert(record, record.version);
    else if (record.type == kTaskBases)
        alerts_.ShowUpdateCompleteAlert(record);
    else
        return;
    // Removed only after the alert call has returned; until then Add still finds the record and
    // drops an equal one.
    alertsQueue_->RemoveOldest();
}

}  // namespace KorvelAV::Update
