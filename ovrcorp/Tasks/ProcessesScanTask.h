#pragma once

// The simple task that scans the running processes: the image and the executable mappings of
// each process, every distinct file once per run.

#include <memory>
#include <set>
#include <string>

#include "ovrcorp/Tasks/Task.h"
#include "ovrcorp/avcore/AvCore.h"

namespace platform::proc {
struct ProcessKey;
}

class CProcessesScanTask : public CSimpleTask {
public:
    CProcessesScanTask(std::shared_ptr<AvCore::CAvCore> engine, uint32_t engineMask);
    ~CProcessesScanTask() override;

protected:
    KorvelAV::TaskResult Execute() override;

private:
    enum class Walk { Done, Stopped };
    Walk ScanProcesses(AvCore::CAvCoreScanner& scanner, double from, double to);
    void CheckModule(AvCore::CAvCoreScanner& scanner, const std::string& openPath);

    std::set<std::string> scannedModules_;
    const std::shared_ptr<AvCore::CAvCore> engine_;
    const uint32_t engineMask_;
};
