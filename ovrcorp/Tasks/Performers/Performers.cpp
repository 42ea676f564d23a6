#include "ovrcorp/Tasks/Performers/Performers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <random>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "ovrcorp/Tasks/TaskWrapper.h"
#include "ovrcorp/activethreats/ActiveThreats.h"
#include "ovrcorp/pendingdelete/PendingDeletes.h"
#include "ovrcorp/quarantine/Quarantine.h"
#include "ovrcorp/skiplist/SkipList.h"
#include "platform/paths/paths.h"
#include "platform/paths/safe_files.h"

namespace fs = std::filesystem;

namespace {

using Platform::Paths::IdentityOf;
using Platform::Paths::MoveIntoFreePlace;
using Platform::Paths::NoForeignLinks;
using Platform::Paths::UnlinkIfSame;

log4cplus::Logger MainLog() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("main")); }

constexpr int32_t kStatNeutralised = STAT_THREATS_NEUTRALISED;

bool Exists(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0;
}

bool Inside(const fs::path& path, const fs::path& folder)
{
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty())
            continue;  // the trailing "" of a folder named with a slash
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}

// The program folder (bases, the engine) and the data folder (stores) are the service's own: no
// action takes a file away from them or changes one, whoever asks. Judged on the folders as they
// really are, so a link on the way does not hide them.
bool InServiceFolders(const std::string& path)
{
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(fs::path(path), ec);
    if (ec)
        return true;  // cannot tell where it is: nothing is done
    for (const fs::path& folder : {Platform::Paths::ProgramFolder(), Platform::Paths::ProductDataFolder()}) {
        const fs::path own = fs::weakly_canonical(folder, ec);
        if (!ec && Inside(real, own))
            return true;
    }
    return false;
}

AvCore::ActionStatus QuarantineStatus(int32_t action, bool ok)
{
    switch (action) {
    case AvCore::ACTION_DISINFECT:
        return ok ? AvCore::ACTION_STATUS_DISINFECTED : AvCore::ACTION_STATUS_DISINFECT_FAILED;
    case AvCore::ACTION_DELETE:
        return ok ? AvCore::ACTION_STATUS_DELETED : AvCore::ACTION_STATUS_DELETE_FAILED;
    case AvCore::ACTION_QUARANTINE:
        return ok ? AvCore::ACTION_STATUS_QUARANTINED : AvCore::ACTION_STATUS_QUARANTINE_FAILED;
    case AvCore::ACTION_RESTORE:
        return ok ? AvCore::ACTION_STATUS_RESTORED : AvCore::ACTION_STATUS_RESTORE_FAILED;
    default:
        return AvCore::ACTION_STATUS_IGNORED;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

CActionPerformer::CActionPerformer(std::shared_ptr<Quarantine::CQuarantine> quarantine,
    const std::shared_ptr<AvCore::CAvCore>& engine, uint32_t engineMask, Filemon::FileReleaser release,
    StatCounter countStat)
    : quarantine_(std::move(quarantine)), release_(std::move(release)), countStat_(std::move(countStat))
{
    try {
        if (engine)
            scanner_ = engine->CreateScanner(engineMask, AvCore::kAllScanOptions);
    } catch (const std::exception& e) {
        LOG4CPLUS_WARN(MainLog(), "CActionPerformer::CActionPerformer : no engine scanner: " << e.what());
    }
}

bool CActionPerformer::Release(const std::string& path) { return release_ ? release_(path) : true; }

bool CActionPerformer::Quarantine(const AvCore::Threat& threat, uid_t quarantinedBy)
{
    if (!quarantine_)
        return false;
    const std::optional<FileIdentity> before = IdentityOf(threat.path);
    if (!before)
        return false;
    const int32_t entry = quarantine_->Add(threat, 0, quarantinedBy);
    // The copy is safe in the container; only the very file that was copied is removed. When the
    // file at the path changed meanwhile, the container may hold another file: it goes again.
    const std::optional<FileIdentity> now = IdentityOf(threat.path);
    if (!now || now->dev != before->dev || now->ino != before->ino || !UnlinkIfSame(threat.path, *before)) {
        quarantine_->Delete(entry);
        return false;
    }
    return true;
}

bool CActionPerformer::DeleteFile(
    const std::string& path, AvCore::ObjectType type, const std::optional<FileIdentity>& identity, int& error)
{
    error = 0;
    // Only a file, and only the file the action was asked for.
    if (type != AvCore::OBJECT_FILE || !identity)
        return false;
    return UnlinkIfSame(path, *identity, error);
}

bool CActionPerformer::DeleteAtNextStart(
    const std::string& path, AvCore::ObjectType type, const std::optional<FileIdentity>& identity)
{
    if (!pending_ || type != AvCore::OBJECT_FILE || !identity)
        return false;
    // The file recorded is the one the action was asked for, never one put at the path since.
    const std::optional<CPendingDeletes::Item> item = CPendingDeletes::IdentityOf(path);
    if (!item || item->device != identity->dev || item->inode != identity->ino || !pending_->Add(*item))
        return false;
    LOG4CPLUS_INFO(MainLog(), "CActionPerformer : " << path << " is in use; it is deleted at the next start");
    return true;
}

AvCore::ActionStatus CActionPerformer::PerformAction(const AvCore::Threat& threat, int32_t action, uid_t quarantinedBy)
{
    if (action == 0)
        return AvCore::ACTION_STATUS_IGNORED;
    const std::string& path = threat.path;
    if (InServiceFolders(path)) {
        LOG4CPLUS_WARN(MainLog(), "CActionPerformer : " << path << " is the service's own : nothing done");
        return AvCore::ACTION_STATUS_IGNORED;
    }
    const bool wantDisinfect = (action & AvCore::ACTION_DISINFECT) != 0;
    const bool wantQuarantine = (action & AvCore::ACTION_QUARANTINE) != 0;
    const bool wantDelete = (action & AvCore::ACTION_DELETE) != 0;
    bool released = false;  // the processes running the file are out of the way
    bool disinfectTried = false;
    // Taken before anything waits, through a pinned folder: the file a deletion may remove.
    const std::optional<FileIdentity> identity = IdentityOf(path);

    if (wantDisinfect) {
        if (Release(path)) {
            released = true;
            disinfectTried = true;
            if (scanner_ && scanner_->Disinfect(path, threat.type)) {
                if (countStat_)
                    countStat_(kStatNeutralised);
                return AvCore::ACTION_STATUS_DISINFECTED;
            }
        }
    }
    if (wantQuarantine) {
        const bool free = disinfectTried || Release(path);
        if (free) {
            released = true;
            try {
                if (Quarantine(threat, quarantinedBy)) {
                    if (countStat_)
                        countStat_(kStatNeutralised);
                    return AvCore::ACTION_STATUS_QUARANTINED;
                }
            } catch (const std::exception& e) {
                LOG4CPLUS_WARN(MainLog(), "CActionPerformer::PerformAction : quarantine failed: " << e.what());
            }
        }
    }
    if (wantDelete) {
        const bool free = released || Release(path);
        int error = 0;
        if (free && DeleteFile(path, threat.type, identity, error)) {
            if (countStat_)
                countStat_(kStatNeutralised);
            return AvCore::ACTION_STATUS_DELETED;
        }
        // In use (a process holding it could not be ended) or in a busy folder: the file goes at
        // the next start of the service.
        const bool busy = !free || error == EBUSY || error == ETXTBSY;
        if (busy && DeleteAtNextStart(path, threat.type, identity)) {
            if (countStat_)
                countStat_(kStatNeutralised);
            return AvCore::ACTION_STATUS_DELETE_ON_REBOOT;
        }
        return AvCore::ACTION_STATUS_DELETE_FAILED;
    }
    if (wantQuarantine)
        return AvCore::ACTION_STATUS_QUARANTINE_FAILED;
    if (wantDisinfect)
        return AvCore::ACTION_STATUS_DISINFECT_FAILED;
    return AvCore::ACTION_STATUS_NONE;
}

// ---------------------------------------------------------------------------------------------

CActionTask::CActionTask(std::shared_ptr<CActionPerformer> performer,
    std::shared_ptr<CActiveThreatsManager> activeThreats, std::shared_ptr<CSkipList> skipList,
    std::optional<RpcAccess::Caller> caller)
    : performer_(std::move(performer)), announce_(activeThreats != nullptr), activeThreats_(std::move(activeThreats)),
      skipList_(std::move(skipList)), caller_(std::move(caller))
{
    LOG4CPLUS_DEBUG(MainLog(), "CActionTask::CActionTask");
}

CActionTask::~CActionTask() { LOG4CPLUS_DEBUG(MainLog(), "CActionTask::~CActionTask"); }

TaskResult CPerformerTask::PerformTargets(
    bool announce, const std::function<AvCore::ActionStatus(const PerformTarget&)>& apply)
{
    if (announce)
        for (const auto& target : targets_)
            ThreatFound(target.threat);
    const size_t n = targets_.size();
    for (size_t i = 0; i < n; ++i) {
        if (CheckStop())
            return TASK_RESULT_ABORTED;
        const PerformTarget& target = targets_[i];
        const auto action = static_cast<AvCore::Action>(target.action);
        ActionStarted(target.threat, action);
        const AvCore::ActionStatus status = apply(target);
        ActionDone(target.threat, action, status);
        Progress(static_cast<double>(i + 1) * 100.0 / static_cast<double>(n));
    }
    return TASK_RESULT_FINISHED;
}

TaskResult CActionTask::Execute()
{
    return PerformTargets(announce_, [this](const PerformTarget& target) { return Apply(target); });
}

// What a caller may have done to a file: disinfection needs write access to it; quarantine and
// deletion need what removing it would need. Bits the caller has no right to are dropped.
int32_t AllowedAction(const RpcAccess::Caller& caller, const std::string& path, int32_t action)
{
    if (action == AvCore::ACTION_HIDE || action == AvCore::ACTION_SKIP_LIST)
        return RpcAccess::Allowed(caller, path, RpcAccess::Need::Read) ? action : 0;
    int32_t allowed = action;
    if ((action & AvCore::ACTION_DISINFECT) && !RpcAccess::Allowed(caller, path, RpcAccess::Need::Write))
        allowed &= ~AvCore::ACTION_DISINFECT;
    const int32_t removing = AvCore::ACTION_QUARANTINE | AvCore::ACTION_DELETE;
    if ((action & removing) && !RpcAccess::Allowed(caller, path, RpcAccess::Need::Remove))
        allowed &= ~removing;
    return allowed;
}

AvCore::ActionStatus CActionTask::Apply(const PerformTarget& requested)
{
    PerformTarget target = requested;
    const AvCore::Threat& threat = target.threat;
    if (caller_ && !RpcAccess::Unrestricted(*caller_) && target.action != 0) {
        target.action = AllowedAction(*caller_, threat.path, requested.action);
        if (target.action == 0) {
            LOG4CPLUS_WARN(MainLog(),
                "CActionTask : caller uid " << caller_->uid << " may not act on " << threat.path << " : nothing done");
            return AvCore::ACTION_STATUS_IGNORED;
        }
    }
    if (skipList_ && skipList_->IsSkipped(threat.path, threat.name.c_str()))
        return AvCore::ACTION_STATUS_SKIPPED;
    const bool touchesFile = target.action != AvCore::ACTION_HIDE && target.action != AvCore::ACTION_SKIP_LIST;
    if (touchesFile && target.action != 0 && !NoForeignLinks(threat.path)) {
        LOG4CPLUS_WARN(
            MainLog(), "CActionTask : a link of another user lies on the way to " << threat.path << " : nothing done");
        return AvCore::ACTION_STATUS_IGNORED;
    }

    AvCore::ActionStatus status;
    if (target.action == AvCore::ACTION_HIDE && activeThreats_) {
        // A hide that did not happen is reported as nothing done, not as hidden.
        status = activeThreats_->Hide(threat.id) ? AvCore::ACTION_STATUS_HIDDEN : AvCore::ACTION_STATUS_IGNORED;
    } else if (target.action == AvCore::ACTION_SKIP_LIST) {
        if (skipList_)
            skipList_->Add(threat.path, false, false);
        status = AvCore::ACTION_STATUS_SKIPPED;
    } else {
        const uid_t by = caller_ && !RpcAccess::Unrestricted(*caller_) ? caller_->uid : 0;
        status = performer_ ? performer_->PerformAction(threat, target.action, by) : AvCore::ACTION_STATUS_NONE;
    }
    if (activeThreats_ && threat.type == AvCore::OBJECT_FILE && !Exists(threat.path))
        activeThreats_->RemoveByPath(threat.path);
    return status;
}

// ---------------------------------------------------------------------------------------------

CQuarantineTask::CQuarantineTask(std::shared_ptr<Quarantine::CQuarantine> quarantine,
    std::shared_ptr<AvCore::CAvCore> engine, uint32_t engineMask, std::optional<RpcAccess::Caller> caller)
    : quarantine_(std::move(quarantine)), engine_(std::move(engine)), engineMask_(engineMask),
      caller_(std::move(caller))
{
    LOG4CPLUS_DEBUG(MainLog(), "CQuarantineTask::CQuarantineTask");
}

CQuarantineTask::~CQuarantineTask() { LOG4CPLUS_DEBUG(MainLog(), "CQuarantineTask::~CQuarantineTask"); }

TaskResult CQuarantineTask::Execute()
{
    std::shared_ptr<AvCore::CAvCoreScanner> scanner;
    try {
        if (engine_)
            scanner = engine_->CreateScanner(engineMask_, AvCore::kAllScanOptions);
    } catch (const std::exception& e) {
        LOG4CPLUS_WARN(MainLog(), "CQuarantineTask : no engine scanner: " << e.what());
    }
    if (!scanner)
        return TASK_RESULT_FAILED;
    // Quarantined objects are not threats this task found: announcing them would count them as
    // found files, log them as found and count a dropped entry as a deleted threat.
    return PerformTargets(false, [&](const PerformTarget& target) { return Apply(*scanner, target); });
}

AvCore::ActionStatus CQuarantineTask::Apply(AvCore::CAvCoreScanner& scanner, const PerformTarget& target)
{
    const int32_t action = target.action;
    const AvCore::Threat& threat = target.threat;
    if (caller_ && !RpcAccess::Unrestricted(*caller_)) {
        // A quarantined object is dropped or put back only for the uid that had it quarantined.
        Quarantine::Entry entry;
        if (!quarantine_->GetEntry(threat.id, entry) || entry.quarantinedBy != caller_->uid) {
            LOG4CPLUS_WARN(MainLog(),
                "CQuarantineTask : entry " << threat.id << " is not quarantined for uid " << caller_->uid
                                           << " : nothing done");
            return AvCore::ACTION_STATUS_IGNORED;
        }
        // Putting an object back needs the right to create it there; dropping an entry, the
        // right to reach the place it came from.
        const bool writes = action == AvCore::ACTION_DISINFECT || action == AvCore::ACTION_RESTORE;
        const auto need = writes ? RpcAccess::Need::CreateIn : RpcAccess::Need::Reach;
        if (!RpcAccess::Allowed(*caller_, threat.path, need)) {
            LOG4CPLUS_WARN(MainLog(),
                "CQuarantineTask : caller uid " << caller_->uid << " may not reach " << threat.path
                                                << " : nothing done");
            return AvCore::ACTION_STATUS_IGNORED;
        }
        // The service would make missing folders with its own modes, which may open to everyone a
        // file that lay in a private folder: a caller puts objects back only into folders that
        // are there.
        std::error_code ec;
        if (writes && !fs::is_directory(fs::path(threat.path).parent_path(), ec)) {
            LOG4CPLUS_WARN(MainLog(), "CQuarantineTask : the folder of " << threat.path << " is gone : nothing done");
            return AvCore::ACTION_STATUS_IGNORED;
        }
    }
    if ((action == AvCore::ACTION_DISINFECT || action == AvCore::ACTION_RESTORE) && !NoForeignLinks(threat.path)) {
        LOG4CPLUS_WARN(MainLog(),
            "CQuarantineTask : a link of another user lies on the way to " << threat.path << " : nothing done");
        return AvCore::ACTION_STATUS_IGNORED;
    }
    bool ok = true;
    try {
        switch (action) {
        case AvCore::ACTION_DISINFECT:
            ok = Disinfect(scanner, target);
            break;
        case AvCore::ACTION_DELETE:
            quarantine_->Delete(threat.id);
            break;
        case AvCore::ACTION_RESTORE:
            ok = Restore(target);
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        LOG4CPLUS_WARN(MainLog(), "CQuarantineTask : entry " << threat.id << ": " << e.what());
        ok = false;
    }
    return QuarantineStatus(action, ok);
}

bool CQuarantineTask::Restore(const PerformTarget& target)
{
    // Never over a file that is at the path now: the quarantine refuses a taken name. For a
    // caller nothing is created: the object goes back only into a folder that is there.
    quarantine_->Restore(target.threat.id, target.threat.path, false, !caller_);
    quarantine_->Delete(target.threat.id);
    return true;
}

bool CQuarantineTask::Disinfect(AvCore::CAvCoreScanner& scanner, const PerformTarget& target)
{
    const AvCore::Threat& threat = target.threat;
    Quarantine::Entry entry;
    if (!quarantine_->GetEntry(threat.id, entry))
        return false;
    // The object is treated in the quarantine's own folder (the service's alone, on the disk the
    // object came from) and goes to its place only once it is clean and the place is free.
    const fs::path folder = fs::path(entry.containerPath).parent_path();
    if (folder.empty())
        return false;
    const std::string work = (folder / Platform::Paths::TemporaryName(".ovdis-")).string();
    quarantine_->Restore(threat.id, work, false);
    bool ok = scanner.Disinfect(work, threat.type) && MoveIntoFreePlace(work, threat.path);
    if (Exists(work))
        ::unlink(work.c_str());
    if (ok)
        quarantine_->Delete(threat.id);
    return ok;
}

// ---------------------------------------------------------------------------------------------

CPerformerFactory::CPerformerFactory(Parts parts) : parts_(std::move(parts)) { }

std::shared_ptr<CActionPerformer> CPerformerFactory::MakePerformer() const
{
    auto performer = std::make_shared<CActionPerformer>(parts_.quarantine, parts_.engine ? parts_.engine() : nullptr,
        parts_.engineMask ? parts_.engineMask() : AvCore::kEngineMaskAll, parts_.release, parts_.countStat);
    performer->SetPendingDeletes(parts_.pendingDeletes);
    return performer;
}

std::shared_ptr<CTaskWrapper> CPerformerFactory::CreateActionPerformer(
    const std::map<int64_t, AvCore::Action>& targets, int32_t value)
{
    auto task = std::make_shared<CActionTask>(
        MakePerformer(), parts_.activeThreats, parts_.skipList, RpcAccess::CurrentCaller());
    if (parts_.activeThreats) {
        for (const auto& [id, action] : targets) {
            CActiveThreatsManager::Entry entry;
            if (parts_.activeThreats->GetEntry(static_cast<int32_t>(id), entry))
                task->AddTarget(entry, action);
        }
    }
    return MakeTaskWrapper(task, TASK_TYPE_PERFORMER, value, kCollectionActiveThreats);
}

std::shared_ptr<CTaskWrapper> CPerformerFactory::CreateActionPerformer(
    int64_t taskId, const std::map<int64_t, AvCore::Action>& targets, int32_t value)
{
    const std::shared_ptr<CTaskWrapper> parent = parts_.taskManager ? parts_.taskManager->FindTask(taskId) : nullptr;
    if (!parent)
        return nullptr;
    auto task = std::make_shared<CActionTask>(MakePerformer(), nullptr, parts_.skipList, RpcAccess::CurrentCaller());
    std::vector<AvCore::Threat> threats;
    for (const auto& [id, action] : targets) {
        TaskThreat found;
        if (parent->GetThreat(static_cast<int32_t>(id), found)) {
            threats.push_back(found.threat);
            task->AddTarget(found.threat, action);
        }
    }
    return std::make_shared<CTaskWrapper>(task, TASK_TYPE_PERFORMER, value, &threats, taskId);
}

std::shared_ptr<CTaskWrapper> CPerformerFactory::CreateQuarantinePerformer(
    const std::map<int64_t, int32_t>& entries, int32_t value)
{
    auto task = std::make_shared<CQuarantineTask>(parts_.quarantine, parts_.engine ? parts_.engine() : nullptr,
        parts_.engineMask ? parts_.engineMask() : AvCore::kEngineMaskAll, RpcAccess::CurrentCaller());
    if (parts_.quarantine) {
        for (const auto& [id, action] : entries) {
            Quarantine::Entry entry;
            const auto entryId = static_cast<int32_t>(id);
            if (!parts_.quarantine->GetEntry(entryId, entry))
                continue;
            AvCore::Threat threat;
            threat.id = entryId;
            threat.path = entry.originalPath;
            threat.name = entry.threatName;
            threat.type = static_cast<AvCore::ObjectType>(entry.type);
            threat.isSuspected = entry.isSuspected;
            threat.canDisinfect = entry.canDisinfect;
            task->AddTarget(threat, action);
        }
    }
    return MakeTaskWrapper(task, TASK_TYPE_PERFORMER, value, kCollectionQuarantine);
}
