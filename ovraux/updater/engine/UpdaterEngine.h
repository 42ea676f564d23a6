// The update engine driver: one engine object runs one update on a thread of its own, asks the
// update servers through its request phase, runs the update script through its script engine,
// cleans up and ends with one result code.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "ovraux/updater/engine/EngineError.h"
#include "ovraux/updater/engine/UETool.h"
#include "ovraux/updater/engine/UpdateNotifications.h"
#include "ovraux/updater/engine/UpdaterClock.h"
#include "ovraux/updater/engine/UpdaterOptions.h"

class CVSUpdater;

namespace UpdateEngine {

// Whether the code, read digit by digit from its last digit, has a non-zero digit of the mask
// at the same place (400: a hundreds digit 4).
bool HasCodeDigit(int code, int mask);

constexpr const char* kEngineVersion = "UPDATER_VERSION_1.4.115.0";

class CUpdaterEngine;

// The conversation with the update servers: the request URL, the request, the answer's
// keywords and the update handling that downloads and checks the files. Long steps poll
// `engine.IsCancelled()` and raise 26.
class IUpdateRequests {
public:
    virtual ~IUpdateRequests() = default;
    virtual void Configure(const RequestSettings& settings) = 0;
    virtual std::string RequestUrl(CUpdaterEngine& engine, std::size_t serverIndex) = 0;
    // False when the server cannot be reached.
    virtual bool Send(CUpdaterEngine& engine, const std::string& url, bool lastServer) = 0;
    // A keyword of the last answer; nullopt when the answer lacks it.
    virtual std::optional<std::string> ResponseValue(const std::string& keyword) = 0;
    // One pass of the update handling; 1 asks for a second pass. It sets the engine's result
    // code and, for a script, its script path.
    virtual int HandleUpdate(CUpdaterEngine& engine, int pass) = 0;
    // The server's file list, one line of values each.
    virtual std::vector<std::vector<std::string>> FileList() { return {}; }
    // Switches the bases folder from the version the command line gave to the answer's one.
    virtual void SwitchBases(CUpdaterEngine& engine) { (void)engine; }
    // Writes the texts taken from the answer back to their option sources.
    virtual void WriteBackAnswer(CUpdaterEngine& engine) { (void)engine; }
};

// Loads and runs an update script.
class IScriptEngine {
public:
    virtual ~IScriptEngine() = default;
    // The script's default name, or a source that holds it.
    virtual std::string Name() const = 0;
    virtual bool Load(CUpdaterEngine& owner, const std::string& path) = 0;
    virtual bool Run(CUpdaterEngine& owner) = 0;
    // Stores the new product version after an update.
    virtual void StoreNewVersion(CUpdaterEngine& owner) { (void)owner; }
};

// What a run is built with: the request phase and the script engines (1 text, 2 XML).
struct EngineParts {
    std::function<std::unique_ptr<IUpdateRequests>()> requests;
    std::function<std::unique_ptr<IScriptEngine>(int kind)> scripts;
};
// Parts with which no server can be reached and no script can be loaded.
EngineParts UnavailableEngineParts();
// The parts the service runs with: the update servers' conversation and CreateScriptEngine.
EngineParts ServerEngineParts();
// Kind 2: the XML script engine; any other kind: the text script engine.
std::unique_ptr<IScriptEngine> CreateScriptEngine(int kind);

// The registry key (HKLM) of the records of partial downloads.
std::string DownloadRecordsKey(const std::string& productName, const std::string& abbreviation);
// The folder the working folders are made in.
std::string DownloadFolder();

class CUpdaterEngine : public CLogNotifications {
public:
    CUpdaterEngine(std::unique_ptr<IUpdateRequests> requests, std::unique_ptr<IScriptEngine> scripts);
    virtual ~CUpdaterEngine();

    void OnLog(const std::string& text) override;

    void Cancel();
    // Polls the cancel event.
    bool IsCancelled();
    // Set with the cancel event: a download in progress ends even while its server sends nothing.
    const std::atomic<bool>& CancelFlag() const { return cancelFlag_; }
    int GetReturnCode() const { return resultCode_; }
    void SetReturnCode(int code) { resultCode_ = code; }
    void SetNotifications(CDownloadNotifications* download, CScriptNotifications* script);
    void SetSystemVariables(CSystemVariables* handler) { systemVariables_ = handler; }
    void SetMachineId(std::uint32_t id) { machineId_ = id; }
    std::uint32_t MachineId() const { return machineId_; }
    void SetCommandLine(const std::string& text);
    void LogCommandLine() const { options_.LogCommandLine(); }
    // Marks a delayed replacement: later programs of the run wait for the next logon, and the
    // run asks for a restart unless the reboot mode is 0.
    void RequestReboot()
    {
        rebootRequested_ = true;
        if (rebootMode_ != 0)
            rebootNeeded_ = true;
    }
    void SetRebootMode(int mode) { rebootMode_ = mode; }
    int RebootMode() const { return rebootMode_; }
    // Once set, exec lines register their programs for the next logon instead of starting them.
    bool DelayedExecution() const { return rebootRequested_; }
    void SetDelayedExecution() { rebootRequested_ = true; }
    void SetRebootNeeded() { rebootNeeded_ = true; }
    bool RebootNeeded() const { return rebootNeeded_; }
    bool BreakScriptIfFail() const { return breakScriptIfFail_; }
    // Waits up to `ms` for the cancel event; true when it is set.
    bool WaitForCancel(std::uint32_t ms);
    CSystemVariables* SystemVariables() const { return systemVariables_; }
    // The product version the server's answer offers; empty without one.
    std::string OfferedVersion();
    void AddUnpackFolder(const std::string& filePath);
    void AddWorkingFolder(const std::string& folder) { workingFolders_.push_back(folder); }
    void SetScriptPath(std::string path) { scriptPath_ = std::move(path); }
    const std::string& ScriptPath() const { return scriptPath_; }
    // Makes a new folder of its own under the product data folder's "Download" the working
    // directory; false when the disk has less than `needed` bytes free or no folder can be made.
    bool ChooseWorkingDirectory(std::uint64_t needed);
    const std::vector<std::string>& WorkingFolders() const { return workingFolders_; }
    // Removes the working and unpack folders and the records of partial downloads.
    void Cleanup();

    CUETool& Tool() { return tool_; }
    CUpdaterOptions& Options() { return options_; }
    const std::string& WorkingDirectory() const { return workingDirectory_; }
    int RequestType() const { return requestType_; }
    int Appearance() const { return appearance_.load(); }
    const RequestSettings& Settings() const { return settings_; }
    CDownloadNotifications* Download() const { return download_; }
    CScriptNotifications* Script() const { return script_; }

    // The body of the engine thread; the result code is its exit code.
    void EngineThread();

protected:
    // Steps up to the end of the server loop; false when the thread ends at once.
    bool RunSteps();
    // The server loop's handling of one answer by request type.
    virtual void HandleRequestType(const std::string& url);
    void FinishRun();
    // After the downloads: the default script, the bases switch and the answer's texts stored.
    void FinishingStep();
    void Failed(int code);
    void WaitRequestMinimum(std::uint64_t startMs);
    // Ends a run that another run of the product holds back.
    void ProductBusy(const char* why);

    std::unique_ptr<IUpdateRequests> requests_;
    std::unique_ptr<IScriptEngine> scripts_;
    CUETool tool_;
    CUpdaterOptions options_ {tool_};
    std::string commandLine_;
    std::string workingDirectory_;
    std::string scriptPath_;
    RequestSettings settings_;
    std::mutex cancelLock_;
    std::condition_variable cancelChanged_;
    bool cancelEvent_ = false;
    std::atomic<bool> cancelFlag_ {false};
    bool cancelled_ = false;
    bool rebootRequested_ = false, rebootNeeded_ = false;
    int rebootMode_ = 1;
    bool detailedLog_ = false, breakScriptIfFail_ = false;
    std::atomic<int> appearance_ {2};
    int resultCode_ = 0;
    int requestType_ = -1;
    CDownloadNotifications* download_ = nullptr;
    CScriptNotifications* script_ = nullptr;
    CSystemVariables* systemVariables_ = nullptr;
    std::uint32_t machineId_ = 0;
    std::vector<std::string> workingFolders_;
    std::vector<std::string> unpackFolders_;
};

// The variant of manual updates: after the downloads it may pause until the updater's
// Continue, and it reports the update's size.
class CUpdaterEngineV2 : public CUpdaterEngine {
public:
    CUpdaterEngineV2(
        std::unique_ptr<IUpdateRequests> requests, std::unique_ptr<IScriptEngine> scripts, CVSUpdater* updater);

    void Resume();
    void EngineThreadV2();
    int LastPass() const { return lastPass_; }

protected:
    void HandleRequestType(const std::string& url) override;

    CVSUpdater* updater_;
    bool resumeEvent_ = false;  // under cancelLock_
    int lastPass_ = -1;
};

}  // namespace UpdateEngine

// Drives one update at a time: builds the engine, starts its thread, passes a stop on as the
// engine's cancel and a continue as its resume, and waits for its end.
class CVSUpdater {
public:
    static constexpr std::uint32_t kStopWaitMs = 5000;

    CVSUpdater(const std::string& logPath, std::uint32_t machineId,
        UpdateEngine::EngineParts parts = UpdateEngine::UnavailableEngineParts());
    ~CVSUpdater();
    CVSUpdater(const CVSUpdater&) = delete;
    CVSUpdater& operator=(const CVSUpdater&) = delete;

    int Run(const std::string& commandLine);
    // Asks the running engine to stop and waits for its thread up to `waitMs`.
    bool Stop(std::uint32_t waitMs = kStopWaitMs);
    bool Continue();

    void SetNotifications(CDownloadNotifications* download, CScriptNotifications* script);
    void SetSystemVariables(CSystemVariables* handler) { systemVariables_ = handler; }
    void SetApplicationUpdate(bool flag) { applicationUpdate_ = flag; }
    void SetManual(bool flag) { manual_ = flag; }
    bool IsRunning() const;
    std::int32_t LastUpdateSize() const { return lastUpdateSize_.load(); }
    void SetLastUpdateSize(std::int32_t size) { lastUpdateSize_ = size; }

private:
    int RunEngine(const std::string& commandLine, bool secondVariant);
    // Waits for the held engine thread to end, at most `ms`; joins it when it has.
    void WaitForThread(std::uint32_t ms, std::unique_lock<std::mutex>& lock);

    UpdateEngine::EngineParts parts_;
    std::atomic<std::int32_t> lastUpdateSize_ {0};
    std::uint32_t machineId_;
    CDownloadNotifications* download_ = nullptr;
    CScriptNotifications* script_ = nullptr;
    CSystemVariables* systemVariables_ = nullptr;
    bool applicationUpdate_ = false;
    bool manual_ = false;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::thread thread_;  // the engine thread, while held
    bool threadDone_ = false;
    int threadExit_ = 0;
    bool stopEvent_ = false;
    bool continueEvent_ = false;
};
