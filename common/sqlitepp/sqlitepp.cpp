#include "common/sqlitepp/sqlitepp.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <locale>
#include <stdexcept>

namespace sqlitepp {

namespace {

// How long a statement waits for another connection's lock on the same file before it fails
// with SQLITE_BUSY (the sqlite3 shell, or another process, reading the file).
constexpr int kBusyTimeoutMs = 5000;

bool passes(int code) { return code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE; }

// A store file is its owner's alone: created 0600 before SQLite sees it (never through a link), and
// a file of ours left wider by an earlier run is tightened. SQLite gives its journal the database
// file's mode. In-memory and URI names are left to SQLite.
void prepare_owner_only(const std::string& file)
{
    if (file.empty() || file == ":memory:" || file.rfind("file:", 0) == 0)
        return;
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0)
        throw exception(SQLITE_CANTOPEN, "cannot open " + file + ": " + std::strerror(errno));
    struct stat st { };
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
        && (st.st_uid != ::geteuid() || (st.st_mode & 07777) == 0600 || ::fchmod(fd, 0600) == 0);
    ::close(fd);
    if (!ok)
        throw exception(SQLITE_CANTOPEN, "cannot make " + file + " owner-only");
}

}  // namespace

// ---- binders ---------------------------------------------------------------------------------

namespace detail {

void read_column(sqlite3_stmt* stmt, int pos, int& out) { out = sqlite3_column_int(stmt, pos); }
void read_column(sqlite3_stmt* stmt, int pos, long& out) { out = static_cast<long>(sqlite3_column_int64(stmt, pos)); }
void read_column(sqlite3_stmt* stmt, int pos, long long& out) { out = sqlite3_column_int64(stmt, pos); }
void read_column(sqlite3_stmt* stmt, int pos, char& out) { out = static_cast<char>(sqlite3_column_int(stmt, pos)); }
void read_column(sqlite3_stmt* stmt, int pos, bool& out) { out = sqlite3_column_int(stmt, pos) != 0; }

void read_column(sqlite3_stmt* stmt, int pos, std::string& out)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, pos));
    if (text == nullptr)
        out.clear();
    else
        out.assign(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, pos)));
}

void read_column(sqlite3_stmt* stmt, int pos, blob& out)
{
    const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, pos));
    const int size = sqlite3_column_bytes(stmt, pos);
    if (data == nullptr || size <= 0)
        out.clear();
    else
        out.assign(data, data + size);
}

int bind_param(sqlite3_stmt* stmt, int pos, int value) { return sqlite3_bind_int(stmt, pos, value); }
int bind_param(sqlite3_stmt* stmt, int pos, long value) { return sqlite3_bind_int64(stmt, pos, value); }
int bind_param(sqlite3_stmt* stmt, int pos, long long value) { return sqlite3_bind_int64(stmt, pos, value); }
int bind_param(sqlite3_stmt* stmt, int pos, char value) { return sqlite3_bind_int(stmt, pos, value); }
int bind_param(sqlite3_stmt* stmt, int pos, bool value) { return sqlite3_bind_int(stmt, pos, value ? 1 : 0); }

// Text and blobs are copied by SQLite, so the bound variable may change or end afterwards.
int bind_param(sqlite3_stmt* stmt, int pos, const std::string& value)
{
    if (value.empty())
        return sqlite3_bind_null(stmt, pos);
    return sqlite3_bind_text(stmt, pos, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

int bind_param(sqlite3_stmt* stmt, int pos, const blob& value)
{
    if (value.empty())
        return sqlite3_bind_null(stmt, pos);
    return sqlite3_bind_blob(stmt, pos, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

}  // namespace detail

// ---- query -----------------------------------------------------------------------------------

query::query() { text_.imbue(std::locale::classic()); }
query::query(query&&) noexcept = default;
query& query::operator=(query&&) noexcept = default;
query::~query() = default;

void query::append_into(into_binder_ptr binder)
{
    if (!binder)
        throw std::invalid_argument("null into binder");
    intos_.push_back(std::move(binder));
}

void query::append_use(use_binder_ptr binder)
{
    if (!binder)
        throw std::invalid_argument("null use binder");
    uses_.push_back(std::move(binder));
}

void query::clear()
{
    intos_.clear();
    uses_.clear();
    text_.str(std::string());
}

// ---- once_query / prepare_query --------------------------------------------------------------

once_query::once_query(session& s) : session_(s), uncaught_(std::uncaught_exceptions()) { }

once_query::~once_query() noexcept(false)
{
    // Built while an exception was already leaving the expression: do not run it.
    if (std::uncaught_exceptions() > uncaught_)
        return;
    if (!session_.is_open())
        throw session_not_open();
    statement st(session_);
    st.replace(std::move(q_));
    st.exec();
}

prepare_query::prepare_query(statement& st) : statement_(st), uncaught_(std::uncaught_exceptions()) { }

prepare_query::~prepare_query() noexcept(false)
{
    if (std::uncaught_exceptions() > uncaught_)
        return;
    statement_.replace(std::move(q_));
}

// ---- session ---------------------------------------------------------------------------------

session::session() : db_(nullptr), txn_(nullptr) { }

session::session(const std::string& file) : session() { open(file); }

session::~session() { close(); }

void session::open(const std::string& file)
{
    if (db_ != nullptr) {
        const int rc = sqlite3_close(db_);
        if (rc != SQLITE_OK)
            throw exception(rc, sqlite3_errmsg(db_));
        db_ = nullptr;
    }
    prepare_owner_only(file);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        const int code = db ? sqlite3_errcode(db) : rc;
        sqlite3_close(db);
        throw exception(code, message);
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    db_ = db;
}

void session::close() noexcept
{
    if (db_ == nullptr)
        return;
    // Deferred close: a statement still holding a handle keeps the connection until it is
    // finalized, instead of leaking it.
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

int64_t session::last_insert_rowid() const noexcept { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

void session::check_error(int code) const
{
    if (passes(code))
        return;
    throw exception(code, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
}

// ---- statement -------------------------------------------------------------------------------

statement::statement(session& s) : session_(s), stmt_(nullptr) { }

statement::~statement() { finalize(false); }

void statement::replace(query&& q)
{
    q_ = std::move(q);
    finalize(true);
}

void statement::finalize(bool check)
{
    if (stmt_ == nullptr)
        return;
    const int rc = sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    if (check)
        session_.check_error(rc);
}

void statement::prepare()
{
    if (!session_.is_open())
        throw session_not_open();
    sqlite3* db = session_.impl();
    const std::string text = q_.text();
    const char* tail = nullptr;
    sqlite3_stmt* handle = nullptr;
    const int rc = sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &handle, &tail);
    session_.check_error(rc);
    stmt_ = handle;
    if (stmt_ == nullptr)
        throw exception(SQLITE_MISUSE, "empty statement");
    if (tail != nullptr && tail != text.data() + text.size())
        throw multi_stmt_not_supported();

    auto& intos = q_.intos();
    if (static_cast<int>(intos.size()) > sqlite3_column_count(stmt_))
        throw exception(SQLITE_RANGE, "more into binders than result columns");
    for (std::size_t i = 0; i < intos.size(); ++i)
        intos[i]->set_pos(static_cast<int>(i));

    auto& uses = q_.uses();
    for (std::size_t i = 0; i < uses.size(); ++i)
        session_.check_error(uses[i]->bind(stmt_, static_cast<int>(i + 1)));
    if (static_cast<int>(uses.size()) < sqlite3_bind_parameter_count(stmt_))
        throw exception(SQLITE_RANGE, "fewer use binders than statement parameters");
}

bool statement::exec()
{
    try {
        if (stmt_ == nullptr)
            prepare();
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) {
            for (auto& binder : q_.intos())
                binder->read(stmt_);
            session_.check_error(sqlite3_errcode(session_.impl()));
            return true;
        }
        if (rc == SQLITE_DONE) {
            session_.check_error(sqlite3_reset(stmt_));
            return false;
        }
        throw exception(rc, sqlite3_errmsg(session_.impl()));
    } catch (const std::exception&) {
        // The next exec prepares afresh; the binders stay.
        finalize(false);
        throw;
    }
}

// ---- transaction -----------------------------------------------------------------------------

transaction::transaction(session& s) : session_(s), active_(false)
{
    if (session_.txn_ != nullptr)
        throw nested_txn_not_supported();
    session_ << "begin";
    session_.txn_ = this;
    active_ = true;
}

transaction::~transaction()
{
    // A failing rollback is dropped: the destructor may run while an exception unwinds, and
    // SQLite has then already rolled back or will when the connection closes.
    if (active_ && session_.is_open() && sqlite3_get_autocommit(session_.impl()) == 0) {
        try {
            session_ << "rollback";
        } catch (...) { }
    }
    if (session_.txn_ == this)
        session_.txn_ = nullptr;
}

void transaction::commit()
{
    session_ << "commit";
    active_ = false;
}

}  // namespace sqlitepp
