#pragma once

#include <cstdint>
#include <string>

#include "common/sqlitepp/sqlitepp.h"

namespace Settings {

// Where the option values persist, one text per option id.
class ISettingsStorage {
public:
    virtual ~ISettingsStorage() = default;
    // True when a row was found; out then holds its text.
    virtual bool Get(int32_t id, std::string& out) = 0;
    virtual bool Set(int32_t id, const std::string& data) = 0;
    virtual bool Delete(int32_t id) = 0;
};

// The table "settings" (id, data) of one SQLite file at user version 1. The file is readable by
// its owner only: it holds the proxy password.
class CSqliteStorage : public ISettingsStorage {
public:
    // Raises SettingsError "Storage init failed" when the file cannot be opened or prepared.
    explicit CSqliteStorage(const std::string& path);

    bool Get(int32_t id, std::string& out) override;
    bool Set(int32_t id, const std::string& data) override;
    bool Delete(int32_t id) override;

private:
    sqlitepp::session m_session;
};

}  // namespace Settings
