#pragma once

// The simple task that scans one target, a file or a folder tree, through one engine scanner. It
// walks the tree itself, asks the skip list about every file and folder before it is scanned,
// hands each file to the engine and reports everything through the task's signals. It takes no
// action on a threat.
//
// The walk never follows a symbolic link and never enters another mounted file system: both are
// left out of the walk and of the count that divides the progress. Only folders and regular files
// are visited (a FIFO or a device node is not a file the engine can read). Every folder and file is
// opened once, relative to its open folder and without following a link, and that descriptor is
// checked and scanned: a name swapped for a link meanwhile is never followed.
//
// One scanner takes any number of targets, each kept as its path and weight in one block of
// memory, so a request with many paths costs little more than the paths themselves.
//
// With more than one scan thread, the walk hands each open file to a bounded pool of engine
// handles, each on a thread of its own; the walk keeps its order, its progress and its reports of
// the files it meets, and waits for the pool to finish before it ends. Threats arrive from the
// pool's threads in any order, each once. The pool's files are scanned within a machine-wide
// number of slots, so several tasks share the cores rather than each taking all of them.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ovrcorp/Tasks/ScanView.h"
#include "ovrcorp/Tasks/Task.h"
#include "ovrcorp/avcore/AvCore.h"

// The ScanThreads setting: engine handles a scan task uses at once (1 to 16).
unsigned ScanThreadCount();

class CFileScanner : public CSimpleTask {
public:
    struct WalkMount;
    struct Pool;

    // An empty target adds none; more come through AddTarget.
    CFileScanner(const std::string& target, std::shared_ptr<AvCore::CAvCore> engine, uint32_t engineMask,
        const int32_t* options, AvCore::ISkipList* skipList);
    ~CFileScanner() override;

    // Before the run. Each target takes a share of the progress by its weight.
    void AddTarget(const std::string& path, double weight = 1.0);
    std::size_t TargetCount() const { return targets_.size(); }
    // Before the run: the scan reaches only what the view lets it (none: the service's own).
    void SetView(std::shared_ptr<IScanView> view) { view_ = std::move(view); }
    // Before the run: engine handles that scan at once (default: the ScanThreads setting).
    void SetScanThreads(unsigned n) { threads_ = n; }
    // Also stops the engine inside the files in progress, so a stop does not wait for the end of
    // a large file.
    void Stop() override;
    void Pause() override;

protected:
    TaskResult Execute() override;

private:
    struct Target {
        std::size_t offset;  // into names_
        std::size_t length;
        double weight;
    };

    // FINISHED, ABORTED on a stop, FAILED when the target cannot be opened.
    TaskResult ScanTarget(AvCore::CAvCoreScanner& scanner, const std::string& path, double from, double to);
    // `top`: the folder is a target's, done only once the pool has scanned what lies below it.
    bool ScanFolder(AvCore::CAvCoreScanner& scanner, int fd, const std::string& folder, const WalkMount& walk,
        double from, double to, bool top);
    // Waits until the pool has no file left; false when a stop was requested.
    bool DrainPool();
    void ScanEntry(AvCore::CAvCoreScanner& scanner, int dirFd, const char* name, const std::string& folder,
        const WalkMount& walk, double from, double to, bool& stopped);
    // With a pool, takes the descriptor over (fd becomes -1) when it hands the file to the pool.
    void ScanFile(AvCore::CAvCoreScanner& scanner, int& fd, const std::string& path);
    bool MayRead(int fd, bool folder) { return !view_ || view_->MayRead(fd, folder); }
    void OnEngineObject(AvCore::CAvCoreScanner& scanner, const char* path, bool onPool);
    void RunWorker(AvCore::CAvCoreScanner& scanner);
    void WakePool();
    void OnEngineThreat(const AvCore::Threat& threat);
    bool IsSkipped(const std::string& path);

    std::string names_;  // the targets' paths, one after another
    std::vector<Target> targets_;
    std::shared_ptr<IScanView> view_;
    const std::shared_ptr<AvCore::CAvCore> engine_;
    AvCore::ScannerOptions options_ {};
    const uint32_t engineMask_;
    AvCore::ISkipList* const skipList_;

    unsigned threads_ = 0;  // 0: the setting

    std::mutex scannerLock_;
    std::vector<AvCore::CAvCoreScanner*> scanners_;  // the engine scanners while Execute runs
    Pool* pool_ = nullptr;  // while Execute runs with more than one thread
};
