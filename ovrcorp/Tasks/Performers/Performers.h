#pragma once

#include <sys/types.h>

// The tasks that carry out the user's choices: CActionTask applies one action to each chosen
// threat (of the active-threats list or of a task), CQuarantineTask one action to each chosen
// quarantine entry; CActionPerformer does the work on a file. CPerformerFactory builds them for the
// task factory.
//
// When a task is made for a caller of the pipe, every target is checked again, right before it is
// acted on, against what that caller could reach itself (RpcAccess); a target it could not reach is
// reported as "nothing done". Whoever asked, the performers never act through a symbolic link
// that someone other than root owns (one put in place of a folder since the threat was found).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ovrcorp/FileMonitor/FMonitor.h"
#include "common/access/CallerAccess.h"
#include "ovrcorp/Tasks/Task.h"
#include "ovrcorp/Tasks/TaskFactory.h"
#include "ovrcorp/avcore/AvCore.h"
#include "platform/paths/safe_files.h"

class CActiveThreatsManager;
class CPendingDeletes;
class CSkipList;
namespace Quarantine {
class CQuarantine;
}

// Counts one item of the usage statistics (item 0: a threat neutralised).
using StatCounter = std::function<void(int32_t item)>;

struct PerformTarget {
    AvCore::Threat threat;
    int32_t action = 0;
};

using FileIdentity = Platform::Paths::FileIdentity;

// Disinfects, quarantines or deletes one file, ending the processes that run it first.
class CActionPerformer {
public:
    // The engine may be empty, or fail to give a scanner: disinfection then fails and deletion
    // removes the file itself.
    CActionPerformer(std::shared_ptr<Quarantine::CQuarantine> quarantine,
        const std::shared_ptr<AvCore::CAvCore>& engine, uint32_t engineMask, Filemon::FileReleaser release,
        StatCounter countStat);

    // Tries disinfection, quarantine and deletion as the action bits ask, in that order, and
    // answers the status of the first that succeeded or the failure of the last one asked for.
    // Nothing is done to a file in the program or data folder. quarantinedBy: the uid a
    // quarantined object is kept for (0: root and the service).
    AvCore::ActionStatus PerformAction(const AvCore::Threat& threat, int32_t action, uid_t quarantinedBy = 0);
    // Where a file that is in use or in a busy folder is recorded for deletion at the next start;
    // without it such a deletion fails.
    void SetPendingDeletes(std::shared_ptr<CPendingDeletes> pending) { pending_ = std::move(pending); }

private:
    bool Release(const std::string& path);
    bool Quarantine(const AvCore::Threat& threat, uid_t quarantinedBy);
    // error: the errno of a failed removal, 0 when the file was not the one asked for.
    bool DeleteFile(
        const std::string& path, AvCore::ObjectType type, const std::optional<FileIdentity>& identity, int& error);
    bool DeleteAtNextStart(
        const std::string& path, AvCore::ObjectType type, const std::optional<FileIdentity>& identity);

    std::shared_ptr<Quarantine::CQuarantine> quarantine_;
    std::shared_ptr<AvCore::CAvCoreScanner> scanner_;
    Filemon::FileReleaser release_;
    StatCounter countStat_;
    std::shared_ptr<CPendingDeletes> pending_;
};

// What the two performer tasks share: the targets added before the run, and the walk that acts on
// each in turn with its action signals, progress and stop point.
class CPerformerTask : public CSimpleTask {
public:
    // Before the task runs.
    void AddTarget(const AvCore::Threat& threat, int32_t action) { targets_.push_back({threat, action}); }
    size_t TargetCount() const { return targets_.size(); }

protected:
    // announce: report every target as a found threat first.
    TaskResult PerformTargets(bool announce, const std::function<AvCore::ActionStatus(const PerformTarget&)>& apply);

private:
    std::vector<PerformTarget> targets_;
};

class CActionTask : public CPerformerTask {
public:
    // activeThreats set: the targets come from the active-threats list; they are announced as
    // found threats before the actions, hiding works and the list follows what was removed.
    CActionTask(std::shared_ptr<CActionPerformer> performer, std::shared_ptr<CActiveThreatsManager> activeThreats,
        std::shared_ptr<CSkipList> skipList, std::optional<RpcAccess::Caller> caller);
    ~CActionTask() override;

protected:
    TaskResult Execute() override;

private:
    AvCore::ActionStatus Apply(const PerformTarget& target);

    std::shared_ptr<CActionPerformer> performer_;
    const bool announce_;
    std::shared_ptr<CActiveThreatsManager> activeThreats_;
    std::shared_ptr<CSkipList> skipList_;
    std::optional<RpcAccess::Caller> caller_;
};

class CQuarantineTask : public CPerformerTask {
public:
    CQuarantineTask(std::shared_ptr<Quarantine::CQuarantine> quarantine, std::shared_ptr<AvCore::CAvCore> engine,
        uint32_t engineMask, std::optional<RpcAccess::Caller> caller);
    ~CQuarantineTask() override;
    // Targets: the threat's id is the entry id, its path the place the object was taken from.

protected:
    TaskResult Execute() override;

private:
    AvCore::ActionStatus Apply(AvCore::CAvCoreScanner& scanner, const PerformTarget& target);
    bool Disinfect(AvCore::CAvCoreScanner& scanner, const PerformTarget& target);
    bool Restore(const PerformTarget& target);

    std::shared_ptr<Quarantine::CQuarantine> quarantine_;
    std::shared_ptr<AvCore::CAvCore> engine_;
    const uint32_t engineMask_;
    std::optional<RpcAccess::Caller> caller_;
};

// The performer seam of the task factory. A performer made during an RPC call keeps the calling
// peer and checks its targets against it.
class CPerformerFactory : public IPerformerFactory {
public:
    struct Parts {
        std::shared_ptr<Quarantine::CQuarantine> quarantine;
        std::shared_ptr<CActiveThreatsManager> activeThreats;
        std::shared_ptr<CSkipList> skipList;
        std::shared_ptr<CTaskManager> taskManager;
        std::function<std::shared_ptr<AvCore::CAvCore>()> engine;
        std::function<uint32_t()> engineMask;
        Filemon::FileReleaser release;
        std::shared_ptr<CPendingDeletes> pendingDeletes;
        StatCounter countStat;
    };

    explicit CPerformerFactory(Parts parts);

    std::shared_ptr<CTaskWrapper> CreateActionPerformer(
        const std::map<int64_t, AvCore::Action>& targets, int32_t value) override;
    std::shared_ptr<CTaskWrapper> CreateQuarantinePerformer(
        const std::map<int64_t, int32_t>& entries, int32_t value) override;
    std::shared_ptr<CTaskWrapper> CreateActionPerformer(
        int64_t taskId, const std::map<int64_t, AvCore::Action>& targets, int32_t value) override;

private:
    std::shared_ptr<CActionPerformer> MakePerformer() const;

    const Parts parts_;
};
