#pragma once

// Binders move values between C++ variables and the columns (into) or parameters (use) of a
// statement. Supported types: int, long, long long / int64, char, enumerations, bool,
// std::string (UTF-8 text; an empty string binds NULL, a NULL column reads as empty) and
// std::vector<unsigned char> (blob; an empty vector binds NULL).

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

struct sqlite3_stmt;

namespace sqlitepp {

using blob = std::vector<unsigned char>;

namespace detail {

// Column reads and parameter binds for one value type; defined in sqlitepp.cpp.
void read_column(sqlite3_stmt* stmt, int pos, int& out);
void read_column(sqlite3_stmt* stmt, int pos, long& out);
void read_column(sqlite3_stmt* stmt, int pos, long long& out);
void read_column(sqlite3_stmt* stmt, int pos, char& out);
void read_column(sqlite3_stmt* stmt, int pos, bool& out);
void read_column(sqlite3_stmt* stmt, int pos, std::string& out);
void read_column(sqlite3_stmt* stmt, int pos, blob& out);

int bind_param(sqlite3_stmt* stmt, int pos, int value);
int bind_param(sqlite3_stmt* stmt, int pos, long value);
int bind_param(sqlite3_stmt* stmt, int pos, long long value);
int bind_param(sqlite3_stmt* stmt, int pos, char value);
int bind_param(sqlite3_stmt* stmt, int pos, bool value);
int bind_param(sqlite3_stmt* stmt, int pos, const std::string& value);
int bind_param(sqlite3_stmt* stmt, int pos, const blob& value);

template <typename T>
void read_any(sqlite3_stmt* stmt, int pos, T& out)
{
    if constexpr (std::is_enum_v<T>) {
        int v = 0;
        read_column(stmt, pos, v);
        out = static_cast<T>(v);
    } else {
        read_column(stmt, pos, out);
    }
}

template <typename T>
int bind_any(sqlite3_stmt* stmt, int pos, const T& value)
{
    if constexpr (std::is_enum_v<T>)
        return bind_param(stmt, pos, static_cast<int>(value));
    else
        return bind_param(stmt, pos, value);
}

}  // namespace detail

class into_binder {
public:
    virtual ~into_binder() = default;
    virtual void set_pos(int pos) = 0;
    virtual void read(sqlite3_stmt* stmt) = 0;
};

class use_binder {
public:
    virtual ~use_binder() = default;
    // Returns the SQLite result code of the bind.
    virtual int bind(sqlite3_stmt* stmt, int pos) = 0;
};

using into_binder_ptr = std::unique_ptr<into_binder>;
using use_binder_ptr = std::unique_ptr<use_binder>;

template <typename T>
class into_pos_binder : public into_binder {
public:
    explicit into_pos_binder(T& target) : target_(&target) { }
    void set_pos(int pos) override { pos_ = pos; }
    void read(sqlite3_stmt* stmt) override { detail::read_any(stmt, pos_, *target_); }

private:
    int pos_ = -1;
    T* target_;
};

// Binds a variable: its value at the time the statement is prepared is what SQLite sees.
template <typename T>
class use_pos_binder : public use_binder {
public:
    explicit use_pos_binder(const T& value) : value_(&value) { }
    int bind(sqlite3_stmt* stmt, int pos) override { return detail::bind_any(stmt, pos, *value_); }

private:
    const T* value_;
};

// Binds a copy taken when use() was called, so a temporary argument may end before the
// statement runs.
template <typename T>
class use_value_binder : public use_binder {
public:
    explicit use_value_binder(T value) : value_(std::move(value)) { }
    int bind(sqlite3_stmt* stmt, int pos) override { return detail::bind_any(stmt, pos, value_); }

private:
    T value_;
};

template <typename T>
into_binder_ptr into(T& target)
{
    return std::make_unique<into_pos_binder<T>>(target);
}

template <typename T>
use_binder_ptr use(T& value)
{
    return std::make_unique<use_pos_binder<std::remove_const_t<T>>>(value);
}

template <typename T>
requires(!std::is_lvalue_reference_v<T>) use_binder_ptr use(T&& value)
{
    return std::make_unique<use_value_binder<std::decay_t<T>>>(std::forward<T>(value));
}

inline use_binder_ptr use(const char* text)
{
    return std::make_unique<use_value_binder<std::string>>(std::string(text ? text : ""));
}

}  // namespace sqlitepp
