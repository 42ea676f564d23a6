/*
 * Drives the task queue through a subclass that records each command it runs and can hold its
 * worker inside a task. A test holds the first task, changes the list while that task is running,
 * then releases it and compares the recorded order. State shared by the worker and the test thread
 * is guarded by one mutex, and the tests wait for a condition instead of sleeping for a fixed
 * time. The last test needs no queue and checks how a command line is shortened for the log.
 */
#include "gui/views/update/TasksQueue.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/testkit.h"

namespace KorvelAV::Update {
namespace {

using korvelav::testing::Eventually;

IM_TASK2 Task(int type, const std::string& cmd)
{
    IM_TASK2 t;
    t.type = type;
    t.cmd = cmd;
    return t;
}

// Records what ran; a task whose command is "hold" waits for Release.
class RecordingQueue : public CTasksQueue {
public:
    RecordingQueue() : CTasksQueue(true) { }
    // Release comes first because a worker waiting in a held task could not finish and the stop
    // would wait for it. The stop happens here, while the mutex, the condition variable and the
    // RunTask override still exist for the worker.
    ~RecordingQueue() override
    {
        Release();
        StopBeforeDestruction();
    }

    // The flag is never reset, so after one release every later "hold" task passes straight
    // through.
    void Release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    std::vector<std::string> Ran()
    {
        std::lock_guard lock(mutex_);
        return ran_;
    }
    bool Running()
    {
        std::lock_guard lock(mutex_);
        return running_;
    }
    int Idle()
    {
        std::lock_guard lock(mutex_);
        return idle_;
    }

protected:
    // The wait gives up the mutex, so Running() can report true while the task is held. The
    // command is recorded only after the wait, so a held task is missing from Ran() until Release.
    // The test is for a prefix: "hold2" would wait too.
    void RunTask(IM_TASK2 task) override
    {
        std::unique_lock lock(mutex_);
        running_ = true;
        if (task.cmd.rfind("hold", 0) == 0)
            cv_.wait(lock, [this] { return released_; });
        ran_.push_back(task.cmd);
        running_ = false;
    }
    void OnTaskQueueIdle() override
    {
        std::lock_guard lock(mutex_);
        ++idle_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    bool running_ = false;
    int idle_ = 0;
    std::vector<std::string> ran_;
};

TEST(TasksQueue, RunsTasksInOrderAndDropsDuplicates)
{
    struct Case {
        const char* name;
        std::vector<IM_TASK2> added;  // added while the first ("hold") runs
        std::vector<std::string> ran;
    };
    // A task counts as a duplicate only if both type and command match. In the last case types 2
    // and 0 differ, so "hold" runs twice, the second time without waiting.
    const std::vector<Case> cases {
        {"a duplicate of the running task is dropped", {Task(2, "hold")}, {"hold"}},
        {"a duplicate of a waiting task is dropped", {Task(2, "update"), Task(2, "update")}, {"hold", "update"}},
        {"same type, other command: both run in order", {Task(2, "check"), Task(2, "update")},
            {"hold", "check", "update"}},
        {"same command, other type: both run", {Task(0, "hold")}, {"hold", "hold"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingQueue queue;
        queue.StartProcessing();
        queue.AddTask(Task(2, "hold"));
        // The first task must be running before the others are added, or the first case would
        // compare with a waiting task instead.
        ASSERT_TRUE(Eventually([&] { return queue.Running(); }));
        for (const IM_TASK2& t : c.added)
            queue.AddTask(t);
        queue.Release();
        // The command is recorded before RunTask returns, so the size alone could match while the
        // queue still holds a task.
        ASSERT_TRUE(Eventually([&] { return queue.Ran().size() == c.ran.size() && queue.IsEmpty(); }));
        EXPECT_EQ(queue.Ran(), c.ran);
    }
}

TEST(TasksQueue, ClearAllTasksDuringARunKeepsOnlyTasksAddedAfterIt)
{
    RecordingQueue queue;
    queue.StartProcessing();
    queue.AddTask(Task(2, "hold"));
    ASSERT_TRUE(Eventually([&] { return queue.Running(); }));
    // The list goes from hold and waiting, through the clear, to just "after", so "waiting" must
    // never appear in the record.
    queue.AddTask(Task(0, "waiting"));
    queue.ClearAllTasks();
    // Added after the clear while the first still runs: it must not be taken for the record
    // that ran and removed unrun.
    queue.AddTask(Task(0, "after"));
    queue.Release();
    ASSERT_TRUE(Eventually([&] { return queue.Ran().size() == 2 && queue.IsEmpty(); }));
    EXPECT_EQ(queue.Ran(), (std::vector<std::string> {"hold", "after"}));
    // The worker then found the list empty and called the idle hook.
    EXPECT_TRUE(Eventually([&] { return queue.Idle() >= 1; }));
}

TEST(TasksQueue, KeepsTasksWithoutWorkerAndStopsCleanly)
{
    RecordingQueue queue;
    queue.StopProcessing();  // no worker: returns at once
    queue.AddTask(Task(2, "a"));
    EXPECT_EQ(queue.Count(), 1u);
    queue.StartProcessing();
    queue.StartProcessing();  // one worker only
    ASSERT_TRUE(Eventually([&] { return queue.IsEmpty() && queue.Ran().size() == 1; }));
    queue.StopProcessing();
    queue.AddTask(Task(2, "b"));
    EXPECT_EQ(queue.Ran().size(), 1u);
    queue.StartProcessing();  // a stopped queue starts again
    ASSERT_TRUE(Eventually([&] { return queue.Ran().size() == 2; }));
}

// The option name stays and only its value goes. A quoted value is removed as a whole, so the
// blank inside "a b" does not end it, and a value at the end of the line needs no following blank.
TEST(TasksQueue, LoggedCommandLeavesOutTheProxyPassword)
{
    const struct {
        const char* cmd;
        const char* logged;
    } cases[] {
        {"update -proxy_user=\"u\" -proxy_pass=secret -Server=x", "update -proxy_user=\"u\" -proxy_pass= -Server=x"},
        {"update -proxy_pass=\"a b\" -x=1", "update -proxy_pass= -x=1"},
        {"update -proxy_pass=last", "update -proxy_pass="},
        {"check -WriteVersion=1", "check -WriteVersion=1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoggableCommand(c.cmd), c.logged) << c.cmd;
}

}  // namespace
}  // namespace KorvelAV::Update
