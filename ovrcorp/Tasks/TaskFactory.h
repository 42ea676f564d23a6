#pragma once

// Builds every task the request handler and the kernel ask for: quick, full and custom scans
// and, through the performer seam, the action and quarantine performers. Each is returned wrapped
// and unregistered; the caller registers it with the task manager and starts it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ovrcorp/Tasks/FileScanner.h"
#include "ovrcorp/Tasks/ProcessesScanTask.h"
#include "ovrcorp/Tasks/TaskWrapper.h"
#include "ovrcorp/avcore/AvCore.h"
#include "platform/devices/devices.h"

// The folders of a quick scan, with their weights, in scan order.
struct QuickScanFolder {
    std::string path;
    double weight;
};
// System binaries, the users' home folders, common data, desktop entries and shared documents,
// under the machine root (KORVELAV_ROOT).
std::vector<QuickScanFolder> QuickScanFolders();

// The fixed mounts of the machine, each part of a file system once: a mount that shows a folder
// another fixed mount of the same file system already shows (a bind mount) is left out.
std::vector<std::string> FixedMountPoints();
std::vector<std::string> FixedMountPoints(const std::vector<Platform::Devices::Mount>& mounts);

// The performers (actions on threats, quarantine jobs) are built by the request handler's code.
class IPerformerFactory {
public:
    virtual ~IPerformerFactory() = default;
    virtual std::shared_ptr<CTaskWrapper> CreateActionPerformer(
        const std::map<int64_t, AvCore::Action>& targets, int32_t value)
        = 0;
    virtual std::shared_ptr<CTaskWrapper> CreateQuarantinePerformer(
        const std::map<int64_t, int32_t>& entries, int32_t value)
        = 0;
    virtual std::shared_ptr<CTaskWrapper> CreateActionPerformer(
        int64_t taskId, const std::map<int64_t, AvCore::Action>& targets, int32_t value)
        = 0;
};

// Where the quick and full scans find their targets; replaceable for tests.
struct TaskSources {
    std::function<std::vector<QuickScanFolder>()> quickScanFolders = QuickScanFolders;
    std::function<std::vector<std::string>()> fixedMounts = [] { return FixedMountPoints(); };
};

class CTaskFactory {
public:
    // Reads a boolean option of the settings by its id (3: full engine mask, 9: full options).
    using OptionReader = std::function<bool(int32_t optionId)>;

    using Sources = TaskSources;

    CTaskFactory(std::shared_ptr<AvCore::CAvCore> engine, AvCore::ISkipList* skipList,
        std::shared_ptr<CTaskManager> taskManager, OptionReader readOption, Sources sources = {});

    void SetPerformerFactory(std::shared_ptr<IPerformerFactory> performers);

    // view: the caller's reach for a scan made for a caller of the pipe; none for the service's own.
    std::shared_ptr<CTaskWrapper> CreateQuickScanner(int32_t value, std::shared_ptr<IScanView> view = nullptr);
    std::shared_ptr<CTaskWrapper> CreateFullScanner(int32_t value, std::shared_ptr<IScanView> view = nullptr);
    std::shared_ptr<CTaskWrapper> CreateCustomScanner(
        const std::vector<std::string>& paths, int32_t value, std::shared_ptr<IScanView> view = nullptr);
    // Empty pointers while no performer factory is set.
    std::shared_ptr<CTaskWrapper> CreateActionPerformer(
        const std::map<int64_t, AvCore::Action>& targets, int32_t value);
    std::shared_ptr<CTaskWrapper> CreateQuarantinePerformer(const std::map<int64_t, int32_t>& entries, int32_t value);
    std::shared_ptr<CTaskWrapper> CreateActionPerformer(
        int64_t taskId, const std::map<int64_t, AvCore::Action>& targets, int32_t value);
    std::shared_ptr<CTask> CreateFileScanner(const std::string& path, bool fullOptions);
    std::shared_ptr<CProcessesScanTask> CreateProcessesScanner(const std::shared_ptr<IScanView>& view);
    // A file scanner with no target yet.
    std::shared_ptr<CFileScanner> CreateFileScanner(bool fullOptions, std::shared_ptr<IScanView> view);

    // 0xFFFFFFFF when option 3 is on, else 0x0000FFFF.
    uint32_t EngineMask() const;
    std::shared_ptr<AvCore::CAvCore> Engine() const { return engine_; }
    std::shared_ptr<CTaskManager> TaskManager() const { return taskManager_; }

private:
    std::shared_ptr<IPerformerFactory> Performers() const;

    const std::shared_ptr<AvCore::CAvCore> engine_;
    AvCore::ISkipList* const skipList_;
    const std::shared_ptr<CTaskManager> taskManager_;
    const OptionReader readOption_;
    const Sources sources_;
    mutable std::mutex lock_;
    std::shared_ptr<IPerformerFactory> performers_;
};
