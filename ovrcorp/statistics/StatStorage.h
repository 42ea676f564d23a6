#pragma once

// Counters of the core service, one 32-bit value per statistics item, in stat.db.
//
// One instance serves the whole process: start-up opens Instance() and every counter and the
// request handler use it. Every operation is one statement, so increments from several threads
// never lose a count.

#include <cstdint>
#include <mutex>
#include <string>

#include "common/sqlitepp/sqlitepp.h"

class CStatStorage {
public:
    static constexpr const char* kFileName = "stat.db";
    // The statistics file in the product data folder.
    static std::string DefaultDatabasePath();
    // The process-wide store.
    static CStatStorage& Instance();

    CStatStorage() = default;
    ~CStatStorage() = default;
    CStatStorage(const CStatStorage&) = delete;
    CStatStorage& operator=(const CStatStorage&) = delete;

    // Opens the file and prepares its table. A failure is logged; the store then stays closed and
    // later calls fail (logged) without raising.
    void Open(const std::string& path);
    bool IsOpen() const;

    // These never raise; a failure is logged on the "main" logger.
    void IncrementItem(int32_t item);
    void SetItem(int32_t item, int32_t value);
    // 0 when the item was never counted or on any error.
    int32_t GetItem(int32_t item);

private:
    void PrepareSchema();

    mutable std::mutex m_lock;
    sqlitepp::session m_session;
};
