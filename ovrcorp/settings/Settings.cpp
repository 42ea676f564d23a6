/*
 * Keeps the options of the service in three maps by type, each option with its default, current
 * value, optional validator and own signal, and stores changed values as text. The constructor
 * registers all options with their defaults and then lays the stored rows over them. A change
 * holds m_changeLock from start to end, signals included, so changes are announced in the order
 * they are made. The values themselves are guarded by m_lock, which is released before a signal is
 * raised, so that a handler can read options. Text and typed setters meet in Commit.
 */
#include "ovrcorp/settings/Settings.h"

#include <algorithm>

#include <boost/lexical_cast.hpp>

#include "platform/paths/paths.h"

namespace {

// The whole text must be a number: "80" gives 80, while "80x" is refused.
bool FromText(const std::string& text, int32_t& out) { return boost::conversion::try_lexical_convert(text, out); }

// Takes the digit forms only: "1" and "0" convert, "true" does not.
bool FromText(const std::string& text, bool& out) { return boost::conversion::try_lexical_convert(text, out); }

bool FromText(const std::string& text, std::string& out)
{
    out = text;
    return true;
}

std::string ToText(int32_t v) { return std::to_string(v); }
// Must give what FromText for bool can read; a row with "true" would be deleted at the next load.
std::string ToText(bool v) { return v ? "1" : "0"; }

}  // namespace

std::string CSettings::DefaultDatabasePath() { return (Platform::Paths::ProductDataFolder() / kFileName).string(); }

CSettings::CSettings(const std::string& databasePath)
    : CSettings(std::make_shared<Settings::CSqliteStorage>(databasePath))
{ }

// Register has to come first, since Load only looks for rows of options already in the maps. With
// a null storage the options live in memory only.
CSettings::CSettings(std::shared_ptr<Settings::ISettingsStorage> storage) : m_storage(std::move(storage))
{
    Register();
    Load();
}

CSettings::~CSettings() = default;

// An id may be registered in one map only: the text functions search the maps in turn and stop at
// the first hit, so a second entry would never be reached by them.
void CSettings::Register()
{
    using namespace Settings;
    const auto addBool = [this](int32_t id, bool def) {
        m_bools.emplace(id, BoolOption {def, def, {}, std::make_unique<BoolSignal>()});
    };
    const auto addInt = [this](int32_t id, int32_t def, std::function<bool(const int32_t&)> validator = {}) {
        m_ints.emplace(id, IntOption {def, def, std::move(validator), std::make_unique<IntSignal>()});
    };
    const auto addString = [this](int32_t id) {
        m_strings.emplace(id, StringOption {{}, {}, {}, std::make_unique<StringSignal>()});
    };

    addBool(FileMonitorEnabled, true);
    addBool(MailMonitorEnabled, true);
    addInt(FileMonitorDefaultAction, 128);  // the on-access default action word
    addInt(MailCheckMode, 3);
    addBool(MailMarkClean, true);
    addBool(StoredFlag7, true);
    addBool(DeepScan, true);
    addBool(ScanAllFlags, true);  // the full engine option mask
    addBool(ProxyEnabled, false);
    addString(ProxyHost);
    // The text "70000" converts to an int but lies outside this range, so SetOption throws
    // ValidationError and the old port stays.
    addInt(ProxyPort, 0, Settings::MinMaxValidator(0, 65535));
    addString(ProxyUser);
    addString(ProxyPassword);
    addInt(ProxyTunnel, 0, Settings::MinMaxValidator(0, 1));
    addString(StoredText17);
    addBool(FirewallEnabled, true);
    // Anything but a firewall mode must be refused before it is stored.
    addInt(FirewallMode, 0, [](const int32_t& mode) { return IsFirewallMode(mode); });
    addBool(WebFilterEnabled, true);
    addBool(StoredFlag501, true);
    addBool(StoredFlag502, true);
    addBool(StoredFlag503, true);
    addBool(StoredFlag504, true);
    addInt(DeviceProtectionMode, 1);
    addBool(StoredFlag506, true);
    addBool(StoredFlag507, true);
    addString(StoredText102);
    addBool(CoreLoaderFlag, false);  // the full engine start
}

void CSettings::Load()
{
    LoadMap(m_ints);
    LoadMap(m_strings);
    LoadMap(m_bools);
}

// A row that does not convert, or that its validator refuses, is removed and the default stays.
template <typename Map>
void CSettings::LoadMap(Map& map)
{
    if (!m_storage)
        return;
    for (auto& [id, option] : map) {
        std::string text;
        if (!m_storage->Get(id, text))
            continue;
        // Converted into a temporary, so a refused row leaves the default untouched. A stored "2"
        // for FirewallMode converts, fails the validator and is deleted, and the mode stays 0. No
        // signal is raised while loading.
        decltype(option.value) value {};
        if (!FromText(text, value) || (option.validator && !option.validator(value))) {
            m_storage->Delete(id);
            continue;
        }
        option.value = value;
    }
}

// The id must belong to the type asked for: GetBool(FirewallMode) throws, although the id exists,
// because it is in the int map. GetInt and GetString keep the same rule.
bool CSettings::GetBool(int32_t id) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_bools.find(id);
    if (it == m_bools.end())
        throw Settings::InvalidIdentifier(id);
    return it->second.value;
}

int32_t CSettings::GetInt(int32_t id) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_ints.find(id);
    if (it == m_ints.end())
        throw Settings::InvalidIdentifier(id);
    return it->second.value;
}

std::string CSettings::GetString(int32_t id) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_strings.find(id);
    if (it == m_strings.end())
        throw Settings::InvalidIdentifier(id);
    return it->second.value;
}

// Works for an id of any type and gives the text form that SetOption takes back, such as "1" for a
// bool that is on.
std::string CSettings::GetOption(int32_t id) const
{
    std::lock_guard lock(m_lock);
    if (const auto it = m_ints.find(id); it != m_ints.end())
        return ToText(it->second.value);
    if (const auto it = m_strings.find(id); it != m_strings.end())
        return it->second.value;
    if (const auto it = m_bools.find(id); it != m_bools.end())
        return ToText(it->second.value);
    throw Settings::InvalidIdentifier(id);
}

namespace {

// Applies the same two tests as SetText and Commit, conversion and then validator, but changes
// nothing and returns false instead of throwing.
template <typename Opt>
bool Accepts(const Opt& option, const std::string& text)
{
    decltype(option.value) value {};
    if (!FromText(text, value))
        return false;
    return !option.validator || option.validator(value);
}

}  // namespace

// Validators and the set of options never change after construction, and no current value is
// read, so no lock is needed.
bool CSettings::ValidateOption(int32_t id, const std::string& text) const
{
    if (const auto it = m_ints.find(id); it != m_ints.end())
        return Accepts(it->second, text);
    if (const auto it = m_strings.find(id); it != m_strings.end())
        return Accepts(it->second, text);
    if (const auto it = m_bools.find(id); it != m_bools.end())
        return Accepts(it->second, text);
    throw Settings::InvalidIdentifier(id);
}

// The last step of each setter. The caller holds both locks, and `text` must be the text form of
// `value`, since one is stored and the other kept in memory. On return m_lock is released if a
// change was announced.
template <typename Opt, typename T>
void CSettings::Commit(
    std::unique_lock<std::mutex>& lock, Opt& option, int32_t id, const T& value, const std::string& text)
{
    // Setting the current value again writes no row and raises no signal.
    if (value == option.value)
        return;
    if (option.validator && !option.validator(value))
        throw Settings::ValidationError(id);
    option.value = value;
    if (m_storage)
        m_storage->Set(id, text);
    auto& signal = *option.signal;
    // m_lock is not recursive, so a handler that calls a getter would block forever if it were
    // still held. The signal reference stays good because options are not removed after
    // construction.
    lock.unlock();
    m_settingsChanged(id, text);
    signal(value);
}

// False means only that the id is not in this map, so the caller can try the next one; text that
// does not fit a known option throws and ends the search.
template <typename Map>
bool CSettings::SetText(Map& map, int32_t id, const std::string& text)
{
    std::unique_lock lock(m_lock);
    const auto it = map.find(id);
    if (it == map.end())
        return false;
    decltype(it->second.value) value {};
    if (!FromText(text, value))
        throw Settings::ValidationError(id);
    Commit(lock, it->second, id, value, text);
    return true;
}

void CSettings::SetOption(int32_t id, const std::string& text)
{
    std::lock_guard change(m_changeLock);
    if (SetText(m_ints, id, text) || SetText(m_strings, id, text) || SetText(m_bools, id, text))
        return;
    throw Settings::InvalidIdentifier(id);
}

template <typename Map, typename T>
void CSettings::SetTyped(Map& map, int32_t id, const T& value)
{
    std::lock_guard change(m_changeLock);
    std::unique_lock lock(m_lock);
    const auto it = map.find(id);
    if (it == map.end())
        throw Settings::InvalidIdentifier(id);
    Commit(lock, it->second, id, value, ToText(value));
}

void CSettings::SetBool(int32_t id, bool value) { SetTyped(m_bools, id, value); }

void CSettings::SetInt(int32_t id, int32_t value) { SetTyped(m_ints, id, value); }

// False again means an id of another map. An option already at its default counts as done and
// raises no signal.
template <typename Map>
bool CSettings::Reset(Map& map, int32_t id)
{
    std::unique_lock lock(m_lock);
    const auto it = map.find(id);
    if (it == map.end())
        return false;
    auto& option = it->second;
    if (option.value == option.def)
        return true;
    option.value = option.def;
    // Removing the row, rather than storing the default, lets the next load fall back to the
    // registered default.
    if (m_storage)
        m_storage->Delete(id);
    const auto def = option.def;
    auto& signal = *option.signal;
    lock.unlock();
    signal(def);
    return true;
}

std::vector<int32_t> CSettings::GetOptionIds() const
{
    std::lock_guard guard(m_lock);
    std::vector<int32_t> ids;
    for (const auto& [id, o] : m_ints)
        ids.push_back(id);
    for (const auto& [id, o] : m_strings)
        ids.push_back(id);
    for (const auto& [id, o] : m_bools)
        ids.push_back(id);
    // The three maps are listed one after another, so the ids need sorting to come out in one
    // ascending order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

void CSettings::ResetOption(int32_t id)
{
    std::lock_guard change(m_changeLock);
    if (Reset(m_ints, id) || Reset(m_strings, id) || Reset(m_bools, id))
        return;
    throw Settings::InvalidIdentifier(id);
}

// Stores and announces a text without going through the option maps: no conversion, no validator,
// and the values the getters return do not change. As in Commit, m_lock is released before the
// signal.
void CSettings::NotifySettingChanged(int32_t id, const std::string& text)
{
    std::lock_guard change(m_changeLock);
    {
        std::lock_guard lock(m_lock);
        if (m_storage)
            m_storage->Set(id, text);
    }
    m_settingsChanged(id, text);
}

// Takes no lock, as the set of options is fixed after construction. The reference is valid for as
// long as this settings object lives.
CSettings::IntSignal& CSettings::IntChanged(int32_t id)
{
    const auto it = m_ints.find(id);
    if (it == m_ints.end())
        throw Settings::InvalidIdentifier(id);
    return *it->second.signal;
}

CSettings::BoolSignal& CSettings::BoolChanged(int32_t id)
{
    const auto it = m_bools.find(id);
    if (it == m_bools.end())
        throw Settings::InvalidIdentifier(id);
    return *it->second.signal;
}

CSettings::StringSignal& CSettings::StringChanged(int32_t id)
{
    const auto it = m_strings.find(id);
    if (it == m_strings.end())
        throw Settings::InvalidIdentifier(id);
    return *it->second.signal;
}
