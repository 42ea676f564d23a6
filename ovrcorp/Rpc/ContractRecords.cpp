/*
 * Copies the components' records into the contract's generated types and turns request values back
 * into the components' enums. Enum values cross by plain cast with no lookup table, which is right
 * only because the compile-time checks at the top hold both numberings equal. Each function builds
 * a new record and returns it by value. Most fields are carried over as they are, but the action
 * masks for quarantined objects and on-access threats are worked out here.
 */
#include "ovrcorp/Rpc/ContractRecords.h"

#include "platform/devices/devices.h"

// The components' values travel unchanged: each one must be the contract's.
#define KORVELAV_SAME_VALUE(ours, theirs)                                                                              \
    static_assert(static_cast<int32_t>(ours) == static_cast<int32_t>(KorvelAV::theirs), #theirs)
// A value renumbered on one side stops the build here, with the contract's name in the message.
// Only the listed values are compared: an enumerator added to both sides needs its own line, or a
// mismatch in it goes unnoticed. The ACTION_ values also serve as bits in action masks, so their
// equality lets whole masks pass unchanged.
KORVELAV_SAME_VALUE(AvCore::ACTION_IGNORE, ACTION_IGNORE);
KORVELAV_SAME_VALUE(AvCore::ACTION_DISINFECT, ACTION_DISINFECT);
KORVELAV_SAME_VALUE(AvCore::ACTION_DELETE, ACTION_DELETE);
KORVELAV_SAME_VALUE(AvCore::ACTION_QUARANTINE, ACTION_QUARANTINE);
KORVELAV_SAME_VALUE(AvCore::ACTION_RESTORE, ACTION_RESTORE);
KORVELAV_SAME_VALUE(AvCore::ACTION_HIDE, ACTION_HIDE);
KORVELAV_SAME_VALUE(AvCore::ACTION_SKIP_LIST, ACTION_SKIP_LIST);
// The status casts for ThreatEntry and ThreatNotification rest on this group.
KORVELAV_SAME_VALUE(AvCore::ACTION_STATUS_NONE, ACTION_STATUS_NONE);
KORVELAV_SAME_VALUE(AvCore::ACTION_STATUS_IGNORED, ACTION_STATUS_IGNORED);
KORVELAV_SAME_VALUE(AvCore::ACTION_STATUS_DISINFECTED, ACTION_STATUS_DISINFECTED);
KORVELAV_SAME_VALUE(AvCore::ACTION_STATUS_DISINFECT_FAILED, ACTION_STATUS_DISINFECT_FAILED);
KORVELAV_SAME_VALUE(AvCore::ACTION_STATUS_DELETED, ACTION_STATUS_DELETED);
KORVELAV_SAME_VALUE(AvCore::ACTION_STATUS_DELETE_FAILED, ACTION_STATUS_DELETE_FAILED);
KORVELAV_SAME_VALUE(AvCore::ACTION_STATUS_DELETE_ON_REBOOT, ACTION_STATUS_DELETE_ON_REBOOT);
KORVELAV_SAME_VALUE(AvCore::ACTION_STATUS_QUARANTINED, ACTION_STATUS_QUARANTINED);
KORVELAV_SAME_VALUE(AvCore::ACTION_STATUS_QUARANTINE_FAILED, ACTION_STATUS_QUARANTINE_FAILED);
KORVELAV_SAME_VALUE(AvCore::ACTION_STATUS_SKIPPED, ACTION_STATUS_SKIPPED);
KORVELAV_SAME_VALUE(AvCore::ACTION_STATUS_RESTORED, ACTION_STATUS_RESTORED);
KORVELAV_SAME_VALUE(AvCore::ACTION_STATUS_RESTORE_FAILED, ACTION_STATUS_RESTORE_FAILED);
KORVELAV_SAME_VALUE(AvCore::ACTION_STATUS_HIDDEN, ACTION_STATUS_HIDDEN);
// The same spelling names two different enumerators: the macro puts KorvelAV:: before the second
// argument, while the first is looked up as written.
KORVELAV_SAME_VALUE(TASK_RESULT_NONE, TASK_RESULT_NONE);
KORVELAV_SAME_VALUE(TASK_RESULT_FINISHED, TASK_RESULT_FINISHED);
KORVELAV_SAME_VALUE(TASK_RESULT_ABORTED, TASK_RESULT_ABORTED);
KORVELAV_SAME_VALUE(TASK_RESULT_FAILED, TASK_RESULT_FAILED);
// No function below casts the STAT_ and FEATURE_ values, yet their numbering is held equal here
// too.
KORVELAV_SAME_VALUE(STAT_THREATS_NEUTRALISED, STAT_THREATS_NEUTRALISED);
KORVELAV_SAME_VALUE(STAT_TASKS_CREATED, STAT_TASKS_CREATED);
KORVELAV_SAME_VALUE(STAT_ONACCESS_THREATS, STAT_ONACCESS_THREATS);
KORVELAV_SAME_VALUE(FEATURE_FILE_MONITOR, FEATURE_FILE_MONITOR);
KORVELAV_SAME_VALUE(FEATURE_MAIL_MONITOR, FEATURE_MAIL_MONITOR);
KORVELAV_SAME_VALUE(FEATURE_FIREWALL, FEATURE_FIREWALL);
KORVELAV_SAME_VALUE(FEATURE_WEB_FILTER, FEATURE_WEB_FILTER);
// These let FromContract turn a DevChangeRule into a DeviceRule by a cast.
KORVELAV_SAME_VALUE(Autorun::DEV_RULE_SCAN, DEV_RULE_SCAN);
KORVELAV_SAME_VALUE(Autorun::DEV_RULE_TREAT_AUTORUN, DEV_RULE_TREAT_AUTORUN);
KORVELAV_SAME_VALUE(Autorun::DEV_RULE_OPEN, DEV_RULE_OPEN);
KORVELAV_SAME_VALUE(Autorun::DEV_RULE_LEAVE, DEV_RULE_LEAVE);
KORVELAV_SAME_VALUE(Autorun::DEV_RULE_LEAVE_ASKED, DEV_RULE_LEAVE_ASKED);
#undef KORVELAV_SAME_VALUE

namespace ContractRecords {

KorvelAV::TaskInfo ToContract(const TaskReport& report)
{
    KorvelAV::TaskInfo info;
    info.state = report.state;
    // Of the fields here only the result is an enum on the contract's side that needs a cast;
    // state and taskType are assigned as they stand.
    info.result = static_cast<KorvelAV::TaskResult>(report.result);
    info.nowProcessing = report.nowProcessing;
    info.progress = report.progress;
    info.timeElapsed = report.timeElapsed;
    info.timeLeft = report.timeLeft;
    info.startTime = report.startTime;
    info.statistics.filesScanned = report.statistics.filesScanned;
    info.statistics.filesFound = report.statistics.filesFound;
    info.statistics.procScanned = report.statistics.procScanned;
    info.statistics.procFound = report.statistics.procFound;
    info.statistics.itemsSkipped = report.statistics.itemsSkipped;
    info.taskType = report.taskType;
    return info;
}

KorvelAV::CollectionDelta ToContract(const CollectionChanges& changes)
{
    KorvelAV::CollectionDelta delta;
    delta.snapshot = changes.snapshot;
    delta.changeList = changes.changeList;
    return delta;
}

KorvelAV::ThreatEntry ToContract(const ThreatItem& item)
{
    KorvelAV::ThreatEntry entry;
    entry.id = item.id;
    entry.path = item.path;
    entry.name = item.name;
    entry.type = item.type;
    entry.isSuspected = item.isSuspected;
    entry.isContainer = item.isContainer;
    // The mask is copied bit for bit, without being rebuilt from the item's other fields.
    entry.actionMask = item.actionMask;
    entry.status = static_cast<KorvelAV::ActionStatus>(item.status);
    entry.isHidden = item.isHidden;
    return entry;
}

KorvelAV::MailNotification ToContract(const MailNotice& notice)
{
    KorvelAV::MailNotification n;
    n.isValid = notice.isValid;
    n.isIncoming = notice.isIncoming;
    n.subject = notice.subject;
    // The only pair in this record whose names differ: from_ in the contract, from in the notice.
    n.from_ = notice.from;
    n.to = notice.to;
    n.threatName = notice.threatName;
    n.fileName = notice.fileName;
    return n;
}

KorvelAV::DevChangeInfo ToContract(const Autorun::DeviceChange& change)
{
    KorvelAV::DevChangeInfo info;
    info.deviceId = change.deviceId;
    info.deviceName = change.deviceName;
    info.deviceLabel = change.deviceLabel;
    info.size = change.size;
    info.available = change.available;
    info.statusMode = change.statusMode;
    info.alertStr = change.alertStr;
    return info;
}

KorvelAV::QuarantineEntry ToContract(int64_t id, const Quarantine::Entry& entry)
{
    KorvelAV::QuarantineEntry out;
    // The id is passed separately and does not come out of the entry.
    out.id = id;
    out.path = entry.originalPath;
    out.name = entry.threatName;
    out.type = entry.type;
    out.isSuspected = entry.isSuspected;
    // A constant: nothing in the entry feeds the status of a quarantined object.
    out.status = 0;
    // Delete and restore are offered for every entry; only the last term varies. With canDisinfect
    // set the mask is DELETE | RESTORE | DISINFECT, otherwise ACTION_IGNORE takes the place of the
    // disinfect term. Quarantine is left out, since the object is already there.
    out.actionMask = KorvelAV::ACTION_DELETE | KorvelAV::ACTION_RESTORE
        | (entry.canDisinfect ? KorvelAV::ACTION_DISINFECT : KorvelAV::ACTION_IGNORE);
    return out;
}

KorvelAV::ThreatNotification ToContract(const CFMonitor::Notification& queued)
{
    KorvelAV::ThreatNotification n;
    // The id belongs to the notification, not to the threat nested in it. Fields of that threat
    // which are not assigned below, its id among them, keep the values the generated record starts
    // with. On a network mount this includes actionMask, because the branch that fills it is
    // skipped.
    n.id = queued.id;
    n.threat.type = AvCore::OBJECT_FILE;
    n.threat.path = queued.threat.path;
    n.threat.name = queued.threat.name;
    n.threat.status = static_cast<KorvelAV::ActionStatus>(queued.status);
    // A file on another machine's share is never acted on from a notification.
    if (!Platform::Devices::OnNetworkMount(queued.threat.path))
        n.threat.actionMask = KorvelAV::ACTION_DELETE | KorvelAV::ACTION_QUARANTINE
            | (queued.threat.canDisinfect ? KorvelAV::ACTION_DISINFECT : KorvelAV::ACTION_IGNORE);
    return n;
}

// The inverse of the numbering used for masks and statuses: a single action, cast under the
// ACTION_ checks above.
AvCore::Action FromContract(KorvelAV::Action action) { return static_cast<AvCore::Action>(action); }

std::map<int64_t, AvCore::Action> FromContract(const std::map<int64_t, KorvelAV::Action>& targets)
{
    std::map<int64_t, AvCore::Action> out;
    // The source map is walked in ascending key order, so each new key belongs at the end and the
    // hint saves the search: ids 3, 7 and 9 are each appended after the last. Keys are unique in
    // the source, so no entry is dropped. The inner call picks the overload for a single action.
    for (const auto& [id, action] : targets)
        out.emplace_hint(out.end(), id, FromContract(action));
    return out;
}

// Relies on the DEV_RULE_ checks; a rule added to the contract needs a line there before this cast
// can be relied on for it.
Autorun::DeviceRule FromContract(KorvelAV::DevChangeRule rule) { return static_cast<Autorun::DeviceRule>(rule); }

}  // namespace ContractRecords
