#pragma once

// The options of the core service: typed values (int32, bool, text) addressed by the contract's
// option identifiers, each with a default, an optional validator and a change signal, persisted
// through Settings::ISettingsStorage.
//
// Change signals are emitted after the value lock is released, so a slot may read options and
// even set another one. Changes are serialised as a whole (value, storage, signals) so that
// listeners see them in the order they were made.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "ovrcorp/settings/OptionIds.h"
#include "ovrcorp/settings/SettingsErrors.h"
#include "ovrcorp/settings/SqliteStorage.h"

namespace Settings {

// Accepts minimum <= v <= maximum.
class MinMaxValidator {
public:
    MinMaxValidator(int32_t minimum, int32_t maximum) : m_min(minimum), m_max(maximum) { }
    bool operator()(int32_t v) const { return m_min <= v && v <= m_max; }

private:
    int32_t m_min;
    int32_t m_max;
};

}  // namespace Settings

class CSettings {
public:
    using IntSignal = boost::signals2::signal<void(int32_t)>;
    using BoolSignal = boost::signals2::signal<void(bool)>;
    using StringSignal = boost::signals2::signal<void(const std::string&)>;
    // (option id, new value as text)
    using ChangedSignal = boost::signals2::signal<void(int32_t, const std::string&)>;

    static constexpr const char* kFileName = "settings.db";
    // The settings file in the product data folder.
    static std::string DefaultDatabasePath();

    // Opens the SQLite store on the file; raises Settings::SettingsError "Storage init failed".
    explicit CSettings(const std::string& databasePath);
    // Over any storage; an empty pointer keeps the values in memory only.
    explicit CSettings(std::shared_ptr<Settings::ISettingsStorage> storage);
    ~CSettings();
    CSettings(const CSettings&) = delete;
    CSettings& operator=(const CSettings&) = delete;

    // Typed reads; Settings::InvalidIdentifier when the id has no option of that type.
    bool GetBool(int32_t id) const;
    int32_t GetInt(int32_t id) const;
    std::string GetString(int32_t id) const;

    // The value as text: decimal, "1"/"0", or the text itself.
    std::string GetOption(int32_t id) const;
    // True when the text converts to the option's type and its validator accepts it.
    bool ValidateOption(int32_t id, const std::string& text) const;
    // Converts and sets; the text given is what is stored. Settings::ValidationError when the text
    // does not convert or the validator refuses it (nothing is then stored or signalled).
    void SetOption(int32_t id, const std::string& text);
    // Back to the default: the stored row is removed and the change signal fires, when the value
    // differed from the default.
    void ResetOption(int32_t id);
    // Typed setters used by feature switches and the firewall handler.
    void SetBool(int32_t id, bool value);
    void SetInt(int32_t id, int32_t value);
    // Stores the text under the id and fires SettingsChanged.
    void NotifySettingChanged(int32_t id, const std::string& text);

    // Every option id, ascending.
    std::vector<int32_t> GetOptionIds() const;

    // The option's own change signal; Settings::InvalidIdentifier for an id of another type.
    IntSignal& IntChanged(int32_t id);
    BoolSignal& BoolChanged(int32_t id);
    StringSignal& StringChanged(int32_t id);
    // Fired by every set (not by resets) with the id and the text stored.
    ChangedSignal& SettingsChanged() { return m_settingsChanged; }

private:
    template <typename T, typename Signal>
    struct Option {
        T value;
        T def;
        std::function<bool(const T&)> validator;
        std::unique_ptr<Signal> signal;
    };
    using IntOption = Option<int32_t, IntSignal>;
    using BoolOption = Option<bool, BoolSignal>;
    using StringOption = Option<std::string, StringSignal>;

    void Register();
    void Load();
    template <typename Map>
    void LoadMap(Map& map);
    template <typename Map>
    bool SetText(Map& map, int32_t id, const std::string& text);
    template <typename Map, typename T>
    void SetTyped(Map& map, int32_t id, const T& value);
    template <typename Opt, typename T>
    void Commit(std::unique_lock<std::mutex>& lock, Opt& option, int32_t id, const T& value, const std::string& text);
    template <typename Map>
    bool Reset(Map& map, int32_t id);

    ChangedSignal m_settingsChanged;
    // Guards the values and the storage calls; never held while a signal runs.
    mutable std::mutex m_lock;
    // Serialises whole changes, signals included; recursive so a slot may set options.
    std::recursive_mutex m_changeLock;
    std::shared_ptr<Settings::ISettingsStorage> m_storage;
    std::map<int32_t, IntOption> m_ints;
    std::map<int32_t, StringOption> m_strings;
    std::map<int32_t, BoolOption> m_bools;
};
