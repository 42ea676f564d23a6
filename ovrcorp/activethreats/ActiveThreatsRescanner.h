#pragma once

// Clears stale active threats: every period it scans the path of each entry again with a fresh
// scanner and removes the entries whose object no longer yields a threat. It never adds entries
// and never acts on files.

#include <cstdint>
#include <memory>
#include <string>

#include "common/qcl/Executor.h"
#include "ovrcorp/activethreats/ActiveThreats.h"

namespace AvCore {
class CAvCore;
}

// The part of the engine the rescanner needs, so tests can put a fake engine behind it.
class IRescanScanner {
public:
    virtual ~IRescanScanner() = default;
    // True when the object yields no threat (clean, skipped, or missing).
    virtual bool ScanFile(const std::string& path) = 0;
};

class IRescanEngine {
public:
    virtual ~IRescanEngine() = default;
    // A scanner with every scan option on; empty when the engine cannot give one.
    virtual std::shared_ptr<IRescanScanner> CreateScanner() = 0;
};

// The engine binding behind the seam: full engine mask, all scan options on.
std::shared_ptr<IRescanEngine> MakeAvCoreRescanEngine(std::shared_ptr<AvCore::CAvCore> engine);

class CActiveThreatsRescanner : public QCL::Thread::PeriodicExecutor {
public:
    static constexpr int32_t kHourMs = 3600000;

    // Starts the worker at once; the first pass comes after firstDelayMs.
    CActiveThreatsRescanner(std::shared_ptr<CActiveThreatsManager> manager, std::shared_ptr<IRescanEngine> engine,
                            int32_t periodMs = kHourMs, int32_t firstDelayMs = kHourMs,
                            std::shared_ptr<QCL::Thread::Waiter> waiter = QCL::Thread::SystemWaiter());
    // Interrupts the worker and waits for it.
    ~CActiveThreatsRescanner() override;

protected:
    // One pass; a pending stop ends it before the next entry.
    void Execute() override;

private:
    std::shared_ptr<IRescanEngine> m_engine;
    std::shared_ptr<CActiveThreatsManager> m_manager;
};
