#pragma once

// The simple task that scans one target, a file or a folder tree, through one engine scanner. It
// walks the tree itself, asks the skip list about every file and folder before it is scanned,
// hands each file to the engine and reports everything through the task's signals. It takes no
// action on a threat.
//
// The walk never follows a symbolic link and never enters another mounted file system: both are
// left out of the walk and of the count that divides the progress. Only folders and regular files
// are visited (a FIFO or a device node is not a file the engine can read).

#include <memory>
#include <string>

#include "ovrcorp/Tasks/Task.h"
#include "ovrcorp/avcore/AvCore.h"

class CFileScanner : public CSimpleTask {
public:
    struct WalkMount;

    CFileScanner(const std::string& target, std::shared_ptr<AvCore::CAvCore> engine, uint32_t engineMask,
                 const int32_t* options, AvCore::ISkipList* skipList);
    ~CFileScanner() override;

protected:
    KorvelAV::TaskResult Execute() override;

private:
    bool ScanFolder(AvCore::CAvCoreScanner& scanner, int parentFd, const std::string& name,
                    const std::string& folder, const WalkMount& walk, double from, double to);
    bool ScanFile(AvCore::CAvCoreScanner& scanner, const std::string& path);
    void OnEngineObject(AvCore::CAvCoreScanner& scanner, const char* path);
    void OnEngineThreat(const AvCore::Threat& threat);
    bool IsSkipped(const std::string& path);

    const std::string target_;
    const std::shared_ptr<AvCore::CAvCore> engine_;
    AvCore::ScannerOptions options_{};
    const uint32_t engineMask_;
    AvCore::ISkipList* const skipList_;
};
