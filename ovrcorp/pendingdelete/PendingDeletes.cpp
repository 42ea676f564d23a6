/*
 * Stores file identities as rows of an SQLite table and, in one later pass, unlinks the files that
 * still match their row. IdentityOf makes an Item, Add writes it, and DeleteRecorded reads the
 * rows back through Items, compares, unlinks and then empties the table. Both the identity and the
 * later check open the parent folder first and look up the last path part relative to that
 * descriptor. The lock covers the database work but is not held while files are examined and
 * unlinked.
 */
#include "ovrcorp/pendingdelete/PendingDeletes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "platform/paths/paths.h"

namespace fs = std::filesystem;

namespace {

log4cplus::Logger MainLog() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("main")); }

// The folder that holds path, opened without links of other users, and the last part's name.
struct Parent {
    int fd = -1;
    std::string name;
    explicit Parent(const std::string& path)
    {
        const fs::path p(path);
        // A path that is relative, not in normal form or without a last part leaves fd at -1,
        // which StatAt reports as no file. "/a/x/../b" normalizes to "/a/b" and so differs from
        // the text given; "/a/b/" has no file name.
        if (!p.is_absolute() || p.lexically_normal().string() != path || !p.has_filename())
            return;
        fd = Platform::Paths::OpenFolderWithoutForeignLinks(p.parent_path());
        name = p.filename().string();
    }
    ~Parent()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;
};

std::optional<CPendingDeletes::Item> StatAt(const Parent& parent, const std::string& path)
{
    // The descriptor is tested first because name is still empty when the path was refused. With
    // AT_SYMLINK_NOFOLLOW a link is seen as a link and fails the S_ISREG test.
    struct stat st { };
    if (parent.fd < 0 || ::fstatat(parent.fd, parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISREG(st.st_mode))
        return std::nullopt;
    CPendingDeletes::Item item;
    item.path = path;
    item.device = st.st_dev;
    item.inode = st.st_ino;
    item.size = st.st_size;
    // Widened before the multiplication to keep it in 64 bits: 2 s and 5 ns give 2000000005.
    item.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return item;
}

bool Same(const CPendingDeletes::Item& a, const CPendingDeletes::Item& b)
{
    // Size and time are compared too, because rewriting a file in place keeps its inode, and a
    // freed inode number can be given to a new file.
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtimeNs == b.mtimeNs;
}

}  // namespace

std::string CPendingDeletes::DefaultDatabasePath()
{
    return (Platform::Paths::ProductDataFolder() / kFileName).string();
}

std::optional<CPendingDeletes::Item> CPendingDeletes::IdentityOf(const std::string& path)
{
    const Parent parent(path);
    return StatAt(parent, path);
}

CPendingDeletes::CPendingDeletes(const std::string& databasePath) : db_(databasePath)
{
    // IF NOT EXISTS keeps the rows that an earlier run left for this one.
    db_ << "CREATE TABLE IF NOT EXISTS pending_deletes (id INTEGER PRIMARY KEY, path TEXT NOT NULL, "
           "device INTEGER, inode INTEGER, size INTEGER, mtime_ns INTEGER)";
}

bool CPendingDeletes::Add(const Item& item)
{
    std::lock_guard guard(lock_);
    try {
        // SQLite integers are signed 64-bit, so a large unsigned value is stored as a negative
        // one; Items casts it back to the same bits.
        const auto device = static_cast<int64_t>(item.device);
        const auto inode = static_cast<int64_t>(item.inode);
        db_ << "INSERT INTO pending_deletes (path, device, inode, size, mtime_ns) VALUES(?, ?, ?, ?, ?)",
            sqlitepp::use(item.path), sqlitepp::use(device), sqlitepp::use(inode), sqlitepp::use(item.size),
            sqlitepp::use(item.mtimeNs);
        return true;
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(MainLog(), "Cannot record " << item.path << " for deletion at the next start: " << e.what());
        return false;
    }
}

std::vector<CPendingDeletes::Item> CPendingDeletes::Items()
{
    std::lock_guard guard(lock_);
    std::vector<Item> items;
    // One set of variables is bound for the whole query: each row overwrites them, and push_back
    // copies the item before the next one arrives.
    Item item;
    int64_t device = 0, inode = 0;
    sqlitepp::statement st(db_);
    st << "SELECT path, device, inode, size, mtime_ns FROM pending_deletes ORDER BY id", sqlitepp::into(item.path),
        sqlitepp::into(device), sqlitepp::into(inode), sqlitepp::into(item.size), sqlitepp::into(item.mtimeNs);
    while (st.exec()) {
        item.device = static_cast<uint64_t>(device);
        item.inode = static_cast<uint64_t>(inode);
        items.push_back(item);
    }
    return items;
}

std::vector<CPendingDeletes::Result> CPendingDeletes::DeleteRecorded()
{
    std::vector<Result> results;
    for (const Item& item : Items()) {
        const Parent parent(item.path);
        const std::optional<Item> now = StatAt(parent, item.path);
        Outcome outcome;
        if (!now) {
            outcome = Outcome::Gone;
            LOG4CPLUS_INFO(MainLog(), "Deletion at start: " << item.path << " is no longer there");
        } else if (!Same(*now, item)) {
            outcome = Outcome::Changed;
            LOG4CPLUS_WARN(
                MainLog(), "Deletion at start: " << item.path << " is not the file recorded for deletion; kept");
        } else if (::unlinkat(parent.fd, parent.name.c_str(), 0) == 0) {
            outcome = Outcome::Deleted;
            LOG4CPLUS_INFO(MainLog(), "Deletion at start: " << item.path << " deleted");
        } else {
            outcome = Outcome::Failed;
            LOG4CPLUS_ERROR(
                MainLog(), "Deletion at start: " << item.path << " could not be deleted: " << std::strerror(errno));
        }
        results.push_back({item, outcome});
    }
    // Locked only here: Items() takes the same non-recursive mutex, so holding it from the top of
    // the pass would deadlock.
    std::lock_guard guard(lock_);
    // Removes rows whatever their outcome, so a file that was Changed or Failed is not tried again
    // by a later pass.
    db_ << "DELETE FROM pending_deletes";
    return results;
}
