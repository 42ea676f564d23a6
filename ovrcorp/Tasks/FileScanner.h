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

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ovrcorp/Tasks/ScanView.h"
#include "ovrcorp/Tasks/Task.h"
#include "ovrcorp/avcore/AvCore.h"

class CFileScanner : public CSimpleTask {
public:
    struct WalkMount;

    // An empty target adds none; more come through AddTarget.
    CFileScanner(const std::string& target, std::shared_ptr<AvCore::CAvCore> engine, uint32_t engineMask,
        const int32_t* options, AvCore::ISkipList* skipList);
    ~CFileScanner() override;

    // Before the run. Each target takes a share of the progress by its weight.
    void AddTarget(const std::string& path, double weight = 1.0);
    std::size_t TargetCount() const { return targets_.size(); }
    // Before the run: the scan reaches only what the view lets it (none: the service's own).
    void SetView(std::shared_ptr<IScanView> view) { view_ = std::move(view); }
    // Also stops the engine inside the file in progress, so a stop does not wait for the end of
    // a large file.
    void Stop() override;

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
    bool ScanFolder(AvCore::CAvCoreScanner& scanner, int fd, const std::string& folder, const WalkMount& walk,
        double from, double to);
    void ScanEntry(AvCore::CAvCoreScanner& scanner, int dirFd, const char* name, const std::string& folder,
        const WalkMount& walk, double from, double to, bool& stopped);
    void ScanFile(AvCore::CAvCoreScanner& scanner, int fd, const std::string& path);
    bool MayRead(int fd, bool folder) { return !view_ || view_->MayRead(fd, folder); }
    void OnEngineObject(AvCore::CAvCoreScanner& scanner, const char* path);
    void OnEngineThreat(const AvCore::Threat& threat);
    bool IsSkipped(const std::string& path);

    std::string names_;  // the targets' paths, one after another
    std::vector<Target> targets_;
    std::shared_ptr<IScanView> view_;
    const std::shared_ptr<AvCore::CAvCore> engine_;
    AvCore::ScannerOptions options_ {};
    const uint32_t engineMask_;
    AvCore::ISkipList* const skipList_;

    std::mutex scannerLock_;
    AvCore::CAvCoreScanner* scanner_ = nullptr;  // the engine scanner while Execute runs
};
