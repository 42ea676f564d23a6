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

// The firewall's mode: 0 decides unknown connections by itself, 1 asks the user.
enum FwMode {
  FW_MODE_AUTOMATIC = 0,
  FW_MODE_INTERACTIVE = 1,
}

// Kinds of callback server a program registers with the auxiliary service.
enum RpcServers {
  RPC_SERVER_GUI = 3,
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

struct CustomerSupportInfo {
  1: string FirstName,
  2: string LastName,
  3: string Email,
  4: string Description,
  5: i32 ProductId,
  6: i32 license,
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

// ---------------------------------------------------------------------------
// The auxiliary service interface. Names travel as written ("ShutdowsSystem",
// "StartSendingFalse").
// ---------------------------------------------------------------------------

service AuxServiceRpc {
  bool RegisterConnection(1: RpcServers type, 2: string connectInfo) throws (1: OperationFailed e),
  bool StartAvKernelService() throws (1: OperationFailed e),
  void StopAvKernelService() throws (1: OperationFailed e),
  bool StartAvFirewallService() throws (1: OperationFailed e),
  void StopAvFirewallService() throws (1: OperationFailed e),
  void StartUpdate(1: string cmdLine, 2: bool recvNotifies, 3: bool manual) throws (1: OperationFailed e),
  void StopUpdate() throws (1: OperationFailed e),
  void ContinueUpdate() throws (1: OperationFailed e),
  i32 GetLastUpdateSize() throws (1: OperationFailed e),
  void QueryUpdateStatus() throws (1: OperationFailed e),
  bool IsUpdateRunning() throws (1: OperationFailed e),
  bool RebootSystem() throws (1: OperationFailed e),
  bool ShutdowsSystem() throws (1: OperationFailed e),
  void AutoRunEnable(1: bool isenable) throws (1: OperationFailed e),
  bool StartRepair(1: i32 params) throws (1: OperationFailed e),

  void ExecuteDelayed(1: string cmdline, 2: i32 period) throws (1: OperationFailed e),
  void AddVirusStat(1: string threatName) throws (1: OperationFailed e),
  void DestroySender(1: i32 sender) throws (1: OperationFailed e),
  i32 StartSendingFile(1: string file) throws (1: OperationFailed e),
  i32 StartSendingFalse(1: string file, 2: string threatName) throws (1: OperationFailed e),
  void StopSending(1: i32 sender) throws (1: OperationFailed e),
  SenderInfo GetSenderInfo(1: i32 sender) throws (1: OperationFailed e),
  UpdaterHistoryEntry GetUpdaterHistoryEntry(1: i32 num) throws (1: OperationFailed e),
  i32 GetUpdaterHistorySize() throws (1: OperationFailed e),
  bool SendCustomerInfo(1: CustomerSupportInfo info) throws (1: OperationFailed e),
  i32 CheckInternetConnection() throws (1: OperationFailed e),
  void GetNextBanner() throws (1: OperationFailed e),
  i64 GetLastUpdateTime() throws (1: OperationFailed e),
  void ReplyBanner(1: string packageId, 2: string fileId, 3: bool dontShow, 4: bool wasClicked, 5: i32 showPeriod) throws (1: OperationFailed e),
  void DownloadFile(1: string url, 2: string path),
  i32 GetDownloadedSize(),
  i32 GetPCID(),
}

// ---------------------------------------------------------------------------
// The firewall and web-filter control interface of the core service.
// ---------------------------------------------------------------------------

service FireWallRpc {
  void EnableFirewall(1: bool enable) throws (1: OperationFailed e),
  bool IsFirewallEnabled() throws (1: OperationFailed e),
  void SetFirewallMode(1: FwMode mode) throws (1: OperationFailed e),
  FwMode GetFirewallMode() throws (1: OperationFailed e),
  i32 AddApplication(1: string path, 2: FwApplicationMode mode, 3: list<FwRule> customRules) throws (1: OperationFailed e),
  void RemoveApplication(1: i32 appId) throws (1: OperationFailed e),
  void ModifyApplication(1: i32 appId, 2: FwApplicationMode mode, 3: list<FwRule> customRules) throws (1: OperationFailed e),
  void SetApplicationMode(1: i32 appId, 2: FwApplicationMode mode) throws (1: OperationFailed e),
  i32 AddRule(1: i32 appId, 2: FwRule rule) throws (1: OperationFailed e),
  void RemoveRule(1: i32 appId, 2: i32 ruleId) throws (1: OperationFailed e),
  void UpdateRule(1: i32 appId, 2: i32 ruleId, 3: FwRule newRule) throws (1: OperationFailed e),
  void EnableRule(1: FwGroup group, 2: i32 appId, 3: i32 ruleId, 4: bool enable) throws (1: OperationFailed e),
  list<i32> GetApplicationList(1: FwGroup group, 2: bool includeGlobal) throws (1: OperationFailed e),
  FwApplication GetApplication(1: FwGroup group, 2: i32 appId) throws (1: OperationFailed e),
  i32 GetRulesCount(1: FwGroup group, 2: i32 appId) throws (1: OperationFailed e),
  FwRule GetRuleByPos(1: FwGroup group, 2: i32 appId, 3: i32 pos) throws (1: OperationFailed e),
  FwNotification GetQueuedNotification() throws (1: OperationFailed e),
  bool ReplyNotification(1: i32 id, 2: FwResponse response) throws (1: OperationFailed e),
  string ReadAppDescription(1: string path) throws (1: OperationFailed e),
  binary ReadAppIcon(1: string path) throws (1: OperationFailed e),
  list<FwSysGroup> GetSysGroups() throws (1: OperationFailed e),
  void EnableSysGroup(1: i32 sysGroupId, 2: bool enable) throws (1: OperationFailed e),
  void SetSysGroupMode(1: i32 sysGroupId, 2: bool allow) throws (1: OperationFailed e),
  i32 WfGetRulesCount() throws (1: OperationFailed e),
  WfRule WfGetRule(1: i32 index) throws (1: OperationFailed e),
  i32 WfAddRule(1: WfCategory category, 2: string domain) throws (1: OperationFailed e),
  void WfDeleteRule(1: i32 id) throws (1: OperationFailed e),
  void WfModifyRule(1: WfRule rule) throws (1: OperationFailed e),
}

// ---------------------------------------------------------------------------
// Firewall events, sent by the core service to the interface program. Every
// event is one-way: the receiver writes nothing back.
// ---------------------------------------------------------------------------

service FireWallEvents {
  oneway void RuleAdded(1: FwGroup group, 2: i32 appId, 3: FwRule rule),
  oneway void RuleRemoved(1: FwGroup group, 2: i32 appId, 3: i32 ruleId),
  oneway void RuleUpdated(1: FwGroup group, 2: i32 appId, 3: FwRule rule),
  oneway void ApplicationAdded(1: FwGroup group, 2: FwApplication appInfo, 3: bool autoadded),
  oneway void ApplicationRemoved(1: FwGroup group, 2: i32 appId),
  oneway void ApplicationUpdated(1: FwGroup group, 2: FwApplication appInfo),
  oneway void GroupReloaded(1: FwGroup group),
  oneway void NotificationQueued(),
  oneway void FirewallEnabled(1: bool enabled),
  oneway void FirewallModeChanged(1: FwMode mode),
  oneway void SysGroupUpdated(1: i32 sysGroupId, 2: bool enabled, 3: bool allow),
  oneway void WfRuleAdded(1: WfRule rule),
  oneway void WfRuleDeleted(1: i32 id),
  oneway void WfRuleUpdated(1: WfRule rule),
  oneway void WfSysRulesReloaded(),
}

// ---------------------------------------------------------------------------
// Update progress, reported by the auxiliary service to the interface program.
// ---------------------------------------------------------------------------

service GUIRpc {
  void OnStartUpdate(),
  void OnUpdateSize(1: i32 dwTotalSize),
  void OnStartDownload(),
  oneway void OnDownloadProgress(1: i32 dwTotalPercent),
  void OnFinishDownload(),
  void OnFinishUpdate(1: i32 RetCode),
  void OnFailed(1: i32 RetCode),
  void OnUpToDate(),
  void OnVersion(1: string szVersion),
  void OnRepairProcess(1: i32 dwRepairProgress),
  void OnStartScript(),
  void OnScriptProgress(1: i32 dwTotalPercent),
  void OnFinishScript(),
  void OnExecuteError(1: i32 dwLastError),
  oneway void OnBanner(1: BannerInfo bannerInfo),
  oneway void OnNewAvUpdateTime(1: i64 updateTime),
}
