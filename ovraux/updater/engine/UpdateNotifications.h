// What the update engine reports while it runs, and the variables its host adds to every run.
// The objects are owned by the host and outlive every run; the engine calls nothing that is not
// set.
#pragma once

#include <cstdint>
#include <string>

namespace UpdateEngine {
class CUETool;
}

class CDownloadNotifications {
public:
    virtual void OnStartUpdate() = 0;
    virtual void OnUpdateSize(std::int32_t totalSize) = 0;
    virtual void OnStartDownload() = 0;
    virtual void OnDownloadProgress(std::int32_t totalPercent) = 0;
    virtual void OnFinishDownload() = 0;
    virtual void OnFinishUpdate(std::int32_t code) = 0;
    virtual void OnFailed(std::int32_t code) = 0;
    virtual void OnUpToDate() = 0;
    virtual void OnVersion(const std::string& version) = 0;

protected:
    ~CDownloadNotifications() = default;
};

class CScriptNotifications {
public:
    virtual void OnStartScript() = 0;
    virtual void OnScriptProgress(std::int32_t totalPercent) = 0;
    virtual void OnFinishScript() = 0;
    virtual void OnExecuteError(std::int32_t lastError) = 0;

protected:
    ~CScriptNotifications() = default;
};

// Fills in the variables the host gives every update script.
class CSystemVariables {
public:
    virtual void SetVariables(UpdateEngine::CUETool& tool) = 0;

protected:
    ~CSystemVariables() = default;
};
