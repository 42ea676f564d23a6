// The wire contract shared by the core service, the auxiliary service and the
// interface program. C++ code is generated at build time with
//   thrift --gen cpp:pure_enums,no_skeleton
// Field ids, wire types, method order and `throws` clauses are the contract:
// change them only together with every peer. Enumerators carry a prefix where
// two enumerations would clash in one namespace (pure enums share it).

namespace cpp KorvelAV
namespace py korvelav

// ---------------------------------------------------------------------------
// Enumerations (all travel as i32 and are stored on read without range check)
// ---------------------------------------------------------------------------

enum InformationID {
  INFO_UPDATE_COUNTER = 1,
  INFO_SERVICE_TEXT = 2,
  INFO_BASES_VERSION = 3,
}

enum OptionID {
  ScanAllFlags = 3,
  MailCheckMode = 4,
  MailMarkClean = 5,
  MailMonitorEnabled = 6,
  StoredFlag7 = 7,
  ProxyEnabled = 8,
  DeepScan = 9,
  ProxyHost = 10,
  ProxyPort = 11,
  ProxyUser = 12,
  ProxyPassword = 13,
  ProxyTunnel = 14,
  FileMonitorEnabled = 15,
  FileMonitorDefaultAction = 16,
  StoredText17 = 17,
  FirewallEnabled = 18,
  FirewallMode = 19,
  WebFilterEnabled = 20,
  CoreLoaderFlag = 21,
  StoredText102 = 102,
  StoredFlag501 = 501,
  StoredFlag502 = 502,
  StoredFlag503 = 503,
  StoredFlag504 = 504,
  DeviceProtectionMode = 505,
  StoredFlag506 = 506,
  StoredFlag507 = 507,
}

enum FeatureID {
  FEATURE_FILE_MONITOR = 1,
  FEATURE_MAIL_MONITOR = 2,
  FEATURE_FIREWALL = 4,
  FEATURE_WEB_FILTER = 5,
}

enum FeatureStatus {
  FEATURE_STATUS_NONE = 0,
  FEATURE_STATUS_ON = 1,
  FEATURE_STATUS_OFF = 2,
}

// Single bits: a set of actions is their bit-or (actionMask).
enum Action {
  ACTION_IGNORE = 0,
  ACTION_DISINFECT = 1,
  ACTION_DELETE = 2,
  ACTION_QUARANTINE = 4,
  ACTION_RESTORE = 8,
  ACTION_HIDE = 64,
  ACTION_SKIP_LIST = 128,
}

enum ActionStatus {
  ACTION_STATUS_NONE = 0,
  ACTION_STATUS_IGNORED = 1,
  ACTION_STATUS_DISINFECTED = 3,
  ACTION_STATUS_DISINFECT_FAILED = 4,
  ACTION_STATUS_DELETED = 7,
  ACTION_STATUS_DELETE_FAILED = 8,
  ACTION_STATUS_DELETE_ON_REBOOT = 9,
  ACTION_STATUS_QUARANTINED = 11,
  ACTION_STATUS_QUARANTINE_FAILED = 12,
  ACTION_STATUS_SKIPPED = 14,
  ACTION_STATUS_RESTORED = 17,
  ACTION_STATUS_RESTORE_FAILED = 18,
  ACTION_STATUS_HIDDEN = 25,
}

enum TaskResult {
  TASK_RESULT_NONE = 0,
  TASK_RESULT_FINISHED = 1,
  TASK_RESULT_ABORTED = 2,
  TASK_RESULT_FAILED = 3,
}

// Any other value names a counter of its own.
enum StatItems {
  STAT_THREATS_NEUTRALISED = 0,
  STAT_TASKS_CREATED = 3,
  STAT_ONACCESS_THREATS = 4,
}

enum DevChangeRule {
  DEV_RULE_SCAN = 1,
  DEV_RULE_TREAT_AUTORUN = 2,
  DEV_RULE_OPEN = 3,
  DEV_RULE_LEAVE = 4,
  DEV_RULE_LEAVE_ASKED = 5,
}

enum FwGroup {
  FW_GROUP_SYSTEM = 0,
  FW_GROUP_USER = 1,
}

enum FwApplicationMode {
  FW_APP_ALLOW_ALL = 1,
  FW_APP_BLOCK_ALL = 2,
  FW_APP_BY_RULES = 3,
  FW_APP_ALLOW_OUTGOING = 4,
}

enum WfCategory {
  WF_CATEGORY_BLOCKED = 1,
  WF_CATEGORY_CONTENT_RESTRICTED = 2,
}

// ---------------------------------------------------------------------------
// Shared records
// ---------------------------------------------------------------------------

exception OperationFailed {
  1: i32 code,
  2: string description,
}

struct DomainEntry {
  1: i64 id,
  2: string domain,
  3: bool isBlocked,
}

struct ThreatEntry {
  1: i64 id,
  2: string path,
  3: string name,
  4: i32 type,
  5: bool isSuspected,
  6: bool isContainer,
  7: i32 actionMask,
  8: ActionStatus status,
  9: bool isHidden,
}

struct QuarantineEntry {
  1: i64 id,
  2: string path,
  3: string originalPath,
  4: string name,
  5: i32 type,
  6: bool isSuspected,
  7: i32 actionMask,
  8: i32 status,
}

struct ProcessedThreatEntry {
  1: ActionStatus actionStatus,
}

struct TaskStatistics {
  1: i64 filesScanned,
  2: i64 filesFound,
  3: i64 procScanned,
  4: i64 procFound,
  5: i64 itemsSkipped,
}

struct TaskInfo {
  1: i32 state,
  2: TaskResult result,
  3: string nowProcessing,
  4: i32 progress,
  5: i64 timeElapsed,
  6: i64 timeLeft,
  7: i64 startTime,
  8: TaskStatistics statistics,
  9: i32 taskType,
}

struct CollectionDelta {
  1: i64 snapshot,
  2: map<i64, bool> changeList,
}

struct ThreatNotification {
  1: i64 id,
  2: ThreatEntry threat,
}

// Field 4 is the mail's sender; "from" is a reserved word of the IDL compiler,
// the name does not travel on the wire.
struct MailNotification {
  1: bool isValid,
  2: bool isIncoming,
  3: string subject,
  4: string from_,
  5: string to,
  6: string threatName,
  7: string fileName,
}

struct HistoryStatistics {
  1: i32 totalQuarantined,
  2: i32 totalDeleted,
  3: i32 totalDisinfected,
}

struct SkipItem {
  1: i32 id,
  2: string filename_path,
  3: string dos_name,
  4: bool isrecursive,
  5: bool isfolder,
}

// There is no field 6: readers skip one from another writer.
struct DevChangeInfo {
  1: i32 deviceId,
  2: string deviceName,
  3: string deviceLabel,
  4: i32 size,
  5: i32 available,
  7: i32 statusMode,
  8: string alertStr,
}

struct SenderInfo {
  1: i32 state,
  2: i32 result,
  3: i32 progress,
  4: i64 bytesSent,
  5: i64 bytesTotal,
}

// Bit sets: direction 1 incoming, 2 outgoing; protocol 1 TCP, 2 UDP.
struct FwRule {
  1: i32 id,
  2: i32 direction,
  3: i32 protocol,
  4: string addresses,
  5: string ports,
  6: bool isEnabled,
  7: bool allow,
}

// icon: the raw bytes of one icon image, passed unchanged.
struct FwApplication {
  1: i32 id,
  2: string path,
  3: FwApplicationMode mode,
  4: binary icon,
  5: string friendlyName,
}

struct FwSysGroup {
  1: i32 id,
  2: bool isEnabled,
  3: bool allow,
}

// id -1: no connection question is queued.
struct FwNotification {
  1: i32 id,
  2: i32 direction,
  3: i32 protocol,
  4: string address,
  5: i32 port,
  6: i32 processId,
  7: string processPath,
  8: bool isExeSigned,
  9: string appDisplayName,
  10: binary appIcon,
  11: string appSignedBy,
  12: i32 appId,
}

struct FwResponse {
  1: FwApplicationMode mode,
  2: list<FwRule> customRules,
}

struct WfRule {
  1: i32 id,
  2: WfCategory category,
  3: string domain,
}

struct UpdaterHistoryEntry {
  1: i64 startTime,
  2: i64 endTime,
  3: string abbr,
  4: string oldVersion,
  5: string newVersion,
  6: bool succeeded,
}

struct BannerInfo {
  1: string packageId,
  2: string file,
  3: string url,
  4: i32 xsize,
  5: i32 ysize,
  6: string fileId,
}

// ---------------------------------------------------------------------------
// Constants: the ids of the core service's collections. Any other collection
// id is the id of a task and names the collection of that task's threats.
// ---------------------------------------------------------------------------

const i64 ACTIVE_THREATS_COLLECTION_ID = 0x4000000000000001
const i64 QUARANTINE_COLLECTION_ID = 0x4000000000000002
const i64 SETTINGS_COLLECTION_ID = 0x4000000000000004
const i64 FEATURES_COLLECTION_ID = 0x4000000000000005
const i64 TASKS_COLLECTION_ID = 0x4000000000000006
const i64 THREATS_HISTORY_COLLECTION_ID = 0x4000000000000007

// ---------------------------------------------------------------------------
// The core service interface, in its method order.
// ---------------------------------------------------------------------------

service ServiceRpc {
  string QueryInformation(1: InformationID id) throws (1: OperationFailed e),
  void SetOption(1: OptionID id, 2: string value) throws (1: OperationFailed e),
  string GetOption(1: OptionID id) throws (1: OperationFailed e),
  bool ValidateOption(1: OptionID id, 2: string value) throws (1: OperationFailed e),
  void ResetOption(1: OptionID id) throws (1: OperationFailed e),

  void StartTask(1: i64 task) throws (1: OperationFailed e),
  void StopTask(1: i64 task) throws (1: OperationFailed e),
  void PauseTask(1: i64 task) throws (1: OperationFailed e),
  void ResumeTask(1: i64 task) throws (1: OperationFailed e),
  TaskInfo GetTaskInfo(1: i64 task) throws (1: OperationFailed e),
  list<i64> GetRunningTasks() throws (1: OperationFailed e),
  i64 GetTaskThreatsCount(1: i64 task) throws (1: OperationFailed e),

  i64 CreateQuickScanner() throws (1: OperationFailed e),
  i64 CreateFullScanner() throws (1: OperationFailed e),
  i64 CreateCustomScanner(1: list<string> pathList) throws (1: OperationFailed e),
  i64 CreateActionPerformer(1: map<i64, Action> targets, 2: i64 parentTask) throws (1: OperationFailed e),
  i64 CreateQuarantinePerformer(1: map<i64, Action> targets) throws (1: OperationFailed e),

  CollectionDelta GetCollectionDelta(1: i64 collectionId, 2: i64 snapshotId) throws (1: OperationFailed e),
  QuarantineEntry GetQuarantineEntry(1: i64 id) throws (1: OperationFailed e),
  DomainEntry GetDomainEntry(1: i64 id) throws (1: OperationFailed e),
  ThreatEntry GetThreatEntry(1: i64 collectionId, 2: i64 id) throws (1: OperationFailed e),
  void BlockDomain(1: string domain, 2: bool block) throws (1: OperationFailed e),

  void SetDefaultAction(1: i32 type, 2: Action action) throws (1: OperationFailed e),
  Action GetDefaultAction(1: i32 type) throws (1: OperationFailed e),
  ThreatNotification GetThreatNotification() throws (1: OperationFailed e),
  void ReplyThreatNotification(1: i64 id, 2: Action action) throws (1: OperationFailed e),
  MailNotification GetMailNotification() throws (1: OperationFailed e),
  list<string> GetIncompatibleApplications() throws (1: OperationFailed e),

  void EnableFeature(1: FeatureID id, 2: bool enable) throws (1: OperationFailed e),
  FeatureStatus GetFeatureStatus(1: FeatureID id) throws (1: OperationFailed e),
  HistoryStatistics GetHistoryStatistics() throws (1: OperationFailed e),
  bool UpdateCore(1: string diffPath, 2: string oldVersion, 3: string newVersion) throws (1: OperationFailed e),
  bool ReloadCore() throws (1: OperationFailed e),
  i32 GetQuarantineProgress() throws (1: OperationFailed e),

  list<SkipItem> GetSkipList() throws (1: OperationFailed e),
  i64 AddSkipItem(1: string filename_path, 2: bool isrecursive, 3: bool isfolder) throws (1: OperationFailed e),
  void RemoveSkipItem(1: i64 id) throws (1: OperationFailed e),
  void SetSkipItemsNames(1: list<string> names) throws (1: OperationFailed e),
  void IncrementStatItem(1: StatItems id),
  i32 GetStatValue(1: StatItems id),
  void SetStatValue(1: StatItems id, 2: i32 value),

  void FilemonAddSkipThread(1: i32 threadId) throws (1: OperationFailed e),
  void FilemonRemoveSkipThread(1: i32 threadId) throws (1: OperationFailed e),
  DevChangeInfo GetDeviceListChanged() throws (1: OperationFailed e),
  i64 SetAutorunDeviceStatus(1: i32 deviceId, 2: DevChangeRule devRule),
}
