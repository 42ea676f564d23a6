// The update task queue: a list of update tasks and one worker thread ("TaskPerformer") that
// performs them one at a time in the order they were added. A derived class fills in the hooks.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "gui/views/update/MessageWait.h"

namespace KorvelAV::Update {

// One update task, copied by value.
struct IM_TASK2 {
    std::int32_t type = 0;  // 0 program update, 2 bases update or check
    std::string title;
    std::int32_t status = 0;  // 0 none, 3 failed, 4 up to date
    std::int32_t progress = 0;
    std::string cmd;
    std::string version = "0";
    std::uint8_t scheduled = 0;
    std::uint8_t manual = 0;
    // Given by the queue when the task is added; tells a record from an equal one added later.
    std::uint64_t serial = 0;

    // Same type and command line.
    bool operator==(const IM_TASK2& other) const { return type == other.type && cmd == other.cmd; }
};

// The command line as it may be logged: the value after "-proxy_pass=" (up to the next blank
// outside quotes) is left out.
std::string LoggableCommand(const std::string& cmd);

class CTasksQueue {
public:
    explicit CTasksQueue(bool uniqueOnly);
    virtual ~CTasksQueue();
    CTasksQueue(const CTasksQueue&) = delete;
    CTasksQueue& operator=(const CTasksQueue&) = delete;

    void AddTask(IM_TASK2 task);
    void StartProcessing();
    // Ends the worker, dispatching the calling thread's window messages while it waits.
    void StopProcessing();
    virtual void ClearAllTasks();
    bool IsEmpty();
    // Records waiting or being performed.
    std::size_t Count();

protected:
    // Derived classes whose hooks use their own members call this from their destructor.
    void StopBeforeDestruction() { StopProcessing(); }

    virtual void RunTask(IM_TASK2 task) = 0;
    virtual void OnTaskAdded(const IM_TASK2&) { }
    virtual void OnTaskQueueIdle() { }
    virtual void OnTaskStarting(IM_TASK2&) { }
    // Called under the list lock.
    virtual bool CanAddTask(const IM_TASK2& task);

private:
    void Performer();

    std::list<IM_TASK2> tasks_;
    std::thread worker_;
    EventFd newTask_ {true};  // manual reset
    EventFd stop_ {false};
    EventFd workerDone_ {true};
    const bool uniqueOnly_;
    std::uint64_t nextSerial_ = 1;
    std::mutex listLock_;
    std::mutex threadLock_;
};

}  // namespace KorvelAV::Update
