#include "common/qcl/StopSignals.h"
#include "ovraux/updater/engine/UpdateLog.h"
#include "ovraux/updater/engine/UpdaterEngine.h"

using namespace UpdateEngine;

namespace {

// While a stop is asked for, the engine's cancel is repeated this often until its thread ends.
constexpr std::uint32_t kCancelRepeatMs = 50;

void LogBlock(const char* blanks, const char* text)
{
    GetUpdateLog().Write(blanks);
    GetUpdateLog().Write(text);
    GetUpdateLog().Write(blanks);
}

}  // namespace

CVSUpdater::CVSUpdater(const std::string& logPath, std::uint32_t machineId, EngineParts parts)
    : parts_(std::move(parts)), machineId_(machineId)
{
    if (!parts_.requests || !parts_.scripts) {
        EngineParts fallback = UnavailableEngineParts();
        if (!parts_.requests)
            parts_.requests = fallback.requests;
        if (!parts_.scripts)
            parts_.scripts = fallback.scripts;
    }
    GetUpdateLog().Open(logPath);
}

CVSUpdater::~CVSUpdater()
{
    Stop();
    {
        // No thread outlives the updater: one that did not end within the stop wait is waited for.
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait(lock, [&] { return !thread_.joinable() || threadDone_; });
        if (thread_.joinable())
            thread_.join();
    }
    download_ = nullptr;
    script_ = nullptr;
    GetUpdateLog().Flush();
}

void CVSUpdater::SetNotifications(CDownloadNotifications* download, CScriptNotifications* script)
{
    download_ = download;
    script_ = script;
}

bool CVSUpdater::IsRunning() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return thread_.joinable();
}

void CVSUpdater::WaitForThread(std::uint32_t ms, std::unique_lock<std::mutex>& lock)
{
    if (!thread_.joinable())
        return;
    // Run and Stop may both wait: whichever sees the end first joins.
    WaitOnClock(changed_, lock, ms, [&] { return threadDone_ || !thread_.joinable(); });
    if (threadDone_ && thread_.joinable())
        thread_.join();
}

bool CVSUpdater::Stop(std::uint32_t waitMs)
{
    std::unique_lock<std::mutex> lock(lock_);
    stopEvent_ = true;
    changed_.notify_all();
    WaitForThread(waitMs, lock);
    return true;
}

bool CVSUpdater::Continue()
{
    std::lock_guard<std::mutex> guard(lock_);
    continueEvent_ = true;
    changed_.notify_all();
    return true;
}

int CVSUpdater::Run(const std::string& commandLine) { return RunEngine(commandLine, manual_); }

int CVSUpdater::RunEngine(const std::string& commandLine, bool secondVariant)
{
    Stop();
    std::shared_ptr<CUpdaterEngine> engine;
    CUpdaterEngineV2* second = nullptr;
    auto scripts = parts_.scripts(applicationUpdate_ ? 2 : 1);
    if (secondVariant) {
        auto made = std::make_shared<CUpdaterEngineV2>(parts_.requests(), std::move(scripts), this);
        second = made.get();
        engine = made;
    } else {
        engine = std::make_shared<CUpdaterEngine>(parts_.requests(), std::move(scripts));
    }

    std::unique_lock<std::mutex> lock(lock_);
    if (!thread_.joinable()) {
        LogBlock("   ", "*******     Updater engine started     *******");
        engine->SetSystemVariables(systemVariables_);
        engine->SetMachineId(machineId_);
        engine->SetNotifications(download_, script_);
        engine->SetCommandLine(commandLine);
        engine->LogCommandLine();

        threadDone_ = false;
        threadExit_ = 0;
        thread_ = QCL::StartWithStopSignalsBlocked([this, engine, second] {
            int exit;
            try {
                if (second)
                    second->EngineThreadV2();
                else
                    engine->EngineThread();
                exit = engine->GetReturnCode();
            } catch (UpdaterReturnCodes code) {
                engine->SetReturnCode(code);
                exit = code;
            } catch (...) {
                exit = kCodeThreadError;
            }
            std::lock_guard<std::mutex> guard(lock_);
            threadExit_ = exit;
            threadDone_ = true;
            changed_.notify_all();
        });
        stopEvent_ = false;
        continueEvent_ = false;

        const auto clock = UpdateClock();
        while (!threadDone_) {
            if (stopEvent_) {
                engine->Cancel();
                clock->WaitFor(changed_, lock, kCancelRepeatMs);
                continue;
            }
            if (continueEvent_ && second) {
                second->Resume();
                continueEvent_ = false;
                continue;
            }
            changed_.wait(lock);
        }
        if (threadExit_ == kCodeStopped)
            engine->SetReturnCode(kCodeStopped);
    }
    WaitForThread(kStopWaitMs, lock);
    lock.unlock();
    LogBlock("    ", "*******     Updater engine finished     *******");
    return engine->GetReturnCode();
}
