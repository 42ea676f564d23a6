#pragma once

// The simple task that scans the running processes: the image and the executable mappings of
// each process, every distinct file once per run. With a caller's view, a module is opened as the
// caller would open it (its own processes' files it may read) and that descriptor is scanned.

#include <memory>
#include <set>
#include <string>

#include "ovrcorp/Tasks/ScanView.h"
#include "ovrcorp/Tasks/Task.h"
#include "ovrcorp/avcore/AvCore.h"

namespace platform::proc {
struct ProcessKey;
}

class CProcessesScanTask : public CSimpleTask {
public:
    CProcessesScanTask(std::shared_ptr<AvCore::CAvCore> engine, uint32_t engineMask);
    ~CProcessesScanTask() override;
    // Before the run: none is the service's own view.
    void SetView(std::shared_ptr<IScanView> view) { view_ = std::move(view); }

protected:
    TaskResult Execute() override;

private:
    enum class Walk { Done, Stopped };
    Walk ScanProcesses(AvCore::CAvCoreScanner& scanner, double from, double to);
    void CheckModule(AvCore::CAvCoreScanner& scanner, const std::string& openPath);

    std::set<std::string> scannedModules_;
    std::shared_ptr<IScanView> view_;
    const std::shared_ptr<AvCore::CAvCore> engine_;
    const uint32_t engineMask_;
};
