#pragma once

// The engine scanner of the tests: scanners made by one factory share a script that says what a
// scan of each path finds, records every scan, can hold scans at a gate and decides the outcome
// of disinfections and deletions.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ovrcorp/avcore/Scanner.h"

namespace AvCoreTest {

using namespace std::chrono_literals;

// What a scan of a path does.
struct Verdict {
    enum Kind { Clean, Infected, Fail, Throw } kind = Clean;
    std::string name;
    bool canDisinfect = false;
};

// Scanners share one script; every scan is recorded.
class Script {
public:
    void Set(const std::string& path, Verdict verdict)
    {
        std::lock_guard lock(mutex_);
        verdicts_[path] = std::move(verdict);
    }
    void Infect(const std::string& path, const std::string& name = "EICAR-Test-File", bool canDisinfect = false)
    {
        Set(path, {Verdict::Infected, name, canDisinfect});
    }
    Verdict Get(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        scanned_.push_back(path);
        auto it = verdicts_.find(path);
        return it == verdicts_.end() ? Verdict {} : it->second;
    }
    std::vector<std::string> Scanned()
    {
        std::lock_guard lock(mutex_);
        return scanned_;
    }

    // Results of the actions of the performer's scanner.
    std::atomic<bool> disinfectOk {true};
    std::atomic<bool> deleteOk {true};
    // While set, a scan waits until Open() is called.
    void CloseGate()
    {
        std::lock_guard lock(mutex_);
        gateClosed_ = true;
    }
    void OpenGate()
    {
        {
            std::lock_guard lock(mutex_);
            gateClosed_ = false;
        }
        gate_.notify_all();
    }
    void WaitGate()
    {
        std::unique_lock lock(mutex_);
        ++waiting_;
        gate_.notify_all();
        gate_.wait(lock, [&] { return !gateClosed_; });
        --waiting_;
    }
    // Waits until `count` scans wait at the gate together.
    bool WaitForWaiting(int count, std::chrono::milliseconds timeout = 2s)
    {
        std::unique_lock lock(mutex_);
        return gate_.wait_for(lock, timeout, [&] { return waiting_ >= count; });
    }

    std::atomic<uint32_t> lastMask {0};
    // Stop calls of the scanners.
    std::atomic<int> stops {0};

private:
    std::mutex mutex_;
    std::condition_variable gate_;
    bool gateClosed_ = false;
    int waiting_ = 0;
    std::map<std::string, Verdict> verdicts_;
    std::vector<std::string> scanned_;
};

class FakeScanner final : public AvCore::IScanner {
public:
    explicit FakeScanner(std::shared_ptr<Script> script) : script_(std::move(script)) { }

    bool ScanFile(const std::string& path, AvCore::Threat* result) override
    {
        script_->WaitGate();
        Verdict verdict = script_->Get(path);
        switch (verdict.kind) {
        case Verdict::Clean:
            return true;
        case Verdict::Fail:
            return false;
        case Verdict::Throw:
            throw std::runtime_error("engine failure");
        case Verdict::Infected:
            break;
        }
        result->name = verdict.name;
        result->path = path;
        result->type = AvCore::OBJECT_FILE;
        result->canDisinfect = verdict.canDisinfect;
        return false;
    }
    bool Disinfect(const std::string&, AvCore::ObjectType) override { return script_->disinfectOk.load(); }
    bool Delete(const std::string&, AvCore::ObjectType) override { return script_->deleteOk.load(); }
    // A scan waiting at the gate ends as a stopped engine scan would.
    void Stop() override
    {
        ++script_->stops;
        script_->OpenGate();
    }

private:
    std::shared_ptr<Script> script_;
};

// A factory that makes at most `limit` scanners (-1: no limit).
inline AvCore::ScannerFactory Factory(std::shared_ptr<Script> script, int limit = -1)
{
    auto made = std::make_shared<std::atomic<int>>(0);
    return [script, limit, made](uint32_t mask) -> std::shared_ptr<AvCore::IScanner> {
        script->lastMask = mask;
        if (limit >= 0 && made->fetch_add(1) >= limit)
            return nullptr;
        return std::make_shared<FakeScanner>(script);
    };
}

}  // namespace AvCoreTest
