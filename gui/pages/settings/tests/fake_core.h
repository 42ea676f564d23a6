// A core service in process for the settings pages' tests: options and feature states the test
// sets, refusals by option, and every call noted in `calls` ("name(args)" separated by blanks).
#pragma once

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

namespace settingstest {

using namespace KorvelAV;

class FakeCore : public ServiceRpcNull {
public:
    void GetOption(std::string& text, const OptionID id) override
    {
        Note("GetOption(" + std::to_string(id) + ")");
        std::lock_guard lock(mutex);
        const auto found = options.find(id);
        if (found == options.end())
            throw Refusal();
        text = found->second;
    }
    bool ValidateOption(const OptionID id, const std::string& value) override
    {
        Note("ValidateOption(" + std::to_string(id) + "," + value + ")");
        std::lock_guard lock(mutex);
        return !refused.count(id);
    }
    void SetOption(const OptionID id, const std::string& value) override
    {
        Note("SetOption(" + std::to_string(id) + "," + value + ")");
        std::lock_guard lock(mutex);
        options[id] = value;
    }
    void ResetOption(const OptionID id) override
    {
        Note("ResetOption(" + std::to_string(id) + ")");
        std::lock_guard lock(mutex);
        const auto fallback = defaults.find(id);
        if (fallback == defaults.end())
            options.erase(id);
        else
            options[id] = fallback->second;
    }
    FeatureStatus GetFeatureStatus(const FeatureID id) override
    {
        Note("GetFeatureStatus(" + std::to_string(id) + ")");
        std::lock_guard lock(mutex);
        const auto found = features.find(id);
        return static_cast<FeatureStatus>(found == features.end() ? 0 : found->second);
    }
    void EnableFeature(const FeatureID id, const bool enable) override
    {
        Note("EnableFeature(" + std::to_string(id) + "," + (enable ? "1" : "0") + ")");
        std::lock_guard lock(mutex);
        features[id] = enable ? 1 : 2;
    }

    // What was called since the last look.
    std::string Calls()
    {
        std::lock_guard lock(mutex);
        return std::exchange(calls, "");
    }

    std::mutex mutex;
    std::map<std::int32_t, std::string> options;
    std::map<std::int32_t, std::string> defaults;  // what ResetOption restores (else it removes)
    std::set<std::int32_t> refused;  // ValidateOption answers no
    std::map<std::int32_t, int> features;  // status by feature; 0 where missing
    std::string calls;

private:
    static OperationFailed Refusal()
    {
        OperationFailed failure;
        failure.code = 2;
        return failure;
    }
    void Note(const std::string& call)
    {
        std::lock_guard lock(mutex);
        calls += (calls.empty() ? "" : " ") + call;
    }
};

// The fake core served on a pipe under the test's root, with a proxy connected to it.
class ServedCore {
public:
    explicit ServedCore(const char* pipe) : pipe_(pipe), proxy(pipe_) { Start(); }
    ~ServedCore() { Stop(); }

    void Start()
    {
        server_ = std::make_unique<Contract::RpcServer>(
            pipe_, std::make_shared<Contract::ContractProcessorFactory<ServiceRpcProcessor, ServiceRpcIf>>(core));
        server_->Start();
        proxy.TryConnect();
    }
    void Stop()
    {
        if (server_)
            server_->Stop();
        server_.reset();
    }

private:
    std::string pipe_;

public:
    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
    Gui::CRpcProxy proxy;

private:
    std::unique_ptr<Contract::RpcServer> server_;
};

}  // namespace settingstest
