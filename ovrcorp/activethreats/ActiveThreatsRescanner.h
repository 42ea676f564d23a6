#pragma once

// Clears stale active threats: every period it scans the path of each entry again with a fresh
// scanner and removes the entries whose object no longer yields a threat. It never adds entries
// and never acts on files.

#include <cstdint>
#include <memory>
#include <string>

#include "common/qcl/Executor.h"
#include "ovrcorp/activethreats/ActiveThreats.h"
#include "ovrcorp/avcore/Scanner.h"

class CActiveThreatsRescanner : public QCL::Thread::PeriodicExecutor {
public:
    static constexpr int32_t kHourMs = 3600000;

    // Starts the worker at once; the first pass comes after firstDelayMs. Each pass takes a fresh
    // scanner with the full engine mask from `scanners`.
    CActiveThreatsRescanner(std::shared_ptr<CActiveThreatsManager> manager, AvCore::ScannerFactory scanners,
        int32_t periodMs = kHourMs, int32_t firstDelayMs = kHourMs,
        std::shared_ptr<QCL::Thread::Waiter> waiter = QCL::Thread::SystemWaiter());
    // Interrupts the worker and waits for it.
    ~CActiveThreatsRescanner() override;

protected:
    // One pass; a pending stop ends it before the next entry.
    void Execute() override;

private:
    AvCore::ScannerFactory m_scanners;
    std::shared_ptr<CActiveThreatsManager> m_manager;
};
