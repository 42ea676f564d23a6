/*
 * Assembles scans from a process scanner and one file scanner that carries all folder targets,
 * joined in a complex task and wrapped for the task manager. The settings reader picks the engine
 * mask and the scan options, and the sources supply the folders and mount points. Weights set each
 * part's share beside the others, so the file scanner's weight is the sum of its targets' weights.
 * Action and quarantine jobs are passed on to a performer factory that can be set later, from
 * another thread.
 */
#include "ovrcorp/Tasks/TaskFactory.h"

#include <sys/stat.h>

#include "ovrcorp/Tasks/ComplexTask.h"
#include "ovrcorp/Tasks/FileScanner.h"
#include "ovrcorp/Tasks/ProcessesScanTask.h"
#include "ovrcorp/settings/OptionIds.h"
#include "platform/devices/devices.h"
#include "platform/paths/paths.h"

namespace {

// Follows symbolic links, so a link to a folder counts as one; a missing or unreachable path gives
// false.
bool IsFolder(const std::string& path)
{
    struct stat st { };
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

std::vector<QuickScanFolder> QuickScanFolders()
{
    const std::filesystem::path root = Platform::Paths::Root();
    // The folder must be relative: joining an absolute path would drop the root. With the root
    // "/opt/a/../b", "usr/bin" becomes "/opt/b/usr/bin".
    auto under = [&root](const char* folder) { return (root / folder).lexically_normal().string(); };
    return {
        {under("usr/bin"), 50.0},  // system binaries
        {under("home"), 50.0},  // the users' profiles
        {under("var/lib"), 20.0},  // common application data
        {under("usr/share/applications"), 5.0},  // the common desktop
        {under("srv"), 5.0},  // shared documents
    };
}

std::vector<std::string> FixedMountPoints(const std::vector<Platform::Devices::Mount>& mounts)
{
    // A mount shows a folder ("root") of its file system; one whose folder lies inside the folder
    // another fixed mount of the same file system shows is already covered by that one.
    auto inside = [](const std::string& root, const std::string& outer) {
        if (outer == "/" || root == outer)
            return true;
        // The character after the common prefix must be a slash, or a mere name prefix would pass:
        // "/srv/data" lies inside "/srv", "/srv2" does not.
        return root.size() > outer.size() && root.compare(0, outer.size(), outer) == 0 && root[outer.size()] == '/';
    };
    // Two mounts show the same file system when their major and minor numbers match. With "/"
    // (root "/") and "/mnt/h" (root "/home") on one device, only "/" is returned. Without the
    // first, "/mnt/h" stays, because nothing else shows that folder. Of two mounts with the same
    // root the later is dropped, never both, so each file system keeps at least one mount point.
    std::vector<std::string> points;
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        const auto& m = mounts[i];
        if (m.kind != Platform::Devices::MountKind::Fixed)
            continue;
        bool covered = false;
        for (std::size_t j = 0; j < mounts.size() && !covered; ++j) {
            const auto& o = mounts[j];
            if (j == i || o.kind != Platform::Devices::MountKind::Fixed || o.major != m.major || o.minor != m.minor)
                continue;
            // The same folder twice: the first listed stays.
            covered = o.root == m.root ? j < i : inside(m.root, o.root);
        }
        if (!covered)
            points.push_back(m.mountPoint);
    }
    return points;
}

std::vector<std::string> FixedMountPoints() { return FixedMountPoints(Platform::Devices::ReadMounts()); }

CTaskFactory::CTaskFactory(std::shared_ptr<AvCore::CAvCore> engine, AvCore::ISkipList* skipList,
    std::shared_ptr<CTaskManager> taskManager, OptionReader readOption, Sources sources)
    : engine_(std::move(engine)), skipList_(skipList), taskManager_(std::move(taskManager)),
      readOption_(std::move(readOption)), sources_(std::move(sources))
{ }

void CTaskFactory::SetPerformerFactory(std::shared_ptr<IPerformerFactory> performers)
{
    std::lock_guard guard(lock_);
    performers_ = std::move(performers);
}

// Hands out a counted reference taken under the lock. The caller then builds its task without the
// lock, and the performer factory lives through that call even if SetPerformerFactory replaces it
// meanwhile.
std::shared_ptr<IPerformerFactory> CTaskFactory::Performers() const
{
    std::lock_guard guard(lock_);
    return performers_;
}

uint32_t CTaskFactory::EngineMask() const
{
    // Without an option reader the option counts as on, which gives the wide mask.
    return AvCore::EngineMask(readOption_ ? readOption_(Settings::ScanAllFlags) : true);
}

std::shared_ptr<CFileScanner> CTaskFactory::CreateFileScanner(bool fullOptions, std::shared_ptr<IScanView> view)
{
    const AvCore::ScannerOptions none {};
    const AvCore::ScannerOptions& options = fullOptions ? AvCore::kAllScanOptions : none;
    auto scanner = std::make_shared<CFileScanner>(std::string(), engine_, EngineMask(), options.data(), skipList_);
    scanner->SetView(std::move(view));
    return scanner;
}

// Scans a single path with the service's own view. The result is the bare task, without the
// wrapper the other scans get, so the caller runs it itself.
std::shared_ptr<CTask> CTaskFactory::CreateFileScanner(const std::string& path, bool fullOptions)
{
    auto scanner = CreateFileScanner(fullOptions, nullptr);
    scanner->AddTarget(path);
    return scanner;
}

std::shared_ptr<CProcessesScanTask> CTaskFactory::CreateProcessesScanner(const std::shared_ptr<IScanView>& view)
{
    auto processes = std::make_shared<CProcessesScanTask>(engine_, EngineMask());
    processes->SetView(view);
    return processes;
}

namespace {

// The file scanner joins the scan with the weight of all its targets, once it has one.
void AddFileScan(CComplexTask& scan, const std::shared_ptr<CFileScanner>& files, double weight)
{
    // A scanner without targets is left out, so a custom scan of an empty list becomes a complex
    // task with no subtasks.
    if (files->TargetCount() > 0)
        scan.AddSubTask(files, weight);
}

}  // namespace

std::shared_ptr<CTaskWrapper> CTaskFactory::CreateQuickScanner(int32_t value, std::shared_ptr<IScanView> view)
{
    auto scan = std::make_shared<CComplexTask>();
    // The process scanner must get the view first: the file scanner below takes it by move and
    // leaves the pointer empty.
    scan->AddSubTask(CreateProcessesScanner(view), 5.0);
    // A folder this machine does not have is left out: a scan of a missing target fails, and
    // that must not fail the whole quick scan.
    auto files = CreateFileScanner(false, std::move(view));
    // Only folders that were added count towards the weight. With all five default folders it is
    // 130 against 5 for the processes; without "srv" it is 125.
    double weight = 0;
    for (const auto& folder : sources_.quickScanFolders())
        if (IsFolder(folder.path)) {
            files->AddTarget(folder.path, folder.weight);
            weight += folder.weight;
        }
    AddFileScan(*scan, files, weight);
    return MakeTaskWrapper(scan, TASK_TYPE_QUICK_SCAN, value, 0);
}

std::shared_ptr<CTaskWrapper> CTaskFactory::CreateFullScanner(int32_t value, std::shared_ptr<IScanView> view)
{
    auto scan = std::make_shared<CComplexTask>();
    scan->AddSubTask(CreateProcessesScanner(view), 3.0);
    const bool fullOptions = readOption_ ? readOption_(Settings::DeepScan) : true;
    auto files = CreateFileScanner(fullOptions, std::move(view));
    for (const auto& mountPoint : sources_.fixedMounts())
        files->AddTarget(mountPoint, 100.0);
    // Each mount weighs the same whatever its size: three mounts give the file scan 300 against 3
    // for the processes.
    AddFileScan(*scan, files, 100.0 * static_cast<double>(files->TargetCount()));
    return MakeTaskWrapper(scan, TASK_TYPE_FULL_SCAN, value, 0);
}

std::shared_ptr<CTaskWrapper> CTaskFactory::CreateCustomScanner(
    const std::vector<std::string>& paths, int32_t value, std::shared_ptr<IScanView> view)
{
    // Covers just the given paths and adds no process scan, unlike the quick and full scans. Each
    // path weighs 10, so four paths give 40.
    auto scan = std::make_shared<CComplexTask>();
    const bool fullOptions = readOption_ ? readOption_(Settings::DeepScan) : true;
    auto files = CreateFileScanner(fullOptions, std::move(view));
    for (const auto& path : paths)
        files->AddTarget(path, 10.0);
    AddFileScan(*scan, files, 10.0 * static_cast<double>(files->TargetCount()));
    return MakeTaskWrapper(scan, TASK_TYPE_CUSTOM_SCAN, value, 0);
}

std::shared_ptr<CTaskWrapper> CTaskFactory::CreateActionPerformer(
    const std::map<int64_t, AvCore::Action>& targets, int32_t value)
{
    auto performers = Performers();
    return performers ? performers->CreateActionPerformer(targets, value) : nullptr;
}

std::shared_ptr<CTaskWrapper> CTaskFactory::CreateQuarantinePerformer(
    const std::map<int64_t, int32_t>& entries, int32_t value)
{
    auto performers = Performers();
    return performers ? performers->CreateQuarantinePerformer(entries, value) : nullptr;
}

std::shared_ptr<CTaskWrapper> CTaskFactory::CreateActionPerformer(
    int64_t taskId, const std::map<int64_t, AvCore::Action>& targets, int32_t value)
{
    auto performers = Performers();
    return performers ? performers->CreateActionPerformer(taskId, targets, value) : nullptr;
}
