#pragma once

// A thin wrapper over SQLite 3: a session over one database file, statements built by streaming
// SQL text and binders into them, a transaction guard and one exception family.
//
//   sqlitepp::session db(path);
//   db << "INSERT INTO t(a, b) VALUES(?, ?)", sqlitepp::use(a), sqlitepp::use(b);   // runs once
//
//   sqlitepp::statement st(db);
//   st << "SELECT a FROM t WHERE b=?", sqlitepp::into(a), sqlitepp::use(b);
//   while (st.exec()) { ... }                                                     // row by row
//
// Values only ever reach SQL through bound parameters; streamed values become SQL text and are
// meant for constants of the code, never for outside input.
//
// No locking: a session, its statements and its transaction belong to one thread at a time.

#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "common/sqlitepp/binders.h"
#include "common/sqlitepp/exception.h"

struct sqlite3;
struct sqlite3_stmt;

namespace sqlitepp {

class session;
class statement;
class transaction;

// The SQL text and binders of a statement under construction.
class query {
public:
    query();
    query(query&&) noexcept;
    query& operator=(query&&) noexcept;
    ~query();

    template <typename T>
    void append(const T& value)
    {
        text_ << value;
    }
    void append_into(into_binder_ptr binder);
    void append_use(use_binder_ptr binder);

    std::string text() const { return text_.str(); }
    std::vector<into_binder_ptr>& intos() { return intos_; }
    std::vector<use_binder_ptr>& uses() { return uses_; }
    void clear();

private:
    std::vector<into_binder_ptr> intos_;
    std::vector<use_binder_ptr> uses_;
    std::ostringstream text_;
};

// Built by streaming into a session; runs its statement exactly once at the end of the full
// expression: a data-changing statement runs to completion, a query fills its into binders from
// its first row only (and leaves them as they were when there is no row).
class once_query {
public:
    once_query(const once_query&) = delete;
    once_query& operator=(const once_query&) = delete;
    ~once_query() noexcept(false);

    template <typename T>
    once_query& operator<<(const T& value)
    {
        q_.append(value);
        return *this;
    }
    once_query& operator,(into_binder_ptr binder)
    {
        q_.append_into(std::move(binder));
        return *this;
    }
    once_query& operator,(use_binder_ptr binder)
    {
        q_.append_use(std::move(binder));
        return *this;
    }

private:
    friend class session;
    template <typename T>
    once_query(session& s, const T& first) : once_query(s)
    {
        q_.append(first);
    }
    explicit once_query(session& s);

    session& session_;
    query q_;
    int uncaught_;
};

// Built by streaming into a statement; at the end of the full expression it replaces the
// statement's text and binders. Preparation happens at the statement's first exec().
class prepare_query {
public:
    prepare_query(const prepare_query&) = delete;
    prepare_query& operator=(const prepare_query&) = delete;
    ~prepare_query() noexcept(false);

    template <typename T>
    prepare_query& operator<<(const T& value)
    {
        q_.append(value);
        return *this;
    }
    prepare_query& operator,(into_binder_ptr binder)
    {
        q_.append_into(std::move(binder));
        return *this;
    }
    prepare_query& operator,(use_binder_ptr binder)
    {
        q_.append_use(std::move(binder));
        return *this;
    }

private:
    friend class statement;
    template <typename T>
    prepare_query(statement& st, const T& first) : prepare_query(st)
    {
        q_.append(first);
    }
    explicit prepare_query(statement& st);

    statement& statement_;
    query q_;
    int uncaught_;
};

class session {
public:
    session();
    explicit session(const std::string& file);
    virtual ~session();
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    // Closes the database open now (a failing close raises), then opens (or creates) the file. A
    // file is created 0600 without following a link, and one of ours with a wider mode is made 0600.
    void open(const std::string& file);
    // Never raises.
    void close() noexcept;
    bool is_open() const noexcept { return db_ != nullptr; }
    // 0 when closed.
    int64_t last_insert_rowid() const noexcept;

    sqlite3* impl() const noexcept { return db_; }
    transaction* active_txn() const noexcept { return txn_; }

    template <typename T>
    once_query operator<<(const T& value)
    {
        return once_query(*this, value);
    }

    // Raises sqlitepp::exception for any code other than OK, ROW and DONE.
    void check_error(int code) const;

private:
    friend class transaction;

    sqlite3* db_;
    transaction* txn_;
};

class statement {
public:
    explicit statement(session& s);
    ~statement();
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    template <typename T>
    prepare_query operator<<(const T& value)
    {
        return prepare_query(*this, value);
    }

    // One step. True when a row came and the into binders hold it; false when the statement is
    // done, after which it is reset and the next exec() starts it over.
    bool exec();
    // Releases the prepared handle; with check set, an error code of the release raises.
    void finalize(bool check = true);

private:
    friend class prepare_query;
    friend class once_query;

    void prepare();
    void replace(query&& q);

    session& session_;
    query q_;
    sqlite3_stmt* stmt_;
};

// Begins on construction, rolls back on destruction unless committed. One per session at a
// time: a second one while the first object exists (committed or not) raises
// nested_txn_not_supported.
class transaction {
public:
    explicit transaction(session& s);
    ~transaction();
    transaction(const transaction&) = delete;
    transaction& operator=(const transaction&) = delete;

    void commit();
    bool active() const noexcept { return active_; }

private:
    session& session_;
    bool active_;
};

}  // namespace sqlitepp
