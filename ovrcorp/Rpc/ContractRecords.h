#pragma once

// The one crossing between the core's own records and the contract's: every record the core pipe
// answers is made here from a component's, and every request value a component takes is read
// here. The components never see a generated type.

#include <cstdint>
#include <map>

#include "contract/gen-cpp/KorvelAV_types.h"
#include "ovrcorp/Autorun/DevNotifyWrapper.h"
#include "ovrcorp/FileMonitor/FMonitor.h"
#include "ovrcorp/Tasks/TaskWrapper.h"
#include "ovrcorp/kernel/Collections.h"
#include "ovrcorp/kernel/EmailMonitor.h"
#include "ovrcorp/quarantine/Quarantine.h"

namespace ContractRecords {

KorvelAV::TaskInfo ToContract(const TaskReport& report);
KorvelAV::CollectionDelta ToContract(const CollectionChanges& changes);
KorvelAV::ThreatEntry ToContract(const ThreatItem& item);
KorvelAV::MailNotification ToContract(const MailNotice& notice);
KorvelAV::DevChangeInfo ToContract(const Autorun::DeviceChange& change);
// A quarantined object may be restored or deleted, and disinfected where the engine can.
KorvelAV::QuarantineEntry ToContract(int64_t id, const Quarantine::Entry& entry);
// An on-access threat waiting for an answer; a file on a network mount is only reported.
KorvelAV::ThreatNotification ToContract(const CFMonitor::Notification& queued);

AvCore::Action FromContract(KorvelAV::Action action);
std::map<int64_t, AvCore::Action> FromContract(const std::map<int64_t, KorvelAV::Action>& targets);
Autorun::DeviceRule FromContract(KorvelAV::DevChangeRule rule);

}  // namespace ContractRecords
