#pragma once

// Files to delete at the next start of the service. A deletion that fails because the file is in
// use (a process holding it could not be ended) or its folder is busy is recorded here with the
// file's identity: device, inode, size and modification time. At the next start, before on-access
// checks begin, each recorded file is deleted only if the file at that path is still the one that
// was recorded; a file replaced meanwhile is kept. Every outcome is logged and the records are
// cleared.
//
// Safe for concurrent use: the store takes its own lock around the database session.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/sqlitepp/sqlitepp.h"

class CPendingDeletes {
public:
    struct Item {
        std::string path;
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t mtimeNs = 0;  // modification time in nanoseconds since 1970
    };
    // What the start pass did with one record.
    enum class Outcome { Deleted, Changed, Gone, Failed };
    struct Result {
        Item item;
        Outcome outcome;
    };

    static constexpr const char* kFileName = "pendingdel.db";
    // The store in the product data folder.
    static std::string DefaultDatabasePath();
    // The identity of the regular file at path, reached without following a link of a user other
    // than root or the service's; nothing when there is no such file.
    static std::optional<Item> IdentityOf(const std::string& path);

    // Raises the sqlitepp exceptions when the file cannot be opened or prepared.
    explicit CPendingDeletes(const std::string& databasePath);
    CPendingDeletes(const CPendingDeletes&) = delete;
    CPendingDeletes& operator=(const CPendingDeletes&) = delete;

    // Records the file for deletion at the next start; false when the store could not write it.
    bool Add(const Item& item);
    std::vector<Item> Items();
    // The start pass: deletes each recorded file that is still the recorded one, logs each
    // outcome and clears the records. Answers what it did, in the order recorded.
    std::vector<Result> DeleteRecorded();

private:
    std::mutex lock_;
    sqlitepp::session db_;
};
