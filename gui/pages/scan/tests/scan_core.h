// A core service in process for the scan tests: tasks with their information and threats that the
// test sets, pause, resume and stop acting on the task's state as the service does, and every
// call noted in order.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "contract/gen-cpp/ServiceRpc.h"
#include "gui/connections/RpcProxy.h"

namespace scantest {

using namespace KorvelAV;

// Server threads and the test use the same object, so the methods take the mutex around the maps
// and the call list. The mutex is not recursive: a method holding it must not call another that
// locks.
class ScanCore : public ServiceRpcNull {
public:
    std::int64_t CreateQuickScanner() override { return Create("CreateQuickScanner()", 1); }
    std::int64_t CreateFullScanner() override { return Create("CreateFullScanner()", 2); }
    std::int64_t CreateCustomScanner(const std::vector<std::string>& paths) override
    {
        std::string joined;
        for (const auto& path : paths)
            joined += (joined.empty() ? "" : ",") + path;
        return Create("CreateCustomScanner(" + joined + ")", 3);
    }
    std::int64_t CreateActionPerformer(const std::map<std::int64_t, Action>& targets, const std::int64_t parent) override
    {
        // Targets are written as id:action, each followed by a comma, and the parent comes last.
        // Target 7 with action 4 and parent 101 gives "CreateActionPerformer(7:4,101)".
        std::string joined;
        for (const auto& [id, action] : targets)
            joined += std::to_string(id) + ":" + std::to_string(action) + ",";
        return Create("CreateActionPerformer(" + joined + std::to_string(parent) + ")", 0);
    }
    // Start and resume both lead to state 1, pause to 2 and stop to 0.
    void StartTask(const std::int64_t task) override { Call("StartTask", task, 1); }
    void PauseTask(const std::int64_t task) override { Call("PauseTask", task, 2); }
    void ResumeTask(const std::int64_t task) override { Call("ResumeTask", task, 1); }
    void StopTask(const std::int64_t task) override
    {
        // Call locks and unlocks the mutex itself, so the lock for the result can be taken only
        // after it returns; the other way round it would deadlock.
        Call("StopTask", task, 0);
        std::lock_guard lock(mutex);
        tasks[task].result = static_cast<TaskResult>(2);
    }
    void GetTaskInfo(TaskInfo& info, const std::int64_t task) override
    {
        std::lock_guard lock(mutex);
        // Looks the task up with find, so asking about an unknown id is refused and does not
        // create an entry.
        const auto found = tasks.find(task);
        if (found == tasks.end() || refuseInfo)
            throw Refusal();
        info = found->second;
    }
    std::int64_t GetTaskThreatsCount(const std::int64_t task) override
    {
        std::lock_guard lock(mutex);
        // An id without threats gets an empty list here and counts 0; it is not refused.
        return static_cast<std::int64_t>(threats[task].size());
    }
    void GetCollectionDelta(CollectionDelta& delta, const std::int64_t collection, const std::int64_t from) override
    {
        std::lock_guard lock(mutex);
        const auto& list = threats[collection];
        delta.snapshot = static_cast<std::int64_t>(list.size());
        // The snapshot is the length of the list, and from is the snapshot a client got before.
        // With three threats and from 1, the entries at 1 and 2 are sent with snapshot 3; from 3
        // sends none. This works as long as threats are only appended.
        for (std::size_t n = static_cast<std::size_t>(from); n < list.size(); ++n)
            delta.changeList[list[n].id] = true;
    }
    void GetThreatEntry(ThreatEntry& entry, const std::int64_t collection, const std::int64_t id) override
    {
        std::lock_guard lock(mutex);
        for (const ThreatEntry& threat : threats[collection])
            if (threat.id == id) {
                entry = threat;
                return;
            }
        throw Refusal();
    }

    // Sets a field of a task's information under the lock.
    template <class Change>
    void Task(std::int64_t task, Change&& change)
    {
        // The change runs with the mutex held, so it must not call back into this class. An
        // unknown id gets a new entry, which is how tests make tasks with ids of their own.
        std::lock_guard lock(mutex);
        change(tasks[task]);
    }
    void AddThreat(std::int64_t task, std::int64_t id, const std::string& path, std::int32_t mask = 7)
    {
        ThreatEntry threat;
        threat.id = id;
        threat.path = path;
        threat.name = "EICAR-Test-File";
        threat.actionMask = mask;
        std::lock_guard lock(mutex);
        threats[task].push_back(threat);
    }
    std::string Calls()
    {
        std::lock_guard lock(mutex);
        // Empties the list as it is read, so a test sees the calls since its last look.
        return std::exchange(calls, "");
    }
    std::int32_t StateOf(std::int64_t task)
    {
        std::lock_guard lock(mutex);
        return tasks[task].state;
    }

    std::mutex mutex;
    std::map<std::int64_t, TaskInfo> tasks;
    std::map<std::int64_t, std::vector<ThreatEntry>> threats;
    // Created tasks count up from 100 and so are above 0, the value the monitor shows when it has
    // no task.
    std::int64_t nextTask = 100;
    bool refuseCreate = false;
    bool refuseStart = false;
    bool refuseInfo = false;
    std::string calls;

private:
    static OperationFailed Refusal()
    {
        OperationFailed failure;
        failure.code = 2;
        return failure;
    }
    // Does not lock; the caller must hold the mutex already.
    void Note(const std::string& call)
    {
        calls += (calls.empty() ? "" : " ") + call;
    }
    std::int64_t Create(const std::string& call, std::int32_t taskType)
    {
        std::lock_guard lock(mutex);
        // Noted before the refusal is decided, so a refused create still shows in the list. It
        // uses up no id and leaves no task behind.
        Note(call);
        if (refuseCreate)
            throw Refusal();
        const std::int64_t id = nextTask++;
        tasks[id].taskType = taskType;
        return id;
    }
    void Call(const char* name, std::int64_t task, std::int32_t state)
    {
        std::lock_guard lock(mutex);
        Note(std::string(name) + "(" + std::to_string(task) + ")");
        // The refusal concerns StartTask alone and comes before the state is written, so the task
        // keeps the state it had.
        if (refuseStart && std::string(name) == "StartTask")
            throw Refusal();
        tasks[task].state = state;
    }
};

// The fake served on a pipe under the test's root, with a proxy connected to it.
class ServedScanCore {
public:
    // Members are built in the order they are declared, across the public and private sections:
    // the pipe name, the core, the proxy, the server. The proxy needs the name and Start needs the
    // core, so the declarations must keep this order.
    explicit ServedScanCore(const char* pipe) : pipe_(pipe), proxy(pipe_) { Start(); }
    ~ServedScanCore() { Stop(); }
    // Makes a new server around the same core, so tasks and threats survive a Stop followed by a
    // Start.
    void Start()
    {
        server_ = std::make_unique<Contract::RpcServer>(
            pipe_, std::make_shared<Contract::ContractProcessorFactory<ServiceRpcProcessor, ServiceRpcIf>>(core));
        server_->Start();
        proxy.TryConnect();
    }
    void Stop()
    {
        // A test may have stopped the server already when the destructor calls this again; the
        // second call then finds no server.
        if (server_)
            server_->Stop();
        server_.reset();
    }

private:
    std::string pipe_;

public:
    std::shared_ptr<ScanCore> core = std::make_shared<ScanCore>();
    Gui::CRpcProxy proxy;

private:
    std::unique_ptr<Contract::RpcServer> server_;
};

}  // namespace scantest
