// The interface program's own settings: one record that mirrors the values under the user's
// registry key "Software\Ulmara Devive\Settings" (HKCU), loaded once when it is built. Bools and
// ints are REG_DWORD values, strings REG_SZ (REG_EXPAND_SZ read literally) of at most 259 bytes.
// A value that is missing, of another type or size, or too long is the default; it is never
// read in part. Twelve values have setters; a setter writes its one value at once, and only when
// it changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gui/scheduler/ScheduleData.h"

class CScheduledTaskList;
class ScanRunningSeam;

namespace KorvelAV::Shell {

inline constexpr char kSettingsKey[] = "Software\\Ulmara Devive\\Settings";

// X(name, kind, default): the values in the order the record holds them.
#define KORVELAV_APP_SETTINGS(X)                                                                                       \
    X(LoadAtStartup, Bool, 1)                                                                                          \
    X(User, Bool, 0)                                                                                                   \
    X(EnableAsssistant, Bool, 0)                                                                                       \
    X(ScanMSBeforeOpen, Bool, 1)                                                                                       \
    X(ScanDownloadedByOE, Bool, 1)                                                                                     \
    X(VirusScanFileTypes, Int, 0)                                                                                      \
    X(SpywareScanFileTypes, Bool, 1)                                                                                   \
    X(AddMenuAndToolbar, Bool, 1)                                                                                      \
    X(FitToDesktop, Bool, 1)                                                                                           \
    X(AddWindowBorders, Bool, 1)                                                                                       \
    X(NormalizeOpenedPopups, Bool, 1)                                                                                  \
    X(CreateSystemRestorePoint, Bool, 0)                                                                               \
    X(OnPopupEventPopupsNum, Int, 0)                                                                                   \
    X(EnableOnVirus, Bool, 1)                                                                                          \
    X(EnableOnSpyware, Bool, 1)                                                                                        \
    X(EnableOnIncoming, Bool, 0)                                                                                       \
    X(EnableOnOutgoing, Bool, 0)                                                                                       \
    X(EnableOnPopup, Int, 1)                                                                                           \
    X(DontShowPopupDomainNames, String, "")                                                                            \
    X(DontShowPopupProcessNames, String, "")                                                                           \
    X(EnableOnMailProtection, Bool, 1)                                                                                 \
    X(SchedulerEnabled, Bool, 1)                                                                                       \
    X(ScanMode, Bool, 0)                                                                                               \
    X(ScanIncsideArchives, Bool, 1)                                                                                    \
    X(ScanMailArchives, Bool, 1)                                                                                       \
    X(ScanPackedExe, Bool, 1)                                                                                          \
    X(PerformHeuristic, Bool, 1)                                                                                       \
    X(EnableVirusbaseUpdates, Bool, 1)                                                                                 \
    X(EnableProgramUpdates, Bool, 1)                                                                                   \
    X(EnableScatisticsParticipation, Bool, 1)                                                                          \
    X(ComboCountry, Int, 221)                                                                                          \
    X(ComboState, Int, 0)                                                                                              \
    X(StartInWizardMode, Bool, 0)                                                                                      \
    X(ShowConfigWizard, Bool, 0)                                                                                       \
    X(EmailVirusScan, Int, 3)                                                                                          \
    X(ShowStartUpNagAfterReboot, Bool, 0)                                                                              \
    X(DBUNA, Int, 256)                                                                                                 \
    X(AddVirusCertification, Bool, 1)                                                                                  \
    X(DefaultISActions, Int, 0)                                                                                        \
    X(ISScanMask, String, "")                                                                                          \
    X(ScanOptions, Int, 0)                                                                                             \
    X(EnableIS, Bool, 1)                                                                                               \
    X(UserCountry, Int, -1)                                                                                            \
    X(UserState, Int, -1)                                                                                              \
    X(ConnectionType, Int, 3)                                                                                          \
    X(ConnectionSpeed, Int, -1)                                                                                        \
    X(ShowMainCloseDialog, Bool, 1)                                                                                    \
    X(LetterSize, Int, 500)                                                                                            \
    X(FW_ProtectionMode, Int, 0)                                                                                       \
    X(RememberToRestoreHomePage, Bool, 1)                                                                              \
    X(FirstRun, Bool, 1)                                                                                               \
    X(ShowSuggestionsAlert, Bool, 1)                                                                                   \
    X(EnableOnUpdateComplete, Bool, 1)                                                                                 \
    X(NeedResetISActive, Bool, 0)                                                                                      \
    X(NeedResetASActive, Bool, 0)                                                                                      \
    X(NeedResetFWActive, Bool, 0)                                                                                      \
    X(EnableOnDownloadMail, Bool, 1)                                                                                   \
    X(EnableOnIncompatibles, Bool, 1)                                                                                  \
    X(EnableHomepageChangedAlert, Int, 2)                                                                              \
    X(MaxLetterSize, Int, -1)                                                                                          \
    X(EnableOnlineStatistics, Bool, 1)                                                                                 \
    X(ScanWhenStart, Bool, 1)                                                                                          \
    X(ScanBootSector, Bool, 1)                                                                                         \
    X(ScanFiles, Bool, 1)                                                                                              \
    X(LastScanTry, Int, 0)                                                                                             \
    X(EnableNotInstalledUpdateReminder, Bool, 1)                                                                       \
    X(DisableSplashScreen, Bool, 1)

// The values with a setter.
#define KORVELAV_APP_SETTERS(X)                                                                                        \
    X(SchedulerEnabled)                                                                                                \
    X(EnableVirusbaseUpdates)                                                                                          \
    X(EnableProgramUpdates)                                                                                            \
    X(ShowMainCloseDialog)                                                                                             \
    X(FirstRun)                                                                                                        \
    X(EnableOnUpdateComplete)                                                                                          \
    X(NeedResetISActive)                                                                                               \
    X(NeedResetASActive)                                                                                               \
    X(EnableOnDownloadMail)                                                                                            \
    X(EnableOnlineStatistics)                                                                                          \
    X(EnableNotInstalledUpdateReminder)                                                                                \
    X(DisableSplashScreen)

namespace SettingKinds {
using Bool = bool;
using Int = std::int32_t;
using String = std::string;
}  // namespace SettingKinds

// The longest string value, without its terminator.
inline constexpr std::size_t kMaxSettingText = 259;

class CAppSettings {
public:
    // Sets every value to its default, creates or opens the key and loads every value.
    CAppSettings();

#define KORVELAV_SETTING_GETTER(name, kind, fallback)                                                                  \
    const SettingKinds::kind& Get##name() const { return name##_; }
    KORVELAV_APP_SETTINGS(KORVELAV_SETTING_GETTER)
#undef KORVELAV_SETTING_GETTER

#define KORVELAV_SETTING_SETTER(name) void Set##name(bool value);
    KORVELAV_APP_SETTERS(KORVELAV_SETTING_SETTER)
#undef KORVELAV_SETTING_SETTER

    // Whether the key could be created or opened; without it every value is its default and
    // writes are dropped.
    bool HasKey() const { return hasKey_; }

private:
    void Write(const char* name, bool& stored, bool value);

#define KORVELAV_SETTING_FIELD(name, kind, fallback) SettingKinds::kind name##_ = fallback;
    KORVELAV_APP_SETTINGS(KORVELAV_SETTING_FIELD)
#undef KORVELAV_SETTING_FIELD
    bool hasKey_ = false;
};

// The process-wide data of the interface program: its settings, the last scanned folder and
// the scheduled-task list.
class CAppData {
public:
    // Loads the settings, then the scheduled-task list, which asks `scans` whether a scan of
    // the program still runs (none: never).
    explicit CAppData(ScanRunningSeam* scans = nullptr);
    ~CAppData();
    CAppData(const CAppData&) = delete;
    CAppData& operator=(const CAppData&) = delete;

    CAppSettings& Settings() { return *settings_; }
    CScheduledTaskList& TaskList() { return *tasks_; }
    // The schedule of a new scheduled task: no schedule (kind 1), start and time of day now,
    // counts 1, minutes 5, count 0, no next run.
    static void SetDefaultSchedule(SCHEDULE_DATA& record);
    // Empties the last scanned folder and reads "LastScanned" into it (the key is created when
    // missing); a value that is too long or no string leaves it empty.
    void LoadLastScanned();
    const std::string& LastScanned() const { return lastScanned_; }

    // The start-up's reading of the first run, and the exit's end of it.
    void OnStartup();
    void OnExit();

private:
    std::string lastScanned_;
    std::unique_ptr<CAppSettings> settings_;
    std::unique_ptr<CScheduledTaskList> tasks_;
};

// The holder that start-up sets and exit clears.
CAppData* AppData();
void SetAppData(CAppData* data);

// Reads one string value as the settings do: REG_SZ or REG_EXPAND_SZ of at most 259 bytes
// without a zero byte inside; false otherwise.
bool ReadSettingText(const char* key, const char* name, std::string& text);

}  // namespace KorvelAV::Shell
