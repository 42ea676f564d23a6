/*
 * Loads the settings record from the registry, writes changed switches back one at a time, and
 * ties that record to the scheduled-task list in one process-wide object. Two macro tables in the
 * header generate the loads and the setters. First-run handling spans start-up and exit through
 * one stored flag.
 */
#include "gui/shell/AppSettings.h"

#include <atomic>

#include "gui/scheduler/ScheduledTaskList.h"
#include "platform/registry/registry.h"

namespace KorvelAV::Shell {

namespace Registry = Platform::Registry;
using Registry::Hive;
using Registry::RegistryKey;

namespace {

std::atomic<CAppData*> g_appData {nullptr};

// The field's type picks the overload. A failed read leaves the field at its initial value.
void Load(const char* name, bool& value)
{
    std::uint32_t stored = 0;
    if (RegistryKey::ReadDword(Hive::CurrentUser, kSettingsKey, name, stored))
        value = stored != 0;
}

void Load(const char* name, std::int32_t& value)
{
    std::uint32_t stored = 0;
    // Brings negative settings back: 0xFFFFFFFF becomes -1.
    if (RegistryKey::ReadDword(Hive::CurrentUser, kSettingsKey, name, stored))
        value = static_cast<std::int32_t>(stored);
}

void Load(const char* name, std::string& value)
{
    std::string text;
    // Unlike the number overloads, a failed read here overwrites the field.
    value = ReadSettingText(kSettingsKey, name, text) ? text : std::string();
}

}  // namespace

bool ReadSettingText(const char* key, const char* name, std::string& text)
{
    std::string stored;
    if (!RegistryKey::ReadString(Hive::CurrentUser, key, name, stored))
        return false;
    // Too long means refused, not cut: 259 bytes pass, 260 fail, and text stays untouched.
    if (stored.size() > kMaxSettingText || stored.find('\0') != std::string::npos)
        return false;
    text = std::move(stored);
    return true;
}

CAppSettings::CAppSettings()
{
    hasKey_ = RegistryKey::CreateKey(Hive::CurrentUser, kSettingsKey);
    if (!hasKey_)
        return;
// The table's spelling is also the registry value's name, so renaming an entry loses what users
// have stored.
#define KORVELAV_SETTING_LOAD(name, kind, fallback) Load(#name, name##_);
    KORVELAV_APP_SETTINGS(KORVELAV_SETTING_LOAD)
#undef KORVELAV_SETTING_LOAD
}

// stored is the record's own field. Setting a value it already holds writes nothing, even when the
// registry has no such value yet.
void CAppSettings::Write(const char* name, bool& stored, bool value)
{
    if (stored == value)
        return;
    stored = value;
    // A failed write is dropped; the record keeps the new value.
    if (hasKey_)
        RegistryKey::WriteDword(Hive::CurrentUser, kSettingsKey, name, value ? 1 : 0);
}

// Write takes a bool reference, so only Bool entries can be listed as setters.
#define KORVELAV_SETTING_SETTER(name)                                                                                  \
    void CAppSettings::Set##name(bool value) { Write(#name, name##_, value); }
KORVELAV_APP_SETTERS(KORVELAV_SETTING_SETTER)
#undef KORVELAV_SETTING_SETTER

CAppData::CAppData(ScanRunningSeam* scans)
    : settings_(std::make_unique<CAppSettings>()), tasks_(std::make_unique<CScheduledTaskList>(scans))
{ }

CAppData::~CAppData()
{
    tasks_.reset();
    settings_.reset();
}

void CAppData::SetDefaultSchedule(SCHEDULE_DATA& record)
{
    record = SCHEDULE_DATA {};
    record.dwKind = SCHED_NONE;
    GetLocalTime(&record.stTime);
    // Copied, not read again, so both times are the same instant.
    record.stStart = record.stTime;
    record.dwHours = record.dwDays = record.dwWeeks = record.dwWeekDay = record.dwDayOfMonth = 1;
    record.dwMinutes = 5;
    record.dwCount = 0;
}

void CAppData::LoadLastScanned()
{
    lastScanned_.clear();
    RegistryKey::CreateKey(Hive::CurrentUser, kSettingsKey);
    std::string text;
    if (ReadSettingText(kSettingsKey, "LastScanned", text))
        lastScanned_ = std::move(text);
}

void CAppData::OnStartup()
{
    if (settings_->GetFirstRun())
        settings_->SetEnableVirusbaseUpdates(true);
}

// The flag falls only here, so a run that ends without OnExit is followed by another first run.
void CAppData::OnExit()
{
    if (settings_->GetFirstRun())
        settings_->SetFirstRun(false);
}

// Null until set; the holder does not own the object.
CAppData* AppData() { return g_appData.load(); }
void SetAppData(CAppData* data) { g_appData.store(data); }

}  // namespace KorvelAV::Shell
