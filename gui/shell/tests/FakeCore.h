// A core service in process for the shell's tests: it answers what the test sets and notes
// every call in `calls` ("name(args)" separated by blanks).
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "contract/ContractProcessor.h"
#include "contract/RpcServer.h"
#include "contract/gen-cpp/ServiceRpc.h"
#include "gui/connections/RpcProxy.h"

namespace shelltest {

using namespace KorvelAV;

// Every refusal of the fake carries the same code, so a test cannot tell the reasons apart by it.
inline OperationFailed Refusal()
{
    OperationFailed failure;
    failure.code = 2;
    return failure;
}

// Each override notes its call first and only then decides the answer, so refused calls show up in
// `calls` too. Note takes and releases the mutex itself, and the override locks again afterwards;
// holding it across Note would hang, as the mutex is not recursive. Calls that are not overridden
// fall to ServiceRpcNull.
class FakeCore : public ServiceRpcNull {
public:
    void QueryInformation(std::string& text, const InformationID id) override
    {
        Note("QueryInformation(" + std::to_string(id) + ")");
        std::lock_guard lock(mutex);
        // An id the test did not set gets an empty text, not a refusal, and an empty entry is
        // added for it.
        text = information[id];
    }
    void GetCollectionDelta(CollectionDelta& delta, const std::int64_t collection, const std::int64_t from) override
    {
        Note("GetCollectionDelta(" + std::to_string(collection) + "," + std::to_string(from) + ")");
        std::lock_guard lock(mutex);
        // Deltas are handed out once each in the order queued. The collection and start number are
        // noted but do not influence which one is returned.
        if (deltas.empty())
            throw Refusal();
        delta = deltas.front();
        deltas.pop_front();
    }
    void GetOption(std::string& text, const OptionID id) override
    {
        Note("GetOption(" + std::to_string(id) + ")");
        std::lock_guard lock(mutex);
        // Unlike QueryInformation, an option that was not set is refused.
        const auto found = options.find(id);
        if (found == options.end())
            throw Refusal();
        text = found->second;
    }
    void SetOption(const OptionID id, const std::string& value) override
    {
        Note("SetOption(" + std::to_string(id) + "," + value + ")");
        std::lock_guard lock(mutex);
        // Only setting is refused for these ids: the stored value stays and can still be read or
        // reset.
        if (refusedOptions.count(id))
            throw Refusal();
        options[id] = value;
    }
    void ResetOption(const OptionID id) override
    {
        Note("ResetOption(" + std::to_string(id) + ")");
        std::lock_guard lock(mutex);
        // After a reset GetOption refuses the id until it is set again, as no default value is
        // kept.
        options.erase(id);
    }
    std::int64_t CreateQuickScanner() override { return Create("CreateQuickScanner()"); }
    std::int64_t CreateFullScanner() override { return Create("CreateFullScanner()"); }
    std::int64_t CreateCustomScanner(const std::vector<std::string>& paths) override
    {
        std::string joined;
        for (const auto& path : paths)
            joined += (joined.empty() ? "" : ",") + path;
        return Create("CreateCustomScanner(" + joined + ")");
    }
    std::int64_t CreateActionPerformer(
        const std::map<std::int64_t, Action>& targets, const std::int64_t parent) override
    {
        std::string joined;
        // The map is walked in id order, so the note is predictable: targets 5 with action 1 and 7
        // with action 2 under parent 3 give "CreateActionPerformer(5:1,7:2,3)".
        for (const auto& [id, action] : targets)
            joined += std::to_string(id) + ":" + std::to_string(action) + ",";
        return Create("CreateActionPerformer(" + joined + std::to_string(parent) + ")");
    }
    void StartTask(const std::int64_t task) override { TaskCall("StartTask", task); }
    void StopTask(const std::int64_t task) override { TaskCall("StopTask", task); }
    void PauseTask(const std::int64_t task) override { TaskCall("PauseTask", task); }
    void ResumeTask(const std::int64_t task) override { TaskCall("ResumeTask", task); }
    FeatureStatus GetFeatureStatus(const FeatureID id) override
    {
        Note("GetFeatureStatus(" + std::to_string(id) + ")");
        std::lock_guard lock(mutex);
        // The count test keeps a mere question from adding an entry to `features`.
        return features.count(id) ? features[id] : FEATURE_STATUS_NONE;
    }
    void EnableFeature(const FeatureID id, const bool enable) override
    {
        Note("EnableFeature(" + std::to_string(id) + "," + std::to_string(enable) + ")");
        std::lock_guard lock(mutex);
        features[id] = enable ? FEATURE_STATUS_ON : FEATURE_STATUS_OFF;
    }
    void GetTaskInfo(TaskInfo& info, const std::int64_t task) override
    {
        // This throws when tasks are refused, so no state is filled in then. A task without a set
        // state reports 0.
        TaskCall("GetTaskInfo", task);
        std::lock_guard lock(mutex);
        info.state = taskStates[task];
    }

    // What was called since the last look.
    std::string Calls()
    {
        std::lock_guard lock(mutex);
        // Taking the text also empties it, so a test sees only the calls made since its previous
        // look.
        return std::exchange(calls, "");
    }

    // Guards the fields below against calls arriving through the server while the test works with
    // them; a test that changes them during that time should hold it.
    std::mutex mutex;
    std::map<std::int32_t, std::string> information;
    std::deque<CollectionDelta> deltas;
    std::map<std::int64_t, std::string> options;
    std::set<std::int64_t> refusedOptions;
    std::map<std::int64_t, std::int32_t> taskStates;
    std::map<FeatureID, FeatureStatus> features;
    std::int64_t nextTask = 100;
    bool refuseTasks = false;  // task calls raise OperationFailed
    bool refuseStart = false;  // StartTask raises OperationFailed
    std::string calls;

private:
    void Note(const std::string& call)
    {
        std::lock_guard lock(mutex);
        calls += (calls.empty() ? "" : " ") + call;
    }
    std::int64_t Create(const std::string& call)
    {
        Note(call);
        std::lock_guard lock(mutex);
        // The refusal comes before the counter moves, so it uses up no number: the first task
        // created is 100 whether or not earlier attempts were refused.
        if (refuseTasks)
            throw Refusal();
        return nextTask++;
    }
    void TaskCall(const char* name, std::int64_t task)
    {
        Note(std::string(name) + "(" + std::to_string(task) + ")");
        std::lock_guard lock(mutex);
        // refuseTasks stops every call that goes through here, while refuseStart stops StartTask
        // alone. The name is made a std::string so that the text is compared, not the pointers.
        if (refuseTasks || (refuseStart && std::string(name) == "StartTask"))
            throw Refusal();
    }
};

// The fake core served on a pipe under the test's root, with a proxy connected to it.
class ServedCore {
public:
    // By the time the body runs, all members are built, including the core that Start hands to the
    // server.
    explicit ServedCore(const char* pipe) : pipe_(pipe), proxy(pipe_) { Start(); }
    ~ServedCore() { Stop(); }

    void Start()
    {
        // A new server is made on each Start around the same core, so after Stop and Start the
        // options, notes and task numbers are still there.
        server_ = std::make_unique<Contract::RpcServer>(
            pipe_, std::make_shared<Contract::ContractProcessorFactory<ServiceRpcProcessor, ServiceRpcIf>>(core));
        server_->Start();
        // The result is not looked at, so a failed connection shows only in the calls the test
        // makes later.
        proxy.TryConnect();
    }
    void Stop()
    {
        // The null test lets a test call Stop itself and the destructor call it again.
        if (server_)
            server_->Stop();
        server_.reset();
    }

private:
    // Declared ahead of `proxy` because members are built in order of declaration and the proxy is
    // constructed from this string.
    std::string pipe_;

public:
    // Shared with the processor factory, so a test can set answers and read notes on the very
    // object that serves the calls.
    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
    Gui::CRpcProxy proxy;

private:
    std::unique_ptr<Contract::RpcServer> server_;
};

// Builds an answer for the `deltas` queue; the map is taken by value so that a temporary can be
// moved in without a copy.
inline CollectionDelta Delta(std::int64_t snapshot, std::map<std::int64_t, bool> changes)
{
    CollectionDelta delta;
    delta.snapshot = snapshot;
    delta.changeList = std::move(changes);
    return delta;
}

}  // namespace shelltest
