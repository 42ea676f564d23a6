#include "gui/views/update/TasksQueue.h"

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

std::string LoggableCommand(const std::string& cmd)
{
    static const std::string key = "-proxy_pass=";
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = cmd.find(key, from);
        if (at == std::string::npos) {
            out.append(cmd, from, std::string::npos);
            return out;
        }
        out.append(cmd, from, at + key.size() - from);
        std::size_t end = at + key.size();
        bool quoted = false;
        while (end < cmd.size() && (quoted || cmd[end] != ' ')) {
            if (cmd[end] == '"')
                quoted = !quoted;
            ++end;
        }
        from = end;
    }
}

CTasksQueue::CTasksQueue(bool uniqueOnly) : uniqueOnly_(uniqueOnly) { }

CTasksQueue::~CTasksQueue() { StopProcessing(); }

bool CTasksQueue::CanAddTask(const IM_TASK2& task)
{
    for (const IM_TASK2& t : tasks_)
        if (t == task)
            return false;
    return true;
}

void CTasksQueue::AddTask(IM_TASK2 task)
{
    LOG4CPLUS_DEBUG(Log(), "CTasksQueue<struct IM_TASK2>::AddTask(type=" << task.type
                               << " cmd=" << LoggableCommand(task.cmd) << ")");
    std::lock_guard lock(listLock_);
    if (uniqueOnly_ && !CanAddTask(task))
        return;
    task.serial = nextSerial_++;
    OnTaskStarting(task);
    tasks_.push_back(task);
    OnTaskAdded(tasks_.back());
    newTask_.Set();
    LOG4CPLUS_DEBUG(Log(), "Task added");
}

void CTasksQueue::StartProcessing()
{
    LOG4CPLUS_DEBUG(Log(), "CTasksQueue<struct IM_TASK2>::StartProcessing()");
    std::lock_guard lock(threadLock_);
    if (worker_.joinable())
        return;
    LOG4CPLUS_DEBUG(Log(), "Creating new processing thread");
    stop_.TakeIfSet();
    workerDone_.Reset();
    worker_ = std::thread([this] { Performer(); });
}

void CTasksQueue::StopProcessing()
{
    LOG4CPLUS_DEBUG(Log(), "CTasksQueue<struct IM_TASK2>::StopProcessing()");
    std::lock_guard lock(threadLock_);
    if (!worker_.joinable())
        return;
    stop_.Set();
    PumpingWait({&workerDone_}, std::chrono::milliseconds(-1));
    worker_.join();
}

void CTasksQueue::ClearAllTasks()
{
    LOG4CPLUS_DEBUG(Log(), "CTasksQueue<struct IM_TASK2>::ClearAllTasks()");
    std::lock_guard lock(listLock_);
    tasks_.clear();
}

bool CTasksQueue::IsEmpty()
{
    std::lock_guard lock(listLock_);
    return tasks_.empty();
}

std::size_t CTasksQueue::Count()
{
    std::lock_guard lock(listLock_);
    return tasks_.size();
}

void CTasksQueue::Performer()
{
    LOG4CPLUS_DEBUG(Log(), "TaskPerformer started");
    for (;;) {
        if (PumpingWait({&stop_, &newTask_}, std::chrono::milliseconds(-1)) == 0) {
            LOG4CPLUS_DEBUG(Log(), "TaskPerformer: Stop event occured");
            break;
        }
        LOG4CPLUS_DEBUG(Log(), "TaskPerformer: New task found");
        IM_TASK2 task;
        {
            std::unique_lock lock(listLock_);
            if (tasks_.empty()) {
                LOG4CPLUS_DEBUG(Log(), "TaskPerformer: Task list is empty");
                newTask_.Reset();
                lock.unlock();
                OnTaskQueueIdle();
                continue;
            }
            LOG4CPLUS_DEBUG(Log(), "TaskPerformer: Performing task");
            task = tasks_.front();
        }
        OnTaskStarting(task);
        RunTask(task);
        // Only the record that ran leaves: after ClearAllTasks a newer record may be at the front.
        std::lock_guard lock(listLock_);
        if (!tasks_.empty() && tasks_.front().serial == task.serial)
            tasks_.pop_front();
    }
    LOG4CPLUS_DEBUG(Log(), "TaskPerformer finished");
    workerDone_.Set();
}

}  // namespace KorvelAV::Update
