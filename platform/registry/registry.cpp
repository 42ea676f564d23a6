// SQLite backend of the registry. Layout of a hive file:
//   reg_keys(id, parent, name)             the root key has id 1 and no parent
//   reg_values(key_id, name, type, data)   data: INTEGER for Dword/Qword, TEXT for
//                                          Sz/ExpandSz, BLOB for Binary and for
//                                          MultiSz (each item followed by a zero byte)
#include "platform/registry/registry.h"

#include "platform/paths/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace Platform::Registry {
namespace {

// EnsureSchema writes the same number as a literal in its SQL, and the root row there uses the
// literal 1 for kRootKeyId. These have to change together.
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 30000;
constexpr std::int64_t kRootKeyId = 1;
// This limit and the next count bytes, not characters, so a name with multi-byte characters
// reaches them sooner.
constexpr size_t kMaxKeyNameBytes = 255;
constexpr size_t kMaxValueNameBytes = 16383;

// One per thread, so an operation on another thread cannot overwrite the error a caller is about
// to read. Success sets it back to 0.
thread_local int g_lastError = 0;

bool Fail(int error)
{
    g_lastError = error;
    return false;
}

bool Succeed()
{
    g_lastError = 0;
    return true;
}

int ErrorOf(int sqliteCode)
{
    // Extended result codes keep the primary code in their low byte. SQLITE_BUSY_SNAPSHOT is 517,
    // for example, and 517 & 0xff is 5, SQLITE_BUSY, so it becomes EBUSY.
    switch (sqliteCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return EBUSY;
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_READONLY:
        return EACCES;
    case SQLITE_CANTOPEN:
        return EACCES;
    case SQLITE_NOMEM:
        return ENOMEM;
    case SQLITE_FULL:
        return ENOSPC;
    case SQLITE_TOOBIG:
        return E2BIG;
    default:
        return EIO;
    }
}

// Thrown inside this file only, turned into LastError() at each operation's edge.
struct Failure {
    int error;
};

// Owns one prepared statement and turns SQLite errors into Failure. Parameters count from 1 and
// result columns from 0, as in SQLite itself.
class Statement {
public:
    Statement(sqlite3* db, const char* sql)
    {
        // If this fails the destructor does not run, but SQLite has then set stmt_ to null, so
        // there is nothing to finalize.
        int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
        if (rc != SQLITE_OK)
            throw Failure {ErrorOf(rc)};
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, std::int64_t value)
    {
        Check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    Statement& BindText(int index, std::string_view text)
    {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's text may go away before
        // Step().
        Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& BindBlob(int index, const void* data, size_t size)
    {
        // A zero-length blob must still be a blob, not NULL.
        Check(size == 0 ? sqlite3_bind_zeroblob(stmt_, index, 0)
                        : sqlite3_bind_blob(stmt_, index, data, static_cast<int>(size), SQLITE_TRANSIENT));
        return *this;
    }
    // True while a row is available.
    bool Step()
    {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        // Anything other than a row or the end is an error. A lock that outlasts the busy timeout
        // arrives here too, as EBUSY.
        throw Failure {ErrorOf(rc)};
    }
    std::int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
    int Type(int column) { return sqlite3_column_type(stmt_, column); }
    std::string Text(int column)
    {
        // The text is fetched before its size because the call may convert the value, and the size
        // must belong to the converted form. Using the size keeps zero bytes inside the text.
        const unsigned char* text = sqlite3_column_text(stmt_, column);
        int size = sqlite3_column_bytes(stmt_, column);
        return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size)) : std::string();
    }
    std::vector<std::uint8_t> Blob(int column)
    {
        const void* data = sqlite3_column_blob(stmt_, column);
        int size = sqlite3_column_bytes(stmt_, column);
        // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both come
        // out as an empty vector. Other data is copied, since SQLite's pointer is valid only until
        // the next step or reset.
        if (!data || size <= 0)
            return {};
        auto bytes = static_cast<const std::uint8_t*>(data);
        return std::vector<std::uint8_t>(bytes, bytes + size);
    }
    void Reset()
    {
        // A statement that has been stepped refuses new bindings until it is reset, so loops that
        // reuse one must call this before the next Bind.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

private:
    void Check(int rc)
    {
        if (rc != SQLITE_OK)
            throw Failure {ErrorOf(rc)};
    }
    sqlite3_stmt* stmt_ = nullptr;
};

void Exec(sqlite3* db, const char* sql)
{
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw Failure {ErrorOf(rc)};
}

// Creates the hive's file with owner-only access unless it exists; SQLite then
// gives its journal the same mode.
void CreateHiveFile(Hive hive, const fs::path& file)
{
    try {
        // The user's own folders are closed to others, while those of the machine hive can be
        // entered by everyone; the hive file itself gets 0600 in both cases.
        Paths::CreateFolders(file.parent_path(), hive == Hive::CurrentUser ? 0700 : 0755);
    } catch (const fs::filesystem_error& e) {
        throw Failure {e.code().value() ? e.code().value() : EIO};
    }
    // O_EXCL makes creation a single step: of two processes that race here one creates the file
    // and the other gets EEXIST, which counts as success. The mode of a file that already exists
    // is left alone.
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        fchmod(fd, 0600);  // the umask may have taken bits the owner needs
        close(fd);
    } else if (errno != EEXIST) {
        throw Failure {errno};
    }
}

// The hive file of one user of HKU: the user's own hive for this process's user, else the hive
// in that account's home folder. `user` is an account name or a decimal uid.
fs::path UsersHiveFile(std::string_view user)
{
    if (user.empty() || user.find('\0') != std::string_view::npos)
        throw Failure {EINVAL};
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system names no limit, and then 16384 bytes are used.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    const std::string name(user);
    // The largest 32-bit uid, 4294967295, has ten digits, so the length limit keeps std::stoull
    // far from overflow. A longer run of digits is looked up as an account name.
    const bool numeric = name.find_first_not_of("0123456789") == std::string::npos && name.size() <= 10;
    if (numeric) {
        const unsigned long long uid = std::stoull(name);
        // Ten digits can still be too many: 4294967296 would wrap to uid 0 in the cast below, so
        // it is refused as unknown.
        if (uid > static_cast<uid_t>(-1))
            throw Failure {ENOENT};
        // The process's own uid is settled without a lookup in the account database.
        if (uid == geteuid())
            return Paths::UserRegistryFile();
        getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found);
    } else {
        getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
        if (found && found->pw_uid == geteuid())
            return Paths::UserRegistryFile();
    }
    // A relative home folder would be resolved against the current directory of this process, so
    // only an absolute one is accepted.
    if (!found || !found->pw_dir || found->pw_dir[0] != '/')
        throw Failure {ENOENT};
    return fs::path(found->pw_dir) / ".config" / "korvelav" / "registry.db";
}

// One connection to a hive file for the length of one operation. Under HKU the key's first
// part names the user whose hive is opened, and Key() is the rest.
class HiveDb {
public:
    // key_ is a view of the caller's text, which must outlive this object. With create set, a
    // missing hive file is made first, except under HKU, where the file must already exist.
    HiveDb(Hive hive, std::string_view key, bool create) : key_(key)
    {
        fs::path file;
        if (hive == Hive::Users) {
            file = UsersHive();
        } else {
            try {
                file = HiveFile(hive);
            } catch (const std::system_error& e) {
                throw Failure {e.code().value() ? e.code().value() : ENOENT};
            }
            if (create) {
                CreateHiveFile(hive, file);
            } else if (access(file.c_str(), F_OK) != 0) {
                throw Failure {ENOENT};  // nothing stored yet: every read misses
            }
        }
        // SQLITE_OPEN_CREATE is left out on purpose: SQLite itself must not create the file, or it
        // would not get the mode set by CreateHiveFile.
        int rc = sqlite3_open_v2(
            file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            // The system error is read from the connection, so it must be fetched before the
            // close. SQLite usually hands back a connection even when the open fails, and it has
            // to be closed all the same.
            int error = db_ ? sqlite3_system_errno(db_) : 0;
            sqlite3_close(db_);
            db_ = nullptr;
            throw Failure {error ? error : ErrorOf(rc)};
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        try {
            // The destructor does not run when a constructor throws, so the connection is closed
            // by hand in the handler.
            EnsureSchema();
        } catch (...) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
            throw;
        }
    }
    ~HiveDb()
    {
        if (db_)
            sqlite3_close_v2(db_);
    }
    HiveDb(const HiveDb&) = delete;
    HiveDb& operator=(const HiveDb&) = delete;

    // The key path inside the opened hive file.
    std::string_view Key() const { return key_; }
    sqlite3* Handle() const { return db_; }

private:
    // A user's hive is never created through HKU: a hive made by a privileged process would
    // belong to it, not to the user. SQLite's no-follow open refuses a link anywhere in the path.
    fs::path UsersHive()
    {
        // The key "1000\Software\App" opens the hive of uid 1000 and leaves "Software\App" in
        // Key(). Without a backslash the whole key is the user and Key() is empty, which means the
        // root key of that hive.
        const size_t slash = key_.find('\\');
        const std::string_view user = key_.substr(0, slash);
        key_ = slash == std::string_view::npos ? std::string_view() : key_.substr(slash + 1);
        fs::path file = UsersHiveFile(user);
        struct stat st { };
        // lstat does not follow a link in the last place, so a link there fails the regular file
        // test below with EACCES. ENOTDIR means that part of the path is not a folder, so there is
        // no hive and it is reported as ENOENT.
        if (lstat(file.c_str(), &st) != 0)
            throw Failure {errno == ENOTDIR ? ENOENT : errno};
        if (!S_ISREG(st.st_mode))
            throw Failure {EACCES};
        return file;
    }

    int SchemaVersion()
    {
        Statement version(db_, "PRAGMA user_version");
        return version.Step() ? static_cast<int>(version.Int(0)) : 0;
    }

    void EnsureSchema()
    {
        // The usual case ends here without taking the write lock. A new, empty file has
        // user_version 0 and goes on; this also applies to a read that finds such a file.
        if (SchemaVersion() == kSchemaVersion)
            return;
        Exec(db_, "BEGIN IMMEDIATE");
        try {
            if (SchemaVersion() != kSchemaVersion) {  // another process may have been first
                // NOCASE makes names equal whatever the case of their ASCII letters, and the
                // UNIQUE rules rest on that. The data column has no declared type, so SQLite keeps
                // the storage class that was bound, which the readers check. The version is set
                // inside the transaction, so no other process sees it without the tables.
                Exec(db_,
                    "CREATE TABLE IF NOT EXISTS reg_keys("
                    " id INTEGER PRIMARY KEY,"
                    " parent INTEGER REFERENCES reg_keys(id),"
                    " name TEXT NOT NULL COLLATE NOCASE,"
                    " UNIQUE(parent, name));"
                    "CREATE TABLE IF NOT EXISTS reg_values("
                    " key_id INTEGER NOT NULL REFERENCES reg_keys(id),"
                    " name TEXT NOT NULL COLLATE NOCASE,"
                    " type INTEGER NOT NULL,"
                    " data,"
                    " UNIQUE(key_id, name));"
                    "INSERT OR IGNORE INTO reg_keys(id, parent, name) VALUES(1, NULL, '');"
                    "PRAGMA user_version = 1;");
            }
            Exec(db_, "COMMIT");
        } catch (...) {
            // Calls SQLite directly because Exec() could throw here and replace the failure that
            // is being passed on.
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    sqlite3* db_ = nullptr;
    std::string_view key_;
};

// A transaction that rolls back unless committed. Writers take the write lock at
// once, so two writers never deadlock on a lock upgrade.
class Transaction {
public:
    // If BEGIN itself fails, the constructor throws and the destructor does not run, so no
    // rollback is tried for a transaction that was not started.
    Transaction(sqlite3* db, bool write) : db_(db) { Exec(db_, write ? "BEGIN IMMEDIATE" : "BEGIN"); }
    // For readers this rollback is the normal end, as they have nothing to commit.
    ~Transaction()
    {
        if (db_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit()
    {
        // db_ is cleared only after COMMIT has succeeded. If it fails, the destructor still sees
        // the connection and rolls back.
        Exec(db_, "COMMIT");
        db_ = nullptr;
    }

private:
    sqlite3* db_;
};

// "A\B" gives the parts "A" and "B", and an empty path gives none, which stands for the root key.
// A leading, trailing or doubled backslash makes an empty part and is refused with EINVAL. The
// parts are views into the path and last only as long as its text.
std::vector<std::string_view> SplitKeyPath(std::string_view path)
{
    std::vector<std::string_view> parts;
    if (path.empty())
        return parts;
    size_t pos = 0;
    while (true) {
        size_t end = path.find('\\', pos);
        std::string_view part = path.substr(pos, end == std::string_view::npos ? end : end - pos);
        if (part.empty() || part.size() > kMaxKeyNameBytes || part.find('\0') != std::string_view::npos) {
            throw Failure {EINVAL};
        }
        parts.push_back(part);
        if (end == std::string_view::npos)
            break;
        pos = end + 1;
    }
    return parts;
}

void CheckValueName(std::string_view name)
{
    // An empty name passes: it is stored and found like any other.
    if (name.size() > kMaxValueNameBytes || name.find('\0') != std::string_view::npos) {
        throw Failure {EINVAL};
    }
}

// The id of the key at `path`, or nothing when a part of it is missing.
std::optional<std::int64_t> FindKey(sqlite3* db, std::string_view path)
{
    std::vector<std::string_view> parts = SplitKeyPath(path);
    std::int64_t id = kRootKeyId;
    if (parts.empty())
        return id;
    // One statement serves all levels. For "A\B" it first looks for "A" under id 1, then for "B"
    // under the id just found.
    Statement child(db, "SELECT id FROM reg_keys WHERE parent = ?1 AND name = ?2");
    for (std::string_view part : parts) {
        child.Bind(1, id).BindText(2, part);
        if (!child.Step())
            return std::nullopt;
        id = child.Int(0);
        child.Reset();
    }
    return id;
}

// Used by the operations that do not create keys. A value can therefore be written only after
// CreateKey has made its key.
std::int64_t RequireKey(sqlite3* db, std::string_view path)
{
    std::optional<std::int64_t> id = FindKey(db, path);
    if (!id)
        throw Failure {ENOENT};
    return *id;
}

// Runs `body` and turns a Failure into a false result with LastError() set.
template <typename Body>
bool Guarded(Body&& body)
{
    try {
        // When the body throws, its local objects are gone before a handler runs, so the rollback
        // and the close are done by the time the error is stored. Exceptions other than Failure
        // and std::bad_alloc pass through to the caller.
        body();
        return Succeed();
    } catch (const Failure& failure) {
        return Fail(failure.error);
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
}

// Reads one value of the key at `path`: calls `take(statement)` on its
// (type, data) row when its type is one of `accepted`.
template <typename Take>
bool ReadValue(
    Hive hive, std::string_view path, std::string_view name, std::initializer_list<ValueType> accepted, Take&& take)
{
    return Guarded([&] {
        CheckValueName(name);
        HiveDb db(hive, path, false);
        // The key lookup and the value query share one transaction, so both see the same state of
        // the file. The declaration order matters: the statement is finalized first, then the
        // transaction ends, then the connection closes.
        Transaction tx(db.Handle(), false);
        std::int64_t key = RequireKey(db.Handle(), db.Key());
        Statement read(db.Handle(), "SELECT type, data FROM reg_values WHERE key_id = ?1 AND name = ?2");
        read.Bind(1, key).BindText(2, name);
        if (!read.Step())
            throw Failure {ENOENT};
        auto type = static_cast<ValueType>(read.Int(0));
        bool ok = false;
        for (ValueType t : accepted)
            ok = ok || t == type;
        // ENOMSG tells a caller that the value exists with another type, while ENOENT means that
        // the hive, key or value is missing.
        if (!ok)
            throw Failure {ENOMSG};
        // The statement still stands on its row here, with the type in column 0 and the data in
        // column 1. Reading them after another Step() would be too late.
        take(read);
    });
}

// Sets one value of the existing key at `path`; `bind(statement)` binds the data as ?4.
template <typename Bind>
bool WriteValue(Hive hive, std::string_view path, std::string_view name, ValueType type, Bind&& bind)
{
    return Guarded([&] {
        CheckValueName(name);
        SplitKeyPath(path);  // refuse a bad path before the file is created
        HiveDb db(hive, path, true);
        Transaction tx(db.Handle(), true);
        std::int64_t key = RequireKey(db.Handle(), db.Key());
        // Overwriting updates the row in place: it keeps its rowid and the spelling of its name.
        // After writing "Path" and then "PATH" there is one value, listed as "Path" in its old
        // position, with the new type and data.
        Statement write(db.Handle(),
            "INSERT INTO reg_values(key_id, name, type, data) VALUES(?1, ?2, ?3, ?4) "
            "ON CONFLICT(key_id, name) DO UPDATE SET type = excluded.type, data = excluded.data");
        write.Bind(1, key).BindText(2, name).Bind(3, static_cast<std::int64_t>(type));
        bind(write);
        write.Step();
        tx.Commit();
    });
}

}  // namespace

const char* RootKeyName(Hive hive)
{
    switch (hive) {
    case Hive::LocalMachine:
        return "HKLM";
    case Hive::CurrentUser:
        return "HKCU";
    case Hive::Users:
        return "HKU";
    }
    return "";
}

fs::path HiveFile(Hive hive)
{
    switch (hive) {
    case Hive::LocalMachine:
        return Paths::MachineRegistryFile();
    case Hive::CurrentUser:
        return Paths::UserRegistryFile();
    case Hive::Users:
        break;
    }
    // HKU has no single file, so it gives an empty path. HiveDb finds the file of a user from the
    // key instead.
    return {};
}

// Tells about the last operation on the calling thread, so it must be read before the next
// registry call on that thread.
int LastError() { return g_lastError; }

bool RegistryKey::ReadDword(Hive root, std::string_view key, std::string_view name, std::uint32_t& value)
{
    // Data of another storage class or out of range (written around this layer) is no DWORD:
    // it is refused, never read in part.
    return ReadValue(root, key, name, {ValueType::Dword}, [&](Statement& s) {
        // 4294967295 still passes, while 4294967296 and -1 are refused. The cast below would
        // otherwise turn them into 0 and 4294967295.
        if (s.Type(1) != SQLITE_INTEGER || s.Int(1) < 0 || s.Int(1) > 0xFFFFFFFFll)
            throw Failure {ENOMSG};
        value = static_cast<std::uint32_t>(s.Int(1));
    });
}

bool RegistryKey::ReadQword(Hive root, std::string_view key, std::string_view name, std::uint64_t& value)
{
    return ReadValue(root, key, name, {ValueType::Qword}, [&](Statement& s) {
        if (s.Type(1) != SQLITE_INTEGER)
            throw Failure {ENOMSG};
        // SQLite integers are signed, so a value above the signed range is stored as a negative
        // number: 0xFFFFFFFFFFFFFFFF is kept as -1. The cast restores the same 64 bits, which is
        // why negative data is accepted here but not for a DWORD.
        value = static_cast<std::uint64_t>(s.Int(1));
    });
}

bool RegistryKey::ReadString(Hive root, std::string_view key, std::string_view name, std::string& text)
{
    // Both string types are returned as stored, and nothing is expanded here. GetValueType tells
    // them apart.
    return ReadValue(root, key, name, {ValueType::Sz, ValueType::ExpandSz}, [&](Statement& s) {
        if (s.Type(1) != SQLITE_TEXT)
            throw Failure {ENOMSG};
        text = s.Text(1);
    });
}

bool RegistryKey::ReadMultiString(
    Hive root, std::string_view key, std::string_view name, std::vector<std::string>& items)
{
    return ReadValue(root, key, name, {ValueType::MultiSz}, [&](Statement& s) {
        std::vector<std::uint8_t> data = s.Blob(1);
        std::vector<std::string> result;
        size_t start = 0;
        for (size_t i = 0; i < data.size(); ++i) {
            if (data[i] == 0) {
                // For the bytes a 0 b c 0 the zeros are at 1 and 4, which gives "a" with length 1
                // - 0 and "bc" with length 4 - 2. A lone zero byte is one empty item, and no bytes
                // at all is an empty list.
                result.emplace_back(reinterpret_cast<const char*>(data.data()) + start, i - start);
                start = i + 1;
            }
        }
        if (start < data.size()) {  // an unterminated last item
            result.emplace_back(reinterpret_cast<const char*>(data.data()) + start, data.size() - start);
        }
        // The caller's list is replaced only once the whole value has been split, so a failed read
        // leaves it as it was.
        items = std::move(result);
    });
}

bool RegistryKey::ReadBinary(Hive root, std::string_view key, std::string_view name, std::vector<std::uint8_t>& data)
{
    return ReadValue(root, key, name, {ValueType::Binary}, [&](Statement& s) { data = s.Blob(1); });
}

bool RegistryKey::WriteDword(Hive root, std::string_view key, std::string_view name, std::uint32_t value)
{
    return WriteValue(
        root, key, name, ValueType::Dword, [&](Statement& s) { s.Bind(4, static_cast<std::int64_t>(value)); });
}

bool RegistryKey::WriteQword(Hive root, std::string_view key, std::string_view name, std::uint64_t value)
{
    return WriteValue(
        root, key, name, ValueType::Qword, [&](Statement& s) { s.Bind(4, static_cast<std::int64_t>(value)); });
}

bool RegistryKey::WriteString(Hive root, std::string_view key, std::string_view name, std::string_view text)
{
    return WriteValue(root, key, name, ValueType::Sz, [&](Statement& s) { s.BindText(4, text); });
}

bool RegistryKey::WriteExpandString(Hive root, std::string_view key, std::string_view name, std::string_view text)
{
    return WriteValue(root, key, name, ValueType::ExpandSz, [&](Statement& s) { s.BindText(4, text); });
}

bool RegistryKey::WriteMultiString(
    Hive root, std::string_view key, std::string_view name, const std::vector<std::string>& items)
{
    std::string joined;
    for (const std::string& item : items) {
        // A zero byte inside an item would split it in two when read back. The check runs before
        // the hive is opened, so a refused list leaves the stored value untouched.
        if (item.find('\0') != std::string::npos)
            return Fail(EINVAL);
        joined += item;
        // The zero after each item, even the last, keeps an empty list (no bytes) apart from a
        // list with one empty item (one byte).
        joined.push_back('\0');
    }
    return WriteValue(
        root, key, name, ValueType::MultiSz, [&](Statement& s) { s.BindBlob(4, joined.data(), joined.size()); });
}

bool RegistryKey::WriteBinary(
    Hive root, std::string_view key, std::string_view name, const std::vector<std::uint8_t>& data)
{
    return WriteValue(
        root, key, name, ValueType::Binary, [&](Statement& s) { s.BindBlob(4, data.data(), data.size()); });
}

ValueType RegistryKey::GetValueType(Hive root, std::string_view key, std::string_view name)
{
    ValueType type = ValueType::None;
    // The list has to name each type this function should report, so a new ValueType must be added
    // here. A missing value, another stored type or a failed read leaves None, and LastError()
    // tells which it was.
    ReadValue(root, key, name,
        {ValueType::Sz, ValueType::ExpandSz, ValueType::Binary, ValueType::Dword, ValueType::MultiSz, ValueType::Qword},
        [&](Statement& s) { type = static_cast<ValueType>(s.Int(0)); });
    return type;
}

// False covers failures as well as a missing key; LastError() is ENOENT when the key or the hive
// is not there.
bool RegistryKey::KeyExists(Hive root, std::string_view key)
{
    return Guarded([&] {
        HiveDb db(root, key, false);
        RequireKey(db.Handle(), db.Key());
    });
}

// Creates the missing keys along the path and succeeds without change when all of them exist. It
// is one transaction, so a failure halfway leaves no part of the path behind.
bool RegistryKey::CreateKey(Hive root, std::string_view key)
{
    return Guarded([&] {
        SplitKeyPath(key);  // refuse a bad path before the file is created
        HiveDb db(root, key, true);
        // Split again because under HKU the first part named the user and is no longer in Key().
        // If only the user was given there are no parts, and nothing is created.
        std::vector<std::string_view> parts = SplitKeyPath(db.Key());
        Transaction tx(db.Handle(), true);
        Statement find(db.Handle(), "SELECT id FROM reg_keys WHERE parent = ?1 AND name = ?2");
        Statement insert(db.Handle(), "INSERT INTO reg_keys(parent, name) VALUES(?1, ?2)");
        std::int64_t id = kRootKeyId;
        for (std::string_view part : parts) {
            find.Bind(1, id).BindText(2, part);
            if (find.Step()) {
                id = find.Int(0);
            } else {
                insert.Bind(1, id).BindText(2, part);
                insert.Step();
                insert.Reset();
                // The id column is an INTEGER PRIMARY KEY, which in SQLite is the rowid itself, so
                // this is the id of the new key and the parent for the next part. The connection
                // belongs to this operation alone, so no other insert can come between.
                id = sqlite3_last_insert_rowid(db.Handle());
            }
            find.Reset();
        }
        tx.Commit();
    });
}

bool RegistryKey::DeleteValue(Hive root, std::string_view key, std::string_view name)
{
    return Guarded([&] {
        CheckValueName(name);
        HiveDb db(root, key, false);
        Transaction tx(db.Handle(), true);
        std::int64_t id = RequireKey(db.Handle(), db.Key());
        Statement erase(db.Handle(), "DELETE FROM reg_values WHERE key_id = ?1 AND name = ?2");
        erase.Bind(1, id).BindText(2, name);
        erase.Step();
        // A DELETE that matches no row is no error to SQLite, so the row count is what reveals a
        // missing value.
        if (sqlite3_changes(db.Handle()) == 0)
            throw Failure {ENOENT};
        tx.Commit();
    });
}

// Anything but a DWORD goes through the string path: Sz and ExpandSz are both written as Sz, and
// the remaining types fail with ENOMSG. The reads and the write are separate operations with their
// own connections, so the copy is not one transaction. The target key must already exist.
bool RegistryKey::CopyValue(Hive sourceRoot, std::string_view sourceKey, std::string_view sourceName, Hive targetRoot,
    std::string_view targetKey, std::string_view targetName)
{
    if (GetValueType(sourceRoot, sourceKey, sourceName) == ValueType::Dword) {
        std::uint32_t value = 0;
        return ReadDword(sourceRoot, sourceKey, sourceName, value)
            && WriteDword(targetRoot, targetKey, targetName, value);
    }
    std::string text;
    return ReadString(sourceRoot, sourceKey, sourceName, text) && WriteString(targetRoot, targetKey, targetName, text);
}

bool RegistryKey::CreateBackupKey() { return CreateKey(Hive::LocalMachine, kBackupKey); }

// Returns 0 or an errno value, unlike the other operations, which return true or false.
int RegistryKey::DeleteKeyTree(Hive root, std::string_view key)
{
    bool ok = Guarded([&] {
        // An empty path means the root key, which the schema creates only once and all lookups
        // start from, so it must not be deleted. Under HKU a key with only the user in it passes
        // this test and is caught by the next one.
        if (SplitKeyPath(key).empty())
            throw Failure {EINVAL};
        HiveDb db(root, key, false);
        if (SplitKeyPath(db.Key()).empty())
            throw Failure {EINVAL};  // a user's hive root
        Transaction tx(db.Handle(), true);
        std::int64_t id = RequireKey(db.Handle(), db.Key());
        // Values first: the key rows are still there for the walk of the second statement.
        const char* tree = "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
                           " SELECT k.id FROM reg_keys k JOIN tree t ON k.parent = t.id) ";
        // The walk starts at the key itself and adds the children of each key found. UNION ALL
        // does not drop repeats, so it ends only because parent links form no loop; CreateKey
        // keeps to that by placing new rows under existing keys. The joined SQL text is a
        // temporary, which is enough because it is compiled within the constructor.
        Statement values(
            db.Handle(), (std::string(tree) + "DELETE FROM reg_values WHERE key_id IN (SELECT id FROM tree)").c_str());
        values.Bind(1, id);
        values.Step();
        Statement keys(
            db.Handle(), (std::string(tree) + "DELETE FROM reg_keys WHERE id IN (SELECT id FROM tree)").c_str());
        keys.Bind(1, id);
        keys.Step();
        tx.Commit();
    });
    return ok ? 0 : LastError();
}

bool RegistryKey::EnumSubKeys(Hive root, std::string_view key, std::vector<std::string>& names)
{
    return Guarded([&] {
        HiveDb db(root, key, false);
        Transaction tx(db.Handle(), false);
        std::int64_t id = RequireKey(db.Handle(), db.Key());
        // Lists direct children only. The order follows the NOCASE rule of the column, so "alpha"
        // comes before "Beta".
        Statement list(db.Handle(), "SELECT name FROM reg_keys WHERE parent = ?1 ORDER BY name");
        list.Bind(1, id);
        std::vector<std::string> result;
        while (list.Step())
            result.push_back(list.Text(0));
        names = std::move(result);
    });
}

bool RegistryKey::EnumValues(Hive root, std::string_view key, std::vector<ValueInfo>& values)
{
    return Guarded([&] {
        HiveDb db(root, key, false);
        Transaction tx(db.Handle(), false);
        std::int64_t id = RequireKey(db.Handle(), db.Key());
        // Ordered by rowid, which follows the order in which the values were first written, since
        // an overwrite keeps its row.
        Statement list(db.Handle(), "SELECT name, type FROM reg_values WHERE key_id = ?1 ORDER BY rowid");
        list.Bind(1, id);
        std::vector<ValueInfo> result;
        while (list.Step())
            result.push_back({list.Text(0), static_cast<ValueType>(list.Int(1))});
        values = std::move(result);
    });
}

}  // namespace Platform::Registry
